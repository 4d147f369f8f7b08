// Builds a 4096-byte font table (16 scan lines per code, bit 7 the leftmost dot) from a
// text source that draws the printable characters 32 to 126. Every other code keeps the
// adapter's own shape, so the table is complete.
//
// Source format, one item per line:
//   ; a comment            ignored, as are empty lines
//   97 'a'                 starts a glyph: the decimal code and the character in quotes
//   ..####..               16 rows of 8 dots follow: '.' is background, '#' foreground
#include <array>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/cli/options.h"
#include "platform/cli/whole_file.h"
#include "platform/pc/rom_font.h"

namespace {

constexpr cli::Program kProgram{"font_from_text", R"(usage: font_from_text SOURCE.txt OUTPUT.fnt

Builds a font table of 4096 bytes (16 scan lines a code, bit 7 the leftmost
dot) from a text source that draws the characters 32 to 126; every other code
keeps the adapter's own shape. The build runs it to make broadway.fnt.
)"};

constexpr int kFirst = 32;
constexpr int kLast = 126;
constexpr int kRows = 16;
constexpr int kDots = 8;
constexpr size_t kTableBytes = 256 * kRows;

using FontBytes = std::array<uint8_t, kTableBytes>;

struct Parser {
    std::string path;
    int line_number = 0;
    int code = -1;  // the glyph being read, -1 before the first header
    int rows = 0;
    std::array<bool, kLast + 1> seen{};
    FontBytes table{};
};

[[nodiscard]] bool error(const Parser& p, const std::string& message) {
    std::fprintf(stderr, "%s:%d: %s\n", p.path.c_str(), p.line_number, message.c_str());
    return false;
}

std::string glyph_name(int code) {
    return std::to_string(code) + " '" + static_cast<char>(code) + "'";
}

bool finish_glyph(const Parser& p) {
    if (p.code < 0 || p.rows == kRows) return true;
    return error(p, "glyph " + glyph_name(p.code) + " has " + std::to_string(p.rows) +
                        " rows; it needs " + std::to_string(kRows));
}

bool read_header(Parser& p, const std::string& line) {
    size_t digits = 0;
    while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
    const bool shaped = digits > 0 && digits <= 3 && line.size() == digits + 4 &&
                        line[digits] == ' ' && line[digits + 1] == '\'' && line.back() == '\'';
    if (!shaped) return error(p, "a glyph starts with its code and character, as in: 97 'a'");
    const int code = std::stoi(line.substr(0, digits));
    if (code < kFirst || code > kLast)
        return error(p, "code " + std::to_string(code) + " is outside 32 to 126");
    if (static_cast<unsigned char>(line[digits + 2]) != code)
        return error(p, "code " + std::to_string(code) + " is " + glyph_name(code) + ", not '" +
                            line[digits + 2] + "'");
    if (p.seen[code]) return error(p, "glyph " + glyph_name(code) + " is drawn twice");
    p.seen[code] = true;
    p.code = code;
    p.rows = 0;
    return true;
}

bool read_row(Parser& p, const std::string& line) {
    if (p.code < 0) return error(p, "a row of dots before the first glyph header");
    if (p.rows == kRows) return error(p, "glyph " + glyph_name(p.code) + " has more than 16 rows");
    if (line.size() != kDots)
        return error(p, "a row has " + std::to_string(line.size()) + " dots; it needs 8");
    uint8_t bits = 0;
    for (int dot = 0; dot < kDots; ++dot) {
        if (line[dot] != '.' && line[dot] != '#')
            return error(p, std::string("'") + line[dot] + "' in a row; use '.' and '#'");
        if (line[dot] == '#') bits |= static_cast<uint8_t>(0x80 >> dot);
    }
    p.table[p.code * kRows + p.rows] = bits;
    ++p.rows;
    return true;
}

bool parse(Parser& p) {
    std::ifstream in(p.path);
    if (!in) return error(p, "cannot open");
    std::string line;
    while (std::getline(in, line)) {
        ++p.line_number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';') continue;
        const bool header = line[0] >= '0' && line[0] <= '9';
        if (header && !(finish_glyph(p) && read_header(p, line))) return false;
        if (!header && !read_row(p, line)) return false;
    }
    if (!finish_glyph(p)) return false;
    bool complete = true;
    for (int code = kFirst; code <= kLast; ++code) {
        if (p.seen[code]) continue;
        std::fprintf(stderr, "%s: no glyph for code %s\n", p.path.c_str(),
                     glyph_name(code).c_str());
        complete = false;
    }
    return complete;
}

}  // namespace

int main(int argc, char** argv) {
    // The file size limit makes the write fail, and nothing is left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    for (int i = 1; i < argc; ++i) {
        if (cli::answer_standard_option(kProgram, argv[i])) return 0;
        if (argv[i][0] == '-' || i == 3) return cli::unknown_argument(kProgram, argv[i]);
    }
    if (argc < 3) return cli::usage_error(kProgram, "it takes a SOURCE.txt and an OUTPUT.fnt");
    Parser p;
    p.path = argv[1];
    for (int code = 0; code < 256; ++code) {
        for (int row = 0; row < kRows; ++row)
            p.table[code * kRows + row] = rom_font_8x16[code][row];
    }
    if (!parse(p)) return 1;

    // Whole or not at all, so that a failed run never leaves a short table
    // where the programs look for one.
    std::string error;
    if (!cli::write_whole_file(argv[2], p.table.data(), p.table.size(), error)) {
        std::fprintf(stderr, "font_from_text: %s: cannot be written: %s\n", argv[2], error.c_str());
        return 1;
    }
    return 0;
}
