// The request generator for one BBS caller, run by a board as a door.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "app/main_sequence.h"
#include "app/request_file.h"
#include "platform/cli/options.h"
#include "platform/door/door.h"
#include "platform/door/dropfile.h"
#include "platform/files.h"
#include "platform/pc/dos.h"
#include "platform/pc/vga.h"

namespace {

constexpr cli::Program kProgram{
    "zarnreq-door", R"(usage: zarnreq-door [--dropfile PATH] [--requests DIR] [--idle MINUTES]

Runs the request generator for one caller of a bulletin board, as a door.
The caller's terminal is on standard input and output, or on the socket that
a DOOR32.SYS of comm type 2 names (the door then speaks telnet itself).

  --dropfile PATH   the board's drop file for this node: DOOR32.SYS, DOOR.SYS
                    or DORINFOn.DEF (node, caller, time left, emulation)
  --requests DIR    keeps each finished request as its own file in DIR, named
                    from the date, time, node and caller; without it the
                    request is "zarn.req" in the current folder
  --idle MINUTES    ends the run after this long without a key (default 5;
                    0: never)
  --help            this text
  --version         the program's version

Exit status: 0 when the caller is done or gone (hung up, out of time, idle);
1 when the drop file is wrong or the caller's terminal has no ANSI; 2 to 162
the DOS error of a failed file step; 255 after Ctrl-C; 64 for a wrong option.
)"};

constexpr double kDefaultIdleMinutes = 5;

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "zarnreq-door: %s\n", message.c_str());
    std::exit(1);
}

// Tells a caller whose terminal the board knows to be without ANSI why the
// door does not open, on the line it would have used.
[[noreturn]] void refuse_plain_terminal(int output) {
    constexpr char kNotice[] =
        "\r\nThis door needs a terminal with ANSI colour; please switch your terminal "
        "to ANSI and come back.\r\n";
    if (write(output, kNotice, sizeof kNotice - 1) < 0) {
        // Nobody to tell: the message below is for the board's log.
    }
    fail("the caller's terminal has no ANSI (from the drop file)");
}

// The request's path in `folder`, whole: a path the file services cannot take
// (with room for the number a name taken already gets) is refused before the
// run, as a cut one could name another file, or one outside the folder.
std::string request_path(const char* folder, const door::DropFile& caller) {
    const std::string path = std::string(folder) + "/" +
                             door::request_name(std::time(nullptr), caller.node, caller.handle);
    if (path.size() + kNumberedNameRoom >= pc::kPathMax) {
        fail(std::string("--requests ") + folder + ": a request's path there would take up to " +
             std::to_string(path.size() + kNumberedNameRoom) + " bytes, more than the " +
             std::to_string(pc::kPathMax - 1) + " a path may have");
    }
    struct stat st {};
    if (stat(folder, &st) == 0 && !S_ISDIR(st.st_mode)) {
        fail(std::string("--requests ") + folder + ": not a folder");
    }
    if (access(folder, W_OK | X_OK) != 0) {
        fail(std::string("--requests ") + folder + ": " + std::strerror(errno));
    }
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    const char* drop_path = nullptr;
    const char* requests = nullptr;
    double idle_minutes = kDefaultIdleMinutes;
    for (int i = 1; i < argc; ++i) {
        if (cli::answer_standard_option(kProgram, argv[i])) return 0;
        const std::string option = argv[i];
        const bool known = option == "--dropfile" || option == "--requests" || option == "--idle";
        if (!known) return cli::usage_error(kProgram, "unknown option: " + option);
        if (i + 1 == argc) return cli::usage_error(kProgram, option + " needs a value");
        const char* value = argv[++i];
        if (option == "--dropfile") {
            drop_path = value;
        } else if (option == "--requests") {
            requests = value;
        } else if (option == "--idle") {
            char* end = nullptr;
            idle_minutes = std::strtod(value, &end);
            if (end == value || *end != '\0' || !std::isfinite(idle_minutes) || idle_minutes < 0 ||
                idle_minutes > 24 * 60) {
                return cli::usage_error(
                    kProgram, std::string("--idle ") + value + ": minutes from 0 to 1440");
            }
        }
    }

    set_program_folders(cli::executable_folder(), cli::data_folder());
    door::DropFile caller{door::DropFormat::door32, false, -1, 1, "caller", -1, true, 0};
    if (drop_path != nullptr) {
        std::string error;
        if (!door::read_drop_file(drop_path, caller, error)) fail(error);
    }
    door::Session session{STDIN_FILENO,
                          STDOUT_FILENO,
                          false,
                          caller.seconds_left,
                          static_cast<uint64_t>(idle_minutes * 60e9),
                          caller.bps};
    if (caller.on_socket) {
        struct stat st {};
        if (fstat(caller.socket, &st) != 0 || !S_ISSOCK(st.st_mode)) {
            fail(std::string(drop_path) + ": the caller's socket " + std::to_string(caller.socket) +
                 " is not an open socket of this process");
        }
        session.input = session.output = caller.socket;
        session.telnet = true;
    }
    if (!caller.ansi) refuse_plain_terminal(session.output);

    // A caller back on the same node within the second, or one of many
    // callers of one name, gets a name of his own when the request is saved.
    static std::string path;
    if (requests != nullptr) {
        path = request_path(requests, caller);
        request_file_name = path.c_str();
        request_file_replaces = false;
    }
    // A write past the file size limit is a short write (101), as in zarnreq.
    std::signal(SIGXFSZ, SIG_IGN);

    door::start_session(session);
    pc::set_mode3();
    run_program();
}
