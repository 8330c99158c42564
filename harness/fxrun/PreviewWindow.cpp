/*
 * Draws the preview's window: the output picture at the right, and an ImGui panel and status line
 * around it. Each pass of Run waits for events, then lets State::Draw pull the newest frame,
 * parameter table and log lines out of the PreviewChannel and redraw the whole window. User input
 * goes back the other way as PreviewRequests, after changing the panel's own copy where there is
 * one, so the widgets don't wait for an answer. ConnectDisplay must come before a window is built,
 * and Disconnect after it is destroyed, since the destructor still uses GLFW.
 */
#include "harness/fxrun/PreviewWindow.h"

#include <GL/glew.h>
// GLFW after GLEW, and without its own GL header.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_stdlib.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <thread>
#include <vector>

#include "harness/GLFunctions.h"
#include "harness/fxrun/Command.h"
#include "harness/media/PendingFiles.h"
#include "harness/os/HostOS.h"

namespace fxrun {

namespace {

// The panel sits on the left at a fixed width, so its widgets keep their
// places whatever the output size.
constexpr int kPanelWidth = 360;
// Enough for one line of text; DrawStatus adds to it for each further wrapped line.
constexpr int kStatusHeight = 24;
// The reset buttons' place from the right of the panel; labels end before it.
constexpr float kResetFromRight = 40.0f;
// The value widgets share this width, so their labels start in one column and FittedLabel gets
// what is left before the reset button.
constexpr float kValueWidth = 200.0f;
// The view shows the output at most this large when the window opens.
constexpr double kViewMaxWidth = 960, kViewMaxHeight = 600, kViewMinWidth = 480;
constexpr int kWindowMinHeight = 720;
constexpr double kMinSecondsPerDraw = 1.0 / 60.0;

// GLFW calls only return false or null on failure and give the reason through the callback, so it
// is kept here until a CommandError can quote it.
std::string lastGlfwError;

void OnGlfwError(int, const char* description) {
    lastGlfwError = description ? description : "unknown GLFW error";
}

// Needs no vertex buffer: gl_VertexID 0 to 3 gives uv (0,0), (1,0), (0,1), (1,1), and uv * 2 - 1
// spreads these to the corners of the viewport as a triangle strip.
const char* kViewVertexShader = R"glsl(#version 330 core
out vec2 uv;
void main() {
    uv = vec2((gl_VertexID & 1) != 0 ? 1.0 : 0.0, (gl_VertexID & 2) != 0 ? 1.0 : 0.0);
    gl_Position = vec4(uv * 2.0 - 1.0, 0.0, 1.0);
}
)glsl";

// The frame is premultiplied: over the checkerboard it is colour plus the
// board times what the frame leaves uncovered.
const char* kViewFragmentShader = R"glsl(#version 330 core
in vec2 uv;
out vec4 colour;
uniform sampler2D frame;
void main() {
    vec2 cell = floor(gl_FragCoord.xy / 8.0);
    float board = mod(cell.x + cell.y, 2.0) < 1.0 ? 0.78 : 0.58;
    vec4 f = texture(frame, uv);
    colour = vec4(f.rgb + vec3(board) * (1.0 - f.a), 1.0);
}
)glsl";

// Returns a shader the caller must delete. On failure the log is read before the shader is
// deleted, because it goes with it.
GLuint Compile(GLenum stage, const char* source) {
    const GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        glDeleteShader(shader);
        throw CommandError(kExitFailure, std::string("the preview's own shader failed: ") + log);
    }
    return shader;
}

// Seconds on a clock that never goes backwards. Only differences between two calls mean anything.
double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Tries 001, 002 and so on until a name is not taken. With 001 and 002 present it returns
// fxrun-preview-003.png; past 999 the number simply grows a digit.
std::string NextScreenshotName() {
    for (int n = 1;; ++n) {
        char name[64];
        std::snprintf(name, sizeof name, "fxrun-preview-%03d.png", n);
        if (!media::PathExists(name)) return name;
    }
}

}  // namespace

// GLFW holds a raw pointer to this object for the key callback, so it lives behind state_ at an
// address that stays put as long as the window.
struct PreviewWindow::State {
    PreviewWindowInfo info;
    GLFWwindow* window = nullptr;
    GLuint program = 0, vertexArray = 0, texture = 0;
    uint32_t textureWidth = 0, textureHeight = 0;
    bool haveFrame = false;
    std::vector<uint8_t> pixels;

    // The panel's copy of the plug-in's parameters.
    uint64_t generation = 0;
    // Filled together with `generation` and `parameters` by TakeParameters, so the three describe
    // the same table.
    std::string pluginName;
    std::vector<PreviewParameter> parameters;

    std::vector<std::string> log;
    // Where the next LogLines call goes on from; each call returns the new position.
    size_t logNext = 0;
    std::set<std::string> screenshotsAsked;  // replacing these is no loss
    int statusHeight = kStatusHeight;  // more than one line in a narrow window
    std::vector<int> keys;  // pressed since the last draw
    bool quitting = false;
    bool paused = false;
    float speed = 1.0f;
    float bpm = 120.0f;
    std::vector<double> taps;
    // How often the window redraws: the panel's responsiveness.
    double drawRateStart = 0.0;
    // Draws counted since drawRateStart; Draw turns them into drawsPerSecond about once a second.
    int drawsSinceStart = 0;
    double drawsPerSecond = 0.0;

    void Draw(PreviewChannel& channel);
    void DrawView(int width, int height);
    void DrawPanel(PreviewChannel& channel, int height);
    void DrawParameter(PreviewChannel& channel, PreviewParameter& p);
    void DrawReset(PreviewChannel& channel, PreviewParameter& p);
    void DrawStatus(PreviewChannel& channel, int width, int height);
    void DrawTrouble(PreviewChannel& channel);
    void HandleKeys(PreviewChannel& channel);
    // For the kinds that need no value, such as step, reload and quit.
    void Send(PreviewChannel& channel, PreviewRequest::Kind kind) {
        PreviewRequest r;
        r.kind = kind;
        channel.Send(r);
    }
    // Carries both value and text; `kind` says which matters. The generation goes along because an
    // index only has meaning within the table it was read from.
    void SendParameter(PreviewChannel& channel, PreviewRequest::Kind kind, const PreviewParameter& p) {
        PreviewRequest r;
        r.kind = kind;
        r.generation = generation;
        r.index = p.description.index;
        r.value = p.value;
        r.text = p.text;
        channel.Send(r);
    }
    void Screenshot(PreviewChannel& channel) {
        PreviewRequest r;
        r.kind = PreviewRequest::Kind::kScreenshot;
        r.text = info.screenshot.empty() ? NextScreenshotName() : info.screenshot;
        // Never over a file this preview did not write, without --overwrite.
        r.flag = info.overwrite || screenshotsAsked.count(r.text) > 0;
        // Recorded only after the flag is worked out, or each first request would already count as
        // a repeat. With a fixed name and no --overwrite, the first request has flag false and the
        // second true.
        screenshotsAsked.insert(r.text);
        channel.Send(r);
    }
};

// The error callback is set before glfwInit, which GLFW allows, so that a failing init can already
// say why.
void PreviewWindow::ConnectDisplay() {
    glfwSetErrorCallback(OnGlfwError);
    if (const std::string why = hostos::NoDisplayReason(); !why.empty()) {
        throw CommandError(kExitFailure,
                           "no display to show a window on (" + why + "); fxrun render works without one");
    }
    if (!glfwInit()) {
        throw CommandError(kExitFailure, "no display to show a window on (" + lastGlfwError +
                                             "); fxrun render works without one");
    }
}

// glfwTerminate also destroys windows that are still open, so the PreviewWindow must be gone by
// now.
void PreviewWindow::Disconnect() {
    glfwTerminate();
}

PreviewWindow::PreviewWindow(const PreviewWindowInfo& info) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.info = info;
    // The smallest of three limits. 1920x1080 gives min(0.5, 0.556, 1) = 0.5, a 960x540 view.
    // 320x240 gives min(3, 2.5, 1.5) = 1.5, a 480x360 view: small outputs are enlarged only up to
    // the minimum width, and large ones always shrink to fit.
    const double scale = std::min({kViewMaxWidth / info.width, kViewMaxHeight / info.height,
                                   std::max(1.0, kViewMinWidth / info.width)});
    const int viewWidth = int(std::lround(info.width * scale));
    const int viewHeight = int(std::lround(info.height * scale));
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    // macOS gives out core contexts of this kind only when they are forward compatible.
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    const std::string title = "fxrun preview - " + info.Title();
    s.window = glfwCreateWindow(kPanelWidth + viewWidth,
                                std::max(kWindowMinHeight, viewHeight + kStatusHeight),
                                title.c_str(), nullptr, nullptr);
    if (!s.window) {
        throw CommandError(kExitFailure, "cannot open a window: " + lastGlfwError);
    }
    // A constructor that throws never reaches the destructor, so the window has to be destroyed
    // here.
    try {
        MakeDrawingObjects();
    } catch (...) {
        // The plug-in's context goes back to this thread for its clean-up:
        // the window's must not stay current.
        glfwMakeContextCurrent(nullptr);
        glfwDestroyWindow(s.window);
        s.window = nullptr;
        throw;
    }
    // Must be set before events are handled, since the key callback reads its State from it.
    glfwSetWindowUserPointer(s.window, &s);
    // Installed before ImGui's, which calls it after its own.
    glfwSetKeyCallback(s.window, [](GLFWwindow* w, int key, int, int action, int) {
        auto* state = static_cast<State*>(glfwGetWindowUserPointer(w));
        // Holding the right arrow keeps stepping. The other keys act once per press; a held space
        // would otherwise flip the pause back and forth.
        const bool repeatable = key == GLFW_KEY_RIGHT;
        if (action == GLFW_PRESS || (action == GLFW_REPEAT && repeatable)) {
            // Only queued here: the callback has no channel, and whether a text field wants the
            // key is asked in HandleKeys.
            state->keys.push_back(key);
        }
    });
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;  // no imgui.ini left in the working folder
    ImGui::StyleColorsDark();
    ImGui_ImplGlfw_InitForOpenGL(s.window, true);
    ImGui_ImplOpenGL3_Init("#version 330 core");
}

// Leaves the window's context current on the calling thread, which the ImGui set-up and the later
// drawing rely on. If it throws midway, what it has made goes with the context when the
// constructor destroys the window.
void PreviewWindow::MakeDrawingObjects() {
    State& s = *state_;
    glfwMakeContextCurrent(s.window);
    // Acts on the current context, so it follows glfwMakeContextCurrent. Buffer swaps then wait
    // for the display's refresh.
    glfwSwapInterval(1);
    if (const std::string failure = harness::LoadGLFunctionsOnce(); !failure.empty()) {
        throw CommandError(kExitFailure, failure);
    }

    const GLuint vertex = Compile(GL_VERTEX_SHADER, kViewVertexShader);
    const GLuint fragment = Compile(GL_FRAGMENT_SHADER, kViewFragmentShader);
    s.program = glCreateProgram();
    glAttachShader(s.program, vertex);
    glAttachShader(s.program, fragment);
    glLinkProgram(s.program);
    // A shader attached to a program is only marked for deletion and goes when the program does,
    // so the destructor has just the program to delete.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    // Has no attributes, but a core profile refuses to draw without a vertex array bound.
    glGenVertexArrays(1, &s.vertexArray);
    glGenTextures(1, &s.texture);
    glBindTexture(GL_TEXTURE_2D, s.texture);
    // The default minifying filter wants mipmaps, which are never made here; the texture would
    // count as incomplete and not show the frame.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// The ImGui backends shut down before the ImGui context they belong to, and all GL objects go
// while the window's context is still current.
PreviewWindow::~PreviewWindow() {
    State& s = *state_;
    if (!s.window) return;
    glfwMakeContextCurrent(s.window);
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    glDeleteTextures(1, &s.texture);
    glDeleteVertexArrays(1, &s.vertexArray);
    glDeleteProgram(s.program);
    glfwMakeContextCurrent(nullptr);
    glfwDestroyWindow(s.window);
}

void PreviewWindow::Run(PreviewChannel& channel) {
    State& s = *state_;
    // glfwPostEmptyEvent may be called from any thread, so the channel can end the wait below
    // early when it has news.
    channel.SetWake(&glfwPostEmptyEvent);
    double lastDraw = 0.0;
    while (true) {
        int code = 0;
        std::string message;
        // The loop ends only here, not when the window is closed: that merely asks for a quit. The
        // code and message are not used in this loop.
        if (channel.Finished(code, message)) break;
        // The timeout makes the loop look at the channel and redraw about every 50 ms even when no
        // event comes.
        glfwWaitEventsTimeout(0.05);
        // The close flag stays set once raised, so without `quitting` each pass would send another
        // quit. Escape sets the same field.
        if (glfwWindowShouldClose(s.window) && !s.quitting) {
            s.quitting = true;
            s.Send(channel, PreviewRequest::Kind::kQuit);
        }
        // Redrawn at most 60 times a second however often frames arrive.
        const double since = Now() - lastDraw;
        // If the last draw began 4 ms ago, this sleeps for the remaining 12.7 ms or so of the 16.7
        // ms.
        if (since < kMinSecondsPerDraw) {
            std::this_thread::sleep_for(std::chrono::duration<double>(kMinSecondsPerDraw - since));
        }
        lastDraw = Now();
        s.Draw(channel);
    }
    // Keeps the channel from calling into GLFW once the window's loop is over.
    channel.SetWake(nullptr);
}

void PreviewWindow::State::Draw(PreviewChannel& channel) {
    ++drawsSinceStart;
    if (const double now = Now(); now - drawRateStart >= 1.0) {
        // The first time drawRateStart is still 0 and there is no interval to measure, so the rate
        // is 0. Later, 58 draws in 1.02 s show as 56.9.
        drawsPerSecond = drawRateStart > 0 ? drawsSinceStart / (now - drawRateStart) : 0.0;
        drawRateStart = now;
        drawsSinceStart = 0;
    }
    uint32_t width = 0, height = 0;
    // Without a new frame the texture is left alone, so the last picture stays on screen.
    if (channel.TakeFrame(pixels, width, height)) {
        glBindTexture(GL_TEXTURE_2D, texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        // Storage is allocated anew only when the size changes. The sizes start at 0, so the first
        // frame always takes this branch.
        if (width != textureWidth || height != textureHeight) {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(width), GLsizei(height), 0, GL_RGBA,
                         GL_UNSIGNED_BYTE, pixels.data());
            textureWidth = width;
            textureHeight = height;
        } else {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(width), GLsizei(height), GL_RGBA,
                            GL_UNSIGNED_BYTE, pixels.data());
        }
        haveFrame = true;
    }
    channel.TakeParameters(generation, pluginName, parameters);
    logNext = channel.LogLines(logNext, log);

    int fbWidth = 0, fbHeight = 0;
    // In pixels, which is what glViewport needs; on high-density displays this differs from the
    // window's size.
    glfwGetFramebufferSize(window, &fbWidth, &fbHeight);
    glViewport(0, 0, fbWidth, fbHeight);
    glClearColor(0.11f, 0.11f, 0.12f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // Uses the statusHeight of the previous draw, because DrawStatus measures its text only later
    // in this one.
    DrawView(fbWidth, fbHeight);

    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    // After NewFrame, which updates WantTextInput, and before DrawPanel, so the pause checkbox
    // already shows what the space key did.
    HandleKeys(channel);
    DrawPanel(channel, fbHeight);
    DrawStatus(channel, fbWidth, fbHeight);
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glfwSwapBuffers(window);
}

void PreviewWindow::State::DrawView(int width, int height) {
    // Also keeps the divisions by the texture's size below away from zero.
    if (!haveFrame) return;
    // Letterboxed into the area right of the panel, above the status line.
    const double areaWidth = width - kPanelWidth, areaHeight = height - statusHeight;
    if (areaWidth < 1 || areaHeight < 1) return;
    // With a 1320x744 framebuffer and a 24 pixel status line the area is 960x720. A 1920x1080
    // frame gets min(0.5, 0.667) = 0.5, so 960x540 at x = 360, y = 24 + 90 = 114.
    const double scale = std::min(areaWidth / textureWidth, areaHeight / textureHeight);
    const int w = std::max(1, int(std::lround(textureWidth * scale)));
    const int h = std::max(1, int(std::lround(textureHeight * scale)));
    const int x = kPanelWidth + int(areaWidth - w) / 2;
    // GL counts y from the bottom, where the status line is, so its height is added here.
    const int y = statusHeight + int(areaHeight - h) / 2;
    glViewport(x, y, w, h);
    // The shader has already laid the frame over the checkerboard and writes alpha 1, so nothing
    // is left to blend.
    glDisable(GL_BLEND);
    glUseProgram(program);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glUniform1i(glGetUniformLocation(program, "frame"), 0);
    glBindVertexArray(vertexArray);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindVertexArray(0);
    glUseProgram(0);
    glViewport(0, 0, width, height);
}

void PreviewWindow::State::HandleKeys(PreviewChannel& channel) {
    // Keys typed into a text field belong to the field.
    const bool typing = ImGui::GetIO().WantTextInput;
    for (int key : keys) {
        // Escape still quits from inside a text field. The other keys are dropped, not kept for
        // later, as the list is cleared below.
        if (typing && key != GLFW_KEY_ESCAPE) continue;
        switch (key) {
        case GLFW_KEY_SPACE: {
            paused = !paused;
            PreviewRequest r;
            r.kind = PreviewRequest::Kind::kPause;
            // Sends the wanted state rather than a toggle, so it matches what the checkbox shows.
            r.flag = paused;
            channel.Send(r);
            break;
        }
        case GLFW_KEY_RIGHT: Send(channel, PreviewRequest::Kind::kStep); break;
        case GLFW_KEY_S: Screenshot(channel); break;
        case GLFW_KEY_R: Send(channel, PreviewRequest::Kind::kReload); break;
        case GLFW_KEY_ESCAPE:
            if (!quitting) Send(channel, PreviewRequest::Kind::kQuit);
            quitting = true;
            break;
        default: break;
        }
    }
    keys.clear();
}

namespace {

// `label` on the rest of the line up to the reset button, cut with "..."
// when it is longer; the whole of it in a tooltip then.
void FittedLabel(const std::string& label) {
    const float end = ImGui::GetWindowContentRegionMax().x - kResetFromRight -
                      ImGui::GetStyle().ItemSpacing.x;
    const float room = end - ImGui::GetCursorPosX();
    std::string shown = label;
    if (ImGui::CalcTextSize(label.c_str()).x > room) {
        // Stops at an empty string too, so a very narrow space leaves just the dots.
        while (!shown.empty() && ImGui::CalcTextSize((shown + "...").c_str()).x > room) {
            shown.pop_back();
        }
        shown += "...";
    }
    ImGui::TextUnformatted(shown.c_str());
    if (shown != label && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", label.c_str());
}

}  // namespace

// Sets the panel's copy first, so the widget shows the default at once, then sends that copy with
// the request. Expects the caller's PushID, since every button here is called "reset".
void PreviewWindow::State::DrawReset(PreviewChannel& channel, PreviewParameter& p) {
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - kResetFromRight);
    if (ImGui::SmallButton("reset")) {
        p.value = p.description.defaultValue;
        p.text = p.description.defaultText;
        SendParameter(channel, PreviewRequest::Kind::kReset, p);
    }
}

void PreviewWindow::State::DrawParameter(PreviewChannel& channel, PreviewParameter& p) {
    using Kind = PreviewRequest::Kind;
    const harness::ParameterDescription& d = p.description;
    const std::string label = d.displayName.empty() ? d.name : d.displayName;
    // Most widgets below are called "##value"; ImGui tells them apart only by this ID.
    ImGui::PushID(int(d.index));
    bool changed = false;
    if (harness::IsStringParameterType(d.type)) {
        ImGui::SetNextItemWidth(kValueWidth);
        // True only on Enter, so a half-typed text is not sent.
        if (ImGui::InputText("##value", &p.text, ImGuiInputTextFlags_EnterReturnsTrue)) {
            SendParameter(channel, Kind::kSetText, p);
        }
        ImGui::SameLine();
        FittedLabel(label);
    } else if (d.type == ffgl::kTypeOption && !d.elements.empty()) {
        FittedLabel(label);
        // On the label's line, above the list, which is why the shared reset at the end leaves
        // option lists out.
        DrawReset(channel, p);
        // Ten options still give a list six rows high, which then scrolls.
        const float rows = float(std::min<size_t>(d.elements.size(), 6));
        const float height = rows * ImGui::GetTextLineHeightWithSpacing() +
                             ImGui::GetStyle().FramePadding.y * 2.0f;
        if (ImGui::BeginListBox("##options", ImVec2(-FLT_MIN, height))) {
            for (size_t e = 0; e < d.elements.size(); ++e) {
                ImGui::PushID(int(e));
                // An exact comparison works for values picked here, because they are copied from
                // an element. A value that matches no element leaves nothing highlighted.
                const bool selected = d.elements[e].value == p.value;
                if (ImGui::Selectable(d.elements[e].name.c_str(), selected) && !selected) {
                    p.value = d.elements[e].value;
                    changed = true;
                }
                ImGui::PopID();
            }
            ImGui::EndListBox();
        }
    } else if (d.type == ffgl::kTypeBoolean) {
        bool on = p.value >= 0.5f;
        if (ImGui::Checkbox("##value", &on)) {
            p.value = on ? 1.0f : 0.0f;
            changed = true;
        }
        ImGui::SameLine();
        FittedLabel(label);
    } else if (d.type == ffgl::kTypeEvent) {
        if (ImGui::Button(label.c_str())) {
            p.value = 1.0f;
            changed = true;
        }
    } else {
        const float min = d.range ? d.range->min : 0.0f;
        const float max = d.range ? d.range->max : 1.0f;
        const bool whole = d.type == ffgl::kTypeInteger;
        ImGui::SetNextItemWidth(kValueWidth);
        // A value typed with Ctrl+click is held to the declared range, as
        // render holds --set to it.
        if (ImGui::SliderFloat("##value", &p.value, min, max, whole ? "%.0f" : "%.3f",
                               ImGuiSliderFlags_AlwaysClamp)) {
            // The slider yields fractions even when it shows whole numbers: 2.6 becomes 3. The
            // clamp comes after rounding, since with a maximum of 2.5 the value 2.5 would round to
            // 3.
            if (whole) p.value = std::clamp(std::round(p.value), min, max);
            changed = true;
        }
        ImGui::SameLine();
        FittedLabel(label);
    }
    if (changed) SendParameter(channel, Kind::kSetValue, p);
    // An option type with no elements was drawn as a slider above, so it does get the shared
    // reset. An event holds nothing to reset.
    const bool optionList = d.type == ffgl::kTypeOption && !d.elements.empty();
    if (d.type != ffgl::kTypeEvent && !optionList) DrawReset(channel, p);
    ImGui::PopID();
}

void PreviewWindow::State::DrawPanel(PreviewChannel& channel, int height) {
    using Kind = PreviewRequest::Kind;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(float(kPanelWidth), float(height)));
    ImGui::Begin("##panel", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::TextUnformatted(pluginName.c_str());
    if (info.inputLabel.empty()) {
        ImGui::TextDisabled("%ux%u at %s", info.width, info.height, info.rate.c_str());
    } else {
        ImGui::TextDisabled("%s, %ux%u at %s", info.inputLabel.c_str(), info.width, info.height,
                            info.rate.c_str());
    }
    if (ImGui::Checkbox("Pause (space)", &paused)) {
        PreviewRequest r;
        r.kind = Kind::kPause;
        r.flag = paused;
        channel.Send(r);
    }
    ImGui::SameLine();
    if (ImGui::Button("Step (right)")) Send(channel, Kind::kStep);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-FLT_MIN);
    // On the logarithmic scale normal speed sits about 62% along the slider; on a linear one it
    // would be squeezed in at 23%.
    if (ImGui::SliderFloat("##speed", &speed, 0.1f, 4.0f, "speed %.2fx",
                           ImGuiSliderFlags_Logarithmic | ImGuiSliderFlags_AlwaysClamp)) {
        PreviewRequest r;
        r.kind = Kind::kSpeed;
        r.value = speed;
        channel.Send(r);
    }
    ImGui::SetNextItemWidth(200.0f);
    bool tempoChanged = ImGui::InputFloat("BPM", &bpm, 1.0f, 10.0f, "%.1f");
    ImGui::SameLine();
    if (ImGui::Button("Tap")) {
        // The tempo of the last few taps; a pause of two seconds starts over.
        const double now = Now();
        if (!taps.empty() && now - taps.back() > 2.0) taps.clear();
        taps.push_back(now);
        // Five taps make four intervals, so the tempo follows a change within a few beats.
        if (taps.size() > 5) taps.erase(taps.begin());
        if (taps.size() >= 2) {
            // Intervals over elapsed time: taps at 0, 0.5 and 1.0 s give 60 * 2 / 1.0 = 120.
            bpm = float(60.0 * double(taps.size() - 1) / (taps.back() - taps.front()));
            tempoChanged = true;
        }
    }
    if (tempoChanged) {
        // Covers both sources: a typed 0 becomes 1, and two taps 10 ms apart, 6000 BPM, become
        // 1000.
        bpm = std::clamp(bpm, 1.0f, 1000.0f);
        PreviewRequest r;
        r.kind = Kind::kTempo;
        r.value = bpm;
        channel.Send(r);
    }
    if (ImGui::Button("Screenshot (S)")) Screenshot(channel);
    ImGui::SameLine();
    if (ImGui::Button("Reload (R)")) Send(channel, Kind::kReload);
    ImGui::SameLine();
    if (ImGui::Button("Reset all")) {
        // The request carries no values, so the panel's copies are set to the defaults here as
        // well.
        for (PreviewParameter& p : parameters) {
            p.value = p.description.defaultValue;
            p.text = p.description.defaultText;
        }
        Send(channel, Kind::kResetAll);
    }
    if (const std::string failure = channel.ReloadFailure(); !failure.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.45f, 0.4f, 1.0f));
        ImGui::TextWrapped("Reload failed, the previous build keeps running: %s", failure.c_str());
        ImGui::PopStyleColor();
    }
    DrawTrouble(channel);
    ImGui::Separator();
    // The parameters scroll between the controls above and the log below.
    const float logHeight = 140.0f;
    // With 500 pixels left and a 23 pixel widget row, the list gets 500 - 140 - 23 = 337. In a low
    // window it keeps 60, at the log's expense.
    const float parametersHeight = std::max(
        60.0f, ImGui::GetContentRegionAvail().y - logHeight - ImGui::GetFrameHeightWithSpacing());
    ImGui::BeginChild("##parameters", ImVec2(0, parametersHeight));
    for (PreviewParameter& p : parameters) {
        // Hidden only when `visible` is set to false; a parameter that leaves it unset is drawn.
        if (p.description.visible == std::optional<bool>(false)) continue;
        DrawParameter(channel, p);
    }
    ImGui::EndChild();
    ImGui::Separator();
    ImGui::TextDisabled("Log  (OpenGL: %s)", info.renderer.c_str());
    ImGui::BeginChild("##log", ImVec2(0, 0), true, ImGuiWindowFlags_HorizontalScrollbar);
    // The log follows new lines only while it is scrolled to its end, so someone reading further
    // up is not pulled away.
    const bool atEnd = ImGui::GetScrollY() >= ImGui::GetScrollMaxY();
    // Drawn unformatted, as a line may contain percent signs.
    for (const std::string& line : log) ImGui::TextUnformatted(line.c_str());
    if (atEnd) ImGui::SetScrollHereY(1.0f);
    ImGui::EndChild();
    ImGui::End();
}

// Shows the whole message, while the status line has room only for its first line. The button to
// end the process appears only while it is reported as hung.
void PreviewWindow::State::DrawTrouble(PreviewChannel& channel) {
    bool hung = false;
    const std::string trouble = channel.Trouble(hung);
    if (trouble.empty()) return;
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.45f, 0.4f, 1.0f));
    ImGui::TextWrapped("%s", trouble.c_str());
    ImGui::PopStyleColor();
    if (hung && ImGui::Button("End the plug-in")) Send(channel, PreviewRequest::Kind::kEnd);
}

void PreviewWindow::State::DrawStatus(PreviewChannel& channel, int width, int height) {
    const PreviewStatus status = channel.Status();
    bool hung = false;
    std::string trouble = channel.Trouble(hung);
    // Without a line break find returns npos, and substr then keeps the whole text.
    trouble = trouble.substr(0, trouble.find('\n'));
    // Software renderers' timer queries are far off: no GPU figure then.
    std::string gpu = status.gpuMilliseconds ? "" : "GPU n/a";
    if (status.gpuMilliseconds) {
        char text[32];
        std::snprintf(text, sizeof text, "GPU %.1f ms", *status.gpuMilliseconds);
        gpu = text;
    }
    char line[512];
    // snprintf cuts a line that is too long for the buffer and still ends it with a null.
    std::snprintf(line, sizeof line,
                  "frame %lld%s  CPU %.1f ms  %s  %.1f fps  panel %.0f fps  refusals %lld  "
                  "GL errors %lld%s%s",
                  static_cast<long long>(std::max<int64_t>(0, status.frame)),
                  status.paused ? " (paused)" : "", status.cpuMilliseconds, gpu.c_str(),
                  status.framesPerSecond, drawsPerSecond, static_cast<long long>(status.refusals),
                  static_cast<long long>(status.glErrors), status.lastGlError.empty() ? "" : " last ",
                  status.lastGlError.c_str());
    const std::string text = trouble.empty() ? std::string(line) : trouble + "  " + line;
    // As many lines as the width needs, none cut off.
    const ImGuiStyle& style = ImGui::GetStyle();
    // Must equal the width the text is wrapped to when drawn below, or the measured line count
    // would be wrong.
    const float wrap = float(width - kPanelWidth) - 2.0f * style.WindowPadding.x;
    const float textHeight = ImGui::CalcTextSize(text.c_str(), nullptr, false, wrap).y;
    const int lines = std::max(1, int(std::lround(textHeight / ImGui::GetTextLineHeight())));
    // Three lines at a spacing of 17 give 24 + 2 * 17 = 58. DrawView makes room for the new height
    // on the next draw.
    statusHeight = kStatusHeight + (lines - 1) * int(std::ceil(ImGui::GetTextLineHeightWithSpacing()));
    ImGui::SetNextWindowPos(ImVec2(float(kPanelWidth), float(height - statusHeight)));
    ImGui::SetNextWindowSize(ImVec2(float(width - kPanelWidth), float(statusHeight)));
    ImGui::Begin("##status", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoInputs);
    // Position 0 wraps at the window's content edge, the width measured above.
    ImGui::PushTextWrapPos(0.0f);
    if (!trouble.empty()) ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.45f, 0.4f, 1.0f));
    ImGui::TextUnformatted(text.c_str());
    // Tests the same condition as the push, because ImGui needs each push matched by a pop.
    if (!trouble.empty()) ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
    ImGui::End();
}

}  // namespace fxrun
