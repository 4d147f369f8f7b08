// One rendered frame of each picture, with the program's own typeface,
// compared exactly by checksum. The frames are kept as PNG files in reference/
// for review; a mismatch writes the frame it found as observed-<name>.png in
// the test's working folder.
//
// When a picture, the typeface or the renderer changes on purpose, look at the
// observed PNG, copy it over the reference and put its checksum here.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/cli/whole_file.h"
#include "platform/render/png.h"
#include "platform/render/render.h"
#include "tests/support/run_folder.h"

namespace {

// FNV-1a over the pixels' values, independent of byte order.
uint64_t checksum(const std::vector<uint32_t>& pixels) {
    uint64_t hash = 0xcbf29ce484222325u;
    for (const uint32_t pixel : pixels) {
        for (int shift = 0; shift < 32; shift += 8) {
            hash = (hash ^ ((pixel >> shift) & 0xFF)) * 0x100000001b3u;
        }
    }
    return hash;
}

const std::string kAnswers[10] = {"alice",  "the dark side", "bob",    "+1 555 0100", "mystic",
                                  "a logo", "in blue",       "thanks", "$20",         "vexmoor"};

struct Reference {
    const char* name;
    uint64_t checksum;
    void (*script)(RunDirectory&);
};

const Reference kReferences[] = {
    // The title, its prompt scrolled in part of the way.
    {"title", 0x757c3435fb7f2afe,
     [](RunDirectory& run) { run.script.time_limit_ns = 3000 * sim::kMs; }},
    // The form with eight answers typed and the art type moved down twice.
    {"form", 0x512dfd82afd35336,
     [](RunDirectory& run) {
         run.type("x");
         for (int i = 0; i < 8; ++i) run.type(test_support::typing(kAnswers[i] + "\n"));
         run.type("{down}{down}");
     }},
    // The confirmation, waiting for its key.
    {"saved", 0xd4b905cc7d571523,
     [](RunDirectory& run) {
         std::string answers[10];
         for (int i = 0; i < 10; ++i) answers[i] = kAnswers[i];
         run.type(test_support::whole_run(answers, "\\n{down}{down}\\n"));
         run.script.keys.resize(run.script.keys.size() - 2);  // stop before its key
     }},
};

TEST(ReferenceFrames, EachPictureRendersExactlyAsReviewed) {
    std::string font_error;
    for (const Reference& reference : kReferences) {
        RunDirectory run;
        {
            std::ifstream in(ZARNREQ_FONT_FILE, std::ios::binary);
            run.write_file("broadway.fnt", {std::istreambuf_iterator<char>(in), {}});
        }
        reference.script(run);
        const sim::Result r = sim::run(run.script);
        ASSERT_TRUE(r.exit_status == sim::kStalled || r.exit_status == sim::kOutOfTime)
            << reference.name << ": " << r.exit_status;

        std::vector<uint32_t> pixels(render::kWidth * render::kHeight);
        render::render_frame(r.final_state, r.frames + 1, pixels.data());
        const uint64_t observed = checksum(pixels);
        if (observed != reference.checksum) {
            const std::string file = std::string("observed-") + reference.name + ".png";
            std::string error;
            std::vector<uint8_t> png;
            if (render::encode_png(pixels.data(), render::kWidth, render::kHeight, png, error)) {
                cli::write_whole_file(file, png.data(), png.size(), error);
            }
            ADD_FAILURE() << reference.name << ": checksum 0x" << std::hex << observed
                          << ", written to " << file << " " << error;
        }

        // The reviewed PNG is the frame the checksum stands for.
        std::vector<uint32_t> stored;
        int width = 0, height = 0;
        std::string error;
        if (!render::read_png(std::string(REFERENCE_DIR) + "/" + reference.name + ".png", stored,
                              width, height, error)) {
            ADD_FAILURE() << reference.name << ".png: " << error;
            continue;
        }
        EXPECT_EQ(width, render::kWidth);
        EXPECT_EQ(height, render::kHeight);
        EXPECT_EQ(checksum(stored), reference.checksum) << reference.name << ".png";
    }
}

}  // namespace
