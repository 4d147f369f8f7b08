// Decoders of the terminal image sequences the pixel encoders write, for the
// tests: they draw what a terminal would draw from the bytes.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace term_test {

constexpr uint32_t kUntouched = 0x01020304;  // a pixel no image has drawn

// A terminal's pixels: `width` x `height`, cells `cell_width` x
// `cell_height`, every pixel kUntouched to begin with.
struct PixelScreen {
    PixelScreen(int width, int height, int cell_width, int cell_height);
    int width, height, cell_width, cell_height;
    std::vector<uint32_t> pixels;  // 0xRRGGBB
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// What the decoders found wrong or noteworthy in the bytes.
struct DecodeLog {
    std::vector<std::string> errors;
    int images = 0;          // sixel images, or kitty images placed
    int deletes = 0;         // kitty images deleted
    int most_registers = 0;  // the most colour registers one sixel image defined
};

// Applies cursor positions (CSI row;column H), screen clears (CSI 2 J) and
// sixel images to `screen`. Each image paints its set bits at the cursor's
// cell, in 1:1 pixels, with its colours in percent converted back to 8 bits.
DecodeLog decode_sixel(const std::string& bytes, PixelScreen& screen);

// The same for the kitty graphics protocol: images transmitted and placed
// (a=T with a PNG in base64 chunks) and deleted by id; a placement draws
// the image at the cursor's cell plus its X and Y offsets. The terminal keeps
// its images from one call of feed to the next; draw puts those it shows on
// a screen. Images replaced without being deleted first are logged as errors;
// an empty last chunk (m=0,q=2) ends a transmission cut short, showing nothing.
class KittyTerminal {
  public:
    KittyTerminal(int cell_width, int cell_height)
        : cell_width_(cell_width), cell_height_(cell_height) {}
    void feed(const std::string& bytes, DecodeLog& log);
    void draw(PixelScreen& screen, DecodeLog& log) const;

  private:
    struct Image {
        int x, y, width, height;
        std::vector<uint8_t> rgb;
    };
    int cell_width_, cell_height_;
    int column_ = 0, row_ = 0;
    std::map<uint32_t, Image> images_;
    std::map<std::string, std::string> keys_;  // of the transmission under way
    std::string data_;
    bool transmitting_ = false;
};

}  // namespace term_test
