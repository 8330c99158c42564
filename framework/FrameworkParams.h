// The framework's parameters: one row each, in host order. SetupEffect
// declares them from the rows, the frame reads them through the rows, and a
// row's clamp is the only one: it applies where the value enters, so the
// frame and every shader see the same value. Adding a parameter is one row
// (and the FrameSettings field it fills).
#pragma once

#include <string>
#include <vector>

#include "ffgl/Params.h"
#include "framework/FXConfig.h"
#include "framework/FrameValues.h"

namespace fx {

struct FrameworkParam {
    // Which effects get the parameter.
    enum class Offered {
        kAlways,
        kMotion,  // unless the effect declares its own "Motion_Sens"
        k3D,      // when SetupEffect is asked to offer the 3D finish
    };

    const char* name;
    Offered offered;
    std::vector<std::string> labels;  // an option's labels; empty for a range
    float defaultValue;               // an option's default index
    float min;                        // a range's bounds
    float max;
    float FrameSettings::*field;      // what it fills; null for one only shaders read
    bool clamped;                     // the frame and the shaders see it within
    float clampMin;                   // clampMin..clampMax
    float clampMax;
    // An option whose default follows SetupEffect's scopeKind; null: defaultValue.
    float (*defaultForScope)(int scopeKind);

    float DefaultFor(int scopeKind) const {
        return defaultForScope ? defaultForScope(scopeKind) : defaultValue;
    }
    std::shared_ptr<ffglqs::Param> Create(int scopeKind) const;
};

// The rows in the order SetupEffect declares them.
const std::vector<FrameworkParam>& FrameworkParamTable();

class FrameworkParams {
public:
    // Finds every parameter the frame reads in `params`.
    void Find(const ffglqs::ParamList& params);
    FrameSettings Read(const FXConfig& config) const;

private:
    // One per row of the table, in its order; null where the effect has none
    // of that name (an effect driving motion itself may lack any of the
    // motion parameters, or declare its own of the same names).
    std::vector<const ffglqs::Param*> found_;
    const ffglqs::Param* delay_ = nullptr;
};

}  // namespace fx
