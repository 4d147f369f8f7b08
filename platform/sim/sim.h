// The headless front end: runs the whole program on a virtual clock with
// scripted keys, each run in a process of its own so that runs never share
// state, and hands back what a test wants to look at.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/pc/dos.h"
#include "platform/pc/vga.h"

namespace sim {

constexpr uint64_t kMs = 1'000'000;

struct ScriptedKey {
    uint16_t word;     // the BIOS keystroke; unused for a break
    bool is_break;     // Ctrl-Break
    bool at_key_wait;  // delivered when the program next looks for a key
    uint64_t at_ns;    // otherwise delivered once virtual time reaches this
};

ScriptedKey key(uint16_t word);
ScriptedKey key_at(uint64_t at_ns, uint16_t word);
ScriptedKey ctrl_break();
ScriptedKey ctrl_break_at(uint64_t at_ns);
// Appends one key per character, each at the next key wait; '\n' is Enter.
void type(std::vector<ScriptedKey>& keys, const std::string& text);

struct Fault {
    pc::DosCall call;
    unsigned nth;
    uint16_t error;
};

struct Script {
    std::vector<ScriptedKey> keys;
    std::vector<Fault> faults;
    std::string directory = ".";  // the run's current directory
    // The caller's screen: blanks in this attribute, the cursor here (0-based).
    uint8_t start_attribute = 0x07;
    uint8_t start_column = 0, start_row = 0;
    bool keep_frames = false;  // keep the adapter's state of every frame
    // The most bytes a file of the run may grow to (0: no limit); past it the
    // host refuses writes as a full disk does.
    uint64_t file_size_limit = 0;
    uint64_t time_limit_ns = 600'000 * kMs;
};

// What the machine did, and when.
struct Event : host::Observation {
    uint64_t time_ns;
    uint64_t frame;  // frames presented before it
};

struct Frame {
    uint64_t number;
    uint64_t time_ns;
    pc::Vga vga;
};

constexpr int kStalled = -1;    // waited for a key with none scripted left
constexpr int kOutOfTime = -2;  // virtual time ran past the script's limit
constexpr int kCrashed = -3;    // the run's process died of a signal

struct Result {
    int exit_status;
    std::string stdout_bytes;
    std::string stderr_bytes;
    uint64_t frames;
    uint64_t end_ns;
    pc::Vga final_state;
    std::vector<Event> events;
    std::vector<Frame> frames_kept;
};

// Runs the whole program, or `body` in its place (a test's own sequence of
// calls, which ends the run by returning or through host::exit_process).
Result run(const Script& script, const std::function<void()>& body = {});

// Makes this process the headless host of `script` without a process of its
// own, for fuzz targets that need the program's code in their own process.
// Keys come from the script as in a run; the run's end would end the process.
void attach(const Script& script);

// Runs the whole program in this process, for fuzz targets that need the
// coverage of its code, and returns its exit status (or kStalled, kOutOfTime):
// the end of the run comes back here, with its files closed as DOS closes a
// program's files when it ends. The program's globals are as the last run
// left them; a caller that runs it again resets them first. With `frames`,
// the frames kept (script.keep_frames) are handed back there.
int run_in_process(const Script& script, std::vector<Frame>* frames = nullptr);

}  // namespace sim
