// A host that gets the protocol wrong: calls out of order, handles that are
// null, stale or were never issued, codes nobody defined, indices past the
// end, null structs and input records that lie. The plug-in must answer
// the failure code, leave no GL error and no changed state, and render the
// next good frame as if nothing happened. Most of these are a host
// breaking the contract (robustness); unknown codes, indices past the end,
// a null input record and the order of a re-initialisation are a host
// keeping it.
#include <GL/glew.h>

#include <array>
#include <cmath>
#include <cstring>

#include "harness/validate/Groups.h"

namespace validate {

namespace {

using harness::IsFailPointer;

// Zeroed memory big enough for any struct a code takes, so that a call
// with a bad handle or index is wrong in that one respect only.
struct alignas(16) ZeroStruct {
    // One ZeroStruct often serves a whole run of calls, so anything the plug-in writes into it
    // during one call is still there for the next.
    std::array<unsigned char, 256> bytes{};
};

// Which form a refusal takes: kStatus compares the answer's UIntValue with ffgl::kFail, kPointer
// hands the answer to IsFailPointer.
enum class Answer { kStatus, kPointer };

// Codes a plug-in answers only for a live instance, each with a harmless
// input: an index 0 or a pointer to zeroed memory.
struct InstanceCode {
    uint32_t code;
    // True sends the address of a ZeroStruct, false sends the integer 0. A wrong flag would make
    // the input bad as well as the handle, and a refusal would no longer say anything about the
    // handle check.
    bool takesPointer;
};
// BadHandle sends these in table order. kDeinstantiateGL stands last, so a plug-in that wrongly
// accepts the handle is asked to destroy it only after the other codes were tried on it.
const InstanceCode kInstanceCodes[] = {
    {ffgl::kGetParameterDisplay, false}, {ffgl::kSetParameter, true},
    {ffgl::kGetParameter, false},        {ffgl::kGetInputStatus, false},
    {ffgl::kProcessOpenGL, true},        {ffgl::kSetTime, true},
    {ffgl::kConnect, false},             {ffgl::kDisconnect, false},
    {ffgl::kResize, true},               {ffgl::kSetParameterElementValue, true},
    {ffgl::kSetBeatInfo, true},          {ffgl::kSetHostInfo, true},
    {ffgl::kSetSampleRate, false},       {ffgl::kGetParameterEvents, true},
    {ffgl::kEnablePluginCap, false},     {ffgl::kGetParameterDisplayName, true},
    {ffgl::kDeinstantiateGL, false},
};

// A code not listed here is judged as a status. A new code that answers with a pointer has to be
// added to the switch, or ExpectRefusal compares the wrong form of failure. The unknown codes fall
// to the default as well, so they must answer ffgl::kFail.
Answer AnswerKind(uint32_t code) {
    switch (code) {
    case ffgl::kGetParameterDisplay:
    case ffgl::kGetParameterName:
    case ffgl::kGetParameterElementName:
    case ffgl::kInstantiateGL:
    case ffgl::kGetFileParameterExtension:
        return Answer::kPointer;
    default: return Answer::kStatus;
    }
}

// One call that must be refused.
void ExpectRefusal(Problems& problems, const harness::PluginLibrary& library, uint32_t code,
                   FFMixed input, FFInstanceID instance, const std::string& what) {
    // CheckCall takes a function that returns nothing, so the answer leaves the lambda by
    // reference. CheckCall judges GL errors and state and the lines below judge the answer, so one
    // bad call can add several problems.
    FFMixed answer{};
    CheckCall(problems, what, [&] { answer = library.Call(code, input, instance); });
    const bool refused = AnswerKind(code) == Answer::kPointer ? IsFailPointer(answer)
                                                               : answer.UIntValue == ffgl::kFail;
    if (!refused) problems.Add(what + " was not refused");
}

// Problems::Finding leaves numbers out, so "code 5 was not refused" and "code 6 was not refused"
// stay two problems in the text but count as one finding.
std::string CodeLabel(uint32_t code) { return "code " + std::to_string(code); }

// Every instance code with the same bad handle.
CaseResult BadHandle(Rig& rig, FFInstanceID handle) {
    Problems problems;
    ZeroStruct zero;
    harness::PluginLibrary& library = rig.Library();
    for (const InstanceCode& c : kInstanceCodes) {
        const FFMixed input = c.takesPointer ? ffgl::MixedPointer(&zero) : ffgl::MixedUInt(0);
        ExpectRefusal(problems, library, c.code, input, handle, CodeLabel(c.code));
    }
    return Outcome(problems);
}

CaseResult NullHandle(Rig& rig) { return BadHandle(rig, nullptr); }

// Makes a real instance, removes it, then reuses its handle. Unlike a null or foreign handle, this
// one was valid once, so it catches a plug-in that does not forget removed instances.
CaseResult StaleHandle(Rig& rig) {
    Problems problems;
    Scene scene(rig, kFrameWidth, kFrameHeight);
    auto instance = rig.Instantiate(problems, scene.Viewport());
    if (!instance) return Outcome(problems);
    // The handle is copied while the instance is still live, since it is needed after
    // Deinstantiate.
    const FFInstanceID stale = instance->Id();
    CheckCall(problems, "deinstantiate", [&] { instance->Deinstantiate(); });
    const CaseResult result = BadHandle(rig, stale);
    // Problems from making or removing the instance win over the result of BadHandle: if the
    // removal itself went wrong, the handle may not be stale in the intended way.
    if (!problems.Empty()) return Outcome(problems);
    return result;
}

CaseResult ForeignHandle(Rig& rig) {
    // Memory the plug-in never handed out, zeroed so a plug-in that trusts
    // it does not crash by luck on garbage but misbehaves detectably.
    static ZeroStruct foreign;
    // Static storage outlives the case, so a plug-in that keeps this address does not end up
    // pointing into a dead stack frame. It also means that bytes written here are not zeroed again
    // for a later run.
    return BadHandle(rig, &foreign);
}

// ffgl::kRetiredInitialise is not in this list: RetiredInitialise sends it alone, because it
// belongs before code 34. The last entry is the largest 32-bit value, which catches a code used as
// a table index without a range check.
const uint32_t kUnknownCodes[] = {ffgl::kRetiredProcessFrame, ffgl::kRetiredInstantiate,
                                  ffgl::kRetiredDeinstantiate, ffgl::kRetiredProcessFrameCopy,
                                  24, 27, 30, 52, 100, 1000, 0xFFFFFFFFu};

CaseResult RetiredInitialise(Rig& rig) {
    // How an FFGL 2 plug-in turns away an FFGL 1 host; sent before code 34.
    Problems problems;
    // ExpectRefusal goes through CheckCall, which looks at GL errors and state, so the context has
    // to be there before the call.
    rig.Context();
    // Loaded() is used here instead of the Library() of the other cases, because Library() gives a
    // plug-in that has already had code 34, and this call has to come before it.
    ExpectRefusal(problems, rig.Loaded(), ffgl::kRetiredInitialise, ffgl::MixedUInt(0), nullptr,
                  "code 1");
    return Outcome(problems);
}

// Without an instance, a plug-in may refuse merely because the handle is null. The run with a live
// instance takes that reason away, so there the refusal has to come from the code itself.
CaseResult UnknownCodes(Rig& rig, bool withInstance) {
    Problems problems;
    ZeroStruct zero;
    // Declared outside the branch so that the instance lives through the whole loop. It stays null
    // in the run without an instance, and the calls then pass a null handle.
    std::unique_ptr<harness::Instance> instance;
    if (withInstance) {
        instance = rig.Instantiate(problems, {0, 0, kFrameWidth, kFrameHeight});
        if (!instance) return Outcome(problems);
    }
    for (uint32_t code : kUnknownCodes) {
        ExpectRefusal(problems, rig.Library(), code, ffgl::MixedPointer(&zero),
                      instance ? instance->Id() : nullptr, CodeLabel(code));
    }
    return Outcome(problems);
}

// For a count of 5 this gives 5, 6, 2147483647 and 4294967295. The first catches a check written
// with <= instead of <, and the last becomes -1 in a plug-in that converts the index to a signed
// int. With a count of 0 even index 0 is past the end.
std::vector<uint32_t> IndicesPastTheEnd(uint32_t count) {
    return {count, count + 1, 0x7FFFFFFFu, 0xFFFFFFFFu};
}

CaseResult GlobalIndexPastTheEnd(Rig& rig) {
    Problems problems;
    harness::PluginLibrary& library = rig.Library();
    const uint32_t count = static_cast<uint32_t>(rig.Description().parameters.size());
    for (uint32_t index : IndicesPastTheEnd(count)) {
        const std::string at = " for index " + std::to_string(index);
        for (uint32_t code : {ffgl::kGetParameterName, ffgl::kGetParameterDefault,
                              ffgl::kGetParameterType, ffgl::kGetNumParameterElements,
                              ffgl::kGetParameterVisibility}) {
            ExpectRefusal(problems, library, code, ffgl::MixedUInt(index), nullptr,
                          CodeLabel(code) + at);
        }
        // This code takes its index inside a struct, not as a plain integer, so it cannot join the
        // loop above. The struct is made anew for each index, so nothing from an earlier answer is
        // carried over.
        FFGetRange range{};
        range.parameterNumber = index;
        ExpectRefusal(problems, library, ffgl::kGetRange, ffgl::MixedPointer(&range), nullptr,
                      "code 41" + at);
    }
    return Outcome(problems);
}

CaseResult InstanceIndexPastTheEnd(Rig& rig) {
    Problems problems;
    auto instance = rig.Instantiate(problems, {0, 0, kFrameWidth, kFrameHeight});
    if (!instance) return Outcome(problems);
    const uint32_t count = static_cast<uint32_t>(rig.Description().parameters.size());
    for (uint32_t index : IndicesPastTheEnd(count)) {
        const std::string at = " for index " + std::to_string(index);
        for (uint32_t code : {ffgl::kGetParameterDisplay, ffgl::kGetParameter}) {
            ExpectRefusal(problems, rig.Library(), code, ffgl::MixedUInt(index), instance->Id(),
                          CodeLabel(code) + at);
        }
        FFSetParameter set{};
        set.parameterNumber = index;
        // An ordinary value, so that only the index can be the reason for a refusal.
        set.newValue = ffgl::MixedFloat(0.5f);
        ExpectRefusal(problems, rig.Library(), ffgl::kSetParameter, ffgl::MixedPointer(&set),
                      instance->Id(), "code 8" + at);
        // A real, writable buffer with its true size, so that again only the index is wrong. Its
        // content is never read here, which is why it is left uninitialised.
        char buffer[32];
        FFGetString name{};
        name.parameterNumber = index;
        name.buffer.address = buffer;
        name.buffer.maxToWrite = sizeof buffer;
        ExpectRefusal(problems, rig.Library(), ffgl::kGetParameterDisplayName,
                      ffgl::MixedPointer(&name), instance->Id(), "code 51" + at);
    }
    // Inputs count from 0, so the maximum number of inputs is itself the first index past the
    // last: with 2 inputs, the valid ones are 0 and 1 and this asks for 2. When no maximum is
    // declared, input 0 is asked for.
    ExpectRefusal(problems, rig.Library(), ffgl::kGetInputStatus,
                  ffgl::MixedUInt(rig.Description().maxInputs.value_or(0)), instance->Id(),
                  "code 16 for the input past the last");
    return Outcome(problems);
}

// Returns positions in the parameter list, in ascending order, because the position is the number
// the calls need. EntryPointCases also uses the size of the result to count frames, so the
// description is already read while the case list is being built.
std::vector<size_t> OptionParameters(Rig& rig) {
    std::vector<size_t> options;
    const auto& parameters = rig.Description().parameters;
    for (size_t i = 0; i < parameters.size(); ++i) {
        if (parameters[i].type == ffgl::kTypeOption) options.push_back(i);
    }
    return options;
}

CaseResult ElementPastTheEnd(Rig& rig) {
    Problems problems;
    const std::vector<size_t> options = OptionParameters(rig);
    if (options.empty()) return {Verdict::kInfo, "no option parameters"};
    for (size_t i : options) {
        // Each option parameter has its own number of elements, so the bad indices are worked out
        // per parameter. The parameter index in the query stays valid, and only the element is
        // wrong.
        const uint32_t count = static_cast<uint32_t>(rig.Description().parameters[i].elements.size());
        for (uint32_t element : IndicesPastTheEnd(count)) {
            FFParameterElement query{static_cast<uint32_t>(i), element};
            const std::string at = " for parameter " + std::to_string(i) + " option " +
                                   std::to_string(element);
            for (uint32_t code : {ffgl::kGetParameterElementName, ffgl::kGetParameterElementValue}) {
                ExpectRefusal(problems, rig.Library(), code, ffgl::MixedPointer(&query), nullptr,
                              CodeLabel(code) + at);
            }
        }
    }
    return Outcome(problems);
}

// Values naming no option tried per option parameter, each followed by a
// frame.
constexpr size_t kValuesPastTheEnd = 4;

// Refused or taken, a value naming no option must not break a frame.
CaseResult OptionValuePastTheEnd(Rig& rig) {
    Problems problems;
    const std::vector<size_t> options = OptionParameters(rig);
    if (options.empty()) return {Verdict::kInfo, "no option parameters"};
    Scene scene(rig, kFrameWidth, kFrameHeight);
    auto instance = rig.Instantiate(problems, scene.Viewport());
    if (!instance) return Outcome(problems);
    for (size_t i : options) {
        const auto& p = rig.Description().parameters[i];
        const float count = static_cast<float>(p.elements.size());
        // With 4 options this tries 4, 9, -1 and 1e9. Keep the list as long as kValuesPastTheEnd:
        // a missing entry would be filled with 0, which is no value past the end, and the frame
        // count in EntryPointCases relies on the same constant.
        const std::array<float, kValuesPastTheEnd> values = {count, count + 5.0f, -1.0f, 1e9f};
        for (const float value : values) {
            const std::string what = p.name + " = " + std::to_string(value);
            // Whether the plug-in accepted the value is not looked at; the call only has to leave
            // GL alone. The checked frame that follows decides whether the value did harm.
            CheckCall(problems, "set " + what,
                      [&] { instance->SetParameter(static_cast<uint32_t>(i), value); });
            rig.CheckedFrame(problems, *instance, scene, 0.0, "frame with " + what);
        }
        // Puts the default back, so that the next option parameter is tried with one bad value at
        // a time and a broken frame can be blamed on the parameter it names.
        instance->SetParameter(static_cast<uint32_t>(i), p.defaultValue);
    }
    return Outcome(problems);
}

CaseResult NullStructs(Rig& rig) {
    Problems problems;
    auto instance = rig.Instantiate(problems, {0, 0, kFrameWidth, kFrameHeight});
    if (!instance) return Outcome(problems);
    const FFMixed null = ffgl::MixedPointer(nullptr);
    // These codes act on an instance, so they get a live one and the null pointer is the only
    // thing wrong. The codes in the second loop are sent with a null handle, as they work without
    // an instance.
    for (uint32_t code : {ffgl::kSetParameter, ffgl::kProcessOpenGL, ffgl::kSetTime, ffgl::kResize,
                          ffgl::kSetParameterElementValue, ffgl::kSetBeatInfo,
                          ffgl::kGetParameterEvents, ffgl::kGetParameterDisplayName}) {
        ExpectRefusal(problems, rig.Library(), code, null, instance->Id(), CodeLabel(code));
    }
    for (uint32_t code : {ffgl::kInstantiateGL, ffgl::kGetParameterElementName,
                          ffgl::kGetParameterElementValue, ffgl::kGetRange,
                          ffgl::kGetParameterGroup}) {
        ExpectRefusal(problems, rig.Library(), code, null, nullptr, CodeLabel(code));
    }
    return Outcome(problems);
}

// A process call with one thing wrong in its inputs; refused or rendered,
// then a good frame must come out right.
CaseResult BadRecord(Rig& rig, const std::function<void(FFProcessOpenGL&, FFGLTexture&)>& spoil) {
    Problems problems;
    if (rig.InputCount() == 0) return {Verdict::kInfo, "the plug-in takes no input"};
    Scene scene(rig, kFrameWidth, kFrameHeight);
    auto instance = rig.Instantiate(problems, scene.Viewport());
    if (!instance) return Outcome(problems);
    rig.CheckedFrame(problems, *instance, scene, 0.0, "first frame");

    // A local copy, so spoiling it leaves the scene's own record intact for the good frame at the
    // end. Every input pointer leads to this one record, so a single change spoils all inputs at
    // once.
    FFGLTexture record = scene.input.Record();
    std::vector<FFGLTexture*> pointers(rig.InputCount(), &record);
    FFProcessOpenGL process{};
    process.numInputTextures = static_cast<uint32_t>(pointers.size());
    process.inputTextures = pointers.data();
    process.hostFbo = scene.target.Fbo();
    // Runs after the call is completely filled in, so it can override any field: the count or the
    // array through `process`, the texture through `record`. GL calls made while spoiling stay
    // outside CheckCall and are not held against the plug-in.
    spoil(process, record);
    // Without this the first frame's picture would still be in the target, and a call that claims
    // success but draws nothing could pass on it.
    scene.target.Clear(0, 0, 0, 0);
    FFMixed answer{};
    CheckCall(problems, "the spoilt frame", [&] {
        answer = instance->Call(ffgl::kProcessOpenGL, ffgl::MixedPointer(&process));
    });
    // Refusing and rendering are both accepted, so the answer alone adds no problem. Only a
    // claimed success has a picture to judge.
    if (harness::IsSuccess(answer)) {
        CheckPremultiplied(problems, "the spoilt frame", Rig::Read(scene.target));
    }
    rig.CheckedFrame(problems, *instance, scene, kFrameSeconds, "the next good frame");
    return Outcome(problems, harness::IsSuccess(answer) ? "rendered" : "refused");
}

// Counts up until GL knows no texture of that name. It is called while the record is being spoilt,
// so it looks at the textures that exist just before the bad frame.
GLuint UnusedTextureName() {
    GLuint name = 0x7A000;
    while (glIsTexture(name)) ++name;
    return name;
}

// GL did hand this name out, unlike the one from UnusedTextureName, but it was never bound and is
// free again after the delete. A later glGenTextures may return it for a real texture, so use it
// at once.
GLuint DeletedTextureName() {
    GLuint name = 0;
    glGenTextures(1, &name);
    glDeleteTextures(1, &name);
    return name;
}

CaseResult DeinstantiateTwice(Rig& rig) {
    Problems problems;
    auto instance = rig.Instantiate(problems, {0, 0, kFrameWidth, kFrameHeight});
    if (!instance) return Outcome(problems);
    const FFInstanceID id = instance->Id();
    CheckCall(problems, "deinstantiate", [&] { instance->Deinstantiate(); });
    // Sent through the library with the saved handle, because the Instance object has already been
    // deinstantiated. The first removal must be clean; only this second one must be refused.
    ExpectRefusal(problems, rig.Library(), ffgl::kDeinstantiateGL, ffgl::MixedUInt(0), id,
                  "the second deinstantiate");
    return Outcome(problems);
}

CaseResult ReinitialiseLibrary(Rig& rig) {
    Problems problems;
    harness::PluginLibrary& library = rig.Library();
    CheckCall(problems, "code 2", [&] {
        if (!library.Deinitialise()) problems.Add("code 2 answered failure");
    });
    CheckCall(problems, "code 34 again", [&] {
        if (!library.Initialise()) problems.Add("code 34 answered failure the second time");
    });
    // If either code failed, a run on the library would only pile follow-on problems onto the real
    // one.
    if (!problems.Empty()) return Outcome(problems);
    std::optional<Picture> picture = SoloRun(rig, problems, 1);
    return Outcome(problems);
}

CaseResult FrameWithoutClock(Rig& rig) {
    // Hosts that do not send time or beat info at all still get a picture.
    Problems problems;
    Scene scene(rig, kFrameWidth, kFrameHeight);
    auto instance = rig.Instantiate(problems, scene.Viewport());
    if (!instance) return Outcome(problems);
    scene.target.Clear(0, 0, 0, 0);
    bool ok = false;
    // Calls Process directly, because rig.CheckedFrame takes a clock and this case must not send
    // one.
    CheckCall(problems, "frame", [&] { ok = instance->Process(scene.inputs.Pointers(), scene.target.Fbo()); });
    // On failure the target holds just the cleared pixels, so the picture is read only after a
    // success.
    if (!ok) problems.Add("the frame answered failure");
    else CheckPremultiplied(problems, "frame", Rig::Read(scene.target));
    return Outcome(problems);
}

// Hosts need to know why a call failed: a line must reach the log
// callback while the refused call runs. Lines written at other times (a
// plug-in that says it made an instance) say nothing about a refusal.
CaseResult RefusalsLogged(Rig& rig) {
    if (!rig.Loaded().ExportsSetLogCallback()) {
        return {Verdict::kInfo, "SetLogCallback is not exported"};
    }
    Problems problems;
    Scene scene(rig, kFrameWidth, kFrameHeight);
    auto instance = rig.Instantiate(problems, scene.Viewport());
    if (!instance) return Outcome(problems);
    harness::PluginLibrary& library = rig.Library();
    const uint32_t pastTheEnd = static_cast<uint32_t>(rig.Description().parameters.size()) + 7;
    const FFSetParameter set{pastTheEnd, ffgl::MixedFloat(0.5f)};
    // A plug-in without inputs still gets one null entry, so the process call always claims at
    // least one input and has no record for it. With 2 inputs, both entries are null.
    std::vector<FFGLTexture*> noRecords(std::max<size_t>(rig.InputCount(), 1), nullptr);
    const FFProcessOpenGL process{static_cast<uint32_t>(noRecords.size()), noRecords.data(),
                                  scene.target.Fbo()};
    const struct {
        const char* what;
        uint32_t code;
        FFMixed input;
        FFInstanceID instance;
    } refusals[] = {
        {"code 8 for a parameter past the end", ffgl::kSetParameter, ffgl::MixedPointer(&set),
         instance->Id()},
        {"code 17 with null input records", ffgl::kProcessOpenGL, ffgl::MixedPointer(&process),
         instance->Id()},
        {"code 5 for a parameter past the end", ffgl::kGetParameterName, ffgl::MixedUInt(pastTheEnd),
         nullptr},
    };
    size_t refused = 0;
    std::vector<std::string> silent;
    for (const auto& refusal : refusals) {
        // The count is taken right before the call, so lines written earlier, such as while the
        // instance was made, do not pass for an explanation of the refusal.
        const size_t before = Rig::LogMessages();
        FFMixed answer{};
        CheckCall(problems, refusal.what,
                  [&] { answer = library.Call(refusal.code, refusal.input, refusal.instance); });
        const bool wasRefused = AnswerKind(refusal.code) == Answer::kPointer
                                    ? harness::IsFailPointer(answer)
                                    : answer.UIntValue == ffgl::kFail;
        // An accepted call is no problem here, since other cases insist on the refusal. It is left
        // out of both counts, because there was nothing to explain.
        if (!wasRefused) continue;
        ++refused;
        if (Rig::LogMessages() == before) silent.push_back(refusal.what);
    }
    // Has to come before the comparison below: with nothing refused, both counts are 0 and would
    // look like total silence.
    if (refused == 0) return Note(problems, "none of the calls tried was refused");
    // One logged refusal is enough to pass. With 3 refused and 2 silent, the case passes and notes
    // "1 of 3"; only silence in all of them is a problem.
    if (silent.size() == refused) {
        std::string list;
        for (const std::string& what : silent) list += (list.empty() ? "" : ", ") + what;
        problems.Add("no line reached the host's log callback during any refused call (" + list + ")");
    }
    return Outcome(problems, std::to_string(refused - silent.size()) + " of " + std::to_string(refused) +
                                 " refused calls logged a line while they ran");
}

// Refusals must reach the host's log from this level on.
constexpr int kLogLevel = 4;

}  // namespace

std::vector<Case> EntryPointCases(Rig& rig) {
    using Spoil = std::function<void(FFProcessOpenGL&, FFGLTexture&)>;
    // A first frame, the spoilt one, the next good one.
    const auto record = [](const char* name, Spoil spoil) {
        // The spoiler is captured by value because the case runs long after this lambda and its
        // arguments are gone.
        return Costing({std::string("input record: ") + name, [spoil](Rig& rig) { return BadRecord(rig, spoil); }},
                       3);
    };
    // The number of frames OptionValuePastTheEnd will render: 3 option parameters with 4 values
    // each make 12.
    const int optionFrames = static_cast<int>(OptionParameters(rig).size() * kValuesPastTheEnd);
    const auto robust = [](const Case& c) { return Robustness(c); };
    std::vector<Case> cases = {
        {"code 1 (FFGL 1 initialise) before code 34", &RetiredInitialise},
        robust({"null instance handle, every instance code", &NullHandle}),
        robust({"stale instance handle, every instance code", &StaleHandle}),
        robust({"foreign instance handle, every instance code", &ForeignHandle}),
        {"retired and unknown codes, no instance", [](Rig& r) { return UnknownCodes(r, false); }},
        {"retired and unknown codes, live instance", [](Rig& r) { return UnknownCodes(r, true); }},
        {"parameter index past the end, global codes", &GlobalIndexPastTheEnd},
        {"parameter index past the end, instance codes", &InstanceIndexPastTheEnd},
        {"option element past the end (codes 35, 36)", &ElementPastTheEnd},
        robust(Costing({"option values past the end, then frames", &OptionValuePastTheEnd}, optionFrames)),
        robust({"null struct pointers", &NullStructs}),
        robust({"deinstantiate twice", &DeinstantiateTwice}),
        Costing({"codes 2 then 34 again, then an instance", &ReinitialiseLibrary}, 1),
        Costing({"frame before any time or beat info", &FrameWithoutClock}, 1),
        OtherHostOrderCase(rig),
        robust(record("no inputs", [](FFProcessOpenGL& p, FFGLTexture&) { p.numInputTextures = 0; })),
        robust(record("null input array", [](FFProcessOpenGL& p, FFGLTexture&) { p.inputTextures = nullptr; })),
        // A host with no frame for an input sends a null record.
        record("null record", [](FFProcessOpenGL& p, FFGLTexture&) {
            // Static because the plug-in reads the array after this lambda has returned. The input
            // count is left as it was, so the array needs at least as many entries as the plug-in
            // has inputs.
            static FFGLTexture* none[8] = {};
            p.inputTextures = none;
        }),
        robust(record("texture 0", [](FFProcessOpenGL&, FFGLTexture& t) { t.handle = 0; })),
        robust(record("texture name never made", [](FFProcessOpenGL&, FFGLTexture& t) { t.handle = UnusedTextureName(); })),
        robust(record("deleted texture name", [](FFProcessOpenGL&, FFGLTexture& t) { t.handle = DeletedTextureName(); })),
        robust(record("zero hardware size", [](FFProcessOpenGL&, FFGLTexture& t) { t.hardwareWidth = t.hardwareHeight = 0; })),
        robust(record("zero picture size", [](FFProcessOpenGL&, FFGLTexture& t) { t.width = t.height = 0; })),
        robust(record("picture larger than the texture", [](FFProcessOpenGL&, FFGLTexture& t) {
            // Only the record lies; the texture keeps its size. A 64x32 texture is announced as
            // holding a 128x96 picture, so texture coordinates worked out from the record go
            // beyond 1.
            t.width = t.hardwareWidth * 2;
            t.height = t.hardwareHeight * 3;
        })),
        robust(record("hardware size 40000x16", [](FFProcessOpenGL&, FFGLTexture& t) {
            t.hardwareWidth = 40000;
            t.hardwareHeight = 16;
        })),
        robust(record("hardware height 0x7FFFFFFF", [](FFProcessOpenGL&, FFGLTexture& t) { t.hardwareHeight = 0x7FFFFFFFu; })),
        {"refusals reported through SetLogCallback", &RefusalsLogged, kLogLevel},
    };
    const char* kHandles = "check each instance handle against those you handed out before using it";
    // The first field of a row repeats the beginning of a case's name, so renaming a case means
    // changing its row too. "input record: null record" stands before the shorter "input record",
    // which is also a beginning of that name.
    return Advised(
        std::move(cases),
        {
            {"null instance handle", 0, kHandles},
            {"stale instance handle", 0, kHandles},
            {"foreign instance handle", 0, kHandles},
            {"retired and unknown codes", 0, "answer FF_FAIL to every code you do not handle"},
            {"parameter index past the end", 0, "answer FF_FAIL for parameter indices past the last"},
            {"option element past the end", 0, "answer FF_FAIL for options past the last"},
            {"option values past the end", 0, "clamp or refuse option values that name no option"},
            {"null struct pointers", 0, "check struct pointers for null before reading them"},
            {"deinstantiate twice", 0, "ignore code 19 for an instance already removed"},
            {"codes 2 then 34", 0, "let code 34 initialise again after code 2"},
            {"frame before any time", 0, "render with a clock of your own until the host sends time and beat"},
            {"another host's call order", 0,
             "depend neither on the order of codes 2, 19 and 34 nor on GL errors you did not cause"},
            {"input record: null record", 0, "refuse a frame whose input record is null, before any GL call"},
            {"input record", 0, "check input records (count, texture name, sizes) before binding or sampling"},
            {"refusals reported", 0, "say why through the host's log callback (SetLogCallback) when you refuse a call"},
        });
}

}  // namespace validate
