// BinaryText: the cells as the adapter holds them, character then attribute,
// row after row, with nothing before them. The width is SAUCE's (its file
// type is half of it); without a record it is 80.
#include "platform/art/formats.h"

namespace art {

Picture read_binary_text(const std::vector<uint8_t>& bytes, int columns, PageLimit limit) {
    check_page(columns, 0, limit);
    Picture picture;
    picture.columns = columns;
    const size_t row_bytes = static_cast<size_t>(columns) * 2;
    if (bytes.size() % row_bytes != 0) {
        const int cells = static_cast<int>(bytes.size() / 2);
        throw FormatError{"the last row is not whole: it ends after " +
                              std::to_string(bytes.size() % row_bytes) + " of its " +
                              std::to_string(row_bytes) + " bytes",
                          cells / columns + 1, cells % columns + 1};
    }
    picture.rows = static_cast<int>(bytes.size() / row_bytes);
    check_page(columns, picture.rows, limit);
    picture.cells = bytes;
    return picture;
}

std::vector<uint8_t> write_binary_text(const Picture& picture) {
    if (picture.columns % 2 != 0 || picture.columns > 510) {
        throw FormatError{"BinaryText holds an even width of at most 510 columns"};
    }
    return picture.cells;
}

}  // namespace art
