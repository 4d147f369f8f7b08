// Output to a terminal (or any descriptor) that never blocks the run. Bytes
// are queued a frame at a time and written as fast as the descriptor takes
// them; a terminal that stops reading fills the queue and nothing more, so
// the run and its signals go on. Only the end of the run waits, and only for
// a bounded time.
//
// The queue is a fixed buffer: nothing is allocated once it exists.
#pragma once
#include <cstddef>
#include <cstdint>

namespace term {

class OutputQueue {
  public:
    static constexpr size_t kCapacity = 256 * 1024;

    // Writes go to `fd` from now on, without blocking: O_NONBLOCK is set on its
    // open file description. False when that cannot be done.
    bool attach(int fd);
    int fd() const { return fd_; }

    // Queues the bytes of one frame, all of them or, when they do not fit,
    // none (false).
    bool queue(const char* bytes, size_t count);

    // Writes as much of the queue as the descriptor takes now. False once the
    // descriptor has failed (a hung-up terminal, a closed connection); the
    // queue is then dropped and stays empty.
    bool send();

    // Bytes queued and not yet written.
    size_t unsent() const { return end_ - begin_; }

    // Whether the descriptor has failed.
    bool failed() const { return failed_; }

    // At the end of a run: sends the queue, waiting at most `timeout_ns` in all
    // for the descriptor to take it, and no longer than `stall_ns` for it to
    // take any byte: a slow terminal that keeps reading gets it all, one that
    // reads nothing is not waited for. True when everything went out.
    bool flush(uint64_t timeout_ns, uint64_t stall_ns = UINT64_MAX);

    // Forgets what is queued.
    void discard() { begin_ = end_ = 0; }

  private:
    int fd_ = -1;
    bool failed_ = false;
    size_t begin_ = 0, end_ = 0;
    char bytes_[kCapacity];
};

}  // namespace term
