// The art formats on their own: exact round trips of the stored pictures and
// of a page of every character in every attribute, the XBin runs as the format
// defines them, the SAUCE record, the ANSI reader's cursor and colours, and
// the picture of an adapter state.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/art/adapter.h"
#include "platform/art/art.h"
#include "screen/pictures.h"

namespace {

art::Picture stored(const StoredPicture& picture) {
    art::Picture p;
    // 16000 bytes at 160 a row. The tests cover the whole stored picture, not just the 25 rows
    // that are shown.
    p.rows = 100;
    p.cells.assign(picture.bytes, picture.bytes + sizeof picture.bytes);
    return p;
}

// Every character in every attribute, character fastest, on whole rows: the
// last row is completed with blanks.
art::Picture every_cell() {
    art::Picture p;
    for (int attribute = 0; attribute < 256; ++attribute) {
        for (int code = 0; code < 256; ++code) {
            p.cells.push_back(static_cast<uint8_t>(code));
            p.cells.push_back(static_cast<uint8_t>(attribute));
        }
    }
    while (p.cells.size() % 160 != 0) p.cells.insert(p.cells.end(), {' ', 0x07});
    // 65536 cells fill 819 rows and 16 cells of the next, so 64 blanks bring the page to 820 rows.
    p.rows = static_cast<int>(p.cells.size() / 160);
    return p;
}

// Writes the picture and reads the bytes back in memory. The notes come from the writer alone, so
// a caller can tell a loss it reported from a silent one.
art::ReadResult round_trip(art::Format format, const art::Picture& picture,
                           std::vector<std::string>& notes) {
    // The SAUCE fields are filled in so that the reader also has to tell the record from the
    // picture.
    const std::vector<uint8_t> file =
        art::write(format, picture, {"a title", "an author", "zarn", "20261224"}, notes);
    return art::read(format, file);
}

// The first cell where two pages differ, as "row R, column C", or "" when equal.
std::string first_difference(const art::Picture& expected, const art::Picture& observed) {
    // Rows are compared first because the loop below uses one index for both pages.
    if (expected.rows != observed.rows) {
        return std::to_string(observed.rows) + " rows instead of " + std::to_string(expected.rows);
    }
    for (size_t i = 0; i < expected.cells.size(); ++i) {
        if (expected.cells[i] != observed.cells[i]) {
            // Two bytes make a cell, so either a wrong code or a wrong attribute names the same
            // place: byte 163 is in cell 81, which is row 2, column 2.
            const size_t cell = i / 2;
            return "row " + std::to_string(cell / 80 + 1) + ", column " +
                   std::to_string(cell % 80 + 1) + ": " + std::to_string(observed.cells[i]) +
                   " for " + std::to_string(expected.cells[i]);
        }
    }
    return "";
}

constexpr art::Format kFormats[] = {art::Format::xbin, art::Format::binary_text, art::Format::ansi};

TEST(ArtFormats, StoredPicturesComeBackExactlyFromEveryFormat) {
    const StoredPicture* pictures[] = {&TitleScreen, &FormScreen, &SavedScreen};
    for (const art::Format format : kFormats) {
        for (const StoredPicture* picture : pictures) {
            std::vector<std::string> notes;
            const art::ReadResult back = round_trip(format, stored(*picture), notes);
            EXPECT_EQ(first_difference(stored(*picture), back.picture), "")
                << art::extension_of(format);
            // The message is built only when the check fails, so front() is not called on an empty
            // list.
            EXPECT_TRUE(notes.empty()) << art::extension_of(format) << ": " << notes.front();
        }
    }
}

TEST(ArtFormats, EveryCharacterInEveryAttributeComesBackFromXBinAndBinaryText) {
    const art::Picture page = every_cell();
    // ANSI is left out here because it replaces five of the codes; the next test allows for that.
    for (const art::Format format : {art::Format::xbin, art::Format::binary_text}) {
        std::vector<std::string> notes;
        EXPECT_EQ(first_difference(page, round_trip(format, page, notes).picture), "")
            << art::extension_of(format);
    }
}

TEST(ArtFormats, AnsiCarriesEveryAttributeAndAllButItsFiveControlCharacters) {
    const art::Picture page = every_cell();
    std::vector<std::string> notes;
    const art::Picture back = round_trip(art::Format::ansi, page, notes).picture;
    ASSERT_EQ(back.rows, page.rows);
    // Tab, line feed, carriage return, end of file and escape show as look-alikes.
    const auto shown = [](uint8_t code) -> uint8_t {
        // The first number is the code written to the page, the second the code expected back. The
        // attribute of such a cell must still survive.
        switch (code) {
            case 9:
                return 'o';
            case 10:
                return 8;
            case 13:
                return 14;
            case 26:
                return 16;
            case 27:
                return 17;
            default:
                return code;
        }
    };
    for (size_t cell = 0; cell < page.cells.size() / 2; ++cell) {
        const uint8_t expected = shown(page.cells[2 * cell]);
        ASSERT_EQ(back.cells[2 * cell], expected) << "cell " << cell;
        ASSERT_EQ(back.cells[2 * cell + 1], page.cells[2 * cell + 1]) << "cell " << cell;
    }
    // One note for each replaced character, not for each cell. Each of the five stands in 256
    // cells, once per attribute, and character 9 first comes up in cell 9, which is column 10.
    ASSERT_EQ(notes.size(), 5u);
    EXPECT_NE(notes[0].find("character 9 is a control code in ANSI: 256 cell(s) show 111 "
                            "instead, the first at row 1, column 10"),
              std::string::npos)
        << notes[0];
}

TEST(ArtFormats, XBinCompressesAndReadsEveryKindOfRun) {
    const art::Picture title = stored(TitleScreen);
    std::vector<std::string> notes;
    const std::vector<uint8_t> file = art::write(art::Format::xbin, title, {}, notes);
    // A quarter of the cells is 4000 bytes, and the whole file has to stay below that, header and
    // SAUCE record included.
    EXPECT_LT(file.size(), title.cells.size() / 4) << "the title's cells are mostly runs";

    // A row of 80 cells in four runs: 2 cells without repeats, 3 with one
    // character, 5 with one attribute, then 70 of one cell in runs of 64 and 6.
    std::vector<uint8_t> xbin = {'X', 'B', 'I', 'N', 0x1A, 80, 0, 1, 0, 16, 0x04};
    // The top two bits of a run's first byte give its kind and the low six its length less one.
    // 0x01 is kind 0 with two cells, each a code and an attribute.
    xbin.insert(xbin.end(), {0x01, 'a', 0x01, 'b', 0x02});
    // 0x42 is kind 1 with three cells: the shared character once, then three attributes.
    xbin.insert(xbin.end(), {0x42, 'c', 0x03, 0x04, 0x05});
    // 0x84 is kind 2 with five cells: the shared attribute once, then five characters.
    xbin.insert(xbin.end(), {0x84, 0x1E, 'd', 'e', 'f', 'g', 'h'});
    // Six bits hold at most 63, which stands for 64 cells, so 70 equal cells need a second run.
    xbin.insert(xbin.end(), {0xC0 | 63, 219, 0x4F, 0xC0 | 5, 219, 0x4F});
    const art::Picture read = art::read(art::Format::xbin, xbin).picture;
    // Stops the test on a wrong row count, because std::equal below does not check how long
    // read.cells is.
    ASSERT_EQ(read.rows, 1);
    const std::vector<uint8_t> expected_start = {'a', 0x01, 'b', 0x02, 'c', 0x03, 'c', 0x04,
                                                 'c', 0x05, 'd', 0x1E, 'e', 0x1E, 'f', 0x1E,
                                                 'g', 0x1E, 'h', 0x1E, 219, 0x4F};
    EXPECT_TRUE(std::equal(expected_start.begin(), expected_start.end(), read.cells.begin()));
    // Bytes 158 and 159 are the 80th cell, so both of the last runs were expanded to their full
    // length.
    EXPECT_EQ(read.cells[158], 219);
    EXPECT_EQ(read.cells[159], 0x4F);
    // The header's flags, 0x04, announce compression but no palette or font, so the reader has to
    // leave both unset.
    EXPECT_FALSE(read.palette);
    EXPECT_TRUE(read.font.empty());
}

TEST(ArtFormats, SauceSaysWhatEachFormatHolds) {
    struct Expected {
        art::Format format;
        uint8_t data_type, file_type;
        uint16_t tinfo1, tinfo2;
        uint8_t flags;  // 9-dot letter spacing (04) and the stretched aspect (08)
        const char* font_name;
    };
    // BinaryText has no header for its width, so SAUCE gives half of it as the file type: 40 for
    // 80 columns. The 100 in the other two is the row count of the stored picture.
    const Expected cases[] = {
        {art::Format::xbin, 6, 0, 80, 100, 0x00, ""},
        {art::Format::binary_text, 5, 40, 80, 0, 0x0C, "IBM VGA"},
        {art::Format::ansi, 1, 1, 80, 100, 0x0C, "IBM VGA"},
    };
    for (const Expected& c : cases) {
        std::vector<std::string> notes;
        const std::vector<uint8_t> file = art::write(
            c.format, stored(TitleScreen), {"title", "someone", "zarn", "19960704"}, notes);
        // The record is the last 128 bytes, after the end-of-file mark.
        ASSERT_GT(file.size(), 129u);
        // With no comment lines, the end-of-file mark stands right before the record.
        EXPECT_EQ(file[file.size() - 129], 26) << art::extension_of(c.format);
        const art::ReadResult back = art::read(c.format, file);
        ASSERT_TRUE(back.sauce) << art::extension_of(c.format);
        const art::Sauce& s = *back.sauce;
        EXPECT_EQ(s.title, "title");
        EXPECT_EQ(s.author, "someone");
        EXPECT_EQ(s.group, "zarn");
        EXPECT_EQ(s.date, "19960704");
        EXPECT_EQ(s.data_type, c.data_type) << art::extension_of(c.format);
        EXPECT_EQ(s.file_type, c.file_type) << art::extension_of(c.format);
        EXPECT_EQ(s.tinfo[0], c.tinfo1) << art::extension_of(c.format);
        EXPECT_EQ(s.tinfo[1], c.tinfo2) << art::extension_of(c.format);
        EXPECT_EQ(s.flags, c.flags) << art::extension_of(c.format);
        EXPECT_EQ(s.font_name, c.font_name) << art::extension_of(c.format);
        // The size is kept low byte first at offset 90 of the record, which is 38 bytes from the
        // end of the file.
        const uint32_t size = file[file.size() - 38] | file[file.size() - 37] << 8 |
                              file[file.size() - 36] << 16 | file[file.size() - 35] << 24;
        EXPECT_EQ(size, file.size() - 129) << "the size of the data before the record";
    }
}

TEST(ArtFormats, SauceWithCommentsAndFilesWithoutSauceRead) {
    // A BinaryText row with a record of two comment lines and a width of 80.
    std::vector<uint8_t> file(160, 0x07);
    file.push_back(26);
    // Comment lines are exactly 64 bytes with no separator, so the block is 5 + 2 x 64 = 133 bytes
    // and ends where the record begins.
    const std::string comments = "COMNT" + std::string(64, 'a') + std::string(64, 'b');
    file.insert(file.end(), comments.begin(), comments.end());
    // Fields not set below stay blanks. That includes the data size, so the row count cannot be
    // taken from it.
    std::vector<uint8_t> record(128, ' ');
    std::memcpy(record.data(), "SAUCE00", 7);
    // Data type, half the width and the number of comment lines, at the offsets SAUCE gives them.
    record[94] = 5;
    record[95] = 40;
    record[104] = 2;
    file.insert(file.end(), record.begin(), record.end());
    const art::ReadResult with = art::read(art::Format::binary_text, file);
    ASSERT_TRUE(with.sauce);
    EXPECT_EQ(with.sauce->comments,
              (std::vector<std::string>{std::string(64, 'a'), std::string(64, 'b')}));
    // The file is 422 bytes long. More than one row would mean that the mark, the comments or the
    // record had been read as cells.
    EXPECT_EQ(with.picture.rows, 1);

    const art::ReadResult without =
        art::read(art::Format::binary_text, std::vector<uint8_t>(320, 1));
    EXPECT_FALSE(without.sauce);
    // With no record to give a width, 320 bytes are two rows only if the reader falls back to 80
    // columns.
    EXPECT_EQ(without.picture.rows, 2);
}

struct AnsiCase {
    const char* what;
    std::string text;
    int rows;
    // Cells count from 0 along rows of 80, so 80 is the first cell of row 2. Cells not listed are
    // not checked.
    std::vector<std::pair<int, std::pair<uint8_t, uint8_t>>> cells;  // index, code, attribute
};

// The cursor stands one cell past the last character written, and moves count from there. In the
// cursor case, row 3, column 5 is cell 164; the cursor goes on to column 6, and two rows up from
// that is cell 5.
TEST(ArtFormats, AnsiReaderPlacesCellsAsViewersDo) {
    // The 80th character already takes the cursor to row 2, so the CR LF after it leads to row 3
    // and 'b' lands in cell 160.
    const std::string full_row(80, 'x');
    // ANSI numbers red 1 and blue 4, the adapter the other way round, so 31 gives attribute 0x04.
    // Adding 1;44 keeps the red, sets the bright bit and a blue background: 0x1C. Reverse (7)
    // swaps only the three-bit colours, while bright and blink stay in place, so bright blinking
    // red on blue becomes 0xC9.
    const AnsiCase cases[] = {
        {"SGR colours in the adapter's order",
         "\x1B[31ma\x1B[1;44mb\x1B[0;5;37mc",
         1,
         {{0, {'a', 0x04}}, {1, {'b', 0x1C}}, {2, {'c', 0x87}}}},
        {"SGR of six numbers, of none, and a missing row",
         "\x1B[0;1;5;7;31;44ma\x1B[mb\x1B[;3Hc",
         1,
         {{0, {'a', 0xC9}}, {1, {'b', 0x07}}, {2, {'c', 0x07}}}},
        {"bold and blink end with their own codes",
         "\x1B[1;5;32ma\x1B[22mb\x1B[25mc",
         1,
         {{0, {'a', 0x8A}}, {1, {'b', 0x82}}, {2, {'c', 0x02}}}},
        {"CR LF starts the next row", "a\r\nb", 2, {{0, {'a', 0x07}}, {80, {'b', 0x07}}}},
        {"a full row wraps before the next byte", full_row + "\r\nb", 3, {{160, {'b', 0x07}}}},
        {"cursor moves",
         "\x1B[3;5Ha\x1B[2Ab\x1B[3Cc\x1B[2Dd\x1B[1Be",
         3,
         {{164, {'a', 0x07}},
          {5, {'b', 0x07}},
          {9, {'c', 0x07}},
          {8, {'d', 0x07}},
          {89, {'e', 0x07}}}},
        {"save and restore, tab",
         "\x1B[s\x1B[2;2Ha\x1B[ub\tc",
         2,
         {{81, {'a', 0x07}}, {0, {'b', 0x07}}, {8, {'c', 0x07}}}},
        {"end of file ends the picture",
         "a\x1A"
         "b",
         1,
         {{0, {'a', 0x07}}, {1, {' ', 0x07}}}},
    };
    for (const AnsiCase& c : cases) {
        const art::Picture p =
            art::read(art::Format::ansi, std::vector<uint8_t>(c.text.begin(), c.text.end()))
                .picture;
        // A wrong row count stops the test here, before the listed cells are looked up in a page
        // that may be too short.
        ASSERT_EQ(p.rows, c.rows) << c.what;
        for (const auto& [index, cell] : c.cells) {
            EXPECT_EQ(p.cells[2 * index], cell.first) << c.what << ", cell " << index;
            EXPECT_EQ(p.cells[2 * index + 1], cell.second) << c.what << ", cell " << index;
        }
    }
}

TEST(ArtFormats, AdapterPictureTakesColoursThroughTheAttributePalette) {
    pc::Vga vga{};
    // Red holds the low six bits of the entry number and green the high six, so together they tell
    // which entry a colour was read from.
    for (int entry = 0; entry < 256; ++entry) {
        vga.dac[entry][0] = static_cast<uint8_t>(entry & 0x3F);
        vga.dac[entry][1] = static_cast<uint8_t>(entry >> 2);
        vga.dac[entry][2] = 0x3F;
    }
    // Colours 6 and 8 to 15 point away from their own number. Colour 8 must come back as entry 56,
    // red 56 and green 14; reading entry 8 directly would give 8 and 2.
    const uint8_t attribute_palette[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
    std::memcpy(vga.attribute_palette, attribute_palette, 16);
    vga.text[0] = 'q';
    // Bit 7 is set, and with blinking enabled it means blink rather than a bright background. The
    // attribute must come through unchanged and ice_colours stay false.
    vga.text[1] = 0x9E;
    vga.font[int{'q'}][3] = 0x5A;
    vga.blink_enabled = true;
    const art::Picture p = art::picture_of(vga);
    EXPECT_EQ(p.rows, 25);
    EXPECT_EQ(p.columns, 80);
    ASSERT_TRUE(p.palette);
    for (int colour = 0; colour < 16; ++colour) {
        const int entry = attribute_palette[colour];
        EXPECT_EQ((*p.palette)[colour * 3], entry & 0x3F) << "colour " << colour;
        EXPECT_EQ((*p.palette)[colour * 3 + 1], entry >> 2) << "colour " << colour;
    }
    EXPECT_EQ(p.cells[0], 'q');
    EXPECT_EQ(p.cells[1], 0x9E);
    EXPECT_EQ(p.font['q' * 16 + 3], 0x5A);
    EXPECT_FALSE(p.ice_colours);
}

}  // namespace
