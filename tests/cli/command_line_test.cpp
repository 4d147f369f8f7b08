// The four programs as a user first meets them: --help and --version, a
// mistyped option, and the refusals that come before anything is drawn.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Outcome {
    int status = -1;
    std::string out, err;
};

std::string read_all(int fd) {
    std::string text;
    char buffer[4096];
    while (true) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

// Runs `program` with `arguments` and the environment changed as `set` says
// ("NAME=value", or "NAME=" to remove it), without a controlling terminal.
Outcome run(const char* program, const std::vector<std::string>& arguments,
            const std::vector<std::string>& set = {}) {
    char out_name[] = "/tmp/zarnreq-cli-out-XXXXXX", err_name[] = "/tmp/zarnreq-cli-err-XXXXXX";
    const int out_fd = mkstemp(out_name), err_fd = mkstemp(err_name);
    const pid_t child = fork();
    if (child == 0) {
        setsid();
        for (const std::string& change : set) {
            const size_t equals = change.find('=');
            const std::string name = change.substr(0, equals), value = change.substr(equals + 1);
            if (value.empty()) {
                unsetenv(name.c_str());
            } else {
                setenv(name.c_str(), value.c_str(), 1);
            }
        }
        dup2(out_fd, STDOUT_FILENO);
        dup2(err_fd, STDERR_FILENO);
        std::vector<char*> argv{const_cast<char*>(program)};
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program, argv.data());
        _exit(127);
    }
    Outcome outcome;
    int status = 0;
    waitpid(child, &status, 0);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    lseek(out_fd, 0, SEEK_SET);
    lseek(err_fd, 0, SEEK_SET);
    outcome.out = read_all(out_fd);
    outcome.err = read_all(err_fd);
    close(out_fd);
    close(err_fd);
    unlink(out_name);
    unlink(err_name);
    return outcome;
}

std::vector<const char*> programs() {
    std::vector<const char*> all{ZARNREQ_BINARY, HEADLESS_CLI, DOOR_PROGRAM,
                                 PICC_PROGRAM,   PSF_TOOL,     FONT_TOOL};
#ifdef WINDOW_PROGRAM
    all.push_back(WINDOW_PROGRAM);
#endif
    return all;
}

TEST(CommandLine, HelpVersionAndWrongOptions) {
    for (const char* program : programs()) {
        const std::string name = std::filesystem::path(program).filename();
        const Outcome help = run(program, {"--help"});
        EXPECT_EQ(help.status, 0) << name;
        EXPECT_EQ(help.out.rfind("usage: " + name, 0), 0u) << name << ": " << help.out;
        EXPECT_EQ(help.err, "") << name;

        const Outcome version = run(program, {"--version"});
        EXPECT_EQ(version.status, 0) << name;
        EXPECT_EQ(version.out.rfind(name + " ", 0), 0u) << name << ": " << version.out;
        EXPECT_GT(version.out.size(), name.size() + 2) << name << ": no version number";

        const struct {
            const char* argument;
            const char* said;
        } wrong[] = {
            {"--nonsense", "unknown option --nonsense"},
            {"-h", "unknown option -h"},
            {"extra", "stray argument extra"},
        };
        // The tools take files as their first words: one alone is too few.
        const bool files_first = std::string(program) == PICC_PROGRAM ||
                                 std::string(program) == PSF_TOOL ||
                                 std::string(program) == FONT_TOOL;
        for (const auto& w : wrong) {
            const Outcome o = run(program, {w.argument});
            EXPECT_EQ(o.status, 64) << name << " " << w.argument;
            EXPECT_EQ(o.out, "") << name << " " << w.argument;
            const std::string said = files_first && w.argument == std::string("extra")
                                         ? name + ": "
                                         : name + ": " + w.said + "\n";
            EXPECT_EQ(o.err.rfind(said, 0), 0u) << name << ": " << o.err;
            EXPECT_NE(o.err.find("usage: " + name), std::string::npos) << name << ": " << o.err;
        }
    }
}

// zarnreq's choice of pixels or text: shown in the usage, and a choice it
// does not know is a wrong option.
TEST(CommandLine, PixelsOption) {
    EXPECT_NE(run(ZARNREQ_BINARY, {"--help"}).out.find("--pixels=auto"), std::string::npos);
    for (const char* wrong : {"--pixels=", "--pixels=yes", "--pixels"}) {
        const Outcome w = run(ZARNREQ_BINARY, {wrong});
        EXPECT_EQ(w.status, 64) << wrong;
        EXPECT_NE(w.err.find(wrong), std::string::npos) << w.err;
    }
}

// Both terminal programs take --charset, say so in their usage, and refuse
// a charset they do not know.
TEST(CommandLine, CharsetOption) {
    for (const char* program : {ZARNREQ_BINARY, DOOR_PROGRAM}) {
        EXPECT_NE(run(program, {"--help"}).out.find("--charset"), std::string::npos) << program;
        for (const std::vector<std::string>& wrong :
             {std::vector<std::string>{"--charset", "latin1"}, {"--charset"}}) {
            const Outcome w = run(program, wrong);
            EXPECT_EQ(w.status, 64) << program << " " << wrong.back();
            EXPECT_NE(w.err.find("--charset"), std::string::npos) << w.err;
        }
    }
}

// The door's options for a caller without a drop file take a node (or the
// instance name systemd gives a connection) and minutes, and only without one.
TEST(CommandLine, DoorServiceOptions) {
    const std::vector<std::string> wrong[] = {
        {"--node", "x"},
        {"--node", "-1"},
        {"--node", "4294967296"},
        {"--node", "7x"},
        {"--node", ""},
        {"--minutes", "0"},
        {"--minutes", "1441"},
        {"--minutes", "nan"},
        {"--minutes"},
        {"--dropfile", "DOOR32.SYS", "--node", "3"},
        {"--dropfile", "DOOR32.SYS", "--minutes", "30"},
    };
    for (const std::vector<std::string>& arguments : wrong) {
        const Outcome w = run(DOOR_PROGRAM, arguments);
        EXPECT_EQ(w.status, 64) << arguments[0] << " " << arguments.back();
        EXPECT_NE(w.err.find("usage: zarnreq-door"), std::string::npos) << w.err;
    }
}

// A terminal that cannot move its cursor is refused by its terminal database
// entry, before the program looks for a terminal to draw on.
TEST(CommandLine, TerminalThatCannotPositionTheCursorIsRefused) {
    const std::filesystem::path database =
        std::filesystem::temp_directory_path() / ("zarnreq-terminfo-" + std::to_string(getpid()));
    std::filesystem::create_directories(database);
    const std::filesystem::path source = database / "nocup.src";
    std::ofstream(source) << "nocup|a terminal without cursor addressing,\n\tcols#80, lines#24, "
                             "bel=^G, cr=\\r,\n";
    const std::string compile = "tic -o " + database.string() + " " + source.string();
    ASSERT_EQ(std::system(compile.c_str()), 0) << compile;
    struct Case {
        std::vector<std::string> environment;
        bool refused;
    };
    const Case cases[] = {
        {{"TERM=dumb"}, true},
        {{"TERM="}, true},
        {{"TERM=nocup", "TERMINFO=" + database.string()}, true},
        // A name the database does not know is given the benefit of the doubt;
        // without a terminal to draw on it then fails for that reason.
        {{"TERM=no-such-terminal"}, false},
        {{"TERM=xterm-256color"}, false},
    };
    for (const Case& c : cases) {
        const Outcome o = run(ZARNREQ_BINARY, {}, c.environment);
        EXPECT_EQ(o.status, 1) << c.environment[0];
        EXPECT_EQ(o.out, "") << c.environment[0];
        EXPECT_EQ(o.err.find("cannot move its cursor") != std::string::npos, c.refused)
            << c.environment[0] << ": " << o.err;
        EXPECT_EQ(o.err.find("no terminal to draw on") != std::string::npos, !c.refused)
            << c.environment[0] << ": " << o.err;
    }
    std::filesystem::remove_all(database);
}

#ifdef WINDOW_PROGRAM
// Without a display the window says so instead of running where nobody sees
// it, unless a video driver is asked for by name.
TEST(CommandLine, WindowWithoutADisplayEndsWithAMessage) {
    const Outcome o = run(WINDOW_PROGRAM, {}, {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER="});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("no display"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("SDL_VIDEODRIVER"), std::string::npos) << o.err;
}
#endif

}  // namespace
