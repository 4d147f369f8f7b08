// The emulated VGA in 80x25 colour text mode: text page, colour table (DAC),
// attribute palette, cursor and character generator. Front ends read this state
// to draw a frame; the program reaches it only through ports (ports.h) and the
// BIOS.
#pragma once
#include <cstdint>

namespace pc {

constexpr int kColumns = 80;
constexpr int kRows = 25;
constexpr int kTextPageBytes = kColumns * kRows * 2;
constexpr int kCellLines = 16;

struct Vga {
    uint8_t text[kTextPageBytes];  // B800:0000
    uint8_t dac[256][3];           // 6-bit red, green, blue
    uint8_t dac_read_index, dac_read_component;
    uint8_t dac_write_index, dac_write_component;
    uint8_t attribute_palette[16];               // DAC entry shown for each text colour
    uint8_t cursor_column, cursor_row;           // 0-based
    uint8_t cursor_start_line, cursor_end_line;  // CRTC registers 0Ah, 0Bh
    uint8_t font[256][kCellLines];  // character generator block 0, the one mode 3 shows
    bool blink_enabled;             // attribute bit 7 blinks
};

extern Vga vga;

// Mode 3: the adapter's own font, colours and attribute palette, a cleared page
// (blanks in 0x07), cursor at the top left with the BIOS's default shape.
void set_mode3();

// The DAC's ports.
void dac_set_read_index(uint8_t index);
void dac_set_write_index(uint8_t index);
void dac_write_data(uint8_t value);
uint8_t dac_read_data();

// 6-bit DAC value to the 8-bit intensity a display shows.
constexpr uint8_t dac_to_8bit(uint8_t v) {
    return static_cast<uint8_t>((v << 2) | (v >> 4));
}

// The colour text colour 0-15 shows as, 0xRRGGBB, through the attribute
// palette and the DAC.
constexpr uint32_t text_colour_rgb(const Vga& state, int colour) {
    const uint8_t* rgb = state.dac[state.attribute_palette[colour & 0x0F]];
    return uint32_t{dac_to_8bit(rgb[0])} << 16 | uint32_t{dac_to_8bit(rgb[1])} << 8 |
           dac_to_8bit(rgb[2]);
}

// Blinking text shows in the first 16 frames of every 32, the cursor twice as
// fast, in the first 8 of every 16; frame 0 counts as the first.
constexpr uint64_t kBlinkFrames = 16;
constexpr uint64_t kCursorBlinkFrames = 8;
constexpr bool blink_on(uint64_t frame) {
    return (frame / kBlinkFrames) % 2 == 0;
}
constexpr bool cursor_blink_on(uint64_t frame) {
    return (frame / kCursorBlinkFrames) % 2 == 0;
}

// The text colours (0-15) a cell of `attribute` shows. With blinking enabled,
// bit 7 blinks and the background has only colours 0-7; a blinking cell in
// the off phase shows its background only.
struct ShownColours {
    uint8_t foreground, background;
};
constexpr ShownColours shown_colours(uint8_t attribute, bool blink_enabled, bool blink_shows) {
    const auto background =
        static_cast<uint8_t>(blink_enabled ? (attribute >> 4) & 0x07 : attribute >> 4);
    const bool hidden = blink_enabled && (attribute & 0x80) != 0 && !blink_shows;
    return {hidden ? background : static_cast<uint8_t>(attribute & 0x0F), background};
}

// A cell as it shows: its code and its two colours out of `palette` (the 16
// text colours, in whatever form the caller draws them), the blink applied.
struct ShownCell {
    uint8_t code;
    uint32_t foreground, background;
    bool operator==(const ShownCell&) const = default;
};
constexpr ShownCell shown_cell(const uint32_t* palette, uint8_t code, uint8_t attribute,
                               bool blink_enabled, bool blink_shows) {
    const ShownColours shown = shown_colours(attribute, blink_enabled, blink_shows);
    return {code, palette[shown.foreground], palette[shown.background]};
}

// Scan lines (0-15) the cursor covers in `state`, as the CRTC shows it; false
// when hidden. Bit 5 of the start register disables the cursor; a start below
// the end shows nothing on a VGA.
constexpr bool cursor_lines(const Vga& state, int& first, int& last) {
    first = state.cursor_start_line & 0x1F;
    last = state.cursor_end_line & 0x1F;
    if ((state.cursor_start_line & 0x20) != 0 || first > last || first >= kCellLines) return false;
    if (last >= kCellLines) last = kCellLines - 1;
    return true;
}

}  // namespace pc
