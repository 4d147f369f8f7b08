// A BBS client's screen as far as the door's output goes: it plays back
// ANSI-BBS in code page 437 (CTerm's wrap, erase and colour rules, its font
// and palette strings) and notes every byte or sequence outside that set.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/vga.h"

class AnsiBbsScreen {
  public:
    struct Cell {
        uint8_t code = ' ';
        uint8_t foreground = 7, background = 0;  // PC text colours
        bool blink = false;
    };

    AnsiBbsScreen();
    void feed(std::string_view bytes);

    const Cell& cell(int row, int column) const { return cells_[row][column]; }
    // A row's codes as text, without trailing blanks.
    std::string row_text(int row) const;
    bool shows(std::string_view text) const;

    // What the stream held outside ANSI-BBS and the CTerm extensions; "" when
    // nothing.
    const std::string& violations() const { return violations_; }

    // OSC 4 sets these, by xterm's numbering; OSC 104 resets them.
    uint32_t palette[16];
    int palette_sets = 0;  // OSC 4 entries received
    int palette_resets = 0;
    std::vector<std::string> fonts;  // "slot:base64" of each font upload
    int selected_font = 0;
    int cursor_queries = 0, attribute_queries = 0, font_queries = 0;
    std::vector<int> palette_queried;  // the entries OSC 4 asked for, in order
    bool cursor_visible = true;
    bool autowrap = true;
    int cursor_row = 0, cursor_column = 0;

  private:
    void put(uint8_t code);
    void control_sequence(const std::string& parameters, char intermediate, char final_byte);
    void select_graphic_rendition(const std::string& parameters);
    void string_command(char introducer, const std::string& text);
    void violation(const std::string& what);

    Cell cells_[pc::kRows][pc::kColumns];
    Cell pen_;
    bool bold_ = false;
    enum class State : uint8_t { ground, escape, csi, string, string_escape };
    State state_ = State::ground;
    std::string sequence_;
    char intermediate_ = 0;
    char string_introducer_ = 0;
    std::string violations_;
};

// "" when `screen` shows what frame `frame` of `vga` shows, or an empty black
// screen when `dark`; else the first cells that differ.
std::string bbs_screen_differences(const AnsiBbsScreen& screen, const pc::Vga& vga, uint64_t frame,
                                   bool dark);

// How the caller's client answers the door's questions: the first cursor
// report (the size; later ones say 25;80), the device attributes, the font
// query ("": no answer) and whether it tells palette entries.
struct ClientAnswers {
    std::string size = "\x1b[25;80R";
    std::string attributes = "\x1b[=67;84;101;114;109;1;332c";  // CTerm's
    std::string font = "\x1b[=1;46;99;0;0;0;0n";
    bool palette = false;
};

// Feeds `data` to `screen`; the client's answers to the questions in it.
std::string show_and_answer(AnsiBbsScreen& screen, std::string_view data,
                            const ClientAnswers& client);

// The caller's end of a telnet line: the door's data apart from its commands
// (IAC, verb, option), a doubled IAC as one 255.
class TelnetReader {
  public:
    // The data in `bytes`; the commands go onto `commands`.
    std::string take(std::string_view bytes);

    std::string commands;

  private:
    std::string command_;  // a command begun
};
