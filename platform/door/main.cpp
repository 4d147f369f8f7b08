// The request generator for one BBS caller, run by a board as a door.
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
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
                    [--charset auto|utf8|cp437]
       zarnreq-door [--telnet] [--node N] [--minutes MINUTES] [--requests DIR]
                    [--idle MINUTES] [--charset auto|utf8|cp437]

Runs the request generator for one caller of a bulletin board, as a door or
as a telnet service that inetd or systemd starts for each caller. The
caller's terminal is on standard input and output, or on the socket that a
DOOR32.SYS of comm type 2 names. On such a socket, with --telnet, and on a
TCP socket as standard input without a drop file, the door speaks telnet.

  --dropfile PATH   the board's drop file for this node: DOOR32.SYS, DOOR.SYS
                    or DORINFOn.DEF (node, caller, time left, emulation)
  --requests DIR    keeps each finished request as its own file in DIR, named
                    from the date, time, node and caller; without it the
                    request is "zarn.req" in the current folder
  --idle MINUTES    ends the run after this long without a key (default 5;
                    0: never)
  --telnet          speaks telnet on standard input and output
  --node N          the node of a caller without a drop file (default 1); a
                    systemd instance name, N-local-remote, gives its N
  --minutes MINUTES the time a caller without a drop file has (default: no
                    limit)
  --charset CHARSET the glyphs as code page 437 bytes (cp437) or in UTF-8
                    (utf8); auto, the default, sends code page 437 to a
                    caller, and UTF-8 to a terminal of a UTF-8 locale when
                    the door runs in it (no drop file, standard input a
                    terminal) unless it says it is CTerm or TERM names a BBS
                    client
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

// Minutes from 0 to a day, as --idle and --minutes take them; -1 when wrong.
double parse_minutes(const char* value) {
    char* end = nullptr;
    const double minutes = std::strtod(value, &end);
    if (end == value || *end != '\0' || !std::isfinite(minutes) || minutes < 0 ||
        minutes > 24 * 60) {
        return -1;
    }
    return minutes;
}

// A node number, or the connection number that begins the instance name
// systemd gives each accepted connection ("7-192.0.2.1:2323-192.0.2.9:40112").
bool parse_node(const char* value, unsigned& node) {
    if (std::isdigit(static_cast<unsigned char>(value[0])) == 0) return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long n = std::strtoul(value, &end, 10);
    if (errno != 0 || n > UINT_MAX || (*end != '\0' && *end != '-')) return false;
    node = static_cast<unsigned>(n);
    return true;
}

// A TCP connection as standard input: a caller that inetd or systemd handed
// over, whose client speaks telnet.
bool input_is_tcp() {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    int type = 0;
    socklen_t type_length = sizeof type;
    return getsockname(STDIN_FILENO, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
           (address.ss_family == AF_INET || address.ss_family == AF_INET6) &&
           getsockopt(STDIN_FILENO, SOL_SOCKET, SO_TYPE, &type, &type_length) == 0 &&
           type == SOCK_STREAM;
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
    double minutes = -1;
    const char* node = nullptr;
    bool telnet = false;
    term::CharsetChoice charset = term::CharsetChoice::automatic;
    for (int i = 1; i < argc; ++i) {
        if (cli::answer_standard_option(kProgram, argv[i])) return 0;
        const std::string option = argv[i];
        if (option == "--telnet") {
            telnet = true;
            continue;
        }
        const bool known = option == "--dropfile" || option == "--requests" || option == "--idle" ||
                           option == "--node" || option == "--minutes" || option == "--charset";
        if (!known) return cli::unknown_argument(kProgram, option);
        if (i + 1 == argc) return cli::usage_error(kProgram, option + " needs a value");
        const char* value = argv[++i];
        if (option == "--dropfile") {
            drop_path = value;
        } else if (option == "--requests") {
            requests = value;
        } else if (option == "--node") {
            node = value;
        } else if (option == "--charset") {
            if (!term::parse_charset_choice(value, charset))
                return cli::usage_error(
                    kProgram, "--charset " + std::string(value) + ": auto, utf8 or cp437");
        } else if (option == "--idle" || option == "--minutes") {
            const double given = parse_minutes(value);
            const bool wrong = given < 0 || (option == "--minutes" && given == 0);
            if (wrong) {
                return cli::usage_error(kProgram, option + " " + value + ": minutes from " +
                                                      (option == "--idle" ? "0" : "above 0") +
                                                      " to 1440");
            }
            (option == "--idle" ? idle_minutes : minutes) = given;
        }
    }
    if (drop_path != nullptr && (node != nullptr || minutes >= 0)) {
        return cli::usage_error(kProgram,
                                "--node and --minutes are for a caller without a drop file");
    }

    set_program_folders(cli::executable_folder(), cli::data_folder());
    door::DropFile caller{door::DropFormat::door32, false, -1, 1, "caller", -1, true, 0};
    if (drop_path != nullptr) {
        std::string error;
        if (!door::read_drop_file(drop_path, caller, error)) fail(error);
    }
    if (node != nullptr && !parse_node(node, caller.node)) {
        return cli::usage_error(kProgram, std::string("--node ") + node +
                                              ": a number, or a systemd instance name N-...");
    }
    if (minutes >= 0) caller.seconds_left = std::lround(minutes * 60);
    door::Session session{STDIN_FILENO,
                          STDOUT_FILENO,
                          telnet || (drop_path == nullptr && input_is_tcp()),
                          caller.seconds_left,
                          static_cast<uint64_t>(idle_minutes * 60e9),
                          caller.bps,
                          drop_path == nullptr && isatty(STDIN_FILENO) == 1,
                          charset};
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
