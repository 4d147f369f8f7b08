// What the terminal front end costs: bytes per frame of the title scroller
// and of the fades (from a headless run's frames through the frame encoder);
// and zarnreq itself in a pseudo-terminal: from its exec to the first byte of
// its first frame on the terminal, the page faults of --version, CPU time and
// peak memory on the title, how its fade in keeps step with the display, the
// wall time of a complete run against its ideal, the heap allocations after
// start-up, and how soon an ending signal or Ctrl-C ends a run, also on a
// stalled terminal.
//
// Run: term_bench [zarnreq]. Prints one line per figure with its budget, and
// beside it the same figure of the reference build (once bench_reference has
// built it) and, for CPU, of DOSBox running a retrace-polling loop.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/dosbox.h"
#include "bench/pty_program.h"
#include "platform/link/frame_encoder.h"
#include "platform/pc/cp437.h"
#include "platform/sim/sim.h"
#include "tests/support/key_scripts.h"
#include "tests/support/screen.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace bench;

constexpr double kFrameRate = 70.087;
const char* binary = ZARNREQ_BINARY;  // or the one named on the command line
constexpr uint64_t kTitleKeyMs = 6000;
constexpr int kCpuSeconds = 10;
constexpr int kStarts = 15;
// The display's wait before its first retrace: lines 0 to 412 of the first
// frame, 412 x 900 dots at 28.322 MHz.
constexpr double kFirstRetraceMs = 412.0 * 900 / 28322.0;

// The smallest, the median and the largest of some figures.
struct Spread {
    double least, median, most;
};
Spread spread(std::vector<double> figures) {
    std::sort(figures.begin(), figures.end());
    if (figures.empty()) return {0, 0, 0};
    return {figures.front(), figures[figures.size() / 2], figures.back()};
}
std::string show(const Spread& s, const char* unit) {
    char text[96];
    std::snprintf(text, sizeof text, "%.1f/%.1f/%.1f %s", s.least, s.median, s.most, unit);
    return text;
}

// The programs measured side by side: ours, and the reference where built.
std::vector<std::string> programs() {
    std::vector<std::string> list{binary};
    const std::filesystem::path reference = reference_program("zarnreq");
    if (std::filesystem::exists(reference)) list.push_back(reference.string());
    return list;
}
const char* label(size_t i) {
    return i == 0 ? "zarnreq" : "reference";
}
void say_reference_missing() {
    if (programs().size() == 1) {
        std::printf("  (no reference: cmake --build build --target bench_reference builds %s)\n",
                    kReferenceCommit);
    }
}

int number_length(unsigned n) {
    return n >= 100 ? 3 : n >= 10 ? 2 : 1;
}

// A lower bound for redrawing the cells whose look changed between two
// frames: each run of changed cells in a row is reached with one CUP, each
// cell costs its glyph, and colours are set only where the previous cell
// written had others (a blank needs only its background). On a terminal
// whose ambiguous widths are not known, the cursor's column is lost after a
// glyph of ambiguous width: the next cell of the run is reached with a CHA,
// ESC [ c G, the least any encoder that keeps the columns right must send.
size_t ideal_repaint(const test_support::Screen& before, const test_support::Screen& after,
                     bool widths_known) {
    const auto solid = [](const pc::ShownCell& c, uint32_t& colour) {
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
    const auto same_look = [&](const pc::ShownCell& a, const pc::ShownCell& b) {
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
        bool in_run = false, column_lost = false;
        for (int column = 0; column < pc::kColumns; ++column) {
            const pc::ShownCell& cell = after.cells[row][column];
            if (same_look(cell, before.cells[row][column])) {
                in_run = false;
                continue;
            }
            if (!in_run) {
                bytes += 4 + number_length(row + 1) + number_length(column + 1);  // ESC [ r ; c H
                in_run = true;
            } else if (column_lost) {
                bytes += 3 + number_length(column + 1);  // ESC [ c G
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
            column_lost = !widths_known && !is_solid && term::width_may_be_ambiguous(cell.code);
        }
    }
    return bytes;
}

void measure_bytes(bool ambiguous_narrow, bool palette_path) {
    const test_support::TempFolder folder("bench");
    folder.copy_font();
    const std::filesystem::path& directory = folder.directory;
    sim::Script script;
    script.directory = directory;
    script.keep_frames = true;
    script.keys = test_support::script_keys("{wait:" + std::to_string(kTitleKeyMs) + "}x");
    const sim::Result result = sim::run(script);

    auto encoder = std::make_unique<term::FrameEncoder>();
    encoder->set_ambiguous_narrow(ambiguous_narrow);
    encoder->set_palette_path(palette_path);
    auto previous = std::make_unique<test_support::Screen>();
    auto next = std::make_unique<test_support::Screen>();
    size_t scroller_frames = 0, scroller_bytes = 0, scroller_max = 0;
    size_t fade_frames = 0, fade_bytes = 0, fade_ideal = 0, fade_max = 0;
    double fade_worst_ratio = 0;
    const pc::Vga* last = nullptr;
    for (const sim::Frame& frame : result.frames_kept) {
        test_support::resolve_screen(frame.vga, frame.number, *next);
        const size_t bytes = encoder->encode(frame.vga, frame.number);
        if (last != nullptr) {
            const bool fading = std::memcmp(last->dac, frame.vga.dac, sizeof last->dac) != 0;
            // Through the palette a fade step is the palette alone; a frame
            // that also draws the next screen's cells is not one.
            const bool same_text = std::memcmp(last->text, frame.vga.text, sizeof last->text) == 0;
            const size_t ideal = ideal_repaint(*previous, *next, ambiguous_narrow);
            if (fading && (palette_path ? same_text : ideal > 0)) {
                ++fade_frames;
                fade_bytes += bytes;
                fade_ideal += ideal;
                fade_max = std::max(fade_max, bytes);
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
    std::printf("ambiguous width %s, %s:\n", ambiguous_narrow ? "known narrow" : "not known",
                palette_path ? "through the terminal's palette" : "colours in every cell");
    std::printf("  scroller frames: %zu, bytes per frame mean %.1f, max %zu (budget 100)\n",
                scroller_frames,
                scroller_frames ? static_cast<double>(scroller_bytes) / scroller_frames : 0.0,
                scroller_max);
    const double fade_mean = fade_frames ? static_cast<double>(fade_bytes) / fade_frames : 0.0;
    if (palette_path) {
        std::printf("  fade frames: %zu, bytes per frame mean %.0f, max %zu (budget 400)\n",
                    fade_frames, fade_mean, fade_max);
        return;
    }
    std::printf(
        "  fade frames: %zu, bytes per frame mean %.0f, max %zu, ideal repaint%s mean %.0f, "
        "ratio mean %.3f, worst frame %.3f (budget 1.25)\n",
        fade_frames, fade_mean, fade_max,
        ambiguous_narrow ? "" : " (a CHA after each glyph of ambiguous width)",
        fade_frames ? static_cast<double>(fade_ideal) / fade_frames : 0.0,
        fade_ideal ? static_cast<double>(fade_bytes) / fade_ideal : 0.0, fade_worst_ratio);
}

// The brightest colour component a frame sets, 0-255.
int brightest(const std::string& bytes) {
    int best = 0;
    for (size_t at = bytes.find(";2;"); at != std::string::npos; at = bytes.find(";2;", at + 1)) {
        const char* p = bytes.c_str() + at + 3;
        for (int k = 0; k < 3; ++k) {
            char* end = nullptr;
            const long v = std::strtol(p, &end, 10);
            if (end == p) break;
            best = std::max(best, static_cast<int>(v));
            p = end + 1;
        }
    }
    return best;
}

// The level (0-63) a frame sets the palette's white to, or -1 when it sets
// no palette entry 15.
int white_level(const std::string& frame) {
    static constexpr char kWhite[] = "\x1b]4;15;rgb:";
    const size_t at = frame.find(kWhite);
    if (at == std::string::npos) return -1;
    return static_cast<int>(std::strtol(frame.c_str() + at + sizeof kWhite - 1, nullptr, 16)) >> 2;
}

// From exec to the first byte of the first frame on the terminal, the way a
// user meets it: a pseudo-terminal that answers nothing, the starts of each
// program taking turns. The display waits kFirstRetraceMs for its first
// retrace; the rest is the program's start-up and the terminal's transfer.
// Then the minor page faults of `--version`, which touches nothing a run
// does not need.
void measure_start(const std::filesystem::path& directory) {
    const std::vector<std::string> list = programs();
    std::vector<std::vector<double>> first(list.size());
    for (int i = 0; i < kStarts; ++i) {
        for (size_t p = 0; p < list.size(); ++p) {
            PtyOptions options;
            options.binary = list[p].c_str();
            options.answers = PtyAnswers::nothing;
            options.count_allocations = false;
            PtyProgram program(directory, options);
            while (!program.has_first_frame() && program.pump(10)) {
            }
            if (program.has_first_frame()) {
                first[p].push_back(1000 *
                                   seconds_between(program.started(), program.first_frame()));
            }
        }
    }
    std::printf("from exec to the first frame on the terminal, %d starts (min/median/max):\n",
                kStarts);
    for (size_t p = 0; p < list.size(); ++p) {
        const Spread s = spread(first[p]);
        std::printf(
            "  %-9s %s (budget 16 ms), less the display's %.1f ms to its first retrace: "
            "%.1f ms median (budget 3 ms)\n",
            label(p), show(s, "ms").c_str(), kFirstRetraceMs, s.median - kFirstRetraceMs);
    }
    say_reference_missing();
    std::printf("minor page faults of --version, median of %d:\n", kStarts);
    for (size_t p = 0; p < list.size(); ++p) {
        std::vector<double> faults;
        for (int i = 0; i < kStarts; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                const int null = open("/dev/null", O_WRONLY);
                dup2(null, STDOUT_FILENO);
                execl(list[p].c_str(), "zarnreq", "--version", static_cast<char*>(nullptr));
                _exit(127);
            }
            rusage usage{};
            int status = 0;
            wait4(pid, &status, 0, &usage);
            faults.push_back(static_cast<double>(usage.ru_minflt));
        }
        std::printf("  %-9s %.0f (budget 300)\n", label(p), spread(faults).median);
    }
}

// Peak resident memory of a process so far, in kB.
long peak_kb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// CPU share of one core of a process while `meanwhile` runs, by utime + stime.
double cpu_share(pid_t pid, const std::function<void()>& meanwhile) {
    const Ticks before = cpu_ticks(pid);
    const auto start = Clock::now();
    meanwhile();
    const double elapsed = seconds_between(start, Clock::now());
    const Ticks after = cpu_ticks(pid);
    const double tick = 1.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    return static_cast<double>(after.user - before.user + after.system - before.system) * tick /
           elapsed;
}

// The reference figures on the title: the reference build's CPU and peak
// memory in the same pseudo-terminal, and DOSBox's CPU on its loop, without
// a window.
void measure_title_references(const std::filesystem::path& directory) {
    const std::vector<std::string> list = programs();
    for (size_t p = 1; p < list.size(); ++p) {
        PtyOptions options;
        options.binary = list[p].c_str();
        options.count_allocations = false;
        PtyProgram program(directory, options);
        program.pump_for(4);
        const double share = cpu_share(program.pid(), [&] { program.pump_for(kCpuSeconds); });
        std::printf("  reference (%s): CPU %.2f%% of a core, peak memory %.2f MB\n",
                    kReferenceCommit, 100 * share,
                    static_cast<double>(peak_kb(program.pid())) / 1024);
    }
    say_reference_missing();
    if (!dosbox_installed()) {
        std::printf("  (no DOSBox: apt-get install dosbox)\n");
        return;
    }
    const pid_t dosbox = start_dosbox(directory / "dosbox", "dummy");
    std::this_thread::sleep_for(std::chrono::seconds(4));
    const double share =
        cpu_share(dosbox, [] { std::this_thread::sleep_for(std::chrono::seconds(kCpuSeconds)); });
    stop_process(dosbox);
    std::printf("  DOSBox, a retrace-polling loop, no window: CPU %.2f%% of a core\n", 100 * share);
}

// The title on the real clock: CPU time while it waits for its key, bytes per
// frame, and how its fade in kept step with the display. The title holds white
// cells, so every step of the fade in sets a brighter white than the one before:
// level n of 63 shows as the component (n << 2) | (n >> 4).
void measure_title() {
    const test_support::TempFolder folder("bench");
    folder.copy_font();
    const std::filesystem::path& directory = folder.directory;
    {
        PtyOptions options;
        options.binary = binary;
        PtyProgram program(directory, options);
        // Past the font load and the title's fade-in.
        program.pump_for(4);
        const size_t fade_frames = program.frames().size();
        const Ticks ticks_before = cpu_ticks(program.pid());
        const uint64_t ns_before = cpu_ns(program.pid());
        const size_t bytes_before = program.output().size();
        const auto start = Clock::now();
        program.pump_for(kCpuSeconds);
        const double seconds = seconds_between(start, Clock::now());
        const Ticks ticks_after = cpu_ticks(program.pid());
        const uint64_t ns = cpu_ns(program.pid()) - ns_before;
        const size_t bytes = program.output().size() - bytes_before;

        // The fade in: the frames whose brightest component rises.
        int levels = 0, last_level = 0;
        Clock::time_point first{}, last{};
        for (size_t i = 0; i < fade_frames; ++i) {
            const PtyProgram::Frame& f = program.frames()[i];
            const std::string bytes = program.output().substr(f.begin, f.end - f.begin);
            const int white = white_level(bytes);
            const int level = white >= 0 ? white : brightest(bytes) >> 2;
            // Through the palette the caller's screen fades out first: the
            // fade in is the last rising run.
            if (white >= 0 && level < last_level) levels = 0;
            if (level > last_level) {
                if (levels == 0) first = f.arrived;
                last = f.arrived;
                ++levels;
            }
            if (white >= 0 || level > last_level) last_level = level;
        }
        const double tick = 1.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
        const double user = static_cast<double>(ticks_after.user - ticks_before.user) * tick;
        const double system = static_cast<double>(ticks_after.system - ticks_before.system) * tick;
        std::printf("zarnreq on the title in a pty for %.1f s:\n", seconds);
        std::printf(
            "  CPU %.2f%% of a core by utime+stime (user %.2f%%, system %.2f%%), "
            "%.2f%% by schedstat (budget 1%%)\n",
            100 * (user + system) / seconds, 100 * user / seconds, 100 * system / seconds,
            100 * static_cast<double>(ns) / 1e9 / seconds);
        std::printf("  peak memory %.2f MB (budget 3 MB, counting the allocation counter's)\n",
                    static_cast<double>(peak_kb(program.pid())) / 1024);
        std::printf("  %.1f bytes per frame written to the terminal\n",
                    static_cast<double>(bytes) / (seconds * kFrameRate));
        std::printf(
            "  fade in: %d rising levels up to %d, the first to the last %.1f frame times "
            "apart (one level a frame: %d apart)\n",
            levels, last_level, seconds_between(first, last) * kFrameRate, levels - 1);
    }
}

// A complete run with every key typed ahead, so that it never waits: from exec
// to the first frame, the wall time against the frames the same run takes on
// the virtual clock, and the heap allocations after the first frame. Where
// the palette path is taken, the title's frames as they arrived: from the
// fade in's first visible step (level 1) to the fade out's (level 62) is 64
// frames on the virtual clock, and the scroller's one frame comes one frame
// after the fade in's last step.
void measure_complete_run(const std::filesystem::path& directory, PtyProgram::Answers answers) {
    const bool request_there = std::filesystem::exists(directory / "zarn.req");
    const test_support::TypedRun typed = test_support::typed_run(directory);
    const sim::Result ideal = sim::run(typed.script);

    PtyOptions options;
    options.binary = binary;
    options.answers = answers;
    PtyProgram program(directory, options);
    while (!program.has_first_frame() && program.pump(10)) {
    }
    const uint64_t allocations_at_first_frame = program.allocations();
    program.type(typed.bytes);
    while (program.pump(10)) {
    }
    const double exec_to_first = seconds_between(program.started(), program.first_frame());
    const double wall = seconds_between(program.started(), program.ended());
    const double ideal_seconds = static_cast<double>(ideal.frames) / kFrameRate;
    std::printf(
        "a complete run in a pty, keys typed ahead, a terminal that answers %s, zarn.req %s "
        "(exit status %d, headless %d):\n",
        answers == PtyProgram::Answers::everything    ? "everything"
        : answers == PtyProgram::Answers::status_only ? "status reports only"
                                                      : "nothing",
        request_there ? "there before" : "new",
        WIFEXITED(program.status()) ? WEXITSTATUS(program.status()) : -1, ideal.exit_status);
    std::printf("  exec to the first frame, the allocation counter preloaded: %.1f ms\n",
                1000 * exec_to_first);
    std::printf("  exit after the last frame: %.1f ms (budget %d ms)\n",
                1000 * seconds_between(program.last_frame(), program.ended()),
                answers == PtyProgram::Answers::nothing ? 20 : 50);
    std::printf(
        "  wall time %.3f s, ideal %llu frames / 70.087 = %.3f s, ratio %.4f "
        "(budget 1.02)\n",
        wall, static_cast<unsigned long long>(ideal.frames), ideal_seconds, wall / ideal_seconds);
    std::printf(
        "  heap allocations: %llu from the counter's start to the first frame, %llu after it "
        "(budget 0)\n",
        static_cast<unsigned long long>(allocations_at_first_frame),
        static_cast<unsigned long long>(program.allocations() - allocations_at_first_frame));

    const std::vector<PtyProgram::Frame>& frames = program.frames();
    const auto level = [&](size_t i) {
        return white_level(
            program.output().substr(frames[i].begin, frames[i].end - frames[i].begin));
    };
    size_t in_first = frames.size(), in_last = frames.size(), scroller = frames.size(),
           out_first = frames.size();
    int previous = -1;
    for (size_t i = 0; i < frames.size(); ++i) {
        const int l = level(i);
        if (in_first == frames.size()) {
            if (l == 1 && previous == 0) in_first = i;
        } else if (in_last == frames.size()) {
            if (l == 63) in_last = i;
        } else if (scroller == frames.size()) {
            if (l == -1) scroller = i;
        } else if (l == 62) {
            out_first = i;
            break;
        }
        if (l >= 0) previous = l;
    }
    if (out_first == frames.size()) return;
    const auto apart = [&](size_t a, size_t b) {
        return seconds_between(frames[a].arrived, frames[b].arrived) * kFrameRate;
    };
    std::printf(
        "  title: fade in's level 1 to fade out's level 62 %.2f frame times (64 on the virtual "
        "clock), the fade in's last step to the scroller's frame %.2f (1)\n",
        apart(in_first, out_first), apart(in_last, scroller));
}

// How long a run takes to end after SIGTERM, SIGHUP or a typed Ctrl-C, on a
// terminal that reads everything and on one that stopped reading two seconds
// before (a stalled link).
void measure_ending() {
    const test_support::TempFolder folder("bench");
    folder.copy_font();
    const std::filesystem::path& directory = folder.directory;
    std::printf("from the signal to the end of the run (aim: well under a second):\n");
    for (const bool stalled : {false, true}) {
        for (const int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
            PtyOptions options;
            options.binary = binary;
            PtyProgram program(directory, options);
            while (!program.has_first_frame() && program.pump(10)) {
            }
            if (stalled) {
                std::this_thread::sleep_for(std::chrono::seconds(2));
            } else {
                program.pump_for(1.0);
            }
            const auto sent = Clock::now();
            if (signal_number == SIGINT) {
                program.type("\x03");
            } else {
                kill(program.pid(), signal_number);
            }
            bool ended = false;
            if (stalled) {
                ended = program.wait_unread(30.0);
            } else {
                while (program.pump(10)) {
                }
                ended = true;
            }
            std::printf(
                "  %-8s %-22s %s\n", signal_number == SIGINT ? "Ctrl-C" : strsignal(signal_number),
                stalled ? "terminal not reading:" : "terminal reading:",
                ended ? (std::to_string(
                             static_cast<int>(1000 * seconds_between(sent, program.ended()))) +
                         " ms")
                            .c_str()
                      : "not ended after 30 s");
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) binary = argv[1];
    // First, while this process is small: a fork of a large one makes the
    // child's exec slower.
    const test_support::TempFolder start_folder("bench");
    start_folder.copy_font();
    measure_start(start_folder.directory);
    for (const bool palette_path : {false, true}) {
        measure_bytes(true, palette_path);
        measure_bytes(false, palette_path);
    }
    measure_title();
    measure_title_references(start_folder.directory);
    const test_support::TempFolder folder("bench");
    folder.copy_font();
    const std::filesystem::path& directory = folder.directory;
    measure_complete_run(directory, PtyProgram::Answers::everything);
    measure_complete_run(directory, PtyProgram::Answers::status_only);
    measure_complete_run(directory, PtyProgram::Answers::nothing);
    measure_ending();
}
