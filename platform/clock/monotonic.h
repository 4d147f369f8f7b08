// The host's monotonic clock, for the front ends and tools that run in real
// time. The emulated PC never reads it: its hosts hand it time through
// host::now_ns.
#pragma once
#include <cstdint>
#include <ctime>

namespace real_time {

inline uint64_t monotonic_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1'000'000'000 + static_cast<uint64_t>(t.tv_nsec);
}

}  // namespace real_time
