#include "platform/link/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "platform/link/charset.h"
#include "platform/pc/keys.h"

namespace {

using Kind = term::KeyEvent::Kind;
constexpr uint64_t kMs = 1'000'000;

std::string describe(const std::vector<term::KeyEvent>& events) {
    std::string text;
    for (const term::KeyEvent& e : events) {
        char item[48];
        switch (e.kind) {
            case Kind::key:
                std::snprintf(item, sizeof item, "%04X ", e.word);
                break;
            case Kind::ctrl_break:
                std::snprintf(item, sizeof item, "break ");
                break;
            case Kind::mode_report:
                std::snprintf(item, sizeof item, "mode %u=%u ", e.mode, e.state);
                break;
            case Kind::cursor_report:
                std::snprintf(item, sizeof item, "at %u;%u ", e.row, e.column);
                break;
            case Kind::device_attributes:
                std::snprintf(item, sizeof item,
                              e.cterm   ? "cterm "
                              : e.sixel ? "attributes+sixel "
                                        : "attributes ");
                break;
            case Kind::font_state:
                std::snprintf(item, sizeof item, "free font %u ", e.free_font);
                break;
            case Kind::status_report:
                std::snprintf(item, sizeof item, "status %u ", e.status);
                break;
            case Kind::colour_report:
                std::snprintf(item, sizeof item, "colour %u=%06X ", e.entry, e.rgb);
                break;
            case Kind::refused:
                std::snprintf(item, sizeof item, "refused ");
                break;
            case Kind::cell_size:
                std::snprintf(item, sizeof item, "cell %ux%u ", e.width, e.height);
                break;
            case Kind::sixel_limit:
                std::snprintf(item, sizeof item, "sixels to %ux%u ", e.width, e.height);
                break;
            case Kind::graphics_answer:
                std::snprintf(item, sizeof item, "image %u %s ", e.image, e.ok ? "ok" : "refused");
                break;
        }
        text += item;
    }
    return text;
}

// Feeds all bytes at one instant, then lets a second pass so that a lone Esc
// at the end counts.
std::vector<term::KeyEvent> decode(term::KeyDecoder& decoder, const std::string& bytes,
                                   uint64_t at_ns = 0) {
    std::vector<term::KeyEvent> events;
    term::KeyEvent out[term::kMaxEvents];
    for (const char c : bytes) {
        const int n = decoder.feed(static_cast<uint8_t>(c), at_ns, out);
        events.insert(events.end(), out, out + n);
    }
    const int n = decoder.expire(at_ns + 1000 * kMs, out);
    events.insert(events.end(), out, out + n);
    return events;
}

std::string keys_of(const std::string& bytes) {
    term::KeyDecoder decoder;
    return describe(decode(decoder, bytes));
}

std::string words(std::initializer_list<uint16_t> list) {
    std::vector<term::KeyEvent> events;
    for (const uint16_t w : list) events.push_back({Kind::key, w, 0, 0});
    return describe(events);
}

struct Case {
    const char* bytes;
    std::initializer_list<uint16_t> words;
};

TEST(KeyDecoder, SequencesGiveBiosKeystrokes) {
    using namespace pc::key;
    const Case cases[] = {
        {"a", {0x1E61}},
        {"A", {0x1E41}},
        {" ", {0x3920}},
        {"~", {0x297E}},
        // Keys the line editor depends on: Backspace is 0x7F on most terminals.
        {"\r", {kEnter}},
        {"\x7f", {kBackspace}},
        {"\x08", {kBackspace}},
        {"\t", {kTab}},
        {"\n", {0x1C0A}},
        {"\x01", {0x1E01}},
        {"\x04", {0x2004}},
        {"\x06", {0x2106}},
        {"\x13", {0x1F13}},
        {"\x1a", {0x2C1A}},
        // Cursor keys in normal and application mode, with modifiers dropped.
        {"\x1b[A", {kUp}},
        {"\x1b[B", {kDown}},
        {"\x1b[C", {kRight}},
        {"\x1b[D", {kLeft}},
        {"\x1bOA", {kUp}},
        {"\x1bOB", {kDown}},
        {"\x1bOC", {kRight}},
        {"\x1bOD", {kLeft}},
        {"\x1b[1;5A", {kUp}},
        {"\x1b[1;2B", {kDown}},
        // Editing keys of xterm, the VT220, rxvt and the Linux console.
        {"\x1b[H", {kHome}},
        {"\x1b[F", {kEnd}},
        {"\x1bOH", {kHome}},
        {"\x1bOF", {kEnd}},
        {"\x1b[1~", {kHome}},
        {"\x1b[4~", {kEnd}},
        {"\x1b[7~", {kHome}},
        {"\x1b[8~", {kEnd}},
        {"\x1b[2~", {kInsert}},
        {"\x1b[3~", {kDelete}},
        {"\x1b[5~", {kPageUp}},
        {"\x1b[6~", {kPageDown}},
        {"\x1b[3;5~", {kDelete}},
        {"\x1b[Z", {0x0F00}},
        // Function keys.
        {"\x1bOP", {kF1}},
        {"\x1bOQ", {0x3C00}},
        {"\x1bOR", {0x3D00}},
        {"\x1bOS", {0x3E00}},
        {"\x1b[1;2P", {kF1}},
        {"\x1b[11~", {kF1}},
        {"\x1b[12~", {0x3C00}},
        {"\x1b[15~", {0x3F00}},
        {"\x1b[17~", {0x4000}},
        {"\x1b[21~", {0x4400}},
        {"\x1b[23~", {kF11}},
        {"\x1b[24~", {kF12}},
        {"\x1b[[A", {kF1}},
        {"\x1b[[E", {0x3F00}},
        // The keypad in application mode, as with Num Lock on.
        {"\x1bOp", {kPad[0]}},
        {"\x1bOq", {kPad[1]}},
        {"\x1bOx", {kPad[8]}},
        {"\x1bOy", {kPad[9]}},
        {"\x1bOM", {kPadEnter}},
        {"\x1bOn", {kPadPoint}},
        {"\x1bOk", {kPadPlus}},
        {"\x1bOm", {kPadMinus}},
        {"\x1bOj", {kPadStar}},
        {"\x1bOo", {kPadSlash}},
        {"\x1b[E", {0x4C00}},
        {"\x1b[G", {0x4C00}},
        // Esc alone, twice, before a control key; Alt with a key.
        {"\x1b", {kEscape}},
        {"\x1b\x1b", {kEscape, kEscape}},
        {"\x1b\r", {kEscape, kEnter}},
        {"\x1bx", {0x2D00}},
        {"\x1bY", {0x1500}},
        {"\x1b"
         "1",
         {0x7800}},
        // UTF-8 into the upper half of code page 437 (the rest: see below).
        {"é", {0x0082}},
        {"░▒▓█", {0x00B0, 0x00B1, 0x00B2, 0x00DB}},
        {"ß", {0x00E1}},
        {"β", {0x00E1}},
        {"\u00A0", {0x00FF}},
        {"é!", {0x0082, 0x0221}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(keys_of(c.bytes), words(c.words)) << "bytes: " << testing::PrintToString(c.bytes);
    }
    EXPECT_EQ(keys_of(std::string("\0", 1)), words({0x0300}));  // never the break's word 0000
}

// A character that code page 437 cannot hold, or that it holds only among the
// codes the line editor takes as control keys, is refused, so that the host
// can ring the bell instead of dropping it silently.
TEST(KeyDecoder, CharactersOutsideCodePage437AreRefused) {
    const struct {
        const char* bytes;
        const char* events;
    } cases[] = {
        {"Ø", "refused "},
        {"€", "refused "},
        {"日本", "refused refused "},
        {"😀", "refused "},
        {"☺", "refused "},
        {"⌂", "refused "},
        {"aØb", "1E61 refused 3062 "},
        {"\xC3", ""},  // broken UTF-8 is no character at all
    };
    for (const auto& c : cases) EXPECT_EQ(keys_of(c.bytes), c.events) << c.bytes;
}

TEST(KeyDecoder, CtrlCIsABreak) {
    EXPECT_EQ(keys_of("a\x03"
                      "b"),
              "1E61 break 3062 ");
}

// Sequences no key sends, a terminal's answers to queries it was not asked,
// broken UTF-8 and stray bytes: nothing comes of them, and the next key
// arrives whole.
TEST(KeyDecoder, UnknownSequencesAreSwallowedWhole) {
    const char* junk[] = {
        "\x1b[99~",      "\x1b[200~",
        "\x1b[>0;95;0c", "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15x",
        "\x1b[ q",       "\x1b[M",
        "\x1bO5z",       "\x1b[?1;2;3$y",
        "\x1b[[Z",       "\xC3",
        "\xC0\xAF",      "\xE2\x96",
        "\xED\xA0\x80",  "\x80\xBF",
        "\xFF\xFE",      "\x1b[5;5;5;5;5;5;5;5;5;5;5;5;5;5;5;5;5;5;5;5;5;5;5;5;5;5~",
    };
    for (const char* j : junk) {
        EXPECT_EQ(keys_of(std::string(j) + "a"), "1E61 ") << testing::PrintToString(j);
    }
    // A sequence cut short by another starts that one afresh.
    EXPECT_EQ(keys_of("\x1b[1;\x1b[A"), words({pc::key::kUp}));
}

// OSC, DCS, APC, PM and SOS strings, pasted or sent by the terminal, vanish
// whole with every way they end; what follows them is read as usual, and an
// Esc inside one ends it and starts what follows.
TEST(KeyDecoder, ControlStringsAreNeverTyped) {
    const std::string long_payload(20'000, 'z');
    const Case cases[] = {
        {"\x1b]0;a title\x07"
         "a",
         {0x1E61}},
        {"\x1b]52;c;aGVsbG8=\x1b\\a", {0x1E61}},
        {"\x1b]10;rgb:aaaa/0000/0000\x1b\\a", {0x1E61}},
        {"\x1bP1$r0m\x1b\\a", {0x1E61}},
        {"\x1b_Ga=T,f=24;AAAA\x1b\\a", {0x1E61}},
        {"\x1b^private\x1b\\a", {0x1E61}},
        {"\x1bXstart of string\x1b\\a", {0x1E61}},
        {"\x1b]0;cancelled\x18"
         "a",
         {0x1E61}},
        {"\x1bPsubstituted\x1a"
         "a",
         {0x1E61}},
        {"\x1b]0;\r\x7f\x03\x1b\\\x1b[A", {pc::key::kUp}},
        {"\x1b]0;cut short\x1b[B", {pc::key::kDown}},
        {"\x1b_Gi=1\x1bx", {0x2D00}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(keys_of(c.bytes), words(c.words)) << "bytes: " << testing::PrintToString(c.bytes);
    }
    EXPECT_EQ(keys_of("\x1b]0;" + long_payload + "\x07\r"), words({pc::key::kEnter}));
    // The answers the program asks for still arrive around them, a colour
    // answer and a graphics answer among them.
    EXPECT_EQ(keys_of("\x1b]11;rgb:0000/0000/0000\x1b\\\x1b[?2026;2$y\x1bP>|xterm\x1b\\"
                      "\x1b]4;1;rgb:aaaa/0000/0000\x1b\\\x1b_Gi=1;OK\x1b\\\x1b[?62c"),
              "mode 2026=2 colour 1=AA0000 image 1 ok attributes ");
}

TEST(KeyDecoder, NoKeyTypesADeleteGlyphOrTheBreakWord) {
    std::mt19937 random(1995);
    std::uniform_int_distribution<int> byte(0, 255);
    term::KeyDecoder decoder;
    term::KeyEvent out[term::kMaxEvents];
    for (uint64_t i = 0; i < 200'000; ++i) {
        // Bytes from the whole range, now and then a gap past the Esc timeout.
        const uint64_t at = i * kMs + (i % 97 == 0 ? 60 * kMs : 0);
        const int n = decoder.feed(static_cast<uint8_t>(byte(random)), at, out);
        for (int k = 0; k < n; ++k) {
            if (out[k].kind != Kind::key) continue;
            EXPECT_NE(out[k].word & 0xFF, 0x7F);
            EXPECT_NE(out[k].word, 0x0000);
        }
    }
}

TEST(KeyDecoder, LoneEscCountsAfterFiftyMilliseconds) {
    term::KeyDecoder decoder;
    term::KeyEvent out[term::kMaxEvents];
    EXPECT_EQ(decoder.feed(0x1B, 100 * kMs, out), 0);
    EXPECT_EQ(decoder.deadline_ns(), 150 * kMs);
    EXPECT_EQ(decoder.expire(149 * kMs, out), 0);
    ASSERT_EQ(decoder.expire(150 * kMs, out), 1);
    EXPECT_EQ(out[0].word, pc::key::kEscape);
    EXPECT_EQ(decoder.deadline_ns(), UINT64_MAX);
}

TEST(KeyDecoder, SequenceBytesAreJoinedWithinTheTimeout) {
    struct Timing {
        uint64_t bracket_ms, final_ms;
        const char* expected;
    };
    const Timing timings[] = {
        {49, 98, "4800 "},            // each gap under 50 ms: Up
        {50, 60, "011B 1A5B 1E41 "},  // the Esc stood alone: Esc, [, A
        {10, 60, "1E41 "},            // the unfinished sequence is dropped, A stays
    };
    for (const Timing& t : timings) {
        term::KeyDecoder decoder;
        term::KeyEvent out[term::kMaxEvents];
        std::vector<term::KeyEvent> events;
        const std::pair<uint8_t, uint64_t> bytes[] = {
            {0x1B, 0}, {'[', t.bracket_ms}, {'A', t.final_ms}};
        for (const auto& [b, ms] : bytes) {
            const int n = decoder.feed(b, ms * kMs, out);
            events.insert(events.end(), out, out + n);
        }
        EXPECT_EQ(describe(events), t.expected) << t.bracket_ms << " ms, " << t.final_ms << " ms";
    }
}

TEST(KeyDecoder, PastedLineLosesNothing) {
    std::string line;
    for (int i = 0; i < 6; ++i) line += "the quick brown fox jumps over the lazy dog, ";
    std::string expected;
    for (const char c : line) expected += words({pc::key_for_char(static_cast<uint8_t>(c))});
    expected += words({0x0082, pc::key::kEnter});
    EXPECT_EQ(keys_of(line + "é\r"), expected);
}

TEST(KeyDecoder, AnswersToQueriesAreReportsNotKeys) {
    term::KeyDecoder decoder;
    EXPECT_EQ(describe(decode(decoder, "\x1b[?2026;2$y")), "mode 2026=2 ");
    EXPECT_EQ(describe(decode(decoder, "\x1b[?62;22c")), "attributes ");
    EXPECT_EQ(describe(decode(decoder, "\x1b[0n\x1b[3n")), "status 0 status 3 ");
    // Palette answers with ST or BEL, in 16 or 8 bits a channel; other strings
    // and malformed answers give nothing, and nothing in them is typed.
    EXPECT_EQ(describe(decode(decoder, "\x1b]4;1;rgb:0000/0000/aaaa\x1b\\")), "colour 1=0000AA ");
    EXPECT_EQ(describe(decode(decoder, "\x1b]4;15;rgb:ff/ff/55\x07")), "colour 15=FFFF55 ");
    EXPECT_EQ(describe(decode(decoder, "\x1b]10;rgb:ffff/ffff/ffff\x1b\\")), "");
    EXPECT_EQ(describe(decode(decoder, "\x1b]4;3;rgb:12/34\x1b\\x")), words({0x2D78}));
    EXPECT_EQ(
        describe(decode(decoder, "\x1b]4;2;rgb:0000/aaaa/0000/0000/0000/0000/0000/0000\x1b\\")),
        "");
    EXPECT_EQ(describe(decode(decoder, "\x1b[?64;1;2;6;9;15;18;21;22;4c")), "attributes+sixel ");
    EXPECT_EQ(describe(decode(decoder, "\x1b[?63;1;2;3;4;6;8;9;15;16;18;21;22;28;29c")),
              "attributes+sixel ");
    EXPECT_EQ(describe(decode(decoder, "\x1b[?62;14;44c")), "attributes ");
    EXPECT_EQ(describe(decode(decoder, "\x1b[6;17;9t")), "cell 9x17 ");
    EXPECT_EQ(describe(decode(decoder, "\x1b[?2;0;1000;1000S")), "sixels to 1000x1000 ");
    EXPECT_EQ(describe(decode(decoder, "\x1b[?2;3;0S")), "");     // the query failed
    EXPECT_EQ(describe(decode(decoder, "\x1b[4;400;720t")), "");  // the text area's size
    // Kitty graphics answers are strings: never typed, an answer where they are one.
    EXPECT_EQ(describe(decode(decoder, "\x1b_Gi=31;OK\x1b\\")), "image 31 ok ");
    EXPECT_EQ(describe(decode(decoder, "\x1b_Gi=31;ENOTSUPPORTED:no\x1b\\")), "image 31 refused ");
    EXPECT_EQ(describe(decode(decoder, "\x1b_Gi=31,p=2;OK\x1b\\")), "image 31 ok ");
    EXPECT_EQ(describe(decode(decoder, "\x1b_Gq=2;OK\x1b\\x")), words({0x2D78}));
    EXPECT_EQ(describe(decode(decoder, "\x1b_something else\x1b\\")), "");
    // A cursor report and F3 with Shift look alike; only an expected one is a report.
    EXPECT_EQ(describe(decode(decoder, "\x1b[1;2R")), words({0x3D00}));
    decoder.expect_cursor_report();
    EXPECT_EQ(describe(decode(decoder, "\x1b[1;21R")), "at 1;21 ");
    EXPECT_EQ(describe(decode(decoder, "\x1b[1;2R")), words({0x3D00}));
    // Two queries in flight, two answers.
    decoder.expect_cursor_report();
    decoder.expect_cursor_report();
    EXPECT_EQ(describe(decode(decoder, "\x1b[24;80R\x1b[3;5R\x1b[1;2R")),
              "at 24;80 at 3;5 " + words({0x3D00}));
}

// Inside a bracketed paste nothing is an answer: the user pasted it. Its
// keys are typed, the answers dropped, and an expected cursor report waits
// for the terminal's own after the paste.
TEST(KeyDecoder, PastedAnswersAreNotTheTerminals) {
    term::KeyDecoder decoder;
    decoder.expect_cursor_report();
    EXPECT_EQ(describe(decode(decoder,
                              "\x1b[200~a\x1b[6;400;400t\x1b[?2;0;0;0S\x1b[0n\x1b]4;1;rgb:00/00/aa"
                              "\x1b\\\x1b_Gi=31;OK\x1b\\\x1b[?62;4c\x1b[1;2Rb\x1b[201~")),
              words({0x1E61, 0x3D00, 0x3062}));
    EXPECT_EQ(describe(decode(decoder, "\x1b[6;17;9t\x1b[24;80R")), "cell 9x17 at 24;80 ");
}

// A terminal in a Latin-1 (or another single-byte) locale: its bytes are
// that set's characters, typed as code page 437's or refused.
TEST(KeyDecoder, SingleByteCharsetThroughIconv) {
    uint32_t latin1[128], koi8[128];
    ASSERT_TRUE(term::single_byte_upper_half("ISO-8859-1", latin1));
    ASSERT_TRUE(term::single_byte_upper_half("KOI8-R", koi8));
    uint32_t unused[128];
    EXPECT_FALSE(term::single_byte_upper_half("EUC-JP", unused));  // not single-byte
    EXPECT_FALSE(term::single_byte_upper_half("no such set", unused));
    term::KeyDecoder decoder;
    decoder.set_upper_half(latin1);
    // é, ü, ñ, ½ are code page 437's 82h, 81h, A4h, ABh; ø is not there.
    EXPECT_EQ(describe(decode(decoder,
                              "\xe9\xfc\xf1\xbd\xf8"
                              "a")),
              words({0x0082, 0x0081, 0x00A4, 0x00AB}) + "refused " + words({0x1E61}));
    decoder.set_upper_half(koi8);
    EXPECT_EQ(describe(decode(decoder, "\x80\xc1")), words({0x00C4}) + "refused ");
}

TEST(KeyDecoder, CtermNamesItselfAndItsFreeFontSlot) {
    term::KeyDecoder decoder;
    EXPECT_EQ(describe(decode(decoder, "\x1b[=67;84;101;114;109;1;332c")), "cterm ");
    EXPECT_EQ(describe(decode(decoder, "\x1b[=1;46;99;0;0;0;0n")), "free font 46 ");
    // Other terminals' answers of the same shape are not CTerm's.
    EXPECT_EQ(describe(decode(decoder, "\x1b[=0c")), "attributes ");
    EXPECT_EQ(describe(decode(decoder, "\x1b[=2;7n")), "");
}

TEST(KeyDecoder, BbsClientTypesInCodePage437) {
    term::KeyDecoder decoder;
    decoder.set_code_page_437(true);
    // é and the block are single bytes; an arrow key is still a sequence.
    EXPECT_EQ(describe(decode(decoder, "\x82\xdb\x1b[Ax\r")),
              words({0x0082, 0x00DB, pc::key::kUp, pc::key_for_char('x'), pc::key::kEnter}));
}

}  // namespace
