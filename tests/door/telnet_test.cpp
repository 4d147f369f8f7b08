#include "platform/door/telnet.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr char kIac = '\xff', kWill = '\xfb', kWont = '\xfc', kDo = '\xfd', kDont = '\xfe';

std::string say(char verb, char option) {
    return {kIac, verb, option};
}

struct Received {
    std::string data, answers;
};

Received receive(door::Telnet& t, const std::string& bytes) {
    uint8_t data[256], answers[3 * 256];
    size_t answer_count = 0;
    const size_t n = t.receive(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), data,
                               answers, answer_count);
    return {std::string(reinterpret_cast<char*>(data), n),
            std::string(reinterpret_cast<char*>(answers), answer_count)};
}

std::string offered(door::Telnet& t) {
    uint8_t out[64];
    return {reinterpret_cast<char*>(out), t.start(out)};
}

TEST(Telnet, OffersEchoSuppressGoAheadAndBinary) {
    door::Telnet t;
    EXPECT_EQ(offered(t),
              say(kWill, 1) + say(kWill, 3) + say(kWill, 0) + say(kDo, 3) + say(kDo, 0));
    EXPECT_FALSE(t.binary_out());
    // A client like SyncTERM: its own offers and requests; all answer ours,
    // so none gets a reply.
    const Received r =
        receive(t, say(kWill, 3) + say(kDo, 3) + say(kWill, 0) + say(kDo, 0) + say(kDo, 1));
    EXPECT_EQ(r.answers, "");
    EXPECT_TRUE(t.binary_out());
}

TEST(Telnet, AnswersOnlyWhenAnOptionChanges) {
    struct Case {
        std::string in, answers;
    };
    const Case cases[] = {
        {say(kDo, 24), say(kWont, 24)},    // terminal type: refused
        {say(kWill, 31), say(kDont, 31)},  // window size: refused
        {say(kDo, 24), ""},                // refused already: once per change
        {say(kWill, 31), ""},
        {say(kWill, 1), say(kDont, 1)},  // the client echoing: the door echoes
        {say(kWont, 31), ""},            // already off
        {say(kDont, 24), ""},
        {say(kDo, 1), ""},               // answers the door's offer
        {say(kDo, 1), ""},               // already on
        {say(kDont, 1), say(kWont, 1)},  // turned off: acknowledged once
        {say(kDont, 1), ""},
        {say(kDo, 1), say(kWill, 1)},      // asked again: on again
        {say(kWont, 0), ""},               // refuses the door's request
        {say(kWill, 0), say(kDo, 0)},      // offers it later: taken
        {say(kWill, 31), say(kDont, 31)},  // off since: a new request, refused again
        {say(kWill, 31), ""},
    };
    door::Telnet t;
    offered(t);
    for (const Case& c : cases) {
        EXPECT_EQ(receive(t, c.in).answers, c.answers) << testing::PrintToString(c.in);
    }
}

TEST(Telnet, DataAroundCommands) {
    door::Telnet t;
    offered(t);
    // A doubled 255 is data; NOP, a subnegotiation and a command split over
    // two reads carry none.
    Received r = receive(t, std::string("a") + kIac + kIac + "b" + kIac + '\xf1' + "c" + kIac +
                                '\xfa' + '\x1f' + '\x00' + '\x50' + kIac + '\xf0' + "d" + kIac);
    EXPECT_EQ(r.data,
              "a\xff"
              "bcd");
    r = receive(t, std::string(1, kDo) + '\x18' + "e");
    EXPECT_EQ(r.data, "e");
    EXPECT_EQ(r.answers, say(kWont, 24));
}

TEST(Telnet, EscapesWhatItSends) {
    door::Telnet t;
    offered(t);
    const auto escape = [&t](const std::string& in) {
        uint8_t out[64];
        return std::string(reinterpret_cast<char*>(out),
                           t.escape(reinterpret_cast<const uint8_t*>(in.data()), in.size(), out));
    };
    // Before binary mode a bare CR carries a NUL.
    EXPECT_EQ(escape("\xff\r\n\rx\r"), std::string("\xff\xff\r\n\r\0x\r\0", 9));
    receive(t, say(kDo, 0));
    EXPECT_EQ(escape("\xdb\xff\rx"), "\xdb\xff\xff\rx");
}

TEST(LineEnds, EveryFormOfEnterIsOne) {
    door::LineEnds ends;
    const auto fold = [&ends](std::string s) {
        s.resize(ends.fold(reinterpret_cast<uint8_t*>(s.data()), s.size()));
        return s;
    };
    EXPECT_EQ(fold(std::string("a\rb\r\nc\r\0d\n", 10)), "a\rb\rc\rd\r");
    EXPECT_EQ(fold("e\n\nf"), "e\r\rf");
    // The CR is taken at once; what follows it may come in the next read.
    EXPECT_EQ(fold("x\r"), "x\r");
    EXPECT_EQ(fold("\ny"), "y");
    EXPECT_EQ(fold("\r\r"), "\r\r");
}

}  // namespace
