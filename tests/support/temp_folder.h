// A fresh folder under the system's temporary folder, removed with everything
// in it when it goes; for tests and benchmarks.
#pragma once
#include <filesystem>
#include <string>

namespace test_support {

class TempFolder {
  public:
    // The folder's name starts with "zarnreq-" and `purpose`.
    explicit TempFolder(const std::string& purpose = "test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    void write_file(const std::string& name, const std::string& bytes) const;
    std::string read_file(const std::string& name) const;
    // A copy of the built broadway.fnt in the folder.
    void copy_font() const;

    std::filesystem::path directory;
};

}  // namespace test_support
