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

#include "platform/link/frame_encoder.h"
#include "platform/link/key_decoder.h"
#include "platform/link/pixel_frame.h"
#include "platform/link/queries.h"
#include "platform/pc/vga.h"
#include "tests/support/sequence_check.h"

namespace {

// The window's four fields, then the answers.
constexpr size_t kWindowBytes = 8;
constexpr size_t kMaxAnswerBytes = 2000;

struct Told {
    int columns, rows, cell_width, cell_height;
    int sixel_width = 800, sixel_height = 480;
    bool kitty = false, sixel = false, synchronized = false;
};

void take(const term::KeyEvent* events, int count, Told& told, term::FrameEncoder& encoder) {
    using Kind = term::KeyEvent::Kind;
    for (int i = 0; i < count; ++i) {
        const term::KeyEvent& e = events[i];
        if (e.kind == Kind::cursor_report) encoder.set_ambiguous_narrow(e.row == 1);
        if (e.kind == Kind::mode_report && e.mode == 2026) told.synchronized = e.state == 1;
        if (e.kind == Kind::device_attributes) told.sixel = told.sixel || e.sixel;
        if (e.kind == Kind::graphics_answer)
            told.kitty = e.image == term::query::kKittyGraphicsId && e.ok;
        if (e.kind == Kind::cell_size) {
            told.cell_width = e.width;
            told.cell_height = e.height;
        }
        if (e.kind == Kind::sixel_limit && e.width != 0 && e.height != 0) {
            told.sixel_width = e.width;
            told.sixel_height = e.height;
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

    // The window: a cell's size from its pixel fields where it has them.
    Told told{field(data, 0), field(data, 1), 0, 0};
    if (told.columns != 0 && told.rows != 0) {
        told.cell_width = field(data, 2) / told.columns;
        told.cell_height = field(data, 3) / told.rows;
    }
    term::KeyEvent events[term::kMaxEvents];
    uint64_t now = 0;
    const size_t end =
        size < kWindowBytes + kMaxAnswerBytes ? size : kWindowBytes + kMaxAnswerBytes;
    for (size_t i = kWindowBytes; i < end; ++i) {
        take(events, decoder.feed(data[i], now += 1'000'000, events), told, *text);
    }
    take(events, decoder.expire(now + term::kEscapeTimeoutNs, events), told, *text);

    text->set_synchronized_output(told.synchronized);
    text->set_terminal_size(told.columns, told.rows);
    check_text(*text, first, 0);
    check_text(*text, second, 1);

    if (!told.kitty && !told.sixel) return 0;
    const bool sixels = !told.kitty;
    pixels.set_protocol(sixels ? term::PixelProtocol::sixel : term::PixelProtocol::kitty);
    pixels.set_synchronized_output(told.synchronized);
    if (!pixels.set_area({told.columns, told.rows, told.cell_width, told.cell_height,
                          sixels ? told.sixel_width : 0, sixels ? told.sixel_height : 0})) {
        return 0;
    }
    check_pixels(pixels, first, 0);
    check_pixels(pixels, second, 1);
    return 0;
}
