#include "platform/render/render.h"

namespace render {

namespace {

// Line-graphics codes continue their 8th dot into the 9th, so that box and
// block characters in this range join up; all others show background there.
constexpr bool repeats_eighth_dot(uint8_t code) {
    return code >= 0xC0 && code <= 0xDF;
}

// For each byte of a glyph line, all ones in the dots it sets, leftmost dot
// (bit 7) first: selects foreground or background for eight dots at once.
struct DotMasks {
    uint32_t dots[256][8];
};
constexpr DotMasks make_dot_masks() {
    DotMasks masks{};
    for (int byte = 0; byte < 256; ++byte) {
        for (int dot = 0; dot < 8; ++dot)
            masks.dots[byte][dot] = (byte >> (7 - dot)) & 1 ? ~0u : 0u;
    }
    return masks;
}
constexpr DotMasks kDotMasks = make_dot_masks();

struct CellColours {
    uint32_t foreground, background;
};

}  // namespace

void render_frame(const pc::Vga& vga, uint64_t frame, uint32_t* pixels) {
    uint32_t palette[16];
    for (int i = 0; i < 16; ++i) palette[i] = 0xFF000000u | pc::text_colour_rgb(vga, i);

    const bool blink_shows = pc::blink_on(frame);
    int cursor_first = 0, cursor_last = -1;
    if (!blink_shows || !pc::cursor_lines(vga, cursor_first, cursor_last) ||
        vga.cursor_column >= pc::kColumns || vga.cursor_row >= pc::kRows) {
        cursor_last = -1;
    }

    for (int row = 0; row < pc::kRows; ++row) {
        const uint8_t* cells = vga.text + row * pc::kColumns * 2;
        CellColours colours[pc::kColumns];
        for (int column = 0; column < pc::kColumns; ++column) {
            const pc::ShownColours shown =
                pc::shown_colours(cells[column * 2 + 1], vga.blink_enabled, blink_shows);
            colours[column] = {palette[shown.foreground], palette[shown.background]};
        }
        const int cursor_column = row == vga.cursor_row ? vga.cursor_column : -1;

        for (int line = 0; line < pc::kCellLines; ++line) {
            uint32_t* out = pixels + (row * pc::kCellLines + line) * kWidth;
            const bool cursor_line = line >= cursor_first && line <= cursor_last;
            for (int column = 0; column < pc::kColumns; ++column, out += kCellWidth) {
                const uint8_t code = cells[column * 2];
                uint8_t dots = vga.font[code][line];
                uint32_t foreground = colours[column].foreground;
                const bool cursor_here = cursor_line && column == cursor_column;
                if (cursor_here) {
                    // The cursor covers the whole cell width in the cell's own
                    // foreground colour, blinking or not.
                    dots = 0xFF;
                    foreground = palette[cells[column * 2 + 1] & 0x0F];
                }
                const uint32_t background = colours[column].background;
                const uint32_t difference = foreground ^ background;
                const uint32_t* mask = kDotMasks.dots[dots];
                for (int dot = 0; dot < 8; ++dot) out[dot] = background ^ (difference & mask[dot]);
                out[8] = repeats_eighth_dot(code) || cursor_here ? out[7] : background;
            }
        }
    }
}

}  // namespace render
