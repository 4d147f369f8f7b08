// The window host: what the emulated PC calls (platform/host.h) when it runs
// in an SDL window on the real clock.
#include "platform/window/window_host.h"

#include <SDL.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/clock/monotonic.h"
#include "platform/host.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/vga.h"
#include "platform/window/display.h"
#include "platform/window/input.h"

namespace {

uint64_t power_on_ns;
window::InputState input_state;

using real_time::monotonic_ns;

void apply(const window::Input& input) {
    switch (input.action) {
        case window::Action::key:
            pc::key_push(input.word);
            break;
        case window::Action::ctrl_break:
            pc::key_break();
            break;
        case window::Action::toggle_fullscreen:
            window::toggle_fullscreen();
            break;
        case window::Action::refused:
            host::bell();
            break;
    }
}

void write_fd(int fd, const char* bytes, size_t count) {
    while (count > 0) {
        const ssize_t written = write(fd, bytes, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        bytes += written;
        count -= static_cast<size_t>(written);
    }
}

}  // namespace

namespace host {

uint64_t now_ns() {
    return monotonic_ns() - power_on_ns;
}
bool clock_is_virtual() {
    return false;
}
void advance_ns(uint64_t) {}

// The emulated PC never asks to sleep past the next retrace, so input waits at
// most one frame; absolute deadlines keep the frame rate exact under load.
void wait_until_ns(uint64_t deadline_ns) {
    pump_input();
    const uint64_t wake = power_on_ns + deadline_ns;
    const timespec until{static_cast<time_t>(wake / 1'000'000'000),
                         static_cast<long>(wake % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
    pump_input();
}

void pump_input() {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        if (event.type == SDL_WINDOWEVENT) window::invalidate();
        const window::Inputs inputs = window::translate_event(event, input_state);
        for (int i = 0; i < inputs.count; ++i) apply(inputs.items[i]);
    }
}

void wait_for_key(uint64_t deadline_ns) {
    wait_until_ns(deadline_ns);
}

void present(const pc::Vga& shown, uint64_t frame) {
    if (window::draw_frame(shown, frame)) window::show_frame();
}

void write_stdout(const char* bytes, size_t count) {
    write_fd(STDOUT_FILENO, bytes, count);
}

void write_stderr(const char* bytes, size_t count) {
    write_fd(STDERR_FILENO, bytes, count);
}

// A window has no bell of its own: it flashes in the window manager instead.
void bell() {
    window::flash();
}

void observe(const Observation&) {}

void exit_process(int status) {
    window::close_display();
    _exit(status);
}

}  // namespace host

void window::start_clock() {
    power_on_ns = monotonic_ns();
}
