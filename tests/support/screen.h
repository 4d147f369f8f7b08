// The adapter's screen resolved cell by cell, in the colours it shows, for
// tests and benchmarks that compare what a terminal shows with it.
#pragma once
#include <cstdint>

#include "platform/pc/vga.h"

namespace test_support {

struct Screen {
    pc::ShownCell cells[pc::kRows][pc::kColumns];  // colours as 0xRRGGBB
    bool cursor_shown;
    bool cursor_block;                  // a tall cursor; otherwise an underline
    uint8_t cursor_column, cursor_row;  // 0-based
};

// What frame `frame` of `vga` shows: every cell, and the cursor where the
// CRTC has it.
inline void resolve_screen(const pc::Vga& vga, uint64_t frame, Screen& out) {
    uint32_t palette[16];
    for (int c = 0; c < 16; ++c) palette[c] = pc::text_colour_rgb(vga, c);
    const bool blink_shows = pc::blink_on(frame);
    const uint8_t* text = vga.text;
    for (int row = 0; row < pc::kRows; ++row) {
        for (int column = 0; column < pc::kColumns; ++column, text += 2) {
            out.cells[row][column] =
                pc::shown_cell(palette, text[0], text[1], vga.blink_enabled, blink_shows);
        }
    }
    int first = 0, last = 0;
    out.cursor_shown = pc::cursor_lines(vga, first, last) && vga.cursor_column < pc::kColumns &&
                       vga.cursor_row < pc::kRows;
    out.cursor_block = first < pc::kCellLines / 2;
    out.cursor_column = vga.cursor_column;
    out.cursor_row = vga.cursor_row;
}

}  // namespace test_support
