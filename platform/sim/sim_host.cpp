// The host of a headless run: a virtual clock that moves only when the
// program waits or polls, keys from the script, and a record of what the
// machine did, written into memory shared with the process that started the run.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "app/main_sequence.h"
#include "platform/host.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/timing.h"
#include "platform/sim/sim.h"

namespace sim {

namespace {

// These sizes fix the layout of the shared memory. Events, frames and output beyond them are
// dropped while the run goes on.
constexpr size_t kMaxEvents = 2'000'000;
constexpr size_t kMaxFrames = 4096;
constexpr size_t kMaxStdout = 8192;

// Fixed arrays instead of vectors and strings, because storage a vector took from the child's heap
// would not be visible to the parent. No constructor runs on it: the fresh anonymous mapping is
// all zeros, so the counts start at 0.
struct Shared {
    int status;
    uint32_t stdout_length, stderr_length;
    char stdout_bytes[kMaxStdout];
    char stderr_bytes[kMaxStdout];
    uint64_t frames;
    uint64_t end_ns;
    pc::Vga final_state;
    uint64_t event_count;
    uint64_t frame_count;
    Event events[kMaxEvents];
    Frame frames_kept[kMaxFrames];
};

// The state of the current run: where it records, what it types, the first key not yet delivered
// and the clock in nanoseconds. In a forked run the child moves its own copies of the last two, so
// the parent's stay as they were.
Shared* shared;
const Script* script;
size_t next_key;
uint64_t now;

// The end of a run in the caller's process, on its way back to run_in_process.
struct RunEnded {
    int status;
};
// Chooses how finish leaves: by exception to run_in_process, or by ending the process.
bool in_process;

// The one way a run ends with a recorded status. Everything is stored before control leaves, since
// neither the exception nor _exit comes back here.
[[noreturn]] void finish(int status) {
    shared->status = status;
    shared->end_ns = now;
    shared->frames = pc::frames_presented();
    std::memcpy(&shared->final_state, &pc::vga, sizeof pc::vga);
    if (in_process) {
        pc::dos_close_all();
        throw RunEnded{status};
    }
    // The 0 says that the record is complete; the program's own status travels in shared->status.
    // _exit also skips flushing the stdio buffers copied at the fork, which could print the
    // parent's pending output twice.
    _exit(0);
}

void deliver(const ScriptedKey& k) {
    if (k.is_break) {
        pc::key_break();
    } else {
        pc::key_push(k.word);
    }
    ++next_key;
}

// Stops at the first key that is not due, which keeps the script's order: a timed key behind one
// that awaits a key wait stays back even when its time has passed.
void deliver_due() {
    while (next_key < script->keys.size() && !script->keys[next_key].at_key_wait &&
           script->keys[next_key].at_ns <= now) {
        deliver(script->keys[next_key]);
    }
}

// The clock does not go backwards: an earlier time leaves it alone but still delivers what is due.
// Reaching the limit exactly is allowed; past it the run ends before any key of that moment is
// delivered.
void set_time(uint64_t t) {
    if (t > now) now = t;
    if (now > script->time_limit_ns) finish(kOutOfTime);
    deliver_due();
}

// The machine as the script has it at power-on: the directory, the disk's
// faults and limits, the caller's screen. False when the directory is not there.
bool power_on() {
    if (chdir(script->directory.c_str()) != 0) return false;
    for (const Fault& f : script->faults) pc::dos_inject_fault(f.call, f.nth, f.error);
    // As in every front end, a write past the file size limit is a short write.
    std::signal(SIGXFSZ, SIG_IGN);
    if (script->file_size_limit != 0) {
        const rlimit limit{script->file_size_limit, script->file_size_limit};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    pc::set_mode3();
    // Text memory alternates character and attribute bytes, so starting at 1 in steps of 2
    // recolours the cells and leaves the blanks alone. It follows set_mode3, which sets up the
    // screen.
    for (int i = 1; i < pc::kTextPageBytes; i += 2) pc::vga.text[i] = script->start_attribute;
    pc::vga.cursor_column = script->start_column;
    pc::vga.cursor_row = script->start_row;
    return true;
}

// A missing directory exits with 1 and is reported by the parent as kCrashed. Calling an empty
// `body` would throw, so run_program is relied on to end the run itself; a test's body may simply
// return.
[[noreturn]] void run_child(const std::function<void()>& body) {
    if (!power_on()) _exit(1);
    if (!body) run_program();
    body();
    finish(0);
}

}  // namespace

Result run(const Script& run_script, const std::function<void()>& body) {
    // MAP_SHARED is what lets the parent read the child's writes. MAP_NORESERVE suits a block
    // sized for the largest run, of which a short one touches little.
    void* memory = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED) return Result{kCrashed, {}, {}, 0, 0, {}, {}, {}};
    shared = static_cast<Shared*>(memory);
    script = &run_script;

    const pid_t child = fork();
    if (child == 0) run_child(body);
    int wait_status = 0;
    // The parent reads the record after the child has ended, so the two need no lock.
    waitpid(child, &wait_status, 0);

    Result result{};
    // A signal or a nonzero exit code counts as a crash. Events, kept frames and output recorded
    // until then are still returned, but the frame count, end time and final state are zero, as
    // finish stores those.
    const bool finished = child > 0 && WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0;
    result.exit_status = finished ? shared->status : kCrashed;
    result.stdout_bytes.assign(shared->stdout_bytes, shared->stdout_length);
    result.stderr_bytes.assign(shared->stderr_bytes, shared->stderr_length);
    result.frames = shared->frames;
    result.end_ns = shared->end_ns;
    std::memcpy(&result.final_state, &shared->final_state, sizeof result.final_state);
    result.events.assign(shared->events, shared->events + shared->event_count);
    result.frames_kept.assign(shared->frames_kept, shared->frames_kept + shared->frame_count);
    munmap(memory, sizeof(Shared));
    shared = nullptr;
    return result;
}

// Keeps the address of the script, so the caller's object must outlive the use of the host.
void attach(const Script& attached_script) {
    // Mapped once and reused by later calls, which is why the counts are set back by hand below.
    static void* memory = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE,
                               MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    shared = static_cast<Shared*>(memory);
    shared->event_count = shared->frame_count = shared->stdout_length = shared->stderr_length = 0;
    script = &attached_script;
    next_key = 0;
    while (pc::key_available()) pc::key_pop();
    pc::set_mode3();
}

// Runs on the caller's own stack: finish throws RunEnded from wherever the program stands and the
// catch below picks up its status. A private mapping is enough, as no second process reads it.
int run_in_process(const Script& run_script, std::vector<Frame>* frames) {
    void* memory = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED) return kCrashed;
    shared = static_cast<Shared*>(memory);
    script = &run_script;
    next_key = 0;
    now = 0;
    // The caller's directory is its own again afterwards.
    const int caller_directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Stands if the directory cannot be entered or the program returns without going through
    // finish.
    int status = kCrashed;
    in_process = true;
    try {
        if (power_on()) run_program();
    } catch (const RunEnded& ended) {
        status = ended.status;
    }
    in_process = false;
    // Has to copy the frames out before the mapping goes.
    if (frames != nullptr) {
        frames->assign(shared->frames_kept, shared->frames_kept + shared->frame_count);
    }
    if (caller_directory >= 0) {
        [[maybe_unused]] const int back = fchdir(caller_directory);
        close(caller_directory);
    }
    munmap(memory, sizeof(Shared));
    shared = nullptr;
    return status;
}

ScriptedKey key(uint16_t word) {
    return {word, false, true, 0};
}
ScriptedKey key_at(uint64_t at_ns, uint16_t word) {
    return {word, false, false, at_ns};
}
ScriptedKey ctrl_break() {
    return {0, true, true, 0};
}
ScriptedKey ctrl_break_at(uint64_t at_ns) {
    return {0, true, false, at_ns};
}

}  // namespace sim

namespace host {

using namespace sim;

uint64_t now_ns() {
    return now;
}
bool clock_is_virtual() {
    return true;
}
void advance_ns(uint64_t ns) {
    set_time(now + ns);
}
void wait_until_ns(uint64_t deadline_ns) {
    set_time(deadline_ns);
}

// At most one key that awaits a key wait is handed over per call, so a polling program gets typed
// keys one by one instead of the whole script at once.
void pump_input() {
    deliver_due();
    if (next_key < script->keys.size() && script->keys[next_key].at_key_wait) {
        deliver(script->keys[next_key]);
    }
}

// With no key left the run ends as stalled, whatever the deadline. A key for a key wait arrives at
// no cost in time. Otherwise the clock jumps to the earlier moment: with a key due at 3000 ms and
// a deadline of 500 ms it stops at 500 and the key stays pending. set_time itself delivers a key
// that falls due.
void wait_for_key(uint64_t deadline_ns) {
    if (next_key == script->keys.size()) finish(kStalled);
    const ScriptedKey& k = script->keys[next_key];
    if (k.at_key_wait) {
        deliver(k);
    } else {
        set_time(k.at_ns < deadline_ns ? k.at_ns : deadline_ns);
    }
}

void present(const pc::Vga& shown, uint64_t frame) {
    if (!script->keep_frames || shared->frame_count == kMaxFrames) return;
    Frame& f = shared->frames_kept[shared->frame_count++];
    f.number = frame;
    f.time_ns = now;
    std::memcpy(&f.vga, &shown, sizeof shown);
}

// Keeps what fits: with 8190 bytes stored, 5 more leave 2 and drop 3. The length therefore stays
// within the array that run copies from.
void write_stdout(const char* bytes, size_t count) {
    const size_t room = kMaxStdout - shared->stdout_length;
    const size_t n = count < room ? count : room;
    std::memcpy(shared->stdout_bytes + shared->stdout_length, bytes, n);
    shared->stdout_length += static_cast<uint32_t>(n);
}

void write_stderr(const char* bytes, size_t count) {
    const size_t room = kMaxStdout - shared->stderr_length;
    const size_t n = count < room ? count : room;
    std::memcpy(shared->stderr_bytes + shared->stderr_length, bytes, n);
    shared->stderr_length += static_cast<uint32_t>(n);
}

void bell() {
    observe({.what = Observed::bell});
}

// Stamps the observation with the clock and the frames presented so far, which lets a reader of
// the record match an event to the frame that follows it.
void observe(const Observation& seen) {
    if (shared->event_count == kMaxEvents) return;
    shared->events[shared->event_count++] = {seen, now, pc::frames_presented()};
}

void exit_process(int status) {
    finish(status);
}

}  // namespace host
