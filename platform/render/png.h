// PNG files of rendered frames, for screenshots and reference pictures.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace render {

// Width x height pixels of 0xFFRRGGBB as the bytes of an 8-bit RGB PNG file.
// False, with the reason in `error`, when they cannot be encoded.
bool encode_png(const uint32_t* pixels, int width, int height, std::vector<uint8_t>& png,
                std::string& error);

// Reads a PNG into pixels of 0xFFRRGGBB (any colour type; alpha is dropped).
bool read_png(const std::string& path, std::vector<uint32_t>& pixels, int& width, int& height,
              std::string& error);

}  // namespace render
