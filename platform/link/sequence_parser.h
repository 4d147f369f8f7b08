// Terminal input's first stage: bytes to the sequences they make (CSI, SS3,
// control strings, Esc pairs) and the plain bytes between them. It knows no
// keys and no answers, and has no clock: the caller ends a sequence that has
// waited too long.
#pragma once
#include <cstdint>

namespace term {

// The most numbers a CSI sequence's parameters keep; those past it are counted.
constexpr int kMaxNumbers = 16;
// The longest control string kept: a longer one is dropped.
constexpr int kMaxSequenceText = 32;
// The largest number a parameter is taken as: a larger one is that.
constexpr uint16_t kParameterMax = 65535;

// One sequence; only the fields of its kind are set.
struct Sequence {
    enum class Kind : uint8_t {
        byte,         // a byte outside any sequence (never Esc)
        escape,       // Esc and a printable byte, in final_byte
        lone_escape,  // Esc that begins nothing
        csi,          // Esc [ parameters intermediate final
        csi_bracket,  // Esc [ [ final: the Linux console's function keys
        ss3,          // Esc O parameters intermediate final (its parameters are dropped)
        string,       // a control string (Esc ] P _ ^ X) ended by ST or BEL
    };
    Kind kind;
    uint8_t final_byte = 0;    // byte: the byte; string: its introducer
    uint8_t marker = 0;        // csi: a first parameter byte of < = > ?, or 0
    uint8_t intermediate = 0;  // csi, ss3: 0 for none
    // csi: how many numbers "n;m;..." follow the marker (':' counts as ';', a
    // missing one is 0), the first kMaxNumbers of them in `numbers`; -1 where
    // the parameters hold another byte.
    int count = 0;
    uint16_t numbers[kMaxNumbers] = {};
    // csi: bit n for each number n < 64 in the parameters, however long they are.
    uint64_t small_numbers = 0;
    const char* text = nullptr;  // string: its text, valid until the next feed
    int length = 0;              // string: its length; csi: its parameter bytes
};

class SequenceParser {
  public:
    // The most sequences one feed produces: a lone Esc and the byte after it.
    static constexpr int kMaxOut = 2;

    // Takes one byte; writes what it ends to `out` and returns how many.
    // A malformed sequence (parameters after an intermediate byte, two
    // intermediates, a string past kMaxSequenceText) ends as nothing; so does
    // a string cancelled by CAN or SUB or cut by another Esc. A byte that
    // cannot continue a CSI or SS3 ends it unread and is taken anew.
    int feed(uint8_t byte, Sequence* out);

    // Ends an unfinished sequence: a lone Esc is returned, anything else dropped.
    int end(Sequence* out);

    bool inside() const { return state_ != State::ground; }

  private:
    enum class State : uint8_t {
        ground,
        escape,
        csi,
        csi_bracket,
        ss3,
        string,         // after its introducer
        string_escape,  // an Esc in it: ST, or the start of what follows
    };

    int ground(uint8_t byte, Sequence* out);
    int escape(uint8_t byte, Sequence* out);
    void parameter(uint8_t byte);
    void add_number();
    void start(State state);
    Sequence finish_csi(uint8_t final_byte);
    int finish_string(Sequence* out);

    State state_ = State::ground;
    uint8_t introducer_ = 0;
    uint8_t marker_ = 0;
    uint8_t intermediate_ = 0;
    bool malformed_ = false;
    bool invalid_ = false;  // a parameter byte other than digits and separators
    bool any_ = false;      // a digit or separator seen
    uint16_t length_ = 0;   // parameter or string bytes seen, up to kParameterMax
    uint16_t count_ = 0;
    uint16_t numbers_[kMaxNumbers] = {};
    uint16_t value_ = 0;
    uint64_t small_numbers_ = 0;
    char text_[kMaxSequenceText] = {};
};

}  // namespace term
