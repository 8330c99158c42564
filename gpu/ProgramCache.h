// Process-wide registry of linked programs: every instance in one GL context
// uses one linked program per distinct source text, counted by its users.
#pragma once

#include <GL/glew.h>

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>

namespace gpu {

class ProgramCache {
public:
    struct Entry {
        void* context = nullptr;  // GL context current when the program was linked
        std::string key;
        GLuint program = 0;
        int users = 0;
    };

    // The one cache of the process (of the plug-in library: it goes when the
    // library is unloaded); made on first use.
    static ProgramCache& Get();

    // Key that identifies a program exactly by its two sources.
    static std::string MakeKey(const std::string& vertex, const std::string& fragment);

    // The first entry of `context` with `key` whose program GL still knows,
    // with one more user; null when there is none.
    Entry* Adopt(void* context, const std::string& key);
    // Registers a freshly linked program with one user.
    Entry* Add(void* context, std::string key, GLuint program);
    // Drops one user; the last one removes the entry and deletes its program.
    void Release(Entry* entry);

    // Introspection for diagnostics and tests.
    size_t EntryCount(void* context) const;
    int UsersOfProgram(void* context, GLuint program) const;

private:
    ProgramCache() = default;

    mutable std::mutex mutex_;
    std::list<std::unique_ptr<Entry>> entries_;
};

}  // namespace gpu
