#include "platform/pc/timing.h"

#include "platform/host.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/vga.h"

namespace pc {

namespace {

constexpr uint64_t kRiseDot = kRetraceFirstLine * kDotsPerLine;
constexpr uint64_t kFallDot = kRetraceEndLine * kDotsPerLine;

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

// The edge count the last poll of the status port answered with, while the
// program does nothing but poll that port; cleared by anything else it does.
uint64_t last_poll_edges;
bool polling;
// A poll that slept to a retrace may wake late; for the program the pulse
// lasts its full length from then on.
uint64_t pulse_over_ns;

// Sleeps up to the time, presenting the frames that begin before it but not
// one that begins right at it: a retrace reached by a poll is presented at the
// machine's next wait, so the host's drawing does not eat the pulse before the
// program has seen it.
void sleep_until(uint64_t deadline_ns) {
    for (;;) {
        const uint64_t next_frame = retrace_start_ns(presented + 1);
        if (next_frame < deadline_ns) catch_up_frames();
        if (host::now_ns() >= deadline_ns) return;
        host::wait_until_ns(next_frame < deadline_ns ? next_frame : deadline_ns);
    }
}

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
        host::present(vga, frame);
    }
}

void end_port_poll() {
    polling = false;
}

void wait_until(uint64_t deadline_ns) {
    end_port_poll();
    for (;;) {
        catch_up_frames();
        if (host::now_ns() >= deadline_ns) return;
        const uint64_t next_frame = retrace_start_ns(presented + 1);
        host::wait_until_ns(next_frame < deadline_ns ? next_frame : deadline_ns);
    }
}

void wait_for_key() {
    end_port_poll();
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
        // The port bus has charged this read, so a busy-wait on this port ends.
        catch_up_frames();
        edges = edges_before(host::now_ns());
    } else {
        host::pump_input();
        const uint64_t now = host::now_ns();
        edges = edges_before(now);
        if (!polling && last_poll_edges % 2 == 1 && edges == last_poll_edges + 1 &&
            now < pulse_over_ns) {
            edges = last_poll_edges;  // still the retrace the last wait woke for
        }
        if (polling && edges == last_poll_edges) {
            // The program polls again and this poll would repeat the last
            // answer: sleep to the next edge and report the level after it,
            // even if a short retrace pulse is already over on waking. A real
            // poll every microsecond would have seen it.
            ++edges;
            sleep_until(edge_time_ns(edges));
            if (edges % 2 == 1) {
                pulse_over_ns = host::now_ns() + (edge_time_ns(edges + 1) - edge_time_ns(edges));
            }
        } else if (polling && edges > last_poll_edges + 1) {
            // The host was away for a whole pulse: report the edge a real
            // poll would have seen next, so that a loop never misses one.
            edges = last_poll_edges + 1;
        }
        // The first poll of a wait answers with the level the display is at.
        last_poll_edges = edges;
        polling = true;
    }
    return (edges % 2 == 1) ? 0x09 : 0x00;
}

}  // namespace pc
