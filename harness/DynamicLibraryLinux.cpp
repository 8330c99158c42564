#include "harness/DynamicLibrary.h"

#include <dlfcn.h>

namespace harness {

std::unique_ptr<DynamicLibrary> DynamicLibrary::Open(const std::string& path, std::string* error) {
    dlerror();  // a stale message from an earlier failure must not be reported for this one
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        if (error) {
            const char* why = dlerror();
            *error = why ? why : "dlopen failed without a reason";
        }
        return nullptr;
    }
    return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle, path));
}

DynamicLibrary::~DynamicLibrary() {
    dlclose(handle_);
}

bool DynamicLibrary::IsLoaded(const std::string& path) {
    // RTLD_NOLOAD finds a loaded library without loading it, and counts
    // one more reference, given back at once.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

void* DynamicLibrary::Symbol(const char* name) const {
    return dlsym(handle_, name);
}

}  // namespace harness
