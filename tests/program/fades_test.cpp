#include "screen/fades.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/pc/ports.h"
#include "platform/pc/timing.h"
#include "tests/support/run_folder.h"

namespace {

using Palette = std::array<uint8_t, 768>;

// One write of the whole colour table: when its index write came, in which
// frame, and the 768 values written after it.
struct TableWrite {
    uint64_t time_ns, frame;
    Palette values;
};

std::vector<TableWrite> table_writes(const sim::Result& r) {
    std::vector<TableWrite> writes;
    size_t n = 0;
    for (const sim::Event& e : r.events) {
        if (e.what != host::Observed::port_write) continue;
        if (e.port == pc::kDacWriteIndexPort) {
            writes.push_back({e.time_ns, e.frame, {}});
            n = 0;
        } else if (e.port == pc::kDacDataPort && !writes.empty() && n < 768) {
            writes.back().values[n++] = e.value;
        }
    }
    return writes;
}

Palette mode3_palette() {
    Palette p{};
    const sim::Result r = sim::run({}, [] {});
    for (int i = 0; i < 768; ++i) p[i] = r.final_state.dac[i / 3][i % 3];
    return p;
}

TEST(Fades, ScaledWritesFollowTheFormulaAtEveryLevel) {
    // A captured table holding every 6-bit component value, and the 8-bit
    // values a non-VGA DAC could hold.
    const sim::Result r = sim::run({}, [] {
        for (int i = 0; i < 768; ++i)
            captured_palette.rgb[i / 3][i % 3] = static_cast<uint8_t>(i % 256);
        for (int level = 0; level <= 63; ++level) set_palette_level(static_cast<uint8_t>(level));
    });
    const std::vector<TableWrite> writes = table_writes(r);
    ASSERT_EQ(writes.size(), 64u);
    for (int level = 0; level <= 63; ++level) {
        for (int i = 0; i < 768; ++i) {
            ASSERT_EQ(writes[level].values[i], (i % 256) * level / 63)
                << "level " << level << " i " << i;
        }
    }
    // Named cases: 42 at 32 gives 21, 32 at 62 gives 31, 1 shows only at 63.
    EXPECT_EQ(writes[32].values[42], 21);
    EXPECT_EQ(writes[62].values[32], 31);
    EXPECT_EQ(writes[62].values[1], 0);
    EXPECT_EQ(writes[63].values[1], 1);
}

TEST(Fades, BeforeTheCaptureAFadeWritesOnlyZerosAtOneStepPerFrame) {
    const sim::Result r = sim::run({}, [] { fade_out(0); });
    const std::vector<TableWrite> writes = table_writes(r);
    ASSERT_EQ(writes.size(), 64u);
    for (size_t i = 0; i < writes.size(); ++i) {
        EXPECT_EQ(writes[i].values, Palette{}) << i;
        if (i > 0) {
            EXPECT_EQ(writes[i].frame, writes[i - 1].frame + 1) << i;
        }
    }
}

TEST(Fades, ARunFadesFiveTimesOutAndFourTimesInInStepWithTheDisplay) {
    RunDirectory run_dir;
    const std::string answers[10] = {};
    run_dir.type(test_support::whole_run(answers));
    const sim::Result r = run(run_dir.script);
    ASSERT_EQ(r.exit_status, 0);
    const std::vector<TableWrite> writes = table_writes(r);
    ASSERT_EQ(writes.size(), 9u * 64u);
    const Palette captured = mode3_palette();
    for (size_t fade = 0; fade < 9; ++fade) {
        const bool out = fade % 2 == 0;
        for (int step = 0; step < 64; ++step) {
            const TableWrite& w = writes[fade * 64 + step];
            const int level = out ? 63 - step : step;
            // Entry 63 is white (63, 63, 63), so its red shows the level.
            ASSERT_EQ(w.values[63 * 3], level) << "fade " << fade << " step " << step;
            // Each step starts right after a retrace has ended (its polls cost a
            // microsecond each) ...
            const uint64_t since_retrace = w.time_ns - pc::retrace_end_ns(w.frame);
            EXPECT_LT(since_retrace, 2'000u) << "fade " << fade << " step " << step;
            // ... and the pause of 10 ms follows it, the last one included, so
            // the next step or the next thing the run does comes no sooner.
            const uint64_t next = fade * 64 + step + 1 < writes.size()
                                      ? writes[fade * 64 + step + 1].time_ns
                                      : r.end_ns;
            EXPECT_GE(next - w.time_ns, 10 * sim::kMs) << "fade " << fade << " step " << step;
            if (step > 0) {
                EXPECT_EQ(w.frame, writes[fade * 64 + step - 1].frame + 1);
            }
        }
        if (!out) {
            EXPECT_EQ(writes[fade * 64 + 63].values, captured) << "fade in " << fade;
        }
    }
}

TEST(Fades, FadeLevelEndsAtZeroAfterOutAndAt63AfterIn) {
    const sim::Result r = sim::run({}, [] {
        save_palette(captured_palette);
        fade_out(10);
        const std::string after_out = std::to_string(fade_level);
        fade_in(10);
        const std::string s = after_out + " " + std::to_string(fade_level);
        host::write_stdout(s.data(), s.size());
    });
    EXPECT_EQ(r.stdout_bytes, "0 63");
    EXPECT_EQ(r.final_state.dac[20][1], 0x15);
}

}  // namespace
