// The part of a real-clock host that the terminal and the door share: the
// clock from the session's start, the waits and the input pump, the key
// decoder that turns what arrives into keys and answers, and the buffer that
// keeps the failure report until the line is handed back. Each host supplies
// its line through the three functions below; it defines the rest of
// platform/host.h itself (present, the bell, the exit).
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/link/key_decoder.h"

namespace term {

// The decoder of everything the terminal sends.
extern KeyDecoder decoder;

// Starts the clock: now_ns counts from here.
void start_clock();

// Feeds bytes that arrived at `now_ns` to the decoder and hands their events
// to the host.
void feed_input(const uint8_t* bytes, size_t count, uint64_t now_ns);

// The failure report written to standard output, kept for the end.
const char* report();
size_t report_length();

// Supplied by each host: waits up to `timeout_ns` for input, room on the
// line or a signal, taking what came (true when something did); acts on the
// events of keys and answers; and looks at the limits of the session before
// each wait (the door's time and idle limits).
bool wait_for_line(uint64_t timeout_ns);
void take(const KeyEvent* events, int count, uint64_t now_ns);
void check_limits();

}  // namespace term
