#include "platform/link/key_decoder.h"

#include <algorithm>

#include "platform/pc/cp437.h"
#include "platform/pc/keys.h"

namespace term {

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint16_t kPadFive = 0x4C00;  // keypad 5 without Num Lock
constexpr uint16_t kCtrlAt = 0x0300;   // Ctrl-2: NUL typed as a key, never the break word

int emit_key(KeyEvent* out, uint16_t word) {
    out[0] = {.kind = KeyEvent::Kind::key, .word = word};
    return 1;
}

// A character typed beyond ASCII. Codes below 128 stand for control keys in
// the line editor, so only the upper half of the code page is typed this way;
// any other character is refused, so that the user hears it.
int emit_character(KeyEvent* out, uint32_t code_point) {
    uint8_t code = 0;
    if (pc::unicode_to_cp437(code_point, code) && code >= 128) {
        return emit_key(out, pc::key_for_char(code));
    }
    out[0] = {.kind = KeyEvent::Kind::refused};
    return 1;
}

// Alt with a printable key: the key's scan code and no character, as the BIOS
// gives it. The digit row and - = have scan codes of their own with Alt.
uint16_t alt_word(uint8_t ch) {
    static constexpr char kAltRow[] = "1234567890-=";
    for (int i = 0; kAltRow[i] != '\0'; ++i) {
        if (ch == kAltRow[i]) return static_cast<uint16_t>((0x78 + i) << 8);
    }
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<uint8_t>(ch - 'A' + 'a');
    return static_cast<uint16_t>(pc::key_for_char(ch) & 0xFF00);
}

// An answer's numbers are counted up to four (a longer list counts as four);
// parameters longer than 32 bytes are no answer's.
constexpr int kAnswerNumbers = 4;
constexpr int kMostAnswerText = 32;

// The answers to queries that come as CSI sequences (queries.h asks them), by
// their form: the mark after CSI (0 for none), the intermediate byte, the
// final byte and how many numbers (-1: any); `make` checks the numbers and
// writes the event, false where they are not that answer's. The device
// attributes of CSI ? ... c, whose list may be long, and the cursor report,
// which only an expecting decoder takes, are dispatched on their own.
struct CsiAnswer {
    char marker;
    uint8_t intermediate, final_byte;
    int count;
    bool (*make)(const uint16_t* numbers, int count, KeyEvent& out);
};

constexpr CsiAnswer kCsiAnswers[] = {
    // DECRQM: CSI ? mode ; state $ y.
    {'?', '$', 'y', 2,
     [](const uint16_t* n, int, KeyEvent& e) {
         e = {.kind = KeyEvent::Kind::mode_report, .mode = n[0], .state = n[1]};
         return true;
     }},
    // CTerm's attributes, its name in ASCII codes: CSI = 67;84;101;114;109... c.
    {'=', 0, 'c', -1,
     [](const uint16_t* n, int count, KeyEvent& e) {
         const bool cterm = count == 4 && n[0] == 'C' && n[1] == 'T' && n[2] == 'e' && n[3] == 'r';
         e = {.kind = KeyEvent::Kind::device_attributes, .cterm = cterm};
         return true;
     }},
    // CTerm's font state: CSI = 1 ; first free slot ; ... n.
    {'=', 0, 'n', -1,
     [](const uint16_t* n, int count, KeyEvent& e) {
         if (count < 2 || n[0] != 1) return false;
         e = {.kind = KeyEvent::Kind::font_state, .free_font = n[1]};
         return true;
     }},
    // XTSMGRAPHICS: CSI ? 2 (geometry) ; 0 (success) ; width ; height S.
    {'?', 0, 'S', 4,
     [](const uint16_t* n, int, KeyEvent& e) {
         if (n[0] != 2 || n[1] != 0) return false;
         e = {.kind = KeyEvent::Kind::sixel_limit, .height = n[3], .width = n[2]};
         return true;
     }},
    // The cell size: CSI 6 ; height ; width t.
    {0, 0, 't', 3,
     [](const uint16_t* n, int, KeyEvent& e) {
         if (n[0] != 6) return false;
         e = {.kind = KeyEvent::Kind::cell_size, .height = n[1], .width = n[2]};
         return true;
     }},
    // A status report: CSI 0 n (ready) or CSI 3 n (a fault).
    {0, 0, 'n', 1,
     [](const uint16_t* n, int, KeyEvent& e) {
         if (n[0] != 0 && n[0] != 3) return false;
         e = {.kind = KeyEvent::Kind::status_report, .status = n[0]};
         return true;
     }},
};

// CSI n ~ keys of xterm, the VT220, rxvt and the Linux console.
uint16_t tilde_key(unsigned n) {
    switch (n) {
        case 1:
        case 7:
            return pc::key::kHome;
        case 2:
            return pc::key::kInsert;
        case 3:
            return pc::key::kDelete;
        case 4:
        case 8:
            return pc::key::kEnd;
        case 5:
            return pc::key::kPageUp;
        case 6:
            return pc::key::kPageDown;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
            return pc::function_key(static_cast<int>(n) - 10);
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
            return pc::function_key(static_cast<int>(n) - 11);
        case 23:
            return pc::key::kF11;
        case 24:
            return pc::key::kF12;
        default:
            return 0;
    }
}

// Final bytes that CSI and SS3 share: cursor keys, Home, End, F1-F4.
uint16_t common_final_key(uint8_t final_byte) {
    switch (final_byte) {
        case 'A':
            return pc::key::kUp;
        case 'B':
            return pc::key::kDown;
        case 'C':
            return pc::key::kRight;
        case 'D':
            return pc::key::kLeft;
        case 'H':
            return pc::key::kHome;
        case 'F':
            return pc::key::kEnd;
        case 'E':
            return kPadFive;
        case 'P':
            return pc::function_key(1);
        case 'Q':
            return pc::function_key(2);
        case 'R':
            return pc::function_key(3);
        case 'S':
            return pc::function_key(4);
        default:
            return 0;
    }
}

int ss3_key(uint8_t final_byte, KeyEvent* out) {
    uint16_t word = common_final_key(final_byte);
    if (final_byte >= 'p' && final_byte <= 'y') {
        word = pc::key::kPad[final_byte - 'p'];  // the keypad in application mode
    } else {
        switch (final_byte) {
            case 'M':
                word = pc::key::kPadEnter;
                break;
            case 'j':
                word = pc::key::kPadStar;
                break;
            case 'k':
            case 'l':
                word = pc::key::kPadPlus;
                break;  // l: the VT220's keypad comma
            case 'm':
                word = pc::key::kPadMinus;
                break;
            case 'n':
                word = pc::key::kPadPoint;
                break;
            case 'o':
                word = pc::key::kPadSlash;
                break;
            case 'X':
                word = pc::key_for_char('=');
                break;
            default:
                break;
        }
    }
    return word != 0 ? emit_key(out, word) : 0;
}

// A colour answer: 4;index;rgb:R/G/B, each channel of 1 to 4 hex digits.
int colour_answer(const char* text, int length, KeyEvent* out) {
    const char* p = text;
    const char* const end = text + length;
    const auto number = [&](unsigned& value) {
        const char* start = p;
        value = 0;
        while (p < end && *p >= '0' && *p <= '9' && p - start < 3)
            value = value * 10 + (*p++ - '0');
        return p != start;
    };
    const auto literal = [&](const char* text) {
        for (; *text != '\0'; ++text, ++p) {
            if (p == end || *p != *text) return false;
        }
        return true;
    };
    unsigned command = 0, index = 0;
    if (!number(command) || command != 4 || !literal(";") || !number(index) || index > 255 ||
        !literal(";rgb:")) {
        return 0;
    }
    unsigned channel[3] = {};
    for (int c = 0; c < 3; ++c) {
        if (c > 0 && !literal("/")) return 0;
        unsigned value = 0, digits = 0;
        for (; p < end && digits < 4; ++p, ++digits) {
            const char h = *p;
            const unsigned v = h >= '0' && h <= '9'   ? h - '0'
                               : h >= 'a' && h <= 'f' ? h - 'a' + 10
                               : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                      : 16;
            if (v == 16) break;
            value = value * 16 + v;
        }
        if (digits == 0) return 0;
        channel[c] = value * 255 / ((1u << (4 * digits)) - 1);  // scaled to 8 bits
    }
    if (p != end) return 0;
    out[0] = {.kind = KeyEvent::Kind::colour_report,
              .entry = static_cast<uint16_t>(index),
              .rgb = channel[0] << 16 | channel[1] << 8 | channel[2]};
    return 1;
}

// A kitty graphics answer: G, the keys of the command answered (i=id first),
// then ;OK or ;an error.
int graphics_answer(const char* text, int length, KeyEvent* out) {
    const char* p = text;
    const char* const end = text + length;
    if (end - p < 4 || p[0] != 'G' || p[1] != 'i' || p[2] != '=') return 0;
    unsigned id = 0;
    for (p += 3; p < end && *p >= '0' && *p <= '9' && id < 65536; ++p) id = id * 10 + (*p - '0');
    while (p < end && *p != ';') ++p;
    if (p == end || id > 65535) return 0;
    const bool ok = end - p == 3 && p[1] == 'O' && p[2] == 'K';
    out[0] = {
        .kind = KeyEvent::Kind::graphics_answer, .image = static_cast<uint16_t>(id), .ok = ok};
    return 1;
}

}  // namespace

// Inside a bracketed paste every byte is the user's, so nothing in it is an
// answer: a pasted answer is dropped, its keys are typed.
int KeyDecoder::feed(uint8_t byte, uint64_t now_ns, KeyEvent* out) {
    const int n = feed_byte(byte, now_ns, out);
    if (!pasting_) return n;
    int kept = 0;
    for (int i = 0; i < n; ++i) {
        const KeyEvent::Kind kind = out[i].kind;
        if (kind == KeyEvent::Kind::key || kind == KeyEvent::Kind::ctrl_break ||
            kind == KeyEvent::Kind::refused) {
            out[kept++] = out[i];
        }
    }
    return kept;
}

int KeyDecoder::feed_byte(uint8_t byte, uint64_t now_ns, KeyEvent* out) {
    int n = expire(now_ns, out);
    last_byte_ns_ = now_ns;
    if (byte == kEsc) utf8_ = {};  // an unfinished character is dropped
    Sequence sequences[SequenceParser::kMaxOut];
    const int count = parser_.feed(byte, sequences);
    for (int i = 0; i < count; ++i) n += interpret(sequences[i], out + n);
    return n;
}

int KeyDecoder::interpret(const Sequence& s, KeyEvent* out) {
    switch (s.kind) {
        case Sequence::Kind::byte:
            return character(s.final_byte, out);
        case Sequence::Kind::escape:
            return emit_key(out, alt_word(s.final_byte));
        case Sequence::Kind::lone_escape:
            return emit_key(out, pc::key::kEscape);
        case Sequence::Kind::csi:
            return csi(s, out);
        case Sequence::Kind::csi_bracket:
            if (s.final_byte < 'A' || s.final_byte > 'E') return 0;
            return emit_key(out, pc::function_key(s.final_byte - 'A' + 1));
        case Sequence::Kind::ss3:
            return s.intermediate == 0 ? ss3_key(s.final_byte, out) : 0;
        case Sequence::Kind::string:
            // The colour answers of OSC 4 and the kitty graphics answers in
            // APC; every other string is dropped.
            if (s.final_byte == ']') return colour_answer(s.text, s.length, out);
            if (s.final_byte == '_') return graphics_answer(s.text, s.length, out);
            return 0;
    }
    return 0;
}

int KeyDecoder::character(uint8_t byte, KeyEvent* out) {
    if (utf8_.inside()) {
        switch (utf8_.feed(byte)) {
            case pc::Utf8Decoder::Step::more:
            case pc::Utf8Decoder::Step::malformed:
                return 0;
            case pc::Utf8Decoder::Step::done:
                return emit_character(out, utf8_.code_point());
            case pc::Utf8Decoder::Step::cut_short:
                break;  // an incomplete character is dropped
        }
    }
    if (byte == 0x03) {
        out[0] = {.kind = KeyEvent::Kind::ctrl_break};
        return 1;
    }
    if (byte == 0x00) return emit_key(out, kCtrlAt);
    if (byte < 0x80 || code_page_437_) return emit_key(out, pc::key_for_char(byte));
    if (upper_half_ != nullptr) return emit_character(out, upper_half_[byte - 0x80]);
    // A lead byte begins a character; any other byte of 128 or more is dropped.
    utf8_ = {};
    utf8_.feed(byte);
    return 0;
}

int KeyDecoder::csi(const Sequence& s, KeyEvent* out) {
    if (s.marker == '?' && s.intermediate == 0 && s.final_byte == 'c') {
        // Attribute 4 in the list: the terminal draws sixel graphics.
        out[0] = {.kind = KeyEvent::Kind::device_attributes,
                  .sixel = (s.small_numbers & uint64_t{1} << 4) != 0};
        return 1;
    }
    if (s.count < 0 || s.length > kMostAnswerText) return 0;
    const int count = std::min(s.count, kAnswerNumbers);
    for (const CsiAnswer& answer : kCsiAnswers) {
        if (answer.marker != s.marker || answer.intermediate != s.intermediate ||
            answer.final_byte != s.final_byte || (answer.count >= 0 && answer.count != count)) {
            continue;
        }
        if (answer.make(s.numbers, count, out[0])) return 1;
    }
    if (s.marker != 0 || s.intermediate != 0) return 0;
    if (s.final_byte == 'R' && cursor_reports_expected_ != 0 && count == 2 && !pasting_) {
        --cursor_reports_expected_;
        out[0] = {
            .kind = KeyEvent::Kind::cursor_report, .row = s.numbers[0], .column = s.numbers[1]};
        return 1;
    }
    // The start and end of a bracketed paste.
    if (s.final_byte == '~' && count == 1 && (s.numbers[0] == 200 || s.numbers[0] == 201)) {
        pasting_ = s.numbers[0] == 200;
        return 0;
    }
    uint16_t word = 0;
    if (s.final_byte == '~') {
        word = tilde_key(s.numbers[0]);
    } else if (s.final_byte == 'G') {
        word = kPadFive;  // the Linux console's keypad 5
    } else if (s.final_byte == 'Z') {
        word = pc::key::kShiftTab;
    } else {
        word = common_final_key(s.final_byte);  // modifiers in the parameters are dropped
    }
    return word != 0 ? emit_key(out, word) : 0;
}

int KeyDecoder::expire(uint64_t now_ns, KeyEvent* out) {
    if (deadline_ns() == UINT64_MAX || now_ns - last_byte_ns_ < kEscapeTimeoutNs) return 0;
    utf8_ = {};
    Sequence lone;
    return parser_.end(&lone) != 0 ? interpret(lone, out) : 0;
}

uint64_t KeyDecoder::deadline_ns() const {
    return parser_.inside() || utf8_.inside() ? last_byte_ns_ + kEscapeTimeoutNs : UINT64_MAX;
}

}  // namespace term
