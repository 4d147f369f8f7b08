#include "platform/pc/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(Cp437, EveryCodeHasItsOwnCharacterAndComesBack) {
    std::set<char32_t> seen;
    for (int code = 0; code < 256; ++code) {
        const char32_t ch = pc::cp437_to_unicode(static_cast<uint8_t>(code));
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
    for (const Case& c : cases) {
        EXPECT_EQ(static_cast<uint32_t>(pc::cp437_to_unicode(c.code)), static_cast<uint32_t>(c.ch))
            << "code " << int{c.code};
    }
}

// What goes to the terminal: never a control character, and blanks for the
// two codes that have no glyph.
TEST(Cp437, TerminalBytesAreNeverControls) {
    for (int code = 0; code < 256; ++code) {
        char out[3];
        const int n = pc::cp437_utf8(static_cast<uint8_t>(code), out);
        ASSERT_GE(n, 1);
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

TEST(Cp437, LookAlikesTypeTheSameCode) {
    uint8_t code = 0;
    ASSERT_TRUE(pc::unicode_to_cp437(U'β', code));
    EXPECT_EQ(code, 225);
    EXPECT_FALSE(pc::unicode_to_cp437(U'€', code));
    EXPECT_FALSE(pc::unicode_to_cp437(U'日', code));
}

}  // namespace
