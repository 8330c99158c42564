/*
 * Takes the finished frames of a render and writes them as a video, numbered PNGs or one PNG, with
 * an optional contact sheet. The calls go in a fixed order: the constructor refuses outputs that
 * conflict with the plan or with existing files, Open starts the video and the sheet, Add takes
 * each frame by rising index, and Commit completes the files. Everything is written under names
 * obtained from pending_, whose own commit comes last, once each file is complete. Media errors
 * leave Open, Add and Commit as CommandErrors, which carry the exit code.
 */
#include "harness/fxrun/RenderOutputs.h"

#include <cstdio>
#include <filesystem>

#include "harness/fxrun/Command.h"
#include "harness/media/MediaError.h"

namespace fxrun {

namespace {

[[noreturn]] void Exists(const std::string& path) {
    throw CommandError(kExitOutputExists,
                       "the output " + path + " exists already (--overwrite replaces it)");
}

std::string Size(const RenderPlan& plan) {
    return std::to_string(plan.width) + "x" + std::to_string(plan.height);
}

// Compares the files themselves, not their spelling, so "clip.mp4" matches "./clip.mp4" or a link
// to it. A path that does not exist sets `ec` or compares unequal, and an empty one, such as the
// input of the demo clip, matches nothing.
bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    return !a.empty() && !b.empty() && std::filesystem::equivalent(a, b, ec) && !ec;
}

// Media errors about files name the file already; others get it in front.
std::string CannotWrite(const std::string& path, const media::Error& e) {
    const std::string what = e.what();
    if (what.find(path) != std::string::npos) return what;
    return "cannot write " + path + ": " + what;
}

}  // namespace

RenderOutputs::RenderOutputs(const RenderOptions& options, const RenderPlan& plan)
    : options_(options), plan_(plan), pending_(options.overwrite) {
    if (options_.outputKind == OutputKind::kVideo) {
        const media::VideoFormatTraits traits = media::TraitsOf(options_.videoFormat);
        if (traits.needsEvenSize && (plan_.width % 2 || plan_.height % 2)) {
            throw CommandError(kExitUsage, std::string(traits.name) +
                                               " needs an even width and height, not " +
                                               Size(plan_) + " (see --size)");
        }
    }
    // An unknown length is negative and therefore refused too: the frame count must be known to be
    // exactly 1.
    if (options_.outputKind == OutputKind::kSinglePng && plan_.frames != 1) {
        const std::string count =
            plan_.frames > 0 ? std::to_string(plan_.frames) : std::string("an unknown number of");
        throw CommandError(kExitUsage, "a single .png holds one frame, but this render has " +
                                           count +
                                           " (use --frames 1, or a pattern like frames/%04d.png)");
    }
    const bool singleFileOutput = options_.outputKind == OutputKind::kVideo ||
                                  options_.outputKind == OutputKind::kSinglePng;
    // A frame pattern is not a file name, so an empty string takes its place, which SameFile never
    // matches.
    for (const std::string& target :
         {singleFileOutput ? options_.output : std::string(), options_.contactSheet}) {
        if (!SameFile(options_.input, target)) continue;
        if (!options_.overwrite) {
            throw CommandError(kExitOutputExists,
                               "the output " + target + " is the input file (--overwrite replaces "
                               "it once the render is done)");
        }
        std::fprintf(stderr, "fxrun render: warning: the input %s will be replaced by the render\n",
                     target.c_str());
    }
    // The checks below only look for files in the way, which --overwrite permits. The checks above
    // apply either way.
    if (options_.overwrite) return;
    switch (options_.outputKind) {
    case OutputKind::kNone: break;
    case OutputKind::kVideo:
    case OutputKind::kSinglePng:
        if (media::PathExists(options_.output)) Exists(options_.output);
        break;
    case OutputKind::kPngSequence:
        // A plan of 48 frames probes 48 names. With an unknown length, max(1, -1) is 1, so the
        // first name is probed.
        for (int64_t i = 0; i < std::max<int64_t>(1, plan_.frames); ++i) {
            if (media::PathExists(FrameTarget(i))) Exists(FrameTarget(i));
        }
        break;
    }
    if (!options_.contactSheet.empty() && media::PathExists(options_.contactSheet)) {
        Exists(options_.contactSheet);
    }
}

RenderOutputs::~RenderOutputs() = default;

// `index` counts from 0: with "frame_%04d.png", index 0 is frame_0001.png.
std::string RenderOutputs::FrameTarget(int64_t index) const {
    // Numbered from 1, as ffmpeg numbers the files it writes.
    return SequenceFileName(options_.output, index + 1);
}

void RenderOutputs::Open() {
    try {
        if (options_.outputKind == OutputKind::kVideo) {
            // The encoder writes to the pending name, not to the output itself, so the output's
            // own name is left to pending_.Commit().
            const std::string temporary = pending_.Add(options_.output);
            video_ = std::make_unique<media::VideoWriter>(temporary, options_.videoFormat,
                                                          plan_.width, plan_.height, plan_.fps);
        }
    } catch (const media::Error& e) {
        throw CommandError(kExitFailure, CannotWrite(options_.output, e));
    }
    if (!options_.contactSheet.empty()) {
        // Made now, so a sheet that cannot be written fails before the
        // render rather than after it.
        try {
            sheetTemporary_ = pending_.Add(options_.contactSheet);
        } catch (const media::Error& e) {
            throw CommandError(kExitFailure, CannotWrite(options_.contactSheet, e));
        }
        sheet_ = std::make_unique<media::ContactSheet>(plan_.width, plan_.height,
                                                       options_.background);
        // An unknown length is passed as 0. Add takes an empty index list as its sign to fill the
        // sheet from the start of the clip.
        sheetIndices_ = media::ContactSheet::EvenlySpaced(plan_.frames > 0 ? plan_.frames : 0,
                                                          options_.sheetFrames);
    }
}

void RenderOutputs::Add(int64_t index, double seconds, const media::Image& premultiplied) {
    try {
        if (video_ || options_.outputKind == OutputKind::kPngSequence ||
            options_.outputKind == OutputKind::kSinglePng) {
            // Works on a copy, because the contact sheet below still needs the premultiplied
            // frame.
            media::Image frame = premultiplied;
            // PNGs and some video formats store alpha, which is straight there, so the colours are
            // divided by it. The other formats get the frame laid over the background colour.
            const bool keepsAlpha = options_.outputKind != OutputKind::kVideo ||
                                    media::TraitsOf(options_.videoFormat).keepsAlpha;
            if (keepsAlpha) {
                media::Unpremultiply(frame);
            } else {
                media::CompositeOver(frame, options_.background);
            }
            if (video_) {
                video_->Write(frame);
            } else if (options_.outputKind == OutputKind::kSinglePng) {
                media::SavePng(frame, pending_.Add(options_.output));
            } else {
                media::SavePng(frame, pending_.Add(FrameTarget(index)));
            }
        }
    } catch (const media::Error& e) {
        throw CommandError(kExitFailure, CannotWrite(options_.output, e));
    }
    ++framesWritten_;
    if (sheet_) {
        // A render of unknown length fills the sheet with its first frames.
        const bool planned = nextSheetIndex_ < sheetIndices_.size() &&
                             sheetIndices_[nextSheetIndex_] == index;
        const bool unplanned = sheetIndices_.empty() &&
                               sheet_->Count() < size_t(options_.sheetFrames);
        if (planned || unplanned) {
            sheet_->Add(index, seconds, premultiplied);
            lastSheetIndex_ = index;
            if (planned) ++nextSheetIndex_;
        } else if (nextSheetIndex_ < sheetIndices_.size()) {
            // Kept only while the sheet still waits for planned frames, in case the clip ends
            // early. Each such frame replaces the one before, so a single spare is held.
            lastFrame_ = premultiplied;
            lastIndex_ = index;
            lastSeconds_ = seconds;
        }
    }
}

void RenderOutputs::RemoveStaleFrames(int64_t count) const {
    // An earlier, longer render into the same pattern would otherwise leave
    // its tail behind this one's frames, as if it belonged to it.
    for (int64_t i = count;; ++i) {
        const std::string stale = FrameTarget(i);
        if (!media::PathExists(stale) || std::remove(stale.c_str()) != 0) break;
    }
}

void RenderOutputs::Commit() {
    if (framesWritten_ == 0) throw CommandError(kExitBadInput, "no frames were rendered");
    try {
        if (video_) {
            // The video must be finished before pending_.Commit(), or an incomplete file would
            // take the output's name.
            video_->Finish();
            written_.emplace_back("video", options_.output);
        } else if (options_.outputKind == OutputKind::kPngSequence) {
            written_.emplace_back("frames", options_.output + " (" +
                                                std::to_string(framesWritten_) + " files)");
        } else if (options_.outputKind == OutputKind::kSinglePng) {
            written_.emplace_back("image", options_.output);
        }
        if (sheet_) {
            // The clip ended before its planned length: its last frame
            // closes the sheet in place of the frames that never came.
            if (lastIndex_ > lastSheetIndex_ && !lastFrame_.pixels.empty()) {
                sheet_->Add(lastIndex_, lastSeconds_, lastFrame_);
            }
            media::SavePng(sheet_->Compose(), sheetTemporary_);
            written_.emplace_back("contact sheet", options_.contactSheet);
        }
    } catch (const media::Error& e) {
        throw CommandError(kExitFailure, e.what());
    }
    try {
        pending_.Commit();
    } catch (const media::Error& e) {
        throw CommandError(kExitFailure, e.what());
    }
    // Comes after the commit, so a commit that throws leaves the older tail in place. Without
    // --overwrite nothing is removed.
    if (options_.overwrite && options_.outputKind == OutputKind::kPngSequence) {
        RemoveStaleFrames(framesWritten_);
    }
}

}  // namespace fxrun
