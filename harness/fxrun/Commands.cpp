#include "harness/fxrun/Command.h"

namespace fxrun {

const std::vector<Command>& Commands() {
    static const std::vector<Command> commands = {
        {"info", "<plugin>", "Print a plug-in's identity and parameter table.",
         "Loads the plug-in, initialises it (code 34) and asks what a host asks\n"
         "before it makes an instance: the info records, capabilities and, per\n"
         "parameter, name, display name, type, default, range and options.\n"
         "Answers that are missing or out of protocol are listed as warnings.",
         &RunInfo},
        {"render", "[input] -o <output> [options]",
         "Render a clip through a plug-in into a video, PNGs or a contact sheet.",
         "Input (optional): a video file, an image sequence (frames/%04d.png), a folder\n"
         "of PNGs, or a PNG still. Without one, a built-in demo clip is used: a walking\n"
         "figure over transparency, 4 s at 30 fps, 640x360.\n"
         "\n"
         "Outputs:\n"
         "  -o, --output PATH      .mov (ProRes 4444, alpha), .webm (VP9, alpha),\n"
         "                         .mkv (lossless FFV1, alpha), .mp4/.m4v (H.264, over\n"
         "                         --background); a PNG pattern frames/%04d.png or a\n"
         "                         folder ending in / (numbered from 1); or one .png\n"
         "  --contact-sheet PNG    a grid of evenly spaced frames with their times\n"
         "  --sheet-frames N       frames on the sheet (default 12)\n"
         "\n"
         "Plug-in:\n"
         "  --plugin PATH          the FFGL 2 plug-in (default: Ghostweave of this build)\n"
         "  --set NAME=VALUE       a parameter by name or display name; options by label\n"
         "                         or index (--set Material=\"Leaf Paper\"), switches\n"
         "                         on/off; repeatable (see fxrun info <plugin>)\n"
         "  --bpm BPM              tempo sent as beat info (default 120)\n"
         "\n"
         "Timing and size:\n"
         "  --size WxH             output size (default: the input's)\n"
         "  --fps RATE             frame rate, e.g. 25, 29.97, 30000/1001 (default: the\n"
         "                         input's; 30 for stills and sequences)\n"
         "  --start S              start S seconds into the input\n"
         "  --duration S | --frames N\n"
         "                         length (default: to the end; 1 frame for a still)\n"
         "\n"
         "Other:\n"
         "  --background COLOUR    #rrggbb, r,g,b, black, white or gray (default black);\n"
         "                         behind frames where the output keeps no alpha\n"
         "  --overwrite            replace existing outputs\n"
         "  --progress             progress on stderr even when it is not a terminal\n"
         "  --quiet                no progress, no summary\n"
         "\n"
         "The plug-in's clock follows the render (frame i is at start + i/fps), so a\n"
         "render is repeatable. Outputs are written under temporary names and appear\n"
         "only when complete; a failed render leaves nothing behind.",
         &RunRender},
        {"validate", "<plugin> [--level 1..5] [--only GROUP[,GROUP...]]",
         "Check a plug-in against everything a host may do to it; exit 0 when it passes.",
         "Drives the plug-in through its entry point in groups of cases, each group in\n"
         "child processes of its own, so a crash fails the case it happened in and the\n"
         "next case goes on in a new process. Each group prints a row per case and a\n"
         "summary; the exit code is 0 when no case failed, 11 when one did.\n"
         "\n"
         "Groups (--only takes one or a comma-separated list):\n"
         "  identity      info records, capabilities and the parameter description\n"
         "  entry-points  misuse: order, null, stale and foreign handles, unknown codes,\n"
         "                indices and option values past the end, null structs, input\n"
         "                records that lie\n"
         "  parameters    every parameter at NaN, +-inf, denormal, -1, 2, +-1e30 and the\n"
         "                ends of its range: valid premultiplied output, no GL error\n"
         "  lifecycle     instances made, resized and removed: GL objects counted before\n"
         "                and after, resident memory after warm-up\n"
         "  instances     two instances in one context and in two: equal to a solo run\n"
         "  reload        the library unloaded and loaded again; probed with no context\n"
         "  host-state    blending, scissor, colour mask, culling, line mode, rasterizer\n"
         "                discard, logic op, samplers, unpack buffer, host textures, and\n"
         "                all at once: picture and state afterwards as the contract says\n"
         "  sizes         1x1 to beyond the context's limits, thin strips, a viewport\n"
         "                inside a larger framebuffer, inputs with padding\n"
         "  clocks        host time still, backwards, jumping, huge, NaN; odd beat info\n"
         "\n"
         "Levels: 1 is the quick check for every CI run (a few cycles, the core values\n"
         "and sizes); 3 the default; 5 the strictest (100 life cycles, 20 reloads, HD\n"
         "and full-limit sizes, refusals must reach the host's log callback).\n"
         "\n"
         "Comparisons between runs need a plug-in whose pictures follow from host time;\n"
         "FX_DEMO_CLOCK=1 is set for plug-ins that read it. Set MESA_SHADER_CACHE_DIR so\n"
         "the child processes share compiled shaders.",
         &RunValidate},
    };
    return commands;
}

}  // namespace fxrun
