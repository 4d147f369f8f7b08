#include "platform/video.h"

#include "platform/pc/bios.h"
#include "platform/pc/vga.h"

namespace {

// One record shared by the cursor and keyboard calls, as the program keeps it.
Registers shared_regs;

}  // namespace

void intr(uint8_t number, Registers& regs) {
    Registers loaded = regs;  // the first nine words go in; the flags come back
    loaded.flags = 0;
    pc::interrupt(number, loaded);
    regs = loaded;
}

uint8_t* text_page() {
    return pc::vga.text;
}

uint8_t port_in(uint16_t port) {
    return pc::port_in(port);
}

void port_out(uint16_t port, uint8_t value) {
    pc::port_out(port, value);
}

void set_video_mode(uint8_t mode) {
    Registers regs{};
    regs.ax = mode;
    pc::interrupt(0x10, regs);
}

void set_cursor_shape(uint8_t start_line, uint8_t end_line) {
    shared_regs.ax = static_cast<uint16_t>((shared_regs.ax & 0x00FF) | 0x0100);
    shared_regs.cx = static_cast<uint16_t>(start_line << 8 | end_line);
    intr(0x10, shared_regs);
}

uint8_t read_scan_code() {
    shared_regs.ax = static_cast<uint16_t>(shared_regs.ax & 0x00FF);
    intr(0x16, shared_regs);
    return static_cast<uint8_t>(shared_regs.ax >> 8);
}

FarAddress far_address(const void* buffer) {
    return pc::far_address_of(buffer);
}
