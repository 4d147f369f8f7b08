// The font file as it shows on rendered frames of whole runs: byte 16n + k of
// "broadway.fnt" is scan line k of code n for codes below 128, and codes 128
// to 255 keep the adapter's shapes whatever the file holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/render/render.h"
#include "tests/support/run_folder.h"

namespace {

// A font unlike the adapter's, with a different shape in every line.
std::string patterned_font() {
    std::string font(4096, '\0');
    for (int i = 0; i < 4096; ++i) font[i] = static_cast<char>((i * 37 + 11) & 0xFF);
    return font;
}

struct TitleFrame {
    pc::Vga vga;
    uint64_t number;
    std::vector<uint32_t> pixels;
};

// The title screen well after its fade in, with `font` as the font file.
TitleFrame title_with_font(const std::string& font) {
    RunDirectory run;
    run.write_file("broadway.fnt", font);
    run.script.time_limit_ns = 2500 * sim::kMs;
    const sim::Result r = sim::run(run.script);
    EXPECT_EQ(r.exit_status, sim::kOutOfTime) << r.stdout_bytes;
    TitleFrame f{r.final_state, r.frames + 1,
                 std::vector<uint32_t>(render::kWidth * render::kHeight)};
    render::render_frame(f.vga, f.number, f.pixels.data());
    return f;
}

bool shows_dots(const pc::Vga& vga, int cell) {
    const uint8_t attribute = vga.text[cell * 2 + 1];
    return pc::text_colour_rgb(vga, attribute & 0x0F) !=
           pc::text_colour_rgb(vga, (attribute >> 4) & 7);
}

using Pixel = std::pair<int, int>;

std::set<Pixel> differences(const TitleFrame& a, const TitleFrame& b) {
    std::set<Pixel> found;
    for (int y = 0; y < render::kHeight; ++y) {
        for (int x = 0; x < render::kWidth; ++x) {
            if (a.pixels[y * render::kWidth + x] != b.pixels[y * render::kWidth + x])
                found.insert({x, y});
        }
    }
    return found;
}

TEST(FontOnScreen, ByteSixteenNPlusKIsScanLineKOfCodeN) {
    const std::string base_font = patterned_font();
    const TitleFrame base = title_with_font(base_font);

    // Codes below 128 that the title shows in cells whose colours differ.
    std::vector<uint8_t> codes;
    for (int cell = 0; cell < pc::kColumns * pc::kRows; ++cell) {
        const uint8_t code = base.vga.text[cell * 2];
        if (code < 128 && shows_dots(base.vga, cell) &&
            std::find(codes.begin(), codes.end(), code) == codes.end()) {
            codes.push_back(code);
        }
    }
    ASSERT_GE(codes.size(), 3u) << "the title shows too few letters to test with";

    const std::pair<uint8_t, int> cases[] = {
        {codes.front(), 0}, {codes[codes.size() / 2], 7}, {codes.back(), 15}, {codes[1], 12}};
    for (const auto& [code, line] : cases) {
        std::string font = base_font;
        font[16 * code + line] = static_cast<char>(~font[16 * code + line]);
        const TitleFrame changed = title_with_font(font);

        // Every dot of line k in every visible cell of code n flips, and
        // nothing else: not the 9th column, not another line or code.
        std::set<Pixel> expected;
        for (int cell = 0; cell < pc::kColumns * pc::kRows; ++cell) {
            if (base.vga.text[cell * 2] != code || !shows_dots(base.vga, cell)) continue;
            const int x0 = cell % pc::kColumns * render::kCellWidth;
            const int y = cell / pc::kColumns * pc::kCellLines + line;
            for (int dot = 0; dot < 8; ++dot) expected.insert({x0 + dot, y});
        }
        EXPECT_EQ(changed.vga.font[code][line], static_cast<uint8_t>(font[16 * code + line]));
        EXPECT_EQ(differences(base, changed), expected) << "code " << int{code} << " line " << line;
    }
}

TEST(FontOnScreen, BytesFrom2048OnChangeNothing) {
    const std::string base_font = patterned_font();
    std::string font = base_font;
    for (int i = 2048; i < 4096; ++i) font[i] = static_cast<char>(~font[i]);
    const TitleFrame base = title_with_font(base_font);
    const TitleFrame changed = title_with_font(font);

    int high_cells = 0;
    for (int cell = 0; cell < pc::kColumns * pc::kRows; ++cell) {
        high_cells += base.vga.text[cell * 2] >= 128 && shows_dots(base.vga, cell);
    }
    ASSERT_GT(high_cells, 0) << "the title shows no code of 128 or above to test with";
    EXPECT_TRUE(differences(base, changed).empty());
}

}  // namespace
