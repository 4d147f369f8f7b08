// Pixels as a sixel image (DCS q ... ST), for terminals that draw sixel
// graphics at the cursor.
//
// The image defines as colour registers only the colours its pixels use
// (a frame of the adapter shows at most its 16 text colours) and paints every
// pixel in one of them. Zero bits are left transparent, so the rows of the
// last band below the image's height keep what the terminal shows there.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/link/scaled_band.h"

namespace term {

// The most colours one image defines: what the VT340 and xterm in its mode
// offer.
constexpr int kSixelRegisters = 16;

class SixelEncoder {
  public:
    SixelEncoder();

    // Appends to `out` an image of `band` of the `width` pixels wide frame at
    // `pixels` (0xFFRRGGBB, rows `stride` pixels apart). Colours beyond the
    // first kSixelRegisters found are drawn as the nearest of those.
    void append(const uint32_t* pixels, int stride, int width, const ScaledBand& band,
                std::string& out);

  private:
    std::vector<uint8_t> registers_;  // each pixel's colour register
};

}  // namespace term
