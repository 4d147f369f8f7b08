// The link's shared take(): keys into the keyboard buffer, breaks, the bell
// for what cannot be typed, and every answer into the one record the hosts
// read, with the host told of each event that said something.
#include "platform/link/link_host.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/pc/keyboard.h"

namespace {

using Kind = term::KeyEvent::Kind;

// Grows by one name and a space for each call of term::heard below, and is cleared by SetUp. The
// tests compare the whole string, so the order and the number of calls count as much as the names.
std::string heard_log;
// Calls of host::bell since the last SetUp.
int bells;

// The switch has no default, so a compiler that checks enum switches can point out a Kind added
// later without a name here. The "?" after it is reached only by a value outside the cases.
const char* name_of(Kind kind) {
    switch (kind) {
        case Kind::key:
            return "key";
        case Kind::ctrl_break:
            return "break";
        case Kind::mode_report:
            return "mode";
        case Kind::cursor_report:
            return "cursor";
        case Kind::device_attributes:
            return "attributes";
        case Kind::font_state:
            return "font";
        case Kind::status_report:
            return "status";
        case Kind::colour_report:
            return "colour";
        case Kind::refused:
            return "refused";
        case Kind::cell_size:
            return "cell";
        case Kind::graphics_answer:
            return "graphics";
        case Kind::sixel_limit:
            return "sixels";
    }
    return "?";
}

// The record as text: only what differs from a terminal that said nothing.
std::string describe(const term::Answers& a) {
    std::string text;
    // Holds one item at a time. The longest, a status count with a 64-bit time, takes at most 43
    // characters, and snprintf would cut a longer one rather than overrun.
    char item[64];
    // The values pass through snprintf's variable arguments, so each must match its format
    // exactly. That is why the 64-bit time below is cast to unsigned long long for %llu.
    const auto add = [&](const char* format, auto... values) {
        std::snprintf(item, sizeof item, format, values...);
        text += item;
    };
    if (a.attributes != term::Attributes::unknown)
        text += a.attributes == term::Attributes::cterm ? "cterm " : "other ";
    if (a.sixel) text += "sixel ";
    if (a.synchronized_output) text += "sync ";
    if (a.cursor_reports != 0)
        add("at %u;%u x%u ", a.cursor_row, a.cursor_column, a.cursor_reports);
    if (a.sixel_width != 0 || a.sixel_height != 0)
        add("sixels %ux%u ", a.sixel_width, a.sixel_height);
    if (a.kitty_graphics) text += "kitty ";
    if (a.cell_width != 0 || a.cell_height != 0) add("cell %ux%u ", a.cell_width, a.cell_height);
    if (a.colours_told != 0) add("colours %04X ", a.colours_told);
    // Goes by the stored value, not by the mask above: an entry that is black (000000) prints
    // nothing here, while a colour stored without its mask bit would still show up and fail the
    // comparison.
    for (unsigned c = 0; c < 16; ++c) {
        if (a.colours[c] != 0) add("%u=%06X ", c, a.colours[c]);
    }
    // Slot 0 counts as an answer; only a negative number means that no slot was told.
    if (a.free_font >= 0) add("font %d ", a.free_font);
    if (a.status_answers != 0)
        add("status x%u at %llu ", a.status_answers,
            static_cast<unsigned long long>(a.last_status_ns));
    // Every item ends in a space, so the last one is cut off. The check is needed because pop_back
    // on an empty string is undefined, and a silent terminal gives exactly that.
    if (!text.empty()) text.pop_back();
    return text;
}

// Here and in the makers below, the fields not named keep their defaults, so an event carries only
// what its kind needs.
term::KeyEvent event(Kind kind) {
    return {.kind = kind};
}
term::KeyEvent mode(uint16_t number, uint16_t state) {
    return {.kind = Kind::mode_report, .mode = number, .state = state};
}
term::KeyEvent cursor(uint16_t row, uint16_t column) {
    return {.kind = Kind::cursor_report, .row = row, .column = column};
}
term::KeyEvent attributes(bool cterm, bool sixel) {
    return {.kind = Kind::device_attributes, .cterm = cterm, .sixel = sixel};
}
// The initializers must follow the order of the fields in KeyEvent, height before width, although
// the parameters come as width, height.
term::KeyEvent sized(Kind kind, uint16_t width, uint16_t height) {
    return {.kind = kind, .height = height, .width = width};
}
term::KeyEvent graphics(uint16_t image, bool ok) {
    return {.kind = Kind::graphics_answer, .image = image, .ok = ok};
}
term::KeyEvent colour(uint16_t entry, uint32_t rgb) {
    return {.kind = Kind::colour_report, .entry = entry, .rgb = rgb};
}
term::KeyEvent font(uint16_t slot) {
    return {.kind = Kind::font_state, .free_font = slot};
}
term::KeyEvent key(uint16_t word) {
    return {.kind = Kind::key, .word = word};
}

// Entries first up to, but not including, end. Entry c gets the grey 0x010101 * (c + 1): entry 0
// is 010101 and entry 15 is 101010. The + 1 keeps entry 0 from being black, which describe leaves
// out.
std::vector<term::KeyEvent> palette(unsigned first, unsigned end) {
    std::vector<term::KeyEvent> events;
    for (unsigned c = first; c < end; ++c) events.push_back(colour(c, 0x010101 * (c + 1)));
    return events;
}

// Joins event lists inside the case table. The left one is taken by value, so it can be appended
// to without changing the caller's.
std::vector<term::KeyEvent> operator+(std::vector<term::KeyEvent> a,
                                      const std::vector<term::KeyEvent>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The record, the keyboard buffer, the break and the dropped-key flag are globals that outlive a
// test, so each test starts by resetting them.
class LinkHost : public ::testing::Test {
  protected:
    void SetUp() override {
        term::answers = {};
        heard_log.clear();
        bells = 0;
        while (pc::key_available()) pc::key_pop();
        pc::clear_break();
        // Called for its side effect: reading the flag clears it, so a key dropped in an earlier
        // test is not reported in this one.
        term::take_key_dropped();
    }

    // Hands over all events in one call with one time. The default of 7 is the time the status
    // case expects in "status x2 at 7".
    static void take(const std::vector<term::KeyEvent>& events, uint64_t now_ns = 7) {
        term::take(events.data(), static_cast<int>(events.size()), now_ns);
    }
};

std::string repeat(const std::string& text, unsigned times) {
    std::string all;
    for (unsigned i = 0; i < times; ++i) all += text;
    return all;
}

TEST_F(LinkHost, EachAnswerFillsTheRecordAndTellsTheHostWhenItSaysSomething) {
    // Each item starts with its space, so the string can follow "colours FFFE" or "0=010101"
    // directly, as describe would print it.
    std::string told_colours;  // the entries as palette() makes them, from 1
    for (unsigned c = 1; c < 16; ++c) {
        char item[16];
        std::snprintf(item, sizeof item, " %u=%06X", c, 0x010101 * (c + 1));
        told_colours += item;
    }
    // `record` is the state after the last event, `heard` the calls along the way. For the cell
    // sizes 8x16, 8x16, 10x20 the record ends as "cell 10x20", and the host hears "cell" twice, as
    // the repeat changes nothing.
    struct Case {
        const char* what;
        std::vector<term::KeyEvent> events;
        std::string record;
        std::string heard;
    } cases[] = {
        {"CTerm's attributes", {attributes(true, false)}, "cterm", "attributes "},
        {"attributes with sixels, then without: the last tells",
         {attributes(false, true), attributes(false, false)},
         "other",
         "attributes attributes "},
        {"attributes with sixels", {attributes(false, true)}, "other sixel", "attributes "},
        {"mode 2026 set", {mode(2026, 1)}, "sync", "mode "},
        {"mode 2026 reset", {mode(2026, 2)}, "sync", "mode "},
        {"mode 2026 permanently set", {mode(2026, 3)}, "sync", "mode "},
        {"mode 2026 unknown, then permanently reset: not there",
         {mode(2026, 1), mode(2026, 0), mode(2026, 4)},
         "",
         "mode mode mode "},
        {"a report of another mode tells nothing", {mode(25, 1)}, "", ""},
        // A mode report holds no palette entry: with entries 1 to 15 told,
        // the palette still lacks entry 0.
        {"a mode report is no colour", palette(1, 16) + std::vector{mode(2026, 2)},
         "sync colours FFFE" + told_colours, repeat("colour ", 15) + "mode "},
        {"the first cursor report is kept, the others counted",
         {cursor(1, 21), cursor(30, 100)},
         "at 1;21 x2",
         "cursor cursor "},
        {"a sixel limit with a side of 0 tells nothing",
         {sized(Kind::sixel_limit, 0, 1000), sized(Kind::sixel_limit, 1000, 0),
          sized(Kind::sixel_limit, 1200, 900)},
         "sixels 1200x900",
         "sixels "},
        {"a graphics answer for another image tells nothing", {graphics(7, true)}, "", ""},
        {"the kitty query's image taken", {graphics(31, true)}, "kitty", "graphics "},
        {"the kitty query's image refused", {graphics(31, false)}, "", "graphics "},
        {"a cell size is told again only when it changes",
         {sized(Kind::cell_size, 8, 16), sized(Kind::cell_size, 8, 16),
          sized(Kind::cell_size, 10, 20)},
         "cell 10x20",
         "cell cell "},
        {"16 entries, and then no more: later ones are the run's own",
         palette(0, 16) + std::vector{colour(0, 0xFFFFFF), colour(3, 0xFFFFFF)},
         "colours FFFF 0=010101" + told_colours, repeat("colour ", 16)},
        {"an entry past 16 tells nothing", {colour(16, 0x123456)}, "", ""},
        {"CTerm's free font slot", {font(3)}, "font 3", "font "},
        {"status answers counted, with the time of the last",
         {event(Kind::status_report), event(Kind::status_report)},
         "status x2 at 7",
         "status status "},
    };
    for (const Case& c : cases) {
        // The fixture runs this once per test, not per case; without it a case would inherit the
        // answers and the log of the one before.
        SetUp();
        take(c.events);
        EXPECT_EQ(describe(term::answers), c.record) << c.what;
        EXPECT_EQ(heard_log, c.heard) << c.what;
        EXPECT_EQ(bells, 0) << c.what;
    }
}

TEST_F(LinkHost, KeysGoToTheKeyboardAndWhatCannotBeTypedRings) {
    take({key(0x1E61), event(Kind::refused), key(0x3062)});
    // The refused event reaches the host as a bell only, with no call of heard, so the log holds
    // just the two keys around it.
    EXPECT_EQ(heard_log, "key key ");
    EXPECT_EQ(bells, 1);
    ASSERT_TRUE(pc::key_available());
    EXPECT_EQ(pc::key_pop(), 0x1E61);
    EXPECT_EQ(pc::key_pop(), 0x3062);
    EXPECT_FALSE(pc::key_available());
    EXPECT_EQ(describe(term::answers), "");
    EXPECT_FALSE(term::take_key_dropped());
}

TEST_F(LinkHost, ABreakEmptiesTheKeyboardAndRaisesIt) {
    // The key comes first so that there is something to discard: 1E61 is gone afterwards and the
    // word 0000 is the only one left to read.
    take({key(0x1E61), event(Kind::ctrl_break)});
    EXPECT_EQ(heard_log, "key break ");
    EXPECT_TRUE(pc::break_raised());
    ASSERT_TRUE(pc::key_available());
    EXPECT_EQ(pc::key_pop(), 0x0000);
    EXPECT_FALSE(pc::key_available());
}

TEST_F(LinkHost, AKeyPastAFullBufferIsDroppedAndToldOnce) {
    const term::KeyEvent a = key(0x1E61);
    // One call per key fills the buffer exactly to its capacity, which must not count as a drop
    // yet.
    for (unsigned i = 0; i < pc::kKeyBufferCapacity; ++i) term::take(&a, 1, 0);
    EXPECT_FALSE(term::take_key_dropped());
    // Two keys too many in one call still give a single flag, which the first read below clears.
    take({key(0x3062), key(0x3062)});
    EXPECT_TRUE(term::take_key_dropped());
    EXPECT_FALSE(term::take_key_dropped());
    EXPECT_EQ(bells, 0);  // the host rings it its own way
    unsigned kept = 0;
    // Drains the buffer while counting: every word must be the old 1E61, which shows that the late
    // 3062 neither got in nor pushed an earlier key out.
    for (; pc::key_available(); ++kept) EXPECT_EQ(pc::key_pop(), 0x1E61);
    EXPECT_EQ(kept, pc::kKeyBufferCapacity);
}

}  // namespace

// What the shared part asks of its host, here only noted.
namespace term {
// Returns at once, so no test ever blocks on the line.
bool wait_for_line(uint64_t) {
    return false;
}
// The time is ignored; the tests check times only through the record's last_status_ns.
void heard(KeyEvent::Kind what, uint64_t) {
    heard_log += name_of(what);
    heard_log += ' ';
}
void check_limits() {}
}  // namespace term

namespace host {
void bell() {
    ++bells;
}
void present(const pc::Vga&, uint64_t) {}
void write_stderr(const char*, size_t) {}
void observe(const Observation&) {}
// Ends the process at once with the given status, without running destructors or atexit handlers.
void exit_process(int status) {
    std::_Exit(status);
}
}  // namespace host
