// zarnreq-door for many callers and on a slow line: ten doors on the title at
// once (CPU of all ten together; budget 5% of one core, beside ten doors of
// the reference build and ten DOSBox instances on a retrace-polling loop),
// and one door on a 2 400 bit/s line (what waits on the line at worst, how
// long the screens take, the echo of a key). Each caller is a telnet client
// on a socket pair that answers as CTerm does.
//
// `door_bench [--rounds N] [--title-only] DOOR...` compares builds side by
// side instead: ten doors of each, and ten of the floor (the least a door
// can cost here), on the title at once for N rounds (3 unless given), their
// CPU as min/median/max, then each on the slow line.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/dosbox.h"
#include "tests/door/ansi_bbs_screen.h"
#include "tests/support/temp_folder.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSocketInDoor = 10;

double seconds_since(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

uint64_t cpu_ns(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    uint64_t ns = 0;
    in >> ns;
    return ns;
}

// One caller: the door on the far end of a socket pair, and what came back.
class Caller {
  public:
    Caller(const std::filesystem::path& folder, unsigned node,
           const char* binary = ZARNREQ_DOOR_BINARY) {
        start(folder, node, binary, nullptr);
    }
    // A stand-in for the door, run on the door's end in a child of this process.
    Caller(const std::filesystem::path& folder, unsigned node, void (*stand_in)(int fd)) {
        start(folder, node, nullptr, stand_in);
    }
    ~Caller() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        close(fd_);
    }

    // Reads at most `limit` bytes onto the caller's screen, answering the
    // door's questions in them.
    size_t take(size_t limit) {
        char bytes[65536];
        const ssize_t n =
            recv(fd_, bytes, limit < sizeof bytes ? limit : sizeof bytes, MSG_DONTWAIT);
        if (n <= 0) return 0;
        std::string data;
        for (ssize_t i = 0; i < n; ++i) {
            // The door's telnet commands are its offers at the start: IAC, verb, option.
            if (command_left_ > 0) {
                --command_left_;
            } else if (bytes[i] == '\xff') {
                command_left_ = 2;
            } else {
                data += bytes[i];
            }
        }
        received_ += static_cast<size_t>(n);
        const std::string answers = show_and_answer(screen, data, {});
        if (!answers.empty()) type(answers);
        return static_cast<size_t>(n);
    }

    // Bytes the door has written that this caller has not yet read: what
    // waits on the line.
    size_t waiting() const {
        int n = 0;
        ioctl(fd_, FIONREAD, &n);
        return static_cast<size_t>(n);
    }

    void type(const std::string& bytes) {
        if (send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0) std::abort();
    }
    int fd() const { return fd_; }
    pid_t pid() const { return pid_; }
    size_t received() const { return received_; }

    AnsiBbsScreen screen;

  private:
    void start(const std::filesystem::path& folder, unsigned node, const char* binary,
               void (*stand_in)(int)) {
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(ZARNREQ_FONT_FILE, folder / "broadway.fnt",
                                   std::filesystem::copy_options::overwrite_existing);
        std::ofstream(folder / "DOOR32.SYS")
            << "2\r\n"
            << kSocketInDoor << "\r\n2400\r\nBench BBS\r\n1\r\nCaller\r\ncaller" << node
            << "\r\n100\r\n60\r\n1\r\n"
            << node << "\r\n";
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) std::abort();
        fd_ = pair[0];
        pid_ = fork();
        if (pid_ == 0) {
            if (stand_in != nullptr) stand_in(pair[1]);
            // The door's end at the handle the drop file names, whichever
            // numbers the pair got.
            if (pair[1] == kSocketInDoor) {
                fcntl(kSocketInDoor, F_SETFD, 0);
            } else {
                dup2(pair[1], kSocketInDoor);
            }
            if (chdir(folder.c_str()) != 0) _exit(126);
            execl(binary, "zarnreq-door", "--dropfile", "DOOR32.SYS", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(pair[1]);
        // A telnet client's offers: SGA and BINARY both ways, the door to echo.
        type(std::string("\xff\xfb\x03\xff\xfd\x03\xff\xfb\x00\xff\xfd\x00\xff\xfd\x01", 15));
    }

    int fd_ = -1;
    pid_t pid_ = -1;
    size_t received_ = 0;
    int command_left_ = 0;
};

constexpr int kDoors = 10;
constexpr double kWarmUp = 4, kSeconds = 10;

// The least a door can cost on this machine: a process that only sleeps to
// each frame, reads the last frame's answer and writes a title frame of the
// usual size with its status request. Measured beside the doors, it shows
// how much of their figure is the wakeups and the line themselves.
[[noreturn]] void frame_floor(int fd) {
    constexpr char kFrame[] = "\x1b[25;11H  t o  c o n t i n u e \x1b[6n";
    constexpr int64_t kFrameNs = 14'268'000;
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (;;) {
        next.tv_nsec += kFrameNs;
        if (next.tv_nsec >= 1'000'000'000) {
            next.tv_nsec -= 1'000'000'000;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        char answer[256];
        if (recv(fd, answer, sizeof answer, MSG_DONTWAIT) == 0) _exit(0);
        if (send(fd, kFrame, sizeof kFrame - 1, MSG_NOSIGNAL) < 0) _exit(0);
    }
}

// Ten doors of each binary on the title at once (nullptr: ten of the floor
// above), so that every group meets the same load; the CPU of each group's
// ten together, as a share of one core.
std::vector<double> doors_on_the_title(const std::filesystem::path& folder,
                                       const std::vector<const char*>& binaries) {
    std::vector<std::vector<Caller*>> groups(binaries.size());
    for (int i = 0; i < kDoors; ++i) {
        for (size_t g = 0; g < binaries.size(); ++g) {
            const std::filesystem::path node =
                folder / ("group" + std::to_string(g)) / ("node" + std::to_string(i + 1));
            groups[g].push_back(binaries[g] != nullptr ? new Caller(node, i + 1, binaries[g])
                                                       : new Caller(node, i + 1, frame_floor));
        }
    }
    const auto pump_for = [&](double seconds) {
        const auto start = Clock::now();
        while (seconds_since(start) < seconds) {
            std::vector<pollfd> p;
            for (auto& group : groups) {
                for (Caller* c : group) p.push_back({c->fd(), POLLIN, 0});
            }
            poll(p.data(), p.size(), 20);
            for (auto& group : groups) {
                for (Caller* c : group) c->take(65536);
            }
        }
    };
    pump_for(kWarmUp);
    const auto sum = [&](size_t g, auto of) {
        uint64_t total = 0;
        for (Caller* c : groups[g]) total += of(c);
        return total;
    };
    const auto cpu = [](Caller* c) { return cpu_ns(c->pid()); };
    const auto received = [](Caller* c) { return c->received(); };
    std::vector<uint64_t> before, bytes_before;
    for (size_t g = 0; g < groups.size(); ++g) {
        before.push_back(sum(g, cpu));
        bytes_before.push_back(sum(g, received));
    }
    const auto start = Clock::now();
    pump_for(kSeconds);
    const double seconds = seconds_since(start);
    std::vector<double> shares;
    for (size_t g = 0; g < groups.size(); ++g) {
        const double share = static_cast<double>(sum(g, cpu) - before[g]) / 1e9 / seconds;
        std::printf("  %5.2f%% together, %.2f%% each, %.0f bytes a second to each caller: %s\n",
                    100 * share, 100 * share / kDoors,
                    static_cast<double>(sum(g, received) - bytes_before[g]) / seconds / kDoors,
                    binaries[g] != nullptr ? binaries[g] : "the floor");
        shares.push_back(share);
    }
    for (auto& group : groups) {
        for (Caller* c : group) delete c;
    }
    return shares;
}

// Ten doors of one build on the title, alone.
void ten_doors_on_the_title(const std::filesystem::path& folder, const char* name,
                            const char* binary) {
    std::printf(
        "%d doors of %s on the title for %.0f s, each with a CTerm client on a socket\n"
        "(budget 5%% of one core together):\n",
        kDoors, name, kSeconds);
    doors_on_the_title(folder, {binary});
}

void one_door_at_2400(const std::filesystem::path& folder,
                      const char* binary = ZARNREQ_DOOR_BINARY) {
    constexpr double kBytesPerSecond = 2400 / 10.0;
    constexpr double kLineBuffer = 1;
    Caller caller(folder / "slow", 1, binary);
    size_t most_waiting = 0, most_waiting_later = 0;
    bool title_shown = false;
    const auto start = Clock::now();
    double allowed = 0;
    auto last = Clock::now();
    // Reads as a 2 400 bit/s line delivers, until `done` holds.
    const auto line_until = [&](auto done, double patience) {
        const auto begin = Clock::now();
        while (!done() && seconds_since(begin) < patience) {
            pollfd p{caller.fd(), POLLIN, 0};
            poll(&p, 1, 10);
            const auto now = Clock::now();
            allowed += std::chrono::duration<double>(now - last).count() * kBytesPerSecond;
            if (allowed > kLineBuffer) allowed = kLineBuffer;  // a line never bursts
            last = now;
            const size_t waiting = caller.waiting();
            if (waiting > most_waiting) most_waiting = waiting;
            if (waiting > most_waiting_later && title_shown) most_waiting_later = waiting;
            if (allowed >= 1)
                allowed -= static_cast<double>(caller.take(static_cast<size_t>(allowed)));
        }
        return seconds_since(begin);
    };
    const auto shows = [&](const char* text) {
        return [&caller, text] { return caller.screen.shows(text); };
    };
    const double title = line_until(shows("r e q u e s t"), 120);
    title_shown = true;
    caller.type("x");
    const size_t at_key = caller.received();
    const double labels = line_until(shows("handle:"), 180);
    // The form is complete once the line has been quiet for a while.
    size_t seen = caller.received();
    auto quiet_since = Clock::now();
    const double complete = labels +
                            line_until(
                                [&] {
                                    if (caller.received() != seen) {
                                        seen = caller.received();
                                        quiet_since = Clock::now();
                                    }
                                    return seconds_since(quiet_since) > 2;
                                },
                                180) -
                            2;
    const size_t form_bytes = caller.received() - at_key;
    caller.type("Q");
    const double echo = line_until(shows("Q"), 60);
    std::printf("one door on a 2 400 bit/s line (240 bytes a second), a CTerm client:\n");
    std::printf("  the title shown after %.1f s (font upload and first screen)\n", title);
    std::printf(
        "  from the title's key: the form's first labels after %.1f s, the whole form in its\n"
        "  colours after %.1f s, %zu bytes\n",
        labels, complete, form_bytes);
    std::printf("  a key typed on the complete form echoed after %.2f s\n", echo);
    std::printf(
        "  at most %zu bytes waited on the line (unread by the caller): the font and the\n"
        "  first screen; %zu bytes at most after the title was shown\n",
        most_waiting, most_waiting_later);
    std::printf("  %zu bytes in %.1f s in all: %.0f bytes a second\n", caller.received(),
                seconds_since(start),
                static_cast<double>(caller.received()) / seconds_since(start));
}

}  // namespace

// Ten DOSBox instances on the loop, without windows: their CPU together.
void ten_dosboxes(const std::filesystem::path& folder) {
    if (!bench::dosbox_installed()) {
        std::printf("(no DOSBox: apt-get install dosbox)\n");
        return;
    }
    std::vector<pid_t> boxes;
    for (int i = 0; i < kDoors; ++i) {
        boxes.push_back(bench::start_dosbox(folder / ("dosbox" + std::to_string(i)), "dummy"));
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(kWarmUp));
    uint64_t before = 0, after = 0;
    for (const pid_t pid : boxes) before += cpu_ns(pid);
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
    const double seconds = seconds_since(start);
    for (const pid_t pid : boxes) after += cpu_ns(pid);
    for (const pid_t pid : boxes) bench::stop_process(pid);
    std::printf("%d DOSBox instances on a retrace-polling loop: %.2f%% of one core together\n",
                kDoors, 100 * static_cast<double>(after - before) / 1e9 / seconds);
}

// Ten doors of each build and ten of the floor at once, round after round,
// so that every build meets the same load; then each on the slow line.
void compare(const std::filesystem::path& folder, const std::vector<std::string>& doors, int rounds,
             bool slow_line) {
    std::vector<const char*> binaries;
    for (const std::string& door : doors) binaries.push_back(door.c_str());
    binaries.push_back(nullptr);
    std::vector<std::vector<double>> shares(binaries.size());
    for (int round = 1; round <= rounds; ++round) {
        std::printf("round %d: ten of each on the title at once for %.0f s\n", round, kSeconds);
        const std::vector<double> round_shares = doors_on_the_title(folder, binaries);
        for (size_t i = 0; i < binaries.size(); ++i) shares[i].push_back(round_shares[i]);
    }
    std::printf("%d rounds, min/median/max of each group's ten together (budget 5%%):\n", rounds);
    for (size_t i = 0; i < binaries.size(); ++i) {
        std::vector<double>& s = shares[i];
        std::sort(s.begin(), s.end());
        std::printf("  %.2f/%.2f/%.2f%%  %s\n", 100 * s.front(), 100 * s[s.size() / 2],
                    100 * s.back(), binaries[i] != nullptr ? binaries[i] : "the floor");
    }
    for (size_t i = 0; slow_line && i < doors.size(); ++i) {
        std::printf("%s\n", doors[i].c_str());
        one_door_at_2400(folder / ("build" + std::to_string(i)), doors[i].c_str());
    }
}

int main(int argc, char** argv) {
    const test_support::TempFolder folder("door-bench");
    std::vector<std::string> doors;  // absolute: each door starts in its own folder
    int rounds = 3;
    bool slow_line = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--title-only") == 0) {
            slow_line = false;
        } else if (argv[i][0] == '-') {
            std::fprintf(stderr, "usage: door_bench [--rounds N] [--title-only] [DOOR...]\n");
            return 2;
        } else {
            doors.push_back(std::filesystem::absolute(argv[i]).string());
        }
    }
    if (!doors.empty()) {
        compare(folder.directory, doors, rounds, slow_line);
        return 0;
    }
    ten_doors_on_the_title(folder.directory, "zarnreq-door", ZARNREQ_DOOR_BINARY);
    const std::filesystem::path reference = bench::reference_program("zarnreq-door");
    if (std::filesystem::exists(reference)) {
        ten_doors_on_the_title(folder.directory / "reference", bench::kReferenceCommit,
                               reference.c_str());
    } else {
        std::printf("(no reference: cmake --build build --target bench_reference builds %s)\n",
                    bench::kReferenceCommit);
    }
    std::printf("%d of the floor (sleep to each frame, read the answer, write a frame):\n", kDoors);
    doors_on_the_title(folder.directory / "floor", {nullptr});
    ten_dosboxes(folder.directory);
    one_door_at_2400(folder.directory);
}
