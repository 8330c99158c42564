// RGBA8 pictures in and out of PNG files. Pixels in memory are bottom-up
// rows as GL reads them; the files are top-down as every viewer expects.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fxframes {

struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;  // width * height * 4, rows bottom-up
};

bool WritePng(const std::string& path, const Picture& picture);
// Empty when the file is missing or not a PNG; `error` says which.
std::optional<Picture> ReadPng(const std::string& path, std::string* error);

}  // namespace fxframes
