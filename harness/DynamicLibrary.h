// A loaded shared library. One implementation per OS (DynamicLibraryLinux.cpp
// with dlopen, DynamicLibraryWindows.cpp with LoadLibrary); nothing else in
// the harness touches the OS loader.
#pragma once

#include <memory>
#include <string>

namespace harness {

class DynamicLibrary {
public:
    // Loads `path` with every symbol resolved now and kept private to the
    // library, so two plug-ins (or the plug-in and the host) never bind to
    // each other's symbols. Null on failure, with the loader's own text in
    // `error`.
    static std::unique_ptr<DynamicLibrary> Open(const std::string& path, std::string* error);

    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    // Unloads. Any pointer obtained from Symbol() dangles afterwards.
    ~DynamicLibrary();

    // Address of an exported symbol, null when it is not exported.
    void* Symbol(const char* name) const;

    const std::string& Path() const { return path_; }

    // Whether a library at `path` is still loaded in this process, for
    // instance after every DynamicLibrary of it was destroyed.
    static bool IsLoaded(const std::string& path);

private:
    DynamicLibrary(void* handle, std::string path) : handle_(handle), path_(std::move(path)) {}

    void* handle_;
    std::string path_;
};

}  // namespace harness
