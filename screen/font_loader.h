// Loads the program's own character shapes from "broadway.fnt" in the current
// directory into the adapter, for codes 0 to 127.
#pragma once
#include <cstdint>

struct FontTable {
    uint8_t shapes[256][16];  // a byte per scan line, top first; bit 7 is the leftmost dot
};

void load_font_file();
void upload_font(FontTable table, uint8_t block);
