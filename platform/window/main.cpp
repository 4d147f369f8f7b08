// zarnreq-vga: the program in an SDL window.
#include <SDL.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/main_sequence.h"
#include "platform/cli/options.h"
#include "platform/files.h"
#include "platform/pc/vga.h"
#include "platform/window/display.h"
#include "platform/window/window_host.h"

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
        return cli::unknown_argument(kProgram, argv[i]);
    }
    // A write past the file size limit is a short write, which the file layer
    // reports as 101, rather than the end of the process.
    std::signal(SIGXFSZ, SIG_IGN);
    const bool driver_asked = set_in_environment("SDL_VIDEODRIVER");
    const bool no_display =
        !set_in_environment("DISPLAY") && !set_in_environment("WAYLAND_DISPLAY");
    if (!driver_asked && no_display) return say_no_display();
    // The display runs while SDL opens the window, as a PC's monitor ran
    // before a program started: the first frame comes at the first retrace
    // after the window is there, not a whole wait for one after it.
    window::start_clock();
    if (!window::open_display()) return 1;
    if (!driver_asked && shows_nothing(SDL_GetCurrentVideoDriver())) {
        window::close_display();
        return say_no_display();
    }
    set_program_folders(cli::executable_folder(), cli::data_folder());
    pc::set_mode3();
    run_program();
}
