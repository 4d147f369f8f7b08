#include "platform/console.h"

#include <cstring>

#include "platform/host.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/timing.h"
#include "platform/pc/vga.h"
#include "platform/video.h"

namespace {

constexpr uint8_t kLastColumn = 80, kLastRow = 25;

// The control characters the console acts on, and the keys of the line
// editor, as characters of the keystrokes.
constexpr uint8_t kCtrlA = 1, kCtrlD = 4, kCtrlF = 6, kBackspace = 8, kLineFeed = 10,
                  kCarriageReturn = 13, kCtrlS = 19, kEscape = 27;
constexpr uint8_t kEnter = kCarriageReturn;
constexpr uint8_t kFirstPrintable = 32;

constexpr uint8_t kVideoInterrupt = 0x10;
constexpr uint16_t kSetCursorPosition = 0x0200, kReadCursorPosition = 0x0300;  // AX, page 0

constexpr unsigned kLineBufferBytes = 128;
constexpr unsigned kLineMax = 126;

uint8_t attribute;
uint8_t cursor_x = 1, cursor_y = 1;
uint8_t pending_scan_code;

// Shared by every read_line; typing overwrites it from its start, and the line
// end (13, 10) stays behind the last line for the recall keys.
uint8_t line_buffer[kLineBufferBytes];
unsigned previous_line_length;  // with its 13, 10; 0 before the first line

// The adapter's cursor follows the console's, set through the BIOS (page 0).
void sync_hardware_cursor() {
    Registers regs{};
    regs.ax = kSetCursorPosition;
    regs.dx = static_cast<uint16_t>((cursor_y - 1) << 8 | (cursor_x - 1));
    intr(kVideoInterrupt, regs);
}

uint8_t* cell(uint8_t column, uint8_t row) {
    return text_page() + ((row - 1) * pc::kColumns + (column - 1)) * 2;
}

void scroll_up() {
    uint8_t* page = text_page();
    std::memmove(page, page + pc::kColumns * 2, (pc::kRows - 1) * pc::kColumns * 2);
    for (uint8_t column = 1; column <= kLastColumn; ++column) {
        cell(column, kLastRow)[0] = ' ';
        cell(column, kLastRow)[1] = attribute;
    }
}

void line_feed() {
    if (cursor_y == kLastRow) {
        scroll_up();
    } else {
        ++cursor_y;
    }
}

void put(uint8_t ch) {
    switch (ch) {
        case kCarriageReturn:
            cursor_x = 1;
            break;
        case kLineFeed:
            line_feed();
            break;
        case kBackspace:
            if (cursor_x > 1) --cursor_x;
            break;
        default:
            cell(cursor_x, cursor_y)[0] = ch;
            cell(cursor_x, cursor_y)[1] = attribute;
            if (++cursor_x > kLastColumn) {
                cursor_x = 1;
                line_feed();
            }
            break;
    }
}

// Ctrl-Break ends the run at the next console read or write after it.
void check_break() {
    if (!pc::break_raised()) return;
    pc::clear_break();
    while (pc::key_available()) pc::key_pop();
    put('^');
    put('C');
    put(kCarriageReturn);
    put(kLineFeed);
    sync_hardware_cursor();
    host::exit_process(255);
}

void echo(uint8_t ch) {
    put(ch);
    sync_hardware_cursor();
}

// A form field edited in place: the box the picture drew for it, and its cells
// as drawn, which an erase shows again.
struct Box {
    uint8_t column, row, width;
    uint8_t cells[kLastColumn][2];
};

// A line edit: at the cursor, echoing every key as the console's line input
// does, or inside a box that it never leaves.
struct LineEdit {
    unsigned max_length;
    const Box* box;  // nullptr: echo at the cursor
};

Box field_box;

// Draws the text into the box. While it is edited, a text longer than the box
// shows its end, so that the cursor stays in the box's last cell; at the end
// of the edit the box shows the text's start.
void show_in_box(const Box& box, unsigned length, bool editing) {
    const unsigned first = editing && length >= box.width ? length - box.width + 1 : 0;
    for (unsigned i = 0; i < box.width; ++i) {
        uint8_t* c = cell(static_cast<uint8_t>(box.column + i), box.row);
        if (first + i < length) {
            c[0] = line_buffer[first + i];
            c[1] = attribute;
        } else {
            c[0] = box.cells[i][0];
            c[1] = box.cells[i][1];
        }
    }
    if (editing) {
        cursor_x = static_cast<uint8_t>(box.column + (length - first));
        cursor_y = box.row;
        sync_hardware_cursor();
    }
}

void append(const LineEdit& edit, unsigned& length, uint8_t ch) {
    line_buffer[length++] = ch;
    if (edit.box == nullptr) echo(ch);
}

void erase_one(const LineEdit& edit, unsigned& length) {
    if (edit.box == nullptr) {
        echo(kBackspace);
        echo(' ');
        echo(kBackspace);
    }
    --length;
}

void edit_line(Text80& text, const LineEdit& edit) {
    unsigned length = 0;
    unsigned limit = previous_line_length;
    for (;;) {
        pending_scan_code = 0;
        const uint8_t ch = read_key();
        switch (ch) {
            case kBackspace:
            case kCtrlS:
                if (length > 0) erase_one(edit, length);
                break;
            case kEscape:
            case kCtrlA:
                while (length > 0) erase_one(edit, length);
                break;
            case kCtrlD:
                if (length < limit && length < edit.max_length &&
                    line_buffer[length] >= kFirstPrintable) {
                    append(edit, length, line_buffer[length]);
                }
                break;
            case kCtrlF:
                while (length < limit && length < edit.max_length &&
                       line_buffer[length] >= kFirstPrintable) {
                    append(edit, length, line_buffer[length]);
                }
                break;
            case kEnter:
                if (edit.box != nullptr) show_in_box(*edit.box, length, false);
                echo(kCarriageReturn);
                echo(kLineFeed);
                line_buffer[length] = kCarriageReturn;
                line_buffer[length + 1] = kLineFeed;
                previous_line_length = length + 2;
                assign_text(text, reinterpret_cast<const char*>(line_buffer), length);
                return;
            default:
                if (ch < kFirstPrintable) break;
                if (length < edit.max_length) {
                    append(edit, length, ch);
                } else if (edit.box != nullptr) {
                    host::bell();  // what is stored is exactly what was accepted
                }
                break;
        }
        if (length > limit) limit = length;
        if (edit.box != nullptr) show_in_box(*edit.box, length, true);
    }
}

}  // namespace

void console_startup() {
    pending_scan_code = 0;
    previous_line_length = 0;
    std::memset(line_buffer, 0, sizeof line_buffer);
    Registers regs{};
    regs.ax = kReadCursorPosition;  // where the caller left the cursor
    intr(kVideoInterrupt, regs);
    cursor_x = static_cast<uint8_t>((regs.dx & 0xFF) + 1);
    cursor_y = static_cast<uint8_t>((regs.dx >> 8) + 1);
    attribute = cell(cursor_x, cursor_y)[1] & 0x7F;
}

void goto_xy(uint8_t column, uint8_t row) {
    if (column < 1 || column > kLastColumn || row < 1 || row > kLastRow) return;
    cursor_x = column;
    cursor_y = row;
    sync_hardware_cursor();
}

void text_color(uint8_t color) {
    if (color > 15) color = static_cast<uint8_t>((color & 15) | 0x80);
    attribute = static_cast<uint8_t>((attribute & 0x70) | color);
}

void write_char(uint8_t ch) {
    check_break();
    echo(ch);
}

void write_line(const char* text) {
    check_break();
    for (const char* p = text; *p != '\0'; ++p) put(static_cast<uint8_t>(*p));
    put(kCarriageReturn);
    put(kLineFeed);
    sync_hardware_cursor();
}

void clear_screen() {
    check_break();
    for (uint8_t row = 1; row <= kLastRow; ++row) {
        for (uint8_t column = 1; column <= kLastColumn; ++column) {
            cell(column, row)[0] = ' ';
            cell(column, row)[1] = attribute;
        }
    }
    cursor_x = cursor_y = 1;
    sync_hardware_cursor();
}

bool key_pressed() {
    host::pump_input();
    return pending_scan_code != 0 || pc::key_available();
}

uint8_t read_key() {
    check_break();
    if (pending_scan_code != 0) {
        const uint8_t code = pending_scan_code;
        pending_scan_code = 0;
        return code;
    }
    while (!pc::key_available()) {
        pc::wait_for_key();
        check_break();
    }
    check_break();
    const uint16_t word = pc::key_pop();
    const auto ch = static_cast<uint8_t>(word & 0xFF);
    if (ch == 0) pending_scan_code = static_cast<uint8_t>(word >> 8);
    return ch;
}

void read_line(Text80& text) {
    edit_line(text, {kLineMax, nullptr});
}

void read_line_in_box(Text80& text, uint8_t width) {
    Box& box = field_box;
    box.column = cursor_x;
    box.row = cursor_y;
    box.width = static_cast<uint8_t>(
        width < kLastColumn - cursor_x + 1 ? width : kLastColumn - cursor_x + 1);
    for (uint8_t i = 0; i < box.width; ++i) {
        const uint8_t* c = cell(static_cast<uint8_t>(box.column + i), box.row);
        box.cells[i][0] = c[0];
        box.cells[i][1] = c[1];
    }
    edit_line(text, {sizeof text.chars, &box});
}

void delay_ms(uint16_t ms) {
    pc::wait_until(host::now_ns() + uint64_t{ms} * 1'000'000);
}

uint8_t current_attribute() {
    return attribute;
}
uint8_t where_x() {
    return cursor_x;
}
uint8_t where_y() {
    return cursor_y;
}
