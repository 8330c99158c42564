#include "harness/fxframes/Fixture.h"

#include <cmath>
#include <cstring>

#include "harness/media/FigurePicture.h"

namespace fxframes {

namespace {
// Not zero: a host clock that starts at zero is a special case of its own
// (the first delta), which the plug-in's own tests cover.
constexpr double kFirstHostTime = 10.0;
constexpr double kFrameStep = 1.0 / 30.0;
// The figure walks across this many pixels of a wider picture.
constexpr uint32_t kWalkPixels = 16;
}  // namespace

double Fixture::HostTime(int frame) const {
    return kFirstHostTime + kFrameStep * frame;
}

float Fixture::BarPhase(int frame) const {
    const double beats = HostTime(frame) * bpm / 60.0;
    return static_cast<float>(std::fmod(beats / 4.0, 1.0));
}

std::vector<uint8_t> Fixture::InputPicture(int frame) const {
    const uint32_t wide = width + kWalkPixels;
    const std::vector<uint8_t> scene = media::MakeFigurePicture(wide, height);
    // The window slides left over the scene, so the figure moves right.
    const uint32_t offset = kWalkPixels - static_cast<uint32_t>(frame) % (kWalkPixels + 1);
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    for (uint32_t row = 0; row < height; ++row) {
        std::memcpy(&pixels[static_cast<size_t>(row) * width * 4],
                    &scene[(static_cast<size_t>(row) * wide + offset) * 4],
                    static_cast<size_t>(width) * 4);
    }
    return pixels;
}

const Fixture& TheFixture() {
    static const Fixture fixture{
        96,
        64,
        8,
        120.0f,
        {
            // A fixed size: the automatic choice follows measured frame
            // times, which differ from run to run.
            {"Render_Scale", 1.0f},  // Full
            {"Motion_Mode", 1.0f},   // Motion
            {"Background", 0.35f},
            {"Material", 2.0f},      // Fragment: debris is drawn
        },
    };
    return fixture;
}

}  // namespace fxframes
