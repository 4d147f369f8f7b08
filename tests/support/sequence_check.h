// Whether bytes sent to a terminal are well formed: every escape sequence
// complete (or cancelled by the Esc of the next), every control string ended
// by its terminator, and no number in a control sequence longer than a bound,
// so that a run that says anything large shows as a fault even where a
// terminal would take it.
#pragma once
#include <string>
#include <string_view>

namespace test_support {

// "" when `bytes` hold only complete sequences whose numbers have at most
// `digits_max` digits; otherwise the first fault and where it is.
inline std::string sequence_faults(std::string_view bytes, size_t digits_max = 4) {
    const auto at = [](size_t i) { return " at byte " + std::to_string(i); };
    size_t i = 0;
    while (i < bytes.size()) {
        if (bytes[i] != '\x1b') {
            ++i;
            continue;
        }
        const size_t start = i++;
        if (i == bytes.size()) return "a lone Esc at the end" + at(start);
        const char kind = bytes[i++];
        if (kind == '[') {
            size_t digits = 0;
            while (i < bytes.size() && bytes[i] >= 0x30 && bytes[i] <= 0x3F) {
                digits = bytes[i] >= '0' && bytes[i] <= '9' ? digits + 1 : 0;
                if (digits > digits_max) return "a number of more digits than allowed" + at(start);
                ++i;
            }
            while (i < bytes.size() && bytes[i] >= 0x20 && bytes[i] <= 0x2F) ++i;
            if (i == bytes.size()) return "a control sequence cut short" + at(start);
            if (bytes[i] == '\x1b') continue;  // cancels it: a frame cut short, then what ends it
            if (bytes[i] < 0x40 || bytes[i] > 0x7E) return "a control sequence broken" + at(start);
            ++i;
        } else if (kind == ']' || kind == 'P' || kind == '_' || kind == '^' || kind == 'X') {
            // Up to ST (OSC may end with BEL too); an Esc inside is a fault.
            for (;;) {
                if (i == bytes.size()) return "a control string not ended" + at(start);
                if (kind == ']' && bytes[i] == '\a') break;
                if (bytes[i] == '\x1b') {
                    if (i + 1 < bytes.size() && bytes[i + 1] == '\\') {
                        ++i;
                        break;
                    }
                    return "a control string broken by Esc" + at(start);
                }
                ++i;
            }
            ++i;
        }
    }
    return "";
}

}  // namespace test_support
