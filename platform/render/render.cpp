/*
 * Turns the state of the emulated VGA into pixels in two steps. look_of reduces the state to a
 * FrameLook, in which blinking and the palette are already resolved, and render_rows draws chosen
 * text rows from that look alone. Because equal looks give equal pixels, Renderer keeps the look
 * it drew last, compares the next one with it and redraws only the rows that differ.
 */
#include "platform/render/render.h"

#include <cstring>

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
        // Byte 0x81 gives all ones at dots 0 and 7 and zeros between them.
        for (int dot = 0; dot < 8; ++dot)
            masks.dots[byte][dot] = (byte >> (7 - dot)) & 1 ? ~0u : 0u;
    }
    return masks;
}
constexpr DotMasks kDotMasks = make_dot_masks();

void render_row(const FrameLook& look, int row, uint32_t* pixels) {
    const CellLook* cells = look.cells[row];
    // Column -1 matches no cell. A hidden cursor has row -1, so its line range of 0 to 0 draws
    // nothing.
    const int cursor_column = row == look.cursor_row ? look.cursor_column : -1;
    for (int line = 0; line < pc::kCellLines; ++line) {
        uint32_t* out = pixels + (row * pc::kCellLines + line) * kWidth;
        const bool cursor_line = line >= look.cursor_first && line <= look.cursor_last;
        for (int column = 0; column < pc::kColumns; ++column, out += kCellWidth) {
            const CellLook& cell = cells[column];
            uint8_t dots = look.font[cell.code][line];
            uint32_t foreground = cell.foreground;
            const bool cursor_here = cursor_line && column == cursor_column;
            if (cursor_here) {
                dots = 0xFF;
                foreground = look.cursor_colour;
            }
            const uint32_t background = cell.background;
            const uint32_t difference = foreground ^ background;
            const uint32_t* mask = kDotMasks.dots[dots];
            // Where the mask is all ones the XOR turns background into foreground; where it is
            // zero background stays, so no dot needs a branch.
            for (int dot = 0; dot < 8; ++dot) out[dot] = background ^ (difference & mask[dot]);
            out[8] = repeats_eighth_dot(cell.code) || cursor_here ? out[7] : background;
        }
    }
}

}  // namespace

void look_of(const pc::Vga& vga, uint64_t frame, FrameLook& out) {
    uint32_t palette[16];
    for (int i = 0; i < 16; ++i) palette[i] = 0xFF000000u | pc::text_colour_rgb(vga, i);

    bool blank[256];
    for (int code = 0; code < 256; ++code) {
        blank[code] = true;
        // A code counts as blank only if all of its scan lines are zero.
        for (const uint8_t line : vga.font[code]) blank[code] = blank[code] && line == 0;
    }

    // Frames 0 to 15 show blinking text, 16 to 31 hide it, and 32 shows it again.
    const bool blink_shows = pc::blink_on(frame);
    for (int row = 0; row < pc::kRows; ++row) {
        const uint8_t* cells = vga.text + row * pc::kColumns * 2;
        for (int column = 0; column < pc::kColumns; ++column) {
            const pc::ShownCell shown = pc::shown_cell(
                palette, cells[column * 2], cells[column * 2 + 1], vga.blink_enabled, blink_shows);
            // A cell that shows only its background looks the same whatever
            // its code and foreground, so it has one look.
            if (blank[shown.code] || shown.foreground == shown.background) {
                // Code 0 is only a common value here: with both colours equal, its shape never
                // shows.
                out.cells[row][column] = {0, shown.background, shown.background};
            } else {
                out.cells[row][column] = {shown.code, shown.foreground, shown.background};
            }
        }
    }

    // A hidden cursor gets the same values wherever the VGA has it, so moving it while hidden
    // changes no row.
    out.cursor_column = out.cursor_row = -1;
    out.cursor_first = out.cursor_last = 0;
    out.cursor_colour = 0;
    int first = 0, last = 0;
    if (pc::cursor_blink_on(frame) && pc::cursor_lines(vga, first, last) &&
        vga.cursor_column < pc::kColumns && vga.cursor_row < pc::kRows) {
        out.cursor_column = vga.cursor_column;
        out.cursor_row = vga.cursor_row;
        out.cursor_first = first;
        out.cursor_last = last;
        // The cursor covers the whole cell width in the cell's own foreground
        // colour, blinking or not.
        const int at = (vga.cursor_row * pc::kColumns + vga.cursor_column) * 2;
        // Taken from the attribute rather than from the shown colours, which equal the background
        // while a blinking cell is hidden.
        out.cursor_colour = palette[vga.text[at + 1] & 0x0F];
    }
    std::memcpy(out.font, vga.font, sizeof out.font);
}

RowMask changed_rows(const FrameLook& before, const FrameLook& after) {
    RowMask changed = 0;
    const bool cursor_same =
        before.cursor_column == after.cursor_column && before.cursor_row == after.cursor_row &&
        before.cursor_first == after.cursor_first && before.cursor_last == after.cursor_last &&
        before.cursor_colour == after.cursor_colour;
    // The old row must be redrawn to erase the cursor and the new one to draw it. The test for -1
    // also avoids a shift by a negative count.
    if (!cursor_same) {
        if (before.cursor_row >= 0) changed |= RowMask{1} << before.cursor_row;
        if (after.cursor_row >= 0) changed |= RowMask{1} << after.cursor_row;
    }
    bool glyph_changed[256];
    bool any_glyph_changed = false;
    for (int code = 0; code < 256; ++code) {
        glyph_changed[code] = std::memcmp(before.font[code], after.font[code], pc::kCellLines) != 0;
        any_glyph_changed |= glyph_changed[code];
    }
    for (int row = 0; row < pc::kRows; ++row) {
        const RowMask bit = RowMask{1} << row;
        // Already marked for the cursor, so its cells need no comparison.
        if ((changed & bit) != 0) continue;
        bool same = true;
        for (int column = 0; column < pc::kColumns && same; ++column)
            same = before.cells[row][column] == after.cells[row][column];
        if (!same) {
            changed |= bit;
            continue;
        }
        if (!any_glyph_changed) continue;
        // The cells of both looks are equal at this point, so checking those of one look is enough
        // to find a changed shape in use.
        for (const CellLook& cell : after.cells[row]) {
            // A shape shows only where its colours differ; a cell whose
            // shape was blank and is no longer has a new look anyway.
            if (glyph_changed[cell.code] && cell.foreground != cell.background) {
                changed |= bit;
                break;
            }
        }
    }
    return changed;
}

// Rows whose bit is clear are not written, so their pixels must already be right.
void render_rows(const FrameLook& look, RowMask rows, uint32_t* pixels) {
    for (int row = 0; row < pc::kRows; ++row) {
        if ((rows >> row) & 1) render_row(look, row, pixels);
    }
}

void render_frame(const pc::Vga& vga, uint64_t frame, uint32_t* pixels) {
    FrameLook look;
    look_of(vga, frame, look);
    render_rows(look, kAllRows, pixels);
}

// The two looks take turns: with shown_ at 0 the new one goes into slot 1, which then becomes the
// shown one. The first call draws every row. Later calls rely on `pixels` still holding the
// previous frame, since unchanged rows are left alone; the returned mask names the rows that were
// drawn.
RowMask Renderer::render(const pc::Vga& vga, uint64_t frame, uint32_t* pixels) {
    const int next = 1 - shown_;
    look_of(vga, frame, looks_[next]);
    const RowMask rows = valid_ ? changed_rows(looks_[shown_], looks_[next]) : kAllRows;
    render_rows(looks_[next], rows, pixels);
    shown_ = next;
    valid_ = true;
    return rows;
}

// Each output row is a copy of one whole frame line, so lines are repeated or skipped but colours
// never blended, and the width stays the same. The two buffers must not overlap, as memcpy
// requires.
void scale_to_4_by_3(const uint32_t* frame, uint32_t* out) {
    for (int y = 0; y < kHeightAt4By3; ++y) {
        std::memcpy(out + y * kWidth, frame + line_under_row(y, kHeightAt4By3) * kWidth,
                    kWidth * sizeof out[0]);
    }
}

}  // namespace render
