/*
 * Times each named slot with an elapsed-time query, reads the results at the end of the frame and
 * adds them to sums that all contexts share. NameSlots() has to come first, since a slot without a
 * name is ignored. Within a frame BeginPassTimer() moves from stage to stage, and EndFrameTimers()
 * closes the last one and collects.
 */
#include "diagnostics/PassTimers.h"

#include <algorithm>

#include "gpu/CreationErrors.h"
#include "platform/Platform.h"

namespace diagnostics {

namespace {

// Read when the library loads, as the process's environment is then.
PassTimers processTimers(platform::GetEnv("FX_PASS_TIMES").has_value());

}  // namespace

PassTimers& PassTimers::Process() { return processTimers; }

void PassTimers::NameSlots(std::vector<std::string> names) {
    if (names.size() > static_cast<size_t>(kMaxSlots)) names.resize(kMaxSlots);
    slotNames_ = std::move(names);
}

void PassTimers::Make(ContextQueries& queries) {
    gpu::CreationErrors errors;
    glGenQueries(kMaxSlots, queries.names);
    queries.made = std::none_of(queries.names, queries.names + kMaxSlots,
                                [](GLuint name) { return name == 0; });
    if (queries.made) return;
    // The set is kept whole or not at all. glDeleteQueries ignores zeros, so a partly filled array
    // can be passed as it is.
    glDeleteQueries(kMaxSlots, queries.names);
    std::fill(queries.names, queries.names + kMaxSlots, 0u);
}

// Finds or adds the set of the current context. The reference points into a vector that may grow,
// so it holds only until the next call.
PassTimers::ContextQueries& PassTimers::Current() {
    void* context = platform::CurrentGLContext();
    for (ContextQueries& queries : contexts_) {
        if (queries.context != context) continue;
        if (!queries.made) Make(queries);
        return queries;
    }
    ContextQueries queries;
    queries.context = context;
    Make(queries);
    contexts_.push_back(queries);
    return contexts_.back();
}

void PassTimers::BeginPassTimer(int slot) {
    if (!enabled_ || slot < 0 || slot >= static_cast<int>(slotNames_.size())) return;
    ContextQueries& queries = Current();
    if (queries.active >= 0) {
        // GL allows one running GL_TIME_ELAPSED query per context, so the old one must end before
        // the next begins.
        glEndQuery(GL_TIME_ELAPSED);
        queries.active = -1;
    }
    if (!queries.made) return;
    glBeginQuery(GL_TIME_ELAPSED, queries.names[slot]);
    queries.pending[slot] = true;
    queries.active = slot;
}

void PassTimers::StopRunning() {
    if (!enabled_) return;
    for (ContextQueries& queries : contexts_) {
        // A query can be ended only in the context that began it, so sets of other contexts are
        // left alone.
        if (queries.active < 0 || queries.context != platform::CurrentGLContext()) continue;
        glEndQuery(GL_TIME_ELAPSED);
        queries.active = -1;
    }
}

void PassTimers::EndFrameTimers() {
    if (!enabled_) return;
    ContextQueries& queries = Current();
    if (queries.active >= 0) {
        glEndQuery(GL_TIME_ELAPSED);
        queries.active = -1;
    }
    for (int slot = 0; slot < kMaxSlots; ++slot) {
        if (!queries.pending[slot]) continue;
        GLuint64 nanoseconds = 0;
        glGetQueryObjectui64v(queries.names[slot], GL_QUERY_RESULT, &nanoseconds);
        sums_[slot] += static_cast<double>(nanoseconds) / 1e6;
        queries.pending[slot] = false;
    }
    frames_ += 1;
    if (frames_ % kFramesPerLine != 0) return;
    const double n = kFramesPerLine;
    std::string line = "passes ms:";
    char value[32];
    for (size_t slot = 0; slot < slotNames_.size(); ++slot) {
        // The divisor is the full 30 frames, even for a slot that ran in fewer: 2 ms in 15 of them
        // prints as 1.000.
        std::snprintf(value, sizeof value, " %.3f", sums_[slot] / n);
        line += " " + slotNames_[slot] + value;
    }
    std::fprintf(out_, "%s\n", line.c_str());
    std::fflush(out_);
    for (double& sum : sums_) sum = 0.0;
}

}  // namespace diagnostics
