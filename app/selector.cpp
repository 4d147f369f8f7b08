/*
 * Lets the user pick one of the art types by moving a marker with the keyboard. The selector state
 * remembers where the marker stands, so each move can paint it out there, change the option and
 * draw it at the new place. Enter copies the option's text into the request.
 */
#include "app/selector.h"

#include "app/request.h"
#include "platform/console.h"
#include "platform/failure.h"
#include "platform/pc/keys.h"
#include "platform/video.h"

// Two columns of four: Down from option 4 at column 6, row 17 goes to option 5 at column 21, row
// 14.
const ArtType art_types[kArtTypes + 1] = {
    {nullptr, 0, 0},  {"25 line logo", 6, 14}, {"25+ line ansi", 6, 15},
    {"ascii", 6, 16}, {"lit", 6, 17},          {"vga", 21, 14},
    {"rip", 21, 15},  {"loader", 21, 16},      {"other", 21, 17},
};

SelectorState selector;

namespace {

constexpr uint8_t kScanUp = pc::scan_code(pc::key::kUp);
constexpr uint8_t kScanDown = pc::scan_code(pc::key::kDown);
constexpr uint8_t kScanEnter = pc::scan_code(pc::key::kEnter);
constexpr uint8_t kMarkerColor = 11, kErasedColor = 0;

// Repaints the marker in colour 0 at its stored position, so it must run before draw_marker
// overwrites that position.
void erase_marker() {
    text_color(kErasedColor);
    goto_xy(selector.marker_column, selector.marker_row);
    write_char(selector.marker_char);
}

void draw_marker() {
    const ArtType& option = art_types[checked(selector.selected_option, 1, kArtTypes)];
    selector.marker_column = option.marker_column;
    selector.marker_row = option.marker_row;
    goto_xy(selector.marker_column, selector.marker_row);
    text_color(kMarkerColor);
    write_char(selector.marker_char);
}

void move_step(uint8_t scan_code) {
    if (scan_code == kScanUp) {
        erase_marker();
        // The choice wraps: Up from option 1 gives 8, and Down from 8 gives 1.
        selector.selected_option =
            selector.selected_option == 1 ? kArtTypes : selector.selected_option - 1;
        draw_marker();
    } else if (scan_code == kScanDown) {
        erase_marker();
        selector.selected_option =
            selector.selected_option == kArtTypes ? 1 : selector.selected_option + 1;
        draw_marker();
    }
}

}  // namespace

void run_art_type_selector() {
    // The same cell as option 1 in the table, which is selected below.
    selector.marker_column = 6;
    selector.marker_row = 14;
    goto_xy(selector.marker_column, selector.marker_row);
    // The first marker shows in the colour left by the field before.
    selector.marker_char = 254;
    write_char(selector.marker_char);
    selector.selected_option = 1;
    set_cursor_shape(7, 0);
    // The first key only ever moves: Enter ends the choice from the second key on.
    selector.last_scan_code = read_scan_code();
    do {
        // Keys other than Up and Down change nothing here; the loop just reads the next one.
        move_step(selector.last_scan_code);
        selector.last_scan_code = read_scan_code();
    } while (selector.last_scan_code != kScanEnter);
    assign_text(request.answers[kArtTypeField],
                art_types[checked(selector.selected_option, 1, kArtTypes)].stored_text);
    set_cursor_shape(6, 7);
}
