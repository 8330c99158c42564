// The plug-in through its real entry point, as a host sees it: identity,
// the parameter table, instantiation, and a host that gets things wrong.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <GL/glew.h>

#include "DesignedParameters.h"
#include "GLTestSupport.h"
#include "harness/HostFramebuffer.h"
#include "harness/Instance.h"
#include "harness/Texture.h"

namespace {

using harness::Instance;
using harness::PluginLibrary;
using testsupport::Context;
using testsupport::Ghostweave;

// The expected table for the tests below. A parameter's position in it is also its host index,
// which ParameterTableIsTheDesignedOneInOrder checks against the library.
const std::vector<designed::Parameter>& kDesigned = designed::Ghostweave();

// The host index of a designed parameter.
uint32_t Index(const std::string& name) {
    for (size_t i = 0; i < kDesigned.size(); ++i)
        if (name == kDesigned[i].name) return static_cast<uint32_t>(i);
    // Records the failure without stopping, so the caller goes on with parameter 0. Look for this
    // message first when a misspelt name makes later checks fail as well.
    ADD_FAILURE() << name << " was never designed";
    return 0;
}

TEST(PluginEntry, IdentityAndCapabilities) {
    const harness::PluginDescription d = Ghostweave().Describe();
    // The identifier is four bytes compared as such, without counting on a terminating zero.
    EXPECT_EQ(std::memcmp(d.info.uniqueId, "K7Q2", 4), 0);
    // strnlen stops at 16, so a name that filled the field without a terminator would not be read
    // past its end. This one has 14 characters.
    EXPECT_EQ(std::string(d.info.name, strnlen(d.info.name, 16)), "Wuq Ghostweave");
    EXPECT_EQ(d.apiMajor, 2u);
    EXPECT_EQ(d.apiMinor, 1u);
    EXPECT_EQ(d.pluginType, static_cast<uint32_t>(ffgl::kEffect));
    EXPECT_TRUE(d.hasExtendedInfo);
    EXPECT_EQ(d.pluginMajor, 1u);
    EXPECT_EQ(d.pluginMinor, 0u);
    EXPECT_EQ(d.description, "");
    EXPECT_EQ(d.about, "");
    EXPECT_TRUE(d.supportsSetTime);
    EXPECT_EQ(d.minInputs, 1u);
    EXPECT_EQ(d.maxInputs, 1u);
    EXPECT_FALSE(d.supportsTopLeft);
    // The message is evaluated only when the check fails, that is, when there is at least one
    // warning, so front() is not called on an empty list.
    EXPECT_TRUE(d.warnings.empty()) << d.warnings.front();
}

TEST(PluginEntry, ParameterTableIsTheDesignedOneInOrder) {
    const harness::PluginDescription d = Ghostweave().Describe();
    // ASSERT, because the loop indexes both tables with the same i.
    ASSERT_EQ(d.parameters.size(), kDesigned.size());
    for (size_t i = 0; i < kDesigned.size(); ++i) {
        const designed::Parameter& want = kDesigned[i];
        const harness::ParameterDescription& got = d.parameters[i];
        // Adds the parameter's name to failures inside the loop body, which would otherwise show
        // just the two values.
        SCOPED_TRACE(want.name);
        EXPECT_EQ(got.index, i);
        EXPECT_EQ(got.name, want.name);
        EXPECT_EQ(got.displayName, want.DisplayName());
        EXPECT_EQ(got.type,
                  static_cast<uint32_t>(want.IsOption() ? ffgl::kTypeOption : ffgl::kTypeStandard));
        EXPECT_FLOAT_EQ(got.defaultValue, want.defaultValue);
        // Compared as an optional, so a library that gives no answer about visibility fails here
        // as well as one that says hidden.
        EXPECT_EQ(got.visible, std::optional<bool>(true));
        if (!want.IsOption()) {
            // The range is optional and dereferenced next, so the test has to end here if it is
            // missing.
            ASSERT_TRUE(got.range);
            EXPECT_FLOAT_EQ(got.range->min, want.min);
            EXPECT_FLOAT_EQ(got.range->max, want.max);
            EXPECT_TRUE(got.elements.empty());
        } else {
            // Equal lengths are required before the loop below indexes got.elements by the
            // designed labels.
            ASSERT_EQ(got.elements.size(), want.labels.size());
            for (size_t e = 0; e < want.labels.size(); ++e) {
                EXPECT_EQ(got.elements[e].name, want.labels[e]);
                EXPECT_EQ(got.elements[e].value, static_cast<float>(e)) << "value = index";
            }
        }
    }
}

// A fresh instance per test, made in the test context.
class InstanceTest : public testing::Test {
protected:
    // The context comes first because instantiation needs a current one, as the last test in this
    // file shows.
    void SetUp() override {
        Context();
        instance_ = std::make_unique<Instance>(Ghostweave(), FFGLViewport{0, 0, 64, 48});
    }
    void TearDown() override { instance_.reset(); }

    PluginLibrary& Lib() { return Ghostweave(); }
    std::unique_ptr<Instance> instance_;
};

TEST_F(InstanceTest, StartsAtTheDefaultsAndRendersAFrame) {
    // Each value is read back through the host interface and compared exactly, so a default that
    // was rounded or clamped on the way in would fail.
    for (size_t i = 0; i < kDesigned.size(); ++i)
        EXPECT_EQ(instance_->GetParameter(static_cast<uint32_t>(i)),
                  std::optional<float>(kDesigned[i].defaultValue))
            << kDesigned[i].name;

    // The input and the target are 16x16 while the instance was made for 64x48, so the frame must
    // also work at a size other than that of the instantiation. Success is all that is checked,
    // not the picture.
    std::vector<uint8_t> pixels(16 * 16 * 4, 128);
    harness::Texture input = harness::Texture::FromRGBA8(16, 16, pixels.data());
    harness::HostFramebuffer target(16, 16);
    EXPECT_TRUE(instance_->ProcessFrame(target, {&input}));
}

TEST_F(InstanceTest, ValuesAndDisplayTexts) {
    // 0.25 is exact in binary, so the value read back can be compared for equality.
    EXPECT_TRUE(instance_->SetParameter(0, 0.25f));
    EXPECT_EQ(instance_->GetParameter(0), std::optional<float>(0.25f));
    EXPECT_EQ(instance_->ParameterDisplayText(0), std::optional<std::string>("0.25"));
    const uint32_t material = Index("Material");
    // An option is set by its label's index sent as a float: 4 selects the fifth label.
    EXPECT_TRUE(instance_->SetParameter(material, 4.0f));
    EXPECT_EQ(instance_->ParameterDisplayText(material), std::optional<std::string>("Leaf Paper"));
    const uint32_t volume = Index("Volume_3D");
    // The display name shows a space where the parameter's own name keeps its underscore. The next
    // line checks that the name itself is unchanged.
    EXPECT_EQ(instance_->ParameterDisplayName(volume), std::optional<std::string>("Volume 3D"));
    EXPECT_EQ(Lib().ParameterName(volume), std::optional<std::string>("Volume_3D"));
    // A range value outside its range is kept as sent.
    const uint32_t inertia = Index("Inertia");
    // The set call succeeds as well. Options behave differently: a value that names none of their
    // elements is replaced by the first.
    EXPECT_TRUE(instance_->SetParameter(inertia, 5.0f));
    EXPECT_EQ(instance_->GetParameter(inertia), std::optional<float>(5.0f));
}

TEST_F(InstanceTest, DisplayNameRespectsTheHostBuffer) {
    char buffer[8];
    // The filler makes untouched bytes visible. The host allows 4 of the 8, so positions 4 to 7
    // must still hold it afterwards.
    std::memset(buffer, '#', sizeof buffer);
    FFGetString query{Index("Studio_3D"), {buffer, 4}};
    EXPECT_TRUE(harness::IsSuccess(instance_->Call(ffgl::kGetParameterDisplayName,
                                                    ffgl::MixedPointer(&query))));
    // The length is given explicitly because the truncated text has no terminating zero: the byte
    // after "Stud" is still the filler.
    EXPECT_EQ(std::string(buffer, 8), "Stud####") << "at most maxToWrite bytes are written";
}

TEST_F(InstanceTest, InputStatus) {
    // Input 0 is the one input the plug-in declares, so it is reported as in use, and index 1 is
    // already past the end.
    EXPECT_EQ(instance_->Call(ffgl::kGetInputStatus, ffgl::MixedUInt(0)).UIntValue,
              ffgl::kInputInUse);
    EXPECT_EQ(instance_->Call(ffgl::kGetInputStatus, ffgl::MixedUInt(1)).UIntValue, ffgl::kFail);
}

// What a misbehaving host sends, and the one answer it must get.
enum class Who { kNull, kStale, kLive };
// The three forms a refusal takes, depending on what the call returns: kFail as an integer, kFail
// stored in the pointer, or a null pointer. A host that expects one form would misread another, so
// every row names its own.
enum class Expect { kFail, kFailPointer, kNullPointer };

// The code is a plain integer so that numbers without a named constant can be sent too. The input
// may carry a pointer to one of the structs below, which therefore has to outlive the loop over
// the table.
struct Misuse {
    const char* label;
    uint32_t code;
    Who who;
    FFMixed input;
    Expect expect;
};

// Short forms that keep the table's rows readable: an integer argument and a null struct pointer.
FFMixed U(uint32_t v) { return ffgl::MixedUInt(v); }
FFMixed NullPtr() { return ffgl::MixedPointer(nullptr); }

TEST_F(InstanceTest, MisbehavingHostGetsTheFailureCode) {
    // A stale handle: an instance that existed and was removed.
    Instance removed(Lib(), FFGLViewport{0, 0, 32, 32});
    // Taken before the removal, so it is the value the library really handed out for an instance
    // and not an invented number.
    const FFInstanceID stale = removed.Id();
    removed.Deinstantiate();

    // Indices past the plug-in's table, and past the last "Material" label.
    const uint32_t past = static_cast<uint32_t>(Lib().Describe().parameters.size());
    const uint32_t material = Index("Material");
    // The parameter count is the first index past the table, which catches a check that is off by
    // one. The next struct sends the largest 32-bit index, which catches arithmetic that wraps.
    FFSetParameter badIndex{past, ffgl::MixedFloat(0.5f)};
    static FFSetParameter farIndex{0xFFFFFFFFu, ffgl::MixedFloat(0.5f)};
    static FFSetParameter nanRange{0, ffgl::MixedFloat(std::numeric_limits<float>::quiet_NaN())};
    static FFSetParameter infRange{7, ffgl::MixedFloat(std::numeric_limits<float>::infinity())};
    // Same idea for elements: with n labels the last valid element is n - 1, so n is the first
    // that must be refused.
    FFParameterElement badElement{
        material, static_cast<uint32_t>(kDesigned[material].labels.size())};
    // Parameter 0 is a range and has no elements, so even element 0 must be refused.
    static FFParameterElement rangeElement{0, 0};
    FFGetRange badRange{past, {0, 0}};
    FFGetString badName{past, {nullptr, 0}};
    static char buffer[16];
    // The index is valid and 16 bytes are promised, which leaves the null buffer as the reason for
    // the refusal.
    static FFGetString nullBuffer{0, {nullptr, 16}};
    // This query is valid throughout, so in its row the stale instance is what must be refused.
    static FFGetString display{0, {buffer, 16}};
    static double badTime = std::numeric_limits<double>::quiet_NaN();
    static FFBeatInfo badBeat{std::numeric_limits<float>::infinity(), 0.0f};
    static FFProcessOpenGL noInputs{0, nullptr, 0};

    // Queries about the plug-in itself, such as a parameter's name or range, are sent with a null
    // instance because they need none; the bad argument is what must be refused. The rows marked
    // kLive have a working instance, so there it is the code or the argument that fails.
    const std::vector<Misuse> cases = {
        // Instance calls without an instance, and with a removed one.
        {"process, null instance", ffgl::kProcessOpenGL, Who::kNull, ffgl::MixedPointer(&noInputs), Expect::kFail},
        {"set parameter, null instance", ffgl::kSetParameter, Who::kNull, ffgl::MixedPointer(&badIndex), Expect::kFail},
        {"get parameter, stale", ffgl::kGetParameter, Who::kStale, U(0), Expect::kFail},
        {"display text, stale", ffgl::kGetParameterDisplay, Who::kStale, U(0), Expect::kFailPointer},
        {"display text, null", ffgl::kGetParameterDisplay, Who::kNull, U(0), Expect::kFailPointer},
        {"de-instantiate, stale", ffgl::kDeinstantiateGL, Who::kStale, U(0), Expect::kFail},
        {"de-instantiate, null", ffgl::kDeinstantiateGL, Who::kNull, U(0), Expect::kFail},
        {"set time, stale", ffgl::kSetTime, Who::kStale, NullPtr(), Expect::kFail},
        {"resize, stale", ffgl::kResize, Who::kStale, NullPtr(), Expect::kFail},
        {"display name, stale", ffgl::kGetParameterDisplayName, Who::kStale, ffgl::MixedPointer(&display), Expect::kFail},
        {"input status, null", ffgl::kGetInputStatus, Who::kNull, U(0), Expect::kFail},
        {"events, null", ffgl::kGetParameterEvents, Who::kNull, NullPtr(), Expect::kFail},
        // Retired and unknown codes.
        {"retired initialise", 1, Who::kNull, U(0), Expect::kFail},
        {"retired process frame", 3, Who::kLive, U(0), Expect::kFail},
        {"retired instantiate", 11, Who::kNull, U(0), Expect::kFail},
        {"retired de-instantiate", 12, Who::kLive, U(0), Expect::kFail},
        {"retired process copy", 14, Who::kLive, U(0), Expect::kFail},
        {"gap code 24", 24, Who::kLive, U(0), Expect::kFail},
        {"gap code 30", 30, Who::kNull, U(0), Expect::kFail},
        {"code 52", 52, Who::kLive, U(0), Expect::kFail},
        {"huge code", 0xFFFFFFFFu, Who::kNull, U(0), Expect::kFail},
        {"top-left cap", ffgl::kEnablePluginCap, Who::kLive, U(16), Expect::kFail},
        {"buffer element on a range", ffgl::kSetParameterElementValue, Who::kLive, NullPtr(), Expect::kFail},
        // Parameter indices past the table.
        {"name, past the last", ffgl::kGetParameterName, Who::kNull, U(past), Expect::kNullPointer},
        {"default, past the last", ffgl::kGetParameterDefault, Who::kNull, U(past), Expect::kFail},
        {"type, huge index", ffgl::kGetParameterType, Who::kNull, U(0xFFFFFFFFu), Expect::kFail},
        {"elements, past the last", ffgl::kGetNumParameterElements, Who::kNull, U(past), Expect::kFail},
        {"usage, past the last", ffgl::kGetParameterUsage, Who::kNull, U(past), Expect::kFail},
        {"visibility, past the last", ffgl::kGetParameterVisibility, Who::kLive, U(past), Expect::kFail},
        {"get, past the last", ffgl::kGetParameter, Who::kLive, U(past), Expect::kFail},
        {"display text, past the last", ffgl::kGetParameterDisplay, Who::kLive, U(past), Expect::kFailPointer},
        {"set, past the last", ffgl::kSetParameter, Who::kLive, ffgl::MixedPointer(&badIndex), Expect::kFail},
        {"set, huge index", ffgl::kSetParameter, Who::kLive, ffgl::MixedPointer(&farIndex), Expect::kFail},
        {"range, past the last", ffgl::kGetRange, Who::kNull, ffgl::MixedPointer(&badRange), Expect::kFail},
        {"display name, past the last", ffgl::kGetParameterDisplayName, Who::kLive, ffgl::MixedPointer(&badName), Expect::kFail},
        {"element past the last", ffgl::kGetParameterElementValue, Who::kNull, ffgl::MixedPointer(&badElement), Expect::kFail},
        {"element name past the last", ffgl::kGetParameterElementName, Who::kNull, ffgl::MixedPointer(&badElement), Expect::kNullPointer},
        {"element of a range", ffgl::kGetParameterElementValue, Who::kNull, ffgl::MixedPointer(&rangeElement), Expect::kFail},
        // Null struct pointers.
        {"set parameter, null", ffgl::kSetParameter, Who::kLive, NullPtr(), Expect::kFail},
        {"process, null", ffgl::kProcessOpenGL, Who::kLive, NullPtr(), Expect::kFail},
        {"instantiate, null viewport", ffgl::kInstantiateGL, Who::kNull, NullPtr(), Expect::kFailPointer},
        {"set time, null", ffgl::kSetTime, Who::kLive, NullPtr(), Expect::kFail},
        {"resize, null", ffgl::kResize, Who::kLive, NullPtr(), Expect::kFail},
        {"beat info, null", ffgl::kSetBeatInfo, Who::kLive, NullPtr(), Expect::kFail},
        {"range, null", ffgl::kGetRange, Who::kNull, NullPtr(), Expect::kFail},
        {"element value, null", ffgl::kGetParameterElementValue, Who::kNull, NullPtr(), Expect::kFail},
        {"element name, null", ffgl::kGetParameterElementName, Who::kNull, NullPtr(), Expect::kNullPointer},
        {"events, null", ffgl::kGetParameterEvents, Who::kLive, NullPtr(), Expect::kFail},
        {"group, null", ffgl::kGetParameterGroup, Who::kNull, NullPtr(), Expect::kFail},
        {"display name, null", ffgl::kGetParameterDisplayName, Who::kLive, NullPtr(), Expect::kFail},
        {"display name, null buffer", ffgl::kGetParameterDisplayName, Who::kLive, ffgl::MixedPointer(&nullBuffer), Expect::kFail},
        {"thumbnail, null", ffgl::kGetThumbnail, Who::kNull, NullPtr(), Expect::kFail},
        // Values that are not numbers.
        {"NaN range value", ffgl::kSetParameter, Who::kLive, ffgl::MixedPointer(&nanRange), Expect::kFail},
        {"infinite range value", ffgl::kSetParameter, Who::kLive, ffgl::MixedPointer(&infRange), Expect::kFail},
        {"NaN host time", ffgl::kSetTime, Who::kLive, ffgl::MixedPointer(&badTime), Expect::kFail},
        {"infinite bpm", ffgl::kSetBeatInfo, Who::kLive, ffgl::MixedPointer(&badBeat), Expect::kFail},
    };

    // The rows run in order against one library and one live instance, so a row that did damage
    // could also upset those after it. The check after the loop reads two parameters to see that
    // they still hold their defaults.
    for (const Misuse& c : cases) {
        const FFInstanceID id =
            c.who == Who::kNull ? nullptr : c.who == Who::kStale ? stale : instance_->Id();
        // The call goes through the library and not through the instance wrapper, because the id
        // may have to be null or stale.
        const FFMixed answer = Lib().Call(c.code, c.input, id);
        switch (c.expect) {
            case Expect::kFail:
                EXPECT_EQ(answer.UIntValue, ffgl::kFail) << c.label;
                break;
            case Expect::kFailPointer:
                // Compared at full pointer width, so the upper half must be zero on a 64-bit
                // platform. A check of UIntValue alone would not notice stray bits there.
                EXPECT_EQ(reinterpret_cast<uintptr_t>(answer.PointerValue),
                          static_cast<uintptr_t>(ffgl::kFail))
                    << c.label;
                break;
            case Expect::kNullPointer:
                EXPECT_EQ(answer.PointerValue, nullptr) << c.label;
                break;
        }
    }

    // Nothing of that reached the live instance.
    for (const uint32_t i : {Index("Foliage"), Index("Mix")})
        EXPECT_EQ(instance_->GetParameter(i), std::optional<float>(kDesigned[i].defaultValue));
}

TEST_F(InstanceTest, OptionValuesThatNameNoElementSelectTheFirst) {
    // Index 3 is the last element and is kept; 4 is the first one past it and becomes 0. NaN and
    // infinity also become 0 and the call succeeds, whereas the same values sent to a range
    // parameter are refused in the test above.
    const struct {
        float sent;
        float stored;
    } cases[] = {{3.0f, 3.0f}, {4.0f, 0.0f}, {-1.0f, 0.0f},
                 {std::numeric_limits<float>::quiet_NaN(), 0.0f},
                 {std::numeric_limits<float>::infinity(), 0.0f}};
    const uint32_t renderScale = Index("Render_Scale");
    for (const auto& c : cases) {
        // Starts each case from 2, so that a stored 0 must come from the value just sent and not
        // from the case before.
        ASSERT_TRUE(instance_->SetParameter(renderScale, 2.0f));
        EXPECT_TRUE(instance_->SetParameter(renderScale, c.sent));
        EXPECT_EQ(instance_->GetParameter(renderScale), std::optional<float>(c.stored)) << c.sent;
    }
}

TEST_F(InstanceTest, AFrameWithoutUsableInputFails) {
    harness::HostFramebuffer target(8, 8);
    // A known colour to recognise later: if a refused frame had drawn or cleared anything, the
    // read-back at the end would show it.
    target.Clear(0.25f, 0.5f, 0.75f, 1.0f);
    // Two ways to have no picture: an empty list, and a list whose one entry is null.
    EXPECT_FALSE(instance_->ProcessFrame(target, {}));
    EXPECT_FALSE(instance_->ProcessFrame(target, {nullptr}));
    // All fields are zero, so the struct exists but describes a texture without a size or a GL
    // name.
    FFGLTexture empty{0, 0, 0, 0, 0};
    FFGLTexture* emptyList[] = {&empty};
    // Says there is one input but gives no list. It is sent as a raw call, since the count and the
    // list have to contradict each other.
    FFProcessOpenGL claimsInputs{1, nullptr, target.Fbo()};
    EXPECT_EQ(Lib().Call(ffgl::kProcessOpenGL, ffgl::MixedPointer(&claimsInputs), instance_->Id()).UIntValue,
              ffgl::kFail);
    EXPECT_FALSE(instance_->Process({emptyList[0]}, target.Fbo()));
    const std::vector<uint8_t> pixels = target.ReadRGBA8();
    // 0.25 * 255 = 63.75 is stored as 64, and 0.75 * 255 = 191.25 as 191. Green is left out
    // because 0.5 * 255 = 127.5 lies halfway and could be rounded either way.
    EXPECT_EQ(pixels[0], 64);
    EXPECT_EQ(pixels[2], 191);
}

TEST(PluginEntry, EventsAreNeverRaised) {
    Context();
    Instance instance(Ghostweave(), FFGLViewport{0, 0, 16, 16});
    FFParamEvent events[4];
    // The count goes in as the room in the array, 4, and comes back as the number of events
    // written. Starting above zero means the 0 checked below must have been written by the
    // plug-in.
    FFGetParamEvents query{4, events};
    EXPECT_TRUE(harness::IsSuccess(instance.Call(ffgl::kGetParameterEvents, ffgl::MixedPointer(&query))));
    EXPECT_EQ(query.numEvents, 0u);
}

TEST(PluginEntry, DeinitialiseDropsTheDescriptionButLeavesInstances) {
    Context();
    PluginLibrary& lib = Ghostweave();
    Instance instance(lib, FFGLViewport{0, 0, 16, 16});
    // A value set before the library-wide call, to be found again after it. If the instance were
    // lost or reset, the later read would not return 0.75.
    ASSERT_TRUE(instance.SetParameter(1, 0.75f));
    // No instance is passed, because the call concerns the library as a whole. The library object
    // is shared with the other tests, so they too depend on its description coming back.
    EXPECT_TRUE(harness::IsSuccess(lib.Call(ffgl::kDeinitialise, U(0))));
    EXPECT_EQ(instance.GetParameter(1), std::optional<float>(0.75f));
    // The description comes back on the next query.
    EXPECT_EQ(lib.NumParameters(), std::optional<uint32_t>(kDesigned.size()));
}

TEST(PluginEntry, AnInstantiationBeforeTheHostHasAContextDoesNotSpoilLaterOnes) {
    Context();
    // A copy under another name is a separate library with its own state:
    // one that has never loaded GL, as in a host that has just started.
    const std::string copy = std::string(TEST_OUTPUT_DIR) + "/fresh-ghostweave.so";
    {
        // The inner block closes both streams at its end, so the copy is complete on disk before
        // it is loaded. Binary mode keeps the bytes as they are.
        std::ifstream in(GHOSTWEAVE_PLUGIN, std::ios::binary);
        std::ofstream out(copy, std::ios::binary);
        out << in.rdbuf();
    }
    PluginLibrary fresh(copy);
    ASSERT_TRUE(fresh.Initialise());
    // From here no context is current on this thread, which is the situation of a host that
    // instantiates too early.
    harness::GLContext::ReleaseCurrent();
    FFGLViewport viewport{0, 0, 16, 16};
    // The viewport is valid, so the missing context is the reason for the refusal, and it must
    // come back as the failure pointer.
    EXPECT_TRUE(harness::IsFailPointer(fresh.Call(ffgl::kInstantiateGL, ffgl::MixedPointer(&viewport))))
        << "no context, no instance";
    // The context has to be current again before the second attempt.
    Context();
    // Uses the same loaded library as the refused attempt. If that library remembered its failure
    // to load GL, this instantiation would be refused too.
    Instance instance(fresh, viewport);  // throws if refused
    // Checks that the successful instantiation, coming after a refused one, leaves no GL error
    // pending in the context.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
