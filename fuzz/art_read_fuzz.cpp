// Reads any bytes as XBin, BinaryText and ANSI, and checks what a reader may
// never do: give a page whose size is not its rows and columns, or one that
// does not come back from being written and read again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/art/art.h"

namespace {

void check(art::Format format, const std::vector<uint8_t>& bytes) {
    art::Picture picture;
    try {
        picture = art::read(format, bytes).picture;
    } catch (const art::FormatError&) {
        return;
    }
    if (picture.cells.size() != static_cast<size_t>(picture.columns) * picture.rows * 2) {
        std::abort();
    }
    if (picture.columns == 0) return;
    std::vector<std::string> notes;
    const art::Picture again = art::read(format, art::write(format, picture, {}, notes)).picture;
    if (again.rows != picture.rows || again.columns != picture.columns) std::abort();
    // ANSI writes its control characters as look-alikes, which the notes name.
    if (notes.empty() && again.cells != picture.cells) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    for (const art::Format format :
         {art::Format::xbin, art::Format::binary_text, art::Format::ansi}) {
        check(format, bytes);
    }
    return 0;
}
