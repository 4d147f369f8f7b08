// picc: compiles the sources of the stored pictures into a C++ file of
// constant arrays, so that no picture is read from a file at run time, and
// converts a picture between its text source and the scene's art formats.
//
// Usage: picc OUTPUT.cpp NAME=SOURCE...
//        picc --convert [--font FILE] [--title TEXT] SOURCE OUTPUT
//
// A source is a text source (.txt, below) or a file of an ANSI editor: XBin
// (.xb), BinaryText (.bin) or ANSI (.ans), with or without SAUCE, 80 columns
// wide and up to 100 rows high; it passes the same checks as a text source.
//
// A text source holds a legend and the rows of one picture of 100 rows of 80
// cells:
//
//   # comment
//   legend
//   c  03  cyan on black          (letter, attribute in hex, description)
//   end
//     1 |80 glyphs|               (row number, then the glyph of each cell)
//       |80 letters|              (the legend letter of each cell's attribute)
//
// Rows that are not listed hold empty cells: a blank in attribute 0x0F. Any
// mistake stops the build with the file, the line and what is wrong.
#include <strings.h>

#include <cctype>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/art/art.h"
#include "platform/cli/options.h"
#include "platform/cli/whole_file.h"
#include "platform/pc/cp437.h"

namespace {

// A picture is 100 * 80 = 8000 cells of two bytes, so 16000 bytes. The loaders, render and
// source_text share this layout: the cell at 0-based index n has its character at byte 2n and its
// attribute at 2n + 1.
constexpr int row_count = 100;
constexpr int column_count = 80;
constexpr uint8_t empty_char = 32;
constexpr uint8_t empty_attribute = 0x0F;

// A picture ready for compiling. The name is written unchanged into the generated C++ as a
// variable name, so compile passes it through is_identifier first.
struct Picture {
    std::string name;
    std::vector<uint8_t> bytes;  // row_count * column_count cells of character, attribute
};

// The one exception type that main turns into a message on stderr and exit status 1. The message
// has to name its own place, since main adds nothing to it; decode_utf8 knows no place and leaves
// that to read_row.
struct ParseError {
    std::string message;
};

// The glyphs a picture may hold besides printable ASCII: the six block
// characters of the artwork.
constexpr uint8_t kBlockCodes[] = {176, 177, 178, 219, 220, 223};  // ░ ▒ ▓ █ ▄ ▀
// Quoted by the error messages for both kinds of source; it has to change together with
// kBlockCodes and allowed().
constexpr const char* kGlyphsAllowed = "only printable ASCII and ░ ▒ ▓ █ ▄ ▀";

// The single test of what a picture may hold. cp437_of applies it to text sources and utf8_of to
// imported art, so both kinds of source are held to the same set.
bool allowed(uint8_t code) {
    if (code >= 0x20 && code <= 0x7E) return true;
    for (const uint8_t block : kBlockCodes) {
        if (block == code) return true;
    }
    return false;
}

// Code page 437 for every glyph a picture may hold.
std::optional<uint8_t> cp437_of(char32_t code_point) {
    uint8_t code = 0;
    // There are two ways to get nothing: the code point has no code in the page, or it has one
    // that pictures do not take. U+2588 gives 219 and passes; an accented letter such as é is in
    // code page 437 but is refused by allowed().
    if (!pc::unicode_to_cp437(code_point, code) || !allowed(code)) return std::nullopt;
    return code;
}

// The glyph of a code a picture may hold, in UTF-8; none for any other code.
std::optional<std::string> utf8_of(uint8_t code) {
    if (!allowed(code)) return std::nullopt;
    char bytes[4];
    // The string is built from the returned length, so the buffer needs no terminating zero. The
    // block characters take three bytes each in UTF-8, printable ASCII one.
    return std::string(bytes, static_cast<size_t>(pc::cp437_utf8(code, bytes)));
}

// Splits UTF-8 text into code points; a malformed sequence is an error.
std::vector<char32_t> decode_utf8(const std::string& text) {
    std::vector<char32_t> out;
    pc::Utf8Decoder decoder;
    for (const char byte : text) {
        const pc::Utf8Decoder::Step step = decoder.feed(static_cast<uint8_t>(byte));
        if (step == pc::Utf8Decoder::Step::done) out.push_back(decoder.code_point());
        if (step == pc::Utf8Decoder::Step::malformed || step == pc::Utf8Decoder::Step::cut_short) {
            throw ParseError{"malformed UTF-8"};
        }
    }
    // Text that ends in the middle of a sequence has produced no malformed step, so it is caught
    // only by asking the decoder after the last byte.
    if (decoder.inside()) throw ParseError{"malformed UTF-8"};
    return out;
}

// Names a code point in ASCII for an error message, for example U+00E9, as the glyph itself may
// not be visible on the terminal. Even eight hex digits fit in the buffer.
std::string describe(char32_t cp) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(cp));
    return buffer;
}

// True for an empty line as well. Callers test this before they look at line[0], so the first
// character they examine is a real one.
bool is_blank_line(const std::string& line) {
    return line.find_first_not_of(" \t") == std::string::npos;
}

// The text between the first and the last bar of a row line; `lead` is what
// stands before the first bar.
std::optional<std::string> between_bars(const std::string& line, std::string& lead) {
    const size_t first = line.find('|');
    // A lone bar would be both the first and the last, so at least one more character is required
    // after it. A blank after the closing bar also makes the line no row.
    if (first == std::string::npos || line.size() < first + 2 || line.back() != '|') {
        return std::nullopt;
    }
    lead = line.substr(0, first);
    // For "  1 |ab|" the first bar is at 4 and the size is 8, so this takes 8 - 4 - 2 = 2
    // characters from 5: "ab". Only the outer bars count, so a '|' drawn as a glyph inside the row
    // is kept.
    return line.substr(first + 1, line.size() - first - 2);
}

// Both loaders start from this and overwrite the cells their source gives, which is how unlisted
// or absent rows become empty. Zeroed bytes would not do: code 0 is not among the allowed glyphs.
std::vector<uint8_t> empty_picture() {
    std::vector<uint8_t> bytes(row_count * column_count * 2);
    for (size_t i = 0; i < bytes.size(); i += 2) {
        bytes[i] = empty_char;
        bytes[i + 1] = empty_attribute;
    }
    return bytes;
}

// Reads one text source in a single pass. Each read goes through next_line, which keeps
// line_number_ at the line read last, and fail() reports that line. A check on a line must
// therefore run before the next one is read. The stream is used up by parse(), so an object serves
// for one call, and the stream must outlive it.
class SourceParser {
  public:
    SourceParser(std::string path, std::istream& in) : path_(std::move(path)), in_(in) {}

    std::vector<uint8_t> parse() {
        std::vector<uint8_t> bytes = empty_picture();
        int last_row = 0;
        bool legend_seen = false;
        std::string line;
        while (next_line(line)) {
            if (is_blank_line(line) || line[0] == '#') continue;
            if (line == "legend") {
                if (legend_seen) fail("a second legend");
                read_legend();
                legend_seen = true;
                continue;
            }
            // read_row turns letters into attributes at once, so the legend has to be complete
            // before the first row.
            if (!legend_seen) fail("expected the legend before anything else");
            const int row = read_row_number(line);
            // last_row starts at 0, so row 1 can come first. The comparison refuses an equal
            // number too, which catches a row listed twice before it could overwrite the first.
            if (row <= last_row) {
                fail("row " + std::to_string(row) + " is listed after row " +
                     std::to_string(last_row) + "; rows are listed in increasing order");
            }
            last_row = row;
            read_row(row, line, bytes);
        }
        if (!legend_seen) fail("no legend");
        return bytes;
    }

  private:
    bool next_line(std::string& line) {
        if (!std::getline(in_, line)) return false;
        // Comments and blank lines are counted as well, so the number matches what an editor
        // shows.
        ++line_number_;
        // Without this, a source with CRLF line ends would fail the exact comparisons with
        // "legend" and "end" and the test for a closing bar.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
    }

    // Callers rely on this not returning: after a failed check they go on to use the value, as
    // read_row does with *code and *letters.
    [[noreturn]] void fail(const std::string& message) const {
        throw ParseError{path_ + ":" + std::to_string(line_number_) + ": " + message};
    }

    // Takes over the stream just after the "legend" line and gives it back just after "end".
    // Reaching the end of the source first is an error.
    void read_legend() {
        std::string line;
        while (next_line(line)) {
            if (is_blank_line(line) || line[0] == '#') continue;
            if (line == "end") return;
            // letter, blanks, two hex digits, then an optional description
            const auto letter = static_cast<unsigned char>(line[0]);
            // This keeps out the blank, control characters and bytes of 127 and up, so such a byte
            // in an attribute line is found to have no entry. A '#' cannot be a letter either,
            // since its line was already skipped as a comment.
            if (letter <= 32 || letter >= 127) {
                fail("a legend entry starts with its letter, a printable character");
            }
            // For "c  03  cyan on black" this finds 3, so the digits are at 3 and 4 and the blank
            // after them at 5. A result of 1 means nothing separates the letter from the digits.
            // The length is tested before the digits are read, and a third character next to them,
            // as in "c 033", is refused.
            const size_t digits = line.find_first_not_of(" \t", 1);
            if (digits == 1 || digits == std::string::npos || digits + 2 > line.size() ||
                !std::isxdigit(static_cast<unsigned char>(line[digits])) ||
                !std::isxdigit(static_cast<unsigned char>(line[digits + 1])) ||
                (digits + 2 < line.size() && line[digits + 2] != ' ' && line[digits + 2] != '\t')) {
                fail("legend entry for '" + std::string(1, static_cast<char>(letter)) +
                     "' needs an attribute of two hex digits after a blank");
            }
            // Only letters must be unique; two letters may stand for the same attribute.
            if (attribute_of_[letter]) {
                fail("letter '" + std::string(1, static_cast<char>(letter)) +
                     "' is in the legend twice");
            }
            attribute_of_[letter] =
                static_cast<uint8_t>(std::stoi(line.substr(digits, 2), nullptr, 16));
        }
        fail("the legend has no end");
    }

    // Returns the number before the first bar, blanks around it ignored. The caller keeps the
    // whole line, since read_row needs the same text again for the cells.
    int read_row_number(const std::string& line) {
        std::string lead;
        if (!between_bars(line, lead))
            fail("expected a row: its number, then 80 cells between bars");
        const size_t start = lead.find_first_not_of(' ');
        const size_t end = lead.find_last_not_of(' ');
        // The order matters: start and end are positions only if the lead is not blank. The last
        // test limits the number to three digits, as "100" gives 2 - 0 = 2 and "1000" gives 3, so
        // std::stoi below cannot overflow. Values such as 0 and 101 are left to the range check.
        if (start == std::string::npos ||
            lead.substr(start, end - start + 1).find_first_not_of("0123456789") !=
                std::string::npos ||
            end - start > 2) {
            fail("a row starts with its number, 1 to 100");
        }
        const int row = std::stoi(lead.substr(start, end - start + 1));
        if (row < 1 || row > row_count)
            fail("row number " + std::to_string(row) + " is not 1 to 100");
        return row;
    }

    // Reads the two lines of one row: the glyph line, already fetched by parse(), and the
    // attribute line, fetched here. Glyphs are checked in full before the second line is read, so
    // that their errors carry the right line number.
    void read_row(int row, const std::string& glyph_line, std::vector<uint8_t>& bytes) {
        const std::string row_name = "row " + std::to_string(row);
        std::string lead;
        std::vector<char32_t> glyphs;
        try {
            // The dereference needs no test, because read_row_number has already found the bars in
            // this same line.
            glyphs = decode_utf8(*between_bars(glyph_line, lead));
        } catch (const ParseError& error) {
            fail(row_name + ": " + error.message);
        }
        // Cells are counted after decoding, in code points: a row of 80 block characters is 240
        // bytes long but has 80 cells.
        if (glyphs.size() != column_count) {
            fail(row_name + " has " + std::to_string(glyphs.size()) + " cells; a row has 80");
        }
        uint8_t codes[column_count];
        for (int column = 1; column <= column_count; ++column) {
            const auto code = cp437_of(glyphs[column - 1]);
            if (!code) {
                fail(row_name + ", column " + std::to_string(column) + ": unknown glyph " +
                     describe(glyphs[column - 1]) + " (" + kGlyphsAllowed + ")");
            }
            codes[column - 1] = *code;
        }
        // The lead holds blanks and digits, so its length in bytes is also the column of the bar.
        const size_t bar_column = lead.size();

        std::string attribute_line;
        if (!next_line(attribute_line)) fail(row_name + " has no attribute line under it");
        std::string attribute_lead;
        const auto letters = between_bars(attribute_line, attribute_lead);
        if (!letters || attribute_lead.find_first_not_of(' ') != std::string::npos) {
            fail(row_name + " needs its attribute line under it: 80 legend letters between bars");
        }
        // For "  1 |" the lead is 4 characters, so the line below needs exactly 4 blanks before
        // its bar. This keeps each letter directly under its glyph, where a shift would be easy to
        // overlook.
        if (attribute_lead.size() != bar_column) {
            fail("the attribute line of " + row_name + " is not aligned with its glyphs");
        }
        // Letters are counted in bytes, which is enough because the legend admits only ASCII ones.
        if (letters->size() != column_count) {
            fail("the attribute line of " + row_name + " has " + std::to_string(letters->size()) +
                 " cells; a row has 80");
        }
        for (int column = 1; column <= column_count; ++column) {
            const auto letter = static_cast<unsigned char>((*letters)[column - 1]);
            if (!attribute_of_[letter]) {
                fail(row_name + ", column " + std::to_string(column) + ": attribute letter '" +
                     std::string(1, static_cast<char>(letter)) + "' is not in the legend");
            }
            // Row and column count from 1. Row 2, column 3 is at (1 * 80 + 2) * 2 = 164, with its
            // attribute at 165.
            const size_t offset = ((row - 1) * column_count + (column - 1)) * 2;
            bytes[offset] = codes[column - 1];
            bytes[offset + 1] = *attribute_of_[letter];
        }
    }

    std::string path_;
    std::istream& in_;
    int line_number_ = 0;
    // Indexed by the legend letter. There is an entry for each value of an unsigned char, so
    // looking up a letter needs no range check; no value means the legend does not define it.
    std::optional<uint8_t> attribute_of_[256];
};

// Builds the whole C++ file in memory, so that write_output can write it in one piece. The
// pictures appear in the order of the command line.
std::string render(const std::vector<Picture>& pictures) {
    std::ostringstream out;
    out << "// Generated by picc from the picture sources; edit those, not this file.\n"
           "#include \"screen/pictures.h\"\n";
    for (const Picture& picture : pictures) {
        out << "\nconst StoredPicture " << picture.name << " = {{\n";
        for (size_t i = 0; i < picture.bytes.size(); ++i) {
            char cell[8];
            std::snprintf(cell, sizeof cell, "0x%02x,", picture.bytes[i]);
            // Sixteen bytes go on a line. The 16000 bytes of a picture fill exactly 1000 lines, so
            // the last one has its line end before the closing braces.
            out << (i % 16 == 0 ? "    " : " ") << cell << (i % 16 == 15 ? "\n" : "");
        }
        out << "}};\n";
    }
    return out.str();
}

// Accepts letters, digits and underscores with no digit in front. The casts to unsigned char are
// needed because the character tests are undefined for negative values.
bool is_identifier(const std::string& name) {
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
    for (const char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    }
    return true;
}

// A file of an ANSI editor as a picture's bytes, after the checks a text source
// passes; rows past the file's last hold empty cells.
std::vector<uint8_t> import_art(const std::string& path, art::Format format,
                                std::vector<uint8_t> file) {
    art::Picture picture;
    try {
        picture = art::read(format, std::move(file), {column_count, row_count}).picture;
    } catch (const art::FormatError& error) {
        // Row 0 marks an error that belongs to no cell, so the message names only the file.
        if (error.row == 0) throw ParseError{path + ": " + error.message};
        throw ParseError{path + ": row " + std::to_string(error.row) + ", column " +
                         std::to_string(error.column) + ": " + error.message};
    }
    // The width must be exactly 80, not merely at most 80: the copy below uses one cell index for
    // both arrays, and cell 80 is row 2, column 1 in both only when their widths agree.
    if (picture.columns != column_count) {
        throw ParseError{path + ": a width of " + std::to_string(picture.columns) +
                         " columns is not supported: a picture has 80"};
    }
    std::vector<uint8_t> bytes = empty_picture();
    // Only the cells present in the file are visited. A file of 25 rows replaces the first 2000
    // cells and leaves the other 6000 empty.
    for (size_t cell = 0; cell < picture.cells.size() / 2; ++cell) {
        const uint8_t code = picture.cells[2 * cell];
        const uint8_t attribute = picture.cells[2 * cell + 1];
        const std::string place = path + ": row " + std::to_string(cell / column_count + 1) +
                                  ", column " + std::to_string(cell % column_count + 1) + ": ";
        if (!utf8_of(code)) {
            throw ParseError{place + "unknown glyph, code " + std::to_string(code) + " (" +
                             kGlyphsAllowed + ")"};
        }
        // Bit 7 of an attribute means a bright background with iCE colours and blinking without. A
        // file that sets the flag but has no cell with that bit is accepted, since it looks the
        // same either way.
        if (picture.ice_colours && (attribute & 0x80) != 0) {
            throw ParseError{place +
                             "a bright background (iCE colours) is not supported: the text "
                             "mode blinks instead"};
        }
        bytes[2 * cell] = code;
        bytes[2 * cell + 1] = attribute;
    }
    return bytes;
}

std::vector<uint8_t> read_file(const std::string& path) {
    // Binary mode keeps the bytes as they are; for a text source, the carriage returns are then
    // removed by next_line.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ParseError{path + ": cannot be read"};
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What is wrong with a file whose extension names none of the kinds picc
// reads and writes (.txt, .xb, .bin, .ans, in any case); empty for one that
// names one. `role` is "input" or "output".
std::string format_complaint(const std::string& path, const std::string& role) {
    const size_t dot = path.rfind('.');
    // A dot with a slash after it belongs to a directory: "v1.2/title" has no extension, while
    // "v1.2/title.xb" has ".xb".
    const bool has_extension = dot != std::string::npos && path.find('/', dot) == std::string::npos;
    const std::string extension = has_extension ? path.substr(dot) : "";
    if (art::format_of(path) || strcasecmp(extension.c_str(), ".txt") == 0) return "";
    return path + ": unknown " + role + " format " +
           (has_extension ? extension : "(no extension)") +
           " (picc takes .txt, .xb, .bin and .ans)";
}

// A picture's 16000 bytes from a source of any kind the extension names.
std::vector<uint8_t> load_picture(const std::string& path) {
    if (const std::string complaint = format_complaint(path, "input"); !complaint.empty()) {
        throw ParseError{complaint};
    }
    std::vector<uint8_t> file = read_file(path);
    // The complaint above has ruled out unknown extensions, so a path without an art format is a
    // text source from here on.
    if (const auto format = art::format_of(path)) return import_art(path, *format, std::move(file));
    std::istringstream in(std::string(file.begin(), file.end()));
    return SourceParser(path, in).parse();
}

// Takes 0 to 15. Foregrounds use the full range; for backgrounds the caller masks to 0 to 7, as
// bit 7 of the attribute is the blink.
std::string colour_name(int colour) {
    static const char* const names[16] = {"black",     "blue",          "green",       "cyan",
                                          "red",       "magenta",       "brown",       "light grey",
                                          "dark grey", "light blue",    "light green", "light cyan",
                                          "light red", "light magenta", "yellow",      "white"};
    return names[colour];
}

// The text source of a picture: a legend of the attributes it uses, each with
// a letter, and every row that holds more than empty cells.
std::string source_text(const std::vector<uint8_t>& bytes, const std::string& from) {
    // '#' starts a comment, '|' closes a row and ' ' separates: no letters.
    const std::string letters =
        ".abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
        "!\"$%&'()*+,-/:;<=>?@[\\]^_`{}~";
    // Zero means the attribute has no letter yet. `order` keeps the attributes in the order they
    // first appear, which makes the legend the same for the same picture.
    char letter_of[256] = {};
    std::vector<uint8_t> order;
    // Letter 0, the '.', is kept for the empty attribute 0x0F even when the picture does not use
    // it, so other attributes start at 'a'.
    size_t next = 1;
    for (size_t i = 0; i < bytes.size(); i += 2) {
        const uint8_t attribute = bytes[i + 1];
        if (letter_of[attribute] != 0) continue;
        if (attribute == empty_attribute) {
            letter_of[attribute] = '.';
        } else {
            if (next == letters.size()) {
                throw ParseError{from + ": more than " + std::to_string(letters.size()) +
                                 " attributes: a text source has no letters for them all"};
            }
            letter_of[attribute] = letters[next++];
        }
        order.push_back(attribute);
    }
    std::ostringstream out;
    out << "# Converted from " << from << " by picc --convert.\n"
        << "#\n"
           "# 100 rows of 80 cells; a row that is not listed holds empty cells (a blank in\n"
           "# attribute 0F). A listed row takes two lines: its number and its 80 glyphs\n"
           "# between bars, then under them, between bars, the attribute of each cell as\n"
           "# a letter of the legend.\n\n"
           "legend\n";
    for (const uint8_t attribute : order) {
        char hex[4];
        // Attribute 9E becomes "yellow on blue, blinking": the low four bits are 14, the next
        // three are 1, and bit 7 is set. The parser reads only the letter and the two digits; the
        // words are for people.
        std::snprintf(hex, sizeof hex, "%02X", attribute);
        out << letter_of[attribute] << "  " << hex << "  " << colour_name(attribute & 0x0F)
            << " on " << colour_name((attribute >> 4) & 0x07)
            << ((attribute & 0x80) != 0 ? ", blinking" : "") << "\n";
    }
    out << "end\n\n";
    for (int row = 1; row <= row_count; ++row) {
        const uint8_t* cells = bytes.data() + (row - 1) * column_count * 2;
        bool empty = true;
        for (int c = 0; c < column_count; ++c) {
            // Both bytes must match. A blank in another attribute, such as 1F, shows a coloured
            // background, and its row has to be listed.
            empty = empty && cells[2 * c] == empty_char && cells[2 * c + 1] == empty_attribute;
        }
        if (empty) continue;
        char number[8];
        // The number is padded to three places, so this is five characters, like the "    |" of
        // the attribute line. The parser demands that alignment when the text is read back.
        std::snprintf(number, sizeof number, "%3d |", row);
        std::string glyphs = number, attributes = "    |";
        for (int c = 0; c < column_count; ++c) {
            // Pictures from load_picture hold only allowed codes, so for them a glyph is found
            // here.
            const auto glyph = utf8_of(cells[2 * c]);
            if (!glyph) {
                throw ParseError{from + ": row " + std::to_string(row) + ", column " +
                                 std::to_string(c + 1) + ": code " + std::to_string(cells[2 * c]) +
                                 " has no glyph in a text source"};
            }
            glyphs += *glyph;
            attributes += letter_of[cells[2 * c + 1]];
        }
        out << glyphs << "|\n" << attributes << "|\n";
    }
    return out.str();
}

constexpr const char* kUsage = R"(usage: picc OUTPUT.cpp NAME=SOURCE...
       picc --convert [--font FILE] [--title TEXT] SOURCE OUTPUT
       picc --help | --version

The first form compiles pictures into constant arrays for the program; the
build runs it. The second converts one picture: SOURCE and OUTPUT are each a
text source (.txt), XBin (.xb), BinaryText (.bin) or ANSI (.ans), named by
their extension. A file of an ANSI editor is read with or without SAUCE; it
must be 80 columns wide and at most 100 rows high, hold only printable ASCII
and the block characters 176, 177, 178, 219, 220 and 223, and blink rather
than use bright backgrounds: the same checks as a text source, with the file,
row and column of a mistake. Its palette and font are not kept, as the program
shows its own.

The art files picc writes hold all 100 rows of the picture, hidden ones
included, with a SAUCE record (title, author "vexmoor", group "zarn", date,
width, rows; for .bin and .ans also the font "IBM VGA", 9-dot cells and the
stretched aspect of a 4:3 screen). An .xb file also carries the font given
with --font (a table of 256 shapes of 16 lines, such as broadway.fnt) and
otherwise the viewer's own. A .bin file says its width of 80 columns in
SAUCE's TInfo1 as well, where "ansilove -S" reads it.

  --font FILE    the font an .xb file carries
  --title TEXT   SAUCE's title (default: the output's name without extension)

Examples, from the top of the source tree with the build in build/:
  build/tools/picc/picc --convert --font build/run/broadway.fnt \
      screen/pictures/title.txt title.xb
  build/tools/picc/picc --convert title.ans title.txt
)";

// Writes `text` as `path` whole, so that a failed run leaves no partial output.
void write_output(const std::string& path, const std::string& text) {
    std::string error;
    if (!cli::write_whole_file(path, text.data(), text.size(), error)) {
        throw ParseError{path + ": cannot be written: " + error};
    }
}

// The directory is removed first, so that a dot in its name cannot cut the result: "v1.2/title"
// gives "title". Only the last extension goes: "title.old.xb" gives "title.old".
std::string stem_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name.substr(0, name.rfind('.'));
}

constexpr cli::Program kProgram{"picc", kUsage};

// Handles the --convert form. Options may stand before, between or after the two paths. Mistakes
// in the arguments return through cli::usage_error or cli::unknown_argument; mistakes in the files
// are thrown as ParseError.
int convert(int argc, char** argv) {
    std::string font_path, title, source, output;
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--font" || option == "--title") {
            // The next argument is taken as the value even if it starts with a dash. When an
            // option is repeated, the last value holds.
            if (i + 1 == argc) return cli::usage_error(kProgram, option + " needs a value");
            (option == "--font" ? font_path : title) = argv[++i];
        } else if (option.size() > 1 && option[0] == '-') {
            return cli::unknown_argument(kProgram, option);
        } else if (source.empty()) {
            source = option;
        } else if (output.empty()) {
            output = option;
        } else {
            return cli::unknown_argument(kProgram, option);
        }
    }
    if (output.empty()) {
        return cli::usage_error(kProgram, "--convert takes a SOURCE and an OUTPUT");
    }
    // Both names are checked before a file is opened, so a bad output extension is reported
    // without reading the source.
    for (const auto& [path, role] : {std::pair{source, "input"}, {output, "output"}}) {
        const std::string complaint = format_complaint(path, role);
        if (!complaint.empty()) return cli::usage_error(kProgram, complaint);
    }
    const std::vector<uint8_t> bytes = load_picture(source);
    // No art format means a text output, as the names have been checked. That path returns before
    // the font is read or the title used, so --font and --title have no effect on it.
    const auto format = art::format_of(output);
    if (!format) {
        // Without a slash, rfind gives npos, and npos + 1 wraps to 0, so the whole name is kept.
        write_output(output, source_text(bytes, source.substr(source.rfind('/') + 1)));
        return 0;
    }
    art::Picture picture;
    picture.rows = row_count;
    picture.cells = bytes;
    if (!font_path.empty()) {
        picture.font = read_file(font_path);
        // A shorter file is refused, while a longer one is cut to its first 4096 bytes by the
        // resize below.
        if (picture.font.size() < art::kFontBytes) {
            throw ParseError{font_path + ": a font table has 4096 bytes"};
        }
        picture.font.resize(art::kFontBytes);
    }
    const art::Labels labels{title.empty() ? stem_of(output) : title, art::kArtist, art::kGroup,
                             art::sauce_date_today()};
    std::vector<std::string> notes;
    std::vector<uint8_t> file;
    try {
        file = art::write(*format, picture, labels, notes);
    } catch (const art::FormatError& error) {
        throw ParseError{output + ": " + error.message};
    }
    // Notes go to stderr and do not change the exit status.
    for (const std::string& note : notes) std::cerr << output << ": note: " << note << "\n";
    write_output(output, std::string(file.begin(), file.end()));
    return 0;
}

// Handles the form the build uses. The sources are loaded before anything is written, so a mistake
// in the last one leaves the output as it was.
int compile(int argc, char** argv) {
    std::vector<Picture> pictures;
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        const size_t equals = argument.find('=');
        // The split is at the first '=', so a source path may contain others. Without one, substr
        // takes the whole argument, and the test below refuses it before the path is cut out.
        const std::string name = argument.substr(0, equals);
        if (equals == std::string::npos || !is_identifier(name)) {
            throw ParseError{"picc: expected NAME=SOURCE, got '" + argument + "'"};
        }
        pictures.push_back({name, load_picture(argument.substr(equals + 1))});
    }
    write_output(argv[1], render(pictures));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The file size limit makes the write fail, and nothing is left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    // Only the first argument is looked at for --help and --version, and before the count is
    // checked, since they come alone.
    if (argc >= 2 && cli::answer_standard_option(kProgram, argv[1])) return 0;
    const bool converting = argc >= 2 && std::string(argv[1]) == "--convert";
    // An output path for the first form therefore cannot start with a dash; writing it as ./-name
    // gets round that.
    if (argc >= 2 && !converting && argv[1][0] == '-') {
        return cli::unknown_argument(kProgram, argv[1]);
    }
    // Ensures argv[2] exists for both forms. A conversion with only one path passes this test and
    // is turned down in convert().
    if (argc < 3) {
        return cli::usage_error(kProgram, converting ? "--convert takes a SOURCE and an OUTPUT"
                                                     : "picc takes an OUTPUT.cpp and NAME=SOURCE");
    }
    try {
        return converting ? convert(argc, argv) : compile(argc, argv);
    } catch (const ParseError& error) {
        std::cerr << error.message << "\n";
        return 1;
    }
}
