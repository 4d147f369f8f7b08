// The terminal session of `zarnreq`: the controlling terminal in raw mode on
// its alternate screen for the whole run, restored on every way out.
#pragma once
#include <cstdint>

#include "platform/link/charset.h"
#include "platform/link/pixel_frame.h"

namespace term {

// How frames are shown: the adapter's pixels as kitty graphics or sixels
// where the terminal says it can show them (automatic) or as told, otherwise
// text cells.
enum class PixelChoice : uint8_t { automatic, kitty, sixel, off };

// Opens the controlling terminal and takes it over, pixel frames shown at
// `aspect`, glyphs in the charset `charset` chooses; false when the process
// has none.
bool start_session(PixelChoice pixels, PixelAspect aspect, CharsetChoice charset);

}  // namespace term
