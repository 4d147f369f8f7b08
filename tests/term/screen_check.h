// Compares what a virtual terminal shows with the frame it was sent.
#pragma once
#include <string>

#include "platform/term/frame_encoder.h"
#include "virtual_terminal.h"

// The RGB a terminal shows for an xterm colour index 16-255.
uint32_t xterm_rgb(uint8_t index);

// "" when every cell and the cursor look as `screen` says, else the first
// differences found. With `indexed`, colours are compared as the index of the
// nearest xterm colour.
std::string screen_differences(const VirtualTerminal& terminal, const term::Screen& screen,
                               bool indexed);
