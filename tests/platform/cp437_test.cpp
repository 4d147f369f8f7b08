/*
 * Checks the conversions between code page 437 and Unicode in both directions, the bytes sent to a
 * terminal, and the UTF-8 decoder. The code page tests call plain functions, going through all 256
 * codes where a rule must hold for each and through chosen characters elsewhere. The decoder is
 * stateful: it takes one byte at a time, and its code point is read only after a step that says
 * done.
 */
#include "platform/pc/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(Cp437, EveryCodeHasItsOwnCharacterAndComesBack) {
    std::set<char32_t> seen;
    for (int code = 0; code < 256; ++code) {
        const char32_t ch = pc::cp437_to_unicode(static_cast<uint8_t>(code));
        // insert reports false for a character already in the set, so two codes sharing one
        // character fail here, even if the way back happened to work for one of them.
        EXPECT_TRUE(seen.insert(ch).second) << "code " << code << " repeats a character";
        uint8_t back = 0;
        ASSERT_TRUE(pc::unicode_to_cp437(ch, back)) << "code " << code;
        EXPECT_EQ(back, code);
    }
}

TEST(Cp437, ControlCodesShowAsTheAdaptersGlyphs) {
    struct Case {
        uint8_t code;
        char32_t ch;
    };
    const Case cases[] = {{1, U'☺'},   {2, U'☻'},   {3, U'♥'},   {7, U'•'},   {8, U'◘'},
                          {10, U'◙'},  {13, U'♪'},  {27, U'←'},  {31, U'▼'},  {127, U'⌂'},
                          {176, U'░'}, {219, U'█'}, {223, U'▀'}, {254, U'■'}, {255, U'\u00A0'}};
    // Both sides are compared as numbers, so a mismatch is reported as code point values.
    for (const Case& c : cases) {
        EXPECT_EQ(static_cast<uint32_t>(pc::cp437_to_unicode(c.code)), static_cast<uint32_t>(c.ch))
            << "code " << int{c.code};
    }
}

// What goes to the terminal: never a control character, and blanks for the
// two codes that have no glyph.
TEST(Cp437, TerminalBytesAreNeverControls) {
    for (int code = 0; code < 256; ++code) {
        // The result is not treated as a C string: the returned count gives its length. Three
        // bytes are enough for the block characters, such as code 178, which becomes E2 96 93.
        char out[3];
        const int n = pc::cp437_utf8(static_cast<uint8_t>(code), out);
        ASSERT_GE(n, 1);
        // Plain char may be signed, and a lead byte such as 0xE2 would then be negative and fail
        // the comparison with 0x20.
        const auto first = static_cast<unsigned char>(out[0]);
        EXPECT_TRUE(first >= 0x20 && first != 0x7F) << "code " << code;
        if (code == 0 || code == 255) {
            EXPECT_EQ(std::string(out, n), " ");
        }
    }
    char out[3];
    EXPECT_EQ(std::string(out, pc::cp437_utf8(178, out)), "▓");
    EXPECT_EQ(std::string(out, pc::cp437_utf8(130, out)), "é");
}

// More than one character may lead to a code, so the way in is wider than the way out: beta gives
// 225, the place code page 437 tables usually give to the sharp s. A character without a
// counterpart returns false instead of a substitute.
TEST(Cp437, LookAlikesTypeTheSameCode) {
    uint8_t code = 0;
    ASSERT_TRUE(pc::unicode_to_cp437(U'β', code));
    EXPECT_EQ(code, 225);
    EXPECT_FALSE(pc::unicode_to_cp437(U'€', code));
    EXPECT_FALSE(pc::unicode_to_cp437(U'日', code));
}

// Each input fed whole: the characters it gives, and how its last byte ends
// ("more", "done", "malformed", "cut short").
TEST(Utf8Decoder, TakesOnlyShortestFormsOfRealCodePoints) {
    struct Case {
        const char* bytes;
        std::u32string characters;
        const char* last;
    };
    const Case cases[] = {
        {"A", U"A", "done"},
        {"\xC3\xA9", U"é", "done"},
        {"\xE2\x96\x93", U"▓", "done"},
        {"\xF0\x9F\x98\x80", U"\U0001F600", "done"},
        {"\xF4\x8F\xBF\xBF", U"\U0010FFFF", "done"},
        {"\xE2\x96", U"", "more"},
        {"\xC0\x80", U"", "malformed"},          // overlong NUL
        {"\xE0\x80\xA9", U"", "malformed"},      // overlong ')'
        {"\xED\xA0\x80", U"", "malformed"},      // a surrogate
        {"\xF4\x90\x80\x80", U"", "malformed"},  // past U+10FFFF
        {"\xF5", U"", "malformed"},
        {"\x80", U"", "malformed"},  // a stray continuation
        {"\xC3"
         "A",
         U"", "cut short"},  // 'A' then begins anew
    };
    for (const Case& c : cases) {
        pc::Utf8Decoder decoder;
        std::u32string characters;
        std::string last;
        // The loop ends at the NUL, so no case can contain a zero byte. Only the outcome of the
        // final byte is kept, so a malformed case does not tell which byte was refused first.
        for (const char* p = c.bytes; *p != '\0'; ++p) {
            switch (decoder.feed(static_cast<uint8_t>(*p))) {
                case pc::Utf8Decoder::Step::more:
                    last = "more";
                    break;
                case pc::Utf8Decoder::Step::done:
                    // The code point is collected at this step alone. For E2 96 93 that is 0x2000
                    // + 0x580 + 0x13 = 0x2593.
                    characters += decoder.code_point();
                    last = "done";
                    break;
                case pc::Utf8Decoder::Step::malformed:
                    last = "malformed";
                    break;
                case pc::Utf8Decoder::Step::cut_short:
                    last = "cut short";
                    break;
            }
        }
        EXPECT_EQ(characters, c.characters) << c.bytes;
        EXPECT_EQ(last, c.last) << c.bytes;
        // The decoder may be inside a character only after "more". A malformed or cut-short
        // sequence must leave nothing behind that would affect the next byte.
        EXPECT_EQ(decoder.inside(), last == "more") << c.bytes;
    }
}

}  // namespace
