// Which cell rows a frame changes: a table of changes to the adapter between
// two frames and the rows each must report, and the renderer drawing only
// those rows through whole runs while staying equal to a full redraw.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/render/render.h"
#include "tests/support/run_folder.h"

namespace {

// Bit r stands for cell row r, so row(3) | row(24) is 0x1000008. The 1 becomes a RowMask before
// the shift, so the shift is not done in plain int.
constexpr render::RowMask row(int r) {
    return render::RowMask{1} << r;
}

// Mode 3 with text on rows 0, 3 and 24, a letter in red on red on row 12 and
// the cursor at column 5 of row 2, the BIOS's underline.
pc::Vga base_state() {
    pc::Vga vga;
    std::memset(&vga, 0, sizeof vga);
    // The state is built on the adapter of a simulated run and taken from the run's final state.
    // The mode is set first because a BIOS mode set clears the screen, which would wipe the cells
    // written here.
    const sim::Result r = sim::run(sim::Script{}, [] {
        pc::set_mode3();
        for (int column = 0; column < 10; ++column) {
            pc::vga.text[(0 * 80 + column) * 2] = 'A';
            pc::vga.text[(3 * 80 + column) * 2] = 'B';
            pc::vga.text[(24 * 80 + column) * 2] = 'C';
        }
        // One cell serves two kinds of case: it is the only one in colour 14 and the only one that
        // blinks, so either change must report row 3 alone.
        pc::vga.text[(3 * 80 + 20) * 2] = 'Y';
        pc::vga.text[(3 * 80 + 20) * 2 + 1] = 0x8E;  // blinking, in yellow
        pc::vga.text[(12 * 80 + 40) * 2] = 'M';
        // Foreground and background are both colour 4, so no dot of the letter can be seen and
        // replacing its code must report no row.
        pc::vga.text[(12 * 80 + 40) * 2 + 1] = 0x44;
        pc::vga.cursor_column = 5;
        pc::vga.cursor_row = 2;
        pc::vga.cursor_start_line = 13;
        pc::vga.cursor_end_line = 14;
    });
    // EXPECT rather than ASSERT, since a fatal assertion can only stand in a function that returns
    // void.
    EXPECT_EQ(r.exit_status, 0);
    return r.final_state;
}

TEST(ChangedRows, EachChangeOfTheAdapterReportsTheRowsThatItRedraws) {
    struct Case {
        const char* what;
        std::function<void(pc::Vga&)> change;
        // The frame number alone decides the blink phases: the cursor is on for 8 frames and off
        // for 8, blinking text 16 and 16. Against frame 0, frame 8 has only the cursor off, frame
        // 16 only the text, frame 24 both; at frame 1 neither differs, so those cases show the
        // change alone.
        uint64_t frame_after;  // the first frame is 0
        render::RowMask expected;
    };
    const Case cases[] = {
        {"nothing", [](pc::Vga&) {}, 1, 0},
        {"a code", [](pc::Vga& v) { v.text[(7 * 80 + 40) * 2] = 'x'; }, 1, row(7)},
        {"an attribute", [](pc::Vga& v) { v.text[(24 * 80 + 3) * 2 + 1] = 0x1F; }, 1, row(24)},
        {"a blank's foreground, which does not show",
         [](pc::Vga& v) { v.text[(9 * 80) * 2 + 1] = 0x0C; }, 1, 0},
        {"a blank's background", [](pc::Vga& v) { v.text[(9 * 80) * 2 + 1] = 0x10; }, 1, row(9)},
        {"the code of a cell in red on red, which does not show",
         [](pc::Vga& v) { v.text[(12 * 80 + 40) * 2] = 'W'; }, 1, 0},
        {"the DAC entry of colour 7: the letters in it and the cursor, not the blanks",
         [](pc::Vga& v) { v.dac[7][0] = 9; }, 1, row(0) | row(2) | row(3) | row(24)},
        {"a DAC entry no text colour shows", [](pc::Vga& v) { v.dac[200][1] = 40; }, 1, 0},
        {"colour 14 through the attribute palette", [](pc::Vga& v) { v.attribute_palette[14] = 1; },
         1, row(3)},
        {"a shape of the code on row 0", [](pc::Vga& v) { v.font[int{'A'}][4] ^= 0xFF; }, 1,
         row(0)},
        {"a shape of a code shown nowhere", [](pc::Vga& v) { v.font[int{'Q'}][4] ^= 0xFF; }, 1, 0},
        {"a shape of the blank, shown in colour on no row but the cursor's own",
         [](pc::Vga& v) { v.font[0][0] ^= 0xFF; }, 1, 0},
        {"the cursor moved to another row",
         [](pc::Vga& v) {
             // The old row must be redrawn to remove the cursor and the new one to show it, so
             // both are expected.
             v.cursor_row = 11;
             v.cursor_column = 0;
         },
         1, row(2) | row(11)},
        {"the cursor moved within its row", [](pc::Vga& v) { v.cursor_column = 6; }, 1, row(2)},
        {"the cursor's shape", [](pc::Vga& v) { v.cursor_start_line = 0; }, 1, row(2)},
        {"the cursor hidden", [](pc::Vga& v) { v.cursor_start_line = 0x20; }, 1, row(2)},
        {"the cursor's cell's colour", [](pc::Vga& v) { v.text[(2 * 80 + 5) * 2 + 1] = 0x0A; }, 1,
         row(2)},
        {"the cursor's off phase, 8 frames in", [](pc::Vga&) {}, 8, row(2)},
        {"the blinking cell's off phase, 16 frames in, with the cursor back on", [](pc::Vga&) {},
         16, row(3)},
        {"both off, 24 frames in: the blinking cell and the cursor", [](pc::Vga&) {}, 24,
         row(2) | row(3)},
        {"blinking switched off: bit 7 becomes a bright background",
         [](pc::Vga& v) { v.blink_enabled = false; }, 1, row(3)},
    };
    const pc::Vga before = base_state();
    // The first look is filled once and compared with every case; the second is refilled for each
    // case, so anything look_of left over from the case before would show up as extra rows.
    static render::FrameLook first, second;
    render::look_of(before, 0, first);
    for (const Case& c : cases) {
        pc::Vga after = before;
        c.change(after);
        render::look_of(after, c.frame_after, second);
        EXPECT_EQ(render::changed_rows(first, second), c.expected) << c.what;
        // The comparison must not depend on direction: undoing a change touches the same rows as
        // making it.
        EXPECT_EQ(render::changed_rows(second, first), c.expected) << c.what << ", undone";
    }
}

// Every frame of a run from the title through the form, drawn both ways.
TEST(ChangedRows, DrawingOnlyTheChangedRowsEqualsAFullRedrawThroughARun) {
    RunDirectory run;
    run.script.keep_frames = true;
    run.type("{wait:2500}x|alice\\n|dark side\\n");
    run.script.time_limit_ns = 6000 * sim::kMs;
    const sim::Result r = sim::run(run.script);
    // Guards against a run that ends early and leaves the loop below with too few frames to prove
    // anything.
    ASSERT_GT(r.frames_kept.size(), 300u);

    // The filler is no colour the renderer produces, as its pixels have 0xFF in the top byte. A
    // row that the first frame failed to draw would therefore differ from the full redraw.
    std::vector<uint32_t> incremental(render::kWidth * render::kHeight, 0x12345678);
    std::vector<uint32_t> full(incremental.size());
    render::Renderer renderer;
    size_t scroller_only = 0;
    for (const sim::Frame& f : r.frames_kept) {
        // The renderer draws over what it left in this buffer for the frame before, so it must be
        // given every frame in order and the same buffer each time. A changed row that it missed
        // would keep old pixels and fail the comparison.
        const render::RowMask rows = renderer.render(f.vga, f.number, incremental.data());
        render::render_frame(f.vga, f.number, full.data());
        ASSERT_EQ(incremental, full) << "frame " << f.number;
        // Counts the frames whose mask is exactly the bottom row, not those that merely include
        // it.
        scroller_only += rows == row(pc::kRows - 1);
    }
    // Between its fades, the title changes only the scroller's row.
    EXPECT_GT(scroller_only, 20u);
}

}  // namespace
