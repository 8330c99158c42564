// fxrun render --sweep NAME=V1,V2,...: the clip through a fresh instance
// once per value, a few frames of each as one labelled row of a single
// contact sheet, so values can be compared side by side.
#include <GL/glew.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "harness/Error.h"
#include "harness/HostFramebuffer.h"
#include "harness/Instance.h"
#include "harness/Texture.h"
#include "harness/fxrun/Command.h"
#include "harness/fxrun/ParameterSettings.h"
#include "harness/fxrun/PluginSession.h"
#include "harness/fxrun/RenderInput.h"
#include "harness/fxrun/RenderOptions.h"
#include "harness/media/ContactSheet.h"
#include "harness/media/MediaError.h"
#include "harness/media/PendingFiles.h"

namespace fxrun {

int RunSweep(const RenderOptions& options, const std::string& pluginPath) {
    if (!options.overwrite && media::PathExists(options.contactSheet)) {
        throw CommandError(kExitOutputExists,
                           options.contactSheet + " exists (--overwrite replaces it)");
    }
    const InputClip clip = OpenInput(options);
    const RenderPlan plan = MakePlan(options, clip);
    if (plan.frames < 0) {
        throw CommandError(kExitUsage, "--sweep needs a known length: give --frames or --duration");
    }
    // The renders follow the clock we send, so every row sees the same frames.
    setenv("FX_DEMO_CLOCK", "1", 1);
    PluginSession session(pluginPath, GLNeed::kRequired);
    harness::PluginLibrary& library = session.Library();
    const harness::PluginDescription description = library.Describe();
    // Every value is checked before the first frame.
    std::vector<std::vector<ParameterSetting>> rows;
    for (const std::string& value : options.sweepValues) {
        std::vector<std::string> assignments = options.settings;
        assignments.push_back(options.sweepName + "=" + value);
        rows.push_back(ResolveSettings(description, assignments));
    }

    harness::HostFramebuffer target(plan.width, plan.height);
    harness::Texture input = harness::Texture::FromRGBA8(plan.width, plan.height, nullptr);
    media::ContactSheet sheet(plan.width, plan.height, options.background);
    const std::vector<int64_t> picked = media::ContactSheet::EvenlySpaced(plan.frames, options.sheetFrames);
    media::Image frame;
    media::Image rendered(plan.width, plan.height);
    for (size_t row = 0; row < rows.size(); ++row) {
        std::unique_ptr<harness::Instance> instance;
        try {
            instance = std::make_unique<harness::Instance>(library, target.Viewport());
        } catch (const harness::Error& e) {
            throw CommandError(kExitPluginRefused, e.what());
        }
        for (const ParameterSetting& s : rows[row]) {
            const bool ok = s.isText ? instance->SetParameterText(s.index, s.text)
                                     : instance->SetParameter(s.index, s.value);
            if (!ok) throw CommandError(kExitBadParameter, "the plug-in refused --set " + s.assignment);
        }
        sheet.StartRow(options.sweepName + "=" + options.sweepValues[row]);
        std::unique_ptr<FrameSource> source = StartSource(clip, plan);
        size_t next = 0;
        for (int64_t done = 0; done < plan.frames && next < picked.size(); ++done) {
            if (!source->Next(frame)) break;
            media::Premultiply(frame);
            media::FlipRows(frame);
            input.UploadRGBA8(frame.pixels.data());
            const double seconds = plan.start + double(done) * double(plan.fps.den) / double(plan.fps.num);
            const double bars = seconds * options.bpm / 240.0;
            instance->SetTime(seconds);
            instance->SetBeatInfo(options.bpm, static_cast<float>(bars - std::floor(bars)));
            target.Clear(0, 0, 0, 0);
            if (!instance->ProcessFrame(target, {&input})) {
                throw CommandError(kExitPluginRefused, "the plug-in failed to render frame " +
                                                           std::to_string(done) + " of " +
                                                           options.sweepName + "=" +
                                                           options.sweepValues[row]);
            }
            if (picked[next] != done) continue;
            rendered.pixels = target.ReadRGBA8();
            media::FlipRows(rendered);
            sheet.Add(done, seconds, rendered);
            ++next;
        }
        if (!options.quiet) {
            std::fprintf(stderr, "fxrun render: %s=%s done\n", options.sweepName.c_str(),
                         options.sweepValues[row].c_str());
        }
    }
    try {
        const std::string partial = options.contactSheet + ".part.png";
        media::SavePng(sheet.Compose(), partial);
        if (std::rename(partial.c_str(), options.contactSheet.c_str()) != 0) {
            std::remove(partial.c_str());
            throw CommandError(kExitFailure, "cannot write " + options.contactSheet);
        }
    } catch (const media::Error& e) {
        throw CommandError(kExitFailure, e.what());
    }
    if (!options.quiet) {
        std::printf("Swept %s over %zu values (%ux%u)\n  contact sheet  %s\n",
                    options.sweepName.c_str(), rows.size(), plan.width, plan.height,
                    options.contactSheet.c_str());
    }
    return kExitOk;
}

}  // namespace fxrun
