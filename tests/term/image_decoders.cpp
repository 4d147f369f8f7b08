/*
 * Turns the bytes sent to a terminal back into pixels, for sixel and for the kitty graphics
 * protocol, noting protocol errors in a DecodeLog instead of stopping the caller. Both decoders
 * first cut the bytes into escape sequences and then act on them in order, since a cursor move
 * decides where the next image lands. decode_sixel paints straight into the PixelScreen.
 * KittyTerminal::feed instead stores decoded images by id and keeps its cursor and any
 * half-received transmission between calls; draw later paints the stored images onto a screen.
 */
#include "tests/term/image_decoders.h"

#include <png.h>

#include <cstdlib>
#include <map>

namespace term_test {

namespace {

// Splits the bytes into what the decoders act on: CSI sequences (final byte
// and parameters), DCS and APC strings (their content), and nothing else.
struct Sequence {
    enum class Kind { csi, dcs, apc } kind;
    // Zero for DCS and APC strings, which have no final byte.
    char final_byte;
    // Excludes the introducer and the final byte or terminator: ESC [ 5;10 H gives "5;10".
    std::string text;
};

// Sequences found before an unfinished one are still returned. Each call starts afresh, so a
// sequence split over two calls is reported as unfinished.
std::vector<Sequence> sequences_of(const std::string& bytes, DecodeLog& log) {
    std::vector<Sequence> found;
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Plain text, a lone escape at the end and other kinds of escape are passed over without
        // an error.
        if (bytes[i] != '\x1b' || i + 1 >= bytes.size()) continue;
        const char kind = bytes[i + 1];
        if (kind == '[') {
            // Parameters run up to the first byte from 0x40 to 0x7E, which is the final byte.
            size_t end = i + 2;
            while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7E)) ++end;
            if (end == bytes.size()) {
                log.errors.push_back("unfinished CSI");
                break;
            }
            found.push_back({Sequence::Kind::csi, bytes[end], bytes.substr(i + 2, end - i - 2)});
            i = end;
        } else if (kind == 'P' || kind == '_') {
            const size_t end = bytes.find("\x1b\\", i + 2);
            if (end == std::string::npos) {
                log.errors.push_back("string without its terminator");
                break;
            }
            found.push_back({kind == 'P' ? Sequence::Kind::dcs : Sequence::Kind::apc, 0,
                             bytes.substr(i + 2, end - i - 2)});
            // Leaves i on the terminator's backslash, so that the loop's own step moves past it.
            i = end + 1;
        }
    }
    return found;
}

// A cell position counted from zero, whereas the sequences count from one.
struct Cursor {
    int column = 0, row = 0;
};

// CSI row;column H and CSI 2 J; true when the sequence was one of them.
bool cursor_or_clear(const Sequence& s, Cursor& cursor, PixelScreen& screen) {
    if (s.kind != Sequence::Kind::csi) return false;
    if (s.final_byte == 'H') {
        const int row = std::atoi(s.text.c_str());
        const size_t semicolon = s.text.find(';');
        const int column = semicolon == std::string::npos ? 1 : std::atoi(&s.text[semicolon + 1]);
        // A missing or zero parameter means the first row or column. "5;10" becomes column 9, row
        // 4; an empty text becomes 0, 0.
        cursor = {column > 0 ? column - 1 : 0, row > 0 ? row - 1 : 0};
        return true;
    }
    if (s.final_byte == 'J' && s.text == "2") {
        screen.pixels.assign(screen.pixels.size(), kUntouched);
        return true;
    }
    return false;
}

// Moves `at` past the digits. Without a digit it returns 0 and leaves `at` where it was, so
// omitted numbers read as 0.
int read_number(const std::string& text, size_t& at) {
    int n = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') n = n * 10 + (text[at++] - '0');
    return n;
}

// Paints one sixel image with its top left corner at the cursor's cell. An error that ends the
// decoding early leaves the pixels painted so far on the screen.
void paint_sixel(const std::string& body, const Cursor& cursor, PixelScreen& screen,
                 DecodeLog& log) {
    ++log.images;
    // Colours last for one image only; a register used without a definition paints black.
    uint32_t registers[256] = {};
    int defined = 0;
    int current = 0, x = 0, y = 0;
    const int left = cursor.column * screen.cell_width, top = cursor.row * screen.cell_height;
    // -1 means no size was declared, which turns off the matching bounds check below.
    int declared_width = -1, declared_height = -1;
    size_t at = body.find('q');
    if (at == std::string::npos || body.compare(0, at, "9;1;0") != 0) {
        log.errors.push_back("sixel introducer is not 9;1;0q: " + body.substr(0, 8));
        return;
    }
    ++at;
    while (at < body.size()) {
        const char c = body[at];
        if (c == '"') {
            ++at;
            const int pan = read_number(body, at);
            // Steps over a separator only if there is one. At the end of the body the string
            // yields a null character, so `at` goes no further.
            at += body[at] == ';';
            const int pad = read_number(body, at);
            if (pan != 1 || pad != 1) log.errors.push_back("pixels not 1:1");
            at += body[at] == ';';
            declared_width = read_number(body, at);
            at += body[at] == ';';
            declared_height = read_number(body, at);
        } else if (c == '#') {
            ++at;
            const int n = read_number(body, at);
            if (n > 255) {
                log.errors.push_back("colour register out of range");
                return;
            }
            if (at < body.size() && body[at] == ';') {
                ++at;
                const int model = read_number(body, at);
                int parts[3] = {};
                for (int& p : parts) {
                    at += body[at] == ';';
                    p = read_number(body, at);
                }
                if (model != 2) log.errors.push_back("colour not given as RGB percent");
                uint32_t rgb = 0;
                for (const int p : parts) {
                    if (p > 100) log.errors.push_back("colour percent over 100");
                    // Scales percent to 0-255, rounded to nearest: 50 gives (12750 + 50) / 100 =
                    // 128, and 100 gives 255. Red ends up in the highest of the three bytes.
                    rgb = rgb << 8 | static_cast<uint32_t>((p * 255 + 50) / 100);
                }
                registers[n] = rgb;
                // Highest defined register plus one, not a count: defining only register 7 gives
                // 8.
                if (n + 1 > defined) defined = n + 1;
            }
            // Defining a colour also selects it.
            current = n;
        } else if (c == '$') {
            // Back to the left edge of the same band, so that another colour can be laid over it.
            x = 0;
            ++at;
        } else if (c == '-') {
            x = 0;
            // A band is six pixels high.
            y += 6;
            ++at;
        } else if (c == '!' || (c >= '?' && c <= '~')) {
            // "!5~" repeats the data character five times; without a repeat the count is 1.
            int count = 1;
            if (c == '!') {
                ++at;
                count = read_number(body, at);
            }
            // The six low bits are one column of pixels, the lowest bit on top: '?' is 0 and
            // paints nothing, '~' is 63 and paints all six.
            const int bits = body[at++] - '?';
            for (int k = 0; k < count; ++k, ++x) {
                for (int b = 0; b < 6; ++b) {
                    // A clear bit leaves the pixel as it was and is exempt from the bounds check,
                    // so a last band may reach below the image if those bits are clear.
                    if ((bits >> b & 1) == 0) continue;
                    const int px = left + x, py = top + y + b;
                    if (px >= screen.width || py >= screen.height ||
                        (declared_height >= 0 && y + b >= declared_height) ||
                        (declared_width >= 0 && x >= declared_width)) {
                        log.errors.push_back("sixel outside the image or the screen");
                        return;
                    }
                    screen.pixels[static_cast<size_t>(py) * screen.width + px] = registers[current];
                }
            }
        } else {
            log.errors.push_back(std::string("unexpected byte in sixel data: ") + c);
            return;
        }
    }
    // Reached only by images decoded to their end; keeps the maximum over all of them.
    if (defined > log.most_registers) log.most_registers = defined;
}

// "a=T,f=100" gives a → T and f → 100. An item without '=' gets an empty value, and a repeated key
// keeps its last one.
std::map<std::string, std::string> keys_of(const std::string& control) {
    std::map<std::string, std::string> keys;
    size_t at = 0;
    while (at < control.size()) {
        size_t end = control.find(',', at);
        if (end == std::string::npos) end = control.size();
        const std::string item = control.substr(at, end - at);
        const size_t equals = item.find('=');
        keys[item.substr(0, equals)] = equals == std::string::npos ? "" : item.substr(equals + 1);
        at = end + 1;
    }
    return keys;
}

// Stops at the first '='; leftover bits that do not fill a byte are dropped. A foreign character
// makes the whole result empty.
std::vector<uint8_t> base64_decode(const std::string& text, DecodeLog& log) {
    std::vector<uint8_t> bytes;
    uint32_t value = 0;
    int bits = 0;
    for (const char c : text) {
        int v = -1;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        if (c >= '0' && c <= '9') v = c - '0' + 52;
        if (c == '+') v = 62;
        if (c == '/') v = 63;
        if (c == '=') break;
        if (v < 0) {
            log.errors.push_back("not base64");
            return {};
        }
        value = value << 6 | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // For "TQ==", 19 and 16 make 1232 in 12 bits; shifted right by the 4 still left over,
            // that is 77, 'M'. The cast drops bits already written.
            bytes.push_back(static_cast<uint8_t>(value >> bits));
        }
    }
    return bytes;
}

}  // namespace

PixelScreen::PixelScreen(int w, int h, int cw, int ch)
    : width(w),
      height(h),
      cell_width(cw),
      cell_height(ch),
      pixels(static_cast<size_t>(w) * h, kUntouched) {}

// The cursor starts at the top left on each call, and painting an image does not move it. Pixels
// from earlier calls stay unless the bytes clear the screen.
DecodeLog decode_sixel(const std::string& bytes, PixelScreen& screen) {
    DecodeLog log;
    Cursor cursor;
    for (const Sequence& s : sequences_of(bytes, log)) {
        if (cursor_or_clear(s, cursor, screen)) continue;
        if (s.kind == Sequence::Kind::dcs) paint_sixel(s.text, cursor, screen, log);
    }
    return log;
}

void KittyTerminal::feed(const std::string& bytes, DecodeLog& log) {
    for (const Sequence& s : sequences_of(bytes, log)) {
        if (s.kind == Sequence::Kind::csi && s.final_byte == 'H') {
            const int row = std::atoi(s.text.c_str());
            const size_t semicolon = s.text.find(';');
            const int column =
                semicolon == std::string::npos ? 1 : std::atoi(&s.text[semicolon + 1]);
            column_ = column > 0 ? column - 1 : 0;
            row_ = row > 0 ? row - 1 : 0;
        }
        if (s.kind == Sequence::Kind::csi && s.final_byte == 'J' && s.text == "2") {
            images_.clear();  // clearing the screen deletes the images on it
        }
        if (s.kind != Sequence::Kind::apc) continue;
        if (s.text.empty() || s.text[0] != 'G') {
            log.errors.push_back("APC that is not a graphics command");
            continue;
        }
        const size_t semicolon = s.text.find(';');
        // Takes the text between the 'G' and the first semicolon: "Ga=T;..." gives "a=T".
        const std::map<std::string, std::string> these = keys_of(
            s.text.substr(1, semicolon == std::string::npos ? std::string::npos : semicolon - 1));
        const std::string payload =
            semicolon == std::string::npos ? "" : s.text.substr(semicolon + 1);
        // An empty last chunk ends a transmission cut short, which shows
        // nothing; with none under way it is dropped.
        if (payload.empty() && these.size() == 2 && these.count("m") != 0 && these.at("m") == "0" &&
            these.count("q") != 0) {
            // The second key, q, sets this apart from an ordinary last chunk, which has m alone.
            // The data gathered so far can stay, as the next command resets it.
            transmitting_ = false;
            continue;
        }
        if (!transmitting_) {
            // Later chunks bring only m, so the first chunk's keys are kept until the image is
            // complete.
            keys_ = these;
            data_.clear();
            if (keys_["a"] == "q") continue;  // a query: answered, never stored
            if (keys_["a"] == "d") {
                if (keys_["d"] != "I" || keys_["q"] != "2")
                    log.errors.push_back("delete not d=I,q=2");
                images_.erase(static_cast<uint32_t>(std::stoul(keys_["i"])));
                // Counted even if no image had that id.
                ++log.deletes;
                continue;
            }
            if (keys_["a"] != "T" || keys_["f"] != "100" || keys_["q"] != "2" ||
                keys_["C"] != "1") {
                log.errors.push_back("transmission not a=T,f=100,q=2,C=1: " + s.text.substr(0, 60));
                // transmitting_ stays false, so a following chunk of this image is judged as a new
                // command.
                continue;
            }
        } else if (these.size() != 1 || these.count("m") == 0) {
            log.errors.push_back("a later chunk with keys other than m");
        }
        if (payload.size() > 4096) log.errors.push_back("chunk over 4096 bytes");
        data_ += payload;
        // Without m the image is complete in this one chunk.
        transmitting_ = these.count("m") != 0 && these.at("m") == "1";
        if (transmitting_) continue;

        Image image;
        const int x_offset = std::atoi(keys_["X"].c_str());
        const int y_offset = std::atoi(keys_["Y"].c_str());
        if (x_offset >= cell_width_ || y_offset >= cell_height_)
            log.errors.push_back("offset not inside the cell");
        // The image lands where the cursor stands when its last chunk arrives.
        image.x = column_ * cell_width_ + x_offset;
        image.y = row_ * cell_height_ + y_offset;
        const std::vector<uint8_t> file = base64_decode(data_, log);
        png_image png{};
        png.version = PNG_IMAGE_VERSION;
        if (png_image_begin_read_from_memory(&png, file.data(), file.size()) == 0) {
            log.errors.push_back(std::string("not a PNG: ") + png.message);
            continue;
        }
        // Must come before the format is overwritten below: until then it describes the PNG as
        // stored.
        if ((png.format & PNG_FORMAT_FLAG_COLORMAP) == 0)
            log.errors.push_back("PNG without a palette");
        // Asks libpng for three bytes a pixel; PNG_IMAGE_SIZE depends on this format, so it is set
        // before the buffer is sized.
        png.format = PNG_FORMAT_RGB;
        image.width = static_cast<int>(png.width);
        image.height = static_cast<int>(png.height);
        image.rgb.resize(PNG_IMAGE_SIZE(png));
        if (png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr) == 0) {
            log.errors.push_back(std::string("PNG that does not decode: ") + png.message);
            png_image_free(&png);
            continue;
        }
        const uint32_t id = static_cast<uint32_t>(std::stoul(keys_["i"]));
        if (images_.count(id) != 0) log.errors.push_back("image replaced without a delete");
        if (keys_["p"] != "1") log.errors.push_back("placement id not 1");
        images_[id] = std::move(image);
        ++log.images;
    }
}

// Repaints from a blank screen, so the result depends only on the images now held. The first pixel
// beyond the right or bottom edge ends the drawing, leaving later images out.
void KittyTerminal::draw(PixelScreen& screen, DecodeLog& log) const {
    if (transmitting_) log.errors.push_back("unfinished transmission");
    screen.pixels.assign(screen.pixels.size(), kUntouched);
    // Lower ids lie below higher ones.
    for (const auto& [id, image] : images_) {
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                const int px = image.x + x, py = image.y + y;
                if (px >= screen.width || py >= screen.height) {
                    log.errors.push_back("image beyond the screen");
                    return;
                }
                const uint8_t* p = &image.rgb[(static_cast<size_t>(y) * image.width + x) * 3];
                screen.pixels[static_cast<size_t>(py) * screen.width + px] =
                    uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
            }
        }
    }
}

}  // namespace term_test
