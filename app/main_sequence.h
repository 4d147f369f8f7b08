// The whole run of the program, from start-up to exit.
#pragma once
#include <cstdint>

[[noreturn]] void run_program();

// The first of the 25 rows (1 or 2) that a display of 24 rows shows during
// the step in progress, chosen so that whatever the step shows or changes is
// on it: rows 2 to 25 while the title is up, as its prompt scrolls along row
// 25 and row 1 holds only the top edge of the logo; rows 1 to 24 everywhere
// else, where the fields, the marker, the confirmation and the credits lie
// and row 25 is empty.
uint8_t first_row_on_24_rows();
