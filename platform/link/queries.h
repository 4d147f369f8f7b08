// Everything the link asks a terminal, in one place: each query with the form
// of its answer (which the key decoder recognises) and why it is asked.
// Terminals answer in the order they were asked, and every terminal and BBS
// client answers a status report, so one sent after a bunch of queries says,
// once answered, that nothing more is owed: the exit waits for that, never
// for an answer that may not come.
#pragma once
#include <cstddef>

#include "platform/link/escapes.h"

namespace term::query {

// DSR 6, answered CSI row ; column R: where the cursor stands. The terminal
// asks it after a row of glyphs of ambiguous width (does it show them one
// column wide?); the door after moving to the far corner (the client's size)
// and after each frame (the frame is shown: pacing).
constexpr char kCursorPosition[] = "\x1b[6n";

// DSR 5, answered CSI 0 n: the terminal is there and has read everything
// before it. Sent after each frame (pacing) and after every bunch of queries.
constexpr char kStatus[] = "\x1b[5n";

// DECRQM for mode 2026, answered CSI ? 2026 ; state $ y: whether frames can
// be shown only once complete (synchronized output).
constexpr char kSynchronizedOutput[] = "\x1b[?2026$p";

// Primary device attributes, answered CSI ? attributes c (or CTerm's
// CSI = attributes c): a 4 among them means sixel graphics, and CTerm's
// answer marks a BBS client that reads code page 437 and loads fonts.
constexpr char kDeviceAttributes[] = "\x1b[c";

// CSI 16 t, answered CSI 6 ; height ; width t: a cell's size in pixels, for
// pixel frames where the window size does not tell it.
constexpr char kCellSize[] = "\x1b[16t";

// XTSMGRAPHICS, answered CSI ? 2 ; 0 ; width ; height S: the largest sixel
// image the terminal shows. Asked only of a terminal whose attributes list
// sixels: others (kitty) log it as unknown.
constexpr char kSixelLimit[] = "\x1b[?2;1S";

// CTerm's font state report, answered CSI = 1 ; ... n: the first free font
// slot, where the door uploads the program's font.
constexpr char kFontState[] = "\x1b[=1n";

// Kitty graphics, answered APC G i=31 ; OK ST (or an error): whether the
// terminal shows kitty images. One pixel, checked and answered but not
// stored. Never sent inside tmux or screen, which show an APC as the title.
constexpr uint32_t kKittyGraphicsId = 31;
constexpr char kKittyGraphics[] = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";

// OSC 4 queries of the 16 palette entries, answered OSC 4 ; n ; rgb:... each:
// the user's colours, to set back at the end once fades have set the
// palette. One entry a sequence, so that a terminal that refuses one entry
// still tells the others.
constexpr size_t kPaletteQueriesMax = 16 * kPaletteQueryMax;
inline size_t write_palette_queries(char* out) {
    size_t n = 0;
    for (unsigned entry = 0; entry < 16; ++entry) n += write_palette_query(out + n, entry);
    return n;
}

}  // namespace term::query
