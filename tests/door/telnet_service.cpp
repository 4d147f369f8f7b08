/*
 * Runs a door behind a real loopback TCP port and plays the caller at the other end. The service
 * forks systemd-socket-activate, which starts the door for each connection with the socket as its
 * standard input and output. A caller connects, sends its hello, and then takes in output only
 * when pump is called, so a test must keep pumping to see progress. The last two functions give
 * the keys for a filled-in form and the file text that matches them.
 */
#include "tests/door/telnet_service.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>

// The length is given because the bytes include zeros; without it the string would end before the
// first one, after 8 bytes.
const std::string kSyncTermHello("\xff\xfb\x03\xff\xfd\x03\xff\xfb\x00\xff\xfd\x00\xff\xfd\x01",
                                 15);

TelnetService::TelnetService(const std::string& door, const std::vector<std::string>& options,
                             const std::string& log) {
    // The listening socket is made here, on a port the system picks, and
    // handed to the activator as systemd would hand it (LISTEN_FDS), so no
    // other program can take the port in between.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero, which asks the system to pick one; getsockname then writes the real one
    // back into this struct.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener, 128) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::abort();
    }
    port_ = ntohs(address.sin_port);
    activator_ = fork();
    if (activator_ == 0) {
        // As systemd passes it: handle 3, kept open across the exec.
        if (listener != 3) dup2(listener, 3);
        // dup2 leaves close-on-exec off on its copy, but a listener that already is 3 was not
        // copied and still has the flag.
        fcntl(3, F_SETFD, 0);
        if (!log.empty()) {
            const int err = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            dup2(err, STDERR_FILENO);
        }
        setenv("LISTEN_FDS", "1", 1);
        // Set after the fork, since it must name the process that takes the sockets; exec keeps
        // the same pid.
        setenv("LISTEN_PID", std::to_string(getpid()).c_str(), 1);
        std::vector<const char*> argv = {"systemd-socket-activate", "--inetd", "--accept",
                                         door.c_str()};
        for (const std::string& o : options) argv.push_back(o.c_str());
        argv.push_back(nullptr);
        execvp(argv[0], const_cast<char* const*>(argv.data()));
        // Reached only if exec fails. _exit skips the exit handlers and buffered output copied
        // from the test process.
        _exit(127);
    }
    // The child holds its own copy, so the port stays open and early callers wait in the backlog.
    close(listener);
}

TelnetService::~TelnetService() {
    // The doors go first, because they are found through the activator's list of children, which
    // is lost once it ends.
    for (const pid_t door : doors()) kill(door, SIGKILL);
    kill(activator_, SIGTERM);
    waitpid(activator_, nullptr, 0);
}

// Linux lists the children of a thread here as pids parted by spaces. If the file cannot be
// opened, the result is empty.
std::vector<pid_t> TelnetService::doors() const {
    std::ifstream in("/proc/" + std::to_string(activator_) + "/task/" + std::to_string(activator_) +
                     "/children");
    std::vector<pid_t> pids;
    for (pid_t pid = 0; in >> pid;) pids.push_back(pid);
    return pids;
}

TelnetCaller::TelnetCaller(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::abort();
    }
    type(kSyncTermHello);
}

TelnetCaller::~TelnetCaller() {
    if (fd_ >= 0) close(fd_);
}

// Does at most one wait and one read, so a long screen may need several calls. Answers the screen
// gives to the door's queries are sent back at once.
void TelnetCaller::pump(int timeout_ms) {
    if (closed_) return;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return;
    char bytes[65536];
    const ssize_t n = recv(fd_, bytes, sizeof bytes, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        closed_ = true;
        return;
    }
    const std::string data = telnet.take({bytes, static_cast<size_t>(n)});
    stream += data;
    const std::string answers = show_and_answer(screen, data, {});
    if (!answers.empty()) type(answers);
}

// A door that has ended has closed its end: what the caller still types is
// lost, as on a real line.
void TelnetCaller::type(const std::string& bytes) {
    // Without MSG_NOSIGNAL, writing to a closed connection would raise SIGPIPE and end the whole
    // test program.
    if (fd_ >= 0) ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

void TelnetCaller::hang_up() {
    close(fd_);
    // The -1 keeps the destructor from closing a number that may be in use again, and makes type
    // do nothing.
    fd_ = -1;
    closed_ = true;
}

// Answers follow the order of the lines in typed_request_file, so change both together. The art
// type is not typed but picked with cursor down and Enter.
std::string typed_request(const std::string& handle) {
    return "x" + handle + "\rthe zarn bbs\rsysop\r555-0142\rrenegade\rone\rtwo\rthree\r\x1b[B\r" +
           "100\ranyone\r";
}

std::string typed_request_file(const std::string& handle) {
    return "handle: " + handle +
           "\r\nbbs name: the zarn bbs\r\nbbs sysop: sysop\r\nbbs number: 555-0142\r\n"
           "bbs software: renegade\r\ninfo 1: one\r\ninfo 2: two\r\ninfo 3: three\r\n"
           "art type: 25+ line ansi\r\nwill pay: 100\r\npreferred artist: anyone\r\n";
}
