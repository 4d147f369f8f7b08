// ANSI: code page 437 characters with the escape sequences of ANSI.SYS for
// colour and cursor. Viewers draw it on a page as wide as the picture and wrap
// at its right edge before the next byte of any kind, so a line break after a
// full row would leave an empty row: the writer writes every cell and never a
// line break, and the reader wraps as the viewers do.
#include <algorithm>
#include <map>

#include "platform/art/formats.h"
#include "platform/link/escapes.h"
#include "platform/link/sequence_parser.h"

namespace art {

namespace {

constexpr uint8_t kTab = 9;
constexpr uint8_t kLineFeed = 10;
constexpr uint8_t kCarriageReturn = 13;
constexpr uint8_t kEndOfFile = 26;
constexpr uint8_t kEscape = 27;
// Bounds on the page a file can ask for, whatever its cursor moves and SAUCE
// width say, below any the caller sets.
constexpr int kMostRows = 10000;
constexpr int kMostColumns = 1000;

// SGR numbers its colours in the other order of the adapter's (see
// ansi_colour); the swap is its own inverse.
constexpr int sgr_colour(int colour) {
    return term::ansi_colour(static_cast<uint8_t>(colour & 7));
}

// The look-alike written in place of a character that viewers take as a
// control: the tab (○), line feed (◙), carriage return (♪), end of file (→)
// and escape (←).
struct StandIn {
    uint8_t code, written;
};
// None of the written codes is itself in the code column, so write_ansi can run through the whole
// table without replacing a character twice.
constexpr StandIn kStandIns[] = {
    {kTab, 'o'}, {kLineFeed, 8}, {kCarriageReturn, 14}, {kEndOfFile, 16}, {kEscape, 17},
};

// The pen of ANSI.SYS: SGR 1 makes the foreground bright, SGR 5 sets the
// attribute's bit 7 (blink, or with iCE colours a bright background).
struct Pen {
    int foreground = 7, background = 0;
    bool bold = false, blink = false, inverse = false;

    uint8_t attribute() const {
        int fg = foreground + (bold ? 8 : 0);
        int bg = background;
        // Inverse swaps the two colours, but bold still brightens the foreground: bold 7 on 0
        // becomes fg 8 and bg 7, attribute 0x78.
        if (inverse) {
            bg = foreground;
            fg = background + (bold ? 8 : 0);
        }
        return static_cast<uint8_t>(fg | bg << 4 | (blink ? 0x80 : 0));
    }
};

// Builds the sequence that takes a viewer from pen to attribute, or an empty string when nothing
// changes. From the default pen, 0x1E gives ESC[1;33;44m; from there 0x17 must drop bold and gives
// ESC[0;44m.
std::string sgr_for(const Pen& pen, uint8_t attribute) {
    const int foreground = attribute & 0x07;
    const bool bold = (attribute & 0x08) != 0;
    const int background = (attribute >> 4) & 0x07;
    const bool blink = (attribute & 0x80) != 0;
    Pen now = pen;
    std::string params;
    const auto add = [&params](int value) {
        params += (params.empty() ? "" : ";") + std::to_string(value);
    };
    // Bold and blink end only with a reset: SGR 22 and 25 are not ANSI.SYS's.
    if ((now.bold && !bold) || (now.blink && !blink)) {
        add(0);
        // The reset also lost the colours, so the comparisons below start from the defaults and
        // set again whatever differs from 7 on 0.
        now = Pen{};
    }
    if (bold && !now.bold) add(1);
    if (blink && !now.blink) add(5);
    if (foreground != now.foreground) add(30 + sgr_colour(foreground));
    if (background != now.background) add(40 + sgr_colour(background));
    return params.empty() ? std::string() : "\x1B[" + params + "m";
}

// Plays the bytes against a cursor and a pen and grows the page as cells are written. Positions
// count from 0. A column_ equal to the width means that a wrap is due; a row_ at or past
// most_rows_ becomes an error only when put writes there. The bytes are held by reference and must
// outlive the reader.
class Reader {
  public:
    Reader(const std::vector<uint8_t>& bytes, int columns, int most_rows)
        : bytes_(bytes), most_rows_(most_rows) {
        picture_.columns = columns;
    }

    Picture read() {
        while (at_ < bytes_.size()) {
            const uint8_t byte = bytes_[at_++];
            if (byte == kEndOfFile) break;
            // Settled before the switch, so every sequence starts with column_ inside the page.
            // After 80 characters in row 0 of an 80-column page, a line feed moves to row 1 here
            // and to row 2 below.
            if (column_ >= picture_.columns) {
                column_ = 0;
                ++row_;
            }
            switch (byte) {
                case kLineFeed:
                    ++row_;
                    column_ = 0;
                    break;
                case kCarriageReturn:
                    column_ = 0;
                    break;
                case kTab:
                    // The next multiple of 8, with no cells written: column 3 goes to 8, and
                    // column 78 of 80 goes to 80, where a wrap is due.
                    column_ = std::min((column_ / 8 + 1) * 8, picture_.columns);
                    break;
                case kEscape:
                    sequence();
                    break;
                default:
                    put(column_, byte, pen_.attribute());
                    ++column_;
                    break;
            }
        }
        // Rows exist only up to the last one written, so trailing line feeds or cursor moves add
        // none, and an empty file gives no rows.
        return picture_;
    }

  private:
    [[noreturn]] void fail(const std::string& message) const {
        throw FormatError{message, row_ + 1, std::min(column_, picture_.columns - 1) + 1};
    }

    // Writes one cell without moving the cursor; column must be below the width. Rows the cursor
    // jumped over are filled with blanks: on an empty page a write in row 3 adds rows 0 to 3. The
    // limit is tested first, so a far jump fails before the page grows.
    void put(int column, uint8_t code, uint8_t attribute) {
        if (row_ >= most_rows_) {
            fail("more than " + std::to_string(most_rows_) + " rows are not supported");
        }
        while (picture_.rows <= row_) {
            ++picture_.rows;
            for (int i = 0; i < picture_.columns; ++i) {
                picture_.cells.push_back(' ');
                picture_.cells.push_back(0x07);
            }
        }
        const size_t cell = (static_cast<size_t>(row_) * picture_.columns + column) * 2;
        picture_.cells[cell] = code;
        picture_.cells[cell + 1] = attribute;
    }

    // One control sequence: ESC [, parameters, a final byte. The link's
    // sequence parser reads its numbers.
    void sequence() {
        if (at_ == bytes_.size() || bytes_[at_] != '[') fail("an escape that is not ESC [");
        // start is the first byte after ESC [, so the parser below is fed from start - 2, the ESC
        // itself. The first byte outside 0x20 to 0x3F ends the sequence.
        const size_t start = ++at_;
        while (at_ < bytes_.size() && bytes_[at_] >= 0x20 && bytes_[at_] <= 0x3F) ++at_;
        if (at_ == bytes_.size()) fail("the file ends inside an escape sequence");
        const std::string params(bytes_.begin() + start, bytes_.begin() + at_);
        const char final = static_cast<char>(bytes_[at_++]);
        const std::string text = "ESC[" + params + final;
        // Tested before the digits, since a sequence such as ESC[?7h has a question mark that the
        // next test refuses.
        if (final == 'h' || final == 'l') return;  // modes: wrapping, iCE switches
        if (params.find_first_not_of("0123456789;") != std::string::npos) {
            fail("unsupported escape sequence " + text);
        }
        term::SequenceParser parser;
        term::Sequence csi[term::SequenceParser::kMaxOut];
        int parsed = 0;
        for (size_t i = start - 2; i < at_; ++i) parsed = parser.feed(bytes_[i], csi);
        if (parsed != 1 || csi[0].kind != term::Sequence::Kind::csi) {
            fail("unsupported escape sequence " + text);
        }
        if (csi[0].count > term::kMaxNumbers) {
            fail("more than " + std::to_string(term::kMaxNumbers) + " numbers in " + text +
                 " are not supported");
        }
        // No number at all is one missing number, and a missing number is 0.
        const int count = std::max(csi[0].count, 1);
        const uint16_t* values = csi[0].numbers;
        const auto value = [&](int i, int otherwise) { return i < count ? values[i] : otherwise; };
        // The distance of a cursor move. A missing or zero number moves by one: ESC[C has the
        // single value 0, so n is 1.
        const int n = std::max(1, value(0, 1));
        switch (final) {
            case 'H':
            case 'f':
                // The file counts from 1, and an absent column is 1: ESC[5H goes to row 4, column
                // 0. Too large a column stops at the last one, but the row may stop at most_rows_,
                // one past the last usable row, so that a write there fails instead of landing on
                // the last row.
                row_ = std::min(std::max(1, value(0, 1)) - 1, most_rows_);
                column_ = std::min(std::max(1, value(1, 1)), picture_.columns) - 1;
                break;
            case 'A':
                row_ = std::max(0, row_ - n);
                break;
            case 'B':
                row_ = std::min(row_ + n, most_rows_);
                break;
            case 'C':
                // Unlike H, this may stop one past the last column: from column 70 of 80, ESC[20C
                // gives 80, and the next byte wraps.
                column_ = std::min(column_ + n, picture_.columns);
                break;
            case 'D':
                column_ = std::max(0, std::min(column_, picture_.columns) - n);
                break;
            case 's':
                // One slot, without the pen; it starts at 0, 0, so a restore with no save goes to
                // the top left.
                saved_row_ = row_;
                saved_column_ = column_;
                break;
            case 'u':
                row_ = saved_row_;
                column_ = saved_column_;
                break;
            case 'J':
                if (value(0, 0) != 2) fail("unsupported escape sequence " + text);
                // Drops the rows instead of blanking them; put adds them again as they are
                // written. The pen and the saved position stay.
                picture_.rows = 0;
                picture_.cells.clear();
                row_ = column_ = 0;
                break;
            case 'K':
                if (value(0, 0) != 0) fail("unsupported escape sequence " + text);
                // Blanks take the pen's colours, and the cursor stays. Going through put, this
                // adds the row if it is not there yet.
                for (int c = column_; c < picture_.columns; ++c) put(c, ' ', pen_.attribute());
                break;
            case 'm':
                // Order matters: ESC[0;1;31m resets, then sets bold and red. ESC[m counts as one 0
                // and so resets.
                for (int i = 0; i < count; ++i) set(values[i], text);
                break;
            case 't':
                fail("24-bit colours are not supported: " + text);
            default:
                fail("unsupported escape sequence " + text);
        }
    }

    // Applies one SGR number to the pen. Numbers not listed here, such as 38 and 48 for extended
    // colours or the bright 90 to 97, stop the reading with an error.
    void set(int param, const std::string& text) {
        if (param == 0) {
            pen_ = Pen{};
        } else if (param == 1) {
            pen_.bold = true;
        } else if (param == 5) {
            pen_.blink = true;
        } else if (param == 7) {
            pen_.inverse = true;
        } else if (param == 22) {
            pen_.bold = false;
        } else if (param == 25) {
            pen_.blink = false;
        } else if (param == 27) {
            pen_.inverse = false;
        } else if (param >= 30 && param <= 37) {
            pen_.foreground = sgr_colour(param - 30);
        } else if (param == 39) {
            pen_.foreground = 7;
        } else if (param >= 40 && param <= 47) {
            pen_.background = sgr_colour(param - 40);
        } else if (param == 49) {
            pen_.background = 0;
        } else {
            fail("unsupported colour setting " + std::to_string(param) + " in " + text +
                 " (the adapter has the 16 colours of SGR 1, 5, 30-37 and 40-47)");
        }
    }

    const std::vector<uint8_t>& bytes_;
    const int most_rows_;
    size_t at_ = 0;
    Picture picture_;
    Pen pen_;
    int row_ = 0, column_ = 0;
    int saved_row_ = 0, saved_column_ = 0;
};

}  // namespace

Picture read_ansi(const std::vector<uint8_t>& bytes, int columns, PageLimit limit) {
    // The stricter of the caller's limit and this file's bounds applies. The height is not known
    // yet, so check_page gets 0 rows and put enforces the row limit. columns must be at least 1,
    // which read ensures by falling back to 80.
    const PageLimit most{std::min(limit.columns, kMostColumns), std::min(limit.rows, kMostRows)};
    check_page(columns, 0, most);
    return Reader(bytes, columns, most.rows).read();
}

std::vector<uint8_t> write_ansi(const Picture& picture, std::vector<std::string>& notes) {
    const std::string reset = "\x1B[0m";
    // Opens with a reset so that the viewer's state matches the default pen that the first sgr_for
    // compares against.
    std::vector<uint8_t> out(reset.begin(), reset.end());
    Pen pen;
    struct Replaced {
        int cells = 0, row = 0, column = 0;
    };
    std::map<uint8_t, Replaced> replaced;
    for (int row = 0; row < picture.rows; ++row) {
        for (int column = 0; column < picture.columns; ++column) {
            const size_t cell = (static_cast<size_t>(row) * picture.columns + column) * 2;
            uint8_t code = picture.cells[cell];
            const uint8_t attribute = picture.cells[cell + 1];
            const std::string sgr = sgr_for(pen, attribute);
            if (!sgr.empty()) {
                out.insert(out.end(), sgr.begin(), sgr.end());
                // pen must follow what was just sent, or the next cell's difference would be taken
                // from the wrong state.
                pen = Pen{attribute & 0x07, (attribute >> 4) & 0x07, (attribute & 0x08) != 0,
                          (attribute & 0x80) != 0};
            }
            for (const StandIn& s : kStandIns) {
                if (s.code != code) continue;
                Replaced& r = replaced[code];
                if (r.cells++ == 0) {
                    r.row = row + 1;
                    r.column = column + 1;
                }
                code = s.written;
            }
            out.push_back(code);
        }
    }
    out.insert(out.end(), reset.begin(), reset.end());
    for (const auto& [code, r] : replaced) {
        std::string written;
        for (const StandIn& s : kStandIns) {
            if (s.code == code) written = std::to_string(s.written);
        }
        notes.push_back("character " + std::to_string(code) +
                        " is a control code in ANSI: " + std::to_string(r.cells) +
                        " cell(s) show " + written + " instead, the first at row " +
                        std::to_string(r.row) + ", column " + std::to_string(r.column));
    }
    return out;
}

}  // namespace art
