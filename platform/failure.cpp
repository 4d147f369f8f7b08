/*
 * Reports a failure and ends the run. The enter_step and note functions only store context in
 * file-level variables, each call replacing the one before, so they must run ahead of the
 * operation that may fail. run_error then combines that context with its code and offset: a
 * fixed-format line to standard output, an explanation to standard error, and the code as exit
 * status.
 */
#include "platform/failure.h"

#include "platform/host.h"

namespace {

uint8_t current_step;

// Only pointers are held and the text is read when a failure happens, so a buffer changed after
// noting shows its newer content.
const char* noted_name;
const char* noted_places;
bool noted_saving;
const char* keepsake_heading;
const char* keepsake;
unsigned keepsake_length;

// What a DOS error number means to the user.
const char* meaning(uint16_t code) {
    // A code not listed still completes the sentence: 80 gives "the system refused it".
    switch (code) {
        case 2:
            return "there is no such file";
        case 3:
            return "there is no such folder";
        case 4:
            return "too many files are open";
        case 5:
            return "access is denied (a read-only file, a folder of that name, or a folder "
                   "that takes no new file)";
        case 100:
            return "the file is shorter than it must be";
        case 101:
            return "the disk is full";
        case 150:
            return "the disk is write-protected";
        case 152:
            return "the drive is not ready";
        default:
            return "the system refused it";
    }
}

const char* action(uint16_t code, uint16_t offset) {
    // Saving outranks the offset, so a failed open, write or replace of an output file all read
    // "cannot save". When reading, code 2 at kAtOpen gives "cannot find" and code 5 "cannot open".
    if (noted_saving) return "cannot save";
    if (offset == kAtOpen) return code == 2 ? "cannot find" : "cannot open";
    return offset == kAtRead ? "cannot read" : "cannot close";
}

void write_error_text(const char* text) {
    unsigned n = 0;
    while (text[n] != '\0') ++n;
    host::write_stderr(text, n);
}

// One plain sentence, for example: "zarnreq: cannot find broadway.fnt in the
// current folder (/home/user) or beside the program (/usr/bin), error 002:
// there is no such file."
void explain(uint16_t code, uint16_t offset) {
    // A failed check concerns no file, so the noted name, perhaps left from an earlier step, is
    // not printed.
    if (offset == kAtCheck) {
        write_error_text("zarnreq: an internal check failed (error ");
    } else {
        write_error_text("zarnreq: ");
        write_error_text(action(code, offset));
        write_error_text(" ");
        write_error_text(noted_name != nullptr ? noted_name : "a file");
        if (noted_places != nullptr) {
            write_error_text(" ");
            write_error_text(noted_places);
        }
        write_error_text(", error ");
    }
    // Always three digits with leading zeros: 5 becomes "005".
    const char digits[] = {static_cast<char>('0' + code / 100 % 10),
                           static_cast<char>('0' + code / 10 % 10),
                           static_cast<char>('0' + code % 10), '\0'};
    write_error_text(digits);
    write_error_text(offset == kAtCheck ? ").\r\n" : ": ");
    if (offset != kAtCheck) {
        write_error_text(meaning(code));
        write_error_text(".\r\n");
    }
    if (keepsake != nullptr) {
        write_error_text(keepsake_heading);
        write_error_text("\r\n");
        // Written by its length, so the kept bytes need no terminating NUL.
        host::write_stderr(keepsake, keepsake_length);
    }
}

void put_hex4(char* out, uint16_t value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // Fills from the right, lowest digit first, and adds no terminator: 0x0012 gives "0012".
    for (int i = 3; i >= 0; --i) {
        out[i] = kDigits[value & 0xF];
        value = static_cast<uint16_t>(value >> 4);
    }
}

}  // namespace

void enter_step(uint8_t step) {
    current_step = step;
}

uint8_t step_in_progress() {
    return current_step;
}

void note_file(const char* name, const char* places, bool saving) {
    noted_name = name;
    noted_places = places;
    noted_saving = saving;
}

void note_keepsake(const char* heading, const char* bytes, unsigned length) {
    keepsake_heading = heading;
    keepsake = bytes;
    keepsake_length = length;
}

// The length is always 14 + 3 + 4 + 4 + 1 + 4 + 3 = 33, which is kFailureReportLength, without a
// terminating NUL. Code 201 in step 7 at offset 0 gives "Runtime error 201 at 0007:0000."
unsigned format_failure_report(uint16_t code, uint16_t segment, uint16_t offset, char* out) {
    static constexpr char kPrefix[] = "Runtime error ";
    unsigned n = 0;
    for (const char* p = kPrefix; *p != '\0'; ++p) out[n++] = *p;
    out[n++] = static_cast<char>('0' + code / 100 % 10);
    out[n++] = static_cast<char>('0' + code / 10 % 10);
    out[n++] = static_cast<char>('0' + code % 10);
    for (const char* p = " at "; *p != '\0'; ++p) out[n++] = *p;
    put_hex4(out + n, segment);
    n += 4;
    out[n++] = ':';
    put_hex4(out + n, offset);
    n += 4;
    out[n++] = '.';
    out[n++] = '\r';
    out[n++] = '\n';
    return n;
}

// Callers such as checked rely on this never returning. Both texts go out before the exit, since
// nothing runs after it.
void run_error(uint16_t code, uint16_t offset) {
    char report[kFailureReportLength];
    const unsigned n = format_failure_report(code, current_step, offset, report);
    host::write_stdout(report, n);
    explain(code, offset);
    host::exit_process(code);
}
