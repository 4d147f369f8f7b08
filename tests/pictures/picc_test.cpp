// The picture compiler on small sources: what it writes for a good one, and
// that every kind of mistake stops it with a message naming the place; the
// art files the build writes, imported and converted back to the same
// pictures; and small bad art files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "screen/pictures.h"
#include "tests/support/temp_folder.h"

namespace {

// Eight glyphs and 72 blanks make 80 cells, but size() is 92: the six block glyphs take three
// bytes each in UTF-8. Tests that edit this string count bytes, so substr(3) drops just the first
// block and cutting the last byte drops one blank.
const std::string kGlyphs80 = "█▄▀░▒▓ab" + std::string(72, ' ');
// One letter per cell, all of one byte: the first seven glyphs take the legend's c (03), the
// eighth, 'b', takes x (1E), and the blanks take '.' (0F).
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
// Two source lines for one picture row: the glyphs behind the row number and the attribute letters
// under them, with both opening bars in the same column. Neither string is checked for length, so
// a test can pass one that is too short or too long.
std::string row(int number, const std::string& glyphs = kGlyphs80,
                const std::string& letters = kLetters80) {
    // Right-aligned to three places: 7 becomes "  7", 100 stays as it is. The number may have
    // three digits at most, since the padding is an unsigned difference.
    std::string n = std::to_string(number);
    return std::string(3 - n.size(), ' ') + n + " |" + glyphs + "|\n    |" + letters + "|\n";
}

// Keeps a test's sources, its output and the compiler's messages in one temporary folder. Every
// compile() writes to the same output(), so a test that expects a refusal can check that this one
// path does not exist.
class PiccTest : public ::testing::Test {
  protected:
    // Runs the compiler on `text` as the source `name`; returns its exit status
    // and fills `message` with what it wrote to standard error.
    int compile(const std::string& text, std::string& message,
                const std::string& name = "sample.txt") {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the compiler opens it. Binary mode keeps the NULs and line ends of the art files
        // as given. An older file of the same name is overwritten, which lets many cases share
        // "a.xb".
        std::ofstream(directory_ / name, std::ios::binary) << text;
        return picc("'" + output().string() + "' Sample='" + (directory_ / name).string() + "'",
                    message);
    }
    // The arguments go through the shell as they stand, so callers quote their own paths. Standard
    // error is sent to a file that each run starts afresh, and `message` therefore holds the words
    // of this run alone.
    int picc(const std::string& arguments, std::string& message) {
        const std::string command = std::string(PICC_PATH) + " " + arguments + " 2>'" +
                                    (directory_ / "stderr").string() + "'";
        const int status = std::system(command.c_str());
        message = read(directory_ / "stderr");
        // -1 stands for a shell that could not be started or did not exit normally; it equals none
        // of the statuses the tests expect (0, 1 and 64).
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::filesystem::path path(const std::string& name) const { return directory_ / name; }
    std::filesystem::path output() const { return directory_ / "out.cpp"; }
    // A file that cannot be opened reads as an empty string, not as an error.
    static std::string read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

  private:
    // Declared before directory_, which refers to a member of it: members are initialised in the
    // order of their declaration.
    test_support::TempFolder folder_{"picc"};
    const std::filesystem::path& directory_ = folder_.directory;
};

// The bytes of the generated array, read back from the C++ text.
std::vector<uint8_t> array_bytes(const std::string& cpp) {
    // Parses from behind the first "{{" to a "}};" that stands as a word of its own, so the text
    // must contain both. Base 16 accepts a number with or without 0x, and stoi stops at a comma
    // behind it.
    std::vector<uint8_t> bytes;
    std::istringstream in(cpp.substr(cpp.find("{{") + 2));
    std::string token;
    while (in >> token && token != "}};") bytes.push_back(std::stoi(token, nullptr, 16));
    return bytes;
}

// Lists the first and the last row only, so that the offsets of both ends and the filling between
// them are checked.
TEST_F(PiccTest, WritesEveryCellAndFillsUnlistedRowsWithEmptyCells) {
    std::string message;
    ASSERT_EQ(compile(source(row(1) + row(100)), message), 0) << message;
    const std::string cpp = read(output());
    EXPECT_NE(cpp.find("#include \"screen/pictures.h\""), std::string::npos);
    EXPECT_NE(cpp.find("const StoredPicture Sample = {{"), std::string::npos);
    const std::vector<uint8_t> bytes = array_bytes(cpp);
    // 100 rows of 80 cells, two bytes a cell: the character code, then the attribute. A row is 160
    // bytes, and row r starts at (r - 1) * 160.
    ASSERT_EQ(bytes.size(), 16000u);
    // The eight leading glyphs of kGlyphs80 as code page 437 numbers, paired with the attributes
    // that kLetters80 picks: 03 for seven cells, 1E for the 'b'.
    const uint8_t row_one[] = {219, 0x03, 220, 0x03, 223, 0x03, 176, 0x03,
                               177, 0x03, 178, 0x03, 'a', 0x03, 'b', 0x1E};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(bytes[i], row_one[i]) << "byte " << i;
    EXPECT_EQ(bytes[16], ' ');
    EXPECT_EQ(bytes[17], 0x0F);
    EXPECT_EQ(bytes[160], ' ') << "row 2 is not listed";
    EXPECT_EQ(bytes[161], 0x0F);
    // Row 100 starts at 99 * 160 = 15840; its eighth cell, the 'b', lies 14 bytes further on.
    EXPECT_EQ(bytes[99 * 160 + 14], 'b') << "row 100";
    EXPECT_EQ(bytes[99 * 160 + 15], 0x1E);
}

struct BadSource {
    const char* what;
    std::string text;
    const char* message;  // a part of the expected message
};

// Each case spoils one thing in a source that is otherwise good, so that the message can be due to
// nothing else. Status 1 stands for a bad source, as against 64 for wrong arguments.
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
    // Nothing deletes the output between cases: if one case wrote it, the cases after it would
    // fail this check too. Look at the first failure.
    for (const BadSource& c : cases) {
        std::string message;
        EXPECT_EQ(compile(c.text, message), 1) << c.what;
        EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
        EXPECT_FALSE(std::filesystem::exists(output())) << c.what << ": no output after a mistake";
    }
}

struct Built {
    const char* name;
    const StoredPicture& picture;
};
// `name` is also the stem of the picture's files in ART_DIR, such as title.xb and title.ans.
const Built kBuilt[] = {{"title", TitleScreen}, {"form", FormScreen}, {"saved", SavedScreen}};

TEST_F(PiccTest, ArtFilesOfThePicturesCompileToThePicturesThemselves) {
    for (const Built& built : kBuilt) {
        const std::vector<uint8_t> expected(built.picture.bytes,
                                            built.picture.bytes + sizeof built.picture.bytes);
        const std::string art = std::string(ART_DIR) + "/" + built.name;
        std::string message;
        // The build's files, and conversions of them to BinaryText and back to
        // a text source.
        ASSERT_EQ(picc("--convert '" + art + ".xb' '" + path("p.bin").string() + "'", message), 0)
            << message;
        ASSERT_EQ(picc("--convert '" + art + ".ans' '" + path("p.txt").string() + "'", message), 0)
            << message;
        // Inside the loop `source` is a path and hides the function of that name. The status is
        // asserted before the comparison because a failed run could leave the output of the source
        // before it.
        for (const std::string& source :
             {art + ".xb", art + ".ans", path("p.bin").string(), path("p.txt").string()}) {
            ASSERT_EQ(picc("'" + output().string() + "' Sample='" + source + "'", message), 0)
                << source << ": " << message;
            EXPECT_EQ(array_bytes(read(output())), expected) << source;
        }
    }
}

// The 11 bytes of an XBin header, with width and rows low byte first: 80 becomes 50 00. In
// `flags`, 0x02 announces a font, 0x04 compressed cells and 0x10 a font of 512 characters.
std::string xbin_header(int width, int rows, int font_lines, uint8_t flags) {
    return std::string("XBIN\x1A") + char(width) + char(width >> 8) + char(rows) + char(rows >> 8) +
           char(font_lines) + char(flags);
}
// An end-of-file mark and a SAUCE record of 128 bytes, 129 in all. The offsets below count from
// the record's start; the 1 added to them skips the mark.
std::string sauce(uint8_t data_type, uint8_t file_type, uint16_t width, uint8_t flags) {
    std::string record = "\x1ASAUCE00" + std::string(121, ' ');
    record[1 + 94] = static_cast<char>(data_type);
    record[1 + 95] = static_cast<char>(file_type);
    record[1 + 96] = static_cast<char>(width);
    record[1 + 97] = static_cast<char>(width >> 8);
    // No comment lines. The blank that fills the record would otherwise count as 32 of them.
    record[1 + 104] = 0;
    record[1 + 105] = static_cast<char>(flags);
    return record;
}

// As for the text sources, but the extension of `name` chooses the reader, and the place is a row
// and column of the picture instead of a line.
TEST_F(PiccTest, RejectsBadArtFilesWithTheirPlace) {
    const std::string blank_row = std::string(80, ' ');
    const struct {
        const char* what;
        const char* name;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"512 characters", "a.xb", xbin_header(80, 1, 16, 0x02 | 0x10),
         "a.xb: a font of 512 characters is not supported"},
        {"a width of 40", "a.xb", xbin_header(40, 1, 16, 0) + std::string(80, '\x07'),
         "a.xb: a width of 40 columns is not supported: a picture has 80"},
        {"8-line font", "a.xb", xbin_header(80, 1, 8, 0),
         "a.xb: a font of 8 lines is not supported"},
        {"no header", "a.xb", "XBIM", "a.xb: no XBin header"},
        {"compressed cells end early", "a.xb", xbin_header(80, 2, 16, 0x04) + "\xFF\x20\x07",
         "a.xb: row 1, column 65: the file ends inside its compressed cells"},
        {"a glyph outside the pictures' set", "a.xb",
         xbin_header(80, 1, 16, 0x04) + std::string("\xC2\x20\x07\x00\x01\x07", 6) +
             "\xFF\x20\x07\xCB\x20\x07",
         "a.xb: row 1, column 4: unknown glyph, code 1"},
        {"BinaryText 160 wide", "a.bin", std::string(320, '\x20') + sauce(5, 80, 0, 0),
         "a.bin: a width of 160 columns is not supported"},
        {"BinaryText, a part of a row", "a.bin", std::string(162, '\x20'),
         "a.bin: row 2, column 2: the last row is not whole"},
        {"ANSI 100 rows and one", "a.ans", std::string(101 * 80, ' '),
         "a.ans: row 101, column 1: more than 100 rows are not supported"},
        // Refused at the header: the runs would grow a page of 10 MB.
        {"XBin 65535 rows", "a.xb", xbin_header(80, 0xFFFF, 16, 0x04) + "\xFF\x20\x07",
         "a.xb: 65535 rows are not supported: at most 100"},
        {"XBin 65535 wide", "a.xb", xbin_header(0xFFFF, 0xFFFF, 16, 0x04),
         "a.xb: a width of 65535 columns is not supported: at most 80"},
        {"ANSI with iCE colours", "a.ans", "ab\x1B[5;47mc" + sauce(1, 1, 80, 0x01),
         "a.ans: row 1, column 3: a bright background (iCE colours) is not supported"},
        {"ANSI 256 colours", "a.ans", blank_row + "  \x1B[38;5;1mx",
         "a.ans: row 2, column 3: unsupported colour setting 38"},
        {"ANSI 132 wide", "a.ans", "x" + sauce(1, 1, 132, 0),
         "a.ans: a width of 132 columns is not supported"},
        {"ANSI unknown sequence", "a.ans", "\r\n\x1B[6n",
         "a.ans: row 2, column 1: unsupported escape sequence ESC[6n"},
        {"ANSI parameters split by a colon", "a.ans", "\x1B[1:31m",
         "a.ans: row 1, column 1: unsupported escape sequence ESC[1:31m"},
        {"ANSI sequence ended by a line feed", "a.ans", "\x1B[1\n",
         "a.ans: row 1, column 1: unsupported escape sequence ESC[1\n"},
        {"ANSI 17 numbers", "a.ans", "\x1B[0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;1m",
         "a.ans: row 1, column 1: more than 16 numbers in ESC[0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;1m "
         "are not supported"},
    };
    for (const auto& c : cases) {
        std::string message;
        EXPECT_EQ(compile(c.bytes, message, c.name), 1) << c.what;
        EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
        EXPECT_FALSE(std::filesystem::exists(output())) << c.what << ": no output after a mistake";
    }
}

// A wrong --convert is a usage error that names what was wrong, before any
// file is read.
TEST_F(PiccTest, ConvertNamesWhatIsWrongWithItsArguments) {
    // The test creates none of the files named here.
    const struct {
        const char* arguments;
        const char* said;
    } cases[] = {
        {"--convert x.png y.xb",
         "picc: x.png: unknown input format .png (picc takes .txt, .xb, "
         ".bin and .ans)"},
        {"--convert x.txt y.gif", "picc: y.gif: unknown output format .gif"},
        {"--convert x.txt picture", "picc: picture: unknown output format (no extension)"},
        {"--convert x.txt", "picc: --convert takes a SOURCE and an OUTPUT"},
        {"--convert x.txt y.xb z.ans", "picc: stray argument z.ans"},
        {"--convert --bold x.txt y.xb", "picc: unknown option --bold"},
        {"--convert x.txt y.xb --font", "picc: --font needs a value"},
    };
    for (const auto& c : cases) {
        std::string message;
        EXPECT_EQ(picc(c.arguments, message), 64) << c.arguments;
        // rfind from position 0 matches at the very start alone: the complaint must come first,
        // with the usage text somewhere after it.
        EXPECT_EQ(message.rfind(c.said, 0), 0u) << c.arguments << ": " << message;
        EXPECT_NE(message.find("usage: picc"), std::string::npos) << c.arguments;
    }
}

// The output is written whole or not at all, and only as a file of its own: a
// symbolic link of the name is replaced, not followed; a FIFO is refused
// without waiting for a reader; the file size limit leaves the older file as
// it was and nothing beside it.
TEST_F(PiccTest, OutputIsWrittenWholeOrNotAtAll) {
    std::ofstream(path("sample.txt"), std::ios::binary) << source(row(1));
    std::ofstream(path("victim"), std::ios::binary) << "victim";
    std::filesystem::create_symlink(path("victim"), path("link.xb"));
    // Opening a FIFO for writing normally waits for a reader, and none comes here: a compiler that
    // simply opened it would hang this test, not fail it.
    mkfifo(path("fifo.xb").c_str(), 0644);
    std::ofstream(path("old.xb"), std::ios::binary) << "old";
    const auto names = [&] {
        std::vector<std::string> found;
        for (const auto& e : std::filesystem::directory_iterator(path(""))) {
            found.push_back(e.path().filename().string());
        }
        // A directory is listed in no particular order; sorted, two listings can be compared.
        std::sort(found.begin(), found.end());
        return found;
    };
    const auto convert_to = [&](const std::string& name, std::string& message) {
        return picc("--convert '" + path("sample.txt").string() + "' '" + path(name).string() + "'",
                    message);
    };
    std::string message;
    EXPECT_EQ(convert_to("link.xb", message), 0) << message;
    EXPECT_EQ(read(path("victim")), "victim");
    // symlink_status does not follow links, so a link left in place would be reported as a link
    // even though its target is a regular file.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path("link.xb"))));

    EXPECT_EQ(convert_to("fifo.xb", message), 1);
    EXPECT_NE(message.find("fifo.xb: cannot be written: not a regular file"), std::string::npos)
        << message;

    // A limit of one block of 1024 bytes; an XBin with a font is longer.
    std::ofstream(path("font"), std::ios::binary) << std::string(4096, '\x7E');
    // Taken after the font is written and after earlier runs have created "stderr", so that the
    // run below adds no name unless it leaves a file of its own.
    const std::vector<std::string> before = names();
    // Runs in a shell of its own, not through picc(), so that the limit ends with that shell and
    // does not bind the test. PICC_PATH must still be found after the cd.
    const int status =
        std::system(("cd '" + path("").string() + "' && ulimit -f 1 && " + PICC_PATH +
                     " --convert --font font sample.txt old.xb 2> stderr")
                        .c_str());
    // Passing the limit raises SIGXFSZ, which by default ends the process. A status of 1 and the
    // text "File too large" show that the compiler lived on, saw the write fail and reported it.
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);
    EXPECT_NE(read(path("stderr")).find("File too large"), std::string::npos)
        << read(path("stderr"));
    EXPECT_EQ(read(path("old.xb")), "old");
    EXPECT_EQ(names(), before);  // nothing left beside it
}

}  // namespace
