// The stored pictures cell by cell: every fixed text, bracket, box and frame
// line where the other screens' code expects it, the palette each picture may
// use, and the hidden rows.
#include "screen/pictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/request.h"
#include "app/selector.h"
#include "tests/support/text_page.h"

namespace {

constexpr uint8_t kLower = 220, kUpper = 223, kFull = 219;
constexpr uint8_t kBlockChars[] = {176, 177, 178, 219, 220, 223};

uint8_t char_at(const StoredPicture& p, int column, int row) {
    return p.bytes[((row - 1) * 80 + column - 1) * 2];
}
uint8_t attribute_at(const StoredPicture& p, int column, int row) {
    return p.bytes[((row - 1) * 80 + column - 1) * 2 + 1];
}
bool is_empty_cell(const StoredPicture& p, int column, int row) {
    return char_at(p, column, row) == 32 && attribute_at(p, column, row) == 0x0F;
}
std::string row_text(const StoredPicture& p, int row, int from, int to) {
    return test_support::row_text(p.bytes, row, from, to);
}

// A run of cells along a row (or, with `down`, along a column) that must hold
// exactly these characters in one attribute. A run without characters only
// fixes the attribute of `length` cells.
struct CellRun {
    const char* what;
    int column, row;
    std::string chars;
    uint8_t attribute;
    bool down = false;
    size_t length = 0;
};

std::string repeat(uint8_t ch, int count) {
    return std::string(count, static_cast<char>(ch));
}
CellRun across(const char* what, int first, int last, int row, uint8_t ch, uint8_t attribute) {
    return {what, first, row, repeat(ch, last - first + 1), attribute};
}
CellRun down(const char* what, int column, int first, int last, uint8_t ch, uint8_t attribute) {
    return {what, column, first, repeat(ch, last - first + 1), attribute, true};
}

// Checks every run and then that no text character stands outside them, so a
// stray letter in the artwork shows up too.
void expect_runs(const StoredPicture& p, const std::vector<CellRun>& runs) {
    bool covered[26][81] = {};
    for (const CellRun& run : runs) {
        const size_t length = run.chars.empty() ? run.length : run.chars.size();
        for (size_t i = 0; i < length; ++i) {
            const int column = run.column + (run.down ? 0 : static_cast<int>(i));
            const int row = run.row + (run.down ? static_cast<int>(i) : 0);
            covered[row][column] = true;
            if (!run.chars.empty()) {
                EXPECT_EQ(char_at(p, column, row), static_cast<uint8_t>(run.chars[i]))
                    << run.what << ": character at (" << column << ", " << row << ")";
            }
            EXPECT_EQ(attribute_at(p, column, row), run.attribute)
                << run.what << ": attribute at (" << column << ", " << row << ")";
        }
    }
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            const uint8_t ch = char_at(p, column, row);
            EXPECT_FALSE(!covered[row][column] && ch > 32 && ch < 127)
                << "stray text '" << static_cast<char>(ch) << "' at (" << column << ", " << row
                << ")";
        }
    }
}

void expect_empty_rows(const StoredPicture& p, std::initializer_list<int> rows) {
    for (int row : rows) {
        for (int column = 1; column <= 80; ++column) {
            EXPECT_TRUE(is_empty_cell(p, column, row))
                << "(" << column << ", " << row << ") should be an empty cell";
        }
    }
}

// "name @ 555-01nn": a lower-case name, then a number from the range kept for
// fiction.
bool is_board(const std::string& s) {
    const std::string number = " @ 555-01";
    if (s.size() < number.size() + 3) return false;
    const size_t at = s.size() - number.size() - 2;
    const std::string name = s.substr(0, at);
    return s.compare(at, number.size(), number) == 0 &&
           std::isdigit(static_cast<unsigned char>(s[s.size() - 2])) &&
           std::isdigit(static_cast<unsigned char>(s[s.size() - 1])) && name.front() != ' ' &&
           name.back() != ' ' &&
           name.find_first_not_of("abcdefghijklmnopqrstuvwxyz ") == std::string::npos;
}

const char kCaption[] = "r e q u e s t  g e n e r a t o r";

// The frame lines and the fixed edges of the two ornaments; `shift` moves what
// stands right of the first letter stroke, which is one column narrower on the
// confirmation picture.
std::vector<CellRun> title_frame(int shift) {
    return {
        across("ornament top edge", 12, 20 - shift, 1, kLower, 0x03),
        down("ornament left edge", 12, 2, 6, kFull, 0x03),
        across("frame top", 30 - shift, 65 - shift, 2, kLower, 0x03),
        down("frame right", 65 - shift, 3, 9, kFull, 0x03),
        across("frame right end", 65 - shift, 65 - shift, 10, kUpper, 0x03),
        across("frame left start", 15, 15, 10, kLower, 0x03),
        down("frame left", 15, 11, 17, kFull, 0x03),
        across("frame bottom", 15, 50 - shift, 18, kUpper, 0x03),
        down("ornament right edge", 68 - shift, 15, 18, kFull, 0x03),
        across("ornament bottom edge", 58 - shift, 68 - shift, 19, kUpper, 0x03),
        {"caption", 15, 19, kCaption, 0x03},
    };
}

TEST(TitlePicture, CaptionFrameAndEmptyRows) {
    expect_runs(TitleScreen, title_frame(0));
    // Row 25 is the scroller's row; it starts as 80 empty cells.
    expect_empty_rows(TitleScreen, {20, 21, 22, 23, 24, 25});
}

TEST(SavedPicture, MessageCaptionFrameAndEmptyRows) {
    std::vector<CellRun> runs = title_frame(1);
    runs.push_back({"message", 3, 21, "your request application has been saved as ", 0x07});
    runs.push_back({"file name", 46, 21, "zarn.req", 0x0F});
    runs.push_back({"message", 54, 21, ".  upload this file to", 0x07});
    runs.push_back({"boards", 1, 22, "", 0x07, false, 80});
    runs.push_back(
        {"message", 1, 23,
         "you can find us on irc on #zarn.  we will get back to you as soon as possible.", 0x07});
    expect_runs(SavedScreen, runs);

    // Row 22 names two boards with their numbers and fills the row exactly.
    const std::string boards = row_text(SavedScreen, 22, 1, 80);
    const std::string head = "either ", tail = ". also,";
    ASSERT_EQ(boards.substr(0, head.size()), head) << boards;
    ASSERT_EQ(boards.substr(80 - tail.size()), tail) << boards;
    const std::string middle = boards.substr(head.size(), 80 - head.size() - tail.size());
    const size_t split = middle.find(" or ");
    ASSERT_NE(split, std::string::npos) << boards;
    EXPECT_TRUE(is_board(middle.substr(0, split))) << middle.substr(0, split);
    EXPECT_TRUE(is_board(middle.substr(split + 4))) << middle.substr(split + 4);
    expect_empty_rows(SavedScreen, {20, 24, 25});
    EXPECT_TRUE(is_empty_cell(SavedScreen, 79, 23));
    EXPECT_TRUE(is_empty_cell(SavedScreen, 80, 23));
}

// The stated places of the big logo and its ornaments, as rectangles of
// cells that may hold only the given characters in the given attributes.
// `shift` is 1 on the confirmation for what stands right of the first stroke.
struct Region {
    const char* what;
    int first_column, last_column, first_row, last_row;
    std::string chars;  // code page 437 codes
    std::set<uint8_t> attributes;
};

const std::string kShades = "\xB0\xB1\xB2", kBlank = " ";
const std::string kJoint = "\xDC\xDF";  // the light grey half blocks where strokes join

std::vector<Region> logo_regions(int shift) {
    const int s = shift;
    std::vector<Region> regions = {
        {"row-2 band, light cyan on cyan", 13, 20 - s, 2, 2, "\xDB" + kShades, {0x3B}},
        {"row-2 band, its solid cyan step", 21 - s, 21 - s, 2, 2, kBlank, {0x33}},
        {"row-2 band out to column 28", 22 - s, 28 - s, 2, 2, kShades, {0x03}},
        {"band down columns 13-15, light cyan on cyan", 13, 15, 3, 5, kShades, {0x3B}},
        // A full block in cyan shows the same solid cyan as a blank on cyan.
        {"band down columns 13-15, its solid cyan step", 13, 13, 6, 6, "\xDB", {0x03}},
        {"band down columns 13-15, its solid cyan step", 14, 15, 6, 6, kBlank, {0x33}},
        {"band down columns 13-15, cyan on black", 13, 15, 7, 9, kShades, {0x03}},
        {"row-18 band from column 52", 52 - s, 57 - s, 18, 18, kShades, {0x03}},
        {"row-18 band, its solid cyan step", 58 - s, 58 - s, 18, 18, kBlank, {0x33}},
        {"row-18 band, light cyan on cyan", 59 - s, 67 - s, 18, 18, "\xDB" + kShades, {0x3B}},
        {"band down columns 65-67, cyan on black", 65 - s, 67 - s, 11, 13, kShades, {0x03}},
        {"band down columns 65-67, its solid cyan step",
         65 - s,
         67 - s,
         14,
         14,
         kBlank,
         {0x33, 0x3F}},
        {"band down columns 65-67, light cyan on cyan", 65 - s, 67 - s, 15, 17, kShades, {0x3B}},
        {"left of the letters", 16, 16, 3, 17, kBlank, {0x0F}},
        {"right of the letters", 64 - s, 64 - s, 3, 17, kBlank, {0x0F}},
        {"the stroke at 23 below row 10", 23 - s, 27 - s, 11, 13, kBlank, {0x0F}},
        // The z's foot reaches across the stroke at 23 on its bottom rows:
        // without it the letter reads as a 7 or a Y.
        {"the z's foot under the stroke at 23", 23 - s, 27 - s, 14, 16, kShades, {0x7F, 0x01}},
        {"the z's foot, its base", 23 - s, 27 - s, 17, 17, "\xDF", {0x0F}},
    };
    // Between the strokes: blank, or a joint. On rows 3-6 the columns inside
    // the letters a, r and n are blank without exception.
    for (const int gap : {22, 28, 34, 40, 46, 52, 58}) {
        regions.push_back(
            {"between the strokes", gap - s, gap - s, 3, 17, kBlank + kJoint, {0x0F, 0x07, 0x77}});
    }
    for (const int gap : {34, 46, 58})
        regions.push_back({"inside a, r and n, rows 3-6", gap - s, gap - s, 3, 6, kBlank, {0x0F}});
    // The strokes, band by band.
    for (const int stroke : {17, 23, 29, 35, 41, 47, 53, 59}) {
        const int first = stroke == 17 ? 17 : stroke - s, last = stroke + 4 - s;
        const int bottom = stroke == 23 ? 10 : 17;
        regions.push_back({"caps", first, last, 3, 3, "\xDC ", {0x08, 0x0F}});
        regions.push_back({"upper halves",
                           first,
                           last,
                           4,
                           std::min(bottom, 9),
                           kBlank + kShades + "\xDF",
                           {0x0F, 0x78, 0x19, 0x11, 0x18, 0x01, 0x07}});
        if (stroke == 23) continue;
        regions.push_back({"row 10",
                           first,
                           last,
                           10,
                           10,
                           kBlank + kShades + kJoint,
                           {0x0F, 0x71, 0x73, 0x77, 0x01, 0x07}});
        regions.push_back({"lower halves",
                           first,
                           last,
                           11,
                           16,
                           kBlank + kShades + kJoint,
                           {0x0F, 0x7F, 0x01, 0x07}});
        regions.push_back({"bases", first, last, 17, 17, " \xDF", {0x0F}});
    }
    return regions;
}

void expect_regions(const char* name, const StoredPicture& p, const std::vector<Region>& regions) {
    for (const Region& region : regions) {
        for (int row = region.first_row; row <= region.last_row; ++row) {
            for (int column = region.first_column; column <= region.last_column; ++column) {
                const uint8_t ch = char_at(p, column, row),
                              attribute = attribute_at(p, column, row);
                EXPECT_NE(region.chars.find(static_cast<char>(ch)), std::string::npos)
                    << name << ", " << region.what << ": character " << int{ch} << " at (" << column
                    << ", " << row << ")";
                EXPECT_TRUE(region.attributes.count(attribute))
                    << name << ", " << region.what << ": attribute 0x" << std::hex << int{attribute}
                    << std::dec << " at (" << column << ", " << row << ")";
            }
        }
    }
}

// The form's logo: four letters four columns wide with a one-column stroke
// beside each, blank columns between them on rows 3-9. Row 2's caps and row
// 10's closing line bridge three and one of the gaps, the cells by which the
// colour counts exceed the letters' and strokes' own columns.
std::vector<Region> form_logo_regions() {
    std::vector<Region> regions;
    for (const int gap : {2, 7, 9, 14, 16, 21, 23, 28, 30})
        regions.push_back({"between the letters and strokes", gap, gap, 3, 9, kBlank, {0x0F}});
    const std::set<uint8_t> insides = {0x0F, 0x3B, 0x38, 0x19, 0x01, 0x18, 0x03};
    for (const int letter : {3, 10, 17, 24}) {
        const int stroke = letter + 5, gap = letter + 4;
        regions.push_back({"letter's top", letter, letter + 2, 3, 3, "\xDB", {0x3B}});
        regions.push_back(
            {"letter's light blue corner", letter + 3, letter + 3, 3, 3, "\xDB", {0x09}});
        regions.push_back({"letter", letter, letter + 3, 4, 9, kBlank + kShades + "\xDB", insides});
        regions.push_back({"letter's middle row", letter, letter + 3, 6, 6, " \xDB", {0x0F, 0x03}});
        // The strokes stay dim, so that they do not read as letters of their own.
        regions.push_back({"stroke", stroke, stroke, 3, 9, "\xB0", {0x01}});
        for (const int column : {letter, stroke}) {
            const int last = column == letter ? letter + 3 : stroke;
            regions.push_back({"caps", column, last, 2, 2, "\xDC", {0x0B}});
            regions.push_back({"closing line", column, last, 10, 10, "\xDF", {0x08}});
        }
        // The gaps' caps and closing line, where the counts ask for them.
        const Region cap = {"cap over the gap", gap, gap, 2, 2, "\xDC", {0x0B}};
        Region line = {"closing line under the gap", gap, gap, 10, 10, "\xDF", {0x08}};
        regions.push_back(cap);
        if (letter != 3) line = {"gap", gap, gap, 10, 10, kBlank, {0x0F}};
        regions.push_back(line);
    }
    return regions;
}

TEST(Pictures, LogoAndOrnamentsKeepTheirStatedPlaces) {
    expect_regions("title", TitleScreen, logo_regions(0));
    expect_regions("confirmation", SavedScreen, logo_regions(1));
    expect_regions("form", FormScreen, form_logo_regions());
}

// The confirmation is the title with its band on rows 1-2 and its first
// stroke one column narrower: everything right of them stands one column
// further left, cell for cell; the caption stays where it is.
TEST(SavedPicture, IsTheTitleShiftedOneColumnLeft) {
    for (int row = 1; row <= 19; ++row) {
        // Where the narrower part ends on the title, and where the title's
        // cells stay in place.
        const int narrowed_end = 21, kept_until = row <= 2 ? 12 : 16;
        for (int column = 1; column <= 80; ++column) {
            int from = column;
            if (row == 19) {
                from = column <= 46 ? column : column + 1;
            } else if (column > kept_until && column < narrowed_end) {
                continue;  // inside the narrower band or stroke
            } else if (column >= narrowed_end) {
                from = column + 1;
            }
            const bool title_empty = from > 80 || is_empty_cell(TitleScreen, from, row);
            if (from > 80 || title_empty) {
                EXPECT_TRUE(is_empty_cell(SavedScreen, column, row)) << column << ", " << row;
                continue;
            }
            EXPECT_EQ(char_at(SavedScreen, column, row), char_at(TitleScreen, from, row))
                << "(" << column << ", " << row << ") against the title's (" << from << ", " << row
                << ")";
            EXPECT_EQ(attribute_at(SavedScreen, column, row), attribute_at(TitleScreen, from, row))
                << "(" << column << ", " << row << ") against the title's (" << from << ", " << row
                << ")";
        }
    }
    // The narrower band keeps its fade: one full block fewer on row 2, one
    // lower half block fewer on row 1.
    EXPECT_EQ(row_text(SavedScreen, 2, 12, 20), row_text(TitleScreen, 2, 13, 21));
    EXPECT_EQ(row_text(SavedScreen, 1, 12, 19), row_text(TitleScreen, 1, 13, 20));
}

// An input field: "[" and "]" in dark grey around a run of cyan fill dots.
void add_field(std::vector<CellRun>& runs, const char* what, int row, int first, int last) {
    runs.push_back(across(what, first, first, row, '[', 0x08));
    runs.push_back(across(what, first + 1, last - 1, row, '.', 0x03));
    runs.push_back(across(what, last, last, row, ']', 0x08));
}

// The selector's marker cells, in the option boxes.
std::vector<std::pair<int, int>> marker_cells() {
    std::vector<std::pair<int, int>> cells;
    for (int option = 1; option <= kArtTypes; ++option) {
        cells.emplace_back(art_types[option].marker_column, art_types[option].marker_row);
    }
    return cells;
}

TEST(FormPicture, CaptionsFieldsBoxesAndFrame) {
    std::vector<CellRun> runs = {
        {"caption 1", 36, 3, "handle:", 0x03},
        {"caption 2", 36, 6, "bbs you are requesting art for:", 0x03},
        {"caption 3", 36, 9, "sysop of bbs:", 0x03},
        {"caption 4", 36, 12, "bbs number:", 0x03},
        {"caption 5", 36, 15, "bbs software:", 0x03},
        {"caption 6", 36, 18, "bbs affils/other info:", 0x03},
        {"caption 9", 3, 13, "type of art:", 0x03},
        {"caption 10", 3, 19, "how much will you pay:", 0x03},
        {"caption 11", 3, 20, "preferred artist:", 0x03},
        {"option 1", 9, 14, "logo (25)", 0x03},
        {"option 2", 9, 15, "ansi (25+)", 0x03},
        {"option 3", 9, 16, "ascii", 0x03},
        {"option 4", 9, 17, "lit", 0x03},
        {"option 5", 24, 14, "vga", 0x03},
        {"option 6", 24, 15, "rip", 0x03},
        {"option 7", 24, 16, "loader", 0x03},
        {"option 8", 24, 17, "other", 0x03},
        across("frame top", 1, 31, 1, kLower, 0x08),
        across("frame top", 33, 80, 1, kLower, 0x08),
        across("frame bottom", 1, 80, 23, kUpper, 0x08),
        down("frame right", 80, 2, 22, kFull, 0x08),
        down("frame left", 1, 12, 22, kFull, 0x08),
        down("divider", 33, 2, 22, kFull, 0x08),
        across("left pane top", 2, 32, 12, kUpper, 0x08),
        across("logo box underline", 1, 31, 11, kUpper, 0x0B),
    };
    const int field_rows[] = {4, 7, 10, 13, 16, 19, 20, 21};
    for (int row : field_rows) add_field(runs, "field of answers 1-8", row, 36, 77);
    runs.push_back(across("field 10", 26, 26, 19, '[', 0x08));
    runs.push_back(across("field 10", 27, 27, 19, '$', 0x0B));
    runs.push_back(across("field 10", 28, 30, 19, '.', 0x03));
    runs.push_back(across("field 10", 31, 31, 19, ']', 0x08));
    add_field(runs, "field 11", 21, 3, 31);
    for (const auto& [column, row] : marker_cells()) {
        runs.push_back(across("option box", column - 1, column - 1, row, '[', 0x08));
        runs.push_back(across("option box", column + 1, column + 1, row, ']', 0x08));
    }
    expect_runs(FormScreen, runs);

    for (int row = 1; row <= 11; ++row) {
        EXPECT_EQ(char_at(FormScreen, 32, row), 32) << "column 32 is blank, row " << row;
        EXPECT_EQ(attribute_at(FormScreen, 32, row) & 0x70, 0) << "row " << row;
    }
    expect_empty_rows(FormScreen, {24, 25});
}

// Where the program types each answer and selects the art type, against the
// picture: a field's box is exactly its run of fill dots, and a marker cell a
// blank in its option box.
TEST(FormPicture, FieldBoxesAndMarkerCellsAreWhereTheProgramUsesThem) {
    for (uint8_t field = 1; field <= kFields; ++field) {
        if (field == kArtTypeField) continue;
        const FieldPosition at = field_position(field);
        const uint8_t before = char_at(FormScreen, at.column - 1, at.row);
        EXPECT_TRUE(before == '[' || before == '$') << "field " << int{field};
        for (int i = 0; i < at.width; ++i) {
            EXPECT_EQ(char_at(FormScreen, at.column + i, at.row), '.')
                << "field " << int{field} << ", cell " << i;
        }
        EXPECT_EQ(char_at(FormScreen, at.column + at.width, at.row), ']') << "field " << int{field};
    }
    for (const auto& [column, row] : marker_cells()) {
        EXPECT_EQ(char_at(FormScreen, column, row), 32) << column << ", " << row;
        EXPECT_EQ(attribute_at(FormScreen, column, row) & 0x70, 0)
            << "a marker cell has a black background: " << column << ", " << row;
    }
}

struct PaletteCase {
    const char* name;
    const StoredPicture* picture;
    std::set<uint8_t> attributes;  // besides 0x0F on blanks, the empty cell
};

TEST(Pictures, OnlyTheirOwnAttributesAndCharacters) {
    const std::set<uint8_t> logo_screens = {0x03, 0x08, 0x07, 0x0F, 0x01, 0x19, 0x11, 0x18,
                                            0x78, 0x7F, 0x71, 0x73, 0x77, 0x3B, 0x33, 0x3F};
    const PaletteCase cases[] = {
        {"title", &TitleScreen, logo_screens},
        {"form", &FormScreen, {0x03, 0x08, 0x0B, 0x01, 0x09, 0x19, 0x18, 0x3B, 0x38, 0x33}},
        {"confirmation", &SavedScreen, logo_screens},
    };
    for (const PaletteCase& c : cases) {
        for (int row = 1; row <= 100; ++row) {
            for (int column = 1; column <= 80; ++column) {
                const uint8_t ch = char_at(*c.picture, column, row);
                const uint8_t attribute = attribute_at(*c.picture, column, row);
                const bool block = std::find(std::begin(kBlockChars), std::end(kBlockChars), ch) !=
                                   std::end(kBlockChars);
                EXPECT_TRUE(block || (ch >= 32 && ch < 127))
                    << c.name << ": character " << int(ch) << " at (" << column << ", " << row
                    << ")";
                EXPECT_EQ(attribute & 0x80, 0)
                    << c.name << ": blink at (" << column << ", " << row << ")";
                if (row > 25 || is_empty_cell(*c.picture, column, row)) continue;
                EXPECT_TRUE(c.attributes.count(attribute))
                    << c.name << ": attribute 0x" << std::hex << int(attribute) << std::dec
                    << " at (" << column << ", " << row << ")";
            }
        }
    }
}

// How much of each colour a picture shows: the cells of rows 1-25 with a
// character other than a blank, or a blank on a coloured background. The
// three light-grey grounds of the big logo's middle row (0x71, 0x73, 0x77)
// count together, under 0x77.
std::map<uint8_t, int> shown_cells(const StoredPicture& p) {
    std::map<uint8_t, int> cells;
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            const uint8_t attribute = attribute_at(p, column, row);
            if (char_at(p, column, row) == 32 && (attribute & 0x70) == 0) continue;
            ++cells[attribute == 0x71 || attribute == 0x73 ? uint8_t{0x77} : attribute];
        }
    }
    return cells;
}

TEST(Pictures, CellsOfEachColour) {
    struct Case {
        const char* name;
        const StoredPicture* picture;
        std::map<uint8_t, int> cells;
    };
    const Case cases[] = {
        {"title",
         &TitleScreen,
         {{0x03, 165},
          {0x08, 39},
          {0x07, 16},
          {0x0F, 44},
          {0x01, 123},
          {0x19, 64},
          {0x11, 14},
          {0x18, 15},
          {0x78, 85},
          {0x7F, 78},
          {0x77, 13},
          {0x3B, 35},
          {0x33, 6},
          {0x3F, 1}}},
        // The form's small logo keeps black counters inside its letters and
        // dim strokes beside them, so that it reads at all: its letters show
        // 73 cells fewer than a filled logo would, and its strokes are blue.
        // Its caps run over all four gaps, one cell more than light cyan's 55.
        {"form",
         &FormScreen,
         {{0x03, 530},
          {0x08, 302},
          {0x0B, 56},
          {0x01, 40},
          {0x09, 4},
          {0x19, 16},
          {0x3B, 39},
          {0x38, 6},
          {0x33, 1}}},
        {"confirmation",
         &SavedScreen,
         {{0x03, 163},
          {0x08, 38},
          {0x07, 198},
          {0x0F, 51},
          {0x01, 117},
          {0x19, 61},
          {0x11, 13},
          {0x18, 15},
          {0x78, 85},
          {0x7F, 78},
          {0x77, 13},
          {0x3B, 34},
          {0x33, 6},
          {0x3F, 1}}},
    };
    for (const Case& c : cases) {
        const std::map<uint8_t, int> shown = shown_cells(*c.picture);
        std::set<uint8_t> attributes;
        for (const auto& [attribute, count] : c.cells) attributes.insert(attribute);
        for (const auto& [attribute, count] : shown) attributes.insert(attribute);
        for (uint8_t attribute : attributes) {
            const auto expected = c.cells.find(attribute);
            const auto got = shown.find(attribute);
            EXPECT_EQ(got == shown.end() ? 0 : got->second,
                      expected == c.cells.end() ? 0 : expected->second)
                << c.name << ": cells in attribute 0x" << std::hex << int(attribute);
        }
    }
}

TEST(Pictures, HiddenRowsAreEmptyBesideTheTitleStrip) {
    const StoredPicture* pictures[] = {&TitleScreen, &FormScreen, &SavedScreen};
    for (const StoredPicture* p : pictures) {
        for (int row = 26; row <= 100; ++row) {
            if (p == &TitleScreen && row >= 82 && row <= 85) continue;
            for (int column = 1; column <= 80; ++column) {
                EXPECT_TRUE(is_empty_cell(*p, column, row)) << "(" << column << ", " << row << ")";
            }
        }
    }
    for (int row = 82; row <= 85; ++row) {
        int blocks = 0;
        for (int column = 1; column <= 80; ++column) {
            const uint8_t ch = char_at(TitleScreen, column, row);
            EXPECT_TRUE(ch == 32 || ch >= 128)
                << "the strip is artwork: (" << column << ", " << row << ")";
            blocks += ch >= 128;
        }
        EXPECT_GT(blocks, 0) << "row " << row << " of the title's strip";
    }
}

}  // namespace
