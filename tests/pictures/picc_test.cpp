// The picture compiler on small sources: what it writes for a good one, and
// that every kind of mistake stops it with a message naming the place.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kGlyphs80 = "█▄▀░▒▓ab" + std::string(72, ' ');
const std::string kLetters80 = "cccccccx" + std::string(72, '.');

std::string source(const std::string& rows) {
    return "# a sample\n"
           "legend\n"
           ".  0F  white on black\n"
           "c  03  cyan on black\n"
           "x  1E  yellow on blue\n"
           "end\n"
           "\n" +
           rows;
}
std::string row(int number, const std::string& glyphs = kGlyphs80,
                const std::string& letters = kLetters80) {
    std::string n = std::to_string(number);
    return std::string(3 - n.size(), ' ') + n + " |" + glyphs + "|\n    |" + letters + "|\n";
}

class PiccTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/zarnreq-picc-XXXXXX";
        directory_ = mkdtemp(name);
    }
    void TearDown() override { std::filesystem::remove_all(directory_); }

    // Runs the compiler on `text`; returns its exit status and fills `message`
    // with what it wrote to standard error.
    int compile(const std::string& text, std::string& message) {
        std::ofstream(directory_ / "sample.txt", std::ios::binary) << text;
        const std::string command = std::string(PICC_PATH) + " '" + output().string() +
                                    "' Sample='" + (directory_ / "sample.txt").string() + "' 2>'" +
                                    (directory_ / "stderr").string() + "'";
        const int status = std::system(command.c_str());
        message = read(directory_ / "stderr");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::filesystem::path output() const { return directory_ / "out.cpp"; }
    static std::string read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

  private:
    std::filesystem::path directory_;
};

// The bytes of the generated array, read back from the C++ text.
std::vector<uint8_t> array_bytes(const std::string& cpp) {
    std::vector<uint8_t> bytes;
    std::istringstream in(cpp.substr(cpp.find("{{") + 2));
    std::string token;
    while (in >> token && token != "}};") bytes.push_back(std::stoi(token, nullptr, 16));
    return bytes;
}

TEST_F(PiccTest, WritesEveryCellAndFillsUnlistedRowsWithEmptyCells) {
    std::string message;
    ASSERT_EQ(compile(source(row(1) + row(100)), message), 0) << message;
    const std::string cpp = read(output());
    EXPECT_NE(cpp.find("#include \"screen/pictures.h\""), std::string::npos);
    EXPECT_NE(cpp.find("const StoredPicture Sample = {{"), std::string::npos);
    const std::vector<uint8_t> bytes = array_bytes(cpp);
    ASSERT_EQ(bytes.size(), 16000u);
    const uint8_t row_one[] = {219, 0x03, 220, 0x03, 223, 0x03, 176, 0x03,
                               177, 0x03, 178, 0x03, 'a', 0x03, 'b', 0x1E};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(bytes[i], row_one[i]) << "byte " << i;
    EXPECT_EQ(bytes[16], ' ');
    EXPECT_EQ(bytes[17], 0x0F);
    EXPECT_EQ(bytes[160], ' ') << "row 2 is not listed";
    EXPECT_EQ(bytes[161], 0x0F);
    EXPECT_EQ(bytes[99 * 160 + 14], 'b') << "row 100";
    EXPECT_EQ(bytes[99 * 160 + 15], 0x1E);
}

struct BadSource {
    const char* what;
    std::string text;
    const char* message;  // a part of the expected message
};

TEST_F(PiccTest, RejectsMistakesWithTheirPlace) {
    const BadSource cases[] = {
        {"short row", source(row(1, kGlyphs80.substr(0, kGlyphs80.size() - 1))),
         "sample.txt:8: row 1 has 79 cells; a row has 80"},
        {"long row", source(row(2, kGlyphs80 + " ")), "sample.txt:8: row 2 has 81 cells"},
        {"short attribute line", source(row(3, kGlyphs80, kLetters80.substr(1))),
         "sample.txt:9: the attribute line of row 3 has 79 cells"},
        {"unknown glyph", source(row(4, "☺" + kGlyphs80.substr(3))),
         "sample.txt:8: row 4, column 1: unknown glyph U+263A"},
        {"letter not in the legend", source(row(5, kGlyphs80, "cQ" + kLetters80.substr(2))),
         "sample.txt:9: row 5, column 2: attribute letter 'Q' is not in the legend"},
        {"rows out of order", source(row(7) + row(6)),
         "sample.txt:10: row 6 is listed after row 7"},
        {"row number out of range", source(row(101)), "row number 101 is not 1 to 100"},
        {"missing attribute line", source(row(8).substr(0, row(8).find('\n') + 1) + row(9)),
         "sample.txt:9: row 8 needs its attribute line under it"},
        {"no legend", row(1), "sample.txt:1: expected the legend before anything else"},
        {"bad attribute", "legend\nc  3  cyan\nend\n", "needs an attribute of two hex digits"},
        {"legend letter twice", "legend\nc 03\nc 0B\nend\n", "letter 'c' is in the legend twice"},
        {"malformed UTF-8", source(row(1, "\xC3" + kGlyphs80.substr(3))), "row 1: malformed UTF-8"},
    };
    for (const BadSource& c : cases) {
        std::string message;
        EXPECT_EQ(compile(c.text, message), 1) << c.what;
        EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
        EXPECT_FALSE(std::filesystem::exists(output())) << c.what << ": no output after a mistake";
    }
}

}  // namespace
