// zarnreq in a pseudo-terminal for the benchmarks, answering as a terminal,
// and what they measure of a process: its CPU time.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/pty_process.h"

namespace bench {

// How the terminal answers: every query (with the 16 palette entries of
// xterm's defaults, so the palette path is taken), status reports only, or
// none at all.
enum class PtyAnswers : uint8_t { everything, status_only, nothing };

// The program, how the pseudo-terminal answers, its size in cells and pixels
// (0: the pixel fields left empty) and the program's arguments.
struct PtyOptions {
    const char* binary = ZARNREQ_BINARY;
    PtyAnswers answers = PtyAnswers::everything;
    int columns = 100, rows = 30;
    int pixel_width = 0, pixel_height = 0;
    std::vector<std::string> arguments;
    // The allocation counter is preloaded; its loading and its hooks cost
    // start-up time, so the figures of the start leave it out.
    bool count_allocations = true;
    // Whether the device attributes list sixels (4), as foot's and mlterm's do.
    bool sixels = false;
};

struct Ticks {
    uint64_t user, system;
};

inline Ticks cpu_ticks(pid_t pid) {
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

inline uint64_t cpu_ns(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    uint64_t ns = 0;
    in >> ns;
    return ns;
}

using Clock = std::chrono::steady_clock;

inline double seconds_between(Clock::time_point from, Clock::time_point to) {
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

    using Answers = PtyAnswers;

    explicit PtyProgram(const std::filesystem::path& directory, const PtyOptions& options = {})
        : answers_(options.answers),
          sixels_(options.sixels),
          pty_(options.rows, options.columns, options.pixel_width, options.pixel_height) {
        const std::filesystem::path count_file = directory / "alloc.count";
        std::ofstream(count_file).write("\0\0\0\0\0\0\0\0", 8);
        const int fd = open(count_file.c_str(), O_RDWR);
        void* shared = mmap(nullptr, sizeof(uint64_t), PROT_READ, MAP_SHARED, fd, 0);
        close(fd);
        allocations_ = static_cast<const volatile uint64_t*>(shared);
        test_support::PtyProcess::Start how;
        how.program = options.binary;
        how.arguments = options.arguments;
        how.directory = directory;
        if (options.count_allocations) {
            how.environment = {{"LD_PRELOAD", ZARNREQ_ALLOC_COUNTER},
                               {"ZARNREQ_ALLOC_COUNT", count_file.string()}};
        }
        pty_.start(how);
        pid_ = pty_.pid();
    }

    // Reads what arrives within `timeout_ms` and answers the queries in it;
    // false once the program has ended.
    bool pump(int timeout_ms) {
        const std::string_view chunk = pty_.read(timeout_ms);
        if (!chunk.empty()) take(chunk.data(), chunk.size());
        if (!exited_ && pty_.reaped(status_)) {
            exited_ = true;
            ended_ = Clock::now();
        }
        return !exited_ || !chunk.empty();
    }

    void pump_for(double seconds) {
        const auto until = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < until) pump(10);
    }

    void type(const std::string& keys) { pty_.write(keys); }

    // Waits for the end without reading what the program writes, as a
    // terminal that has stopped reading; false if it has not ended in time.
    bool wait_unread(double seconds) {
        const auto until = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < until) {
            if (pty_.reaped(status_)) {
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
    // When the program was exec'd, by the clock of the process that did it.
    Clock::time_point started() const {
        return Clock::time_point(std::chrono::nanoseconds(pty_.exec_ns()));
    }
    Clock::time_point ended() const { return ended_; }
    // The first frame is the encoder's full repaint, after the clear that
    // comes with taking over the screen: when the bytes that start it
    // arrived on the terminal.
    Clock::time_point first_frame() const { return first_frame_; }
    bool has_first_frame() const { return clears_ >= 2; }
    Clock::time_point last_frame() const { return last_frame_; }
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
            each("\x1b[c", [&](size_t) { type(sixels_ ? "\x1b[?62;4;22c" : "\x1b[?62;22c"); });
            // XTSMGRAPHICS: sixel images of up to 4096 x 4096 pixels, as
            // foot and mlterm allow, so that 2x fits.
            each("\x1b[?2;1S", [&](size_t) { type("\x1b[?2;0;4096;4096S"); });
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
        if (answers_ != Answers::nothing) each("\x1b[5n", [&](size_t) { type("\x1b[0n"); });
        // Every frame ends with a status request.
        each("\x1b[5n", [&](size_t) { last_frame_ = now; });
        each("\x1b[2J", [&](size_t) {
            if (++clears_ == 2) first_frame_ = now;
        });
        each("\x1b[?2026h", [&](size_t at) { frame_begin_ = at; });
        each("\x1b[?2026l", [&](size_t at) { frames_.push_back({frame_begin_, at, now}); });
        scanned_ = output_.size();
    }

    Answers answers_;
    bool sixels_;
    test_support::PtyProcess pty_;
    pid_t pid_ = -1;  // kept after the program has ended, for its figures
    bool exited_ = false;
    int status_ = 0;
    const volatile uint64_t* allocations_ = nullptr;
    Clock::time_point ended_, first_frame_, last_frame_;
    std::string output_;
    size_t scanned_ = 0, frame_begin_ = 0;
    int clears_ = 0;
    std::vector<Frame> frames_;
};

}  // namespace bench
