// The VGA adapter's own 8x16 character shapes, in code page 437 order: 16 scan lines
// per code from the top down, bit 7 the leftmost dot. The table is generated at build
// time from the adapter font (ZARNREQ_ADAPTER_FONT) and linked from zr_rom_font.
#pragma once
#include <cstdint>

extern const uint8_t rom_font_8x16[256][16];
