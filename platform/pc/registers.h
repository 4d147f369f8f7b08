// The machine's own types that the program hands to it: the register record of
// an interrupt call and a far address.
#pragma once
#include <cstdint>

namespace pc {

struct Registers {
    uint16_t ax, bx, cx, dx, bp, si, di, ds, es, flags;
};

struct FarAddress {
    uint16_t segment, offset;
};

}  // namespace pc
