/*
 * Declares the framework's parameters from one table and reads them back each frame as plain
 * numbers. A row's position ties the steps together: lookup stores one pointer per row, and
 * reading uses the same index to pick the settings field to fill. Lookup has to run before
 * reading, and again if the parameters are replaced, because the stored pointers don't own what
 * they point to.
 */
#include "framework/FrameworkParams.h"

#include <algorithm>
#include <cmath>

#include "framework/debris/DebrisMaterials.h"

namespace fx {

namespace {

using Offered = FrameworkParam::Offered;

// The first match wins when a name occurs twice. The result is borrowed from the list.
const ffglqs::Param* Named(const ffglqs::ParamList& params, const char* name) {
    for (const auto& param : params)
        if (param->GetName() == name) return param.get();
    return nullptr;
}

// "None", "Auto", then the materials in table order.
std::vector<std::string> MaterialLabels() {
    // Two entries precede the materials, so row 0 of the material table is option 2; reordering
    // that table changes what a stored index selects.
    std::vector<std::string> labels = {"None", "Auto"};
    for (const DebrisMaterial& material : kDebrisMaterials) labels.push_back(material.name);
    return labels;
}

// Rows that the frame reads unclamped: the option index or the value as sent.
constexpr bool kAsSent = false;
// Filler for bounds that are not read: min and max of an option, clamp limits of an unclamped row.
constexpr float kNone = 0.0f;

}  // namespace

const std::vector<FrameworkParam>& FrameworkParamTable() {
    static const std::vector<FrameworkParam> kTable = {
        {"Motion_Mode", Offered::kMotion, {"No Motion", "Motion"}, 0.0f, kNone, kNone,
         &FrameSettings::motionMode, kAsSent, kNone, kNone, nullptr},
        {"Motion", Offered::kMotion, {}, 1.0f, 0.0f, 1.0f, &FrameSettings::motion, true, 0.0f,
         1.0f, nullptr},
        {"Motion_Sens", Offered::kMotion, {}, 0.6f, 0.0f, 1.0f, &FrameSettings::motionSens, true,
         0.0f, 1.0f, nullptr},
        // Retention per frame; at 1 the trail would never fade.
        {"Motion_Decay", Offered::kMotion, {}, 0.92f, 0.0f, 0.99f, &FrameSettings::motionDecay,
         true, 0.0f, 0.999f, nullptr},
        {"Studio_3D", Offered::k3D, {}, 0.0f, 0.0f, 1.0f, nullptr, kAsSent, kNone, kNone, nullptr},
        {"Debris", Offered::kAlways, {}, 0.35f, 0.0f, 1.0f, &FrameSettings::debris, kAsSent, kNone,
         kNone, nullptr},
        // Beyond 1 collisions would add energy.
        {"Collide", Offered::kAlways, {}, 1.0f, 0.0f, 1.0f, &FrameSettings::collide, true, 0.0f,
         1.0f, nullptr},
        {"Ground", Offered::kAlways, {}, 1.0f, 0.0f, 1.0f, &FrameSettings::ground, kAsSent, kNone,
         kNone, nullptr},
        {"Material", Offered::kAlways, MaterialLabels(), 0.0f, kNone, kNone,
         &FrameSettings::material, kAsSent, kNone, kNone, nullptr},
        {"Edge_Smooth", Offered::kAlways, {}, 0.8f, 0.0f, 1.0f, &FrameSettings::edgeSmooth, kAsSent,
         kNone, kNone, nullptr},
        // The spring is tuned for 0..2; beyond, half floats overflow and
        // debris is flung off at birth.
        {"Inertia", Offered::kAlways, {}, 1.0f, 0.0f, 2.0f, &FrameSettings::inertia, true, 0.0f,
         2.0f, nullptr},
        {"Scope", Offered::kAlways, {"Full Frame", "Person"}, 1.0f, kNone, kNone,
         &FrameSettings::scope, kAsSent, kNone, kNone,
         [](int scopeKind) { return scopeKind == 2 ? 0.0f : 1.0f; }},
        {"Mask_Source", Offered::kAlways, {"Alpha (WuqAlpha)", "Luma Key"}, 0.0f, kNone, kNone,
         &FrameSettings::maskSource, kAsSent, kNone, kNone,
         [](int scopeKind) { return scopeKind == 1 ? 1.0f : 0.0f; }},
        {"Luma_Key", Offered::kAlways, {}, 0.12f, 0.0f, 1.0f, &FrameSettings::lumaKey, kAsSent,
         kNone, kNone, nullptr},
        {"Render_Scale", Offered::kAlways, {"Auto", "Full", "75%", "50%"}, 0.0f, kNone, kNone,
         &FrameSettings::renderScale, kAsSent, kNone, kNone, nullptr},
    };
    return kTable;
}

std::shared_ptr<ffglqs::Param> FrameworkParam::Create(int scopeKind) const {
    std::shared_ptr<ffglqs::Param> param;
    // Only options take their default from scopeKind: 2 starts "Scope" at 0 (Full Frame), 1 starts
    // "Mask_Source" at 1 (Luma Key).
    if (labels.empty())
        param = ffglqs::ParamRange::Create(name, defaultValue, min, max);
    else
        param = ffglqs::ParamOption::Create(name, labels,
                                            static_cast<uint32_t>(DefaultFor(scopeKind)));
    // The clamp may be wider than the slider: "Motion_Decay" offers 0..0.99 but is held to
    // 0..0.999.
    if (clamped) param->ClampForFrame(clampMin, clampMax);
    return param;
}

void FrameworkParams::Find(const ffglqs::ParamList& params) {
    // A second call must start empty, or the new pointers would land past the rows they belong to.
    found_.clear();
    for (const FrameworkParam& row : FrameworkParamTable())
        found_.push_back(Named(params, row.name));
    delay_ = Named(params, "Delay");
}

FrameSettings FrameworkParams::Read(const FXConfig& config) const {
    FrameSettings s;
    const std::vector<FrameworkParam>& table = FrameworkParamTable();
    // Absent parameters and rows without a field are skipped, leaving the setting at 0.
    for (size_t i = 0; i < found_.size(); ++i)
        if (found_[i] && table[i].field) s.*table[i].field = found_[i]->GetFrameValue();
    s.person = s.scope >= 0.5f;
    // Replaces whatever the option holds; 2 lies outside its two labels, so only this line
    // produces it.
    if (!s.person) s.maskSource = 2.0f;
    s.revealWanted = config.motionParams && s.motionMode > 0.5f && s.motion > 0.001f;
    // Rounds because options arrive as floats: 1.9999 becomes 2, where a plain cast would give 1.
    s.renderScaleOption = static_cast<int>(std::lround(s.renderScale));
    // Stays empty without a "Delay", so a delay of 0 remains distinguishable from none.
    if (delay_) s.delay = delay_->GetValue();
    return s;
}

}  // namespace fx
