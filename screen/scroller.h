// The title screen's prompt, scrolling right to left through a 60-column window
// on the bottom row, one column per frame, until a key is pressed.
#pragma once
#include <cstdint>

namespace title_scroller {

constexpr uint8_t scroll_row = 25;
constexpr uint8_t scroll_first_column = 11;
constexpr uint8_t scroll_last_column = 70;
constexpr uint8_t scroll_attribute = 8;

struct ScrollText {
    uint8_t length;
    char chars[255];
};
extern const ScrollText scroll_text;

}  // namespace title_scroller

void run_title_scroller();
