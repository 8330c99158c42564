// The host-visible parameters as they were designed, in host order: the
// effect's own, then the framework's. Written down here once, apart from the
// plug-in's own tables, so that the tests reading those tables back (through
// SetupEffect and through the plug-in's entry point) catch a wrong name,
// order, kind, range, default or label in them.
//
// The one list taken from the plug-in is the debris materials: "Material"
// offers "None", "Auto" and then every row of the material table, whose
// labels and order the user guide's materials table holds.
#pragma once

#include <string>
#include <vector>

#include "framework/debris/DebrisMaterials.h"

namespace designed {

struct Parameter {
    const char* name;
    std::vector<std::string> labels;  // an option's labels; empty for a range
    float defaultValue;               // an option's: the index, on an effect on an alpha-keyed person
    float min = 0.0f;                 // a range's bounds
    float max = 1.0f;

    bool IsOption() const { return !labels.empty(); }
    // Each underscore of the name shown as a space.
    std::string DisplayName() const {
        std::string shown = name;
        for (char& c : shown)
            if (c == '_') c = ' ';
        return shown;
    }
};

inline std::vector<std::string> MaterialLabels() {
    std::vector<std::string> labels = {"None", "Auto"};
    for (const fx::DebrisMaterial& material : fx::kDebrisMaterials) labels.push_back(material.name);
    return labels;
}

// The framework's, as SetupEffect declares them for an effect that declares
// no "Motion_Sens" and is offered the 3D finish.
inline const std::vector<Parameter>& Framework() {
    static const std::vector<Parameter> kRows = {
        {"Motion_Mode", {"No Motion", "Motion"}, 0},
        {"Motion", {}, 1.0f},
        {"Motion_Sens", {}, 0.6f},
        {"Motion_Decay", {}, 0.92f, 0.0f, 0.99f},
        {"Studio_3D", {}, 0.0f},
        {"Debris", {}, 0.35f},
        {"Collide", {}, 1.0f},
        {"Ground", {}, 1.0f},
        {"Material", MaterialLabels(), 0},
        {"Edge_Smooth", {}, 0.8f},
        {"Inertia", {}, 1.0f, 0.0f, 2.0f},
        {"Scope", {"Full Frame", "Person"}, 1},
        {"Mask_Source", {"Alpha (WuqAlpha)", "Luma Key"}, 0},
        {"Luma_Key", {}, 0.12f},
        {"Render_Scale", {"Auto", "Full", "75%", "50%"}, 0},
    };
    return kRows;
}

// Ghostweave's: its own eight, then the framework's.
inline const std::vector<Parameter>& Ghostweave() {
    static const std::vector<Parameter> kRows = [] {
        std::vector<Parameter> rows = {
            {"Foliage", {}, 0.6f}, {"Smear", {}, 0.4f},      {"Sepia", {}, 0.8f},
            {"Grain", {}, 0.5f},   {"Flower", {}, 0.8f},     {"Background", {}, 0.0f},
            {"Volume_3D", {}, 0.0f}, {"Mix", {}, 1.0f},
        };
        rows.insert(rows.end(), Framework().begin(), Framework().end());
        return rows;
    }();
    return kRows;
}

}  // namespace designed
