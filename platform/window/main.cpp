// zarnreq-vga: the program in an SDL window on the real clock. This file is
// the host the emulated PC calls (platform/host.h) and the program's start.
#include <SDL.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/main_sequence.h"
#include "platform/cli/options.h"
#include "platform/clock/monotonic.h"
#include "platform/files.h"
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

void present(uint64_t frame) {
    if (window::draw_frame(pc::vga, frame)) window::show_frame();
}

void write_stdout(const char* bytes, size_t count) {
    write_fd(STDOUT_FILENO, bytes, count);
}

void write_stderr(const char* bytes, size_t count) {
    write_fd(STDERR_FILENO, bytes, count);
}

// A window has no bell of its own; the refused key simply shows no echo.
void bell() {}

void observe(Observed, uint16_t, uint16_t) {}

void exit_process(int status) {
    window::close_display();
    _exit(status);
}

}  // namespace host

namespace {

constexpr cli::Program kProgram{"zarnreq-vga", R"(usage: zarnreq-vga [--help | --version]

The art request generator in a window that shows the emulated VGA as a
monitor did: 720 x 400 dots at 4:3. Alt+Enter toggles full screen; closing
the window is a Ctrl-Break. It writes zarn.req (code page 437) in the
current folder and looks for broadway.fnt as zarnreq does.

It needs a display. Without one (no DISPLAY or WAYLAND_DISPLAY), it says so
and ends with status 1, unless SDL_VIDEODRIVER names a driver explicitly
(such as offscreen, for tests).

  --help       this text
  --version    the program's version

Exit statuses as for zarnreq: see zarnreq(6).
)"};

// SDL falls back to drivers that show nothing when there is no display; a
// window nobody can see looks like a hang, so they are used only when asked for.
bool shows_nothing(const char* driver) {
    return driver != nullptr &&
           (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

bool set_in_environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

int say_no_display() {
    std::fputs(
        "zarnreq-vga: no display to open a window on (DISPLAY and WAYLAND_DISPLAY are not "
        "set or cannot be reached); set SDL_VIDEODRIVER to choose a video driver "
        "explicitly\n",
        stderr);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (cli::answer_standard_option(kProgram, argv[i])) return 0;
        return cli::usage_error(kProgram, std::string("unknown option: ") + argv[i]);
    }
    // A write past the file size limit is a short write, which the file layer
    // reports as 101, rather than the end of the process.
    std::signal(SIGXFSZ, SIG_IGN);
    const bool driver_asked = set_in_environment("SDL_VIDEODRIVER");
    const bool no_display =
        !set_in_environment("DISPLAY") && !set_in_environment("WAYLAND_DISPLAY");
    if (!driver_asked && no_display) return say_no_display();
    if (!window::open_display()) return 1;
    if (!driver_asked && shows_nothing(SDL_GetCurrentVideoDriver())) {
        window::close_display();
        return say_no_display();
    }
    set_program_folders(cli::executable_folder(), cli::data_folder());
    power_on_ns = monotonic_ns();
    pc::set_mode3();
    run_program();
}
