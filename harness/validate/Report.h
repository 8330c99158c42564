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
};

struct Report {
    PluginIdentity plugin;
    int level = 1;
    bool strict = false;  // warnings count as failures
    std::vector<GroupRun> groups;

    // A group that could not start counts as one failure.
    Counts Count(const GroupRun& group) const;
    Counts Total() const;
    bool Failed() const;
};

std::string ToJson(const Report& report);
std::string ToJUnit(const Report& report);

// Any bytes as a JSON string literal, quotes included, as the reports write
// them; for other tools' JSON output.
std::string JsonText(const std::string& text);

}  // namespace validate
