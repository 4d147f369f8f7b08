// Palette capture and the fades through the colour table, paced by the
// vertical retrace.
#pragma once
#include <cstdint>

#include "platform/host.h"

struct SavedPalette {
    uint8_t rgb[256][3];
};

extern SavedPalette captured_palette;
extern int16_t fade_level;

void save_palette(SavedPalette& destination);
void set_palette_level(uint8_t level);
void fade_out(int16_t step_delay_ms);
void fade_in(int16_t step_delay_ms);
// Returns right after a vertical retrace has ended.
void wait_for_retrace();

// A fade sets every level from 63 down to 0 or up to 63, each step a write of
// the whole colour table from entry 0; starts_palette_write tells a probe of
// the machine where such a write began.
constexpr int kFadeSteps = 64;
bool starts_palette_write(const host::Observation& seen);

// The value a component shows at a brightness level: (component x level) div 63.
constexpr uint8_t scaled_component(uint8_t component, uint8_t level) {
    return static_cast<uint8_t>(static_cast<uint16_t>(component * level) / 63);
}
