// The small pieces that every writer of escape sequences on the link shares:
// decimal numbers, base64, the OSC 4 palette set and query, the distance of
// two colours, the order in which ANSI numbers the PC's colours, and the kitty
// images' ids and the commands that delete them. Those that write into a
// fixed buffer allocate nothing: frames are built without temporary strings.
#pragma once
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>

namespace term {

// Room for the decimal digits of any 32-bit number.
constexpr size_t kDecimalMax = 10;

// Writes `n` in decimal digits at `out`; returns how many.
inline size_t write_decimal(char* out, uint32_t n) {
    return static_cast<size_t>(std::to_chars(out, out + kDecimalMax, n).ptr - out);
}

template <typename Number>
void append_decimal(std::string& out, Number n) {
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
}

// The characters that base64 gives `count` bytes: four for every three
// begun, padded with '='.
constexpr size_t base64_length(size_t count) {
    return (count + 2) / 3 * 4;
}

// Writes `count` bytes in base64 at `out`; returns base64_length(count).
size_t write_base64(const uint8_t* bytes, size_t count, char* out);
void append_base64(const uint8_t* bytes, size_t count, std::string& out);

// OSC 4: sets palette entry `entry` to `rgb` (0xRRGGBB), or asks for it.
// Terminals answer a query in the form of the set.
constexpr size_t kPaletteSetMax = 24;  // Esc ] 4 ; nnn ; rgb:rr/gg/bb Esc backslash
size_t write_palette_set(char* out, unsigned entry, uint32_t rgb);
constexpr size_t kPaletteQueryMax = 12;  // Esc ] 4 ; nnn ; ? Esc backslash
size_t write_palette_query(char* out, unsigned entry);

// The squared distance of two 0xRRGGBB colours.
constexpr int colour_distance(uint32_t a, uint32_t b) {
    int sum = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        sum += d * d;
    }
    return sum;
}

// PC text colour 0-15 as ANSI numbers it: the colour of SGR 30 + (n & 7), made
// bright by SGR 1 when n is 8 or more; xterm's palette index of that colour.
// The PC has blue in bit 0 and red in bit 2, ANSI the other way round, so the
// order is its own inverse.
constexpr uint8_t ansi_colour(uint8_t pc_colour) {
    return static_cast<uint8_t>((pc_colour & 0xA) | (pc_colour & 1) << 2 | (pc_colour & 4) >> 2);
}

// The id under which the kitty protocol holds the image of cell row `row`.
constexpr uint32_t kitty_row_id(int row) {
    return 0x5A520001u + static_cast<uint32_t>(row);
}

// Appends the command that removes the kitty image `id`, its placement and
// its data, asking for no answer.
void append_kitty_delete(uint32_t id, std::string& out);

// Appends the commands that delete every row's kitty image.
void append_kitty_clear(std::string& out);

}  // namespace term
