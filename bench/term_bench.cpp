// What the terminal front end costs: bytes per frame of the title scroller
// and of the fades (from a headless run's frames through the frame encoder),
// and the CPU time of zarnreq itself on the title screen in a pseudo-terminal.
//
// Run: term_bench (no arguments). Prints one line per figure with its budget.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/pc/keys.h"
#include "platform/sim/sim.h"
#include "platform/pc/cp437.h"
#include "platform/term/frame_encoder.h"

namespace {

constexpr double kFrameRate = 70.087;
constexpr uint64_t kTitleKeyMs = 6000;
constexpr int kCpuSeconds = 10;

std::filesystem::path make_directory() {
    std::string name = (std::filesystem::temp_directory_path() / "zarnreq-bench-XXXXXX").string();
    const std::filesystem::path directory = mkdtemp(name.data());
    std::filesystem::copy_file(ZARNREQ_FONT_FILE, directory / "broadway.fnt");
    return directory;
}

int number_length(unsigned n) { return n >= 100 ? 3 : n >= 10 ? 2 : 1; }

// A lower bound for redrawing the cells whose look changed between two
// frames: each run of changed cells in a row is reached with one CUP, each
// cell costs its glyph, and colours are set only where the previous cell
// written had others (a blank needs only its background).
size_t ideal_repaint(const term::Screen& before, const term::Screen& after) {
    const auto solid = [](const term::Cell& c, uint32_t& colour) {
        if (c.code == 0 || c.code == ' ' || c.code == 255 || c.foreground == c.background) {
            colour = c.background;
            return true;
        }
        if (c.code == 219) {
            colour = c.foreground;
            return true;
        }
        return false;
    };
    const auto same_look = [&](const term::Cell& a, const term::Cell& b) {
        uint32_t ca = 0, cb = 0;
        const bool sa = solid(a, ca), sb = solid(b, cb);
        if (sa || sb) return sa && sb && ca == cb;
        return a == b;
    };
    const auto sgr_colour = [](uint32_t rgb) {
        return 5 + number_length(rgb >> 16 & 0xFF) + number_length(rgb >> 8 & 0xFF) +
               number_length(rgb & 0xFF) + 2;  // "38;2;" r ";" g ";" b
    };
    size_t bytes = 0;
    uint32_t pen_fg = 0xFF000000, pen_bg = 0xFF000000;
    for (int row = 0; row < pc::kRows; ++row) {
        bool in_run = false;
        for (int column = 0; column < pc::kColumns; ++column) {
            const term::Cell& cell = after.cells[row][column];
            if (same_look(cell, before.cells[row][column])) {
                in_run = false;
                continue;
            }
            if (!in_run) {
                bytes += 4 + number_length(row + 1) + number_length(column + 1);  // ESC [ r ; c H
                in_run = true;
            }
            uint32_t colour = 0;
            const bool is_solid = solid(cell, colour);
            const uint32_t fg = is_solid ? pen_fg : cell.foreground;
            const uint32_t bg = is_solid ? colour : cell.background;
            const bool new_fg = fg != pen_fg, new_bg = bg != pen_bg;
            if (new_fg || new_bg) {
                bytes += 3 + (new_fg ? sgr_colour(fg) : 0) + (new_bg ? sgr_colour(bg) : 0) +
                         (new_fg && new_bg ? 1 : 0);
            }
            pen_fg = fg;
            pen_bg = bg;
            char glyph[3];
            bytes += is_solid ? 1 : static_cast<size_t>(pc::cp437_utf8(cell.code, glyph));
        }
    }
    return bytes;
}

void measure_bytes(bool ambiguous_narrow) {
    const std::filesystem::path directory = make_directory();
    sim::Script script;
    script.directory = directory;
    script.keep_frames = true;
    script.keys.push_back(sim::key_at(kTitleKeyMs * sim::kMs, pc::key_for_char('x')));
    const sim::Result result = sim::run(script);
    std::filesystem::remove_all(directory);

    auto encoder = std::make_unique<term::FrameEncoder>();
    encoder->set_ambiguous_narrow(ambiguous_narrow);
    auto previous = std::make_unique<term::Screen>();
    auto next = std::make_unique<term::Screen>();
    size_t scroller_frames = 0, scroller_bytes = 0, scroller_max = 0;
    size_t fade_frames = 0, fade_bytes = 0, fade_ideal = 0;
    double fade_worst_ratio = 0;
    const pc::Vga* last = nullptr;
    for (const sim::Frame& frame : result.frames_kept) {
        term::resolve_screen(frame.vga, frame.number, *next);
        const size_t bytes = encoder->encode(frame.vga, frame.number);
        if (last != nullptr) {
            const bool fading = std::memcmp(last->dac, frame.vga.dac, sizeof last->dac) != 0;
            const size_t ideal = ideal_repaint(*previous, *next);
            if (fading && ideal > 0) {
                ++fade_frames;
                fade_bytes += bytes;
                fade_ideal += ideal;
                const double ratio = static_cast<double>(bytes) / static_cast<double>(ideal);
                if (ratio > fade_worst_ratio) fade_worst_ratio = ratio;
            } else if (!fading && frame.time_ns < kTitleKeyMs * sim::kMs && bytes > 0) {
                ++scroller_frames;
                scroller_bytes += bytes;
                if (bytes > scroller_max) scroller_max = bytes;
            }
        }
        last = &frame.vga;
        std::swap(previous, next);
    }
    std::printf("ambiguous width %s:\n", ambiguous_narrow ? "known narrow" : "not known");
    std::printf("  scroller frames: %zu, bytes per frame mean %.1f, max %zu (budget 100)\n",
                scroller_frames, scroller_frames ? static_cast<double>(scroller_bytes) / scroller_frames : 0.0,
                scroller_max);
    std::printf("  fade frames: %zu, bytes per frame mean %.0f, ideal repaint mean %.0f, "
                "ratio mean %.3f, worst frame %.3f (budget 1.25)\n",
                fade_frames, fade_frames ? static_cast<double>(fade_bytes) / fade_frames : 0.0,
                fade_frames ? static_cast<double>(fade_ideal) / fade_frames : 0.0,
                fade_ideal ? static_cast<double>(fade_bytes) / fade_ideal : 0.0, fade_worst_ratio);
}

struct Ticks {
    uint64_t user, system;
};

Ticks cpu_ticks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    // Fields after the command's closing parenthesis: state is field 3, utime 14, stime 15.
    const size_t close = line.rfind(')');
    std::vector<std::string> fields;
    size_t at = close + 2;
    while (at < line.size()) {
        const size_t end = line.find(' ', at);
        fields.push_back(line.substr(at, end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return {std::stoull(fields[11]), std::stoull(fields[12])};
}

uint64_t cpu_ns(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    uint64_t ns = 0;
    in >> ns;
    return ns;
}

size_t drain(int master, int timeout_ms) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return 0;
    char bytes[65536];
    const ssize_t n = read(master, bytes, sizeof bytes);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

void measure_cpu() {
    const std::filesystem::path directory = make_directory();
    int master = -1, slave = -1;
    winsize size{};
    size.ws_row = 30;
    size.ws_col = 100;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return;
    const pid_t child = fork();
    if (child == 0) {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        for (int fd = 0; fd < 3; ++fd) dup2(slave, fd);
        close(master);
        if (chdir(directory.c_str()) != 0) _exit(126);
        setenv("TERM", "xterm-256color", 1);
        setenv("COLORTERM", "truecolor", 1);
        unsetenv("TMUX");
        execl(ZARNREQ_BINARY, "zarnreq", static_cast<char*>(nullptr));
        _exit(127);
    }
    using Clock = std::chrono::steady_clock;
    // Past the font load and the title's fade-in.
    const auto settled = Clock::now() + std::chrono::seconds(4);
    while (Clock::now() < settled) drain(master, 20);
    const Ticks ticks_before = cpu_ticks(child);
    const uint64_t ns_before = cpu_ns(child);
    const auto start = Clock::now();
    size_t bytes = 0;
    while (Clock::now() < start + std::chrono::seconds(kCpuSeconds)) bytes += drain(master, 20);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const Ticks ticks_after = cpu_ticks(child);
    const uint64_t ns = cpu_ns(child) - ns_before;
    kill(child, SIGTERM);
    while (waitpid(child, nullptr, WNOHANG) == 0) drain(master, 20);
    close(master);
    close(slave);
    std::filesystem::remove_all(directory);
    const double tick = 1.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    const double user = static_cast<double>(ticks_after.user - ticks_before.user) * tick;
    const double system = static_cast<double>(ticks_after.system - ticks_before.system) * tick;
    std::printf("zarnreq on the title in a pty for %.1f s:\n", seconds);
    std::printf("  CPU %.2f%% of a core by utime+stime (user %.2f%%, system %.2f%%), "
                "%.2f%% by schedstat (budget 1%%)\n",
                100 * (user + system) / seconds, 100 * user / seconds, 100 * system / seconds,
                100 * static_cast<double>(ns) / 1e9 / seconds);
    std::printf("  %.1f bytes per frame written to the terminal\n",
                static_cast<double>(bytes) / (seconds * kFrameRate));
}

}  // namespace

int main() {
    measure_bytes(true);
    measure_bytes(false);
    measure_cpu();
}
