// fxrun render --sweep NAME=V1,V2,...: the clip through a fresh instance
// once per value, a few frames of each as one labelled row of a single
// contact sheet, so values can be compared side by side.
#include <stdlib.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "harness/Error.h"
#include "harness/Instance.h"
#include "harness/fxrun/Command.h"
#include "harness/fxrun/HostFrame.h"
#include "harness/fxrun/ParameterSettings.h"
#include "harness/fxrun/PluginSession.h"
#include "harness/fxrun/RenderInput.h"
#include "harness/fxrun/RenderOptions.h"
#include "harness/os/HostOS.h"
#include "harness/media/ContactSheet.h"
#include "harness/media/MediaError.h"
#include "harness/media/PendingFiles.h"

namespace fxrun {

// Renders the same clip once per swept value and gathers chosen frames of each pass as rows of one
// contact sheet. Checks come first: the output path, the length, each value's settings and the
// crop area are settled before any rendering. Each row then pairs a new plug-in instance with a
// new frame source, while the host frame and image buffers are shared by all rows. The sheet is
// held in memory until the last row is done, so a plug-in failure midway throws without writing a
// sheet.
int RunSweep(const RenderOptions& options, const std::string& pluginPath) {
    if (!options.overwrite && media::PathExists(options.contactSheet)) {
        throw CommandError(kExitOutputExists,
                           options.contactSheet + " exists (--overwrite replaces it)");
    }
    const InputClip clip = OpenInput(options);
    const RenderPlan plan = MakePlan(options, clip);
    // A negative count stands for an unknown length. Both the choice of evenly spaced frames and
    // the loop bound below need a real total.
    if (plan.frames < 0) {
        throw CommandError(kExitUsage, "--sweep needs a known length: give --frames or --duration");
    }
    // The renders follow the clock we send, so every row sees the same frames.
    hostos::SetEnv("FX_DEMO_CLOCK", "1");
    PluginSession session(pluginPath, GLNeed::kRequired);
    harness::PluginLibrary& library = session.Library();
    const harness::PluginDescription description = library.Describe();
    // Every value is checked before the first frame.
    std::vector<std::vector<ParameterSetting>> rows;
    for (const std::string& value : options.sweepValues) {
        // Each row gets its own copy of the common settings with the swept one appended last. With
        // settings A=1 and a sweep of B over 2 and 3, the rows resolve A=1, B=2 and A=1, B=3.
        std::vector<std::string> assignments = options.settings;
        assignments.push_back(options.sweepName + "=" + value);
        rows.push_back(ResolveSettings(description, assignments));
    }

    CheckSizeFits(plan);
    // The part of each frame the sheet shows: all of it, or --sheet-area.
    std::array<uint32_t, 4> area = {0, 0, plan.width, plan.height};
    if (options.sheetArea) {
        // The order is x, y, width, height, with x and y measured from the top left of the upright
        // frame.
        area = *options.sheetArea;
        if (area[0] + area[2] > plan.width || area[1] + area[3] > plan.height) {
            throw CommandError(kExitUsage, "--sheet-area " + std::to_string(area[2]) + "x" +
                                               std::to_string(area[3]) + " at " + std::to_string(area[0]) +
                                               "," + std::to_string(area[1]) + " is not inside the " +
                                               std::to_string(plan.width) + "x" +
                                               std::to_string(plan.height) + " frame");
        }
    }
    HostFrame host(plan.width, plan.height);
    const size_t inputCount = harness::InputsPerFrame(description);
    media::ContactSheet sheet(area[2], area[3], options.background);
    const std::vector<int64_t> picked = media::ContactSheet::EvenlySpaced(plan.frames, options.sheetFrames);
    media::Image frame;
    media::Image rendered(plan.width, plan.height);
    media::Image shown(area[2], area[3]);
    for (size_t row = 0; row < rows.size(); ++row) {
        // Made anew for each value, so nothing a plug-in accumulated under the previous value
        // carries into this row.
        std::unique_ptr<harness::Instance> instance =
            MakeInstance(library, host.Target(), rows[row]);
        sheet.StartRow(options.sweepName + "=" + options.sweepValues[row]);
        std::unique_ptr<FrameSource> source = StartSource(clip, plan);
        size_t next = 0;
        // Stops once the last picked frame is in, so the tail of the clip isn't rendered. With
        // picks 0, 4 and 9 of 20 frames, the loop ends after frame 9.
        for (int64_t done = 0; done < plan.frames && next < picked.size(); ++done) {
            // A clip that runs out early just leaves this row with fewer frames.
            if (!source->Next(frame)) break;
            const double seconds = FrameSeconds(plan, done);
            if (!host.Render(*instance, inputCount, frame, seconds, options.bpm)) {
                throw CommandError(kExitPluginRefused, "the plug-in failed to render frame " +
                                                           std::to_string(done) + " of " +
                                                           options.sweepName + "=" +
                                                           options.sweepValues[row]);
            }
            // Unpicked frames are still rendered above, since an effect may build on earlier
            // frames; only the readback is skipped. Picks must rise strictly, because next
            // advances only on a match.
            if (picked[next] != done) continue;
            rendered.pixels = host.Target().ReadRGBA8();
            // Flipping comes before the crop, because area[1] counts rows in the flipped image.
            media::FlipRows(rendered);
            for (uint32_t y = 0; y < area[3]; ++y) {
                // Copied row by row because the crop can be narrower than the frame, at 4 bytes
                // per pixel. A 200x100 area at 50,20 takes 800 bytes per row, starting at pixel
                // (50, 20 + y).
                std::memcpy(shown.Pixel(0, y), rendered.Pixel(area[0], area[1] + y), size_t(area[2]) * 4);
            }
            sheet.Add(done, seconds, shown);
            ++next;
        }
        if (!options.quiet) {
            std::fprintf(stderr, "fxrun render: %s=%s done\n", options.sweepName.c_str(),
                         options.sweepValues[row].c_str());
        }
    }
    try {
        // Saved beside the target and renamed afterwards, so a failed save never leaves a
        // half-written sheet under the final name.
        const std::string partial = options.contactSheet + ".part.png";
        media::SavePng(sheet.Compose(), partial);
        if (std::rename(partial.c_str(), options.contactSheet.c_str()) != 0) {
            std::remove(partial.c_str());
            throw CommandError(kExitFailure, "cannot write " + options.contactSheet);
        }
    } catch (const media::Error& e) {
        // Errors from composing or saving are rethrown as CommandError, so they carry an exit code
        // like the other failures here.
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
