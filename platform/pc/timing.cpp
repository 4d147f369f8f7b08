#include "platform/pc/timing.h"

#include "platform/host.h"
#include "platform/pc/keyboard.h"

namespace pc {

namespace {

constexpr uint64_t kRiseDot = kRetraceFirstLine * kDotsPerLine;
constexpr uint64_t kFallDot = kRetraceEndLine * kDotsPerLine;
constexpr uint64_t kPortReadNs = 1000;

uint64_t presented;

// Edges of the retrace signal counted from power-on up to time t: even while
// the display is active, odd during retrace. Two polls with the same count lie
// between the same two edges.
uint64_t edges_before(uint64_t t_ns) {
    constexpr uint64_t kNsPerSecond = 1'000'000'000;
    // Whole seconds and the rest apart, so that the product never overflows.
    const uint64_t dot =
        t_ns / kNsPerSecond * kDotClockHz + t_ns % kNsPerSecond * (kDotClockHz / 1000) / 1'000'000;
    const uint64_t in_frame = dot % kDotsPerFrame;
    return 2 * (dot / kDotsPerFrame) + (in_frame >= kRiseDot) + (in_frame >= kFallDot);
}

// First nanosecond at which the given dot has been reached.
uint64_t dot_time_ns(uint64_t dot) {
    const uint64_t rest = dot % kDotClockHz;
    return dot / kDotClockHz * 1'000'000'000 +
           (rest * 1'000'000'000 + kDotClockHz - 1) / kDotClockHz;
}

// Time of edge number k (1-based): odd edges rise, even edges fall.
uint64_t edge_time_ns(uint64_t k) {
    const uint64_t frame = (k - 1) / 2;
    return dot_time_ns(frame * kDotsPerFrame + ((k % 2 == 1) ? kRiseDot : kFallDot));
}

uint64_t last_poll_edges = ~uint64_t{0};

}  // namespace

uint64_t retrace_start_ns(uint64_t frame) {
    return edge_time_ns(2 * frame - 1);
}
uint64_t retrace_end_ns(uint64_t frame) {
    return edge_time_ns(2 * frame);
}

uint64_t frames_presented() {
    return presented;
}

void catch_up_frames() {
    const uint64_t frame = (edges_before(host::now_ns()) + 1) / 2;
    if (frame > presented) {
        presented = frame;
        host::present(frame);
    }
}

void wait_until(uint64_t deadline_ns) {
    for (;;) {
        catch_up_frames();
        if (host::now_ns() >= deadline_ns) return;
        const uint64_t next_frame = retrace_start_ns(presented + 1);
        host::wait_until_ns(next_frame < deadline_ns ? next_frame : deadline_ns);
    }
}

void wait_for_key() {
    for (;;) {
        host::pump_input();
        if (key_available()) return;
        catch_up_frames();
        host::wait_for_key(retrace_start_ns(presented + 1));
    }
}

uint8_t read_input_status() {
    uint64_t edges;
    if (host::clock_is_virtual()) {
        // Polling moves virtual time forward, so a busy-wait on this port ends.
        host::advance_ns(kPortReadNs);
        catch_up_frames();
        edges = edges_before(host::now_ns());
    } else {
        host::pump_input();
        edges = edges_before(host::now_ns());
        if (edges == last_poll_edges) {
            // This poll would repeat the last answer: sleep to the next edge and
            // report the level after it, even if a short retrace pulse is already
            // over on waking. A real poll every microsecond would have seen it.
            ++edges;
            wait_until(edge_time_ns(edges));
        }
        last_poll_edges = edges;
    }
    return (edges % 2 == 1) ? 0x09 : 0x00;
}

}  // namespace pc
