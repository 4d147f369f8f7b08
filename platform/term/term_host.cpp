// The host of `zarnreq`: the real clock, the controlling terminal for input and
// frames, and the terminal's restoration on every way out of the run.
//
// Every signal whose default action ends the process, and the job-control
// signals, are blocked except while the host waits in ppoll, so their handlers
// only set a flag and the host acts on it between waits: Ctrl-C sent as a
// signal is a Ctrl-Break, a resize repaints, a stop gives the terminal back
// and a continue takes it again, and any other ends the run with the terminal
// restored and then by that same signal. Crash signals are never blocked:
// their handler restores the terminal with async-signal-safe calls and lets
// the signal take its course. Nothing the host does blocks: the terminal is
// written through an OutputQueue.
//
// What the terminal can do is asked, not guessed from its name, except for
// colours and, where its answers do not tell, the charset: at start-up the host sends the queries
// of queries.h in one bunch (a cursor position query after a row of glyphs whose width is East
// Asian ambiguous among them) and a status report, whose answer marks the end of the answers.
// Nothing waits for them: frames go out unsynchronized and with explicit positions after those
// glyphs until the answers say otherwise.
//
// Pixel frames need to know the protocol and a cell's size in pixels. The
// cell size comes from the pixel fields of the window size where the
// terminal fills them in, otherwise from the answer to CSI 16 t. Asked to
// choose by itself, the host sends the kitty graphics query, and the device
// attributes tell whether sixels are there too. Until
// all that is known, and whenever the frame does not fit in the terminal's
// pixels, frames are text. Pixel frames are paced like text frames.
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "app/main_sequence.h"
#include "platform/clock/monotonic.h"
#include "platform/host.h"
#include "platform/link/charset.h"
#include "platform/link/escapes.h"
#include "platform/link/frame_encoder.h"
#include "platform/link/frame_pacer.h"
#include "platform/link/key_decoder.h"
#include "platform/link/link_host.h"
#include "platform/link/output_queue.h"
#include "platform/link/pixel_frame.h"
#include "platform/link/queries.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/timing.h"
#include "platform/pc/vga.h"
#include "platform/term/terminal.h"

namespace term {

namespace {

// Raised by the program's own faults, so never blocked.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
// What these do by default is not to end the process.
constexpr int kNonEndingSignals[] = {SIGCHLD, SIGURG, SIGTTIN, SIGTTOU};
// At exit, for the terminal to take the rest of a text frame; and how long
// the restoring sequences wait for a terminal that takes no byte of them
// before it gets its modes back without them.
constexpr uint64_t kRestoreWaitNs = 250'000'000;
// How long in all the restoring sequences wait for a slow terminal that keeps
// reading: they are about 1.2 KB, half a second at 2 KB/s.
constexpr uint64_t kRestoreLimitNs = 2'000'000'000;
// At exit: how long a terminal that never answered is given (with the
// restoring after it, the run ends within 20 ms of its last frame), and how
// long one that answers may go quiet before it is taken to have finished.
constexpr uint64_t kSilentExitNs = 15'000'000;
constexpr uint64_t kAnswerGapNs = 500'000'000;
constexpr uint64_t kExitPollNs = 5'000'000;

// Glyphs whose width the start-up probe measures: one of each kind that a
// terminal may show two columns wide.
constexpr char kProbeGlyphs[] = "░▒▓█▄▀■═║╔αßπ☺♥►éü≡±";

constexpr int count_characters(const char* utf8) {
    int n = 0;
    for (; *utf8 != '\0'; ++utf8) n += (static_cast<unsigned char>(*utf8) & 0xC0) != 0x80;
    return n;
}
constexpr int kProbeCount = count_characters(kProbeGlyphs);

// Alternate screen, autowrap off, cursor hidden, bracketed paste on; and back.
constexpr char kEnter[] = "\x1b[?1049h\x1b[?7l\x1b[?25l\x1b[?2004h\x1b[0m\x1b[2J\x1b[H";
constexpr char kRestore[] = "\x1b[0m\x1b[0 q\x1b[?2004l\x1b[?25h\x1b[?7h\x1b[?1049l";
// Ends a frame cut short in synchronized output.
constexpr char kSyncEnd[] = "\x1b[?2026l";
// What a shell shows for a Ctrl-C, after the restored prompt's line.
constexpr char kBreakEcho[] = "^C\r\n";
constexpr int kBreakStatus = 255;
constexpr char kBell[] = "\a";
// Ends an image sequence cut short, so that what follows is read as
// sequences again: a string terminator, and for kitty an empty last chunk,
// which ends a chunked transmission under way and, where none is, is
// dropped without an answer.
constexpr char kStringTerminator[] = "\x1b\\";
constexpr char kKittyCut[] = "\x1b_Gm=0,q=2;\x1b\\";
// The longest the first frame waits for the device attributes where only
// they tell the charset, for a terminal that answers nothing at all.
constexpr uint64_t kCharsetWaitNs = 100'000'000;
// Room kept in the output queue beside a pixel frame, for the sequences that
// may have to follow it before it is all sent.
constexpr size_t kQueueHeadroom = 16 * 1024;

int tty = -1;
termios saved_termios;
volatile sig_atomic_t session_active;

// The sequences that set the user's 16 palette entries back once the run has
// set its own.
char colour_restore[16 * kPaletteSetMax];
volatile size_t colour_restore_length;

FrameEncoder encoder;
OutputQueue output;
FramePacer pacer;
bool reading_late;  // what is read came while the host slept without watching the terminal
// What tells the glyphs' charset; until it is known no frame is drawn.
CharsetFacts charset_facts;
bool charset_known;
Charset charset = Charset::utf8;
// Inside tmux or screen, which show an APC such as the kitty graphics query
// as the window's title.
bool in_multiplexer;

int columns, rows;
bool too_small, notice_due;

PixelChoice pixel_choice;
bool protocol_known;
PixelProtocol protocol;
// The largest sixel image until a terminal tells (xterm does not): the
// VT340's own screen, which xterm's default limit holds.
constexpr int kSixelWidthLimit = 800, kSixelHeightLimit = 480;
int cell_pixels_width, cell_pixels_height;  // as last seen, from either
PixelEncoder pixel_encoder;
volatile sig_atomic_t pixels_shown;
// A pixel frame can be larger than the output queue: what of it is still to
// be queued, and then the status request that acknowledges it.
const char* pixel_tail;
size_t pixel_tail_length;
bool status_after_tail;
// The commands that remove the kitty images, ready for the crash handler.
char image_clear[pc::kRows * 32];
size_t image_clear_length;

// What standard error is to get, after the report: at most a sentence and the
// typed request.
char explanation[4096];
size_t explanation_length;

sigset_t blocked_signals;  // blocked outside ppoll
sigset_t waiting_mask;     // the mask during ppoll
volatile sig_atomic_t pending_break, pending_resize, pending_stop, pending_continue, pending_end;
bool break_taken;  // a Ctrl-Break reached the program

using real_time::monotonic_ns;

// Queues bytes for the terminal and sends what it takes now.
void send(const char* bytes, size_t count) {
    output.queue(bytes, count);
    output.send();
}

// Sends queries with the status request that says they are all answered.
void ask(const char* queries, size_t count) {
    output.queue(queries, count);
    send(query::kStatus, sizeof query::kStatus - 1);
    pacer.asked(count + sizeof query::kStatus - 1, host::now_ns());
}

// Writes lines after the terminal is restored: to standard output, which may
// be a terminal or a pipe that reads nothing, so the wait is bounded. Where
// the descriptor is a terminal that turns LF into CR LF, a CR LF is sent as
// LF, so that each line arrives ending in one CR LF.
void write_lines(int fd, const char* bytes, size_t count) {
    char text[sizeof explanation];
    size_t length = 0;
    termios mode{};
    const bool adds_cr =
        tcgetattr(fd, &mode) == 0 && (mode.c_oflag & OPOST) != 0 && (mode.c_oflag & ONLCR) != 0;
    for (size_t i = 0; i < count && length < sizeof text; ++i) {
        if (adds_cr && bytes[i] == '\r' && i + 1 < count && bytes[i + 1] == '\n') continue;
        text[length++] = bytes[i];
    }
    const uint64_t give_up = monotonic_ns() + kRestoreWaitNs;
    size_t done = 0;
    while (done < length) {
        const uint64_t now = monotonic_ns();
        if (now >= give_up) return;
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, static_cast<int>((give_up - now) / 1'000'000 + 1)) <= 0) continue;
        const ssize_t n = write(fd, text + done, length - done);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// Queues as much of the pixel frame under way as the queue takes.
void queue_pixel_tail() {
    const size_t room = OutputQueue::kCapacity - kQueueHeadroom;
    const size_t n =
        std::min(room > output.unsent() ? room - output.unsent() : 0, pixel_tail_length);
    if (n != 0 && output.queue(pixel_tail, n)) {
        pixel_tail += n;
        pixel_tail_length -= n;
    }
    if (pixel_tail_length == 0 && status_after_tail &&
        output.queue(query::kStatus, sizeof query::kStatus - 1)) {
        status_after_tail = false;
    }
}

// Ends the pixel frame under way where the queue has it, so that other
// sequences can follow; the frame's status request still goes out.
void cut_pixel_frame() {
    if (pixel_tail_length == 0) return;
    pixel_tail_length = 0;
    output.queue(kStringTerminator, sizeof kStringTerminator - 1);
    if (protocol == PixelProtocol::kitty) output.queue(kKittyCut, sizeof kKittyCut - 1);
    queue_pixel_tail();
}

// Bytes of frames not yet written to the terminal.
size_t unsent_bytes() {
    return output.unsent() + pixel_tail_length;
}

// The frame under way goes out whole if the terminal takes it in a moment.
// Otherwise it is cut where it stands: what is not written yet goes, and for
// a pixel frame, which a slow link may take many seconds to carry, so does
// what the pseudo-terminal still holds for the terminal. The terminal may
// then be inside a string (an image, a palette entry) or a synchronized
// frame, which a string terminator (for kitty with an empty last chunk) and
// the end of mode 2026 end; nothing of that is sent after a frame that went
// out whole. The images go before the terminal returns to its main screen. The restoring
// sequences are then sent whole, for as long as the terminal keeps reading.
void restore_terminal() {
    if (session_active == 0) return;
    session_active = 0;
    const uint64_t give_up = monotonic_ns() + kRestoreWaitNs;
    bool drained = output.flush(kRestoreWaitNs, kRestoreWaitNs);
    while (drained && pixel_tail_length != 0 && monotonic_ns() < give_up) {
        queue_pixel_tail();
        drained = output.flush(give_up - monotonic_ns());
    }
    drained = drained && pixel_tail_length == 0;
    pixel_tail_length = 0;
    if (!drained) {
        output.discard();
        if (pixels_shown != 0) tcflush(tty, TCOFLUSH);
        output.queue(kStringTerminator, sizeof kStringTerminator - 1);
        if (pixels_shown != 0 && protocol == PixelProtocol::kitty)
            output.queue(kKittyCut, sizeof kKittyCut - 1);
        if (answers.synchronized_output) output.queue(kSyncEnd, sizeof kSyncEnd - 1);
    }
    if (pixels_shown != 0 && protocol == PixelProtocol::kitty)
        output.queue(image_clear, image_clear_length);
    output.queue(colour_restore, colour_restore_length);
    output.queue(kRestore, sizeof kRestore - 1);
    output.flush(kRestoreLimitNs, kRestoreWaitNs);
    tcsetattr(tty, TCSANOW, &saved_termios);
}

// At the end of the run: keys typed and not taken are the run's, not the
// shell's. (A suspended run keeps them, and the answers on their way.)
void end_session() {
    restore_terminal();
    tcflush(tty, TCIFLUSH);
}

// Lets the signal do what it does by default, for a moment unblocked; a stop
// returns here once continued, with the handler back.
void take_default_action(int signal_number) {
    struct sigaction default_action {
    }, handler{};
    default_action.sa_handler = SIG_DFL;
    sigaction(signal_number, &default_action, &handler);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal_number);
    sigprocmask(SIG_BLOCK, &only, nullptr);
    sigaction(signal_number, &handler, nullptr);
}

[[noreturn]] void end_by_signal(int signal_number) {
    end_session();
    take_default_action(signal_number);
    _exit(128 + signal_number);
}

void on_signal(int signal_number) {
    switch (signal_number) {
        case SIGINT:
            pending_break = 1;
            break;
        case SIGWINCH:
            pending_resize = 1;
            break;
        case SIGTSTP:
            pending_stop = 1;
            break;
        case SIGCONT:
            pending_continue = 1;
            break;
        default:
            pending_end = signal_number;
            break;
    }
}

void on_crash(int signal_number) {
    if (session_active != 0) {
        session_active = 0;
        // One attempt each: the descriptor does not block, and nothing here
        // may wait.
        if (unsent_bytes() != 0) {
            [[maybe_unused]] const ssize_t cut =
                write(tty, kStringTerminator, sizeof kStringTerminator - 1);
            if (protocol == PixelProtocol::kitty) {
                [[maybe_unused]] const ssize_t kitty = write(tty, kKittyCut, sizeof kKittyCut - 1);
            }
            if (answers.synchronized_output) {
                [[maybe_unused]] const ssize_t sync = write(tty, kSyncEnd, sizeof kSyncEnd - 1);
            }
        }
        if (pixels_shown != 0 && protocol == PixelProtocol::kitty) {
            [[maybe_unused]] const ssize_t images = write(tty, image_clear, image_clear_length);
        }
        [[maybe_unused]] const ssize_t colours = write(tty, colour_restore, colour_restore_length);
        [[maybe_unused]] const ssize_t n = write(tty, kRestore, sizeof kRestore - 1);
        tcsetattr(tty, TCSANOW, &saved_termios);
    }
    raise(signal_number);  // the handler was reset: this ends the process once we return
}

template <size_t N>
bool one_of(const int (&list)[N], int signal_number) {
    for (const int s : list) {
        if (s == signal_number) return true;
    }
    return false;
}

// Every signal a handler can catch, the real-time ones included. One that was
// ignored when the program started (nohup) stays ignored.
void install_handlers() {
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigfillset(&action.sa_mask);
    struct sigaction crash {};
    crash.sa_handler = on_crash;
    crash.sa_flags = SA_RESETHAND;
    sigfillset(&crash.sa_mask);
    // A closed standard output only loses the report; a write past the file
    // size limit is a short write, which the file layer reports as 101.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    sigemptyset(&blocked_signals);
    for (int s = 1; s < NSIG; ++s) {
        if (s == SIGKILL || s == SIGSTOP || s == SIGPIPE || s == SIGXFSZ) continue;
        if (one_of(kNonEndingSignals, s)) continue;
        if (one_of(kCrashSignals, s)) {
            sigaction(s, &crash, nullptr);
            continue;
        }
        struct sigaction was {};
        if (sigaction(s, nullptr, &was) != 0) continue;  // kept by the C library
        if (was.sa_handler == SIG_IGN) continue;
        if (sigaction(s, &action, nullptr) == 0) sigaddset(&blocked_signals, s);
    }
    sigprocmask(SIG_BLOCK, &blocked_signals, &waiting_mask);
    for (int s = 1; s < NSIG; ++s) {
        if (sigismember(&blocked_signals, s) == 1) sigdelset(&waiting_mask, s);
    }
}

bool enter_terminal() {
    termios raw = saved_termios;
    cfmakeraw(&raw);
    // Reads return at once with what is there; the host waits in ppoll.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(tty, TCSANOW, &raw) != 0) return false;
    session_active = 1;
    send(kEnter, sizeof kEnter - 1);
    return true;
}

// Text frames are only drawn into a terminal of at least 80 x 24; a smaller
// one shows a notice until it is large enough. Pixel frames are drawn where
// the protocol and the cell size are known and the frame fits. Any change of
// size or of what is known repaints.
void check_size(bool known_changed = false) {
    winsize size{};
    int new_columns = pc::kColumns, new_rows = pc::kRows;
    int cell_width = answers.cell_width, cell_height = answers.cell_height;
    if (ioctl(tty, TIOCGWINSZ, &size) == 0 && size.ws_col != 0 && size.ws_row != 0) {
        new_columns = size.ws_col;
        new_rows = size.ws_row;
        if (size.ws_xpixel != 0 && size.ws_ypixel != 0) {
            cell_width = size.ws_xpixel / size.ws_col;
            cell_height = size.ws_ypixel / size.ws_row;
        }
    }
    const bool changed = known_changed || new_columns != columns || new_rows != rows ||
                         cell_width != cell_pixels_width || cell_height != cell_pixels_height;
    columns = new_columns;
    rows = new_rows;
    cell_pixels_width = cell_width;
    cell_pixels_height = cell_height;
    too_small = columns < pc::kColumns || rows < pc::kRows - 1;
    if (!changed) return;
    cut_pixel_frame();  // the encoder's bytes are about to change
    int sixel_width = 0, sixel_height = 0;
    if (protocol == PixelProtocol::sixel) {
        const bool told = answers.sixel_width != 0;
        sixel_width = told ? answers.sixel_width : kSixelWidthLimit;
        sixel_height = told ? answers.sixel_height : kSixelHeightLimit;
    }
    const bool want_pixels =
        protocol_known && cell_width > 0 && cell_height > 0 &&
        pixel_encoder.set_area({columns, rows, cell_width, cell_height, sixel_width, sixel_height});
    if (pixels_shown != 0 && !want_pixels) {
        const std::string& clear = pixel_encoder.encode_clear();
        output.queue(clear.data(), clear.size());
    }
    pixels_shown = want_pixels;
    notice_due = !want_pixels && too_small;
    if (!want_pixels && !too_small) encoder.set_terminal_size(columns, rows);
}

void set_protocol(PixelProtocol chosen) {
    protocol = chosen;
    protocol_known = true;
    pixel_encoder.set_protocol(chosen);
    check_size(true);
}

// Whether frames are drawn: in pixels, or in text cells that fit.
bool frames_drawn() {
    return pixels_shown != 0 || !too_small;
}

// Continued, after the stop of Ctrl-Z or any other (SIGSTOP, where the
// program could not give the terminal back first, and a shell may have set
// its own modes since): take the terminal back and draw everything again.
void resume() {
    cut_pixel_frame();
    enter_terminal();
    columns = rows = 0;
    check_size();
}

void handle_signals() {
    if (pending_end != 0) end_by_signal(pending_end);
    if (pending_stop != 0) {
        // Back here once continued, or at once where the system does not stop
        // the process (an orphaned process group).
        pending_stop = 0;
        restore_terminal();
        take_default_action(SIGTSTP);
        resume();
    }
    if (pending_continue != 0) {
        pending_continue = 0;
        resume();
    }
    if (pending_resize != 0) {
        pending_resize = 0;
        // A new font size changes the cells' pixels too.
        cut_pixel_frame();
        if (answers.cell_height != 0) ask(query::kCellSize, sizeof query::kCellSize - 1);
        check_size();
    }
    if (pending_break != 0) {
        pending_break = 0;
        break_taken = true;
        pc::key_break();
    }
}

// Takes the charset that what the terminal has said so far chooses; a
// change repaints. A BBS client, or a terminal said to be one, also types in
// code page 437; otherwise typing stays in the locale's set.
void choose_glyphs() {
    const std::optional<Charset> chosen = choose_charset(charset_facts);
    if (!chosen) return;
    charset_known = true;
    if (*chosen == charset) return;
    charset = *chosen;
    encoder.set_dialect({charset, false});
    const bool bbs_client = charset_facts.option == CharsetChoice::cp437 ||
                            charset_facts.attributes == Attributes::cterm ||
                            names_bbs_client(charset_facts.term);
    decoder.set_code_page_437(charset == Charset::cp437 && bbs_client);
}

// The attributes did not come, or will not before what follows them: the
// charset is what the rest says.
void settle_glyphs() {
    if (charset_known) return;
    charset_facts.attributes = Attributes::other;
    choose_glyphs();
}

// Once the terminal has told all 16 entries, the 16 colours are drawn as
// its palette entries; until then (and where it never tells) they are drawn
// in colour, cell by cell.
void take_colours() {
    if (answers.colours_told != 0xFFFF) return;
    size_t length = 0;
    for (unsigned c = 0; c < 16; ++c) {
        length += write_palette_set(colour_restore + length, c, answers.colours[c]);
    }
    colour_restore_length = length;
    encoder.set_palette_path(true);
}

}  // namespace

void heard(KeyEvent::Kind what, uint64_t now_ns) {
    switch (what) {
        case KeyEvent::Kind::ctrl_break:
            break_taken = true;
            break;
        case KeyEvent::Kind::mode_report:
            encoder.set_synchronized_output(answers.synchronized_output);
            pixel_encoder.set_synchronized_output(answers.synchronized_output);
            break;
        case KeyEvent::Kind::cursor_report:
            encoder.set_ambiguous_narrow(answers.cursor_row == 1 &&
                                         answers.cursor_column == kProbeCount + 1);
            break;
        case KeyEvent::Kind::device_attributes:
            // A kitty graphics answer would have come first. Only a
            // terminal that lists sixels is asked how large they may be.
            if (answers.sixel &&
                (pixel_choice == PixelChoice::automatic || pixel_choice == PixelChoice::sixel)) {
                ask(query::kSixelLimit, sizeof query::kSixelLimit - 1);
            }
            if (pixel_choice == PixelChoice::automatic && !protocol_known && answers.sixel)
                set_protocol(PixelProtocol::sixel);
            charset_facts.attributes = answers.attributes;
            choose_glyphs();
            break;
        case KeyEvent::Kind::sixel_limit:
        case KeyEvent::Kind::cell_size:
            check_size(true);
            break;
        case KeyEvent::Kind::graphics_answer:
            if (pixel_choice == PixelChoice::automatic && !protocol_known &&
                answers.kitty_graphics) {
                set_protocol(PixelProtocol::kitty);
            }
            break;
        case KeyEvent::Kind::colour_report:
            take_colours();
            break;
        case KeyEvent::Kind::status_report:
            // Terminals answer in order: the attributes would have come first.
            settle_glyphs();
            pacer.answered(now_ns, reading_late);
            break;
        case KeyEvent::Kind::key:
        case KeyEvent::Kind::refused:
        case KeyEvent::Kind::font_state:
            break;
    }
}

void check_limits() {}

namespace {

// Reads what the terminal has sent. A hung-up terminal ends the run as its
// SIGHUP would.
bool read_input() {
    uint8_t bytes[4096];
    for (bool came = false;; came = true) {
        const ssize_t n = read(tty, bytes, sizeof bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EIO) end_by_signal(SIGHUP);
        if (n <= 0) return came;
        feed_input(bytes, static_cast<size_t>(n), host::now_ns());
        // Past what the keyboard buffer holds a key is refused, as a PC beeps.
        const bool dropped = take_key_dropped();
        if (dropped && pixels_shown != 0) {
            pixel_encoder.ring_bell();  // never inside an image sequence
        } else if (dropped) {
            output.queue(kBell, sizeof kBell - 1);
        }
        if (static_cast<size_t>(n) < sizeof bytes) return true;
    }
}

}  // namespace

// Waits up to `timeout_ns` for input or a signal and takes what came, and
// sends queued output as the terminal takes it; true when something came.
bool wait_for_line(uint64_t timeout_ns) {
    const bool sending = unsent_bytes() != 0;
    pollfd p{tty, static_cast<short>(sending ? POLLIN | POLLOUT : POLLIN), 0};
    const timespec timeout{static_cast<time_t>(timeout_ns / 1'000'000'000),
                           static_cast<long>(timeout_ns % 1'000'000'000)};
    // Between frames, on a terminal that answers at once, nothing that comes
    // is needed before the next frame: the host sleeps to it without watching
    // the terminal and then takes what came (the read does not block), one
    // wakeup a frame instead of one more for each answer.
    const bool blind = !sending && pacer.answer_can_wait(timeout_ns);
    const int ready = ppoll(&p, blind ? 0 : 1, &timeout, &waiting_mask);
    if (ready < 0) {
        handle_signals();
        return true;
    }
    if (blind) {
        reading_late = true;
        const bool came = read_input();
        reading_late = false;
        return came;
    }
    if (ready == 0) return false;
    if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) end_by_signal(SIGHUP);
    if ((p.revents & POLLOUT) != 0) {
        if (!output.send()) end_by_signal(SIGHUP);
        queue_pixel_tail();
    }
    if ((p.revents & POLLIN) != 0) read_input();
    return true;
}

namespace {

ColourDepth colour_depth() {
    const char* colour_term = std::getenv("COLORTERM");
    if (colour_term != nullptr &&
        (std::strcmp(colour_term, "truecolor") == 0 || std::strcmp(colour_term, "24bit") == 0)) {
        return ColourDepth::direct;
    }
    // tmux takes 24-bit colours and passes them on or reduces them itself.
    if (std::getenv("TMUX") != nullptr) return ColourDepth::direct;
    const char* name = std::getenv("TERM");
    if (name != nullptr &&
        (std::strstr(name, "direct") != nullptr || std::strncmp(name, "tmux", 4) == 0)) {
        return ColourDepth::direct;
    }
    return ColourDepth::indexed;
}

// Input in the locale's character set: UTF-8, or a single-byte set such as
// Latin-1 through iconv. The C locale, which tells nothing of the terminal,
// is taken as UTF-8, as most terminals send it.
void take_input_charset() {
    static uint32_t upper_half[128];
    if (std::setlocale(LC_CTYPE, "") == nullptr) return;
    const char* charset = nl_langinfo(CODESET);
    if (std::strcmp(charset, "UTF-8") == 0 || std::strcmp(charset, "ANSI_X3.4-1968") == 0) return;
    if (single_byte_upper_half(charset, upper_half)) decoder.set_upper_half(upper_half);
}

}  // namespace

bool start_session(PixelChoice pixels, PixelAspect aspect, CharsetChoice charset_choice) {
    start_clock();
    tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) return false;
    if (tcgetattr(tty, &saved_termios) != 0) {
        close(tty);
        return false;
    }
    if (!output.attach(tty)) {
        close(tty);
        return false;
    }
    install_handlers();
    take_input_charset();
    if (!enter_terminal()) return false;
    encoder.set_colour_depth(colour_depth());
    charset_facts.option = charset_choice;
    charset_facts.term = std::getenv("TERM");
    charset_facts.locale =
        locale_charset(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
    choose_glyphs();
    // The queries, in one bunch: the cursor after the probe glyphs (in
    // UTF-8); for
    // pixels the cell size and (outside tmux and screen) kitty graphics;
    // mode 2026, the palette and the device attributes.
    pixel_choice = pixels;
    pixel_encoder.set_aspect(aspect);
    in_multiplexer = std::getenv("TMUX") != nullptr || std::getenv("STY") != nullptr;
    char queries[512];
    size_t length = 0;
    const auto add = [&](const char* bytes, size_t count) {
        std::memcpy(queries + length, bytes, count);
        length += count;
    };
    // A code page 437 terminal shows one byte a column: nothing to measure.
    if (!(charset_known && charset == Charset::cp437)) {
        add(kProbeGlyphs, sizeof kProbeGlyphs - 1);
        add(query::kCursorPosition, sizeof query::kCursorPosition - 1);
        decoder.expect_cursor_report();
    }
    if (pixels != PixelChoice::off) {
        std::string clear;
        append_kitty_clear(clear);
        image_clear_length = std::min(clear.size(), sizeof image_clear);
        std::memcpy(image_clear, clear.data(), image_clear_length);
        add(query::kCellSize, sizeof query::kCellSize - 1);
    }
    if (pixels == PixelChoice::automatic && !in_multiplexer)
        add(query::kKittyGraphics, sizeof query::kKittyGraphics - 1);
    add(query::kSynchronizedOutput, sizeof query::kSynchronizedOutput - 1);
    length += query::write_palette_queries(queries + length);
    add(query::kDeviceAttributes, sizeof query::kDeviceAttributes - 1);
    ask(queries, length);
    check_size();
    if (pixels == PixelChoice::kitty) set_protocol(PixelProtocol::kitty);
    if (pixels == PixelChoice::sixel) set_protocol(PixelProtocol::sixel);
    return true;
}

}  // namespace term

namespace host {

using namespace term;

// Queues a state the pacer chose, with the status request that acknowledges it.
void send_frame(const pc::Vga& state, uint64_t frame) {
    size_t n = 0;
    if (pixels_shown != 0) {
        const std::string& bytes = pixel_encoder.encode(state, frame);
        n = bytes.size();
        pixel_tail = bytes.data();
        pixel_tail_length = n;
        status_after_tail = n != 0;
        queue_pixel_tail();
    } else {
        n = encoder.encode(state, frame, first_row_on_24_rows() - 1);
        if (n != 0) {
            output.queue(encoder.bytes(), n);
            output.queue(query::kStatus, sizeof query::kStatus - 1);
        }
    }
    pacer.sent(n != 0 ? n + sizeof query::kStatus - 1 : 0, now_ns());
    if (!output.send()) end_by_signal(SIGHUP);
}

// A frame is encoded only once the terminal has taken the last one from the
// local queue and the pacer finds room on the link: frames in between are
// skipped, and the next one sent is the newest state.
void present(const pc::Vga& shown, uint64_t frame) {
    if (!output.send()) end_by_signal(SIGHUP);
    queue_pixel_tail();
    if (!charset_known && now_ns() >= kCharsetWaitNs) settle_glyphs();
    if (!charset_known) return;
    const pc::Vga* state = pacer.frame(shown, now_ns());
    if (unsent_bytes() != 0) return;
    if (!frames_drawn()) {
        if (notice_due) {
            const size_t length = encoder.encode_notice(columns, rows);  // moves bytes()
            output.queue(encoder.bytes(), length);
        }
        notice_due = false;
        if (!output.send()) end_by_signal(SIGHUP);
    } else if (state != nullptr) {
        send_frame(*state, frame);
    }
}

void write_stderr(const char* bytes, size_t count) {
    const size_t room = sizeof explanation - explanation_length;
    const size_t n = count < room ? count : room;
    std::memcpy(explanation + explanation_length, bytes, n);
    explanation_length += n;
}

void bell() {
    if (pixels_shown != 0) {
        pixel_encoder.ring_bell();
    } else {
        encoder.ring_bell();
    }
}

void observe(const Observation&) {}

void exit_process(int status) {
    // What the terminal is still owed: the last frame of each screen that the
    // link had no room for, and the newest frame, paced as ever. Then the
    // answers still on their way, which would otherwise land at the shell's
    // prompt. A terminal that has answered is waited for as long as its
    // answers keep coming or it keeps taking bytes; one that never answered
    // gets a moment only.
    // After a break in pixels nothing more is owed: the frames are large, the
    // screen goes at once, and a slow link would hold the break for seconds.
    const bool cut_short = pixels_shown != 0 && status == kBreakStatus && break_taken;
    settle_glyphs();
    const uint64_t start = now_ns();
    uint64_t last_progress_ns = start;
    size_t unsent = unsent_bytes();
    const auto waited_enough = [&] {
        const uint64_t now = now_ns();
        if (!pacer.answers_seen()) return now - start >= kSilentExitNs;
        uint64_t since = std::max(answers.last_status_ns, last_progress_ns);
        // Bytes that the terminal's buffers already hold take their time.
        const uint64_t due = pacer.answers_due_ns();
        if (due != UINT64_MAX && due > since) since = due;
        return now > since && now - since >= kAnswerGapNs;
    };
    while (!cut_short && output.send()) {
        if (unsent_bytes() != unsent) {
            unsent = unsent_bytes();
            last_progress_ns = now_ns();
        }
        if (unsent == 0 && frames_drawn()) {
            if (const pc::Vga* state = pacer.owed(now_ns())) {
                send_frame(*state, pc::frames_presented());
                unsent = unsent_bytes();
                continue;
            }
        }
        const bool owed = frames_drawn() && pacer.owes();
        // Every query went with a status request: once all are answered,
        // nothing more is on its way.
        const bool awaited = pacer.unanswered() != 0 && !pacer.estimating();
        if ((!owed && !awaited && unsent == 0) || waited_enough()) break;
        wait_for_line(kExitPollNs);
        while (pc::key_available()) pc::key_pop();
    }
    end_session();
    // The break shows as the shell would show it; the report follows on the
    // restored screen, or goes where standard output was sent.
    if (status == kBreakStatus && break_taken) write_lines(tty, kBreakEcho, sizeof kBreakEcho - 1);
    write_lines(STDOUT_FILENO, report(), report_length());
    write_lines(STDERR_FILENO, explanation, explanation_length);
    _exit(status);
}

}  // namespace host
