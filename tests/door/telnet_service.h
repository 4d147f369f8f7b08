// The door as a telnet service, as a test or benchmark meets it: systemd's
// socket activation (systemd-socket-activate --inetd --accept) starts one
// zarnreq-door per connection on a port of the loopback, and each caller is
// a telnet client that negotiates as SyncTERM does and answers the door's
// questions as CTerm.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/door/ansi_bbs_screen.h"
#include "tests/support/peer.h"

// systemd-socket-activate listening on a free port of 127.0.0.1, running
// `door` with `options` for each connection, its log and the doors' standard
// error in `log` if one is named; stopped with its doors.
class TelnetService {
  public:
    TelnetService(const std::string& door, const std::vector<std::string>& options,
                  const std::string& log = "");
    ~TelnetService();
    TelnetService(const TelnetService&) = delete;
    TelnetService& operator=(const TelnetService&) = delete;

    int port() const { return port_; }
    // The doors running now, by process id.
    std::vector<pid_t> doors() const;

  private:
    pid_t activator_ = 0;
    int port_ = 0;
};

class TelnetCaller : public test_support::Peer {
  public:
    explicit TelnetCaller(int port);
    ~TelnetCaller();
    TelnetCaller(const TelnetCaller&) = delete;
    TelnetCaller& operator=(const TelnetCaller&) = delete;

    // Takes what the door sent, waiting up to `timeout_ms` for it: telnet
    // commands apart, the rest onto the screen, the door's questions answered.
    void pump(int timeout_ms) override;
    bool shows(const std::string& text) const override { return screen.shows(text); }
    bool closed() const override { return closed_; }
    // Pumps until the door closes the connection, or `patience`.
    bool wait_closed(std::chrono::milliseconds patience) {
        return wait_for([&] { return closed_; }, patience);
    }

    void type(const std::string& bytes);
    void hang_up();
    int fd() const { return fd_; }

    AnsiBbsScreen screen;
    TelnetReader telnet;  // the telnet commands the door sent
    std::string stream;   // the data, without them

  private:
    int fd_ = -1;
    bool closed_ = false;
};

// What SyncTERM says on connecting: WILL and DO SGA, WILL and DO BINARY, DO ECHO.
extern const std::string kSyncTermHello;

// The keys of a whole request as a caller types them, Enter as a bare CR:
// the title key, ten answers and the art type one down, but not the keys
// that leave the confirmation and the credits.
std::string typed_request(const std::string& handle);
// The request file those keys make.
std::string typed_request_file(const std::string& handle);
