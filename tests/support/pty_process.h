// A program on a pseudo-terminal of its own, seen from the terminal's side:
// the one harness that the terminal tests and the benchmarks start zarnreq
// through. It runs as a session leader with the terminal as its controlling
// terminal, as under a real terminal emulator.
#pragma once
#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace test_support {

class PtyProcess {
  public:
    struct Start {
        std::string program;
        std::vector<std::string> arguments;  // after argv[0], which is "zarnreq"
        std::filesystem::path directory;     // its current folder
        // Set after TERM=xterm-256color and COLORTERM=truecolor, with TMUX unset.
        std::vector<std::pair<std::string, std::string>> environment;
        std::filesystem::path stdout_file;  // its standard output instead of the terminal
        rlim_t file_size_limit = RLIM_INFINITY;
        bool as_nobody = false;  // run as nobody when started by root
    };

    // With `keep_terminal_side`, this side keeps the terminal's end open too,
    // to look at its modes; otherwise only the program holds it, so that the
    // terminal hangs up when the program ends.
    PtyProcess(int rows, int columns, int pixel_width = 0, int pixel_height = 0,
               bool keep_terminal_side = false);
    ~PtyProcess();  // kills the program if it still runs
    PtyProcess(const PtyProcess&) = delete;
    PtyProcess& operator=(const PtyProcess&) = delete;

    void start(const Start& how);

    // What the program wrote within `timeout_ms`, at most `most` bytes; empty
    // when nothing came. Valid until the next read.
    std::string_view read(int timeout_ms, size_t most = kBufferBytes);
    // Typing, or a terminal's answers.
    void write(std::string_view bytes);

    void resize(int rows, int columns);
    void set_pixels(int width, int height);
    void signal(int signal_number) const;

    // True once the program has ended, with its wait status; never blocks.
    bool reaped(int& status);
    bool running() const { return child_ > 0; }
    pid_t pid() const { return child_; }
    // When the child called execv, in CLOCK_MONOTONIC nanoseconds (0 before
    // it has): where a benchmark's start-up figures begin.
    uint64_t exec_ns() const { return *exec_ns_; }
    // The terminal's own end, when kept: its modes and what is left unread on it.
    int terminal_side() const { return slave_; }

  private:
    static constexpr size_t kBufferBytes = 65536;
    int master_ = -1, slave_ = -1;
    bool keep_terminal_side_;
    pid_t child_ = 0;
    volatile uint64_t* exec_ns_;  // shared with the child
    char buffer_[kBufferBytes];
};

}  // namespace test_support
