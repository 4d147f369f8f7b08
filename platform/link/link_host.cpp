/*
 * Carries what arrives on the terminal's line into the program: bytes become decoder events, and
 * take() passes those to the keyboard, the bell or the answers and tells the host through heard().
 * Waits and pumps share one look at the line and its timestamp, so a pump soon after a wait
 * returns at once. Times count from start_clock(), so one taken before that call has a different
 * origin.
 */
#include "platform/link/link_host.h"

#include <cstring>

#include "platform/clock/monotonic.h"
#include "platform/host.h"
#include "platform/pc/keyboard.h"

namespace term {

KeyDecoder decoder;
Answers answers;

namespace {

// The program polls the retrace port in a loop and each poll pumps; a look
// at the line every millisecond is enough, and every wait is one.
constexpr uint64_t kPumpIntervalNs = 1'000'000;

uint64_t clock_origin_ns;
uint64_t last_look_ns;  // when the host last looked at the line
char report_bytes[256];
size_t report_used;
bool key_dropped;

// Ends a sequence that has waited too long for its next byte.
void expire_input() {
    KeyEvent events[kMaxEvents];
    const uint64_t now = host::now_ns();
    take(events, decoder.expire(now, events), now);
}

bool look(uint64_t timeout_ns) {
    const bool came = wait_for_line(timeout_ns);
    last_look_ns = host::now_ns();
    return came;
}

}  // namespace

void take(const KeyEvent* events, int count, uint64_t now_ns) {
    for (int i = 0; i < count; ++i) {
        const KeyEvent& e = events[i];
        switch (e.kind) {
            case KeyEvent::Kind::key:
                // A key that finds the buffer full only raises the flag; heard() still runs for
                // it, while the two `continue` paths skip that call.
                if (!pc::key_push(e.word)) key_dropped = true;
                break;
            case KeyEvent::Kind::refused:
                host::bell();
                continue;
            case KeyEvent::Kind::ctrl_break:
                pc::key_break();
                break;
            default:
                if (!record_answer(answers, e, now_ns)) continue;
                break;
        }
        heard(e.kind, now_ns);
    }
}

bool take_key_dropped() {
    const bool dropped = key_dropped;
    key_dropped = false;
    return dropped;
}

void start_clock() {
    clock_origin_ns = real_time::monotonic_ns();
}

void feed_input(const uint8_t* bytes, size_t count, uint64_t now_ns) {
    for (size_t i = 0; i < count; ++i) {
        KeyEvent events[kMaxEvents];
        take(events, decoder.feed(bytes[i], now_ns, events), now_ns);
    }
}

const char* report() {
    return report_bytes;
}

size_t report_length() {
    return report_used;
}

}  // namespace term

namespace host {

uint64_t now_ns() {
    return real_time::monotonic_ns() - term::clock_origin_ns;
}

bool clock_is_virtual() {
    return false;
}

void advance_ns(uint64_t) {}

void wait_until_ns(uint64_t deadline_ns) {
    for (;;) {
        term::check_limits();
        term::expire_input();
        const uint64_t now = now_ns();
        if (now >= deadline_ns) return;
        const uint64_t input_deadline = term::decoder.deadline_ns();
        // Stops at the earlier deadline so that the next turn can expire a half-received sequence:
        // at 2 ms, with input due at 5 ms and the caller's deadline at 20 ms, the look lasts at
        // most 3 ms.
        const uint64_t until = input_deadline < deadline_ns ? input_deadline : deadline_ns;
        // An input deadline already past gives a zero wait, as the unsigned difference would wrap
        // to a huge one.
        if (term::look(until > now ? until - now : 0)) return;
    }
}

void pump_input() {
    if (now_ns() - term::last_look_ns < term::kPumpIntervalNs) return;
    term::look(0);
    term::expire_input();
    term::check_limits();
}

void wait_for_key(uint64_t deadline_ns) {
    wait_until_ns(deadline_ns);
}

void write_stdout(const char* bytes, size_t count) {
    const size_t room = sizeof term::report_bytes - term::report_used;
    // Bytes beyond the buffer are dropped: with 250 used, a write of 10 keeps 6. No terminator is
    // added, so a reader needs report_length().
    const size_t n = count < room ? count : room;
    std::memcpy(term::report_bytes + term::report_used, bytes, n);
    term::report_used += n;
}

}  // namespace host
