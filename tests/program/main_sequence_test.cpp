#include <gtest/gtest.h>

#include "run_fixture.h"

namespace {

using MainSequence = RunFixture;

TEST_F(MainSequence, CompleteRunExitsWithZero) {
    const std::string answers[10] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
    script_whole_run(answers);
    const sim::Result r = run(script);
    EXPECT_EQ(r.exit_status, 0) << r.stdout_bytes;
    EXPECT_EQ(r.stdout_bytes, "");
    std::printf("frames %lu end %lu ms events %zu\n", (unsigned long)r.frames,
                (unsigned long)(r.end_ns / 1000000), r.events.size());
}

}  // namespace
