#include "platform/pc/vga.h"

#include <cstring>

#include "platform/pc/rom_font.h"

namespace pc {

Vga vga;

namespace {

// The colours mode 3 loads into DAC entries 0-63: each entry's bits are
// r g b R G B (low intensity in bits 5-3, high in 2-0 of the EGA layout), so
// entry n is built from its bits, with 0x2A for a primary and 0x15 for a
// secondary bit.
void load_mode3_dac() {
    std::memset(vga.dac, 0, sizeof vga.dac);
    for (int n = 0; n < 64; ++n) {
        const int primary[3] = {(n >> 2) & 1, (n >> 1) & 1, n & 1};
        const int secondary[3] = {(n >> 5) & 1, (n >> 4) & 1, (n >> 3) & 1};
        for (int c = 0; c < 3; ++c) {
            vga.dac[n][c] = static_cast<uint8_t>(primary[c] * 0x2A + secondary[c] * 0x15);
        }
    }
}

constexpr uint8_t kMode3AttributePalette[16] = {0,  1,  2,  3,  4,  5,  20, 7,
                                                56, 57, 58, 59, 60, 61, 62, 63};

}  // namespace

void set_mode3() {
    for (int i = 0; i < kTextPageBytes; i += 2) {
        vga.text[i] = ' ';
        vga.text[i + 1] = 0x07;
    }
    load_mode3_dac();
    std::memcpy(vga.attribute_palette, kMode3AttributePalette, sizeof kMode3AttributePalette);
    std::memcpy(vga.font, rom_font_8x16, sizeof vga.font);
    vga.dac_read_index = vga.dac_read_component = 0;
    vga.dac_write_index = vga.dac_write_component = 0;
    vga.cursor_column = vga.cursor_row = 0;
    vga.cursor_start_line = 13;
    vga.cursor_end_line = 14;
    vga.blink_enabled = true;
}

void dac_set_read_index(uint8_t index) {
    vga.dac_read_index = index;
    vga.dac_read_component = 0;
}

void dac_set_write_index(uint8_t index) {
    vga.dac_write_index = index;
    vga.dac_write_component = 0;
}

void dac_write_data(uint8_t value) {
    vga.dac[vga.dac_write_index][vga.dac_write_component] = value & 0x3F;
    if (++vga.dac_write_component == 3) {
        vga.dac_write_component = 0;
        ++vga.dac_write_index;  // wraps from 255 to 0 as the hardware does
    }
}

uint8_t dac_read_data() {
    const uint8_t value = vga.dac[vga.dac_read_index][vga.dac_read_component];
    if (++vga.dac_read_component == 3) {
        vga.dac_read_component = 0;
        ++vga.dac_read_index;
    }
    return value;
}

}  // namespace pc
