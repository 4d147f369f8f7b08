// zarnreq in a pseudo-terminal for the benchmarks, and what they measure of
// a process: its CPU time, and a fresh folder with the font to run it in.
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

namespace bench {

inline std::filesystem::path make_directory() {
    std::string name = (std::filesystem::temp_directory_path() / "zarnreq-bench-XXXXXX").string();
    const std::filesystem::path directory = mkdtemp(name.data());
    std::filesystem::copy_file(ZARNREQ_FONT_FILE, directory / "broadway.fnt");
    return directory;
}

// How the terminal answers: every query (with the 16 palette entries of
// xterm's defaults, so the palette path is taken), or none at all.
enum class PtyAnswers : uint8_t { everything, nothing };

// The program, how the pseudo-terminal answers, its size in cells and pixels
// (0: the pixel fields left empty) and the program's arguments.
struct PtyOptions {
    const char* binary = ZARNREQ_BINARY;
    PtyAnswers answers = PtyAnswers::everything;
    int columns = 100, rows = 30;
    int pixel_width = 0, pixel_height = 0;
    std::vector<std::string> arguments;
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
        : answers_(options.answers) {
        const std::filesystem::path count_file = directory / "alloc.count";
        std::ofstream(count_file).write("\0\0\0\0\0\0\0\0", 8);
        const int fd = open(count_file.c_str(), O_RDWR);
        void* shared = mmap(nullptr, sizeof(uint64_t), PROT_READ, MAP_SHARED, fd, 0);
        close(fd);
        allocations_ = static_cast<const volatile uint64_t*>(shared);
        winsize size{};
        size.ws_row = static_cast<unsigned short>(options.rows);
        size.ws_col = static_cast<unsigned short>(options.columns);
        size.ws_xpixel = static_cast<unsigned short>(options.pixel_width);
        size.ws_ypixel = static_cast<unsigned short>(options.pixel_height);
        std::vector<char*> argv{const_cast<char*>("zarnreq")};
        for (const std::string& a : options.arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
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
            execv(options.binary, argv.data());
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

}  // namespace bench
