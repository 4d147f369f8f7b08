// The frame encoder's ANSI-BBS profile, read back by a BBS client's rules.
#include <gtest/gtest.h>

#include <string>

#include "ansi_bbs_screen.h"
#include "platform/link/frame_encoder.h"
#include "platform/sim/sim.h"
#include "tests/support/run_folder.h"

namespace {

bool all_black(const pc::Vga& vga) {
    for (int c = 0; c < 16; ++c) {
        if (pc::text_colour_rgb(vga, c) != 0) return false;
    }
    return true;
}

std::string encode(term::FrameEncoder& encoder, const pc::Vga& vga, uint64_t frame = 0) {
    const size_t n = encoder.encode(vga, frame);
    return {encoder.bytes(), n};
}

// The whole program on the headless front end, every frame it presented
// sent as ANSI-BBS, with and without the palette path.
class BbsReplay : public testing::TestWithParam<bool> {};

TEST_P(BbsReplay, EveryFrameOfARunShowsAsTheAdapterHasIt) {
    const bool palette_path = GetParam();
    RunDirectory run;
    sim::Script& script = run.script;
    script.keep_frames = true;
    // Typed text in the upper half of the code page, as a BBS client sends it.
    const std::string answers[10] = {"h\x82ndle", "board", "sysop", "555", "software",
                                     "one",       "two",   "three", "100", "anyone"};
    run.type("{wait:3000}" + test_support::whole_run(answers, "{down}\\n"));
    const sim::Result result = sim::run(script);
    ASSERT_EQ(result.exit_status, 0);
    ASSERT_GT(result.frames_kept.size(), 500u);

    auto encoder = std::make_unique<term::FrameEncoder>();
    encoder->set_dialect(term::kAnsiBbsDialect);
    encoder->set_palette_path(palette_path);
    AnsiBbsScreen screen;
    screen.feed("\x1b[?7l");  // as the door starts
    int palette_steps = 0;
    for (const sim::Frame& frame : result.frames_kept) {
        const int sets_before = screen.palette_sets;
        screen.feed(encode(*encoder, frame.vga, frame.number));
        ASSERT_EQ(screen.violations(), "") << "frame " << frame.number;
        const bool dark = !palette_path && all_black(frame.vga);
        ASSERT_EQ(bbs_screen_differences(screen, frame.vga, frame.number, dark), "")
            << "frame " << frame.number;
        if (!palette_path) continue;
        palette_steps += screen.palette_sets != sets_before;
        for (uint8_t c = 0; c < 16; ++c) {
            ASSERT_EQ(screen.palette[term::ansi_colour(c)], pc::text_colour_rgb(frame.vga, c))
                << "frame " << frame.number << " colour " << int{c};
        }
    }
    // Five fades out and four in, 64 steps each, with nothing skipped here.
    if (palette_path) {
        EXPECT_GE(palette_steps, 9 * 63);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, BbsReplay, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "PalettePath" : "ColoursOfTheCells";
                         });

pc::Vga page_with_blocks() {
    pc::set_mode3();
    pc::Vga vga = pc::vga;
    const uint8_t cells[][2] = {{219, 0x0F}, {219, 0x01}, {'A', 0x1E}, {177, 0x3B}};
    for (int i = 0; i < 4; ++i) {
        vga.text[(5 * pc::kColumns + 10 + i) * 2] = cells[i][0];
        vga.text[(5 * pc::kColumns + 10 + i) * 2 + 1] = cells[i][1];
    }
    return vga;
}

TEST(AnsiBbs, BlocksAndColoursInPlainSgr) {
    term::FrameEncoder encoder;
    encoder.set_dialect(term::kAnsiBbsDialect);
    const std::string bytes = encode(encoder, page_with_blocks());
    // A white block is byte 219 in bright white, as no background is bright;
    // a blue one is a blank on blue; then yellow on blue, light cyan on cyan.
    EXPECT_NE(bytes.find("\x1b[1m\xdb\x1b[44m \x1b[33mA\x1b[36;46m\xb1"), std::string::npos)
        << testing::PrintToString(bytes);
    EXPECT_EQ(bytes.find("\xe2"), std::string::npos);  // no UTF-8
}

TEST(AnsiBbs, FadeStepsAreEitherPaletteOrTheWholeScreen) {
    const pc::Vga shown = page_with_blocks();
    pc::Vga dimmed = shown, black = shown;
    for (int i = 0; i < 64; ++i) {
        for (int k = 0; k < 3; ++k) {
            dimmed.dac[i][k] = static_cast<uint8_t>(shown.dac[i][k] / 2);
            black.dac[i][k] = 0;
        }
    }
    // On the palette path a step sets the 15 colours that are not black, and
    // draws no cell.
    term::FrameEncoder palette;
    palette.set_dialect(term::kAnsiBbsDialect);
    palette.set_palette_path(true);
    encode(palette, shown);
    std::string step = encode(palette, dimmed);
    EXPECT_EQ(step.rfind("\x1b]4;4;rgb:00/00/55\x1b\\\x1b]4;2;rgb:00/55/00\x1b\\", 0), 0u)
        << testing::PrintToString(step);
    AnsiBbsScreen screen;
    screen.feed(step);
    EXPECT_EQ(screen.palette_sets, 15);
    EXPECT_EQ(screen.violations(), "");
    EXPECT_EQ(step.find("\x1b["), std::string::npos) << testing::PrintToString(step);

    // Without it the screen stays until the colours are black, then goes at once.
    term::FrameEncoder plain;
    plain.set_dialect(term::kAnsiBbsDialect);
    encode(plain, shown);
    EXPECT_EQ(encode(plain, dimmed), "");
    EXPECT_EQ(encode(plain, black), "\x1b[?25l\x1b[0m\x1b[2J\x1b[H\x1b[?25h");
    EXPECT_GT(encode(plain, shown).size(), 20u);
}

}  // namespace
