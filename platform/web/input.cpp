#include "platform/web/input.h"

#include <cstring>

#include "platform/pc/cp437.h"
#include "platform/pc/keys.h"

namespace web {

namespace {

struct NamedKey {
    const char* name;
    uint16_t word;
};

// Keys that type no text, by their KeyboardEvent.key names. The keypad's keys
// without Num Lock have these names too.
constexpr NamedKey kPlainKeys[] = {
    {"Enter", pc::key::kEnter},    {"Backspace", pc::key::kBackspace},
    {"Escape", pc::key::kEscape},  {"Tab", pc::key::kTab},
    {"ArrowUp", pc::key::kUp},     {"ArrowDown", pc::key::kDown},
    {"ArrowLeft", pc::key::kLeft}, {"ArrowRight", pc::key::kRight},
    {"Home", pc::key::kHome},      {"End", pc::key::kEnd},
    {"PageUp", pc::key::kPageUp},  {"PageDown", pc::key::kPageDown},
    {"Insert", pc::key::kInsert},  {"Delete", pc::key::kDelete},
    {"F1", pc::function_key(1)},   {"F2", pc::function_key(2)},
    {"F3", pc::function_key(3)},   {"F4", pc::function_key(4)},
    {"F6", pc::function_key(6)},   {"F7", pc::function_key(7)},
    {"F8", pc::function_key(8)},   {"F9", pc::function_key(9)},
    {"F10", pc::function_key(10)},
};
// F5, F11 and F12 stay with the browser: reload, full screen, its tools.

// The keypad's keys that type a character, by their KeyboardEvent.code names:
// the digits and the point only with Num Lock, when their key is that character.
constexpr NamedKey kPadKeys[] = {
    {"Numpad0", pc::key::kPad[0]},         {"Numpad1", pc::key::kPad[1]},
    {"Numpad2", pc::key::kPad[2]},         {"Numpad3", pc::key::kPad[3]},
    {"Numpad4", pc::key::kPad[4]},         {"Numpad5", pc::key::kPad[5]},
    {"Numpad6", pc::key::kPad[6]},         {"Numpad7", pc::key::kPad[7]},
    {"Numpad8", pc::key::kPad[8]},         {"Numpad9", pc::key::kPad[9]},
    {"NumpadDecimal", pc::key::kPadPoint}, {"NumpadDivide", pc::key::kPadSlash},
    {"NumpadMultiply", pc::key::kPadStar}, {"NumpadSubtract", pc::key::kPadMinus},
    {"NumpadAdd", pc::key::kPadPlus},      {"NumpadEnter", pc::key::kPadEnter},
};

template <size_t N>
const NamedKey* find(const NamedKey (&table)[N], const char* name) {
    for (const NamedKey& entry : table) {
        if (std::strcmp(entry.name, name) == 0) return &entry;
    }
    return nullptr;
}

constexpr KeyResult kKept{false, {Action::key, 0}};

KeyResult taken(Action action, uint16_t word = 0) {
    return {true, {action, word}};
}

// The one character `text` holds, or 0 when it holds none or more.
char32_t single_character(const char* text) {
    pc::Utf8Decoder decoder;
    const size_t length = std::strlen(text);
    for (size_t i = 0; i < length; ++i) {
        if (decoder.feed(static_cast<uint8_t>(text[i])) == pc::Utf8Decoder::Step::done) {
            return i + 1 == length ? decoder.code_point() : 0;
        }
    }
    return 0;
}

// The letter a Ctrl key combination names, from the key where it is a Latin
// letter, else from the key's place on the keyboard ("KeyS").
char control_letter(const KeyEvent& event) {
    char letter = 0;
    if (event.key[0] != '\0' && event.key[1] == '\0') letter = event.key[0];
    if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
    if (letter >= 'a' && letter <= 'z') return letter;
    if (std::strncmp(event.code, "Key", 3) == 0 && event.code[3] >= 'A' && event.code[3] <= 'Z' &&
        event.code[4] == '\0') {
        return static_cast<char>(event.code[3] - 'A' + 'a');
    }
    return 0;
}

Input typed(char32_t ch) {
    const uint8_t code = pc::typed_cp437(ch);
    if (code == 0) return {Action::refused, 0};
    return {Action::key, pc::key_for_char(code)};
}

}  // namespace

KeyResult translate_key(const KeyEvent& event) {
    const bool ctrl = (event.modifiers & kCtrl) != 0;
    const bool alt = (event.modifiers & kAlt) != 0;
    const bool shift = (event.modifiers & kShift) != 0;
    if ((event.modifiers & kMeta) != 0) return kKept;

    const bool enter = std::strcmp(event.key, "Enter") == 0;
    if (enter && alt && !ctrl) return taken(Action::toggle_fullscreen);
    if (ctrl && (std::strcmp(event.key, "Pause") == 0 || std::strcmp(event.key, "Cancel") == 0)) {
        return taken(Action::ctrl_break);
    }
    if (ctrl && !alt) {
        if (enter) return taken(Action::key, pc::key_for_char(10));  // Ctrl-Enter: line feed
        const char letter = control_letter(event);
        // Ctrl-V pastes, and Ctrl with Shift is the browser's own.
        if (letter == 'v' || (letter != 0 && shift)) return kKept;
        if (letter == 'c') return taken(Action::ctrl_break);
        if (letter != 0) return taken(Action::key, pc::key_for_char(letter - 'a' + 1));
    }
    if (std::strcmp(event.key, "Tab") == 0 && shift) return taken(Action::key, pc::key::kShiftTab);
    const char32_t ch = single_character(event.key);
    if (const NamedKey* pad = find(kPadKeys, event.code); pad != nullptr && (ch != 0 || enter)) {
        return taken(Action::key, pad->word);
    }
    if (const NamedKey* plain = find(kPlainKeys, event.key)) return taken(Action::key, plain->word);
    // A character, also with Ctrl and Alt together (AltGr on some systems).
    if (ch != 0 && (!ctrl || alt)) {
        const Input input = typed(ch);
        return taken(input.action, input.word);
    }
    return kKept;
}

size_t translate_text(const char* utf8, size_t length, Input* out, size_t capacity) {
    size_t count = 0;
    bool after_cr = false;
    pc::Utf8Decoder decoder;
    for (size_t i = 0; i < length && count < capacity; ++i) {
        const auto byte = static_cast<uint8_t>(utf8[i]);
        pc::Utf8Decoder::Step step = decoder.feed(byte);
        if (step == pc::Utf8Decoder::Step::cut_short) step = decoder.feed(byte);
        if (step != pc::Utf8Decoder::Step::done) continue;
        const char32_t ch = decoder.code_point();
        const bool lf_after_cr = ch == '\n' && after_cr;
        after_cr = ch == '\r';
        if (lf_after_cr) continue;
        if (ch == '\r' || ch == '\n') {
            out[count++] = {Action::key, pc::key::kEnter};
        } else if (ch == '\t') {
            out[count++] = {Action::key, pc::key::kTab};
        } else if (ch >= 32 && ch != 127) {
            out[count++] = typed(ch);
        }
    }
    return count;
}

}  // namespace web
