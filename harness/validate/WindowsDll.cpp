/*
 * Parses a PE file held wholly in memory and turns what it finds into pass or fail rows.
 * ReadPeImage walks the headers, then maps virtual addresses through the section table to reach
 * export names, imported DLL names and the version resource, which ReadVersion decodes.
 * CheckWindowsDll runs that parse first, stops after one row if it reports an error, and otherwise
 * judges machine type, the plugMain export and the imports, looked up by name in
 * MissingFromStockWindows. The parse reads through Bytes, which answers zero or short text past
 * the end, so the walks end on zeros and failed nodes.
 */
#include "harness/validate/WindowsDll.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace validate {

namespace {

// Little-endian reads that fail softly past the end of the file.
class Bytes {
public:
    explicit Bytes(std::vector<unsigned char> data) : data_(std::move(data)) {}
    // Compares with the space left instead of adding, because offset + size could wrap: in a
    // 100-byte file, 4 bytes at 98 fail as 4 > 2.
    bool Has(size_t offset, size_t size) const { return offset <= data_.size() && size <= data_.size() - offset; }
    uint32_t U16(size_t offset) const { return Has(offset, 2) ? data_[offset] | data_[offset + 1] << 8 : 0; }
    // Each byte is widened to unsigned first; a top byte of 0x80 or more shifted by 24 would not
    // fit a signed int.
    uint32_t U32(size_t offset) const {
        return Has(offset, 4) ? uint32_t(data_[offset]) | uint32_t(data_[offset + 1]) << 8 |
                                    uint32_t(data_[offset + 2]) << 16 | uint32_t(data_[offset + 3]) << 24
                              : 0;
    }
    // Stops at a NUL, the end of the file or 256 bytes, so a name without a terminator cannot run
    // on; an offset past the end gives an empty string.
    std::string Text(size_t offset) const {
        std::string text;
        while (offset < data_.size() && data_[offset] != 0 && text.size() < 256) text += char(data_[offset++]);
        return text;
    }
    size_t Size() const { return data_.size(); }

private:
    std::vector<unsigned char> data_;
};

// `address` is virtual and `fileOffset` is where the same bytes start in the file; the difference
// between them is what the address mapping applies.
struct Section {
    uint32_t address, size, fileOffset;
};

// UTF-16LE code units from the file as UTF-8; unpaired surrogates become
// U+FFFD, so whatever a resource holds prints and parses.
std::string Utf8FromUtf16(const Bytes& file, size_t offset, size_t units) {
    std::string out;
    // Appends one code point in one to four bytes: U+00E9 becomes C3 (0xC0 | 3) and A9 (0x80 |
    // 0x29).
    const auto put = [&](uint32_t c) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | c >> 12);
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | c >> 18);
            out += char(0x80 | (c >> 12 & 0x3F));
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    };
    for (size_t i = 0; i < units; ++i) {
        const uint32_t unit = file.U16(offset + 2 * i);
        // A high surrogate pairs only with a unit inside the given count, so a pair cut off by the
        // end of the string is not completed from the bytes behind it.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units) {
            const uint32_t low = file.U16(offset + 2 * i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600; the extra step of `i` then
                // skips the low half.
                put(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        put(unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit);
    }
    return out;
}

// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
size_t Align4(size_t offset) { return (offset + 3) & ~size_t(3); }

// One node of a version resource: length, value length, type, a
// NUL-terminated UTF-16 key, then the value and the children, each on a
// 4-byte boundary.
struct VersionNode {
    // All positions are offsets from the start of the file, and `end` is one past the node.
    // `valueBytes` is in bytes even where the file counts UTF-16 units.
    size_t start = 0, end = 0, value = 0, valueBytes = 0, children = 0;
    std::string key;
    bool text = false;
};

// Fills `node` and returns true only if it lies within both the file and `limit`, its parent's
// end. Refusing lengths below 6 also turns zero padding into the end of a list, and guarantees
// that a loop stepping to the node's end moves forward. After false, `node` may be half filled.
bool ReadVersionNode(const Bytes& file, size_t start, size_t limit, VersionNode& node) {
    const uint32_t length = file.U16(start);
    if (length < 6 || !file.Has(start, length) || start + length > limit) return false;
    node.start = start;
    node.end = start + length;
    node.text = file.U16(start + 4) == 1;
    size_t keyEnd = start + 6;
    while (keyEnd + 2 <= node.end && file.U16(keyEnd) != 0) keyEnd += 2;
    if (keyEnd + 2 > node.end) return false;
    node.key = Utf8FromUtf16(file, start + 6, (keyEnd - start - 6) / 2);
    node.value = Align4(keyEnd + 2);
    // A text value's stored length counts UTF-16 units, so 6 means 12 bytes; a binary value's is
    // already in bytes.
    node.valueBytes = size_t(file.U16(start + 2)) * (node.text ? 2 : 1);
    // Clamped so that a node with nothing after its value has its children start at `end`, where
    // the next read fails against the limit and the child loop ends at once.
    node.children = std::min(node.end, Align4(node.value + node.valueBytes));
    return true;
}

PeVersion ReadVersion(const Bytes& file, size_t data, size_t size) {
    PeVersion version;
    VersionNode root;
    if (!ReadVersionNode(file, data, data + size, root) || root.key != "VS_VERSION_INFO") return version;
    if (root.valueBytes >= 52 && file.U32(root.value) == 0xFEEF04BD) {
        version.present = true;
        // Each version is two 32-bit words, high half first: 0x00010002 and 0x00030004 give
        // 1.2.3.4.
        const auto split = [&](size_t at, uint16_t (&out)[4]) {
            out[0] = uint16_t(file.U32(at) >> 16);
            out[1] = uint16_t(file.U32(at));
            out[2] = uint16_t(file.U32(at + 4) >> 16);
            out[3] = uint16_t(file.U32(at + 4));
        };
        split(root.value + 8, version.file);
        split(root.value + 16, version.product);
    }
    // StringFileInfo > string tables > strings; depth is fixed, so no
    // resource can send the reader round in circles.
    VersionNode info, table, entry;
    // Each level passes its own node's end as the limit for its children, and siblings start at
    // the next 4-byte boundary after the previous end.
    for (size_t at = root.children; ReadVersionNode(file, at, root.end, info); at = Align4(info.end)) {
        if (info.key != "StringFileInfo") continue;
        for (size_t t = info.children; ReadVersionNode(file, t, info.end, table); t = Align4(table.end)) {
            for (size_t e = table.children; ReadVersionNode(file, e, table.end, entry); e = Align4(entry.end)) {
                // Trailing NULs are dropped from the value; a binary entry counts as zero units
                // and is recorded with an empty value.
                size_t units = entry.text ? entry.valueBytes / 2 : 0;
                while (units > 0 && file.U16(entry.value + 2 * (units - 1)) == 0) --units;
                version.strings.emplace_back(entry.key, Utf8FromUtf16(file, entry.value, units));
                // Strings alone make the version present, even without a valid fixed block.
                version.present = true;
            }
        }
    }
    return version;
}

std::string Lower(std::string text) {
    // The cast matters: tolower is undefined for negative values, which a plain char above 0x7F
    // can be.
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

bool IsWindowsExecutable(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char magic[2] = {};
    return in.read(magic, 2) && magic[0] == 'M' && magic[1] == 'Z';
}

PeImage ReadPeImage(const std::string& path) {
    PeImage image;
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields no bytes, so the signature test below reports it as not
    // a PE image.
    const Bytes file(std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {}));
    const uint32_t pe = file.U32(0x3C);
    if (file.U16(0) != 0x5A4D || file.U32(pe) != 0x00004550) {
        image.error = "not a PE image (no PE signature)";
        return image;
    }
    image.machine = uint16_t(file.U16(pe + 4));
    const uint32_t sections = file.U16(pe + 6);
    const uint32_t optionalSize = file.U16(pe + 20);
    image.isDll = (file.U16(pe + 22) & 0x2000) != 0;
    // The optional header follows the 4-byte signature and the 20-byte file header.
    const size_t optional = pe + 24;
    const uint32_t magic = file.U16(optional);
    if (magic != 0x10B && magic != 0x20B) {
        image.error = "unknown optional header (magic " + std::to_string(magic) + ")";
        return image;
    }
    image.pe32Plus = magic == 0x20B;
    // The directory count sits in the 4 bytes just before the table. Entries take 8 bytes each:
    // exports at 0, imports at 8, resources at 16.
    const size_t directories = optional + (image.pe32Plus ? 112 : 96);
    const uint32_t directoryCount = file.U32(optional + (image.pe32Plus ? 108 : 92));

    std::vector<Section> table;
    for (uint32_t s = 0; s < sections; ++s) {
        // Section headers start after the optional header's stated size, not after a fixed one,
        // and take 40 bytes each.
        const size_t at = optional + optionalSize + size_t(s) * 40;
        table.push_back({file.U32(at + 12), std::max(file.U32(at + 8), file.U32(at + 16)), file.U32(at + 20)});
    }
    // File offset of a virtual address, or 0 when no section holds it.
    const auto offsetOf = [&](uint32_t rva) -> size_t {
        for (const Section& s : table) {
            // With a section at 0x1000 stored at 0x400, address 0x1234 maps to 0x634. Testing the
            // lower bound first keeps the subtraction from wrapping.
            if (rva >= s.address && rva - s.address < s.size) return size_t(s.fileOffset) + (rva - s.address);
        }
        return 0;
    };
    if (directoryCount >= 1) {
        if (const size_t exports = offsetOf(file.U32(directories))) {
            const uint32_t names = file.U32(exports + 24);
            const size_t nameTable = offsetOf(file.U32(exports + 32));
            // The cap bounds the work when a damaged header claims a huge count.
            for (uint32_t n = 0; n < names && n < 65536 && nameTable; ++n) {
                image.exports.push_back(file.Text(offsetOf(file.U32(nameTable + 4 * n))));
            }
        }
    }
    if (directoryCount >= 2) {
        if (size_t descriptor = offsetOf(file.U32(directories + 8))) {
            // The list has no count: a descriptor whose name address is zero ends it, as do the
            // end of the file and the cap.
            for (int n = 0; n < 4096 && file.Has(descriptor, 20) && file.U32(descriptor + 12) != 0;
                 ++n, descriptor += 20) {
                image.imports.push_back(file.Text(offsetOf(file.U32(descriptor + 12))));
            }
        }
    }
    if (directoryCount >= 3) {
        // Resource tree: type RT_VERSION (16), then its first name and first
        // language; entries with the high bit set lead to a subdirectory.
        const size_t root = offsetOf(file.U32(directories + 16));
        size_t directory = root;
        // Zero means "take the first entry", which is what the name and language levels use after
        // the type has been matched.
        uint32_t wanted = 16;
        for (int depth = 0; depth < 3 && directory; ++depth) {
            const uint32_t entries = file.U16(directory + 12) + file.U16(directory + 14);
            size_t next = 0;
            for (uint32_t n = 0; n < entries && n < 4096; ++n) {
                const size_t entry = directory + 16 + size_t(n) * 8;
                if (wanted != 0 && file.U32(entry) != wanted) continue;
                const uint32_t target = file.U32(entry + 4);
                // The first two levels must lead to a subdirectory and the third to a data entry;
                // anything else leaves `next` at 0 and ends the walk without a version.
                if (depth < 2 && !(target & 0x80000000u)) break;
                if (depth == 2 && (target & 0x80000000u)) break;
                // Offsets inside the tree count from the resource root, not from the current
                // directory, and are not virtual addresses.
                next = root + (target & 0x7FFFFFFFu);
                break;
            }
            if (!next) {
                directory = 0;
                break;
            }
            if (depth == 2) {
                // The data entry, unlike the tree, holds a virtual address, so it needs mapping;
                // its size follows.
                if (const size_t data = offsetOf(file.U32(next))) {
                    image.version = ReadVersion(file, data, file.U32(next + 4));
                }
            }
            directory = next;
            wanted = 0;
        }
    }
    return image;
}

std::string MissingFromStockWindows(const std::string& dllName) {
    const std::string name = Lower(dllName);
    // API sets and the Universal C Runtime come with Windows 10 and later.
    if (StartsWith(name, "api-ms-win-") || StartsWith(name, "ext-ms-")) return {};
    static const char* kStock[] = {
        "kernel32.dll", "user32.dll",   "gdi32.dll",    "opengl32.dll", "glu32.dll",    "msvcrt.dll",
        "ucrtbase.dll", "advapi32.dll", "shell32.dll",  "shlwapi.dll",  "ole32.dll",    "oleaut32.dll",
        "ws2_32.dll",   "winmm.dll",    "comdlg32.dll", "comctl32.dll", "version.dll",  "ntdll.dll",
        "bcrypt.dll",   "crypt32.dll",  "dbghelp.dll",  "imm32.dll",    "setupapi.dll", "uxtheme.dll",
        "dwmapi.dll",   "psapi.dll",    "iphlpapi.dll", "secur32.dll",  "userenv.dll",  "dxgi.dll",
        "d3d9.dll",     "d3d11.dll",    "d3d12.dll",    "shcore.dll",   "winhttp.dll",  "wininet.dll",
        "rpcrt4.dll",   "hid.dll",      "cfgmgr32.dll", "powrprof.dll", "winspool.drv", "mfplat.dll",
        "d3dcompiler_47.dll", "avrt.dll", "ksuser.dll", "mf.dll",        "mfreadwrite.dll"};
    for (const char* stock : kStock) {
        if (name == stock) return {};
    }
    // Must come before the release runtimes, whose prefixes match these names too:
    // vcruntime140d.dll ends in "d.dll" and is reported as debug, vcruntime140.dll falls through.
    if (name == "ucrtbased.dll" || ((StartsWith(name, "vcruntime") || StartsWith(name, "msvcp")) &&
                                    name.size() > 5 && name.compare(name.size() - 5, 5, "d.dll") == 0)) {
        return "a debug C/C++ runtime, found only where Visual Studio is installed: build in Release";
    }
    if (StartsWith(name, "vcruntime") || StartsWith(name, "msvcp") || StartsWith(name, "msvcr1") ||
        StartsWith(name, "vcomp") || StartsWith(name, "concrt") || StartsWith(name, "mfc")) {
        return "the Visual C++ redistributable's runtime, not part of Windows: link the runtime "
               "statically (/MT) or have users install the redistributable";
    }
    if (StartsWith(name, "glew")) return "GLEW's DLL: compile GLEW into the plug-in (GLEW_STATIC)";
    if (StartsWith(name, "libstdc++") || StartsWith(name, "libgcc_s")) {
        return "MinGW's C++ and GCC runtime: link with -static-libstdc++ -static-libgcc";
    }
    if (StartsWith(name, "libwinpthread")) return "MinGW's threads library: link with -static";
    return "not part of Windows: it must be installed next to the host or on PATH";
}

GroupReport CheckWindowsDll(const std::string& path) {
    GroupReport report;
    const PeImage image = ReadPeImage(path);
    if (!image.error.empty()) {
        report.rows.push_back({"PE image", Verdict::kFail, kContractLevel, 0.0, image.error, {}});
        return report;
    }
    // Both tests are needed, since ARM64 images use PE32+ as well.
    const bool x64 = image.pe32Plus && image.machine == 0x8664;
    char machine[64];
    std::snprintf(machine, sizeof machine, "%s, machine 0x%04X", image.pe32Plus ? "PE32+" : "PE32",
                  unsigned(image.machine));
    report.rows.push_back({"64-bit DLL for x86-64 (PE32+)", x64 && image.isDll ? Verdict::kPass : Verdict::kFail,
                           kContractLevel, 0.0,
                           x64 && image.isDll ? machine
                                              : std::string(machine) + (image.isDll ? "" : ", not a DLL") +
                                                    ": 64-bit hosts cannot load it; build for x86-64",
                           {}});
    // The match is exact and case-sensitive, so a decorated form of the name does not count.
    const auto exported = [&](const char* name) {
        return std::find(image.exports.begin(), image.exports.end(), name) != image.exports.end();
    };
    report.rows.push_back({"exports plugMain", exported("plugMain") ? Verdict::kPass : Verdict::kFail,
                           kContractLevel, 0.0,
                           exported("plugMain")
                               ? std::to_string(image.exports.size()) + " exports"
                               : "no plugMain among " + std::to_string(image.exports.size()) +
                                     " exports: hosts do not see a plug-in (export it undecorated, "
                                     "extern \"C\", through a .def file)",
                           {}});
    // `all` becomes the detail of a passing row; `missing` gathers each absent DLL with its
    // reason, so one failing row names them all.
    std::string missing, all;
    for (const std::string& dll : image.imports) {
        all += (all.empty() ? "" : ", ") + dll;
        const std::string why = MissingFromStockWindows(dll);
        if (!why.empty()) missing += (missing.empty() ? "" : "; ") + dll + " (" + why + ")";
    }
    report.rows.push_back(
        {"imports only what a stock Windows has", missing.empty() ? Verdict::kPass : Verdict::kFail,
         kContractLevel, 0.0,
         missing.empty() ? all
                         : "hosts skip the plug-in, often silently (\"the specified module could not "
                           "be found\"), where these are missing: " + missing,
         {}});
    return report;
}

}  // namespace validate
