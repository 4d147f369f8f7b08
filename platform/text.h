// A text of at most 80 single-byte characters (code page 437), kept with its length.
#pragma once
#include <cstdint>
#include <cstring>

struct Text80 {
    uint8_t length;
    char chars[80];
};

inline void assign_text(Text80& text, const char* from, unsigned count) {
    text.length = static_cast<uint8_t>(count < sizeof text.chars ? count : sizeof text.chars);
    std::memcpy(text.chars, from, text.length);
}

inline void assign_text(Text80& text, const char* from) {
    assign_text(text, from, static_cast<unsigned>(std::strlen(from)));
}
