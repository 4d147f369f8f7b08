// The BIOS services the program raises: video (INT 10h) and keyboard (INT 16h),
// and the far addresses that interrupt calls pass in segment registers.
#pragma once
#include <cstdint>

#include "platform/pc/registers.h"

namespace pc {

// INT 10h: AH=00h set mode (mode 3 only), AH=01h cursor shape, AH=02h set and
// AH=03h read the cursor position (page 0, the only one modelled), AX=1100h
// load user character shapes. INT 16h: AH=00h wait for and take a keystroke.
void interrupt(uint8_t number, Registers& regs);

// Far addresses: segment B800h is the colour text page; a buffer handed to an
// interrupt gets a segment of its own, valid until eight more are handed out.
FarAddress far_address_of(const void* buffer);
const uint8_t* resolve(FarAddress address);

}  // namespace pc
