// Frames for a terminal that shows images: the renderer's pixels, scaled by a
// whole number and centred in the terminal's pixel area, sent as images of
// the kitty graphics protocol or as sixels. Pure: the caller writes the bytes.
//
// Only the cell rows that changed since the last frame are sent. In the kitty
// protocol each of the adapter's 25 cell rows is an image of its own, placed
// at its exact pixel position and replaced under its id. A sixel image can
// only start at the top of a terminal cell, so changed rows are sent as
// strips widened to the terminal's cell rows they touch.
#pragma once
#include <cstdint>
#include <string>

#include "platform/link/kitty.h"
#include "platform/link/reserved.h"
#include "platform/link/sixel.h"
#include "platform/pc/vga.h"
#include "platform/render/render.h"

namespace term {

enum class PixelProtocol : uint8_t { kitty, sixel };

// The frame's 400 lines shown at 4:3, as a monitor and the window show them
// (540 terminal pixel rows at 1x), or one row each, as square dots.
enum class PixelAspect : uint8_t { four_by_three, square };

// The terminal's text area in cells, a cell in pixels, and the largest image
// it shows (0: no limit known). Sizes beyond the bounds below are taken as
// the bounds: they come from the terminal, which may say anything.
//
// A cell of more than 256 pixels is larger than a cell of an 8K display
// (7680 x 4320) holding 80 x 24 cells (96 x 180).
constexpr int kCellPixelsMax = 256;
// The largest scale: 7200 x 4000 pixels, the largest frame an 8K display
// holds. It bounds what one frame costs whatever the terminal says.
constexpr int kScaleMax = 10;

struct PixelArea {
    int columns, rows;
    int cell_width, cell_height;
    int image_width_limit = 0, image_height_limit = 0;
};

// Where the frame stands: its terminal pixels across per pixel (0 when the
// frame does not fit even once), the cell of its top left corner (0-based)
// and how far into that cell it starts, and its height in terminal pixels.
struct PixelLayout {
    int scale;
    int column, row;
    int x_offset, y_offset;
    int height = 0;
};

PixelLayout layout_frame(PixelProtocol protocol, PixelAspect aspect, const PixelArea& area);

// A band of the scaled frame, in terminal pixel rows from its top.
struct Strip {
    int top, lines;
};

// The sixel strips that carry the rows in `rows` at `layout` for cells
// `cell_height` pixels tall, top to bottom, none taller than `lines_limit`
// (0: no limit); returns how many (at most kSixelStripsMax).
constexpr int kSixelStripsMax = 2 * pc::kRows;
int sixel_strips(render::RowMask rows, const PixelLayout& layout, int cell_height, int lines_limit,
                 Strip* out);

class PixelEncoder {
  public:
    PixelEncoder();

    void set_protocol(PixelProtocol protocol);
    // Takes effect with the next set_area.
    void set_aspect(PixelAspect aspect) { aspect_ = aspect; }
    // DEC mode 2026: the terminal shows a frame only once it is complete.
    void set_synchronized_output(bool on) { synchronized_ = on; }
    // The terminal's size; false when the frame does not fit in it.
    bool set_area(const PixelArea& area);
    const PixelLayout& layout() const { return layout_; }

    // The next frame clears the terminal and sends every row.
    void repaint();
    // The next frame rings the terminal's bell, even if nothing else changed.
    void ring_bell() { bell_ = true; }

    // The bytes from the last frame to frame `frame` of `vga`; empty when
    // nothing changed.
    const std::string& encode(const pc::Vga& vga, uint64_t frame);

    // The bytes that remove every image this encoder showed; the next frame
    // repaints.
    const std::string& encode_clear();

  private:
    void move_to(int column, int row);

    PixelProtocol protocol_ = PixelProtocol::kitty;
    PixelAspect aspect_ = PixelAspect::four_by_three;
    bool synchronized_ = false;
    bool repaint_ = true;
    bool bell_ = false;
    PixelArea area_ = {};
    PixelLayout layout_ = {};
    render::Renderer renderer_;
    Reserved<uint32_t> pixels_;
    KittyEncoder kitty_;
    SixelEncoder sixel_;
    std::string out_;
};

}  // namespace term
