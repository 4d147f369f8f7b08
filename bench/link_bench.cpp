// zarnreq on a slow link: a pseudo-terminal whose far end reads at 9 600 or
// 115 200 bit/s (ten bits a byte) or as fast as it can, into libvterm, which
// answers the program's queries once it has read them, as a terminal at the
// end of a modem line or an SSH session does. For each speed, with the
// terminal telling its palette (the palette path) and without (colours in
// every cell):
// - a complete run with every key typed ahead: its wall time against the
//   ideal and against the time the link needs for the bytes sent, and those
//   bytes against the bytes of the screens' last frames alone;
// - the title left with a key and a letter typed at once: the wall time of
//   the fade out and of the fade in as the terminal shows them, and when the
//   letter typed during the fades shows; then a letter typed on the form.
//
// Run: link_bench [zarnreq] [speed...] (bit/s, 0 for unlimited; by default
// 9600 115200 0). Prints one line per figure with its budget.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/link/frame_encoder.h"
#include "platform/sim/sim.h"
#include "tests/support/key_scripts.h"
#include "tests/support/pty_process.h"
#include "tests/support/temp_folder.h"
#include "tests/term/virtual_terminal.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kFrameRate = 70.087;
constexpr double kGiveUpSeconds = 240;
constexpr uint32_t kTypedColour = 0x55FFFF;  // colour 11, what the user types
const char* binary = ZARNREQ_BINARY;

double since(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// zarnreq on a pseudo-terminal read at `bytes_per_second` (0: unlimited).
class Link {
  public:
    Link(const std::filesystem::path& directory, double bytes_per_second, bool tells_colours)
        : rate_(bytes_per_second) {
        terminal_.set_answers_colour_queries(tells_colours);
        started_ = Clock::now();
        test_support::PtyProcess::Start how;
        how.program = binary;
        how.directory = directory;
        pty_.start(how);
    }

    // Reads for up to `seconds` what the link lets through, answering as the
    // terminal does; false once the program has ended and all it wrote is read.
    bool pump(double seconds) {
        const auto until = Clock::now() + std::chrono::duration<double>(seconds);
        do {
            if (!exited_ && pty_.reaped(status_)) exited_ = true;
            size_t allowed = 65536;
            if (rate_ > 0) {
                const double credit = since(started_) * rate_ - static_cast<double>(read_);
                if (credit < 1) {
                    std::this_thread::sleep_for(std::chrono::microseconds(
                        static_cast<long>((1 - credit) / rate_ * 1e6) + 1));
                    continue;
                }
                allowed = std::min(allowed, static_cast<size_t>(credit));
            }
            const std::string_view chunk = pty_.read(5, allowed);
            if (chunk.empty()) {
                if (exited_) return finish();
                continue;
            }
            read_ += chunk.size();
            terminal_.feed(chunk);
            const std::string answers = terminal_.take_answers();
            type(answers);
            sample();
        } while (Clock::now() < until);
        return true;
    }

    bool pump_until(const std::function<bool()>& done) {
        while (!done()) {
            if (since(started_) > kGiveUpSeconds || !pump(0.01)) return done();
        }
        return true;
    }

    void type(const std::string& bytes) { pty_.write(bytes); }
    void signal(int signal_number) { pty_.signal(signal_number); }

    // The brightest component of any colour that shows, 0-255.
    int brightness() const {
        int best = 0;
        for (int row = 0; row < 25; ++row) {
            for (int column = 0; column < 80; ++column) {
                const uint32_t bg = terminal_.background(row, column);
                best = std::max(best, component(bg));
                if (terminal_.glyph(row, column) != U' ') {
                    best = std::max(best, component(terminal_.foreground(row, column)));
                }
            }
        }
        return best;
    }
    bool shows_typed(char32_t c) const {
        for (int row = 0; row < 25; ++row) {
            for (int column = 0; column < 80; ++column) {
                if (terminal_.glyph(row, column) == c &&
                    terminal_.foreground(row, column) == kTypedColour) {
                    return true;
                }
            }
        }
        return false;
    }

    // Texts to look out for, lit, at any moment of the run.
    struct Watch {
        const char* text;
        bool seen;
    };
    void watch(const char* text) { watched_.push_back({text, false}); }
    const std::vector<Watch>& watched() const { return watched_; }

    struct Sample {
        double at;
        int brightness;
    };
    const std::vector<Sample>& samples() const { return samples_; }
    const VirtualTerminal& terminal() const { return terminal_; }
    size_t bytes_read() const { return read_; }
    double seconds() const { return since(started_); }
    double ended_at() const { return ended_at_; }
    bool ended() const { return drained_; }
    int status() const { return status_; }

  private:
    static int component(uint32_t rgb) {
        if ((rgb & VirtualTerminal::kIndexed) != 0) return 0;
        return std::max({static_cast<int>(rgb >> 16 & 0xFF), static_cast<int>(rgb >> 8 & 0xFF),
                         static_cast<int>(rgb & 0xFF)});
    }
    void sample() {
        const int b = brightness();
        if (samples_.empty() || samples_.back().brightness != b) samples_.push_back({seconds(), b});
        if (b > 0) {
            for (Watch& w : watched_) w.seen = w.seen || terminal_.shows(w.text);
        }
    }
    bool finish() {
        if (exited_ && !drained_) {
            drained_ = true;
            ended_at_ = seconds();
        }
        return !exited_;
    }

    double rate_;
    VirtualTerminal terminal_{25, 80};
    test_support::PtyProcess pty_{25, 80};
    bool exited_ = false, drained_ = false;
    int status_ = 0;
    size_t read_ = 0;
    Clock::time_point started_;
    double ended_at_ = 0;
    std::vector<Sample> samples_;
    std::vector<Watch> watched_;
};

using test_support::typed_run;
using test_support::TypedRun;

// The bytes of each screen's last frame (the one before a fade begins) and
// of the run's last frame, each drawn on a blank terminal.
size_t final_state_bytes(const sim::Result& result, bool palette_path) {
    size_t total = 0;
    const auto draw = [&](const sim::Frame& frame) {
        auto encoder = std::make_unique<term::FrameEncoder>();
        encoder->set_palette_path(palette_path);
        total += encoder->encode(frame.vga, frame.number);
    };
    const std::vector<sim::Frame>& frames = result.frames_kept;
    for (size_t i = 2; i < frames.size(); ++i) {
        const auto same_colours = [&](size_t a, size_t b) {
            return std::memcmp(frames[a].vga.dac, frames[b].vga.dac, sizeof frames[a].vga.dac) == 0;
        };
        if (!same_colours(i - 1, i) && same_colours(i - 2, i - 1)) draw(frames[i - 1]);
    }
    if (!frames.empty()) draw(frames.back());
    return total;
}

void measure_typed_run(double bit_rate, bool palette_path) {
    const test_support::TempFolder folder("bench");
    folder.copy_font();
    const std::filesystem::path& directory = folder.directory;
    TypedRun run = typed_run(directory);
    const sim::Result ideal = sim::run(run.script);
    const size_t finals = final_state_bytes(ideal, palette_path);
    std::filesystem::remove(directory / "zarn.req");
    const double rate = bit_rate / 10;
    Link link(directory, rate, palette_path);
    for (const char* text :
         {"r e q u e s t", "handle:", "has been saved as zarn.req", "coded by:"}) {
        link.watch(text);
    }
    link.pump_until([&] { return link.terminal().alternate_screen(); });
    link.type(run.bytes);
    link.pump_until([&] { return link.ended(); });
    const double ideal_seconds = static_cast<double>(ideal.frames) / kFrameRate;
    const double link_seconds = rate > 0 ? static_cast<double>(link.bytes_read()) / rate : 0;
    if (!link.ended()) {
        std::printf("  typed ahead: not finished after %.0f s, %zu bytes read\n", link.seconds(),
                    link.bytes_read());
    } else {
        const double wall = link.ended_at();
        std::printf(
            "  typed ahead: wall %.2f s, ideal %.2f s (ratio %.3f), link time of the %zu bytes "
            "sent %.2f s, wall / max(ideal, link time) %.3f; bytes / screens' last frames "
            "(%zu) %.2f; exit status %d\n",
            wall, ideal_seconds, wall / ideal_seconds, link.bytes_read(), link_seconds,
            wall / std::max(ideal_seconds, link_seconds), finals,
            static_cast<double>(link.bytes_read()) / static_cast<double>(finals),
            WIFEXITED(link.status()) ? WEXITSTATUS(link.status()) : -1);
        std::printf("    each screen seen lit:");
        for (const Link::Watch& w : link.watched()) {
            std::printf(" \"%s\" %s", w.text, w.seen ? "yes" : "NO");
        }
        std::printf("\n");
        if (bit_rate == 9600) {
            std::printf("    budgets: wall / max(ideal, link time) 1.2, bytes / last frames 3\n");
        } else if (bit_rate == 115200) {
            std::printf("    budget: wall / ideal 1.25\n");
        }
    }
}

void measure_fades_and_echo(double bit_rate, bool palette_path) {
    const test_support::TempFolder folder("bench");
    folder.copy_font();
    const std::filesystem::path& directory = folder.directory;
    Link link(directory, bit_rate / 10, palette_path);
    const bool title = link.pump_until(
        [&] { return link.terminal().shows("r e q u e s t") && link.brightness() == 255; });
    if (!title) {
        std::printf("  title not shown lit after %.0f s\n", link.seconds());
        return;
    }
    const double key_at = link.seconds();
    link.type("xa");
    const bool echoed = link.pump_until([&] { return link.shows_typed(U'a'); });
    const double echo_at = link.seconds();
    // The form as it stays: nothing more arrives for half a second.
    size_t before = 0;
    do {
        before = link.bytes_read();
        link.pump(0.5);
    } while (link.bytes_read() != before);
    const int lit = link.brightness();
    double black_at = -1, lit_at = -1;
    int out_steps = 0, in_steps = 0;
    for (const Link::Sample& s : link.samples()) {
        if (s.at < key_at) continue;
        if (black_at < 0) {
            ++out_steps;
            if (s.brightness == 0) black_at = s.at;
        } else if (lit_at < 0) {
            ++in_steps;
            if (s.brightness == lit) lit_at = s.at;
        }
    }
    const double typed_at = link.seconds();
    link.type("b");
    const bool form_echo = link.pump_until([&] { return link.shows_typed(U'b'); });
    const double form_echo_at = link.seconds();
    if (black_at < 0 || lit_at < 0 || !echoed || !form_echo) {
        std::printf("  title to form: not seen through (%.0f s; black %d, lit %d, echo %d %d)\n",
                    link.seconds(), black_at >= 0, lit_at >= 0, echoed, form_echo);
    } else {
        std::printf(
            "  title to form: fade out %.2f s (%d steps shown), fade in %.2f s (%d steps), "
            "ideal 0.91 s each; a letter typed with the key shows after %.2f s (ideal 1.83 s)\n",
            black_at - key_at, out_steps, lit_at - black_at, in_steps, echo_at - key_at);
        std::printf("  echo on the form: %.0f ms (budget %s)\n", 1000 * (form_echo_at - typed_at),
                    bit_rate == 9600 ? "1 s" : "100 ms");
    }
    link.signal(SIGTERM);
    link.pump_until([&] { return link.ended(); });
}

}  // namespace

int main(int argc, char** argv) {
    std::string named;
    if (argc > 1) {
        named = std::filesystem::absolute(argv[1]).string();
        binary = named.c_str();
    }
    std::vector<double> rates;
    for (int i = 2; i < argc; ++i) rates.push_back(std::atof(argv[i]));
    if (rates.empty()) rates = {9600, 115200, 0};
    for (const double rate : rates) {
        for (const bool palette_path : {true, false}) {
            std::printf("%s, %s:\n",
                        rate > 0 ? (std::to_string(static_cast<int>(rate)) + " bit/s").c_str()
                                 : "unlimited",
                        palette_path ? "the terminal tells its palette" : "no palette answers");
            std::fflush(stdout);
            measure_typed_run(rate, palette_path);
            std::fflush(stdout);
            measure_fades_and_echo(rate, palette_path);
            std::fflush(stdout);
        }
    }
}
