// Frames for a terminal: the adapter's state resolved into cells of glyph and
// colour, and the bytes that turn the terminal's last frame into the next.
// Pure: the caller writes the bytes.
//
// The encoder works from the adapter's state itself rather than from a
// resolved Screen, so that a frame in which one row changed touches little
// more than that row: a frame comes after 14 ms of sleep, with cold caches.
//
// The encoder keeps what it last sent (the front buffer) and writes only the
// cells whose look changed, moving the terminal's cursor only where the next
// changed cell is not where the cursor already stands, and changing colours
// only when the pen must change; the pen carries over from frame to frame.
// How each of those is spelled is the business of the dialect's writer.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/link/dialect_writer.h"
#include "platform/pc/vga.h"

namespace term {

Palette palette_of(const pc::Vga& vga, uint64_t frame);

// The largest side of a terminal, in cells, that a size told by the terminal
// or its caller is taken as: wider than any screen shows (2000 columns of a
// 4-pixel font are 8000 pixels, more than an 8K display), and it keeps every
// position the encoder writes to four digits.
constexpr int kTerminalSideMax = 2000;

class FrameEncoder {
  public:
    static constexpr size_t kCapacity = FrameBytes::kCapacity;

    FrameEncoder();

    void set_colour_depth(ColourDepth depth);
    // DEC mode 2026: the terminal shows a frame only once it is complete.
    void set_synchronized_output(bool on) { synchronized_ = on; }
    // The terminal was seen to give ambiguous-width glyphs one column, so the
    // cursor's column stays known after them.
    void set_ambiguous_narrow(bool narrow) { ambiguous_narrow_ = narrow; }

    // The terminal's size. The adapter's screen is centred in a larger
    // terminal, with the rest black; a terminal of 24 rows shows 24 of the 25
    // rows (see encode). A size below 80 x 24 is the notice's business; a
    // side beyond kTerminalSideMax is taken as that.
    void set_terminal_size(int columns, int rows);

    // The next frame sounds the terminal's bell.
    void ring_bell() { bell_ = true; }

    // How the terminal is written to (a terminal's UTF-8 by default).
    void set_dialect(const Dialect& dialect);
    // Colours as the terminal's 16 palette entries, which each frame sets to
    // the colours the adapter shows (OSC 4): a fade step repaints no cell and
    // is exact in any colour depth. PC colour n is entry ansi_colour(n).
    void set_palette_path(bool on);

    // Forgets what the terminal shows: the next frame clears the terminal and
    // writes every cell, the pen and the cursor from scratch.
    void repaint();

    // The bytes from the last frame to frame `frame` of `vga`; 0 when
    // nothing changed. On a terminal of 24 rows
    // the rows from `top_row` (0-based: 0 or 1) are shown; a change of it
    // repaints.
    size_t encode(const pc::Vga& vga, uint64_t frame, int top_row = 0);

    // Bytes that replace the screen with a notice that the terminal of
    // `columns` x `rows` is smaller than 80 x 24; the next frame repaints.
    size_t encode_notice(int columns, int rows);

    const char* bytes() const { return out_.data(); }

  private:
    void choose_writer();
    // Positions are the adapter's: column 0-79, row 0-24.
    void move_to(int column, int row);
    bool cheap_to_rewrite(int from, int to, int row) const;
    void put_palette(const Palette& shown);
    template <class Cells>
    void draw(const pc::Vga& vga, const Palette& palette, bool full);
    template <class Cells>
    void write_cell(const Look& look, int column);
    void erase();
    template <class Cells>
    bool all_blank(const uint8_t* text, const Palette& palette) const;
    bool front_blank() const;
    void place_cursor(const pc::Vga& vga);

    Dialect dialect_ = kTerminalDialect;
    ColourDepth depth_ = ColourDepth::direct;
    bool palette_path_ = false;
    DialectWriter writer_;  // for the three above
    bool synchronized_ = false;
    bool ambiguous_narrow_ = false;
    bool palette_sent_ = false;  // sent_colours_ is what the terminal's palette holds
    uint32_t sent_colours_[16] = {};
    bool front_valid_ = false;
    bool bell_ = false;
    Look front_[pc::kRows][pc::kColumns] = {};
    // What front_ was made from: a row whose bytes and colours are as they
    // were needs no looking at.
    uint8_t last_text_[pc::kTextPageBytes] = {};
    Palette last_palette_ = {};
    Pen pen_;
    int column_ = -1, row_ = -1;  // the terminal's cursor; -1 unknown
    // Where the adapter's screen stands on the terminal: the terminal's
    // column and row of its first cell, the first row shown and how many.
    int left_ = 0, top_ = 0;
    int first_row_ = 0, shown_rows_ = pc::kRows;
    int cursor_state_ = -1;  // 1 shown, 0 hidden, -1 unknown
    int cursor_shape_ = -1;  // DECSCUSR value sent, -1 unknown
    FrameBytes out_;
};

}  // namespace term
