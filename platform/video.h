// Video services the program reaches directly: the text page, the VGA ports, and
// the BIOS video and keyboard interrupts through one general call.
#pragma once
#include <cstdint>

#include "platform/pc/ports.h"
#include "platform/pc/registers.h"

// One text page: 25 rows of 80 cells, each the character code then the attribute.
struct ScreenImage {
    uint8_t bytes[4000];
};

using pc::FarAddress;
using pc::Registers;

// Loads the first nine registers, raises interrupt `number` and stores all ten back.
void intr(uint8_t number, Registers& regs);

// The colour text page at B800:0000; every change shows at once.
uint8_t* text_page();

uint8_t port_in(uint16_t port);
void port_out(uint16_t port, uint8_t value);

void set_video_mode(uint8_t mode);
void set_cursor_shape(uint8_t start_line, uint8_t end_line);
uint8_t read_scan_code();

// A far address the BIOS can resolve, for buffers handed to an interrupt.
FarAddress far_address(const void* buffer);
