// The session of `zarnreq-door`: one caller's connection, taken over for the
// run and handed back to the board when it ends.
#pragma once
#include <cstdint>

#include "platform/link/charset.h"

namespace door {

struct Session {
    int input, output;       // the caller's connection (one socket, or standard input and output)
    bool telnet;             // a raw socket: the door negotiates telnet itself
    int64_t seconds_left;    // the caller's time on the board; negative: no limit
    uint64_t idle_limit_ns;  // without a key for this long the door closes
    uint32_t link_bps;       // the line's rate from the drop file, 0 when unknown
    // A sysop's test in a terminal of his own (no drop file, standard input a
    // terminal): its TERM and locale tell its charset too.
    bool local;
    term::CharsetChoice charset;
};

// Takes over the connection and starts talking to the caller's terminal.
void start_session(const Session& session);

// Ends the run with a one-line notice to the caller.
[[noreturn]] void end_with_notice(const char* notice);

}  // namespace door
