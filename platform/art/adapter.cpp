/*
 * Copies the state of an emulated VGA into a Picture that owns its cells, palette and font, so
 * later changes to the adapter do not reach it.
 */
#include "platform/art/adapter.h"

namespace art {

Picture picture_of(const pc::Vga& vga) {
    Picture picture;
    picture.columns = pc::kColumns;
    picture.rows = pc::kRows;
    picture.cells.assign(vga.text, vga.text + pc::kTextPageBytes);
    picture.ice_colours = !vga.blink_enabled;
    std::array<uint8_t, kPaletteBytes> palette;
    for (int colour = 0; colour < 16; ++colour) {
        for (int c = 0; c < 3; ++c) {
            palette[colour * 3 + c] = vga.dac[vga.attribute_palette[colour]][c];
        }
    }
    picture.palette = palette;
    // The font is one contiguous array, so a single range copies it whole.
    picture.font.assign(&vga.font[0][0], &vga.font[0][0] + sizeof vga.font);
    return picture;
}

}  // namespace art
