/*
 * Splits a raw Telnet stream into plain data and replies, and encodes data going the other way.
 * receive runs a state machine byte by byte and passes each option request to negotiate, which
 * updates one table per side and may write an answer. escape reads the door's table, so the
 * client's consent to binary changes how later CRs are sent. Parser state outlives a call, so a
 * command may be split between two reads.
 */
#include "platform/door/telnet.h"

#include <initializer_list>

namespace door {

namespace {

constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251;
constexpr uint8_t kSb = 250, kSe = 240;
constexpr uint8_t kCr = 13, kLf = 10, kNul = 0;

size_t say(uint8_t* out, uint8_t verb, uint8_t option) {
    out[0] = kIac;
    out[1] = verb;
    out[2] = option;
    return 3;
}

}  // namespace

// Writes 15 bytes: three offers and two requests. Marking them asked lets negotiate recognise the
// client's replies as answers.
size_t Telnet::start(uint8_t* out) {
    size_t n = 0;
    for (const uint8_t option : {kEcho, kSuppressGoAhead, kBinary}) {
        n += say(out + n, kWill, option);
        us_[option] = Side::asked;
    }
    for (const uint8_t option : {kSuppressGoAhead, kBinary}) {
        n += say(out + n, kDo, option);
        them_[option] = Side::asked;
    }
    return n;
}

// One side of an option moves only when the request changes its state, and
// the door answers only then: an answer to our own request, a request
// repeated for a state already reached, or one repeated after its refusal,
// gets no reply, so no two ends loop.
size_t Telnet::negotiate(uint8_t verb, uint8_t option, uint8_t* answers) {
    const bool enable = verb == kDo || verb == kWill;
    // DO and DONT concern the door's side, WILL and WONT the client's. So DO 1 looks at us_[1],
    // while WILL 1 looks at them_[1] and is refused with DONT 1.
    const bool on_our_side = verb == kDo || verb == kDont;
    Side& side = on_our_side ? us_[option] : them_[option];
    const bool allowed = on_our_side ? ours(option) : theirs(option);
    const uint8_t agree = on_our_side ? kWill : kDo;
    const uint8_t refuse = on_our_side ? kWont : kDont;
    if (enable) {
        if (side == Side::yes || side == Side::refused) return 0;
        if (!allowed) {
            side = Side::refused;
            return say(answers, refuse, option);
        }
        const bool was_asked = side == Side::asked;
        side = Side::yes;
        return was_asked ? 0 : say(answers, agree, option);
    }
    if (side == Side::no || side == Side::refused) {
        side = Side::no;
        return 0;
    }
    // Turning off an option still in state asked is the client's refusal of our request and needs
    // no reply; only one that was on is confirmed.
    const bool was_on = side == Side::yes;
    side = Side::no;
    return was_on ? say(answers, refuse, option) : 0;
}

size_t Telnet::receive(const uint8_t* bytes, size_t count, uint8_t* data, uint8_t* answers,
                       size_t& answer_count) {
    size_t n = 0;
    answer_count = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t byte = bytes[i];
        switch (state_) {
            case State::data:
                if (byte == kIac) {
                    state_ = State::command;
                } else {
                    data[n++] = byte;
                }
                break;
            case State::command:
                if (byte == kIac) {
                    data[n++] = kIac;  // a doubled 255 is one data byte
                    state_ = State::data;
                } else if (byte >= kWill && byte <= kDont) {
                    // Kept in a member because the option byte may come with the next call.
                    verb_ = byte;
                    state_ = State::option;
                } else {
                    // Subnegotiations are for options the door refuses;
                    // other commands (NOP, AYT, GA ...) carry nothing for it.
                    state_ = byte == kSb ? State::subnegotiation : State::data;
                }
                break;
            case State::option:
                answer_count += negotiate(verb_, byte, answers + answer_count);
                state_ = State::data;
                break;
            case State::subnegotiation:
                if (byte == kIac) state_ = State::subnegotiation_command;
                break;
            case State::subnegotiation_command:
                // Only 240 directly after 255 ends the block: 255 250 24 1 255 240 yields no data,
                // and a doubled 255 inside stays in it.
                state_ = byte == kSe ? State::data : State::subnegotiation;
                break;
        }
    }
    return n;
}

size_t Telnet::escape(const uint8_t* bytes, size_t count, uint8_t* out) const {
    size_t n = 0;
    const bool binary = binary_out();
    for (size_t i = 0; i < count; ++i) {
        out[n++] = bytes[i];
        if (bytes[i] == kIac) out[n++] = kIac;
        // A CR at the end of the buffer gets its NUL at once, as nothing is remembered between
        // calls.
        if (bytes[i] == kCr && !binary && (i + 1 == count || bytes[i + 1] != kLf)) out[n++] = kNul;
    }
    return n;
}

size_t LineEnds::fold(uint8_t* bytes, size_t count) {
    size_t n = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t byte = bytes[i];
        const bool follows_cr = after_cr_ && (byte == kLf || byte == kNul);
        // Set after the test above, so 13 10 10 becomes 13 13: the first LF belongs to the CR, the
        // second is an Enter itself.
        after_cr_ = byte == kCr;
        if (!follows_cr) bytes[n++] = byte == kLf ? kCr : byte;
    }
    return n;
}

}  // namespace door
