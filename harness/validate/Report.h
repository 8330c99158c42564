// What fxrun validate found, kept for CI: every case of every group run,
// written as JSON (--report) or as JUnit XML (--junit), which CI systems
// show as test results. The schema is in README.md, "Validating a plug-in".
#pragma once

#include <string>
#include <vector>

#include "harness/validate/GroupProcess.h"

namespace validate {

struct PluginIdentity {
    std::string path;
    std::string name;      // from the info record, empty when code 0 failed
    std::string uniqueId;
    std::string type;      // "effect", "source", "mixer" or the number
    std::string api;       // "2.1"
};

struct GroupRun {
    std::string name;
    std::string summary;
    GroupReport report;
};

struct Counts {
    int passed = 0;
    int failed = 0;
    int warnings = 0;
    int information = 0;
    // Failures and warnings that show only what an earlier row found:
    // counted here, not again as failures or warnings.
    int repeats = 0;
};

struct Report {
    PluginIdentity plugin;
    int level = 1;
    bool strict = false;  // warnings count as failures
    std::vector<GroupRun> groups;

private:
    struct Finding {
        std::string text;
        Verdict verdict;     // of the first row that showed it
        int number;
        std::string where;   // "group: case"
    };
    std::vector<Finding> findings_;
    int findingsMade_ = 0;

public:

    // Numbers each finding of the group's failures and warnings, and marks
    // a row whose findings earlier rows (of any group) all showed already,
    // at least as a failure where it fails, as the same as the first of
    // them. Called on each group as it is added, before it is printed.
    void Link(GroupRun& group);

    // A group that could not start counts as one failure.
    Counts Count(const GroupRun& group) const;
    Counts Total() const;
    bool Failed() const;
};

std::string ToJson(const Report& report);
// Both write text from the plug-in (names, messages) through ValidUtf8.
std::string ToJUnit(const Report& report);

// Plug-ins hand over bytes, not text: names in a legacy code page, a
// fixed-size field read as far as its size. What is not well-formed UTF-8
// becomes U+FFFD, one per bad byte, so every report parses; so do the
// code points XML cannot carry (surrogates, U+FFFE, U+FFFF).
std::string ValidUtf8(const std::string& bytes);
// ValidUtf8, and control characters (C0, DEL, C1) written as \xNN, so a
// plug-in's text cannot move the cursor or recolour a terminal.
std::string ForTerminal(const std::string& bytes);
// True when the text is well-formed UTF-8 with no control characters.
bool PrintableText(const std::string& bytes);
// Any bytes as a JSON string literal, quotes included, as the reports write
// them; for other tools' JSON output.
std::string JsonText(const std::string& text);

}  // namespace validate
