/*
 * Darkens or brightens the whole screen by rewriting all 256 colour-table entries from
 * captured_palette, scaled to the level in fade_level, once per step. The colours must be saved
 * into captured_palette before a fade: each step scales that copy, not the colours now in the
 * adapter, so rounding does not add up from step to step.
 */
#include "screen/fades.h"

#include "platform/console.h"
#include "platform/failure.h"
#include "platform/video.h"

SavedPalette captured_palette;
int16_t fade_level;

void wait_for_retrace() {
    while ((port_in(pc::kInputStatusPort) & pc::kVerticalRetraceBit) == 0) {
    }
    // Waiting for the end as well keeps two calls in a row from returning on the same retrace.
    while ((port_in(pc::kInputStatusPort) & pc::kVerticalRetraceBit) != 0) {
    }
}

bool starts_palette_write(const host::Observation& seen) {
    return seen.what == host::Observed::port_write && seen.port == pc::kDacWriteIndexPort &&
           seen.value == 0;
}

void save_palette(SavedPalette& destination) {
    port_out(pc::kDacReadIndexPort, 0);
    for (int entry = 0; entry < 256; ++entry) {
        for (int c = 0; c < 3; ++c) destination.rgb[entry][c] = port_in(pc::kDacDataPort);
    }
}

void set_palette_level(uint8_t level) {
    checked(level, 0, 63);
    port_out(pc::kDacWriteIndexPort, 0);
    for (int entry = 0; entry < 256; ++entry) {
        for (int c = 0; c < 3; ++c) {
            port_out(pc::kDacDataPort, scaled_component(captured_palette.rgb[entry][c], level));
        }
    }
}

void fade_out(int16_t step_delay_ms) {
    fade_level = 63;
    for (;;) {
        wait_for_retrace();
        set_palette_level(static_cast<uint8_t>(fade_level));
        delay_ms(static_cast<uint16_t>(step_delay_ms));
        // Tested after the write, so level 0 is set too and held for its delay.
        if (fade_level == 0) return;
        fade_level = checked_sum(fade_level, -1);
    }
}

void fade_in(int16_t step_delay_ms) {
    fade_level = 0;
    for (;;) {
        wait_for_retrace();
        set_palette_level(static_cast<uint8_t>(fade_level));
        delay_ms(static_cast<uint16_t>(step_delay_ms));
        if (fade_level == 63) return;
        fade_level = checked_sum(fade_level, 1);
    }
}
