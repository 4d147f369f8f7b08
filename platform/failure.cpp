#include "platform/failure.h"

#include "platform/host.h"

namespace {

uint8_t current_step;

void put_hex4(char* out, uint16_t value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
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

void run_error(uint16_t code, uint16_t offset) {
    char report[kFailureReportLength];
    const unsigned n = format_failure_report(code, current_step, offset, report);
    host::write_stdout(report, n);
    host::exit_process(code);
}
