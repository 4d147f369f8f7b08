// What the terminal's pixel mode costs, in the kitty protocol and in sixels,
// at 1x and 2x: bytes per frame of the title scroller (a headless run's
// frames through the pixel encoder), and zarnreq --pixels in a
// pseudo-terminal that reads as fast as it is written to: CPU time on the
// title with the heap allocations meanwhile, and how many of the 64 steps of
// the title's fade in it shows.
//
// Run: pixel_bench (no arguments). Prints one line per figure with its budget.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/pty_program.h"
#include "platform/link/pixel_frame.h"
#include "platform/sim/sim.h"
#include "tests/support/key_scripts.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace bench;

constexpr double kFrameRate = 70.087;
constexpr uint64_t kTitleKeyMs = 6000;
constexpr int kCpuSeconds = 10;
constexpr int kFadeSteps = 64;

// Terminals of 9 x 18 pixel cells in which the frame at 4:3 (720 x 540 at
// 1x) fits once and twice; the sixel terminal takes images of 4096 x 4096.
struct Setup {
    const char* name;
    term::PixelProtocol protocol;
    const char* option;
    int scale;
    term::PixelArea area;
};
constexpr Setup kSetups[] = {
    {"kitty 1x", term::PixelProtocol::kitty, "--pixels=kitty", 1, {100, 40, 9, 18}},
    {"kitty 2x", term::PixelProtocol::kitty, "--pixels=kitty", 2, {170, 70, 9, 18}},
    {"sixel 1x", term::PixelProtocol::sixel, "--pixels=sixel", 1, {100, 40, 9, 18, 4096, 4096}},
    {"sixel 2x", term::PixelProtocol::sixel, "--pixels=sixel", 2, {170, 70, 9, 18, 4096, 4096}},
};

void measure_scroller_bytes(const sim::Result& run, const Setup& setup) {
    term::PixelEncoder encoder;
    encoder.set_protocol(setup.protocol);
    encoder.set_synchronized_output(true);
    encoder.set_area(setup.area);
    if (encoder.layout().scale != setup.scale) {
        std::printf("  %s: the frame is shown at %dx\n", setup.name, encoder.layout().scale);
    }
    size_t frames = 0, bytes = 0, most = 0;
    size_t fade_frames = 0, fade_bytes = 0;
    double fade_seconds = 0, fade_slowest = 0;
    const pc::Vga* last = nullptr;
    for (const sim::Frame& frame : run.frames_kept) {
        const auto start = Clock::now();
        const size_t n = encoder.encode(frame.vga, frame.number).size();
        const double seconds = seconds_between(start, Clock::now());
        const bool fading =
            last != nullptr && std::memcmp(last->dac, frame.vga.dac, sizeof last->dac) != 0;
        if (last != nullptr && !fading && frame.time_ns < kTitleKeyMs * sim::kMs && n > 0) {
            ++frames;
            bytes += n;
            most = std::max(most, n);
        } else if (fading && n > 0) {
            ++fade_frames;
            fade_bytes += n;
            fade_seconds += seconds;
            fade_slowest = std::max(fade_slowest, seconds);
        }
        last = &frame.vga;
    }
    std::printf("  %s: scroller frames %zu, bytes per frame mean %.0f, max %zu (budget 4096)\n",
                setup.name, frames, frames ? static_cast<double>(bytes) / frames : 0.0, most);
    std::printf(
        "  %s: fade frames %zu, bytes per frame mean %.0f, encoded in %.2f ms mean, "
        "%.2f ms at most (a frame lasts 14.27 ms)\n",
        setup.name, fade_frames, fade_frames ? static_cast<double>(fade_bytes) / fade_frames : 0.0,
        fade_frames ? 1000 * fade_seconds / fade_frames : 0.0, 1000 * fade_slowest);
}

// Frames of a fade send every row that shows more than its background; the
// scroller's send one or two. A frame counts as a fade step when it sends
// images of more than three of the adapter's rows.
bool fade_step(const std::string& bytes, const Setup& setup) {
    if (setup.protocol == term::PixelProtocol::kitty) {
        int images = 0;
        for (size_t at = bytes.find("a=T"); at != std::string::npos; at = bytes.find("a=T", at + 1))
            ++images;
        return images > 3;
    }
    // The strips' heights, from their raster attributes "1;1;width;height.
    int lines = 0;
    for (size_t at = bytes.find("\"1;1;"); at != std::string::npos;
         at = bytes.find("\"1;1;", at + 1)) {
        lines += std::atoi(bytes.c_str() + bytes.find(';', at + 5) + 1);
    }
    return lines > 3 * pc::kCellLines * setup.scale;
}

// The scale of the last image sent: its width, as its raster attributes or
// its PNG header tell, over the frame's.
int shown_scale(const std::string& output, const Setup& setup) {
    if (setup.protocol == term::PixelProtocol::sixel) {
        const size_t at = output.rfind("\"1;1;");
        return at == std::string::npos ? 0 : std::atoi(output.c_str() + at + 5) / render::kWidth;
    }
    // The kitty rows' images are as wide as the frame: the placement's
    // columns are not sent, so the width comes from the PNG, whose header is
    // in the first chunk, base64 from its 16th byte on (width at bytes 16-19).
    const size_t at = output.rfind("a=T,f=100");
    if (at == std::string::npos) return 0;
    const size_t data = output.find(';', at) + 1;
    static const std::string kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    uint32_t bytes[24] = {};
    for (int i = 0; i < 32; i += 4) {
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            v = v << 6 | static_cast<uint32_t>(kAlphabet.find(output[data + i + k]));
        }
        bytes[i / 4 * 3] = v >> 16 & 0xFF;
        bytes[i / 4 * 3 + 1] = v >> 8 & 0xFF;
        bytes[i / 4 * 3 + 2] = v & 0xFF;
    }
    const uint32_t width = bytes[16] << 24 | bytes[17] << 16 | bytes[18] << 8 | bytes[19];
    return static_cast<int>(width) / render::kWidth;
}

void measure_title(const Setup& setup) {
    const test_support::TempFolder folder("bench");
    folder.copy_font();
    const std::filesystem::path& directory = folder.directory;
    {
        PtyOptions options;
        options.columns = setup.area.columns;
        options.rows = setup.area.rows;
        options.pixel_width = setup.area.columns * setup.area.cell_width;
        options.pixel_height = setup.area.rows * setup.area.cell_height;
        options.arguments = {setup.option};
        options.sixels = setup.protocol == term::PixelProtocol::sixel;
        PtyProgram program(directory, options);
        while (!program.has_first_frame() && program.pump(10)) {
        }
        const uint64_t allocations_at_first_frame = program.allocations();
        // Past the font load and the title's fade in.
        program.pump_for(4);
        int steps = 0;
        Clock::time_point first{}, last{};
        // The first frame draws the black page before the title; the fade's
        // first step, all black too, changes nothing.
        for (size_t i = 1; i < program.frames().size(); ++i) {
            const PtyProgram::Frame& f = program.frames()[i];
            if (!fade_step(program.output().substr(f.begin, f.end - f.begin), setup)) continue;
            if (steps++ == 0) first = f.arrived;
            last = f.arrived;
        }
        const Ticks ticks_before = cpu_ticks(program.pid());
        const size_t bytes_before = program.output().size();
        const auto start = Clock::now();
        program.pump_for(kCpuSeconds);
        const double seconds = seconds_between(start, Clock::now());
        const Ticks ticks_after = cpu_ticks(program.pid());
        const double tick = 1.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
        const double cpu = static_cast<double>(ticks_after.user - ticks_before.user +
                                               ticks_after.system - ticks_before.system) *
                           tick;
        std::printf("  %s: the terminal shows the frame at %dx\n", setup.name,
                    shown_scale(program.output(), setup));
        std::printf(
            "  %s: CPU on the title %.2f%% of a core (budget 3%%), %.0f bytes per frame, %llu "
            "heap allocations from the first frame to the title's end (budget 0)\n",
            setup.name, 100 * cpu / seconds,
            static_cast<double>(program.output().size() - bytes_before) / (seconds * kFrameRate),
            static_cast<unsigned long long>(program.allocations() - allocations_at_first_frame));
        std::printf(
            "  %s: the fade in showed %d of the %d of its %d steps that change the "
            "screen (budget 32, kitty), the first to the last %.1f frame times apart "
            "(%d at one step a frame)\n",
            setup.name, steps, kFadeSteps - 1, kFadeSteps,
            seconds_between(first, last) * kFrameRate, kFadeSteps - 2);
    }
}

}  // namespace

int main() {
    const test_support::TempFolder folder("bench");
    folder.copy_font();
    const std::filesystem::path& directory = folder.directory;
    sim::Script script;
    script.directory = directory;
    script.keep_frames = true;
    script.keys = test_support::script_keys("{wait:" + std::to_string(kTitleKeyMs) + "}x");
    const sim::Result run = sim::run(script);
    std::printf("pixel frames of a headless run:\n");
    for (const Setup& setup : kSetups) measure_scroller_bytes(run, setup);
    std::printf("zarnreq --pixels in a pty, on the real clock:\n");
    for (const Setup& setup : kSetups) measure_title(setup);
}
