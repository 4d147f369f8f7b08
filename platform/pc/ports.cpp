/*
 * Routes port reads and writes through one table to the handlers of the DAC and the input status
 * register. Every access except a read of the status port ends the current polling wait before its
 * handler runs.
 */
#include "platform/pc/ports.h"

#include "platform/host.h"
#include "platform/pc/timing.h"
#include "platform/pc/vga.h"

namespace pc {

namespace {

struct PortDevice {
    uint16_t port;
    uint8_t (*in)();
    void (*out)(uint8_t value);
};

// A null handler marks a direction the port does not answer; both callers then treat it like an
// unknown port.
constexpr PortDevice kPorts[] = {
    {kDacReadIndexPort, nullptr, dac_set_read_index},
    {kDacWriteIndexPort, nullptr, dac_set_write_index},
    {kDacDataPort, dac_read_data, dac_write_data},
    {kInputStatusPort, read_input_status, nullptr},
};

const PortDevice* device_at(uint16_t port) {
    for (const PortDevice& device : kPorts) {
        if (device.port == port) return &device;
    }
    return nullptr;
}

}  // namespace

uint8_t port_in(uint16_t port) {
    // Charged before the device answers: the retrace port reads the clock.
    if (host::clock_is_virtual()) host::advance_ns(kPortReadNs);
    if (port != kInputStatusPort) end_port_poll();
    const PortDevice* device = device_at(port);
    return device != nullptr && device->in != nullptr ? device->in() : 0xFF;
}

void port_out(uint16_t port, uint8_t value) {
    end_port_poll();
    // Reported before the lookup, so a write that no device takes is observed too.
    host::observe({.what = host::Observed::port_write, .port = port, .value = value});
    const PortDevice* device = device_at(port);
    if (device != nullptr && device->out != nullptr) device->out(value);
}

}  // namespace pc
