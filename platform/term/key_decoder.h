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

struct KeyEvent {
    enum class Kind : uint8_t {
        key,                // `word` is a BIOS keystroke (scan code, character)
        ctrl_break,         // Ctrl-C
        mode_report,        // DECRQM answer: mode `a` is in state `b`
        cursor_report,      // cursor position answer: row `a`, column `b` (1-based)
        device_attributes,  // primary device attributes answer; `a` 1 from a CTerm,
                            // `b` 1 with sixel graphics
        font_state,         // CTerm's font state report: `a` the first free font slot
        status_report,      // device status answer (CSI 0 n, or 3 n for a fault)
        colour_report,      // palette entry `a` is red `word` >> 8, green `word` & 0xFF, blue `b`
        refused,            // a typed character that code page 437 cannot hold
        cell_size,          // text area cell size answer: `a` pixels high, `b` wide
        graphics_answer,    // kitty graphics answer for image `a`: `b` 1 for OK
        sixel_limit,        // the largest sixel image: `a` pixels wide, `b` high
    };
    Kind kind;
    uint16_t word;
    uint16_t a, b;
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

  private:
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
    uint8_t string_kind_ = 0;  // the control string's introducer: ] P _ ^ X
};

}  // namespace term
