// A Windows plug-in checked on Linux without running it: its PE headers,
// its exports and the DLLs it imports. Hosts load plug-ins with LoadLibrary
// and skip, often without a word, any whose imports a stock Windows does
// not have ("The specified module could not be found"), the commonest
// complaint of plug-in authors.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "harness/validate/GroupProcess.h"

namespace validate {

// True when the file starts like a Windows executable ("MZ").
bool IsWindowsExecutable(const std::string& path);

// The version resource (VS_VERSIONINFO) that Explorer's file properties and
// a host's crash report show.
struct PeVersion {
    bool present = false;
    uint16_t file[4] = {};     // the fixed block's file version, major first
    uint16_t product[4] = {};  // and product version
    std::vector<std::pair<std::string, std::string>> strings;  // key, value (UTF-8), in file order
};

struct PeImage {
    std::string error;        // set when the file is no readable PE image
    uint16_t machine = 0;     // 0x8664 x86-64, 0x14c x86, 0xAA64 ARM64
    bool pe32Plus = false;    // the 64-bit optional header
    bool isDll = false;
    std::vector<std::string> exports;  // names
    std::vector<std::string> imports;  // DLL names, as written
    PeVersion version;
};
PeImage ReadPeImage(const std::string& path);

// Why a DLL the plug-in imports is missing from a stock Windows 10 or
// later; empty when Windows has it.
std::string MissingFromStockWindows(const std::string& dllName);

// The static checks as rows of a group: contract faults, failing at every
// level.
GroupReport CheckWindowsDll(const std::string& path);

}  // namespace validate
