#include "platform/link/frame_encoder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/pc/cp437.h"

namespace term {

namespace {

// Colours outside 24 bits: a look's colour that does not show, and the pen's
// colour when the terminal's is not known.
constexpr uint32_t kAny = 0xFF000000;
constexpr uint32_t kUnknown = 0xFE000000;

constexpr uint8_t kFullBlock = 219;
constexpr size_t kPrefixRoom = 16;  // room in front of a frame for the bytes that open it

constexpr char kSyncBegin[] = "\x1b[?2026h";
constexpr char kSyncEnd[] = "\x1b[?2026l";
constexpr char kHideCursor[] = "\x1b[?25l";
constexpr char kShowCursor[] = "\x1b[?25h";
constexpr char kResetAndClear[] = "\x1b[0m\x1b[2J";
// Clears the terminal in black (every terminal we meet erases in the current
// background), so that a larger terminal shows black around the screen.
constexpr char kClearBlackDirect[] = "\x1b[0;48;2;0;0;0m\x1b[2J";
constexpr char kClearBlackIndexed[] = "\x1b[0;48;5;16m\x1b[2J";
constexpr uint32_t kBlack = 0x000000, kIndexedBlack = 16;

// In ANSI-BBS, SGR 0 is light grey on black, and the erase fills with it.
constexpr uint32_t kResetForeground = 7, kResetBackground = 0;

// Codes that BBS clients act on instead of showing their glyph (BEL, BS, HT,
// LF, FF, CR, ESC, DEL): a middle dot stands in for them.
constexpr bool acted_on(uint8_t code) {
    return code == 7 || code == 8 || code == 9 || code == 10 || code == 12 || code == 13 ||
           code == 27 || code == 127;
}
constexpr uint8_t kStandIn = 250;

bool cursor_shown(const pc::Vga& vga, int& first, int& last) {
    return pc::cursor_lines(vga, first, last) && vga.cursor_column < pc::kColumns &&
           vga.cursor_row < pc::kRows;
}

// A cursor movement, built before choosing the shortest: at most a CUP of two
// numbers, Esc [ row ; column H.
struct Move {
    char text[2 + kDecimalMax + 1 + kDecimalMax + 1];
    int length = 0;
    void add(const char* s) {
        while (*s != '\0') text[length++] = *s++;
    }
    void add_number(unsigned n) { length += static_cast<int>(write_decimal(text + length, n)); }
};

// The cell of `code` and `attribute` in the frame's colours.
constexpr pc::ShownCell cell_of(const Palette& palette, uint8_t code, uint8_t attribute) {
    return pc::shown_cell(palette.colours, code, attribute, palette.blink_enabled,
                          palette.blink_shows);
}

}  // namespace

Palette palette_of(const pc::Vga& vga, uint64_t frame) {
    Palette palette{};
    for (int c = 0; c < 16; ++c) palette.colours[c] = pc::text_colour_rgb(vga, c);
    palette.blink_enabled = vga.blink_enabled;
    // Without blinking the phase changes nothing, so it leaves the palette equal.
    palette.blink_shows = !vga.blink_enabled || pc::blink_on(frame);
    return palette;
}

uint8_t nearest_256(uint32_t rgb) {
    const int channel[3] = {static_cast<int>(rgb >> 16 & 0xFF), static_cast<int>(rgb >> 8 & 0xFF),
                            static_cast<int>(rgb & 0xFF)};
    static constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
    int cube = 0;
    uint32_t cube_rgb = 0;
    for (const int v : channel) {
        const int step = v < 48 ? 0 : v < 115 ? 1 : (v - 35) / 40;
        cube = cube * 6 + step;
        cube_rgb = cube_rgb << 8 | static_cast<uint32_t>(kLevels[step]);
    }
    const int mean = (channel[0] + channel[1] + channel[2]) / 3;
    int grey = (mean - 3) / 10;
    grey = grey < 0 ? 0 : grey > 23 ? 23 : grey;
    const uint32_t grey_rgb = static_cast<uint32_t>(8 + 10 * grey) * 0x010101;
    return static_cast<uint8_t>(
        colour_distance(rgb, grey_rgb) < colour_distance(rgb, cube_rgb) ? 232 + grey : 16 + cube);
}

FrameEncoder::FrameEncoder() {
    repaint();
}

void FrameEncoder::set_terminal_size(int columns, int rows) {
    columns = std::clamp(columns, 0, kTerminalSideMax);
    rows = std::clamp(rows, 0, kTerminalSideMax);
    left_ = columns > pc::kColumns ? (columns - pc::kColumns) / 2 : 0;
    top_ = rows > pc::kRows ? (rows - pc::kRows) / 2 : 0;
    shown_rows_ = rows < pc::kRows ? pc::kRows - 1 : pc::kRows;
    if (shown_rows_ == pc::kRows) first_row_ = 0;
    repaint();
}

void FrameEncoder::set_colour_depth(ColourDepth depth) {
    if (depth != depth_) repaint();
    depth_ = depth;
}

void FrameEncoder::set_dialect(const Dialect& dialect) {
    charset_ = dialect.charset;
    ansi_bbs_ = dialect.ansi_bbs;
    repaint();
}

void FrameEncoder::set_palette_path(bool on) {
    palette_path_ = on;
    repaint();
}

void FrameEncoder::repaint() {
    front_valid_ = false;
    palette_sent_ = false;
    pen_foreground_ = pen_background_ = kUnknown;
    column_ = row_ = -1;
    cursor_state_ = cursor_shape_ = -1;
}

// Colours here are what the terminal is sent: RGB, xterm indexes, or in
// ANSI-BBS the PC's text colours.
FrameEncoder::Look FrameEncoder::look_of(const pc::ShownCell& cell) const {
    const uint32_t foreground = cell.foreground;
    // ANSI-BBS has no bright backgrounds; they come only with blinking off.
    const uint32_t background = ansi_bbs_ ? cell.background & 7 : cell.background;
    // A cell of one colour looks the same whatever its glyph: a blank, a glyph
    // in its own background, a full block.
    if (cell.code == 0 || cell.code == ' ' || cell.code == 255 || foreground == background) {
        return {' ', kAny, background};
    }
    if (cell.code == kFullBlock) {
        // A bright colour can only be a foreground in ANSI-BBS.
        if (ansi_bbs_ && foreground >= 8) return {kFullBlock, foreground, kAny};
        return {' ', kAny, foreground};
    }
    return {cell.code, foreground, background};
}

void FrameEncoder::put(const char* text, size_t length) {
    if (start_ + length_ + length > kCapacity) return;  // cannot happen: a repaint fits
    std::memcpy(out_ + start_ + length_, text, length);
    length_ += length;
}

void FrameEncoder::put(const char* text) {
    put(text, std::strlen(text));
}

void FrameEncoder::put_number(unsigned n) {
    char digits[kDecimalMax];
    put(digits, write_decimal(digits, n));
}

// One colour of an SGR: selector 38 (foreground) or 48 (background).
void FrameEncoder::put_colour(unsigned selector, uint32_t colour) {
    if (palette_path_) {
        // The PC colour's palette entry: SGR 30-37 and 90-97 in front,
        // 40-47 and 100-107 behind.
        const unsigned entry = ansi_colour(static_cast<uint8_t>(colour));
        const unsigned base = selector == 38 ? 30 : 40;
        put_number(entry < 8 ? base + entry : base + 60 + entry - 8);
        return;
    }
    put_number(selector);
    if (depth_ == ColourDepth::indexed) {
        put(";5;");
        put_number(colour);
        return;
    }
    put(";2;");
    put_number(colour >> 16 & 0xFF);
    put(";");
    put_number(colour >> 8 & 0xFF);
    put(";");
    put_number(colour & 0xFF);
}

void FrameEncoder::move_to(int column, int row) {
    if (column == column_ && row == row_) return;
    const int to_column = left_ + column, to_row = top_ + row - first_row_;
    Move best;  // CUP, always right
    best.add("\x1b[");
    if (to_row != 0 || to_column != 0) best.add_number(static_cast<unsigned>(to_row + 1));
    if (to_column != 0) {
        best.add(";");
        best.add_number(static_cast<unsigned>(to_column + 1));
    }
    best.add("H");
    const auto consider = [&best](const Move& m) {
        if (m.length < best.length) best = m;
    };
    if (row == row_) {
        if (!ansi_bbs_) {  // not every BBS client knows CHA
            Move absolute;
            absolute.add("\x1b[");
            if (to_column != 0) absolute.add_number(static_cast<unsigned>(to_column + 1));
            absolute.add("G");
            consider(absolute);
        }
        if (column_ >= 0 && column > column_) {
            Move forward;  // CUF
            forward.add("\x1b[");
            if (column - column_ > 1) forward.add_number(static_cast<unsigned>(column - column_));
            forward.add("C");
            consider(forward);
        }
        if (to_column == 0) {
            Move home;
            home.add("\r");
            consider(home);
        }
    } else if (row_ >= 0 && row == row_ + 1 && to_column == 0) {
        Move next_line;  // never at the bottom: the row below is one of the screen's
        next_line.add("\r\n");
        consider(next_line);
    }
    put(best.text, static_cast<size_t>(best.length));
    column_ = column;
    row_ = row;
}

// Whether the unchanged cells from..to-1 of `row` cost fewer bytes written
// again than a cursor movement over them: one-byte glyphs in the pen's colours.
bool FrameEncoder::cheap_to_rewrite(int from, int to, int row) const {
    if (to - from > 3) return false;
    for (int column = from; column < to; ++column) {
        const Look& look = front_[row][column];
        if (look.code < 32 || look.code > 126 || look.background != pen_background_) return false;
        if (look.foreground != kAny && look.foreground != pen_foreground_) return false;
    }
    return true;
}

void FrameEncoder::write_cell(const Look& look, int column) {
    const uint8_t code = look.code;
    const uint32_t foreground = look.foreground, background = look.background;
    if (ansi_bbs_) {
        // A solid cell in the pen's foreground is a full block, byte 219 in
        // the client's own font: it needs no new pen.
        bool column_known = false;
        if (code == ' ' && background != pen_background_ && background == pen_foreground_) {
            column_known = put_glyph(kFullBlock);
        } else {
            put_pen_16(foreground, background);
            column_known = put_glyph(code);
        }
        column_ = !column_known || column == pc::kColumns - 1 ? -1 : column + 1;
        return;
    }
    const bool new_foreground = foreground != kAny && foreground != pen_foreground_;
    const bool new_background = background != kAny && background != pen_background_;
    if (new_foreground || new_background) {
        put("\x1b[");
        if (new_foreground) {
            put_colour(38, foreground);
            pen_foreground_ = foreground;
        }
        if (new_background) {
            if (new_foreground) put(";");
            put_colour(48, background);
            pen_background_ = background;
        }
        put("m");
    }
    const bool column_known = put_glyph(code);
    // Past column 80 the cursor stays in the last column of an 80-column
    // terminal but moves on in a wider one.
    column_ = !column_known || column == pc::kColumns - 1 ? -1 : column + 1;
}

// The pen as SGR 0, 1, 30-37 and 40-47; kAny keeps that side of the pen.
// Only SGR 0 turns bright off in ANSI-BBS, so a pen that loses it starts over.
void FrameEncoder::put_pen_16(uint32_t foreground, uint32_t background) {
    const bool known = pen_foreground_ != kUnknown && pen_background_ != kUnknown;
    const uint32_t fg = foreground != kAny ? foreground
                        : known            ? pen_foreground_
                                           : kResetForeground;
    const uint32_t bg = background != kAny ? background
                        : known            ? pen_background_
                                           : kResetBackground;
    if (known && fg == pen_foreground_ && bg == pen_background_) return;
    const bool reset = !known || (pen_foreground_ >= 8 && fg < 8);
    const uint32_t from_fg = reset ? kResetForeground : pen_foreground_;
    const uint32_t from_bg = reset ? kResetBackground : pen_background_;
    put("\x1b[");
    const char* separator = "";
    if (reset) {
        put("0");
        separator = ";";
    }
    if (fg >= 8 && (reset || from_fg < 8)) {
        put(separator);
        put("1");
        separator = ";";
    }
    if ((fg & 7) != (from_fg & 7)) {
        put(separator);
        put_number(30 + (ansi_colour(static_cast<uint8_t>(fg)) & 7u));
        separator = ";";
    }
    if (bg != from_bg) {
        put(separator);
        put_number(40 + (ansi_colour(static_cast<uint8_t>(bg)) & 7u));
    }
    put("m");
    pen_foreground_ = fg;
    pen_background_ = bg;
}

// The terminal's palette entries whose colour differs from the adapter's.
void FrameEncoder::put_palette(const Palette& shown) {
    for (uint8_t c = 0; c < 16; ++c) {
        const uint32_t rgb = shown.colours[c];
        if (palette_sent_ && sent_colours_[c] == rgb) continue;
        char set[kPaletteSetMax];
        put(set, write_palette_set(set, ansi_colour(c), rgb));
        sent_colours_[c] = rgb;
    }
    palette_sent_ = true;
}

// Writes a glyph; false where the terminal may have given it two columns, so
// that the cursor's column is no longer known.
bool FrameEncoder::put_glyph(uint8_t code) {
    if (charset_ == Charset::cp437) {
        const char byte = static_cast<char>(acted_on(code) ? kStandIn : code);
        put(&byte, 1);
        return true;
    }
    char glyph[3];
    put(glyph, static_cast<size_t>(pc::cp437_utf8(code, glyph)));
    return ambiguous_narrow_ || !width_may_be_ambiguous(code);
}

// Erases the terminal in black and takes an empty page as what it shows.
void FrameEncoder::clear_to_black() {
    put(kResetAndClear);
    pen_foreground_ = kResetForeground;
    pen_background_ = kResetBackground;
    column_ = row_ = -1;
    const Look blank{' ', kAny, kResetBackground};
    for (auto& row : front_) {
        for (Look& look : row) look = blank;
    }
}

bool FrameEncoder::all_black(const uint8_t* text, const Palette& palette) const {
    const Look blank{' ', kAny, kResetBackground};
    for (int i = 0; i < pc::kTextPageBytes; i += 2) {
        if (!(look_of(cell_of(palette, text[i], text[i + 1])) == blank)) return false;
    }
    return true;
}

bool FrameEncoder::front_black() const {
    const Look blank{' ', kAny, kResetBackground};
    for (const auto& row : front_) {
        for (const Look& look : row) {
            if (!(look == blank)) return false;
        }
    }
    return true;
}

void FrameEncoder::place_cursor(const pc::Vga& vga) {
    int first = 0, last = 0;
    const bool on_a_shown_row =
        vga.cursor_row >= first_row_ && vga.cursor_row < first_row_ + shown_rows_;
    if (!cursor_shown(vga, first, last) || !on_a_shown_row) {
        if (cursor_state_ != 0) put(kHideCursor);
        cursor_state_ = 0;
        return;
    }
    move_to(vga.cursor_column, vga.cursor_row);
    if (ansi_bbs_) {
        if (cursor_state_ != 1) put(kShowCursor);
        cursor_state_ = 1;
        return;
    }
    // Blinking shapes, as the adapter's cursor blinks: 1 block, 3 underline.
    const int shape = first < pc::kCellLines / 2 ? 1 : 3;
    if (cursor_shape_ != shape) {
        put("\x1b[");
        put_number(static_cast<unsigned>(shape));
        put(" q");
        cursor_shape_ = shape;
    }
    if (cursor_state_ != 1) put(kShowCursor);
    cursor_state_ = 1;
}

size_t FrameEncoder::encode(const pc::Vga& vga, uint64_t frame, int top_row) {
    start_ = kPrefixRoom;
    length_ = 0;
    if (shown_rows_ < pc::kRows && top_row != first_row_) {
        first_row_ = top_row;
        repaint();
    }
    bool full = !front_valid_;
    if (full) {
        repaint();
        if (ansi_bbs_) {
            // clear_to_black below
        } else if (depth_ == ColourDepth::indexed) {
            put(kClearBlackIndexed);
            pen_background_ = kIndexedBlack;
        } else {
            put(kClearBlackDirect);
            pen_background_ = kBlack;
        }
    }
    if (bell_) put("\a");  // BEL
    bell_ = false;
    bool cleared = false;
    size_t palette_bytes = 0;
    const Palette shown = palette_of(vga, frame);
    Palette palette = shown;
    if (ansi_bbs_) {
        bool dark = true;
        for (const uint32_t colour : shown.colours) dark = dark && colour == 0;
        for (uint32_t c = 0; c < 16; ++c) palette.colours[c] = dark && !palette_path_ ? 0 : c;
        if (palette_path_) put_palette(shown);
        palette_bytes = length_;
        // The erase leaves the terminal black, so only what differs from
        // black is drawn; a page that turned all black is one erase.
        if (full || (all_black(vga.text, palette) && !front_black())) {
            clear_to_black();
            cleared = true;
            full = false;
        }
    } else if (palette_path_) {
        put_palette(shown);
        palette_bytes = length_;
        for (uint32_t c = 0; c < 16; ++c) palette.colours[c] = c;  // whatever its colour
    } else if (depth_ == ColourDepth::indexed) {
        for (uint32_t& colour : palette.colours) colour = nearest_256(colour);
    }
    const bool same_colours = !full && !cleared && palette == last_palette_;
    last_palette_ = palette;
    for (int row = first_row_; row < first_row_ + shown_rows_; ++row) {
        const uint8_t* text = vga.text + row * pc::kColumns * 2;
        uint8_t* last_text = last_text_ + row * pc::kColumns * 2;
        if (same_colours && std::memcmp(text, last_text, pc::kColumns * 2) == 0) continue;
        std::memcpy(last_text, text, pc::kColumns * 2);
        for (int column = 0; column < pc::kColumns; ++column) {
            const Look look = look_of(cell_of(palette, text[column * 2], text[column * 2 + 1]));
            if (!full && look == front_[row][column]) continue;
            if (row == row_ && column_ >= 0 && column > column_ &&
                cheap_to_rewrite(column_, column, row)) {
                for (int c = column_; c < column; ++c) write_cell(front_[row][c], c);
            } else {
                move_to(column, row);
            }
            write_cell(look, column);
            front_[row][column] = look;
        }
    }
    front_valid_ = true;
    const bool cells_written = length_ > palette_bytes;
    const char* opening = "";
    if (cells_written && cursor_state_ == 1 && !synchronized_) {
        opening = kHideCursor;  // no cursor running across the screen while it is drawn
        cursor_state_ = 0;
    }
    place_cursor(vga);
    if (length_ == 0) return 0;
    if (synchronized_) {
        put(kSyncEnd);
        opening = kSyncBegin;
    }
    const size_t opening_length = std::strlen(opening);
    start_ -= opening_length;
    std::memcpy(out_ + start_, opening, opening_length);
    length_ += opening_length;
    return length_;
}

size_t FrameEncoder::encode_notice(int columns, int rows) {
    repaint();
    start_ = kPrefixRoom;
    length_ = 0;
    put(kResetAndClear);
    put(kHideCursor);
    cursor_state_ = 0;
    char text[160];
    const int text_length = std::snprintf(
        text, sizeof text,
        "zarnreq needs a terminal of at least 80 x 24 characters; this one is %d x %d. "
        "Please make it larger.",
        columns, rows);
    // Greedy word wrap into the terminal's width, one explicit position a
    // line; a word longer than a line is cut.
    int row = 0, i = 0;
    while (i < text_length && row < rows) {
        while (i < text_length && text[i] == ' ') ++i;
        if (i == text_length) break;
        int fit = 0;
        for (int j = i; j < text_length;) {
            int word_end = j;
            while (word_end < text_length && text[word_end] != ' ') ++word_end;
            if (word_end - i > columns) break;
            fit = word_end - i;
            j = word_end;
            while (j < text_length && text[j] == ' ') ++j;
        }
        if (fit == 0) fit = columns < text_length - i ? columns : text_length - i;
        put("\x1b[");
        put_number(static_cast<unsigned>(row + 1));
        put("H");
        put(text + i, static_cast<size_t>(fit));
        i += fit;
        ++row;
    }
    return length_;
}

}  // namespace term
