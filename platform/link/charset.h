// The character set of a terminal that sends neither UTF-8 nor code page 437:
// its upper half as Unicode, through the C library's iconv.
#pragma once
#include <cstdint>

namespace term {

// Unicode code points of bytes 128-255 of `charset` (an iconv name, as
// nl_langinfo(CODESET) gives it) into `upper_half`, 0 where the set has no
// character; false when iconv does not know the set or it is not single-byte.
bool single_byte_upper_half(const char* charset, uint32_t* upper_half);

}  // namespace term
