/*
 * Bytes fed to the screen pass through a state machine that either draws a character at the cursor
 * or collects an escape sequence and hands it to control_sequence or string_command. These change
 * the shared pen, cursor, palette and counters, and whatever they do not recognise is added to the
 * violations text. The state outlives a call, so a sequence may be split over several feeds.
 * bbs_screen_differences then compares the cells with an adapter's text page, while
 * show_and_answer turns the questions counted during one feed into a client's replies.
 * TelnetReader works ahead of all this, taking telnet commands out of the bytes first.
 */
#include "ansi_bbs_screen.h"

#include <cstdio>
#include <cstdlib>

#include "platform/link/frame_encoder.h"

namespace {

// The VGA colours a client starts with, by xterm's numbering.
constexpr uint32_t kStandard[16] = {0x000000, 0xAA0000, 0x00AA00, 0xAA5500, 0x0000AA, 0xAA00AA,
                                    0x00AAAA, 0xAAAAAA, 0x555555, 0xFF5555, 0x55FF55, 0xFFFF55,
                                    0x5555FF, 0xFF55FF, 0x55FFFF, 0xFFFFFF};

// Splits at semicolons, an empty piece becoming `missing`: "5;" with missing 1 gives {5, 1}. Even
// an empty string yields one element, so callers may read element 0 unchecked.
std::vector<int> numbers(const std::string& parameters, int missing) {
    std::vector<int> out;
    size_t start = 0;
    for (;;) {
        const size_t end = parameters.find(';', start);
        const std::string piece = parameters.substr(start, end - start);
        out.push_back(piece.empty() ? missing : std::atoi(piece.c_str()));
        if (end == std::string::npos) return out;
        start = end + 1;
    }
}

// What a cell looks like, whatever way it was drawn: one colour, or a glyph
// in two. Codes that a client acts on show as the door's stand-in.
struct Look {
    // A cell of a single colour has -1 for code and foreground and keeps that colour in
    // background, so two ways of drawing it compare equal.
    int code, foreground, background;
    bool operator==(const Look&) const = default;
};

// Reduces a cell to its visible result. A full block (219) in colour 1 on 0 and a space on
// background 1 both become {-1, -1, 1}, so the encoder may choose either.
Look look_of(int code, int foreground, int background) {
    if (code == 7 || code == 8 || code == 9 || code == 10 || code == 12 || code == 13 ||
        code == 27 || code == 127) {
        // Done before the other tests, so the adapter's cell with such a code matches the 250 sent
        // in its place.
        code = 250;
    }
    if (code == 0 || code == ' ' || code == 255 || foreground == background) {
        return {-1, -1, background};
    }
    if (code == 219) return {-1, -1, foreground};
    return {code, foreground, background};
}

}  // namespace

AnsiBbsScreen::AnsiBbsScreen() {
    for (int i = 0; i < 16; ++i) palette[i] = kStandard[i];
}

// The size is tested before adding, so the log stops growing soon after 2000 bytes, yet the first
// violation is always kept.
void AnsiBbsScreen::violation(const std::string& what) {
    if (violations_.size() < 2000) violations_ += what + "\n";
}

std::string AnsiBbsScreen::row_text(int row) const {
    std::string text;
    for (const Cell& c : cells_[row]) text += static_cast<char>(c.code == 0 ? ' ' : c.code);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Searches one row at a time, so text that runs over a row's end is not found.
bool AnsiBbsScreen::shows(std::string_view text) const {
    for (int row = 0; row < pc::kRows; ++row) {
        if (row_text(row).find(text) != std::string::npos) return true;
    }
    return false;
}

// Bold is kept apart from the pen and added here as bit 3 of the foreground, so "1;33" and "33;1"
// draw alike. With autowrap off the cursor stays in the last column, and the next character
// overwrites that cell.
void AnsiBbsScreen::put(uint8_t code) {
    Cell& c = cells_[cursor_row][cursor_column];
    c = pen_;
    c.code = code;
    c.foreground = static_cast<uint8_t>(pen_.foreground | (bold_ ? 8 : 0));
    if (cursor_column < pc::kColumns - 1) {
        ++cursor_column;
    } else if (autowrap) {
        // CTerm moves on as soon as the last column is written.
        cursor_column = 0;
        if (cursor_row == pc::kRows - 1) {
            // The cells are not moved up; the cursor only returns to the start of the bottom row.
            violation("the screen scrolled");
        } else {
            ++cursor_row;
        }
    }
}

void AnsiBbsScreen::feed(std::string_view bytes) {
    for (const char ch : bytes) {
        const auto byte = static_cast<uint8_t>(ch);
        switch (state_) {
            case State::ground:
                if (byte == 0x1B) {
                    state_ = State::escape;
                } else if (byte == '\r') {
                    cursor_column = 0;
                } else if (byte == '\n') {
                    // A line feed keeps the column; only a carriage return resets it.
                    if (cursor_row == pc::kRows - 1) {
                        violation("the screen scrolled");
                    } else {
                        ++cursor_row;
                    }
                } else if (byte == 7) {
                    // BEL: the bell, for a refused key
                } else if (byte == 0 || byte == 8 || byte == 9 || byte == 12 || byte == 127) {
                    char text[32];
                    std::snprintf(text, sizeof text, "control byte %d", byte);
                    violation(text);
                } else {
                    put(byte);
                }
                break;
            case State::escape:
                // Both kinds of sequence collect into the same buffer, so it is emptied here,
                // before the next byte decides which kind follows.
                sequence_.clear();
                intermediate_ = 0;
                if (ch == '[') {
                    state_ = State::csi;
                } else if (ch == ']' || ch == 'P') {
                    string_introducer_ = ch;
                    state_ = State::string;
                } else {
                    violation(std::string("ESC ") + ch);
                    state_ = State::ground;
                }
                break;
            case State::csi:
                if (byte >= 0x30 && byte <= 0x3F) {
                    sequence_ += ch;
                } else if (byte >= 0x20 && byte <= 0x2F) {
                    intermediate_ = ch;
                } else {
                    // The first byte that is neither a parameter (0x30-0x3F) nor an intermediate
                    // (0x20-0x2F) ends the sequence and names its function.
                    state_ = State::ground;
                    control_sequence(sequence_, intermediate_, ch);
                }
                break;
            case State::string:
                if (byte == 0x1B) {
                    state_ = State::string_escape;
                } else {
                    sequence_ += ch;
                }
                break;
            // Only ESC followed by a backslash completes a string. After any other byte the
            // collected text is dropped and that byte is not drawn.
            case State::string_escape:
                state_ = State::ground;
                if (ch == '\\') {
                    string_command(string_introducer_, sequence_);
                } else {
                    violation("a string not ended by ST");
                }
                break;
        }
    }
}

// Each sequence that is understood returns from its branch; everything else falls through to the
// violation at the end, including a known final byte with unexpected parameters.
void AnsiBbsScreen::control_sequence(const std::string& parameters, char intermediate,
                                     char final_byte) {
    const auto clamp = [](int v, int low, int high) { return v < low ? low : v > high ? high : v; };
    const std::vector<int> n = numbers(parameters, 1);
    if (intermediate == ' ' && final_byte == 'D') {
        // Parsed again because a missing number means 0 here, not 1. "0;46" selects font 46.
        const std::vector<int> font = numbers(parameters, 0);
        if (font.size() == 2 && font[0] == 0) {
            selected_font = font[1];
            return;
        }
    } else if (intermediate != 0) {
        // none other
    } else if (final_byte == 'H' || final_byte == 'f') {
        // Positions count from 1 on the wire and from 0 here: "25;80" becomes row 24, column 79,
        // and no parameters at all give 0, 0. Clamping keeps the cursor within cells_.
        cursor_row = clamp(n[0], 1, pc::kRows) - 1;
        cursor_column = clamp(n.size() > 1 ? n[1] : 1, 1, pc::kColumns) - 1;
        return;
    } else if (final_byte >= 'A' && final_byte <= 'D' && n.size() == 1) {
        // A step of 0 moves by one, as a missing number does.
        const int by = n[0] == 0 ? 1 : n[0];
        if (final_byte == 'A') cursor_row = clamp(cursor_row - by, 0, pc::kRows - 1);
        if (final_byte == 'B') cursor_row = clamp(cursor_row + by, 0, pc::kRows - 1);
        if (final_byte == 'C') cursor_column = clamp(cursor_column + by, 0, pc::kColumns - 1);
        if (final_byte == 'D') cursor_column = clamp(cursor_column - by, 0, pc::kColumns - 1);
        return;
    } else if (final_byte == 'J' && parameters == "2") {
        // Erased cells take the pen's colours; CTerm homes the cursor too.
        for (auto& row : cells_) {
            for (Cell& c : row) c = {' ', pen_.foreground, pen_.background, false};
        }
        cursor_row = cursor_column = 0;
        return;
    } else if (final_byte == 'm') {
        // Passes the raw text, since a missing number means 0 (reset) there, while `n` was filled
        // with 1.
        select_graphic_rendition(parameters);
        return;
    } else if (final_byte == 'n' && (parameters == "6" || parameters == "=1")) {
        // Questions are only counted here; show_and_answer compares the counts before and after a
        // feed to see what to answer.
        ++(parameters == "6" ? cursor_queries : font_queries);
        return;
    } else if (final_byte == 'c' && parameters.empty()) {
        ++attribute_queries;
        return;
    } else if ((final_byte == 'h' || final_byte == 'l') &&
               (parameters == "?7" || parameters == "?25")) {
        const bool on = final_byte == 'h';
        (parameters == "?7" ? autowrap : cursor_visible) = on;
        return;
    }
    violation("CSI " + parameters + (intermediate != 0 ? std::string(1, intermediate) : "") +
              final_byte);
}

// Codes apply from left to right, so a 0 undoes those before it. An empty parameter string reads
// as a single 0 and resets too.
void AnsiBbsScreen::select_graphic_rendition(const std::string& parameters) {
    for (const int p : numbers(parameters, 0)) {
        if (p == 0) {
            pen_ = {};
            bold_ = false;
        } else if (p == 1) {
            bold_ = true;
        } else if (p == 5) {
            pen_.blink = true;
        } else if (p >= 30 && p <= 37) {
            // Cells hold PC colour numbers, which order the colours differently: blue is 34 here
            // but 1 in a PC attribute.
            pen_.foreground = term::ansi_colour(static_cast<uint8_t>(p - 30));
        } else if (p >= 40 && p <= 47) {
            pen_.background = term::ansi_colour(static_cast<uint8_t>(p - 40));
        } else {
            violation("SGR " + std::to_string(p));
        }
    }
}

void AnsiBbsScreen::string_command(char introducer, const std::string& text) {
    if (introducer == 'P' && text.rfind("CTerm:Font:", 0) == 0) {
        fonts.push_back(text.substr(11));
        return;
    }
    unsigned entry = 0;
    int length = 0;
    // %n is not counted in sscanf's result and stores how far matching got. Requiring that to
    // equal the text's size rejects trailing characters, and a mismatch before it leaves length at
    // 0.
    if (introducer == ']' && std::sscanf(text.c_str(), "4;%u;?%n", &entry, &length) == 1 &&
        static_cast<size_t>(length) == text.size() && entry < 16) {
        palette_queried.push_back(static_cast<int>(entry));
        return;
    }
    if (introducer == ']' && text == "104") {
        for (int i = 0; i < 16; ++i) palette[i] = kStandard[i];
        ++palette_resets;
        return;
    }
    unsigned index = 0, red = 0, green = 0, blue = 0;
    int end = 0;
    if (introducer == ']' &&
        std::sscanf(text.c_str(), "4;%u;rgb:%2x/%2x/%2x%n", &index, &red, &green, &blue, &end) ==
            4 &&
        static_cast<size_t>(end) == text.size() && index < 16) {
        // Packed as 0xRRGGBB: "4;4;rgb:00/00/55" sets entry 4 to 0x000055.
        palette[index] = red << 16 | green << 8 | blue;
        ++palette_sets;
        return;
    }
    // Quotes at most 40 bytes, so a long string does not fill the log.
    violation(std::string(introducer == 'P' ? "DCS " : "OSC ") + text.substr(0, 40));
}

std::string bbs_screen_differences(const AnsiBbsScreen& screen, const pc::Vga& vga, uint64_t frame,
                                   bool dark) {
    std::string out;
    int shown = 0;
    for (int row = 0; row < pc::kRows; ++row) {
        for (int column = 0; column < pc::kColumns; ++column) {
            // Two bytes per cell, code then attribute.
            const int offset = (row * pc::kColumns + column) * 2;
            const pc::ShownColours colours =
                pc::shown_colours(vga.text[offset + 1], vga.blink_enabled, pc::blink_on(frame));
            // The background is cut to three bits because codes 40-47 can express only eight
            // colours.
            const Look expected =
                dark ? Look{-1, -1, 0}
                     : look_of(vga.text[offset], colours.foreground, colours.background & 7);
            const AnsiBbsScreen::Cell& c = screen.cell(row, column);
            const Look seen = look_of(c.code, c.foreground, c.background);
            // The count rises only for cells that differ, so the first five are reported and the
            // rest skipped. In the report a code of -1 stands for a solid cell.
            if (expected == seen || ++shown > 5) continue;
            char text[128];
            std::snprintf(text, sizeof text,
                          "row %d column %d: expected %d in %d on %d, shows %d in %d on %d\n",
                          row + 1, column + 1, expected.code, expected.foreground,
                          expected.background, seen.code, seen.foreground, seen.background);
            out += text;
        }
    }
    return out;
}

// Only questions arriving in `data` are answered, grouped by kind: cursor, palette, attributes,
// font, whatever order they came in.
std::string show_and_answer(AnsiBbsScreen& screen, std::string_view data,
                            const ClientAnswers& client) {
    const int cursor = screen.cursor_queries, attributes = screen.attribute_queries,
              fonts = screen.font_queries;
    const size_t palettes = screen.palette_queried.size();
    screen.feed(data);
    std::string answers;
    for (int i = cursor; i < screen.cursor_queries; ++i) {
        // The counter runs for the screen's whole life, so index 0 is the very first cursor query,
        // not the first of this call.
        answers += i == 0 ? client.size : "\x1b[25;80R";
    }
    for (size_t i = palettes; i < screen.palette_queried.size() && client.palette; ++i) {
        answers +=
            "\x1b]4;" + std::to_string(screen.palette_queried[i]) + ";rgb:aaaa/5555/0000\x1b\\";
    }
    for (int i = attributes; i < screen.attribute_queries; ++i) answers += client.attributes;
    for (int i = fonts; i < screen.font_queries; ++i) answers += client.font;
    return answers;
}

// An unfinished command stays in command_ between calls, so it may be split across reads. While
// one is pending, each byte goes to it and not to the data.
std::string TelnetReader::take(std::string_view bytes) {
    constexpr char kIac = '\xff';
    std::string data;
    for (const char b : bytes) {
        if (command_.empty() && b != kIac) {
            data += b;
            continue;
        }
        command_ += b;
        // Tested at two bytes, before a third could be taken as an option: 'a' 255 255 'b' yields
        // 'a' 255 'b', whereas 255 251 1 goes to `commands` whole.
        if (command_ == std::string(2, kIac)) {
            data += kIac;
            command_.clear();
        } else if (command_.size() == 3) {
            commands += command_;
            command_.clear();
        }
    }
    return data;
}
