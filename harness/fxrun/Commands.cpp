/*
 * Builds the table of sub-commands, where a row ties a name and its help text to the function that
 * runs it, so a caller can print help and start a command from the same entry. Nearly all of the
 * help is fixed text laid out by hand. The exception is the list of groups in the validate row,
 * which is generated from the validator's own group table when the command table is first built,
 * so that list follows the validator without an edit here. The table is built once, on the first
 * call, and handed out read-only after that.
 */
#include "harness/fxrun/Command.h"

#include <sstream>

#include "harness/validate/Groups.h"

namespace fxrun {

namespace {

// Longest line the generated group list aims for, counted in bytes, without the newline. It steers
// only the wrapping in ValidateGroups; the help written out in the table below has its line breaks
// typed in, so changing this value does not reflow that text.
constexpr size_t kHelpWidth = 80;

// The validator's groups as its help lists them: name, then the summary
// wrapped under itself, with the level a group runs from when it is not 1.
std::string ValidateGroups() {
    // Column where summaries start, and the left margin of their continuation lines. With a width
    // of 80 this leaves 64 characters per line for the summary. Two of the 16 go to the leading
    // spaces, so a name of up to 13 characters still has a gap before its summary.
    constexpr size_t kIndent = 16;
    std::string text;
    // Groups appear in the order AllGroups gives them, each starting on a line of its own. With no
    // groups the result is an empty string.
    for (const validate::Group& group : validate::AllGroups()) {
        std::string line = "  " + std::string(group.name);
        // Brings the name column to exactly kIndent characters: a five-letter name makes 7 with
        // its two leading spaces and gets 9 more. resize also shortens, so a name over 14
        // characters would lose its end here. The wrapping below relies on this exact length,
        // because column starts at kIndent without measuring the line.
        line.resize(kIndent, ' ');
        // The level note is joined to the summary before splitting, so it wraps like any other
        // words and may itself break across two lines. A group with runsFrom 3 ends in "(from
        // level 3)", one with runsFrom 1 gets no note. The parentheses around the conditional are
        // needed because + binds tighter than ?:.
        std::istringstream words(std::string(group.summary) +
                                 (group.runsFrom > 1 ? " (from level " + std::to_string(group.runsFrom) + ")" : ""));
        size_t column = kIndent;
        // Extraction with >> splits at whitespace, so repeated spaces or line breaks inside a
        // summary collapse into single spaces. An empty summary without a level note skips the
        // loop and leaves just the padded name.
        for (std::string word; words >> word;) {
            // The 1 is the space that would go before the word. At column 74 a five-letter word
            // gives 74 + 1 + 5 = 80 and stays, while a six-letter word gives 81 and moves to the
            // next line. The first test keeps a word on a line that has no summary text yet:
            // without it, a word longer than 64 characters would first push out a line with
            // nothing but the name or the margin. Such a word is not split and runs past the
            // width.
            if (column > kIndent && column + 1 + word.size() > kHelpWidth) {
                text += line + "\n";
                line = std::string(kIndent, ' ');
                // Marks the new line as having no words yet, so the word about to be added gets no
                // space before it and lines up with the summary text above.
                column = kIndent;
            }
            if (column > kIndent) line += " ";
            line += word;
            // Measured from the line itself, so the separating space is included. From here on
            // column is greater than kIndent, which is how the next pass knows that it needs a
            // space and may wrap.
            column = line.size();
        }
        // The loop writes a line out only when another word does not fit, so the last line of each
        // group, often its only one, is still pending here. Every group therefore ends with a
        // newline, and the extra "\n" that the validate row appends after the list becomes a blank
        // line.
        text += line + "\n";
    }
    return text;
}

}  // namespace

// Rows keep the order in which they are written here. Each is filled by position, so its values
// must follow the member order of Command: name, arguments, summary, details, run.
const std::vector<Command>& Commands() {
    // A local static is initialised the first time control reaches it, and the language makes that
    // safe when several threads arrive together. ValidateGroups therefore runs once, and its text
    // is kept in the validate row; that is why details is a std::string while the other texts are
    // plain literals. In that row adjacent literals are joined before + applies, so the sum has
    // just three parts: the text before the list, the list, and the text after it. Without
    // FXRUN_PREVIEW both the preview row and its reference to RunPreview drop out, so this table
    // does not need that function at link time.
    static const std::vector<Command> commands = {
        {"info", "[--json] <plugin>", "Print a plug-in's identity and parameter table.",
         "Loads the plug-in, initialises it (code 34) and asks what a host asks\n"
         "before it makes an instance: the info records, capabilities and, per\n"
         "parameter, name, display name, type, default, range and options.\n"
         "Answers that are missing or out of protocol are listed as warnings.\n"
         "--json prints the identity and parameters as JSON for scripts.\n"
         "A Windows DLL is read without running it: its format, whether it exports\n"
         "plugMain, and its version resource.",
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
         "  --sheet-frames N       frames on the sheet (default 12), per row with --sweep\n"
         "  --sweep NAME=V1,V2,... the clip once per value into one contact sheet, a\n"
         "                         labelled row per value (--sweep Material=Fragment,\n"
         "                         Solid,...); other --set values apply to every row\n"
         "  --sheet-area X,Y,W,H   with --sweep: the part of each frame the sheet shows,\n"
         "                         in output pixels from the top-left corner\n"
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
#ifdef FXRUN_PREVIEW
        {"preview", "[input] [options]",
         "Show a plug-in live in a window, with a parameter panel; reloads on rebuild.",
         "Input (optional): as for render (the demo clip, a video or image sequence,\n"
         "played in a loop, a PNG still), or a camera: /dev/video0 (read by ffmpeg).\n"
         "Source plug-ins need none. Frames come from the same host code and clock as\n"
         "fxrun render: frame i is at start + i/fps, and the screenshot of frame N is\n"
         "render's frame N.\n"
         "\n"
         "  --plugin PATH          the FFGL 2 plug-in (default: Ghostweave of this build);\n"
         "                         watched: a new build is loaded when the file changes,\n"
         "                         with the parameter values carried over by name, and a\n"
         "                         build that fails to load leaves the old one running\n"
         "  --set NAME=VALUE       a starting value, as for render; repeatable\n"
         "  --bpm BPM              tempo sent as beat info (default 120)\n"
         "  --size WxH             output size (default: the input's)\n"
         "  --fps RATE             frame rate (default: the input's; 30 for stills)\n"
         "  --start S              start S seconds into the input\n"
         "  --record FILE          also write every frame shown, as render -o writes\n"
         "                         (a video, a PNG pattern or a folder/)\n"
         "  --background COLOUR    behind frames in a recording without alpha\n"
         "  --frames N             show N frames as fast as they come, then quit\n"
         "  --screenshot FILE.png  with --frames: the last frame; without: where S saves\n"
         "  --overwrite            replace an existing recording or screenshot\n"
         "  --quiet                no start-up line\n"
         "\n"
         "Keys: space pause, right arrow one frame, S screenshot (the plug-in's output\n"
         "at its own size, as a PNG; never over a file the preview did not write\n"
         "without --overwrite), R reload now, Esc quit.\n"
         "\n"
         "The plug-in runs in a process of its own: one that crashes leaves the window,\n"
         "the panel and the last picture, and the panel names the call and the signal;\n"
         "one that hangs is \"not responding for N s\", with a button that ends it. R or\n"
         "the next build starts it again with the panel's values. Esc and SIGTERM\n"
         "always quit, and no plug-in process outlives the preview.\n"
         "\n"
         "The panel has every parameter (sliders in their ranges, option lists, switches,\n"
         "text fields, reset per parameter and for all), tempo with a tap button, pause,\n"
         "step and play speed; the status line shows the frame, its CPU wall time (and\n"
         "GPU time where timer queries can be believed), frames per second, refused\n"
         "calls and GL errors the plug-in left behind; the log pane shows what the\n"
         "plug-in printed or logged. Needs an X display (DISPLAY); without one it says so\n"
         "and exits with 1. Exit codes otherwise as for render.",
         &RunPreview},
#endif
        {"validate", "<plugin> [--level 1..5] [--only GROUPS] [--report F.json] [--junit F.xml] [--strict] [--hang-seconds N] | --list-groups",
         "Check a plug-in against everything a host may do to it; exit 0 when it passes.",
         "Drives the plug-in through its entry point in groups of cases, each group in\n"
         "child processes of its own, so a crash fails the case it happened in and the\n"
         "next case goes on in a new process. Each group prints a row per case and a\n"
         "summary.\n"
         "\n"
         "Groups (--only takes one or a comma-separated list; --list-groups lists them\n"
         "for scripts, a line each: name, the level it runs from, summary):\n" +
             ValidateGroups() +
             "\n"
         "Verdicts: pass; FAIL (failure); warn (warning); info (information: not\n"
         "measured or not compared). Breaking the FFGL contract fails at every level;\n"
         "not surviving a host that breaks it (hostile GL state, misuse of the entry\n"
         "point, values outside the declared range) is a warning at levels 1-2 and a\n"
         "failure from level 3. Each row says the level that makes it a failure.\n"
         "\n"
         "Levels: 1 is the quick check for every CI run (a few cycles, the core values\n"
         "and sizes); 3 the default; 5 the strictest (100 life cycles, 20 reloads, HD\n"
         "and full-limit sizes, refusals must reach the host's log callback).\n"
         "Level 1 takes about a minute even for a plug-in that needs a second a frame\n"
         "(level 2 about five): a slower plug-in's cases render fewer frames, and those\n"
         "that do not fit are left out, each said in an info row. From level 3 every\n"
         "case runs in full.\n"
         "\n"
         "  --report FILE.json     every case with group, result, class, level, message\n"
         "                         and time, the plug-in's identity and the summary\n"
         "  --junit FILE.xml       the same as JUnit XML for CI systems\n"
         "  --strict               warnings fail too\n"
         "  --hang-seconds N       a case that begins no new call into the plug-in for N\n"
         "                         seconds is hung (60; ten of its slowest frames, when\n"
         "                         that is longer)\n"
         "  --wine                 on Linux, for a Windows DLL: run it, with the Windows\n"
         "                         build of fxrun (fxrun.exe) under Wine on a virtual\n"
         "                         display (needs wine64 and xvfb)\n"
         "  --wine-fxrun FILE      that fxrun.exe (default: the one beside fxrun)\n"
         "\n"
         "On Linux a Windows DLL is read without running it: 64-bit x86-64, plugMain\n"
         "exported, and every imported DLL that a stock Windows lacks named as the\n"
         "reason hosts skip the plug-in. With --wine a DLL that passes those checks is\n"
         "then validated by running it, with the same groups, rows and reports as a\n"
         "plug-in of this system; Wine's OpenGL is Mesa's, not a Windows GPU driver's.\n"
         "Wine keeps its prefix in ~/.cache/ghostweave-fxrun (made once, about ten\n"
         "seconds).\n"
         "\n"
         "Exit codes: 0 nothing failed (warnings allowed unless --strict), 11 a case\n"
         "failed, 2 bad command line, 3 no such file, 4 not loadable, 5 no plugMain.\n"
         "\n"
         "Comparisons between runs need a plug-in whose pictures follow from host time\n"
         "(they are skipped, and said so, when they do not); FX_DEMO_CLOCK=1 is set for\n"
         "plug-ins that read it. Set MESA_SHADER_CACHE_DIR so the child processes share\n"
         "compiled shaders.",
         &RunValidate},
    };
    // Returned by reference to the static table, so callers may keep pointers to rows or to their
    // strings until static objects are destroyed at exit.
    return commands;
}

}  // namespace fxrun
