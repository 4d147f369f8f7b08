// The machine's I/O ports: every IN and OUT the program makes goes to the
// device that answers that port.
//
//   port   access  device  register
//   0x3C7  write   DAC     read index (the next data read returns red of that entry)
//   0x3C8  write   DAC     write index (the next data write sets red of that entry)
//   0x3C9  r/w     DAC     data: red, green, blue, then on to the next entry
//   0x3DA  read    timing  input status 1: bit 3 vertical retrace
//
// A read of a port nothing answers gives 0xFF; a write to it is lost.
#pragma once
#include <cstdint>

namespace pc {

constexpr uint16_t kDacReadIndexPort = 0x3C7;
constexpr uint16_t kDacWriteIndexPort = 0x3C8;
constexpr uint16_t kDacDataPort = 0x3C9;
constexpr uint16_t kInputStatusPort = 0x3DA;

constexpr uint8_t kVerticalRetraceBit = 0x08;  // of input status 1

// On the virtual clock a port read takes one microsecond, so that a loop
// polling a port moves time forward. Writes take no time.
constexpr uint64_t kPortReadNs = 1000;

uint8_t port_in(uint16_t port);
void port_out(uint16_t port, uint8_t value);

}  // namespace pc
