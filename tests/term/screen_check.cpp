/*
 * Judges a terminal's picture against the frame meant for it, first cell by cell and then the
 * cursor, and returns the disagreements as text. Frame coordinates pick the expected cell, and the
 * placement turns them into the terminal coordinates that are read back. The xterm colour function
 * stands apart: it works out its result by arithmetic and shares nothing with the comparison.
 */
#include "screen_check.h"

#include <cstdio>

#include "platform/pc/cp437.h"

// Indexes 16-231 count in base six with red as the highest digit, and 232-255 are greys from 8 to
// 238. Index 110 gives i = 94, so levels 2, 3 and 4: 0x87AFD7. Below 16, i would be negative and
// reach outside kLevels.
uint32_t xterm_rgb(uint8_t index) {
    if (index >= 232) {
        const uint32_t v = 8 + 10 * (index - 232u);
        return v << 16 | v << 8 | v;
    }
    static constexpr uint32_t kLevels[6] = {0, 95, 135, 175, 215, 255};
    const int i = index - 16;
    return kLevels[i / 36] << 16 | kLevels[i / 6 % 6] << 8 | kLevels[i % 6];
}

std::string screen_differences(const VirtualTerminal& terminal, const test_support::Screen& screen,
                               bool indexed, const Placement& at) {
    std::string report;
    int found = 0;
    // With top 2 and first_row 5, frame row 7 is read at terminal row 4.
    const auto at_row = [&at](int row) { return at.top + row - at.first_row; };
    for (int row = at.first_row; row < at.first_row + at.rows && found < 4; ++row) {
        for (int column = 0; column < pc::kColumns && found < 4; ++column) {
            const pc::ShownCell& cell = screen.cells[row][column];
            uint32_t fg = cell.foreground, bg = cell.background;
            // The flag bit matches what the terminal returns for palette colours, so a direct RGB
            // colour can't pass here. Two different colours may share a nearest index; then fg ==
            // bg and the cell counts as blank below.
            if (indexed) {
                fg = VirtualTerminal::kIndexed | term::nearest_256(fg);
                bg = VirtualTerminal::kIndexed | term::nearest_256(bg);
            }
            const char32_t shown = terminal.glyph(at_row(row), at.left + column);
            const uint32_t shown_fg = terminal.foreground(at_row(row), at.left + column);
            const uint32_t shown_bg = terminal.background(at_row(row), at.left + column);
            bool same = false;
            // A cell of one colour comes as a blank, or as any glyph in its
            // own colour on it (as cells of two palette entries are when a
            // fade has made them equal).
            const bool blank = cell.code == 0 || cell.code == ' ' || cell.code == 255 || fg == bg;
            // Code 219 fills its cell with the foreground, so that is the colour to look for,
            // while a blank shows only its background.
            if (blank || cell.code == 219) {
                const uint32_t colour = blank ? bg : fg;
                same = (shown == U' ' && shown_bg == colour) ||
                       (shown_fg == colour && shown_bg == colour);
            } else {
                same = shown == pc::cp437_to_unicode(cell.code) && shown_fg == fg && shown_bg == bg;
            }
            if (same) continue;
            char line[200];
            std::snprintf(line, sizeof line,
                          "cell %d,%d: code %d fg %06X bg %06X shown as U+%04X fg %06X bg %06X\n",
                          column + 1, row + 1, cell.code, fg, bg, static_cast<unsigned>(shown),
                          shown_fg, shown_bg);
            report += line;
            // The row's text is added once, after the first difference, to show the surroundings.
            if (found++ == 0) report += "  row: " + terminal.row_text(at_row(row)) + "\n";
        }
    }
    // A cursor on a frame row outside the placement must be hidden on the terminal.
    const bool cursor_shown = screen.cursor_shown && screen.cursor_row >= at.first_row &&
                              screen.cursor_row < at.first_row + at.rows;
    if (terminal.cursor_visible() != cursor_shown) {
        report += cursor_shown ? "cursor hidden, should show\n" : "cursor shown, should hide\n";
    } else if (cursor_shown) {
        if (terminal.cursor_row() != at_row(screen.cursor_row) ||
            terminal.cursor_column() != at.left + screen.cursor_column) {
            char line[100];
            std::snprintf(line, sizeof line, "cursor at %d,%d, should be at %d,%d\n",
                          terminal.cursor_column() + 1, terminal.cursor_row() + 1,
                          at.left + screen.cursor_column + 1, at_row(screen.cursor_row) + 1);
            report += line;
        }
        const int shape =
            screen.cursor_block ? VTERM_PROP_CURSORSHAPE_BLOCK : VTERM_PROP_CURSORSHAPE_UNDERLINE;
        if (terminal.cursor_shape() != shape) report += "cursor of the wrong shape\n";
    }
    return report;
}
