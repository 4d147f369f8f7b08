// The SDL window that shows the emulated VGA: 720x400 pixels from the renderer,
// stretched to 4:3 with sharp (nearest) scaling, resizable, full screen on
// request. Frames are shown when the emulated display presents them, never
// paced by the host's vertical sync.
//
// With a graphics card the frame goes into a streaming texture that SDL's
// renderer scales. Where OpenGL only runs on the processor (no GPU at all, or
// llvmpipe, as under Xvfb), that costs most of a core, so the frame is scaled
// here instead, by repeating rows and columns straight into the window's
// surface. Only a frame that differs from the one shown is drawn. Setting
// SDL_RENDER_DRIVER picks SDL's renderer of that name in every case.
#pragma once
#include <cstdint>

#include "platform/pc/vga.h"
#include "platform/render/render.h"

namespace window {

// The window's size at start: the 720 dots of a line at the height that gives 4:3.
constexpr int kStartWidth = 720;
constexpr int kStartHeight = render::kHeightAt4By3;

// Opens the window; false when SDL cannot, with its message on standard error.
bool open_display();
void close_display();

// True when SDL's renderer draws; false when frames go straight to the surface.
bool uses_sdl_renderer();

// Draws frame `frame` of `vga` into the window's back buffer; false, with
// nothing drawn, when the window already shows what it would show.
// show_frame then puts a drawn frame on the screen.
bool draw_frame(const pc::Vga& vga, uint64_t frame);
void show_frame();

// The next frame is drawn whatever it shows: the window was uncovered,
// resized or switched to full screen.
void invalidate();

void toggle_fullscreen();

// The window's bell: a brief flash through the window manager.
void flash();

// The window's back buffer as 0xFFRRGGBB, its size as output_size gives it.
// False when SDL cannot read it.
void output_size(int& width, int& height);
bool read_back(uint32_t* pixels, int width, int height);

}  // namespace window
