/*
 * Checks the parser by turning each sequence it produces into a short text and comparing the
 * joined texts with a table. Every table entry is run once for each place its bytes can be split,
 * with the parser's state copied to a second parser there. A result that depends on anything but
 * the copied state and the bytes therefore fails at some split. What ending the input adds is kept
 * apart from what the bytes themselves gave.
 */
#include "platform/link/sequence_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using Kind = term::Sequence::Kind;

// The text for a CSI sequence holds, in order, marker, numbers, a space, intermediate and final
// byte, the set of small numbers in braces, and the length. "\x1B[1;5A" becomes "csi 1;5 A {1,5}
// 3", where 3 counts the parameter bytes "1;5" and not the final byte.
std::string describe(const term::Sequence& s) {
    std::string text;
    const auto add_byte = [&text](uint8_t byte) {
        // Zero stands for an absent byte; appending it would put a NUL into the text and break the
        // comparison.
        if (byte != 0) text += static_cast<char>(byte);
    };
    switch (s.kind) {
        case Kind::byte:
            return "byte " + std::to_string(s.final_byte);
        case Kind::escape:
            return std::string("esc ") + static_cast<char>(s.final_byte);
        case Kind::lone_escape:
            return "esc";
        case Kind::csi_bracket:
            return std::string("csi[ ") + static_cast<char>(s.final_byte);
        case Kind::ss3:
            text = "ss3 ";
            add_byte(s.intermediate);
            add_byte(s.final_byte);
            return text;
        case Kind::string:
            return std::string("str ") + static_cast<char>(s.final_byte) + " " +
                   std::string(s.text, s.length);
        case Kind::csi:
            text = "csi ";
            add_byte(s.marker);
            // A negative count means the parameters gave no usable list. It prints as "!", and the
            // number loop below then runs zero times.
            if (s.count < 0) text += "!";
            // The true count is printed only when it exceeds what the array keeps: seventeen
            // numbers give "(17)" and then the first sixteen.
            if (s.count > term::kMaxNumbers) text += "(" + std::to_string(s.count) + ")";
            for (int i = 0; i < std::min(s.count, term::kMaxNumbers); ++i)
                text += (i > 0 ? ";" : "") + std::to_string(s.numbers[i]);
            text += " ";
            add_byte(s.intermediate);
            add_byte(s.final_byte);
            text += " {";
            // Bit n of the mask is set when n was among the numbers, so values from 64 up don't
            // show: 67 and 84 leave the braces empty. The mask can hold numbers the array dropped,
            // as 17 in the long case.
            for (int n = 0; n < 64; ++n) {
                if ((s.small_numbers >> n & 1) != 0)
                    text += (text.back() == '{' ? "" : ",") + std::to_string(n);
            }
            return text + "} " + std::to_string(s.length);
    }
    return "?";
}

// Feeds `bytes`, handing the parser over by copy after the first `split`,
// then ends it: what came out, the end's part after a |.
std::string parse(const std::string& bytes, size_t split) {
    term::SequenceParser first;
    term::SequenceParser second;
    std::string text;
    term::Sequence out[term::SequenceParser::kMaxOut];
    for (size_t i = 0; i < bytes.size(); ++i) {
        // A split of 0 hands over an untouched parser. A split at the full length never gets here,
        // so the first parser takes all the bytes and is the one ended below.
        if (i == split) second = first;
        term::SequenceParser& parser = i < split ? first : second;
        // One byte can complete more than one sequence: 0x03 after Esc yields the lone escape and
        // then itself.
        const int n = parser.feed(static_cast<uint8_t>(bytes[i]), out);
        for (int k = 0; k < n; ++k) text += describe(out[k]) + ", ";
    }
    text += "|";
    term::SequenceParser& last = split < bytes.size() ? second : first;
    if (last.end(out) != 0) text += " " + describe(out[0]);
    return text;
}

TEST(SequenceParser, BytesToSequencesSplitAnywhere) {
    // These inputs sit on limits: one number more than is kept, a digit run far past 65535, and
    // control strings of 32 and 33 bytes, of which the longer is dropped.
    std::string seventeen = "1";
    for (int n = 2; n <= 17; ++n) seventeen += ";" + std::to_string(n);
    const std::string long_list = "\x1B[?" + std::string(30, '1') + ";4;6c";
    const std::string kept32 = "\x1B]" + std::string(32, 'x') + "\a";
    const std::string long33 = "\x1B]" + std::string(33, 'x') + "\a";
    // A lone "|" means that nothing came out, neither from the bytes nor from the end. Some
    // literals are broken in two because a hex escape takes in every hex digit after it, so
    // "\x18b" would be a single escape.
    struct Case {
        std::string bytes, sequences;
    } const cases[] = {
        {"a\x03", "byte 97, byte 3, |"},
        {std::string("\0", 1), "byte 0, |"},
        {"\x1B", "| esc"},
        {"\x1Bx", "esc x, |"},
        {"\x1B\x1B[A", "esc, csi  A {0} 0, |"},
        {"\x1B\x03", "esc, byte 3, |"},
        {"\x1B\xC3", "esc, byte 195, |"},
        {"\x1B[A", "csi  A {0} 0, |"},
        {"\x1B[1;5A", "csi 1;5 A {1,5} 3, |"},
        {"\x1B[;5H", "csi 0;5 H {0,5} 2, |"},
        {"\x1B[1:2R", "csi 1;2 R {1,2} 3, |"},
        {"\x1B[5;", "|"},
        {"\x1B[5;~", "csi 5;0 ~ {0,5} 2, |"},
        // Numbers are capped, and only the first four kept.
        {"\x1B[99999~", "csi 65535 ~ {} 5, |"},
        {"\x1B[1;2;3;4;5c", "csi 1;2;3;4;5 c {1,2,3,4,5} 9, |"},
        {"\x1B[" + seventeen + "m",
         "csi (17)1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16 m "
         "{1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17} 41, |"},
        {"\x1B[?1;2$y", "csi ?1;2 $y {1,2} 4, |"},
        {"\x1B[=67;84c", "csi =67;84 c {} 6, |"},
        // Another byte among the parameters, or too many of them: no numbers.
        {"\x1B[1<2c", "csi ! c {1,2} 3, |"},
        {"\x1B[1?c", "csi ! c {0,1} 2, |"},
        {long_list, "csi ?65535;4;6 c {4,6} 35, |"},
        // Malformed: dropped whole.
        {"\x1B[1$2y", "|"},
        {"\x1B[1$$y", "|"},
        {"\x1BO2$2P", "|"},
        // A byte that cannot continue the sequence ends it and is taken anew.
        {"\x1B[1\nx", "byte 10, byte 120, |"},
        {"\x1B[1\x1B[B", "csi  B {0} 0, |"},
        {"\x1B[[A", "csi[ A, |"},
        {"\x1B[[\x03", "byte 3, |"},
        {"\x1B[1[", "csi 1 [ {1} 1, |"},
        {"\x1BOP\x1BO5 x", "ss3 P, ss3  x, |"},
        // Control strings end at BEL or ST; CAN, SUB and another Esc cut them.
        {"\x1B]4;1;rgb:ff/00/00\a", "str ] 4;1;rgb:ff/00/00, |"},
        {"\x1B_Gi=1;OK\x1B\\", "str _ Gi=1;OK, |"},
        {"\x1BPq#0\x1B\\x", "str P q#0, byte 120, |"},
        {"\x1B^a\x18"
         "b\x1BXc\x1A"
         "d",
         "byte 98, byte 100, |"},
        {"\x1B]abc\x1B[A", "csi  A {0} 0, |"},
        {"\x1B]abc\x1Bx", "esc x, |"},
        {"\x1B]abc\x1B\a", "esc, byte 7, |"},
        {"\x1B]abc\x1B", "|"},
        {"\x1B]a\x1B[", "|"},
        {kept32, "str ] " + std::string(32, 'x') + ", |"},
        {long33, "|"},
        {long33 + "\x1B]ok\a", "str ] ok, |"},
    };
    for (const Case& c : cases) {
        // The upper bound is inclusive, so a case of two bytes runs three times.
        for (size_t split = 0; split <= c.bytes.size(); ++split) {
            EXPECT_EQ(parse(c.bytes, split), c.sequences)
                << testing::PrintToString(c.bytes) << " split at " << split;
        }
    }
}

}  // namespace
