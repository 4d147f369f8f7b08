// The headless runner's art exports: the three formats of one frame agree, and
// ansilove, the scene's renderer from Debian, draws what we export. An
// XBin of a frame in the middle of a fade carries the frame's colours and the
// loaded typeface, so ansilove's picture must be our renderer's frame pixel for
// pixel, less the 9th dot of each cell (ansilove's cells are 8 dots wide). An
// ANSI file carries neither: ansilove draws it in its own VGA font and
// colours, which we compare with our renderer drawing the same page in the
// adapter's own font; they may differ only in the glyphs where the two fonts
// differ, and the test lists those.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/art/art.h"
#include "platform/pc/rom_font.h"
#include "platform/pc/vga.h"
#include "platform/render/png.h"
#include "platform/render/render.h"
#include "tests/support/temp_folder.h"

namespace {

class HeadlessArt : public ::testing::Test {
  protected:
    void SetUp() override { folder_.copy_font(); }

    std::string path(const std::string& name) const { return (directory_ / name).string(); }

    // Runs a command in the test's folder; true when it exits with 0.
    bool run(const std::string& command) const {
        const std::string line =
            "cd '" + directory_.string() + "' && " + command + " > output.txt 2>&1";
        const int status = std::system(line.c_str());
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    std::string output() const { return read_text(path("output.txt")); }

    void headless(const std::string& arguments) const {
        ASSERT_TRUE(run(std::string(HEADLESS_CLI) + " --dir . " + arguments)) << output();
    }
    void ansilove(const std::string& options, const std::string& in, const std::string& out) {
        ASSERT_TRUE(run(std::string(ANSILOVE) + " -q " + options + " -o " + out + " " + in))
            << "ansilove " << options << " " << in << ": " << output();
    }

    static std::string read_text(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::vector<uint32_t> png(const std::string& name, int width, int height) const {
        std::vector<uint32_t> pixels;
        int w = 0, h = 0;
        std::string error;
        EXPECT_TRUE(render::read_png(path(name), pixels, w, h, error)) << name << ": " << error;
        EXPECT_EQ(w, width) << name;
        EXPECT_EQ(h, height) << name;
        if (w != width || h != height) pixels.assign(static_cast<size_t>(width) * height, 0);
        return pixels;
    }
    art::Picture read_art(const std::string& name, art::Format format) const {
        const std::string text = read_text(path(name));
        return art::read(format, std::vector<uint8_t>(text.begin(), text.end())).picture;
    }

  private:
    test_support::TempFolder folder_{"ansilove"};
    const std::filesystem::path& directory_ = folder_.directory;
};

// The adapter right after a mode set, with no cursor: its own font and colours.
pc::Vga adapter_with_page(const art::Picture& page) {
    pc::set_mode3();
    pc::Vga vga = pc::vga;
    vga.cursor_start_line = 0x20;
    std::memcpy(vga.text, page.cells.data(), pc::kTextPageBytes);
    return vga;
}

TEST_F(HeadlessArt, TheFormatsOfOneFrameHoldItsPageAndXBinItsColours) {
    headless("--keys x --art last:f.xb --art last:F.BIN --art last:f.ans");
    const art::Picture xbin = read_art("f.xb", art::Format::xbin);
    ASSERT_EQ(xbin.rows, pc::kRows);
    EXPECT_EQ(read_art("F.BIN", art::Format::binary_text).cells, xbin.cells);
    EXPECT_EQ(read_art("f.ans", art::Format::ansi).cells, xbin.cells);
    // The form in full colour: brown is DAC entry 20, the bright colours 56-63.
    ASSERT_TRUE(xbin.palette);
    const std::array<uint8_t, 3> brown = {(*xbin.palette)[18], (*xbin.palette)[19],
                                          (*xbin.palette)[20]};
    EXPECT_EQ(brown, (std::array<uint8_t, 3>{0x2A, 0x15, 0x00}));
    const std::array<uint8_t, 3> white = {(*xbin.palette)[45], (*xbin.palette)[46],
                                          (*xbin.palette)[47]};
    EXPECT_EQ(white, (std::array<uint8_t, 3>{0x3F, 0x3F, 0x3F}));
    // Each names the pictures' artist and group, as the credits do.
    for (const auto& [name, format] : {std::pair{"f.xb", art::Format::xbin},
                                       {"F.BIN", art::Format::binary_text},
                                       {"f.ans", art::Format::ansi}}) {
        const std::string text = read_text(path(name));
        const art::ReadResult read = art::read(format, {text.begin(), text.end()});
        ASSERT_TRUE(read.sauce) << name;
        EXPECT_EQ(read.sauce->author, "vexmoor") << name;
        EXPECT_EQ(read.sauce->group, "zarn") << name;
    }
    // ansilove takes the BinaryText's width from SAUCE with -S: 80 columns of
    // 8 dots, not the 160 it assumes otherwise.
    ansilove("-S", "F.BIN", "bin.png");
    png("bin.png", 640, 400);

    EXPECT_FALSE(run(std::string(HEADLESS_CLI) + " --art last:f.png"));
    EXPECT_NE(output().find("--art takes WHEN:FILE, FILE ending in .xb, .bin or .ans"),
              std::string::npos)
        << output();
}

TEST_F(HeadlessArt, AnsiloveDrawsTheXBinOfAMidFadeFrameAsOurRenderer) {
    // The second fade brings the title in, in the program's typeface.
    headless("--art fade2:fade.xb --png fade2:fade.png --time-limit 6000");
    const art::Picture exported = read_art("fade.xb", art::Format::xbin);
    ASSERT_TRUE(exported.palette);
    const uint8_t cyan_green = (*exported.palette)[3 * 3 + 1];
    EXPECT_GT(cyan_green, 0) << "the colours are on their way in";
    EXPECT_LT(cyan_green, 0x2A) << "and not there yet";
    EXPECT_NE(std::memcmp(exported.font.data() + 'a' * 16, rom_font_8x16[int{'a'}], 16), 0)
        << "the typeface is loaded";

    ansilove("", "fade.xb", "ansilove.png");
    const std::vector<uint32_t> ours = png("fade.png", render::kWidth, render::kHeight);
    const std::vector<uint32_t> theirs = png("ansilove.png", 640, render::kHeight);
    int differences = 0;
    std::string first;
    for (int y = 0; y < render::kHeight; ++y) {
        for (int x = 0; x < 640; ++x) {
            const uint32_t expected = ours[y * render::kWidth + x / 8 * 9 + x % 8];
            if (theirs[y * 640 + x] == expected || differences++ > 0) continue;
            first = "at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
        }
    }
    EXPECT_EQ(differences, 0) << "pixels differ, the first " << first;
}

TEST_F(HeadlessArt, AnsiloveDrawsTheAnsiOfAFrameAsOurRendererDoesInTheAdapterFont) {
    // ansilove's own font, read back from its drawing of all 256 characters
    // in white on black.
    art::Picture all;
    all.rows = 4;
    for (int i = 0; i < 320; ++i) all.cells.insert(all.cells.end(), {uint8_t(i & 0xFF), 0x0F});
    std::vector<std::string> notes;
    const std::vector<uint8_t> bin = art::write(art::Format::binary_text, all, {}, notes);
    std::ofstream(path("all.bin"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bin.data()), static_cast<std::streamsize>(bin.size()));
    ansilove("-c 80", "all.bin", "all.png");
    const std::vector<uint32_t> glyphs = png("all.png", 640, 64);
    std::set<int> fonts_differ;
    for (int code = 0; code < 256; ++code) {
        for (int line = 0; line < 16; ++line) {
            uint8_t dots = 0;
            for (int dot = 0; dot < 8; ++dot) {
                const uint32_t pixel = glyphs[(code / 80 * 16 + line) * 640 + code % 80 * 8 + dot];
                dots = static_cast<uint8_t>(dots << 1 | ((pixel & 0xFFFFFF) != 0));
            }
            if (dots != rom_font_8x16[code][line]) fonts_differ.insert(code);
        }
    }
    std::string listed;
    for (const int code : fonts_differ) listed += " " + std::to_string(code);
    std::printf("glyphs where ansilove's font and the adapter font differ:%s\n", listed.c_str());

    // The title with its scroller, and the form, each drawn with 9-dot cells.
    headless("--art last:title.ans --time-limit 4000");
    headless("--keys x --art last:form.ans");
    for (const std::string name : {"title", "form"}) {
        ansilove("-b 9", name + ".ans", name + ".png");
        const art::Picture page = read_art(name + ".ans", art::Format::ansi);
        ASSERT_EQ(page.rows, pc::kRows) << name;
        static uint32_t ours[render::kWidth * render::kHeight];
        render::render_frame(adapter_with_page(page), 0, ours);
        const std::vector<uint32_t> theirs = png(name + ".png", render::kWidth, render::kHeight);

        std::set<int> shown_differently;
        for (int cell = 0; cell < pc::kColumns * pc::kRows; ++cell) {
            const int code = page.cells[2 * cell];
            bool same = true;
            for (int line = 0; line < 16; ++line) {
                for (int dot = 0; dot < 9; ++dot) {
                    const int at = (cell / 80 * 16 + line) * render::kWidth + cell % 80 * 9 + dot;
                    same = same && ours[at] == theirs[at];
                }
            }
            if (same) continue;
            EXPECT_TRUE(fonts_differ.count(code))
                << name << ", row " << cell / 80 + 1 << ", column " << cell % 80 + 1 << ": code "
                << code << " looks different although both fonts draw it alike";
            shown_differently.insert(code);
        }
        std::string shown;
        for (const int code : shown_differently) shown += " " + std::to_string(code);
        std::printf("of them on the %s:%s\n", name.c_str(),
                    shown.empty() ? " none" : shown.c_str());
    }
}

}  // namespace
