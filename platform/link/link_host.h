// The part of a real-clock host that the terminal and the door share: the
// clock from the session's start, the waits and the input pump, the key
// decoder that turns what arrives into keys and answers, the record of
// everything the terminal has answered, and the buffer that keeps the failure
// report until the line is handed back. Each host supplies its line and its
// reactions through the functions at the end; it defines the rest of
// platform/host.h itself (present, the bell, the exit).
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/link/answers.h"
#include "platform/link/key_decoder.h"

namespace term {

// The decoder of everything the terminal sends.
extern KeyDecoder decoder;

// Everything the terminal has said, as the shared take() records it.
extern Answers answers;

// Takes the events of what the terminal sent at `now_ns`: keys go into the
// keyboard buffer, a Ctrl-Break to the keyboard, a character that code page
// 437 cannot hold rings the bell, and answers into `answers`. The host hears
// of each key, break and answer that told something (a cell size only when
// it changed).
void take(const KeyEvent* events, int count, uint64_t now_ns);

// Whether a key was dropped for a full keyboard buffer since the last call:
// the host rings the bell for it, as a PC beeps.
bool take_key_dropped();

// Starts the clock: now_ns counts from here.
void start_clock();

// Feeds bytes that arrived at `now_ns` to the decoder and hands their events
// to the host.
void feed_input(const uint8_t* bytes, size_t count, uint64_t now_ns);

// The failure report written to standard output, kept for the end.
const char* report();
size_t report_length();

// Supplied by each host: waits up to `timeout_ns` for input, room on the
// line or a signal, taking what came (true when something did); acts on a
// key, a break or an answer that take() has recorded (`what` is its kind, and
// `answers` holds what it told); and looks at the limits of the session
// before each wait (the door's time and idle limits).
bool wait_for_line(uint64_t timeout_ns);
void heard(KeyEvent::Kind what, uint64_t now_ns);
void check_limits();

}  // namespace term
