// The SDL window on SDL's offscreen driver: what it shows is the renderer's
// frame, whichever way it draws; SDL input arrives as BIOS keystrokes, each key
// once; and zarnreq-vga ends as after Ctrl-Break when it is asked to close.
#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bitset>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/pc/keys.h"
#include "platform/render/render.h"
#include "platform/window/display.h"
#include "platform/window/input.h"
#include "tests/support/temp_folder.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// The OpenGL libraries that SDL loads to probe for a graphics card keep some
// allocations after they are unloaded; they are not ours to free.
struct ForeignAllocations {
#if defined(__SANITIZE_ADDRESS__)
    ForeignAllocations() {
        __lsan_disable();
    }
    ~ForeignAllocations() {
        __lsan_enable();
    }
#endif
};

// A busy adapter state: varied codes, attributes, shapes and colours.
pc::Vga busy_state() {
    pc::Vga vga;
    std::memset(&vga, 0, sizeof vga);
    for (int i = 0; i < pc::kTextPageBytes; ++i) vga.text[i] = static_cast<uint8_t>(i * 131 + 7);
    for (int code = 0; code < 256; ++code) {
        for (int line = 0; line < 16; ++line)
            vga.font[code][line] = static_cast<uint8_t>(code * 37 + line * 11);
    }
    for (int entry = 0; entry < 256; ++entry) {
        for (int c = 0; c < 3; ++c)
            vga.dac[entry][c] = static_cast<uint8_t>((entry * 7 + c * 23) & 0x3F);
    }
    for (int n = 0; n < 16; ++n) vga.attribute_palette[n] = static_cast<uint8_t>(n * 3);
    vga.cursor_column = 5;
    vga.cursor_row = 3;
    vga.cursor_start_line = 13;
    vga.cursor_end_line = 14;
    vga.blink_enabled = true;
    return vga;
}

// True when the window's rows are the frame's rows in order, each exactly, the
// picture's 400 lines stretched to the window's height with none left out.
bool shows_frame(const std::vector<uint32_t>& window, int height,
                 const std::vector<uint32_t>& frame) {
    const auto same = [&](int y, int row) {
        return std::memcmp(&window[y * render::kWidth], &frame[row * render::kWidth],
                           render::kWidth * sizeof(uint32_t)) == 0;
    };
    std::bitset<render::kHeight> possible;  // frame rows that window row y can be
    possible[0] = same(0, 0);
    for (int y = 1; y < height; ++y) {
        std::bitset<render::kHeight> next;
        for (int row = 0; row < render::kHeight; ++row) {
            if (!possible[row]) continue;
            if (same(y, row)) next[row] = true;
            if (row + 1 < render::kHeight && same(y, row + 1)) next[row + 1] = true;
        }
        possible = next;
    }
    return possible[render::kHeight - 1];
}

TEST(Window, ShowsTheRenderersFrameStretchedToFourByThree) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    const pc::Vga vga = busy_state();
    std::vector<uint32_t> frame(render::kWidth * render::kHeight);
    render::render_frame(vga, 3, frame.data());

    // SDL's own software renderer when asked for by name; otherwise whatever
    // the window picks on this machine.
    for (const bool named_renderer : {true, false}) {
        if (named_renderer) {
            setenv("SDL_RENDER_DRIVER", "software", 1);
        } else {
            unsetenv("SDL_RENDER_DRIVER");
        }
        [[maybe_unused]] const ForeignAllocations not_ours;
        ASSERT_TRUE(window::open_display());
        if (named_renderer) {
            EXPECT_TRUE(window::uses_sdl_renderer());
        }
        window::draw_frame(vga, 3);
        int width = 0, height = 0;
        window::output_size(width, height);
        ASSERT_EQ(width, window::kStartWidth);
        ASSERT_EQ(height, window::kStartHeight);
        std::vector<uint32_t> shown(static_cast<size_t>(width) * height);
        ASSERT_TRUE(window::read_back(shown.data(), width, height)) << SDL_GetError();
        window::show_frame();
        window::close_display();
        EXPECT_TRUE(shows_frame(shown, height, frame)) << "named renderer: " << named_renderer;
    }
}

// A frame is drawn only when it would show something new: a change in the
// adapter, or the blink's phase where a cursor or blinking text shows it.
TEST(Window, DrawsOnlyFramesThatChanged) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    [[maybe_unused]] const ForeignAllocations not_ours;
    ASSERT_TRUE(window::open_display());
    pc::Vga vga = busy_state();
    pc::Vga still = busy_state();
    still.cursor_start_line = 0x20;                                         // no cursor
    for (int i = 1; i < pc::kTextPageBytes; i += 2) still.text[i] &= 0x7F;  // nothing blinks
    struct Step {
        const char* what;
        const pc::Vga* state;
        uint64_t frame;
        bool drawn;
    };
    pc::Vga faded = vga;
    faded.dac[0][0] ^= 1;
    const Step steps[] = {
        {"the first frame", &vga, 0, true},
        {"the same frame again", &vga, 1, false},
        {"a colour changed", &faded, 2, true},
        {"the blink's off phase with a cursor", &faded, 16, true},
        {"the same phase", &faded, 17, false},
        {"no cursor, nothing blinking", &still, 18, true},
        {"the on phase, which shows nowhere", &still, 32, false},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(window::draw_frame(*step.state, step.frame), step.drawn) << step.what;
    }
    window::invalidate();
    EXPECT_TRUE(window::draw_frame(still, 33)) << "after the window was uncovered";
    window::close_display();
}

SDL_Event key_down(SDL_Keycode key, Uint16 mod = KMOD_NONE) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = key;
    e.key.keysym.mod = mod;
    return e;
}

SDL_Event text(const char* utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
    return e;
}

SDL_Event quit() {
    SDL_Event e{};
    e.type = SDL_QUIT;
    return e;
}

// Inputs as text: "k1E61" a keystroke, "B" Ctrl-Break, "F" full screen, "R" a
// refused character.
std::string translate(const std::vector<SDL_Event>& events) {
    window::InputState state{};
    std::string out;
    for (const SDL_Event& e : events) {
        const window::Inputs inputs = window::translate_event(e, state);
        for (int i = 0; i < inputs.count; ++i) {
            char word[8];
            switch (inputs.items[i].action) {
                case window::Action::key:
                    std::snprintf(word, sizeof word, "k%04X ", inputs.items[i].word);
                    out += word;
                    break;
                case window::Action::ctrl_break:
                    out += "B ";
                    break;
                case window::Action::toggle_fullscreen:
                    out += "F ";
                    break;
                case window::Action::refused:
                    out += "R ";
                    break;
            }
        }
    }
    return out;
}

TEST(WindowInput, EachKeyArrivesOnceAsItsBiosKeystroke) {
    struct Case {
        const char* name;
        std::vector<SDL_Event> events;
        const char* expected;
    };
    const Case cases[] = {
        {"a letter: key down, then its text", {key_down(SDLK_a), text("a")}, "k1E61 "},
        {"shifted", {key_down(SDLK_a, KMOD_LSHIFT), text("A")}, "k1E41 "},
        {"code page 437 from UTF-8",
         {text("\xC3\xA9"), text("\xE2\x96\x91"), text("\xC2\xA0")},
         "k0082 k00B0 k00FF "},
        {"outside code page 437: refused, each once",
         {text("\xE2\x82\xAC"), text("\xF0\x9F\x98\x80"),
          text("\xC3\x98"
               "a")},
         "R R R k1E61 "},
        {"malformed UTF-8 types nothing, and the character after it still types",
         {text("\xC3"
               "a"),
          text("\xC0\xA9")},
         "k1E61 "},
        {"several characters at once", {text("ok!")}, "k186F k256B k0221 "},
        {"keys without text",
         {key_down(SDLK_RETURN), key_down(SDLK_BACKSPACE), key_down(SDLK_ESCAPE),
          key_down(SDLK_TAB), key_down(SDLK_UP), key_down(SDLK_DOWN), key_down(SDLK_F1),
          key_down(SDLK_F12), key_down(SDLK_KP_ENTER), key_down(SDLK_DELETE)},
         "k1C0D k0E08 k011B k0F09 k4800 k5000 k3B00 k8600 k1C0D k5300 "},
        {"keypad with Num Lock, its text dropped once",
         {key_down(SDLK_KP_8, KMOD_NUM), text("8"), key_down(SDLK_8, KMOD_NUM), text("8")},
         "k4838 k0938 "},
        {"keypad without Num Lock", {key_down(SDLK_KP_8), key_down(SDLK_KP_3)}, "k4800 k5100 "},
        {"keypad operators",
         {key_down(SDLK_KP_PLUS), text("+"), key_down(SDLK_KP_DIVIDE), text("/")},
         "k4E2B k352F "},
        {"Ctrl with letters",
         {key_down(SDLK_s, KMOD_LCTRL), key_down(SDLK_f, KMOD_RCTRL)},
         "k1F13 k2106 "},
        {"Ctrl-C, Ctrl-Break and closing the window break",
         {key_down(SDLK_c, KMOD_LCTRL), key_down(SDLK_PAUSE, KMOD_RCTRL), quit()},
         "B B B "},
        {"Alt+Enter is the window's own", {key_down(SDLK_RETURN, KMOD_LALT)}, "F "},
    };
    for (const Case& c : cases) EXPECT_EQ(translate(c.events), c.expected) << c.name;
}

TEST(WindowProgram, ClosingTheWindowEndsTheRunAsCtrlBreakDoes) {
    const test_support::TempFolder folder("window");
    folder.copy_font();
    const std::filesystem::path& directory = folder.directory;
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        if (chdir(directory.c_str()) != 0) _exit(100);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        execl(WINDOW_PROGRAM, WINDOW_PROGRAM, static_cast<char*>(nullptr));
        _exit(101);
    }
    close(out[1]);
    // SDL turns SIGTERM into the same quit event as closing the window.
    sleep(1);
    kill(child, SIGTERM);
    std::string printed;
    char buffer[256];
    while (true) {
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        printed.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 255);
    EXPECT_EQ(printed, "");
}

}  // namespace
