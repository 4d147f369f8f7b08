// The keys of a complete run typed ahead, as the headless runner takes them
// and as a terminal sends them: the title key, eight one-letter answers, the
// art type one down, two more answers, the confirmation and credits keys.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/pc/keys.h"
#include "platform/sim/sim.h"

namespace test_support {

struct TypedRun {
    sim::Script script;
    std::string bytes;
};

inline TypedRun typed_run(const std::filesystem::path& directory) {
    TypedRun run;
    run.script.directory = directory;
    run.script.keep_frames = true;
    const auto key = [&](uint16_t word, const char* bytes) {
        run.script.keys.push_back(sim::key_at(0, word));
        run.bytes += bytes;
    };
    key(pc::key_for_char('x'), "x");
    for (int field = 0; field < 8; ++field) {
        key(pc::key_for_char('a'), "a");
        key(pc::key::kEnter, "\r");
    }
    key(pc::key::kDown, "\x1b[B");
    key(pc::key::kEnter, "\r");
    for (int field = 0; field < 2; ++field) {
        key(pc::key_for_char('b'), "b");
        key(pc::key::kEnter, "\r");
    }
    key(pc::key_for_char('x'), "x");
    key(pc::key_for_char('x'), "x");
    return run;
}

}  // namespace test_support
