// What a terminal may say to `zarnreq`: fuzzed window sizes (the four fields
// of TIOCGWINSZ) and answers (cursor reports, cell sizes, sixel limits, kitty
// graphics answers, device attributes, mode reports) through the key decoder
// into the text and pixel encoders, as the terminal front end takes them;
// then two frames of each, checked for what may never happen: a crash, a
// text frame beyond the encoder's room, a malformed sequence or a position of
// more than four digits, a pixel frame at a scale beyond the bound.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/link/answers.h"
#include "platform/link/frame_encoder.h"
#include "platform/link/key_decoder.h"
#include "platform/link/pixel_frame.h"
#include "platform/pc/vga.h"
#include "tests/support/sequence_check.h"

namespace {

// The window's four fields, then the answers.
constexpr size_t kWindowBytes = 8;
constexpr size_t kMaxAnswerBytes = 2000;

// What the answers told, as the terminal's host records them; the cursor
// report is the width probe's.
void take(const term::KeyEvent* events, int count, term::Answers& answers,
          term::FrameEncoder& encoder) {
    for (int i = 0; i < count; ++i) {
        if (term::record_answer(answers, events[i], 0) &&
            events[i].kind == term::KeyEvent::Kind::cursor_report) {
            encoder.set_ambiguous_narrow(answers.cursor_row == 1);
        }
    }
}

pc::Vga frame_with(const char* text) {
    pc::set_mode3();
    pc::Vga vga = pc::vga;
    for (int i = 0; text[i] != '\0'; ++i) {
        for (int row = 0; row < pc::kRows; row += 4) {
            vga.text[(row * pc::kColumns + 70 + i) * 2] = static_cast<uint8_t>(text[i]);
            vga.text[(row * pc::kColumns + 70 + i) * 2 + 1] = 0x1E;
        }
    }
    vga.cursor_column = 79;
    vga.cursor_row = 24;
    return vga;
}

void check_text(term::FrameEncoder& encoder, const pc::Vga& vga, uint64_t frame) {
    const size_t length = encoder.encode(vga, frame);
    if (length > term::FrameEncoder::kCapacity) std::abort();
    if (!test_support::sequence_faults({encoder.bytes(), length}).empty()) std::abort();
}

void check_pixels(term::PixelEncoder& encoder, const pc::Vga& vga, uint64_t frame) {
    if (encoder.layout().scale > term::kScaleMax) std::abort();
    const std::string& bytes = encoder.encode(vga, frame);
    if (!test_support::sequence_faults(bytes).empty()) std::abort();
}

uint16_t field(const uint8_t* data, int n) {
    return static_cast<uint16_t>(data[2 * n] | data[2 * n + 1] << 8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kWindowBytes) return 0;
    static const pc::Vga first = frame_with("first"), second = frame_with("second");
    static const auto text = std::make_unique<term::FrameEncoder>();
    static term::PixelEncoder pixels;
    term::KeyDecoder decoder;
    decoder.expect_cursor_report();

    term::Answers answers;
    term::KeyEvent events[term::kMaxEvents];
    uint64_t now = 0;
    const size_t end =
        size < kWindowBytes + kMaxAnswerBytes ? size : kWindowBytes + kMaxAnswerBytes;
    for (size_t i = kWindowBytes; i < end; ++i) {
        take(events, decoder.feed(data[i], now += 1'000'000, events), answers, *text);
    }
    take(events, decoder.expire(now + term::kEscapeTimeoutNs, events), answers, *text);

    // The window: a cell's size from its pixel fields where it has them,
    // otherwise as answered.
    const int columns = field(data, 0), rows = field(data, 1);
    int cell_width = answers.cell_width, cell_height = answers.cell_height;
    if (columns != 0 && rows != 0 && field(data, 2) != 0 && field(data, 3) != 0) {
        cell_width = field(data, 2) / columns;
        cell_height = field(data, 3) / rows;
    }
    text->set_synchronized_output(answers.synchronized_output);
    text->set_terminal_size(columns, rows);
    check_text(*text, first, 0);
    check_text(*text, second, 1);

    if (!answers.kitty_graphics && !answers.sixel) return 0;
    const bool sixels = !answers.kitty_graphics;
    const bool limit_told = answers.sixel_width != 0;
    const int sixel_width = !sixels ? 0 : limit_told ? answers.sixel_width : 800;
    const int sixel_height = !sixels ? 0 : limit_told ? answers.sixel_height : 480;
    pixels.set_protocol(sixels ? term::PixelProtocol::sixel : term::PixelProtocol::kitty);
    pixels.set_synchronized_output(answers.synchronized_output);
    if (!pixels.set_area({columns, rows, cell_width, cell_height, sixel_width, sixel_height})) {
        return 0;
    }
    check_pixels(pixels, first, 0);
    check_pixels(pixels, second, 1);
    return 0;
}
