#include "platform/link/frame_pacer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

constexpr uint64_t kFrameNs = 14'000'000;

// Twelve frames: a screen whose text changes (0-3), a fade (4-7, new colours
// every frame) and the next screen (8-11). A frame's number stands in its
// first text byte, so the frames sent can be told apart.
struct Scenario {
    size_t screen_bytes, fade_bytes;
    uint8_t screen_colour = 63;  // of the first screen; 0 shows nothing
    bool fading_in = false;      // the first screen still brightens up to frame 3
};

// A link that carries `bytes_per_frame` bytes in each frame's time and a
// terminal that answers each status request once the bytes before it are
// through (or never). Returns the frames sent, then those owed at the end.
std::vector<int> run(const Scenario& s, uint64_t bytes_per_frame, bool answers) {
    const term::PacerLimits limits{64, 100'000'000, 10'000};
    auto pacer = std::make_unique<term::FramePacer>(limits);
    auto vga = std::make_unique<pc::Vga>();
    std::vector<size_t> size_of(12);
    std::vector<uint64_t> requests;  // bytes through when each is answered
    uint64_t sent = 0, through = 0;
    std::vector<int> shown;
    const auto send = [&](const pc::Vga* state, uint64_t now) {
        if (state == nullptr) return;
        const int number = state->text[0];
        shown.push_back(number);
        sent += size_of[number];
        requests.push_back(sent);
        pacer->sent(size_of[number], now);
    };
    const auto carry = [&](uint64_t now) {
        through = through + bytes_per_frame < sent ? through + bytes_per_frame : sent;
        while (answers && !requests.empty() && requests.front() <= through) {
            requests.erase(requests.begin());
            pacer->answered(now);
        }
    };
    uint64_t tick = 0;
    for (int n = 0; n < 12; ++tick, ++n) {
        carry(tick * kFrameNs);
        const bool fading = n >= 4 && n <= 7;
        size_of[n] = fading ? s.fade_bytes : s.screen_bytes;
        vga->text[0] = static_cast<uint8_t>(n);
        const int screen = s.fading_in ? s.screen_colour - 3 + n : s.screen_colour;
        vga->dac[0][0] = static_cast<uint8_t>(n < 4 ? screen : fading ? 62 - n : 10);
        send(pacer->frame(*vga, tick * kFrameNs), tick * kFrameNs);
    }
    shown.push_back(-1);  // the run ends; what follows is owed
    for (int more = 0; more < 50; ++more, ++tick) {
        carry(tick * kFrameNs);
        send(pacer->owed(tick * kFrameNs), tick * kFrameNs);
    }
    return shown;
}

TEST(FramePacer, SendsWhatTheLinkTakesAndEveryScreensLastFrame) {
    struct Row {
        const char* what;
        Scenario scenario;
        uint64_t bytes_per_frame;
        bool answers;
        std::vector<int> shown;
    };
    const Row rows[] = {
        {"a link faster than the frames",
         {40, 200},
         100'000,
         true,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, -1}},
        // Each frame waits for the answer to the last one.
        {"frames larger than the link", {40, 200}, 100, true, {0, 1, 2, 3, 4, 6, 8, 9, 10, 11, -1}},
        // Frames under the cap go out before the answer; the fade's do not.
        {"small frames in flight together", {40, 200}, 30, true, {0, 1, 2, 3, 4, -1, 11}},
        // The screen's frame 3 was skipped, so it is kept for when the
        // link has room; the newest frame is owed at the end.
        {"a screen's last frame skipped", {100, 200}, 30, true, {0, 3, 8, -1, 11}},
        // A busy host presented no frame between the fade in and the fade
        // out: the brightest frame is still kept.
        {"a screen's only lit frame skipped", {100, 200, 63, true}, 30, true, {0, 3, 8, -1, 11}},
        // A black screen shows nothing: the fade's frame goes out instead.
        {"a black screen's last frame skipped", {100, 200, 0}, 30, true, {0, 4, 11, -1}},
        // No answer in 100 ms: 10 000 bytes a second are assumed.
        {"a terminal that never answers", {40, 200}, 100'000, false, {0, 1, 3, 9, 10, 11, -1}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(run(row.scenario, row.bytes_per_frame, row.answers), row.shown) << row.what;
    }
}

// On a link that carries 20 bytes a frame, a fade's steps go out only while
// they can arrive before its 63 changes of colour are over, judged by the last step's
// answer (the first step by the last frame's); the fade's end follows. A
// frame that shows what was sent last costs no bytes.
TEST(FramePacer, AFadesStepsGoOutOnlyWhileTheyArriveInTime) {
    struct Row {
        const char* what;
        size_t step_bytes;
        std::vector<int> sent;
    };
    const Row rows[] = {
        // The first fade's first step (40) has 63 frames to go and goes
        // out; answered at 90 with 13 frames left, no other step does until
        // the last (102), which is the fade's end. The second fade's first
        // step (170) takes 50 of its 63 frames and goes out too.
        {"steps of 50 frames", 1000, {0, 40, 102, 152, 170, 232, 282}},
        // Steps of 65 frames cannot make it. The first fade's lit end (102)
        // found no room; as the screen goes dark after it, it is kept and
        // goes out at 105, the dark screen at 106. The second fade shows
        // only its end.
        {"steps of 65 frames", 1300, {0, 40, 105, 106, 232, 297}},
    };
    for (const Row& row : rows) {
        auto pacer = std::make_unique<term::FramePacer>();
        auto vga = std::make_unique<pc::Vga>();
        std::vector<uint64_t> answers_at;  // frame numbers
        std::vector<int> sent;
        int shown = -1;  // the colour the terminal was sent last
        for (uint64_t n = 0; n < 300; ++n) {
            while (!answers_at.empty() && answers_at.front() <= n) {
                answers_at.erase(answers_at.begin());
                pacer->answered(n * kFrameNs);
            }
            // Two fades in, each brighter at every step.
            const bool fading = (n >= 40 && n < 103) || (n >= 170 && n < 233);
            vga->dac[0][0] = static_cast<uint8_t>(!fading ? 0 : n < 103 ? n - 39 : n - 169);
            const pc::Vga* state = pacer->frame(*vga, n * kFrameNs);
            if (state == nullptr) continue;
            if (state->dac[0][0] == shown) {
                pacer->sent(0, n * kFrameNs);
                continue;
            }
            shown = state->dac[0][0];
            const size_t bytes = fading ? row.step_bytes : 100;
            sent.push_back(static_cast<int>(n));
            pacer->sent(bytes, n * kFrameNs);
            answers_at.push_back(n + bytes / 20);
        }
        EXPECT_EQ(sent, row.sent) << row.what;
    }
}

// A screen fades out to black over 63 changes (frames 10-73), the next is
// drawn in black (74, 75) and fades in (76-138). However few steps the link
// has room for, the terminal is sent black between the two lit screens.
TEST(FramePacer, AChangeOfScreenPassesThroughBlack) {
    const struct {
        const char* what;
        uint64_t bytes_per_frame;
        std::vector<int> colours;  // sent, in order
    } rows[] = {
        // A 1300-byte step takes 13 frames: about one in 13 goes out, and
        // the fade out's end, black, always may.
        {"steps of 13 frames", 100, {63, 62, 49, 36, 23, 0, 1, 14, 27, 40, 63}},
        // No step after the first can arrive in time, and the link is still
        // busy with it when the fade out ends: the black goes out once it
        // has room, before the fade in's end.
        {"steps of 65 frames", 20, {63, 62, 0, 63}},
    };
    for (const auto& row : rows) {
        auto pacer = std::make_unique<term::FramePacer>();
        auto vga = std::make_unique<pc::Vga>();
        std::vector<uint64_t> answers_at;  // frame numbers
        std::vector<int> colours;
        for (uint64_t n = 0; n < 220; ++n) {
            while (!answers_at.empty() && answers_at.front() <= n) {
                answers_at.erase(answers_at.begin());
                pacer->answered(n * kFrameNs);
            }
            const int colour = n < 10     ? 63
                               : n <= 73  ? 73 - static_cast<int>(n)
                               : n <= 75  ? 0
                               : n <= 138 ? static_cast<int>(n) - 75
                                          : 63;
            vga->dac[0][0] = static_cast<uint8_t>(colour);
            vga->text[0] = n < 74 ? 'a' : 'b';
            const pc::Vga* state = pacer->frame(*vga, n * kFrameNs);
            if (state == nullptr) continue;
            if (!colours.empty() && state->dac[0][0] == colours.back()) {
                pacer->sent(0, n * kFrameNs);
                continue;
            }
            colours.push_back(state->dac[0][0]);
            const size_t bytes = colour % 63 != 0 ? 1300 : 100;
            pacer->sent(bytes, n * kFrameNs);
            answers_at.push_back(n + (bytes + row.bytes_per_frame - 1) / row.bytes_per_frame);
        }
        EXPECT_EQ(colours, row.colours) << row.what;
    }
}

TEST(FramePacer, AFrameWithoutBytesAsksNothing) {
    auto pacer = std::make_unique<term::FramePacer>();
    auto vga = std::make_unique<pc::Vga>();
    ASSERT_NE(pacer->frame(*vga, 0), nullptr);
    pacer->sent(0, 0);
    EXPECT_EQ(pacer->unanswered(), 0u);
    ASSERT_NE(pacer->frame(*vga, kFrameNs), nullptr);
    pacer->sent(5000, kFrameNs);
    EXPECT_EQ(pacer->unanswered(), 1u);
    EXPECT_EQ(pacer->frame(*vga, 2 * kFrameNs), nullptr);  // 5000 bytes unanswered
    pacer->answered(3 * kFrameNs);
    EXPECT_TRUE(pacer->answers_seen());
    EXPECT_NE(pacer->frame(*vga, 3 * kFrameNs), nullptr);
}

TEST(FramePacer, AnAnswerWaitsForTheNextFrameOnlyOnAnIdleLink) {
    // A first request answered after `round_trip`, then frames of these
    // sizes sent unanswered, then a wait of `wait`.
    const struct {
        const char* what;
        bool answered;
        uint64_t round_trip;
        std::vector<size_t> unanswered;
        uint64_t wait;
        bool can_wait;
    } rows[] = {
        {"no answer yet", false, 0, {40}, kFrameNs, false},
        {"a small frame on a prompt link", true, kFrameNs / 10, {40}, kFrameNs, true},
        {"nothing awaited", true, kFrameNs / 10, {}, kFrameNs, true},
        {"two frames awaited", true, kFrameNs / 10, {40, 40}, kFrameNs, false},
        {"a slow link", true, kFrameNs * 3 / 2, {40}, kFrameNs, false},
        {"no room without the answer", true, kFrameNs / 10, {512}, kFrameNs, false},
        {"a wait past the next frame", true, kFrameNs / 10, {40}, 2 * kFrameNs, false},
    };
    for (const auto& row : rows) {
        auto pacer = std::make_unique<term::FramePacer>();
        pacer->asked(100, 0);
        if (row.answered) pacer->answered(row.round_trip);
        uint64_t now = kFrameNs * 4;
        auto vga = std::make_unique<pc::Vga>();
        for (const size_t bytes : row.unanswered) {
            vga->text[0] ^= 1;
            ASSERT_NE(pacer->frame(*vga, now), nullptr) << row.what;
            pacer->sent(bytes, now);
            now += kFrameNs;
        }
        EXPECT_EQ(pacer->answer_can_wait(row.wait), row.can_wait) << row.what;
    }
    // An answer read late, three frames on, leaves the round trip measured
    // before; the same answer read as it came shows a slow link.
    for (const bool late : {true, false}) {
        auto pacer = std::make_unique<term::FramePacer>();
        pacer->asked(100, 0);
        pacer->answered(kFrameNs / 10);
        pacer->asked(40, kFrameNs);
        pacer->answered(4 * kFrameNs, late);
        EXPECT_EQ(pacer->answer_can_wait(kFrameNs), late);
    }
}

}  // namespace
