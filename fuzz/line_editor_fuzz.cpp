// Feeds any sequence of keystrokes to the line editor over several lines and
// checks what it may never do: store more than 80 characters, move the cursor
// off the screen or write outside a field's box; the sanitizers watch its
// buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/console.h"
#include "platform/host.h"
#include "platform/pc/keys.h"
#include "platform/pc/vga.h"
#include "platform/sim/sim.h"

namespace {

// Bytes become keystrokes: most are typed characters, a few extended keys.
uint16_t keystroke(uint8_t byte) {
    switch (byte) {
        case 0xF0:
            return pc::key::kUp;
        case 0xF1:
            return pc::key::kLeft;
        case 0xF2:
            return pc::key::kF1;
        case 0xF3:
            return pc::key::kDelete;
        default:
            return pc::key_for_char(byte);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sim::Script script;
    for (size_t i = 0; i < size && i < 2000; ++i)
        script.keys.push_back(sim::key(keystroke(data[i])));
    for (int i = 0; i < 4; ++i) script.keys.push_back(sim::key(pc::key::kEnter));
    // In this process, so that the fuzzer sees the editor's coverage; every
    // input meets a freshly started console.
    sim::attach(script);
    console_startup();
    // Lines in turn at the cursor and in boxes of a form, which must leave
    // every cell outside the box as it was.
    for (int line = 0; line < 4; ++line) {
        const auto row = static_cast<uint8_t>(4 + 3 * line);
        goto_xy(37, row);
        uint8_t before[pc::kTextPageBytes];
        std::memcpy(before, pc::vga.text, sizeof before);
        Text80 text{};
        const bool boxed = line % 2 == 1;
        const uint8_t width = line == 1 ? 40 : 3;
        if (boxed) {
            read_line_in_box(text, width);
        } else {
            read_line(text);
        }
        if (text.length > 80 || where_x() < 1 || where_x() > 80 || where_y() < 1 ||
            where_y() > 25) {
            std::abort();
        }
        if (!boxed) continue;
        const int box_start = ((row - 1) * 80 + 36) * 2, box_end = box_start + width * 2;
        for (int i = 0; i < pc::kTextPageBytes; ++i) {
            if ((i < box_start || i >= box_end) && pc::vga.text[i] != before[i]) std::abort();
        }
    }
    return 0;
}
