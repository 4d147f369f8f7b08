// Pixels from the emulated VGA's state: what a monitor shows of mode 3 in one
// frame, for the window, the terminal's pixel mode and PNG screenshots.
//
// A frame is kWidth x kHeight pixels, row-major from the top left, each pixel
// 0xFFRRGGBB in a uint32_t (SDL_PIXELFORMAT_ARGB8888).
//
// A frame is drawn from its look: every cell's glyph and the colours it shows
// in that frame, the cursor and the character shapes. Two frames whose looks
// agree on a cell row draw that row alike, which is how front ends learn
// which rows to send again.
#pragma once
#include <cstdint>

#include "platform/pc/vga.h"

namespace render {

constexpr int kCellWidth = 9;  // dots per character clock in 80x25 text
constexpr int kWidth = pc::kColumns * kCellWidth;
constexpr int kHeight = pc::kRows * pc::kCellLines;

// A monitor shows the 400 lines at 4:3; at the frame's own width that is 540
// rows. Scaled to `height` rows, row y shows the frame's line under its centre.
constexpr int kHeightAt4By3 = kWidth * 3 / 4;
constexpr int line_under_row(int y, int height) {
    return (2 * y + 1) * kHeight / (2 * height);
}
// The first of those `height` rows that shows line `line` or one below it.
constexpr int first_row_showing(int line, int height) {
    return (2 * height * line + kHeight - 1) / kHeight / 2;
}

// The frame at 4:3: kWidth x kHeightAt4By3 pixels, some lines shown twice, as
// the window shows it at its first size.
void scale_to_4_by_3(const uint32_t* frame, uint32_t* out);

struct CellLook {
    uint8_t code;
    uint32_t foreground, background;  // 0xFFRRGGBB, the blink applied
    bool operator==(const CellLook&) const = default;
};

struct FrameLook {
    CellLook cells[pc::kRows][pc::kColumns];
    int cursor_column, cursor_row;  // -1 while no cursor shows
    int cursor_first, cursor_last;  // scan lines it covers
    uint32_t cursor_colour;
    uint8_t font[256][pc::kCellLines];
};

// One bit for each cell row, bit r for row r (0-based).
using RowMask = uint32_t;
constexpr RowMask kAllRows = (RowMask{1} << pc::kRows) - 1;

// What frame `frame` of `vga` shows.
void look_of(const pc::Vga& vga, uint64_t frame, FrameLook& out);

// The rows that draw differently in `after` than in `before`.
RowMask changed_rows(const FrameLook& before, const FrameLook& after);

// Draws the rows in `rows` of `look` into kWidth * kHeight pixels and leaves
// the others as they are.
void render_rows(const FrameLook& look, RowMask rows, uint32_t* pixels);

// Draws the whole frame `frame` of `vga`. Reads everything from `vga` each
// time, as the font and the DAC may change between any two frames.
void render_frame(const pc::Vga& vga, uint64_t frame, uint32_t* pixels);

// Frames drawn one after another into the same pixels, each redrawing only
// the rows that changed since the frame before.
class Renderer {
  public:
    // Draws frame `frame` of `vga` over the last frame this renderer drew into
    // `pixels` and returns the rows that changed (all of them the first time
    // and after forget).
    RowMask render(const pc::Vga& vga, uint64_t frame, uint32_t* pixels);

    // The next render draws every row, as when the pixels were lost.
    void forget() { valid_ = false; }

  private:
    FrameLook looks_[2];
    int shown_ = 0;  // the look last drawn
    bool valid_ = false;
};

}  // namespace render
