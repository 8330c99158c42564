// What the benchmark measures and how the table shows it. A run is a
// plug-in with some parameter values, timed at every size; a column turns
// the runs of one size into a cell. A new column is one entry in each list
// (a run, if it needs one nobody measures yet, and the column itself).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace fxbench {

// Which of the loaded plug-ins a run uses.
enum class PluginRole { kEffect, kReference, kAnalysis };

struct ParameterSetting {
    std::string name;
    float value = 0.0f;
};

struct RunSpec {
    std::string key;
    PluginRole plugin = PluginRole::kEffect;
    // Set after instantiation, by name; every other parameter keeps its default.
    std::vector<ParameterSetting> parameters;
    // The figure sways instead of standing still, so the body moves.
    bool swaying = false;
};

// One run at one size.
struct Measurement {
    bool ok = false;
    std::string error;  // why not ok
    double medianMs = 0.0;
    int frames = 0;
};

// The runs of one size, by run key.
using SizeResults = std::map<std::string, Measurement>;

struct Column {
    std::string key;
    std::string header;
    std::string summary;  // for --list-columns
    std::vector<std::string> runs;  // run keys the cell reads
    std::function<std::string(const SizeResults&)> cell;
    bool byDefault = true;
};

const std::vector<RunSpec>& Runs();
const std::vector<Column>& Columns();

// The columns named by key, in that order; all default columns when `keys`
// is empty. Unknown keys are returned in `unknown`.
std::vector<const Column*> SelectColumns(const std::vector<std::string>& keys,
                                         std::vector<std::string>& unknown);

// The runs the chosen columns read, in the order of Runs().
std::vector<const RunSpec*> RunsFor(const std::vector<const Column*>& columns);

}  // namespace fxbench
