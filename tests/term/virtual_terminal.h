// A terminal emulated by libvterm, to read back what the terminal front end
// drew: cells with their colours, the cursor, the alternate screen, and the
// answers the terminal sends back to queries. Like most terminals, and unlike
// libvterm itself, it sets and answers its palette entries (OSC 4, OSC 104).
#pragma once
#include <vterm.h>

#include <cstdint>
#include <string>
#include <string_view>

class VirtualTerminal {
  public:
    VirtualTerminal(int rows, int columns);
    ~VirtualTerminal();
    VirtualTerminal(const VirtualTerminal&) = delete;
    VirtualTerminal& operator=(const VirtualTerminal&) = delete;

    void feed(std::string_view bytes);
    void resize(int rows, int columns);

    // The first character of a cell (U+0020 for an empty one) and its colours:
    // 0xRRGGBB, or kIndexed plus the index for a colour of the 256-colour
    // palette (libvterm's palette is not xterm's, so indexes are compared).
    static constexpr uint32_t kIndexed = 0x1000000;
    char32_t glyph(int row, int column) const;
    uint32_t foreground(int row, int column) const;
    uint32_t background(int row, int column) const;

    // A row in UTF-8 without its trailing blanks, and every row joined by
    // newlines.
    std::string row_text(int row) const;
    std::string text() const;
    bool shows(std::string_view text) const { return this->text().find(text) != std::string::npos; }

    bool alternate_screen() const { return alternate_screen_; }
    bool cursor_visible() const { return cursor_visible_; }
    int cursor_shape() const { return cursor_shape_; }  // VTERM_PROP_CURSORSHAPE_*
    int cursor_row() const;
    int cursor_column() const;

    // What the terminal has sent back since the last call.
    std::string take_answers();

    // Whether colour queries are answered (a terminal that ignores them),
    // and whether the 16 palette entries hold what they held at the start.
    void set_answers_colour_queries(bool answers) { answers_colours_ = answers; }
    bool palette_as_at_start() const;
    // How often the alternate screen was left, and whether the palette was
    // other than at the start at any of those moments.
    int alternate_screens_left() const { return alternate_screens_left_; }
    bool left_with_other_palette() const { return left_with_other_palette_; }

    int rows() const { return rows_; }
    int columns() const { return columns_; }

  private:
    VTermScreenCell cell(int row, int column) const;
    uint32_t rgb(VTermColor colour) const;
    static int on_property(VTermProp property, VTermValue* value, void* user);
    static void on_output(const char* bytes, size_t length, void* user);
    void colour_command(std::string_view command);

    VTerm* vt_;
    VTermScreen* screen_;
    VTermScreenCallbacks callbacks_{};
    int rows_, columns_;
    bool alternate_screen_ = false;
    bool cursor_visible_ = true;
    int cursor_shape_ = VTERM_PROP_CURSORSHAPE_BLOCK;
    std::string answers_;
    bool escape_pending_ = false, in_command_ = false, command_escape_ = false;
    std::string command_;
    std::string glyph_start_;  // a glyph's first UTF-8 bytes, until the rest comes
    VTermColor start_palette_[16];
    bool answers_colours_ = true;
    int alternate_screens_left_ = 0;
    bool left_with_other_palette_ = false;
};
