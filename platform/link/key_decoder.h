// Terminal input to BIOS keystrokes: bytes in, with the time each arrived;
// keystroke words, breaks and the terminal's answers to queries out. Pure:
// the caller reads the terminal and supplies the clock. The sequence parser
// splits the bytes; this maps its sequences to keys and answers.
#pragma once
#include <cstdint>

#include "platform/link/sequence_parser.h"
#include "platform/pc/cp437.h"

namespace term {

// A sequence still unfinished after this long is over: a lone Esc is the Esc
// key, anything else is dropped.
//
// Control strings (OSC, DCS, APC, PM and SOS: Esc ] P _ ^ X, up to ST, BEL,
// CAN or SUB) are swallowed whole, whether pasted or sent by the terminal: no
// byte of one is ever typed. Their answers to queries are recognised in
// string_answer.
constexpr uint64_t kEscapeTimeoutNs = 50'000'000;

// One event; only the fields of its kind are set, the others are 0.
struct KeyEvent {
    enum class Kind : uint8_t {
        key,                // a BIOS keystroke
        ctrl_break,         // Ctrl-C
        mode_report,        // DECRQM answer: the mode and its state
        cursor_report,      // cursor position answer
        device_attributes,  // primary device attributes answer
        font_state,         // CTerm's font state report
        status_report,      // device status answer
        colour_report,      // an OSC 4 answer: a palette entry's colour
        refused,            // a typed character that code page 437 cannot hold
        cell_size,          // text area cell size answer
        graphics_answer,    // kitty graphics answer
        sixel_limit,        // the largest sixel image the terminal takes
    };
    Kind kind;
    uint16_t word = 0;               // key: scan code, character
    uint16_t mode = 0, state = 0;    // mode_report
    uint16_t row = 0, column = 0;    // cursor_report, 1-based
    bool cterm = false;              // device_attributes: from a CTerm
    bool sixel = false;              //   with sixel graphics
    uint16_t free_font = 0;          // font_state: the first free font slot
    uint16_t status = 0;             // status_report: 0 ready, 3 a fault
    uint16_t entry = 0;              // colour_report: the palette entry,
    uint32_t rgb = 0;                //   its colour as 0xRRGGBB
    uint16_t height = 0, width = 0;  // cell_size, sixel_limit: in pixels
    uint16_t image = 0;              // graphics_answer: the image's id,
    bool ok = false;                 //   and whether it was taken
};

// The most events one call of feed or expire produces.
constexpr int kMaxEvents = 2;

class KeyDecoder {
  public:
    // Takes one byte that arrived at `now_ns`; writes its events to `out` and
    // returns how many.
    int feed(uint8_t byte, uint64_t now_ns, KeyEvent* out);

    // Ends a sequence that has waited kEscapeTimeoutNs for its next byte.
    int expire(uint64_t now_ns, KeyEvent* out);

    // When expire next has something to do; UINT64_MAX when nothing waits.
    uint64_t deadline_ns() const;

    // After a cursor position query: the next CSI row;column R is its answer
    // rather than F3 with modifiers, which has the same form. Each query
    // sent expects one answer.
    void expect_cursor_report() {
        if (cursor_reports_expected_ < UINT8_MAX) ++cursor_reports_expected_;
    }

    // Input in code page 437 (a BBS client's) rather than UTF-8: a byte of
    // 128 or more is the character of that code.
    void set_code_page_437(bool on) { code_page_437_ = on; }

    // Input in another single-byte character set (a terminal in a Latin-1
    // locale) rather than UTF-8: byte b of 128 or more is the Unicode
    // character upper_half[b - 128] (0 where the set has none), typed as
    // code page 437's. The table must outlive the decoder's use of it.
    void set_upper_half(const uint32_t* upper_half) { upper_half_ = upper_half; }

  private:
    int feed_byte(uint8_t byte, uint64_t now_ns, KeyEvent* out);
    int interpret(const Sequence& sequence, KeyEvent* out);
    int character(uint8_t byte, KeyEvent* out);
    int csi(const Sequence& sequence, KeyEvent* out);

    SequenceParser parser_;
    uint64_t last_byte_ns_ = 0;
    pc::Utf8Decoder utf8_;
    uint8_t cursor_reports_expected_ = 0;
    bool code_page_437_ = false;
    const uint32_t* upper_half_ = nullptr;
    bool pasting_ = false;  // between the start and the end of a bracketed paste
};

}  // namespace term
