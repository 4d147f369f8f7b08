// Feeds any bytes, with any gaps between them, to the terminal key decoder and
// checks what it may never do: produce more events than a call may, an empty
// keystroke, an upper-half character on a key's scan code, or a sequence that
// never expires.
#include <cstdint>
#include <cstdlib>

#include "platform/link/key_decoder.h"

namespace {

void check(const term::KeyEvent* events, int count) {
    if (count < 0 || count > term::kMaxEvents) std::abort();
    for (int i = 0; i < count; ++i) {
        if (events[i].kind != term::KeyEvent::Kind::key) continue;
        // Characters of the upper half have no key: they come with scan code 0.
        const uint16_t word = events[i].word;
        if (word == 0) std::abort();
        if ((word & 0xFF) >= 0x80 && (word >> 8) != 0) std::abort();
    }
}

}  // namespace

// Each input is pairs of bytes: a gap in milliseconds and a byte that arrives
// after it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    term::KeyDecoder decoder;
    term::KeyEvent events[term::kMaxEvents];
    uint64_t now = 0;
    for (size_t i = 0; i + 1 < size; i += 2) {
        now += static_cast<uint64_t>(data[i]) * 1'000'000;
        if (decoder.deadline_ns() <= now) check(events, decoder.expire(now, events));
        check(events, decoder.feed(data[i + 1], now, events));
    }
    // After the escape timeout every sequence is over.
    now += term::kEscapeTimeoutNs;
    check(events, decoder.expire(now, events));
    if (decoder.deadline_ns() != UINT64_MAX) std::abort();
    return 0;
}
