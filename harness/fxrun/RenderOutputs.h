// Everything a render writes (a video, a PNG sequence or a single PNG, and
// a contact sheet), all under temporary names until the last frame is in
// and every encoder has finished; then moved into place together. Dropped
// unfinished (an error, Ctrl-C), it removes what it wrote.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "harness/fxrun/RenderInput.h"
#include "harness/fxrun/RenderOptions.h"
#include "harness/media/ContactSheet.h"
#include "harness/media/Image.h"
#include "harness/media/PendingFiles.h"
#include "harness/media/VideoWriter.h"

namespace fxrun {

class RenderOutputs {
public:
    // Checks the targets against the plan and what is on disk. Throws
    // CommandError: kExitUsage for a target that cannot hold this render,
    // kExitOutputExists for one that exists without --overwrite. Writes
    // nothing yet.
    RenderOutputs(const RenderOptions& options, const RenderPlan& plan);
    ~RenderOutputs();

    // Makes the temporaries and starts the encoder. Throws CommandError.
    void Open();
    // Frame `index` of the render, premultiplied, rows top-down.
    void Add(int64_t index, double seconds, const media::Image& premultiplied);
    // Finishes the encoder, writes the contact sheet, then moves everything
    // into place. Throws CommandError; nothing is left behind then.
    void Commit();

    // What was written: ("video", path), ("frames", pattern), ...
    const std::vector<std::pair<std::string, std::string>>& Written() const { return written_; }

private:
    std::string FrameTarget(int64_t index) const;
    void RemoveStaleFrames(int64_t count) const;

    RenderOptions options_;
    RenderPlan plan_;
    // Declared before the writer, so the encoder is stopped before its
    // temporary file is removed.
    media::PendingFiles pending_;
    std::unique_ptr<media::VideoWriter> video_;
    std::unique_ptr<media::ContactSheet> sheet_;
    std::string sheetTemporary_;
    std::vector<int64_t> sheetIndices_;
    size_t nextSheetIndex_ = 0;
    // The latest frame, for the sheet of a clip that ends before its
    // planned length.
    media::Image lastFrame_;
    int64_t lastIndex_ = -1;
    double lastSeconds_ = 0.0;
    int64_t lastSheetIndex_ = -1;
    int64_t framesWritten_ = 0;
    std::vector<std::pair<std::string, std::string>> written_;
};

}  // namespace fxrun
