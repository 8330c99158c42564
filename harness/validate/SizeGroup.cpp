// Output and input sizes a host can ask for: one pixel, LED strips and
// slices, beyond what the context allows, a viewport inside a larger
// framebuffer, and input textures with padding beyond the picture. A size
// within the context's limits must render; one beyond may be refused with
// the failure code. Neither may crash, leave a GL error or spoil the
// frames after it.
#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "harness/validate/Budget.h"
#include "harness/validate/Groups.h"
#include "harness/validate/Memory.h"

namespace validate {

namespace {

struct Limits {
    uint32_t texture = 0;   // GL_MAX_TEXTURE_SIZE
    uint32_t viewport = 0;  // the smaller of GL_MAX_VIEWPORT_DIMS
};

Limits ContextLimits(Rig& rig) {
    rig.Context();
    GLint texture = 0, viewport[2] = {0, 0};
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    return {uint32_t(texture), uint32_t(std::min(viewport[0], viewport[1]))};
}

int FramesPerCase(const Rig& rig) { return rig.Levels().reduced ? 1 : 1 + rig.Levels().framesPerCase; }

// A host framebuffer bigger than the limits cannot exist; the viewport the
// plug-in is told about can still say so, as a host with a bug would.
CaseResult OutputSize(Rig& rig, uint32_t width, uint32_t height) {
    Problems problems;
    const Limits limits = ContextLimits(rig);
    const bool withinLimits = width >= 1 && height >= 1 && width <= limits.texture &&
                              height <= limits.texture && width <= limits.viewport &&
                              height <= limits.viewport;
    const uint32_t targetWidth = std::clamp<uint32_t>(width, 1, limits.texture);
    const uint32_t targetHeight = std::clamp<uint32_t>(height, 1, limits.texture);
    Scene scene(rig, targetWidth, targetHeight);
    const FFGLViewport viewport{0, 0, width, height};
    const uint64_t peakBefore = PeakResidentBytes();
    const auto started = std::chrono::steady_clock::now();
    bool rendered = false;
    {
        auto instance = rig.Instantiate(problems, viewport, withinLimits);
        if (instance) {
            const HostClock clock = HostClock::At(0.0);
            CheckCall(problems, "set time", [&] { instance->SetTime(clock.seconds); });
            scene.target.Clear(0, 0, 0, 0);
            glViewport(0, 0, GLsizei(std::min(width, limits.viewport)),
                       GLsizei(std::min(height, limits.viewport)));
            CheckCall(problems, "frame", [&] {
                rendered = instance->Process(scene.inputs.Pointers(), scene.target.Fbo());
            });
            if (rendered) {
                CheckPremultiplied(problems, "frame", Rig::Read(scene.target));
            } else if (withinLimits) {
                problems.Add("the frame answered failure at a size within the limits");
            }
            // The same instance at an ordinary size afterwards, as a host
            // that got a failure would try.
            Scene normal(rig, kFrameWidth, kFrameHeight);
            CheckCall(problems, "resize to " + std::to_string(kFrameWidth) + "x" + std::to_string(kFrameHeight),
                      [&] { instance->Resize(normal.Viewport()); });
            rig.CheckedFrame(problems, *instance, normal, kFrameSeconds, "the next frame at a normal size");
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The kernel's peak lags its per-thread counters and can read a little
    // lower than it did before the case: no growth, not a wrapped number.
    const uint64_t peakAfter = PeakResidentBytes();
    const double peakGrowthMB =
        double(peakAfter > peakBefore ? peakAfter - peakBefore : 0) / (1024.0 * 1024.0);
    char detail[128];
    std::snprintf(detail, sizeof detail, "%s in %.2f s, peak memory +%.0f MB",
                  rendered ? "rendered" : "refused", seconds, peakGrowthMB);
    if (!problems.Empty()) problems.Add(detail);
    return Outcome(problems, detail);
}

// The framebuffer is larger than the viewport; around the viewport the
// host's own picture must survive, and inside it the plug-in must cover
// every pixel.
CaseResult ViewportInsideFramebuffer(Rig& rig) {
    Problems problems;
    constexpr float kSentinel[4] = {1.0f, 0.0f, 1.0f, 1.0f};
    const FFGLViewport viewport{16, 8, kFrameWidth, 48};
    Scene scene(rig, viewport.width, viewport.height);
    harness::HostFramebuffer target(viewport.width + 32, viewport.height + 24);
    auto instance = rig.Instantiate(problems, viewport);
    if (!instance) return Outcome(problems);
    for (int i = 0; i < FramesPerCase(rig); ++i) {
        instance->SetTime(i * kFrameSeconds);
        target.Clear(kSentinel[0], kSentinel[1], kSentinel[2], kSentinel[3]);
        glViewport(GLint(viewport.x), GLint(viewport.y), GLsizei(viewport.width), GLsizei(viewport.height));
        bool ok = false;
        const std::string what = "frame " + std::to_string(i + 1);
        CheckCall(problems, what, [&] { ok = instance->Process(scene.inputs.Pointers(), target.Fbo()); });
        if (!ok) {
            problems.Add(what + " answered failure");
            break;
        }
        const Picture picture = Rig::Read(target);
        size_t overwritten = 0, leftInside = 0;
        for (uint32_t y = 0; y < picture.height; ++y) {
            for (uint32_t x = 0; x < picture.width; ++x) {
                const float* p = picture.At(x, y);
                const bool sentinel = p[0] == kSentinel[0] && p[1] == kSentinel[1] &&
                                      p[2] == kSentinel[2] && p[3] == kSentinel[3];
                const bool inside = x >= viewport.x && x < viewport.x + viewport.width &&
                                    y >= viewport.y && y < viewport.y + viewport.height;
                if (inside && sentinel) ++leftInside;
                if (!inside && !sentinel) ++overwritten;
            }
        }
        if (overwritten) problems.Add(what + ": " + std::to_string(overwritten) + " pixels outside the viewport overwritten");
        if (leftInside) problems.Add(what + ": " + std::to_string(leftInside) + " pixels inside the viewport not drawn");
    }
    return Outcome(problems);
}

// The picture in the corner of a larger texture, the rest filled with a
// colour the picture never has; the output must equal the one from the
// same picture without padding.
CaseResult PaddedInput(Rig& rig, uint32_t width, uint32_t height, const std::string& passDetail) {
    Problems problems;
    if (rig.InputCount() == 0) return {Verdict::kInfo, "the plug-in takes no input"};
    const std::string notCompared =
        "not compared: the output does not repeat, so padded and unpadded runs cannot be told apart";
    if (!rig.OutputRepeats()) return {Verdict::kInfo, notCompared};
    constexpr uint32_t kPadding = 16;
    const uint32_t hardwareWidth = width + kPadding, hardwareHeight = height + kPadding;
    const std::vector<uint8_t> picture = Scene::PicturePixels(width, height);
    std::vector<uint8_t> padded(size_t(hardwareWidth) * hardwareHeight * 4);
    for (size_t i = 0; i < padded.size(); i += 4) {
        padded[i] = 0;
        padded[i + 1] = 255;
        padded[i + 2] = 0;
        padded[i + 3] = 255;
    }
    for (uint32_t y = 0; y < height; ++y) {
        std::copy_n(&picture[size_t(y) * width * 4], width * 4, &padded[size_t(y) * hardwareWidth * 4]);
    }
    harness::Texture paddedTexture = harness::Texture::FromRGBA8(hardwareWidth, hardwareHeight, padded.data());
    FFGLTexture record = paddedTexture.Record();
    record.width = width;
    record.height = height;
    const Inputs paddedInputs(rig.InputCount(), record);

    Scene plain(rig, width, height);
    const int frames = FramesPerCase(rig);
    auto reference = rig.Instantiate(problems, plain.Viewport());
    auto instance = rig.Instantiate(problems, plain.Viewport());
    if (!reference || !instance) return Outcome(problems);
    harness::HostFramebuffer target(width, height);
    Problems differences;
    for (int i = 0; i < frames; ++i) {
        const std::string what = "frame " + std::to_string(i + 1);
        const HostClock clock = HostClock::At(i * kFrameSeconds);
        const auto expected = rig.CheckedFrame(problems, *reference, plain, clock, "unpadded " + what);
        if (!rig.Frame(problems, *instance, target, paddedInputs, clock, "padded " + what)) {
            problems.Add("padded " + what + " answered failure");
            break;
        }
        if (!expected) break;
        const ImageDifference d = Compare(Rig::Read(target), *expected, 2.0f / 255.0f);
        if (d.pixels > 0) differences.Add("padded " + what + " differs from the unpadded one: " + Describe(d));
    }
    reference.reset();
    instance.reset();
    return Compared(rig, problems, differences, notCompared, passDetail);
}

}  // namespace

std::vector<Case> SizeCases(Rig& rig) {
    const Limits limits = ContextLimits(rig);
    struct Size {
        uint32_t width, height;
        int runsFrom;
    };
    std::vector<Size> sizes = {{1, 1, 1}, {24, 1080, 1}, {1, 100000, 1}, {limits.texture + 1, 1, 1}, {0, 0, 1}};
    if (rig.Levels().level >= kMoreSizesLevel) {
        for (const auto& [w, h] : {std::pair<uint32_t, uint32_t>{2, 2}, {7, 3}, {17, 400}, {100, 4000}, {64, 1080}, {640, 360}}) {
            sizes.push_back({w, h, kMoreSizesLevel});
        }
    }
    if (rig.Levels().largeSizes) {
        for (const auto& [w, h] : {std::pair<uint32_t, uint32_t>{1920, 1080}, {limits.texture, 1}, {1, limits.texture},
                                   {3840, 2160}, {limits.texture + 1, limits.texture + 1}}) {
            sizes.push_back({w, h, kLargeSizesLevel});
        }
    }
    std::vector<Case> cases;
    for (const Size& size : sizes) {
        const uint32_t width = size.width, height = size.height, w = width, h = height;
        // A frame at the size as far as a framebuffer can have it, and one
        // at the standard size after it.
        Case c = Costing({"output " + std::to_string(width) + "x" + std::to_string(height),
                          [width, height](Rig& r) { return OutputSize(r, width, height); }},
                         FramesAt(std::clamp<uint32_t>(w, 1, limits.texture), std::clamp<uint32_t>(h, 1, limits.texture)) + 1);
        c.runsFrom = size.runsFrom;
        // No host can hand over a framebuffer beyond the context's limits.
        const bool possible = w >= 1 && h >= 1 && w <= limits.texture && h <= limits.texture &&
                              w <= limits.viewport && h <= limits.viewport;
        cases.push_back(possible ? c : Robustness(c));
    }
    cases.push_back(Costing({"viewport inside a larger framebuffer", &ViewportInsideFramebuffer},
                            FramesAt(kFrameWidth, 48, FramesPerCase(rig))));
    // Plug-ins that scale the input on the way (analysis grids, reduced
    // render sizes) reach the padding only at some sizes; a slow plug-in's
    // larger size is a quarter as wide and high.
    const bool reduced = rig.Levels().reduced;
    for (const auto& [w, h] : {std::pair<uint32_t, uint32_t>{kFrameWidth, kFrameHeight}, {640, 360}}) {
        const bool smaller = reduced && w > kFrameWidth;
        const uint32_t width = smaller ? w / 4 : w, height = smaller ? h / 4 : h;
        const std::string passDetail = smaller ? "scaled: " + std::to_string(width) + "x" + std::to_string(height) +
                                                     " instead of " + std::to_string(w) + "x" + std::to_string(h)
                                               : "";
        // The padded instance and its unpadded reference.
        cases.push_back(Costing({"input with padding beyond the picture, " + std::to_string(width) + "x" +
                                     std::to_string(height),
                                 [width, height, passDetail](Rig& r) { return PaddedInput(r, width, height, passDetail); }},
                                FramesAt(width, height, 2 * FramesPerCase(rig)) + rig.RecheckFrames(),
                                {rig.RepeatsWork()}));
    }
    return Advised(std::move(cases),
                   {{"viewport inside", 0, "draw the whole viewport and nothing outside it"},
                    {"input with padding", 0, "sample inputs only up to width/hardwareWidth and height/hardwareHeight"},
                    {"", 0, "render every size within the context's limits; refuse larger ones with FF_FAIL"}});
}

}  // namespace validate
