// fxrun render as a person runs it: separate processes, exit codes,
// messages, and the files left behind (or not). Pixel checks use the
// RenderProbe plug-in, which returns its input; the Ghostweave runs check
// that the real effect goes through the same path.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>

#include "FxrunProcess.h"
#include "ImageCompare.h"
#include "harness/media/ContactSheet.h"
#include "harness/media/Image.h"

namespace fs = std::filesystem;

namespace {

using rendertest::FxrunResult;
using rendertest::RunFxrun;

// Each test works in a folder of its own, emptied first, so tests can run in
// parallel and a failed one leaves its files to look at.
class RenderTest : public testing::Test {
protected:
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        std::replace(name.begin(), name.end(), '/', '_');
        dir_ = std::string(RENDERER_WORK_DIR) + "/" + name;
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    // Every file under the folder, relative, sorted; folders end in '/'.
    std::set<std::string> Files() const {
        std::set<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
            std::string relative = fs::relative(entry.path(), dir_).string();
            files.insert(entry.is_directory() ? relative + "/" : relative);
        }
        return files;
    }

    // A 32x16 still with a telling layout: the top half opaque red, the
    // bottom left half-transparent blue, the bottom right fully transparent
    // green (whose colour must not show anywhere).
    std::string WriteStill(const std::string& name = "still.png") const {
        media::Image still(32, 16);
        for (uint32_t y = 0; y < 16; ++y) {
            for (uint32_t x = 0; x < 32; ++x) {
                uint8_t* p = still.Pixel(x, y);
                const uint8_t top[4] = {230, 20, 20, 255}, blue[4] = {20, 40, 220, 128},
                              clear[4] = {0, 255, 0, 0};
                const uint8_t* c = y < 8 ? top : x < 16 ? blue : clear;
                std::copy(c, c + 4, p);
            }
        }
        media::SavePng(still, Path(name));
        return Path(name);
    }

    std::string WriteText(const std::string& name, const std::string& text) const {
        std::ofstream(Path(name)) << text;
        return Path(name);
    }

    std::string dir_;
};

std::vector<std::string> Probe(std::vector<std::string> arguments) {
    arguments.insert(arguments.end(), {"--plugin", RENDER_PROBE_PLUGIN, "--quiet"});
    return arguments;
}

// One line of its own says what went wrong, prefixed with the command, and
// the exit code names the kind of failure.
testing::AssertionResult FailedWith(const FxrunResult& r, int code, const std::string& fragment) {
    const std::string prefix = "fxrun render: ";
    const size_t ours = r.err.find(prefix);
    const bool oneLine = ours != std::string::npos &&
                         r.err.find(prefix, ours + 1) == std::string::npos &&
                         r.err.find('\n', ours) == r.err.size() - 1;
    if (r.exitCode == code && oneLine && r.err.find(fragment, ours) != std::string::npos) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "exit " << r.exitCode << " (wanted " << code
                                       << "), stderr:\n" << r.err << "(wanted one last line with '"
                                       << fragment << "')";
}

// --- the built-in demo clip through Ghostweave -------------------------------

using DemoClip = RenderTest;

TEST_F(DemoClip, RendersFramesAndAContactSheet) {
    const FxrunResult r = RunFxrun({"render", "-o", Path("frames/"), "--contact-sheet",
                                    Path("sheet.png"), "--size", "160x90", "--frames", "3",
                                    "--sheet-frames", "3"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Rendered 3 frames (160x90, 30 fps)"), std::string::npos) << r.out;
    EXPECT_EQ(Files(), (std::set<std::string>{"frames/", "frames/frame_0001.png",
                                              "frames/frame_0002.png", "frames/frame_0003.png",
                                              "sheet.png"}));
    const media::Image first = media::LoadPng(Path("frames/frame_0001.png"));
    ASSERT_EQ(first.width, 160u);
    ASSERT_EQ(first.height, 90u);
    size_t visible = 0;
    for (size_t i = 3; i < first.pixels.size(); i += 4) visible += first.pixels[i] > 0;
    EXPECT_GT(visible, 160u * 90 / 50) << "the effect drew something";

    // Frames this small are shown at full size: the first two cells are
    // the first two frames over the background colour (black), pixel for
    // pixel, side by side.
    const media::Image sheet = media::LoadPng(Path("sheet.png"));
    const uint32_t g = media::ContactSheet::kGutter;
    ASSERT_GE(sheet.width, 2 * 160 + 3 * g);
    ASSERT_GE(sheet.height, 2 * 90 + 3 * g);
    for (uint32_t k = 0; k < 2; ++k) {
        const std::string framePath = Path("frames/frame_000" + std::to_string(k + 1) + ".png");
        media::Image expected = media::LoadPng(framePath);
        media::Premultiply(expected);
        media::CompositeOver(expected, media::Colour{0, 0, 0});
        media::Image cell(160, 90);
        for (uint32_t y = 0; y < 90; ++y) {
            std::copy_n(sheet.Pixel(g + k * (160 + g), g + y), 160 * 4, cell.Pixel(0, y));
        }
        EXPECT_TRUE(rendertest::ImagesMatch(expected, framePath, cell, 0, 0.0)) << "cell " << k;
    }
}

TEST_F(DemoClip, RendersTheSameFramesEveryTime) {
    for (const char* run : {"a/", "b/"}) {
        const FxrunResult r = RunFxrun({"render", "-o", Path(run), "--size", "96x54", "--start",
                                        "1.5", "--frames", "2", "--quiet"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    for (const char* frame : {"frame_0001.png", "frame_0002.png"}) {
        EXPECT_EQ(media::LoadPng(Path(std::string("a/") + frame)).pixels,
                  media::LoadPng(Path(std::string("b/") + frame)).pixels)
            << frame;
    }
}

// --- pixels: orientation, alpha, colour -----------------------------------------

using Pixels = RenderTest;

TEST_F(Pixels, AStillComesBackTheRightWayUpWithItsAlpha) {
    const std::string still = WriteStill();
    const FxrunResult r = RunFxrun(Probe({"render", still, "-o", Path("out.png")}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const media::Image out = media::LoadPng(Path("out.png"));
    EXPECT_TRUE(rendertest::ImagesMatch(media::LoadPng(still), still, out, 1, 0.05));
    // Probes of meaning: red on top, half-transparent blue bottom left.
    EXPECT_EQ(out.Pixel(3, 1)[0], 230);
    EXPECT_EQ(out.Pixel(3, 1)[3], 255);
    EXPECT_NEAR(out.Pixel(3, 14)[2], 220, 1);
    EXPECT_EQ(out.Pixel(3, 14)[3], 128);
    EXPECT_EQ(out.Pixel(30, 14)[3], 0);
}

TEST_F(Pixels, Mp4IsCompositedOverTheBackgroundColour) {
    const std::string still = WriteStill();
    const FxrunResult r = RunFxrun(Probe(
        {"render", still, "-o", Path("out.mp4"), "--background", "#ffffff", "--frames", "2"}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Decoded by ffmpeg itself, so a row order or colour matrix the writer
    // got wrong cannot be undone by our reader getting it wrong too; then
    // read by fxrun, which must agree with ffmpeg.
    const FxrunResult decode = rendertest::RunProgram(
        {"ffmpeg", "-v", "error", "-i", Path("out.mp4"), "-frames:v", "1", "-pix_fmt", "rgba",
         Path("decoded.png")});
    ASSERT_EQ(decode.exitCode, 0) << decode.err;
    const FxrunResult read =
        RunFxrun(Probe({"render", Path("out.mp4"), "-o", Path("read.png"), "--frames", "1"}));
    ASSERT_EQ(read.exitCode, 0) << read.err;
    // Centres of the three regions; H.264 at 4:2:0 blurs colour across
    // their borders, and its quantisation stays within a few levels.
    const struct {
        uint32_t x, y;
        int r, g, b;
    } probes[] = {
        {8, 3, 230, 20, 20},      // red
        {6, 12, 137, 147, 237},   // blue at half over white
        {26, 12, 255, 255, 255},  // nothing over white, and no green
    };
    for (const char* file : {"decoded.png", "read.png"}) {
        const media::Image out = media::LoadPng(Path(file));
        ASSERT_EQ(out.width, 32u) << file;
        for (const auto& p : probes) {
            const uint8_t* px = out.Pixel(p.x, p.y);
            EXPECT_NEAR(px[0], p.r, 8) << file << " at " << p.x << "," << p.y;
            EXPECT_NEAR(px[1], p.g, 8) << file << " at " << p.x << "," << p.y;
            EXPECT_NEAR(px[2], p.b, 8) << file << " at " << p.x << "," << p.y;
            EXPECT_EQ(px[3], 255) << file;
        }
    }
}

TEST_F(Pixels, AVideoMadeByFfmpegIsReadTheRightWayUp) {
    const std::string still = WriteStill();
    const FxrunResult make = rendertest::RunProgram(
        {"ffmpeg", "-v", "error", "-loop", "1", "-i", still, "-frames:v", "3", "-c:v", "ffv1",
         "-pix_fmt", "bgra", Path("made.mkv")});
    ASSERT_EQ(make.exitCode, 0) << make.err;
    const FxrunResult r = RunFxrun(Probe({"render", Path("made.mkv"), "-o", Path("out/")}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::exists(Path("out/frame_0003.png")));
    EXPECT_FALSE(fs::exists(Path("out/frame_0004.png")));
    EXPECT_TRUE(rendertest::ImagesMatch(media::LoadPng(still), still,
                                        media::LoadPng(Path("out/frame_0002.png")), 1, 0.05));
}

// --- the host side: time, beat and parameters ------------------------------------

using HostCalls = RenderTest;

TEST_F(HostCalls, EachFrameGetsItsTimeAndBarPhase) {
    const FxrunResult r = RunFxrun(Probe({"render", "-o", Path("clock/"), "--set", "Show=Clock",
                                          "--size", "8x8", "--fps", "4", "--start", "0.5",
                                          "--frames", "4", "--bpm", "120"}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (int i = 0; i < 4; ++i) {
        const double t = 0.5 + i / 4.0;
        const double phase = std::fmod(t * 120.0 / 240.0, 1.0);
        const media::Image frame =
            media::LoadPng(Path("clock/frame_000" + std::to_string(i + 1) + ".png"));
        EXPECT_NEAR(frame.Pixel(4, 4)[0], std::fmod(t, 1.0) * 255, 1.0) << "time, frame " << i;
        EXPECT_NEAR(frame.Pixel(4, 4)[1], phase * 255, 1.0) << "bar phase, frame " << i;
        EXPECT_EQ(frame.Pixel(4, 4)[2], 120) << "bpm, frame " << i;
    }
}

TEST_F(HostCalls, ParametersByNameDisplayNameLabelOrIndex) {
    const std::string still = WriteStill();
    const struct {
        const char* setting;
        uint8_t red;  // top-left pixel
        uint8_t blue;
    } cases[] = {
        {"Gain=0.5", 115, 10},
        {"gain=0.5", 115, 10},            // case does not matter
        {"Show=Clock", 0, 120},           // option by label: time 0, 120 bpm
        {"Show What=clock", 0, 120},      // display name, label in any case
        {"Show_What=1", 0, 120},          // '_' for a space, option by index
        {"Show=Input Picture", 230, 20},
    };
    for (const auto& c : cases) {
        const std::string out = Path(std::string("out-") + std::to_string(&c - cases) + ".png");
        const FxrunResult r = RunFxrun(Probe({"render", still, "-o", out, "--set", c.setting}));
        ASSERT_EQ(r.exitCode, 0) << c.setting << "\n" << r.err;
        const media::Image image = media::LoadPng(out);
        EXPECT_NEAR(image.Pixel(2, 2)[0], c.red, 1) << c.setting;
        EXPECT_NEAR(image.Pixel(2, 2)[2], c.blue, 1) << c.setting;
    }
}

// --- round trips through ffmpeg ---------------------------------------------------

// Written by fxrun, read back by fxrun, compared with PNGs of the same
// render. Tolerances follow from each format: lossless FFV1 and PNG lose
// at most the premultiply rounding; 10-bit 4:4:4 ProRes a few levels, most
// next to sharp alpha edges; VP9 and H.264 share one colour sample among
// 2x2 pixels, so at the figure's edges (a step of some 200 levels) single
// values are off by up to a quarter of the step, while the mean stays
// near one level. (The colour matrix is checked on flat colours, in
// Pixels.Mp4IsCompositedOverTheBackgroundColour.)
struct RoundTrip {
    const char* name;
    const char* output;    // what fxrun writes, then reads
    int maxTolerance;
    double meanTolerance;
    bool opaque;           // compare against the render over the background
};

// Test names and failure messages show the case's name, not its bytes.
void PrintTo(const RoundTrip& c, std::ostream* out) { *out << c.name; }

class RoundTripTest : public RenderTest, public testing::WithParamInterface<RoundTrip> {};

TEST_P(RoundTripTest, ReadsBackWhatItWrote) {
    const RoundTrip& c = GetParam();
    const std::vector<std::string> demo = {"--size", "96x54", "--start", "1.9", "--frames", "4"};
    const auto with = [&](std::vector<std::string> a) {
        a.insert(a.end(), demo.begin(), demo.end());
        return Probe(a);
    };
    ASSERT_EQ(RunFxrun(with({"render", "-o", Path("ref/")})).exitCode, 0);
    const FxrunResult write = RunFxrun(with({"render", "-o", Path(c.output)}));
    ASSERT_EQ(write.exitCode, 0) << write.err;
    const FxrunResult read = RunFxrun(Probe({"render", Path(c.output), "-o", Path("back/")}));
    ASSERT_EQ(read.exitCode, 0) << read.err;
    for (int i = 1; i <= 4; ++i) {
        const std::string name = "frame_000" + std::to_string(i) + ".png";
        media::Image expected = media::LoadPng(Path("ref/" + name));
        if (c.opaque) {
            media::Premultiply(expected);
            media::CompositeOver(expected, media::Colour{0, 0, 0});
        }
        EXPECT_TRUE(rendertest::ImagesMatch(expected, Path("ref/" + name),
                                            media::LoadPng(Path("back/" + name)), c.maxTolerance,
                                            c.meanTolerance));
    }
    EXPECT_FALSE(fs::exists(Path("back/frame_0005.png"))) << "as many frames as were written";
}

INSTANTIATE_TEST_SUITE_P(
    Formats, RoundTripTest,
    testing::Values(RoundTrip{"mkv", "clip.mkv", 1, 0.05, false},
                    RoundTrip{"mov", "clip.mov", 10, 0.3, false},
                    RoundTrip{"webm", "clip.webm", 72, 1.2, false},
                    RoundTrip{"mp4", "clip.mp4", 72, 1.2, true},
                    RoundTrip{"pattern", "seq/f_%03d.png", 1, 0.05, false},
                    RoundTrip{"folder", "seq/", 1, 0.05, false}),
    [](const testing::TestParamInfo<RoundTrip>& info) { return info.param.name; });

// The real effect on a decoded video: at Mix 0 Ghostweave returns its
// input, so what comes out is what the encoder was given. Its mask's
// inertia and edge smoothing still shape the alpha at Mix 0, so they are
// off here.
using Ghostweave = RenderTest;

TEST_F(Ghostweave, AtMixZeroReturnsAVideoItRead) {
    const std::vector<std::string> demo = {"--size", "96x54", "--start", "1.0", "--frames", "3",
                                           "--quiet", "--plugin", RENDER_PROBE_PLUGIN};
    std::vector<std::string> write = {"render", "-o", Path("clip.mov")};
    write.insert(write.end(), demo.begin(), demo.end());
    ASSERT_EQ(RunFxrun(write).exitCode, 0);
    std::vector<std::string> ref = {"render", "-o", Path("ref/")};
    ref.insert(ref.end(), demo.begin(), demo.end());
    ASSERT_EQ(RunFxrun(ref).exitCode, 0);
    const FxrunResult r = RunFxrun(
        {"render", Path("clip.mov"), "-o", Path("back/"), "--set", "Mix=0", "--set",
         "Inertia=0", "--set", "Edge_Smooth=0", "--quiet"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (int i = 1; i <= 3; ++i) {
        const std::string name = "frame_000" + std::to_string(i) + ".png";
        EXPECT_TRUE(rendertest::ImagesMatch(media::LoadPng(Path("ref/" + name)),
                                            Path("ref/" + name),
                                            media::LoadPng(Path("back/" + name)), 10, 0.3));
    }
}

// --- what a render leaves on disk --------------------------------------------------

using Outputs = RenderTest;

TEST_F(Outputs, ExistingOutputsAreKeptUnlessOverwriteIsGiven) {
    const std::string still = WriteStill();
    WriteText("out.png", "precious");
    const FxrunResult refused = RunFxrun(Probe({"render", still, "-o", Path("out.png")}));
    EXPECT_TRUE(FailedWith(refused, 10, "--overwrite"));
    EXPECT_EQ(std::ifstream(Path("out.png")).get(), 'p') << "left as it was";

    const FxrunResult replaced =
        RunFxrun(Probe({"render", still, "-o", Path("out.png"), "--overwrite"}));
    ASSERT_EQ(replaced.exitCode, 0) << replaced.err;
    EXPECT_EQ(media::LoadPng(Path("out.png")).width, 32u);

    // A shorter sequence over a longer one leaves no frames of the old one.
    ASSERT_EQ(RunFxrun(Probe({"render", still, "-o", Path("seq/"), "--frames", "3"})).exitCode, 0);
    EXPECT_TRUE(FailedWith(RunFxrun(Probe({"render", still, "-o", Path("seq/"), "--frames", "2"})),
                           10, "frame_0001.png"));
    ASSERT_EQ(RunFxrun(Probe({"render", still, "-o", Path("seq/"), "--frames", "2",
                              "--overwrite"}))
                  .exitCode,
              0);
    EXPECT_EQ(Files(), (std::set<std::string>{"still.png", "out.png", "seq/",
                                              "seq/frame_0001.png", "seq/frame_0002.png"}));
}

TEST_F(Outputs, AnInterruptedRenderLeavesNothing) {
    bool signalled = false;
    rendertest::FxrunRun run;
    run.arguments = {"render", "-o", Path("deep/out.mkv"), "--contact-sheet", Path("sheet.png"),
                     "--size", "32x18", "--frames", "100000", "--plugin", RENDER_PROBE_PLUGIN,
                     "--progress"};
    // The first progress line means frames are being encoded: stop it then.
    run.onError = [&](const std::string& err, pid_t pid) {
        if (!signalled && err.find("frames") != std::string::npos) {
            signalled = true;
            kill(pid, SIGTERM);
        }
    };
    const FxrunResult r = RunFxrun(run);
    ASSERT_TRUE(signalled) << r.err;
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("interrupted"), std::string::npos) << r.err;
    EXPECT_EQ(Files(), std::set<std::string>{}) << "not even the folder made for it";
}

// --- bad input: one line, its exit code, and no output -----------------------------

struct BadRun {
    const char* name;
    std::vector<std::string> arguments;  // {dir} is the test's folder
    std::vector<std::string> environment;
    int exitCode;
    const char* message;
};

void PrintTo(const BadRun& c, std::ostream* out) { *out << c.name; }

class BadInput : public RenderTest, public testing::WithParamInterface<BadRun> {};

TEST_P(BadInput, SaysWhatIsWrongAndWritesNothing) {
    const BadRun& c = GetParam();
    WriteStill();
    WriteText("garbage.mp4", "this is not a video\n");
    WriteText("garbage.png", "this is not a picture\n");
    WriteText("fake.so", "this is not a plug-in\n");
    WriteText("taken.mp4", "precious");
    const std::set<std::string> before = Files();

    rendertest::FxrunRun run;
    run.environment = c.environment;
    run.arguments = {"render"};
    for (std::string a : c.arguments) {
        if (const size_t at = a.find("{dir}"); at != std::string::npos) a.replace(at, 5, dir_);
        run.arguments.push_back(a);
    }
    // Every output a render could make, so none may appear.
    run.arguments.insert(run.arguments.end(), {"--contact-sheet", Path("sheet.png")});
    const FxrunResult r = RunFxrun(run);
    EXPECT_TRUE(FailedWith(r, c.exitCode, c.message));
    EXPECT_EQ(Files(), before);
    EXPECT_EQ(std::ifstream(Path("taken.mp4")).get(), 'p');
}

const std::string kProbe = RENDER_PROBE_PLUGIN;

INSTANTIATE_TEST_SUITE_P(
    Cases, BadInput,
    testing::Values(
        BadRun{"MissingInput", {"{dir}/nothing.mp4", "-o", "{dir}/out.mp4"}, {}, 3,
               "no such input file"},
        BadRun{"UndecodableVideo", {"{dir}/garbage.mp4", "-o", "{dir}/out.mp4"}, {}, 9,
               "cannot read"},
        BadRun{"UndecodablePng", {"{dir}/garbage.png", "-o", "{dir}/out.mp4"}, {}, 9,
               "cannot decode"},
        BadRun{"EmptyFolder", {"{dir}/nothing/%04d.png", "-o", "{dir}/out.mp4"}, {}, 3,
               "nothing matches"},
        BadRun{"UnknownParameter", {"-o", "{dir}/o.mp4", "--set", "Nope=1"}, {}, 8,
               "no parameter named 'Nope' in Wuq Ghostweave; parameters: Foliage, Smear"},
        BadRun{"UnknownOption", {"-o", "{dir}/o.mp4", "--set", "Material=Leafy"}, {}, 8,
               "Material has no option 'Leafy'; options: None, Auto"},
        BadRun{"OptionIndexPastTheEnd", {"-o", "{dir}/o.mp4", "--set", "Render_Scale=4"}, {}, 8,
               "Render_Scale has no option '4'; options: Auto, Full, 75%, 50% (or their index 0 to 3)"},
        BadRun{"OutOfRange", {"-o", "{dir}/o.mp4", "--set", "Foliage=1.5"}, {}, 8,
               "Foliage=1.5 is out of range 0 .. 1"},
        BadRun{"NotANumber", {"-o", "{dir}/o.mp4", "--set", "Foliage=lots"}, {}, 8,
               "not a number (range 0 .. 1)"},
        BadRun{"BadSize", {"-o", "{dir}/o.mp4", "--size", "640by480"}, {}, 2, "--size takes"},
        BadRun{"BadFps", {"-o", "{dir}/o.mp4", "--fps", "fast"}, {}, 2, "--fps takes"},
        BadRun{"BadFrames", {"-o", "{dir}/o.mp4", "--frames", "0"}, {}, 2, "--frames takes"},
        BadRun{"OddSizeForMp4", {"-o", "{dir}/o.mp4", "--size", "33x18"}, {}, 2,
               "needs an even width and height"},
        BadRun{"UnknownContainer", {"-o", "{dir}/o.avi"}, {}, 2, "cannot tell what to write"},
        BadRun{"ExistingOutput", {"{dir}/still.png", "-o", "{dir}/taken.mp4", "--size", "32x16"},
               {}, 10, "exists already"},
        BadRun{"MissingPlugin", {"-o", "{dir}/o.mp4", "--plugin", "{dir}/none.so"}, {}, 3,
               "none.so"},
        BadRun{"NotAPlugin", {"-o", "{dir}/o.mp4", "--plugin", "{dir}/fake.so"}, {}, 4, "fake.so"},
        BadRun{"PluginRefusesAnInstance",
               {"{dir}/still.png", "-o", "{dir}/o.mov", "--plugin", kProbe},
               {"RENDER_PROBE_REFUSE=instance"}, 7, "refused to make an instance"},
        // Frames 0 and 1 are on their way into the video, or written as
        // PNGs, when frame 2 fails.
        BadRun{"PluginFailsAFrameOfAVideo",
               {"{dir}/still.png", "-o", "{dir}/deep/o.mov", "--frames", "5", "--plugin", kProbe},
               {"RENDER_PROBE_REFUSE=frame:2"}, 7, "failed to render frame 2"},
        BadRun{"PluginFailsAFrameOfASequence",
               {"{dir}/still.png", "-o", "{dir}/deep/f_%02d.png", "--frames", "5", "--plugin",
                kProbe},
               {"RENDER_PROBE_REFUSE=frame:2"}, 7, "failed to render frame 2"}),
    [](const testing::TestParamInfo<BadRun>& info) { return info.param.name; });

// --- faults found before the work, and said once ---------------------------------

using EarlyFaults = RenderTest;

size_t Occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// A target below a plain file cannot be made. It must be found before the
// first frame (no progress line), and its path said once.
TEST_F(EarlyFaults, AnUnwritableTargetFailsBeforeRenderingAndNamesItsPathOnce) {
    WriteText("file.txt", "not a folder");
    const struct {
        const char* option;
        const char* target;
    } cases[] = {{"-o", "file.txt/out.mkv"}, {"--contact-sheet", "file.txt/sheet.png"}};
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"render", "--size", "32x18", "--frames", "12",
                                              "--plugin", RENDER_PROBE_PLUGIN, "--progress",
                                              c.option, Path(c.target)};
        if (std::string(c.option) != "-o") arguments.insert(arguments.end(), {"-o", Path("frames/")});
        const FxrunResult r = RunFxrun(arguments);
        EXPECT_TRUE(FailedWith(r, 1, "cannot write " + Path(c.target))) << c.option;
        EXPECT_EQ(Occurrences(r.err, Path(c.target)), 1u) << r.err;
        EXPECT_EQ(r.err.find(" frames"), std::string::npos) << "rendered first:\n" << r.err;
        // Cleaning up after the failure removes only what the render made.
        EXPECT_TRUE(fs::is_regular_file(Path("file.txt"))) << c.option;
    }
    EXPECT_EQ(Files(), std::set<std::string>{"file.txt"});
}

TEST_F(EarlyFaults, AMissingInputOfAnyKindExitsLikeAMissingFile) {
    fs::create_directories(Path("empty"));
    for (const std::string input : {"nosuch.mkv", "nosuch/%04d.png", "empty/%04d.png"}) {
        const FxrunResult r = RunFxrun(Probe({"render", Path(input), "-o", Path("out/")}));
        EXPECT_TRUE(FailedWith(r, 3, Path(input))) << input;
    }
}

TEST_F(EarlyFaults, AnOutputThatIsTheInputNeedsOverwrite) {
    const std::string still = WriteStill();
    for (const char* option : {"-o", "--contact-sheet"}) {
        std::vector<std::string> arguments = {"render", still, option, still};
        if (std::string(option) != "-o") arguments.insert(arguments.end(), {"-o", Path("out/")});
        const FxrunResult refused = RunFxrun(Probe(arguments));
        EXPECT_TRUE(FailedWith(refused, 10, "is the input file (--overwrite")) << option;
        EXPECT_EQ(media::LoadPng(still).height, 16u) << "left as it was";
    }
    const FxrunResult replaced =
        RunFxrun(Probe({"render", still, "-o", still, "--overwrite"}));
    EXPECT_EQ(replaced.exitCode, 0) << replaced.err;
    EXPECT_NE(replaced.err.find("will be replaced"), std::string::npos) << replaced.err;
}

// A file cut off in the middle renders what it has, and says so.
TEST_F(EarlyFaults, ATruncatedVideoSaysHowManyFramesItHad) {
    const FxrunResult made = rendertest::RunProgram(
        {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=32x18:rate=30", "-frames:v",
         "60", "-c:v", "ffv1", Path("clip.mkv")});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    fs::resize_file(Path("clip.mkv"), fs::file_size(Path("clip.mkv")) / 2);
    const FxrunResult r = RunFxrun(Probe({"render", Path("clip.mkv"), "-o", Path("out/")}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("ended after"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("it promised 60"), std::string::npos) << r.err;
}

// Help is read in an 80-column terminal: no line of fxrun's own help or of
// any command's is wider, and the overview names every command it offers.
TEST(Help, EveryLineFitsEightyColumns) {
    const FxrunResult overview = RunFxrun({"--help"});
    ASSERT_EQ(overview.exitCode, 0) << overview.err;
    std::vector<std::string> commands;
    for (const char* name : {"info", "render", "preview", "validate"})
        if (overview.out.find(std::string("\n  ") + name + " ") != std::string::npos) commands.push_back(name);
    ASSERT_GE(commands.size(), 3u) << overview.out;
    std::vector<std::pair<std::string, std::string>> texts = {{"fxrun --help", overview.out}};
    for (const std::string& name : commands) {
        const FxrunResult help = RunFxrun({"help", name});
        ASSERT_EQ(help.exitCode, 0) << name << ": " << help.err;
        texts.emplace_back("fxrun help " + name, help.out);
    }
    for (const auto& [what, text] : texts) {
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            EXPECT_LE(end - start, 80u) << what << ": " << text.substr(start, end - start);
            start = end + 1;
        }
    }
}

}  // namespace
