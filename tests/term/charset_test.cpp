/*
 * Checks how a terminal's character set is settled, from tables of inputs and expected results.
 * The locale variables are first reduced to a verdict on the locale, and an option's text to a
 * choice. Both then count as facts beside the terminal's name and its device attributes, from
 * which UTF-8, code page 437 or a wait is chosen. The tests pass these inputs as arguments and
 * share no state, so they can run in any order.
 */
#include "platform/link/charset.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using term::Attributes;
using term::Charset;
using term::CharsetChoice;
using term::LocaleCharset;

// The first variable that is neither null nor empty decides alone, by the codeset after its dot
// and before any @: de_DE.UTF-8@euro gives utf8. A bare C or POSIX gives unknown, which leaves the
// matter open, while en_US without a codeset gives other, which counts against UTF-8 in the choice
// below. So an LC_ALL of C hides the UTF-8 named by the two variables after it.
TEST(Charset, LocaleNamesTheirCodeset) {
    const struct {
        const char *lc_all, *lc_ctype, *lang;
        LocaleCharset expected;
    } kCases[] = {
        {nullptr, nullptr, nullptr, LocaleCharset::unknown},
        {"", "", "", LocaleCharset::unknown},
        {nullptr, nullptr, "C", LocaleCharset::unknown},
        {nullptr, nullptr, "POSIX", LocaleCharset::unknown},
        {nullptr, nullptr, "C.UTF-8", LocaleCharset::utf8},
        {nullptr, nullptr, "en_GB.utf8", LocaleCharset::utf8},
        {nullptr, nullptr, "de_DE.UTF-8@euro", LocaleCharset::utf8},
        {nullptr, nullptr, "en_US.ISO-8859-1", LocaleCharset::other},
        {nullptr, nullptr, "en_US", LocaleCharset::other},
        {nullptr, nullptr, "en_US.UTF-16", LocaleCharset::other},
        // LC_ALL over LC_CTYPE over LANG, an empty one skipped.
        {"C", "en_US.UTF-8", "en_US.UTF-8", LocaleCharset::unknown},
        {"", "en_US.ISO-8859-15", "en_US.UTF-8", LocaleCharset::other},
        {nullptr, "", "fr_FR.UTF-8", LocaleCharset::utf8},
    };
    for (const auto& c : kCases) {
        // The dash marks a null variable in a failure message, where an empty one prints nothing.
        EXPECT_EQ(term::locale_charset(c.lc_all, c.lc_ctype, c.lang), c.expected)
            << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_ctype ? c.lc_ctype : "-") << " "
            << (c.lang ? c.lang : "-");
    }
}

// What each terminal gets from zarnreq (the environment counts, UTF-8 when
// nothing tells) and from the door (with a caller only the answers count;
// code page 437 when nothing tells); nullopt: the first frame waits for the
// device attributes.
TEST(Charset, ChoiceFollowsWhatTheTerminalSays) {
    // Waiting depends on the fallback too: an xterm with locale and attributes unknown waits when
    // the fallback is UTF-8, since CTerm's attributes would turn it to code page 437, but gets
    // code page 437 at once when that is the fallback.
    constexpr std::optional<Charset> kWait = std::nullopt;
    const struct {
        const char* what;
        CharsetChoice option;
        bool environment_counts;
        const char* term;
        LocaleCharset locale;
        Attributes attributes;
        Charset fallback;
        std::optional<Charset> expected;
    } kCases[] = {
        {"xterm in a UTF-8 locale", CharsetChoice::automatic, true, "xterm-256color",
         LocaleCharset::utf8, Attributes::unknown, Charset::utf8, Charset::utf8},
        {"SyncTERM by its TERM", CharsetChoice::automatic, true, "syncterm", LocaleCharset::utf8,
         Attributes::unknown, Charset::utf8, Charset::cp437},
        {"a Latin-1 locale", CharsetChoice::automatic, true, "xterm", LocaleCharset::other,
         Attributes::unknown, Charset::utf8, Charset::cp437},
        {"CTerm's attributes in a UTF-8 locale", CharsetChoice::automatic, true, "xterm",
         LocaleCharset::utf8, Attributes::cterm, Charset::utf8, Charset::cp437},
        {"C locale: the attributes decide, still to come", CharsetChoice::automatic, true, "xterm",
         LocaleCharset::unknown, Attributes::unknown, Charset::utf8, kWait},
        {"C locale, CTerm's attributes", CharsetChoice::automatic, true, "xterm",
         LocaleCharset::unknown, Attributes::cterm, Charset::utf8, Charset::cp437},
        {"C locale, another terminal's attributes", CharsetChoice::automatic, true, "xterm",
         LocaleCharset::unknown, Attributes::other, Charset::utf8, Charset::utf8},
        {"no TERM, no locale, no answer yet", CharsetChoice::automatic, true, nullptr,
         LocaleCharset::unknown, Attributes::unknown, Charset::utf8, kWait},
        {"--charset utf8 for SyncTERM", CharsetChoice::utf8, true, "syncterm", LocaleCharset::other,
         Attributes::cterm, Charset::utf8, Charset::utf8},
        {"--charset cp437 in a UTF-8 xterm", CharsetChoice::cp437, true, "xterm",
         LocaleCharset::utf8, Attributes::other, Charset::utf8, Charset::cp437},
        {"door, its sysop's UTF-8 terminal", CharsetChoice::automatic, true, "xterm",
         LocaleCharset::utf8, Attributes::unknown, Charset::cp437, Charset::utf8},
        {"door, its sysop's terminal in a C locale", CharsetChoice::automatic, true, "xterm",
         LocaleCharset::unknown, Attributes::unknown, Charset::cp437, Charset::cp437},
        {"door, a caller under a UTF-8 board", CharsetChoice::automatic, false, "xterm",
         LocaleCharset::utf8, Attributes::other, Charset::cp437, Charset::cp437},
        {"door, a caller whose client is CTerm", CharsetChoice::automatic, false, "xterm",
         LocaleCharset::utf8, Attributes::cterm, Charset::cp437, Charset::cp437},
        {"door, a caller, --charset utf8", CharsetChoice::utf8, false, nullptr,
         LocaleCharset::unknown, Attributes::unknown, Charset::cp437, Charset::utf8},
    };
    // The rows pin which fact outranks which. An explicit option wins over everything: utf8 holds
    // for SyncTERM although TERM, locale and attributes all point the other way. Next, CTerm's
    // attributes or the syncterm TERM beat a UTF-8 locale. With environment_counts false the
    // locale is passed over, so the caller under a UTF-8 board still gets code page 437.
    for (const auto& c : kCases) {
        // Built anew for each row, so no fact carries over from the row before.
        term::CharsetFacts facts;
        facts.option = c.option;
        facts.environment_counts = c.environment_counts;
        facts.term = c.term;
        facts.locale = c.locale;
        facts.attributes = c.attributes;
        facts.fallback = c.fallback;
        EXPECT_EQ(term::choose_charset(facts), c.expected) << c.what;
    }
}

TEST(Charset, OptionTakesItsThreeNames) {
    // Each accepted name must change the value left by the one before, so a parser that returned
    // true without storing anything would fail. That is why auto comes last: choice already starts
    // as automatic.
    CharsetChoice choice = CharsetChoice::automatic;
    EXPECT_TRUE(term::parse_charset_choice("cp437", choice));
    EXPECT_EQ(choice, CharsetChoice::cp437);
    EXPECT_TRUE(term::parse_charset_choice("utf8", choice));
    EXPECT_EQ(choice, CharsetChoice::utf8);
    EXPECT_TRUE(term::parse_charset_choice("auto", choice));
    EXPECT_EQ(choice, CharsetChoice::automatic);
    // Names must match exactly, so UTF-8 is refused where utf8 is taken. Only the return value is
    // checked here, not what choice holds after a refusal.
    for (const char* wrong : {"", "UTF-8", "437", "latin1"}) {
        EXPECT_FALSE(term::parse_charset_choice(wrong, choice)) << wrong;
    }
}

}  // namespace
