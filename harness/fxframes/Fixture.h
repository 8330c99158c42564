// The fixed scene fxframes renders: everything a frame depends on (input
// picture, sizes, host times, beat, parameters) written down once, so two
// builds of the same plug-in on different systems get exactly the same
// calls and must give the same pictures.
#pragma once

#include <cstdint>
#include <vector>

namespace fxframes {

struct ParameterSetting {
    const char* name;
    float value;
};

struct Fixture {
    uint32_t width;
    uint32_t height;
    int frameCount;
    float bpm;
    // Settings away from the defaults; everything else keeps its default.
    std::vector<ParameterSetting> parameters;

    // The host's clock for a frame, in seconds.
    double HostTime(int frame) const;
    // The bar phase (0..1) a host at `bpm` in 4/4 reports at that time.
    float BarPhase(int frame) const;
    // Premultiplied RGBA8, rows bottom-up: a soft-edged figure over
    // transparency that walks to the right by a pixel per frame, so the
    // motion and physics passes see it move.
    std::vector<uint8_t> InputPicture(int frame) const;
};

// The scene, small enough to render in seconds on a software renderer.
const Fixture& TheFixture();

}  // namespace fxframes
