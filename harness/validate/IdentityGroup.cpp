// What a host reads before it makes an instance, and whether it is
// consistent: a host builds its user interface and saved sets from it.
#include <cmath>
#include <cstdio>
#include <set>

#include "harness/validate/Groups.h"
#include "harness/validate/Report.h"

namespace validate {

namespace {

// Text a host shows garbled is worth a warning; the plug-in still works.
// What is otherwise wrong decides.
CaseResult WithCosmetic(const Problems& problems, const Problems& cosmetic, const std::string& passDetail) {
    // A real problem takes the cosmetic findings along in one list and Outcome judges them
    // together. Cosmetic findings alone give a warning with their text ahead of the pass detail.
    if (!problems.Empty()) {
        Problems all = problems;
        all.Append(cosmetic);
        return Outcome(all);
    }
    if (!cosmetic.Empty()) return {Verdict::kWarn, cosmetic.Text() + "; " + passDetail, Blame::kCosmetic};
    return Outcome(problems, passDetail);
}

// Findings go into the caller's cosmetic list, apart from its problems, so garbled text on its own
// ends as a warning in WithCosmetic.
void CheckText(Problems& cosmetic, const std::string& what, const std::string& text) {
    if (!PrintableText(text)) cosmetic.Add(what + " is not printable text (UTF-8 without control characters)");
}

// %g keeps six significant digits and drops trailing zeros: 0.5 reads "0.5", where std::to_string
// would give "0.500000". The longest float in this form fits well within 32 characters.
std::string Number(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

// The known types have gaps between them, so each run is tested by its ends; the first starts at 0
// and, the type being unsigned, needs no lower bound.
bool KnownParameterType(uint32_t type) {
    return type <= ffgl::kTypeYPos || (type >= ffgl::kTypeStandard && type <= ffgl::kTypeFile) ||
           type == ffgl::kTypeText || (type >= ffgl::kTypeHue && type <= ffgl::kTypeAlpha);
}

CaseResult InfoRecord(Rig& rig) {
    Problems problems, cosmetic;
    const harness::PluginDescription& d = rig.Description();
    // The major version must be exactly 2: 2.1 passes, while 1.5, 2.0 and 3.1 are all reported.
    if (d.apiMajor != 2 || d.apiMinor < 1) {
        problems.Add("reports API " + std::to_string(d.apiMajor) + "." +
                     std::to_string(d.apiMinor) + ", not 2.1 or later");
    }
    if (d.pluginType > ffgl::kMixer) problems.Add("unknown plug-in type " + std::to_string(d.pluginType));
    if (d.name.empty()) problems.Add("name empty");
    CheckText(cosmetic, "name", d.name);
    if (d.uniqueId.size() != 4) problems.Add("unique id '" + d.uniqueId + "' is not 4 characters");
    CheckText(cosmetic, "unique id", d.uniqueId);
    return WithCosmetic(problems, cosmetic, "'" + d.name + "' " + d.uniqueId + ", " +
                                                harness::PluginTypeName(d.pluginType));
}

CaseResult InputCounts(Rig& rig) {
    Problems problems;
    const harness::PluginDescription& d = rig.Description();
    // Both counts are dereferenced from here on, so a missing one has to end the case first.
    if (!d.minInputs || !d.maxInputs) return {Verdict::kFail, "caps 10 and 11 not answered"};
    if (*d.minInputs > *d.maxInputs) problems.Add("minimum above maximum");
    // An effect answering 0 to 1 is reported here, since its minimum must be at least 1. A source
    // must have a maximum of 0. Other types are held only to the order of the two counts.
    if (d.pluginType == ffgl::kEffect && *d.minInputs < 1) problems.Add("an effect taking no input");
    if (d.pluginType == ffgl::kSource && *d.maxInputs > 0) problems.Add("a source taking inputs");
    return Outcome(problems, std::to_string(*d.minInputs) + " to " + std::to_string(*d.maxInputs));
}

CaseResult DescribeSequence(Rig& rig) {
    Problems problems;
    // Each warning the description carries becomes a problem of this case; the parameter count is
    // the detail when there are none.
    for (const std::string& warning : rig.Description().warnings) problems.Add(warning);
    return Outcome(problems, std::to_string(rig.Description().parameters.size()) + " parameters");
}

// The index must be below the number of parameters, as nothing here checks it; IdentityCases makes
// one case for each valid index.
CaseResult Parameter(Rig& rig, size_t index) {
    Problems problems, cosmetic;
    const harness::PluginDescription& d = rig.Description();
    const harness::ParameterDescription& p = d.parameters[index];
    if (p.name.empty()) problems.Add("name empty");
    CheckText(cosmetic, "name", p.name);
    // Looking only at earlier parameters reports a pair once, in the later one's case: if 1 and 4
    // share a name, case 4 names parameter 1.
    for (size_t other = 0; other < index; ++other) {
        if (d.parameters[other].name == p.name) {
            problems.Add("same name as parameter " + std::to_string(other));
        }
    }
    if (!KnownParameterType(p.type)) problems.Add("unknown type " + std::to_string(p.type));
    // Text parameters leave here, so the checks of default, range, options and visibility below
    // apply to the other types only.
    if (harness::IsStringParameterType(p.type)) return WithCosmetic(problems, cosmetic, "text");
    if (!std::isfinite(p.defaultValue)) problems.Add("default is not finite");
    if (p.type == ffgl::kTypeStandard || p.type == ffgl::kTypeInteger) {
        // The branches go from missing range to unusable range to default, so the limits are read
        // only once they exist and compared with the default only once they make sense. A range of
        // 1 to 1 counts as empty.
        if (!p.range) {
            problems.Add("no range");
        } else if (!std::isfinite(p.range->min) || !std::isfinite(p.range->max) ||
                   !(p.range->min < p.range->max)) {
            problems.Add("range is empty or not finite");
        } else if (p.defaultValue < p.range->min || p.defaultValue > p.range->max) {
            // The parameter and its numbers make the finding: two
            // parameters' defaults outside their ranges are two faults.
            const std::string text = "default " + Number(p.defaultValue) + " outside the range " +
                                     Number(p.range->min) + " .. " + Number(p.range->max);
            problems.Add(text, "parameter " + std::to_string(index) + " " + text, Blame::kCase, Kind::kOther);
        }
    }
    if (p.type == ffgl::kTypeOption) {
        if (p.elements.empty()) problems.Add("an option list without options");
        std::set<float> values;
        for (const harness::OptionElement& e : p.elements) {
            if (e.name.empty()) problems.Add("an option without a label");
            CheckText(cosmetic, "option label", e.name);
            // insert reports false when the value is already in the set, so options valued 0, 1, 1
            // give one problem.
            if (!values.insert(e.value).second) problems.Add("two options with one value");
        }
        // The match is exact: with options at 0 and 1, a default of 0.5 selects nothing. An empty
        // list has been reported already and is not reported twice.
        if (!p.elements.empty() && !values.count(p.defaultValue)) {
            problems.Add("default selects no option");
        }
    }
    if (!p.visible) problems.Add("visibility (code 45) not answered");
    return WithCosmetic(problems, cosmetic, harness::ParameterTypeName(p.type));
}

// A host that scans the plug-in twice, or after making an instance, must
// get the same answers; and a new instance starts at the defaults.
CaseResult StableAnswers(Rig& rig) {
    Problems problems;
    const harness::PluginDescription& first = rig.Description();
    Scene scene(rig, kFrameWidth, kFrameHeight);
    auto instance = rig.Instantiate(problems, scene.Viewport());
    if (!instance) return Outcome(problems);
    // Asks the library afresh while the instance is alive, to compare with the rig's own
    // description.
    const harness::PluginDescription again = rig.Library().Describe();
    if (again.parameters.size() != first.parameters.size()) {
        problems.Add("the parameter count changed once an instance existed");
    }
    // Stops at the shorter list, so a changed parameter count cannot lead to reading past either
    // end.
    for (size_t i = 0; i < first.parameters.size() && i < again.parameters.size(); ++i) {
        const harness::ParameterDescription& p = first.parameters[i];
        if (again.parameters[i].name != p.name) problems.Add("parameter " + std::to_string(i) + " renamed");
        if (harness::IsStringParameterType(p.type)) continue;
        const std::optional<float> value = instance->GetParameter(static_cast<uint32_t>(i));
        // No answer, a NaN or the smallest deviation from the described default counts as a
        // difference; there is no tolerance.
        if (!value || !(*value == p.defaultValue)) {
            problems.Add("a new instance's " + p.name + " is not its default");
        }
    }
    return Outcome(problems);
}

// Above this a plug-in's frame is slow for a host, and every group takes
// long: said up front, so no later verdict is mistaken for a hang.
constexpr double kSlowFrameSeconds = 0.25;

CaseResult FrameTime(Rig& rig) {
    Problems problems;
    std::optional<double> seconds = rig.FrameSeconds();
    int frames = 0;
    // Measures only when the rig has no frame time yet; a measurement that yields none leaves the
    // outcome to the collected problems.
    if (!seconds) seconds = MeasureFrameSeconds(rig, problems, frames);
    if (!seconds) return Outcome(problems);
    char text[128];
    const bool slow = *seconds > kSlowFrameSeconds;
    // The format and its first argument switch together: 0.5 s prints as "0.50 s", 0.02 s as "20.0
    // ms".
    std::snprintf(text, sizeof text, slow ? "slow: %.2f s per frame at %ux%u; hang limits grow with it"
                                          : "%.1f ms per frame at %ux%u",
                  slow ? *seconds : *seconds * 1000.0, kFrameWidth, kFrameHeight);
    return slow ? Note(problems, text) : Outcome(problems, text);
}

}  // namespace

// The list depends on the plug-in, because its description must be read here to make one case per
// parameter.
std::vector<Case> IdentityCases(Rig& rig) {
    std::vector<Case> cases = {
        {"info record (code 0)", &InfoRecord},
        {"input counts (caps 10, 11)", &InputCounts},
        {"describe sequence", &DescribeSequence},
    };
    const auto& parameters = rig.Description().parameters;
    for (size_t i = 0; i < parameters.size(); ++i) {
        // The index is captured by value because the case runs after this loop has ended.
        cases.push_back({"parameter " + std::to_string(i) + " " + parameters[i].name,
                         [i](Rig& r) { return Parameter(r, i); }});
    }
    cases.push_back({"same answers with an instance alive", &StableAnswers});
    // Measured by the parent for every group, unless this process runs on
    // its own.
    cases.push_back(Costing({"frame time", &FrameTime}, rig.FrameSeconds() ? 0 : kMostMeasuredFrames));
    return Advised(std::move(cases),
                   {{"", 0, "answer the describe codes consistently: defaults inside their ranges, one value per option"}});
}

}  // namespace validate
