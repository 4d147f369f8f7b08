// Pixels from the emulated VGA's state: what a monitor shows of mode 3 in one
// frame, for the window and for PNG screenshots.
//
// A frame is kWidth x kHeight pixels, row-major from the top left, each pixel
// 0xFFRRGGBB in a uint32_t (SDL_PIXELFORMAT_ARGB8888).
#pragma once
#include <cstdint>

#include "platform/pc/vga.h"

namespace render {

constexpr int kCellWidth = 9;  // dots per character clock in 80x25 text
constexpr int kWidth = pc::kColumns * kCellWidth;
constexpr int kHeight = pc::kRows * pc::kCellLines;

// Draws the whole frame `frame` of `vga` into kWidth * kHeight pixels. Reads
// everything from `vga` each time, as the font and the DAC may change between
// any two frames.
void render_frame(const pc::Vga& vga, uint64_t frame, uint32_t* pixels);

}  // namespace render
