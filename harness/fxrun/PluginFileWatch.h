// The plug-in file as a rebuild changes it: looked at a few times a second
// and reported changed once it has stayed the same for a moment, since a
// linker writes it in several steps.
#pragma once

#include <cstdint>
#include <string>

namespace fxrun {

class PluginFileWatch {
public:
    explicit PluginFileWatch(std::string path);
    // True once per new version of the file that has settled.
    bool Changed();

private:
    struct Signature {
        bool exists = false;
        int64_t modified = 0;
        int64_t size = 0;
        bool operator==(const Signature& o) const {
            return exists == o.exists && modified == o.modified && size == o.size;
        }
    };
    Signature Read() const;

    std::string path_;
    Signature loaded_;
    Signature seen_;
    double seenSince_ = 0.0;
    double lastLook_ = 0.0;
};

}  // namespace fxrun
