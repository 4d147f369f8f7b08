// PNG files of rendered frames, for screenshots and reference pictures.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace render {

// Writes width x height pixels of 0xFFRRGGBB as an 8-bit RGB PNG. False, with
// the reason in `error`, when the file cannot be written.
bool write_png(const std::string& path, const uint32_t* pixels, int width, int height,
               std::string& error);

// Reads a PNG into pixels of 0xFFRRGGBB (any colour type; alpha is dropped).
bool read_png(const std::string& path, std::vector<uint32_t>& pixels, int& width, int& height,
              std::string& error);

}  // namespace render
