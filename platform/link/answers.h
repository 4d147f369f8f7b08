// The record of what a terminal has answered to the link's queries: the
// one place that turns answers into facts, for both hosts.
#pragma once
#include <cstdint>

#include "platform/link/charset.h"
#include "platform/link/key_decoder.h"

namespace term {

// Everything the terminal has said of itself so far. A field keeps its value
// until an answer tells it anew; 0 (or unknown) until one has.
struct Answers {
    // The device attributes: CTerm's or another terminal's, and whether
    // they list sixel graphics.
    Attributes attributes = Attributes::unknown;
    bool sixel = false;
    bool synchronized_output = false;  // mode 2026 reported there
    // The first cursor report, 1-based (the terminal's probe, or the door's
    // far corner: the client's size), and how many came in all.
    uint16_t cursor_row = 0, cursor_column = 0;
    unsigned cursor_reports = 0;
    // The largest sixel image in pixels; an answer with a side of 0 tells
    // nothing (it is no "no limit") and is not taken.
    uint16_t sixel_width = 0, sixel_height = 0;
    bool kitty_graphics = false;               // the kitty graphics query's image was taken
    uint16_t cell_width = 0, cell_height = 0;  // a cell in pixels, by CSI 16 t
    // The user's 16 palette entries, a bit each in `colours_told`. Once all
    // 16 are in they stay: any later report would be the run's own colours.
    uint32_t colours[16] = {};
    unsigned colours_told = 0;
    int free_font = -1;           // CTerm's first free font slot
    unsigned status_answers = 0;  // answers to status reports,
    uint64_t last_status_ns = 0;  //   the last at this time
};

// Records what the answer `e`, which came at `now_ns`, tells; false when it
// tells nothing new: a key, another mode than 2026, a sixel limit with a side
// of 0, a graphics answer for another image, the cell size it already had, a
// palette entry past 16 or after all 16.
bool record_answer(Answers& answers, const KeyEvent& e, uint64_t now_ns);

}  // namespace term
