// Telnet as far as a door needs it, on a caller's raw socket: the door echoes
// and sends 8-bit data, so it offers ECHO, SGA and BINARY, accepts SGA and
// BINARY from the client and refuses everything else. Pure: bytes in, data
// and answers out; the caller does the socket's reads and writes.
#pragma once
#include <cstddef>
#include <cstdint>

namespace door {

class Telnet {
  public:
    // Room that one call of receive or escape may need per input byte.
    static constexpr size_t kAnswerRoom = 3;
    static constexpr size_t kEscapeFactor = 2;

    // What the door says when the connection opens; returns its length.
    size_t start(uint8_t* out);

    // Takes bytes from the client: its data goes to `data` (at most `count`
    // bytes) and the door's answers to `answers` (at most kAnswerRoom per
    // byte). Returns the data bytes; `answer_count` gets the answer bytes.
    size_t receive(const uint8_t* bytes, size_t count, uint8_t* data, uint8_t* answers,
                   size_t& answer_count);

    // Data for the client as the protocol carries it (at most kEscapeFactor
    // times as long): 255 doubled, and a CR that no LF follows sent as CR NUL
    // while the door's side is not in binary mode.
    size_t escape(const uint8_t* bytes, size_t count, uint8_t* out) const;

    bool binary_out() const { return us_[kBinary] == Side::yes; }

  private:
    static constexpr uint8_t kBinary = 0, kEcho = 1, kSuppressGoAhead = 3;
    // refused: off, and a request for it refused; its repeats get no answer
    // until the other end turns it off itself.
    enum class Side : uint8_t { no, yes, asked, refused };
    enum class State : uint8_t { data, command, option, subnegotiation, subnegotiation_command };

    static bool ours(uint8_t option) {
        return option == kBinary || option == kEcho || option == kSuppressGoAhead;
    }
    static bool theirs(uint8_t option) { return option == kBinary || option == kSuppressGoAhead; }
    size_t negotiate(uint8_t verb, uint8_t option, uint8_t* answers);

    State state_ = State::data;
    uint8_t verb_ = 0;
    Side us_[256] = {};    // options on the door's side
    Side them_[256] = {};  // options on the client's side
};

// A caller's Enter comes as a bare CR, CR NUL, CR LF or a bare LF, by client
// and line: each is one Enter, taken at the CR without waiting for what
// follows.
class LineEnds {
  public:
    // Drops the NUL or LF that follows a CR and turns a bare LF into a CR, in
    // place; returns the bytes kept.
    size_t fold(uint8_t* bytes, size_t count);

  private:
    bool after_cr_ = false;
};

}  // namespace door
