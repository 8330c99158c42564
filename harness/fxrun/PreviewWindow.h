// The preview's window: the plug-in's newest frame letterboxed over a
// checkerboard, a parameter panel, a status line and a log pane, drawn with
// GLFW and Dear ImGui in a context of the window's own. The plug-in never
// runs in that context: it has render's headless context in a process of
// its own, so nothing the window draws can change what the plug-in finds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "harness/fxrun/PreviewChannel.h"

struct GLFWwindow;

namespace fxrun {

struct PreviewWindowInfo {
    std::string pluginName;
    std::string inputLabel;  // "the demo clip", a path, a camera; empty for a source
    uint32_t width = 0;      // the plug-in's output
    uint32_t height = 0;
    std::string rate;        // "30 fps"
    std::string renderer;    // the plug-in context's GL_RENDERER
    std::string screenshot;  // where S writes; empty: numbered files here
    bool overwrite = false;  // S may replace a file the preview did not write
    // "<plug-in> on <input>", or the plug-in alone for a source.
    std::string Title() const {
        return inputLabel.empty() ? pluginName : pluginName + " on " + inputLabel;
    }
};

class PreviewWindow {
public:
    // Connects to the X server. Throws CommandError(kExitFailure) with one
    // line when there is none.
    static void ConnectDisplay();
    // Ends what ConnectDisplay started; after the window is gone.
    static void Disconnect();

    // Throws CommandError(kExitFailure) when the window or its context
    // cannot be made.
    explicit PreviewWindow(const PreviewWindowInfo& info);
    ~PreviewWindow();
    PreviewWindow(const PreviewWindow&) = delete;
    PreviewWindow& operator=(const PreviewWindow&) = delete;

    // Shows frames and the panel until the plug-in thread has finished
    // (after Esc, the close button, --frames or an error).
    void Run(PreviewChannel& channel);

private:
    // The window's context current, GL loaded, its program, quad and frame
    // texture. Throws CommandError.
    void MakeDrawingObjects();

    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace fxrun
