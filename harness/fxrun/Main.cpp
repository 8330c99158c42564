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

// The end of the word at `start`: the next space outside brackets, so an
// option stays on one line with its argument ("[--junit F.xml]").
size_t WordEnd(const std::string& text, size_t start) {
    int depth = 0;
    // In "[--json] <plugin>" the word from 0 ends at 8, the space after the bracket. In "[--junit
    // F.xml]" the inner space is at depth 1 and is passed over, so the whole text is one word.
    for (size_t i = start; i < text.size(); ++i) {
        if (text[i] == '[') ++depth;
        if (text[i] == ']') --depth;
        if (text[i] == ' ' && depth <= 0) return i;
    }
    return text.size();
}

// Help is read in terminals 80 columns wide: `text` broken between words
// into lines of at most that, the first starting after `first` (already
// printed, `first` columns wide), the others with `indent` spaces.
std::string Wrapped(const std::string& text, size_t first, size_t indent) {
    constexpr size_t kColumns = 80;
    std::string out;
    size_t column = first;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = WordEnd(text, start);
        const std::string word = text.substr(start, end - start);
        // True only for the very first word, which gets neither a space nor a break before it. A
        // word longer than a line is never split, so such a line runs over.
        const bool lineStart = column == first && out.empty();
        // The 1 is the space before the word. At column 70 a word of 9 ends at 80 and stays; a
        // word of 10 moves to a new line.
        if (!lineStart && column + 1 + word.size() > kColumns) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
        } else if (!lineStart) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        // Steps over the space that ended the word. After the last word this passes the end of the
        // text and stops the loop.
        start = end + 1;
    }
    return out;
}

// The stream is the caller's choice: standard output when help was asked for, standard error when
// the command was missing.
void PrintUsage(std::FILE* out) {
    std::fprintf(out,
                 "Usage: fxrun <command> [arguments]\n"
                 "       fxrun help <command>\n"
                 "       fxrun --version\n"
                 "\n"
                 "An FFGL 2.1 host: loads a plug-in and drives it as a VJ host does, headless\n"
                 "or live.\n"
                 "\n"
                 "Commands:\n");
    // Each command's synopsis on its line, its summary below it.
    for (const Command& c : fxrun::Commands()) {
        const std::string synopsis = std::string(c.name) + " " + c.arguments;
        // The 2 and 6 have to match the spaces in the format string. For "info" the arguments
        // start after 7 columns and continuation lines are indented by 8.
        std::fprintf(out, "  %s\n      %s\n", Wrapped(synopsis, 2, 4 + std::strlen(c.name)).c_str(),
                     Wrapped(c.summary, 6, 6).c_str());
    }
    std::fprintf(out,
                 "\n"
                 "Exit codes: 0 success, 1 other failure, 2 bad command line, 3 no such file,\n"
                 "4 file not loadable, 5 no plugMain exported, 6 plug-in initialisation failed,\n"
                 "7 plug-in refused an instance or a frame, 8 bad parameter setting,\n"
                 "9 input unreadable, 10 output exists, 11 the plug-in failed validation.\n");
}

void PrintCommandHelp(const Command& c) {
    // The length of this prefix is also the indent: "Usage: fxrun info " is 18 columns, so further
    // lines align under the first argument.
    const std::string usage = std::string("Usage: fxrun ") + c.name + " ";
    std::printf("%s%s\n\n%s\n", usage.c_str(), Wrapped(c.arguments, usage.size(), usage.size()).c_str(),
                Wrapped(c.summary, 0, 0).c_str());
    // Details are printed as they stand, so their line breaks have to fit the terminal already.
    if (!c.details.empty()) std::printf("\n%s\n", c.details.c_str());
}

// Matches the full name only, with no abbreviations. The pointer goes into the command list, which
// has to outlive its use in main.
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
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.empty()) {
        PrintUsage(stderr);
        return fxrun::kExitUsage;
    }
    const std::string& first = arguments[0];
    // Tested before the command list, as is help below, so a command with one of these names could
    // not be reached.
    if (first == "--version" || first == "version") {
        std::printf("fxrun %s (%s)\n", FX_VERSION_TEXT, FX_PRODUCT_NAME);
        return fxrun::kExitOk;
    }
    if (IsHelpFlag(first) || first == "help") {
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
    // A help flag anywhere after the command wins and nothing is run, so a command never receives
    // -h or --help, not even as the value of an option.
    for (const std::string& argument : rest) {
        if (IsHelpFlag(argument)) {
            PrintCommandHelp(*command);
            return fxrun::kExitOk;
        }
    }
    try {
        return command->run(rest);
    } catch (const fxrun::CommandError& e) {
        std::fprintf(stderr, "fxrun %s: %s\n", command->name, e.what());
        return e.Code();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fxrun %s: %s\n", command->name, e.what());
        return fxrun::kExitFailure;
    }
}
