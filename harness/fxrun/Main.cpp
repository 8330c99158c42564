// fxrun: a headless FFGL host for the command line. Each sub-command lives
// in its own file and is listed in Commands.cpp.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "harness/Error.h"
#include "harness/fxrun/Command.h"
#include "fx/Version.h"

namespace {

using fxrun::Command;

// Writes to the stream it is given: stderr when the command is missing, stdout when help was asked
// for. The command list is walked twice, first to find the widest synopsis and then to print the
// summaries in one column.
void PrintUsage(std::FILE* out) {
    std::fprintf(out,
                 "Usage: fxrun <command> [arguments]\n"
                 "       fxrun help <command>\n"
                 "       fxrun --version\n"
                 "\n"
                 "An FFGL 2.1 host: loads a plug-in and drives it as a VJ host does, headless or live.\n"
                 "\n"
                 "Commands:\n");
    size_t width = 0;
    for (const Command& c : fxrun::Commands()) {
        // The 1 is the space that joins name and arguments below. "info" with "[--json] <plugin>"
        // takes 4 + 1 + 17 = 22 columns.
        width = std::max(width, std::strlen(c.name) + 1 + std::strlen(c.arguments));
    }
    for (const Command& c : fxrun::Commands()) {
        const std::string synopsis = std::string(c.name) + " " + c.arguments;
        // The * takes its width as an int, hence the cast from size_t.
        std::fprintf(out, "  %-*s  %s\n", static_cast<int>(width), synopsis.c_str(), c.summary);
    }
    std::fprintf(out,
                 "\n"
                 "Exit codes: 0 success, 1 other failure, 2 bad command line, 3 no such file,\n"
                 "4 file not loadable, 5 no plugMain exported, 6 plug-in initialisation failed,\n"
                 "7 plug-in refused an instance or a frame, 8 bad parameter setting,\n"
                 "9 input unreadable, 10 output exists, 11 the plug-in failed validation.\n");
}

void PrintCommandHelp(const Command& c) {
    std::printf("Usage: fxrun %s %s\n\n%s\n", c.name, c.arguments, c.summary);
    if (!c.details.empty()) std::printf("\n%s\n", c.details.c_str());
}

// Names must match exactly, case included. The pointer is used after the loop ends, so Commands()
// has to hand out storage that outlives the call.
const Command* Find(const std::string& name) {
    for (const Command& c : fxrun::Commands()) {
        if (name == c.name) return &c;
    }
    return nullptr;
}

bool IsHelpFlag(const std::string& argument) {
    return argument == "--help" || argument == "-h";
}

}  // namespace

int main(int argc, char** argv) {
    // Drops the program name, so arguments[0] is the sub-command.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.empty()) {
        PrintUsage(stderr);
        return fxrun::kExitUsage;
    }
    const std::string& first = arguments[0];
    if (first == "--version" || first == "version") {
        std::printf("fxrun %s (%s)\n", FX_VERSION_TEXT, FX_PRODUCT_NAME);
        return fxrun::kExitOk;
    }
    if (IsHelpFlag(first) || first == "help") {
        // Only the word help looks at a second argument. "fxrun --help info" prints the general
        // usage, as does help by itself.
        if (first == "help" && arguments.size() > 1) {
            const Command* c = Find(arguments[1]);
            if (!c) {
                std::fprintf(stderr, "fxrun: unknown command '%s' (see fxrun --help)\n",
                             arguments[1].c_str());
                return fxrun::kExitUsage;
            }
            PrintCommandHelp(*c);
            return fxrun::kExitOk;
        }
        PrintUsage(stdout);
        return fxrun::kExitOk;
    }
    const Command* command = Find(first);
    if (!command) {
        std::fprintf(stderr, "fxrun: unknown command '%s' (see fxrun --help)\n", first.c_str());
        return fxrun::kExitUsage;
    }
    const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    // A help flag anywhere after the command wins, even where it was meant as another option's
    // value. The command's own parser therefore never sees --help or -h.
    for (const std::string& argument : rest) {
        if (IsHelpFlag(argument)) {
            PrintCommandHelp(*command);
            return fxrun::kExitOk;
        }
    }
    try {
        // A CommandError carries its own exit code, which the first handler returns. Other
        // standard exceptions end as the general failure code, and both messages start with the
        // command's name.
        return command->run(rest);
    } catch (const fxrun::CommandError& e) {
        std::fprintf(stderr, "fxrun %s: %s\n", command->name, e.what());
        return e.Code();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fxrun %s: %s\n", command->name, e.what());
        return fxrun::kExitFailure;
    }
}
