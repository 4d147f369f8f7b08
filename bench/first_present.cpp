// Preloaded by window_bench into zarnreq-vga and into DOSBox: notes the time
// (CLOCK_MONOTONIC nanoseconds) of the first frame shown, by any of SDL 2's
// and SDL 1.2's ways of showing one, in the second eight bytes of the file
// named by ZARNREQ_FIRST_PRESENT, which the bench maps too (the first hold
// the time of the exec). It links neither
// SDL: each call goes on to the library the program itself loaded.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <ctime>

namespace {

std::atomic<uint64_t>* first_shown;

__attribute__((constructor)) void map_file() {
    const char* name = std::getenv("ZARNREQ_FIRST_PRESENT");
    if (name == nullptr) return;
    const int fd = open(name, O_RDWR);
    if (fd < 0) return;
    void* shared = mmap(nullptr, 2 * sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (shared != MAP_FAILED) first_shown = static_cast<std::atomic<uint64_t>*>(shared) + 1;
}

void note() {
    if (first_shown == nullptr || first_shown->load() != 0) return;
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    first_shown->store(static_cast<uint64_t>(t.tv_sec) * 1'000'000'000 +
                       static_cast<uint64_t>(t.tv_nsec));
}

template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// The pointers are SDL's own types; only their passing on matters here.
extern "C" {

// SDL 2: a window surface or a renderer.
int SDL_UpdateWindowSurface(void* window) {
    static const auto real = next<int (*)(void*)>("SDL_UpdateWindowSurface");
    const int result = real(window);
    note();
    return result;
}

void SDL_RenderPresent(void* renderer) {
    static const auto real = next<void (*)(void*)>("SDL_RenderPresent");
    real(renderer);
    note();
}

// SDL 1.2: a flip, or the rectangles of a surface, or OpenGL.
int SDL_Flip(void* screen) {
    static const auto real = next<int (*)(void*)>("SDL_Flip");
    const int result = real(screen);
    note();
    return result;
}

void SDL_UpdateRects(void* screen, int count, void* rects) {
    static const auto real = next<void (*)(void*, int, void*)>("SDL_UpdateRects");
    real(screen, count, rects);
    note();
}

void SDL_UpdateRect(void* screen, int32_t x, int32_t y, uint32_t w, uint32_t h) {
    static const auto real =
        next<void (*)(void*, int32_t, int32_t, uint32_t, uint32_t)>("SDL_UpdateRect");
    real(screen, x, y, w, h);
    note();
}

void SDL_GL_SwapBuffers() {
    static const auto real = next<void (*)()>("SDL_GL_SwapBuffers");
    real();
    note();
}
}
