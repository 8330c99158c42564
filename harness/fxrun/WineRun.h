// fxrun validate X.dll --wine on Linux: the Windows build of fxrun
// (fxrun.exe) run under Wine on a virtual X server of its own, so a Windows
// DLL is validated by running it, with the report the Windows validator
// makes (the same rows, levels, JSON and JUnit as for a .so). One file per
// OS: WineRunLinux.cpp does it, WineRunWindows.cpp says it is for Linux.
#pragma once

#include <string>
#include <vector>

namespace fxrun {

struct WineRun {
    std::string plugin;                // the DLL, a Linux path
    std::string windowsFxrun;          // fxrun.exe; empty: beside this fxrun
    std::vector<std::string> options;  // for fxrun.exe validate, Linux paths already converted
    std::string jsonReport;            // Linux paths, or empty
    std::string junitReport;
};

// Whether what --wine needs is here: empty when it is, else what is missing
// and how to get it.
std::string WineMissing(const WineRun& run);

// Runs fxrun.exe validate under Wine and relays what it prints; returns its
// exit code. Throws CommandError when Wine or the display cannot start.
int ValidateUnderWine(const WineRun& run);

}  // namespace fxrun
