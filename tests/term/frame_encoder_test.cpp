#include "platform/link/frame_encoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/pc/cp437.h"
#include "platform/pc/keys.h"
#include "platform/sim/sim.h"
#include "screen_check.h"
#include "tests/support/run_folder.h"
#include "tests/support/sequence_check.h"
#include "virtual_terminal.h"

namespace {

// What the terminal front end sends before its first frame that matters to
// how frames land: no autowrap.
constexpr std::string_view kNoAutowrap = "\x1b[?7l";

pc::Vga mode3() {
    pc::set_mode3();
    return pc::vga;
}

void put_text(pc::Vga& vga, int column, int row, std::string_view text, uint8_t attribute) {
    for (const char c : text) {
        const int offset = (row * pc::kColumns + column++) * 2;
        vga.text[offset] = static_cast<uint8_t>(c);
        vga.text[offset + 1] = attribute;
    }
}

// An encoder with the terminal it draws on.
struct Drawing {
    explicit Drawing(term::ColourDepth depth = term::ColourDepth::direct, bool narrow = true) {
        encoder->set_colour_depth(depth);
        encoder->set_ambiguous_narrow(narrow);
        terminal.feed(kNoAutowrap);
        indexed = depth == term::ColourDepth::indexed;
    }

    // Encodes frame `frame` of `vga`, draws it and returns the bytes.
    std::string draw(const pc::Vga& vga, uint64_t frame = 0) {
        test_support::resolve_screen(vga, frame, screen);
        const size_t n = encoder->encode(vga, frame);
        std::string bytes(encoder->bytes(), n);
        terminal.feed(bytes);
        return bytes;
    }

    std::string differences() const { return screen_differences(terminal, screen, indexed); }

    std::unique_ptr<term::FrameEncoder> encoder = std::make_unique<term::FrameEncoder>();
    VirtualTerminal terminal{pc::kRows, pc::kColumns};
    test_support::Screen screen{};
    bool indexed;
};

TEST(FrameEncoder, WritesOnlyTheCellsThatChanged) {
    Drawing d;
    pc::Vga vga = mode3();
    EXPECT_GT(d.draw(vga).size(), 2000u);  // the first frame is drawn whole
    EXPECT_EQ(d.differences(), "");
    EXPECT_EQ(d.draw(vga), "");

    put_text(vga, 10, 5, "Z", 0x1E);
    const std::string one = d.draw(vga);
    EXPECT_NE(one.find('Z'), std::string::npos);
    EXPECT_LT(one.size(), 60u) << testing::PrintToString(one);
    EXPECT_EQ(d.differences(), "");

    // The last cells of the screen: no wrap, no scroll.
    put_text(vga, 79, 23, "x", 0x0A);
    put_text(vga, 79, 24, "y", 0x0C);
    d.draw(vga);
    EXPECT_EQ(d.differences(), "");
}

// A fade changes every colour at every step, but a blank on black is black at
// every level; only the cells whose look changed are written.
TEST(FrameEncoder, FadeWritesNothingForBlanksOnBlack) {
    for (const bool with_text : {false, true}) {
        Drawing d;
        pc::Vga vga = mode3();
        if (with_text) put_text(vga, 20, 12, "fade", 0x0F);
        const pc::Vga full = vga;
        d.draw(vga);
        for (int level = 63; level >= 0; --level) {
            for (int entry = 0; entry < 256; ++entry) {
                for (int c = 0; c < 3; ++c)
                    vga.dac[entry][c] = static_cast<uint8_t>(full.dac[entry][c] * level / 63);
            }
            const std::string bytes = d.draw(vga);
            if (with_text) {
                EXPECT_LT(bytes.size(), 60u) << "level " << level;
            } else {
                EXPECT_EQ(bytes, "") << "level " << level;
            }
            EXPECT_EQ(d.differences(), "") << "level " << level;
        }
    }
}

// With the terminal's palette, cells name the 16 entries and a fade step is
// the 16 entries set to the colours the adapter shows, 8 bits each. PC
// colour n is the entry an ANSI terminal has for it: yellow 14 is 11, blue 1
// is 4.
TEST(FrameEncoder, PaletteFadeStepSetsSixteenEntriesAndNoCell) {
    Drawing d;
    d.encoder->set_palette_path(true);
    pc::Vga vga = mode3();
    put_text(vga, 20, 12, "fade", 0x1E);  // yellow on blue
    const std::string first = d.draw(vga);
    EXPECT_NE(first.find("\x1b]4;11;rgb:ff/ff/55\x1b\\"), std::string::npos);
    EXPECT_NE(first.find("\x1b[93;44mfade"), std::string::npos);
    EXPECT_EQ(d.differences(), "");

    const pc::Vga full = vga;
    for (int entry = 0; entry < 256; ++entry) {
        for (int c = 0; c < 3; ++c)
            vga.dac[entry][c] = static_cast<uint8_t>(full.dac[entry][c] * 32 / 63);
    }
    std::string step = d.draw(vga, 1);
    EXPECT_EQ(d.differences(), "");
    EXPECT_LE(step.size(), 400u);
    // Blue 2A at level 32 is 15, shown as 55; white 3F is 20, shown as 82.
    // Black stays black and is not set again.
    for (const std::string_view entry :
         {"\x1b]4;4;rgb:00/00/55\x1b\\", "\x1b]4;15;rgb:82/82/82\x1b\\"}) {
        const size_t at = step.find(entry);
        ASSERT_NE(at, std::string::npos) << entry;
        step.erase(at, entry.size());
    }
    // Thirteen more entries and nothing else.
    for (int n = 0; n < 13; ++n) {
        ASSERT_EQ(step.rfind("\x1b]4;", 0), 0u) << step;
        step.erase(0, step.find("\x1b\\") + 2);
    }
    EXPECT_EQ(step, "");
    EXPECT_EQ(d.draw(vga, 2), "");  // the same colours again: nothing
}

// The title scroller moves a line of spaced letters one column a frame, so
// every cell of it changes.
TEST(FrameEncoder, ScrolledLineTakesFewBytes) {
    Drawing d;
    pc::Vga vga = mode3();
    const std::string line = "p r e s s  a n y  k e y  t o  c o n t i n u e  . . .   ";
    d.draw(vga);
    for (int shift = 0; shift < 20; ++shift) {
        const std::string shifted = (line.substr(shift) + line.substr(0, shift)).substr(0, 60);
        put_text(vga, 10, 22, shifted, 0x0B);
        const std::string bytes = d.draw(vga);
        if (shift > 0) {
            EXPECT_LE(bytes.size(), 100u) << "shift " << shift;
        }
        EXPECT_EQ(d.differences(), "");
    }
}

TEST(FrameEncoder, NearestXtermColours) {
    struct Case {
        uint32_t rgb;
        uint8_t index;
    };
    const Case cases[] = {
        {0x000000, 16},  {0xFFFFFF, 231}, {0xAA0000, 124}, {0x00AAAA, 37},  {0x808080, 244},
        {0x555555, 240}, {0xFF5555, 203}, {0x5555FF, 63},  {0xAA5500, 130}, {0x080808, 232},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(term::nearest_256(c.rgb), c.index) << std::hex << c.rgb;
    }
    // Exhaustive over a coarse grid: no entry of the cube or ramp is nearer.
    for (uint32_t r = 0; r < 256; r += 17) {
        for (uint32_t g = 0; g < 256; g += 17) {
            for (uint32_t b = 0; b < 256; b += 17) {
                const uint32_t rgb = r << 16 | g << 8 | b;
                const auto distance = [rgb](uint32_t other) {
                    int sum = 0;
                    for (int shift : {16, 8, 0}) {
                        const int v = static_cast<int>(rgb >> shift & 0xFF) -
                                      static_cast<int>(other >> shift & 0xFF);
                        sum += v * v;
                    }
                    return sum;
                };
                const int chosen = distance(xterm_rgb(term::nearest_256(rgb)));
                for (int i = 16; i < 256; ++i) {
                    ASSERT_LE(chosen, distance(xterm_rgb(static_cast<uint8_t>(i))))
                        << std::hex << rgb;
                }
            }
        }
    }
}

TEST(FrameEncoder, IndexedColoursWhenTheTerminalLacksDirectOnes) {
    Drawing d(term::ColourDepth::indexed);
    pc::Vga vga = mode3();
    for (int colour = 0; colour < 16; ++colour) {
        put_text(vga, colour * 2, 3, "ab", static_cast<uint8_t>(colour | ((15 - colour) & 7) << 4));
    }
    const std::string bytes = d.draw(vga);
    EXPECT_EQ(bytes.find(";2;"), std::string::npos);
    EXPECT_NE(bytes.find("38;5;"), std::string::npos);
    EXPECT_EQ(d.differences(), "");
}

TEST(FrameEncoder, CursorShownShapedAndHidden) {
    struct Case {
        uint8_t start, end, column, row;
        bool shown, block;
    };
    const Case cases[] = {
        {13, 14, 0, 0, true, false},  // mode 3's underline
        {0, 15, 10, 4, true, true},   // a full block
        {6, 15, 79, 24, true, true},  // tall, in the last cell
        {14, 15, 3, 3, true, false},   {0x20 | 13, 14, 5, 5, false, false},  // disabled
        {7, 0, 5, 5, false, false},                                          // start below end
        {13, 14, 40, 12, true, false},
    };
    Drawing d;
    pc::Vga vga = mode3();
    bool was_shown = false;
    for (const Case& c : cases) {
        vga.cursor_start_line = c.start;
        vga.cursor_end_line = c.end;
        vga.cursor_column = c.column;
        vga.cursor_row = c.row;
        const std::string bytes = d.draw(vga);
        EXPECT_EQ(d.screen.cursor_shown, c.shown);
        if (c.shown) {
            EXPECT_EQ(d.screen.cursor_block, c.block);
        }
        EXPECT_EQ(d.differences(), "") << "cursor " << int{c.start} << "-" << int{c.end};
        if (was_shown && !c.shown) {
            EXPECT_NE(bytes.find("\x1b[?25l"), std::string::npos);
        }
        was_shown = c.shown;
    }
    EXPECT_EQ(d.draw(vga), "");  // an unchanged cursor costs nothing
}

TEST(FrameEncoder, BlinkingTextShowsHalfTheTime) {
    Drawing d;
    pc::Vga vga = mode3();
    put_text(vga, 0, 0, "blink", 0x8E);
    d.draw(vga, 0);
    EXPECT_EQ(d.terminal.row_text(0), "blink");
    d.draw(vga, 16);
    EXPECT_EQ(d.terminal.row_text(0), "");
    EXPECT_EQ(d.draw(vga, 31), "");
    d.draw(vga, 32);
    EXPECT_EQ(d.terminal.row_text(0), "blink");
    vga.blink_enabled = false;  // bit 7 is then a bright background
    d.draw(vga, 16);
    EXPECT_EQ(d.terminal.row_text(0), "blink");
    EXPECT_EQ(d.differences(), "");
}

TEST(FrameEncoder, SynchronizedOutputWrapsEachFrame) {
    Drawing d;
    d.encoder->set_synchronized_output(true);
    pc::Vga vga = mode3();
    d.draw(vga);
    put_text(vga, 1, 1, "s", 0x07);
    const std::string bytes = d.draw(vga);
    EXPECT_EQ(bytes.rfind("\x1b[?2026h", 0), 0u);
    EXPECT_EQ(bytes.substr(bytes.size() - 8), "\x1b[?2026l");
    EXPECT_EQ(d.draw(vga), "");
}

// After a resize the terminal may show anything; a repaint puts every cell back.
TEST(FrameEncoder, RepaintRestoresAGarbledTerminal) {
    Drawing d;
    pc::Vga vga = mode3();
    put_text(vga, 0, 0, "top left", 0x1F);
    put_text(vga, 70, 24, "bottom end", 0x4E);
    d.draw(vga);
    d.terminal.feed("\x1b[0m\x1b[2J\x1b[5;5Hgarbage\x1b[44m more");
    d.encoder->repaint();
    d.draw(vga);
    EXPECT_EQ(d.differences(), "");
}

// A terminal may give ░▒▓ and other glyphs two columns; until it is known not
// to, each is followed by an explicit position before the next cell.
TEST(FrameEncoder, PositionsAfterGlyphsOfAmbiguousWidth) {
    for (const bool narrow : {false, true}) {
        Drawing d(term::ColourDepth::direct, narrow);
        pc::Vga vga = mode3();
        const uint8_t art[] = {176, 177, 178, 220, 223, 254, 'a', 205, 186, 224, 'b', 3, 130};
        for (int row = 0; row < 4; ++row) {
            for (size_t i = 0; i < sizeof art; ++i) {
                const int offset = (row * pc::kColumns + static_cast<int>(i) + row) * 2;
                vga.text[offset] = art[i];
                vga.text[offset + 1] = static_cast<uint8_t>(0x17 + row);
            }
        }
        const std::string bytes = d.draw(vga);
        EXPECT_EQ(d.differences(), "");
        int unpositioned = 0;
        for (int code = 1; code < 256; ++code) {
            if (!term::width_may_be_ambiguous(static_cast<uint8_t>(code))) continue;
            char glyph[3];
            const std::string g(glyph, pc::cp437_utf8(static_cast<uint8_t>(code), glyph));
            for (size_t at = bytes.find(g); at != std::string::npos; at = bytes.find(g, at + 1)) {
                const std::string_view after = std::string_view(bytes).substr(at + g.size());
                const size_t end = after.find_first_of("GH?", 0);
                const bool positioned = after.empty() || after[0] == '\r' ||
                                        (after[0] == '\x1b' && end != std::string::npos &&
                                         after.substr(0, end).find_first_not_of(
                                             "\x1b[0123456789;") == std::string::npos);
                unpositioned += !positioned;
            }
        }
        if (narrow) {
            EXPECT_GT(unpositioned, 0);
        } else {
            EXPECT_EQ(unpositioned, 0);
        }
    }
}

TEST(FrameEncoder, NoticeForASmallTerminalThenARepaint) {
    Drawing d;
    d.terminal.resize(10, 40);
    pc::Vga vga = mode3();
    put_text(vga, 0, 0, "the picture", 0x0E);
    d.draw(vga);
    const size_t notice = d.encoder->encode_notice(40, 10);  // before bytes(), which it moves
    d.terminal.feed(std::string_view(d.encoder->bytes(), notice));
    std::string words;
    for (int row = 0; row < 10; ++row) {
        const std::string text = d.terminal.row_text(row);
        if (!text.empty()) words += (words.empty() ? "" : " ") + text;
    }
    EXPECT_EQ(words,
              "zarnreq needs a terminal of at least 80 x 24 characters; this one is 40 x 10. "
              "Please make it larger.");
    EXPECT_FALSE(d.terminal.cursor_visible());
    d.terminal.resize(25, 80);
    d.draw(vga);
    EXPECT_EQ(d.differences(), "");
}

// A full block is sent as a blank on the block's colour, so that no font can
// show seams of the background between blocks.
TEST(FrameEncoder, FullBlockIsABlankOnItsColour) {
    Drawing d;
    pc::Vga vga = mode3();
    put_text(vga, 0, 3, "\xDB\xDB\xDB\xDB", 0x0B);
    put_text(vga, 4, 3, "\xDB\xDB", 0x1E);
    put_text(vga, 6, 3, "\xB2\xDB", 0x19);
    const std::string bytes = d.draw(vga);
    EXPECT_EQ(bytes.find("\xE2\x96\x88"), std::string::npos) << "a full block was sent";
    EXPECT_EQ(d.differences(), "");
    // The second frame, with the pen already in the blocks' colours, too.
    put_text(vga, 0, 4, "\xDB \xDB", 0x0B);
    EXPECT_EQ(d.draw(vga).find("\xE2\x96\x88"), std::string::npos);
    EXPECT_EQ(d.differences(), "");
}

// In a larger terminal the screen stands in the middle, with black around it
// whatever the terminal's own background; on 24 rows, the 24 rows asked for.
TEST(FrameEncoder, PlacedInTheTerminalItHas) {
    struct Case {
        const char* name;
        int columns, rows, top_row;
        Placement at;
    };
    const Case cases[] = {
        {"exactly 80 x 25", 80, 25, 0, {0, 0, 0, 25}},
        {"larger: centred", 101, 31, 0, {10, 3, 0, 25}},
        {"wider only", 120, 25, 0, {20, 0, 0, 25}},
        {"24 rows from the first", 80, 24, 0, {0, 0, 0, 24}},
        {"24 rows from the second", 90, 24, 1, {5, 0, 1, 24}},
    };
    for (const Case& c : cases) {
        for (const bool indexed : {false, true}) {
            Drawing d(indexed ? term::ColourDepth::indexed : term::ColourDepth::direct);
            d.terminal.resize(c.rows, c.columns);
            d.terminal.feed("\x1b[47m\x1b[2J\x1b[0m");  // a terminal with a light background
            d.encoder->set_terminal_size(c.columns, c.rows);
            pc::Vga vga = mode3();
            put_text(vga, 0, 0, "top row", 0x1F);
            put_text(vga, 72, 24, "last row", 0x4E);
            vga.cursor_column = 5;
            vga.cursor_row = c.top_row == 1 ? 0 : 24;  // on a row that may not show
            vga.cursor_start_line = 13;
            vga.cursor_end_line = 14;
            test_support::resolve_screen(vga, 0, d.screen);
            const size_t length = d.encoder->encode(vga, 0, c.top_row);  // before bytes()
            const std::string bytes(d.encoder->bytes(), length);
            d.terminal.feed(bytes);
            EXPECT_EQ(screen_differences(d.terminal, d.screen, indexed, c.at), "") << c.name;
            const uint32_t black = indexed ? VirtualTerminal::kIndexed | 16 : 0x000000;
            for (int row = 0; row < c.rows; ++row) {
                for (int column = 0; column < c.columns; ++column) {
                    const bool on_screen = column >= c.at.left && column < c.at.left + 80 &&
                                           row >= c.at.top && row < c.at.top + c.at.rows;
                    if (on_screen) continue;
                    ASSERT_EQ(d.terminal.background(row, column), black)
                        << c.name << ": column " << column << ", row " << row;
                }
            }
            // A change: the next frame lands in the same place.
            put_text(vga, 40, 12, "moved on", 0x0A);
            test_support::resolve_screen(vga, 1, d.screen);
            const size_t next = d.encoder->encode(vga, 1, c.top_row);
            d.terminal.feed(std::string(d.encoder->bytes(), next));
            EXPECT_EQ(screen_differences(d.terminal, d.screen, indexed, c.at), "") << c.name;
        }
    }
}

// A terminal, or a caller, may say it is of any size: beyond the bound the
// screen stands where it would in a terminal of the bound, and every
// position written stays a number of four digits.
TEST(FrameEncoder, SizesBeyondTheBoundKeepEveryPositionInIt) {
    const struct {
        int columns, rows;
        const char* first_cell;  // where the full frame starts
    } cases[] = {
        {2000, 2000, "\x1b[988;961H"},
        {30000, 30000, "\x1b[988;961H"},
        {65535, 25, "\x1b[1;961H"},
        {80, 65535, "\x1b[988H"},
    };
    for (const auto& c : cases) {
        for (const bool ansi_bbs : {false, true}) {
            const auto owner = std::make_unique<term::FrameEncoder>();  // too large for the stack
            term::FrameEncoder& encoder = *owner;
            encoder.set_dialect(ansi_bbs ? term::kAnsiBbsDialect : term::kTerminalDialect);
            encoder.set_terminal_size(c.columns, c.rows);
            pc::Vga vga = mode3();
            for (int row = 0; row < pc::kRows; row += 3) put_text(vga, 70, row, "far right", 0x1E);
            vga.cursor_column = 79;
            vga.cursor_row = 24;
            vga.cursor_start_line = 13;
            vga.cursor_end_line = 14;
            const std::string label = std::to_string(c.columns) + " x " + std::to_string(c.rows) +
                                      (ansi_bbs ? ", ANSI-BBS" : "");
            for (uint64_t frame = 0; frame < 2; ++frame) {
                const size_t n = encoder.encode(vga, frame);
                const std::string bytes(encoder.bytes(), n);
                EXPECT_EQ(test_support::sequence_faults(bytes), "") << label;
                if (frame == 0 && !ansi_bbs) {
                    EXPECT_NE(bytes.find(c.first_cell), std::string::npos) << label;
                }
                put_text(vga, 0, 12, "moved on", 0x0A);
                vga.cursor_column = 3;
            }
        }
    }
}

// The whole program on the headless front end, every frame it presented
// drawn through the encoder and read back from libvterm.
struct ReplayTerminal {
    const char* name;
    term::ColourDepth depth;
    bool narrow, synchronized;
    bool palette;  // draws through the terminal's palette
};

void PrintTo(const ReplayTerminal& terminal, std::ostream* out) {
    *out << terminal.name;
}

class ReplayTest : public testing::TestWithParam<ReplayTerminal> {};

TEST_P(ReplayTest, EveryFrameOfARunShowsAsTheAdapterHasIt) {
    const auto [name, depth, narrow, synchronized, palette] = GetParam();
    RunDirectory run;
    sim::Script& script = run.script;
    script.keep_frames = true;
    script.keys.push_back(sim::key_at(3000 * sim::kMs, pc::key_for_char('x')));
    for (const char* answer :
         {"handle\n", "board\n", "sysop\n", "555\n", "software\n", "one\n", "two\n", "three\n"}) {
        sim::type(script.keys, answer);
    }
    script.keys.push_back(sim::key(pc::key::kDown));
    script.keys.push_back(sim::key(pc::key::kEnter));
    sim::type(script.keys, "100\nanyone\n  ");
    const sim::Result result = sim::run(script);
    ASSERT_EQ(result.exit_status, 0);
    ASSERT_GT(result.frames_kept.size(), 500u);

    Drawing d(depth, narrow);
    d.encoder->set_synchronized_output(synchronized);
    d.encoder->set_palette_path(palette);
    d.indexed = d.indexed && !palette;  // the palette's colours are exact in any depth
    for (const sim::Frame& frame : result.frames_kept) {
        d.draw(frame.vga, frame.number);
        ASSERT_EQ(d.differences(), "") << "frame " << frame.number;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, ReplayTest,
    testing::Values(
        ReplayTerminal{"DirectNarrowSynchronized", term::ColourDepth::direct, true, true, false},
        ReplayTerminal{"DirectWide", term::ColourDepth::direct, false, false, false},
        ReplayTerminal{"IndexedNarrow", term::ColourDepth::indexed, true, false, false},
        ReplayTerminal{"IndexedWideSynchronized", term::ColourDepth::indexed, false, true, false},
        ReplayTerminal{"IndexedNarrowSynchronizedPalette", term::ColourDepth::indexed, true, true,
                       true}),
    [](const testing::TestParamInfo<ReplayTerminal>& info) { return info.param.name; });

}  // namespace
