// A clip made in code, so the renderer has something to show on a machine
// with no media at all: a person-like figure with soft alpha edges walking
// from the left of a transparent frame to the right, swinging its arms,
// raising them halfway across to wave, then walking on. Keyed by alpha, as
// the effect prefers.
//
// A pure function of time and frame size: the same call gives the same
// bytes on every machine. The walk repeats every kDemoClipSeconds, so any
// time is valid.
#pragma once

#include <cstdint>

#include "harness/media/Image.h"

namespace media {

constexpr double kDemoClipSeconds = 4.0;
constexpr uint32_t kDemoClipWidth = 640;
constexpr uint32_t kDemoClipHeight = 360;
constexpr int kDemoClipFps = 30;

// Draws the frame at `seconds` into `frame` (its size is kept; any size
// works, the figure scales with the height). Straight alpha, rows top-down,
// transparent black around the figure.
void RenderDemoFrame(double seconds, Image& frame);

}  // namespace media
