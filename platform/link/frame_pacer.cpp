#include "platform/link/frame_pacer.h"

#include <cstring>

#include "platform/pc/timing.h"

namespace term {

namespace {

constexpr uint64_t kNsPerSecond = 1'000'000'000;
constexpr uint64_t kFrameNs = pc::kDotsPerFrame * kNsPerSecond / pc::kDotClockHz;
// A fade's 64 steps, one a frame, change the colours 63 times: its first step
// writes what the colour table already holds.
constexpr uint64_t kFadeChanges = 63;

// How bright the 16 text colours are together; 0 when all are black.
unsigned brightness_of(const pc::Vga& vga) {
    unsigned sum = 0;
    for (int c = 0; c < 16; ++c) {
        const uint32_t rgb = pc::text_colour_rgb(vga, c);
        sum += (rgb >> 16 & 0xFF) + (rgb >> 8 & 0xFF) + (rgb & 0xFF);
    }
    return sum;
}

}  // namespace

FramePacer::FramePacer(const PacerLimits& limits) : limits_(limits) {}

void FramePacer::keep(const pc::Vga& state) {
    if (kept_count_ == kKept) {
        kept_[(first_kept_ + kKept - 1) % kKept] = state;  // the newest takes the last place
    } else {
        kept_[(first_kept_ + kept_count_++) % kKept] = state;
    }
}

const pc::Vga* FramePacer::take(const pc::Vga* state, bool kept) {
    if (kept) pending_fade_ = false;
    pending_ = state;
    pending_kept_ = kept;
    pending_brightness_ = brightness_of(*state);
    return state;
}

const pc::Vga* FramePacer::frame(const pc::Vga& vga, uint64_t now_ns) {
    pending_ = nullptr;
    // A fade changes the colours every frame. The frame before they start
    // to darken, when it is at least as bright as the one before it, is the
    // last of its screen; this holds when a busy host presented only some of
    // the frames. A screen all black shows nothing and is not kept.
    const bool colours_changed = std::memcmp(vga.dac, last_.dac, sizeof vga.dac) != 0;
    const unsigned brightness = brightness_of(vga);
    if (colours_changed && brightness < last_brightness_ &&
        last_brightness_ >= before_brightness_ && !last_sent_) {
        keep(last_);
    }
    // Where a fade in begins on a black screen that was not sent while the
    // terminal still shows colour, that black is kept too: a change of
    // screen always passes through black, however few steps found room.
    if (colours_changed && brightness > 0 && last_brightness_ == 0 && !last_sent_ &&
        shown_brightness_ != 0) {
        keep(last_);
    }
    before_brightness_ = last_brightness_;
    last_brightness_ = brightness;
    last_ = vga;
    last_sent_ = false;
    fading_for_ = colours_changed ? fading_for_ + 1 : 0;
    if (!has_room(now_ns)) return nullptr;
    // A step of a fade goes out only if it can be shown before the fade
    // ends, as long as the last step of a fade took to be answered (or, for
    // the first, the last frame): otherwise it would only hold up the fade's
    // end. The last step, the fade's end, always may.
    const uint64_t step_ns = fade_round_trip_ns_ != 0 ? fade_round_trip_ns_ : last_round_trip_ns_;
    if (colours_changed && kept_count_ == 0 && fading_for_ < kFadeChanges &&
        step_ns > (kFadeChanges - fading_for_) * kFrameNs) {
        return nullptr;
    }
    if (kept_count_ != 0) return take(&kept_[first_kept_], true);
    pending_fade_ = colours_changed;
    return take(&last_, false);
}

const pc::Vga* FramePacer::owed(uint64_t now_ns) {
    pending_ = nullptr;
    if (!has_room(now_ns)) return nullptr;
    if (kept_count_ != 0) return take(&kept_[first_kept_], true);
    if (!last_sent_) return take(&last_, false);
    return nullptr;
}

void FramePacer::sent(size_t bytes, uint64_t now_ns) {
    if (pending_ == nullptr) return;
    if (pending_kept_) {
        first_kept_ = (first_kept_ + 1) % kKept;
        --kept_count_;
    } else {
        last_sent_ = true;
    }
    pending_ = nullptr;
    if (bytes == 0) return;
    shown_brightness_ = pending_brightness_;
    asked(bytes, now_ns);
    request_log_[(first_request_ + requests_ - 1) % kAsked].fade_step =
        pending_fade_ && !pending_kept_;
}

void FramePacer::asked(size_t bytes, uint64_t now_ns) {
    bytes_sent_ += bytes;
    if (requests_ == kAsked) {
        // Only a terminal that does not answer gets this far: forget the oldest.
        first_request_ = (first_request_ + 1) % kAsked;
        --requests_;
    }
    request_log_[(first_request_ + requests_++) % kAsked] = {bytes_sent_, now_ns, false};
    const uint64_t start = estimated_busy_until_ns_ > now_ns ? estimated_busy_until_ns_ : now_ns;
    estimated_busy_until_ns_ = start + bytes * kNsPerSecond / limits_.estimated_bytes_per_second;
}

void FramePacer::answered(uint64_t now_ns, bool late) {
    if (requests_ == 0) return;
    const Request& request = request_log_[first_request_];
    if (!late) {
        // The link was busy with these bytes from when they went out, or
        // from the answer before if they waited behind others, until now.
        const uint64_t busy_from =
            answers_seen_ && last_answer_ns_ > request.sent_ns ? last_answer_ns_ : request.sent_ns;
        busy_ns_ += now_ns > busy_from ? now_ns - busy_from : 0;
        last_round_trip_ns_ = now_ns - request.sent_ns;
        if (request.fade_step) fade_round_trip_ns_ = last_round_trip_ns_;
    }
    answers_seen_ = true;
    last_answer_ns_ = now_ns;
    estimating_ = false;
    bytes_answered_ = request_log_[first_request_].bytes_until;
    first_request_ = (first_request_ + 1) % kAsked;
    --requests_;
}

uint64_t FramePacer::answers_due_ns() const {
    if (!answers_seen_ || bytes_answered_ == 0) return UINT64_MAX;
    // Bytes a second while the link was busy; its delays only make it lower,
    // and the wait longer.
    const double rate = static_cast<double>(bytes_answered_) * kNsPerSecond /
                        static_cast<double>(busy_ns_ != 0 ? busy_ns_ : 1);
    return last_answer_ns_ +
           static_cast<uint64_t>(static_cast<double>(bytes_sent_ - bytes_answered_) / rate *
                                 kNsPerSecond);
}

bool FramePacer::answer_can_wait(uint64_t wait_ns) const {
    return wait_ns <= kFrameNs && answers_seen_ && requests_ <= 1 &&
           last_round_trip_ns_ < kFrameNs &&
           bytes_sent_ - bytes_answered_ < limits_.bytes_in_flight;
}

bool FramePacer::has_room(uint64_t now_ns) {
    if (requests_ == 0) return true;
    if (!answers_seen_ &&
        now_ns - request_log_[first_request_].sent_ns >= limits_.answer_timeout_ns) {
        estimating_ = true;
    }
    if (estimating_) return room_estimated_ns(now_ns) <= now_ns;
    return requests_ < kAsked && bytes_sent_ - bytes_answered_ < limits_.bytes_in_flight;
}

uint64_t FramePacer::room_estimated_ns(uint64_t now_ns) const {
    if (!estimating_) return UINT64_MAX;
    const uint64_t allowance =
        limits_.bytes_in_flight * kNsPerSecond / limits_.estimated_bytes_per_second;
    const uint64_t room =
        estimated_busy_until_ns_ > allowance ? estimated_busy_until_ns_ - allowance : 0;
    return room > now_ns ? room : now_ns;
}

}  // namespace term
