// The text of a text page, for comparing a screen with expected strings.
#pragma once
#include <cstdint>
#include <string>

#include "platform/pc/vga.h"

namespace test_support {

// The characters of row `row`, columns `from` to `to` (all 1-based), of a page
// of 80-column rows of character and attribute bytes.
inline std::string row_text(const uint8_t* page, int row, int from = 1, int to = 80) {
    std::string text;
    for (int column = from; column <= to; ++column) {
        text += static_cast<char>(page[((row - 1) * pc::kColumns + column - 1) * 2]);
    }
    return text;
}

inline std::string row_text(const pc::Vga& vga, int row, int from = 1, int to = 80) {
    return row_text(vga.text, row, from, to);
}

}  // namespace test_support
