// fxframes: renders a fixed scene through an FFGL plug-in into PNG files,
// and compares two sets of such files. The same source builds on Linux and
// on Windows, so a Windows build of a plug-in (run under Wine) can be held
// against the Linux build of the same code.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "harness/fxframes/Commands.h"

namespace {

int Usage() {
    std::fputs(
        "usage: fxframes render <plug-in> <output folder> [<at least this many seconds>]\n"
        "       fxframes compare <expected folder> <actual folder>\n"
        "render needs FX_DEMO_CLOCK in the environment (any value).\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "render") == 0) {
        char* end = nullptr;
        const double seconds = std::strtod(argv[4], &end);
        if (end == argv[4] || *end != '\0' || !(seconds >= 0.0 && seconds <= 3600.0)) return Usage();
        return fxframes::RenderFrames(argv[2], argv[3], seconds);
    }
    if (argc != 4) return Usage();
    if (std::strcmp(argv[1], "render") == 0) return fxframes::RenderFrames(argv[2], argv[3]);
    if (std::strcmp(argv[1], "compare") == 0) return fxframes::CompareFrames(argv[2], argv[3]);
    return Usage();
}
