#include "platform/window/input.h"

#include <cstddef>

#include "platform/pc/keys.h"

namespace window {

namespace {

// Unicode of code page 437's codes 128 to 255.
constexpr uint16_t kHighHalf[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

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

template <typename Entry, size_t N>
const Entry* find(const Entry (&table)[N], SDL_Keycode key) {
    for (const Entry& entry : table) {
        if (entry.key == key) return &entry;
    }
    return nullptr;
}

void add(Inputs& inputs, Action action, uint16_t word = 0) {
    inputs.items[inputs.count++] = {action, word};
}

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
        return add(inputs, Action::key, pc::key_for_char(static_cast<uint8_t>(key - SDLK_a + 1)));
    }
    if (key == SDLK_RETURN && ctrl) return add(inputs, Action::key, pc::key_for_char(10));
    if (key == SDLK_TAB && (keysym.mod & KMOD_SHIFT) != 0) return add(inputs, Action::key, 0x0F00);
    if (key >= SDLK_F1 && key <= SDLK_F12) {
        return add(inputs, Action::key, pc::function_key(key - SDLK_F1 + 1));
    }
    if (const KeyWord* plain = find(kPlainKeys, key)) return add(inputs, Action::key, plain->word);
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

// Decodes UTF-8 text into code page 437 keystrokes; characters outside it are
// dropped.
void translate_text(const char* text, InputState& state, Inputs& inputs) {
    if (state.pad_text != 0 && text[0] == state.pad_text && text[1] == '\0') {
        state.pad_text = 0;
        return;
    }
    state.pad_text = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    for (int i = 0; i < SDL_TEXTINPUTEVENT_TEXT_SIZE && bytes[i] != 0;) {
        uint32_t code_point = bytes[i];
        int length = 1;
        if (code_point >= 0xF0) {
            code_point &= 0x07, length = 4;
        } else if (code_point >= 0xE0) {
            code_point &= 0x0F, length = 3;
        } else if (code_point >= 0xC0) {
            code_point &= 0x1F, length = 2;
        }
        for (int k = 1; k < length && (bytes[i + k] & 0xC0) == 0x80; ++k) {
            code_point = code_point << 6 | (bytes[i + k] & 0x3F);
        }
        i += length;
        const uint8_t ch = cp437_from_unicode(code_point);
        if (ch != 0) add(inputs, Action::key, pc::key_for_char(ch));
    }
}

}  // namespace

uint8_t cp437_from_unicode(uint32_t code_point) {
    if (code_point >= 32 && code_point <= 126) return static_cast<uint8_t>(code_point);
    for (int i = 0; i < 128; ++i) {
        if (kHighHalf[i] == code_point) return static_cast<uint8_t>(128 + i);
    }
    return 0;
}

Inputs translate_event(const SDL_Event& event, InputState& state) {
    Inputs inputs{};
    switch (event.type) {
        case SDL_KEYDOWN:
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
