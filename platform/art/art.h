// The file formats of the art scene for pictures of text cells: XBin (.xb),
// BinaryText (.bin) and ANSI (.ans), each read and written with a SAUCE
// record. The headless runner exports frames with it, and the picture
// compiler imports and converts pictures with it. Not part of the program.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace art {

constexpr int kFontLines = 16;  // scan lines of the 8x16 cells of mode 3
constexpr int kFontBytes = 256 * kFontLines;
constexpr int kPaletteBytes = 16 * 3;  // 16 colours, 6-bit red, green, blue

// A page of text cells, as the adapter holds it: row-major, each cell its
// character code (code page 437), then its attribute byte.
struct Picture {
    int columns = 80;
    int rows = 0;
    std::vector<uint8_t> cells;  // rows * columns * 2 bytes
    // Attribute bit 7 gives a bright background instead of blinking, which
    // the scene calls iCE colours. Mode 3 blinks.
    bool ice_colours = false;
    // The 16 text colours; none means the standard VGA colours.
    std::optional<std::array<uint8_t, kPaletteBytes>> palette;
    // 256 shapes of kFontLines lines, bit 7 the leftmost dot; empty means the
    // viewer's own VGA font.
    std::vector<uint8_t> font;
};

// What SAUCE says about a file beyond its data: who and when, and the record's
// fields for the data's type. Texts are at most 35 (title) and 20 (author,
// group) characters; the date is CCYYMMDD.
struct Sauce {
    std::string title, author, group, date;
    uint8_t data_type = 0, file_type = 0;
    uint16_t tinfo[4] = {};
    uint8_t flags = 0;
    std::string font_name;  // TInfoS
    std::vector<std::string> comments;
};

enum class Format { xbin, binary_text, ansi };

// The format a file name's extension names (.xb, .bin, .ans in any case).
std::optional<Format> format_of(const std::string& path);
const char* extension_of(Format format);

// A file that cannot be read as a picture: `row` and `column` (from 1) name the
// cell where the reader stopped, or are 0 when the fault is in the header.
struct FormatError {
    std::string message;
    int row = 0, column = 0;
};

struct ReadResult {
    Picture picture;
    std::optional<Sauce> sauce;
};

// The largest page a reader builds. A file whose header, size or cursor moves
// ask for more is refused before its cells grow, so that a small file (an
// XBin of long compressed runs) cannot cost a page of gigabytes. The default
// is what an XBin header can say.
struct PageLimit {
    int columns = 0xFFFF, rows = 0xFFFF;
};

// Reads a whole file's bytes. Throws FormatError.
ReadResult read(Format format, std::vector<uint8_t> bytes, PageLimit limit = {});

// The labels a written SAUCE record carries; the writer fills in the fields of
// the format itself (type, size, width, flags, font name).
struct Labels {
    std::string title, author, group, date;
};

// Who the pictures are by, as the program's credits name him and his group:
// the author and group of the files the tools write.
constexpr const char* kArtist = "vexmoor";
constexpr const char* kGroup = "zarn";

// The file's bytes, its SAUCE record included. A cell the format cannot carry
// exactly is written as near as it can be, and `notes` says which; the call
// throws FormatError for a picture the format cannot hold at all.
std::vector<uint8_t> write(Format format, const Picture& picture, const Labels& labels,
                           std::vector<std::string>& notes);

// Today as a SAUCE date, or the day of SOURCE_DATE_EPOCH when it is set, so
// that a build's files do not change with the day it ran.
std::string sauce_date_today();

}  // namespace art
