// Turns a PSF1 console font with 8x16 glyphs into the C++ source of rom_font_8x16.
// Only the first 256 glyphs are taken; a 512-glyph font and the unicode table that
// may follow the glyphs are ignored.
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cli/options.h"
#include "platform/cli/whole_file.h"

namespace {

constexpr cli::Program kProgram{"psf_to_rom_font",
                                R"(usage: psf_to_rom_font FONT.psf ROM_FONT.cpp [NAME]

Writes the first 256 glyphs of a PSF1 font of 8x16 glyphs as the C++ source of
the adapter's font table, rom_font_8x16. NAME is the file the PSF was unpacked
from, for the messages. The build runs it.
)"};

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
    // The file size limit makes the write fail, and nothing is left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    for (int i = 1; i < argc; ++i) {
        if (cli::answer_standard_option(kProgram, argv[i])) return 0;
        if (argv[i][0] == '-' || i == 4) return cli::unknown_argument(kProgram, argv[i]);
    }
    if (argc < 3) return cli::usage_error(kProgram, "it takes a FONT.psf and a ROM_FONT.cpp");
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

    const std::string text = out.str();
    std::string error;
    if (!cli::write_whole_file(out_path, text.data(), text.size(), error)) {
        return fail(out_path, "cannot be written: " + error);
    }
    return 0;
}
