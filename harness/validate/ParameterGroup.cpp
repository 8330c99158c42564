// Every parameter at values a host, a saved set or a MIDI mapping can send:
// not numbers, infinities, denormals, far outside the range, and the ends
// of the range itself. Refused or taken, the frames that follow must be
// valid premultiplied colour and leave no GL error. Values the plug-in
// declared (inside its range, or one of its options) are the contract;
// the rest test robustness.
#include <cmath>
#include <cstdio>
#include <limits>

#include "harness/validate/Groups.h"

namespace validate {

namespace {

struct FuzzValue {
    std::string label;
    float value;
    int runsFrom = 1;  // the lowest level that tries it
};

std::string Number(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

// The core values run at every level, the whole table from kEveryValueLevel.
std::vector<FuzzValue> ValuesFor(const harness::ParameterDescription& p, int level) {
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<FuzzValue> values = {
        {"NaN", std::numeric_limits<float>::quiet_NaN()},
        {"+inf", inf},
        {"-1", -1.0f},
        {"2", 2.0f},
    };
    const bool everyValue = level >= kEveryValueLevel;
    if (everyValue) {
        values.push_back({"-inf", -inf, kEveryValueLevel});
        values.push_back({"1e30", 1e30f, kEveryValueLevel});
        values.push_back({"-1e30", -1e30f, kEveryValueLevel});
        values.push_back({"denormal", std::numeric_limits<float>::denorm_min() * 1000.0f, kEveryValueLevel});
    }
    if (p.range && std::isfinite(p.range->min) && std::isfinite(p.range->max) &&
        p.type != ffgl::kTypeOption) {
        const float min = p.range->min, max = p.range->max, span = max - min;
        values.push_back({"max " + Number(max), max});
        if (everyValue) {
            values.push_back({"min " + Number(min), min, kEveryValueLevel});
            values.push_back({"middle " + Number(min + span / 2), min + span / 2, kEveryValueLevel});
            values.push_back({"below " + Number(min - span / 2), min - span / 2, kEveryValueLevel});
            values.push_back({"above " + Number(max + span / 2), max + span / 2, kEveryValueLevel});
        }
    }
    return values;
}

// Inside the declared range (0..1 when none is declared), or one of the
// options.
bool Declared(const harness::ParameterDescription& p, float value) {
    if (!std::isfinite(value)) return false;
    if (p.type == ffgl::kTypeOption) {
        for (const harness::OptionElement& e : p.elements) {
            if (e.value == value) return true;
        }
        return false;
    }
    const float min = p.range ? p.range->min : 0.0f, max = p.range ? p.range->max : 1.0f;
    return value >= std::fmin(min, max) && value <= std::fmax(min, max);
}

CaseResult Fuzz(Rig& rig, size_t index, float value) {
    Problems problems;
    harness::Instance* instance = rig.SharedInstance(problems);
    if (!instance) return Outcome(problems);
    const harness::ParameterDescription& p = rig.Description().parameters[index];
    const uint32_t number = static_cast<uint32_t>(index);
    bool taken = false;
    CheckCall(problems, "set", [&] { taken = instance->SetParameter(number, value); });
    // The shared instance's clock runs on from case to case.
    static int framesSoFar = 0;
    const int frames = rig.Levels().framesPerCase;
    rig.Frames(problems, *instance, rig.SharedScene(), frames, framesSoFar * kFrameSeconds, "frame");
    framesSoFar += frames;
    CheckCall(problems, "set back", [&] { instance->SetParameter(number, p.defaultValue); });
    AgainstBaseline(rig, problems);
    return Outcome(problems, taken ? "taken" : "refused");
}

}  // namespace

std::vector<Case> ParameterCases(Rig& rig) {
    std::vector<Case> cases = {BaselineCase(rig)};
    const auto& parameters = rig.Description().parameters;
    for (size_t i = 0; i < parameters.size(); ++i) {
        if (harness::IsStringParameterType(parameters[i].type)) continue;
        for (const FuzzValue& v : ValuesFor(parameters[i], rig.Levels().level)) {
            const float value = v.value;
            Case c = Costing({parameters[i].name + " = " + v.label, [i, value](Rig& r) { return Fuzz(r, i, value); }},
                             rig.Levels().framesPerCase, {rig.BaselineWork()});
            c.runsFrom = v.runsFrom;
            cases.push_back(Declared(parameters[i], value) ? c : Robustness(c));
        }
    }
    return Advised(std::move(cases),
                   {{"", kContractLevel, "keep the output valid over the whole declared range of every parameter"},
                    {"", 0, "clamp values to the declared range, and take NaN and infinities as the default"}});
}

}  // namespace validate
