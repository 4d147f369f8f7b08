// Frames paced to what a link carries. A write that returns only shows that
// some local buffer took the bytes: a pseudo-terminal, sshd, TCP and a
// board's relay all accept data long before the far end has it. So after
// each frame the front end asks the terminal for a status report (CSI 5 n or
// CSI 6 n, which every terminal and BBS client answers), and the pacer lets
// the next frame go out only while the bytes not yet answered for stay under
// a small cap. Frames in between are skipped: the next one sent is the
// newest state, encoded as the difference to what was sent last.
//
// A screen's last frame (the one before a fade out begins, unless every
// colour is black) is kept and sent even when the link had no room for it, so every
// screen is seen as it ended, and so is the black a fade in starts from; a
// step of a fade is sent only if, judged by how long the last step took to be
// answered, it arrives before the fade ends, so a fade ends on time with the
// steps that fit.
// A terminal that never answers is paced by a time-based estimate of its
// link instead. The machine never waits for any of this.
//
// Pure: the caller supplies the clock, writes the bytes and the requests,
// and reports the answers. Any front end that draws the adapter's state can
// use it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/pc/vga.h"

namespace term {

struct PacerLimits {
    // Frames go out while fewer bytes than this are unanswered for; a
    // larger frame goes out alone.
    size_t bytes_in_flight = 512;
    // With no answer ever seen, a request unanswered this long means the
    // terminal does not answer at all.
    uint64_t answer_timeout_ns = 1'000'000'000;
    // The rate assumed for a terminal that does not answer.
    uint64_t estimated_bytes_per_second = 1'000'000;
};

class FramePacer {
  public:
    explicit FramePacer(const PacerLimits& limits = {});

    // A frame of the machine begins, showing `vga`. Returns the state to
    // encode and send now (this frame, or a screen's last frame kept
    // earlier), or nullptr when the link has no room: this frame is skipped.
    // The caller may leave a returned state unsent (its own queue is full);
    // it calls sent() only for what it wrote.
    const pc::Vga* frame(const pc::Vga& vga, uint64_t now_ns);

    // At the end of the run: the next state still owed to the terminal (a
    // kept frame, then the newest frame if it was skipped), or nullptr when
    // nothing is owed or the link has no room yet.
    const pc::Vga* owed(uint64_t now_ns);

    // The state last returned was encoded into `bytes` bytes and written,
    // with a status request after them. Zero bytes (nothing changed) send
    // nothing and ask nothing.
    void sent(size_t bytes, uint64_t now_ns);

    // Bytes outside a frame (the start-up queries) were written with a
    // status request after them.
    void asked(size_t bytes, uint64_t now_ns);

    // A status report arrived: the oldest request is answered. A late one,
    // read some time after it came, gives room but leaves the round trips
    // and the link's busy time as they were measured.
    void answered(uint64_t now_ns, bool late = false);

    // Whether the link has room for a frame at `now_ns`.
    bool has_room(uint64_t now_ns);

    // When the estimate alone gives the link room again (for a terminal that
    // does not answer); UINT64_MAX while answers are awaited.
    uint64_t room_estimated_ns(uint64_t now_ns) const;

    // When the answers still awaited should all be in, at the rate the link
    // carried the bytes answered so far while it was busy; UINT64_MAX before
    // any answer.
    uint64_t answers_due_ns() const;

    // Whether the answer awaited can be read, late, at the end of a wait of
    // `wait_ns` without watching the line: the wait ends by the next frame,
    // and the link is idle (at most one request unanswered, the last round
    // trip under a frame) with room for the next frame whether or not it comes.
    bool answer_can_wait(uint64_t wait_ns) const;

    // Whether a kept frame or the newest one is still owed to the terminal.
    bool owes() const { return kept_count_ != 0 || !last_sent_; }

    // Requests still unanswered; whether the terminal ever answered one, and
    // whether it is taken not to answer at all.
    unsigned unanswered() const { return requests_; }
    bool answers_seen() const { return answers_seen_; }
    bool estimating() const { return estimating_; }

  private:
    static constexpr unsigned kKept = 8;    // screens' last frames awaiting room
    static constexpr unsigned kAsked = 64;  // requests remembered in order

    struct Request {
        uint64_t bytes_until;  // bytes sent up to and including this request
        uint64_t sent_ns;
        bool fade_step;  // a frame in the middle of a fade
    };

    void keep(const pc::Vga& state);
    const pc::Vga* take(const pc::Vga* state, bool kept);

    PacerLimits limits_;
    uint64_t bytes_sent_ = 0, bytes_answered_ = 0;
    Request request_log_[kAsked] = {};
    unsigned first_request_ = 0, requests_ = 0;
    bool answers_seen_ = false;
    bool estimating_ = false;
    uint64_t last_answer_ns_ = 0;
    uint64_t busy_ns_ = 0;                  // time the link spent carrying the bytes answered
    uint64_t last_round_trip_ns_ = 0;       // from a request to its answer
    uint64_t fade_round_trip_ns_ = 0;       // the same for the last step of a fade
    uint64_t estimated_busy_until_ns_ = 0;  // when the link would have sent everything

    pc::Vga last_ = {};                                     // the previous frame
    unsigned last_brightness_ = 0, before_brightness_ = 0;  // of the last two frames
    bool last_sent_ = true;
    uint64_t fading_for_ = 0;  // frames the colours have changed in a row
    pc::Vga kept_[kKept] = {};
    unsigned first_kept_ = 0, kept_count_ = 0;
    const pc::Vga* pending_ = nullptr;  // returned, not yet reported sent
    bool pending_kept_ = false;
    bool pending_fade_ = false;
    unsigned pending_brightness_ = 0, shown_brightness_ = 0;  // of the terminal's screen
};

}  // namespace term
