/*
 * Moves a loop of 107 characters, the 45 of the prompt and 62 blanks, through the window by
 * shifting the cells on the text page itself and adding one at the right edge. What stood in the
 * window before scrolls out first.
 */
#include "screen/scroller.h"

#include "platform/console.h"
#include "platform/video.h"

namespace title_scroller {

namespace {
constexpr char kPrompt[] = "p r e s s  a n y  k e y  t o  c o n t i n u e";
constexpr uint8_t kGap = 62;

constexpr ScrollText make_scroll_text() {
    ScrollText text{};
    uint8_t n = 0;
    for (const char* p = kPrompt; *p != '\0'; ++p) text.chars[n++] = *p;
    for (uint8_t i = 0; i < kGap; ++i) text.chars[n++] = ' ';
    text.length = n;
    return text;
}
}  // namespace

const ScrollText scroll_text = make_scroll_text();
static_assert(make_scroll_text().length == 107);

}  // namespace title_scroller

namespace {

uint8_t* scroll_cell(uint8_t column) {
    return text_page() + ((title_scroller::scroll_row - 1) * 80 + (column - 1)) * 2;
}

}  // namespace

void run_title_scroller() {
    using namespace title_scroller;
    uint8_t position = 1;
    for (;;) {
        // A retrace already under way is waited out, so one retrace gives one step.
        while ((port_in(pc::kInputStatusPort) & pc::kVerticalRetraceBit) != 0) {
        }
        while ((port_in(pc::kInputStatusPort) & pc::kVerticalRetraceBit) == 0) {
        }
        // Left to right, so each cell is read before it is overwritten.
        for (uint8_t c = scroll_first_column; c < scroll_last_column; ++c) {
            scroll_cell(c)[0] = scroll_cell(c + 1)[0];
            scroll_cell(c)[1] = scroll_cell(c + 1)[1];
        }
        scroll_cell(scroll_last_column)[0] = static_cast<uint8_t>(scroll_text.chars[position - 1]);
        scroll_cell(scroll_last_column)[1] = scroll_attribute;
        // Counts from 1: at 107, 107 % 107 + 1 is 1 again.
        position = static_cast<uint8_t>(position % scroll_text.length + 1);
        if (key_pressed()) {
            read_key();
            return;
        }
    }
}
