// zarnreq itself in a pseudo-terminal whose output goes into libvterm: keys
// typed, the screen read back, and the terminal checked after every way out.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/pc/cp437.h"
#include "platform/sim/sim.h"
#include "tests/support/peer.h"
#include "tests/support/pty_process.h"
#include "tests/support/run_folder.h"
#include "tests/support/sequence_check.h"
#include "tests/term/image_decoders.h"
#include "tests/term/screen_check.h"
#include "virtual_terminal.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kPrompt[] = "user@host:~$";
constexpr char kFirstCredits[] = "coded by:  vexmoor of zarn productions 1995";
constexpr char kSecondCredits[] = "art by:    vexmoor of zarn productions 1995";

bool same_termios(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// One run of zarnreq on a fresh pseudo-terminal, in a fresh directory. The
// terminal answers the program's queries as libvterm does.
class PtyRun : public test_support::Peer {
  public:
    // Without a font, the program runs from a copy of its own in a folder
    // without one either, so that the font is missing everywhere it looks.
    explicit PtyRun(bool with_font, int rows = 30, int columns = 100)
        : pty_(rows, columns, 0, 0, true), terminal(rows, columns) {
        // The terminal shows no glyph shapes, so any font file will do.
        if (!with_font) {
            std::filesystem::remove(run_directory_.directory / "broadway.fnt");
            program_ = (bin_.directory / "zarnreq").string();
            std::filesystem::remove(bin_.directory / "broadway.fnt");
            std::filesystem::copy_file(ZARNREQ_BINARY, program_);
        }
        tcgetattr(pty_.terminal_side(), &before);
        terminal.feed(std::string(kPrompt) + " ");  // the caller's screen
    }

    // Starts the program; with `report_file`, its standard output goes there;
    // with `file_size_limit`, no file it writes may grow past that many bytes.
    void start(const std::string& report_file = "", rlim_t file_size_limit = RLIM_INFINITY) {
        test_support::PtyProcess::Start how;
        how.program = program_;
        how.arguments = arguments;
        how.directory = run_directory_.directory;
        if (!report_file.empty()) how.stdout_file = run_directory_.directory / report_file;
        how.file_size_limit = file_size_limit;
        how.as_nobody = run_as_nobody_;
        how.environment = environment;
        pty_.start(how);
    }

    // The window's size in pixels as well, as terminals that show images
    // tell it.
    void set_pixels(int width, int height) { pty_.set_pixels(width, height); }

    // Runs `program` instead, as an ordinary user: when the tests run as root
    // (as CI does), as nobody, in a run directory nobody may write in.
    void run_installed(const std::string& program) {
        program_ = program;
        run_as_nobody_ = true;
        if (getuid() == 0) {
            const passwd* nobody = getpwnam("nobody");
            if (nobody == nullptr) std::abort();
            if (chown(run_directory_.directory.c_str(), nobody->pw_uid, nobody->pw_gid) != 0)
                std::abort();
        }
    }

    // Moves what the program wrote into the terminal, and the terminal's
    // answers back, for up to `timeout_ms`.
    void pump(int timeout_ms) override {
        constexpr int kSlowReadMs = 20;
        const size_t most = bytes_per_second != 0 ? bytes_per_second * kSlowReadMs / 1000 : 65536;
        if (bytes_per_second != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(kSlowReadMs));
        const std::string_view chunk = pty_.read(timeout_ms, most);
        if (chunk.empty()) return;
        terminal.feed(decode ? decode(chunk) : std::string(chunk));
        transcript.append(chunk);
        std::string answers = terminal.take_answers();
        if (answer_as) answers = answer_as(chunk, answers);
        if (!answers.empty()) type(answers);
    }
    bool shows(const std::string& text) const override { return terminal.shows(text); }

    void type(const std::string& bytes) { pty_.write(bytes); }

    void signal(int signal_number) { pty_.signal(signal_number); }

    // The wait status once the program has ended (and all it wrote is drawn).
    bool wait_exit(int& status) {
        const bool ended = wait_for([&] { return reaped(status); });
        exited_at = Clock::now();
        for (int quiet = 0; quiet < 10;) {
            const size_t before = transcript.size();
            pump(10);
            quiet = transcript.size() != before ? 0 : quiet + 1;
        }
        return ended;
    }

    // The same without reading the terminal: a stalled link.
    bool wait_exit_unread(int& status) {
        const auto give_up = Clock::now() + kPatience;
        while (!reaped(status)) {
            if (Clock::now() > give_up) return false;
            usleep(10'000);
        }
        return true;
    }

    void resize(int rows, int columns) {
        terminal.resize(rows, columns);
        pty_.resize(rows, columns);
    }

    termios after() const {
        termios t{};
        tcgetattr(pty_.terminal_side(), &t);
        return t;
    }

    std::string read_file(const std::string& name) const { return run_directory_.read_file(name); }
    void write_file(const std::string& name, const std::string& bytes) {
        run_directory_.write_file(name, bytes);
    }
    std::set<std::string> files() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(run_directory_.directory)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    // The caller's screen is back: the main screen with its prompt, the modes
    // the program set reset after it last set them, the termios as they were.
    void expect_restored() const {
        EXPECT_FALSE(terminal.alternate_screen());
        EXPECT_EQ(terminal.row_text(0).rfind(kPrompt, 0), 0u) << terminal.text();
        EXPECT_TRUE(terminal.cursor_visible());
        const std::pair<const char*, const char*> modes[] = {
            {"\x1b[?1049h", "\x1b[?1049l"},  // alternate screen
            {"\x1b[?7l", "\x1b[?7h"},        // autowrap
            {"\x1b[?25l", "\x1b[?25h"},      // cursor
            {"\x1b[?2004h", "\x1b[?2004l"},  // bracketed paste
        };
        for (const auto& [set, reset] : modes) {
            const size_t last_set = transcript.rfind(set);
            ASSERT_NE(last_set, std::string::npos) << testing::PrintToString(set);
            EXPECT_NE(transcript.find(reset, last_set), std::string::npos)
                << testing::PrintToString(reset);
        }
        EXPECT_TRUE(same_termios(before, after()));
        EXPECT_TRUE(terminal.palette_as_at_start());
        EXPECT_FALSE(terminal.left_with_other_palette());
    }

    // Whether the program has stopped (SIGSTOP, SIGTSTP), waiting for it.
    bool wait_stopped() {
        return wait_for([&] {
            int status = 0;
            return waitpid(pty_.pid(), &status, WUNTRACED | WNOHANG) == pty_.pid() &&
                   WIFSTOPPED(status);
        });
    }

    // Bytes typed that nobody has read: what the shell would get. (A terminal
    // in canonical mode counts only finished lines, so it is asked in raw mode.)
    int unread_input() const {
        termios modes{};
        const int side = pty_.terminal_side();
        tcgetattr(side, &modes);
        termios raw = modes;
        cfmakeraw(&raw);
        tcsetattr(side, TCSANOW, &raw);
        int n = 0;
        ioctl(side, FIONREAD, &n);
        tcsetattr(side, TCSANOW, &modes);
        return n;
    }

    // Sets the terminal's modes, as a shell does when it takes it back.
    void set_modes(const termios& modes) { tcsetattr(pty_.terminal_side(), TCSANOW, &modes); }

  private:
    bool reaped(int& status) { return pty_.reaped(status); }

    RunDirectory run_directory_;
    RunDirectory bin_;
    std::string program_ = ZARNREQ_BINARY;
    bool run_as_nobody_ = false;
    test_support::PtyProcess pty_;

  public:
    VirtualTerminal terminal;
    std::string transcript;  // every byte the program wrote to the terminal
    termios before{};
    std::vector<std::string> arguments;
    std::vector<std::pair<std::string, std::string>> environment;
    // Turns what the program wrote into what libvterm reads (UTF-8).
    std::function<std::string(std::string_view written)> decode;
    Clock::time_point exited_at;  // when wait_exit saw the program end
    // A slow link: the terminal reads at most this many bytes a second (0: as
    // fast as they come).
    size_t bytes_per_second = 0;
    // Turns libvterm's answers to what the program wrote into another
    // terminal's.
    std::function<std::string(std::string_view written, const std::string& answers)> answer_as;
};

TEST(EndToEnd, TypedKeysCarryTheRunToItsEnd) {
    PtyRun run(true);
    run.start();
    ASSERT_TRUE(run.wait_shows("r e q u e s t")) << run.terminal.text();
    EXPECT_TRUE(run.terminal.alternate_screen());
    run.type("x");
    ASSERT_TRUE(run.wait_shows("handle:")) << run.terminal.text();
    // Typed ahead in one go: eight answers, the art type (Down, then Enter),
    // two answers; a Backspace as terminals send it.
    run.type("vexmoor\rthe zarn bbs\rsysop\r555-0142\rrenegade\rone\rtwo\rthree!\x7f\r");
    run.type("\x1b[B\r100\ranyone\r");
    ASSERT_TRUE(run.wait_shows("has been saved as zarn.req")) << run.terminal.text();
    run.type("k");
    // The terminal of 100 x 30 shows the screen centred: from column 11, row 3.
    const std::string margin(10, ' ');
    ASSERT_TRUE(run.wait_for([&] {
        return run.terminal.row_text(2) == margin + kFirstCredits &&
               run.terminal.row_text(3) == margin + kSecondCredits;
    })) << run.terminal.text();
    EXPECT_EQ(run.terminal.background(0, 0), 0x000000u);
    run.type("k");
    int status = 0;
    ASSERT_TRUE(run.wait_exit(status));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(run.read_file("zarn.req"),
              "handle: vexmoor\r\n"
              "bbs name: the zarn bbs\r\n"
              "bbs sysop: sysop\r\n"
              "bbs number: 555-0142\r\n"
              "bbs software: renegade\r\n"
              "info 1: one\r\n"
              "info 2: two\r\n"
              "info 3: three\r\n"
              "art type: 25+ line ansi\r\n"
              "will pay: 100\r\n"
              "preferred artist: anyone\r\n");
    run.expect_restored();
}

// Where the terminal tells its colours, the run draws through its palette
// and gives the user's colours back whenever it lets go of the terminal: on
// suspend (taken back at once here: a session leader's stop is ignored) and
// at the end. Where it does not, the palette is never touched.
TEST(EndToEnd, PaletteIsTheRunsOnlyWhileItRuns) {
    for (const bool answers : {true, false}) {
        SCOPED_TRACE(answers ? "colours told" : "colours not told");
        PtyRun run(true);
        run.terminal.set_answers_colour_queries(answers);
        run.start();
        ASSERT_TRUE(run.wait_shows("r e q u e s t")) << run.terminal.text();
        run.pump(200);
        EXPECT_EQ(run.terminal.palette_as_at_start(), !answers);
        run.signal(SIGTSTP);
        ASSERT_TRUE(run.wait_for([&] { return run.terminal.alternate_screens_left() == 1; }));
        ASSERT_TRUE(run.wait_for([&] { return run.terminal.alternate_screen(); }));
        run.pump(200);
        EXPECT_EQ(run.terminal.palette_as_at_start(), !answers);
        run.type("x");
        ASSERT_TRUE(run.wait_shows("handle:")) << run.terminal.text();
        run.signal(SIGTERM);
        int status = 0;
        ASSERT_TRUE(run.wait_exit(status));
        run.expect_restored();
    }
}

TEST(EndToEnd, MissingFontReportIsReadableOnTheRestoredScreen) {
    PtyRun run(false);
    run.start();
    int status = 0;
    ASSERT_TRUE(run.wait_exit(status));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(run.terminal.row_text(0), std::string(kPrompt) + " Runtime error 002 at 0005:0001.")
        << run.terminal.text();
    // One CR LF a line, though the restored terminal turns LF into CR LF; the
    // sentence on standard error follows the report.
    EXPECT_NE(run.transcript.find("0005:0001.\r\nzarnreq: cannot find broadway.fnt"),
              std::string::npos)
        << testing::PrintToString(run.transcript);
    EXPECT_TRUE(run.transcript.ends_with("there is no such file.\r\n"))
        << testing::PrintToString(run.transcript.substr(run.transcript.size() - 16));
    run.expect_restored();
}

TEST(EndToEnd, ReportGoesWhereStandardOutputWasSent) {
    PtyRun run(false);
    run.start("log");
    int status = 0;
    ASSERT_TRUE(run.wait_exit(status));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(run.read_file("log").rfind("Runtime error 002 at ", 0), 0u);
    EXPECT_FALSE(run.terminal.shows("Runtime error")) << run.terminal.text();
    // Standard error still goes to the terminal, and says what the report means.
    std::string shown;  // the rows joined, so that a wrapped line reads whole
    for (int row = 0; row < run.terminal.rows(); ++row) shown += run.terminal.row_text(row);
    EXPECT_NE(shown.find("zarnreq: cannot find broadway.fnt in the current folder ("),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("), beside the program ("), std::string::npos) << shown;
    EXPECT_NE(shown.find("error 002: there is no such file."), std::string::npos) << shown;
    run.expect_restored();
}

enum class State { title, fade, field, selector, credits };

const char* state_name(State state) {
    constexpr const char* kNames[] = {"title", "fade", "field", "selector", "credits"};
    return kNames[static_cast<int>(state)];
}

constexpr char kOldRequest[] = "old request\r\n";

// Brings the run to the state; false if it never got there.
bool reach(PtyRun& run, State state) {
    if (!run.wait_shows("r e q u e s t")) return false;
    if (state == State::title) return true;
    run.type("x");  // the title fades out for 64 frames
    if (state == State::fade) return true;
    if (!run.wait_shows("handle:")) return false;
    run.type("vex");
    if (state == State::field) return run.wait_shows("vex");
    run.type("moor\rthe zarn bbs\rsysop\r555-0142\rrenegade\rone\rtwo\rthree\r");
    // The selector hides the cursor while it reads its keys.
    if (!run.wait_for(
            [&] { return run.terminal.shows("three") && !run.terminal.cursor_visible(); }))
        return false;
    if (state == State::selector) return true;
    run.type("\r\r100\ranyone\r");
    if (!run.wait_shows("has been saved as zarn.req")) return false;
    run.type("k");
    return run.wait_shows(kFirstCredits);
}

// Every signal that ends a process by default ends the run, in any state, with
// the terminal restored and then by that same signal, and the request as it
// was. SIGINT is a Ctrl-Break instead (255). Representative pairs, not all.
TEST(EndToEnd, EndingSignalsRestoreTheTerminalInEveryState) {
    const std::pair<State, int> cases[] = {
        {State::title, SIGTERM},   {State::title, SIGUSR1},      {State::title, SIGSEGV},
        {State::fade, SIGHUP},     {State::fade, SIGALRM},       {State::field, SIGQUIT},
        {State::field, SIGUSR2},   {State::field, SIGRTMIN + 5}, {State::field, SIGABRT},
        {State::field, SIGINT},    {State::selector, SIGXCPU},   {State::selector, SIGVTALRM},
        {State::credits, SIGPROF}, {State::credits, SIGRTMAX},
    };
    for (const auto& [state, signal_number] : cases) {
        SCOPED_TRACE(std::string(state_name(state)) + ", " + strsignal(signal_number));
        PtyRun run(true);
        run.write_file("zarn.req", kOldRequest);
        run.start();
        ASSERT_TRUE(reach(run, state)) << run.terminal.text();
        run.signal(signal_number);
        int status = 0;
        ASSERT_TRUE(run.wait_exit(status));
        if (signal_number == SIGINT) {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 255);
        } else {
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(WTERMSIG(status), signal_number);
        }
        run.expect_restored();
        const std::string request = run.read_file("zarn.req");
        if (state == State::credits) {
            EXPECT_EQ(request.rfind("handle: vexmoor\r\n", 0), 0u) << request;
        } else {
            EXPECT_EQ(request, kOldRequest);
        }
        EXPECT_EQ(run.files(), (std::set<std::string>{"broadway.fnt", "zarn.req"}));
    }
}

// A terminal that reads nothing (a stalled link) holds no write: the program
// keeps running and an ending signal ends it, with the modes restored.
TEST(EndToEnd, StalledTerminalDoesNotHoldTheRun) {
    PtyRun run(true);
    run.start();
    // The start-up and the title's fade in are far more than a terminal buffers.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    run.signal(SIGTERM);
    int status = 0;
    ASSERT_TRUE(run.wait_exit_unread(status));
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_TRUE(same_termios(run.before, run.after()));
}

// Ctrl-C typed or sent as SIGINT is a Ctrl-Break: the run ends with 255 at its
// next console read, here the title's key.
TEST(EndToEnd, CtrlCIsABreak) {
    for (const bool as_signal : {false, true}) {
        SCOPED_TRACE(as_signal ? "SIGINT" : "Ctrl-C typed");
        PtyRun run(true);
        run.start();
        ASSERT_TRUE(run.wait_shows("r e q u e s t")) << run.terminal.text();
        if (as_signal) {
            run.signal(SIGINT);
        } else {
            run.type("\x03");
        }
        int status = 0;
        ASSERT_TRUE(run.wait_exit(status));
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 255);
        run.expect_restored();
        // The shell's echo of the break, after the prompt and on a line of its own.
        EXPECT_EQ(run.terminal.row_text(0), std::string(kPrompt) + " ^C");
        EXPECT_EQ(run.terminal.cursor_row(), 1);
        EXPECT_EQ(run.terminal.cursor_column(), 0);
        EXPECT_TRUE(run.transcript.ends_with("^C\r\n"));
    }
}

// The exit waits for the answer to the last status report, as terminals
// answer in order: a terminal that answers everything has then told all it
// was asked, and one that answers status reports only (neither its device
// attributes nor its palette) is not waited for beyond that. Either way no
// answer is left for the shell, and nothing is reset that was never set.
TEST(EndToEnd, ExitEndsWithTheLastStatusAnswer) {
    for (const bool status_only : {false, true}) {
        SCOPED_TRACE(status_only ? "status reports only" : "everything answered");
        PtyRun run(true);
        if (status_only) {
            run.answer_as = [](std::string_view, const std::string& answers) {
                std::string kept;
                for (size_t at = answers.find("\x1b[0n"); at != std::string::npos;
                     at = answers.find("\x1b[0n", at + 1)) {
                    kept += "\x1b[0n";
                }
                return kept;
            };
        }
        run.start();
        ASSERT_TRUE(run.wait_shows("r e q u e s t")) << run.terminal.text();
        run.type("\x03");
        int status = 0;
        ASSERT_TRUE(run.wait_exit(status));
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 255);
        run.expect_restored();
        EXPECT_EQ(run.unread_input(), 0);
        EXPECT_EQ(run.transcript.find("\x1b[?2026l"), std::string::npos);
    }
}

// Code page 437 as a BBS client reads it, in UTF-8 for libvterm: the bytes
// of 128 and up, and the control codes that such a client shows as glyphs.
std::string cp437_as_utf8(std::string_view bytes) {
    std::string text;
    for (const char byte : bytes) {
        const auto code = static_cast<uint8_t>(byte);
        const bool control = code == 7 || code == 8 || code == 9 || code == 10 || code == 12 ||
                             code == 13 || code == 27;
        if (code < 128 && (code >= 32 || control)) {
            text += byte;
            continue;
        }
        char glyph[3];
        text.append(glyph, static_cast<size_t>(pc::cp437_utf8(code, glyph)));
    }
    return text;
}

// zarnreq in a BBS client, known by its TERM although the locale says UTF-8:
// the glyphs go as code page 437, and read as such the screen is the
// adapter's.
TEST(EndToEnd, BbsClientGetsCodePage437) {
    RunDirectory headless;
    sim::type(headless.script.keys, "x");
    const sim::Result form = sim::run(headless.script);

    PtyRun run(true, pc::kRows, pc::kColumns);
    run.environment = {{"TERM", "syncterm"}, {"LANG", "C.UTF-8"}, {"LC_ALL", ""}};
    run.decode = cp437_as_utf8;
    run.start();
    ASSERT_TRUE(run.wait_shows("r e q u e s t")) << run.terminal.text();
    run.type("x");
    test_support::Screen expected{};
    test_support::resolve_screen(form.final_state, form.frames, expected);
    std::string differences;
    EXPECT_TRUE(run.wait_for([&] {
        differences = screen_differences(run.terminal, expected, false);
        return differences.empty();
    })) << differences;
    // No glyph went as UTF-8: none of the box drawing and block characters'
    // lead bytes is in what was written.
    EXPECT_EQ(run.transcript.find("\xe2\x96"), std::string::npos);
    EXPECT_EQ(run.transcript.find("\xe2\x95"), std::string::npos);
    run.type("\x03");
    int status = 0;
    ASSERT_TRUE(run.wait_exit(status));
}

// Keys the run has not read when it ends are its own, not the shell's: typed
// while it is stopped, then ended before it could read them.
TEST(EndToEnd, UnreadKeysAreNotLeftForTheShell) {
    PtyRun run(true);
    run.start();
    ASSERT_TRUE(run.wait_shows("r e q u e s t")) << run.terminal.text();
    run.signal(SIGSTOP);
    ASSERT_TRUE(run.wait_stopped());
    run.type("rm -rf *\r");
    ASSERT_TRUE(
        run.wait_for([&] { return run.unread_input() > 0; }));  // passed on to the program's side
    run.signal(SIGTERM);
    run.signal(SIGCONT);
    int status = 0;
    ASSERT_TRUE(run.wait_exit(status));
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    run.expect_restored();
    EXPECT_EQ(run.unread_input(), 0);
}

// Stopped by SIGSTOP (which gives the program no chance to give the terminal
// back), then continued after the shell has had the terminal: the program
// takes it back, draws everything again, and typing goes on where it was.
// (Ctrl-Z is not tried here: the program leads its own session, an orphaned
// process group, which the system never stops for it.)
TEST(EndToEnd, ContinuedRunTakesTheTerminalBack) {
    PtyRun run(true);
    run.start();
    ASSERT_TRUE(reach(run, State::field)) << run.terminal.text();
    run.signal(SIGSTOP);
    ASSERT_TRUE(run.wait_stopped());
    run.set_modes(run.before);
    run.terminal.feed("\x1b[2J\x1b[H[1]+  Stopped    ./zarnreq\r\n$ fg\r\n");
    run.signal(SIGCONT);
    ASSERT_TRUE(run.wait_for([&] {
        return run.terminal.alternate_screen() && run.terminal.shows("handle:") &&
               run.terminal.shows("vex") && !run.terminal.shows("Stopped");
    })) << run.terminal.text();
    EXPECT_EQ(run.after().c_lflag & (ICANON | ECHO), 0u);
    run.type("moor\rthe zarn bbs\rsysop\r555-0142\rrenegade\rone\rtwo\rthree\r\r\r100\ranyone\r");
    ASSERT_TRUE(run.wait_shows("has been saved as zarn.req")) << run.terminal.text();
    EXPECT_EQ(run.read_file("zarn.req").rfind("handle: vexmoor\r\nbbs name: the zarn bbs\r\n", 0),
              0u);
    run.signal(SIGTERM);
    int status = 0;
    ASSERT_TRUE(run.wait_exit(status));
    run.expect_restored();
}

// A write past the file size limit is a short write, not the end of the
// process: the report says 101, the older request stays as it was and no
// temporary file is left.
TEST(EndToEnd, FileSizeLimitIsAShortWrite) {
    PtyRun run(true);
    run.write_file("zarn.req", kOldRequest);
    run.start("", 0);
    ASSERT_TRUE(reach(run, State::selector)) << run.terminal.text();
    run.type("\r\r100\ranyone\r");
    int status = 0;
    ASSERT_TRUE(run.wait_exit(status));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 101);
    EXPECT_TRUE(run.terminal.shows("Runtime error 101 at 0012:00")) << run.terminal.text();
    EXPECT_EQ(run.read_file("zarn.req"), kOldRequest);
    EXPECT_EQ(run.files(), (std::set<std::string>{"broadway.fnt", "zarn.req"}));
    run.expect_restored();
}

// A paste far longer than a field, in one go with the rest of the form: the
// keys after it all arrive.
TEST(EndToEnd, LongPasteLosesNoKeyAfterIt) {
    PtyRun run(true);
    run.start();
    ASSERT_TRUE(reach(run, State::title)) << run.terminal.text();
    run.type("x" + std::string(9000, 'p') +
             "\rthe zarn bbs\rsysop\r555-0142\rrenegade\rone\rtwo\rthree\r\r\r100\ranyone\r");
    ASSERT_TRUE(run.wait_shows("has been saved as zarn.req")) << run.terminal.text();
    const std::string request = run.read_file("zarn.req");
    EXPECT_EQ(request.rfind("handle: pppp", 0), 0u) << request;
    EXPECT_NE(request.find("\r\nbbs name: the zarn bbs\r\n"), std::string::npos) << request;
    EXPECT_TRUE(request.ends_with("\r\npreferred artist: anyone\r\n")) << request;
    run.signal(SIGTERM);
    int status = 0;
    ASSERT_TRUE(run.wait_exit(status));
}

// A terminal in a Latin-1 locale types Latin-1: its é (E9h) reaches the
// request as code page 437's (82h). The locale is compiled for the test.
TEST(EndToEnd, Latin1TerminalTypesInItsLocalesCharacters) {
    RunDirectory locales;
    const std::string command = "localedef --no-archive -i en_US -f ISO-8859-1 '" +
                                locales.directory.string() + "/en_US.ISO-8859-1'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    PtyRun run(true);
    run.environment = {{"LOCPATH", locales.directory.string()}, {"LC_ALL", "en_US.ISO-8859-1"}};
    run.start();
    ASSERT_TRUE(reach(run, State::title)) << run.terminal.text();
    run.type(
        "xv\xe9xmoor\rthe zarn bbs\rsysop\r555-0142\rrenegade\rone\rtwo\rthree\r\r\r100\r"
        "anyone\r");
    ASSERT_TRUE(run.wait_shows("has been saved as zarn.req")) << run.terminal.text();
    const std::string request = run.read_file("zarn.req");
    EXPECT_EQ(request.rfind("handle: v\x82xmoor\r\n", 0), 0u) << request;
    run.signal(SIGTERM);
    int status = 0;
    ASSERT_TRUE(run.wait_exit(status));
}

TEST(EndToEnd, SmallTerminalShowsANoticeUntilItIsLargeEnough) {
    PtyRun run(true, 20, 60);
    run.start();
    ASSERT_TRUE(run.wait_shows("needs a terminal of at least 80 x 24")) << run.terminal.text();
    EXPECT_TRUE(run.terminal.shows("this one is 60 x 20")) << run.terminal.text();
    run.resize(30, 100);
    ASSERT_TRUE(run.wait_shows("r e q u e s t")) << run.terminal.text();
    EXPECT_FALSE(run.terminal.shows("needs a terminal")) << run.terminal.text();
    run.resize(25, 79);
    ASSERT_TRUE(run.wait_shows("this one is 79 x 25")) << run.terminal.text();
    run.resize(23, 80);
    ASSERT_TRUE(run.wait_shows("this one is 80 x 23")) << run.terminal.text();
    run.signal(SIGTERM);
    int status = 0;
    ASSERT_TRUE(run.wait_exit(status));
    run.expect_restored();
}

// On 24 rows the program shows, at each step, the 24 rows where something
// shows or changes: the title with its scrolling prompt on row 25, then the
// form, the confirmation and the credits from row 1.
TEST(EndToEnd, TwentyFourRowsShowWhatEachStepShows) {
    PtyRun run(true, 24, 80);
    run.start();
    const auto row_has = [&run](int row, const std::string& text) {
        return run.wait_for(
            [&] { return run.terminal.row_text(row).find(text) != std::string::npos; });
    };
    // Title: rows 2 to 25, the prompt on the terminal's last row.
    ASSERT_TRUE(row_has(23, "p r e s s")) << run.terminal.text();
    EXPECT_NE(run.terminal.row_text(17).find("r e q u e s t"), std::string::npos);
    EXPECT_FALSE(run.terminal.shows("needs a terminal"));
    run.type("x");
    // Form: rows 1 to 24; every field and the selector on it.
    ASSERT_TRUE(row_has(2, "handle:")) << run.terminal.text();
    run.type("alice");
    ASSERT_TRUE(row_has(3, "[alice....")) << run.terminal.text();
    EXPECT_TRUE(run.wait_for([&] {
        return run.terminal.cursor_row() == 3 && run.terminal.cursor_column() == 41;
    })) << run.terminal.cursor_column()
        << "," << run.terminal.cursor_row();
    run.type("\r\r\r\r\r\r\r\r\x1b[B\r5\ranyone");
    ASSERT_TRUE(row_has(20, "[anyone....")) << run.terminal.text();
    EXPECT_NE(run.terminal.row_text(18).find("[$5..]"), std::string::npos);
    run.type("\r");
    // Confirmation and credits: rows 1 to 24.
    ASSERT_TRUE(row_has(20, "has been saved as zarn.req")) << run.terminal.text();
    EXPECT_NE(run.terminal.row_text(22).find("we will get back to you"), std::string::npos);
    run.type("k");
    ASSERT_TRUE(row_has(0, kFirstCredits)) << run.terminal.text();
    EXPECT_EQ(run.terminal.row_text(1), kSecondCredits);
    run.type("k");
    int status = 0;
    ASSERT_TRUE(run.wait_exit(status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    run.expect_restored();
}

// Installed into a fresh prefix, the program runs from an empty folder as an
// ordinary user and finds its font in the data folder. The installed font is
// read-only there, which a font in the current folder may not be: the data
// folder's copy is opened for reading only.
TEST(EndToEnd, InstalledProgramFindsItsFontInTheDataFolder) {
    const RunDirectory prefix;
    std::filesystem::permissions(prefix.directory, std::filesystem::perms::owner_all |
                                                       std::filesystem::perms::group_read |
                                                       std::filesystem::perms::group_exec |
                                                       std::filesystem::perms::others_read |
                                                       std::filesystem::perms::others_exec);
    const std::string install =
        std::string(ZARNREQ_INSTALL) + " --prefix " + prefix.directory.string() + " > /dev/null";
    ASSERT_EQ(std::system(install.c_str()), 0) << install;
    for (const char* installed :
         {"bin/zarnreq", "bin/zarnreq-headless", "bin/zarnreq-door", "share/zarnreq/broadway.fnt",
          "share/man/man6/zarnreq.6.gz", "share/man/man6/zarnreq-door.6.gz",
          "lib/systemd/system/zarnreq-door.socket"}) {
        EXPECT_TRUE(std::filesystem::exists(prefix.directory / installed)) << installed;
    }
    // The service names the door where this installation put it.
    const std::string service = prefix.read_file("lib/systemd/system/zarnreq-door@.service");
    EXPECT_NE(service.find("\nExecStart=" + (prefix.directory / "bin/zarnreq-door").string() + " "),
              std::string::npos)
        << service;
    const std::filesystem::path font = prefix.directory / "share/zarnreq/broadway.fnt";
    std::filesystem::permissions(font, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::group_read |
                                           std::filesystem::perms::others_read);

    PtyRun run(false);
    run.run_installed((prefix.directory / "bin/zarnreq").string());
    run.start();
    ASSERT_TRUE(run.wait_shows("r e q u e s t")) << run.terminal.text();
    run.type("x");
    ASSERT_TRUE(run.wait_shows("handle:")) << run.terminal.text();
    run.type("installed\r\r\r\r\r\r\r\r\x1b[B\r\r\r");
    ASSERT_TRUE(run.wait_shows("has been saved as zarn.req")) << run.terminal.text();
    run.type("kk");
    int status = 0;
    ASSERT_TRUE(run.wait_exit(status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << run.terminal.text();
    EXPECT_EQ(run.read_file("zarn.req").rfind("handle: installed\r\n", 0), 0u);
    run.expect_restored();
}

TEST(EndToEnd, WithoutATerminalItSaysSoAndFails) {
    const RunDirectory run;
    const std::string log_path = (run.directory / "stderr").string();
    const pid_t child = fork();
    if (child == 0) {
        setsid();  // no controlling terminal
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
        execl(ZARNREQ_BINARY, "zarnreq", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    const std::string message = run.read_file("stderr");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);
    EXPECT_NE(message.find("no terminal"), std::string::npos) << message;
}

}  // namespace

namespace {

constexpr char kKittyImage[] = "\x1b_Ga=T";
constexpr char kSixelImage[] = "\x1bP9;1;0q";

// A terminal with kitty graphics, one with sixels (libvterm has neither), and
// their answers; a cell size answer for terminals that leave the window
// size's pixel fields empty.
std::string as_kitty(std::string_view written, const std::string& answers) {
    const bool asked = written.find("\x1b_Gi=31,") != std::string_view::npos;
    return asked ? "\x1b_Gi=31;OK\x1b\\" + answers : answers;
}
std::string as_sixel_terminal(std::string_view written, std::string answers) {
    const std::string plain = "\x1b[?1;2c";
    const size_t at = answers.find(plain);
    if (at != std::string::npos) answers.replace(at, plain.size(), "\x1b[?62;4;22c");
    if (written.find("\x1b[16t") != std::string_view::npos) answers += "\x1b[6;20;9t";
    return answers;
}

// What the terminal shows once the title is up: kitty images, sixels or text.
std::string shown_as(PtyRun& run) {
    run.wait_for([&] {
        return run.transcript.find(kKittyImage) != std::string::npos ||
               run.transcript.find(kSixelImage) != std::string::npos ||
               run.terminal.shows("r e q u e s t");
    });
    if (run.transcript.find(kKittyImage) != std::string::npos) return "kitty";
    if (run.transcript.find(kSixelImage) != std::string::npos) return "sixel";
    return run.terminal.shows("r e q u e s t") ? "text" : "nothing";
}

// The kitty images left in a terminal of 100 x 30 cells of at most this size
// once the program has ended: none. Where the last frame was cut, its last
// image may be one whose data was cut short, which the terminal drops.
void expect_no_kitty_images(const PtyRun& run, int cell_width = 9, int cell_height = 20,
                            bool frame_cut = false) {
    term_test::KittyTerminal kitty(cell_width, cell_height);
    term_test::DecodeLog log;
    kitty.feed(run.transcript, log);
    term_test::PixelScreen screen(100 * cell_width, 30 * cell_height, cell_width, cell_height);
    kitty.draw(screen, log);
    for (const std::string& e : log.errors) {
        const bool cut_short = e.rfind("not a PNG", 0) == 0 || e.rfind("PNG that does not", 0) == 0;
        if (frame_cut && cut_short && &e == &log.errors.back()) continue;
        ADD_FAILURE() << e;
    }
    for (const uint32_t pixel : screen.pixels) ASSERT_EQ(pixel, term_test::kUntouched);
}

}  // namespace

// The terminal's answers choose between kitty images, sixels and text, and
// pixels need a window of 720 x 540 pixels or more (at 4:3); the images go when the
// run ends, whichever way it ends.
TEST(EndToEnd, PixelsWhereTheTerminalSaysItShowsThem) {
    using Answers = std::string (*)(std::string_view, const std::string&);
    struct Case {
        const char* what;
        const char* option;  // nullptr: none
        Answers answers;
        int pixel_width, pixel_height;
        const char* expected;
        bool by_ctrl_c;
    };
    const Answers sixels = [](std::string_view w, const std::string& a) {
        return as_sixel_terminal(w, a);
    };
    const Case cases[] = {
        {"kitty", nullptr, as_kitty, 900, 600, "kitty", false},
        {"sixels", nullptr, sixels, 900, 600, "sixel", true},
        {"sixels, the cell size asked", nullptr, sixels, 0, 0, "sixel", false},
        {"sixels in 640 x 360 pixels", nullptr, sixels, 640, 360, "text", false},
        {"kitty, no cell size", nullptr, as_kitty, 0, 0, "text", false},
        {"neither", nullptr, nullptr, 900, 600, "text", false},
        {"kitty, pixels off", "--pixels=off", as_kitty, 900, 600, "text", false},
        {"kitty told without asking", "--pixels=kitty", nullptr, 900, 600, "kitty", true},
        {"sixels told without asking", "--pixels=sixel", nullptr, 900, 600, "sixel", false},
    };
    for (const Case& c : cases) {
        PtyRun run(true);
        if (c.option != nullptr) run.arguments.push_back(c.option);
        if (c.answers != nullptr) run.answer_as = c.answers;
        run.set_pixels(c.pixel_width, c.pixel_height);
        run.start();
        EXPECT_EQ(shown_as(run), c.expected) << c.what;
        if (c.by_ctrl_c) {
            run.type("\x03");
        } else {
            run.signal(SIGTERM);
        }
        int status = 0;
        ASSERT_TRUE(run.wait_exit(status)) << c.what;
        if (c.by_ctrl_c) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << c.what;
        }
        run.expect_restored();
        if (std::string(c.expected) == "kitty") expect_no_kitty_images(run);
        // Nothing of an image sequence is left open when the terminal is
        // given back.
        const size_t last_image =
            run.transcript.rfind(std::string(c.expected) == "kitty" ? "\x1b_G" : "\x1bP");
        if (last_image != std::string::npos) {
            EXPECT_NE(run.transcript.find("\x1b\\", last_image), std::string::npos) << c.what;
        }
    }
}

// On a slow link (2 KB/s, a pixel frame takes seconds) a SIGTERM or a Ctrl-C
// in the middle of a frame cuts it: the terminal ends up out of every image
// sequence, on its main screen with its modes, and the break ends the run at
// once instead of after the frames owed.
TEST(EndToEnd, PixelExitsOnASlowLinkLeaveTheTerminalSane) {
    for (const char* option : {"--pixels=kitty", "--pixels=sixel"}) {
        for (const bool by_ctrl_c : {false, true}) {
            const std::string label = std::string(option) + (by_ctrl_c ? ", Ctrl-C" : ", SIGTERM");
            PtyRun run(true);
            run.arguments.push_back(option);
            run.set_pixels(900, 600);
            run.bytes_per_second = 2048;
            run.start();
            const char* image = std::string(option) == "--pixels=kitty" ? kKittyImage : kSixelImage;
            ASSERT_TRUE(run.wait_for([&] {
                return run.transcript.find(image) != std::string::npos;
            })) << label;
            // On the title by then, still in its first frames.
            for (const auto on_title = Clock::now() + std::chrono::seconds(3);
                 Clock::now() < on_title;) {
                run.pump(20);
            }
            const auto signalled = Clock::now();
            if (by_ctrl_c) {
                run.type("\x03");
            } else {
                run.signal(SIGTERM);
            }
            int status = 0;
            ASSERT_TRUE(run.wait_exit(status)) << label;
            const auto took = run.exited_at - signalled;
            if (by_ctrl_c) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << label;
                // Measured 20 ms; the frames owed took 15 s and more.
                EXPECT_LT(took, std::chrono::seconds(1)) << label;
            } else {
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << label;
            }
            run.expect_restored();
            EXPECT_EQ(test_support::sequence_faults(run.transcript), "") << label;
            if (image == kKittyImage) expect_no_kitty_images(run, 9, 20, true);
        }
    }
}

// Whatever the terminal answers or its window says, what is sent stays well
// formed, its positions of at most four digits and its amount bounded, and
// an answer with no meaning (a limit of zeros, a pasted cell size, an id past
// 16 bits) steers nothing.
TEST(EndToEnd, HostileAnswersKeepWhatIsSentBounded) {
    using Answers = std::function<std::string(std::string_view, const std::string&)>;
    const auto sixel_terminal = [](const char* on_cell_query, const char* on_limit_query) {
        return [=](std::string_view written, std::string answers) {
            const std::string plain = "\x1b[?1;2c";
            const size_t at = answers.find(plain);
            if (at != std::string::npos) answers.replace(at, plain.size(), "\x1b[?62;4;22c");
            if (written.find("\x1b[16t") != std::string_view::npos) answers += on_cell_query;
            if (written.find("\x1b[?2;1S") != std::string_view::npos) answers += on_limit_query;
            return answers;
        };
    };
    const auto kitty_terminal = [](const char* graphics_answer, const char* on_cell_query) {
        return [=](std::string_view written, const std::string& answers) {
            std::string out = answers;
            if (written.find("\x1b_Gi=31,") != std::string_view::npos) out = graphics_answer + out;
            if (written.find("\x1b[16t") != std::string_view::npos) out += on_cell_query;
            return out;
        };
    };
    const struct {
        const char* what;
        int columns, pixel_width, pixel_height;
        Answers answers;
        const char* expected;
        const char* sent;  // a piece of what is sent, or ""
    } cases[] = {
        {"kitty, a window of 65535 x 65535 pixels", 100, 65535, 65535,
         kitty_terminal("\x1b_Gi=31;OK\x1b\\", ""), "kitty", ""},
        {"kitty, cells of 65535 pixels", 100, 0, 0,
         kitty_terminal("\x1b_Gi=31;OK\x1b\\", "\x1b[6;65535;65535t"), "kitty", ""},
        // The limit of 800 x 480 assumed stays: 1x, not the 2x the window holds.
        {"sixels, a limit of zeros", 100, 2000, 1200, sixel_terminal("", "\x1b[?2;0;0;0S"), "sixel",
         "\"1;1;720;"},
        {"sixels, a cell size pasted", 100, 0, 0,
         sixel_terminal("\x1b[200~\x1b[6;20;9t\x1b[201~", ""), "text", ""},
        {"kitty, an id past 16 bits", 100, 900, 600,
         kitty_terminal("\x1b_Gi=4294967327;OK\x1b\\", ""), "text", ""},
        {"20000 columns, a cursor report of 65535", 20000, 0, 0,
         [](std::string_view written, const std::string& answers) {
             const bool asked = written.find("\x1b[6n") != std::string_view::npos;
             return asked ? "\x1b[65535;65535R" + answers : answers;
         },
         "text", "\x1b[3;961H"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PtyRun run(true, 30, c.columns);
        run.answer_as = c.answers;
        run.set_pixels(c.pixel_width, c.pixel_height);
        run.start();
        EXPECT_EQ(shown_as(run), c.expected);
        run.pump(500);
        run.signal(SIGTERM);
        int status = 0;
        ASSERT_TRUE(run.wait_exit(status));
        run.expect_restored();
        EXPECT_EQ(test_support::sequence_faults(run.transcript), "");
        EXPECT_LT(run.transcript.size(), 64u << 20);
        EXPECT_NE(run.transcript.find(c.sent), std::string::npos);
    }
}

// A resize chooses again: a window too small for pixels shows text, without
// the images, and a large one pixels again.
TEST(EndToEnd, PixelsFollowTheWindowsSize) {
    PtyRun run(true);
    run.arguments.push_back("--pixels=kitty");
    run.set_pixels(900, 600);
    run.start();
    ASSERT_EQ(shown_as(run), "kitty");
    run.set_pixels(700, 420);
    ASSERT_TRUE(run.wait_shows("r e q u e s t")) << run.terminal.text();
    run.pump(200);
    expect_no_kitty_images(run);
    const size_t images_before = run.transcript.size();
    run.set_pixels(1600, 1080);
    ASSERT_TRUE(run.wait_for(
        [&] { return run.transcript.find(kKittyImage, images_before) != std::string::npos; }));
    run.pump(500);
    run.signal(SIGTERM);
    int status = 0;
    ASSERT_TRUE(run.wait_exit(status));
    run.expect_restored();
    expect_no_kitty_images(run, 16, 36);
    // Before the end, 1600 x 1080 took the frame twice at 4:3: 1440 pixels
    // of a row were the frame's.
    const size_t last_image = run.transcript.rfind(kKittyImage);
    const size_t shown = run.transcript.find("\x1b\\", run.transcript.find("m=0;", last_image));
    term_test::KittyTerminal kitty(16, 36);
    term_test::DecodeLog log;
    kitty.feed(run.transcript.substr(0, shown + 2), log);
    term_test::PixelScreen screen(1600, 1080, 16, 36);
    kitty.draw(screen, log);
    for (const std::string& e : log.errors) ADD_FAILURE() << e;
    int drawn = 0;
    for (int x = 0; x < 1600; ++x) drawn += screen.at(x, 540) != term_test::kUntouched;
    EXPECT_EQ(drawn, 1440);
}

// Stopped and continued, a run in pixels draws the whole frame again.
TEST(EndToEnd, PixelsComeBackAfterAStop) {
    PtyRun run(true);
    run.arguments.push_back("--pixels=kitty");
    run.set_pixels(900, 600);
    run.start();
    ASSERT_EQ(shown_as(run), "kitty");
    run.pump(300);
    run.signal(SIGSTOP);
    ASSERT_TRUE(run.wait_stopped());
    run.set_modes(run.before);
    run.terminal.feed("\x1b[2J\x1b[H[1]+  Stopped    ./zarnreq\r\n$ fg\r\n");
    const size_t stopped_at = run.transcript.size();
    run.signal(SIGCONT);
    // The terminal is taken back, its screen cleared, and every row that
    // shows something comes again.
    ASSERT_TRUE(run.wait_for([&] {
        const size_t back = run.transcript.find("\x1b[?1049h", stopped_at);
        if (back == std::string::npos) return false;
        const size_t clear = run.transcript.find("\x1b[0;48;5;16m\x1b[2J", back);
        if (clear == std::string::npos) return false;
        int images = 0;
        for (size_t at = run.transcript.find(kKittyImage, clear); at != std::string::npos;
             at = run.transcript.find(kKittyImage, at + 1)) {
            ++images;
        }
        return images >= 20;
    }));
    run.signal(SIGTERM);
    int status = 0;
    ASSERT_TRUE(run.wait_exit(status));
    // libvterm keeps the cursor's visibility with the cursor that taking the
    // alternate screen again saved, here a hidden one, and brings it back
    // when the alternate screen is left; terminals that save the cursor as
    // DECSC does keep it visible. So the cursor is checked in the bytes.
    EXPECT_FALSE(run.terminal.alternate_screen());
    EXPECT_TRUE(same_termios(run.before, run.after()));
    EXPECT_GT(run.transcript.rfind("\x1b[?25h"), run.transcript.rfind(kKittyImage));
    expect_no_kitty_images(run);
}
