#include "app/main_sequence.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "platform/files.h"
#include "platform/pc/rom_font.h"
#include "tests/support/run_folder.h"
#include "tests/support/text_page.h"
#include "trace.h"

namespace {

using MainSequence = RunFixture;

const std::string kShortAnswers[10] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};

using test_support::row_text;

// The last frame kept before the closing mode set.
const sim::Frame& last_frame_before_mode_set(const sim::Result& r) {
    uint64_t mode_set_frame = 0;
    for (const sim::Event& e : r.events) {
        if (e.what == host::Observed::interrupt && e.number == 0x10 && e.ax == 0x0003)
            mode_set_frame = e.frame;
    }
    const sim::Frame* found = &r.frames_kept.front();
    for (const sim::Frame& f : r.frames_kept) {
        if (f.number <= mode_set_frame) found = &f;
    }
    return *found;
}

TEST_F(MainSequence, CompleteRunMakesTheStepsInOrder) {
    type(test_support::whole_run(kShortAnswers));
    const sim::Result r = run(script);
    ASSERT_EQ(r.exit_status, 0) << r.stdout_bytes;
    EXPECT_EQ(r.stdout_bytes, "");
    // Title key; eight fields of a letter and Enter; the selector's two reads
    // between hiding and showing the cursor; two more fields; two last keys.
    const std::string fields = "KKKKKKKKKKKKKKKK";
    EXPECT_EQ(step_trace(r),
              "F64 U C F64 K"
              "F64 F64 C " +
                  fields +
                  "C SKSKC KKKK"
                  "F64 F64 K"
                  "F64 F64 K"
                  "F64 M ");

    // Mode 3 at the end: a cleared page, the adapter's own font and colours.
    EXPECT_EQ(row_text(r.final_state, 1), std::string(80, ' '));
    EXPECT_EQ(std::memcmp(r.final_state.font, rom_font_8x16, sizeof r.final_state.font), 0);
    EXPECT_EQ(r.final_state.dac[7][0], 0x2A);
    EXPECT_EQ(r.final_state.dac[63][2], 0x3F);
}

TEST_F(MainSequence, CreditsAndAnswersShowTheStartUpBackground) {
    script.start_attribute = 0x17;  // a shell with a blue screen
    script.keep_frames = true;
    type(test_support::whole_run(kShortAnswers));
    const sim::Result r = run(script);
    ASSERT_EQ(r.exit_status, 0);
    const pc::Vga& credits = last_frame_before_mode_set(r).vga;
    EXPECT_EQ(row_text(credits, 1),
              "coded by:  vexmoor of zarn productions 1995" + std::string(37, ' '));
    EXPECT_EQ(row_text(credits, 2),
              "art by:    vexmoor of zarn productions 1995" + std::string(37, ' '));
    for (int i = 1; i < 4000; i += 2) ASSERT_EQ(credits.text[i], 0x1B) << i;
    EXPECT_EQ(credits.cursor_column, 0);
    EXPECT_EQ(credits.cursor_row, 2);
    EXPECT_EQ(credits.cursor_start_line, 13);
    EXPECT_EQ(credits.cursor_end_line, 14);
}

TEST_F(MainSequence, ConfirmationShowsTheCursorWhereFieldElevenLeftIt) {
    script.keep_frames = true;
    type(test_support::whole_run(kShortAnswers));
    const sim::Result r = run(script);
    ASSERT_EQ(r.exit_status, 0);
    // The frame the confirmation key was taken in.
    uint64_t key_frame = 0;
    int keys_left = 2;
    for (auto e = r.events.rbegin(); e != r.events.rend() && keys_left > 0; ++e) {
        if (e->what == host::Observed::key_taken && --keys_left == 0) key_frame = e->frame;
    }
    const sim::Frame* confirmation = nullptr;
    for (const sim::Frame& f : r.frames_kept) {
        if (f.number == key_frame) confirmation = &f;
    }
    ASSERT_NE(confirmation, nullptr);
    EXPECT_EQ(confirmation->vga.cursor_column, 0);
    EXPECT_EQ(confirmation->vga.cursor_row, 21);
    EXPECT_EQ(confirmation->vga.cursor_start_line, 13);
}

TEST_F(MainSequence, ExtendedKeysLeaveTheirSecondCodeForTheNextReader) {
    // Up at the title: its pending code is dropped before field 1. F1 at the
    // confirmation: its second code ends the credits at once.
    type("{up}|\\n\\n\\n\\n\\n\\n\\n\\n|\\n\\n|\\n\\n|{f1}");
    const sim::Result r = run(script);
    ASSERT_EQ(r.exit_status, 0);
    EXPECT_EQ(read_file("zarn.req").substr(0, 10), "handle: \r\n");
    const std::string trace = step_trace(r);
    const std::string ending = "C KKF64 F64 KF64 F64 F64 M ";
    EXPECT_EQ(trace.substr(trace.size() - ending.size()), ending);
}

TEST_F(MainSequence, CtrlBreakEndsTheRunWith255) {
    struct Case {
        const char* name;
        int keys_before;  // keys of the whole run typed before the break
        const char* caret_row_text;
        int caret_row;
    };
    // Keys of a whole run: title, 8 fields of 2 keys, 2 selector keys, 2
    // fields of 2 keys, confirmation, credits.
    const Case cases[] = {
        {"during field 1", 2, "a^C", 4},
        {"at the credits", 24, "^C", 3},
    };
    for (const Case& c : cases) {
        sim::Script s = script;
        type(test_support::whole_run(kShortAnswers));
        s.keys.assign(script.keys.begin(), script.keys.begin() + c.keys_before);
        script.keys.clear();
        s.keys.push_back(sim::ctrl_break());
        s.keep_frames = true;
        const sim::Result r = run(s);
        EXPECT_EQ(r.exit_status, 255) << c.name;
        EXPECT_EQ(r.stdout_bytes, "") << c.name;
        const std::string row = row_text(r.final_state, c.caret_row);
        EXPECT_NE(row.find(c.caret_row_text), std::string::npos) << c.name << ": " << row;
    }
}

TEST_F(MainSequence, FontFileFailuresEndTheRunWhileTheScreenIsBlack) {
    struct Case {
        const char* name;
        std::function<void(RunDirectory&)> prepare;
        int status;
        const char* explained;  // the sentence on standard error, up to the folder
    };
    const Case cases[] = {
        {"missing", [](RunDirectory& f) { std::filesystem::remove(f.directory / "broadway.fnt"); },
         2, "cannot find"},
        {"one byte short",
         [](RunDirectory& f) { f.write_file("broadway.fnt", test_font().substr(1)); }, 100,
         "cannot read"},
        {"empty", [](RunDirectory& f) { f.write_file("broadway.fnt", ""); }, 100, "cannot read"},
        {"read-only",
         [](RunDirectory& f) {
             std::filesystem::permissions(f.directory / "broadway.fnt",
                                          std::filesystem::perms::owner_read);
         },
         5, "cannot open"},
        {"a directory",
         [](RunDirectory& f) {
             std::filesystem::remove(f.directory / "broadway.fnt");
             std::filesystem::create_directory(f.directory / "broadway.fnt");
         },
         5, "cannot open"},
        // Nobody writes into it: reading it would hold the run for ever.
        {"a FIFO",
         [](RunDirectory& f) {
             std::filesystem::remove(f.directory / "broadway.fnt");
             mkfifo((f.directory / "broadway.fnt").c_str(), 0644);
         },
         5, "cannot open"},
    };
    for (const Case& c : cases) {
        RunDirectory f;
        c.prepare(f);
        f.type(test_support::whole_run(kShortAnswers));
        const sim::Result r = run(f.script);
        EXPECT_EQ(r.exit_status, c.status) << c.name;
        char report[40];
        std::snprintf(report, sizeof report, "Runtime error %03d at 0005:%04X.\r\n", c.status,
                      c.status == 100 ? 2 : 1);
        EXPECT_EQ(r.stdout_bytes, report) << c.name;
        char code[16];
        std::snprintf(code, sizeof code, "), error %03d: ", c.status);
        const std::string sentence = std::string("zarnreq: ") + c.explained +
                                     " broadway.fnt in the current folder (" +
                                     std::filesystem::canonical(f.directory).string() + code;
        EXPECT_EQ(r.stderr_bytes.substr(0, sentence.size()), sentence) << c.name;
        EXPECT_TRUE(r.stderr_bytes.ends_with(".\r\n")) << c.name << ": " << r.stderr_bytes;
        for (const auto& entry : r.final_state.dac) {
            ASSERT_EQ(entry[0] | entry[1] | entry[2], 0) << c.name;
        }
        EXPECT_EQ(step_trace(r), "F64 ") << c.name;
    }
}

// After the current folder, the font is looked for beside the program and in
// the installed data folder, where it is opened for reading only; a
// read-only font in the current folder is still refused.
TEST_F(MainSequence, FontSearchOrder) {
    enum Place { kNowhere, kCurrent, kBeside, kData };
    struct Case {
        const char* name;
        Place font, read_only;  // the first place with a font (the later ones have one too)
        int status;             // sim::kOutOfTime: loaded, and the title waits for a key
        Place loaded;           // whose shapes the adapter shows
        const char* explained;  // part of the sentence on standard error
    };
    const Case cases[] = {
        {"current folder first", kCurrent, kNowhere, sim::kOutOfTime, kCurrent, ""},
        {"beside the program", kBeside, kNowhere, sim::kOutOfTime, kBeside, ""},
        {"data folder, read-only", kData, kData, sim::kOutOfTime, kData, ""},
        {"beside, read-only", kBeside, kBeside, sim::kOutOfTime, kBeside, ""},
        {"read-only in the current folder", kCurrent, kCurrent, 5, kNowhere, "cannot open"},
        {"nowhere", kNowhere, kNowhere, 2, kNowhere, "), beside the program ("},
    };
    for (const Case& c : cases) {
        RunDirectory current, beside, data;
        RunDirectory* places[] = {nullptr, &current, &beside, &data};
        for (int p = kCurrent; p <= kData; ++p) {
            std::filesystem::remove(places[p]->directory / "broadway.fnt");
            // Each place's font shows its number in every scan line of code 'A'.
            if (c.font != kNowhere && p >= c.font)
                places[p]->write_file("broadway.fnt", std::string(4096, char(p)));
        }
        if (c.read_only != kNowhere) {
            std::filesystem::permissions(places[c.read_only]->directory / "broadway.fnt",
                                         std::filesystem::perms::owner_read);
        }
        current.script.time_limit_ns = 3000 * sim::kMs;
        const std::string beside_folder = beside.directory.string();
        const std::string data_folder = data.directory.string();
        const sim::Result r = run(current.script, [&] {
            set_program_folders(beside_folder.c_str(), data_folder.c_str());
            run_program();
        });
        EXPECT_EQ(r.exit_status, c.status) << c.name;
        if (c.loaded != kNowhere) {
            EXPECT_EQ(r.final_state.font[uint8_t{'A'}][0], c.loaded) << c.name;
        }
        EXPECT_NE(r.stderr_bytes.find(c.explained), std::string::npos)
            << c.name << ": " << r.stderr_bytes;
        if (c.status == 2) {
            EXPECT_NE(
                r.stderr_bytes.find(" or in the data folder (" + data_folder + "), error 002"),
                std::string::npos)
                << r.stderr_bytes;
        }
    }
}

TEST_F(MainSequence, LongerFontFileLoadsItsFirst4096Bytes) {
    write_file("broadway.fnt", test_font() + "extra bytes");
    type(test_support::whole_run(kShortAnswers));
    script.keep_frames = true;
    const sim::Result r = run(script);
    ASSERT_EQ(r.exit_status, 0);
    const pc::Vga& credits = last_frame_before_mode_set(r).vga;
    EXPECT_EQ(credits.font[uint8_t{'c'}][3], 'c');
    EXPECT_EQ(std::memcmp(credits.font[128], rom_font_8x16[128], 128 * 16), 0);
}

}  // namespace
