// zarnreq-door for many callers and on a slow line: ten doors on the title at
// once (CPU of all ten together; budget 5% of one core, beside ten doors of
// the reference build and ten DOSBox instances on a retrace-polling loop),
// and one door
// on a 2 400 bit/s line (what waits on the line at worst, how long the
// screens take, the echo of a key). Each caller is a telnet client on a
// socket pair that answers as CTerm does.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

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
    int fd_ = -1;
    pid_t pid_ = -1;
    size_t received_ = 0;
    int command_left_ = 0;
};

constexpr int kDoors = 10;
constexpr double kWarmUp = 4, kSeconds = 10;

void ten_doors_on_the_title(const std::filesystem::path& folder, const char* name,
                            const char* binary) {
    std::vector<Caller*> callers;
    for (int i = 0; i < kDoors; ++i) {
        callers.push_back(new Caller(folder / ("node" + std::to_string(i + 1)), i + 1, binary));
    }
    const auto pump_for = [&](double seconds) {
        const auto start = Clock::now();
        while (seconds_since(start) < seconds) {
            std::vector<pollfd> p;
            for (Caller* c : callers) p.push_back({c->fd(), POLLIN, 0});
            poll(p.data(), p.size(), 20);
            for (Caller* c : callers) c->take(65536);
        }
    };
    pump_for(kWarmUp);
    uint64_t before = 0, after = 0;
    size_t bytes_before = 0, bytes_after = 0;
    for (Caller* c : callers) {
        before += cpu_ns(c->pid());
        bytes_before += c->received();
    }
    const auto start = Clock::now();
    pump_for(kSeconds);
    const double seconds = seconds_since(start);
    for (Caller* c : callers) {
        after += cpu_ns(c->pid());
        bytes_after += c->received();
    }
    const double share = static_cast<double>(after - before) / 1e9 / seconds;
    std::printf("%d doors of %s on the title for %.1f s, each with a CTerm client on a socket:\n",
                kDoors, name, seconds);
    std::printf("  CPU of all %d together: %.2f%% of one core (budget 5%%), %.2f%% each\n", kDoors,
                100 * share, 100 * share / kDoors);
    std::printf("  %.0f bytes a second to each caller\n",
                static_cast<double>(bytes_after - bytes_before) / seconds / kDoors);
    for (Caller* c : callers) delete c;
}

void one_door_at_2400(const std::filesystem::path& folder) {
    constexpr double kBytesPerSecond = 2400 / 10.0;
    constexpr double kLineBuffer = 1;
    Caller caller(folder / "slow", 1);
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

int main() {
    const test_support::TempFolder folder("door-bench");
    ten_doors_on_the_title(folder.directory, "zarnreq-door", ZARNREQ_DOOR_BINARY);
    const std::filesystem::path reference = bench::reference_program("zarnreq-door");
    if (std::filesystem::exists(reference)) {
        ten_doors_on_the_title(folder.directory / "reference", bench::kReferenceCommit,
                               reference.c_str());
    } else {
        std::printf("(no reference: cmake --build build --target bench_reference builds %s)\n",
                    bench::kReferenceCommit);
    }
    ten_dosboxes(folder.directory);
    one_door_at_2400(folder.directory);
}
