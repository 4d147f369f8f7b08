// The art-type selector: a marker in the form's option boxes, moved with Up
// and Down and confirmed with Enter; the chosen type becomes answer 9.
#pragma once
#include <cstdint>

constexpr uint8_t kArtTypes = 8;

struct ArtType {
    const char* stored_text;
    uint8_t marker_column, marker_row;
};
extern const ArtType art_types[kArtTypes + 1];  // indexed 1 to 8

struct SelectorState {
    uint8_t selected_option;
    uint8_t marker_column, marker_row;
    uint8_t marker_char;
    uint8_t last_scan_code;
};
extern SelectorState selector;

void run_art_type_selector();
