/*
 * Splits a byte stream into sequences with a state machine that takes one byte per feed() and
 * keeps partial input in its members between calls. Plain bytes pass straight through, while the
 * byte after an Esc chooses the state in which parameters or text gather until a final byte or
 * terminator. feed() returns how many sequences it wrote, from zero to two, so `out` needs room
 * for two.
 */
#include "platform/link/sequence_parser.h"

#include <algorithm>

namespace term {

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kBel = 0x07;  // ends a control string, as xterm takes it
constexpr uint8_t kCan = 0x18;  // CAN and SUB cancel a control string
constexpr uint8_t kSub = 0x1A;

// Esc followed by one of these opens a control string: OSC, DCS, APC, PM, SOS.
bool opens_string(uint8_t byte) {
    return byte == ']' || byte == 'P' || byte == '_' || byte == '^' || byte == 'X';
}

}  // namespace

void SequenceParser::start(State state) {
    state_ = state;
    marker_ = 0;
    intermediate_ = 0;
    malformed_ = false;
    invalid_ = false;
    any_ = false;
    length_ = 0;
    count_ = 0;
    value_ = 0;
    small_numbers_ = 0;
}

void SequenceParser::parameter(uint8_t byte) {
    if (intermediate_ != 0) malformed_ = true;
    if (length_ == 0 && byte >= '<' && byte <= '?') {
        marker_ = byte;
    } else if (byte >= '0' && byte <= '9') {
        // Clamped at each digit, so a long run of digits stays at the maximum instead of wrapping
        // in 16 bits.
        value_ =
            static_cast<uint16_t>(std::min<unsigned>(value_ * 10u + (byte - '0'), kParameterMax));
        any_ = true;
    } else {
        // Any other byte ends a number; only ; and : separate them.
        if (value_ < 64) small_numbers_ |= uint64_t{1} << value_;
        if (byte == ';' || byte == ':') {
            add_number();
            any_ = true;
        } else {
            invalid_ = true;
        }
        value_ = 0;
    }
    if (length_ < kParameterMax) ++length_;
}

void SequenceParser::add_number() {
    // Numbers past the array are counted but not stored, so the count can exceed what is held. An
    // empty field adds 0: `;5` gives 0 and 5.
    if (count_ < kMaxNumbers) numbers_[count_] = value_;
    if (count_ < kParameterMax) ++count_;
}

Sequence SequenceParser::finish_csi(uint8_t final_byte) {
    // The last number has no separator after it, so it is added here: `1;5` stores 1 at the
    // semicolon and 5 now, with bits 1 and 5 set in small_numbers_.
    if (value_ < 64) small_numbers_ |= uint64_t{1} << value_;
    add_number();
    Sequence s{.kind = Sequence::Kind::csi,
               .final_byte = final_byte,
               .marker = marker_,
               .intermediate = intermediate_,
               .small_numbers = small_numbers_,
               .length = length_};
    // An invalid list reports -1 and copies no numbers. One without a digit or separator keeps the
    // default count, though its zero value has set bit 0 above.
    if (invalid_) {
        s.count = -1;
    } else if (any_) {
        s.count = count_;
        std::copy(numbers_, numbers_ + std::min<int>(count_, kMaxNumbers), s.numbers);
    }
    return s;
}

int SequenceParser::feed(uint8_t byte, Sequence* out) {
    switch (state_) {
        case State::ground:
            return ground(byte, out);
        case State::escape:
            return escape(byte, out);
        case State::csi:
        case State::ss3:
            if (byte >= 0x30 && byte <= 0x3F) {
                parameter(byte);
                return 0;
            }
            if (byte >= 0x20 && byte <= 0x2F) {
                if (intermediate_ != 0) malformed_ = true;
                intermediate_ = byte;
                return 0;
            }
            if (byte >= 0x40 && byte <= 0x7E) {
                // `Esc [ [` opens the Linux console's function keys, which take one more byte;
                // without this case the second bracket would end the sequence.
                if (state_ == State::csi && byte == '[' && length_ == 0 && intermediate_ == 0) {
                    state_ = State::csi_bracket;
                    return 0;
                }
                const State was = state_;
                state_ = State::ground;
                if (malformed_) return 0;
                if (was == State::csi) {
                    out[0] = finish_csi(byte);
                } else {
                    out[0] = {.kind = Sequence::Kind::ss3,
                              .final_byte = byte,
                              .intermediate = intermediate_};
                }
                return 1;
            }
            break;
        case State::csi_bracket:
            if (byte >= 0x40 && byte <= 0x7E) {
                state_ = State::ground;
                out[0] = {.kind = Sequence::Kind::csi_bracket, .final_byte = byte};
                return 1;
            }
            break;
        case State::string:
            if (byte == kEsc) {
                state_ = State::string_escape;
                return 0;
            }
            if (byte == kCan || byte == kSub) {
                state_ = State::ground;
                return 0;
            }
            if (byte == kBel) return finish_string(out);
            // Text past the limit marks the string malformed, but reading goes on to the
            // terminator, where finish_string() drops it whole.
            if (length_ == kMaxSequenceText) {
                malformed_ = true;
            } else {
                text_[length_++] = static_cast<char>(byte);
            }
            return 0;
        case State::string_escape:
            if (byte == '\\') return finish_string(out);
            // Another sequence begins, and the string ends unfinished.
            return escape(byte, out);
    }
    // The byte has no place in the sequence, so the sequence is dropped and the byte read afresh;
    // an Esc here begins the next one.
    state_ = State::ground;
    return ground(byte, out);
}

int SequenceParser::finish_string(Sequence* out) {
    state_ = State::ground;
    if (malformed_) return 0;
    out[0] = {.kind = Sequence::Kind::string,
              .final_byte = introducer_,
              .text = text_,
              .length = length_};
    return 1;
}

int SequenceParser::ground(uint8_t byte, Sequence* out) {
    if (byte == kEsc) {
        state_ = State::escape;
        return 0;
    }
    out[0] = {.kind = Sequence::Kind::byte, .final_byte = byte};
    return 1;
}

int SequenceParser::escape(uint8_t byte, Sequence* out) {
    if (byte == '[') {
        start(State::csi);
        return 0;
    }
    if (byte == 'O') {
        start(State::ss3);
        return 0;
    }
    if (opens_string(byte)) {
        start(State::string);
        introducer_ = byte;
        return 0;
    }
    state_ = State::ground;
    if (byte > 0x20 && byte < 0x7F) {
        out[0] = {.kind = Sequence::Kind::escape, .final_byte = byte};
        return 1;
    }
    // Esc before another Esc, a control or a byte of 128 or more: each on its own.
    out[0] = {.kind = Sequence::Kind::lone_escape};
    // Esc then Ctrl-A gives two results; Esc Esc gives one, as ground() holds the second Esc until
    // the byte after it.
    return 1 + ground(byte, out + 1);
}

// Only a bare Esc gives a result; an unfinished sequence or string is discarded, and the parser
// returns to ground either way.
int SequenceParser::end(Sequence* out) {
    const bool lone_escape = state_ == State::escape;
    state_ = State::ground;
    if (!lone_escape) return 0;
    out[0] = {.kind = Sequence::Kind::lone_escape};
    return 1;
}

}  // namespace term
