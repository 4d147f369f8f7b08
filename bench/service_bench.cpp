// zarnreq-door as a telnet service under systemd's socket activation: 50
// callers at once, each negotiating as SyncTERM does and typing a whole
// request (budget: 50 finish, 50 complete requests, one process each), while
// a caller hangs up in the middle of the form, a port scanner connects and
// closes, and a client sends garbage and then nothing. Reports the time to
// finish, the CPU and the memory of each door.
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/door/telnet_service.h"
#include "tests/support/temp_folder.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::seconds;
constexpr int kCallers = 50;
constexpr const char* kIdleMinutes = "0.2";  // 12 s, for the garbage sender
constexpr double kIdleSeconds = 12;

double seconds_since(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// What the kernel says of a running door: its peak resident memory and its
// proportional share of memory (shared pages split among the doors that map
// them).
struct DoorUse {
    long peak_kb = 0, pss_kb = 0;
};

long field_kb(const std::string& path, const std::string& name) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(name, 0) == 0) return std::stol(line.substr(name.size()));
    }
    return 0;
}

void sample(pid_t pid, DoorUse& use) {
    const std::string proc = "/proc/" + std::to_string(pid);
    use.peak_kb = std::max(use.peak_kb, field_kb(proc + "/status", "VmHWM:"));
    use.pss_kb = std::max(use.pss_kb, field_kb(proc + "/smaps_rollup", "Pss:"));
}

// One caller's way through the door: the title, the form typed at once, the
// confirmation and the credits, then the door closes the line.
struct Caller {
    std::unique_ptr<TelnetCaller> line;
    std::string handle;
    int step = 0;
    double finished_s = -1;
};

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(p * (values.size() - 1) + 0.5)];
}

}  // namespace

int main() {
    test_support::TempFolder folder("service-bench");
    const std::filesystem::path requests = folder.directory / "requests";
    std::filesystem::create_directory(requests);
    const std::string log = (folder.directory / "service.log").string();
    auto service = std::make_unique<TelnetService>(
        ZARNREQ_DOOR_BINARY,
        std::vector<std::string>{"--requests", requests.string(), "--minutes", "30", "--idle",
                                 kIdleMinutes},
        log);

    // A port scanner: connect and close. Its door ends at once.
    const auto scan_start = Clock::now();
    { TelnetCaller scanner(service->port()); }
    while (service->doors().empty() && seconds_since(scan_start) < 1) usleep(1000);
    while (!service->doors().empty() && seconds_since(scan_start) < 30) usleep(1000);
    const double scanner_s = seconds_since(scan_start);

    const auto start = Clock::now();
    std::vector<Caller> callers(kCallers);
    for (int i = 0; i < kCallers; ++i) {
        callers[i].line = std::make_unique<TelnetCaller>(service->port());
        callers[i].handle = "caller" + std::to_string(i + 1);
    }
    // A client that sends garbage (broken telnet commands, an escape string
    // never ended, stray controls) and then nothing: the idle limit ends it.
    TelnetCaller garbage(service->port());
    garbage.type(std::string("\xff\xfa\x18\x01\xff\xf0\xff\xfb\xfe\x1b[999;999;999") +
                 std::string("\x1bP\x00\x07\x1b]4;1;?", 11));
    double garbage_s = -1;
    // A caller who hangs up in the middle of the form.
    TelnetCaller dropper(service->port());
    bool dropped = false;

    std::map<pid_t, DoorUse> uses;
    int most_doors = 0;
    auto next_sample = start;
    int done = 0;
    while ((done < kCallers || garbage_s < 0) && seconds_since(start) < 120) {
        std::vector<pollfd> fds;
        for (const Caller& c : callers) {
            if (c.finished_s < 0) fds.push_back({c.line->fd(), POLLIN, 0});
        }
        poll(fds.data(), fds.size(), 20);
        for (Caller& c : callers) {
            if (c.finished_s >= 0) continue;
            c.line->pump(0);
            if (c.step == 0 && c.line->screen.shows("r e q u e s t")) {
                c.line->type(typed_request(c.handle));
                c.step = 1;
            } else if (c.step == 1 && c.line->screen.shows("zarn.req")) {
                c.line->type("k");
                c.step = 2;
            } else if (c.step == 2 && c.line->screen.shows("coded by:")) {
                c.line->type("k");
                c.step = 3;
            }
            if (c.line->closed()) {
                c.finished_s = seconds_since(start);
                ++done;
            }
        }
        if (!dropped) dropper.pump(0);
        if (!dropped && !dropper.closed() && dropper.screen.shows("r e q u e s t")) {
            dropper.type("xdropper\rthe zarn bbs\rsys");
            if (dropper.wait_shows("sys", seconds(10))) {
                dropper.hang_up();
                dropped = true;
            }
        }
        if (garbage_s < 0) garbage.pump(0);
        if (garbage_s < 0 && garbage.closed()) garbage_s = seconds_since(start);
        // Looked at ten times a second, so that the looking costs little.
        if (Clock::now() >= next_sample) {
            const std::vector<pid_t> doors = service->doors();
            most_doors = std::max(most_doors, static_cast<int>(doors.size()));
            for (const pid_t pid : doors) sample(pid, uses[pid]);
            next_sample = Clock::now() + std::chrono::milliseconds(100);
        }
    }
    const double all_s = seconds_since(start);
    // The activator has waited for each door, so once it is waited for too,
    // the CPU of all of them is this process's children's.
    service.reset();
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    const double cpu_s = children.ru_utime.tv_sec + children.ru_utime.tv_usec / 1e6 +
                         children.ru_stime.tv_sec + children.ru_stime.tv_usec / 1e6;

    std::vector<double> finish, peak, pss;
    int finished = 0;
    for (const Caller& c : callers) {
        if (c.step == 3 && c.finished_s >= 0) {
            ++finished;
            finish.push_back(c.finished_s);
        }
    }
    for (const auto& [pid, use] : uses) {
        if (use.peak_kb <= 0) continue;
        peak.push_back(use.peak_kb);
        pss.push_back(use.pss_kb);
    }
    std::set<std::string> expected, found;
    bool dropper_left_a_file = false;
    for (const Caller& c : callers) expected.insert(typed_request_file(c.handle));
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(requests)) {
        ++files;
        const std::string request = folder.read_file("requests/" + e.path().filename().string());
        dropper_left_a_file |= request.rfind("handle: dropper", 0) == 0;
        found.insert(request);
    }

    std::printf(
        "%d telnet callers at once through systemd-socket-activate, each a SyncTERM-like "
        "client typing a whole request:\n",
        kCallers);
    std::printf("  %d of %d finished (budget: all); %d doors at most at once\n", finished, kCallers,
                most_doors);
    std::printf("  requests: %zu files, %zu distinct and complete (budget: %d and %d)\n", files,
                found.size() == expected.size() && found == expected ? found.size() : 0, kCallers,
                kCallers);
    if (!finish.empty()) {
        std::printf("  time to finish: median %.1f s, slowest %.1f s, all %.1f s\n",
                    percentile(finish, 0.5), percentile(finish, 1), all_s);
    }
    const size_t doors = uses.size();
    std::printf(
        "  CPU: %.2f s for all %zu doors and the activator, %.3f s a door, %.1f%% of one "
        "core over the %.1f s until the last caller finished\n",
        cpu_s, doors, cpu_s / doors, 100 * cpu_s / percentile(finish, 1), percentile(finish, 1));
    std::printf(
        "  memory per door: peak resident %.0f KB (median; most %.0f KB), proportional "
        "share %.0f KB\n",
        percentile(peak, 0.5), percentile(peak, 1), percentile(pss, 0.5));
    std::printf("  a caller who hung up in the form: %s\n", !dropped ? "never got there"
                                                            : dropper_left_a_file ? "left a file"
                                                                                  : "left nothing");
    std::printf("  a port scanner's connect and close: its door ended after %.2f s\n", scanner_s);
    std::printf(
        "  a client sending garbage, then nothing: its door ended after %.1f s "
        "(idle limit %.0f s)\n",
        garbage_s, kIdleSeconds);
    const bool good = finished == kCallers && files == kCallers && found == expected && dropped &&
                      !dropper_left_a_file && garbage_s > 0 && garbage_s < kIdleSeconds + 5;
    return good ? 0 : 1;
}
