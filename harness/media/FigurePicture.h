// A plug-in's input where a real picture is wanted without any file
// (fxbench measures with it, fxframes renders it): a standing figure with
// soft edges on a transparent background, premultiplied RGBA8 as hosts hand
// frames over. The figure's alpha is what Ghostweave keys on by default, so
// the mask, physics and reveal passes all see a real edge; its shirt stripes
// and shading give the smear and luma paths something other than a flat
// colour.
#pragma once

#include <cstdint>
#include <vector>

namespace media {

// width x height pixels, rows bottom-up as GL stores them. The figure is
// scaled to the height and centred, so every size shows the same picture;
// `shift` moves it sideways, in picture heights.
std::vector<uint8_t> MakeFigurePicture(uint32_t width, uint32_t height, float shift = 0.0f);

// The figure swaying from side to side, one picture per frame of a loop of
// kSwayFrames: a body in motion, which sheds debris.
constexpr int kSwayFrames = 12;
std::vector<uint8_t> MakeSwayingFigurePicture(uint32_t width, uint32_t height, int frame);

}  // namespace media
