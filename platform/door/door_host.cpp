// The host of `zarnreq-door`: the real clock, the caller's connection for
// input and frames, and the line handed back in order on every way out.
//
// Output is paced by the caller's own terminal (see frame_pacer.h): each
// frame ends with a cursor position request, which every BBS client answers,
// so nothing queues up beyond what the line carries and frames the line has
// no room for are skipped. A client that never answers is paced by the rate
// the drop file gives for the line.
//
// At the start the door asks the client for its size (a cursor report after
// moving to the far corner), its 16 palette entries and its device
// attributes. A client that tells its palette gets the colours through it,
// so fades show step by step. A CTerm client (its attributes spell "CTerm")
// gets that too, and is asked for its first free font slot: the font the
// program loads into the adapter is uploaded there and selected. Whatever a
// client that knows none of this shows of the questions, the first frame
// erases.
//
// An end of input and a reset connection are the caller hanging up: the run
// ends at once, with nothing more written and no request saved. So does
// SIGHUP, except that while the line is still there the caller's terminal
// gets its restore first, as on every other ending signal and on a crash.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "app/main_sequence.h"
#include "platform/door/door.h"
#include "platform/door/telnet.h"
#include "platform/host.h"
#include "platform/link/escapes.h"
#include "platform/link/frame_encoder.h"
#include "platform/link/frame_pacer.h"
#include "platform/link/key_decoder.h"
#include "platform/link/link_host.h"
#include "platform/link/output_queue.h"
#include "platform/link/queries.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/rom_font.h"
#include "platform/pc/vga.h"

namespace door {

namespace {

// What a board may send to end a node, and Ctrl-C as a signal.
constexpr int kDeferredSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM};
// Raised by the program's own faults, so never blocked.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
constexpr uint64_t kExitDrainNs = 5'000'000'000;  // for the last bytes to leave
// For the frame under way and the restore to leave when a signal ends the
// run: a board that ends a node gives it a few seconds before it kills.
constexpr uint64_t kSignalDrainNs = 2'000'000'000;

// Start: light grey on black, no autowrap (so that writing the last cell of
// the screen does not scroll it), no cursor. Then the questions.
constexpr char kEnter[] = "\x1b[0m\x1b[?7l\x1b[?25l";
// The client's size: where the cursor stops when sent to the far corner.
constexpr char kToFarCorner[] = "\x1b[255;255H";
constexpr char kHome[] = "\x1b[H";
constexpr char kLeave[] = "\x1b[0m\x1b[2J\x1b[H\x1b[?25h\x1b[?7h";
constexpr char kPaletteLeave[] = "\x1b]104\x1b\\";
constexpr char kCtermLeave[] = "\x1b[0;0 D";

Session session;
uint64_t time_up_ns = UINT64_MAX;
uint64_t last_key_ns;

bool tty_raw;
termios saved_termios;
int saved_output_flags = -1;

Telnet telnet;
LineEnds line_ends;
term::FrameEncoder encoder;

// Bytes on their way to the caller: a frame at a time, in telnet's escapes.
term::OutputQueue output;

term::FramePacer pacer;

term::CharsetFacts charset_facts;
term::Charset charset = term::Charset::cp437;
volatile sig_atomic_t cterm;  // read by the crash handler too
volatile sig_atomic_t palette_path;
volatile sig_atomic_t line_taken;         // the door has the line, until it hands it back
uint8_t shown_font[256][pc::kCellLines];  // what the client's selected font holds

const char* farewell = "";

sigset_t waiting_mask;
bool reading_late;       // what is read came while the door slept without watching the line
bool input_nonblocking;  // a read of the connection returns at once when nothing came
volatile sig_atomic_t pending_break, pending_end;

void restore_line() {
    line_taken = 0;
    if (tty_raw) tcsetattr(session.input, TCSANOW, &saved_termios);
    tty_raw = false;
    if (saved_output_flags >= 0) fcntl(session.output, F_SETFL, saved_output_flags);
    saved_output_flags = -1;
}

// The caller is gone: nothing more is written, and the board takes the line.
[[noreturn]] void hang_up() {
    restore_line();
    _exit(0);
}

void queue_raw(const void* bytes, size_t count) {
    // One frame at a time, queued only once the last has gone, always fits.
    output.queue(static_cast<const char*>(bytes), count);
}

// Data for the caller, in telnet's escapes on a raw socket.
void queue_data(const char* bytes, size_t count) {
    if (!session.telnet) {
        queue_raw(bytes, count);
        return;
    }
    static uint8_t escaped[Telnet::kEscapeFactor * term::FrameEncoder::kCapacity];
    while (count > 0) {
        const size_t piece =
            count < term::FrameEncoder::kCapacity ? count : term::FrameEncoder::kCapacity;
        queue_raw(escaped, telnet.escape(reinterpret_cast<const uint8_t*>(bytes), piece, escaped));
        bytes += piece;
        count -= piece;
    }
}

void queue_text(const char* text) {
    queue_data(text, std::strlen(text));
}

// Writes what the connection takes now; a connection that fails is gone.
void flush() {
    if (!output.send()) hang_up();
}

// The caller's terminal as a board expects it back: colours, cursor and
// autowrap, and the palette and font where the door changed them.
void queue_leave() {
    queue_text(kLeave);
    if (palette_path != 0) queue_text(kPaletteLeave);
    if (cterm != 0) queue_text(kCtermLeave);
}

// Whether the caller has hung up, without waiting.
bool line_gone() {
    pollfd p{session.output, POLLOUT, 0};
    return poll(&p, 1, 0) < 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void on_signal(int signal_number) {
    if (signal_number == SIGINT) {
        pending_break = 1;
    } else {
        pending_end = signal_number;
    }
}

// One attempt at each part of the restore: nothing here may wait. The bytes
// need no telnet escapes (no 255, no bare CR).
void on_crash(int signal_number) {
    if (line_taken != 0) {
        line_taken = 0;
        [[maybe_unused]] ssize_t n = write(session.output, kLeave, sizeof kLeave - 1);
        if (palette_path != 0) n = write(session.output, kPaletteLeave, sizeof kPaletteLeave - 1);
        if (cterm != 0) n = write(session.output, kCtermLeave, sizeof kCtermLeave - 1);
        if (tty_raw) tcsetattr(session.input, TCSANOW, &saved_termios);
    }
    raise(signal_number);  // the handler was reset: this ends the process once we return
}

void install_handlers() {
    struct sigaction crash {};
    crash.sa_handler = on_crash;
    crash.sa_flags = SA_RESETHAND;
    sigfillset(&crash.sa_mask);
    for (const int s : kCrashSignals) sigaction(s, &crash, nullptr);
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigfillset(&action.sa_mask);
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int s : kDeferredSignals) {
        sigaction(s, &action, nullptr);
        sigaddset(&blocked, s);
    }
    std::signal(SIGPIPE, SIG_IGN);  // a write to a closed connection fails instead
    sigprocmask(SIG_BLOCK, &blocked, &waiting_mask);
    for (const int s : kDeferredSignals) sigdelset(&waiting_mask, s);
}

[[noreturn]] void end_by_signal(int signal_number) {
    if (signal_number == SIGHUP && line_gone()) hang_up();
    queue_leave();
    output.flush(kSignalDrainNs);
    if (signal_number == SIGHUP) hang_up();
    restore_line();
    std::signal(signal_number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal_number);
    _exit(128 + signal_number);
}

void handle_signals() {
    if (pending_end != 0) end_by_signal(pending_end);
    if (pending_break != 0) {
        pending_break = 0;
        pc::key_break();
    }
}

void use_palette() {
    if (palette_path != 0) return;
    palette_path = true;
    encoder.set_palette_path(true);
}

// The glyphs in the charset that what is known chooses: code page 437 for a
// caller, whatever the board's TERM and locale; for a sysop's test in his own
// terminal, what that terminal reads.
void choose_glyphs() {
    const std::optional<term::Charset> chosen = term::choose_charset(charset_facts);
    if (!chosen || *chosen == charset) return;
    charset = *chosen;
    encoder.set_dialect({charset, true});
    term::decoder.set_code_page_437(charset == term::Charset::cp437);
}

void heard(term::KeyEvent::Kind what, uint64_t now) {
    using Kind = term::KeyEvent::Kind;
    const term::Answers& said = term::answers;
    switch (what) {
        case Kind::key:
        case Kind::ctrl_break:
            last_key_ns = now;
            break;
        case Kind::cursor_report:
            // Many clients keep a row for their status line: 24 rows show the
            // 24 of the program's 25 that matter. A size beyond any screen's
            // is not believed: the client is taken to have 80 x 25.
            if (said.cursor_reports == 1 && said.cursor_row >= pc::kRows - 1 &&
                said.cursor_column >= pc::kColumns && said.cursor_row <= term::kTerminalSideMax &&
                said.cursor_column <= term::kTerminalSideMax) {
                encoder.set_terminal_size(said.cursor_column, said.cursor_row);
            }
            pacer.answered(now, reading_late);
            break;
        case Kind::device_attributes:
            charset_facts.attributes = said.attributes;
            choose_glyphs();
            if (said.attributes == term::Attributes::cterm && cterm == 0) {
                cterm = true;
                use_palette();
                queue_text(term::query::kFontState);
            }
            break;
        case Kind::colour_report:
            if (said.colours_told == 0xFFFF) use_palette();
            break;
        case Kind::refused:
        case Kind::mode_report:
        case Kind::font_state:
        case Kind::status_report:
        case Kind::cell_size:
        case Kind::graphics_answer:
        case Kind::sixel_limit:
            break;
    }
}

// Reads what the caller sent, true when something came; an end of input is
// the caller hanging up.
bool read_input() {
    uint8_t bytes[4096];
    const ssize_t n = read(session.input, bytes, sizeof bytes);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    if (n <= 0) hang_up();
    size_t count = static_cast<size_t>(n);
    uint8_t* data = bytes;
    static uint8_t received[sizeof bytes];
    if (session.telnet) {
        static uint8_t answers[Telnet::kAnswerRoom * sizeof bytes];
        size_t answer_count = 0;
        count = telnet.receive(bytes, count, received, answers, answer_count);
        queue_raw(answers, answer_count);
        data = received;
    }
    count = line_ends.fold(data, count);
    term::feed_input(data, count, host::now_ns());
    // Past what the keyboard buffer holds a key is refused, as a PC beeps.
    if (term::take_key_dropped()) host::bell();
    return true;
}

void check_limits() {
    const uint64_t now = host::now_ns();
    if (now >= time_up_ns) end_with_notice("Your time on the board is up; the door closes now.");
    if (session.idle_limit_ns != 0 && now - last_key_ns >= session.idle_limit_ns) {
        end_with_notice("No key for a long while; the door closes now.");
    }
}

// Waits up to `timeout_ns` for input, room on the line or a signal.
bool wait_for_line(uint64_t timeout_ns) {
    pollfd p[2] = {{session.input, POLLIN, 0}, {session.output, 0, 0}};
    const bool sending = output.unsent() != 0;
    if (sending) p[1].events = POLLOUT;
    const nfds_t count = sending && session.output != session.input ? 2 : 1;
    if (sending && count == 1) p[0].events |= POLLOUT;
    const timespec timeout{static_cast<time_t>(timeout_ns / 1'000'000'000),
                           static_cast<long>(timeout_ns % 1'000'000'000)};
    // Between frames on an idle link nothing that comes is needed before the
    // next frame: the door sleeps to it without watching the line and then
    // takes what came, one wakeup a frame instead of one more for each answer.
    const bool blind = !sending && pacer.answer_can_wait(timeout_ns);
    int ready = ppoll(p, blind ? 0 : count, &timeout, &waiting_mask);
    if (ready < 0) {
        handle_signals();
        return true;
    }
    if (blind) {
        if (!input_nonblocking) {
            ready = poll(p, 1, 0);
            if (ready <= 0) return false;
        }
        // What came while the door slept, or nothing when the read finds none.
        reading_late = true;
        const bool came = read_input();
        reading_late = false;
        flush();
        return came;
    }
    if (ready <= 0) return false;
    if ((p[0].revents & POLLIN) != 0) {
        read_input();
    } else if ((p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        hang_up();
    }
    if (count == 2 && (p[1].revents & (POLLERR | POLLNVAL)) != 0) hang_up();
    flush();
    return true;
}

// The font of the adapter on a CTerm client: uploaded into the free slot and
// selected when the program loads its own, back to the client's code page 437
// font when the adapter has its own shapes again.
void send_font(const pc::Vga& state) {
    if (cterm == 0 || std::memcmp(shown_font, state.font, sizeof shown_font) == 0) return;
    if (std::memcmp(state.font, rom_font_8x16, sizeof shown_font) == 0) {
        queue_text("\x1b[0;0 D");
    } else {
        const int font_slot = term::answers.free_font;
        if (font_slot < 0 || font_slot > 255) return;  // not known yet
        static char text[64 + term::base64_length(sizeof shown_font)];
        size_t n =
            static_cast<size_t>(std::snprintf(text, sizeof text, "\x1bPCTerm:Font:%d:", font_slot));
        n += term::write_base64(&state.font[0][0], sizeof shown_font, text + n);
        queue_data(text, n);
        std::snprintf(text, sizeof text, "\x1b\\\x1b[0;%d D", font_slot);
        queue_text(text);
    }
    std::memcpy(shown_font, state.font, sizeof shown_font);
}

}  // namespace

void start_session(const Session& s) {
    session = s;
    term::start_clock();
    last_key_ns = 0;
    if (s.seconds_left >= 0) time_up_ns = static_cast<uint64_t>(s.seconds_left) * 1'000'000'000;
    // A client that never answers is taken to get the line's rate.
    term::PacerLimits limits;
    if (s.link_bps >= 300) limits.estimated_bytes_per_second = s.link_bps / 10;
    pacer = term::FramePacer(limits);
    install_handlers();
    if (tcgetattr(s.input, &saved_termios) == 0) {
        // A board that runs its doors on a pseudo-terminal: its bytes as they come.
        termios raw = saved_termios;
        cfmakeraw(&raw);
        if (tcsetattr(s.input, TCSANOW, &raw) == 0) tty_raw = true;
    }
    line_taken = 1;
    // The board shares the connection's file description; its flags go
    // back as they were when the door ends.
    saved_output_flags = fcntl(s.output, F_GETFL);
    output.attach(s.output);
    const int input_flags = fcntl(s.input, F_GETFL);
    input_nonblocking = input_flags >= 0 && (input_flags & O_NONBLOCK) != 0;
    std::memcpy(shown_font, rom_font_8x16, sizeof shown_font);
    term::decoder.set_code_page_437(true);
    encoder.set_dialect(term::kAnsiBbsDialect);
    charset_facts.option = s.charset;
    charset_facts.environment_counts = s.local;
    charset_facts.term = std::getenv("TERM");
    charset_facts.locale =
        term::locale_charset(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
    charset_facts.fallback = term::Charset::cp437;
    choose_glyphs();
    if (s.telnet) {
        uint8_t offer[32];
        queue_raw(offer, telnet.start(offer));
    }
    queue_text(kEnter);
    queue_text(kToFarCorner);
    queue_text(term::query::kCursorPosition);
    queue_text(kHome);
    term::decoder.expect_cursor_report();
    char palette[term::query::kPaletteQueriesMax];
    queue_data(palette, term::query::write_palette_queries(palette));
    queue_text(term::query::kDeviceAttributes);
    pacer.asked(output.unsent(), host::now_ns());
    flush();
}

void end_with_notice(const char* notice) {
    farewell = notice;
    host::exit_process(0);
}

}  // namespace door

// The line, as the host part that the terminal and the door share asks for it.
namespace term {

bool wait_for_line(uint64_t timeout_ns) {
    return door::wait_for_line(timeout_ns);
}
void heard(KeyEvent::Kind what, uint64_t now_ns) {
    door::heard(what, now_ns);
}
void check_limits() {
    door::check_limits();
}

}  // namespace term

namespace host {

using namespace door;

// A frame is encoded only once the connection has taken the last one and
// the pacer finds room on the line: frames in between are skipped, and the
// next one sent is the newest state.
void present(const pc::Vga& shown, uint64_t frame) {
    flush();
    const pc::Vga* state = pacer.frame(shown, now_ns());
    if (output.unsent() != 0 || state == nullptr) return;
    send_font(*state);
    const size_t n = encoder.encode(*state, frame, first_row_on_24_rows() - 1);
    queue_data(encoder.bytes(), n);
    const size_t bytes = output.unsent();
    if (bytes != 0) {
        queue_text(term::query::kCursorPosition);
        term::decoder.expect_cursor_report();
    }
    pacer.sent(output.unsent(), now_ns());
    flush();
}

void write_stderr(const char* bytes, size_t count) {
    // The board's log: nothing of it is for the caller's screen.
    if (write(STDERR_FILENO, bytes, count) < 0) {
        // A board without a log loses the explanation, not the run.
    }
}

void bell() {
    encoder.ring_bell();
}

void observe(const Observation&) {}

void exit_process(int status) {
    // The caller's terminal as a board expects it back, then the notice or
    // the failure report, which goes to the board's log too.
    queue_leave();
    if (*farewell != '\0') {
        queue_text(farewell);
        queue_text("\r\n");
    }
    queue_data(term::report(), term::report_length());
    output.flush(kExitDrainNs);
    restore_line();
    write_stderr(term::report(), term::report_length());
    _exit(status);
}

}  // namespace host
