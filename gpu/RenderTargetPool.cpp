/*
 * Keeps a process-wide list of counted render targets, so that slots asking for one size in one GL
 * context share a target. Acquiring keeps the slot's entry if it still fits; otherwise it gives
 * that entry up, then joins a matching one or makes a new one. The list owns the entries and slots
 * point into it, so the user count alone decides when a target is deleted. Copying a slot does not
 * raise that count.
 */
#include "gpu/RenderTargetPool.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/Platform.h"

namespace gpu {

struct PoolEntry {
    void* context = nullptr;
    int width = 0;
    int height = 0;
    GLenum format = GL_RGBA8;
    int users = 0;
    RenderTarget target;
};

namespace {

std::vector<std::unique_ptr<PoolEntry>>& Pool() {
    // Entries live behind unique_ptr so that their addresses, which slots hold, survive the vector
    // growing or erasing a neighbour.
    static std::vector<std::unique_ptr<PoolEntry>> pool;
    return pool;
}

bool Matches(const PoolEntry& entry, void* context, int width, int height) {
    return entry.context == context && entry.width == width && entry.height == height &&
           entry.format == GL_RGBA8 && entry.target.Exists();
}

}  // namespace

const RenderTarget* PoolSlot::Target() const { return entry ? &entry->target : nullptr; }

bool AcquirePooledTarget(PoolSlot& slot, int width, int height) {
    void* context = platform::CurrentGLContext();
    if (slot.entry && Matches(*slot.entry, context, width, height)) return true;
    // Giving up the old entry first lets a resize free the old target before the new one is
    // allocated; if creation then fails, the slot stays empty.
    ReleasePooledTarget(slot);

    for (const auto& entry : Pool()) {
        if (Matches(*entry, context, width, height)) {
            ++entry->users;
            slot.entry = entry.get();
            return true;
        }
    }
    auto entry = std::make_unique<PoolEntry>();
    entry->context = context;
    entry->width = width;
    entry->height = height;
    entry->users = 1;
    if (!entry->target.Create(width, height, GL_RGBA8)) return false;
    slot.entry = entry.get();
    Pool().push_back(std::move(entry));
    return true;
}

void ReleasePooledTarget(PoolSlot& slot) {
    PoolEntry* entry = slot.entry;
    slot.entry = nullptr;
    // With two users the first release leaves 1 and stops here; the second reaches 0 and deletes.
    if (!entry || --entry->users > 0) return;
    auto& pool = Pool();
    auto it = std::find_if(pool.begin(), pool.end(),
                           [entry](const std::unique_ptr<PoolEntry>& e) { return e.get() == entry; });
    if (it == pool.end()) return;
    // Deleted in the current context, which is the owner's: every host call
    // arrives with the instance's context current.
    (*it)->target.Release();
    pool.erase(it);
}

size_t PoolEntryCount(void* context) {
    size_t n = 0;
    for (const auto& entry : Pool())
        if (entry->context == context) ++n;
    return n;
}

int PoolUsersOf(const PoolSlot& slot) { return slot.entry ? slot.entry->users : 0; }

}  // namespace gpu
