// picc: compiles the text sources of the stored pictures into a C++ file of
// constant arrays, so that no picture is read from a file at run time.
//
// Usage: picc OUTPUT.cpp NAME=SOURCE.txt...
//
// A source holds a legend and the rows of one picture of 100 rows of 80 cells:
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
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int row_count = 100;
constexpr int column_count = 80;
constexpr uint8_t empty_char = 32;
constexpr uint8_t empty_attribute = 0x0F;

struct Picture {
    std::string name;
    std::vector<uint8_t> bytes;  // row_count * column_count cells of character, attribute
};

struct ParseError {
    std::string message;
};

// Code page 437 for every glyph a picture may hold: printable ASCII and the six
// block characters of the artwork.
std::optional<uint8_t> cp437_of(char32_t code_point) {
    if (code_point >= 0x20 && code_point <= 0x7E) return static_cast<uint8_t>(code_point);
    switch (code_point) {
        case U'\u2591':
            return 176;  // light shade
        case U'\u2592':
            return 177;  // medium shade
        case U'\u2593':
            return 178;  // dark shade
        case U'\u2588':
            return 219;  // full block
        case U'\u2584':
            return 220;  // lower half block
        case U'\u2580':
            return 223;  // upper half block
        default:
            return std::nullopt;
    }
}

// Splits UTF-8 text into code points; a malformed sequence is an error.
std::vector<char32_t> decode_utf8(const std::string& text) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int extra = 0;
        char32_t cp = 0;
        if (lead < 0x80) {
            cp = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            cp = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            cp = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            cp = lead & 0x07;
        } else {
            throw ParseError{"malformed UTF-8"};
        }
        if (i + extra >= text.size()) throw ParseError{"malformed UTF-8"};
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) throw ParseError{"malformed UTF-8"};
            cp = (cp << 6) | (next & 0x3F);
        }
        // An overlong form would let a second spelling of a glyph through.
        constexpr char32_t smallest[] = {0, 0x80, 0x800, 0x10000};
        if (cp < smallest[extra]) throw ParseError{"malformed UTF-8"};
        out.push_back(cp);
        i += extra + 1;
    }
    return out;
}

std::string describe(char32_t cp) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(cp));
    return buffer;
}

bool is_blank_line(const std::string& line) {
    return line.find_first_not_of(" \t") == std::string::npos;
}

// The text between the first and the last bar of a row line; `lead` is what
// stands before the first bar.
std::optional<std::string> between_bars(const std::string& line, std::string& lead) {
    const size_t first = line.find('|');
    if (first == std::string::npos || line.size() < first + 2 || line.back() != '|') {
        return std::nullopt;
    }
    lead = line.substr(0, first);
    return line.substr(first + 1, line.size() - first - 2);
}

class SourceParser {
  public:
    SourceParser(std::string path, std::istream& in) : path_(std::move(path)), in_(in) {}

    std::vector<uint8_t> parse() {
        std::vector<uint8_t> bytes(row_count * column_count * 2);
        for (size_t i = 0; i < bytes.size(); i += 2) {
            bytes[i] = empty_char;
            bytes[i + 1] = empty_attribute;
        }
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
            if (!legend_seen) fail("expected the legend before anything else");
            const int row = read_row_number(line);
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
        ++line_number_;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
    }

    [[noreturn]] void fail(const std::string& message) const {
        throw ParseError{path_ + ":" + std::to_string(line_number_) + ": " + message};
    }

    void read_legend() {
        std::string line;
        while (next_line(line)) {
            if (is_blank_line(line) || line[0] == '#') continue;
            if (line == "end") return;
            // letter, blanks, two hex digits, then an optional description
            const auto letter = static_cast<unsigned char>(line[0]);
            if (letter <= 32 || letter >= 127) {
                fail("a legend entry starts with its letter, a printable character");
            }
            const size_t digits = line.find_first_not_of(" \t", 1);
            if (digits == 1 || digits == std::string::npos || digits + 2 > line.size() ||
                !std::isxdigit(static_cast<unsigned char>(line[digits])) ||
                !std::isxdigit(static_cast<unsigned char>(line[digits + 1])) ||
                (digits + 2 < line.size() && line[digits + 2] != ' ' && line[digits + 2] != '\t')) {
                fail("legend entry for '" + std::string(1, static_cast<char>(letter)) +
                     "' needs an attribute of two hex digits after a blank");
            }
            if (attribute_of_[letter]) {
                fail("letter '" + std::string(1, static_cast<char>(letter)) +
                     "' is in the legend twice");
            }
            attribute_of_[letter] =
                static_cast<uint8_t>(std::stoi(line.substr(digits, 2), nullptr, 16));
        }
        fail("the legend has no end");
    }

    int read_row_number(const std::string& line) {
        std::string lead;
        if (!between_bars(line, lead))
            fail("expected a row: its number, then 80 cells between bars");
        const size_t start = lead.find_first_not_of(' ');
        const size_t end = lead.find_last_not_of(' ');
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

    void read_row(int row, const std::string& glyph_line, std::vector<uint8_t>& bytes) {
        const std::string row_name = "row " + std::to_string(row);
        std::string lead;
        std::vector<char32_t> glyphs;
        try {
            glyphs = decode_utf8(*between_bars(glyph_line, lead));
        } catch (const ParseError& error) {
            fail(row_name + ": " + error.message);
        }
        if (glyphs.size() != column_count) {
            fail(row_name + " has " + std::to_string(glyphs.size()) + " cells; a row has 80");
        }
        uint8_t codes[column_count];
        for (int column = 1; column <= column_count; ++column) {
            const auto code = cp437_of(glyphs[column - 1]);
            if (!code) {
                fail(row_name + ", column " + std::to_string(column) + ": unknown glyph " +
                     describe(glyphs[column - 1]) + " (only printable ASCII and ░ ▒ ▓ █ ▄ ▀)");
            }
            codes[column - 1] = *code;
        }
        const size_t bar_column = lead.size();

        std::string attribute_line;
        if (!next_line(attribute_line)) fail(row_name + " has no attribute line under it");
        std::string attribute_lead;
        const auto letters = between_bars(attribute_line, attribute_lead);
        if (!letters || attribute_lead.find_first_not_of(' ') != std::string::npos) {
            fail(row_name + " needs its attribute line under it: 80 legend letters between bars");
        }
        if (attribute_lead.size() != bar_column) {
            fail("the attribute line of " + row_name + " is not aligned with its glyphs");
        }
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
            const size_t offset = ((row - 1) * column_count + (column - 1)) * 2;
            bytes[offset] = codes[column - 1];
            bytes[offset + 1] = *attribute_of_[letter];
        }
    }

    std::string path_;
    std::istream& in_;
    int line_number_ = 0;
    std::optional<uint8_t> attribute_of_[256];
};

std::string render(const std::vector<Picture>& pictures) {
    std::ostringstream out;
    out << "// Generated by picc from the picture sources; edit those, not this file.\n"
           "#include \"screen/pictures.h\"\n";
    for (const Picture& picture : pictures) {
        out << "\nconst StoredPicture " << picture.name << " = {{\n";
        for (size_t i = 0; i < picture.bytes.size(); ++i) {
            char cell[8];
            std::snprintf(cell, sizeof cell, "0x%02x,", picture.bytes[i]);
            out << (i % 16 == 0 ? "    " : " ") << cell << (i % 16 == 15 ? "\n" : "");
        }
        out << "}};\n";
    }
    return out.str();
}

bool is_identifier(const std::string& name) {
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
    for (const char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: picc OUTPUT.cpp NAME=SOURCE.txt...\n";
        return 2;
    }
    std::vector<Picture> pictures;
    try {
        for (int i = 2; i < argc; ++i) {
            const std::string argument = argv[i];
            const size_t equals = argument.find('=');
            const std::string name = argument.substr(0, equals);
            if (equals == std::string::npos || !is_identifier(name)) {
                throw ParseError{"picc: expected NAME=SOURCE.txt, got '" + argument + "'"};
            }
            const std::string path = argument.substr(equals + 1);
            std::ifstream in(path, std::ios::binary);
            if (!in) throw ParseError{path + ": cannot be read"};
            pictures.push_back({name, SourceParser(path, in).parse()});
        }
    } catch (const ParseError& error) {
        std::cerr << error.message << "\n";
        return 1;
    }

    const std::string output = argv[1];
    const std::string temporary = output + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << render(pictures);
        if (!out.flush()) {
            std::cerr << temporary << ": cannot be written\n";
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), output.c_str()) != 0) {
        std::cerr << output << ": cannot be written\n";
        return 1;
    }
    return 0;
}
