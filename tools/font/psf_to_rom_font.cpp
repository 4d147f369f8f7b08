// Turns a PSF1 console font with 8x16 glyphs into the C++ source of rom_font_8x16.
// Usage: psf_to_rom_font <font.psf> <rom_font.cpp> [name]
// The optional name is the file the PSF was unpacked from, for the messages.
// Only the first 256 glyphs are taken; a 512-glyph font and the unicode table that
// may follow the glyphs are ignored.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr uint8_t kPsf1Magic0 = 0x36;
constexpr uint8_t kPsf1Magic1 = 0x04;
constexpr size_t kHeaderBytes = 4;
constexpr size_t kGlyphs = 256;
constexpr size_t kLines = 16;

int fail(const std::string& path, const std::string& message) {
    std::fprintf(stderr, "psf_to_rom_font: %s: %s\n", path.c_str(), message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: psf_to_rom_font <font.psf> <rom_font.cpp> [name]\n");
        return 2;
    }
    const std::string in_path = argv[1];
    const std::string name = argc == 4 ? argv[3] : in_path;
    const std::string out_path = argv[2];

    std::ifstream in(in_path, std::ios::binary);
    if (!in) return fail(name, "cannot open");
    const std::vector<uint8_t> psf{std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>()};

    if (psf.size() < kHeaderBytes || psf[0] != kPsf1Magic0 || psf[1] != kPsf1Magic1)
        return fail(name, "not a PSF1 font (magic 36 04 missing)");
    const unsigned charsize = psf[3];
    if (charsize != kLines)
        return fail(name, "glyphs are " + std::to_string(charsize) +
                              " lines high; the adapter's text mode needs 16");
    if (psf.size() < kHeaderBytes + kGlyphs * kLines)
        return fail(name, "truncated: fewer than 256 glyphs");

    std::ostringstream out;
    out << "// Generated at build time from the adapter font; do not edit.\n"
           "#include \"platform/pc/rom_font.h\"\n\n"
           "const uint8_t rom_font_8x16[256][16] = {\n";
    char hex[8];
    for (size_t code = 0; code < kGlyphs; ++code) {
        out << "    {";
        for (size_t line = 0; line < kLines; ++line) {
            std::snprintf(hex, sizeof hex, "0x%02x", psf[kHeaderBytes + code * kLines + line]);
            out << hex << (line + 1 < kLines ? ", " : "");
        }
        out << "},  // " << code << "\n";
    }
    out << "};\n";

    // Written in one piece at the end so that a failed run leaves no half file behind.
    std::ofstream file(out_path, std::ios::binary | std::ios::trunc);
    file << out.str();
    file.close();
    if (!file) return fail(out_path, "cannot write");
    return 0;
}
