// Showing a stored picture. The pictures themselves are generated at build time
// from the sources in screen/pictures/.
#include "screen/pictures.h"

#include <cstring>

#include "platform/video.h"

// Only rows 1-25 are ever shown; they are exactly one text page.
void show_image(const StoredPicture& picture) {
    std::memcpy(text_page(), picture.bytes, sizeof(ScreenImage));
}
