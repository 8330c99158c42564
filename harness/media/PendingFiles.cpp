#include "harness/media/PendingFiles.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "harness/media/MediaError.h"

namespace media {

namespace {

std::string Parent(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool PathExists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

bool IsDirectory(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

PendingFiles::~PendingFiles() {
    if (!committed_) Discard();
}

void PendingFiles::MakeParents(const std::string& target) {
    const std::string parent = Parent(target);
    if (IsDirectory(parent)) return;
    MakeParents(parent);
    if (mkdir(parent.c_str(), 0777) != 0 && errno != EEXIST) {
        throw Error("cannot make the folder " + parent + ": " + strerror(errno));
    }
    madeDirectories_.push_back(parent);
}

std::string PendingFiles::Add(const std::string& target) {
    MakeParents(target);
    // Hidden, and named after the target and this process, so a left-over
    // from a killed render is recognisable and never mistaken for output.
    const std::string temporary = Parent(target) + "/." + BaseName(target) + ".partial-" +
                                  std::to_string(static_cast<long>(getpid()));
    // Made now, not by whoever writes it later (ffmpeg opens its output only
    // after the first frames): an unwritable folder fails before any work,
    // and the file is ours to remove from this moment on.
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) throw Error("cannot write " + target + ": " + strerror(errno));
    close(fd);
    entries_.push_back({target, temporary});
    return temporary;
}

void PendingFiles::Commit() {
    for (size_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        int result;
        if (overwrite_) {
            result = rename(e.temporary.c_str(), e.target.c_str());
        } else {
            // link() refuses an existing target atomically; rename() would
            // replace it.
            result = link(e.temporary.c_str(), e.target.c_str());
            if (result == 0) unlink(e.temporary.c_str());
        }
        if (result != 0) {
            const int error = errno;
            entries_.erase(entries_.begin(), entries_.begin() + static_cast<long>(i));
            madeDirectories_.clear();
            Discard();
            throw Error("cannot move the finished file to " + e.target + ": " + strerror(error));
        }
    }
    committed_ = true;
}

void PendingFiles::Discard() {
    for (const Entry& e : entries_) unlink(e.temporary.c_str());
    entries_.clear();
    for (auto it = madeDirectories_.rbegin(); it != madeDirectories_.rend(); ++it) {
        rmdir(it->c_str());
    }
    madeDirectories_.clear();
}

}  // namespace media
