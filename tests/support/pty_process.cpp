/*
 * Opens a pseudo-terminal, forks a program onto its slave end and drives it through the master
 * end. The constructor makes the terminal and a shared page for the start time, so both exist
 * before start() forks. After that, read() and write() carry bytes over the master, while reaped()
 * collects the exit status. child_ ties these together: it is positive only while there is a
 * process to signal or wait for.
 */
#include "tests/support/pty_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <ctime>

namespace test_support {

namespace {

winsize window_size(int rows, int columns, int pixel_width, int pixel_height) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_xpixel = static_cast<unsigned short>(pixel_width);
    size.ws_ypixel = static_cast<unsigned short>(pixel_height);
    return size;
}

// Groups and gid go first, because after setuid the process no longer has the right to change
// them.
void drop_to_nobody() {
    if (getuid() != 0) return;
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr || setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 ||
        setuid(nobody->pw_uid) != 0) {
        _exit(126);
    }
}

}  // namespace

PtyProcess::PtyProcess(int rows, int columns, int pixel_width, int pixel_height,
                       bool keep_terminal_side)
    : keep_terminal_side_(keep_terminal_side) {
    winsize size = window_size(rows, columns, pixel_width, pixel_height);
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) std::abort();
    // MAP_SHARED lets the parent see the time the child stores; ordinary memory would be copied at
    // the fork.
    void* shared =
        mmap(nullptr, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) std::abort();
    exec_ns_ = static_cast<volatile uint64_t*>(shared);
    *exec_ns_ = 0;
}

// A reaped child has child_ at 0, so a pid the system may have reused is not killed here.
PtyProcess::~PtyProcess() {
    if (child_ > 0) {
        kill(child_, SIGKILL);
        waitpid(child_, nullptr, 0);
    }
    close(master_);
    if (slave_ >= 0) close(slave_);
    munmap(const_cast<uint64_t*>(exec_ns_), sizeof(uint64_t));
}

void PtyProcess::start(const Start& how) {
    // Everything the child needs is made before the fork.
    std::vector<std::string> words{"zarnreq"};
    words.insert(words.end(), how.arguments.begin(), how.arguments.end());
    // argv points into the strings of words, so words must not grow from here on.
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    child_ = fork();
    if (child_ != 0) {
        // A copy of the slave left open here would keep the terminal from hanging up when the
        // program ends.
        if (!keep_terminal_side_) {
            close(slave_);
            slave_ = -1;
        }
        return;
    }
    // Only a session leader can take a controlling terminal, so setsid comes before TIOCSCTTY.
    setsid();
    ioctl(slave_, TIOCSCTTY, 0);
    for (int fd = 0; fd < 3; ++fd) dup2(slave_, fd);
    // Opened before chdir, so a relative path counts from the caller's folder; stdin and stderr
    // stay on the terminal.
    if (!how.stdout_file.empty()) {
        const int fd = open(how.stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, STDOUT_FILENO);
    }
    close(master_);
    if (chdir(how.directory.c_str()) != 0) _exit(126);
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    const rlimit file_size{how.file_size_limit, how.file_size_limit};
    setrlimit(RLIMIT_FSIZE, &file_size);
    setenv("TERM", "xterm-256color", 1);
    setenv("COLORTERM", "truecolor", 1);
    unsetenv("TMUX");
    for (const auto& [name, value] : how.environment) setenv(name.c_str(), value.c_str(), 1);
    if (how.as_nobody) drop_to_nobody();
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    *exec_ns_ =
        static_cast<uint64_t>(now.tv_sec) * 1'000'000'000 + static_cast<uint64_t>(now.tv_nsec);
    execv(how.program.c_str(), argv.data());
    _exit(127);
}

// Empty stands for a timeout, an error or a hung-up terminal alike; reaped() tells whether the
// program has ended.
std::string_view PtyProcess::read(int timeout_ms, size_t most) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return {};
    const ssize_t n = ::read(master_, buffer_, most < kBufferBytes ? most : kBufferBytes);
    return n > 0 ? std::string_view(buffer_, static_cast<size_t>(n)) : std::string_view();
}

// The terminal may take only part: if 4 of 10 bytes go, the loop sends the other 6.
void PtyProcess::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(master_, bytes.data(), bytes.size());
        if (n <= 0) std::abort();
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

void PtyProcess::resize(int rows, int columns) {
    // Reads the current size first so that the pixel dimensions survive the change.
    winsize size{};
    ioctl(master_, TIOCGWINSZ, &size);
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ioctl(master_, TIOCSWINSZ, &size);
}

void PtyProcess::set_pixels(int width, int height) {
    winsize size{};
    ioctl(master_, TIOCGWINSZ, &size);
    size.ws_xpixel = static_cast<unsigned short>(width);
    size.ws_ypixel = static_cast<unsigned short>(height);
    ioctl(master_, TIOCSWINSZ, &size);
}

void PtyProcess::signal(int signal_number) const {
    if (child_ > 0) kill(child_, signal_number);
}

// Gives the status once: child_ becomes 0, and later calls return false.
bool PtyProcess::reaped(int& status) {
    if (child_ <= 0 || waitpid(child_, &status, WNOHANG) != child_) return false;
    child_ = 0;
    return true;
}

}  // namespace test_support
