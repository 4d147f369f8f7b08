// The door's whole input path through a run: fuzzed bytes from a caller's
// telnet connection go through telnet, the line ends and the key decoder in
// code page 437; its keys and breaks drive a whole run of the program, in
// this process, and every cursor report is a size the caller claims. Every
// frame of the run is then encoded for a BBS client at the sizes claimed and
// escaped for telnet, and checked for what may never happen: a crash, a
// frame beyond the encoder's room, a malformed sequence or a number of more
// than four digits in one, a 255 not doubled on the wire, an answer that is
// not a whole telnet command. Each input meets a freshly started program
// (see program_reset.h).
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "fuzz/program_reset.h"
#include "platform/door/telnet.h"
#include "platform/link/frame_encoder.h"
#include "platform/link/key_decoder.h"
#include "platform/sim/sim.h"
#include "tests/support/sequence_check.h"

namespace {

constexpr size_t kMaxBytes = 4000;
constexpr uint64_t kTimeLimitNs = 10'000 * sim::kMs;
constexpr uint64_t kByteGapNs = 1'000'000;  // the bytes of a sequence arrive together
constexpr uint8_t kIac = 255;

struct Claims {
    std::vector<sim::ScriptedKey> keys;
    std::vector<std::pair<int, int>> sizes;  // columns, rows
    unsigned colours = 0;                    // a bit for each palette entry told
};

void take(const term::KeyEvent* events, int count, Claims& claims) {
    for (int i = 0; i < count; ++i) {
        const term::KeyEvent& e = events[i];
        if (e.kind == term::KeyEvent::Kind::key) claims.keys.push_back(sim::key(e.word));
        if (e.kind == term::KeyEvent::Kind::ctrl_break) claims.keys.push_back(sim::ctrl_break());
        if (e.kind == term::KeyEvent::Kind::cursor_report)
            claims.sizes.emplace_back(e.column, e.row);
        if (e.kind == term::KeyEvent::Kind::colour_report && e.entry < 16) {
            claims.colours |= 1u << e.entry;
        }
    }
}

// The door's answers: whole commands of three bytes.
void check_answers(const uint8_t* answers, size_t count) {
    if (count % 3 != 0) std::abort();
    for (size_t i = 0; i < count; i += 3) {
        if (answers[i] != kIac || answers[i + 1] < 251 || answers[i + 1] > 254) std::abort();
    }
}

// Telnet data: every 255 doubled.
void check_escaped(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (bytes[i] != kIac) continue;
        if (i + 1 == count || bytes[i + 1] != kIac) std::abort();
        ++i;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::reset_program();
    static door::Telnet telnet;
    static door::LineEnds line_ends;
    static term::KeyDecoder decoder;
    telnet = {};
    line_ends = {};
    decoder = {};
    decoder.set_code_page_437(true);
    decoder.expect_cursor_report();
    uint8_t offer[32];
    telnet.start(offer);

    Claims claims;
    std::vector<uint8_t> received(size), answers(door::Telnet::kAnswerRoom * size + 1);
    size_t answer_count = 0;
    size = size < kMaxBytes ? size : kMaxBytes;
    size_t n = telnet.receive(data, size, received.data(), answers.data(), answer_count);
    check_answers(answers.data(), answer_count);
    n = line_ends.fold(received.data(), n);
    term::KeyEvent events[term::kMaxEvents];
    uint64_t now = 0;
    for (size_t i = 0; i < n; ++i) {
        now += kByteGapNs;
        take(events, decoder.feed(received[i], now, events), claims);
        // A report is expected after every frame the door sends.
        decoder.expect_cursor_report();
    }
    take(events, decoder.expire(now + term::kEscapeTimeoutNs, events), claims);

    sim::Script script;
    script.directory = fuzz::run_directory();
    script.time_limit_ns = kTimeLimitNs;
    script.keep_frames = true;
    script.keys = claims.keys;
    std::vector<sim::Frame> frames;
    sim::run_in_process(script, &frames);

    static const auto encoder = std::make_unique<term::FrameEncoder>();
    static std::vector<uint8_t> escaped(door::Telnet::kEscapeFactor *
                                        term::FrameEncoder::kCapacity);
    encoder->set_terminal_size(pc::kColumns, pc::kRows);
    encoder->set_dialect(term::kAnsiBbsDialect);
    encoder->set_palette_path(claims.colours == 0xFFFF);
    for (size_t f = 0; f < frames.size(); ++f) {
        if (f < claims.sizes.size()) {
            encoder->set_terminal_size(claims.sizes[f].first, claims.sizes[f].second);
        }
        const size_t length = encoder->encode(frames[f].vga, frames[f].number);
        if (length > term::FrameEncoder::kCapacity) std::abort();
        const std::string_view bytes(encoder->bytes(), length);
        if (!test_support::sequence_faults(bytes).empty()) std::abort();
        const size_t sent =
            telnet.escape(reinterpret_cast<const uint8_t*>(bytes.data()), length, escaped.data());
        check_escaped(escaped.data(), sent);
    }
    unlink((script.directory + "/zarn.req").c_str());
    return 0;
}
