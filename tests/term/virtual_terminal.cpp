/*
 * Splits the incoming bytes into two paths: operating system commands are collected and handled
 * here, and everything else goes to libvterm, which keeps the screen. State that arrives through
 * libvterm's callbacks is stored in members, while cells, colours and the cursor are read from
 * libvterm when asked for. Colour answers and libvterm's own answers gather in one string until
 * they are taken. The palette saved at construction is the reference for resets and for judging
 * whether it was changed.
 */
#include "virtual_terminal.h"

#include <cstdio>
#include <vector>

VirtualTerminal::VirtualTerminal(int rows, int columns) : rows_(rows), columns_(columns) {
    vt_ = vterm_new(rows, columns);
    vterm_set_utf8(vt_, 1);
    // libvterm keeps this pointer, here and for the screen callbacks, so the object must stay at
    // its address; that is why it can't be copied.
    vterm_output_set_callback(vt_, on_output, this);
    screen_ = vterm_obtain_screen(vt_);
    // The callback table is a member because libvterm stores its address, not a copy. It is
    // installed before the reset so that properties set by the reset are reported too.
    callbacks_.settermprop = on_property;
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    // Without this libvterm has no second buffer and would not report a switch to the alternate
    // screen.
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
    // Colours no frame uses, so that a cell never written stands out.
    VTermColor default_foreground, default_background;
    vterm_color_rgb(&default_foreground, 1, 2, 3);
    vterm_color_rgb(&default_background, 4, 5, 6);
    VTermState* state = vterm_obtain_state(vt_);
    vterm_state_set_default_colors(state, &default_foreground, &default_background);
    for (int i = 0; i < 16; ++i) vterm_state_get_palette_color(state, i, &start_palette_[i]);
}

// Only the first 16 entries are compared, against the snapshot taken at the end of the
// constructor.
bool VirtualTerminal::palette_as_at_start() const {
    for (int i = 0; i < 16; ++i) {
        VTermColor now;
        vterm_state_get_palette_color(vterm_obtain_state(vt_), i, &now);
        if (!vterm_color_is_equal(&now, &start_palette_[i])) return false;
    }
    return true;
}

// OSC 4 ; index ; colour ... sets entries (colour rgb:r/g/b, 1-4 hex digits a
// channel) or asks for them (colour ?); OSC 104 [; index ...] resets them.
void VirtualTerminal::colour_command(std::string_view command) {
    VTermState* state = vterm_obtain_state(vt_);
    std::vector<std::string_view> fields;
    // The last field runs to the end of the command. Even an empty command gives one empty field,
    // so fields[0] exists below.
    for (size_t at = 0;;) {
        const size_t end = command.find(';', at);
        fields.push_back(command.substr(at, end - at));
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    const auto index_of = [](std::string_view field) {
        int n = 0;
        // A character that isn't a digit sets n to 1000, and further digits only raise it, so "5x"
        // and "x5" both end as -1.
        for (const char c : field) n = c >= '0' && c <= '9' ? n * 10 + (c - '0') : 1000;
        return n < 256 ? n : -1;
    };
    if (fields[0] == "104") {
        for (int i = 0; i < 16; ++i) {
            // "104" alone resets all 16 entries, while "104;3" resets only entry 3.
            bool listed = fields.size() == 1;
            for (size_t f = 1; f < fields.size(); ++f) listed |= index_of(fields[f]) == i;
            if (listed) vterm_state_set_palette_color(state, i, &start_palette_[i]);
        }
        return;
    }
    if (fields[0] != "4") return;
    // Fields are taken in pairs, and a last index without a colour is ignored.
    // "4;1;rgb:ff/00/00;2;?" sets entry 1 and then asks for entry 2.
    for (size_t f = 1; f + 1 < fields.size(); f += 2) {
        const int index = index_of(fields[f]);
        const std::string_view colour = fields[f + 1];
        if (index < 0) continue;
        if (colour == "?") {
            if (!answers_colours_) continue;
            VTermColor c;
            vterm_state_get_palette_color(state, index, &c);
            // The entry may be held as an index, and the rgb members are valid only after this
            // conversion.
            vterm_screen_convert_color_to_rgb(screen_, &c);
            char answer[48];
            // Multiplying by 257 repeats the byte to fill 16 bits: 0xAA becomes 0xAAAA.
            std::snprintf(answer, sizeof answer, "\x1b]4;%d;rgb:%04x/%04x/%04x\x1b\\", index,
                          c.rgb.red * 257, c.rgb.green * 257, c.rgb.blue * 257);
            answers_ += answer;
            continue;
        }
        unsigned channel[3] = {};
        if (std::sscanf(std::string(colour).c_str(), "rgb:%x/%x/%x", &channel[0], &channel[1],
                        &channel[2]) != 3) {
            continue;
        }
        // The first slash less the four characters of "rgb:" gives the digits in a channel, and
        // the same width scales all three. "rgb:f/0/0" has one digit, so top is 15 and red becomes
        // 15 * 255 / 15 = 255.
        const size_t digits = colour.find('/') - 4;
        const unsigned top = (1u << (4 * digits)) - 1;
        VTermColor c;
        vterm_color_rgb(&c, static_cast<uint8_t>(channel[0] * 255 / top),
                        static_cast<uint8_t>(channel[1] * 255 / top),
                        static_cast<uint8_t>(channel[2] * 255 / top));
        vterm_state_set_palette_color(state, index, &c);
    }
}

// This also frees the screen and state obtained from the terminal, so neither is freed separately.
VirtualTerminal::~VirtualTerminal() {
    vterm_free(vt_);
}

// Operating system commands are taken out of the stream here, whole however
// the bytes come, and only the colour commands are acted on; libvterm gets
// the rest.
void VirtualTerminal::feed(std::string_view bytes) {
    // Bytes held back by the previous call go first, and the swap leaves the store empty for this
    // one.
    std::string rest;
    rest.swap(glyph_start_);
    for (const char c : bytes) {
        if (in_command_) {
            // Only a backslash after the Esc completes the command. With another byte the command
            // is dropped unexecuted, and the Esc and that byte go on as ordinary input.
            if (command_escape_) {
                command_escape_ = false;
                in_command_ = false;
                if (c == '\\') {
                    colour_command(command_);
                    continue;
                }
                rest += '\x1b';  // a sequence that cuts the string short
            } else if (c == '\x1b') {
                command_escape_ = true;
                continue;
            } else if (c == '\a') {
                in_command_ = false;
                colour_command(command_);
                continue;
            } else {
                command_ += c;
                continue;
            }
        } else if (escape_pending_) {
            // An Esc is held until the next byte shows whether a command starts, even across
            // calls, so libvterm doesn't see a final Esc until more arrives.
            escape_pending_ = false;
            if (c == ']') {
                in_command_ = true;
                command_.clear();
                continue;
            }
            rest += '\x1b';
        }
        if (c == '\x1b') {
            escape_pending_ = true;
            continue;
        }
        rest += c;
    }
    // libvterm shows a glyph whose UTF-8 bytes come in two writes as U+FFFD,
    // where a terminal waits for the rest: the start waits here instead.
    for (size_t back = 1; back <= 3 && back <= rest.size(); ++back) {
        const auto byte = static_cast<unsigned char>(rest[rest.size() - back]);
        if ((byte & 0xC0) != 0x80) {
            const size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
            if (length > back) {
                glyph_start_.assign(rest, rest.size() - back, back);
                rest.resize(rest.size() - back);
            }
            break;
        }
    }
    // The callbacks run inside this call, so answers and properties are up to date on return.
    // Colour commands from the same bytes have already taken effect in the loop above.
    vterm_input_write(vt_, rest.data(), rest.size());
}

void VirtualTerminal::resize(int rows, int columns) {
    // The text readers take their bounds from these members, so they must change together with
    // libvterm's size.
    rows_ = rows;
    columns_ = columns;
    vterm_set_size(vt_, rows, columns);
}

VTermScreenCell VirtualTerminal::cell(int row, int column) const {
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_, VTermPos{row, column}, &c);
    return c;
}

uint32_t VirtualTerminal::rgb(VTermColor colour) const {
    // Index 16 comes back as 0x1000010. Lower indexes are looked up in the palette as it is now,
    // so changing an entry also changes the colour read from cells already drawn.
    if (VTERM_COLOR_IS_INDEXED(&colour) && colour.indexed.idx >= 16) {
        return kIndexed | colour.indexed.idx;
    }
    vterm_screen_convert_color_to_rgb(screen_, &colour);
    return static_cast<uint32_t>(colour.rgb.red) << 16 |
           static_cast<uint32_t>(colour.rgb.green) << 8 | colour.rgb.blue;
}

char32_t VirtualTerminal::glyph(int row, int column) const {
    const VTermScreenCell c = cell(row, column);
    return c.chars[0] == 0 ? U' ' : static_cast<char32_t>(c.chars[0]);
}

uint32_t VirtualTerminal::foreground(int row, int column) const {
    return rgb(cell(row, column).fg);
}
uint32_t VirtualTerminal::background(int row, int column) const {
    return rgb(cell(row, column).bg);
}

std::string VirtualTerminal::row_text(int row) const {
    std::string text;
    for (int column = 0; column < columns_; ++column) {
        const char32_t ch = glyph(row, column);
        // The encoding covers code points up to U+FFFF: U+2588 becomes E2 96 88.
        if (ch < 0x80) {
            text += static_cast<char>(ch);
        } else if (ch < 0x800) {
            text += static_cast<char>(0xC0 | (ch >> 6));
            text += static_cast<char>(0x80 | (ch & 0x3F));
        } else {
            text += static_cast<char>(0xE0 | (ch >> 12));
            text += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (ch & 0x3F));
        }
    }
    // For a row of blanks the search returns npos, and adding 1 wraps to 0, so the whole text is
    // erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

std::string VirtualTerminal::text() const {
    std::string all;
    for (int row = 0; row < rows_; ++row) all += row_text(row) + "\n";
    return all;
}

int VirtualTerminal::cursor_row() const {
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &position);
    return position.row;
}

int VirtualTerminal::cursor_column() const {
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &position);
    return position.col;
}

// Taking the answers empties the store, so each one is returned once.
std::string VirtualTerminal::take_answers() {
    std::string answers;
    answers.swap(answers_);
    return answers;
}

int VirtualTerminal::on_property(VTermProp property, VTermValue* value, void* user) {
    auto* self = static_cast<VirtualTerminal*>(user);
    switch (property) {
        case VTERM_PROP_ALTSCREEN:
            self->alternate_screen_ = value->boolean != 0;
            // The palette is judged at the moment of leaving, and the flag is never cleared, so
            // restoring the palette afterwards doesn't hide it.
            if (!self->alternate_screen_) {
                ++self->alternate_screens_left_;
                if (!self->palette_as_at_start()) self->left_with_other_palette_ = true;
            }
            break;
        case VTERM_PROP_CURSORVISIBLE:
            self->cursor_visible_ = value->boolean != 0;
            break;
        case VTERM_PROP_CURSORSHAPE:
            self->cursor_shape_ = value->number;
            break;
        default:
            break;
    }
    return 1;
}

void VirtualTerminal::on_output(const char* bytes, size_t length, void* user) {
    static_cast<VirtualTerminal*>(user)->answers_.append(bytes, length);
}
