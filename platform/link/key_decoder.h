// Terminal input to BIOS keystrokes: bytes in, with the time each arrived;
// keystroke words, breaks and the terminal's answers to queries out. Pure:
// the caller reads the terminal and supplies the clock.
#pragma once
#include <cstdint>

#include "platform/pc/cp437.h"

namespace term {

// A sequence still unfinished after this long is over: a lone Esc is the Esc
// key, anything else is dropped.
//
// Control strings (OSC, DCS, APC, PM and SOS: Esc ] P _ ^ X, up to ST, BEL,
// CAN or SUB) are swallowed whole, whether pasted or sent by the terminal: no
// byte of one is ever typed. Their answers to queries are recognised in
// dispatch_string.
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

    enum class State : uint8_t {
        ground,
        escape,
        csi,
        csi_linux,
        ss3,
        utf8,
        control_string,         // after its introducer
        control_string_escape,  // an Esc in it: ST, or the start of what follows
    };

    int ground(uint8_t byte, KeyEvent* out);
    int escape(uint8_t byte, KeyEvent* out);
    int dispatch_csi(uint8_t final_byte, KeyEvent* out);
    int dispatch_ss3(uint8_t final_byte, KeyEvent* out);
    int dispatch_osc(KeyEvent* out);
    int dispatch_string(KeyEvent* out);
    int dispatch_graphics(KeyEvent* out);
    void start_sequence(State state);

    State state_ = State::ground;
    uint64_t last_byte_ns_ = 0;
    char params_[32] = {};
    uint8_t params_length_ = 0;
    uint8_t intermediate_ = 0;
    bool malformed_ = false;
    pc::Utf8Decoder utf8_;
    bool too_long_ = false;  // more parameters than params_ holds
    // Device attributes can be longer than params_: whether attribute 4
    // (sixel graphics) is among them is noted as the numbers arrive.
    uint16_t number_ = 0;
    bool lists_sixel_ = false;
    uint8_t cursor_reports_expected_ = 0;
    bool code_page_437_ = false;
    const uint32_t* upper_half_ = nullptr;
    uint8_t string_kind_ = 0;  // the control string's introducer: ] P _ ^ X
    bool pasting_ = false;     // between the start and the end of a bracketed paste
};

}  // namespace term
