#include "harness/media/PendingFiles.h"

#include <errno.h>
#include <string.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "harness/media/MediaError.h"
#include "harness/os/HostOS.h"

namespace media {

namespace {

std::string Parent(const std::string& path) {
    const size_t slash = path.find_last_of(hostos::PathSeparators());
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of(hostos::PathSeparators());
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool PathExists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(std::filesystem::u8path(path), error));
}

bool IsDirectory(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_directory(std::filesystem::u8path(path), error);
}

PendingFiles::~PendingFiles() {
    if (!committed_) Discard();
}

void PendingFiles::MakeParents(const std::string& target) {
    const std::string parent = Parent(target);
    if (IsDirectory(parent)) return;
    MakeParents(parent);
    if (hostos::MakeFolder(parent)) {
        madeDirectories_.push_back(parent);
    } else if (errno != EEXIST) {
        throw Error("cannot make the folder " + parent + ": " + strerror(errno));
    }
}

std::string PendingFiles::Add(const std::string& target) {
    MakeParents(target);
    // Hidden, and named after the target and this process, so a left-over
    // from a killed render is recognisable and never mistaken for output.
    const std::string temporary = Parent(target) + "/." + BaseName(target) + ".partial-" +
                                  std::to_string(hostos::ProcessId());
    // Made now, not by whoever writes it later (ffmpeg opens its output only
    // after the first frames): an unwritable folder fails before any work,
    // and the file is ours to remove from this moment on.
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) throw Error("cannot write " + target + ": " + strerror(errno));
    std::fclose(file);
    entries_.push_back({target, temporary});
    return temporary;
}

void PendingFiles::Commit() {
    for (size_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        bool moved;
        if (overwrite_) {
            std::error_code error;
            std::filesystem::rename(std::filesystem::u8path(e.temporary), std::filesystem::u8path(e.target), error);
            moved = !error;
            if (error) errno = error.value();
        } else {
            moved = hostos::MoveNoReplace(e.temporary, e.target);
        }
        if (!moved) {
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
    for (const Entry& e : entries_) std::remove(e.temporary.c_str());
    entries_.clear();
    for (auto it = madeDirectories_.rbegin(); it != madeDirectories_.rend(); ++it) {
        hostos::RemoveEmptyFolder(*it);
    }
    madeDirectories_.clear();
}

}  // namespace media
