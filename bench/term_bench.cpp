// What the terminal front end costs: bytes per frame of the title scroller
// and of the fades (from a headless run's frames through the frame encoder);
// and zarnreq itself in a pseudo-terminal: CPU time on the title, how its fade
// in keeps step with the display, exec to the first frame, the wall time of a
// complete run against its ideal, the heap allocations after start-up, and
// how soon an ending signal or Ctrl-C ends a run, also on a stalled terminal.
//
// Run: term_bench (no arguments). Prints one line per figure with its budget.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/pc/cp437.h"
#include "platform/pc/keys.h"
#include "platform/sim/sim.h"
#include "platform/term/frame_encoder.h"

namespace {

constexpr double kFrameRate = 70.087;
const char* binary = ZARNREQ_BINARY;  // or the one named on the command line
constexpr uint64_t kTitleKeyMs = 6000;
constexpr int kCpuSeconds = 10;

std::filesystem::path make_directory() {
    std::string name = (std::filesystem::temp_directory_path() / "zarnreq-bench-XXXXXX").string();
    const std::filesystem::path directory = mkdtemp(name.data());
    std::filesystem::copy_file(ZARNREQ_FONT_FILE, directory / "broadway.fnt");
    return directory;
}

int number_length(unsigned n) {
    return n >= 100 ? 3 : n >= 10 ? 2 : 1;
}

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

void measure_bytes(bool ambiguous_narrow, bool palette_path) {
    const std::filesystem::path directory = make_directory();
    sim::Script script;
    script.directory = directory;
    script.keep_frames = true;
    script.keys.push_back(sim::key_at(kTitleKeyMs * sim::kMs, pc::key_for_char('x')));
    const sim::Result result = sim::run(script);
    std::filesystem::remove_all(directory);

    auto encoder = std::make_unique<term::FrameEncoder>();
    encoder->set_ambiguous_narrow(ambiguous_narrow);
    encoder->set_palette_path(palette_path);
    auto previous = std::make_unique<term::Screen>();
    auto next = std::make_unique<term::Screen>();
    size_t scroller_frames = 0, scroller_bytes = 0, scroller_max = 0;
    size_t fade_frames = 0, fade_bytes = 0, fade_ideal = 0, fade_max = 0;
    double fade_worst_ratio = 0;
    const pc::Vga* last = nullptr;
    for (const sim::Frame& frame : result.frames_kept) {
        term::resolve_screen(frame.vga, frame.number, *next);
        const size_t bytes = encoder->encode(frame.vga, frame.number);
        if (last != nullptr) {
            const bool fading = std::memcmp(last->dac, frame.vga.dac, sizeof last->dac) != 0;
            // Through the palette a fade step is the palette alone; a frame
            // that also draws the next screen's cells is not one.
            const bool same_text = std::memcmp(last->text, frame.vga.text, sizeof last->text) == 0;
            const size_t ideal = ideal_repaint(*previous, *next);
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
        "  fade frames: %zu, bytes per frame mean %.0f, max %zu, ideal repaint mean %.0f, "
        "ratio mean %.3f, worst frame %.3f (budget 1.25)\n",
        fade_frames, fade_mean, fade_max,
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

using Clock = std::chrono::steady_clock;

double seconds_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// zarnreq in a pseudo-terminal that answers its start-up queries as a
// terminal with synchronized output and one-column ambiguous glyphs does.
// Everything it writes is kept, and each synchronized frame is noted with
// where it stands in the output and when it arrived. Its heap allocations are
// counted by the preloaded counter into a file that this side maps too.
class PtyProgram {
  public:
    struct Frame {
        size_t begin, end;  // in output()
        Clock::time_point arrived;
    };

    // How the terminal answers: every query (with the 16 palette entries of
    // xterm's defaults, so the palette path is taken), or none at all.
    enum class Answers : uint8_t { everything, nothing };

    explicit PtyProgram(const std::filesystem::path& directory,
                        Answers answers = Answers::everything)
        : answers_(answers) {
        const std::filesystem::path count_file = directory / "alloc.count";
        std::ofstream(count_file).write("\0\0\0\0\0\0\0\0", 8);
        const int fd = open(count_file.c_str(), O_RDWR);
        void* shared = mmap(nullptr, sizeof(uint64_t), PROT_READ, MAP_SHARED, fd, 0);
        close(fd);
        allocations_ = static_cast<const volatile uint64_t*>(shared);
        winsize size{};
        size.ws_row = 30;
        size.ws_col = 100;
        int slave = -1;
        if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0) std::exit(1);
        started_ = Clock::now();
        pid_ = fork();
        if (pid_ == 0) {
            setsid();
            ioctl(slave, TIOCSCTTY, 0);
            for (int f = 0; f < 3; ++f) dup2(slave, f);
            close(master_);
            if (chdir(directory.c_str()) != 0) _exit(126);
            setenv("TERM", "xterm-256color", 1);
            setenv("COLORTERM", "truecolor", 1);
            unsetenv("TMUX");
            setenv("LD_PRELOAD", ZARNREQ_ALLOC_COUNTER, 1);
            setenv("ZARNREQ_ALLOC_COUNT", count_file.c_str(), 1);
            execl(binary, "zarnreq", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(slave);
    }

    ~PtyProgram() {
        if (!exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(master_);
    }

    // Reads what arrives within `timeout_ms` and answers the queries in it;
    // false once the program has ended.
    bool pump(int timeout_ms) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) > 0) {
            char bytes[65536];
            const ssize_t n = read(master_, bytes, sizeof bytes);
            if (n > 0) take(bytes, static_cast<size_t>(n));
        }
        if (!exited_ && waitpid(pid_, &status_, WNOHANG) == pid_) {
            exited_ = true;
            ended_ = Clock::now();
        }
        return !exited_ || p.revents & POLLIN;
    }

    void pump_for(double seconds) {
        const auto until = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < until) pump(10);
    }

    void type(const std::string& keys) {
        if (write(master_, keys.data(), keys.size()) < 0) std::exit(1);
    }

    // Waits for the end without reading what the program writes, as a
    // terminal that has stopped reading; false if it has not ended in time.
    bool wait_unread(double seconds) {
        const auto until = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < until) {
            if (waitpid(pid_, &status_, WNOHANG) == pid_) {
                exited_ = true;
                ended_ = Clock::now();
                return true;
            }
            usleep(1000);
        }
        return false;
    }

    pid_t pid() const { return pid_; }
    const std::string& output() const { return output_; }
    const std::vector<Frame>& frames() const { return frames_; }
    uint64_t allocations() const { return *allocations_; }
    Clock::time_point started() const { return started_; }
    Clock::time_point ended() const { return ended_; }
    // The first frame is the encoder's full repaint, after the clear that
    // comes with taking over the screen.
    Clock::time_point first_frame() const { return first_frame_; }
    bool has_first_frame() const { return clears_ >= 2; }
    int status() const { return status_; }

  private:
    void take(const char* bytes, size_t n) {
        output_.append(bytes, n);
        const auto now = Clock::now();
        // Markers that end in the new bytes, also those that began in the old.
        const auto each = [&](const char* marker, auto&& act) {
            const size_t length = std::strlen(marker);
            const size_t from = scanned_ >= length - 1 ? scanned_ - (length - 1) : 0;
            for (size_t at = output_.find(marker, from); at != std::string::npos;
                 at = output_.find(marker, at + 1)) {
                act(at);
            }
        };
        if (answers_ == Answers::everything) {
            each("\x1b[6n", [&](size_t) { type("\x1b[1;21R"); });
            each("\x1b[?2026$p", [&](size_t) { type("\x1b[?2026;2$y"); });
            each("\x1b[c", [&](size_t) { type("\x1b[?62;22c"); });
            each("\x1b[5n", [&](size_t) { type("\x1b[0n"); });
            each("\x1b]4;0;?", [&](size_t) {
                static constexpr const char* kXterm[16] = {
                    "0000/0000/0000", "cdcd/0000/0000", "0000/cdcd/0000", "cdcd/cdcd/0000",
                    "0000/0000/eeee", "cdcd/0000/cdcd", "0000/cdcd/cdcd", "e5e5/e5e5/e5e5",
                    "7f7f/7f7f/7f7f", "ffff/0000/0000", "0000/ffff/0000", "ffff/ffff/0000",
                    "5c5c/5c5c/ffff", "ffff/0000/ffff", "0000/ffff/ffff", "ffff/ffff/ffff"};
                for (int i = 0; i < 16; ++i) {
                    type("\x1b]4;" + std::to_string(i) + ";rgb:" + kXterm[i] + "\x1b\\");
                }
            });
        }
        each("\x1b[2J", [&](size_t) {
            if (++clears_ == 2) first_frame_ = now;
        });
        each("\x1b[?2026h", [&](size_t at) { frame_begin_ = at; });
        each("\x1b[?2026l", [&](size_t at) { frames_.push_back({frame_begin_, at, now}); });
        scanned_ = output_.size();
    }

    Answers answers_;
    int master_ = -1;
    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = 0;
    const volatile uint64_t* allocations_ = nullptr;
    Clock::time_point started_, ended_, first_frame_;
    std::string output_;
    size_t scanned_ = 0, frame_begin_ = 0;
    int clears_ = 0;
    std::vector<Frame> frames_;
};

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

// The title on the real clock: CPU time while it waits for its key, bytes per
// frame, and how its fade in kept step with the display. The title holds white
// cells, so every step of the fade in sets a brighter white than the one before:
// level n of 63 shows as the component (n << 2) | (n >> 4).
void measure_title() {
    const std::filesystem::path directory = make_directory();
    {
        PtyProgram program(directory);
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
        std::printf("  %.1f bytes per frame written to the terminal\n",
                    static_cast<double>(bytes) / (seconds * kFrameRate));
        std::printf(
            "  fade in: %d rising levels up to %d, the first to the last %.1f frame times "
            "apart (one level a frame: %d apart)\n",
            levels, last_level, seconds_between(first, last) * kFrameRate, levels - 1);
    }
    std::filesystem::remove_all(directory);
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
    sim::Script script;
    script.directory = directory;
    std::string typed;
    const auto key = [&](uint16_t word, const char* bytes) {
        script.keys.push_back(sim::key_at(0, word));
        typed += bytes;
    };
    key(pc::key_for_char('x'), "x");
    for (int field = 0; field < 8; ++field) {
        key(pc::key_for_char('a'), "a");
        key(pc::key::kEnter, "\r");
    }
    key(pc::key::kDown, "\x1b[B");
    key(pc::key::kEnter, "\r");
    for (int field = 0; field < 2; ++field) {
        key(pc::key_for_char('b'), "b");
        key(pc::key::kEnter, "\r");
    }
    key(pc::key_for_char('x'), "x");
    key(pc::key_for_char('x'), "x");
    const sim::Result ideal = sim::run(script);

    PtyProgram program(directory, answers);
    while (!program.has_first_frame() && program.pump(10)) {
    }
    const uint64_t allocations_at_first_frame = program.allocations();
    program.type(typed);
    while (program.pump(10)) {
    }
    const double exec_to_first = seconds_between(program.started(), program.first_frame());
    const double wall = seconds_between(program.started(), program.ended());
    const double ideal_seconds = static_cast<double>(ideal.frames) / kFrameRate;
    std::printf(
        "a complete run in a pty, keys typed ahead, a terminal that answers %s, zarn.req %s "
        "(exit status %d, headless %d):\n",
        answers == PtyProgram::Answers::everything ? "everything" : "nothing",
        request_there ? "there before" : "new",
        WIFEXITED(program.status()) ? WEXITSTATUS(program.status()) : -1, ideal.exit_status);
    std::printf("  exec to the first frame: %.1f ms (budget 20 ms)\n", 1000 * exec_to_first);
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
    const std::filesystem::path directory = make_directory();
    std::printf("from the signal to the end of the run (aim: well under a second):\n");
    for (const bool stalled : {false, true}) {
        for (const int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
            PtyProgram program(directory);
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
    std::filesystem::remove_all(directory);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) binary = argv[1];
    for (const bool palette_path : {false, true}) {
        measure_bytes(true, palette_path);
        measure_bytes(false, palette_path);
    }
    measure_title();
    const std::filesystem::path directory = make_directory();
    measure_complete_run(directory, PtyProgram::Answers::everything);
    measure_complete_run(directory, PtyProgram::Answers::nothing);
    std::filesystem::remove_all(directory);
    measure_ending();
}
