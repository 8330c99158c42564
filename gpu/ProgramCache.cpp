/*
 * Keeps linked programs in one list with a user count each, so that equal sources in one context
 * share a program. Adopt finds an entry by context and key and adds a user, Add lists a new one,
 * and Release undoes either. The mutex guards the list and the counts.
 */
#include "gpu/ProgramCache.h"

namespace gpu {

ProgramCache& ProgramCache::Get() {
    static ProgramCache cache;
    return cache;
}

std::string ProgramCache::MakeKey(const std::string& vertex, const std::string& fragment) {
    std::string key;
    key.reserve(vertex.size() + fragment.size() + 1);
    key += vertex;
    // Without a separator, "ab" + "c" and "a" + "bc" would give the same key.
    key += '\x01';
    key += fragment;
    return key;
}

ProgramCache::Entry* ProgramCache::Adopt(void* context, const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& entry : entries_) {
        // An entry whose program was deleted behind our back stays listed
        // until its users let go, but is never handed out again.
        if (entry->context == context && entry->key == key && glIsProgram(entry->program)) {
            ++entry->users;
            return entry.get();
        }
    }
    return nullptr;
}

ProgramCache::Entry* ProgramCache::Add(void* context, std::string key, GLuint program) {
    auto entry = std::make_unique<Entry>();
    entry->context = context;
    entry->key = std::move(key);
    entry->program = program;
    entry->users = 1;
    // The entry lives on the heap, so this pointer outlasts the move into the list and stays valid
    // until the last Release.
    Entry* raw = entry.get();
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(std::move(entry));
    return raw;
}

void ProgramCache::Release(Entry* entry) {
    if (!entry) return;
    // Declared outside the locked block, so the entry outlives its removal from the list and the
    // GL calls run after the mutex is free.
    std::unique_ptr<Entry> removed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (--entry->users > 0) return;
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->get() == entry) {
                removed = std::move(*it);
                entries_.erase(it);
                break;
            }
        }
    }
    if (removed && glIsProgram(removed->program)) glDeleteProgram(removed->program);
}

size_t ProgramCache::EntryCount(void* context) const {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const auto& entry : entries_)
        if (entry->context == context) ++n;
    return n;
}

int ProgramCache::UsersOfProgram(void* context, GLuint program) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& entry : entries_)
        if (entry->context == context && entry->program == program) return entry->users;
    return 0;
}

}  // namespace gpu
