#include "diagnostics/PassTimers.h"

#include "platform/Platform.h"

namespace diagnostics {

namespace {

// Read when the library loads, as the process's environment is then.
PassTimers processTimers(platform::GetEnv("FX_PASS_TIMES").has_value());

}  // namespace

PassTimers& PassTimers::Process() { return processTimers; }

PassTimers::ContextQueries& PassTimers::Current() {
    void* context = platform::CurrentGLContext();
    for (ContextQueries& queries : contexts_)
        if (queries.context == context) return queries;
    ContextQueries queries;
    queries.context = context;
    glGenQueries(kSlots, queries.names);
    contexts_.push_back(queries);
    return contexts_.back();
}

void PassTimers::BeginPassTimer(int slot) {
    if (!enabled_ || slot < 0 || slot >= kSlots) return;
    ContextQueries& queries = Current();
    if (queries.active >= 0) {
        glEndQuery(GL_TIME_ELAPSED);
        queries.active = -1;
    }
    glBeginQuery(GL_TIME_ELAPSED, queries.names[slot]);
    queries.pending[slot] = true;
    queries.active = slot;
}

void PassTimers::StopRunning() {
    if (!enabled_) return;
    for (ContextQueries& queries : contexts_) {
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
    for (int slot = 0; slot < kSlots; ++slot) {
        if (!queries.pending[slot]) continue;
        GLuint64 nanoseconds = 0;
        glGetQueryObjectui64v(queries.names[slot], GL_QUERY_RESULT, &nanoseconds);
        sums_[slot] += static_cast<double>(nanoseconds) / 1e6;
        queries.pending[slot] = false;
    }
    frames_ += 1;
    if (frames_ % kFramesPerLine != 0) return;
    const double n = kFramesPerLine;
    std::fprintf(out_,
                 "passes ms: stab %.3f fields %.3f hist %.3f pre %.3f state %.3f main %.3f blit "
                 "%.3f debris %.3f\n",
                 sums_[0] / n, sums_[1] / n, sums_[2] / n, sums_[3] / n, sums_[4] / n,
                 sums_[5] / n, sums_[6] / n, sums_[7] / n);
    std::fflush(out_);
    for (double& sum : sums_) sum = 0.0;
}

}  // namespace diagnostics
