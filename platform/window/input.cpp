/*
 * Turns one SDL event into a short list of keystrokes and window actions. A key down goes through
 * a chain of tests and small tables and yields an input for keys that type no text, for Ctrl with
 * a letter and for the keypad; other keys yield nothing there, and their characters come with the
 * text input event, decoded from UTF-8. A keypad character would arrive both ways, so the key down
 * leaves it in the caller's InputState and the text event drops it. The same state must therefore
 * be passed with each event, in the order SDL gives them.
 */
#include "platform/window/input.h"

#include <cstddef>

#include "platform/pc/cp437.h"
#include "platform/pc/keys.h"

namespace window {

namespace {

struct KeyWord {
    SDL_Keycode key;
    uint16_t word;
};

// Keys that type no text, as the BIOS reports them without shift keys.
constexpr KeyWord kPlainKeys[] = {
    {SDLK_RETURN, pc::key::kEnter},
    {SDLK_BACKSPACE, pc::key::kBackspace},
    {SDLK_ESCAPE, pc::key::kEscape},
    {SDLK_TAB, pc::key::kTab},
    {SDLK_UP, pc::key::kUp},
    {SDLK_DOWN, pc::key::kDown},
    {SDLK_LEFT, pc::key::kLeft},
    {SDLK_RIGHT, pc::key::kRight},
    {SDLK_HOME, pc::key::kHome},
    {SDLK_END, pc::key::kEnd},
    {SDLK_PAGEUP, pc::key::kPageUp},
    {SDLK_PAGEDOWN, pc::key::kPageDown},
    {SDLK_INSERT, pc::key::kInsert},
    {SDLK_DELETE, pc::key::kDelete},
    {SDLK_KP_ENTER, pc::key::kPadEnter},
};

// The keypad without Num Lock: the movement keys printed on it.
constexpr KeyWord kPadMovement[] = {
    {SDLK_KP_8, pc::key::kUp},     {SDLK_KP_2, pc::key::kDown},
    {SDLK_KP_4, pc::key::kLeft},   {SDLK_KP_6, pc::key::kRight},
    {SDLK_KP_7, pc::key::kHome},   {SDLK_KP_1, pc::key::kEnd},
    {SDLK_KP_9, pc::key::kPageUp}, {SDLK_KP_3, pc::key::kPageDown},
    {SDLK_KP_0, pc::key::kInsert}, {SDLK_KP_PERIOD, pc::key::kDelete},
};

struct PadChar {
    SDL_Keycode key;
    uint16_t word;
    char text;  // what the key also sends as text input
};

// The keypad with Num Lock; the operators type the same with it off.
constexpr PadChar kPadDigits[] = {
    {SDLK_KP_0, pc::key::kPad[0], '0'},        {SDLK_KP_1, pc::key::kPad[1], '1'},
    {SDLK_KP_2, pc::key::kPad[2], '2'},        {SDLK_KP_3, pc::key::kPad[3], '3'},
    {SDLK_KP_4, pc::key::kPad[4], '4'},        {SDLK_KP_5, pc::key::kPad[5], '5'},
    {SDLK_KP_6, pc::key::kPad[6], '6'},        {SDLK_KP_7, pc::key::kPad[7], '7'},
    {SDLK_KP_8, pc::key::kPad[8], '8'},        {SDLK_KP_9, pc::key::kPad[9], '9'},
    {SDLK_KP_PERIOD, pc::key::kPadPoint, '.'},
};
constexpr PadChar kPadOperators[] = {
    {SDLK_KP_DIVIDE, pc::key::kPadSlash, '/'},
    {SDLK_KP_MULTIPLY, pc::key::kPadStar, '*'},
    {SDLK_KP_MINUS, pc::key::kPadMinus, '-'},
    {SDLK_KP_PLUS, pc::key::kPadPlus, '+'},
};

// Returns a pointer into the table, or null for a key it lacks, which the callers use to go on to
// the next table.
template <typename Entry, size_t N>
const Entry* find(const Entry (&table)[N], SDL_Keycode key) {
    for (const Entry& entry : table) {
        if (entry.key == key) return &entry;
    }
    return nullptr;
}

// There is no bounds check: the array has a slot for each byte of a text event, and callers add at
// most one input per byte.
void add(Inputs& inputs, Action action, uint16_t word = 0) {
    inputs.items[inputs.count++] = {action, word};
}

// The order of the tests matters: Enter and Tab also stand in kPlainKeys, so their forms with Alt,
// Ctrl or Shift must be tested before that table.
void translate_key(const SDL_Keysym& keysym, InputState& state, Inputs& inputs) {
    const SDL_Keycode key = keysym.sym;
    const bool ctrl = (keysym.mod & KMOD_CTRL) != 0;
    const bool alt = (keysym.mod & KMOD_ALT) != 0;
    const bool num_lock = (keysym.mod & KMOD_NUM) != 0;

    if (key == SDLK_RETURN && alt) return add(inputs, Action::toggle_fullscreen);
    if (key == SDLK_PAUSE && ctrl) return add(inputs, Action::ctrl_break);
    if (ctrl && !alt && key >= SDLK_a && key <= SDLK_z) {
        // Ctrl with a letter types no text; Ctrl-C breaks as Ctrl-Break does.
        if (key == SDLK_c) return add(inputs, Action::ctrl_break);
        // The letter's place in the alphabet is its control character: Ctrl-A gives 1, Ctrl-Z
        // gives 26.
        return add(inputs, Action::key, pc::key_for_char(static_cast<uint8_t>(key - SDLK_a + 1)));
    }
    if (key == SDLK_RETURN && ctrl) return add(inputs, Action::key, pc::key_for_char(10));
    if (key == SDLK_TAB && (keysym.mod & KMOD_SHIFT) != 0)
        return add(inputs, Action::key, pc::key::kShiftTab);
    if (key >= SDLK_F1 && key <= SDLK_F12) {
        return add(inputs, Action::key, pc::function_key(key - SDLK_F1 + 1));
    }
    if (const KeyWord* plain = find(kPlainKeys, key)) return add(inputs, Action::key, plain->word);
    // With Num Lock off the digits are skipped, so keypad 8 ends at kPadMovement as Up; keypad 5
    // has no entry there and gives nothing.
    const PadChar* pad = num_lock ? find(kPadDigits, key) : nullptr;
    if (pad == nullptr) pad = find(kPadOperators, key);
    if (pad != nullptr) {
        state.pad_text = pad->text;
        return add(inputs, Action::key, pad->word);
    }
    if (const KeyWord* movement = find(kPadMovement, key)) {
        add(inputs, Action::key, movement->word);
    }
}

// Decodes UTF-8 text into code page 437 keystrokes; a character outside it is
// refused.
void translate_text(const char* text, InputState& state, Inputs& inputs) {
    // Only a text of exactly this one character is the keypad's echo; anything else is typed in
    // full.
    if (state.pad_text != 0 && text[0] == state.pad_text && text[1] == '\0') {
        state.pad_text = 0;
        return;
    }
    state.pad_text = 0;
    pc::Utf8Decoder decoder;
    for (int i = 0; i < SDL_TEXTINPUTEVENT_TEXT_SIZE && text[i] != '\0'; ++i) {
        const auto byte = static_cast<uint8_t>(text[i]);
        pc::Utf8Decoder::Step step = decoder.feed(byte);
        // A byte that cuts an unfinished sequence short is fed again, so that it counts towards
        // its own character.
        if (step == pc::Utf8Decoder::Step::cut_short) step = decoder.feed(byte);
        if (step != pc::Utf8Decoder::Step::done) continue;
        const uint8_t ch = pc::typed_cp437(decoder.code_point());
        if (ch != 0) {
            add(inputs, Action::key, pc::key_for_char(ch));
        } else {
            add(inputs, Action::refused);
        }
    }
}

}  // namespace

Inputs translate_event(const SDL_Event& event, InputState& state) {
    Inputs inputs{};
    switch (event.type) {
        case SDL_KEYDOWN:
            // Forgets an echo that never came. After keypad 7, a 7 from the top row clears the
            // mark here, and its text is typed.
            state.pad_text = 0;
            translate_key(event.key.keysym, state, inputs);
            break;
        case SDL_TEXTINPUT:
            translate_text(event.text.text, state, inputs);
            break;
        case SDL_QUIT:
            // Closing the window, and SIGINT or SIGTERM, which SDL turns into this.
            add(inputs, Action::ctrl_break);
            break;
        default:
            break;
    }
    return inputs;
}

}  // namespace window
