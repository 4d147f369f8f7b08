/*
 * Runs the title scroller in the simulator and checks the text it moves through columns 11 to 70
 * of the bottom row, the colour it leaves and the key codes it takes. Each run prints the count of
 * frames presented before the scroller starts, then the key code read after it returns. The tests
 * use the first number to find the scroller's frames among those kept, and the second to see which
 * key was left.
 */
#include "screen/scroller.h"

#include <gtest/gtest.h>

#include "platform/console.h"
#include "platform/pc/timing.h"
#include "tests/support/key_scripts.h"
#include "tests/support/run_folder.h"

namespace {

const std::string kPrompt = "p r e s s  a n y  k e y  t o  c o n t i n u e";

std::string row25(const pc::Vga& vga, int from, int to) {
    std::string s;
    for (int c = from; c <= to; ++c) s += static_cast<char>(vga.text[(24 * 80 + c - 1) * 2]);
    return s;
}

// Runs the scroller on a row of white blanks until a key at the given time;
// returns the run and the frame before its first step.
sim::Result run_scroller(const std::string& key_script) {
    sim::Script script;
    script.keep_frames = true;
    // Differs from the 0x08 that the scroller writes, so touched cells can be told from untouched
    // ones.
    script.start_attribute = 0x0F;
    script.keys = test_support::script_keys(key_script);
    return sim::run(script, [] {
        const std::string before = std::to_string(pc::frames_presented());
        host::write_stdout(before.data(), before.size());
        run_title_scroller();
        const std::string after = " " + std::to_string(read_key());
        host::write_stdout(after.data(), after.size());
    });
}

TEST(Scroller, TheWindowAfterEachFrame) {
    struct Case {
        int frame;
        std::string window;  // columns 11 to 70
    };
    const std::string blank(60, ' ');
    // The prompt has 45 characters and enters at column 70: it is wholly in at step 45, reaches
    // column 11 at step 60 and has only its last letter left at step 104. Step 108 repeats step 1,
    // a cycle of 107 steps.
    const Case cases[] = {
        {1, std::string(59, ' ') + "p"},
        {45, std::string(15, ' ') + kPrompt},
        {60, kPrompt + std::string(15, ' ')},
        {61, kPrompt.substr(1) + std::string(16, ' ')},
        {104, "e" + std::string(59, ' ')},
        {105, blank},
        {107, blank},
        {108, std::string(59, ' ') + "p"},
        {109, std::string(58, ' ') + "p "},
    };
    const sim::Result r = run_scroller("{wait:3000}q");
    const uint64_t start = std::stoull(r.stdout_bytes);
    for (const Case& c : cases) {
        // The frame shown after the scroller's step k is frame start + k + 1.
        const sim::Frame& shown = r.frames_kept.at(start + c.frame);
        ASSERT_EQ(shown.number, start + c.frame + 1);
        const pc::Vga& vga = shown.vga;
        EXPECT_EQ(row25(vga, 11, 70), c.window) << "frame " << c.frame;
        EXPECT_EQ(row25(vga, 1, 10) + row25(vga, 71, 80), std::string(20, ' '));
        for (int column = 1; column <= 80; ++column) {
            const uint8_t attribute = vga.text[(24 * 80 + column - 1) * 2 + 1];
            // After step k the columns from 71 - k on have been written: only 70 at step 1, 26 to
            // 70 at step 45, the whole window from step 60. They keep 0x08 when blank again.
            const bool scrolled_in = column >= 11 && column <= 70 && column >= 71 - c.frame;
            ASSERT_EQ(attribute, scrolled_in ? 0x08 : 0x0F)
                << "frame " << c.frame << " col " << column;
        }
    }
    // The scroller took the only key: the read after it waits in vain.
    EXPECT_EQ(r.exit_status, sim::kStalled);
}

TEST(Scroller, AKeyWaitingEndsItAfterOneFrame) {
    const sim::Result r = run_scroller("ab");
    const uint64_t start = std::stoull(r.stdout_bytes);
    EXPECT_EQ(r.frames_kept.back().number, start + 1);
    // The first step's text would show in frame start + 2, which this run does not reach, so the
    // window is read from the final state.
    EXPECT_EQ(row25(r.final_state, 11, 70), std::string(59, ' ') + "p");
    EXPECT_EQ(r.stdout_bytes.substr(r.stdout_bytes.find(' ')), " 98");  // 'a' consumed, 'b' next
}

TEST(Scroller, AnExtendedKeyLeavesItsSecondCodePending) {
    // F1 arrives as code 0 and then its scan code, 59; the scroller takes only the 0.
    const sim::Result r = run_scroller("{wait:100}{f1}");
    EXPECT_EQ(r.stdout_bytes.substr(r.stdout_bytes.find(' ')), " 59");
}

}  // namespace
