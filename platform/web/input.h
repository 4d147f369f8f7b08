// The browser's keyboard as the emulated PC's keyboard sees it, by the rules
// the window follows: BIOS words for keys that type no text, characters in
// code page 437, Ctrl-C and Ctrl-Break as the break, Alt+Enter for full
// screen. A key event is read from the KeyboardEvent's `key` and `code`
// values, so that the keypad types digits or moves as Num Lock says.
#pragma once
#include <cstddef>
#include <cstdint>

namespace web {

// `refused`: a character that code page 437 cannot hold, shown by a flash.
enum class Action : uint8_t { key, ctrl_break, toggle_fullscreen, refused };

struct Input {
    Action action;
    uint16_t word;  // the BIOS keystroke of a key
};

// Modifier bits of a key event.
constexpr uint8_t kCtrl = 1, kAlt = 2, kShift = 4, kMeta = 8;

struct KeyEvent {
    const char* key;   // KeyboardEvent.key in UTF-8: "a", "é", "Enter", "ArrowUp"
    const char* code;  // KeyboardEvent.code: "KeyA", "Numpad8"
    uint8_t modifiers;
};

// What one key event gives: nothing (the browser keeps the key: a shortcut
// of its own, a dead key, Ctrl-V for its paste), or one input.
struct KeyResult {
    bool taken;
    Input input;
};
KeyResult translate_key(const KeyEvent& event);

// A paste, typed as keys: each character in code page 437 as its keystroke,
// a line break (CR LF, CR or LF) as Enter, a tab as Tab. Other control
// characters are dropped; a character outside code page 437 is refused.
// Writes at most `capacity` inputs and returns how many.
size_t translate_text(const char* utf8, size_t length, Input* out, size_t capacity);

}  // namespace web
