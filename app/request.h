// The request record: eleven fixed labels and the user's eleven answers, and
// the reading of the ten typed answers on the form.
#pragma once
#include <cstdint>

#include "platform/text.h"

constexpr uint8_t kFields = 11;
constexpr uint8_t kArtTypeField = 9;  // chosen with the selector, not typed

struct RequestRecord {
    Text80 labels[kFields + 1];  // indexed 1 to 11
    Text80 answers[kFields + 1];
};

extern RequestRecord request;

// Where each typed answer starts on the form, column then row, and how many
// cells its box on the picture has; field 9 is the art type, chosen with the
// selector.
struct FieldPosition {
    uint8_t column, row, width;
};
FieldPosition field_position(uint8_t index);

void store_labels();
void read_text_field(uint8_t index);
