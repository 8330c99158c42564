#include "ffgl/Params.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace ffglqs {

float Param::GetFrameValue() const {
    return clamped_ ? std::clamp(GetValue(), clampMin_, clampMax_) : GetValue();
}

std::shared_ptr<ParamRange> ParamRange::Create(std::string name, float defaultValue, float min,
                                               float max) {
    return std::shared_ptr<ParamRange>(new ParamRange(std::move(name), defaultValue, min, max));
}

ParamRange::ParamRange(std::string name, float defaultValue, float min, float max)
    : Param(std::move(name)), value_(defaultValue), default_(defaultValue), min_(min), max_(max) {}

bool ParamRange::SetValue(float value) {
    // Values outside the range are kept as sent (a parameter that must not
    // leave its bounds is clamped as the frame reads it), but NaN and
    // infinity would poison every pixel downstream, so they are refused and
    // the previous value stays.
    if (!std::isfinite(value)) return false;
    value_ = value;
    return true;
}

std::string ParamRange::GetDisplayText() const {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value_));
    return text;
}

std::shared_ptr<ParamOption> ParamOption::Create(std::string name, std::vector<std::string> labels,
                                                 uint32_t defaultIndex) {
    return std::shared_ptr<ParamOption>(
        new ParamOption(std::move(name), std::move(labels), defaultIndex));
}

ParamOption::ParamOption(std::string name, std::vector<std::string> labels, uint32_t defaultIndex)
    : Param(std::move(name)), labels_(std::move(labels)), index_(defaultIndex),
      defaultIndex_(defaultIndex) {
    if (labels_.empty() || defaultIndex_ >= labels_.size())
        throw std::invalid_argument("option parameter needs labels and a default among them");
}

bool ParamOption::SetValue(float value) {
    // The host sends an element value, which is the element's index. Anything
    // that names no element (past the last one, negative, NaN) selects the
    // first, so the index is always a valid label.
    const double whole = std::floor(static_cast<double>(value));
    index_ = (whole >= 0.0 && whole < static_cast<double>(labels_.size()))
                 ? static_cast<uint32_t>(whole)
                 : 0u;
    return true;
}

}  // namespace ffglqs
