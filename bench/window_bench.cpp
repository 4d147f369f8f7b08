// What zarnreq-vga costs under Xvfb: exec to the first frame shown (the
// median of five starts), then on the title its resident memory and the CPU
// time of the program and of the X server over ten seconds.
//
// Run: window_bench [zarnreq-vga] (the one built with it by default). Needs
// Xvfb; starts its own on a free display.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock/monotonic.h"
#include "tests/support/temp_folder.h"

namespace {

constexpr int kStarts = 5;
constexpr int kCpuSeconds = 10;

using real_time::monotonic_ns;

// utime + stime of a process, in seconds.
double cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    std::vector<std::string> fields;
    for (size_t at = line.rfind(')') + 2; at < line.size();) {
        const size_t end = line.find(' ', at);
        fields.push_back(line.substr(at, end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return static_cast<double>(std::stoull(fields[11]) + std::stoull(fields[12])) /
           static_cast<double>(sysconf(_SC_CLK_TCK));
}

long resident_kb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// Xvfb on the first free display, which it names on a pipe.
pid_t start_x_server(std::string& display) {
    int names[2];
    if (pipe(names) != 0) std::exit(1);
    const pid_t pid = fork();
    if (pid == 0) {
        close(names[0]);
        const std::string fd = std::to_string(names[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
               "tcp", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(names[1]);
    char text[16] = {};
    const ssize_t n = read(names[0], text, sizeof text - 1);
    close(names[0]);
    if (n <= 0) {
        std::fprintf(stderr, "window_bench: Xvfb did not start\n");
        std::exit(1);
    }
    display = ":" + std::string(text, static_cast<size_t>(n - (text[n - 1] == '\n')));
    return pid;
}

struct Window {
    pid_t pid;
    uint64_t exec_ns;
    const volatile uint64_t* first_shown;
};

Window start_window(const char* binary, const std::string& display,
                    const std::filesystem::path& directory) {
    const std::filesystem::path mark = directory / "first.present";
    std::ofstream(mark).write("\0\0\0\0\0\0\0\0", 8);
    const int fd = open(mark.c_str(), O_RDWR);
    void* shared = mmap(nullptr, sizeof(uint64_t), PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    Window w{0, monotonic_ns(), static_cast<const volatile uint64_t*>(shared)};
    w.pid = fork();
    if (w.pid == 0) {
        if (chdir(directory.c_str()) != 0) _exit(126);
        setenv("DISPLAY", display.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("LD_PRELOAD", ZARNREQ_FIRST_PRESENT_LIBRARY, 1);
        setenv("ZARNREQ_FIRST_PRESENT", mark.c_str(), 1);
        execl(binary, "zarnreq-vga", static_cast<char*>(nullptr));
        _exit(127);
    }
    return w;
}

void stop(pid_t pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
    const char* binary = argc > 1 ? argv[1] : ZARNREQ_VGA_BINARY;
    std::string display;
    const pid_t x_server = start_x_server(display);
    const test_support::TempFolder folder("window");
    folder.copy_font();
    const std::filesystem::path& directory = folder.directory;

    std::vector<double> first_ms;
    for (int i = 0; i < kStarts; ++i) {
        const Window w = start_window(binary, display, directory);
        const uint64_t give_up = monotonic_ns() + 10'000'000'000;
        while (*w.first_shown == 0 && monotonic_ns() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (*w.first_shown != 0) {
            first_ms.push_back(static_cast<double>(*w.first_shown - w.exec_ns) / 1e6);
        }
        if (i + 1 < kStarts) {
            stop(w.pid);
            continue;
        }
        std::this_thread::sleep_for(std::chrono::seconds(4));  // past the fade in
        const double program_before = cpu_seconds(w.pid), server_before = cpu_seconds(x_server);
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(kCpuSeconds));
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double program = cpu_seconds(w.pid) - program_before;
        const double server = cpu_seconds(x_server) - server_before;
        const long resident = resident_kb(w.pid);
        stop(w.pid);
        std::sort(first_ms.begin(), first_ms.end());
        std::printf("zarnreq-vga under Xvfb (%s):\n", binary);
        if (!first_ms.empty()) {
            std::printf(
                "  exec to the first frame: median %.1f ms of %zu, fastest %.1f ms "
                "(budget 60 ms)\n",
                first_ms[first_ms.size() / 2], first_ms.size(), first_ms.front());
        }
        std::printf("  resident memory on the title: %.1f MB\n",
                    static_cast<double>(resident) / 1024);
        std::printf(
            "  CPU on the title over %.1f s: program %.2f%%, X server %.2f%%, together "
            "%.2f%% of a core (budget 10%%)\n",
            seconds, 100 * program / seconds, 100 * server / seconds,
            100 * (program + server) / seconds);
    }
    stop(x_server);
}
