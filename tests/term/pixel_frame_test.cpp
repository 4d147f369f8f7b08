// The pixel frames: the sixel and kitty encoders read back by decoders of our
// own (a strip in, the same pixels out), where the frame stands in the
// terminal, and whole runs sent row by row that leave the terminal showing
// the renderer's frame.
#include "platform/link/pixel_frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/support/run_folder.h"
#include "tests/term/image_decoders.h"

namespace {

using term_test::kUntouched;
using term_test::PixelScreen;

// Sixel colours travel in percent: what a terminal makes of a component.
uint32_t through_percent(uint32_t rgb) {
    uint32_t out = 0;
    for (int shift = 16; shift >= 0; shift -= 8) {
        const uint32_t percent = ((rgb >> shift & 0xFF) * 100 + 127) / 255;
        out |= (percent * 255 + 50) / 100 << shift;
    }
    return out;
}

// A frame with every text colour of mode 3 in dots of every pattern: the
// title picture, and a strip of random dots in random colours over rows 3-5.
std::vector<uint32_t> busy_frame() {
    RunDirectory run;
    run.script.time_limit_ns = 2500 * sim::kMs;
    sim::Result r = sim::run(run.script);
    uint32_t seed = 7;
    for (int i = 3 * 160; i < 6 * 160; ++i) {
        seed = seed * 1103515245 + 12345;
        r.final_state.text[i] = static_cast<uint8_t>(seed >> 16);
    }
    std::vector<uint32_t> pixels(render::kWidth * render::kHeight);
    render::render_frame(r.final_state, 0, pixels.data());
    return pixels;
}

TEST(SixelEncoder, AStripOfAnyScaleAndHeightDecodesToItsPixels) {
    const std::vector<uint32_t> frame = busy_frame();
    // Heights that end inside a band and tops inside a scaled pixel row, in
    // square dots (400 rows a scale) and at 4:3 (540).
    const term::ScaledBand cases[] = {
        {1, 400, 400, 0, 400},   {1, 400, 400, 48, 16},   {1, 400, 400, 51, 13},
        {1, 400, 400, 390, 10},  {1, 400, 400, 384, 1},   {2, 400, 800, 96, 64},
        {2, 400, 800, 97, 35},   {3, 400, 1200, 0, 1200}, {3, 400, 1200, 1190, 10},
        {1, 400, 540, 0, 540},   {1, 400, 540, 100, 43},  {2, 400, 1080, 517, 77},
        {3, 400, 1620, 1600, 20}};
    term::SixelEncoder encoder;
    for (const term::ScaledBand& c : cases) {
        std::string bytes;
        encoder.append(frame.data(), render::kWidth, render::kWidth, c, bytes);
        const int width = render::kWidth * c.scale;
        PixelScreen screen(width, c.lines + 12, 9, 6);
        const term_test::DecodeLog log = term_test::decode_sixel(bytes, screen);
        ASSERT_TRUE(log.errors.empty()) << log.errors[0];
        EXPECT_EQ(log.images, 1);
        EXPECT_LE(log.most_registers, term::kSixelRegisters);
        for (int y = 0; y < c.lines + 12; ++y) {
            for (int x = 0; x < width; ++x) {
                const int line = c.line(c.top + y);
                const uint32_t expected =
                    y < c.lines ? through_percent(frame[line * render::kWidth + x / c.scale])
                                : kUntouched;
                ASSERT_EQ(screen.at(x, y), expected)
                    << "scale " << c.scale << " height " << c.height << " top " << c.top << ": x "
                    << x << " y " << y;
            }
        }
    }
}

TEST(SixelEncoder, TheRegistersAreTheColoursInUseAndRunsAreCounted) {
    // Two colours, each in long runs: two registers and a few bytes a band.
    std::vector<uint32_t> pixels(720 * 12, 0xFF0000AA);
    for (int y = 0; y < 12; ++y) {
        for (int x = 300; x < 420; ++x) pixels[y * 720 + x] = 0xFFFFFF55;
    }
    std::string bytes;
    term::SixelEncoder().append(pixels.data(), 720, 720, {1, 12, 12, 0, 12}, bytes);
    PixelScreen screen(720, 12, 9, 6);
    const term_test::DecodeLog log = term_test::decode_sixel(bytes, screen);
    ASSERT_TRUE(log.errors.empty()) << log.errors[0];
    EXPECT_EQ(log.most_registers, 2);
    EXPECT_LT(bytes.size(), 120u) << bytes;
    EXPECT_NE(bytes.find("!300~"), std::string::npos) << bytes;
}

TEST(SixelEncoder, MoreColoursThanRegistersShowAsTheNearestDefined) {
    std::vector<uint32_t> pixels(32 * 6);
    for (int x = 0; x < 32; ++x) {
        for (int y = 0; y < 6; ++y)
            pixels[y * 32 + x] = 0xFF000000u | static_cast<uint32_t>(x * 8) << 16;
    }
    std::string bytes;
    term::SixelEncoder().append(pixels.data(), 32, 32, {1, 6, 6, 0, 6}, bytes);
    PixelScreen screen(32, 6, 8, 6);
    const term_test::DecodeLog log = term_test::decode_sixel(bytes, screen);
    ASSERT_TRUE(log.errors.empty()) << log.errors[0];
    EXPECT_EQ(log.most_registers, term::kSixelRegisters);
    for (int x = 0; x < 32; ++x) {
        const int red = static_cast<int>(screen.at(x, 0) >> 16);
        EXPECT_LE(std::abs(red - std::min(x, 15) * 8), x < 16 ? 1 : 128) << "x " << x;
    }
    EXPECT_EQ(screen.at(31, 5) >> 16, through_percent(15 * 8 << 16) >> 16);
}

TEST(KittyEncoder, AStripOfAnyScaleDecodesToItsExactPixels) {
    const std::vector<uint32_t> frame = busy_frame();
    struct Case {
        term::ScaledBand band;
        int x_offset, y_offset;
    };
    // Adapter rows in square dots, and bands of the frame at 4:3 that start
    // and end inside a line's rows.
    const Case cases[] = {{{1, 400, 400, 48, 16}, 0, 0},    {{1, 400, 400, 0, 400}, 4, 7},
                          {{2, 400, 800, 768, 32}, 8, 0},   {{3, 400, 1200, 192, 96}, 1, 16},
                          {{1, 400, 540, 0, 540}, 3, 5},    {{1, 400, 540, 22, 21}, 0, 0},
                          {{2, 400, 1080, 1036, 44}, 8, 2}, {{3, 400, 1620, 7, 100}, 0, 16}};
    term::KittyEncoder encoder;
    for (const Case& c : cases) {
        std::string bytes = "\x1b[2;3H";  // the cell at column 2, row 1 (0-based)
        encoder.append(frame.data(), render::kWidth, render::kWidth, c.band, 77, c.x_offset,
                       c.y_offset, bytes);
        const int width = render::kWidth * c.band.scale, height = c.band.lines;
        const int left = 2 * 9 + c.x_offset, top = 17 + c.y_offset;
        PixelScreen screen(left + width + 3, top + height + 3, 9, 17);
        term_test::KittyTerminal terminal(9, 17);
        term_test::DecodeLog log;
        terminal.feed(bytes, log);
        terminal.draw(screen, log);
        ASSERT_TRUE(log.errors.empty()) << log.errors[0];
        EXPECT_EQ(log.images, 1);
        for (int y = 0; y < screen.height; ++y) {
            for (int x = 0; x < screen.width; ++x) {
                const bool inside = x >= left && x < left + width && y >= top && y < top + height;
                const int line = c.band.line(c.band.top + y - top);
                const uint32_t expected =
                    inside ? frame[line * render::kWidth + (x - left) / c.band.scale] & 0xFFFFFF
                           : kUntouched;
                ASSERT_EQ(screen.at(x, y), expected) << "height " << c.band.height << " top "
                                                     << c.band.top << ": x " << x << " y " << y;
            }
        }
    }
}

TEST(PixelLayout, TheLargestWholeScaleThatFitsCentredInTheTerminalsPixels) {
    struct Case {
        term::PixelProtocol protocol;
        term::PixelAspect aspect;
        term::PixelArea area;
        term::PixelLayout expected;
    };
    using P = term::PixelProtocol;
    constexpr term::PixelAspect S = term::PixelAspect::square, F = term::PixelAspect::four_by_three;
    const Case cases[] = {
        // 720 x 400 exactly: 1x at the top left.
        {P::kitty, S, {80, 25, 9, 16}, {1, 0, 0, 0, 0}},
        {P::kitty, S, {79, 25, 9, 16}, {0, 0, 0, 0, 0}},
        // Sixels leave the last row free, as the terminal scrolls after an
        // image that ends on it.
        {P::sixel, S, {80, 25, 9, 16}, {0, 0, 0, 0, 0}},
        {P::sixel, S, {80, 26, 9, 16}, {1, 0, 0, 0, 0}},
        // xterm takes sixel images of at most 1000 x 1000 pixels: 1x in a
        // window that holds 2x, centred.
        {P::sixel, S, {250, 70, 6, 13, 1000, 1000}, {1, 65, 19, 0, 0}},
        {P::sixel, S, {250, 70, 6, 13, 700, 1000}, {0, 0, 0, 0, 0}},
        {P::kitty, S, {80, 24, 9, 17}, {1, 0, 0, 0, 4}},
        // 1500 x 950: 2x, 30 pixels to spare across and 75 down.
        {P::kitty, S, {150, 50, 10, 19}, {2, 3, 3, 0, 18}},
        {P::sixel, S, {150, 50, 10, 19}, {2, 3, 3, 0, 0}},
        // 1442 x 801: 2x with a pixel or less to spare.
        {P::kitty, S, {206, 89, 7, 9}, {2, 0, 0, 1, 0}},
        {P::kitty, S, {0, 0, 0, 0}, {0, 0, 0, 0, 0}},
        // Whatever the terminal says, cells of at most 256 pixels, at most
        // 2000 cells a side and at most 10x: a frame's cost stays bounded.
        {P::kitty, S, {100, 30, 65535, 65535}, {10, 35, 7, 240, 48}},
        {P::kitty, S, {65535, 65535, 9, 16}, {10, 600, 875, 0, 0}},
        {P::sixel, S, {100, 30, 65535, 65535, 65535, 65535}, {10, 35, 6, 0, 0}},
        // At 4:3 the 400 lines take 540 rows at 1x: 720 x 544 holds it with
        // 2 rows to spare above, 720 x 400 does not.
        {P::kitty, F, {80, 34, 9, 16}, {1, 0, 0, 0, 2}},
        {P::kitty, F, {80, 25, 9, 16}, {0, 0, 0, 0, 0}},
        {P::kitty, F, {160, 70, 9, 16}, {2, 0, 1, 0, 4}},
        {P::sixel, F, {160, 68, 9, 16}, {1, 40, 16, 0, 0}},
        // The VT340's 800 x 480 taken as the largest image: 1x in strips of
        // at most 480 rows.
        {P::sixel, F, {100, 40, 9, 16, 800, 480}, {1, 10, 2, 0, 0}},
    };
    for (const Case& c : cases) {
        const term::PixelLayout got = term::layout_frame(c.protocol, c.aspect, c.area);
        EXPECT_EQ(got.scale, c.expected.scale) << c.area.columns << "x" << c.area.rows;
        if (got.scale == 0) continue;
        EXPECT_EQ(got.height, got.scale * (c.aspect == F ? 540 : 400));
        EXPECT_EQ(got.column, c.expected.column) << c.area.columns << "x" << c.area.rows;
        EXPECT_EQ(got.row, c.expected.row) << c.area.columns << "x" << c.area.rows;
        EXPECT_EQ(got.x_offset, c.expected.x_offset) << c.area.columns << "x" << c.area.rows;
        EXPECT_EQ(got.y_offset, c.expected.y_offset) << c.area.columns << "x" << c.area.rows;
    }
}

// A run's frames through the pixel encoder into a decoded terminal: after
// every frame the terminal shows the renderer's frame, scaled and placed; at
// 4:3 and 1x, the renderer's 4:3 frame, as the headless runner writes it.
void check_run(term::PixelProtocol protocol, term::PixelAspect aspect, const term::PixelArea& area,
               int expected_scale) {
    RunDirectory run;
    run.script.keep_frames = true;
    run.type("{wait:2200}x|bob\\n");
    run.script.time_limit_ns = 4500 * sim::kMs;
    const sim::Result r = sim::run(run.script);
    ASSERT_GT(r.frames_kept.size(), 200u);

    term::PixelEncoder encoder;
    encoder.set_protocol(protocol);
    encoder.set_aspect(aspect);
    ASSERT_TRUE(encoder.set_area(area));
    const term::PixelLayout layout = encoder.layout();
    ASSERT_EQ(layout.scale, expected_scale);
    PixelScreen screen(area.columns * area.cell_width, area.rows * area.cell_height,
                       area.cell_width, area.cell_height);
    term_test::KittyTerminal kitty(area.cell_width, area.cell_height);
    std::vector<uint32_t> expected(render::kWidth * render::kHeight);
    std::vector<uint32_t> expected_4_by_3(render::kWidth * render::kHeightAt4By3);
    const bool reference_4_by_3 = layout.height == render::kHeightAt4By3;
    const int left = layout.column * area.cell_width + layout.x_offset;
    const int top = layout.row * area.cell_height + layout.y_offset;
    int checked = 0;
    for (size_t i = 0; i < r.frames_kept.size(); ++i) {
        const sim::Frame& f = r.frames_kept[i];
        const std::string& bytes = encoder.encode(f.vga, f.number);
        term_test::DecodeLog log;
        if (protocol == term::PixelProtocol::kitty) {
            kitty.feed(bytes, log);
        } else {
            log = term_test::decode_sixel(bytes, screen);
        }
        ASSERT_TRUE(log.errors.empty()) << log.errors[0] << " in frame " << f.number;
        // Every frame of the scroller, the typing and the blinks; every 8th of the rest.
        if (bytes.empty() || (bytes.size() > 20000 && i % 8 != 0)) continue;
        if (protocol == term::PixelProtocol::kitty) {
            kitty.draw(screen, log);
            ASSERT_TRUE(log.errors.empty()) << log.errors[0] << " in frame " << f.number;
        }
        render::render_frame(f.vga, f.number, expected.data());
        if (reference_4_by_3) render::scale_to_4_by_3(expected.data(), expected_4_by_3.data());
        for (int y = 0; y < layout.height; ++y) {
            for (int x = 0; x < render::kWidth * layout.scale; ++x) {
                uint32_t want =
                    reference_4_by_3
                        ? expected_4_by_3[y * render::kWidth + x]
                        : expected[render::line_under_row(y, layout.height) * render::kWidth +
                                   x / layout.scale];
                want = protocol == term::PixelProtocol::kitty ? want & 0xFFFFFF
                                                              : through_percent(want);
                ASSERT_EQ(screen.at(left + x, top + y), want)
                    << "frame " << f.number << " at x " << x << " y " << y;
            }
        }
        ++checked;
    }
    EXPECT_GT(checked, 40);
}

constexpr term::PixelAspect kSquare = term::PixelAspect::square;
constexpr term::PixelAspect k4By3 = term::PixelAspect::four_by_three;

TEST(PixelEncoder, KittyRowsShowTheRenderersFrameThroughARun) {
    check_run(term::PixelProtocol::kitty, kSquare, {100, 30, 8, 17}, 1);
    check_run(term::PixelProtocol::kitty, kSquare, {170, 50, 9, 17}, 2);
    check_run(term::PixelProtocol::kitty, k4By3, {100, 40, 8, 17}, 1);
    check_run(term::PixelProtocol::kitty, k4By3, {170, 70, 9, 17}, 2);
}

TEST(PixelEncoder, SixelStripsShowTheRenderersFrameThroughARun) {
    // Cells 17 and 15 pixels tall: strips that start inside the adapter's rows.
    check_run(term::PixelProtocol::sixel, kSquare, {100, 30, 8, 17}, 1);
    check_run(term::PixelProtocol::sixel, kSquare, {170, 60, 9, 15}, 2);
    // At 4:3 within the VT340's 800 x 480: strips of at most 476 rows.
    check_run(term::PixelProtocol::sixel, k4By3, {100, 40, 8, 17, 800, 480}, 1);
    check_run(term::PixelProtocol::sixel, k4By3, {170, 80, 9, 15}, 2);
}

}  // namespace
