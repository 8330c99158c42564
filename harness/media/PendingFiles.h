// Output files that appear complete or not at all. Each is written under a
// temporary name in its target's folder (so the final rename is atomic, on
// the same file system) and moved into place only by Commit(). Destroyed
// uncommitted, everything written is removed, including the folders made
// for it: a failed or interrupted render leaves nothing that looks done.
#pragma once

#include <string>
#include <vector>

namespace media {

// True when something exists at the path (a dangling link counts).
bool PathExists(const std::string& path);
bool IsDirectory(const std::string& path);

class PendingFiles {
public:
    // `overwrite` false: Commit() fails rather than replace a file that
    // appeared at a target meanwhile.
    explicit PendingFiles(bool overwrite) : overwrite_(overwrite) {}
    PendingFiles(const PendingFiles&) = delete;
    PendingFiles& operator=(const PendingFiles&) = delete;
    ~PendingFiles();

    // Registers a target and returns the temporary path to write instead,
    // made as an empty file. Makes the target's missing parent folders
    // (removed again unless committed). Throws media::Error.
    std::string Add(const std::string& target);
    // Moves every temporary onto its target. Throws media::Error; targets
    // already moved stay, the rest are removed.
    void Commit();
    // Removes temporaries and folders made now. Safe to call twice.
    void Discard();

private:
    struct Entry {
        std::string target;
        std::string temporary;
    };
    void MakeParents(const std::string& target);

    bool overwrite_;
    bool committed_ = false;
    std::vector<Entry> entries_;
    std::vector<std::string> madeDirectories_;  // in the order they were made
};

}  // namespace media
