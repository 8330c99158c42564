/*
 * Writes and reads RGBA8 PNG files through copies of stb private to this file, with both flip
 * flags set so that row 0 in memory is the bottom row and a written picture reads back the same
 * way up.
 */
#include "harness/fxframes/Png.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

namespace fxframes {

bool WritePng(const std::string& path, const Picture& picture) {
    stbi_flip_vertically_on_write(1);
    return stbi_write_png(path.c_str(), static_cast<int>(picture.width),
                          static_cast<int>(picture.height), 4, picture.pixels.data(),
                          static_cast<int>(picture.width) * 4) != 0;
}

std::optional<Picture> ReadPng(const std::string& path, std::string* error) {
    stbi_set_flip_vertically_on_load(1);
    int width = 0;
    int height = 0;
    int channels = 0;
    // The last argument asks for RGBA whatever the file holds; `channels` gets the file's own
    // count, so the size below uses 4.
    stbi_uc* data = stbi_load(path.c_str(), &width, &height, &channels, 4);
    if (!data) {
        if (error) *error = stbi_failure_reason();
        return std::nullopt;
    }
    Picture picture;
    picture.width = static_cast<uint32_t>(width);
    picture.height = static_cast<uint32_t>(height);
    picture.pixels.assign(data, data + static_cast<size_t>(width) * height * 4);
    stbi_image_free(data);
    return picture;
}

}  // namespace fxframes
