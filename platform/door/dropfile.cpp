#include "platform/door/dropfile.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

namespace door {

namespace {

constexpr size_t kLargestDropFile = 64 * 1024;  // DOOR.SYS, the longest, is about 1 KB

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

bool number(std::string_view text, long& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// A line's rate, as the number it starts with ("38400", "38400 BAUD,N,8,1");
// only a guide for pacing a client that does not answer, so anything else is 0.
uint32_t rate_of(std::string_view line) {
    long value = 0;
    const auto result = std::from_chars(line.data(), line.data() + line.size(), value);
    return result.ec == std::errc() && value > 0 && value <= 100'000'000
               ? static_cast<uint32_t>(value)
               : 0;
}

// "COM" and a port number, with a colon in DOOR.SYS.
bool com_port(std::string_view line, bool with_colon) {
    if (line.size() < 4 || strncasecmp(line.data(), "COM", 3) != 0) return false;
    line.remove_prefix(3);
    if (with_colon) {
        if (line.back() != ':') return false;
        line.remove_suffix(1);
    }
    long port;
    return number(line, port) && port >= 0;
}

class Reader {
  public:
    Reader(const char* format, const std::vector<std::string_view>& lines, std::string& error)
        : format_(format), lines_(lines), error_(error) {}

    bool has(size_t lines) {
        if (lines_.size() >= lines) return true;
        error_ = std::string("a ") + format_ + " has at least " + std::to_string(lines) +
                 " lines; this one has " + std::to_string(lines_.size());
        return false;
    }

    std::string_view line(size_t n) const { return n <= lines_.size() ? lines_[n - 1] : ""; }

    // Line n (from 1) as a number from low to high.
    bool number_at(size_t n, const char* what, long low, long high, long& value) {
        if (number(line(n), value) && value >= low && value <= high) return true;
        error_ = std::string(format_) + " line " + std::to_string(n) + " (" + what + ") is \"" +
                 std::string(line(n)) + "\", not a number from " + std::to_string(low) + " to " +
                 std::to_string(high);
        return false;
    }

  private:
    const char* format_;
    const std::vector<std::string_view>& lines_;
    std::string& error_;
};

constexpr long kMaxMinutes = 24 * 60 * 366;
constexpr long kMaxNode = 65535;

//  1 comm type (0 local, 1 serial, 2 telnet)  2 comm or socket handle
//  3 baud rate  4 board software  5 user record  6 real name  7 handle
//  8 security level  9 minutes left  10 emulation (0 ASCII, 1 ANSI, 2 Avatar,
//  3 RIP, 4 Max Graphics)  11 node
bool parse_door32(Reader& in, DropFile& out) {
    long comm, handle, minutes, emulation, node;
    if (!in.has(11) || !in.number_at(1, "comm type", 0, 2, comm) ||
        !in.number_at(2, "comm handle", 0, 1 << 30, handle) ||
        !in.number_at(9, "minutes left", -kMaxMinutes, kMaxMinutes, minutes) ||
        !in.number_at(10, "emulation", 0, 4, emulation) ||
        !in.number_at(11, "node", 0, kMaxNode, node)) {
        return false;
    }
    out.format = DropFormat::door32;
    out.bps = rate_of(in.line(3));
    out.on_socket = comm == 2;
    out.socket = static_cast<int>(handle);
    out.handle = std::string(in.line(7).empty() ? in.line(6) : in.line(7));
    out.seconds_left = minutes * 60;
    out.ansi = emulation != 0;
    out.node = static_cast<unsigned>(node);
    return true;
}

//  1 COMn: (COM0: local)  4 node  10 full name  18 seconds left  19 minutes
//  left  20 graphics (GR ANSI, NG none, 7E 7-bit, RIP)  36 alias (the
//  52-line form only)
bool parse_door_sys(Reader& in, DropFile& out) {
    long node, seconds, minutes;
    if (!in.has(20) || !in.number_at(4, "node", 0, kMaxNode, node) ||
        !in.number_at(19, "minutes left", -kMaxMinutes, kMaxMinutes, minutes)) {
        return false;
    }
    out.format = DropFormat::door_sys;
    out.bps = rate_of(in.line(2));
    out.on_socket = false;
    out.socket = -1;
    out.node = static_cast<unsigned>(node);
    out.handle = std::string(in.line(36).empty() ? in.line(10) : in.line(36));
    // The seconds are the finer figure where a board fills them in.
    out.seconds_left = number(in.line(18), seconds) && seconds > 0 && seconds / 60 == minutes
                           ? seconds
                           : minutes * 60;
    const std::string_view graphics = in.line(20);
    out.ansi =
        strncasecmp(graphics.data(), "GR", 2) == 0 || strncasecmp(graphics.data(), "RIP", 3) == 0;
    return true;
}

//  1 board name  2, 3 sysop's names  4 COMn (COM0 local)  5 baud, e.g.
//  "38400 BAUD,N,8,1"  6 0  7, 8 caller's first and last name (boards put
//  the alias in the first)  9 location  10 graphics (0 ASCII, 1 ANSI, 2 ANSI
//  or Avatar)  11 security level  12 minutes left
bool parse_dorinfo(Reader& in, std::string_view file_name, DropFile& out, std::string& error) {
    long graphics, minutes;
    if (!in.has(12) || !in.number_at(10, "graphics", 0, 3, graphics) ||
        !in.number_at(12, "minutes left", -kMaxMinutes, kMaxMinutes, minutes)) {
        return false;
    }
    // DORINFO1.DEF ... DORINFO9.DEF, then letters for nodes 10 and up.
    const size_t slash = file_name.find_last_of('/');
    const std::string_view base =
        slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
    if (base.size() != 12 || strncasecmp(base.data(), "DORINFO", 7) != 0 ||
        strncasecmp(base.data() + 8, ".DEF", 4) != 0) {
        error = "a DORINFO drop file is named DORINFOn.DEF, its node in the n; this one is \"" +
                std::string(base) + "\"";
        return false;
    }
    const char n = base[7];
    if (n >= '0' && n <= '9') {
        out.node = static_cast<unsigned>(n - '0');
    } else if ((n | 0x20) >= 'a' && (n | 0x20) <= 'z') {
        out.node = static_cast<unsigned>((n | 0x20) - 'a' + 10);
    } else {
        error = "the node of \"" + std::string(base) + "\" is not a digit or a letter";
        return false;
    }
    out.format = DropFormat::dorinfo;
    out.bps = rate_of(in.line(5));
    out.on_socket = false;
    out.socket = -1;
    out.handle = std::string(in.line(7));
    if (!in.line(8).empty()) out.handle += " " + std::string(in.line(8));
    out.seconds_left = minutes * 60;
    out.ansi = graphics != 0;
    return true;
}

}  // namespace

bool parse_drop_file(std::string_view file_name, std::string_view text, DropFile& out,
                     std::string& error) {
    const std::vector<std::string_view> lines = lines_of(text);
    const auto line = [&](size_t n) { return n <= lines.size() ? lines[n - 1] : ""; };
    bool ok;
    if (com_port(line(1), true)) {
        Reader in("DOOR.SYS", lines, error);
        ok = parse_door_sys(in, out);
    } else if (com_port(line(4), false)) {
        Reader in("DORINFOn.DEF", lines, error);
        ok = parse_dorinfo(in, file_name, out, error);
    } else if (line(1).size() == 1 && line(1)[0] >= '0' && line(1)[0] <= '2') {
        Reader in("DOOR32.SYS", lines, error);
        ok = parse_door32(in, out);
    } else {
        error = "not a drop file of a known kind (DOOR32.SYS, DOOR.SYS or DORINFOn.DEF)";
        return false;
    }
    if (ok && out.handle.empty()) {
        error = "the drop file names no caller";
        return false;
    }
    // A caller already over his time has a negative time left: none is left.
    if (ok && out.seconds_left < 0) out.seconds_left = 0;
    return ok;
}

bool read_drop_file(const char* path, DropFile& out, std::string& error) {
    // Only a regular file: the open does not wait for a FIFO's writer, and a
    // device or a FIFO of the name is refused, so a board's mistake cannot
    // hold the node before the door starts.
    const int file = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file < 0) {
        error = std::string("cannot read ") + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (fstat(file, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(file);
        error = std::string(path) + ": not a regular file";
        return false;
    }
    std::string text(kLargestDropFile + 1, '\0');
    size_t n = 0;
    ssize_t got = 0;
    while (n < text.size() && (got = read(file, text.data() + n, text.size() - n)) != 0) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        n += static_cast<size_t>(got);
    }
    close(file);
    if (got < 0 || n > kLargestDropFile) {
        error = std::string(path) + (got < 0 ? ": cannot be read" : ": too large for a drop file");
        return false;
    }
    text.resize(n);
    if (!parse_drop_file(path, text, out, error)) {
        error = std::string(path) + ": " + error;
        return false;
    }
    return true;
}

std::string request_name(std::time_t when, unsigned node, std::string_view handle) {
    constexpr size_t kHandleMax = 24;
    std::string kept;
    for (const char c : handle) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (plain) {
            kept += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        } else if (!kept.empty() && kept.back() != '_') {
            kept += '_';  // a run of other characters is one underscore
        }
        if (kept.size() == kHandleMax) break;
    }
    while (!kept.empty() && kept.back() == '_') kept.pop_back();
    if (kept.empty()) kept = "caller";
    std::tm local{};
    localtime_r(&when, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    return std::string(stamp) + "-n" + std::to_string(node) + "-" + kept + ".req";
}

}  // namespace door
