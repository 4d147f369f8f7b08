/*
 * Holds the one request record and handles its typed fields by number. The labels are copied in
 * once; each read then looks up the field's box, moves the cursor there and stores the line as
 * that field's answer.
 */
#include "app/request.h"

#include "platform/console.h"
#include "platform/failure.h"

RequestRecord request;

namespace {

constexpr uint8_t kInputColor = 11;

// Slot 0 is unused, so a field's number is its index.
constexpr const char* kLabels[kFields + 1] = {
    nullptr,    "handle: ", "bbs name: ", "bbs sysop: ", "bbs number: ", "bbs software: ",
    "info 1: ", "info 2: ", "info 3: ",   "art type: ",  "will pay: ",   "preferred artist: ",
};

}  // namespace

FieldPosition field_position(uint8_t index) {
    switch (checked(index, 1, kFields)) {
        case 10:
            return {28, 19, 3};
        case 11:
            return {4, 21, 27};
        // Field 6 lands on row 3 * 6 + 1 = 19, field 7 on 7 + 13 = 20.
        default:
            // The answers of the right pane stand in brackets every three rows,
            // and the three info boxes on consecutive rows.
            return {37, static_cast<uint8_t>(index <= 6 ? 3 * index + 1 : index + 13), 40};
    }
}

void store_labels() {
    for (uint8_t i = 1; i <= kFields; ++i) assign_text(request.labels[i], kLabels[i]);
}

void read_text_field(uint8_t index) {
    const FieldPosition at = field_position(index);
    goto_xy(at.column, at.row);
    text_color(kInputColor);
    read_line_in_box(request.answers[checked(index, 1, kFields)], at.width);
}
