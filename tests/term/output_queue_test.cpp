#include "platform/link/output_queue.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <csignal>
#include <string>

namespace {

constexpr uint64_t kMs = 1'000'000;

// A pseudo-terminal whose program side nobody reads until the test says so.
struct StalledTerminal {
    StalledTerminal() {
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) std::abort();
        termios raw{};
        tcgetattr(slave, &raw);
        cfmakeraw(&raw);
        tcsetattr(slave, TCSANOW, &raw);
    }
    ~StalledTerminal() {
        close(master);
        close(slave);
    }
    // Everything that has arrived so far.
    std::string take() {
        std::string bytes;
        const int flags = fcntl(master, F_GETFL);
        fcntl(master, F_SETFL, flags | O_NONBLOCK);
        char chunk[65536];
        for (ssize_t n; (n = read(master, chunk, sizeof chunk)) > 0;) bytes.append(chunk, n);
        fcntl(master, F_SETFL, flags);
        return bytes;
    }
    int master = -1, slave = -1;
};

std::string frame_bytes(int number, size_t size) {
    std::string frame(size, static_cast<char>('a' + number % 26));
    frame.back() = '\n';
    return frame;
}

// A terminal that reads nothing fills the queue and nothing more: sending never
// blocks, a frame that does not fit is refused whole, and once the terminal
// reads again every queued byte arrives, in order.
TEST(OutputQueue, TerminalThatReadsNothingNeverBlocks) {
    StalledTerminal terminal;
    static term::OutputQueue output;
    ASSERT_TRUE(output.attach(terminal.slave));
    std::string queued;
    for (int i = 0; output.unsent() + 40'000 <= term::OutputQueue::kCapacity; ++i) {
        const std::string frame = frame_bytes(i, 40'000);
        ASSERT_TRUE(output.queue(frame.data(), frame.size()));
        ASSERT_TRUE(output.send());
        queued += frame;
    }
    EXPECT_GT(output.unsent(), 0u);
    const size_t before = output.unsent();
    const std::string too_big = frame_bytes(0, term::OutputQueue::kCapacity - before + 1);
    EXPECT_FALSE(output.queue(too_big.data(), too_big.size()));
    EXPECT_EQ(output.unsent(), before);
    EXPECT_FALSE(output.flush(20 * kMs));  // bounded: gives up on a stalled terminal

    std::string arrived;
    while (output.unsent() > 0) {
        arrived += terminal.take();
        ASSERT_TRUE(output.send());
    }
    arrived += terminal.take();
    EXPECT_EQ(arrived.size(), queued.size());
    EXPECT_TRUE(arrived == queued);
}

// A descriptor whose reader has gone fails once and for all; what was queued
// is dropped.
TEST(OutputQueue, ClosedReaderFailsTheQueue) {
    std::signal(SIGPIPE, SIG_IGN);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    static term::OutputQueue output;
    ASSERT_TRUE(output.attach(ends[1]));
    close(ends[0]);
    ASSERT_TRUE(output.queue("frame", 5));
    EXPECT_FALSE(output.send());
    EXPECT_TRUE(output.failed());
    EXPECT_EQ(output.unsent(), 0u);
    EXPECT_FALSE(output.flush(10 * kMs));
    close(ends[1]);
}

}  // namespace
