// A number in decimal digits at the end of an escape sequence being built,
// without a temporary string: the pixel encoders allocate nothing per frame.
#pragma once
#include <charconv>
#include <string>

namespace term {

template <typename Number>
void append_decimal(std::string& out, Number n) {
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
}

}  // namespace term
