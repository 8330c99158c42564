// The two things fxframes does. Each returns the process exit code: 0 done
// (or pictures within tolerance), 1 failed (or pictures differ), and prints
// what it did or why not.
#pragma once

#include <string>

namespace fxframes {

// Renders the fixture through the plug-in at `pluginPath` into
// `outputFolder`/frame-NN.png (the folder must exist). With
// `minimumSeconds`, the scene goes on (unsaved, the host's clock running on)
// until that much wall-clock time has passed, so that diagnostics with a
// period of their own get to write.
int RenderFrames(const std::string& pluginPath, const std::string& outputFolder,
                 double minimumSeconds = 0.0);

// Compares every frame-NN.png of `expectedFolder` with the one of the same
// name in `actualFolder`. For each frame that is out of tolerance, writes
// frame-NN.actual.png and frame-NN.diff.png next to the expected one.
int CompareFrames(const std::string& expectedFolder, const std::string& actualFolder);

}  // namespace fxframes
