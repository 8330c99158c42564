// Process-wide registry of linked programs: every instance in one GL context
// uses one linked program per distinct source text, counted by its users.
#pragma once

#include <GL/glew.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace gpu {

class ProgramCache {
public:
    struct Entry {
        void* context = nullptr;  // GL context current when the program was linked
        std::string key;
        GLuint program = 0;
        int users = 0;
        // Shared by every user of the program, on the render thread only:
        // uniform locations by name, and the bits last sent to each location,
        // so a value the program already holds is not sent again.
        std::unordered_map<std::string, GLint> locations;
        std::unordered_map<GLint, std::array<uint32_t, 2>> values;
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
