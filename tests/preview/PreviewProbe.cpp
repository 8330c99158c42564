// Builds of one plug-in for fxrun preview's tests: frames that follow only
// from the input and the values (no clock, no history), so any frame of a
// run can stand for any other. Build A returns its input with Gain and a
// channel choice; build B inverts the picture, has a Tint of its own
// before the others (the same names at other indices), and prints a
// compile log on the standard output as some plug-ins do. The faulty
// build is A that crashes or hangs in a frame when the file named by
// PREVIEW_PROBE_FAULT_FILE says so ("segv", "abort", "hang"), as a broken
// build an author iterates on does. The source build makes its own
// picture, a gradient, and has a display name too long for the panel's
// row.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "ffgl/PluginSetup.h"

namespace {

#if defined(PREVIEW_PROBE_B)
#define PROBE_OUTPUT "(vec3(c.a) - rgb) * Gain * Tint"
#define PROBE_NAME "Preview Probe B"
constexpr char kBuild = 'B';
#elif defined(PREVIEW_PROBE_FAULTS)
#define PROBE_OUTPUT "rgb * Gain"
#define PROBE_NAME "Preview Faults"
constexpr char kBuild = 'F';
#elif defined(PREVIEW_PROBE_SOURCE)
#define PROBE_NAME "Preview Source"
constexpr char kBuild = 'S';
#else
#define PROBE_OUTPUT "rgb * Gain"
#define PROBE_NAME "Preview Probe A"
constexpr char kBuild = 'A';
#endif

#ifdef PREVIEW_PROBE_SOURCE
constexpr uint32_t kType = ffgl::kSource;

const char* kSourceShader = R"glsl(
void main()
{
    fragColor = vec4(vec3(gl_FragCoord.xy / resolution, Spread) * Gain, 1.0);
}
)glsl";

class PreviewSource : public ffglqs::Plugin {
public:
    PreviewSource() {
        AddParam(ffglqs::ParamRange::Create("Gain", 1.0f, 0.0f, 2.0f));
        auto spread = ffglqs::ParamRange::Create("Spread", 0.5f, 0.0f, 1.0f);
        spread->SetDisplayName("Spread of the gradient across the whole picture");
        AddParam(spread);
        SetFragmentShader(kSourceShader);
    }

protected:
    uint32_t Render(const ffglqs::FrameData&) override {
        UseMainProgram();
        Quad().Draw();
        return ffgl::kSuccess;
    }
};

std::unique_ptr<ffglqs::Plugin> Create() { return std::make_unique<PreviewSource>(); }
#else
constexpr uint32_t kType = ffgl::kEffect;

const char* kShader = R"glsl(
void main()
{
    vec4 c = texture(inputTexture, i_uv);
    vec3 rgb = c.rgb;
    if (Channels > 1.5) rgb = rgb.bgr;
    else if (Channels > 0.5) rgb = vec3(rgb.r, 0.0, 0.0);
    fragColor = vec4(min()glsl" PROBE_OUTPUT R"glsl(, vec3(c.a)), c.a);
}
)glsl";

class PreviewProbe : public ffglqs::Effect {
public:
    PreviewProbe() {
#ifdef PREVIEW_PROBE_B
        AddParam(ffglqs::ParamRange::Create("Tint", 1.0f, 0.0f, 1.0f));
#endif
        AddParam(ffglqs::ParamRange::Create("Gain", 1.0f, 0.0f, 2.0f));
        AddParam(ffglqs::ParamOption::Create("Channels", {"Straight", "Red Only", "Swap Red Blue"}, 0));
        SetFragmentShader(kShader);
    }

protected:
    uint32_t Init() override {
#ifdef PREVIEW_PROBE_B
        std::printf("preview probe B: shader compiled, 0 warnings\n");
        std::fflush(stdout);
#endif
        return ffgl::kSuccess;
    }

#ifdef PREVIEW_PROBE_FAULTS
    void Update() override {
        const char* path = std::getenv("PREVIEW_PROBE_FAULT_FILE");
        std::string fault;
        if (!path || !(std::ifstream(path) >> fault)) return;
        if (fault == "segv") {
            // Raised, not a store through null, which a sanitizer build
            // would stop as undefined behaviour before any signal.
            raise(SIGSEGV);
        } else if (fault == "abort") {
            std::abort();
        } else if (fault == "hang") {
            // Deaf to everything but SIGKILL, as a plug-in stuck in a
            // driver call is.
            signal(SIGTERM, SIG_IGN);
            signal(SIGINT, SIG_IGN);
            while (true) std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    }
#endif
};

std::unique_ptr<ffglqs::Plugin> Create() { return std::make_unique<PreviewProbe>(); }
#endif

const ffgl::PluginSetup kSetup = {
    {2, 1, {'P', 'V', 'P', kBuild}, PROBE_NAME, kType},
    {1, 0, "", "", 0, nullptr},
    &Create,
};

}  // namespace

const ffgl::PluginSetup& ffgl::GetPluginSetup() { return kSetup; }
