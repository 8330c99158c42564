// Parameter objects of an effect: what the host lists, sets and reads, and
// what the effect's shaders see as uniforms of the same names.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ffgl/FFGLABI.h"

namespace ffglqs {

class Param {
public:
    virtual ~Param() = default;

    const std::string& GetName() const { return name_; }
    const std::string& GetDisplayName() const { return displayName_; }
    void SetDisplayName(std::string displayName) { displayName_ = std::move(displayName); }

    virtual ffgl::ParameterType GetType() const = 0;
    // The value as the host exchanges it: the real value of a range, the
    // chosen index of an option.
    virtual float GetValue() const = 0;
    // Stores a value sent by the host; false when it cannot be stored.
    virtual bool SetValue(float value) = 0;
    // The value the frame and the shaders read: the stored value within the
    // bounds given to ClampForFrame, or as stored without them. The host
    // reads back what it sent (GetValue); everything drawn sees one value.
    float GetFrameValue() const;
    void ClampForFrame(float min, float max) {
        clamped_ = true;
        clampMin_ = min;
        clampMax_ = max;
    }
    virtual float GetDefault() const = 0;
    virtual FFRange GetRange() const = 0;
    virtual uint32_t GetElementCount() const { return 1; }
    // Text the host shows for the current value.
    virtual std::string GetDisplayText() const = 0;
    // GLSL declaration of the uniform that carries the value.
    std::string UniformDeclaration() const { return "uniform float " + name_ + ";"; }

protected:
    explicit Param(std::string name) : name_(name), displayName_(std::move(name)) {}

private:
    std::string name_;
    std::string displayName_;
    bool clamped_ = false;
    float clampMin_ = 0.0f;
    float clampMax_ = 0.0f;
};

// A slider with a real-valued range; the host sends values inside it.
class ParamRange : public Param {
public:
    static std::shared_ptr<ParamRange> Create(std::string name, float defaultValue,
                                              float min, float max);

    ffgl::ParameterType GetType() const override { return ffgl::kTypeStandard; }
    float GetValue() const override { return value_; }
    bool SetValue(float value) override;
    float GetDefault() const override { return default_; }
    FFRange GetRange() const override { return {min_, max_}; }
    std::string GetDisplayText() const override;

private:
    ParamRange(std::string name, float defaultValue, float min, float max);

    float value_;
    float default_;
    float min_;
    float max_;
};

// A drop-down list; element i has label i and value i, so the host sends the
// chosen index as a float.
class ParamOption : public Param {
public:
    static std::shared_ptr<ParamOption> Create(std::string name, std::vector<std::string> labels,
                                               uint32_t defaultIndex);

    ffgl::ParameterType GetType() const override { return ffgl::kTypeOption; }
    float GetValue() const override { return static_cast<float>(index_); }
    bool SetValue(float value) override;
    float GetDefault() const override { return static_cast<float>(defaultIndex_); }
    FFRange GetRange() const override {
        return {0.0f, static_cast<float>(labels_.size() - 1)};
    }
    uint32_t GetElementCount() const override { return static_cast<uint32_t>(labels_.size()); }
    std::string GetDisplayText() const override { return labels_[index_]; }

    const std::string& GetLabel(uint32_t element) const { return labels_.at(element); }
    uint32_t GetIndex() const { return index_; }

private:
    ParamOption(std::string name, std::vector<std::string> labels, uint32_t defaultIndex);

    std::vector<std::string> labels_;
    uint32_t index_;
    uint32_t defaultIndex_;
};

using ParamList = std::vector<std::shared_ptr<Param>>;

}  // namespace ffglqs
