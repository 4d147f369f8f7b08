// The picture an emulated adapter shows, for exporting a frame.
#pragma once
#include "platform/art/art.h"
#include "platform/pc/vga.h"

namespace art {

// The text page, the 16 colours the text shows (DAC entries through the
// attribute palette), the character generator as the font, and whether bit 7
// blinks.
Picture picture_of(const pc::Vga& vga);

}  // namespace art
