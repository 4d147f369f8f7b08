/*
 * Serves software interrupts from the emulated adapter and keyboard: each call is first reported
 * to the host, then handled by number and AH, with answers written back into the caller's
 * registers. Other numbers and unhandled AH values leave the registers unchanged. Buffers travel
 * as segment and offset: far_address_of files the pointer in a ring of slots, and resolve turns
 * the address back into a pointer when a font load reads its shapes.
 */
#include "platform/pc/bios.h"

#include <cstring>

#include "platform/host.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/timing.h"
#include "platform/pc/vga.h"

namespace pc {

namespace {

constexpr uint16_t kTextSegment = 0xB800;
constexpr uint16_t kFirstBufferSegment = 0x1000;
constexpr unsigned kBufferSlots = 8;
// Borrowed pointers: the caller keeps each buffer alive while its address is in use.
const void* buffer_slots[kBufferSlots];
unsigned next_slot;

uint8_t high(uint16_t word) {
    return static_cast<uint8_t>(word >> 8);
}
uint8_t low(uint16_t word) {
    return static_cast<uint8_t>(word & 0xFF);
}

// Programs give cursor shapes for the 8-line cell of older adapters; the VGA
// BIOS scales them to the 16-line cell of mode 3, so the underline (6, 7) shows
// on lines 13 and 14. A start below the end is passed on and shows nothing.
void set_cursor_type(uint8_t start, uint8_t end) {
    constexpr uint8_t kLast = kCellLines - 1;
    if (start <= end && end > 3 && end < 8) {
        if (start + 2 >= end) {
            start = static_cast<uint8_t>(start + kLast - 1 - end);
            end = kLast - 1;
        } else {
            // Taller shapes reach the last line: (4, 7) becomes 8 to 15, (0, 7) becomes 0 to 15.
            start = start > 2 ? (kLast + 1) / 2 : start;
            end = kLast;
        }
    }
    vga.cursor_start_line = start;
    vga.cursor_end_line = end;
}

// Only block 0 is modelled: it is the one mode 3 shows, and shapes loaded into
// another block would not be seen.
void load_user_font(const Registers& regs) {
    const uint8_t* shapes = resolve({regs.es, regs.bp});
    const uint8_t bytes_per_char = high(regs.bx);
    if ((low(regs.bx) & 7) != 0) return;
    const unsigned lines = bytes_per_char < kCellLines ? bytes_per_char : kCellLines;
    for (unsigned i = 0; i < regs.cx; ++i) {
        const unsigned code = (regs.dx + i) & 0xFF;
        // Clearing first leaves blank lines below a shape shorter than the cell; the source still
        // advances by its full bytes_per_char.
        std::memset(vga.font[code], 0, sizeof vga.font[code]);
        std::memcpy(vga.font[code], shapes + i * bytes_per_char, lines);
    }
}

void video_interrupt(Registers& regs) {
    switch (high(regs.ax)) {
        case 0x00:
            // Bit 7 is masked off, so 83h sets mode 3 too.
            if ((low(regs.ax) & 0x7F) == 3) set_mode3();
            break;
        case 0x01:
            set_cursor_type(high(regs.cx), low(regs.cx));
            break;
        case 0x02:
            if (high(regs.bx) == 0) {
                vga.cursor_row = high(regs.dx);
                vga.cursor_column = low(regs.dx);
            }
            break;
        case 0x03:
            regs.dx = static_cast<uint16_t>(vga.cursor_row << 8 | vga.cursor_column);
            regs.cx = static_cast<uint16_t>(vga.cursor_start_line << 8 | vga.cursor_end_line);
            break;
        case 0x11:
            if (low(regs.ax) == 0x00) load_user_font(regs);
            break;
        default:
            break;
    }
}

void keyboard_interrupt(Registers& regs) {
    if (high(regs.ax) == 0x00) {
        wait_for_key();
        regs.ax = key_pop();
    }
}

}  // namespace

void interrupt(uint8_t number, Registers& regs) {
    // Reported before dispatch, since a keyboard read overwrites AX.
    host::observe({.what = host::Observed::interrupt, .number = number, .ax = regs.ax});
    if (number == 0x10) video_interrupt(regs);
    if (number == 0x16) keyboard_interrupt(regs);
}

FarAddress far_address_of(const void* buffer) {
    const unsigned slot = next_slot;
    // The ninth buffer takes slot 0 again, so segment 1000h then means the new one.
    next_slot = (next_slot + 1) % kBufferSlots;
    buffer_slots[slot] = buffer;
    return {static_cast<uint16_t>(kFirstBufferSegment + slot), 0};
}

const uint8_t* resolve(FarAddress address) {
    if (address.segment == kTextSegment) return vga.text + address.offset;
    // A segment below 1000h wraps to a huge slot number and fails the same bound check.
    const unsigned slot = address.segment - kFirstBufferSegment;
    if (slot >= kBufferSlots || buffer_slots[slot] == nullptr) return vga.text;
    return static_cast<const uint8_t*>(buffer_slots[slot]) + address.offset;
}

}  // namespace pc
