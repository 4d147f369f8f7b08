/*
 * Folds one decoded event at a time into the caller's record of the terminal, choosing by the
 * event's kind which fields it sets. The result tells the caller whether the event was taken; a
 * refused one leaves the record untouched. Order matters for two kinds: the first cursor report
 * keeps its position, and the palette freezes once sixteen entries are in.
 */
#include "platform/link/answers.h"

#include "platform/link/queries.h"

namespace term {

bool record_answer(Answers& answers, const KeyEvent& e, uint64_t now_ns) {
    using Kind = KeyEvent::Kind;
    switch (e.kind) {
        case Kind::mode_report:
            if (e.mode != 2026) return false;
            // 1 set, 2 reset, 3 permanently set: the mode is there.
            answers.synchronized_output = e.state >= 1 && e.state <= 3;
            // A state outside 1 to 3, such as 0 or 4, is an answer too: it clears the flag and
            // still returns true.
            return true;
        case Kind::cursor_report:
            // The test sees the count before this report, so later reports are counted without
            // moving the stored position.
            if (answers.cursor_reports++ == 0) {
                answers.cursor_row = e.row;
                answers.cursor_column = e.column;
            }
            return true;
        case Kind::device_attributes:
            answers.attributes = e.cterm ? Attributes::cterm : Attributes::other;
            answers.sixel = e.sixel;
            return true;
        case Kind::sixel_limit:
            if (e.width == 0 || e.height == 0) return false;
            answers.sixel_width = e.width;
            answers.sixel_height = e.height;
            return true;
        case Kind::graphics_answer:
            if (e.image != query::kKittyGraphicsId) return false;
            answers.kitty_graphics = e.ok;
            return true;
        case Kind::cell_size:
            if (e.width == answers.cell_width && e.height == answers.cell_height) return false;
            answers.cell_width = e.width;
            answers.cell_height = e.height;
            return true;
        case Kind::colour_report:
            // The bound keeps both the index and the shift within sixteen entries. Until the mask
            // is full, a repeated entry overwrites its colour.
            if (e.entry >= 16 || answers.colours_told == 0xFFFF) return false;
            answers.colours[e.entry] = e.rgb;
            answers.colours_told |= 1u << e.entry;
            return true;
        case Kind::font_state:
            answers.free_font = e.free_font;
            return true;
        case Kind::status_report:
            ++answers.status_answers;
            answers.last_status_ns = now_ns;
            return true;
        case Kind::key:
        case Kind::refused:
        case Kind::ctrl_break:
            break;
    }
    return false;
}

}  // namespace term
