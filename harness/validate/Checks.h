// What every validation case checks the same way: GL errors left in the
// host's queue, GL state a call changed, pictures that are not valid
// premultiplied colour, and pictures that differ. Each check adds plain
// sentences to a Problems list; a case passes when the list stays empty.
//
// Whose fault a problem is decides how hard it counts. A plug-in that
// breaks the FFGL contract under a host that keeps it fails at every level;
// one that does not survive a host breaking the contract itself (hostile
// GL state, misuse of the entry point, values outside the declared range)
// has a robustness problem, a warning at the low levels.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "harness/checks/GLStateSnapshot.h"

namespace validate {

// kCase: as the case says (its cases are contract or robustness ones);
// the other two override the case for one problem. kCosmetic: worth a
// warning, never a failure (fails only with --strict), for what a host
// copes with but shows badly; only a case's whole result carries it.
enum class Blame { kCase, kContract, kRobustness, kCosmetic };

// What a problem is about, so a case can leave out what a baseline run
// already reported once.
enum class Kind { kOther, kColour, kGLError, kState, kObjects };

class Problems {
public:
    void Add(const std::string& problem, Blame blame = Blame::kCase, Kind kind = Kind::kOther) {
        items_.push_back({problem, blame, kind, {Finding(problem)}});
    }
    // A problem whose findings are given: each names one fault (what state
    // or value is wrong, and where) without the call, frame or picture it
    // was seen in, so the same fault in another call or case is the same
    // finding and two faults are never one. Taken as written, numbers too.
    void Add(const std::string& problem, const std::string& finding, Blame blame, Kind kind) {
        items_.push_back({problem, blame, kind, {finding}});
    }
    void Add(const std::string& problem, std::vector<std::string> findings, Blame blame, Kind kind) {
        items_.push_back({problem, blame, kind, std::move(findings)});
    }
    void Add(const std::string& problem, Kind kind) { Add(problem, Blame::kCase, kind); }
    bool Empty() const { return items_.empty(); }
    void Append(const Problems& other) {
        items_.insert(items_.end(), other.items_.begin(), other.items_.end());
        if (advice_.empty()) advice_ = other.advice_;
    }
    // What to do about a problem whose cause the case's own advice does
    // not name (an instance refused with the plug-in's reason in its log);
    // the first one set stays.
    void Advise(const std::string& advice) {
        if (advice_.empty()) advice_ = advice;
    }
    const std::string& Advice() const { return advice_; }
    bool Has(Kind kind) const;
    // Drops every problem of `kind`; true when there was one.
    bool Drop(Kind kind);
    // The heaviest blame among the problems: kContract over kCase over
    // kRobustness.
    Blame Heaviest() const;
    // Every problem, joined with "; ": the report holds the whole detail,
    // and the terminal cuts it to its width.
    std::string Text() const;
    // What each problem found, once each, in order, so that one fault
    // shown by many cases is recognised as one.
    std::vector<std::string> Findings() const;
    // A problem's text with its numbers left out (frame numbers, object
    // names, counts).
    static std::string Finding(const std::string& text);

private:
    struct Item {
        std::string text;
        Blame blame;
        Kind kind;
        std::vector<std::string> findings;
    };
    std::vector<Item> items_;
    std::string advice_;
};

// Names what the running case does next ("frame 2", "instantiate with no
// context current"): a crash or a hang in it is reported with this step
// and the code of the last call into the plug-in. `failsFrom`, when not 0,
// is the level from which a crash in this step fails, for a step that
// misuses the plug-in in a case that otherwise keeps the contract.
void Step(const std::string& what, int failsFrom = 0);
// How long a frame of the plug-in took: the time a case may go without
// progress grows with the slowest frame seen.
void NoteFrameSeconds(double seconds);

// What the process prints to its standard output and error while one of
// these lives (a plug-in's shader log, say), to quote it. Take() passes it
// on to the standard error, and a crash meanwhile does too, so nothing the
// plug-in printed is lost. One at a time: while another lives, this one
// takes nothing.
class PrintedOutput {
public:
    PrintedOutput();
    ~PrintedOutput();
    PrintedOutput(const PrintedOutput&) = delete;
    PrintedOutput& operator=(const PrintedOutput&) = delete;
    std::string Take();

private:
    bool active_ = false;
};

// Empties the error queue; the first error's name, or empty when there was none.
std::string TakeGLError();

// Runs a call that the host makes into the plug-in and checks that it left
// no GL error and that the state is `expected` afterwards. Problems name the
// call with `what`. `hostError` is an error the host itself left pending
// before the call: the plug-in may leave it there.
void CheckCall(Problems& problems, const std::string& what, const std::function<void()>& call);
void CheckCall(Problems& problems, const std::string& what,
               const hostchecks::GLStateSnapshot& expected, const std::function<void()>& call,
               unsigned hostError = 0);

// An RGBA float picture, rows bottom-up, as read from a host framebuffer.
struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<float> rgba;
    const float* At(uint32_t x, uint32_t y) const { return &rgba[(size_t(y) * width + x) * 4]; }
};

// Valid premultiplied colour: every value finite, 0 <= a <= 1 and
// 0 <= r, g, b <= a, to within the rounding of a half float.
void CheckPremultiplied(Problems& problems, const std::string& what, const Picture& picture);

struct ImageDifference {
    float largest = 0.0f;  // in 0..1 units; NaN on either side counts as 1
    size_t pixels = 0;     // pixels with any channel off by more than the tolerance
    uint32_t x = 0, y = 0; // where the largest difference is
};
// Pictures of the same size.
ImageDifference Compare(const Picture& a, const Picture& b, float tolerance);
// "max 70/255 at 63,35, 124 pixels" for messages.
std::string Describe(const ImageDifference& d);

// Eight-bit pictures compare to within one step of rounding.
constexpr float kEightBitTolerance = 1.0f / 255.0f + 1e-6f;

}  // namespace validate
