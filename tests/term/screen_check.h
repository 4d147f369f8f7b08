// Compares what a virtual terminal shows with the frame it was sent.
#pragma once
#include <string>

#include "platform/link/frame_encoder.h"
#include "tests/support/screen.h"
#include "virtual_terminal.h"

// The RGB a terminal shows for an xterm colour index 16-255.
uint32_t xterm_rgb(uint8_t index);

// Where the adapter's screen stands on the terminal: the terminal's column
// and row of its first cell, and the rows of it shown (0-based).
struct Placement {
    int left = 0, top = 0;
    int first_row = 0, rows = pc::kRows;
};

// "" when every cell and the cursor look as `screen` says, else the first
// differences found. With `indexed`, colours are compared as the index of the
// nearest xterm colour. A cell of one colour, a full block included, must
// show as a blank in that colour.
std::string screen_differences(const VirtualTerminal& terminal, const test_support::Screen& screen,
                               bool indexed, const Placement& at = {});
