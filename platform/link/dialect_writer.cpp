#include "platform/link/dialect_writer.h"

#include "platform/pc/cp437.h"

namespace term {

namespace {

// Clears the terminal in black (every terminal we meet erases in the current
// background), so that a larger terminal shows black around the screen.
constexpr char kClearBlackDirect[] = "\x1b[0;48;2;0;0;0m\x1b[2J";
constexpr char kClearBlackIndexed[] = "\x1b[0;48;5;16m\x1b[2J";
constexpr uint32_t kBlack = 0x000000, kIndexedBlack = 16;

// In ANSI-BBS, SGR 0 is light grey on black, and the erase fills with it.
constexpr uint32_t kResetForeground = 7, kResetBackground = 0;

// Codes that BBS clients act on instead of showing their glyph (BEL, BS, HT,
// LF, FF, CR, ESC, DEL): a middle dot stands in for them.
constexpr bool acted_on(uint8_t code) {
    return code == 7 || code == 8 || code == 9 || code == 10 || code == 12 || code == 13 ||
           code == 27 || code == 127;
}
constexpr uint8_t kStandIn = 250;

// The colours a frame's cells are sent in.

void rgb_colours(Palette&) {}

void nearest_256_colours(Palette& palette) {
    for (uint32_t& colour : palette.colours) colour = nearest_256(colour);
}

// PC colour n, whatever the terminal's palette entry shows for it.
void entry_colours(Palette& palette) {
    for (uint32_t c = 0; c < 16; ++c) palette.colours[c] = c;
}

// A colour table black in every colour is an empty screen.
void ansi_bbs_colours(Palette& palette) {
    bool dark = true;
    for (const uint32_t colour : palette.colours) dark = dark && colour == 0;
    for (uint32_t c = 0; c < 16; ++c) palette.colours[c] = dark ? 0 : c;
}

}  // namespace

// Only SGR 0 turns bright off in ANSI-BBS, so a pen that loses it starts over.
void put_pen_16(FrameBytes& out, Pen& pen, uint32_t foreground, uint32_t background) {
    const bool known = pen.foreground != kUnknown && pen.background != kUnknown;
    const uint32_t fg = foreground != kAny ? foreground : known ? pen.foreground : kResetForeground;
    const uint32_t bg = background != kAny ? background : known ? pen.background : kResetBackground;
    if (known && fg == pen.foreground && bg == pen.background) return;
    const bool reset = !known || (pen.foreground >= 8 && fg < 8);
    const uint32_t from_fg = reset ? kResetForeground : pen.foreground;
    const uint32_t from_bg = reset ? kResetBackground : pen.background;
    out.put("\x1b[");
    const char* separator = "";
    if (reset) {
        out.put("0");
        separator = ";";
    }
    if (fg >= 8 && (reset || from_fg < 8)) {
        out.put(separator);
        out.put("1");
        separator = ";";
    }
    if ((fg & 7) != (from_fg & 7)) {
        out.put(separator);
        out.put_number(30 + (ansi_colour(static_cast<uint8_t>(fg)) & 7u));
        separator = ";";
    }
    if (bg != from_bg) {
        out.put(separator);
        out.put_number(40 + (ansi_colour(static_cast<uint8_t>(bg)) & 7u));
    }
    out.put("m");
    pen.foreground = fg;
    pen.background = bg;
}

bool put_utf8_glyph(FrameBytes& out, uint8_t code) {
    char glyph[3];
    out.put(glyph, static_cast<size_t>(pc::cp437_utf8(code, glyph)));
    return width_may_be_ambiguous(code);
}

void put_cp437_glyph(FrameBytes& out, uint8_t code) {
    const char byte = static_cast<char>(acted_on(code) ? kStandIn : code);
    out.put(&byte, 1);
}

namespace {

// A terminal's own colours, erased in the black of their depth.
constexpr DialectWriter terminal_writer(void (*colours)(Palette&), CellWriter cells,
                                        const char* erase, uint32_t black) {
    return {.colours = colours,
            .cells = cells,
            .charset = Charset::utf8,
            .erase = erase,
            .erased_pen = {kUnknown, black},
            .erase_leaves_blank = false,
            .erased = {},
            .palette_entries = false,
            .bell_draws = true,
            .column_moves = true,
            .cursor_shapes = true};
}
constexpr DialectWriter kRgb = terminal_writer(rgb_colours, RgbCells{}, kClearBlackDirect, kBlack);
constexpr DialectWriter kIndexed =
    terminal_writer(nearest_256_colours, IndexedCells{}, kClearBlackIndexed, kIndexedBlack);
constexpr DialectWriter kAnsiBbs{.colours = ansi_bbs_colours,
                                 .cells = AnsiBbsCells{},
                                 .charset = Charset::cp437,
                                 .erase = kResetAndClear,
                                 .erased_pen = {kResetForeground, kResetBackground},
                                 .erase_leaves_blank = true,
                                 .erased = {' ', kAny, kResetBackground},
                                 .palette_entries = false,
                                 .bell_draws = false,
                                 .column_moves = false,
                                 .cursor_shapes = false};

}  // namespace

uint8_t nearest_256(uint32_t rgb) {
    const int channel[3] = {static_cast<int>(rgb >> 16 & 0xFF), static_cast<int>(rgb >> 8 & 0xFF),
                            static_cast<int>(rgb & 0xFF)};
    static constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
    int cube = 0;
    uint32_t cube_rgb = 0;
    for (const int v : channel) {
        const int step = v < 48 ? 0 : v < 115 ? 1 : (v - 35) / 40;
        cube = cube * 6 + step;
        cube_rgb = cube_rgb << 8 | static_cast<uint32_t>(kLevels[step]);
    }
    const int mean = (channel[0] + channel[1] + channel[2]) / 3;
    int grey = (mean - 3) / 10;
    grey = grey < 0 ? 0 : grey > 23 ? 23 : grey;
    const uint32_t grey_rgb = static_cast<uint32_t>(8 + 10 * grey) * 0x010101;
    return static_cast<uint8_t>(
        colour_distance(rgb, grey_rgb) < colour_distance(rgb, cube_rgb) ? 232 + grey : 16 + cube);
}

DialectWriter dialect_writer(const Dialect& dialect, ColourDepth depth, bool palette_path) {
    DialectWriter writer = dialect.ansi_bbs                ? kAnsiBbs
                           : depth == ColourDepth::indexed ? kIndexed
                                                           : kRgb;
    if (palette_path) {
        // The erase stays in the depth's black: entry 0 is whatever the
        // adapter shows as colour 0.
        writer.colours = entry_colours;
        if (!dialect.ansi_bbs) writer.cells = EntryCells{};
        writer.palette_entries = true;
        writer.bell_draws = false;
    }
    writer.charset = dialect.charset;
    return writer;
}

}  // namespace term
