// Rows of a frame as a terminal shows them, for the pixel encoders: each
// pixel `scale` terminal pixels wide, the frame's `frame_lines` lines spread
// over `height` terminal pixel rows, each row showing the line under its
// centre (so the adapter's 400 lines over 400 x scale rows are square dots,
// over 540 x scale rows 4:3), of which the band is `lines` rows from row
// `top`.
#pragma once

namespace term {

struct ScaledBand {
    int scale;
    int frame_lines, height;
    int top, lines;

    // The frame's line that terminal pixel row `row` shows.
    constexpr int line(int row) const { return (2 * row + 1) * frame_lines / (2 * height); }
};

}  // namespace term
