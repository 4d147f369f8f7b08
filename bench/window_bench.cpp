// What zarnreq-vga costs under Xvfb: from its exec to its first present
// (the time each start's child calls exec, to the first frame SDL is asked
// to show; starts of each program taking turns), then on the title its peak
// memory and the CPU time of the program and of the X server over ten
// seconds. Beside it the same figures of the reference build (once
// bench_reference has built it) and of DOSBox running a retrace-polling loop
// in its window.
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

#include "bench/dosbox.h"
#include "platform/clock/monotonic.h"
#include "tests/support/temp_folder.h"

namespace {

constexpr int kStarts = 9;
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

long peak_kb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// A server that writes one line to a pipe when it is ready (Xvfb its
// display, dbus-daemon its address): `words` is its command, with "{fd}" in
// a word standing for the pipe's number. The line comes without its newline
// in `line`, empty (and the server ended) when it did not start.
pid_t start_server(const std::vector<std::string>& words, std::string& line) {
    int ready[2];
    if (pipe(ready) != 0) std::exit(1);
    const pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        std::vector<std::string> command = words;
        for (std::string& word : command) {
            const size_t at = word.find("{fd}");
            if (at != std::string::npos) word.replace(at, 4, std::to_string(ready[1]));
        }
        std::vector<char*> argv;
        for (std::string& word : command) argv.push_back(word.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(ready[1]);
    char text[512] = {};
    const ssize_t n = read(ready[0], text, sizeof text - 1);
    close(ready[0]);
    line = n > 0 ? std::string(text, static_cast<size_t>(n - (text[n - 1] == '\n'))) : "";
    if (line.empty()) waitpid(pid, nullptr, 0);
    return pid;
}

// Xvfb on the first free display.
pid_t start_x_server(std::string& display) {
    std::string number;
    const pid_t pid = start_server(
        {"Xvfb", "-displayfd", "{fd}", "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, number);
    if (number.empty()) {
        std::fprintf(stderr, "window_bench: Xvfb did not start\n");
        std::exit(1);
    }
    display = ":" + number;
    return pid;
}

// A session bus, as a desktop has one: without it SDL's start asks libdbus
// to launch one, which forks and fails, some 15 ms in every start. Its
// address goes into this process's environment for every program started;
// none where dbus-daemon is not installed.
pid_t start_session_bus() {
    std::string address;
    const pid_t pid =
        start_server({"dbus-daemon", "--session", "--nofork", "--print-address={fd}"}, address);
    if (address.empty()) return -1;
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    return pid;
}

// A program started with the first-present hook, and the two times it notes
// in shared memory: its exec (by the child, just before) and its first present.
struct Window {
    pid_t pid;
    const volatile uint64_t* marks;  // [0] exec, [1] first present
};

// The shared marks: the child notes its exec in the first, the hook the
// first present in the second.
const volatile uint64_t* map_marks(const std::filesystem::path& file) {
    std::ofstream(file).write(std::string(16, '\0').data(), 16);
    const int fd = open(file.c_str(), O_RDWR);
    void* shared = mmap(nullptr, 2 * sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    return static_cast<const volatile uint64_t*>(shared);
}

Window start_window(const char* binary, const std::string& display,
                    const std::filesystem::path& directory) {
    const std::filesystem::path mark = directory / "first.present";
    Window w{0, map_marks(mark)};
    w.pid = fork();
    if (w.pid == 0) {
        if (chdir(directory.c_str()) != 0) _exit(126);
        setenv("DISPLAY", display.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("LD_PRELOAD", ZARNREQ_FIRST_PRESENT_LIBRARY, 1);
        setenv("ZARNREQ_FIRST_PRESENT", mark.c_str(), 1);
        const_cast<volatile uint64_t*>(w.marks)[0] = monotonic_ns();
        execl(binary, "zarnreq-vga", static_cast<char*>(nullptr));
        _exit(127);
    }
    return w;
}

// DOSBox in its window, with the same hook; its exec noted before it.
Window start_dosbox_window(const std::string& display, const std::filesystem::path& directory) {
    const std::filesystem::path mark = directory / "dosbox.present";
    Window w{0, map_marks(mark)};
    const_cast<volatile uint64_t*>(w.marks)[0] = monotonic_ns();
    w.pid = bench::start_dosbox(
        directory / "dosbox", "x11", display,
        {{"LD_PRELOAD", ZARNREQ_FIRST_PRESENT_LIBRARY}, {"ZARNREQ_FIRST_PRESENT", mark.string()}});
    return w;
}

// Milliseconds from exec to the first present, or -1 when none came in 10 s.
double first_present_ms(const Window& w) {
    const uint64_t give_up = monotonic_ns() + 10'000'000'000;
    while (w.marks[1] == 0 && monotonic_ns() < give_up) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return w.marks[1] != 0 ? static_cast<double>(w.marks[1] - w.marks[0]) / 1e6 : -1;
}

// Each start meets an idle machine and X server, as a user's does: the last
// program's end is given time to settle.
void stop(pid_t pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

struct Figures {
    std::string name;
    std::vector<double> first_ms;
};

void print_first(const Figures& f, const char* budget) {
    std::vector<double> v = f.first_ms;
    std::sort(v.begin(), v.end());
    if (v.empty()) {
        std::printf("  %-9s no frame shown\n", f.name.c_str());
        return;
    }
    std::printf("  %-9s exec to the first present %.1f/%.1f/%.1f ms of %zu%s\n", f.name.c_str(),
                v.front(), v[v.size() / 2], v.back(), v.size(), budget);
}

// On the title (or DOSBox's loop): peak memory and CPU of the program and of
// the X server over kCpuSeconds, the program stopped after.
void print_title(const std::string& name, pid_t pid, pid_t x_server, const char* budget) {
    std::this_thread::sleep_for(std::chrono::seconds(4));  // past the fade in
    const double program_before = cpu_seconds(pid), server_before = cpu_seconds(x_server);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(kCpuSeconds));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double program = cpu_seconds(pid) - program_before;
    const double server = cpu_seconds(x_server) - server_before;
    const long peak = peak_kb(pid);
    stop(pid);
    std::printf(
        "  %-9s CPU over %.1f s: program %.2f%%, X server %.2f%%, together %.2f%% of a core%s; "
        "peak memory %.1f MB\n",
        name.c_str(), seconds, 100 * program / seconds, 100 * server / seconds,
        100 * (program + server) / seconds, budget, static_cast<double>(peak) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
    const char* binary = argc > 1 ? argv[1] : ZARNREQ_VGA_BINARY;
    std::string display;
    const pid_t x_server = start_x_server(display);
    const pid_t session_bus = start_session_bus();
    const test_support::TempFolder folder("window");
    folder.copy_font();
    const std::filesystem::path& directory = folder.directory;

    std::vector<std::pair<std::string, std::string>> programs{{"zarnreq", binary}};
    const std::filesystem::path reference = bench::reference_program("zarnreq-vga");
    if (std::filesystem::exists(reference)) programs.push_back({"reference", reference.string()});
    const bool dosbox = bench::dosbox_installed();
    std::vector<Figures> figures;
    for (const auto& p : programs) figures.push_back({p.first, {}});
    Figures dosbox_figures{"DOSBox", {}};
    for (int i = 0; i < kStarts; ++i) {
        for (size_t p = 0; p < programs.size(); ++p) {
            const Window w = start_window(programs[p].second.c_str(), display, directory);
            const double ms = first_present_ms(w);
            if (ms >= 0) figures[p].first_ms.push_back(ms);
            stop(w.pid);
        }
        if (dosbox) {
            const Window w = start_dosbox_window(display, directory);
            const double ms = first_present_ms(w);
            if (ms >= 0) dosbox_figures.first_ms.push_back(ms);
            stop(w.pid);
        }
    }
    std::printf("under Xvfb %s, %d starts each (min/median/max):\n",
                session_bus > 0 ? "with a session bus" : "without a session bus (no dbus-daemon)",
                kStarts);
    for (const Figures& f : figures) print_first(f, f.name == "zarnreq" ? " (budget 50 ms)" : "");
    if (dosbox) print_first(dosbox_figures, "");
    for (const auto& p : programs) {
        const Window w = start_window(p.second.c_str(), display, directory);
        print_title(p.first, w.pid, x_server, p.first == "zarnreq" ? " (budget 10%)" : "");
    }
    if (dosbox) print_title("DOSBox", start_dosbox_window(display, directory).pid, x_server, "");
    if (programs.size() == 1) {
        std::printf("  (no reference: cmake --build build --target bench_reference builds %s)\n",
                    bench::kReferenceCommit);
    }
    if (!dosbox) std::printf("  (no DOSBox: apt-get install dosbox)\n");
    if (session_bus > 0) stop(session_bus);
    stop(x_server);
}
