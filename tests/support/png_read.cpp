/*
 * Decodes a PNG file through libpng's simplified interface to 8-bit RGB and packs it into one word
 * per pixel; on failure picture is left unchanged.
 */
#include "png_read.h"

#include <png.h>

bool read_png(const std::string& path, png_picture& picture) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    picture.width = int(image.width);
    picture.height = int(image.height);
    picture.rgb.resize(size_t(picture.width) * size_t(picture.height));
    // Rows follow without padding (row stride 0 above), so bytes 12 34 56 hex become 0x123456.
    for (size_t i = 0; i < picture.rgb.size(); ++i)
        picture.rgb[i] = uint32_t(bytes[3 * i]) << 16 | uint32_t(bytes[3 * i + 1]) << 8 |
                         bytes[3 * i + 2];
    return true;
}
