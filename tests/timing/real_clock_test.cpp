// The program's waits on the real clock, where a poll of the status port that
// would repeat itself sleeps to the next edge. The host here is a real-clock
// host whose time moves only as a real one's would: by sleeps that wake late
// and by frames that take a while to draw. A fade in, one scroller frame and a
// fade out must fall on the frames they fall on with a clock that never
// overshoots (the virtual clock's pace).
#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <vector>

#include "platform/host.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/keys.h"
#include "platform/pc/timing.h"
#include "platform/pc/vga.h"
#include "screen/fades.h"
#include "screen/scroller.h"

namespace {

uint64_t clock_ns;
uint64_t sleep_overshoot_ns;            // how late a sleep wakes
uint64_t present_cost_ns;               // how long drawing a frame takes
std::vector<uint64_t> table_writes_ns;  // each write of the DAC write index
uint64_t key_taken_ns;

// The frame whose retrace began last at time t.
uint64_t frame_at(uint64_t t) {
    uint64_t frame = 0;
    while (pc::retrace_start_ns(frame + 1) <= t) ++frame;
    return frame;
}

}  // namespace

namespace host {

uint64_t now_ns() {
    return clock_ns;
}
bool clock_is_virtual() {
    return false;
}
void advance_ns(uint64_t) {}
void wait_until_ns(uint64_t deadline_ns) {
    if (deadline_ns > clock_ns) clock_ns = deadline_ns + sleep_overshoot_ns;
}
void pump_input() {
    clock_ns += 2'000;
}
void wait_for_key(uint64_t deadline_ns) {
    wait_until_ns(deadline_ns);
}
void present(const pc::Vga&, uint64_t) {
    clock_ns += present_cost_ns;
}
void write_stdout(const char*, size_t) {}
void write_stderr(const char*, size_t) {}
void bell() {}
void observe(const Observation& seen) {
    if (starts_palette_write(seen)) table_writes_ns.push_back(clock_ns);
    if (seen.what == Observed::key_taken) key_taken_ns = clock_ns;
}
void exit_process(int) {
    throw std::logic_error("the run ended");
}

}  // namespace host

namespace {

TEST(RealClock, TitleKeepsTheFramesOfTheVirtualClock) {
    struct Case {
        uint64_t overshoot_ns, present_ns;
    };
    // A punctual host; sleeps that wake past a whole retrace pulse; slow frames.
    const Case cases[] = {{0, 0}, {100'000, 500'000}, {20'000, 3'000'000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "overshoot " << c.overshoot_ns << " ns, present " << c.present_ns << " ns");
        clock_ns = 5'000'000;
        sleep_overshoot_ns = c.overshoot_ns;
        present_cost_ns = c.present_ns;
        table_writes_ns.clear();
        pc::set_mode3();
        save_palette(captured_palette);
        fade_in(10);
        pc::key_push(pc::key_for_char('x'));  // typed during the fade in
        run_title_scroller();
        fade_out(10);

        ASSERT_EQ(table_writes_ns.size(), 128u);
        std::vector<uint64_t> frames;
        for (const uint64_t t : table_writes_ns) frames.push_back(frame_at(t));
        for (size_t i = 1; i < frames.size(); ++i) {
            ASSERT_EQ(frames[i], frames[i - 1] + 1) << "table write " << i;
        }
        // The scroller's one frame comes in the retrace after the fade in's
        // last step, and the fade out's first step follows that retrace.
        const uint64_t last_in = frames[63];
        EXPECT_EQ(frame_at(key_taken_ns), last_in + 1);
        EXPECT_EQ(frames[64] - frames[0], 64u);
    }
}

}  // namespace
