#include "platform/link/charset.h"

#include <iconv.h>

#include <cerrno>

namespace term {

bool single_byte_upper_half(const char* charset, uint32_t* upper_half) {
    const iconv_t to_unicode = iconv_open("UTF-32LE", charset);
    if (to_unicode == reinterpret_cast<iconv_t>(-1)) return false;
    bool single_byte = true;
    for (int byte = 128; byte < 256; ++byte) {
        char in = static_cast<char>(byte);
        unsigned char out[8] = {};
        char* in_at = &in;
        char* out_at = reinterpret_cast<char*>(out);
        size_t in_left = 1, out_left = sizeof out;
        iconv(to_unicode, nullptr, nullptr, nullptr, nullptr);  // the initial state
        const bool converted =
            iconv(to_unicode, &in_at, &in_left, &out_at, &out_left) != static_cast<size_t>(-1);
        // A byte that begins a longer character: the set is not single-byte.
        if (!converted && errno == EINVAL) single_byte = false;
        upper_half[byte - 128] = converted && sizeof out - out_left == 4
                                     ? uint32_t{out[0]} | uint32_t{out[1]} << 8 |
                                           uint32_t{out[2]} << 16 | uint32_t{out[3]} << 24
                                     : 0;
    }
    iconv_close(to_unicode);
    return single_byte;
}

}  // namespace term
