// The BIOS keyboard buffer: words of scan code (high byte) and character (low
// byte), in the order typed. Unlike a real BIOS it holds everything typed
// ahead, so a pasted line loses nothing.
#pragma once
#include <cstdint>

namespace pc {

void key_push(uint16_t word);
bool key_available();
uint16_t key_pop();  // only when key_available()

// Ctrl-Break: empties the buffer, stores the word 0000h and raises the break
// flag that the console tests.
void key_break();
bool break_raised();
void clear_break();

}  // namespace pc
