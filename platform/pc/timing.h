// Time on the emulated PC: the display's frame and retrace timing in mode 3,
// and every wait the program makes. This is the only place that knows about
// time; it asks the host for the clock and for sleeps.
//
// Mode 3 runs a 28.322 MHz dot clock over 900 dots x 449 lines: 70.087 frames
// per second. Vertical retrace (bit 3 of port 0x3DA) is up during lines 412
// and 413 of each frame, about 63.6 microseconds.
#pragma once
#include <cstdint>

namespace pc {

constexpr uint64_t kDotClockHz = 28'322'000;
constexpr uint64_t kDotsPerLine = 900;
constexpr uint64_t kLinesPerFrame = 449;
constexpr uint64_t kDotsPerFrame = kDotsPerLine * kLinesPerFrame;
constexpr uint64_t kRetraceFirstLine = 412;
constexpr uint64_t kRetraceEndLine = 414;  // first line after the pulse

// Time of the start of retrace of frame n (frames are counted from 1: the first
// retrace after power-on begins frame 1).
uint64_t retrace_start_ns(uint64_t frame);
uint64_t retrace_end_ns(uint64_t frame);

// Input status register 1 (port 0x3DA). On the real clock a poll that would
// repeat the answer of the poll right before it sleeps to the next edge
// instead of spinning; the first poll of a wait sees the level of now.
uint8_t read_input_status();

// The program did something other than poll the status port: its next poll
// starts a new wait.
void end_port_poll();

// Waits until the absolute time (host clock), presenting every frame that
// begins meanwhile and reading input.
void wait_until(uint64_t deadline_ns);

// Waits until the keyboard buffer holds a key.
void wait_for_key();

// Presents every frame whose retrace began up to now.
void catch_up_frames();

// Frames presented so far.
uint64_t frames_presented();

}  // namespace pc
