/*
 * Loads and saves PNG files and works on the packed RGBA bytes between the two. Loaded pixels hold
 * straight alpha, so Premultiply has to run before CompositeOver, which adds the colour as it
 * stands, and Unpremultiply before SavePng when the pixels are premultiplied. No function records
 * which kind an image holds: a second Premultiply darkens it again.
 */
#include "harness/media/Image.h"

#include <algorithm>
#include <cstring>

#include "harness/media/MediaError.h"

// The stb implementations stay private to this file, so another part of the
// program that includes stb itself links without clashes.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#define STB_IMAGE_RESIZE_STATIC
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb/stb_image_resize.h>
#pragma GCC diagnostic pop

namespace media {

Image LoadPng(const std::string& path) {
    int width = 0, height = 0, channels = 0;
    // The 4 makes stb expand any file to RGBA, so the copy below can count on four bytes a pixel;
    // `channels` only receives the file's own count.
    stbi_uc* data = stbi_load(path.c_str(), &width, &height, &channels, 4);
    if (!data) {
        throw Error("cannot decode " + path + " as PNG: " + stbi_failure_reason());
    }
    Image image(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    std::memcpy(image.pixels.data(), data, image.ByteSize());
    stbi_image_free(data);
    return image;
}

void SavePng(const Image& image, const std::string& path) {
    if (!stbi_write_png(path.c_str(), static_cast<int>(image.width),
                        static_cast<int>(image.height), 4, image.pixels.data(),
                        static_cast<int>(image.width * 4))) {
        throw Error("cannot write " + path);
    }
}

// Adding 127 rounds the division: colour 200 at alpha 128 gives (25600 + 127) / 255 = 100. Alpha 0
// turns any colour to 0, which Unpremultiply cannot bring back.
void Premultiply(Image& image) {
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
        const unsigned a = image.pixels[i + 3];
        if (a == 255) continue;
        for (size_t c = 0; c < 3; ++c) {
            image.pixels[i + c] = static_cast<uint8_t>((image.pixels[i + c] * a + 127) / 255);
        }
    }
}

// Adding a / 2 rounds: colour 100 at alpha 128 gives (25500 + 64) / 128 = 199. Alpha 0 yields
// black instead of a division by zero.
void Unpremultiply(Image& image) {
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
        const unsigned a = image.pixels[i + 3];
        if (a == 255) continue;
        for (size_t c = 0; c < 3; ++c) {
            // A plug-in may write colour above alpha; that clamps to white.
            const unsigned straight = a == 0 ? 0 : (image.pixels[i + c] * 255u + a / 2) / a;
            image.pixels[i + c] = static_cast<uint8_t>(std::min(straight, 255u));
        }
    }
}

void CompositeOver(Image& image, Colour background) {
    const unsigned bg[3] = {background.r, background.g, background.b};
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
        const unsigned a = image.pixels[i + 3];
        for (size_t c = 0; c < 3; ++c) {
            // Colour 100 at alpha 128 over 255 gives 100 + 127 = 227. Colour above alpha can push
            // the sum past 255, so it is clamped before the cast, which would wrap.
            const unsigned v = image.pixels[i + c] + (bg[c] * (255 - a) + 127) / 255;
            image.pixels[i + c] = static_cast<uint8_t>(std::min(v, 255u));
        }
        image.pixels[i + 3] = 255;
    }
}

void FlipRows(Image& image) {
    const size_t stride = size_t(image.width) * 4;
    // Each step swaps two rows, so going past half the height would undo the flip. The middle row
    // of an odd height stays put.
    for (uint32_t top = 0; top < image.height / 2; ++top) {
        const size_t bottom = image.height - 1 - top;
        std::swap_ranges(image.pixels.begin() + top * stride,
                         image.pixels.begin() + (top + 1) * stride,
                         image.pixels.begin() + bottom * stride);
    }
}

Image Resize(const Image& image, uint32_t width, uint32_t height, bool premultiplied) {
    if (width == image.width && height == image.height) return image;
    Image out(width, height);
    const int flags = premultiplied ? STBIR_FLAG_ALPHA_PREMULTIPLIED : 0;
    // Strides of 0 mean packed rows; 4, 3 means four channels with alpha at index 3. The linear
    // colour space filters the bytes without any sRGB conversion.
    if (!stbir_resize_uint8_generic(image.pixels.data(), int(image.width), int(image.height), 0,
                                    out.pixels.data(), int(width), int(height), 0, 4, 3, flags,
                                    STBIR_EDGE_CLAMP, STBIR_FILTER_DEFAULT, STBIR_COLORSPACE_LINEAR,
                                    nullptr)) {
        throw Error("cannot resize an image to " + std::to_string(width) + "x" +
                    std::to_string(height));
    }
    return out;
}

}  // namespace media
