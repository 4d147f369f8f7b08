// A run's events as a compact string, to compare the order of its steps:
// "F64" a fade (64 writes of the colour table; a remainder shows as "F<n>"), "U" the font upload,
// "C" a cursor shape set, "M" a mode set, "S" a keystroke read through the BIOS, "K" a keystroke
// taken from the buffer.
#pragma once
#include <string>

#include "platform/sim/sim.h"

inline std::string step_trace(const sim::Result& r) {
    std::string trace;
    int table_writes = 0;
    auto flush = [&] {
        // Fades follow one another directly: split the writes into fades of 64.
        for (; table_writes >= 64; table_writes -= 64) trace += "F64 ";
        if (table_writes > 0) trace += "F" + std::to_string(table_writes) + " ";
        table_writes = 0;
    };
    for (const sim::Event& e : r.events) {
        if (e.what == host::Observed::port_write) {
            if (e.a == 0x3C8) ++table_writes;
            continue;
        }
        flush();
        if (e.what == host::Observed::key_taken) {
            trace += "K";
        } else if (e.a == 0x16) {
            trace += "S";
        } else if (e.b == 0x1100) {
            trace += "U ";
        } else if ((e.b >> 8) == 0x01) {
            trace += "C ";
        } else if ((e.b >> 8) == 0x00) {
            trace += "M ";
        }
    }
    flush();
    return trace;
}
