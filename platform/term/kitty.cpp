/*
 * Builds complete escape commands in a caller's string and writes nothing to the terminal itself.
 * Pixels pass through two buffers: append scales them into packed RGB bytes and compresses those,
 * then put_chunks turns the result into base64 commands. Output is added only after compression
 * succeeds, so a failed call leaves the string untouched. The buffers belong to the encoder and
 * are overwritten by each call, which saves allocating them anew for every image.
 */
#include "platform/term/kitty.h"

#include <zlib.h>

#include <algorithm>
#include <cstddef>

namespace term {

namespace {

// Base64 characters of one chunk of a transmission; the protocol's limit.
constexpr size_t kChunkBytes = 4096;

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Digits come out lowest first, so they are buffered and written backwards. The do loop gives zero
// its one digit.
void put_number(std::string& out, unsigned n) {
    char digits[12];
    int length = 0;
    do {
        digits[length++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    while (length > 0) out += digits[--length];
}

// The comma comes first, so something must already stand before the key.
void put_key(std::string& out, const char* key, unsigned value) {
    out += ',';
    out += key;
    out += '=';
    put_number(out, value);
}

// Base64 of `count` bytes, cut into chunks that each start a new command.
void put_chunks(const uint8_t* bytes, size_t count, std::string& out, const std::string& keys) {
    // Three bytes make four characters: a chunk takes 3072 bytes.
    constexpr size_t kChunkInput = kChunkBytes / 4 * 3;
    // Testing for zero first makes empty input still produce one closing command.
    for (size_t at = 0; at == 0 || at < count; at += kChunkInput) {
        const size_t end = count - at > kChunkInput ? at + kChunkInput : count;
        out += "\x1b_G";
        // Only the first command carries the keys; the later ones continue it.
        if (at == 0) {
            out += keys;
            out += ',';
        }
        // 7000 bytes go out as 3072 and 3072 with m=1, then 856 with m=0.
        out += end < count ? "m=1;" : "m=0;";
        size_t i = at;
        for (; i + 3 <= end; i += 3) {
            const uint32_t v =
                uint32_t{bytes[i]} << 16 | uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
            out += kBase64[v >> 18];
            out += kBase64[v >> 12 & 63];
            out += kBase64[v >> 6 & 63];
            out += kBase64[v & 63];
        }
        // A full chunk divides by three, so padding can occur only in the last one. A single byte
        // 0xFF becomes "/w==".
        if (i < end) {
            const uint32_t v =
                uint32_t{bytes[i]} << 16 | (i + 1 < end ? uint32_t{bytes[i + 1]} << 8 : 0);
            out += kBase64[v >> 18];
            out += kBase64[v >> 12 & 63];
            out += i + 1 < end ? kBase64[v >> 6 & 63] : '=';
            out += '=';
        }
        out += "\x1b\\";
    }
}

}  // namespace

void KittyEncoder::append(const uint32_t* pixels, int stride, int width, int height, int scale,
                          uint32_t id, int x_offset, int y_offset, std::string& out) {
    const size_t scaled_width = static_cast<size_t>(width * scale);
    const size_t scaled_height = static_cast<size_t>(height * scale);
    rgb_.resize(scaled_width * scaled_height * 3);
    uint8_t* to = rgb_.data();
    for (int y = 0; y < height; ++y) {
        const uint8_t* line = to;
        const uint32_t* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            for (int k = 0; k < scale; ++k) {
                *to++ = static_cast<uint8_t>(row[x] >> 16);
                *to++ = static_cast<uint8_t>(row[x] >> 8);
                *to++ = static_cast<uint8_t>(row[x]);
            }
        }
        // The first copy of the row is already written, so a scale of 3 copies it twice more.
        for (int k = 1; k < scale; ++k, to += scaled_width * 3)
            std::copy(line, line + scaled_width * 3, to);
    }

    // This is the worst case; compress2 replaces it with the real length, which is the one to
    // send, not the buffer's size.
    uLongf compressed_length = compressBound(static_cast<uLong>(rgb_.size()));
    compressed_.resize(compressed_length);
    if (compress2(compressed_.data(), &compressed_length, rgb_.data(),
                  static_cast<uLong>(rgb_.size()), Z_BEST_SPEED) != Z_OK) {
        return;  // only when memory runs out: the image is left as it was
    }

    std::string& keys = keys_;
    keys = "a=T,f=24,o=z,q=2,C=1";
    put_key(keys, "s", static_cast<unsigned>(scaled_width));
    put_key(keys, "v", static_cast<unsigned>(scaled_height));
    put_key(keys, "i", id);
    // A fixed placement number makes a repeated image replace the one shown instead of adding
    // another.
    put_key(keys, "p", 1);
    if (x_offset > 0) put_key(keys, "X", static_cast<unsigned>(x_offset));
    if (y_offset > 0) put_key(keys, "Y", static_cast<unsigned>(y_offset));
    put_chunks(compressed_.data(), compressed_length, out, keys);
}

void append_kitty_delete(uint32_t id, std::string& out) {
    out += "\x1b_Ga=d,d=I,q=2";
    put_key(out, "i", id);
    out += "\x1b\\";
}

}  // namespace term
