// zarnreq-headless as the README's screenshots use it: a key script with text,
// escapes and named keys, and PNG frames of the end of a run and of a fade.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/render/png.h"
#include "platform/render/render.h"
#include "tests/support/run_folder.h"

namespace {

struct Output {
    int status;
    std::string text;
};

// Runs the runner through the shell, after the shell commands in `before`.
Output run_cli(const std::string& arguments, const std::string& before = "") {
    const std::string command = before + std::string(HEADLESS_CLI) + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    Output out{-1, {}};
    if (pipe == nullptr) return out;
    char buffer[512];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.text.append(buffer, n);
    const int status = pclose(pipe);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

std::vector<uint32_t> read_frame(const std::string& path) {
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    std::string error;
    EXPECT_TRUE(render::read_png(path, pixels, width, height, error)) << path << ": " << error;
    EXPECT_EQ(width, render::kWidth);
    EXPECT_EQ(height, render::kHeight);
    return pixels;
}

uint8_t brightest(const std::vector<uint32_t>& pixels) {
    uint8_t most = 0;
    for (const uint32_t p : pixels) {
        most = std::max({most, static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8),
                         static_cast<uint8_t>(p)});
    }
    return most;
}

TEST(HeadlessCli, ScriptedRunEndsAsTheSameKeysGivenDirectly) {
    RunDirectory cli, direct;
    const std::string dir = cli.directory.string();
    const Output out =
        run_cli("--dir " + dir + " --keys 'x|ab\\bc\\n|x{left}yë{enter}|{f1}' --png last:" + dir +
                "/end.png --png fade2:" + dir + "/fade.png --png 120:" + dir + "/title.png");
    ASSERT_EQ(out.status, 0) << out.text;
    EXPECT_NE(out.text.find("exit status: stalled"), std::string::npos) << out.text;

    // The same keys from a script of the test's own: the screens must match.
    sim::type(direct.script.keys, "xab");
    direct.script.keys.push_back(sim::key(pc::key::kBackspace));
    sim::type(direct.script.keys, "c\nx");
    direct.script.keys.push_back(sim::key(pc::key::kLeft));
    sim::type(direct.script.keys, "y\x89\n");  // ë in code page 437
    direct.script.keys.push_back(sim::key(pc::function_key(1)));
    const sim::Result r = sim::run(direct.script);
    ASSERT_EQ(r.exit_status, sim::kStalled);
    std::vector<uint32_t> expected(render::kWidth * render::kHeight);
    render::render_frame(r.final_state, r.frames + 1, expected.data());
    EXPECT_EQ(read_frame(dir + "/end.png"), expected);

    // The middle of the title's fade in is about half as bright as the title.
    const uint8_t full = brightest(read_frame(dir + "/title.png"));
    const uint8_t middle = brightest(read_frame(dir + "/fade.png"));
    EXPECT_GT(full, 200);
    EXPECT_GT(middle, full / 4);
    EXPECT_LT(middle, full * 3 / 4);
}

// At 4:3 a frame has 540 rows, each the line of the 720x400 frame under its
// centre, so that every line shows once or twice and in order.
TEST(HeadlessCli, FramesAtFourByThreeAsTheWindowShowsThem) {
    RunDirectory run;
    const std::string dir = run.directory.string();
    const std::string keys = " --keys '{wait:3000}x'";
    ASSERT_EQ(run_cli("--dir " + dir + keys + " --png 185:" + dir + "/dots.png").status, 0);
    const Output out =
        run_cli("--dir " + dir + keys + " --aspect 4:3 --png 185:" + dir + "/shown.png");
    ASSERT_EQ(out.status, 0) << out.text;
    const std::vector<uint32_t> dots = read_frame(dir + "/dots.png");
    std::vector<uint32_t> shown;
    int width = 0, height = 0;
    std::string error;
    ASSERT_TRUE(render::read_png(dir + "/shown.png", shown, width, height, error)) << error;
    ASSERT_EQ(width, 720);
    ASSERT_EQ(height, 540);
    std::vector<int> times_shown(400);
    for (int y = 0; y < height; ++y) {
        const int line = (2 * y + 1) * 400 / (2 * 540);
        ASSERT_TRUE(std::equal(shown.begin() + y * width, shown.begin() + (y + 1) * width,
                               dots.begin() + line * width))
            << "row " << y;
        ++times_shown[line];
    }
    for (int line = 0; line < 400; ++line) {
        EXPECT_TRUE(times_shown[line] == 1 || times_shown[line] == 2) << "line " << line;
    }
}

TEST(HeadlessCli, RefusesWhatItCannotDo) {
    RunDirectory run;
    const std::string dir = "--dir " + run.directory.string() + " ";
    const struct {
        const char* arguments;
        const char* said;
    } wrong[] = {
        {"--keys '{nokey}'", "unknown key {nokey}"},
        {"--keys 'a{wait:10}'", "{wait} with no key after it"},
        {"--keys 'a\\q'", "unknown escape \\q"},
        {"--keys 'Zo€'", "the key script types € (U+20AC), which code page 437 does not hold"},
        {"--keys \"$(printf 'Zo\\351')\"", "the key script is not UTF-8 at byte 3"},  // Latin-1 é
        {"--png 5", "--png takes WHEN:FILE, FILE ending in .png"},
        {"--png 5:x.gif", "--png takes WHEN:FILE, FILE ending in .png"},
        {"--art 5:x.png", "--art takes WHEN:FILE, FILE ending in .xb, .bin or .ans"},
        {"--frames 3", "unknown option --frames"},
        {"stray", "stray argument stray"},
        {"--keys", "--keys needs a value"},
        {"--aspect 16:9", "--aspect takes 4:3"},
        {"--time-limit soon", "--time-limit takes milliseconds, not soon"},
    };
    for (const auto& w : wrong) {
        const Output out = run_cli(dir + w.arguments);
        EXPECT_EQ(out.status, 64) << w.arguments;
        EXPECT_EQ(out.text.rfind(std::string("zarnreq-headless: ") + w.said + "\n", 0), 0u)
            << w.arguments << ": " << out.text;
    }
    // A frame past the end of the run is reported, not invented.
    const Output late =
        run_cli(dir + "--time-limit 500 --png 999:" + run.directory.string() + "/x.png");
    EXPECT_EQ(late.status, 1) << late.text;
    EXPECT_NE(late.text.find("was not kept"), std::string::npos) << late.text;
}

// Frames and art files are written whole or not at all, and only as files of
// their own: a symbolic link of the name is replaced, not followed; a FIFO is
// refused without waiting for a reader; the file size limit leaves the older
// file as it was and no temporary file.
TEST(HeadlessCli, OutputFilesAreWrittenWholeOrNotAtAll) {
    for (const char* option : {"--art", "--png"}) {
        const std::string extension = std::string(option) == "--art" ? ".xb" : ".png";
        RunDirectory run;
        const std::filesystem::path dir = run.directory;
        run.write_file("victim", "victim");
        std::filesystem::create_symlink(dir / "victim", dir / ("link" + extension));
        mkfifo((dir / ("fifo" + extension)).c_str(), 0644);
        run.write_file("old" + extension, "old");
        const std::string run_of =
            "--dir " + dir.string() + " --time-limit 500 " + option + " last:";
        const auto names = [&] {
            std::set<std::string> found;
            for (const auto& e : std::filesystem::directory_iterator(dir)) {
                found.insert(e.path().filename().string());
            }
            return found;
        };
        const std::set<std::string> before = names();

        const Output linked = run_cli(run_of + (dir / ("link" + extension)).string());
        EXPECT_EQ(linked.status, 0) << linked.text;
        EXPECT_EQ(run.read_file("victim"), "victim") << option;
        EXPECT_TRUE(std::filesystem::is_regular_file(
            std::filesystem::symlink_status(dir / ("link" + extension))))
            << option;

        const Output fifo = run_cli(run_of + (dir / ("fifo" + extension)).string());
        EXPECT_EQ(fifo.status, 1) << fifo.text;
        EXPECT_NE(fifo.text.find("not a regular file"), std::string::npos) << fifo.text;

        // A limit of one block of 1024 bytes; every frame's file is longer.
        const Output limited =
            run_cli(run_of + (dir / ("old" + extension)).string(), "ulimit -f 1; ");
        EXPECT_EQ(limited.status, 1) << limited.text;
        EXPECT_NE(limited.text.find("File too large"), std::string::npos) << limited.text;
        EXPECT_EQ(run.read_file("old" + extension), "old") << option;
        EXPECT_EQ(names(), before) << option;  // no temporary file left
    }
}

}  // namespace
