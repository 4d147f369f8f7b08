// Runs driven by key scripts, as the headless runner takes them: the keys a
// script stands for, text written as a script, the script of a complete run,
// and the bytes a terminal sends for the same keys.
#pragma once
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "platform/pc/cp437.h"
#include "platform/pc/keys.h"
#include "platform/sim/key_script.h"
#include "platform/sim/sim.h"

namespace test_support {

// The keys of `script`; a script that does not parse is a fault of the test,
// which ends there with the reason.
inline std::vector<sim::ScriptedKey> script_keys(const std::string& script) {
    std::vector<sim::ScriptedKey> keys;
    std::string error;
    if (!sim::parse_key_script(script, keys, error)) {
        std::fprintf(stderr, "key script %s: %s\n", script.c_str(), error.c_str());
        std::abort();
    }
    return keys;
}

// The script that types `text`, a string of code page 437 codes in which
// '\n' is Enter and '\b' Backspace.
inline std::string typing(const std::string& text) {
    std::string script;
    for (const char c : text) {
        const auto code = static_cast<uint8_t>(c);
        if (c == '\n') {
            script += "\\n";
        } else if (c == '\b') {
            script += "\\b";
        } else if (c == '\\' || c == '|' || c == '{') {
            script += {'\\', c};
        } else if (code >= 0x80 && code < 0xFF) {
            char utf8[4];
            script.append(utf8, static_cast<size_t>(pc::cp437_utf8(code, utf8)));
        } else if (code >= ' ' && code < 0x7F) {
            script += c;
        } else {
            std::fprintf(stderr, "no key script types code %d\n", code);
            std::abort();
        }
    }
    return script;
}

// The script of a complete run: the title key, the eight answers before the
// art type, each ended by Enter, `art_keys` on the art type's list (its first
// key only moves, so \n\n takes the first type and {down}\n the second),
// the two answers after it, and the confirmation's and the credits' keys.
inline std::string whole_run(const std::string answers[10],
                             const std::string& art_keys = "\\n\\n") {
    std::string script = "x";
    for (int i = 0; i < 8; ++i) script += typing(answers[i]) + "\\n";
    script += "|" + art_keys + "|";
    for (int i = 8; i < 10; ++i) script += typing(answers[i]) + "\\n";
    return script + "  ";
}

// What a terminal sends for the keys: a printable character as itself, CR
// for Enter and the cursor keys' sequences; other keys are a fault of the test.
inline std::string terminal_bytes(const std::vector<sim::ScriptedKey>& keys) {
    struct Sent {
        uint16_t word;
        const char* bytes;
    };
    constexpr Sent kSent[] = {{pc::key::kEnter, "\r"},
                              {pc::key::kUp, "\x1b[A"},
                              {pc::key::kDown, "\x1b[B"},
                              {pc::key::kRight, "\x1b[C"},
                              {pc::key::kLeft, "\x1b[D"}};
    std::string bytes;
    for (const sim::ScriptedKey& k : keys) {
        const auto character = static_cast<uint8_t>(k.word & 0xFF);
        const Sent* sent = std::find_if(std::begin(kSent), std::end(kSent),
                                        [&](const Sent& s) { return s.word == k.word; });
        if (k.is_break || (sent == std::end(kSent) && (character < ' ' || character >= 0x7F))) {
            std::fprintf(stderr, "no terminal bytes for key %04X\n", k.word);
            std::abort();
        }
        bytes += sent != std::end(kSent) ? std::string(sent->bytes)
                                         : std::string(1, static_cast<char>(character));
    }
    return bytes;
}

// A run whose keys are all typed ahead, there before the program first looks
// for one: for the headless runner, and as a terminal sends them.
struct TypedRun {
    sim::Script script;
    std::string bytes;
};

inline TypedRun typed_ahead(const std::filesystem::path& directory, const std::string& script) {
    TypedRun run;
    run.script.directory = directory;
    run.script.keep_frames = true;
    run.script.keys = script_keys(script);
    for (sim::ScriptedKey& k : run.script.keys) k = sim::key_at(0, k.word);
    run.bytes = terminal_bytes(run.script.keys);
    return run;
}

// The complete run the benchmarks type ahead: one-letter answers and the
// second art type.
inline TypedRun typed_run(const std::filesystem::path& directory) {
    const std::string answers[10] = {"a", "a", "a", "a", "a", "a", "a", "a", "b", "b"};
    return typed_ahead(directory, whole_run(answers, "{down}\\n"));
}

}  // namespace test_support
