// fxrun preview as a person uses it, on a virtual X server: a window that
// shows what render writes, a panel that sets what --set sets, a plug-in
// file rebuilt under it, and the refusals render gives. Screenshots are the
// plug-in's output (S, or --frames N --screenshot), compared with render's
// PNG frames of the same input and values.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <regex>
#include <sstream>
#include <thread>

#include "FxrunProcess.h"
#include "ImageCompare.h"
#include "harness/media/Image.h"

namespace fs = std::filesystem;

namespace {

using rendertest::FxrunResult;
using rendertest::FxrunRun;
using rendertest::RunFxrun;
using rendertest::RunProgram;

// A virtual X server for the whole suite. Every test runs in a process of
// its own, many at once, so each asks for a display number of its own (from
// its process id) instead of letting the servers race for the lowest free
// one: a server that is shutting down still holds its lock file while its
// socket is already free, and the next one to take that number dies. A
// number some other server holds is refused at once; the next one is tried.
class VirtualDisplay {
public:
    VirtualDisplay() {
        const int first = 1000 + int(getpid() % 4000) * 8;
        for (int number = first; number < first + 64 && display_.empty(); ++number) {
            display_ = Start(number);
        }
    }
    ~VirtualDisplay() { Stop(); }
    const std::string& Name() const { return display_; }

private:
    // The display's name once the server accepts clients (it writes its
    // number to the pipe then), or empty when it could not start there.
    std::string Start(int number) {
        int ready[2];
        if (pipe(ready) != 0) return {};
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            const std::string name = ":" + std::to_string(number);
            const std::string fd = std::to_string(ready[1]);
            execl(XVFB, XVFB, name.c_str(), "-displayfd", fd.c_str(), "-screen", "0",
                  "1280x1024x24", "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ready[1]);
        std::string written;
        char c;
        while (read(ready[0], &c, 1) == 1 && c != '\n') written += c;
        close(ready[0]);
        if (written.empty()) {
            Stop();
            return {};
        }
        return ":" + written;
    }
    void Stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

    pid_t pid_ = -1;
    std::string display_;
};

VirtualDisplay* display = nullptr;

class PreviewTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        display = new VirtualDisplay;
        if (!display->Name().empty()) setenv("DISPLAY", display->Name().c_str(), 1);
    }
    static void TearDownTestSuite() {
        delete display;
        display = nullptr;
    }

    void SetUp() override {
        ASSERT_FALSE(display->Name().empty()) << "Xvfb did not start (" << XVFB << ")";
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        std::replace(name.begin(), name.end(), '/', '_');
        const char* driver = std::getenv("GALLIUM_DRIVER");
        dir_ = std::string(PREVIEW_WORK_DIR) + "/" + (driver ? driver : "default") + "/" + name;
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    // A 64x36 still with colour in every channel, soft alpha and a
    // transparent corner, so gains, channel swaps and inversions all show.
    std::string WriteStill() const {
        media::Image still(64, 36);
        for (uint32_t y = 0; y < still.height; ++y) {
            for (uint32_t x = 0; x < still.width; ++x) {
                uint8_t* p = still.Pixel(x, y);
                p[0] = uint8_t(40 + x * 3);
                p[1] = uint8_t(30 + y * 5);
                p[2] = uint8_t(200 - x * 2);
                p[3] = x > 52 && y > 26 ? 0 : uint8_t(255 - y * 3);
            }
        }
        media::SavePng(still, Path("still.png"));
        return Path("still.png");
    }

    // render's frame `n` (from 1) of the same input and values.
    media::Image RenderFrame(std::vector<std::string> arguments, int n) const {
        arguments.insert(arguments.begin(), "render");
        arguments.insert(arguments.end(), {"--frames", std::to_string(n), "-o",
                                           Path("render") + "/", "--quiet", "--overwrite"});
        const FxrunResult r = RunFxrun(arguments);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%04d.png", n);
        return media::LoadPng(Path("render") + name);
    }

    std::string dir_;
};

std::string Xdotool(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {XDOTOOL};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const FxrunResult r = RunProgram(argv);
    std::string joined;
    for (const std::string& a : arguments) joined += " " + a;
    EXPECT_EQ(r.exitCode, 0) << "xdotool" << joined << ": " << r.err << r.out;
    return r.out;
}

void Pause(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// The preview's window (the one its process made), once it is mapped.
std::string WaitForWindow(pid_t preview) {
    // A search walks every window of the server and fails outright when one
    // goes away under it (the GL driver's and GLFW's short-lived windows do),
    // so it is asked again until it names the preview.
    std::string id;
    for (int attempt = 0; attempt < 300 && id.empty(); ++attempt) {
        if (attempt > 0) Pause(0.1);
        const FxrunResult r = RunProgram({XDOTOOL, "search", "--onlyvisible", "--pid",
                                          std::to_string(preview), "--name", "fxrun preview"});
        id = r.exitCode == 0 ? r.out.substr(0, r.out.find('\n')) : std::string();
    }
    EXPECT_FALSE(id.empty()) << "no preview window within 30 s";
    return id;
}

// A press and a release a moment apart, as a hand clicks.
void Click(const std::string& window, int x, int y) {
    Xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y)});
    Pause(0.2);
    Xdotool({"mousedown", "1"});
    Pause(0.15);
    Xdotool({"mouseup", "1"});
    Pause(0.3);
}

void Key(const std::string& window, const std::string& key) {
    Xdotool({"key", "--window", window, key});
}

// Esc as the press alone: the preview closes its window on the press, and a
// release sent after it would find no window (an X error, xdotool exits 1).
void Quit(const std::string& window) {
    Xdotool({"keydown", "--window", window, "Escape"});
}

// How often `what` occurs in `text`.
int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The exact pixels, or the difference written next to the expected file.
testing::AssertionResult SamePixels(const media::Image& expected, const std::string& path,
                                    const media::Image& actual) {
    return rendertest::ImagesMatch(expected, path, actual, 0, 0.0);
}

// Input to the panel in rounds, each ending in a screenshot (S), until a
// screenshot shows what the input set, or five rounds are spent. The window
// may take its first input before its panel has drawn the plug-in's
// parameters (they come from the plug-in's process), so each round sets
// absolute values that a repeat leaves as they are.
class PanelRounds {
public:
    PanelRounds(std::function<void(const std::string& window)> input,
                std::function<bool(const media::Image& shot)> shows)
        : input_(std::move(input)), shows_(std::move(shows)) {}
    void Round(const std::string& window) {
        input_(window);
        Key(window, "s");
        ++rounds_;
    }
    // After the round's screenshot: true once it shows the input (or the
    // rounds ran out; the test's comparison says so then); else the next
    // round has begun.
    bool Done(const std::string& err, const std::string& shot, const std::string& window) {
        if (rounds_ == 0 || Count(err, "screenshot ") != rounds_) return false;
        if (shows_(media::LoadPng(shot)) || rounds_ == kRounds) return true;
        Round(window);
        return false;
    }
    int Rounds() const { return rounds_; }

private:
    static constexpr int kRounds = 5;
    std::function<void(const std::string&)> input_;
    std::function<bool(const media::Image&)> shows_;
    int rounds_ = 0;
};

// The preview of `still` through probe A, its panel driven by `rounds`,
// then Esc.
FxrunResult RunRounds(const std::string& still, const std::string& shot, PanelRounds rounds) {
    FxrunRun run;
    run.arguments = {"preview", still, "--plugin", PROBE_A_PLUGIN, "--screenshot", shot};
    std::string window;
    bool quit = false;
    run.onError = [&](const std::string& err, pid_t pid) {
        if (window.empty() && err.find("(Esc quits)") != std::string::npos) {
            window = WaitForWindow(pid);
            rounds.Round(window);
        } else if (!quit && rounds.Done(err, shot, window)) {
            Quit(window);
            quit = true;
        }
    };
    return RunFxrun(run);
}


struct SameFrameCase {
    const char* label;
    const char* plugin;
    bool still;  // the still, or the demo clip
    std::vector<std::string> arguments;
    int frame;
};

void PrintTo(const SameFrameCase& c, std::ostream* os) {
    *os << c.label;
}

class SameFrameTest : public PreviewTest, public testing::WithParamInterface<SameFrameCase> {};

TEST_P(SameFrameTest, ScreenshotOfFrameNIsRendersFrameN) {
    const SameFrameCase& c = GetParam();
    std::vector<std::string> common = c.arguments;
    common.insert(common.end(), {"--plugin", c.plugin});
    if (c.still) common.insert(common.begin(), WriteStill());
    std::vector<std::string> preview = {"preview"};
    preview.insert(preview.end(), common.begin(), common.end());
    preview.insert(preview.end(), {"--frames", std::to_string(c.frame), "--screenshot",
                                   Path("shot.png"), "--record", Path("recorded") + "/"});
    fs::create_directories(Path("tmp"));
    const FxrunResult r = RunFxrun(FxrunRun{preview, {"TMPDIR=" + Path("tmp")}, {}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The private copy the plug-in ran from is gone with the preview.
    EXPECT_TRUE(fs::is_empty(Path("tmp")));
    const media::Image shot = media::LoadPng(Path("shot.png"));
    const media::Image rendered = RenderFrame(common, c.frame);
    EXPECT_TRUE(SamePixels(rendered, Path("render/expected.png"), shot));
    // The recording went through render's writers: the same files.
    char last[32];
    std::snprintf(last, sizeof last, "/frame_%04d.png", c.frame);
    EXPECT_TRUE(SamePixels(rendered, Path("render/expected.png"),
                           media::LoadPng(Path("recorded") + last)));
    EXPECT_EQ(std::distance(fs::directory_iterator(Path("recorded")), fs::directory_iterator()),
              c.frame);
    if (!c.still) {
        // The clip moves: the frame before is another picture, so the
        // screenshot is frame N and not merely some frame.
        const media::Image before = RenderFrame(common, c.frame - 1);
        EXPECT_TRUE(before.pixels != shot.pixels) << "frames N-1 and N are one picture";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Plugins, SameFrameTest,
    testing::Values(
        SameFrameCase{"Ghostweave", GHOSTWEAVE_PLUGIN, false,
                      {"--size", "192x108", "--set", "Smear=0.7", "--set", "Debris=0.6"}, 8},
        SameFrameCase{"Probe", PROBE_A_PLUGIN, true,
                      {"--set", "Gain=0.6", "--set", "Channels=Swap Red Blue"}, 3}),
    [](const testing::TestParamInfo<SameFrameCase>& info) { return info.param.label; });

// Where the panel's widgets are (the panel is on the left at a fixed width
// and layout): the first parameter's slider, whose right end is its
// maximum, and the rows of the option list that follows it.
constexpr int kFirstSliderRightX = 205, kFirstSliderY = 125;
constexpr int kOptionRowX = 60, kSecondOptionRowY = 182, kThirdOptionRowY = 199;

TEST_F(PreviewTest, ThePanelSetsValuesAsSetDoes) {
    const std::string still = WriteStill();
    const media::Image expected =
        RenderFrame({still, "--plugin", PROBE_A_PLUGIN, "--set", "Gain=2", "--set",
                     "Channels=Swap Red Blue"},
                    1);
    const media::Image untouched = RenderFrame({still, "--plugin", PROBE_A_PLUGIN}, 1);
    const FxrunResult r = RunRounds(
        still, Path("shot.png"),
        PanelRounds(
            [](const std::string& window) {
                Click(window, kFirstSliderRightX, kFirstSliderY);
                Click(window, kOptionRowX, kThirdOptionRowY);
            },
            [&](const media::Image& shot) { return shot.pixels == expected.pixels; }));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const media::Image shot = media::LoadPng(Path("shot.png"));
    EXPECT_TRUE(SamePixels(expected, Path("render/expected.png"), shot));
    EXPECT_TRUE(untouched.pixels != shot.pixels) << "the clicks changed nothing";
}

// Space pauses (two screenshots then are one picture), the right arrow
// moves on by exactly one frame of host time: RenderProbe paints the
// fraction of its time in seconds as red.
TEST_F(PreviewTest, SpacePausesAndTheRightArrowStepsOneFrame) {
    FxrunRun run;
    run.arguments = {"preview", "--plugin", RENDER_PROBE_PLUGIN, "--size", "64x36", "--set",
                     "Show=Clock", "--screenshot", Path("shot.png")};
    std::string window;
    int step = 0;
    run.onError = [&](const std::string& err, pid_t pid) {
        const int shots = Count(err, "screenshot ");
        if (step == 0 && err.find("(Esc quits)") != std::string::npos) {
            window = WaitForWindow(pid);
            Key(window, "space");
            Pause(0.5);
            Key(window, "s");
            step = 1;
        } else if (step >= 1 && step <= 3 && shots == step) {
            fs::copy_file(Path("shot.png"), Path("shot" + std::to_string(step) + ".png"));
            if (step == 2) Key(window, "Right");
            if (step == 3) {
                Quit(window);
            } else {
                Key(window, "s");
            }
            ++step;
        }
    };
    const FxrunResult r = RunFxrun(run);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(step, 4) << r.err;
    const media::Image first = media::LoadPng(Path("shot1.png"));
    const media::Image again = media::LoadPng(Path("shot2.png"));
    const media::Image stepped = media::LoadPng(Path("shot3.png"));
    EXPECT_TRUE(first.pixels == again.pixels) << "the paused preview went on";
    // 1/30 s on: red goes up by 255/30, wrapping past a whole second.
    const int redStep = (int(stepped.Pixel(10, 10)[0]) - int(first.Pixel(10, 10)[0]) + 256) % 256;
    EXPECT_TRUE(redStep == 8 || redStep == 9) << redStep;
}

// The numbers in "GL objects N before, M after its first frame".
std::vector<std::pair<int, int>> ObjectCounts(const std::string& err) {
    std::vector<std::pair<int, int>> counts;
    const std::regex line("GL objects ([0-9]+) before, ([0-9]+) after");
    for (auto it = std::sregex_iterator(err.begin(), err.end(), line); it != std::sregex_iterator();
         ++it) {
        counts.emplace_back(std::stoi((*it)[1]), std::stoi((*it)[2]));
    }
    return counts;
}

// The plug-in file is replaced while the preview runs: by another build
// (whose parameters sit at other indices), by the first build again, and
// by a file that is no plug-in at all.
TEST_F(PreviewTest, RebuildsAreSwappedInWithTheirValuesAndABrokenOneIsShrugged) {
    const std::string still = WriteStill();
    const std::string plugin = Path("plugin.so");
    fs::copy_file(PROBE_A_PLUGIN, plugin);
    const std::vector<std::string> values = {"--set", "Gain=0.5", "--set", "Channels=Red Only"};
    FxrunRun run;
    run.arguments = {"preview", still, "--plugin", plugin, "--screenshot", Path("shot.png")};
    run.arguments.insert(run.arguments.end(), values.begin(), values.end());
    std::string window;
    // Each step waits for what the previous one made the preview say.
    auto replace = [&](const std::string& with) {
        const std::string next = Path("next.so");
        fs::copy_file(with, next, fs::copy_options::overwrite_existing);
        fs::rename(next, plugin);
    };
    int step = 0;
    run.onError = [&](const std::string& err, pid_t pid) {
        const bool saidStart = err.find("(Esc quits)") != std::string::npos;
        if (step == 0 && saidStart) {
            window = WaitForWindow(pid);
            replace(PROBE_B_PLUGIN);
            step = 1;
        } else if (step == 1 && Count(err, "reloaded ") == 1) {
            Key(window, "s");
            step = 2;
        } else if (step == 2 && Count(err, "screenshot ") == 1) {
            fs::copy_file(Path("shot.png"), Path("after-b.png"));
            replace(PROBE_A_PLUGIN);
            step = 3;
        } else if (step == 3 && Count(err, "reloaded ") == 2) {
            std::ofstream(Path("next.so")) << "not a shared object\n";
            fs::rename(Path("next.so"), plugin);
            step = 4;
        } else if (step == 4 && err.find("reload failed") != std::string::npos) {
            Key(window, "s");
            step = 5;
        } else if (step == 5 && Count(err, "screenshot ") == 2) {
            Quit(window);
            step = 6;
        }
    };
    const FxrunResult r = RunFxrun(run);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(step, 6) << r.err;

    // B with A's values, found by name.
    std::vector<std::string> b = {still, "--plugin", PROBE_B_PLUGIN};
    b.insert(b.end(), values.begin(), values.end());
    EXPECT_TRUE(SamePixels(RenderFrame(b, 1), Path("render/b.png"),
                           media::LoadPng(Path("after-b.png"))));
    // The broken file left A drawing, values and all.
    std::vector<std::string> a = {still, "--plugin", PROBE_A_PLUGIN};
    a.insert(a.end(), values.begin(), values.end());
    EXPECT_TRUE(SamePixels(RenderFrame(a, 1), Path("render/a.png"), media::LoadPng(Path("shot.png"))));
    EXPECT_NE(r.err.find("reload failed: cannot load " + plugin + ": file too short"),
              std::string::npos)
        << r.err;
    // A, B, A again: as many GL objects live as the first time, so neither
    // swap left any behind.
    const auto counts = ObjectCounts(r.err);
    ASSERT_EQ(counts.size(), 2u) << r.err;
    EXPECT_EQ(counts[0].first, counts[1].second) << r.err;
    EXPECT_EQ(counts[0].second, counts[1].first) << r.err;
    // B's compile log reached the window's log, and the terminal still.
    EXPECT_NE(r.out.find("preview probe B: shader compiled"), std::string::npos) << r.out;
}

struct FaultCase {
    const char* label;
    std::vector<std::string> arguments;  // after "preview"; %still% is the still
    std::vector<std::string> environment;
    int exitCode;
    const char* message;  // in the standard error
    bool sameAsRender;    // render says the same words
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.label;
}

class FaultTest : public PreviewTest, public testing::WithParamInterface<FaultCase> {};

// The message after "fxrun <command>: ", one line.
std::string Message(const std::string& err, const std::string& command) {
    const std::string prefix = "fxrun " + command + ": ";
    const size_t at = err.find(prefix);
    if (at == std::string::npos) return err;
    const size_t end = err.find('\n', at);
    return err.substr(at + prefix.size(), end - at - prefix.size());
}

TEST_P(FaultTest, SaysWhatIsWrongAndExitsWithItsCode) {
    const FaultCase& c = GetParam();
    const std::string still = WriteStill();
    std::ofstream(Path("garbage.so")) << "not a shared object\n";
    std::vector<std::string> arguments = c.arguments;
    for (std::string& a : arguments) {
        if (a == "%still%") a = still;
        if (a == "%garbage%") a = Path("garbage.so");
    }
    // A preview that missed the fault ends by itself instead of waiting for Esc.
    std::vector<std::string> preview = {"preview"};
    preview.insert(preview.end(), arguments.begin(), arguments.end());
    preview.insert(preview.end(), {"--frames", "2"});
    const FxrunResult r = RunFxrun(FxrunRun{preview, c.environment, {}});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(Count(r.err, "\n"), 1) << "one line: " << r.err;
    if (c.sameAsRender) {
        std::vector<std::string> render = {"render"};
        render.insert(render.end(), arguments.begin(), arguments.end());
        render.insert(render.end(), {"-o", Path("out.png"), "--frames", "1"});
        const FxrunResult expected = RunFxrun(render);
        EXPECT_EQ(r.exitCode, expected.exitCode) << expected.err;
        EXPECT_EQ(Message(r.err, "preview"), Message(expected.err, "render"));
    }
    EXPECT_TRUE(fs::is_empty(dir_) || !fs::exists(Path("out.png")));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultTest,
    testing::Values(
        FaultCase{"NoDisplaySet", {"%still%", "--plugin", PROBE_A_PLUGIN}, {"DISPLAY="}, 1,
                  "no display", false},
        FaultCase{"NoServerThere", {"%still%", "--plugin", PROBE_A_PLUGIN}, {"DISPLAY=:4999"}, 1,
                  "no display", false},
        FaultCase{"MissingInput", {"no-such-clip.mp4", "--plugin", PROBE_A_PLUGIN}, {}, 3,
                  "no such input file: no-such-clip.mp4", true},
        FaultCase{"OutOfRangeSet", {"%still%", "--plugin", PROBE_A_PLUGIN, "--set", "Gain=9"}, {},
                  8, "Gain=9 is out of range", true},
        FaultCase{"UnknownOption", {"%still%", "--plugin", PROBE_A_PLUGIN, "--set", "Colour=Red"},
                  {}, 8, "Colour", true},
        FaultCase{"MissingPlugin", {"%still%", "--plugin", "no-such-plugin.so"}, {}, 3,
                  "no-such-plugin.so", true},
        FaultCase{"NotAPlugin", {"%still%", "--plugin", "%garbage%"}, {}, 4, "garbage.so", true},
        FaultCase{"RenderOnlyOption", {"%still%", "--contact-sheet", "x.png"}, {}, 2,
                  "unknown option --contact-sheet (see fxrun help preview)", false}),
    [](const testing::TestParamInfo<FaultCase>& info) { return info.param.label; });

// --- The plug-in in a process of its own ------------------------------------

// The processes whose parent is `pid`, from /proc.
std::vector<pid_t> ChildrenOf(pid_t pid) {
    std::vector<pid_t> children;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // pid (command) state ppid ...: the command may hold spaces.
        std::istringstream rest(line.substr(line.rfind(')') + 1));
        char state = 0;
        pid_t parent = 0;
        if (rest >> state >> parent && parent == pid) children.push_back(std::stoi(name));
    }
    return children;
}

// Running or stopped, not merely a zombie waiting to be reaped.
bool Alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    char state = 0;
    return rest >> state && state != 'Z' && state != 'X';
}

void Record(std::vector<pid_t>& seen, pid_t parent) {
    for (pid_t child : ChildrenOf(parent)) {
        if (std::find(seen.begin(), seen.end(), child) == seen.end()) seen.push_back(child);
    }
}

struct PluginFaultCase {
    const char* label;
    const char* fault;  // what the probe's fault file says
    const char* said;   // what the preview says about it
    // "R" or "rebuild": the plug-in starts again and a screenshot shows the
    // panel's value; "End": the panel's button ends a hung one, then R;
    // "Escape" or "SIGTERM": the preview quits.
    const char* then;
};

void PrintTo(const PluginFaultCase& c, std::ostream* os) {
    *os << c.label;
}

// The button under a "not responding" line (two lines in the panel's width).
constexpr int kEndButtonX = 60, kEndButtonY = 150;

class PluginFaultTest : public PreviewTest, public testing::WithParamInterface<PluginFaultCase> {};

// A plug-in that crashes or hangs in a frame leaves the window answering:
// it says which call and signal, starts the plug-in again with the panel's
// values, and quits on Esc or SIGTERM, leaving no plug-in process behind.
TEST_P(PluginFaultTest, TheWindowOutlivesThePlugin) {
    const PluginFaultCase& c = GetParam();
    const std::string still = WriteStill();
    const std::string plugin = Path("plugin.so");
    fs::copy_file(PROBE_FAULTS_PLUGIN, plugin);
    const std::string faultFile = Path("fault");
    const media::Image expected =
        RenderFrame({still, "--plugin", PROBE_FAULTS_PLUGIN, "--set", "Gain=2"}, 1);
    // The panel's Gain slider to its right end (2), before any fault.
    PanelRounds gain([](const std::string& window) { Click(window, kFirstSliderRightX, kFirstSliderY); },
                     [&](const media::Image& shot) { return shot.pixels == expected.pixels; });
    FxrunRun run;
    run.arguments = {"preview", still, "--plugin", plugin, "--screenshot", Path("shot.png")};
    run.environment = {"PREVIEW_PROBE_FAULT_FILE=" + faultFile};
    const std::string then = c.then;
    // The step goes on when the preview says what happened; what it says
    // is checked afterwards.
    const std::string said = c.said;
    const std::string marker = said.substr(0, said.find(" in "));
    std::string window;
    std::vector<pid_t> processes;
    int step = 0;
    run.onError = [&](const std::string& err, pid_t pid) {
        Record(processes, pid);
        if (step == 0 && err.find("(Esc quits)") != std::string::npos) {
            window = WaitForWindow(pid);
            gain.Round(window);
            step = 1;
        } else if (step == 1 && gain.Done(err, Path("shot.png"), window)) {
            std::ofstream(faultFile) << c.fault << "\n";
            step = 2;
        } else if (step == 2 && err.find(marker) != std::string::npos) {
            if (then == "Escape") {
                Quit(window);
            } else if (then == "End") {
                Click(window, kEndButtonX, kEndButtonY);
            } else if (then == "SIGTERM") {
                kill(pid, SIGTERM);
            } else {
                fs::remove(faultFile);
                fs::copy_file(Path("shot.png"), Path("before.png"));
                if (then == "R") {
                    Key(window, "r");
                } else {
                    fs::copy_file(PROBE_FAULTS_PLUGIN, Path("next.so"));
                    fs::rename(Path("next.so"), plugin);
                }
            }
            step = then == "Escape" || then == "SIGTERM" ? 5 : then == "End" ? 6 : 3;
        } else if (step == 6 && err.find("ended from the window") != std::string::npos) {
            // Ended, not yet started again: R does that.
            fs::remove(faultFile);
            fs::copy_file(Path("shot.png"), Path("before.png"));
            Key(window, "r");
            step = 3;
        } else if (step == 3 && err.find("restarted ") != std::string::npos) {
            Key(window, "s");
            step = 4;
        } else if (step == 4 && Count(err, "screenshot ") == gain.Rounds() + 1) {
            Quit(window);
            step = 5;
        }
    };
    const FxrunResult r = RunFxrun(run);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(step, 5) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    ASSERT_FALSE(processes.empty()) << "no plug-in process seen";
    for (pid_t p : processes) EXPECT_FALSE(Alive(p)) << "plug-in process " << p << " left behind";
    if (then == "R" || then == "rebuild" || then == "End") {
        EXPECT_TRUE(SamePixels(expected, Path("render/expected.png"), media::LoadPng(Path("before.png"))));
        // The new process has the panel's Gain, not the default.
        EXPECT_TRUE(SamePixels(expected, Path("render/expected.png"), media::LoadPng(Path("shot.png"))));
        EXPECT_GE(processes.size(), 2u) << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PluginFaultTest,
    testing::Values(
        PluginFaultCase{"SegfaultThenR", "segv",
                        "the plug-in crashed in a frame (code 17) with SIGSEGV", "R"},
        PluginFaultCase{"AbortThenRebuild", "abort",
                        "the plug-in crashed in a frame (code 17) with SIGABRT", "rebuild"},
        PluginFaultCase{"HangThenR", "hang", "the plug-in is not responding in a frame (code 17)",
                        "R"},
        PluginFaultCase{"HangThenEnd", "hang", "the plug-in is not responding in a frame (code 17)",
                        "End"},
        PluginFaultCase{"HangThenEscape", "hang",
                        "the plug-in is not responding in a frame (code 17)", "Escape"},
        PluginFaultCase{"HangThenSigterm", "hang",
                        "the plug-in is not responding in a frame (code 17)", "SIGTERM"}),
    [](const testing::TestParamInfo<PluginFaultCase>& info) { return info.param.label; });

// A value typed with Ctrl+click beyond the declared range (Gain is 0..2)
// is held to it, as render holds --set to it.
constexpr int kEmptyPanelX = 150, kEmptyPanelY = 400;
TEST_F(PreviewTest, ATypedValueIsHeldToTheRange) {
    const std::string still = WriteStill();
    const media::Image untouched = RenderFrame({still, "--plugin", PROBE_A_PLUGIN}, 1);
    const media::Image expected =
        RenderFrame({still, "--plugin", PROBE_A_PLUGIN, "--set", "Gain=2"}, 1);
    const FxrunResult r = RunRounds(
        still, Path("shot.png"),
        PanelRounds(
            [](const std::string& window) {
                Xdotool({"mousemove", "--window", window, std::to_string(kFirstSliderRightX - 100),
                         std::to_string(kFirstSliderY)});
                Pause(0.2);
                Xdotool({"keydown", "ctrl"});
                Xdotool({"click", "1"});
                Xdotool({"keyup", "ctrl"});
                Pause(0.3);
                Xdotool({"key", "ctrl+a"});
                Xdotool({"type", "100"});
                Xdotool({"key", "Return"});
                Pause(0.3);
                // A click on the panel's empty space ends any text field still
                // open, so S is a key again and not a letter typed into it.
                Click(window, kEmptyPanelX, kEmptyPanelY);
            },
            [&](const media::Image& shot) { return shot.pixels != untouched.pixels; }));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(SamePixels(expected, Path("render/expected.png"), media::LoadPng(Path("shot.png"))));
}

// S never replaces a file the preview did not write without --overwrite:
// one that appeared at the --screenshot path after the start stays.
TEST_F(PreviewTest, AScreenshotLeavesAFileItDidNotWrite) {
    const std::string still = WriteStill();
    FxrunRun run;
    run.arguments = {"preview", still, "--plugin", PROBE_A_PLUGIN, "--screenshot",
                     Path("shot.png")};
    std::string window;
    int step = 0;
    run.onError = [&](const std::string& err, pid_t pid) {
        if (step == 0 && err.find("(Esc quits)") != std::string::npos) {
            window = WaitForWindow(pid);
            std::ofstream(Path("shot.png")) << "an author's own file\n";
            Key(window, "s");
            step = 1;
        } else if (step == 1 && (err.find("no screenshot") != std::string::npos ||
                                 err.find("screenshot /") != std::string::npos)) {
            // Refused, or written over the author's file.
            Quit(window);
            step = 2;
        }
    };
    const FxrunResult r = RunFxrun(run);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("no screenshot: " + Path("shot.png") + " exists already"),
              std::string::npos)
        << r.err;
    std::ifstream kept(Path("shot.png"));
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "an author's own file");
}

// A source makes its own picture: neither the window nor the start line
// says it runs "on" an input.
TEST_F(PreviewTest, ASourceIsTitledByItsNameAlone) {
    FxrunRun run;
    run.arguments = {"preview", "--plugin", PROBE_SOURCE_PLUGIN, "--size", "64x36"};
    std::string title;
    run.onError = [&](const std::string& err, pid_t pid) {
        if (title.empty() && err.find("(Esc quits)") != std::string::npos) {
            const std::string window = WaitForWindow(pid);
            title = Xdotool({"getwindowname", window});
            Quit(window);
        }
    };
    const FxrunResult r = RunFxrun(run);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(title, "fxrun preview - Preview Source\n");
    EXPECT_NE(r.err.find("fxrun preview: Preview Source, 64x36 at 30 fps (Esc quits)"),
              std::string::npos)
        << r.err;
}

// A script waits for its frames: a crash under --frames ends the preview
// with exit code 1 and the crash's words as its last line (a sanitizer
// build prints its own report before it).
TEST_F(PreviewTest, ACrashUnderFramesEndsThePreview) {
    std::ofstream(Path("fault")) << "segv\n";
    const FxrunResult r = RunFxrun(
        FxrunRun{{"preview", WriteStill(), "--plugin", PROBE_FAULTS_PLUGIN, "--frames", "2", "--quiet"},
                 {"PREVIEW_PROBE_FAULT_FILE=" + Path("fault")},
                 {}});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const std::string last = "fxrun preview: the plug-in crashed in a frame (code 17) with SIGSEGV\n";
    ASSERT_GE(r.err.size(), last.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - last.size()), last) << r.err;
}

}  // namespace
