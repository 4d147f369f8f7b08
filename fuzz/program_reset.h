// What the whole-program fuzz targets share. The program, its headless host
// and the link are one shared library; before each input that library's
// writable memory (every global of the program, the machine, the host and the
// link) is put back as it was before the first, so that each input meets a
// freshly started program.
#pragma once
#include <string>

namespace fuzz {

// Call first thing for every input.
void reset_program();

// A run's directory, with a font in it: code n is n in every row.
const std::string& run_directory();

}  // namespace fuzz
