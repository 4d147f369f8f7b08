/*
 * Builds escape sequences and base64 text for the terminal. The write functions fill a caller's
 * buffer, add no terminating zero and return the length, so pieces chain by advancing an offset;
 * the caller must provide enough room, as nothing here checks it. The append functions grow a
 * string instead.
 */
#include "platform/link/escapes.h"

#include "platform/pc/vga.h"

namespace term {

namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kHex[] = "0123456789abcdef";

size_t put(char* out, const char* text) {
    size_t n = 0;
    while (text[n] != '\0') {
        out[n] = text[n];
        ++n;
    }
    return n;
}

}  // namespace

size_t write_base64(const uint8_t* bytes, size_t count, char* out) {
    char* at = out;
    size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        const uint32_t v = uint32_t{bytes[i]} << 16 | uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
        *at++ = kBase64[v >> 18];
        *at++ = kBase64[v >> 12 & 63];
        *at++ = kBase64[v >> 6 & 63];
        *at++ = kBase64[v & 63];
    }
    // One or two bytes are left, padded to a full group of four characters. The single byte 0x41
    // gives v = 0x410000, two sextets of 16, and so "QQ==".
    if (i < count) {
        const bool two = i + 1 < count;
        const uint32_t v = uint32_t{bytes[i]} << 16 | (two ? uint32_t{bytes[i + 1]} << 8 : 0);
        *at++ = kBase64[v >> 18];
        *at++ = kBase64[v >> 12 & 63];
        *at++ = two ? kBase64[v >> 6 & 63] : '=';
        *at++ = '=';
    }
    return static_cast<size_t>(at - out);
}

void append_base64(const uint8_t* bytes, size_t count, std::string& out) {
    // In pieces through a buffer on the stack: the string grows in place.
    constexpr size_t kPiece = 3 * 256;
    char text[base64_length(kPiece)];
    // The piece size must stay a multiple of 3, or padding would appear in the middle of the text.
    // Here 768 bytes become 1024 characters, and only the last piece can be padded.
    for (size_t at = 0; at < count; at += kPiece) {
        const size_t n = count - at < kPiece ? count - at : kPiece;
        out.append(text, write_base64(bytes + at, n, text));
    }
}

size_t write_palette_set(char* out, unsigned entry, uint32_t rgb) {
    size_t n = put(out, "\x1b]4;");
    n += write_decimal(out + n, entry & 0xFF);
    n += put(out + n, ";rgb:");
    // Red goes first, each channel as two hex digits: 0xFFAA00 is written as ff/aa/00.
    for (int shift = 16; shift >= 0; shift -= 8) {
        out[n++] = kHex[rgb >> (shift + 4) & 0xF];
        out[n++] = kHex[rgb >> shift & 0xF];
        if (shift != 0) out[n++] = '/';
    }
    return n + put(out + n, "\x1b\\");
}

size_t write_palette_query(char* out, unsigned entry) {
    size_t n = put(out, "\x1b]4;");
    n += write_decimal(out + n, entry & 0xFF);
    return n + put(out + n, ";?\x1b\\");
}

void append_kitty_delete(uint32_t id, std::string& out) {
    // With q=2 the terminal sends no reply, which would otherwise arrive among the input.
    out += "\x1b_Ga=d,d=I,q=2,i=";
    append_decimal(out, id);
    out += "\x1b\\";
}

void append_kitty_clear(std::string& out) {
    // Deletes by id for every row, whether or not an image was sent for it.
    for (int row = 0; row < pc::kRows; ++row) append_kitty_delete(kitty_row_id(row), out);
}

}  // namespace term
