#include "platform/link/kitty.h"

#include <dlfcn.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <type_traits>

#include "platform/link/escapes.h"

namespace term {

namespace {

// libpng, opened when the first image is encoded rather than loaded with the
// program: a run that shows no kitty images never maps it, nor the zlib and
// maths library under it (half a megabyte of resident pages, and 0.3 ms of
// every start). The functions are libpng's own, by the header's types.
struct PngLibrary {
    decltype(&png_create_write_struct_2) create_write_struct_2;
    decltype(&png_create_info_struct) create_info_struct;
    decltype(&png_destroy_write_struct) destroy_write_struct;
    decltype(&png_set_longjmp_fn) set_longjmp_fn;
    decltype(&png_set_write_fn) set_write_fn;
    decltype(&png_set_compression_level) set_compression_level;
    decltype(&png_set_filter) set_filter;
    decltype(&png_set_IHDR) set_IHDR;
    decltype(&png_set_PLTE) set_PLTE;
    decltype(&png_write_info) write_info;
    decltype(&png_write_row) write_row;
    decltype(&png_write_end) write_end;
    decltype(&png_get_mem_ptr) get_mem_ptr;
    decltype(&png_get_io_ptr) get_io_ptr;
};

// The library of the header the program is built with.
static_assert(PNG_LIBPNG_VER_DLLNUM == 16 && PNG_LIBPNG_VER_SONUM == 16);
constexpr char kPngLibrary[] = "libpng16.so.16";

// The library's functions; nullptr where it cannot be opened, and no image
// is then drawn.
const PngLibrary* png_library() {
    static PngLibrary library;
    static const bool opened = [] {
        void* handle = dlopen(kPngLibrary, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) return false;
        bool all = true;
        const auto find = [&](auto& function, const char* name) {
            function =
                reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle, name));
            all = all && function != nullptr;
        };
        find(library.create_write_struct_2, "png_create_write_struct_2");
        find(library.create_info_struct, "png_create_info_struct");
        find(library.destroy_write_struct, "png_destroy_write_struct");
        find(library.set_longjmp_fn, "png_set_longjmp_fn");
        find(library.set_write_fn, "png_set_write_fn");
        find(library.set_compression_level, "png_set_compression_level");
        find(library.set_filter, "png_set_filter");
        find(library.set_IHDR, "png_set_IHDR");
        find(library.set_PLTE, "png_set_PLTE");
        find(library.write_info, "png_write_info");
        find(library.write_row, "png_write_row");
        find(library.write_end, "png_write_end");
        find(library.get_mem_ptr, "png_get_mem_ptr");
        find(library.get_io_ptr, "png_get_io_ptr");
        return all;
    }();
    return opened ? &library : nullptr;
}

// Base64 characters of one chunk of a transmission; the protocol's limit.
constexpr size_t kChunkBytes = 4096;

// What libpng and zlib need for one image at its fastest compression, with
// room to spare (a cell row at 4x takes 281 KB).
constexpr size_t kArenaBytes = 2 * 1024 * 1024;

// What the other buffers reserve, so that no frame allocates: one cell row's
// dots, a packed line at the largest scale (10x) at 8 bits a pixel, the PNG
// of a cell row (the title's largest at 4x is 3.4 KB, a row of random dots at
// 4x some 92 KB) and the keys of a command.
constexpr size_t kRowDots = 720 * 16;
constexpr size_t kLineBytes = 720 * 10;
constexpr size_t kPngBytes = 256 * 1024;
constexpr size_t kKeysBytes = 64;

void put_key(std::string& out, const char* key, unsigned value) {
    out += ',';
    out += key;
    out += '=';
    append_decimal(out, value);
}

// Base64 of `count` bytes, cut into chunks that each start a new command.
void put_chunks(const uint8_t* bytes, size_t count, std::string& out, const std::string& keys) {
    // Three bytes make four characters: a chunk takes 3072 bytes.
    constexpr size_t kChunkInput = kChunkBytes / 4 * 3;
    for (size_t at = 0; at == 0 || at < count; at += kChunkInput) {
        const size_t end = count - at > kChunkInput ? at + kChunkInput : count;
        out += "\x1b_G";
        if (at == 0) {
            out += keys;
            out += ',';
        }
        out += end < count ? "m=1;" : "m=0;";
        append_base64(bytes + at, end - at, out);
        out += "\x1b\\";
    }
}

int nearest(const uint32_t* colours, int count, uint32_t colour) {
    int best = 0, best_distance = INT32_MAX;
    for (int i = 0; i < count; ++i) {
        const int distance = colour_distance(colours[i], colour);
        if (distance < best_distance) {
            best = i;
            best_distance = distance;
        }
    }
    return best;
}

// libpng and the zlib under it take their memory from the encoder's arena,
// which every image starts afresh: nothing is allocated once it exists. An
// image that wanted more would fail as one does when memory runs out.
png_voidp from_arena(png_structp png, png_alloc_size_t size) {
    auto* arena = static_cast<PngArena*>(png_library()->get_mem_ptr(png));
    const size_t at = (arena->used + 15) & ~size_t{15};
    if (size > arena->bytes.size() || at > arena->bytes.size() - size) return nullptr;
    arena->used = at + size;
    return arena->bytes.data() + at;
}

void to_arena(png_structp, png_voidp) {}

void append_to(png_structp png, png_bytep bytes, png_size_t count) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_library()->get_io_ptr(png));
    out->insert(out->end(), bytes, bytes + count);
}

void no_flush(png_structp) {}

// Rows `band.top` to `band.top + band.lines` of `indices` (`width` one-byte
// pixels a line, from the frame's line `first`) scaled to `band`, as a PNG
// of `depth` bits a pixel with the palette `colours`, into `out`; `line`
// holds a packed row on the way, `arena` libpng's memory.
bool write_png(const uint8_t* indices, int width, int first, const ScaledBand& band, int depth,
               const uint32_t* colours, int count, PngArena& arena, std::vector<uint8_t>& line,
               std::vector<uint8_t>& out) {
    const PngLibrary* lib = png_library();
    if (lib == nullptr) return false;
    const int scale = band.scale;
    out.clear();
    arena.used = 0;
    png_structp png = lib->create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr,
                                                 &arena, from_arena, to_arena);
    if (png == nullptr) return false;
    png_infop info = lib->create_info_struct(png);
    // libpng reports its errors by a long jump back here.
    if (info == nullptr || setjmp(*lib->set_longjmp_fn(png, longjmp, sizeof(jmp_buf))) != 0) {
        lib->destroy_write_struct(&png, &info);
        return false;
    }
    lib->set_write_fn(png, &out, append_to, no_flush);
    lib->set_compression_level(png, Z_BEST_SPEED);
    lib->set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    lib->set_IHDR(png, info, static_cast<png_uint_32>(width * scale),
                  static_cast<png_uint_32>(band.lines), depth, PNG_COLOR_TYPE_PALETTE,
                  PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_color palette[256];
    for (int i = 0; i < count; ++i) {
        palette[i] = {static_cast<png_byte>(colours[i] >> 16),
                      static_cast<png_byte>(colours[i] >> 8), static_cast<png_byte>(colours[i])};
    }
    lib->set_PLTE(png, info, palette, count);
    lib->write_info(png, info);
    // One scaled row packed at `depth` bits, leftmost pixel in the high bits.
    const size_t line_bytes = (static_cast<size_t>(width * scale) * depth + 7) / 8;
    line.assign(line_bytes, 0);
    int packed = -1;  // the line that `line` holds
    for (int y = band.top; y < band.top + band.lines; ++y) {
        const int source = band.line(y) - first;
        if (source != packed) {
            std::fill(line.begin(), line.end(), 0);
            const uint8_t* row = indices + static_cast<size_t>(source) * static_cast<size_t>(width);
            size_t bit = 0;
            for (int x = 0; x < width; ++x) {
                for (int k = 0; k < scale; ++k, bit += depth) {
                    line[bit / 8] |= static_cast<uint8_t>(row[x] << (8 - depth - bit % 8));
                }
            }
            packed = source;
        }
        lib->write_row(png, line.data());
    }
    lib->write_end(png, nullptr);
    lib->destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

KittyEncoder::KittyEncoder() : arena_(kArenaBytes) {
    indices_.reserve(kRowDots);
    line_.reserve(kLineBytes);
    png_.reserve(kPngBytes);
    keys_.reserve(kKeysBytes);
}

void KittyEncoder::append(const uint32_t* pixels, int stride, int width, const ScaledBand& band,
                          uint32_t id, int x_offset, int y_offset, std::string& out) {
    // The frame's lines that the image shows, from `first` on.
    const int first = band.line(band.top);
    const int height = band.line(band.top + band.lines - 1) - first + 1;
    pixels += static_cast<std::ptrdiff_t>(first) * stride;
    // The palette: the colours in use, in the order they appear; beyond 256
    // (which a frame of the adapter never has) the nearest of those.
    uint32_t colours[256];
    int used = 0;
    indices_.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        const uint32_t* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        int last = -1;
        for (int x = 0; x < width; ++x) {
            const uint32_t colour = row[x] & 0xFFFFFF;
            if (last < 0 || colours[last] != colour) {
                last = -1;
                for (int i = 0; i < used && last < 0; ++i) last = colours[i] == colour ? i : -1;
                if (last < 0 && used < 256) {
                    last = used;
                    colours[used++] = colour;
                }
                if (last < 0) last = nearest(colours, used, colour);
            }
            indices_[static_cast<size_t>(y) * static_cast<size_t>(width) + x] =
                static_cast<uint8_t>(last);
        }
    }
    const int depth = used <= 2 ? 1 : used <= 4 ? 2 : used <= 16 ? 4 : 8;
    if (!write_png(indices_.data(), width, first, band, depth, colours, used, arena_, line_,
                   png_)) {
        return;  // only when memory runs out: the image is left as it was
    }

    std::string& keys = keys_;
    keys = "a=T,f=100,q=2,C=1";
    put_key(keys, "i", id);
    put_key(keys, "p", 1);
    if (x_offset > 0) put_key(keys, "X", static_cast<unsigned>(x_offset));
    if (y_offset > 0) put_key(keys, "Y", static_cast<unsigned>(y_offset));
    put_chunks(png_.data(), png_.size(), out, keys);
}

}  // namespace term
