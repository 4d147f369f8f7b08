/*
 * Runs the console on the simulated adapter and judges it by the standard output and adapter state
 * left when a run ends. Each test fills a sim::Script with keys or a start attribute and hands
 * sim::run a body that calls the console. What only the body can see, such as the cursor, goes out
 * through report, because the checks come after the run. Where cases stand in a table, each gets a
 * run of its own. Columns and rows passed to the console and the helpers count from 1, but the
 * cursor fields of the final state count from 0.
 */
#include "platform/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/pc/keys.h"
#include "platform/pc/vga.h"
#include "platform/sim/sim.h"
#include "tests/support/text_page.h"

namespace {

using test_support::row_text;

// A cell is a character byte followed by its attribute byte, so column 80 of row 25 gives (24 * 80
// + 79) * 2 + 1 = 3999, the last byte of the 4000-byte page. The caller must stay within columns
// 1-80 and rows 1-25, as the index is not checked.
uint8_t attribute_at(const pc::Vga& vga, int column, int row) {
    return vga.text[((row - 1) * 80 + column - 1) * 2 + 1];
}

void report(const std::string& s) {
    host::write_stdout(s.data(), s.size());
}

// Asks the live console, so it has to be called inside a run's body. The attribute is printed in
// decimal: 0x17 appears as 23.
std::string cursor_report() {
    return std::to_string(where_x()) + "," + std::to_string(where_y()) + " " +
           std::to_string(current_attribute());
}

struct WriteCase {
    const char* name;
    uint8_t column, row;
    std::vector<uint8_t> chars;
    const char* cursor_after;  // "x,y attribute"
};

TEST(Console, WriteCharControlsWrapAndScroll) {
    const WriteCase cases[] = {
        {"plain", 1, 1, {'A'}, "2,1 23"},
        {"wraps past column 80", 80, 1, {'A'}, "1,2 23"},
        {"carriage return", 5, 3, {13}, "1,3 23"},
        {"line feed keeps the column", 5, 3, {10}, "5,4 23"},
        {"backspace", 5, 3, {8}, "4,3 23"},
        {"backspace stops at column 1", 1, 3, {8, 8}, "1,3 23"},
        {"line feed on the last row scrolls", 5, 25, {10}, "5,25 23"},
        {"last cell scrolls", 80, 25, {'Z'}, "1,25 23"},
    };
    for (const WriteCase& c : cases) {
        sim::Script script;
        script.start_attribute = 0x17;
        const sim::Result r = sim::run(script, [&] {
            console_startup();
            goto_xy(1, 25);
            write_char('q');  // marks the last row, to see it scroll
            goto_xy(c.column, c.row);
            for (uint8_t ch : c.chars) write_char(ch);
            report(cursor_report());
        });
        EXPECT_EQ(r.stdout_bytes, c.cursor_after) << c.name;
        // In this table the page scrolls for a line feed on row 25 or a character written in its
        // column 80. The mark must then be on row 24, above a blank row in the current attribute;
        // in the other cases it must still be on row 25.
        const bool scrolled = c.row == 25 && (c.chars[0] == 10 || c.column == 80);
        EXPECT_EQ(row_text(r.final_state, scrolled ? 24 : 25, 1, 1), "q") << c.name;
        if (scrolled) {
            EXPECT_EQ(row_text(r.final_state, 25), std::string(80, ' ')) << c.name;
            EXPECT_EQ(attribute_at(r.final_state, 40, 25), 0x17) << c.name;
        }
    }
}

// The start attribute 0x9E loses its blink bit and becomes 0x1E, reported as 30. Colour 11 keeps
// background 1, giving 0x1B or 27. Colour 20 is 16 + 4, so blink (0x80), background (0x10) and
// colour 4 make 0x94 or 148. Codes 7 and 26 must land on the page as characters.
TEST(Console, DrawsOtherControlCodesAndFollowsTheColourRule) {
    sim::Script script;
    script.start_attribute = 0x9E;  // blink set: the console starts without it
    const sim::Result r = sim::run(script, [] {
        console_startup();
        report(std::to_string(current_attribute()) + " ");
        text_color(11);
        write_char(7);
        report(std::to_string(current_attribute()) + " ");
        text_color(20);  // above 15: colour 4 with blink
        write_char(26);
        report(std::to_string(current_attribute()) + " ");
        // These three positions lie outside the page by column, by row and by column again. Each
        // must be ignored whole, leaving the cursor at 3,1 where the two drawn characters put it.
        goto_xy(81, 1);
        goto_xy(1, 26);
        goto_xy(0, 3);
        report(cursor_report());
    });
    EXPECT_EQ(r.stdout_bytes, "30 27 148 3,1 148");
    EXPECT_EQ(r.final_state.text[0], 7);
    EXPECT_EQ(r.final_state.text[1], 0x1B);
    EXPECT_EQ(r.final_state.text[2], 26);
    EXPECT_EQ(r.final_state.text[3], 0x94);
}

// Neither line reaches the last cell, so its attribute shows what clear_screen filled the page
// with: 0x1B, the colour set just before the call, not the 0x1F of the start.
TEST(Console, WriteLineAndClearScreen) {
    sim::Script script;
    script.start_attribute = 0x1F;
    const sim::Result r = sim::run(script, [] {
        console_startup();
        text_color(11);
        clear_screen();
        write_line("one");
        write_line("two");
        report(cursor_report());
    });
    EXPECT_EQ(r.stdout_bytes, "1,3 27");
    EXPECT_EQ(row_text(r.final_state, 1, 1, 4), "one ");
    EXPECT_EQ(row_text(r.final_state, 2, 1, 4), "two ");
    EXPECT_EQ(attribute_at(r.final_state, 80, 25), 0x1B);
}

struct LineCase {
    const char* name;
    std::vector<std::vector<uint16_t>> lines;  // keys of successive read_line calls
    const char* stored;                        // what the last call stored
};

// Control characters go through the same conversion as letters, so "\r" stands for Enter and
// "\x1b" for Escape.
std::vector<uint16_t> typed(const std::string& s) {
    std::vector<uint16_t> words;
    for (char c : s) words.push_back(pc::key_for_char(static_cast<uint8_t>(c)));
    return words;
}

// The left operand is taken by value, so it can be extended and returned without changing the
// caller's vector.
std::vector<uint16_t> operator+(std::vector<uint16_t> a, const std::vector<uint16_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<uint16_t> kEnterKey = {pc::key::kEnter};

// Ctrl-D ("\x04") recalls one character and Ctrl-F ("\x06") the rest, starting at the position
// already typed to: after "hello", typing "HE" and Ctrl-F gives "HEllo". Recall stops at the
// stored line end, so "xyz" typed after "abcdef" does not bring back "def". Erasing empties the
// line but leaves its characters to be recalled, as "123456" shows.
TEST(Console, ReadLineEditingKeysAndRecall) {
    const LineCase cases[] = {
        {"plain", {typed("abc\r")}, "abc"},
        {"backspace and ctrl-s erase one",
         {typed("abx\b\x13"
                "c\r")},
         "ac"},
        {"escape and ctrl-a erase all",
         {typed("abc\x1b"
                "de\x01"
                "f\r")},
         "f"},
        {"ignored controls", {typed("a\x1a\x02\x05\x7f") + typed("b\r")}, "b"},
        {"extended keys add nothing",
         {typed("a") + std::vector<uint16_t>{pc::key::kLeft, pc::key::kF1} + typed("b\r")},
         "ab"},
        {"blanks at both ends stay", {typed("  x  \r")}, "  x  "},
        {"nothing to recall at first", {typed("\x04\x06z\r")}, "z"},
        {"recall all of the previous line", {typed("hello\r"), typed("\x06\r")}, "hello"},
        {"recall one at a time", {typed("hello\r"), typed("\x04\x04\r")}, "he"},
        {"recall continues after typed characters", {typed("hello\r"), typed("HE\x06\r")}, "HEllo"},
        {"recall stops at the line end",
         {typed("abcdef\r"), typed("xyz\r"), typed("\x06\r")},
         "xyz"},
        {"recall reaches an erased longer edit",
         {typed("ab\r"), typed("123456\x1b\x06\r")},
         "123456"},
        {"recall limit is the previous line with its line end",
         {typed("abcdefgh\r"), typed("xy\r"), typed("\x1b\x06\r")},
         "xy"},
    };
    for (const LineCase& c : cases) {
        sim::Script script;
        // The keys of all the lines are queued before the run starts, so every line needs its own
        // "\r" for the reads to stay in step.
        for (const auto& line : c.lines) {
            for (uint16_t w : line) script.keys.push_back(sim::key(w));
        }
        const sim::Result r = sim::run(script, [&] {
            console_startup();
            Text80 text{};
            // Every read stores into the same variable, and only the last result is reported.
            // Earlier lines matter through what they leave to recall.
            for (size_t i = 0; i < c.lines.size(); ++i) read_line(text);
            report(std::string(text.chars, text.length));
        });
        EXPECT_EQ(r.stdout_bytes, c.stored) << c.name;
    }
}

TEST(Console, ReadLineEchoesErasesAndLimits) {
    sim::Script script;
    std::string keys = std::string(130, 'k');
    // A first letter unlike the rest shows that the start of the long line is kept and its end
    // refused.
    keys[0] = 'a';
    sim::type(script.keys, "abc\b\n" + keys + "\n");
    const sim::Result r = sim::run(script, [] {
        console_startup();
        goto_xy(5, 2);
        Text80 text{};
        read_line(text);
        report(cursor_report() + " ");
        read_line(text);
        report(std::to_string(text.length) + " " + cursor_report());
    });
    // Enter moves to column 1 of the next row; the erased "c" is a blank.
    EXPECT_EQ(r.stdout_bytes.substr(0, 9), "1,3 7 80 ");
    EXPECT_EQ(row_text(r.final_state, 2, 5, 8), "ab  ");
    // 126 characters are echoed (a row and a half), the rest is refused.
    EXPECT_EQ(row_text(r.final_state, 3), "a" + std::string(79, 'k'));
    // 126 echoed characters fill row 3 with 80 and leave 46 on row 4, so Enter goes to row 5. The
    // stored text is still cut to the 80 that Text80 holds.
    EXPECT_EQ(row_text(r.final_state, 4), std::string(46, 'k') + std::string(34, ' '));
    EXPECT_EQ(r.stdout_bytes.substr(9), "1,5 7");
}

// An extended key takes two reads, 0 and then its scan code, so three keys need five reads: F1
// gives 0 and 59, 'a' gives 97, Up gives 0 and 72. Between the two halves of F1, key_pressed must
// already report the waiting one.
TEST(Console, ReadKeyGivesExtendedKeysInTwoParts) {
    sim::Script script;
    script.keys = {sim::key(pc::key::kF1), sim::key(pc::key_for_char('a')), sim::key(pc::key::kUp)};
    const sim::Result r = sim::run(script, [] {
        std::string s;
        for (int i = 0; i < 5; ++i) {
            s += std::to_string(read_key()) + " ";
            if (i == 0) s += std::to_string(key_pressed()) + " ";
        }
        report(s);
    });
    EXPECT_EQ(r.stdout_bytes, "0 1 59 97 0 72 ");
}

// A break must print "^C" at the cursor and end the run with status 255. The report after the body
// is then never reached, which is why standard output has to be empty.
TEST(Console, CtrlBreakEndsAtTheNextReadOrWrite) {
    struct BreakCase {
        const char* name;
        std::vector<sim::ScriptedKey> keys;
        std::function<void()> body;
        const char* row;  // row 10 afterwards
    };
    const uint16_t a = pc::key_for_char('a');
    const BreakCase cases[] = {
        {"at a key read", {sim::ctrl_break()}, [] { read_key(); }, "^C "},
        {"at a write",
         {sim::ctrl_break_at(0)},
         [] {
             // The delay lets the break arrive before the write, so "^C" takes the place of the x.
             delay_ms(100);
             write_char('x');
         },
         "^C "},
        {"within a line read",
         {sim::key(a), sim::ctrl_break_at(50 * sim::kMs)},
         [] {
             Text80 t{};
             read_line(t);
         },
         "a^C"},
        {"before a pending scan code",
         {sim::key(pc::key::kF1), sim::ctrl_break_at(50 * sim::kMs)},
         [] {
             // This read returns the 0 of F1 and leaves its scan code pending. The break arrives
             // during the delay and must win over that code at the next read.
             read_key();
             delay_ms(100);
             read_key();
         },
         "^C "},
    };
    for (const BreakCase& c : cases) {
        sim::Script script;
        script.keys = c.keys;
        const sim::Result r = sim::run(script, [&] {
            console_startup();
            goto_xy(1, 10);
            c.body();
            report("not ended");
        });
        EXPECT_EQ(r.exit_status, 255) << c.name;
        EXPECT_EQ(r.stdout_bytes, "") << c.name;
        EXPECT_EQ(row_text(r.final_state, 10, 1, 3), c.row) << c.name;
        // The line end after "^C" leaves the cursor at the start of row 11.
        EXPECT_EQ(r.final_state.cursor_row, 10) << c.name;
    }
}

}  // namespace
