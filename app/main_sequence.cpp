#include "app/main_sequence.h"

#include "app/request.h"
#include "app/request_file.h"
#include "app/selector.h"
#include "platform/console.h"
#include "platform/failure.h"
#include "platform/host.h"
#include "platform/video.h"
#include "screen/fades.h"
#include "screen/font_loader.h"
#include "screen/pictures.h"
#include "screen/scroller.h"

namespace {

constexpr int16_t kFadeStepDelayMs = 10;
constexpr const char* kFirstCreditsLine = "coded by:  vexmoor of zarn productions 1995";
constexpr const char* kSecondCreditsLine = "art by:    vexmoor of zarn productions 1995";

void hide_cursor() {
    set_cursor_shape(7, 0);
}
void show_cursor() {
    set_cursor_shape(6, 7);
}

}  // namespace

// Every change of screen fades out, changes the content while the colour table
// is black, and fades in. The steps are numbered so that a failure report names
// the step it happened in.
void run_program() {
    enter_step(1), console_startup();
    enter_step(2), store_labels();
    enter_step(3), save_palette(captured_palette);
    enter_step(4), fade_out(kFadeStepDelayMs);
    enter_step(5), load_font_file();
    enter_step(6), hide_cursor();
    enter_step(7), show_image(TitleScreen);
    enter_step(8), fade_in(kFadeStepDelayMs);
    enter_step(9), run_title_scroller();
    enter_step(10), fade_out(kFadeStepDelayMs);
    enter_step(11), show_image(FormScreen);
    enter_step(12), fade_in(kFadeStepDelayMs);
    enter_step(13), show_cursor();
    enter_step(14);
    for (uint8_t field = 1; field <= 8; ++field) read_text_field(field);
    enter_step(15), run_art_type_selector();
    enter_step(16), read_text_field(10), read_text_field(11);
    enter_step(17), fade_out(kFadeStepDelayMs);
    enter_step(18), write_request_file();
    enter_step(19), show_image(SavedScreen);
    enter_step(20), fade_in(kFadeStepDelayMs);
    enter_step(21), read_key();
    enter_step(22), fade_out(kFadeStepDelayMs);
    enter_step(23), clear_screen();
    enter_step(24), write_line(kFirstCreditsLine);
    enter_step(25), write_line(kSecondCreditsLine);
    enter_step(26), fade_in(kFadeStepDelayMs);
    enter_step(27), read_key();
    enter_step(28), fade_out(kFadeStepDelayMs);
    enter_step(29), set_video_mode(3);
    enter_step(30), host::exit_process(0);
}

uint8_t first_row_on_24_rows() {
    // From the title's show_image to the fade out after it.
    const uint8_t step = step_in_progress();
    return step >= 7 && step <= 10 ? 2 : 1;
}
