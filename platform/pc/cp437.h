// Code page 437, the adapter's character set, and Unicode: what a front end
// shows for each code, and which code a typed character stands for.
#pragma once
#include <cstdint>

namespace pc {

// The character of `code`: 1-31 and 127 as the adapter draws them (☺ ... ⌂),
// 0 as U+0000 and 255 as the no-break space. Distinct for all 256 codes.
char32_t cp437_to_unicode(uint8_t code);

// The code whose character is `ch`, or false when code page 437 has none. A
// few look-alikes typed in place of the table's own (β for ß, μ for µ, Ω for
// the ohm sign) give the same code.
bool unicode_to_cp437(char32_t ch, uint8_t& code);

// The code (32 to 255) that typing `ch` stands for, or 0 if none: codes below
// 32 and 127 stand for control keys in the line editor, not for characters.
uint8_t typed_cp437(char32_t ch);

// UTF-8 read one byte at a time, for input that may arrive in pieces. Only the
// shortest form of a code point up to U+10FFFF that is not a surrogate is a
// character; anything else is malformed.
class Utf8Decoder {
  public:
    enum class Step : uint8_t {
        more,       // inside a character: give the next byte
        done,       // code_point() is the character this byte ended
        malformed,  // this byte ends no character: it and the bytes before are dropped
        cut_short,  // the bytes before were a character's start, but this byte
                    // does not continue it: they are dropped, and this byte
                    // begins anew (give it again)
    };
    Step feed(uint8_t byte);
    char32_t code_point() const { return code_point_; }
    bool inside() const { return left_ != 0; }  // a character begun and not ended

  private:
    char32_t code_point_ = 0, smallest_ = 0;
    uint8_t left_ = 0;
};

// What goes to the terminal for `code`: its character in UTF-8, with 0 and 255
// as a plain blank. Writes 1 to 3 bytes to `out` and returns how many.
int cp437_utf8(uint8_t code, char* out);

}  // namespace pc
