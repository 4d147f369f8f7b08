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
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/link/charset.h"
#include "platform/link/escapes.h"
#include "platform/pc/vga.h"

namespace term {

// True where a terminal may give the glyph two columns (East Asian ambiguous
// width, emoji-like symbols): every code but printable ASCII and blanks.
constexpr bool width_may_be_ambiguous(uint8_t code) {
    return code != 0 && code != 255 && (code < 32 || code > 126);
}

// The 16 text colours of a frame and the blink's state.
struct Palette {
    uint32_t colours[16];  // 0xRRGGBB through the attribute palette and the DAC
    bool blink_enabled;    // attribute bit 7 blinks
    bool blink_shows;      // the blink's on phase
    bool operator==(const Palette&) const = default;
};

Palette palette_of(const pc::Vga& vga, uint64_t frame);

// The xterm colour index nearest to an RGB colour, from the 6x6x6 cube and the
// grey ramp (16-255; the first 16 are left out, as users retheme them).
uint8_t nearest_256(uint32_t rgb);

enum class ColourDepth : uint8_t { direct, indexed };

// The largest side of a terminal, in cells, that a size told by the terminal
// or its caller is taken as: wider than any screen shows (2000 columns of a
// 4-pixel font are 8000 pixels, more than an 8K display), and it keeps every
// position the encoder writes to four digits.
constexpr int kTerminalSideMax = 2000;

// How a terminal is written to: the glyphs as UTF-8 or as code page 437
// bytes (which BBS clients read; codes that those act on go as a stand-in),
// and either a terminal's colours (24-bit, 256 or palette, as set below) and
// cursor moves, or ANSI-BBS: the 16 text colours by SGR 0, 1, 30-37 and 40-47
// and only the cursor moves that every BBS client knows. Without the palette
// path ANSI-BBS shows a colour table that is not black in the 16 standard
// colours and a black one as an empty screen, so a fade shows as the screen
// appearing or disappearing.
struct Dialect {
    Charset charset;
    bool ansi_bbs;
};
constexpr Dialect kTerminalDialect{Charset::utf8, false};
constexpr Dialect kAnsiBbsDialect{Charset::cp437, true};

class FrameEncoder {
  public:
    static constexpr size_t kCapacity = 160 * 1024;  // more than a full repaint needs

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

    const char* bytes() const { return out_ + start_; }

  private:
    struct Look {
        uint8_t code;
        uint32_t foreground, background;  // kAny where the colour does not show
        bool operator==(const Look&) const = default;
    };

    Look look_of(const pc::ShownCell& cell) const;
    void put(const char* text, size_t length);
    void put(const char* text);
    void put_number(unsigned n);
    void put_colour(unsigned selector, uint32_t colour);
    // Positions are the adapter's: column 0-79, row 0-24.
    void move_to(int column, int row);
    bool cheap_to_rewrite(int from, int to, int row) const;
    void put_pen_16(uint32_t foreground, uint32_t background);
    void put_palette(const Palette& shown);
    bool put_glyph(uint8_t code);
    void write_cell(const Look& look, int column);
    void clear_to_black();
    bool all_black(const uint8_t* text, const Palette& palette) const;
    bool front_black() const;
    void place_cursor(const pc::Vga& vga);

    ColourDepth depth_ = ColourDepth::direct;
    bool synchronized_ = false;
    bool ambiguous_narrow_ = false;
    bool ansi_bbs_ = false;
    Charset charset_ = Charset::utf8;
    bool palette_path_ = false;
    bool palette_sent_ = false;  // sent_colours_ is what the terminal's palette holds
    uint32_t sent_colours_[16] = {};
    bool front_valid_ = false;
    bool bell_ = false;
    Look front_[pc::kRows][pc::kColumns] = {};
    // What front_ was made from: a row whose bytes and colours are as they
    // were needs no looking at.
    uint8_t last_text_[pc::kTextPageBytes] = {};
    Palette last_palette_ = {};
    uint32_t pen_foreground_, pen_background_;
    int column_ = -1, row_ = -1;  // the terminal's cursor; -1 unknown
    // Where the adapter's screen stands on the terminal: the terminal's
    // column and row of its first cell, the first row shown and how many.
    int left_ = 0, top_ = 0;
    int first_row_ = 0, shown_rows_ = pc::kRows;
    int cursor_state_ = -1;  // 1 shown, 0 hidden, -1 unknown
    int cursor_shape_ = -1;  // DECSCUSR value sent, -1 unknown
    size_t start_ = 0, length_ = 0;
    char out_[kCapacity];
};

}  // namespace term
