// What a board tells its door about the caller: the drop file in one of the
// three formats boards write (DOOR32.SYS, DOOR.SYS, DORINFOn.DEF), told apart
// by their content, and the name under which the caller's request is kept.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace door {

enum class DropFormat : uint8_t { door32, door_sys, dorinfo };

struct DropFile {
    DropFormat format;
    // The caller's connection is on a socket the board passed on (DOOR32.SYS
    // comm type 2, telnet), else on standard input and output.
    bool on_socket;
    int socket;
    unsigned node;
    std::string handle;  // the caller's alias, or the real name without one
    long seconds_left;   // of the caller's time on the board, 0 or more
    bool ansi;           // the caller's terminal takes ANSI
    uint32_t bps;        // the line's rate, 0 when the board does not say (or local)
};

// Reads a drop file given by its content and its file name (which holds the
// node of DORINFOn.DEF). False with a one-line reason in `error`.
bool parse_drop_file(std::string_view file_name, std::string_view text, DropFile& out,
                     std::string& error);

// The same for a file on disk.
bool read_drop_file(const char* path, DropFile& out, std::string& error);

// A file name for one caller's request: date, time, node and the handle
// reduced to letters, digits, '-' and '_', e.g. 20261224-131502-n3-vexmoor.req.
// Nothing of the handle can make it a path.
std::string request_name(std::time_t when, unsigned node, std::string_view handle);

}  // namespace door
