// What the terminal database says about the user's terminal, looked up
// before anything is drawn.
//
// Outside namespace term: the database's own header declares a struct of that
// name.
#pragma once

// Whether a terminal of this TERM name can be drawn on, that is whether it
// can move its cursor to any cell. No name and "dumb" cannot; a name the
// terminal database knows can when its entry has cursor addressing; a name
// it does not know is taken to be able, as everything drawn is plain
// ECMA-48 that any terminal emulator of today takes.
bool terminal_can_position_cursor(const char* name);
