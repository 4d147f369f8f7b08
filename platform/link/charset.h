// The character sets of terminals. Which bytes a terminal reads for the
// adapter's glyphs: UTF-8, or code page
// 437 itself as BBS clients do. A terminal tells it by what it says: CTerm's
// device attributes, a TERM naming a BBS client, a locale that is not UTF-8
// all mean code page 437, and a UTF-8 locale means UTF-8. A C or POSIX
// locale, or none, says nothing. Where only the device attributes can tell,
// the choice waits for them.
#pragma once
#include <cstdint>
#include <optional>

namespace term {

enum class Charset : uint8_t { utf8, cp437 };

// As --charset takes it: auto, utf8 or cp437.
enum class CharsetChoice : uint8_t { automatic, utf8, cp437 };
bool parse_charset_choice(const char* value, CharsetChoice& choice);

// What a locale's name (LC_ALL, else LC_CTYPE, else LANG, each when set and
// not empty) says of the terminal's characters.
enum class LocaleCharset : uint8_t { unknown, utf8, other };
LocaleCharset locale_charset(const char* lc_all, const char* lc_ctype, const char* lang);

// Whether TERM names a BBS client, which reads code page 437.
bool names_bbs_client(const char* term);

// What the device attributes said: not yet, CTerm's, or another terminal's.
enum class Attributes : uint8_t { unknown, cterm, other };

struct CharsetFacts {
    CharsetChoice option = CharsetChoice::automatic;
    // False for a door with a caller on the line: TERM and the locale are
    // the board's, and only the caller's own answers count.
    bool environment_counts = true;
    const char* term = nullptr;
    LocaleCharset locale = LocaleCharset::unknown;
    Attributes attributes = Attributes::unknown;
    Charset fallback = Charset::utf8;  // when nothing tells
};

// The charset to send, or nothing while the device attributes are still to
// come and would decide.
std::optional<Charset> choose_charset(const CharsetFacts& facts);

// The character set of a terminal that sends neither UTF-8 nor code page 437:
// Unicode code points of bytes 128-255 of `charset` (an iconv name, as
// nl_langinfo(CODESET) gives it) into `upper_half`, 0 where the set has no
// character; false when iconv does not know the set or it is not single-byte.
bool single_byte_upper_half(const char* charset, uint32_t* upper_half);

}  // namespace term
