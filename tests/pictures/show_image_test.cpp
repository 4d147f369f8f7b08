// show_image on the emulated adapter: rows 1-25 of the picture land on the
// text page byte for byte, and nothing else of the adapter changes.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <utility>

#include "platform/host.h"
#include "platform/pc/vga.h"
#include "platform/sim/sim.h"
#include "screen/pictures.h"

namespace {

void report(const std::string& s) {
    host::write_stdout(s.data(), s.size());
}

struct ShowCase {
    const char* name;
    const StoredPicture* picture;
};

TEST(ShowImage, CopiesRowsOneToTwentyFiveAndTouchesNothingElse) {
    const ShowCase cases[] = {
        {"title", &TitleScreen}, {"form", &FormScreen}, {"confirmation", &SavedScreen}};
    for (const ShowCase& c : cases) {
        const sim::Result r = sim::run(sim::Script{}, [&] {
            // A page that differs from every picture, and an adapter state
            // that differs from the power-on one, so that a stray write shows.
            for (int i = 0; i < pc::kTextPageBytes; ++i)
                pc::vga.text[i] = static_cast<uint8_t>(i * 7 + 1);
            pc::vga.dac[5][1] = 0x21;
            pc::vga.cursor_column = 9;
            pc::vga.cursor_row = 4;
            pc::Vga before;
            std::memcpy(&before, &pc::vga, sizeof before);

            show_image(*c.picture);

            const auto* now = reinterpret_cast<const uint8_t*>(&pc::vga);
            const auto* then = reinterpret_cast<const uint8_t*>(&before);
            const size_t page_start = offsetof(pc::Vga, text);
            const size_t page_end = page_start + sizeof pc::vga.text;
            const std::pair<size_t, size_t> outside[] = {{0, page_start},
                                                         {page_end, sizeof(pc::Vga)}};
            for (const auto& [from, to] : outside) {
                for (size_t i = from; i < to; ++i) {
                    if (now[i] != then[i]) {
                        report("changed byte " + std::to_string(i) + " of the adapter state");
                        return;
                    }
                }
            }
            report("untouched");
        });
        ASSERT_EQ(r.exit_status, 0) << c.name;
        EXPECT_EQ(r.stdout_bytes, "untouched") << c.name;
        EXPECT_EQ(std::memcmp(r.final_state.text, c.picture->bytes, 4000), 0) << c.name;
    }
}

}  // namespace
