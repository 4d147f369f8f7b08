// XBin: an 11-byte header, then optionally the 16 colours, the font and the
// cells, these compressed in runs.
//
//   offset  size  field
//   0       5     "XBIN" and the end-of-file mark 26
//   5       2     width in columns, little-endian
//   7       2     height in rows
//   9       1     lines of a font cell
//   10      1     flags: 01 palette, 02 font, 04 compressed, 08 non-blink (iCE
//                 colours), 10 a font of 512 characters
//
// A run starts with a byte whose top two bits say what repeats in it and whose
// low six bits hold its length less one (1 to 64 cells): 00 nothing (a
// character and an attribute for each cell), 40 the character (one character,
// then an attribute for each cell), 80 the attribute (one attribute, then a
// character for each cell), C0 both (one character and one attribute).
#include <cstring>

#include "platform/art/formats.h"

namespace art {

namespace {

constexpr size_t kHeaderBytes = 11;
constexpr uint8_t kHasPalette = 0x01;
constexpr uint8_t kHasFont = 0x02;
constexpr uint8_t kCompressed = 0x04;
constexpr uint8_t kNonBlink = 0x08;
constexpr uint8_t kFont512 = 0x10;

constexpr uint8_t kRunNone = 0x00;
constexpr uint8_t kRunCharacter = 0x40;
constexpr uint8_t kRunAttribute = 0x80;
constexpr uint8_t kRunBoth = 0xC0;
constexpr int kLongestRun = 64;

[[noreturn]] void ends_early(const Picture& picture, size_t cells_read, const char* where) {
    const int cell = static_cast<int>(cells_read);
    throw FormatError{std::string("the file ends inside ") + where, cell / picture.columns + 1,
                      cell % picture.columns + 1};
}

// Cells of one row from `at` on that hold the same as the cell at `at`: both
// bytes (offset 0 and 1 compared), or only the character or the attribute.
int run_length(const uint8_t* cells, int at, int end, bool character, bool attribute) {
    int n = 1;
    while (at + n < end && n < kLongestRun &&
           (!character || cells[2 * (at + n)] == cells[2 * at]) &&
           (!attribute || cells[2 * (at + n) + 1] == cells[2 * at + 1])) {
        ++n;
    }
    return n;
}

// Where a run of repeats pays: two equal cells, or three with one byte equal.
bool repeat_starts(const uint8_t* cells, int at, int end) {
    return run_length(cells, at, end, true, true) >= 2 ||
           run_length(cells, at, end, true, false) >= 3 ||
           run_length(cells, at, end, false, true) >= 3;
}

// Runs never cross the end of a row, as the format's own writers do.
void compress_row(const uint8_t* cells, int first, int end, std::vector<uint8_t>& out) {
    int at = first;
    while (at < end) {
        const int both = run_length(cells, at, end, true, true);
        const int same_character = run_length(cells, at, end, true, false);
        const int same_attribute = run_length(cells, at, end, false, true);
        if (both >= 2) {
            out.insert(out.end(), {static_cast<uint8_t>(kRunBoth | (both - 1)), cells[2 * at],
                                   cells[2 * at + 1]});
            at += both;
        } else if (same_character >= 3 && same_character >= same_attribute) {
            out.push_back(static_cast<uint8_t>(kRunCharacter | (same_character - 1)));
            out.push_back(cells[2 * at]);
            for (int i = 0; i < same_character; ++i) out.push_back(cells[2 * (at + i) + 1]);
            at += same_character;
        } else if (same_attribute >= 3) {
            out.push_back(static_cast<uint8_t>(kRunAttribute | (same_attribute - 1)));
            out.push_back(cells[2 * at + 1]);
            for (int i = 0; i < same_attribute; ++i) out.push_back(cells[2 * (at + i)]);
            at += same_attribute;
        } else {
            int n = 1;
            while (at + n < end && n < kLongestRun && !repeat_starts(cells, at + n, end)) ++n;
            out.push_back(static_cast<uint8_t>(kRunNone | (n - 1)));
            out.insert(out.end(), cells + 2 * at, cells + 2 * (at + n));
            at += n;
        }
    }
}

// The page grows with the runs read, so that a short file cannot ask for more
// than its runs hold.
void expand(const std::vector<uint8_t>& bytes, size_t offset, Picture& picture) {
    const size_t cells = static_cast<size_t>(picture.columns) * picture.rows;
    size_t done = 0;
    const auto next = [&]() {
        if (offset == bytes.size()) ends_early(picture, done, "its compressed cells");
        return bytes[offset++];
    };
    while (done < cells) {
        const uint8_t head = next();
        const uint8_t kind = head & 0xC0;
        int count = (head & 0x3F) + 1;
        const int fixed_character = kind == kRunCharacter || kind == kRunBoth ? next() : -1;
        const int fixed_attribute = kind == kRunAttribute || kind == kRunBoth ? next() : -1;
        // A run that goes past the last row is cut there; the rest is not a cell.
        for (; count > 0 && done < cells; --count, ++done) {
            picture.cells.push_back(fixed_character >= 0 ? static_cast<uint8_t>(fixed_character)
                                                         : next());
            picture.cells.push_back(fixed_attribute >= 0 ? static_cast<uint8_t>(fixed_attribute)
                                                         : next());
        }
    }
}

}  // namespace

Picture read_xbin(const std::vector<uint8_t>& bytes, PageLimit limit) {
    if (bytes.size() < kHeaderBytes || std::memcmp(bytes.data(), "XBIN\x1A", 5) != 0) {
        throw FormatError{"no XBin header"};
    }
    Picture picture;
    picture.columns = bytes[5] | bytes[6] << 8;
    picture.rows = bytes[7] | bytes[8] << 8;
    const int font_lines = bytes[9];
    const uint8_t flags = bytes[10];
    if (picture.columns == 0 && picture.rows != 0) throw FormatError{"a width of 0 columns"};
    check_page(picture.columns, picture.rows, limit);
    if ((flags & kHasFont) != 0 && (flags & kFont512) != 0) {
        throw FormatError{"a font of 512 characters is not supported: the adapter shows 256"};
    }
    if (font_lines != kFontLines) {
        throw FormatError{"a font of " + std::to_string(font_lines) +
                          " lines is not supported: the cells of mode 3 have 16"};
    }
    picture.ice_colours = (flags & kNonBlink) != 0;
    size_t offset = kHeaderBytes;
    if ((flags & kHasPalette) != 0) {
        if (bytes.size() < offset + kPaletteBytes)
            throw FormatError{"the file ends in its palette"};
        std::array<uint8_t, kPaletteBytes> palette;
        for (int i = 0; i < kPaletteBytes; ++i) palette[i] = bytes[offset + i] & 0x3F;
        picture.palette = palette;
        offset += kPaletteBytes;
    }
    if ((flags & kHasFont) != 0) {
        if (bytes.size() < offset + kFontBytes) throw FormatError{"the file ends in its font"};
        picture.font.assign(bytes.begin() + offset, bytes.begin() + offset + kFontBytes);
        offset += kFontBytes;
    }
    const size_t cells = static_cast<size_t>(picture.columns) * picture.rows;
    if ((flags & kCompressed) != 0) {
        expand(bytes, offset, picture);
    } else {
        if (bytes.size() - offset < cells * 2)
            ends_early(picture, (bytes.size() - offset) / 2, "its cells");
        picture.cells.assign(bytes.begin() + offset, bytes.begin() + offset + cells * 2);
    }
    return picture;
}

std::vector<uint8_t> write_xbin(const Picture& picture) {
    if (picture.columns > 0xFFFF || picture.rows > 0xFFFF) {
        throw FormatError{"an XBin holds at most 65535 columns and rows"};
    }
    if (!picture.font.empty() && picture.font.size() != kFontBytes) {
        throw FormatError{"an XBin font here has 256 shapes of 16 lines"};
    }
    const uint8_t flags = static_cast<uint8_t>((picture.palette ? kHasPalette : 0) |
                                               (picture.font.empty() ? 0 : kHasFont) | kCompressed |
                                               (picture.ice_colours ? kNonBlink : 0));
    const uint8_t header[kHeaderBytes] = {'X',
                                          'B',
                                          'I',
                                          'N',
                                          0x1A,
                                          static_cast<uint8_t>(picture.columns),
                                          static_cast<uint8_t>(picture.columns >> 8),
                                          static_cast<uint8_t>(picture.rows),
                                          static_cast<uint8_t>(picture.rows >> 8),
                                          kFontLines,
                                          flags};
    // Byte by byte: GCC 12 at -O2 takes ranges inserted here for overflows.
    std::vector<uint8_t> out(header, header + kHeaderBytes);
    if (picture.palette) {
        for (const uint8_t value : *picture.palette) out.push_back(value);
    }
    for (const uint8_t line : picture.font) out.push_back(line);
    for (int row = 0; row < picture.rows; ++row) {
        compress_row(picture.cells.data(), row * picture.columns, (row + 1) * picture.columns, out);
    }
    return out;
}

}  // namespace art
