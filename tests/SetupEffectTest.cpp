// The framework's parameter list and configuration for the ways an effect
// can call SetupEffect. No GL: the constructor must not need it.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "DesignedParameters.h"
#include "framework/FXBase.h"
#include "framework/FrameworkParams.h"
#include "framework/analysis/Reveal.h"

namespace {

using ffglqs::ParamOption;
using ffglqs::ParamRange;

// Contains neither bodyVel nor a lower-case inertia, so an effect built from it alone is expected
// to keep generic inertia on. Cases that test the text search put their own line in front of it.
const char* kPlainSource = "void main()\n{\n    fragColor = srcPM(i_uv / maxUV);\n}\n";

// One SetupEffect call and what must come of it. The fields up to scopeKind are inputs, the rest
// expectations. Rows are initialised by position, so a field added in the middle shifts the values
// in each row below.
struct SetupCase {
    const char* label;
    std::vector<std::string> ownParams;
    std::string source;
    bool offer3D;
    int autoMaterial;
    // In the table, kinds 0 and 1 expect Scope to default to 1 and kind 2 expects 0; kind 1 alone
    // expects Mask_Source to default to 1.
    int scopeKind;
    // expectations
    std::vector<std::string> names;
    // The index after clamping to 0 .. kDebrisMaterialCount - 1.
    int autoMaterialAfter;
    // Stands for three results that must agree: Config().motionParams, Config().motionHistory and
    // the FX_MOTION_REVEAL define.
    bool motion;
    bool genericInertia;
    float scopeDefault;
    float maskSourceDefault;
};

// GoogleTest finds this by argument-dependent lookup and shows the label in failure messages
// instead of a dump of the struct's bytes.
void PrintTo(const SetupCase& c, std::ostream* os) { *os << c.label; }

class TestEffect : public fx::FXBase {
public:
    explicit TestEffect(const SetupCase& c) {
        // The effect's own parameters go in before SetupEffect. That puts them at the front of the
        // list, and lets SetupEffect see an own Motion_Sens and leave out the framework's motion
        // group.
        for (const std::string& name : c.ownParams)
            AddParam(ParamRange::Create(name, 0.5f, 0.0f, 1.0f));
        SetupEffect(c.source, c.offer3D, c.autoMaterial, c.scopeKind);
    }
};

using Offered = fx::FrameworkParam::Offered;

// The names of the parameter table's rows offered as `offered`, in its order.
std::vector<std::string> Rows(Offered offered) {
    std::vector<std::string> names;
    for (const fx::FrameworkParam& row : fx::FrameworkParamTable())
        if (row.offered == offered) names.push_back(row.name);
    return names;
}

// Filled during static initialisation, before main, so FrameworkParamTable() has to work that
// early. Both lists come from the table itself: these tests check grouping and order, while the
// comparison with designed::Framework() checks the contents.
const std::vector<std::string> kMotion = Rows(Offered::kMotion);
const std::vector<std::string> kTail = Rows(Offered::kAlways);

// Joins the lists in the order given and keeps duplicates, so a parameter declared twice by
// mistake cannot hide in the expected list.
std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The expected order is own parameters, motion group, 3D row, then the rows that are always
// offered. An own Motion_Sens removes the whole motion group, not just the row of that name, but
// leaves Studio_3D in place.
std::vector<SetupCase> Cases() {
    // The material rows try both ends: kDebrisMaterialCount + 2 must become kDebrisMaterialCount -
    // 1, and -3 must become 0. The inertia rows show that the source is searched as plain text:
    // bodyVel switches generic inertia off even inside a comment, while "Inertia" with a capital
    // does not match.
    return {
        {"own params, 3D, alpha person", {"Amount"}, kPlainSource, true, 2, 0,
         Concat({{"Amount"}, kMotion, Rows(Offered::k3D), kTail}), 2, true, true, 1.0f, 0.0f},
        {"declares nothing", {}, kPlainSource, true, 0, 0,
         Concat({kMotion, {"Studio_3D"}, kTail}), 0, true, true, 1.0f, 0.0f},
        {"own Motion_Sens", {"Motion_Sens"}, kPlainSource, true, 0, 0,
         Concat({{"Motion_Sens"}, {"Studio_3D"}, kTail}), 0, false, true, 1.0f, 0.0f},
        {"no 3D on offer", {}, kPlainSource, false, 0, 0, Concat({kMotion, kTail}), 0, true, true,
         1.0f, 0.0f},
        {"luma-keyed person", {}, kPlainSource, false, 0, 1, Concat({kMotion, kTail}), 0, true,
         true, 1.0f, 1.0f},
        {"full frame", {}, kPlainSource, false, 0, 2, Concat({kMotion, kTail}), 0, true, true, 0.0f,
         0.0f},
        {"autoMaterial above range", {}, kPlainSource, false, fx::kDebrisMaterialCount + 2, 0,
         Concat({kMotion, kTail}), fx::kDebrisMaterialCount - 1, true, true, 1.0f, 0.0f},
        {"autoMaterial below range", {}, kPlainSource, false, -3, 0, Concat({kMotion, kTail}), 0,
         true, true, 1.0f, 0.0f},
        {"bodyVel in a comment", {}, std::string("// uses bodyVel(p)\n") + kPlainSource, false, 0, 0,
         Concat({kMotion, kTail}), 0, true, false, 1.0f, 0.0f},
        {"inertiaP call", {}, std::string("vec2 d = inertiaP(uv);\n") + kPlainSource, false, 0, 0,
         Concat({kMotion, kTail}), 0, true, false, 1.0f, 0.0f},
        {"capitalised Inertia does not count", {}, std::string("// Inertia\n") + kPlainSource,
         false, 0, 0, Concat({kMotion, kTail}), 0, true, true, 1.0f, 0.0f},
    };
}

class SetupEffectTest : public testing::TestWithParam<SetupCase> {};

TEST_P(SetupEffectTest, DeclaresTheFrameworkParameters) {
    const SetupCase& c = GetParam();
    TestEffect effect(c);

    std::vector<std::string> names;
    for (const auto& p : effect.GetParams()) names.push_back(p->GetName());
    // Compares whole ordered lists, so a missing, extra or moved parameter fails here.
    EXPECT_EQ(names, c.names);

    EXPECT_EQ(effect.Config().autoMaterial, c.autoMaterialAfter);
    EXPECT_EQ(effect.Config().motionParams, c.motion);
    EXPECT_EQ(effect.Config().motionHistory, c.motion);
    EXPECT_EQ(effect.Config().genericInertia, c.genericInertia);
    EXPECT_EQ(effect.Config().offer3D, c.offer3D);
    EXPECT_EQ(effect.GetParam("Scope")->GetDefault(), c.scopeDefault);
    EXPECT_EQ(effect.GetParam("Mask_Source")->GetDefault(), c.maskSourceDefault);

    const std::string& source = effect.MainSource();
    // Builds the exact text to look for, such as "#define FX_MAKE_3D 1". The switches are expected
    // to be defined as 0 when off rather than left undefined.
    auto line = [](const char* macro, bool on) {
        return std::string("#define ") + macro + (on ? " 1" : " 0");
    };
    EXPECT_NE(source.find(line("FX_GENERIC_INERTIA", c.genericInertia)), std::string::npos);
    EXPECT_NE(source.find(line("FX_MAKE_3D", c.offer3D)), std::string::npos);
    EXPECT_NE(source.find(line("FX_MOTION_REVEAL", c.motion)), std::string::npos);
    // Expected to be 0 in each case of the table, whatever the inputs.
    EXPECT_NE(source.find(line("FX_BRAND", false)), std::string::npos);

    // No memory pass was asked for.
    EXPECT_TRUE(effect.Config().preSource.empty());
    EXPECT_TRUE(effect.Config().stateSource.empty());
}

TEST(SetupEffect, TheFrameworkDeclaresItsParametersAsDesigned) {
    const std::vector<designed::Parameter>& designed = designed::Framework();
    // No own parameters and 3D on offer: this makes the framework declare its full list, with
    // index i matching designed entry i. The expectation fields are filler here, as TestEffect
    // reads just the inputs.
    const SetupCase all{"all", {}, kPlainSource, true, 0, 0, {}, 0, true, true, 1.0f, 0.0f};
    TestEffect effect(all);
    // Must stop the test on a mismatch, because the loop indexes both lists with the same i.
    ASSERT_EQ(effect.GetParams().size(), designed.size());
    for (size_t i = 0; i < designed.size(); ++i) {
        const designed::Parameter& want = designed[i];
        const ffglqs::Param& param = *effect.GetParams()[i];
        SCOPED_TRACE(want.name);
        EXPECT_EQ(param.GetName(), want.name);
        EXPECT_FLOAT_EQ(param.GetDefault(), want.defaultValue);
        const auto* option = dynamic_cast<const ParamOption*>(&param);
        // Both must be options or both ranges. A mismatch ends the test, so below the continue the
        // option pointer is known to be non-null.
        ASSERT_EQ(option != nullptr, want.IsOption());
        if (!option) {
            EXPECT_FLOAT_EQ(param.GetRange().min, want.min);
            EXPECT_FLOAT_EQ(param.GetRange().max, want.max);
            continue;
        }
        // An option's range runs over its indices.
        EXPECT_EQ(param.GetRange().min, 0.0f);
        // Four labels, for example, give a range of 0 to 3.
        EXPECT_EQ(param.GetRange().max, static_cast<float>(want.labels.size() - 1));
        std::vector<std::string> labels;
        for (uint32_t e = 0; e < option->GetElementCount(); ++e) labels.push_back(option->GetLabel(e));
        EXPECT_EQ(labels, want.labels);
    }
}

// Every value the frame and the shaders read comes through its row: clamped
// rows within their bounds, the others as the host sent them, while the
// host reads back what it sent.
TEST(SetupEffect, TheFrameReadsEachParameterThroughItsRowClampedWhereItEnters) {
    // Pairs of the value sent and the value the frame must see. Motion_Decay stops at 0.999 rather
    // than 1, and Inertia is tried past both ends of 0 to 2. Debris at 1.5 and Ground at -2 pass
    // through unchanged because their rows do not clamp.
    const struct {
        const char* name;
        float sent, read;
    } cases[] = {
        {"Motion", 1.5f, 1.0f},        {"Motion_Sens", -0.5f, 0.0f}, {"Motion_Decay", 1.0f, 0.999f},
        {"Collide", 3.0f, 1.0f},       {"Inertia", 2.5f, 2.0f},      {"Inertia", -1.0f, 0.0f},
        {"Debris", 1.5f, 1.5f},        {"Ground", -2.0f, -2.0f},     {"Luma_Key", 0.3f, 0.3f},
        {"Edge_Smooth", 0.25f, 0.25f}, {"Material", 9.0f, 9.0f},     {"Render_Scale", 3.0f, 3.0f},
        {"Motion_Mode", 1.0f, 1.0f},   {"Mask_Source", 1.0f, 1.0f},  {"Scope", 0.0f, 0.0f},
    };
    const SetupCase plain{"plain", {}, kPlainSource, true, 0, 0, {}, 0, true, true, 1.0f, 0.0f};
    for (const auto& c : cases) {
        // A new effect for each row, so a value set for one case cannot affect the next; Inertia
        // appears twice.
        TestEffect effect(plain);
        const auto param = effect.GetParam(c.name);
        ASSERT_NE(param, nullptr) << c.name;
        ASSERT_TRUE(param->SetValue(c.sent));
        EXPECT_EQ(param->GetFrameValue(), c.read) << c.name << " what the shaders read";
        const fx::FrameworkParam* row = nullptr;
        // Finds the table row by comparing text, since comparing the two char pointers would
        // compare addresses.
        for (const fx::FrameworkParam& r : fx::FrameworkParamTable())
            if (std::string(r.name) == c.name) row = &r;
        ASSERT_NE(row, nullptr);
        ASSERT_NE(row->field, nullptr) << c.name << " fills no frame setting";
        // The second way to the same value: Find looks up the effect's parameters, Read turns them
        // into settings, and the row's member pointer picks the setting it fills. It must agree
        // with GetFrameValue above, or the frame and the shaders would work with different
        // numbers.
        fx::FrameworkParams params;
        params.Find(effect.GetParams());
        EXPECT_EQ(params.Read(effect.Config()).*row->field, c.read) << c.name;
    }
}

// Counts the rows whose stage is an S or derives from it; each successful cast adds 1.
template <class S>
int RowsOf(const fx::FXBase& effect) {
    int rows = 0;
    for (const fx::StageEntry& row : effect.Stages())
        rows += dynamic_cast<const S*>(row.stage) != nullptr;
    return rows;
}

// The stage table: life cycle, field grid, timers and the field stages'
// samplers all walk it, so each stage is there once, in the order the frame
// runs them. A field stage runs after the stages of its slot that the frame
// calls by name, in the slots where the frame runs field stages, and is read
// as a sampler of its own that the main program declares.
TEST(SetupEffect, TheStageTableHoldsEachStageOnceInFrameOrder) {
    const SetupCase plain{"plain", {}, kPlainSource, true, 0, 0, {}, 0, true, true, 1.0f, 0.0f};
    TestEffect effect(plain);
    const std::vector<fx::StageEntry>& stages = effect.Stages();
    std::set<const fx::Stage*> seen;
    std::set<std::string> fields;
    for (size_t i = 0; i < stages.size(); ++i) {
        const fx::StageEntry& row = stages[i];
        ASSERT_NE(row.stage, nullptr) << row.name;
        EXPECT_TRUE(seen.insert(row.stage).second) << row.name << " twice";
        if (i > 0) {
            const fx::StageEntry& before = stages[i - 1];
            // Comparing neighbours is enough to prove the whole table is sorted by pass. Rows may
            // share a pass.
            EXPECT_LE(before.pass, row.pass) << row.name << " is listed after " << before.name;
            // Within one pass, a field stage must not be followed by a stage without a field. Any
            // such misorder contains an adjacent pair of this kind, so looking one row back finds
            // it.
            if (before.field && !row.field) {
                EXPECT_NE(before.pass, row.pass)
                    << row.name << " runs before the field stage " << before.name;
            }
        }
        // Compares two truth values, so it fails when a row has a sampler name without a run call,
        // or the reverse.
        EXPECT_EQ(row.field != nullptr, static_cast<bool>(row.run))
            << row.name << ": a field stage has a sampler and a run call, other stages neither";
        if (!row.field) continue;
        EXPECT_TRUE(row.pass == fx::Pass::kStab || row.pass == fx::Pass::kFields)
            << row.name << " is in a slot whose field stages the frame never runs";
        EXPECT_TRUE(fields.insert(row.field).second) << row.field << " twice";
        // Matches the declaration literally, single spaces and semicolon included. The semicolon
        // keeps a longer sampler name with the same beginning from counting.
        EXPECT_NE(effect.MainSource().find("uniform sampler2D " + std::string(row.field) + ";"),
                  std::string::npos)
            << row.field << " is not declared";
    }
    // The stages the frame calls by name are reached through their rows only.
    const struct {
        const char* stage;
        int rows;
    } classes[] = {{"Stabilisation", RowsOf<fx::Stabilisation>(effect)},
                   {"Reveal", RowsOf<fx::Reveal>(effect)},
                   {"MaskField", RowsOf<fx::MaskField>(effect)},
                   {"Physics", RowsOf<fx::Physics>(effect)},
                   {"EffectMemory", RowsOf<fx::EffectMemory>(effect)},
                   {"ScaledOutput", RowsOf<fx::ScaledOutput>(effect)},
                   {"Debris", RowsOf<fx::Debris>(effect)}};
    // Zero would mean the stage was dropped from the table, two that it would be walked twice.
    for (const auto& c : classes) EXPECT_EQ(c.rows, 1) << c.stage;
    EXPECT_NE(effect.StageNamed<fx::Reveal>("motion reveal"), nullptr);
}

TEST(SetupEffect, DisplayNamesShowEachUnderscoreAsASpace) {
    // The own names cover a doubled underscore and ones at either end: each becomes a space of its
    // own, with no merging or trimming, so "_Edge_" shows as " Edge ".
    const SetupCase ownNames{"own names", {"Volume_3D", "A__B", "Plain", "_Edge_"}, kPlainSource,
                             true, 0, 0, {}, 0, true, true, 1.0f, 0.0f};
    TestEffect effect(ownNames);
    const struct {
        const char* name;
        const char* shown;
    } table[] = {
        {"Volume_3D", "Volume 3D"},     {"A__B", "A  B"},           {"Plain", "Plain"},
        {"_Edge_", " Edge "},           {"Motion_Sens", "Motion Sens"},
        {"Studio_3D", "Studio 3D"},     {"Render_Scale", "Render Scale"},
    };
    for (const auto& row : table) {
        ASSERT_NE(effect.GetParam(row.name), nullptr) << row.name;
        EXPECT_EQ(effect.GetParam(row.name)->GetDisplayName(), row.shown) << row.name;
        EXPECT_EQ(effect.GetParam(row.name)->GetName(), row.name) << "the name itself stays";
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, SetupEffectTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<SetupCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so "full frame" becomes "full_frame". Names must also be
                             // unique: two labels that differ just in punctuation would collide.
                             // The cast is needed because isalnum is undefined for negative char
                             // values.
                             std::string name;
                             for (const char* ch = info.param.label; *ch; ++ch)
                                 name += std::isalnum(static_cast<unsigned char>(*ch)) ? *ch : '_';
                             return name;
                         });

// Another test source has a class of this name too; the unnamed namespace around each keeps them
// apart when linked together.
class MemoryEffect : public fx::FXBase {
public:
    MemoryEffect() {
        // The budget of 100 pixels is deliberately below the floor and must come out as 4096. The
        // fixed size of 64 by 32 is recorded as given.
        EnablePre(0.25f, 100.0, 64, 32);
        EnableState(0.5f, 3);
        // Asks for 7 echo frames to reach the limit of 4; the scale and interval are recorded
        // unchanged.
        EnableHistory(7, 0.25f, 0.2f);
        // Comes after the opt-ins: this call supplies the shader text from which the pre and state
        // sources are assembled.
        SetupEffect(kPlainSource, false, 0, 2);
    }
};

TEST(SetupEffect, OptInsRecordTheirSettingsAndAssembleTheirSources) {
    MemoryEffect effect;
    EXPECT_TRUE(effect.Config().preOn);
    EXPECT_TRUE(effect.Config().stateOn);
    EXPECT_EQ(effect.Config().historyFrames, 4) << "at most four echo frames";
    EXPECT_FLOAT_EQ(effect.Config().preScale, 0.25f);
    EXPECT_DOUBLE_EQ(effect.Config().preMaxPixels, 4096.0) << "the pre-pass budget never drops below 4096";
    EXPECT_EQ(effect.Config().preFixedWidth, 64);
    EXPECT_EQ(effect.Config().preFixedHeight, 32);
    EXPECT_FLOAT_EQ(effect.Config().stateScale, 0.5f);
    EXPECT_EQ(effect.Config().stateIterations, 3);
    EXPECT_FLOAT_EQ(effect.Config().echoScale, 0.25f);
    EXPECT_FLOAT_EQ(effect.Config().echoInterval, 0.2f);
    // rfind with position 0 tests for a prefix, so the define has to be the very first text of the
    // stored source.
    EXPECT_EQ(effect.Config().preSource.rfind("#define FX_PRE 1", 0), 0u);
    EXPECT_EQ(effect.Config().stateSource.rfind("#define FX_STATE 1", 0), 0u);
}

struct OptionCase {
    float sent;
    float stored;
};

TEST(ParamOption, StoresOnlyIndicesThatNameAnElement) {
    // With four elements the valid indices are 0 to 3. A fraction is cut off, so 3.7 selects 3,
    // while 4 is already past the end and gives 0. Negative and non-finite values give 0 too, not
    // the 1 passed to Create.
    const OptionCase cases[] = {{0.0f, 0.0f},  {2.0f, 2.0f},   {3.7f, 3.0f},  {4.0f, 0.0f},
                                {11.0f, 0.0f}, {-1.0f, 0.0f},  {-0.5f, 0.0f}, {NAN, 0.0f},
                                {INFINITY, 0.0f}, {-INFINITY, 0.0f}};
    for (const OptionCase& c : cases) {
        auto option = ParamOption::Create("Render_Scale", {"Auto", "Full", "75%", "50%"}, 1);
        // An option reports success even when it replaces the value with 0; a ParamRange refuses a
        // non-finite value instead.
        EXPECT_TRUE(option->SetValue(c.sent));
        EXPECT_EQ(option->GetValue(), c.stored) << "sent " << c.sent;
    }
}

TEST(ParamRange, KeepsFiniteValuesAsSentAndRefusesOthers) {
    auto range = ParamRange::Create("Mix", 1.0f, 0.0f, 1.0f);
    EXPECT_TRUE(range->SetValue(0.25f));
    EXPECT_TRUE(range->SetValue(7.5f)) << "out of range is stored, consumers clamp";
    EXPECT_EQ(range->GetValue(), 7.5f);
    // The 7.5 stored above is the witness: a refused value must return false and leave it
    // untouched.
    for (float bad : {NAN, INFINITY, -INFINITY}) {
        EXPECT_FALSE(range->SetValue(bad));
        EXPECT_EQ(range->GetValue(), 7.5f);
    }
}

}  // namespace
