// The browser's key events and pastes as BIOS keystrokes, by the window's rules.
#include "platform/web/input.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using web::kAlt;
using web::kCtrl;
using web::kMeta;
using web::kShift;

// A keystroke prints as its word in hex, scan code in the high byte and character in the low byte:
// "k1E61" is scan code 1E with 61, the letter a. The other actions carry no word and print as one
// letter.
std::string describe(const web::Input& input) {
    char text[8];
    switch (input.action) {
        case web::Action::key:
            std::snprintf(text, sizeof text, "k%04X", input.word);
            return text;
        case web::Action::ctrl_break:
            return "B";
        case web::Action::toggle_fullscreen:
            return "F";
        case web::Action::refused:
            return "R";
    }
    return "?";
}

// "-" for a key the browser keeps.
std::string key(const char* name, const char* code, uint8_t modifiers = 0) {
    // The input is read only when the key was taken; otherwise its content doesn't matter.
    const web::KeyResult result = web::translate_key({name, code, modifiers});
    return result.taken ? describe(result.input) : "-";
}

std::string paste(const char* text) {
    // Every case must fit in 64 inputs, or its tail would be missing from the result.
    web::Input inputs[64];
    const size_t count = web::translate_text(text, std::strlen(text), inputs, 64);
    std::string out;
    // Each input is followed by a space, so expected texts end in one, and a paste that types
    // nothing gives an empty string.
    for (size_t i = 0; i < count; ++i) out += describe(inputs[i]) + " ";
    return out;
}

TEST(WebInput, KeyEventsAsBiosKeystrokes) {
    struct Case {
        const char* name;
        const char* key;
        const char* code;
        uint8_t modifiers;
        const char* expected;
    };
    // The cases fix what decides each half of the word. A character's scan code follows the
    // character, not the key pressed: "@" typed on KeyQ gives scan code 03, and an accented letter
    // on Digit2 gives 00. With Ctrl the key's place counts when the character isn't a Latin
    // letter, so KeyS still gives 13, which is 73 with only its low five bits kept. Keypad 8 and
    // arrow up share scan code 48 and differ in the low byte, 38 or 00.
    const Case cases[] = {
        {"a letter", "a", "KeyA", 0, "k1E61"},
        {"shifted", "A", "KeyA", kShift, "k1E41"},
        {"space", " ", "Space", 0, "k3920"},
        {"code page 437 beyond ASCII", "\xC3\xA9", "Digit2", 0, "k0082"},
        {"outside code page 437: refused", "\xE2\x82\xAC", "KeyE", 0, "R"},
        {"outside the BMP: refused", "\xF0\x9F\x98\x80", "", 0, "R"},
        {"AltGr as Ctrl with Alt types its character", "@", "KeyQ", kCtrl | kAlt, "k0340"},
        {"Enter", "Enter", "Enter", 0, "k1C0D"},
        {"Backspace", "Backspace", "Backspace", 0, "k0E08"},
        {"Escape", "Escape", "Escape", 0, "k011B"},
        {"Tab and Shift-Tab", "Tab", "Tab", kShift, "k0F00"},
        {"arrow up", "ArrowUp", "ArrowUp", 0, "k4800"},
        {"arrow down", "ArrowDown", "ArrowDown", 0, "k5000"},
        {"Delete", "Delete", "Delete", 0, "k5300"},
        {"F1", "F1", "F1", 0, "k3B00"},
        {"F10", "F10", "F10", 0, "k4400"},
        {"F5 reloads the page", "F5", "F5", 0, "-"},
        {"F11 and F12 are the browser's", "F12", "F12", 0, "-"},
        {"keypad with Num Lock", "8", "Numpad8", 0, "k4838"},
        {"keypad without Num Lock moves", "ArrowUp", "Numpad8", 0, "k4800"},
        {"keypad point", ".", "NumpadDecimal", 0, "k532E"},
        {"keypad operator", "+", "NumpadAdd", 0, "k4E2B"},
        {"keypad Enter", "Enter", "NumpadEnter", 0, "k1C0D"},
        {"Ctrl with a letter", "s", "KeyS", kCtrl, "k1F13"},
        {"Ctrl with a letter of another script, by its place", "\xD1\x8B", "KeyS", kCtrl, "k1F13"},
        {"Ctrl-C breaks", "c", "KeyC", kCtrl, "B"},
        {"Ctrl-Break breaks", "Cancel", "Pause", kCtrl, "B"},
        {"Ctrl-Pause breaks", "Pause", "Pause", kCtrl, "B"},
        {"Ctrl-V is the browser's paste", "v", "KeyV", kCtrl, "-"},
        {"Ctrl with Shift is the browser's", "I", "KeyI", kCtrl | kShift, "-"},
        {"Ctrl-Enter is a line feed", "Enter", "Enter", kCtrl, "k1C0A"},
        {"Alt+Enter: full screen", "Enter", "Enter", kAlt, "F"},
        {"Meta combinations are the system's", "a", "KeyA", kMeta, "-"},
        {"a dead key waits for its letter", "Dead", "BracketLeft", 0, "-"},
        {"a modifier alone", "Shift", "ShiftLeft", kShift, "-"},
    };
    // The case's name is printed on failure, since the loop gives every case the same source line.
    for (const Case& c : cases) {
        EXPECT_EQ(key(c.key, c.code, c.modifiers), c.expected) << c.name;
    }
}

TEST(WebInput, APasteIsTypedAsKeys) {
    struct Case {
        const char* name;
        const char* text;
        const char* expected;
    };
    // Carriage return with line feed must give one Enter, not two, and each of them alone also
    // gives one. A refused character still takes a place in the output as "R", while dropped
    // control characters and malformed bytes leave no trace. In the last case C3 lacks its second
    // byte, so the "a" after it must not be swallowed, and C0 A9 is an overlong form that yields
    // nothing.
    const Case cases[] = {
        {"characters", "ok!", "k186F k256B k0221 "},
        {"each kind of line break is one Enter", "a\r\nb\nc\rd",
         "k1E61 k1C0D k3062 k1C0D k2E63 k1C0D k2064 "},
        {"a tab", "\t", "k0F09 "},
        {"other control characters are dropped",
         "\x01\x1B\x7F"
         "a",
         "k1E61 "},
        {"outside code page 437: refused, the rest typed",
         "\xE2\x82\xAC"
         "a",
         "R k1E61 "},
        {"malformed UTF-8 types nothing, and the character after it still types",
         "\xC3"
         "a\xC0\xA9",
         "k1E61 "},
    };
    for (const Case& c : cases) EXPECT_EQ(paste(c.text), c.expected) << c.name;
}

// Three characters are offered with room for two. The count must equal the room, and the second
// slot must hold "b", which shows that the third character neither replaced it nor was counted.
TEST(WebInput, APasteStopsAtTheRoomGiven) {
    web::Input inputs[2];
    EXPECT_EQ(web::translate_text("abc", 3, inputs, 2), 2u);
    EXPECT_EQ(describe(inputs[1]), "k3062");
}

}  // namespace
