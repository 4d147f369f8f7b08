// Preloaded into zarnreq-vga by window_bench: notes the time (CLOCK_MONOTONIC
// nanoseconds) of the first frame shown, by either of SDL's two ways of
// showing one, in the first eight bytes of the file named by
// ZARNREQ_FIRST_PRESENT, which the bench maps too.
#include <SDL.h>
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
    void* shared = mmap(nullptr, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (shared != MAP_FAILED) first_shown = static_cast<std::atomic<uint64_t>*>(shared);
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

extern "C" {

int SDL_UpdateWindowSurface(SDL_Window* window) {
    static const auto real = next<int (*)(SDL_Window*)>("SDL_UpdateWindowSurface");
    const int result = real(window);
    note();
    return result;
}

void SDL_RenderPresent(SDL_Renderer* renderer) {
    static const auto real = next<void (*)(SDL_Renderer*)>("SDL_RenderPresent");
    real(renderer);
    note();
}
}
