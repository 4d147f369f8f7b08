// The request generator in the user's terminal.
#include <cstdio>

#include "app/main_sequence.h"
#include "platform/pc/vga.h"
#include "platform/term/terminal.h"

int main() {
    if (!term::start_session()) {
        std::fputs("zarnreq: no terminal to draw on; run it in a terminal window or over a login\n",
                   stderr);
        return 1;
    }
    // The terminal's cells cannot be read back, so the run starts from a blank
    // page in light grey on black with the cursor at the top left.
    pc::set_mode3();
    run_program();
}
