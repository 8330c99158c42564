#include "harness/validate/Checks.h"

#include <GL/glew.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>

#include "harness/GLState.h"
#include "harness/media/ImageComparison.h"

namespace validate {

namespace {

// A half float's step just below 1: what a plug-in rendering through
// RGBA16F targets may be off by without being wrong.
constexpr float kPremultipliedSlack = 1.0f / 1024.0f;

// "2D texture on unit 0: 0 -> 7" as a finding: the item with its place
// (the unit) as it is, the values without object names, which differ from
// one instance to the next.
std::string StateFinding(const std::string& change) {
    const size_t colon = change.find(": ");
    if (colon == std::string::npos) return Problems::Finding(change);
    return change.substr(0, colon + 2) + Problems::Finding(change.substr(colon + 2));
}

// What is wrong with a pixel that is not valid premultiplied colour, in
// words that do not depend on the sample: one finding per way of being
// wrong, not per pixel value.
const char* Invalidity(const float* p) {
    for (int c = 0; c < 4; ++c) {
        if (!std::isfinite(p[c])) return "values not finite";
    }
    if (p[3] < 0.0f || p[3] > 1.0f + kPremultipliedSlack) return "alpha outside 0..1";
    for (int c = 0; c < 3; ++c) {
        if (p[c] < -kPremultipliedSlack) return "colour below 0";
    }
    return "colour above alpha";
}

std::string Pixel(const float* p) {
    char text[96];
    std::snprintf(text, sizeof text, "(%.4g, %.4g, %.4g, %.4g)", p[0], p[1], p[2], p[3]);
    return text;
}

}  // namespace

bool Problems::Has(Kind kind) const {
    return std::any_of(items_.begin(), items_.end(), [kind](const Item& i) { return i.kind == kind; });
}

// Returns whether anything was removed. The remaining items keep their order, and with it their
// place in Text.
bool Problems::Drop(Kind kind) {
    const size_t before = items_.size();
    items_.erase(std::remove_if(items_.begin(), items_.end(),
                                [kind](const Item& i) { return i.kind == kind; }),
                 items_.end());
    return items_.size() != before;
}

// Contract outweighs case, and case outweighs robustness. An empty list also gives kRobustness, so
// the result alone does not show that there was a problem.
Blame Problems::Heaviest() const {
    Blame heaviest = Blame::kRobustness;
    for (const Item& item : items_) {
        if (item.blame == Blame::kContract) return Blame::kContract;
        if (item.blame == Blame::kCase) heaviest = Blame::kCase;
    }
    return heaviest;
}

std::string Problems::Text() const {
    std::string text;
    for (size_t i = 0; i < items_.size(); ++i) {
        if (i) text += "; ";
        text += items_[i].text;
    }
    return text;
}

std::vector<std::string> Problems::Findings() const {
    std::vector<std::string> findings;
    for (const Item& item : items_) {
        for (const std::string& finding : item.findings) {
            if (std::find(findings.begin(), findings.end(), finding) == findings.end()) {
                findings.push_back(finding);
            }
        }
    }
    return findings;
}

// Replaces each run of digits with one '#', so that texts differing only in their numbers become
// equal: "texture 12 on unit 3" gives "texture # on unit #", and "0.25" gives "#.#".
std::string Problems::Finding(const std::string& text) {
    std::string finding;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(text[i]));
        if (!digit) {
            finding += text[i];
        } else if (i == 0 || !std::isdigit(static_cast<unsigned char>(text[i - 1]))) {
            finding += '#';
        }
    }
    return finding;
}

// Returns the first error and clears the others, since GL can hold several at once and a leftover
// would be blamed on the next check.
std::string TakeGLError() {
    const GLenum first = glGetError();
    if (first == GL_NO_ERROR) return {};
    // Bounded: a lost context reports an error on every call.
    for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) {
    }
    return harness::GLErrorName(first);
}

void CheckCall(Problems& problems, const std::string& what, const std::function<void()>& call) {
    // The snapshot is an argument, so it is taken before the inner CheckCall runs the call.
    CheckCall(problems, what, hostchecks::Capture(), call);
}

void CheckCall(Problems& problems, const std::string& what,
               const hostchecks::GLStateSnapshot& expected, const std::function<void()>& call,
               unsigned hostError) {
    Step(what);
    call();
    std::string error = TakeGLError();
    if (hostError != 0 && error == harness::GLErrorName(hostError)) error.clear();
    if (!error.empty()) problems.Add(what + " left " + error, "left " + error, Blame::kCase, Kind::kGLError);
    const hostchecks::GLStateSnapshot after = hostchecks::Capture();
    // A unit the plug-in drew with may be left empty, and unit 0 may be
    // left active, as the contract has it; anything else bound there is
    // the plug-in's texture left behind, and on a unit where the host had
    // one of its own it is wrong whatever else the host did.
    hostchecks::GLStateSnapshot allowed = expected;
    for (int unit = 0; unit < allowed.textureUnits; ++unit) {
        if (after.texture2D[unit] == 0) {
            allowed.texture2D[unit] = 0;
        } else if (expected.texture2D[unit] != 0 && after.texture2D[unit] != expected.texture2D[unit]) {
            const std::string onUnit = " on unit " + std::to_string(unit) + " in place of the host's";
            problems.Add(what + " left texture " + std::to_string(after.texture2D[unit]) + onUnit + " " +
                             std::to_string(expected.texture2D[unit]),
                         "left a texture" + onUnit, Blame::kContract, Kind::kState);
            allowed.texture2D[unit] = after.texture2D[unit];
        }
    }
    if (after.activeTexture == GL_TEXTURE0) allowed.activeTexture = GL_TEXTURE0;
    const std::vector<std::string> changes = hostchecks::Differences(allowed, after);
    if (!changes.empty()) {
        // One finding per item of state, wherever it was left: the same
        // blend left off is one fault in every case that shows it, beside
        // whatever else a case's call happened to leave.
        std::string list;
        std::vector<std::string> findings;
        for (const std::string& change : changes) {
            list += (list.empty() ? "" : ", ") + change;
            findings.push_back("changed GL state: " + StateFinding(change));
        }
        problems.Add(what + " changed GL state: " + list, std::move(findings), Blame::kCase, Kind::kState);
    }
}

void CheckPremultiplied(Problems& problems, const std::string& what, const Picture& picture) {
    size_t bad = 0;
    size_t first = 0;
    std::vector<std::string> findings;
    for (size_t i = 0; i + 3 < picture.rgba.size(); i += 4) {
        const float* p = &picture.rgba[i];
        bool ok = std::isfinite(p[3]) && p[3] >= 0.0f && p[3] <= 1.0f + kPremultipliedSlack;
        for (int c = 0; c < 3 && ok; ++c) {
            ok = std::isfinite(p[c]) && p[c] >= -kPremultipliedSlack &&
                 p[c] <= p[3] + kPremultipliedSlack;
        }
        if (!ok) {
            if (bad++ == 0) first = i / 4;
            const std::string finding = std::string("pixels not valid premultiplied colour: ") + Invalidity(p);
            if (std::find(findings.begin(), findings.end(), finding) == findings.end()) findings.push_back(finding);
        }
    }
    if (bad == 0) return;
    const uint32_t x = static_cast<uint32_t>(first % picture.width);
    const uint32_t y = static_cast<uint32_t>(first / picture.width);
    problems.Add(what + ": " + std::to_string(bad) + " pixels not valid premultiplied colour, first " +
                     Pixel(picture.At(x, y)) + " at " + std::to_string(x) + "," + std::to_string(y),
                 std::move(findings), Blame::kCase, Kind::kColour);
}

ImageDifference Compare(const Picture& a, const Picture& b, float tolerance) {
    ImageDifference d;
    // Pictures of different sizes cannot be compared pixel by pixel, so they count as wholly
    // different. For 4x2 against 3x5 that makes 4 * 5 = 20 pixels. The cast comes before the
    // product, so that it is computed as size_t.
    if (a.width != b.width || a.height != b.height) {
        d.largest = 1.0f;
        d.pixels = size_t(std::max(a.width, b.width)) * std::max(a.height, b.height);
        return d;
    }
    // Only the per-pixel bound decides here: no mean tolerance.
    const media::Comparison c = media::CompareImages(
        a.rgba.data(), b.rgba.data(), a.width, a.height,
        media::Tolerance{tolerance, std::numeric_limits<double>::infinity()});
    // A NaN fails every ordered comparison and could slip past a maximum, so one is enough to
    // report the full difference.
    d.largest = c.nanValues > 0 ? 1.0f : static_cast<float>(c.largest);
    d.pixels = c.pixelsOverTolerance;
    d.x = c.x;
    d.y = c.y;
    return d;
}

std::string Describe(const ImageDifference& d) {
    char text[128];
    // The largest difference is shown in 8-bit steps: 0.02 becomes 5/255. One below half a step
    // reads as 0/255 even when pixels are counted as different.
    std::snprintf(text, sizeof text, "%zu pixels differ, most %.0f/255 at %u,%u", d.pixels,
                  std::round(d.largest * 255.0f), d.x, d.y);
    return text;
}

}  // namespace validate
