// The run-time failure report and the range checks. A failure ends the run at
// once: "Runtime error NNN at SSSS:OOOO." on standard output, exit status NNN.
//
// The code location names where the run failed: the segment is the step of the
// main sequence in progress (1 to 30), the offset the operation within it
// (see FailureOffset). Screen, colours and font stay as they are.
#pragma once
#include <cstdint>

enum FailureOffset : uint16_t {
    kAtCheck = 0x0000,    // a range or overflow check
    kAtOpen = 0x0001,     // opening or creating a file
    kAtRead = 0x0002,     // reading a record
    kAtClose = 0x0003,    // closing a file
    kAtReplace = 0x0004,  // putting a finished file in place of the old one
    kAtLine = 0x0010,     // writing line n of a text file: kAtLine + n
};

constexpr uint16_t kRangeError = 201;
constexpr uint16_t kOverflowError = 215;

// Marks the step of the main sequence that runs from now on.
void enter_step(uint8_t step);
// The step in progress: 0 before the first.
uint8_t step_in_progress();

// Ends the run: the report on standard output, and below it on standard error
// a sentence that says what failed (from the file noted last) and anything
// noted to be kept.
[[noreturn]] void run_error(uint16_t code, uint16_t offset);

// The file the step in progress reads or saves and where it was looked for
// ("in the current folder (/home/user)"), for the sentence that explains a
// failure. Both must live until the run ends.
void note_file(const char* name, const char* places, bool saving);

// What a failure must not lose (the typed request): written to standard error
// after the sentence. Must live until the run ends.
void note_keepsake(const char* heading, const char* bytes, unsigned length);

// "Runtime error NNN at SSSS:OOOO." CR LF
constexpr unsigned kFailureReportLength = 33;

// Formats the report into `out` (kFailureReportLength bytes); returns its length.
unsigned format_failure_report(uint16_t code, uint16_t segment, uint16_t offset, char* out);

// Range check: ends the run with 201 unless lo <= value <= hi.
inline int checked(int value, int lo, int hi) {
    if (value < lo || value > hi) run_error(kRangeError, kAtCheck);
    return value;
}

// Overflow check of a 16-bit signed sum: ends the run with 215 if a + b leaves
// the type.
inline int16_t checked_sum(int16_t a, int16_t b) {
    const int sum = a + b;
    if (sum < INT16_MIN || sum > INT16_MAX) run_error(kOverflowError, kAtCheck);
    return static_cast<int16_t>(sum);
}
