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

#include "GLTestSupport.h"
#include "harness/HostFramebuffer.h"
#include "harness/Instance.h"
#include "harness/Texture.h"

namespace {

using harness::Instance;
using harness::PluginLibrary;
using testsupport::Context;
using testsupport::Ghostweave;

// One expected parameter. min and max are compared only for ranges and labels only for options, so
// the 0, 0 in the option rows is filler.
struct Row {
    const char* name;
    const char* displayName;
    uint32_t type;
    float defaultValue;
    float min;
    float max;
    std::vector<std::string> labels;
};

constexpr uint32_t kRange = ffgl::kTypeStandard;
constexpr uint32_t kOption = ffgl::kTypeOption;

// A row's position is the parameter's index, and the tests below use these indices as plain
// numbers: 0 Foliage, 1 Smear, 7 Mix, 12 Studio_3D, 16 Material, 18 Inertia, 22 Render_Scale.
// Moving or inserting a row shifts them, and 23 stands for the first index past the end.
const std::vector<Row> kExpectedTable = {
    {"Foliage", "Foliage", kRange, 0.6f, 0, 1, {}},
    {"Smear", "Smear", kRange, 0.4f, 0, 1, {}},
    {"Sepia", "Sepia", kRange, 0.8f, 0, 1, {}},
    {"Grain", "Grain", kRange, 0.5f, 0, 1, {}},
    {"Flower", "Flower", kRange, 0.8f, 0, 1, {}},
    {"Background", "Background", kRange, 0.0f, 0, 1, {}},
    {"Volume_3D", "Volume 3D", kRange, 0.0f, 0, 1, {}},
    {"Mix", "Mix", kRange, 1.0f, 0, 1, {}},
    {"Motion_Mode", "Motion Mode", kOption, 0.0f, 0, 0, {"No Motion", "Motion"}},
    {"Motion", "Motion", kRange, 1.0f, 0, 1, {}},
    {"Motion_Sens", "Motion Sens", kRange, 0.6f, 0, 1, {}},
    {"Motion_Decay", "Motion Decay", kRange, 0.92f, 0, 0.99f, {}},
    {"Studio_3D", "Studio 3D", kRange, 0.0f, 0, 1, {}},
    {"Debris", "Debris", kRange, 0.35f, 0, 1, {}},
    {"Collide", "Collide", kRange, 1.0f, 0, 1, {}},
    {"Ground", "Ground", kRange, 1.0f, 0, 1, {}},
    {"Material", "Material", kOption, 0.0f, 0, 0,
     {"None", "Auto", "Fragment", "Solid", "Leaf Paper", "Water", "Viscous", "Gas Fire", "Light",
      "Sparks", "Sand Dust", "Digital"}},
    {"Edge_Smooth", "Edge Smooth", kRange, 0.8f, 0, 1, {}},
    {"Inertia", "Inertia", kRange, 1.0f, 0, 2, {}},
    {"Scope", "Scope", kOption, 1.0f, 0, 0, {"Full Frame", "Person"}},
    {"Mask_Source", "Mask Source", kOption, 0.0f, 0, 0, {"Alpha (WuqAlpha)", "Luma Key"}},
    {"Luma_Key", "Luma Key", kRange, 0.12f, 0, 1, {}},
    {"Render_Scale", "Render Scale", kOption, 0.0f, 0, 0, {"Auto", "Full", "75%", "50%"}},
};

TEST(PluginEntry, IdentityAndCapabilities) {
    const harness::PluginDescription d = Ghostweave().Describe();
    // The id is compared by length because it is four bytes with no terminator to rely on.
    EXPECT_EQ(std::memcmp(d.info.uniqueId, "K7Q2", 4), 0);
    // A name that fills its 16 bytes has no terminator, so strnlen stops the read at the end of
    // the field. This one takes 14.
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
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(d.warnings.empty()) << d.warnings.front();
}

TEST(PluginEntry, ParameterTableHasAllTwentyThreeRowsInOrder) {
    const harness::PluginDescription d = Ghostweave().Describe();
    // Has to be an ASSERT: with a shorter list the loop would read past its end.
    ASSERT_EQ(d.parameters.size(), kExpectedTable.size());
    for (size_t i = 0; i < kExpectedTable.size(); ++i) {
        const Row& want = kExpectedTable[i];
        const harness::ParameterDescription& got = d.parameters[i];
        SCOPED_TRACE(want.name);
        EXPECT_EQ(got.index, i);
        EXPECT_EQ(got.name, want.name);
        EXPECT_EQ(got.displayName, want.displayName);
        EXPECT_EQ(got.type, want.type);
        EXPECT_FLOAT_EQ(got.defaultValue, want.defaultValue);
        // Compared as an optional, so an empty answer fails just as false does.
        EXPECT_EQ(got.visible, std::optional<bool>(true));
        if (want.type == kRange) {
            // Stops the test on an empty range, which the next lines dereference.
            ASSERT_TRUE(got.range);
            EXPECT_FLOAT_EQ(got.range->min, want.min);
            EXPECT_FLOAT_EQ(got.range->max, want.max);
            EXPECT_TRUE(got.elements.empty());
        } else {
            ASSERT_EQ(got.elements.size(), want.labels.size());
            for (size_t e = 0; e < want.labels.size(); ++e) {
                EXPECT_EQ(got.elements[e].name, want.labels[e]);
                // An option's value is the position of its element, which is why 4.0 sent to
                // Material selects "Leaf Paper".
                EXPECT_EQ(got.elements[e].value, static_cast<float>(e)) << "value = index";
            }
        }
    }
}

// A fresh instance per test, made in the test context.
class InstanceTest : public testing::Test {
protected:
    void SetUp() override {
        // Instantiation is refused while no context is current, so this has to come first.
        Context();
        instance_ = std::make_unique<Instance>(Ghostweave(), FFGLViewport{0, 0, 64, 48});
    }
    void TearDown() override { instance_.reset(); }

    // Calls made through the library take the instance id as an argument, while instance_->Call
    // does not. The misuse tests need the first form to send a null or removed id.
    PluginLibrary& Lib() { return Ghostweave(); }
    std::unique_ptr<Instance> instance_;
};

TEST_F(InstanceTest, StartsAtTheDefaultsAndRendersAFrame) {
    // No value has been sent yet, so these are what the instance starts with by itself. They are
    // compared exactly, without a tolerance.
    for (size_t i = 0; i < kExpectedTable.size(); ++i)
        EXPECT_EQ(instance_->GetParameter(static_cast<uint32_t>(i)),
                  std::optional<float>(kExpectedTable[i].defaultValue))
            << kExpectedTable[i].name;

    std::vector<uint8_t> pixels(16 * 16 * 4, 128);
    harness::Texture input = harness::Texture::FromRGBA8(16, 16, pixels.data());
    harness::HostFramebuffer target(16, 16);
    // Only acceptance is checked, not the picture. The target is 16x16 while the instance was made
    // for 64x48, so a frame of another size has to be accepted as well.
    EXPECT_TRUE(instance_->ProcessFrame(target, {&input}));
}

TEST_F(InstanceTest, ValuesAndDisplayTexts) {
    // 0.25 is exact in binary, so it can be compared for equality after the round trip and has a
    // short text.
    EXPECT_TRUE(instance_->SetParameter(0, 0.25f));
    EXPECT_EQ(instance_->GetParameter(0), std::optional<float>(0.25f));
    EXPECT_EQ(instance_->ParameterDisplayText(0), std::optional<std::string>("0.25"));
    // An option shows the label of the chosen element and not its number: index 16 is Material,
    // and value 4 is its fifth label.
    EXPECT_TRUE(instance_->SetParameter(16, 4.0f));
    EXPECT_EQ(instance_->ParameterDisplayText(16), std::optional<std::string>("Leaf Paper"));
    EXPECT_EQ(instance_->ParameterDisplayName(6), std::optional<std::string>("Volume 3D"));
    // The name with the underscore is asked of the library, the display name with the space of an
    // instance.
    EXPECT_EQ(Lib().ParameterName(6), std::optional<std::string>("Volume_3D"));
    // A range value outside its range is kept as sent.
    EXPECT_TRUE(instance_->SetParameter(18, 5.0f));
    // Inertia runs from 0 to 2, so a clamped value would come back as 2.
    EXPECT_EQ(instance_->GetParameter(18), std::optional<float>(5.0f));
}

TEST_F(InstanceTest, DisplayNameRespectsTheHostBuffer) {
    char buffer[8];
    // The filler makes any byte that the call did not write recognisable.
    std::memset(buffer, '#', sizeof buffer);
    // Parameter index, buffer, and the most bytes to write. The limit of 4 is below both the
    // name's 9 characters and the buffer's 8 bytes, so writing too much would land in the filler,
    // where the test can see it.
    FFGetString query{12, {buffer, 4}};  // "Studio 3D"
    EXPECT_TRUE(harness::IsSuccess(instance_->Call(ffgl::kGetParameterDisplayName,
                                                    ffgl::MixedPointer(&query))));
    // The string is built with an explicit length, because the four bytes written carry no
    // terminator.
    EXPECT_EQ(std::string(buffer, 8), "Stud####") << "at most maxToWrite bytes are written";
}

TEST_F(InstanceTest, InputStatus) {
    EXPECT_EQ(instance_->Call(ffgl::kGetInputStatus, ffgl::MixedUInt(0)).UIntValue,
              ffgl::kInputInUse);
    // The plug-in takes one input, so index 1 is the first that does not exist and gets the
    // failure code instead of a status.
    EXPECT_EQ(instance_->Call(ffgl::kGetInputStatus, ffgl::MixedUInt(1)).UIntValue, ffgl::kFail);
}

// What a misbehaving host sends, and the one answer it must get.
enum class Who { kNull, kStale, kLive };
// Failure takes the form of the call's normal answer. Most calls return the failure code as an
// integer; display text and instantiation return the same code in the pointer member; parameter
// and element names return a null pointer.
enum class Expect { kFail, kFailPointer, kNullPointer };

// Code, input and instance make up the call, expect picks how the answer is read, and label
// identifies the row in a failure message.
struct Misuse {
    const char* label;
    uint32_t code;
    Who who;
    FFMixed input;
    Expect expect;
};

FFMixed U(uint32_t v) { return ffgl::MixedUInt(v); }
FFMixed NullPtr() { return ffgl::MixedPointer(nullptr); }

// Sends a table of bad calls while one good instance is alive. Each must be answered with a
// failure, and none may change or end that instance, since later rows and the closing checks still
// use it.
TEST_F(InstanceTest, MisbehavingHostGetsTheFailureCode) {
    // A stale handle: an instance that existed and was removed.
    Instance removed(Lib(), FFGLViewport{0, 0, 32, 32});
    // Read before the removal, so the test still has the old handle afterwards. instance_ stays
    // alive beside it, so this id is neither null nor the live one.
    const FFInstanceID stale = removed.Id();
    removed.Deinstantiate();

    // The table stores only the addresses of these structs, so they have to last until the loop is
    // done. The value 0.5 is in order here, which leaves the index, one past the last parameter,
    // as the thing to refuse.
    static FFSetParameter badIndex{23, ffgl::MixedFloat(0.5f)};
    static FFSetParameter farIndex{0xFFFFFFFFu, ffgl::MixedFloat(0.5f)};
    // Here the index is valid and the value is not. Both target range parameters, because an
    // option accepts a NaN or an infinity and falls back to its first element.
    static FFSetParameter nanRange{0, ffgl::MixedFloat(std::numeric_limits<float>::quiet_NaN())};
    static FFSetParameter infRange{7, ffgl::MixedFloat(std::numeric_limits<float>::infinity())};
    // Material has twelve elements, 0 to 11, so 12 is the first that is missing. The next struct
    // asks for element 0 of Foliage, a range, which has no elements at all.
    static FFParameterElement badElement{16, 12};
    static FFParameterElement rangeElement{0, 0};
    static FFGetRange badRange{23, {0, 0}};
    static FFGetString badName{23, {nullptr, 0}};
    static char buffer[16];
    static FFGetString nullBuffer{0, {nullptr, 16}};
    // Index, buffer and length are all in order, so the removed instance is the only reason left
    // to refuse this one. The struct above differs from it only in its null buffer.
    static FFGetString display{0, {buffer, 16}};
    static double badTime = std::numeric_limits<double>::quiet_NaN();
    static FFBeatInfo badBeat{std::numeric_limits<float>::infinity(), 0.0f};
    static FFProcessOpenGL noInputs{0, nullptr, 0};

    // Questions about the plug-in itself, such as a parameter's name, default or range, go out
    // with a null id, which is not what is wrong in those rows. Rows about values that an instance
    // holds use the live one, so that the index, pointer or value is what gets refused.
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
        {"name, index 23", ffgl::kGetParameterName, Who::kNull, U(23), Expect::kNullPointer},
        {"default, index 23", ffgl::kGetParameterDefault, Who::kNull, U(23), Expect::kFail},
        {"type, huge index", ffgl::kGetParameterType, Who::kNull, U(0xFFFFFFFFu), Expect::kFail},
        {"elements, index 23", ffgl::kGetNumParameterElements, Who::kNull, U(23), Expect::kFail},
        {"usage, index 23", ffgl::kGetParameterUsage, Who::kNull, U(23), Expect::kFail},
        {"visibility, index 23", ffgl::kGetParameterVisibility, Who::kLive, U(23), Expect::kFail},
        {"get, index 23", ffgl::kGetParameter, Who::kLive, U(23), Expect::kFail},
        {"display text, index 23", ffgl::kGetParameterDisplay, Who::kLive, U(23), Expect::kFailPointer},
        {"set, index 23", ffgl::kSetParameter, Who::kLive, ffgl::MixedPointer(&badIndex), Expect::kFail},
        {"set, huge index", ffgl::kSetParameter, Who::kLive, ffgl::MixedPointer(&farIndex), Expect::kFail},
        {"range, index 23", ffgl::kGetRange, Who::kNull, ffgl::MixedPointer(&badRange), Expect::kFail},
        {"display name, index 23", ffgl::kGetParameterDisplayName, Who::kLive, ffgl::MixedPointer(&badName), Expect::kFail},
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

    for (const Misuse& c : cases) {
        const FFInstanceID id =
            c.who == Who::kNull ? nullptr : c.who == Who::kStale ? stale : instance_->Id();
        const FFMixed answer = Lib().Call(c.code, c.input, id);
        switch (c.expect) {
            case Expect::kFail:
                EXPECT_EQ(answer.UIntValue, ffgl::kFail) << c.label;
                break;
            case Expect::kFailPointer:
                // The whole pointer is compared with the widened code. Looking at UIntValue alone
                // would leave the upper half of a 64-bit pointer unchecked.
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
    EXPECT_EQ(instance_->GetParameter(0), std::optional<float>(0.6f));
    // Foliage and Mix are the two parameters that the NaN and infinity rows were aimed at, and
    // both must still hold their defaults.
    EXPECT_EQ(instance_->GetParameter(7), std::optional<float>(1.0f));
}

TEST_F(InstanceTest, OptionValuesThatNameNoElementSelectTheFirst) {
    // Render_Scale has the elements 0 to 3, so 3 is kept, while 4 and -1 name nothing and are
    // stored as 0.
    const struct {
        float sent;
        float stored;
    } cases[] = {{3.0f, 3.0f}, {4.0f, 0.0f}, {-1.0f, 0.0f},
                 {std::numeric_limits<float>::quiet_NaN(), 0.0f},
                 {std::numeric_limits<float>::infinity(), 0.0f}};
    for (const auto& c : cases) {
        // Starts each round from 2, which is neither the default nor an expected result, so a 0
        // read back shows that the fallback took place and is not left over from the round before.
        ASSERT_TRUE(instance_->SetParameter(22, 2.0f));
        // The call reports success even for NaN and infinity, where a range parameter answers with
        // a failure.
        EXPECT_TRUE(instance_->SetParameter(22, c.sent));
        EXPECT_EQ(instance_->GetParameter(22), std::optional<float>(c.stored)) << c.sent;
    }
}

TEST_F(InstanceTest, AFrameWithoutUsableInputFails) {
    harness::HostFramebuffer target(8, 8);
    // A known colour, so that drawing by a refused frame would show when the pixels are read at
    // the end.
    target.Clear(0.25f, 0.5f, 0.75f, 1.0f);
    // No input at all, and after it a list whose single entry is null.
    EXPECT_FALSE(instance_->ProcessFrame(target, {}));
    EXPECT_FALSE(instance_->ProcessFrame(target, {nullptr}));
    FFGLTexture empty{0, 0, 0, 0, 0};
    FFGLTexture* emptyList[] = {&empty};
    // Announces one input but passes a null array, so the plug-in has to check the pointer as well
    // as the count.
    FFProcessOpenGL claimsInputs{1, nullptr, target.Fbo()};
    EXPECT_EQ(Lib().Call(ffgl::kProcessOpenGL, ffgl::MixedPointer(&claimsInputs), instance_->Id()).UIntValue,
              ffgl::kFail);
    // This time the list and its entry are real, and it is the texture described there that has no
    // size and no handle.
    EXPECT_FALSE(instance_->Process({emptyList[0]}, target.Fbo()));
    const std::vector<uint8_t> pixels = target.ReadRGBA8();
    // 0.25 * 255 is 63.75 and reads back as 64; 0.75 * 255 is 191.25 and reads back as 191.
    // Green's 0.5 falls on 127.5, which may round either way, and is not compared.
    EXPECT_EQ(pixels[0], 64);
    EXPECT_EQ(pixels[2], 191);
}

TEST(PluginEntry, EventsAreNeverRaised) {
    Context();
    Instance instance(Ghostweave(), FFGLViewport{0, 0, 16, 16});
    FFParamEvent events[4];
    // The 4 is the room in the array on the way in. The same field carries the number of events on
    // the way out, so it has to drop to 0.
    FFGetParamEvents query{4, events};
    EXPECT_TRUE(harness::IsSuccess(instance.Call(ffgl::kGetParameterEvents, ffgl::MixedPointer(&query))));
    EXPECT_EQ(query.numEvents, 0u);
}

TEST(PluginEntry, DeinitialiseDropsTheDescriptionButLeavesInstances) {
    Context();
    PluginLibrary& lib = Ghostweave();
    Instance instance(lib, FFGLViewport{0, 0, 16, 16});
    // 0.75 differs from Smear's default of 0.4, so reading it back later shows that the instance
    // kept its state and was not reset.
    ASSERT_TRUE(instance.SetParameter(1, 0.75f));
    // Sent without an instance id, as it concerns the library as a whole.
    EXPECT_TRUE(harness::IsSuccess(lib.Call(ffgl::kDeinitialise, U(0))));
    EXPECT_EQ(instance.GetParameter(1), std::optional<float>(0.75f));
    // The description comes back on the next query.
    EXPECT_EQ(lib.NumParameters(), std::optional<uint32_t>(23));
}

TEST(PluginEntry, AnInstantiationBeforeTheHostHasAContextDoesNotSpoilLaterOnes) {
    Context();
    // A copy under another name is a separate library with its own state:
    // one that has never loaded GL, as in a host that has just started.
    const std::string copy = std::string(TEST_OUTPUT_DIR) + "/fresh-ghostweave.so";
    {
        // The inner block closes both streams before the library is loaded, so the copy is
        // completely written by then. Binary mode keeps its bytes unchanged.
        std::ifstream in(GHOSTWEAVE_PLUGIN, std::ios::binary);
        std::ofstream out(copy, std::ios::binary);
        out << in.rdbuf();
    }
    PluginLibrary fresh(copy);
    ASSERT_TRUE(fresh.Initialise());
    // Leaves the thread with no current context, the state in which a host instantiates too early.
    harness::GLContext::ReleaseCurrent();
    FFGLViewport viewport{0, 0, 16, 16};
    EXPECT_TRUE(harness::IsFailPointer(fresh.Call(ffgl::kInstantiateGL, ffgl::MixedPointer(&viewport))))
        << "no context, no instance";
    // The context has to be back before the second attempt, which must succeed in the same loaded
    // library that has just refused the first.
    Context();
    // Declared after the library and so destroyed before it, while the plug-in's code is still
    // loaded.
    Instance instance(fresh, viewport);  // throws if refused
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
