// The three full-screen pictures built into the program, and the copy that puts
// one of them on the screen.
#pragma once
#include <cstdint>

// 100 rows of 80 cells, each the character code then the attribute; only the
// first 25 rows are ever shown.
struct StoredPicture {
    uint8_t bytes[16000];
};
extern const StoredPicture TitleScreen, FormScreen, SavedScreen;

// One block copy of the first 4000 bytes (rows 1-25) to the text page; nothing
// else changes.
void show_image(const StoredPicture& picture);
