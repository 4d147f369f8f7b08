#include "platform/pc/cp437.h"

#include <algorithm>
#include <array>

namespace pc {

namespace {

constexpr char16_t kUnicode[256] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // . ☺ ☻ ♥ ♦ ♣ ♠ •
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // ◘ ○ ◙ ♂ ♀ ♪ ♫ ☼
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // ► ◄ ↕ ‼ ¶ § ▬ ↨
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // ↑ ↓ → ← ∟ ↔ ▲ ▼
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  //   ! " # $ % & '
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // ( ) * + , - . /
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 0 1 2 3 4 5 6 7
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 8 9 : ; < = > ?
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // @ A B C D E F G
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // H I J K L M N O
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // P Q R S T U V W
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // X Y Z [ \ ] ^ _
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // ` a b c d e f g
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // h i j k l m n o
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // p q r s t u v w
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // x y z { | } ~ ⌂
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // Ç ü é â ä à å ç
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // ê ë è ï î ì Ä Å
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // É æ Æ ô ö ò û ù
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // ÿ Ö Ü ¢ £ ¥ ₧ ƒ
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // á í ó ú ñ Ñ ª º
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // ¿ ⌐ ¬ ½ ¼ ¡ « »
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // ░ ▒ ▓ │ ┤ ╡ ╢ ╖
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // ╕ ╣ ║ ╗ ╝ ╜ ╛ ┐
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // └ ┴ ┬ ├ ─ ┼ ╞ ╟
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // ╚ ╔ ╩ ╦ ╠ ═ ╬ ╧
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // ╨ ╤ ╥ ╙ ╘ ╒ ╓ ╫
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // ╪ ┘ ┌ █ ▄ ▌ ▐ ▀
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // α ß Γ π Σ σ µ τ
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // Φ Θ Ω δ ∞ φ ε ∩
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // ≡ ± ≥ ≤ ⌠ ⌡ ÷ ≈
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // ° ∙ · √ ⁿ ² ■ nbsp
};

struct Entry {
    char16_t ch;
    uint8_t code;
};

constexpr Entry kLookAlikes[] = {{0x03B2, 225}, {0x03BC, 230}, {0x2126, 234}};
constexpr size_t kEntries = 256 + std::size(kLookAlikes);

// The table inverted and sorted by character, for a binary search.
constexpr std::array<Entry, kEntries> make_inverse() {
    std::array<Entry, kEntries> inverse{};
    for (int code = 0; code < 256; ++code) {
        inverse[code] = {kUnicode[code], static_cast<uint8_t>(code)};
    }
    for (size_t i = 0; i < std::size(kLookAlikes); ++i) inverse[256 + i] = kLookAlikes[i];
    std::sort(inverse.begin(), inverse.end(),
              [](const Entry& a, const Entry& b) { return a.ch < b.ch; });
    return inverse;
}

constexpr std::array<Entry, kEntries> kInverse = make_inverse();

}  // namespace

char32_t cp437_to_unicode(uint8_t code) {
    return kUnicode[code];
}

bool unicode_to_cp437(char32_t ch, uint8_t& code) {
    const auto* it = std::lower_bound(kInverse.begin(), kInverse.end(), ch,
                                      [](const Entry& e, char32_t c) { return e.ch < c; });
    if (it == kInverse.end() || it->ch != ch) return false;
    code = it->code;
    return true;
}

uint8_t typed_cp437(char32_t ch) {
    uint8_t code = 0;
    if (!unicode_to_cp437(ch, code) || code < 32 || code == 127) return 0;
    return code;
}

Utf8Decoder::Step Utf8Decoder::feed(uint8_t byte) {
    if (left_ != 0) {
        if ((byte & 0xC0) != 0x80) {
            left_ = 0;
            return Step::cut_short;
        }
        code_point_ = (code_point_ << 6) | (byte & 0x3F);
        if (--left_ != 0) return Step::more;
        const bool valid = code_point_ >= smallest_ && code_point_ <= 0x10FFFF &&
                           (code_point_ < 0xD800 || code_point_ > 0xDFFF);
        return valid ? Step::done : Step::malformed;
    }
    if (byte < 0x80) {
        code_point_ = byte;
        return Step::done;
    }
    // C0 and C1 could only start overlong forms, F5 to FF code points past U+10FFFF.
    if (byte >= 0xC2 && byte <= 0xDF) {
        code_point_ = byte & 0x1F, left_ = 1, smallest_ = 0x80;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        code_point_ = byte & 0x0F, left_ = 2, smallest_ = 0x800;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        code_point_ = byte & 0x07, left_ = 3, smallest_ = 0x10000;
    } else {
        return Step::malformed;  // a stray continuation byte or one UTF-8 never uses
    }
    return Step::more;
}

int cp437_utf8(uint8_t code, char* out) {
    const char32_t ch = (code == 0 || code == 255) ? U' ' : kUnicode[code];
    if (ch < 0x80) {
        out[0] = static_cast<char>(ch);
        return 1;
    }
    if (ch < 0x800) {
        out[0] = static_cast<char>(0xC0 | (ch >> 6));
        out[1] = static_cast<char>(0x80 | (ch & 0x3F));
        return 2;
    }
    out[0] = static_cast<char>(0xE0 | (ch >> 12));
    out[1] = static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (ch & 0x3F));
    return 3;
}

}  // namespace pc
