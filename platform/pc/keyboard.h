// The BIOS keyboard buffer: words of scan code (high byte) and character (low
// byte), in the order typed. Unlike a real BIOS (15 keys) it holds far more
// than any paste a person makes into the form, so a pasted line loses nothing.
#pragma once
#include <cstdint>

namespace pc {

constexpr unsigned kKeyBufferCapacity = 65536;

// Stores a key; false when the buffer is full and the key is refused.
bool key_push(uint16_t word);
bool key_available();
uint16_t key_pop();  // only when key_available()

// Ctrl-Break: empties the buffer, stores the word 0000h and raises the break
// flag that the console tests.
void key_break();
bool break_raised();
void clear_break();

}  // namespace pc
