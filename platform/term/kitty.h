// Pixels as images of the kitty graphics protocol (APC G ... ST): RGB data
// compressed with zlib, sent in base64 chunks, transmitted and placed by id.
// Sending an image again under its id replaces it and its placement, so the
// terminal never holds more than one image per id.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace term {

// Asks whether the terminal takes kitty graphics: one pixel, checked and
// answered but not stored. The answer carries kKittyQueryId.
constexpr uint32_t kKittyQueryId = 31;
constexpr char kKittyQuery[] = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";

class KittyEncoder {
  public:
    // Appends to `out` the commands that show the `width` x `height` pixels at
    // `pixels` (0xFFRRGGBB, rows `stride` pixels apart), each as `scale` x
    // `scale` terminal pixels, as image `id` at the cursor's cell, `x_offset`
    // and `y_offset` pixels into it (each smaller than the cell). The cursor
    // stays where it is and the terminal sends no answer.
    void append(const uint32_t* pixels, int stride, int width, int height, int scale, uint32_t id,
                int x_offset, int y_offset, std::string& out);

  private:
    std::vector<uint8_t> rgb_, compressed_;
    std::string keys_;
};

// Appends the command that removes image `id`, its placement and its data.
void append_kitty_delete(uint32_t id, std::string& out);

}  // namespace term
