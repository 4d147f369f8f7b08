#include "platform/link/pixel_frame.h"

#include <algorithm>

#include "platform/link/escapes.h"
#include "platform/link/frame_encoder.h"

namespace term {

namespace {

constexpr int kRowPixels = pc::kCellLines;

// Room for a frame's bytes: a whole frame of the title in sixels takes 31 KB
// at 1x and 269 KB at 4x.
constexpr size_t kFrameBytes = 2 * 1024 * 1024;

PixelArea bounded(PixelArea area) {
    area.columns = std::clamp(area.columns, 0, kTerminalSideMax);
    area.rows = std::clamp(area.rows, 0, kTerminalSideMax);
    area.cell_width = std::min(area.cell_width, kCellPixelsMax);
    area.cell_height = std::min(area.cell_height, kCellPixelsMax);
    return area;
}

}  // namespace

PixelLayout layout_frame(PixelProtocol protocol, PixelAspect aspect, const PixelArea& told) {
    const PixelArea area = bounded(told);
    // After a sixel image the terminal puts its cursor on the row below it
    // and scrolls the screen to make that row where there is none, so sixels
    // leave the last row free.
    const int rows = protocol == PixelProtocol::sixel ? area.rows - 1 : area.rows;
    const int width = area.columns * area.cell_width, height = rows * area.cell_height;
    const int lines =
        aspect == PixelAspect::four_by_three ? render::kHeightAt4By3 : render::kHeight;
    PixelLayout layout = {};
    if (area.cell_width <= 0 || area.cell_height <= 0) return layout;
    layout.scale = std::min({width / render::kWidth, height / lines, kScaleMax});
    // A terminal shows nothing of an image larger than it takes. Sixel
    // strips are cut to its height, at cell rows, as long as a strip can
    // still hold an adapter row's share of the frame.
    if (area.image_width_limit > 0)
        layout.scale = std::min(layout.scale, area.image_width_limit / render::kWidth);
    if (area.image_height_limit > 0) {
        const int strip_lines = area.image_height_limit / area.cell_height * area.cell_height;
        while (layout.scale > 0 && strip_lines * pc::kRows < lines * layout.scale) --layout.scale;
    }
    if (layout.scale == 0) return layout;
    layout.height = lines * layout.scale;
    const int left = (width - render::kWidth * layout.scale) / 2;
    const int top = (height - layout.height) / 2;
    layout.column = left / area.cell_width;
    layout.row = top / area.cell_height;
    // A sixel image starts at the top left of its cell.
    if (protocol == PixelProtocol::kitty) {
        layout.x_offset = left % area.cell_width;
        layout.y_offset = top % area.cell_height;
    }
    return layout;
}

int sixel_strips(render::RowMask rows, const PixelLayout& layout, int cell_height, int lines_limit,
                 Strip* out) {
    const auto row_top = [&](int row) {
        return render::first_row_showing(row * kRowPixels, layout.height);
    };
    Strip whole[pc::kRows];
    int count = 0;
    for (int row = 0; row < pc::kRows;) {
        if ((rows >> row & 1) == 0) {
            ++row;
            continue;
        }
        int end = row;
        while (end < pc::kRows && (rows >> end & 1) != 0) ++end;
        const int top = row_top(row) / cell_height * cell_height;
        const int bottom =
            std::min(layout.height, (row_top(end) + cell_height - 1) / cell_height * cell_height);
        if (count > 0 && top <= whole[count - 1].top + whole[count - 1].lines) {
            whole[count - 1].lines = bottom - whole[count - 1].top;
        } else {
            whole[count++] = {top, bottom - top};
        }
        row = end;
    }
    const int most = lines_limit > 0 ? lines_limit / cell_height * cell_height : layout.height;
    int cut = 0;
    for (int i = 0; i < count; ++i) {
        for (int top = whole[i].top; top < whole[i].top + whole[i].lines; top += most) {
            if (cut == kSixelStripsMax) return cut;
            out[cut++] = {top, std::min(most, whole[i].top + whole[i].lines - top)};
        }
    }
    return cut;
}

PixelEncoder::PixelEncoder() : pixels_(render::kWidth * render::kHeight) {
    out_.reserve(kFrameBytes);
}

void PixelEncoder::set_protocol(PixelProtocol protocol) {
    protocol_ = protocol;
    repaint();
}

bool PixelEncoder::set_area(const PixelArea& area) {
    area_ = bounded(area);
    layout_ = layout_frame(protocol_, aspect_, area_);
    if (pixels_.data() == nullptr) layout_.scale = 0;  // no memory for the frame
    repaint();
    return layout_.scale > 0;
}

void PixelEncoder::repaint() {
    repaint_ = true;
    renderer_.forget();
}

void PixelEncoder::move_to(int column, int row) {
    out_ += "\x1b[";
    append_decimal(out_, row + 1);
    out_ += ';';
    append_decimal(out_, column + 1);
    out_ += 'H';
}

const std::string& PixelEncoder::encode(const pc::Vga& vga, uint64_t frame) {
    out_.clear();
    if (layout_.scale == 0) return out_;
    const render::RowMask rows = renderer_.render(vga, frame, pixels_.data());
    if (rows == 0 && !bell_) return out_;
    if (bell_) out_ += '\a';  // BEL
    bell_ = false;
    if (synchronized_) out_ += "\x1b[?2026h";
    if (repaint_) {
        // The text and any image the terminal shows go, and the screen
        // around the frame is black, as a monitor's border; the terminal's
        // cursor stays hidden, as the frame draws the adapter's own.
        out_ += "\x1b[?25l\x1b[0;48;5;16m\x1b[2J";
        repaint_ = false;
    }
    const int scale = layout_.scale, height = layout_.height;
    if (protocol_ == PixelProtocol::kitty) {
        const int top = layout_.row * area_.cell_height + layout_.y_offset;
        for (int row = 0; row < pc::kRows; ++row) {
            if ((rows >> row & 1) == 0) continue;
            const int first = render::first_row_showing(row * kRowPixels, height);
            const int end = render::first_row_showing((row + 1) * kRowPixels, height);
            const int y = top + first;
            move_to(layout_.column, y / area_.cell_height);
            append_kitty_delete(kitty_row_id(row), out_);
            kitty_.append(pixels_.data(), render::kWidth, render::kWidth,
                          {scale, render::kHeight, height, first, end - first}, kitty_row_id(row),
                          layout_.x_offset, y % area_.cell_height, out_);
        }
    } else {
        Strip strips[kSixelStripsMax];
        const int count =
            sixel_strips(rows, layout_, area_.cell_height, area_.image_height_limit, strips);
        for (int i = 0; i < count; ++i) {
            move_to(layout_.column, layout_.row + strips[i].top / area_.cell_height);
            sixel_.append(pixels_.data(), render::kWidth, render::kWidth,
                          {scale, render::kHeight, height, strips[i].top, strips[i].lines}, out_);
        }
    }
    if (synchronized_) out_ += "\x1b[?2026l";
    return out_;
}

const std::string& PixelEncoder::encode_clear() {
    out_.clear();
    if (protocol_ == PixelProtocol::kitty) append_kitty_clear(out_);
    out_ += "\x1b[0m\x1b[2J";
    repaint();
    return out_;
}

}  // namespace term
