/*
 * Settles which character set to send, from the user's option, the terminal's attributes, TERM and
 * the locale. The parsing functions reduce strings to enums, and choose_charset weighs those in a
 * fixed order without keeping state, so it can be asked again when the attributes arrive.
 * Separately, single_byte_upper_half builds a table through iconv for other sets.
 */
#include "platform/link/charset.h"

#include <iconv.h>
#include <strings.h>

#include <cerrno>
#include <cstring>

namespace term {

namespace {

const char* first_set(const char* a, const char* b, const char* c) {
    for (const char* value : {a, b, c}) {
        if (value != nullptr && *value != '\0') return value;
    }
    return nullptr;
}

}  // namespace

// The match is exact, case included. On false `choice` keeps what it held, so a caller's default
// survives.
bool parse_charset_choice(const char* value, CharsetChoice& choice) {
    const struct {
        const char* name;
        CharsetChoice choice;
    } kChoices[] = {{"auto", CharsetChoice::automatic},
                    {"utf8", CharsetChoice::utf8},
                    {"cp437", CharsetChoice::cp437}};
    for (const auto& c : kChoices) {
        if (std::strcmp(value, c.name) == 0) {
            choice = c.choice;
            return true;
        }
    }
    return false;
}

LocaleCharset locale_charset(const char* lc_all, const char* lc_ctype, const char* lang) {
    const char* name = first_set(lc_all, lc_ctype, lang);
    if (name == nullptr || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0) {
        return LocaleCharset::unknown;
    }
    // language_TERRITORY.codeset@modifier: the codeset decides.
    const char* dot = std::strchr(name, '.');
    if (dot == nullptr) return LocaleCharset::other;
    const char* codeset = dot + 1;
    // The length is checked first because a bounded comparison alone would accept a longer name.
    // In "en_US.UTF-8@euro" the codeset stops at the @, giving length 5 and a match; "utf-8x" has
    // length 6 and is other.
    const size_t length = std::strcspn(codeset, "@");
    const bool utf8 = (length == 5 && strncasecmp(codeset, "utf-8", 5) == 0) ||
                      (length == 4 && strncasecmp(codeset, "utf8", 4) == 0);
    return utf8 ? LocaleCharset::utf8 : LocaleCharset::other;
}

bool names_bbs_client(const char* term) {
    if (term == nullptr) return false;
    // SyncTERM's own entry and its variants, and the generic BBS ANSI entries.
    for (const char* name : {"syncterm", "ansi-bbs", "pcansi"}) {
        // Only the listed name's length is compared, so TERM need just begin with it: "PCANSI-25"
        // matches, "ansi" does not.
        if (strncasecmp(term, name, std::strlen(name)) == 0) return true;
    }
    return false;
}

std::optional<Charset> choose_charset(const CharsetFacts& facts) {
    if (facts.option == CharsetChoice::utf8) return Charset::utf8;
    if (facts.option == CharsetChoice::cp437) return Charset::cp437;
    // The terminal's own answer outranks the environment: CTerm gets code page 437 even under a
    // UTF-8 locale.
    if (facts.attributes == Attributes::cterm) return Charset::cp437;
    if (facts.environment_counts) {
        // TERM is weighed before a UTF-8 locale, so "syncterm" with "en_US.UTF-8" still gives code
        // page 437.
        if (names_bbs_client(facts.term) || facts.locale == LocaleCharset::other)
            return Charset::cp437;
        if (facts.locale == LocaleCharset::utf8) return Charset::utf8;
    }
    // Only the attributes can tell, unless both answers give the same.
    if (facts.attributes == Attributes::unknown && facts.fallback != Charset::cp437)
        return std::nullopt;
    return facts.fallback;
}

// `upper_half` must have room for 128 entries. It is untouched when the set is unknown, but filled
// even when the result is false for a multibyte set.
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
        // Without this reset, a byte that left a shift state or a partial character behind would
        // change how the next one converts.
        iconv(to_unicode, nullptr, nullptr, nullptr, nullptr);  // the initial state
        const bool converted =
            iconv(to_unicode, &in_at, &in_left, &out_at, &out_left) != static_cast<size_t>(-1);
        // A byte that begins a longer character: the set is not single-byte.
        if (!converted && errno == EINVAL) single_byte = false;
        // Exactly four bytes means one code point, put together low byte first: E9 00 00 00
        // becomes 0xE9. An invalid byte, or one giving no character or two, is stored as 0.
        upper_half[byte - 128] = converted && sizeof out - out_left == 4
                                     ? uint32_t{out[0]} | uint32_t{out[1]} << 8 |
                                           uint32_t{out[2]} << 16 | uint32_t{out[3]} << 24
                                     : 0;
    }
    iconv_close(to_unicode);
    return single_byte;
}

}  // namespace term
