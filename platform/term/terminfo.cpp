#include "platform/term/terminfo.h"

#include <curses.h>
#include <term.h>

#include <cstring>

bool terminal_can_position_cursor(const char* name) {
    if (name == nullptr || *name == '\0' || std::strcmp(name, "dumb") == 0) return false;
    int found = 0;
    // No database or no entry of that name (found 0 or -1): nothing says it cannot.
    if (setupterm(name, -1, &found) != OK) return found != 1;
    char capability[] = "cup";
    const char* cup = tigetstr(capability);
    const bool can = cup != nullptr && cup != reinterpret_cast<char*>(-1) && *cup != '\0';
    del_curterm(cur_term);
    return can;
}
