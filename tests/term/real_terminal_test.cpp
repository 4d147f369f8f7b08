// zarnreq's pixel frames in real terminals: xterm in its VT340 mode showing
// sixels and kitty showing its own graphics, each on an Xvfb display of its
// own. A screenshot of the terminal's window (xwd) must hold the renderer's
// frame of the title, scaled and in one piece: in kitty pixel for pixel; in
// xterm, whose sixel colours pass through percent (0xAA shows as 0xAB), each
// pixel as the nearest of the 16 text colours. The scroller's row moves and
// is left out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/link/escapes.h"
#include "platform/render/render.h"
#include "tests/support/run_folder.h"

namespace {

constexpr char kTitle[] = "zarnreq-check";

bool on_path(const char* program) {
    const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Xvfb on the first free display, which it names on a pipe; stopped with
// the object.
class XServer {
  public:
    XServer() {
        int names[2];
        if (pipe(names) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(names[0]);
            const std::string fd = std::to_string(names[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1200x24",
                   "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(names[1]);
        char text[16] = {};
        const ssize_t n = read(names[0], text, sizeof text - 1);
        close(names[0]);
        if (n > 0)
            display_ = ":" + std::string(text, static_cast<size_t>(n - (text[n - 1] == '\n')));
    }
    ~XServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& display() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

pid_t start(const std::vector<std::string>& command, const std::string& display,
            const std::filesystem::path& directory) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(directory.c_str()) != 0) _exit(126);
        setenv("DISPLAY", display.c_str(), 1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        std::vector<char*> argv;
        for (const std::string& c : command) argv.push_back(const_cast<char*>(c.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

struct Screenshot {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0xRRGGBB
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

uint32_t big_endian(const std::string& bytes, size_t at) {
    return uint32_t{static_cast<uint8_t>(bytes[at])} << 24 |
           uint32_t{static_cast<uint8_t>(bytes[at + 1])} << 16 |
           uint32_t{static_cast<uint8_t>(bytes[at + 2])} << 8 | static_cast<uint8_t>(bytes[at + 3]);
}

// The window titled kTitle, through xwd: a ZPixmap of 32 bits a pixel.
bool take_screenshot(const std::string& display, const std::filesystem::path& file,
                     Screenshot& shot) {
    const std::string command = "DISPLAY=" + display + " xwd -silent -name " + kTitle + " -out " +
                                file.string() + " 2>/dev/null";
    if (std::system(command.c_str()) != 0) return false;
    std::ifstream in(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (bytes.size() < 100) return false;
    const uint32_t header = big_endian(bytes, 0), bits_per_pixel = big_endian(bytes, 44);
    const uint32_t byte_order = big_endian(bytes, 28), line = big_endian(bytes, 48);
    const uint32_t colours = big_endian(bytes, 76);
    shot.width = static_cast<int>(big_endian(bytes, 16));
    shot.height = static_cast<int>(big_endian(bytes, 20));
    const size_t start = header + colours * 12;
    if (bits_per_pixel != 32 || bytes.size() < start + static_cast<size_t>(line) * shot.height)
        return false;
    shot.pixels.resize(static_cast<size_t>(shot.width) * shot.height);
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            const size_t at = start + static_cast<size_t>(y) * line + static_cast<size_t>(x) * 4;
            const uint32_t v = byte_order == 0 ? big_endian(bytes, at) : 0;
            const uint32_t little = uint32_t{static_cast<uint8_t>(bytes[at])} |
                                    uint32_t{static_cast<uint8_t>(bytes[at + 1])} << 8 |
                                    uint32_t{static_cast<uint8_t>(bytes[at + 2])} << 16;
            shot.pixels[static_cast<size_t>(y) * shot.width + x] =
                byte_order == 0 ? little : (v & 0xFFFFFF);
        }
    }
    return true;
}

// The title as the renderer draws it once its fade in is over, from a
// headless run with the same font.
pc::Vga title_state(const RunDirectory& run) {
    sim::Script script = run.script;
    script.time_limit_ns = 3000 * sim::kMs;
    return sim::run(script).final_state;
}

// The nearest of the 16 text colours to `rgb`.
int nearest_text_colour(const pc::Vga& vga, uint32_t rgb) {
    int best = 0, best_distance = INT32_MAX;
    for (int c = 0; c < 16; ++c) {
        const int distance = term::colour_distance(pc::text_colour_rgb(vga, c), rgb);
        if (distance < best_distance) {
            best = c;
            best_distance = distance;
        }
    }
    return best;
}

// The terminal pixel row, from the frame's top, where line `line` of the
// frame starts when the frame is shown at 4:3 and `scale`.
int row_of(int line, int scale) {
    return render::first_row_showing(line, render::kHeightAt4By3 * scale);
}

// Where in the screenshot the frame stands, at 4:3 and `scale`, judged by the
// first rows of the frame that show more than black; false when nowhere.
bool find_frame(const Screenshot& shot, const std::vector<uint32_t>& frame, int scale,
                const std::function<bool(uint32_t, uint32_t)>& same, int& left, int& top) {
    std::vector<std::pair<int, int>> probes;  // frame pixels that are not black
    for (int y = 0; y < render::kHeight && probes.size() < 400; y += 3) {
        for (int x = 0; x < render::kWidth && probes.size() < 400; x += 7) {
            if ((frame[y * render::kWidth + x] & 0xFFFFFF) != 0) probes.push_back({x, y});
        }
    }
    for (top = 0; top + render::kHeightAt4By3 * scale <= shot.height; ++top) {
        for (left = 0; left + render::kWidth * scale <= shot.width; ++left) {
            bool all = true;
            for (const auto& [x, y] : probes) {
                if (!same(shot.at(left + x * scale, top + row_of(y, scale)),
                          frame[y * render::kWidth + x])) {
                    all = false;
                    break;
                }
            }
            if (all) return true;
        }
    }
    return false;
}

struct Terminal {
    const char* name;
    std::vector<std::string> command;  // then zarnreq and its option
    const char* option;
    int scale;
    bool exact;
};

void check_terminal(const Terminal& t) {
    for (const char* program : {"Xvfb", "xwd", t.command[0].c_str()}) {
        if (!on_path(program)) GTEST_SKIP() << program << " is not installed";
    }
    RunDirectory run;
    const pc::Vga state = title_state(run);
    std::vector<uint32_t> frame(render::kWidth * render::kHeight);
    render::render_frame(state, 0, frame.data());
    const auto same = [&](uint32_t shown, uint32_t drawn) {
        if (t.exact) return shown == (drawn & 0xFFFFFF);
        return nearest_text_colour(state, shown) == nearest_text_colour(state, drawn & 0xFFFFFF);
    };

    XServer x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    std::vector<std::string> command = t.command;
    command.push_back(ZARNREQ_BINARY);
    command.push_back(t.option);
    const pid_t terminal = start(command, x.display(), run.directory);
    // The title is still after its fade in; a loaded machine may take longer
    // to get there, so a few tries.
    Screenshot shot;
    int left = 0, top = 0;
    bool found = false;
    for (int attempt = 0; attempt < 6 && !found; ++attempt) {
        std::this_thread::sleep_for(std::chrono::seconds(attempt == 0 ? 4 : 2));
        found = take_screenshot(x.display(), run.directory / "shot.xwd", shot) &&
                find_frame(shot, frame, t.scale, same, left, top);
    }
    kill(terminal, SIGTERM);
    waitpid(terminal, nullptr, 0);
    ASSERT_TRUE(found) << t.name << ": the title's frame is not in the window at " << t.scale
                       << "x";

    int wrong = 0;
    // Without the scroller's row.
    const int rows = row_of((pc::kRows - 1) * pc::kCellLines, t.scale);
    for (int y = 0; y < rows; ++y) {
        const int line = render::line_under_row(y, render::kHeightAt4By3 * t.scale);
        for (int x0 = 0; x0 < render::kWidth * t.scale; ++x0) {
            const uint32_t drawn = frame[line * render::kWidth + x0 / t.scale];
            if (!same(shot.at(left + x0, top + y), drawn) && ++wrong <= 5) {
                ADD_FAILURE() << t.name << ": pixel " << x0 << "," << y << " shows " << std::hex
                              << shot.at(left + x0, top + y) << ", drawn " << drawn;
            }
        }
    }
    EXPECT_EQ(wrong, 0) << t.name;
}

TEST(RealTerminal, XtermShowsTheSixelFrame) {
    check_terminal({"xterm",
                    {"xterm", "-ti", "vt340", "-xrm", "XTerm*decTerminalID: vt340", "-geometry",
                     "150x45+0+0", "-T", kTitle, "-e"},
                    "--pixels=sixel",
                    1,
                    false});
}

TEST(RealTerminal, KittyShowsTheExactFrame) {
    check_terminal(
        {"kitty",
         {"kitty", "--config", "NONE", "--title", kTitle, "-o", "remember_window_size=no", "-o",
          "initial_window_width=1500", "-o", "initial_window_height=1150"},
         "--pixels=kitty",
         2,
         true});
}

}  // namespace
