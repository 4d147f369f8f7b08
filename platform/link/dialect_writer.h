// How a frame's changes are spelled for each kind of terminal: the pen's
// colours (24-bit, 256 colours, palette entries, or ANSI-BBS's SGR 0, 1,
// 30-37 and 40-47), the glyphs (UTF-8 or code page 437 bytes), the erase and
// the cursor moves allowed. The frame encoder decides which cells change,
// where the cursor goes and when the pen must change; a DialectWriter,
// chosen once per set-up, writes it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <variant>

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

// The xterm colour index nearest to an RGB colour, from the 6x6x6 cube and the
// grey ramp (16-255; the first 16 are left out, as users retheme them).
uint8_t nearest_256(uint32_t rgb);

enum class ColourDepth : uint8_t { direct, indexed };

// How a terminal is written to: the glyphs as UTF-8 or as code page 437
// bytes (which BBS clients read; codes that those act on go as a stand-in),
// and either a terminal's colours (24-bit, 256 or palette, as the encoder is
// told) and cursor moves, or ANSI-BBS: the 16 text colours by SGR 0, 1, 30-37
// and 40-47 and only the cursor moves that every BBS client knows. Without
// the palette path ANSI-BBS shows a colour table that is not black in the 16
// standard colours and a black one as an empty screen, so a fade shows as
// the screen appearing or disappearing.
struct Dialect {
    Charset charset;
    bool ansi_bbs;
};
constexpr Dialect kTerminalDialect{Charset::utf8, false};
constexpr Dialect kAnsiBbsDialect{Charset::cp437, true};

// The pen reset to the terminal's default colours, and the screen erased.
constexpr char kResetAndClear[] = "\x1b[0m\x1b[2J";

// Colours outside 24 bits: a look's colour that does not show, and the pen's
// colour when the terminal's is not known.
constexpr uint32_t kAny = 0xFF000000;
constexpr uint32_t kUnknown = 0xFE000000;

// A cell as the terminal is sent it, its colours in the writer's terms (RGB,
// xterm indexes, palette entries or the PC's text colours): cells of equal
// looks show the same.
struct Look {
    uint8_t code;
    uint32_t foreground, background;  // kAny where the colour does not show
    bool operator==(const Look&) const = default;
};

// The colours the terminal writes its next glyph in.
struct Pen {
    uint32_t foreground, background;  // kUnknown where not known
};

// The bytes of one frame, with room in front for the few that open it, which
// are known only once the rest is written.
class FrameBytes {
  public:
    static constexpr size_t kCapacity = 160 * 1024;  // more than a full repaint needs

    void clear() {
        start_ = kFrontRoom;
        length_ = 0;
    }
    void put(const char* text, size_t length) {
        if (start_ + length_ + length > kCapacity) return;  // cannot happen: a repaint fits
        std::memcpy(out_ + start_ + length_, text, length);
        length_ += length;
    }
    void put(const char* text) { put(text, std::strlen(text)); }
    void put_number(unsigned n) {
        char digits[kDecimalMax];
        put(digits, write_decimal(digits, n));
    }
    // `text` (of at most 16 bytes) in front of what was put.
    void put_in_front(const char* text) {
        const size_t length = std::strlen(text);
        start_ -= length;
        std::memcpy(out_ + start_, text, length);
        length_ += length;
    }
    size_t size() const { return length_; }
    const char* data() const { return out_ + start_; }

  private:
    static constexpr size_t kFrontRoom = 16;
    size_t start_ = kFrontRoom, length_ = 0;
    char out_[kCapacity];
};

constexpr uint8_t kFullBlock = 219;

// A cell of one colour looks the same whatever its glyph: a blank, a glyph
// in its own background, a full block.
constexpr Look terminal_look(const pc::ShownCell& cell) {
    if (cell.code == 0 || cell.code == ' ' || cell.code == 255 ||
        cell.foreground == cell.background) {
        return {' ', kAny, cell.background};
    }
    if (cell.code == kFullBlock) return {' ', kAny, cell.foreground};
    return {cell.code, cell.foreground, cell.background};
}

// One colour of an SGR, in front or behind: 24 bits, an xterm index, or the
// PC colour's palette entry (SGR 30-37 and 90-97 in front, 40-47 and 100-107
// behind).
inline void rgb_colour(FrameBytes& out, bool foreground, uint32_t colour) {
    out.put(foreground ? "38;2;" : "48;2;");
    out.put_number(colour >> 16 & 0xFF);
    out.put(";");
    out.put_number(colour >> 8 & 0xFF);
    out.put(";");
    out.put_number(colour & 0xFF);
}
inline void index_colour(FrameBytes& out, bool foreground, uint32_t colour) {
    out.put(foreground ? "38;5;" : "48;5;");
    out.put_number(colour);
}
inline void entry_colour(FrameBytes& out, bool foreground, uint32_t colour) {
    const unsigned entry = ansi_colour(static_cast<uint8_t>(colour));
    const unsigned base = foreground ? 30 : 40;
    out.put_number(entry < 8 ? base + entry : base + 60 + entry - 8);
}

// How a cell is written, one struct a kind of terminal: `look` is the look a
// cell is sent as; `pen` brings the pen to a look's colours, writing what
// changes it, and returns the glyph to write, which may stand for the look
// in the pen's colours. They are called for every cell, so the encoder takes
// them as types, inlined, rather than through pointers.

// A terminal's colours: the ones that change, in one SGR.
template <void (*colour)(FrameBytes&, bool, uint32_t)>
struct TerminalCells {
    static constexpr Look look(const pc::ShownCell& cell) { return terminal_look(cell); }
    static uint8_t pen(FrameBytes& out, Pen& pen, const Look& look) {
        const bool new_foreground = look.foreground != kAny && look.foreground != pen.foreground;
        const bool new_background = look.background != kAny && look.background != pen.background;
        if (!new_foreground && !new_background) return look.code;
        out.put("\x1b[");
        if (new_foreground) {
            colour(out, true, look.foreground);
            pen.foreground = look.foreground;
        }
        if (new_background) {
            if (new_foreground) out.put(";");
            colour(out, false, look.background);
            pen.background = look.background;
        }
        out.put("m");
        return look.code;
    }
};
using RgbCells = TerminalCells<rgb_colour>;
using IndexedCells = TerminalCells<index_colour>;
using EntryCells = TerminalCells<entry_colour>;

// The pen as ANSI-BBS's SGR 0, 1, 30-37 and 40-47; kAny keeps that side.
void put_pen_16(FrameBytes& out, Pen& pen, uint32_t foreground, uint32_t background);

// The PC's 16 colours in ANSI-BBS, which has no bright backgrounds (they
// come only with blinking off): a bright colour can only be a foreground.
struct AnsiBbsCells {
    static constexpr Look look(const pc::ShownCell& cell) {
        if (cell.code == kFullBlock && cell.foreground >= 8) {
            return {kFullBlock, cell.foreground, kAny};
        }
        return terminal_look({cell.code, cell.foreground, cell.background & 7});
    }
    // A solid cell in the pen's foreground is a full block, byte 219 in the
    // client's own font: it needs no new pen.
    static uint8_t pen(FrameBytes& out, Pen& pen, const Look& look) {
        if (look.code == ' ' && look.background != pen.background &&
            look.background == pen.foreground) {
            return kFullBlock;
        }
        put_pen_16(out, pen, look.foreground, look.background);
        return look.code;
    }
};

using CellWriter = std::variant<RgbCells, IndexedCells, EntryCells, AnsiBbsCells>;

// Writes a glyph; true where the terminal may give it two columns.
bool put_utf8_glyph(FrameBytes& out, uint8_t code);
void put_cp437_glyph(FrameBytes& out, uint8_t code);
inline bool put_glyph(FrameBytes& out, uint8_t code, Charset charset) {
    if (charset == Charset::utf8) return put_utf8_glyph(out, code);
    put_cp437_glyph(out, code);
    return false;
}

struct DialectWriter {
    // Turns a frame's colours, in place, into those its cells are sent in.
    void (*colours)(Palette& palette);
    CellWriter cells;
    Charset charset;  // of the glyphs
    // The erase that starts a repaint, and the pen it leaves.
    const char* erase;
    Pen erased_pen;
    // The erase leaves cells of the look `erased`, which a repaint then does
    // not write, and a page that turns all such is one erase; otherwise a
    // repaint writes every cell.
    bool erase_leaves_blank;
    Look erased;
    // The 16 colours are the terminal's palette entries, set to the colours
    // shown before the cells (OSC 4).
    bool palette_entries;
    // A bell counts as drawing: the cursor is hidden over it as over cells.
    bool bell_draws;
    // Moves may go to a column of the row (CHA), which not every BBS client
    // knows; the cursor's shape may be set (DECSCUSR).
    bool column_moves, cursor_shapes;
};

// The writer for a dialect in a colour depth, with or without the palette
// path (which stands for the depth's colours but not for its erase).
DialectWriter dialect_writer(const Dialect& dialect, ColourDepth depth, bool palette_path);

}  // namespace term
