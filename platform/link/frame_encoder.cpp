#include "platform/link/frame_encoder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <variant>

namespace term {

namespace {

constexpr char kSyncBegin[] = "\x1b[?2026h";
constexpr char kSyncEnd[] = "\x1b[?2026l";
constexpr char kHideCursor[] = "\x1b[?25l";
constexpr char kShowCursor[] = "\x1b[?25h";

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

FrameEncoder::FrameEncoder() {
    choose_writer();
    repaint();
}

void FrameEncoder::choose_writer() {
    writer_ = dialect_writer(dialect_, depth_, palette_path_);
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
    choose_writer();
}

void FrameEncoder::set_dialect(const Dialect& dialect) {
    dialect_ = dialect;
    choose_writer();
    repaint();
}

void FrameEncoder::set_palette_path(bool on) {
    palette_path_ = on;
    choose_writer();
    repaint();
}

void FrameEncoder::repaint() {
    front_valid_ = false;
    palette_sent_ = false;
    pen_ = {kUnknown, kUnknown};
    column_ = row_ = -1;
    cursor_state_ = cursor_shape_ = -1;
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
        if (writer_.column_moves) {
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
    out_.put(best.text, static_cast<size_t>(best.length));
    column_ = column;
    row_ = row;
}

// Whether the unchanged cells from..to-1 of `row` cost fewer bytes written
// again than a cursor movement over them: one-byte glyphs in the pen's colours.
bool FrameEncoder::cheap_to_rewrite(int from, int to, int row) const {
    if (to - from > 3) return false;
    for (int column = from; column < to; ++column) {
        const Look& look = front_[row][column];
        if (look.code < 32 || look.code > 126 || look.background != pen_.background) return false;
        if (look.foreground != kAny && look.foreground != pen_.foreground) return false;
    }
    return true;
}

template <class Cells>
void FrameEncoder::write_cell(const Look& look, int column) {
    const uint8_t glyph = Cells::pen(out_, pen_, look);
    const bool may_be_wide = put_glyph(out_, glyph, writer_.charset) && !ambiguous_narrow_;
    // Past column 80 the cursor stays in the last column of an 80-column
    // terminal but moves on in a wider one.
    column_ = may_be_wide || column == pc::kColumns - 1 ? -1 : column + 1;
}

// The terminal's palette entries whose colour differs from the adapter's.
void FrameEncoder::put_palette(const Palette& shown) {
    for (uint8_t c = 0; c < 16; ++c) {
        const uint32_t rgb = shown.colours[c];
        if (palette_sent_ && sent_colours_[c] == rgb) continue;
        char set[kPaletteSetMax];
        out_.put(set, write_palette_set(set, ansi_colour(c), rgb));
        sent_colours_[c] = rgb;
    }
    palette_sent_ = true;
}

// Erases the terminal; where the erase leaves blank cells, takes an empty
// page as what it shows.
void FrameEncoder::erase() {
    out_.put(writer_.erase);
    pen_ = writer_.erased_pen;
    column_ = row_ = -1;
    if (!writer_.erase_leaves_blank) return;
    for (auto& row : front_) {
        for (Look& look : row) look = writer_.erased;
    }
}

template <class Cells>
bool FrameEncoder::all_blank(const uint8_t* text, const Palette& palette) const {
    for (int i = 0; i < pc::kTextPageBytes; i += 2) {
        if (!(Cells::look(cell_of(palette, text[i], text[i + 1])) == writer_.erased)) return false;
    }
    return true;
}

bool FrameEncoder::front_blank() const {
    for (const auto& row : front_) {
        for (const Look& look : row) {
            if (!(look == writer_.erased)) return false;
        }
    }
    return true;
}

void FrameEncoder::place_cursor(const pc::Vga& vga) {
    int first = 0, last = 0;
    const bool on_a_shown_row =
        vga.cursor_row >= first_row_ && vga.cursor_row < first_row_ + shown_rows_;
    if (!cursor_shown(vga, first, last) || !on_a_shown_row) {
        if (cursor_state_ != 0) out_.put(kHideCursor);
        cursor_state_ = 0;
        return;
    }
    move_to(vga.cursor_column, vga.cursor_row);
    // Blinking shapes, as the adapter's cursor blinks: 1 block, 3 underline.
    const int shape = first < pc::kCellLines / 2 ? 1 : 3;
    if (writer_.cursor_shapes && cursor_shape_ != shape) {
        out_.put("\x1b[");
        out_.put_number(static_cast<unsigned>(shape));
        out_.put(" q");
        cursor_shape_ = shape;
    }
    if (cursor_state_ != 1) out_.put(kShowCursor);
    cursor_state_ = 1;
}

// Writes the cells whose look changed, or every cell of a full frame.
template <class Cells>
void FrameEncoder::draw(const pc::Vga& vga, const Palette& palette, bool full) {
    // An erase that leaves the terminal blank draws a repaint's blank
    // cells, and a page that turned all blank is one erase.
    bool erased = false;
    if (writer_.erase_leaves_blank &&
        (full || (all_blank<Cells>(vga.text, palette) && !front_blank()))) {
        erase();
        erased = true;
        full = false;
    }
    const bool same_colours = !full && !erased && palette == last_palette_;
    last_palette_ = palette;
    for (int row = first_row_; row < first_row_ + shown_rows_; ++row) {
        const uint8_t* text = vga.text + row * pc::kColumns * 2;
        uint8_t* last_text = last_text_ + row * pc::kColumns * 2;
        if (same_colours && std::memcmp(text, last_text, pc::kColumns * 2) == 0) continue;
        std::memcpy(last_text, text, pc::kColumns * 2);
        for (int column = 0; column < pc::kColumns; ++column) {
            const Look look = Cells::look(cell_of(palette, text[column * 2], text[column * 2 + 1]));
            if (!full && look == front_[row][column]) continue;
            if (row == row_ && column_ >= 0 && column > column_ &&
                cheap_to_rewrite(column_, column, row)) {
                for (int c = column_; c < column; ++c) write_cell<Cells>(front_[row][c], c);
            } else {
                move_to(column, row);
            }
            write_cell<Cells>(look, column);
            front_[row][column] = look;
        }
    }
}

size_t FrameEncoder::encode(const pc::Vga& vga, uint64_t frame, int top_row) {
    out_.clear();
    if (shown_rows_ < pc::kRows && top_row != first_row_) {
        first_row_ = top_row;
        repaint();
    }
    bool full = !front_valid_;
    if (full) {
        repaint();
        if (!writer_.erase_leaves_blank) erase();
    }
    if (bell_) out_.put("\a");  // BEL
    bell_ = false;
    const Palette shown = palette_of(vga, frame);
    Palette palette = shown;
    writer_.colours(palette);
    if (writer_.palette_entries) put_palette(shown);
    const size_t before_cells = writer_.bell_draws ? 0 : out_.size();
    std::visit([&]<class Cells>(Cells) { draw<Cells>(vga, palette, full); }, writer_.cells);
    front_valid_ = true;
    const bool cells_written = out_.size() > before_cells;
    const char* opening = "";
    if (cells_written && cursor_state_ == 1 && !synchronized_) {
        opening = kHideCursor;  // no cursor running across the screen while it is drawn
        cursor_state_ = 0;
    }
    place_cursor(vga);
    if (out_.size() == 0) return 0;
    if (synchronized_) {
        out_.put(kSyncEnd);
        opening = kSyncBegin;
    }
    out_.put_in_front(opening);
    return out_.size();
}

size_t FrameEncoder::encode_notice(int columns, int rows) {
    repaint();
    out_.clear();
    out_.put(kResetAndClear);
    out_.put(kHideCursor);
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
        out_.put("\x1b[");
        out_.put_number(static_cast<unsigned>(row + 1));
        out_.put("H");
        out_.put(text + i, static_cast<size_t>(fit));
        i += fit;
        ++row;
    }
    return out_.size();
}

}  // namespace term
