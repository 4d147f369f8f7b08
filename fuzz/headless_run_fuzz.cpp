// Drives a whole run of the program from a fuzzed key stream, in this process
// so that the fuzzer sees the coverage of the program's code, and checks what
// a run may never do: crash, end other than by its end (0), a Ctrl-Break (255)
// or running out of keys, or leave anything but a well-formed request behind.
// Each input meets a freshly started program (see program_reset.h).
#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/program_reset.h"
#include "platform/pc/keys.h"
#include "platform/sim/sim.h"

namespace {

constexpr size_t kMaxKeys = 4000;
// Longer than any keyed run takes: the fades and the screens between keys.
constexpr uint64_t kTimeLimitNs = 30'000 * sim::kMs;

// Bytes become keystrokes: most are typed characters, a few the keys that
// move through the form, and 0x03 is Ctrl-Break.
sim::ScriptedKey keystroke(uint8_t byte) {
    switch (byte) {
        case 0x03:
            return sim::ctrl_break();
        case 0xF0:
            return sim::key(pc::key::kUp);
        case 0xF1:
            return sim::key(pc::key::kDown);
        case 0xF2:
            return sim::key(pc::key::kEnter);
        case 0xF3:
            return sim::key(pc::key::kF1);
        default:
            return sim::key(pc::key_for_char(byte));
    }
}

constexpr const char* kLabels[11] = {
    "handle: ", "bbs name: ", "bbs sysop: ", "bbs number: ", "bbs software: ",    "info 1: ",
    "info 2: ", "info 3: ",   "art type: ",  "will pay: ",   "preferred artist: "};

// Absent, or eleven lines, each its label and at most 80 bytes of answer,
// ending in CR LF; and nothing else left in the directory.
void check_directory(const std::string& directory) {
    const std::string path = directory + "/zarn.req";
    std::ifstream in(path, std::ios::binary);
    if (in) {
        const std::string bytes{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
        size_t at = 0;
        for (const char* label : kLabels) {
            const size_t end = bytes.find("\r\n", at);
            if (end == std::string::npos) std::abort();
            const std::string line = bytes.substr(at, end - at);
            if (line.rfind(label, 0) != 0 || line.size() > std::strlen(label) + 80) std::abort();
            if (line.find_first_of("\r\n") != std::string::npos) std::abort();
            at = end + 2;
        }
        if (at != bytes.size()) std::abort();
        unlink(path.c_str());
    }
    DIR* dir = opendir(directory.c_str());
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && name != "broadway.fnt") std::abort();
    }
    closedir(dir);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::reset_program();
    sim::Script script;
    script.directory = fuzz::run_directory();
    script.time_limit_ns = kTimeLimitNs;
    for (size_t i = 0; i < size && i < kMaxKeys; ++i) script.keys.push_back(keystroke(data[i]));
    const int status = sim::run_in_process(script);
    // Out of keys, the program waits at a key read (stalled) or, on the title,
    // scrolls on until the time runs out.
    if (status != 0 && status != 255 && status != sim::kStalled && status != sim::kOutOfTime)
        std::abort();
    check_directory(script.directory);
    return 0;
}
