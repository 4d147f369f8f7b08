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
constexpr int kBlinkFrames = 16;  // the cursor and blinking text: 16 frames on, 16 off

// True in the frames where blinking text and the cursor show: the first 16 of
// every 32, counting frame 0 as the first.
constexpr bool blink_on(uint64_t frame) {
    return (frame / kBlinkFrames) % 2 == 0;
}

// The colour a monitor shows for text colour 0-15 through the attribute
// palette and the DAC.
uint32_t text_colour(const pc::Vga& vga, int colour);

// Draws the whole frame `frame` of `vga` into kWidth * kHeight pixels. Reads
// everything from `vga` each time, as the font and the DAC may change between
// any two frames.
void render_frame(const pc::Vga& vga, uint64_t frame, uint32_t* pixels);

}  // namespace render
