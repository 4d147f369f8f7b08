// A run's events as a compact string, to compare the order of its steps:
// "F64" a fade (its 64 steps; a remainder shows as "F<n>"), "U" the font upload,
// "C" a cursor shape set, "M" a mode set, "S" a keystroke read through the BIOS, "K" a keystroke
// taken from the buffer.
#pragma once
#include <string>

#include "platform/sim/sim.h"
#include "screen/fades.h"

inline std::string step_trace(const sim::Result& r) {
    std::string trace;
    int table_writes = 0;
    auto flush = [&] {
        // Fades follow one another directly: split the steps into fades.
        for (; table_writes >= kFadeSteps; table_writes -= kFadeSteps) {
            trace += "F" + std::to_string(kFadeSteps) + " ";
        }
        if (table_writes > 0) trace += "F" + std::to_string(table_writes) + " ";
        table_writes = 0;
    };
    for (const sim::Event& e : r.events) {
        if (e.what == host::Observed::port_write) {
            table_writes += starts_palette_write(e);
            continue;
        }
        flush();
        if (e.what == host::Observed::key_taken) {
            trace += "K";
        } else if (e.what != host::Observed::interrupt) {
            continue;
        } else if (e.number == 0x16) {
            trace += "S";
        } else if (e.ax == 0x1100) {
            trace += "U ";
        } else if ((e.ax >> 8) == 0x01) {
            trace += "C ";
        } else if ((e.ax >> 8) == 0x00) {
            trace += "M ";
        }
    }
    flush();
    return trace;
}
