// zarnreq-door itself, its caller on the other end of a socket pair as a
// telnet BBS client: the drop file names the socket, the client negotiates,
// answers the door's questions (as CTerm or as a plain ANSI-BBS client) and
// types; what the door sends is played back by a BBS client's rules.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ansi_bbs_screen.h"
#include "platform/pc/rom_font.h"
#include "platform/render/png.h"
#include "platform/sim/sim.h"
#include "tests/support/peer.h"
#include "tests/support/run_folder.h"
#include "tests/support/sequence_check.h"

namespace {

constexpr int kSocketInDoor = 10;  // the handle the drop file names

constexpr char kIac = '\xff', kWill = '\xfb', kWont = '\xfc', kDo = '\xfd', kDont = '\xfe';
std::string say(char verb, char option) {
    return {kIac, verb, option};
}

// What a telnet BBS client says on connecting: SGA and BINARY both ways, the
// door to echo; and two options a door has no use for.
const std::string kClientHello = say(kWill, 3) + say(kDo, 3) + say(kWill, 0) + say(kDo, 0) +
                                 say(kDo, 1) + say(kDo, 31) + say(kWill, 24);

std::string door32(int minutes_left) {
    return "2\r\n" + std::to_string(kSocketInDoor) + "\r\n38400\r\nZarn BBS\r\n7\r\nJohn Doe\r\n" +
           "Vex/../moor\r\n100\r\n" + std::to_string(minutes_left) + "\r\n1\r\n3\r\n";
}

// What the client answers besides cursor reports: nothing else, its palette,
// or everything CTerm does.
enum class Client { plain, palette, cterm };

class DoorRun : public RunDirectory, public test_support::Peer {
  public:
    explicit DoorRun(Client client = Client::plain) : client_kind_(client) {
        std::filesystem::create_directory(directory / "requests");
    }

    ~DoorRun() {
        if (child_ > 0) {
            kill(child_, SIGKILL);
            waitpid(child_, nullptr, 0);
        }
        if (client_ >= 0) close(client_);
    }

    void start(const std::string& drop_file, std::vector<std::string> options = {}) {
        write_file("DOOR32.SYS", drop_file);
        int pair[2];
        // Close-on-exec, so that no door holds another run's caller end.
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        client_ = pair[0];
        const std::string error_path = (directory / "stderr.txt").string();
        child_ = fork();
        if (child_ == 0) {
            // The door's end at the handle the drop file names, whichever
            // numbers the pair got; the caller's end is the test's alone.
            if (pair[1] == kSocketInDoor) {
                fcntl(kSocketInDoor, F_SETFD, 0);
            } else {
                dup2(pair[1], kSocketInDoor);
            }
            const int err = open(error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(err, STDERR_FILENO);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
            if (chdir(directory.c_str()) != 0) _exit(126);
            const rlimit limit{file_size_limit, file_size_limit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
            std::vector<const char*> argv = {"zarnreq-door", "--dropfile", "DOOR32.SYS",
                                             "--requests", "requests"};
            for (const std::string& o : options) argv.push_back(o.c_str());
            argv.push_back(nullptr);
            execv(ZARNREQ_DOOR_BINARY, const_cast<char* const*>(argv.data()));
            _exit(127);
        }
        close(pair[1]);
        type(kClientHello);
    }

    // Takes what the door sent for up to `timeout_ms`: telnet commands apart,
    // the rest onto the screen, and answers to the door's questions.
    void pump(int timeout_ms) override {
        pollfd p{client_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0) return;
        char bytes[65536];
        const ssize_t n = read(client_, bytes, sizeof bytes);
        if (n <= 0) {
            closed_ = true;
            return;
        }
        const std::string data = telnet.take({bytes, static_cast<size_t>(n)});
        stream += data;
        const bool cterm = client_kind_ == Client::cterm;
        const std::string answers =
            show_and_answer(screen, data,
                            {size_answer, cterm ? ClientAnswers().attributes : "\x1b[?1;0c",
                             cterm ? font_answer : "", client_kind_ != Client::plain});
        if (!answers.empty()) type(answers);
    }

    bool shows(const std::string& text) const override { return screen.shows(text); }
    bool closed() const override { return closed_; }

    // A door that has already ended (no time left) has closed its end: what
    // the caller still types is lost, as on a real line.
    void type(const std::string& bytes) {
        const ssize_t sent = ::send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EPIPE) return;
        ASSERT_EQ(sent, static_cast<ssize_t>(bytes.size())) << std::strerror(errno);
    }
    void hang_up() {
        close(client_);
        client_ = -1;
    }
    void signal(int signal_number) { kill(child_, signal_number); }

    // The door's wait status once it has ended and all it sent is read.
    bool wait_exit(int& status) {
        const bool ended = wait_for([&] {
            if (waitpid(child_, &status, WNOHANG) != child_) return false;
            child_ = 0;
            return true;
        });
        while (client_ >= 0 && !closed_) pump(100);
        return ended;
    }

    std::vector<std::string> requests() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(directory / "requests")) {
            names.push_back(e.path().filename().string());
        }
        return names;
    }

    // The client's answers to the first cursor report (the size) and to the
    // font query.
    std::string size_answer = "\x1b[25;80R";
    std::string font_answer = "\x1b[=1;46;99;0;0;0;0n";

    rlim_t file_size_limit = RLIM_INFINITY;  // of the door's process
    AnsiBbsScreen screen;
    std::string stream;   // the data, without the telnet commands
    TelnetReader telnet;  // and the commands

  private:
    Client client_kind_;
    int client_ = -1;
    pid_t child_ = 0;
    bool closed_ = false;
};

TEST(DoorRun, WholeRunOverTelnetWithCommandsAmongTheKeys) {
    DoorRun run;
    run.start(door32(60));
    ASSERT_TRUE(run.wait_shows("r e q u e s t")) << run.stream.size();
    run.type("x");
    ASSERT_TRUE(run.wait_shows("handle:"));
    // Each way a client ends a line, a NOP and an option among the keys, and
    // a 255 typed (doubled on the wire).
    const std::string nop = {kIac, '\xf1'};
    run.type(std::string("vexmoor\r\0the zarn bbs\r\n", 22) + "sy" + nop + "sop\r555-0142\r" +
             say(kDo, 5) + "renegade\rone" + std::string(2, kIac) + "\rtwo\rthree\r");
    run.type("\x1b[B\r100\ranyone\r");
    ASSERT_TRUE(run.wait_shows("zarn.req"));
    run.type("k");
    ASSERT_TRUE(run.wait_shows("coded by:"));
    run.type("k");
    int status = -1;
    ASSERT_TRUE(run.wait_exit(status));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    const std::vector<std::string> names = run.requests();
    ASSERT_EQ(names.size(), 1u);  // and no temporary file
    EXPECT_NE(names[0].find("-n3-vex_moor.req"), std::string::npos) << names[0];
    EXPECT_EQ(run.read_file("requests/" + names[0]),
              "handle: vexmoor\r\nbbs name: the zarn bbs\r\nbbs sysop: sysop\r\n"
              "bbs number: 555-0142\r\nbbs software: renegade\r\ninfo 1: one\xff\r\n"
              "info 2: two\r\ninfo 3: three\r\nart type: 25+ line ansi\r\nwill pay: 100\r\n"
              "preferred artist: anyone\r\n");
    EXPECT_FALSE(std::filesystem::exists(run.directory / "zarn.req"));

    // The door's offers, then one refusal for each option it has no use for.
    EXPECT_EQ(run.telnet.commands, say(kWill, 1) + say(kWill, 3) + say(kWill, 0) + say(kDo, 3) +
                                       say(kDo, 0) + say(kWont, 31) + say(kDont, 24) +
                                       say(kWont, 5));
    EXPECT_EQ(run.screen.violations(), "");
    EXPECT_TRUE(run.screen.cursor_visible);  // handed back as the board expects it
    EXPECT_EQ(run.screen.row_text(0), "");
}

// Carries every run through a whole request at once, step by step (each
// typed ahead as far as a caller may): the title key, ten answers and the art
// type one down, the confirmation and credits keys. The exit status of each,
// -1 for one that did not end.
std::vector<int> complete_together(const std::vector<std::unique_ptr<DoorRun>>& runs) {
    const struct {
        const char* shown;
        const char* typed;
    } steps[] = {
        {"r e q u e s t", "x"},
        {"handle:", "vexmoor\rthe zarn bbs\rsysop\r555\rrenegade\r1\r2\r3\r\x1b[B\r100\ranyone\r"},
        {"zarn.req", "k"},
        {"coded by:", "k"},
    };
    std::vector<bool> going(runs.size(), true);
    for (const auto& step : steps) {
        for (size_t i = 0; i < runs.size(); ++i) {
            going[i] = going[i] && runs[i]->wait_shows(step.shown);
            if (going[i]) runs[i]->type(step.typed);
        }
    }
    std::vector<int> statuses;
    for (const auto& run : runs) {
        int status = -1;
        const bool ended = run->wait_exit(status) && WIFEXITED(status);
        statuses.push_back(ended ? WEXITSTATUS(status) : -1);
    }
    return statuses;
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
        if (!e.is_directory()) names.push_back(e.path().lexically_relative(folder).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The request's path is built whole however long the folder's path is: at
// these lengths a path cut to 255 bytes lost the name's end, most of the
// name, or the folder itself (the request then landed in its parent).
TEST(DoorRun, LongRequestFoldersHoldTheRequestUnderItsWholeName) {
    const std::string folders[] = {
        "requests/" + std::string(216, 'a'),
        "requests/" + std::string(231, 'b'),
        "requests/" + std::string(200, 'c') + "/" + std::string(100, 'd'),
    };
    const size_t lengths[] = {225, 240, 310};
    std::vector<std::unique_ptr<DoorRun>> runs;
    for (const std::string& folder : folders) {
        ASSERT_EQ(folder.size(), lengths[runs.size()]);
        runs.push_back(std::make_unique<DoorRun>());
        std::filesystem::create_directories(runs.back()->directory / folder);
        runs.back()->start(door32(60), {"--requests", folder});
    }
    ASSERT_EQ(complete_together(runs), std::vector<int>(runs.size(), 0));
    for (size_t i = 0; i < runs.size(); ++i) {
        const std::vector<std::string> names = names_in(runs[i]->directory / "requests");
        ASSERT_EQ(names.size(), 1u) << folders[i];
        const std::filesystem::path request = names[0];
        EXPECT_EQ("requests/" + request.parent_path().string(), folders[i]);
        EXPECT_TRUE(request.filename().string().ends_with("-n3-vex_moor.req")) << request;
        EXPECT_EQ(request.filename().string().size(), 31u) << request;
    }
}

// Ten callers of one name on one node in the same second: each request is a
// file of its own, none replaced by another.
TEST(DoorRun, TenCallersInOneSecondLeaveTenRequests) {
    test_support::TempFolder shared("requests");
    // Starts early in a second, so that all ten take the same time in their names.
    while (std::chrono::system_clock::now().time_since_epoch() % std::chrono::seconds(1) >
           std::chrono::milliseconds(300)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::vector<std::unique_ptr<DoorRun>> runs;
    for (int i = 0; i < 10; ++i) {
        runs.push_back(std::make_unique<DoorRun>());
        runs.back()->start(door32(60), {"--requests", shared.directory.string()});
    }
    ASSERT_EQ(complete_together(runs), std::vector<int>(runs.size(), 0));
    const std::vector<std::string> names = names_in(shared.directory);
    ASSERT_EQ(names.size(), 10u);  // and no temporary file
    std::set<std::string> stamps;
    for (const std::string& name : names) {
        stamps.insert(name.substr(0, 15));
        EXPECT_EQ(shared.read_file(name).substr(0, 17), "handle: vexmoor\r\n") << name;
    }
    EXPECT_EQ(stamps.size(), 1u) << "the callers did not start in one second";
}

// A request the file size limit cuts short is a short write (101), as in
// zarnreq, and leaves nothing in the folder.
TEST(DoorRun, FileSizeLimitIsAShortWrite) {
    std::vector<std::unique_ptr<DoorRun>> runs;
    runs.push_back(std::make_unique<DoorRun>());
    runs[0]->file_size_limit = 100;
    runs[0]->start(door32(60));
    EXPECT_EQ(complete_together(runs), std::vector<int>{101});
    EXPECT_TRUE(runs[0]->requests().empty());  // no temporary file either
}

// A caller who hangs up at a field: the run ends at once, as a finished one
// for the board, with nothing saved.
TEST(DoorRun, CarrierLossAtAField) {
    for (const bool by_signal : {false, true}) {
        DoorRun run;
        run.start(door32(60));
        ASSERT_TRUE(run.wait_shows("r e q u e s t"));
        run.type("x");
        ASSERT_TRUE(run.wait_shows("handle:"));
        run.type("vexmoor\rthe zarn bbs\rsys");
        ASSERT_TRUE(run.wait_shows("sys"));
        if (by_signal) {
            run.signal(SIGHUP);
        } else {
            run.hang_up();
        }
        int status = -1;
        ASSERT_TRUE(run.wait_exit(status)) << "by signal " << by_signal;
        ASSERT_TRUE(WIFEXITED(status)) << "by signal " << by_signal;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_TRUE(run.requests().empty());
    }
}

TEST(DoorRun, TimeLeftAndIdleLimitEndTheRunWithANotice) {
    const struct {
        int minutes_left;
        const char* idle;
        const char* notice;
    } cases[] = {
        {0, "5", "Your time on the board is up; the door closes now."},
        {-5, "0", "Your time on the board is up; the door closes now."},
        {60, "0.02", "No key for a long while; the door closes now."},
    };
    for (const auto& c : cases) {
        DoorRun run;
        run.start(door32(c.minutes_left), {"--idle", c.idle});
        int status = -1;
        ASSERT_TRUE(run.wait_exit(status)) << c.notice;
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(run.screen.row_text(0), c.notice);
        EXPECT_TRUE(run.requests().empty());
    }
}

// A wrong drop file, or a folder whose requests' paths would be too long for
// a path, is told on standard error before the run.
TEST(DoorRun, BadDropFilesAreToldOnStandardError) {
    const std::string deep = std::string(250, 'r') + "/";
    const struct {
        std::string drop_file;
        std::vector<std::string> options;
        const char* message;
    } cases[] = {
        {"2\r\n10\r\n", {}, "DOOR32.SYS: a DOOR32.SYS has at least 11 lines; this one has 2"},
        {"2\r\n77\r\n0\r\nB\r\n1\r\nN\r\nH\r\n1\r\n5\r\n1\r\n1\r\n",
         {},
         "the caller's socket 77 is not an open socket of this process"},
        // A FIFO would hold the door in its open until a writer came.
        {door32(60), {"--dropfile", "fifo"}, "fifo: not a regular file"},
        {door32(60),
         {"--requests",
          [&] {
              std::string folder;
              for (int i = 0; i < 17; ++i) folder += deep;
              return folder;
          }()},
         "bytes, more than the 4095 a path may have"},
    };
    for (const auto& c : cases) {
        DoorRun run;
        mkfifo((run.directory / "fifo").c_str(), 0644);
        run.start(c.drop_file, c.options);
        int status = -1;
        ASSERT_TRUE(run.wait_exit(status)) << c.message;
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_NE(run.read_file("stderr.txt").find(c.message), std::string::npos)
            << run.read_file("stderr.txt");
    }
}

std::string base64_decode(const std::string& text) {
    static const std::string kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        if (c == '=') break;
        bits = bits << 6 | static_cast<uint32_t>(kAlphabet.find(c));
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>(bits >> count & 0xFF);
        }
    }
    return out;
}

// A client that tells its palette gets the fades through it; Ctrl-C then
// gives it back its own colours.
TEST(DoorRun, PaletteClientGetsTheFadesStepByStep) {
    DoorRun run(Client::palette);
    run.start(door32(60));
    ASSERT_TRUE(run.wait_shows("r e q u e s t"));
    ASSERT_TRUE(run.wait_for([&] { return run.screen.palette[15] == 0xFFFFFF; }));
    EXPECT_GT(run.screen.palette_sets, 2 * 16);  // more steps than the two ends
    EXPECT_TRUE(run.screen.fonts.empty());
    EXPECT_EQ(run.screen.violations(), "");
    run.type("\x03");
    int status = -1;
    ASSERT_TRUE(run.wait_exit(status));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 255);
    EXPECT_EQ(run.screen.palette_resets, 1);
}

// A CTerm client gets the program's typeface in its first free font slot and
// the fades through its palette; Ctrl-C then gives it back its own font and
// colours.
TEST(DoorRun, CtermGetsTheFontAndThePalette) {
    DoorRun run(Client::cterm);
    run.start(door32(60));
    ASSERT_TRUE(run.wait_shows("r e q u e s t"));
    ASSERT_TRUE(run.wait_for([&] { return run.screen.palette[15] == 0xFFFFFF; }));
    ASSERT_EQ(run.screen.fonts.size(), 1u);
    const std::string& upload = run.screen.fonts[0];
    ASSERT_EQ(upload.rfind("46:", 0), 0u);
    // Codes 0-127 from broadway.fnt, the rest the adapter's own.
    std::string expected = RunDirectory::test_font().substr(0, 2048);
    expected.append(reinterpret_cast<const char*>(rom_font_8x16[128]), 2048);
    EXPECT_EQ(base64_decode(upload.substr(3)), expected);
    EXPECT_EQ(run.screen.selected_font, 46);
    // The title's fade in: more steps than the colours' two ends.
    EXPECT_GT(run.screen.palette_sets, 2 * 16);
    EXPECT_EQ(run.screen.violations(), "");

    run.type("\x03");
    int status = -1;
    ASSERT_TRUE(run.wait_exit(status));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 255);
    EXPECT_EQ(run.screen.selected_font, 0);
    EXPECT_EQ(run.screen.palette_resets, 1);
}

// Every signal a board may send to end a node, and a crash, give the caller's
// terminal back as Ctrl-C does: its cursor, autowrap, palette and font.
// SIGHUP with the line still there too, and it ends as a hang-up does.
TEST(DoorRun, EndingSignalsGiveTheCallerHisTerminalBack) {
    for (const int signal_number : {SIGTERM, SIGQUIT, SIGUSR1, SIGALRM, SIGHUP, SIGSEGV}) {
        SCOPED_TRACE(strsignal(signal_number));
        DoorRun run(Client::cterm);
        run.start(door32(60));
        ASSERT_TRUE(run.wait_shows("r e q u e s t"));
        ASSERT_TRUE(run.wait_for([&] { return run.screen.selected_font == 46; }));
        ASSERT_FALSE(run.screen.cursor_visible);
        run.signal(signal_number);
        int status = -1;
        ASSERT_TRUE(run.wait_exit(status));
        if (signal_number == SIGHUP) {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 0);
        } else {
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(WTERMSIG(status), signal_number);
        }
        EXPECT_TRUE(run.screen.cursor_visible);
        EXPECT_TRUE(run.screen.autowrap);
        EXPECT_EQ(run.screen.palette_resets, 1);
        EXPECT_EQ(run.screen.selected_font, 0);
        EXPECT_EQ(test_support::sequence_faults(run.stream), "");
        EXPECT_TRUE(run.requests().empty());
    }
}

// Whatever a client answers, the door's screen stands where an 80 x 25
// client shows it and every sequence it sends is well formed, with numbers
// of at most four digits.
TEST(DoorRun, HostileAnswersLeaveTheScreenInPlace) {
    const struct {
        Client client;
        const char* size_answer;
        const char* font_answer;
    } cases[] = {
        {Client::plain, "\x1b[25;30000R", ""},
        {Client::plain, "\x1b[65535;65535R", ""},
        {Client::plain, "\x1b[0;0R", ""},
        {Client::plain, "\x1b[99999999999;1R", ""},
        {Client::cterm, "\x1b[30000;2001R", "\x1b[=1;65535;99n"},
        {Client::cterm, "\x1b[25;80R", "\x1b[=1;4294967295n"},
    };
    for (const auto& c : cases) {
        DoorRun run(c.client);
        run.size_answer = c.size_answer;
        if (c.client == Client::cterm) run.font_answer = c.font_answer;
        const std::string label = std::string(c.size_answer + 1) + " " + c.font_answer;
        run.start(door32(60));
        ASSERT_TRUE(run.wait_shows("r e q u e s t")) << label;
        ASSERT_TRUE(run.wait_for([&] { return !run.screen.row_text(pc::kRows - 1).empty(); }))
            << label;
        run.type("\x03");
        int status = -1;
        ASSERT_TRUE(run.wait_exit(status)) << label;
        ASSERT_TRUE(WIFEXITED(status)) << label;
        EXPECT_EQ(WEXITSTATUS(status), 255) << label;
        EXPECT_EQ(test_support::sequence_faults(run.stream), "") << label;
        EXPECT_EQ(run.screen.violations(), "") << label;
        EXPECT_TRUE(run.screen.fonts.empty()) << label;
    }
}

// ansilove, Debian's renderer of the scene's files, draws what the door sent
// for the title as a 80 x 25 page whose solid cells have the adapter's colours.
TEST(DoorRun, AnsiloveDrawsTheTitleAsSent) {
    DoorRun run;
    run.start(door32(60));
    ASSERT_TRUE(run.wait_shows("r e q u e s t"));
    ASSERT_TRUE(run.wait_for([&] { return !run.screen.row_text(pc::kRows - 1).empty(); }));
    // From the first erase on, without the door's questions to the client
    // (ansilove takes no part in a conversation, and loses its place at one).
    const size_t first_frame = run.stream.find("\x1b[0m\x1b[2J");
    ASSERT_NE(first_frame, std::string::npos);
    std::string drawing = run.stream.substr(first_frame);
    for (size_t at; (at = drawing.find("\x1b[6n")) != std::string::npos;) drawing.erase(at, 4);
    run.write_file("title.ans", drawing);
    const std::string command = "cd '" + run.directory.string() +
                                "' && " ANSILOVE " -q -o title.png title.ans > ansilove.txt 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << run.read_file("ansilove.txt");
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    std::string error;
    ASSERT_TRUE(
        render::read_png((run.directory / "title.png").string(), pixels, width, height, error))
        << error;
    ASSERT_EQ(width, 640);
    ASSERT_EQ(height, 400);

    // The title's first 24 rows stand still; the scroller runs in the 25th.
    RunDirectory title;
    title.script.time_limit_ns = 3000 * sim::kMs;
    const sim::Result result = sim::run(title.script);
    const pc::Vga& vga = result.final_state;
    int solid = 0;
    for (int row = 0; row < pc::kRows - 1; ++row) {
        for (int column = 0; column < pc::kColumns; ++column) {
            const uint8_t code = vga.text[(row * pc::kColumns + column) * 2];
            const uint8_t attribute = vga.text[(row * pc::kColumns + column) * 2 + 1];
            if (code != ' ' && code != 219) continue;
            const int colour = code == ' ' ? attribute >> 4 & 7 : attribute & 15;
            const uint32_t pixel = pixels[static_cast<size_t>(row * 16 + 8) * 640 + column * 8 + 4];
            ASSERT_EQ(pixel & 0xFFFFFF, pc::text_colour_rgb(vga, colour))
                << "row " << row + 1 << " column " << column + 1;
            ++solid;
        }
    }
    EXPECT_GT(solid, 1000);
}

}  // namespace
