#include "platform/window/display.h"

#include <SDL.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/render/render.h"

namespace window {

namespace {

constexpr int kMaxWidth = 16384;  // widest surface the scaler's column table covers

SDL_Window* sdl_window;
SDL_Renderer* renderer;
SDL_Texture* texture;
uint32_t frame_pixels[render::kWidth * render::kHeight];
// For each column of the scaled picture, the frame's column it shows.
uint16_t source_column[kMaxWidth];
int scaled_for_width = -1, scaled_for_height = -1;
// What the window shows: a frame that would show the same is not drawn.
pc::Vga shown_state;
int shown_phase;  // the text's blink phase, then the cursor's, as two bits
bool shown_valid;

// Whether the blink's phase shows anywhere: a cursor, or blinking text.
bool phase_shows(const pc::Vga& vga) {
    int first = 0, last = 0;
    if (pc::cursor_lines(vga, first, last) && vga.cursor_column < pc::kColumns &&
        vga.cursor_row < pc::kRows) {
        return true;
    }
    if (!vga.blink_enabled) return false;
    for (int i = 1; i < pc::kTextPageBytes; i += 2) {
        if ((vga.text[i] & 0x80) != 0) return true;
    }
    return false;
}

// A GPU shows as a render node; without one, OpenGL can only run on the
// processor, and trying it first costs start-up time and memory for nothing.
bool has_render_node() {
    for (int n = 128; n < 136; ++n) {
        char path[32];
        std::snprintf(path, sizeof path, "/dev/dri/renderD%d", n);
        if (access(path, F_OK) == 0) return true;
    }
    return false;
}

bool fail(const char* what) {
    std::fprintf(stderr, "zarnreq-vga: %s: %s\n", what, SDL_GetError());
    return false;
}

// OpenGL that runs on the processor rather than on a graphics card.
bool renders_on_processor(SDL_Renderer* candidate) {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(candidate, &info) != 0) return true;
    if ((info.flags & SDL_RENDERER_SOFTWARE) != 0) return true;
    if (std::strncmp(info.name, "opengl", 6) != 0) return false;
    using GetString = const unsigned char* (*)(unsigned);
    constexpr unsigned kGlRenderer = 0x1F01;
    const auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const auto* name =
        get_string != nullptr ? reinterpret_cast<const char*>(get_string(kGlRenderer)) : nullptr;
    if (name == nullptr) return true;
    constexpr const char* kOnProcessor[] = {"llvmpipe", "softpipe", "Software Rasterizer",
                                            "swrast"};
    for (const char* software : kOnProcessor) {
        if (std::strstr(name, software) != nullptr) return true;
    }
    return false;
}

bool open_renderer(Uint32 flags) {
    renderer = SDL_CreateRenderer(sdl_window, -1, flags);
    if (renderer == nullptr) return fail("cannot draw in the window");
    SDL_RenderSetLogicalSize(renderer, kStartWidth, kStartHeight);
    texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                render::kWidth, render::kHeight);
    if (texture == nullptr) return fail("cannot make the frame texture");
    return true;
}

// The window's surface holds 32-bit pixels with red, green and blue where the
// renderer puts them.
bool surface_takes_frames() {
    SDL_Surface* surface = SDL_GetWindowSurface(sdl_window);
    return surface != nullptr && (surface->format->format == SDL_PIXELFORMAT_RGB888 ||
                                  surface->format->format == SDL_PIXELFORMAT_ARGB8888);
}

// The largest 4:3 rectangle in the middle of a width x height surface.
SDL_Rect picture_rectangle(int width, int height) {
    SDL_Rect r{0, 0, width, height};
    if (width * 3 > height * 4) {
        r.w = height * 4 / 3;
    } else {
        r.h = width * 3 / 4;
    }
    r.x = (width - r.w) / 2;
    r.y = (height - r.h) / 2;
    return r;
}

// Nearest-pixel scaling into the surface: each row of the picture is the
// frame's row under its centre, and repeats the row above when that is the same.
void draw_to_surface(SDL_Surface* surface) {
    const SDL_Rect picture = picture_rectangle(surface->w, surface->h);
    if (surface->w != scaled_for_width || surface->h != scaled_for_height) {
        SDL_FillRect(surface, nullptr, 0);
        for (int x = 0; x < picture.w && x < kMaxWidth; ++x) {
            source_column[x] =
                static_cast<uint16_t>((2 * x + 1) * render::kWidth / (2 * picture.w));
        }
        scaled_for_width = surface->w;
        scaled_for_height = surface->h;
    }
    const int width = picture.w < kMaxWidth ? picture.w : kMaxWidth;
    auto* base = static_cast<uint8_t*>(surface->pixels);
    int previous_row = -1;
    const uint32_t* previous = nullptr;
    for (int y = 0; y < picture.h; ++y) {
        auto* out =
            reinterpret_cast<uint32_t*>(base + (picture.y + y) * surface->pitch) + picture.x;
        const int row = render::line_under_row(y, picture.h);
        if (row == previous_row) {
            std::memcpy(out, previous, width * sizeof out[0]);
        } else if (width == render::kWidth) {
            std::memcpy(out, frame_pixels + row * render::kWidth, width * sizeof out[0]);
        } else {
            const uint32_t* in = frame_pixels + row * render::kWidth;
            for (int x = 0; x < width; ++x) out[x] = in[source_column[x]];
        }
        previous_row = row;
        previous = out;
    }
}

}  // namespace

bool open_display() {
    // Drawn straight into the surface, frames need no OpenGL behind it.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return fail("cannot start SDL video");
    sdl_window = SDL_CreateWindow("zarnreq", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                  kStartWidth, kStartHeight, SDL_WINDOW_RESIZABLE);
    if (sdl_window == nullptr) return fail("cannot open the window");
    SDL_StartTextInput();
    scaled_for_width = scaled_for_height = -1;
    invalidate();

    if (SDL_GetHint(SDL_HINT_RENDER_DRIVER) != nullptr) return open_renderer(0);
    if (!has_render_node()) return surface_takes_frames() || open_renderer(SDL_RENDERER_SOFTWARE);
    renderer = SDL_CreateRenderer(sdl_window, -1, SDL_RENDERER_ACCELERATED);
    if (renderer != nullptr && !renders_on_processor(renderer)) {
        SDL_DestroyRenderer(renderer);
        return open_renderer(SDL_RENDERER_ACCELERATED);
    }
    if (renderer != nullptr) SDL_DestroyRenderer(renderer);
    renderer = nullptr;
    return surface_takes_frames() || open_renderer(SDL_RENDERER_SOFTWARE);
}

void close_display() {
    if (texture != nullptr) SDL_DestroyTexture(texture);
    if (renderer != nullptr) SDL_DestroyRenderer(renderer);
    if (sdl_window != nullptr) SDL_DestroyWindow(sdl_window);
    texture = nullptr;
    renderer = nullptr;
    sdl_window = nullptr;
    SDL_Quit();
}

bool uses_sdl_renderer() {
    return renderer != nullptr;
}

void invalidate() {
    shown_valid = false;
}

bool draw_frame(const pc::Vga& vga, uint64_t frame) {
    const int phase = int{pc::blink_on(frame)} << 1 | int{pc::cursor_blink_on(frame)};
    if (shown_valid && std::memcmp(&vga, &shown_state, sizeof vga) == 0 &&
        (phase == shown_phase || !phase_shows(vga))) {
        return false;
    }
    shown_state = vga;
    shown_phase = phase;
    shown_valid = true;
    if (renderer == nullptr) {
        SDL_Surface* surface = SDL_GetWindowSurface(sdl_window);
        if (surface == nullptr) return false;
        render::render_frame(vga, frame, frame_pixels);
        if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
        draw_to_surface(surface);
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        return true;
    }
    void* locked = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture, nullptr, &locked, &pitch) == 0 &&
        pitch == render::kWidth * static_cast<int>(sizeof(uint32_t))) {
        render::render_frame(vga, frame, static_cast<uint32_t*>(locked));
        SDL_UnlockTexture(texture);
    } else {
        if (locked != nullptr) SDL_UnlockTexture(texture);
        render::render_frame(vga, frame, frame_pixels);
        SDL_UpdateTexture(texture, nullptr, frame_pixels, render::kWidth * sizeof frame_pixels[0]);
    }
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    return true;
}

void show_frame() {
    if (renderer != nullptr) {
        SDL_RenderPresent(renderer);
    } else {
        SDL_UpdateWindowSurface(sdl_window);
    }
}

void toggle_fullscreen() {
    const bool full = (SDL_GetWindowFlags(sdl_window) & SDL_WINDOW_FULLSCREEN) != 0;
    SDL_SetWindowFullscreen(sdl_window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    invalidate();
}

void flash() {
    SDL_FlashWindow(sdl_window, SDL_FLASH_BRIEFLY);
}

void output_size(int& width, int& height) {
    if (renderer != nullptr) {
        SDL_GetRendererOutputSize(renderer, &width, &height);
    } else {
        SDL_Surface* surface = SDL_GetWindowSurface(sdl_window);
        width = surface != nullptr ? surface->w : 0;
        height = surface != nullptr ? surface->h : 0;
    }
}

bool read_back(uint32_t* out, int width, int height) {
    const SDL_Rect all{0, 0, width, height};
    if (renderer == nullptr) {
        SDL_Surface* surface = SDL_GetWindowSurface(sdl_window);
        if (surface == nullptr || surface->w != width || surface->h != height) return false;
        for (int y = 0; y < height; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(
                static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch);
            // The surface may leave the top byte unset; the renderer's pixels are opaque.
            for (int x = 0; x < width; ++x) out[y * width + x] = row[x] | 0xFF000000u;
        }
        return true;
    }
    // The logical size sets a viewport; reading the whole output needs it
    // lifted for the moment.
    SDL_RenderSetLogicalSize(renderer, 0, 0);
    SDL_RenderSetViewport(renderer, nullptr);
    const bool read = SDL_RenderReadPixels(renderer, &all, SDL_PIXELFORMAT_ARGB8888, out,
                                           width * static_cast<int>(sizeof out[0])) == 0;
    SDL_RenderSetLogicalSize(renderer, kStartWidth, kStartHeight);
    return read;
}

}  // namespace window
