/*
 * Turns the text of a key script into the list of keystrokes that a headless run delivers. One
 * pass reads the script from left to right and sends escapes, braces and plain characters down
 * separate branches, which meet in one helper that appends the key and gives it a pending wait's
 * time. Branches that take several bytes leave the index on their last one, because the loop
 * itself steps past it. The first error stops the pass with a message, and keys appended before it
 * stay in the caller's list.
 */
#include "platform/sim/key_script.h"

#include <cstdio>
#include <cstdlib>

#include "platform/pc/cp437.h"
#include "platform/pc/keys.h"

namespace sim {

namespace {

struct NamedKey {
    const char* name;
    uint16_t word;
};

constexpr NamedKey kNamedKeys[] = {
    {"enter", pc::key::kEnter},  {"esc", pc::key::kEscape},  {"tab", pc::key::kTab},
    {"bs", pc::key::kBackspace}, {"up", pc::key::kUp},       {"down", pc::key::kDown},
    {"left", pc::key::kLeft},    {"right", pc::key::kRight}, {"home", pc::key::kHome},
    {"end", pc::key::kEnd},      {"pgup", pc::key::kPageUp}, {"pgdn", pc::key::kPageDown},
    {"ins", pc::key::kInsert},   {"del", pc::key::kDelete},
};

// Leaves `word` as it was when the name is unknown. Function keys are worked out from their number
// instead of being listed in the table.
bool named_key(const std::string& name, uint16_t& word) {
    for (const NamedKey& k : kNamedKeys) {
        if (name == k.name) {
            word = k.word;
            return true;
        }
    }
    if (name.size() >= 2 && name[0] == 'f') {
        const int n = std::atoi(name.c_str() + 1);
        // atoi stops at the first non-digit and ignores leading zeros, so "f1x" and "f01" both
        // give 1. Comparing with the rebuilt name "f1" refuses them.
        if (n >= 1 && n <= 12 && name == "f" + std::to_string(n)) {
            word = pc::function_key(n);
            return true;
        }
    }
    return false;
}

// The code page 437 code of the UTF-8 character that starts at `at`, which
// then stands at its last byte; false with the reason for malformed UTF-8 or
// a character that code page 437 does not hold.
bool character_at(const std::string& script, size_t& at, uint8_t& code, std::string& error) {
    pc::Utf8Decoder decoder;
    const size_t start = at;
    // "ë" takes two bytes: the first step asks for more, the second is done with `at` on the
    // second byte. A script that ends inside a character leaves the loop and gets the same message
    // as a malformed one.
    for (; at < script.size(); ++at) {
        const pc::Utf8Decoder::Step step = decoder.feed(static_cast<uint8_t>(script[at]));
        if (step == pc::Utf8Decoder::Step::more) continue;
        if (step != pc::Utf8Decoder::Step::done) break;
        char hex[16];
        std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(decoder.code_point()));
        const std::string named = script.substr(start, at - start + 1) + " (" + hex + ")";
        if (!pc::unicode_to_cp437(decoder.code_point(), code)) {
            error = "the key script types " + named + ", which code page 437 does not hold";
            return false;
        }
        // Code page 437 also has pictures at its control codes, such as ☺ at 1. Passed on, such a
        // code would be taken for a control key instead of a character.
        if (code < 0x80) {
            error = "the key script types " + named + ", a control code in code page 437";
            return false;
        }
        return true;
    }
    error = "the key script is not UTF-8 at byte " + std::to_string(start + 1);
    return false;
}

}  // namespace

bool parse_decimal(const std::string& text, uint64_t& value) {
    // The digits are checked first because strtoull by itself would accept leading blanks, a sign
    // and trailing text. `value` is untouched on failure.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    value = std::strtoull(text.c_str(), nullptr, 10);
    return true;
}

bool parse_key_script(const std::string& script, std::vector<ScriptedKey>& keys,
                      std::string& error) {
    // A running total since power-on, not reset by a key: in "{wait:3000}x{wait:500}y" x is due at
    // 3000 ms and y at 3500 ms.
    uint64_t wait_ns = 0;
    bool timed = false;  // the next key comes at wait_ns
    // A wait times just the next key; clearing `timed` sends those after it back to being
    // delivered at a key wait.
    const auto add = [&](ScriptedKey k) {
        if (timed) {
            k.at_key_wait = false;
            k.at_ns = wait_ns;
            timed = false;
        }
        keys.push_back(k);
    };
    for (size_t i = 0; i < script.size(); ++i) {
        const char c = script[i];
        if (c == '|') continue;
        if (c == '\\') {
            if (++i == script.size()) {
                error = "the key script ends in a lone \\";
                return false;
            }
            switch (script[i]) {
                case 'n':
                    add(key(pc::key::kEnter));
                    break;
                case 't':
                    add(key(pc::key::kTab));
                    break;
                case 'b':
                    add(key(pc::key::kBackspace));
                    break;
                case '\\':
                case '|':
                case '{':
                    add(key(pc::key_for_char(static_cast<uint8_t>(script[i]))));
                    break;
                default:
                    error = std::string("unknown escape \\") + script[i];
                    return false;
            }
            continue;
        }
        if (c == '{') {
            const size_t end = script.find('}', i);
            if (end == std::string::npos) {
                error = "a { without its }";
                return false;
            }
            const std::string name = script.substr(i + 1, end - i - 1);
            // The closing brace is where the loop's own ++i continues from.
            i = end;
            uint16_t word = 0;
            uint64_t ms = 0;
            if (name == "break") {
                add(ctrl_break());
            } else if (name.rfind("wait:", 0) == 0 && parse_decimal(name.substr(5), ms)) {
                // Waits in a row add up: "{wait:100}{wait:200}x" types x at 300 ms.
                wait_ns += ms * kMs;
                timed = true;
            } else if (named_key(name, word)) {
                add(key(word));
            } else {
                error = "unknown key {" + name + "}";
                return false;
            }
            continue;
        }
        // Plain char may be signed, so the byte is made unsigned before it is compared with 0x80.
        uint8_t code = static_cast<uint8_t>(c);
        if (code >= 0x80 && !character_at(script, i, code, error)) return false;
        // A raw line break or tab in the script is refused here and has to be written as \n or \t.
        if (code < ' ' || code == 0x7F) {
            error = "the key script takes printable characters, escapes and keys in braces";
            return false;
        }
        add(key(pc::key_for_char(code)));
    }
    // A pending wait has no effect without a key to carry it, so it is reported instead of being
    // dropped.
    if (timed) {
        error = "{wait} with no key after it";
        return false;
    }
    return true;
}

}  // namespace sim
