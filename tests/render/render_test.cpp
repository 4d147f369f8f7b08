// The pixel renderer on adapter states built for each rule: dots and the 9th
// column, colours through the attribute palette and the DAC, blinking, and the
// cursor as the BIOS shapes it.
#include "platform/render/render.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/pc/vga.h"
#include "platform/sim/sim.h"
#include "platform/video.h"

namespace {

struct Frame {
    std::vector<uint32_t> pixels = std::vector<uint32_t>(render::kWidth * render::kHeight);
    uint32_t at(int x, int y) const { return pixels[y * render::kWidth + x]; }
};

Frame draw(const pc::Vga& vga, uint64_t frame = 0) {
    Frame f;
    render::render_frame(vga, frame, f.pixels.data());
    return f;
}

// An adapter with blank shapes, every cell code 0 in attribute 0x07, the cursor
// off, and text colour n shown by DAC entry 100 + n, whose colour is unique.
pc::Vga test_state() {
    pc::Vga vga;
    std::memset(&vga, 0, sizeof vga);
    for (int i = 0; i < pc::kTextPageBytes; i += 2) vga.text[i + 1] = 0x07;
    for (int n = 0; n < 16; ++n) {
        vga.attribute_palette[n] = static_cast<uint8_t>(100 + n);
        vga.dac[100 + n][0] = static_cast<uint8_t>(n * 4);
        vga.dac[100 + n][1] = static_cast<uint8_t>(63 - n);
        vga.dac[100 + n][2] = static_cast<uint8_t>(n);
    }
    vga.cursor_start_line = 7;
    vga.cursor_end_line = 0;
    vga.blink_enabled = true;
    return vga;
}

uint32_t rgb(uint8_t r, uint8_t g, uint8_t b) {
    return 0xFF000000u | uint32_t{pc::dac_to_8bit(r)} << 16 | uint32_t{pc::dac_to_8bit(g)} << 8 |
           pc::dac_to_8bit(b);
}

uint32_t colour(const pc::Vga& vga, int n) {
    const uint8_t* entry = vga.dac[vga.attribute_palette[n]];
    return rgb(entry[0], entry[1], entry[2]);
}

void put(pc::Vga& vga, int column, int row, uint8_t code, uint8_t attribute) {
    vga.text[(row * pc::kColumns + column) * 2] = code;
    vga.text[(row * pc::kColumns + column) * 2 + 1] = attribute;
}

TEST(RenderFrame, DotsLeftToRightFromBit7AndTheNinthColumnOnlyForC0ToDF) {
    struct Case {
        uint8_t code;
        bool ninth_repeats;
    };
    const Case cases[] = {{0x00, false}, {0x41, false}, {0xB3, false}, {0xBF, false},
                          {0xC0, true},  {0xC4, true},  {0xDB, true},  {0xDF, true},
                          {0xE0, false}, {0xFE, false}, {0xFF, false}};
    for (const Case& c : cases) {
        pc::Vga vga = test_state();
        vga.font[c.code][3] = 0xA5;  // 1010 0101: the last dot set
        vga.font[c.code][4] = 0x5A;  // 0101 1010: the last dot clear
        put(vga, 10, 5, c.code, 0x1E);
        const Frame f = draw(vga);
        const int x0 = 10 * 9, y0 = 5 * 16;
        const uint32_t fg = colour(vga, 0xE), bg = colour(vga, 0x1);
        for (int dot = 0; dot < 8; ++dot) {
            EXPECT_EQ(f.at(x0 + dot, y0 + 3), ((0xA5 >> (7 - dot)) & 1) ? fg : bg)
                << "code " << int{c.code} << " dot " << dot;
            EXPECT_EQ(f.at(x0 + dot, y0 + 4), ((0x5A >> (7 - dot)) & 1) ? fg : bg)
                << "code " << int{c.code} << " dot " << dot;
        }
        EXPECT_EQ(f.at(x0 + 8, y0 + 3), c.ninth_repeats ? fg : bg) << "code " << int{c.code};
        EXPECT_EQ(f.at(x0 + 8, y0 + 4), bg) << "code " << int{c.code};
        // The shapes' other lines are empty: background only.
        EXPECT_EQ(f.at(x0, y0 + 2), bg) << "code " << int{c.code};
        // The next cell, code 0 in 0x07, starts right after the 9th column.
        EXPECT_EQ(f.at(x0 + 9, y0 + 3), c.code == 0 ? colour(vga, 7) : colour(vga, 0));
    }
}

TEST(RenderFrame, SixBitDacLevelsShowAsVGeneratedByShiftsForAllSixtyFourLevels) {
    for (uint8_t v = 0; v < 64; ++v) {
        pc::Vga vga = test_state();
        vga.dac[100][0] = v;
        vga.dac[100][1] = static_cast<uint8_t>(63 - v);
        vga.dac[100][2] = static_cast<uint8_t>(v / 2);
        const uint32_t expected = 0xFF000000u | uint32_t((v << 2) | (v >> 4)) << 16 |
                                  uint32_t(((63 - v) << 2) | ((63 - v) >> 4)) << 8 |
                                  uint32_t(((v / 2) << 2) | ((v / 2) >> 4));
        EXPECT_EQ(draw(vga).at(0, 0), expected) << "level " << int{v};
    }
    EXPECT_EQ(pc::dac_to_8bit(0x15), 85);
    EXPECT_EQ(pc::dac_to_8bit(0x2A), 170);
    EXPECT_EQ(pc::dac_to_8bit(0x3F), 255);
}

TEST(RenderFrame, ColoursGoThroughTheAttributePalette) {
    pc::Vga vga = test_state();
    // Mode 3's palette: colour 6 is DAC entry 20 and colours 8-15 are 56-63.
    const uint8_t mode3[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
    std::memcpy(vga.attribute_palette, mode3, sizeof mode3);
    for (int entry = 0; entry < 64; ++entry) {
        vga.dac[entry][0] = static_cast<uint8_t>(entry);
        vga.dac[entry][2] = static_cast<uint8_t>(63 - entry);
    }
    for (int n = 0; n < 16; ++n) {
        vga.font[0xDB][0] = 0xFF;
        put(vga, n, 0, 0xDB, static_cast<uint8_t>(n | (n & 7) << 4));
    }
    const Frame f = draw(vga);
    for (int n = 0; n < 16; ++n) {
        EXPECT_EQ(f.at(n * 9, 0), rgb(mode3[n], 0, static_cast<uint8_t>(63 - mode3[n])))
            << "foreground " << n;
        EXPECT_EQ(f.at(n * 9, 1), rgb(mode3[n & 7], 0, static_cast<uint8_t>(63 - mode3[n & 7])))
            << "background " << (n & 7);
    }
}

TEST(RenderFrame, AttributeBitSevenBlinksSixteenFramesOnAndSixteenOff) {
    pc::Vga vga = test_state();
    vga.font[uint8_t{'A'}][0] = 0x80;
    put(vga, 0, 0, 'A', 0xFE);  // blinking, yellow on light grey (bit 7 not a background bit)
    put(vga, 1, 0, 'A', 0x7E);  // the same without blinking
    const uint32_t fg = colour(vga, 14), bg = colour(vga, 7);
    struct Case {
        uint64_t frame;
        bool shown;
    };
    const Case cases[] = {{0, true},  {15, true}, {16, false}, {31, false},
                          {32, true}, {47, true}, {48, false}, {1000, true}};
    for (const Case& c : cases) {
        const Frame f = draw(vga, c.frame);
        EXPECT_EQ(f.at(0, 0), c.shown ? fg : bg) << "frame " << c.frame;
        EXPECT_EQ(f.at(1, 0), bg) << "frame " << c.frame;
        EXPECT_EQ(f.at(9, 0), fg) << "frame " << c.frame << ", the cell that does not blink";
    }
    // With blinking off, bit 7 is the bright half of the background instead.
    vga.blink_enabled = false;
    for (const Case& c : cases) {
        const Frame f = draw(vga, c.frame);
        EXPECT_EQ(f.at(0, 0), fg) << "frame " << c.frame;
        EXPECT_EQ(f.at(1, 0), colour(vga, 15)) << "frame " << c.frame;
    }
}

// The adapter after the BIOS sets a cursor shape, from a run of its own.
pc::Vga after_cursor_shape(uint8_t start, uint8_t end) {
    const sim::Result r = sim::run(sim::Script{}, [&] {
        pc::vga.cursor_column = 30;
        pc::vga.cursor_row = 10;
        pc::vga.text[(10 * 80 + 30) * 2 + 1] = 0x1C;  // light red on blue
        set_cursor_shape(start, end);
    });
    EXPECT_EQ(r.exit_status, 0);
    return r.final_state;
}

TEST(RenderFrame, CursorOfTheBiosShapesInTheCellsForeground) {
    struct Case {
        uint8_t start, end;
        int first, last;  // lines shown, first > last for none
    };
    const Case cases[] = {{6, 7, 13, 14}, {7, 0, 1, 0}, {0, 7, 0, 15}, {0x20, 7, 1, 0}};
    for (const Case& c : cases) {
        const pc::Vga vga = after_cursor_shape(c.start, c.end);
        const uint32_t fg = colour(vga, 0xC), bg = colour(vga, 0x1);
        const Frame shown = draw(vga, 0), blinked = draw(vga, 8);
        for (int line = 0; line < 16; ++line) {
            const bool on = line >= c.first && line <= c.last;
            for (int dot = 0; dot < 9; ++dot) {
                const int x = 30 * 9 + dot, y = 10 * 16 + line;
                ASSERT_EQ(shown.at(x, y), on ? fg : bg)
                    << "shape " << int{c.start} << "," << int{c.end} << " line " << line;
                ASSERT_EQ(blinked.at(x, y), bg)
                    << "shape " << int{c.start} << "," << int{c.end} << " line " << line;
            }
        }
    }
}

// The cursor blinks 8 frames on and 8 off, twice as fast as a blinking
// character, which keeps its 16 and 16: the two agree only every 32 frames.
TEST(RenderFrame, CursorBlinksEightFramesOnAndEightOffBlinkingTextSixteen) {
    pc::Vga vga = after_cursor_shape(0, 7);
    vga.font[uint8_t{'A'}][0] = 0x80;
    put(vga, 0, 0, 'A', 0x8E);  // blinking yellow on black
    const uint32_t cursor = colour(vga, 0xC), text = colour(vga, 14);
    struct Case {
        uint64_t frame;
        bool cursor_on, text_on;
    };
    const Case cases[] = {{0, true, true},    {7, true, true},    {8, false, true},
                          {15, false, true},  {16, true, false},  {23, true, false},
                          {24, false, false}, {31, false, false}, {32, true, true}};
    for (const Case& c : cases) {
        const Frame f = draw(vga, c.frame);
        EXPECT_EQ(f.at(30 * 9 + 4, 10 * 16 + 8), c.cursor_on ? cursor : colour(vga, 0x1))
            << "cursor, frame " << c.frame;
        EXPECT_EQ(f.at(0, 0), c.text_on ? text : colour(vga, 0)) << "text, frame " << c.frame;
    }
}

TEST(RenderFrame, EveryPixelComesFromTheStateOfItsOwnFrame) {
    // Two states drawn in turn into one buffer: nothing of the first remains.
    pc::Vga first = test_state(), second = test_state();
    for (int i = 0; i < pc::kTextPageBytes; ++i) first.text[i] = static_cast<uint8_t>(i * 31 + 7);
    for (auto& shape : first.font) std::memset(shape, 0xC3, sizeof shape);
    std::vector<uint32_t> buffer(render::kWidth * render::kHeight);
    render::render_frame(first, 0, buffer.data());
    render::render_frame(second, 0, buffer.data());
    EXPECT_EQ(buffer, draw(second).pixels);
}

}  // namespace
