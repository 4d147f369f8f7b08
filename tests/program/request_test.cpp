#include "app/request.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "app/main_sequence.h"
#include "app/request_file.h"
#include "tests/support/run_folder.h"
#include "trace.h"

namespace {

using Request = RunFixture;

const char* const kLabels[11] = {
    "handle: ", "bbs name: ", "bbs sysop: ", "bbs number: ", "bbs software: ",    "info 1: ",
    "info 2: ", "info 3: ",   "art type: ",  "will pay: ",   "preferred artist: "};

std::string request_bytes(const std::string answers[11]) {
    std::string file;
    for (int i = 0; i < 11; ++i) file += kLabels[i] + answers[i] + "\r\n";
    return file;
}

uint16_t cell(const pc::Vga& vga, int column, int row) {
    const int i = ((row - 1) * 80 + column - 1) * 2;
    return static_cast<uint16_t>(vga.text[i] << 8 | vga.text[i + 1]);
}

// The frame shown right after the key the program took as the nth (from 1).
const pc::Vga& frame_after_key(const sim::Result& r, int nth) {
    uint64_t frame = 0;
    for (const sim::Event& e : r.events) {
        if (e.what == host::Observed::key_taken && --nth == 0) frame = e.frame;
    }
    for (const sim::Frame& f : r.frames_kept) {
        if (f.number > frame) return f.vga;
    }
    return r.frames_kept.back().vga;
}

TEST_F(Request, TypedAnswersAreStoredAsTypedUpTo80Characters) {
    const std::string long_answer = std::string(40, 'L') + std::string(45, 'M');  // 85
    const std::string answers[10] = {"  Mike O'Hara  ", long_answer, "",  "555-0123",
                                     "Synchronet 3.19", "",          "x", "",
                                     "12345",           ""};
    type(test_support::whole_run(answers));
    const sim::Result r = run(script);
    ASSERT_EQ(r.exit_status, 0) << r.stdout_bytes;
    const std::string stored[11] = {answers[0],
                                    long_answer.substr(0, 80),
                                    "",
                                    answers[3],
                                    answers[4],
                                    "",
                                    "x",
                                    "",
                                    "25 line logo",
                                    "12345",
                                    ""};
    EXPECT_EQ(read_file("zarn.req"), request_bytes(stored));
}

TEST_F(Request, AllEmptyAnswersStillWriteElevenLines) {
    const std::string answers[10] = {};
    type(test_support::whole_run(answers));
    ASSERT_EQ(run(script).exit_status, 0);
    const std::string stored[11] = {"", "", "", "", "", "", "", "", "25 line logo", "", ""};
    const std::string file = read_file("zarn.req");
    EXPECT_EQ(file, request_bytes(stored));
    EXPECT_EQ(file.size(), 139u + 12u);
    EXPECT_EQ(file.find('\x1a'), std::string::npos);
}

TEST_F(Request, FieldTenRecallsTheLineOfFieldEight) {
    const std::string answers[10] = {"", "", "", "", "", "", "", "the eighth", "", ""};
    type(test_support::whole_run(answers));
    // Field 10 starts after the title key, fields 1 to 7 (Enter each), field 8
    // (ten letters and Enter) and the selector's two keys: recall all (Ctrl-F).
    const long field10 = 1 + 7 + 11 + 2;
    script.keys.insert(script.keys.begin() + field10, sim::key(pc::key_for_char(6)));
    const sim::Result r = run(script);
    ASSERT_EQ(r.exit_status, 0);
    const std::string file = read_file("zarn.req");
    EXPECT_NE(file.find("\r\nwill pay: the eighth\r\n"), std::string::npos) << file;
}

TEST_F(Request, AnswersEchoInColourElevenOnTheStartUpBackground) {
    const std::string answers[10] = {"h", "", "", "", "", "", "", "", "12", ""};
    script.start_attribute = 0x17;
    script.keep_frames = true;
    type(test_support::whole_run(answers));
    const sim::Result r = run(script);
    ASSERT_EQ(r.exit_status, 0);
    // After the last digit of field 10: the title key, "h" and Enter, seven
    // Enters, two selector keys and two digits.
    const pc::Vga& form = frame_after_key(r, 1 + 2 + 7 + 2 + 2);
    EXPECT_EQ(cell(form, 37, 4), 'h' << 8 | 0x1B);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(cell(form, 28 + i, 19), ('1' + i) << 8 | 0x1B) << i;
    // The marker of option 1 stays in colour 11 on the start-up background.
    EXPECT_EQ(cell(form, 6, 14), 254 << 8 | 0x1B);
}

uint16_t bells(const sim::Result& r) {
    uint16_t n = 0;
    for (const sim::Event& e : r.events) n += e.what == host::Observed::bell;
    return n;
}

struct FieldCase {
    const char* name;
    int field;               // 1 to 8, 10 or 11
    std::string earlier;     // the line typed in the field before it
    std::string keys;        // typed into the field before its Enter; \x04 Ctrl-D, \x06 Ctrl-F
    std::string box_typing;  // the text at the box's start after the last key; the rest of
                             // the box shows the picture's own cells
    int cursor_column;       // after the last key
    std::string box_after;   // after Enter
    std::string stored;
    int bells;
};

// A field is typed into its box on the form and never outside it: the box
// scrolls to keep the cursor in it, erasing shows the picture's fill again,
// and the 81st character on is refused with the bell.
TEST_F(Request, FieldsEditInsideTheirBoxes) {
    const std::string l45 = std::string(20, 'a') + std::string(25, 'b');
    const std::string l85 = std::string(40, 'c') + std::string(45, 'd');
    const std::string bs(1, '\b'), esc(1, '\x1b');
    const FieldCase cases[] = {
        {"fits", 1, "", "alice", "alice", 42, "alice", "alice", 0},
        {"fills the box exactly", 2, "", std::string(40, 'f'), std::string(39, 'f'), 76,
         std::string(40, 'f'), std::string(40, 'f'), 0},
        {"longer than the box", 3, "", l45, l45.substr(6), 76, l45.substr(0, 40), l45, 0},
        {"80 characters, then refused", 6, "", l85, l85.substr(41, 39), 76, l85.substr(0, 40),
         l85.substr(0, 80), 5},
        {"erase back inside the box", 7, "", l45 + bs + bs + bs + bs + bs + bs + bs + bs + bs + bs,
         l45.substr(0, 35), 72, l45.substr(0, 35), l45.substr(0, 35), 0},
        {"erase all restores the fill", 4, "", l45 + esc + "z", "z", 38, "z", "z", 0},
        {"recall all across the scroll", 10, l45, "\x06", l45.substr(43), 30, l45.substr(0, 3), l45,
         0},
        {"recall one, then type on", 11, "xyz", std::string("\x04\x04") + std::string(30, 'q'),
         std::string(26, 'q'), 30, "xy" + std::string(25, 'q'), "xy" + std::string(30, 'q'), 0},
    };
    // The field's keys come at fixed moments well after the form is up, one
    // every 50 ms, so that a frame shows the box after each of them.
    constexpr uint64_t kFirstKeyNs = 10'000 * sim::kMs, kGapNs = 50 * sim::kMs;
    for (const FieldCase& c : cases) {
        RunDirectory f;
        f.script.keep_frames = true;
        std::string answers[10] = {};
        const int slot = c.field <= 8 ? c.field - 1 : c.field - 2;  // field 9 is the selector
        // What the field before it held: fields 10 and 11 recall from 8 and 10.
        if (!c.earlier.empty()) answers[c.field == 10 ? 7 : slot - 1] = c.earlier;
        f.type(test_support::whole_run(answers));
        // The field's own keys replace the Enter that whole_run gave it.
        int before = 1;
        for (int i = 0; i < slot; ++i) before += static_cast<int>(answers[i].size()) + 1;
        if (c.field >= 10) before += 2;
        std::vector<sim::ScriptedKey> own;
        uint64_t at = kFirstKeyNs;
        for (const char k : c.keys + "\n") {
            own.push_back(sim::key_at(
                at, k == '\n' ? pc::key::kEnter : pc::key_for_char(static_cast<uint8_t>(k))));
            at += kGapNs;
        }
        auto& keys = f.script.keys;
        keys.erase(keys.begin() + before);
        keys.insert(keys.begin() + before, own.begin(), own.end());
        // And the key after them waits too, so that a frame shows the field ended.
        sim::ScriptedKey& next = keys[before + own.size()];
        next = sim::key_at(at + kGapNs, next.word);
        const sim::Result r = run(f.script);
        ASSERT_EQ(r.exit_status, 0) << c.name;

        const auto frame_at = [&r](uint64_t t) -> const pc::Vga& {
            const sim::Frame* last = &r.frames_kept.front();
            for (const sim::Frame& frame : r.frames_kept) {
                if (frame.time_ns <= t) last = &frame;
            }
            return last->vga;
        };
        const uint64_t enter_ns = kFirstKeyNs + c.keys.size() * kGapNs;
        const pc::Vga& start = frame_at(kFirstKeyNs - 1);
        const pc::Vga& typing = frame_at(enter_ns - 1);
        const pc::Vga& done = frame_at(enter_ns + kGapNs - 1);
        const FieldPosition box = field_position(static_cast<uint8_t>(c.field));
        // Every cell as before the field's first key, but for the text at
        // the box's start.
        const auto expect_box = [&](const pc::Vga& frame, const std::string& text,
                                    const char* when) {
            for (int row = 1; row <= 25; ++row) {
                for (int column = 1; column <= 80; ++column) {
                    const int i = column - box.column;
                    const bool in_text =
                        row == box.row && i >= 0 && i < static_cast<int>(text.size());
                    const uint16_t expected =
                        in_text ? static_cast<uint16_t>(static_cast<uint8_t>(text[i]) << 8 | 0x0B)
                                : cell(start, column, row);
                    ASSERT_EQ(cell(frame, column, row), expected)
                        << c.name << ", " << when << ": column " << column << ", row " << row;
                }
            }
        };
        expect_box(typing, c.box_typing, "while typing");
        EXPECT_EQ(typing.cursor_column + 1, c.cursor_column) << c.name;
        EXPECT_EQ(typing.cursor_row + 1, box.row) << c.name;
        expect_box(done, c.box_after, "after Enter");
        if (c.field == 11) {
            // Enter leaves the cursor where the confirmation shows it: column 1
            // of the row below, however long the answer.
            EXPECT_EQ(done.cursor_column, 0) << c.name;
            EXPECT_EQ(done.cursor_row + 1, 22) << c.name;
        }
        EXPECT_EQ(bells(r), c.bells) << c.name;

        std::string stored[11] = {};
        for (int i = 0; i < 10; ++i) stored[i < 8 ? i : i + 1] = answers[i];
        stored[8] = "25 line logo";
        stored[c.field - 1] = c.stored;
        EXPECT_EQ(f.read_file("zarn.req"), request_bytes(stored)) << c.name;
    }
}

struct SelectorCase {
    const char* name;
    std::vector<uint16_t> keys;
    const char* stored;
    uint8_t marker_column, marker_row;
};

TEST_F(Request, SelectorMovesAndTheFirstKeyRule) {
    using namespace pc::key;
    const uint16_t letter = pc::key_for_char('a');
    const SelectorCase cases[] = {
        {"enter first only moves", {kEnter, kEnter}, "25 line logo", 6, 14},
        {"up wraps to the last option", {kUp, kEnter}, "other", 21, 17},
        {"four downs reach vga", {kDown, kDown, kDown, kDown, kEnter}, "vga", 21, 14},
        {"eight downs come back",
         {kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kEnter},
         "25 line logo",
         6,
         14},
        {"up from vga crosses to lit", {kDown, kDown, kDown, kDown, kUp, kEnter}, "lit", 6, 17},
        {"other keys are consumed", {letter, kDown, kLeft, letter, kEnter}, "25+ line ansi", 6, 15},
        {"keypad 8 with num lock", {kPad[8], kPad[8], kEnter}, "loader", 21, 16},
        {"keypad 2 with num lock", {kEnter, kPad[2], kPad[2], kEnter}, "ascii", 6, 16},
    };
    for (const SelectorCase& c : cases) {
        RunDirectory run_case;
        run_case.script.keep_frames = true;
        run_case.script.start_attribute = 0x17;
        run_case.type("x|\\n\\n\\n\\n\\n\\n\\n\\n");
        for (uint16_t k : c.keys) run_case.script.keys.push_back(sim::key(k));
        run_case.type("\\n\\n|  ");
        const sim::Result r = run(run_case.script);
        ASSERT_EQ(r.exit_status, 0) << c.name;
        const std::string file = run_case.read_file("zarn.req");
        EXPECT_NE(file.find(std::string("\r\nart type: ") + c.stored + "\r\n"), std::string::npos)
            << c.name << ": " << file;
        const pc::Vga& form = frame_after_key(r, 1 + 8 + static_cast<int>(c.keys.size()));
        for (int option = 0; option < 8; ++option) {
            const int column = option < 4 ? 6 : 21, row = 14 + option % 4;
            const uint16_t shown = cell(form, column, row);
            if (column == c.marker_column && row == c.marker_row) {
                EXPECT_EQ(shown, 254 << 8 | 0x1B) << c.name;
            } else if ((shown >> 8) == 254) {
                // A box the marker left: the marker in black on the background.
                EXPECT_EQ(shown & 0xFF, 0x10) << c.name << " " << column << "," << row;
            } else {
                EXPECT_EQ(shown >> 8, ' ') << c.name;
            }
        }
        EXPECT_EQ(form.cursor_start_line, 13) << c.name;
    }
}

TEST_F(Request, SelectorHidesTheCursorWhileItReadsKeys) {
    script.keep_frames = true;
    const std::string answers[10] = {};
    type(test_support::whole_run(answers, "{down}{wait:20000}\\n"));
    const sim::Result r = run(script);
    ASSERT_EQ(r.exit_status, 0);
    const pc::Vga& waiting = frame_after_key(r, 10);
    EXPECT_GT(waiting.cursor_start_line, waiting.cursor_end_line);
    EXPECT_EQ(cell(waiting, 6, 15), 254 << 8 | 0x0B);
    EXPECT_EQ(cell(waiting, 6, 14), 254 << 8 | 0x00);
}

// What a failed write of the request leaves: the old file as it was and no
// other file but the font.
void expect_old_request_kept(const RunDirectory& f, const char* name) {
    EXPECT_EQ(f.read_file("zarn.req"), "old request\r\n") << name;
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(f.directory)) {
        names.insert(entry.path().filename().string());
    }
    EXPECT_EQ(names, (std::set<std::string>{"broadway.fnt", "zarn.req"})) << name;
}

TEST_F(Request, FailuresLeaveAnOlderRequestAsItWas) {
    struct Case {
        const char* name;
        std::vector<sim::Fault> faults;
        uint64_t file_size_limit;
        const char* report;
    };
    // Answers of 40 characters: the 128-byte buffer first fills during line 3.
    const Case cases[] = {
        {"no free handle", {{pc::DosCall::create, 1, 4}}, 0, "Runtime error 004 at 0012:0001.\r\n"},
        {"short write at the first flush",
         {{pc::DosCall::write, 1, 0}},
         0,
         "Runtime error 101 at 0012:0013.\r\n"},
        {"device error at a later flush",
         {{pc::DosCall::write, 3, 162}},
         0,
         "Runtime error 162 at 0012:0018.\r\n"},
        {"short write at the close",
         {{pc::DosCall::write, 5, 0}},
         0,
         "Runtime error 101 at 0012:0003.\r\n"},
        {"close fails", {{pc::DosCall::close, 2, 162}}, 0, "Runtime error 162 at 0012:0003.\r\n"},
        {"replacing fails",
         {{pc::DosCall::rename, 1, 5}},
         0,
         "Runtime error 005 at 0012:0004.\r\n"},
        {"a real full disk", {}, 300, "Runtime error 101 at 0012:0018.\r\n"},
    };
    const std::string answer(40, 'w');
    const std::string answers[10] = {answer, answer, answer, answer, answer,
                                     answer, answer, answer, answer, answer};
    for (const Case& c : cases) {
        RunDirectory f;
        f.write_file("zarn.req", "old request\r\n");
        f.script.faults = c.faults;
        f.script.file_size_limit = c.file_size_limit;
        f.type(test_support::whole_run(answers));
        const sim::Result r = run(f.script);
        EXPECT_EQ(r.stdout_bytes, c.report) << c.name;
        EXPECT_EQ(r.exit_status, std::stoi(std::string(c.report).substr(14, 3))) << c.name;
        // The confirmation is never shown: the run ends in the black after the form.
        const std::string trace = step_trace(r);
        EXPECT_TRUE(trace.ends_with("KF64 ")) << c.name << ": " << trace;
        expect_old_request_kept(f, c.name);
    }
}

// Names of files in the run's directory.
std::set<std::string> names_in(const RunDirectory& f) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(f.directory)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// A temporary left by a run that was killed, and names that are taken when the
// run first tries them, cost nothing: the run writes its request and leaves
// the stale file alone.
TEST_F(Request, TakenTemporaryNamesAreTriedAgain) {
    write_file("zr000002.tmp", "stale");
    write_file("zarn.req", "old request\r\n");
    script.faults = {{pc::DosCall::create, 1, 80}, {pc::DosCall::create, 2, 80}};
    const std::string answers[10] = {"new"};
    type(test_support::whole_run(answers));
    ASSERT_EQ(run(script).exit_status, 0);
    EXPECT_EQ(read_file("zarn.req").substr(0, 13), "handle: new\r\n");
    EXPECT_EQ(read_file("zr000002.tmp"), "stale");
    EXPECT_EQ(names_in(*this), (std::set<std::string>{"broadway.fnt", "zarn.req", "zr000002.tmp"}));
}

// The new request takes the mode of the one it replaces (a phone number kept
// private stays so), its owner and group where the process may give them,
// and a first request the mode a created file gets.
TEST_F(Request, ReplacedRequestKeepsItsPermissions) {
    struct Case {
        const char* name;
        int old_mode;  // -1: no request before
        mode_t umask_bits;
        int mode;
    };
    const Case cases[] = {
        {"private", 0600, 022, 0600},
        {"group readable", 0640, 077, 0640},
        {"first, umask 022", -1, 022, 0644},
        {"first, umask 077", -1, 077, 0600},
    };
    const OrdinaryUser user;
    for (const Case& c : cases) {
        RunDirectory f;
        const std::filesystem::path request = f.directory / "zarn.req";
        if (c.old_mode >= 0) {
            f.write_file("zarn.req", "old request\r\n");
            chmod(request.c_str(), static_cast<mode_t>(c.old_mode));
            user.own(request);
        }
        const std::string answers[10] = {"new"};
        f.type(test_support::whole_run(answers));
        const mode_t umask_was = umask(c.umask_bits);
        const int status = run(f.script).exit_status;
        umask(umask_was);
        ASSERT_EQ(status, 0) << c.name;
        struct stat st {};
        ASSERT_EQ(stat(request.c_str(), &st), 0) << c.name;
        EXPECT_EQ(st.st_mode & 07777, static_cast<mode_t>(c.mode)) << c.name;
        if (c.old_mode >= 0) {
            EXPECT_EQ(st.st_uid, user.uid) << c.name;
            EXPECT_EQ(st.st_gid, user.gid) << c.name;
        }
        EXPECT_EQ(f.read_file("zarn.req").substr(0, 13), "handle: new\r\n") << c.name;
    }
}

// A directory that takes no new file: a writable request is rewritten where it
// is, as the only way left; anything else is refused with 5.
TEST_F(Request, DirectoryThatTakesNoNewFileRewritesTheRequestInPlace) {
    struct Case {
        const char* name;
        bool old_request;
        mode_t old_mode;
        int status;
    };
    const Case cases[] = {
        {"writable request", true, 0640, 0},
        {"read-only request", true, 0444, 5},
        {"no request", false, 0, 5},
    };
    const OrdinaryUser user;
    for (const Case& c : cases) {
        RunDirectory f;
        user.own(f.directory / "broadway.fnt");  // opened for reading and writing
        const std::filesystem::path request = f.directory / "zarn.req";
        // Longer than the new one, which must not keep its tail.
        const std::string old_bytes(400, 'o');
        if (c.old_request) {
            f.write_file("zarn.req", old_bytes);
            chmod(request.c_str(), c.old_mode);
            user.own(request);
        }
        const std::string answers[10] = {"new"};
        f.type(test_support::whole_run(answers));
        user.deny_new_files(f.directory);
        const int status = user.run(f.script);
        std::filesystem::permissions(f.directory, std::filesystem::perms(0755));
        EXPECT_EQ(status, c.status) << c.name;
        std::set<std::string> expected{"broadway.fnt"};
        if (c.old_request) expected.insert("zarn.req");
        EXPECT_EQ(names_in(f), expected) << c.name;
        if (c.status == 0) {
            const std::string stored[11] = {"new", "", "", "", "", "", "", "", "25 line logo"};
            EXPECT_EQ(f.read_file("zarn.req"), request_bytes(stored)) << c.name;
            struct stat st {};
            stat(request.c_str(), &st);
            EXPECT_EQ(st.st_mode & 07777, c.old_mode) << c.name;
        } else if (c.old_request) {
            EXPECT_EQ(f.read_file("zarn.req"), old_bytes) << c.name;
        }
    }
}

TEST_F(Request, ReadOnlyFileOrDirectoryOfThatNameRefusesTheRequest) {
    for (const bool directory_of_that_name : {false, true}) {
        RunDirectory f;
        if (directory_of_that_name) {
            std::filesystem::create_directory(f.directory / "zarn.req");
        } else {
            f.write_file("zarn.req", "old request\r\n");
            std::filesystem::permissions(f.directory / "zarn.req",
                                         std::filesystem::perms::owner_read);
        }
        const std::string answers[10] = {"alice", "", "", "", "", "", "", "", "", "anyone"};
        f.type(test_support::whole_run(answers));
        const sim::Result r = run(f.script);
        EXPECT_EQ(r.exit_status, 5);
        EXPECT_EQ(r.stdout_bytes, "Runtime error 005 at 0012:0001.\r\n");
        // Below the report, standard error says what failed and where, and
        // keeps what was typed.
        const std::string stored[11] = {"alice",        "", "",      "", "", "", "", "",
                                        "25 line logo", "", "anyone"};
        EXPECT_EQ(r.stderr_bytes, "zarnreq: cannot save zarn.req in the current folder (" +
                                      std::filesystem::canonical(f.directory).string() +
                                      "), error 005: access is denied (a read-only file, a "
                                      "folder of that name, or a folder that takes no new "
                                      "file).\r\n"
                                      "zarnreq: the request as typed, which was not saved:\r\n" +
                                      request_bytes(stored));
        if (!directory_of_that_name) expect_old_request_kept(f, "read-only");
        EXPECT_TRUE(std::filesystem::is_directory(f.directory / "zarn.req") ==
                    directory_of_that_name);
    }
}

TEST_F(Request, AnExistingRequestIsReplacedUnderItsOwnName) {
    write_file("ZARN.REQ", "old request\r\n");
    const std::string answers[10] = {"new"};
    type(test_support::whole_run(answers));
    ASSERT_EQ(run(script).exit_status, 0);
    EXPECT_EQ(read_file("ZARN.REQ").substr(0, 13), "handle: new\r\n");
    EXPECT_FALSE(std::filesystem::exists(directory / "zarn.req") &&
                 !std::filesystem::equivalent(directory / "zarn.req", directory / "ZARN.REQ"));
}

// A request that is to replace no file (the door's, in a folder many callers
// share) takes the first name no file holds, in any case of its letters, and
// leaves the others as they were.
TEST_F(Request, RequestThatReplacesNoneTakesTheFirstFreeName) {
    const struct {
        std::vector<std::string> taken;
        const char* name;
    } cases[] = {
        {{}, "n1-vexmoor.req"},
        {{"n1-vexmoor.req"}, "n1-vexmoor-2.req"},
        {{"N1-VEXMOOR.REQ", "n1-vexmoor-2.req"}, "n1-vexmoor-3.req"},
    };
    for (const auto& c : cases) {
        RunDirectory f;
        std::filesystem::create_directory(f.directory / "requests");
        std::set<std::string> expected;
        for (const std::string& name : c.taken) {
            f.write_file("requests/" + name, "taken");
            expected.insert(name);
        }
        expected.insert(c.name);
        const std::string answers[10] = {"new"};
        f.type(test_support::whole_run(answers));
        const sim::Result r = sim::run(f.script, [] {
            request_file_name = "requests/n1-vexmoor.req";
            request_file_replaces = false;
            run_program();
        });
        ASSERT_EQ(r.exit_status, 0) << c.name << r.stdout_bytes;
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(f.directory / "requests")) {
            names.insert(entry.path().filename().string());
        }
        EXPECT_EQ(names, expected) << c.name;  // and no temporary file
        for (const std::string& name : c.taken) {
            EXPECT_EQ(f.read_file("requests/" + name), "taken") << c.name;
        }
        EXPECT_EQ(f.read_file(std::string("requests/") + c.name).substr(0, 13), "handle: new\r\n");
    }
}

}  // namespace
