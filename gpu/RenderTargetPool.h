// Full-size RGBA8 scratch targets shared by the instances of one GL context:
// one per size per context instead of one per instance. Render thread only,
// so unlocked. Instances may share because each one clears, fills and
// consumes a pooled target within one render call.
#pragma once

#include <cstddef>

#include "gpu/RenderTarget.h"

namespace gpu {

struct PoolEntry;

// An owner's reference to one pool entry, or to none.
struct PoolSlot {
    PoolEntry* entry = nullptr;
    const RenderTarget* Target() const;
};

// True when the slot now refers to an existing RGBA8 target of exactly this
// size, made in the current GL context.
bool AcquirePooledTarget(PoolSlot& slot, int width, int height);
// Empties the slot; the entry's last user deletes its target.
void ReleasePooledTarget(PoolSlot& slot);

// Introspection for tests and diagnostics.
size_t PoolEntryCount(void* context);
int PoolUsersOf(const PoolSlot& slot);

}  // namespace gpu
