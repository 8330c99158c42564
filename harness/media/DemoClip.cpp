#include "harness/media/DemoClip.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace media {

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Vec {
    double x, y;
};
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
Vec operator*(Vec a, double s) { return {a.x * s, a.y * s}; }
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }

// A limb hanging at `angle` radians from straight down, positive towards
// the walking direction (+x); y grows downwards as in the image.
Vec Hang(Vec from, double length, double angle) {
    return from + Vec{std::sin(angle), std::cos(angle)} * length;
}

// Body parts are capsules: a segment with a radius (a circle when both
// ends coincide). Units are frame heights until drawing.
struct Part {
    Vec a, b;
    double radius;
    double r, g, b_;  // straight colour, 0..1
};

double SmoothStep(double e0, double e1, double x) {
    const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

double CapsuleDistance(Vec p, const Part& part) {
    const Vec ab = part.b - part.a;
    const double len2 = Dot(ab, ab);
    const double t = len2 > 0 ? std::clamp(Dot(p - part.a, ab) / len2, 0.0, 1.0) : 0.0;
    const Vec d = p - (part.a + ab * t);
    return std::sqrt(Dot(d, d)) - part.radius;
}

// The pose at a time, painter's order: far limbs first, near ones last.
std::vector<Part> Pose(double seconds, double aspect) {
    const double t = std::fmod(std::fmod(seconds, kDemoClipSeconds) + kDemoClipSeconds,
                               kDemoClipSeconds);
    const double u = t / kDemoClipSeconds;  // 0..1 across the frame
    // In the picture from the first frame to the last, so even a render of
    // a few frames shows the whole figure.
    const double x = 0.2 + u * (aspect - 0.45);
    const double stride = 2.0 * kPi * 1.1 * t;  // 1.1 strides a second
    // The wave: arms go up around the middle of the walk and come down.
    const double wave = SmoothStep(0.35, 0.48, u) * (1.0 - SmoothStep(0.62, 0.75, u));

    const double bob = 0.012 * std::fabs(std::cos(stride));
    const Vec hip{x, 0.52 + bob};
    const Vec neck{x + 0.015, 0.245 + bob};
    const Vec shoulder{x + 0.01, 0.275 + bob};
    const Vec head{x + 0.025, 0.165 + bob};

    const double skin[3] = {0.87, 0.68, 0.55};
    const double shirt[3] = {0.22, 0.47, 0.78};
    const double trousers[3] = {0.20, 0.21, 0.32};
    const auto shade = [](const double c[3], double f) {
        return std::vector<double>{c[0] * f, c[1] * f, c[2] * f};
    };

    std::vector<Part> parts;
    const auto add = [&](Vec a, Vec b, double radius, const std::vector<double>& c) {
        parts.push_back({a, b, radius, c[0], c[1], c[2]});
    };
    const auto leg = [&](double phase, double tone) {
        const double thigh = 0.42 * std::sin(phase);
        // The knee bends while the leg swings forward, straight on the ground.
        const double knee = thigh - 0.55 * std::max(0.0, std::sin(phase + 0.9));
        const Vec kneePoint = Hang(hip, 0.2, thigh);
        const Vec ankle = Hang(kneePoint, 0.2, knee);
        add(hip, kneePoint, 0.036, shade(trousers, tone));
        add(kneePoint, ankle, 0.03, shade(trousers, tone));
        add(ankle, ankle + Vec{0.045, 0.005}, 0.018, shade(trousers, tone * 0.6));
    };
    const auto arm = [&](double phase, double raised, double tone) {
        const double swing = -0.38 * std::sin(phase);
        const double wag = 0.45 * std::sin(2.0 * kPi * 3.0 * t);
        const double upper = swing + wave * (raised - swing);
        const double fore = upper + 0.25 + wave * (wag - 0.25);
        const Vec elbow = Hang(shoulder, 0.15, upper);
        const Vec hand = Hang(elbow, 0.14, fore);
        add(shoulder, elbow, 0.028, shade(shirt, tone));
        add(elbow, hand, 0.024, shade(skin, tone));
        add(hand, hand, 0.03, shade(skin, tone));
    };

    leg(stride + kPi, 0.7);
    arm(stride, -2.5, 0.7);
    add(hip, neck, 0.075, shade(shirt, 1.0));
    add(neck, head, 0.03, shade(skin, 0.9));
    add(head, head, 0.07, shade(skin, 1.0));
    leg(stride, 1.0);
    arm(stride + kPi, 2.5, 1.0);
    return parts;
}

}  // namespace

void RenderDemoFrame(double seconds, Image& frame) {
    std::fill(frame.pixels.begin(), frame.pixels.end(), 0);
    if (frame.width == 0 || frame.height == 0) return;
    const double scale = frame.height;  // pixels per unit
    const std::vector<Part> parts = Pose(seconds, double(frame.width) / frame.height);
    // Soft edges a few pixels wide, wider on big frames, so the matte looks
    // like a keyed person rather than a cut-out.
    const double feather = std::max(1.5, 0.006 * scale) / scale;

    double left = 1e9, right = -1e9, top = 1e9, bottom = -1e9;
    for (const Part& p : parts) {
        const double reach = p.radius + feather;
        left = std::min({left, p.a.x - reach, p.b.x - reach});
        right = std::max({right, p.a.x + reach, p.b.x + reach});
        top = std::min({top, p.a.y - reach, p.b.y - reach});
        bottom = std::max({bottom, p.a.y + reach, p.b.y + reach});
    }
    const auto pixel = [&](double v, uint32_t limit) {
        return static_cast<uint32_t>(std::clamp(v * scale, 0.0, double(limit)));
    };
    const uint32_t x0 = pixel(left, frame.width), x1 = pixel(right + 1.0 / scale, frame.width);
    const uint32_t y0 = pixel(top, frame.height), y1 = pixel(bottom + 1.0 / scale, frame.height);

    for (uint32_t py = y0; py < y1; ++py) {
        for (uint32_t px = x0; px < x1; ++px) {
            const Vec p{(px + 0.5) / scale, (py + 0.5) / scale};
            // Premultiplied "over", front to back in painter's order.
            double r = 0, g = 0, b = 0, a = 0;
            for (const Part& part : parts) {
                const double d = CapsuleDistance(p, part);
                if (d >= feather) continue;
                const double coverage = 1.0 - SmoothStep(-feather, feather, d);
                // Brighter along the middle than at the rim, so limbs read as round.
                const double light = 0.8 + 0.2 * std::clamp(-d / part.radius, 0.0, 1.0);
                r = part.r * light * coverage + r * (1.0 - coverage);
                g = part.g * light * coverage + g * (1.0 - coverage);
                b = part.b_ * light * coverage + b * (1.0 - coverage);
                a = coverage + a * (1.0 - coverage);
            }
            if (a <= 0.0) continue;
            uint8_t* out = frame.Pixel(px, py);
            const auto byte = [](double v) {
                return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
            };
            out[0] = byte(r / a);
            out[1] = byte(g / a);
            out[2] = byte(b / a);
            out[3] = byte(a);
        }
    }
}

}  // namespace media
