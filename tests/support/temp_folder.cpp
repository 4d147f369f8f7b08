/*
 * Makes a uniquely named folder, reads and writes whole files in it byte for byte, and deletes it
 * on destruction.
 */
#include "tests/support/temp_folder.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace test_support {

TempFolder::TempFolder(const std::string& purpose) {
    std::string name =
        (std::filesystem::temp_directory_path() / ("zarnreq-" + purpose + "-XXXXXX")).string();
    // mkdtemp replaces the six X in place, so name holds the real path only after this call.
    if (mkdtemp(name.data()) == nullptr) std::abort();
    directory = name;
}

TempFolder::~TempFolder() {
    // Takes the error that would otherwise be thrown; an exception leaving a destructor ends the
    // process.
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
}

void TempFolder::write_file(const std::string& name, const std::string& bytes) const {
    std::ofstream(directory / name, std::ios::binary) << bytes;
}

std::string TempFolder::read_file(const std::string& name) const {
    // A file that cannot be opened reads as "".
    std::ifstream in(directory / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void TempFolder::copy_font() const {
    std::filesystem::copy_file(ZARNREQ_FONT_FILE, directory / "broadway.fnt",
                               std::filesystem::copy_options::overwrite_existing);
}

}  // namespace test_support
