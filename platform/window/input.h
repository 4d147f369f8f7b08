// SDL input events as the emulated PC's keyboard sees them: characters from
// text input, BIOS words for keys that type no text, Ctrl-Break, and the
// window's own Alt+Enter.
#pragma once
#include <SDL.h>

#include <cstdint>

namespace window {

// `refused`: a character that code page 437 cannot hold, which must not vanish
// without a sign.
enum class Action : uint8_t { key, ctrl_break, toggle_fullscreen, refused };

struct Input {
    Action action;
    uint16_t word;  // the BIOS keystroke of a key
};

// One event gives at most one input per byte of its text.
struct Inputs {
    Input items[SDL_TEXTINPUTEVENT_TEXT_SIZE];
    int count;
};

// What translation remembers between events: a keypad key with Num Lock sends
// its BIOS word on key down and its character again as text, which must not
// type a second time.
struct InputState {
    char pad_text;
};

Inputs translate_event(const SDL_Event& event, InputState& state);

}  // namespace window
