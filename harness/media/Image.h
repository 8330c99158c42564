// An RGBA8 image in memory, rows top-down as image files store them. Whether
// the colour is straight or premultiplied by alpha is the holder's to know:
// files and ffmpeg speak straight alpha, an FFGL host speaks premultiplied,
// and the functions below convert between them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace media {

struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;  // width * height * 4 bytes

    Image() = default;
    Image(uint32_t w, uint32_t h) : width(w), height(h), pixels(size_t(w) * h * 4, 0) {}

    size_t ByteSize() const { return size_t(width) * height * 4; }
    uint8_t* Pixel(uint32_t x, uint32_t y) { return &pixels[(size_t(y) * width + x) * 4]; }
    const uint8_t* Pixel(uint32_t x, uint32_t y) const {
        return &pixels[(size_t(y) * width + x) * 4];
    }
};

struct Colour {
    uint8_t r = 0, g = 0, b = 0;
};

// Straight alpha in, straight alpha out (16-bit files are reduced to 8
// bits). Throws media::Error with the decoder's reason.
Image LoadPng(const std::string& path);
// Writes straight alpha. Throws media::Error.
void SavePng(const Image& image, const std::string& path);

// Rounded to nearest, so premultiplying and back changes an opaque pixel
// not at all and any pixel by at most 255 / (2 alpha) steps.
void Premultiply(Image& image);
void Unpremultiply(Image& image);
// Premultiplied colour over an opaque background: alpha becomes 255.
void CompositeOver(Image& premultiplied, Colour background);
// Turns top-down rows bottom-up (GL's order) and back.
void FlipRows(Image& image);
// Resampled with a filter that weights colour by alpha, so no colour
// bleeds in from transparent pixels. `premultiplied` says what the pixels
// hold; the result holds the same kind.
Image Resize(const Image& image, uint32_t width, uint32_t height, bool premultiplied);

}  // namespace media
