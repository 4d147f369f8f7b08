// A fresh directory for a run of the program, with a copy of the built
// "broadway.fnt" or without one.
#pragma once
#include <unistd.h>

#include <filesystem>
#include <string>

inline std::filesystem::path make_run_directory(bool with_font) {
    std::string name = (std::filesystem::temp_directory_path() / "zarnreq-term-XXXXXX").string();
    const std::filesystem::path directory = mkdtemp(name.data());
    if (with_font) std::filesystem::copy_file(ZARNREQ_FONT_FILE, directory / "broadway.fnt");
    return directory;
}
