/*
 * Checks how a run ends on an error: enter_step records the current step, and a later failure
 * prints it with the error code and an offset, then exits with that code as status.
 */
#include "platform/failure.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/sim/sim.h"

namespace {

// The code is printed as three decimal digits, step and offset as four hexadecimal ones: step 18
// becomes 0012, and kAtLine + 11 becomes 001B.
TEST(FailureReport, ExactBytesAndExitStatus) {
    struct Case {
        uint16_t code;
        uint8_t step;
        uint16_t offset;
        const char* report;
    };
    const Case cases[] = {
        {2, 5, kAtOpen, "Runtime error 002 at 0005:0001.\r\n"},
        {100, 5, kAtRead, "Runtime error 100 at 0005:0002.\r\n"},
        {101, 18, kAtLine + 11, "Runtime error 101 at 0012:001B.\r\n"},
        {5, 18, kAtOpen, "Runtime error 005 at 0012:0001.\r\n"},
        {201, 30, kAtCheck, "Runtime error 201 at 001E:0000.\r\n"},
        {162, 18, kAtClose, "Runtime error 162 at 0012:0003.\r\n"},
    };
    for (const Case& c : cases) {
        const sim::Result r = sim::run({}, [&] {
            enter_step(c.step);
            run_error(c.code, c.offset);
        });
        EXPECT_EQ(r.stdout_bytes, c.report);
        EXPECT_EQ(r.exit_status, c.code);
    }
}

// Both bounds belong to the range, so 12 fails against 1 to 11 and 11 passes.
TEST(FailureReport, RangeCheckEndsTheRunWith201) {
    const sim::Result r = sim::run({}, [] {
        enter_step(14);
        checked(12, 1, 11);
    });
    EXPECT_EQ(r.exit_status, 201);
    EXPECT_EQ(r.stdout_bytes, "Runtime error 201 at 000E:0000.\r\n");
    EXPECT_EQ(sim::run({}, [] { checked(11, 1, 11); }).exit_status, 0);
}

// 32767 + 1 leaves the 16-bit range; -32768 + 32767 is -1 and passes.
TEST(FailureReport, OverflowEndsTheRunWith215) {
    const sim::Result r = sim::run({}, [] {
        enter_step(8);
        checked_sum(INT16_MAX, 1);
    });
    EXPECT_EQ(r.exit_status, 215);
    EXPECT_EQ(r.stdout_bytes, "Runtime error 215 at 0008:0000.\r\n");
    EXPECT_EQ(sim::run({}, [] { checked_sum(INT16_MIN, INT16_MAX); }).exit_status, 0);
}

}  // namespace
