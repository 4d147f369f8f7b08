#include "platform/link/sixel.h"

#include <cstddef>

#include "platform/link/escapes.h"

namespace term {

namespace {

constexpr int kBandRows = 6;  // a sixel is a column of six pixels

// A colour component 0-255 in the percent that sixel colours use.
int percent(uint32_t component) {
    return static_cast<int>((component * 100 + 127) / 255);
}

// `count` sixels of value `bits` (0-63): repeated characters, or "!n" and one.
void put_run(std::string& out, int count, int bits) {
    const char sixel = static_cast<char>('?' + bits);
    if (count > 3) {
        out += '!';
        append_decimal(out, count);
        out += sixel;
    } else {
        out.append(static_cast<size_t>(count), sixel);
    }
}

}  // namespace

// Room for a register for each dot of the adapter's 720 x 400 frame.
SixelEncoder::SixelEncoder() {
    registers_.reserve(720 * 400);
}

void SixelEncoder::append(const uint32_t* pixels, int stride, int width, const ScaledBand& band,
                          std::string& out) {
    const int scale = band.scale, top = band.top, lines = band.lines;
    // The frame's rows that the image shows, from `first` on.
    const int first = band.line(top);
    const int height = band.line(top + lines - 1) - first + 1;
    pixels += static_cast<std::ptrdiff_t>(first) * stride;
    // Each pixel's register, defining registers in the order colours appear.
    uint32_t colours[kSixelRegisters];
    int used = 0;
    registers_.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        const uint32_t* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        uint8_t* out_row = registers_.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
        int last = -1;
        for (int x = 0; x < width; ++x) {
            const uint32_t colour = row[x] & 0xFFFFFF;
            if (last < 0 || colours[last] != colour) {
                int found = -1;
                for (int i = 0; i < used && found < 0; ++i) found = colours[i] == colour ? i : -1;
                if (found < 0 && used < kSixelRegisters) {
                    found = used;
                    colours[used++] = colour;
                }
                if (found < 0) {
                    found = 0;
                    for (int i = 1; i < used; ++i) {
                        if (colour_distance(colours[i], colour) <
                            colour_distance(colours[found], colour))
                            found = i;
                    }
                }
                last = found;
            }
            out_row[x] = static_cast<uint8_t>(last);
        }
    }

    // 1:1 pixels (P1 9), zero bits transparent (P2 1), and the size.
    out += "\x1bP9;1;0q\"1;1;";
    append_decimal(out, width * scale);
    out += ';';
    append_decimal(out, lines);
    for (int i = 0; i < used; ++i) {
        out += '#';
        append_decimal(out, i);
        out += ";2;";
        append_decimal(out, percent(colours[i] >> 16 & 0xFF));
        out += ';';
        append_decimal(out, percent(colours[i] >> 8 & 0xFF));
        out += ';';
        append_decimal(out, percent(colours[i] & 0xFF));
    }

    for (int band_top = 0; band_top < lines; band_top += kBandRows) {
        const uint8_t* rows[kBandRows];
        uint32_t present = 0;  // registers used in this band
        for (int k = 0; k < kBandRows; ++k) {
            const int y = band_top + k;
            rows[k] = y < lines
                          ? registers_.data() + static_cast<size_t>(band.line(top + y) - first) *
                                                    static_cast<size_t>(width)
                          : nullptr;
            if (rows[k] == nullptr || (k > 0 && rows[k] == rows[k - 1])) continue;
            for (int x = 0; x < width; ++x) present |= uint32_t{1} << rows[k][x];
        }
        if (band_top > 0) out += '-';
        bool first_colour = true;
        for (int c = 0; c < used; ++c) {
            if ((present >> c & 1) == 0) continue;
            if (!first_colour) out += '$';
            first_colour = false;
            out += '#';
            append_decimal(out, c);
            int run_bits = -1, run_length = 0;
            for (int x = 0; x < width; ++x) {
                int bits = 0;
                for (int k = 0; k < kBandRows; ++k) {
                    if (rows[k] != nullptr && rows[k][x] == c) bits |= 1 << k;
                }
                if (bits == run_bits) {
                    run_length += scale;
                    continue;
                }
                if (run_length > 0) put_run(out, run_length, run_bits);
                run_bits = bits;
                run_length = scale;
            }
            // A blank run at the end of the line changes nothing.
            if (run_bits != 0) put_run(out, run_length, run_bits);
        }
    }
    out += "\x1b\\";
}

}  // namespace term
