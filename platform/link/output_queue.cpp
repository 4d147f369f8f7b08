/*
 * Holds unsent bytes between two offsets of a fixed buffer: queue() appends at the end, send()
 * takes from the front, and both offsets return to zero once it is empty. After a write fails,
 * what was queued is dropped and later bytes are accepted but ignored, until attach() starts
 * afresh.
 */
#include "platform/link/output_queue.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/clock/monotonic.h"

namespace term {

namespace {

using real_time::monotonic_ns;

}  // namespace

bool OutputQueue::attach(int fd) {
    fd_ = fd;
    failed_ = false;
    discard();
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool OutputQueue::queue(const char* bytes, size_t count) {
    if (failed_) return true;  // nobody reads any more: the bytes are as good as sent
    if (count > kCapacity - unsent()) return false;
    // There is room, but not behind the unsent bytes, so they move to the front. With bytes 200000
    // to 250000 unsent, 20000 more exceed the 12144 left at the tail; after the move they go in at
    // 50000.
    if (count > kCapacity - end_) {
        std::memmove(bytes_, bytes_ + begin_, unsent());
        end_ -= begin_;
        begin_ = 0;
    }
    std::memcpy(bytes_ + end_, bytes, count);
    end_ += count;
    return true;
}

bool OutputQueue::send() {
    while (unsent() > 0 && !failed_) {
        const ssize_t n = write(fd_, bytes_ + begin_, unsent());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n <= 0) {
            failed_ = true;
            discard();
            break;
        }
        begin_ += static_cast<size_t>(n);
    }
    if (unsent() == 0) discard();
    return !failed_;
}

bool OutputQueue::flush(uint64_t timeout_ns, uint64_t stall_ns) {
    const uint64_t start = monotonic_ns();
    uint64_t last_taken = start;
    size_t left = unsent();
    while (send() && unsent() > 0) {
        const uint64_t now = monotonic_ns();
        if (unsent() != left) {
            left = unsent();
            last_taken = now;
        }
        if (now - start >= timeout_ns || now - last_taken >= stall_ns) return false;
        const uint64_t wait_ns =
            std::min(timeout_ns - (now - start), stall_ns - (now - last_taken));
        pollfd p{fd_, POLLOUT, 0};
        // Rounded up to whole milliseconds, since a remainder under 1 ms would become 0 and make
        // the loop spin; 1.5 ms waits 2.
        poll(&p, 1, static_cast<int>(std::min<uint64_t>((wait_ns + 999'999) / 1'000'000, 1000)));
    }
    return !failed_;
}

}  // namespace term
