/*
 * Converts between 0xFFRRGGBB pixels in memory and PNG data through libpng's simplified API, with
 * a packed buffer of three bytes per pixel in between. Encoding drops the top byte of each pixel
 * and reading sets it to 0xFF. Both directions return false with libpng's message on failure.
 */
#include "platform/render/png.h"

#include <png.h>

namespace render {

bool encode_png(const uint32_t* pixels, int width, int height, std::vector<uint8_t>& png,
                std::string& error) {
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
        rgb[i * 3] = static_cast<uint8_t>(pixels[i] >> 16);
        rgb[i * 3 + 1] = static_cast<uint8_t>(pixels[i] >> 8);
        rgb[i * 3 + 2] = static_cast<uint8_t>(pixels[i]);
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    // The first call measures, the second writes.
    png_alloc_size_t size = 0;
    bool encoded = png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr);
    if (encoded) {
        png.resize(size);
        encoded = png_image_write_to_memory(&image, png.data(), &size, 0, rgb.data(), 0, nullptr);
        // The call stores the number of bytes written in size, so the vector ends exactly there.
        png.resize(size);
    }
    if (!encoded) {
        error = image.message;
        png_image_free(&image);
    }
    return encoded;
}

bool read_png(const std::string& path, std::vector<uint32_t>& pixels, int& width, int& height,
              std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        error = image.message;
        return false;
    }
    // Set between the two read calls: libpng converts to this format, and PNG_IMAGE_SIZE takes its
    // three bytes per pixel from it.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) {
        error = image.message;
        png_image_free(&image);
        return false;
    }
    // The caller's pixels and size are touched only from here on, so a failed read leaves them as
    // they were.
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    pixels.resize(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = 0xFF000000u | uint32_t{rgb[i * 3]} << 16 | uint32_t{rgb[i * 3 + 1]} << 8 |
                    rgb[i * 3 + 2];
    }
    return true;
}

}  // namespace render
