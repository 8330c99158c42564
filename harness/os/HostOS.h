// What the host tools (fxrun, fxframes, the validator's child processes)
// ask of the operating system beyond the plug-in's own services in
// platform/. One implementation per OS (HostOSLinux.cpp, HostOSWindows.cpp);
// the commands never include an OS header for these.
//
// Text is UTF-8, paths included; Windows converts at the system calls.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace hostos {

// The full path of the running program (/proc/self/exe, GetModuleFileName).
// Empty when the system cannot tell.
std::string ExecutablePath();

// Whether `stream` is a terminal (a console on Windows), where progress
// lines may be redrawn in place.
bool IsTerminal(std::FILE* stream);

// This process's id, for names of temporary files.
long ProcessId();

// The program `name` looked up as the OS starts programs: in the folder of
// this program first on Windows (a release ships its tools beside fxrun.exe),
// then the folders of PATH; on Windows ".exe" is added when `name` has no
// extension. Nothing when it is nowhere.
std::optional<std::string> FindProgram(const std::string& name);

// The file name of a plug-in built for this OS from the base name `name`
// ("Wuq_Ghostweave" gives Wuq_Ghostweave.so or Wuq_Ghostweave.dll).
std::string PluginFileName(const std::string& name);

// Moves the file `from` to `to`, failing (false, errno set) when `to`
// exists: never replaces a file, atomically where the OS can.
bool MoveNoReplace(const std::string& from, const std::string& to);

// Sets an environment variable for this process and the children it starts.
void SetEnv(const char* name, const std::string& value);

// Whether plug-ins of this OS are Windows DLLs, which the Linux build reads
// without running (or hands to the Windows build under Wine).
bool LoadsWindowsPlugins();

// The characters that end a folder name in a path: "/" on Linux, "/\\" on
// Windows (which takes either).
const char* PathSeparators();

// Makes one folder; false (errno set) when it cannot, EEXIST included.
bool MakeFolder(const std::string& path);
// Removes a folder only when it is empty (and never a file).
bool RemoveEmptyFolder(const std::string& path);

// A new empty folder of this process's own among the temporary files
// (TMPDIR or /tmp; the user's temporary folder on Windows), its name
// starting with `prefix`. Empty when none can be made.
std::string MakeTemporaryFolder(const std::string& prefix);

// Why no window can be shown, known before trying ("DISPLAY is not set");
// empty where a window may open.
std::string NoDisplayReason();

}  // namespace hostos
