// Pixels as images of the kitty graphics protocol (APC G ... ST), sent in
// base64 chunks, transmitted and placed by id. Sending an image again under
// its id replaces it and its placement; the old one is deleted first, as
// kitty otherwise keeps its data until its storage is full and then drops
// the images least recently sent, so the terminal holds one image per id.
//
// An image goes as a PNG with a palette of the colours it uses (4 bits a
// pixel for the adapter's 16 colours), compressed by zlib at its fastest:
// exact colours, and a sixth of the data that RGB would give zlib to
// compress, which keeps whole frames at 2x quick to encode.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/link/reserved.h"
#include "platform/link/scaled_band.h"

namespace term {

// Memory for libpng and zlib, reused by every image.
struct PngArena {
    explicit PngArena(size_t size) : bytes(size) {}
    Reserved<uint8_t> bytes;
    size_t used = 0;
};

class KittyEncoder {
  public:
    KittyEncoder();

    // Appends to `out` the commands that show `band` of the `width` pixels
    // wide frame at `pixels` (0xFFRRGGBB, rows `stride` pixels apart) as
    // image `id` at the cursor's cell, `x_offset` and `y_offset` pixels into
    // it (each smaller than the cell). The cursor stays where it is and the
    // terminal sends no answer.
    void append(const uint32_t* pixels, int stride, int width, const ScaledBand& band, uint32_t id,
                int x_offset, int y_offset, std::string& out);

  private:
    std::vector<uint8_t> indices_, line_, png_;
    PngArena arena_;
    std::string keys_;
};

}  // namespace term
