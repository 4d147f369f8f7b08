// The pixel renderer on a busy page: every cell a different code and
// attribute, a font of mixed shapes, a changing colour table and the cursor on.
#include <benchmark/benchmark.h>

#include <cstring>

#include "platform/pc/vga.h"
#include "platform/render/render.h"

namespace {

void fill(pc::Vga& vga) {
    std::memset(&vga, 0, sizeof vga);
    uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245 + 12345;
        return static_cast<uint8_t>(seed >> 16);
    };
    for (uint8_t& byte : vga.text) byte = next();
    for (auto& shape : vga.font) {
        for (uint8_t& line : shape) line = next();
    }
    for (auto& entry : vga.dac) {
        for (uint8_t& c : entry) c = next() & 0x3F;
    }
    for (int i = 0; i < 16; ++i)
        vga.attribute_palette[i] = static_cast<uint8_t>(i < 8 ? i : i + 48);
    vga.cursor_column = 40;
    vga.cursor_row = 12;
    vga.cursor_start_line = 13;
    vga.cursor_end_line = 14;
    vga.blink_enabled = true;
}

void BM_RenderFrame(benchmark::State& state) {
    static pc::Vga vga;
    static uint32_t pixels[render::kWidth * render::kHeight];
    fill(vga);
    uint64_t frame = 0;
    for (auto _ : state) {
        // A fade changes the colour table between frames.
        vga.dac[frame % 256][0] = static_cast<uint8_t>(frame & 0x3F);
        render::render_frame(vga, frame++, pixels);
        benchmark::DoNotOptimize(pixels);
        benchmark::ClobberMemory();
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
