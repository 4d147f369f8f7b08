// The narrow interface every front end implements. The emulated PC calls these
// and nothing else of its host; each executable links exactly one implementation.
#pragma once
#include <cstddef>
#include <cstdint>

namespace pc {
struct Vga;  // the emulated adapter (platform/pc/vga.h), which the machine hands to present
}

namespace host {

// Monotonic time in nanoseconds since the machine was powered on.
uint64_t now_ns();

// True on the headless front end: time moves only when the program waits, and a
// port read costs one microsecond.
bool clock_is_virtual();

// Advances the virtual clock (virtual hosts only; real hosts ignore it).
void advance_ns(uint64_t ns);

// Sleeps until the deadline (absolute, as now_ns), reading input into the
// keyboard buffer as it arrives. May return early when input arrived.
void wait_until_ns(uint64_t deadline_ns);

// Reads whatever input is available into the keyboard buffer, without waiting.
void pump_input();

// Called when the program waits for a key and none is queued: a real host
// behaves as wait_until_ns; the headless host delivers its next scripted key.
void wait_for_key(uint64_t deadline_ns);

// Shows `shown`, the adapter's state at the start of a vertical retrace, as
// frame `frame`. It is the machine's own state, valid only during the call: a
// host that keeps a frame copies it.
void present(const pc::Vga& shown, uint64_t frame);

// Writes to standard output (the failure report).
void write_stdout(const char* bytes, size_t count);

// Writes to standard error: what a failure report means, and what the user
// typed when it could not be saved. Shown after the report.
void write_stderr(const char* bytes, size_t count);

// Sounds the bell: a key was refused.
void bell();

// What the machine did, for the headless front end's probes; other hosts
// ignore it. Only the fields of its kind are set; the others are 0.
enum class Observed : uint8_t { port_write, interrupt, key_taken, bell };
struct Observation {
    Observed what;
    uint16_t port = 0;  // port_write: the port, and the value written to it
    uint8_t value = 0;
    uint8_t number = 0;  // interrupt: its number, and AX as it was raised
    uint16_t ax = 0;
    uint16_t key = 0;  // key_taken: the keystroke word taken from the buffer
};
void observe(const Observation& seen);

// Ends the process with this status after restoring the host's display.
[[noreturn]] void exit_process(int status);

}  // namespace host
