// The browser host: what the emulated PC calls (platform/host.h) when it runs
// on a web page, on the real clock. A wait sleeps as emscripten_sleep does
// (sleep.js): Asyncify turns it into a return to the browser and a resumption
// by a timer; keys arrive from the page's handlers while the program sleeps.
// The page's side is page/page.js (Module.page).
#include "platform/web/web_host.h"

#include <emscripten.h>
#include <sys/stat.h>

#include "app/request_file.h"
#include "platform/host.h"
#include "platform/pc/cp437.h"
#include "platform/pc/keyboard.h"
#include "platform/render/render.h"
#include "platform/web/input.h"

// The page's side of the host.
EM_JS(int, page_lines, (), { return Module.page.lines(); });
EM_JS(void, page_start, (const void* pixels, int width, int height),
      { Module.page.start(HEAPU8, pixels, width, height); });
EM_JS(void, page_draw, (int first_row, int rows, double frame),
      { Module.page.draw(first_row, rows, frame); });
EM_JS(void, page_flash, (), { Module.page.flash(); });
EM_JS(void, page_toggle_fullscreen, (), { Module.page.toggleFullscreen(); });
EM_JS(void, page_report, (const char* utf8, int length),
      { Module.page.report(UTF8ToString(utf8, length)); });
EM_JS(void, page_saved, (const char* name), { Module.page.saved(UTF8ToString(name)); });
EM_JS(void, page_end, (int status), { Module.page.end(status); });

extern "C" void zr_sleep_ms(unsigned ms);  // sleep.js

namespace {

double power_on_ms;

// The frame as the renderer draws it, and the canvas's pixels: its rows from
// the frame's lines (at 4:3 some twice), each pixel's bytes in the canvas's
// order, red first.
uint32_t frame_pixels[render::kWidth * render::kHeight];
uint32_t canvas_pixels[render::kWidth * render::kHeightAt4By3];
render::Renderer renderer;
int canvas_height;

int line_of_canvas_row(int y) {
    return canvas_height == render::kHeight ? y : render::line_under_row(y, canvas_height);
}

void copy_line(int y) {
    const uint32_t* in = frame_pixels + line_of_canvas_row(y) * render::kWidth;
    uint32_t* out = canvas_pixels + y * render::kWidth;
    for (int x = 0; x < render::kWidth; ++x) {
        const uint32_t p = in[x];  // 0xAARRGGBB: blue in the lowest byte
        out[x] = (p & 0xFF00FF00u) | (p >> 16 & 0xFFu) | (p & 0xFFu) << 16;
    }
}

// The frame presented last, until it is drawn.
pc::Vga pending_state;
uint64_t pending_frame;
bool frame_pending;

// Only the canvas rows whose cell rows changed are copied and drawn.
void draw_pending_frame() {
    frame_pending = false;
    const render::RowMask rows = renderer.render(pending_state, pending_frame, frame_pixels);
    if (rows == 0) return;
    int first = -1;
    for (int y = 0; y <= canvas_height; ++y) {
        const bool changed =
            y < canvas_height && (rows >> (line_of_canvas_row(y) / pc::kCellLines) & 1) != 0;
        if (changed) {
            copy_line(y);
            if (first < 0) first = y;
        } else if (first >= 0) {
            page_draw(first, y - first, static_cast<double>(pending_frame));
            first = -1;
        }
    }
}

// A key wait looks once for a request that the program has put in place
// since the last look: at the first wait and after every key taken.
bool look_for_request = true;
ino_t offered_request;

void offer_new_request() {
    look_for_request = false;
    struct stat seen {};
    if (stat(request_file_name, &seen) != 0 || seen.st_ino == offered_request) return;
    offered_request = seen.st_ino;
    page_saved(request_file_name);
}

void apply(const web::Input& input) {
    switch (input.action) {
        case web::Action::key:
            pc::key_push(input.word);
            break;
        case web::Action::ctrl_break:
            pc::key_break();
            break;
        case web::Action::toggle_fullscreen:
            page_toggle_fullscreen();
            break;
        case web::Action::refused:
            host::bell();
            break;
    }
}

// What the page hands over with each key event and paste.
char key_name[64], key_code[32];
char pasted[4096];
web::Input pasted_keys[sizeof pasted];

// Standard output and error reach the page as UTF-8: the typed request that a
// failure keeps is in code page 437.
void report(const char* bytes, size_t count) {
    char utf8[256];
    size_t used = 0;
    for (size_t i = 0; i < count; ++i) {
        const auto byte = static_cast<uint8_t>(bytes[i]);
        if (byte == '\r') continue;
        if (byte == '\n') {
            utf8[used++] = '\n';
        } else {
            used += static_cast<size_t>(pc::cp437_utf8(byte, utf8 + used));
        }
        if (used + 4 > sizeof utf8) {
            page_report(utf8, static_cast<int>(used));
            used = 0;
        }
    }
    if (used > 0) page_report(utf8, static_cast<int>(used));
}

}  // namespace

// Called by the page: where it writes a key event's names and a paste's text.
extern "C" {
EMSCRIPTEN_KEEPALIVE char* zr_key_name() {
    return key_name;
}
EMSCRIPTEN_KEEPALIVE char* zr_key_code() {
    return key_code;
}
EMSCRIPTEN_KEEPALIVE char* zr_paste_buffer() {
    return pasted;
}
EMSCRIPTEN_KEEPALIVE int zr_paste_size() {
    return sizeof pasted;
}

// A key pressed: true when the program takes it, and the browser must not.
EMSCRIPTEN_KEEPALIVE int zr_key(int modifiers) {
    const web::KeyResult result =
        web::translate_key({key_name, key_code, static_cast<uint8_t>(modifiers)});
    if (result.taken) apply(result.input);
    return result.taken;
}

// Text pasted: `length` bytes of UTF-8 in the paste buffer, typed as keys.
EMSCRIPTEN_KEEPALIVE void zr_paste(int length) {
    const size_t count = web::translate_text(pasted, static_cast<size_t>(length), pasted_keys,
                                             sizeof pasted_keys / sizeof pasted_keys[0]);
    bool refused = false;
    for (size_t i = 0; i < count; ++i) {
        if (pasted_keys[i].action == web::Action::refused) {
            refused = true;
        } else {
            apply(pasted_keys[i]);
        }
    }
    if (refused) host::bell();  // one flash for the whole paste
}
}

namespace host {

uint64_t now_ns() {
    return static_cast<uint64_t>((emscripten_get_now() - power_on_ms) * 1e6);
}
bool clock_is_virtual() {
    return false;
}
void advance_ns(uint64_t) {}

// The emulated PC never asks to sleep past the next retrace. The browser's
// timers count whole milliseconds, so the sleep ends at or after the
// deadline, never before it; in a background tab they fire far later, and
// the machine then catches up without presenting the frames in between.
void wait_until_ns(uint64_t deadline_ns) {
    if (frame_pending) draw_pending_frame();
    const uint64_t now = now_ns();
    if (deadline_ns <= now) return;
    zr_sleep_ms(static_cast<unsigned>((deadline_ns - now + 999'999) / 1'000'000));
}

// Keys go into the keyboard buffer as the page's handlers receive them.
void pump_input() {}

void wait_for_key(uint64_t deadline_ns) {
    if (look_for_request) offer_new_request();
    wait_until_ns(deadline_ns);
}

// The frame is kept and drawn when the program next sleeps, so that drawing
// never delays what the program does right after a retrace.
void present(const pc::Vga& shown, uint64_t frame) {
    pending_state = shown;
    pending_frame = frame;
    frame_pending = true;
}

void write_stdout(const char* bytes, size_t count) {
    report(bytes, count);
}

void write_stderr(const char* bytes, size_t count) {
    report(bytes, count);
}

void bell() {
    page_flash();
}

void observe(const Observation& seen) {
    if (seen.what == Observed::key_taken) look_for_request = true;
}

void exit_process(int status) {
    if (frame_pending) draw_pending_frame();
    offer_new_request();
    page_end(status);
    emscripten_force_exit(status);
    __builtin_unreachable();
}

}  // namespace host

void web::start_host() {
    canvas_height = page_lines() == render::kHeight ? render::kHeight : render::kHeightAt4By3;
    page_start(canvas_pixels, render::kWidth, canvas_height);
    power_on_ms = emscripten_get_now();
}
