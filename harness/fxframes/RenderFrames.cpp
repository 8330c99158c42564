/*
 * Plays the fixture's frames through one plug-in instance and saves the first run of them as PNG
 * files. RenderFrames makes the context, library, target, input texture and instance in that
 * order, sets the parameters, then for each frame uploads the picture, sends time and beat,
 * clears, processes and reads back. A refused call or an exception ends the run with 1, leaving
 * the frames saved so far in place.
 */
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include "harness/Error.h"
#include "harness/GLContext.h"
#include "harness/HostFramebuffer.h"
#include "harness/Instance.h"
#include "harness/PluginLibrary.h"
#include "harness/Texture.h"
#include "harness/fxframes/Commands.h"
#include "harness/fxframes/Fixture.h"
#include "harness/media/Image.h"

namespace fxframes {

namespace {

std::optional<uint32_t> ParameterIndex(const harness::PluginLibrary& library, const char* name) {
    const uint32_t count = library.NumParameters().value_or(0);
    for (uint32_t i = 0; i < count; ++i) {
        if (library.ParameterName(i) == name) return i;
    }
    return std::nullopt;
}

// Two digits give names of 12 characters, such as frame-07.png, which is the length CompareFrames
// looks for; frame 100 would make 13 and be passed over there.
std::string FramePath(const std::string& folder, int frame) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%02d.png", frame);
    return folder + "/" + name;
}

}  // namespace

int RenderFrames(const std::string& pluginPath, const std::string& outputFolder,
                 double minimumSeconds) {
    // The plug-in reads the switch once, at its first frame; without it the
    // effect runs on the wall clock and no two runs agree.
    if (!std::getenv("FX_DEMO_CLOCK")) {
        std::fprintf(stderr,
                     "fxframes: FX_DEMO_CLOCK is not set; frames would follow the wall clock\n");
        return 1;
    }
    const Fixture& fixture = TheFixture();
    try {
        // Declared first so that it is destroyed last: the instance, texture, target and library
        // go before it on every way out of this block, early returns and exceptions included.
        auto context = harness::GLContext::Create();
        std::printf("GL %s on %s\n", context->VersionString().c_str(),
                    context->RendererString().c_str());
        harness::PluginLibrary library(pluginPath);
        library.InstallLogCallback();
        if (!library.Initialise()) {
            std::fprintf(stderr, "fxframes: the plug-in failed to initialise (code 34)\n");
            return 1;
        }
        harness::HostFramebuffer target(fixture.width, fixture.height);
        harness::Texture input =
            harness::Texture::FromRGBA8(fixture.width, fixture.height, nullptr);
        harness::Instance instance(library, target.Viewport());
        // A missing name stops the run, since a default in its place could give other pictures.
        for (const ParameterSetting& setting : fixture.parameters) {
            const std::optional<uint32_t> index = ParameterIndex(library, setting.name);
            if (!index) {
                std::fprintf(stderr, "fxframes: the plug-in has no parameter %s\n", setting.name);
                return 1;
            }
            if (!instance.SetParameter(*index, setting.value)) {
                std::fprintf(stderr, "fxframes: setting %s to %g failed\n", setting.name,
                             static_cast<double>(setting.value));
                return 1;
            }
        }
        const auto start = std::chrono::steady_clock::now();
        const auto elapsed = [&] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };
        int frame = 0;
        // With minimumSeconds at 0 the time test is false at once and exactly frameCount frames
        // run; a larger value can add frames but never cuts the first frameCount short.
        for (; frame < fixture.frameCount || elapsed() < minimumSeconds; ++frame) {
            // Past the fixture the scene repeats while the host's clock runs on.
            input.UploadRGBA8(fixture.InputPicture(frame % fixture.frameCount).data());
            // Time and phase use the unwrapped frame number: with 8 fixture frames, frame 9 shows
            // picture 1 at 10 + 9/30 = 10.3 s, where 20.6 beats give a bar phase of 0.15.
            if (!instance.SetTime(fixture.HostTime(frame)) ||
                !instance.SetBeatInfo(fixture.bpm, fixture.BarPhase(frame))) {
                std::fprintf(stderr, "fxframes: frame %d: time or beat refused\n", frame);
                return 1;
            }
            target.Clear(0.0f, 0.0f, 0.0f, 0.0f);
            if (!instance.ProcessFrame(target, {&input})) {
                std::fprintf(stderr, "fxframes: frame %d: the process call failed\n", frame);
                return 1;
            }
            if (frame >= fixture.frameCount) continue;
            // Read back bottom-up, as GL stores rows; the file is top-down.
            media::Image picture(fixture.width, fixture.height);
            picture.pixels = target.ReadRGBA8();
            media::FlipRows(picture);
            media::SavePng(picture, FramePath(outputFolder, frame));
        }
        std::printf("%d frames of %ux%u in %s\n", fixture.frameCount, fixture.width,
                    fixture.height, outputFolder.c_str());
        if (frame > fixture.frameCount)
            std::printf("%d frames rendered in %.1f s\n", frame, elapsed());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fxframes: %s\n", e.what());
        return 1;
    }
}

}  // namespace fxframes
