#include "platform/pc/keyboard.h"

#include <gtest/gtest.h>

#include "platform/host.h"
#include "platform/sim/sim.h"

namespace {

// The buffer holds its capacity in keys, in order, also across the end of its
// ring; past that a key is refused and says so, and nothing held is lost.
TEST(Keyboard, HoldsEveryKeyUpToItsCapacityAndRefusesTheNext) {
    const sim::Script script;
    const std::string report =
        sim::run(script, [] {
            std::string s;
            for (unsigned i = 0; i < 100; ++i) pc::key_push(static_cast<uint16_t>(0xF000 + i));
            for (unsigned i = 0; i < 100; ++i) pc::key_pop();  // the ring now starts further on
            bool all_taken = true;
            for (unsigned i = 0; i < pc::kKeyBufferCapacity; ++i) {
                all_taken = all_taken && pc::key_push(static_cast<uint16_t>(i));
            }
            s += all_taken ? "held " : "dropped ";
            s += pc::key_push(0xFFFF) ? "took one more " : "refused ";
            bool in_order = true;
            for (unsigned i = 0; i < pc::kKeyBufferCapacity; ++i) {
                in_order =
                    in_order && pc::key_available() && pc::key_pop() == static_cast<uint16_t>(i);
            }
            s += in_order && !pc::key_available() ? "in order" : "out of order";
            host::write_stdout(s.data(), s.size());
        }).stdout_bytes;
    EXPECT_EQ(report, "held refused in order");
    // Room for any paste a person makes into the form.
    EXPECT_GE(pc::kKeyBufferCapacity, 65536u);
}

}  // namespace
