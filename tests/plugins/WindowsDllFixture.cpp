// The smallest DLL shaped like a Windows plug-in, for fxrun validate's
// checks of a DLL it does not run. Built with FX_PLUGIN_ENTRY and linked
// statically it exports plugMain and imports only what Windows has; built
// without, and linked as MinGW links by default, it exports no plugMain and
// imports MinGW's C++ runtime, which a host's machine lacks.
#include <string>

#ifdef FX_PLUGIN_ENTRY
extern "C" __declspec(dllexport) void* plugMain(unsigned, void*, void*) {
    return nullptr;
}
#endif

extern "C" __declspec(dllexport) int NameLength(const char* name) {
    return int(std::string(name).size());
}
