// The built typeface "broadway.fnt" and the generator that makes it from its text source.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/pc/rom_font.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kTableBytes = 4096;
constexpr int kLines = 16;

std::vector<uint8_t> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class BroadwayFnt : public ::testing::Test {
  protected:
    void SetUp() override { font = read_bytes(ZARNREQ_FONT_FILE); }

    const uint8_t* glyph(int code) const { return font.data() + code * kLines; }

    std::vector<uint8_t> font;
};

TEST_F(BroadwayFnt, IsOneCompleteTable) {
    EXPECT_EQ(font.size(), kTableBytes);
}

TEST_F(BroadwayFnt, KeepsTheAdapterShapesOutsidePrintableAscii) {
    ASSERT_EQ(font.size(), kTableBytes);
    for (int code = 0; code < 256; ++code) {
        if (code >= 32 && code <= 126) continue;
        for (int line = 0; line < kLines; ++line) {
            EXPECT_EQ(glyph(code)[line], rom_font_8x16[code][line])
                << "code " << code << ", line " << line;
        }
    }
}

TEST_F(BroadwayFnt, DrawsEveryVisibleCharacter) {
    ASSERT_EQ(font.size(), kTableBytes);
    for (int code = 33; code <= 126; ++code) {
        bool inked = false;
        for (int line = 0; line < kLines; ++line) inked = inked || glyph(code)[line] != 0;
        EXPECT_TRUE(inked) << "code " << code << " '" << static_cast<char>(code) << "' is blank";
    }
}

// Every glyph but the three that make lines (_ / \) leaves its eighth column
// blank, so that with the adapter's blank ninth column two dots part any two
// neighbours.
TEST_F(BroadwayFnt, KeepsASideBearing) {
    ASSERT_EQ(font.size(), kTableBytes);
    const std::string lines = "_/\\";
    for (int code = 33; code <= 126; ++code) {
        if (lines.find(static_cast<char>(code)) != std::string::npos) continue;
        for (int line = 0; line < kLines; ++line) {
            EXPECT_EQ(glyph(code)[line] & 0x01, 0)
                << "'" << static_cast<char>(code) << "', line " << line;
        }
    }
}

// Any two alike would be misread on screen, so the check covers every visible character,
// not only the letters.
TEST_F(BroadwayFnt, NoTwoVisibleCharactersLookAlike) {
    ASSERT_EQ(font.size(), kTableBytes);
    for (int a = 33; a <= 126; ++a) {
        for (int b = a + 1; b <= 126; ++b) {
            EXPECT_NE(std::memcmp(glyph(a), glyph(b), kLines), 0)
                << "'" << static_cast<char>(a) << "' and '" << static_cast<char>(b) << "'";
        }
    }
}

// The face's rules, glyph by glyph: rows 0 and 1 stay empty; where a glyph's
// ink starts and ends (capitals and digits from row 2, the x-height at row 5,
// the baseline at row 12, descenders to row 15); the thick stem, three dots
// wide at the widest; and marks such as "." and ":" ending on the baseline.
struct GlyphRule {
    const char* glyphs;
    int top, bottom;  // first and last inked row
    int stem;         // widest run of dots in a row below the top, 0 to skip
};

const GlyphRule kGlyphRules[] = {
    {"ABCDEFGHIKLMNOPRSTUVWXYZ", 2, 12, 3},
    {"bdhkl", 2, 12, 3},
    {"acemnorsuvwxz", 5, 12, 3},
    {"gpqy", 5, 15, 3},
    {"0234568", 2, 12, 3},
    {".:", -1, 12, 0},
    {",;", -1, 14, 0},
    {"$|@%", 2, -1, 0},
};

int first_inked(const uint8_t* g) {
    for (int line = 0; line < kLines; ++line)
        if (g[line] != 0) return line;
    return -1;
}
int last_inked(const uint8_t* g) {
    for (int line = kLines - 1; line >= 0; --line)
        if (g[line] != 0) return line;
    return -1;
}
int widest_run(uint8_t bits) {
    int best = 0, run = 0;
    for (int dot = 0; dot < 8; ++dot) {
        run = (bits & (0x80 >> dot)) ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}

TEST_F(BroadwayFnt, KeepsOneCapHeightXHeightBaselineAndStemWeight) {
    ASSERT_EQ(font.size(), kTableBytes);
    for (const GlyphRule& rule : kGlyphRules) {
        for (const char* c = rule.glyphs; *c != 0; ++c) {
            const uint8_t* g = glyph(*c);
            EXPECT_EQ(g[0] | g[1], 0) << "'" << *c << "' inks rows 0-1";
            if (rule.top >= 0) {
                EXPECT_EQ(first_inked(g), rule.top) << "'" << *c << "' top";
            }
            if (rule.bottom >= 0) {
                EXPECT_EQ(last_inked(g), rule.bottom) << "'" << *c << "' bottom";
            }
            if (rule.stem == 0) continue;
            int stem = 0;
            for (int line = first_inked(g) + 1; line <= 12; ++line)
                stem = std::max(stem, widest_run(g[line] & 0xFE) >= 3 ? 3 : 0);
            EXPECT_EQ(stem, rule.stem) << "'" << *c << "' has no three-dot stem";
        }
    }
    // The waist of the capitals that have one: B, E, H, P and R close or
    // cross on row 6, one row for all of them.
    for (const char c : std::string("BEHPR")) {
        EXPECT_GE(widest_run(glyph(c)[6]), 4) << "'" << c << "' waist";
        EXPECT_LT(widest_run(glyph(c)[7]), widest_run(glyph(c)[6])) << "'" << c << "' waist";
    }
    // A dash is shorter than the equals sign.
    EXPECT_LT(widest_run(glyph('-')[7]), widest_run(glyph('=')[6]));
}

// A small source: each printable character gets a glyph whose first row holds its code
// in bits and whose other rows hold their row number, so every byte of the table is known.
uint8_t expected_line(int code, int line) {
    return static_cast<uint8_t>(line == 0 ? code : line);
}

std::string row_of(uint8_t bits) {
    std::string row;
    for (int dot = 0; dot < 8; ++dot) row += (bits & (0x80 >> dot)) ? '#' : '.';
    return row;
}

std::string glyph_source(int code) {
    std::string text = std::to_string(code) + " '" + static_cast<char>(code) + "'\n";
    for (int line = 0; line < kLines; ++line) text += row_of(expected_line(code, line)) + "\n";
    return text;
}

std::string valid_source() {
    std::string text = "; fixture\n\n";
    for (int code = 32; code <= 126; ++code) text += glyph_source(code) + "\n";
    return text;
}

// Runs the generator in a temporary folder of its own.
class FontFromText : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::path(::testing::TempDir()) / (std::string("font_from_text_") + info->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs the generator on `source`; returns its exit status and keeps its messages.
    int run(const std::string& source) {
        const fs::path source_path = dir / "face.txt";
        std::ofstream(source_path, std::ios::binary) << source;
        const std::string command = std::string("'") + FONT_FROM_TEXT + "' '" +
                                    source_path.string() + "' '" + output().string() + "' 2>'" +
                                    (dir / "messages").string() + "'";
        const int status = std::system(command.c_str());
        messages = read_text(dir / "messages");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path output() const { return dir / "face.fnt"; }

    fs::path dir;
    std::string messages;
};

TEST_F(FontFromText, BuildsTheTableFromAValidSource) {
    ASSERT_EQ(run(valid_source()), 0) << messages;
    const std::vector<uint8_t> table = read_bytes(output());
    ASSERT_EQ(table.size(), kTableBytes);
    for (int code = 0; code < 256; ++code) {
        for (int line = 0; line < kLines; ++line) {
            const uint8_t want =
                (code >= 32 && code <= 126) ? expected_line(code, line) : rom_font_8x16[code][line];
            ASSERT_EQ(table[code * kLines + line], want) << "code " << code << ", line " << line;
        }
    }
}

TEST_F(FontFromText, AcceptsCrLfLineEnds) {
    std::string source;
    for (const char c : valid_source())
        source += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(run(source), 0) << messages;
}

struct Malformed {
    const char* name;
    std::string (*make)(const std::string& valid);
    const char* message;  // part of what the generator must say
};

std::string replace_once(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Glyph 'a' of the fixture: its header and its first row (97 in bits).
const std::string kHeaderA = "97 'a'\n";
const std::string kRowA0 = "97 'a'\n.##....#\n";

const Malformed kMalformed[] = {
    {"glyph with 15 rows", [](const std::string& s) { return replace_once(s, kRowA0, kHeaderA); },
     "glyph 97 'a' has 15 rows"},
    {"last glyph with 15 rows",
     [](const std::string& s) { return s.substr(0, s.rfind("....####\n")); },
     "glyph 126 '~' has 15 rows"},
    {"glyph with 17 rows",
     [](const std::string& s) { return replace_once(s, kRowA0, kRowA0 + "........\n"); },
     "more than 16 rows"},
    {"row of 9 dots",
     [](const std::string& s) { return replace_once(s, kRowA0, kHeaderA + ".##....#.\n"); },
     "a row has 9 dots"},
    {"row of 7 dots",
     [](const std::string& s) { return replace_once(s, kRowA0, kHeaderA + ".##....\n"); },
     "a row has 7 dots"},
    {"foreign mark in a row",
     [](const std::string& s) { return replace_once(s, kRowA0, kHeaderA + ".xx....x\n"); },
     "'x' in a row"},
    {"missing code",
     [](const std::string& s) {
         const size_t at = s.find(kHeaderA);
         return s.substr(0, at) + s.substr(s.find("98 'b'\n"));
     },
     "no glyph for code 97 'a'"},
    {"code drawn twice", [](const std::string& s) { return s + glyph_source(97); },
     "glyph 97 'a' is drawn twice"},
    {"character not matching the code",
     [](const std::string& s) { return replace_once(s, kHeaderA, "97 'b'\n"); }, "not 'b'"},
    {"code outside the printable range",
     [](const std::string& s) { return replace_once(s, "126 '~'\n", "127 '~'\n"); },
     "code 127 is outside 32 to 126"},
    {"header without the character",
     [](const std::string& s) { return replace_once(s, kHeaderA, "97\n"); },
     "a glyph starts with its code and character"},
    {"rows before the first header", [](const std::string& s) { return "........\n" + s; },
     "before the first glyph header"},
};

TEST_F(FontFromText, RejectsMalformedSourcesAndWritesNothing) {
    const std::string valid = valid_source();
    for (const Malformed& m : kMalformed) {
        SCOPED_TRACE(m.name);
        const std::string source = m.make(valid);
        ASSERT_NE(source, valid) << "the fixture edit did not apply";
        EXPECT_EQ(run(source), 1);
        EXPECT_NE(messages.find(m.message), std::string::npos) << messages;
        EXPECT_FALSE(fs::exists(output()));
    }
}

TEST_F(FontFromText, KeepsAnExistingTableWhenTheSourceIsBad) {
    ASSERT_EQ(run(valid_source()), 0) << messages;
    const std::vector<uint8_t> before = read_bytes(output());
    EXPECT_EQ(run(replace_once(valid_source(), kRowA0, kHeaderA)), 1);
    EXPECT_EQ(read_bytes(output()), before);
}

}  // namespace
