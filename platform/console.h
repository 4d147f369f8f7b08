// The text console: cursor, colour, character and line output, line input with
// its editing keys, key test and key read, delays, and Ctrl-Break handling.
// Positions are 1-based, column first.
#pragma once
#include <cstdint>

#include "platform/text.h"

// Takes the attribute of the cell under the cursor (blink cleared) as the
// current attribute and the hardware cursor as the console's cursor.
void console_startup();

void goto_xy(uint8_t column, uint8_t row);
void text_color(uint8_t color);
void write_char(uint8_t ch);
void write_line(const char* text);
void clear_screen();
bool key_pressed();
uint8_t read_key();
void read_line(Text80& text);
// The line input of a form field: the same keys as read_line, edited inside
// the box of `width` cells that starts at the cursor. The box scrolls to keep
// the cursor in it, nothing outside it is written, an erase shows the box's
// own cells again, and a character past the 80th is refused with the bell.
void read_line_in_box(Text80& text, uint8_t width);
void delay_ms(uint16_t ms);

// For the program's probes and tests: the console's state.
uint8_t current_attribute();
uint8_t where_x();
uint8_t where_y();
