// The physics step in one draw, its optical flow summed over a gradient
// pre-pass, against the formulation it replaced: two draws (one per
// history) that each difference the signal at every tap of the flow's
// window. Both read the same fields; every texel of both histories must
// agree within half-float precision, the border included.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "GLTestSupport.h"
#include "gpu/ScreenQuad.h"
#include "framework/analysis/Physics.h"
#include "framework/shaders/ShaderTexts.h"
#include "gpu/HostState.h"
#include "gpu/RenderTarget.h"
#include "gpu/ShaderProgram.h"

namespace {

// A mask field as the framework makes it (r crisp mask, g soft, b wide, a
// luma of the premultiplied picture) of a figure with clothes texture,
// sensor noise and a soft edge, centred at `cx`; a second, smaller figure
// stands near the right border so the border's taps see a real signal.
std::vector<float> MaskField(int w, int h, float cx, uint32_t seed) {
    std::vector<float> texels(static_cast<size_t>(w) * h * 4);
    uint32_t state = seed;
    auto noise = [&state] {
        state = state * 1664525u + 1013904223u;
        return (static_cast<float>(state >> 8) / 16777216.0f - 0.5f) * 0.04f;
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float u = (x + 0.5f) / w, v = (y + 0.5f) / h;
            const float aspect = static_cast<float>(w) / h;
            const float d1 = std::hypot((u - cx) * aspect, (v - 0.45f) * 0.7f) - 0.3f;
            const float d2 = std::hypot((u - 0.97f) * aspect, v - 0.6f) - 0.12f;
            const float crisp = std::clamp(0.5f - std::min(d1, d2) / 0.02f, 0.0f, 1.0f);
            const float soft = std::clamp(0.5f - std::min(d1, d2) / 0.06f, 0.0f, 1.0f);
            const float wide = std::clamp(0.5f - std::min(d1, d2) / 0.2f, 0.0f, 1.0f);
            const float cloth = 0.5f + 0.3f * std::sin((u - cx) * 90.0f) * std::cos(v * 70.0f);
            float* t = &texels[(static_cast<size_t>(y) * w + x) * 4];
            t[0] = crisp;
            t[1] = std::clamp(soft + noise(), 0.0f, 1.0f);
            t[2] = wide;
            t[3] = std::clamp(cloth * soft + noise(), 0.0f, 1.0f);
        }
    return texels;
}

GLuint FloatTexture(int w, int h, const std::vector<float>& texels) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, w, h, 0, GL_RGBA, GL_FLOAT, texels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

std::vector<float> Read(const gpu::RenderTarget& target) {
    std::vector<float> texels(static_cast<size_t>(target.Width()) * target.Height() * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target.Framebuffer());
    glReadPixels(0, 0, target.Width(), target.Height(), GL_RGBA, GL_FLOAT, texels.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return texels;
}

void Write(const gpu::RenderTarget& target, const std::vector<float>& texels) {
    glBindTexture(GL_TEXTURE_2D, target.Texture());
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, target.Width(), target.Height(), GL_RGBA, GL_FLOAT,
                    texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
}

float Half(float v) { return static_cast<float>(static_cast<_Float16>(v)); }

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Values of `actual` further from `expected` than half-float precision
// allows: two steps of a half at the larger magnitude, and no less than
// two at 1/8, the scale the histories work at (near zero, where the flow's
// solve is least well conditioned, the sampler's own rounding shows; a
// misplaced tap or a wrong apron is off by orders of magnitude more). NaN
// counts as a mismatch.
struct Mismatch {
    size_t count = 0;
    float worst = 0.0f;
    size_t firstTexel = 0;
    float expected = 0.0f, actual = 0.0f;
};
Mismatch Compare(const std::vector<float>& expected, const std::vector<float>& actual) {
    Mismatch m;
    for (size_t i = 0; i < expected.size(); ++i) {
        const float a = expected[i], b = actual[i];
        m.worst = std::max(m.worst, std::fabs(a - b));
        const float allowed = std::ldexp(std::max({std::fabs(a), std::fabs(b), 1.0f / 8.0f}), -9);
        if (!(std::fabs(a - b) <= allowed) && m.count++ == 0) {
            m.firstTexel = i / 4;
            m.expected = a;
            m.actual = b;
        }
    }
    return m;
}

TEST(PhysicsPass, OneDrawOverTheGradientPrePassEqualsTheFullFlowInTwoDraws) {
    testsupport::Context();
    gpu::ScreenQuad quad;
    ASSERT_TRUE(quad.Initialise());
    const fx::FXConfig config;  // no inertia field
    fx::Physics physics(quad, config);
    ASSERT_TRUE(physics.Compile());
    // A wide grid keeps it quick; the flow is the same at any height.
    const fx::FieldGrid grid{480, 90};
    ASSERT_TRUE(physics.MakeFieldTargets(grid));

    const GLuint before = FloatTexture(grid.width, grid.height, MaskField(grid.width, grid.height, 0.40f, 1));
    const GLuint after = FloatTexture(grid.width, grid.height, MaskField(grid.width, grid.height, 0.43f, 2));
    // Two steps warm the histories up; then the state is set to a body in
    // motion: a velocity, a spring mid-swing and the previous signal.
    physics.Step(before, 0.0, 1.0f);
    physics.Step(before, 1.0 / 30.0, 1.0f);
    std::vector<float> phys = MaskField(grid.width, grid.height, 0.41f, 3);
    std::vector<float> spring = MaskField(grid.width, grid.height, 0.40f, 4);
    for (size_t i = 0; i < phys.size(); i += 4) {
        phys[i] = 0.6f * phys[i + 1] - 0.1f;  // velocity
        phys[i + 1] = 0.2f * phys[i + 3];
        phys[i + 2] = 0.05f * (phys[i + 2] - 0.5f);  // displacement
        phys[i + 3] = -0.03f * phys[i + 3];
        // Spring velocity; b the previous fine signal, a the previous wide mask.
        const float fine = 0.75f * spring[i + 1] + 0.25f * spring[i + 3];
        const float wide = spring[i + 2];
        spring[i] = 0.4f * (spring[i] - 0.5f);
        spring[i + 1] = -0.2f * wide;
        spring[i + 2] = fine;
        spring[i + 3] = wide;
    }
    Write(physics.PhysField(), phys);
    Write(physics.SpringField(), spring);

    const float inertia = 1.5f;
    const float dt = static_cast<float>(2.0 / 30.0 - 1.0 / 30.0);
    gpu::ShaderProgram reference;
    ASSERT_TRUE(reference.Compile("phys_two_draws", kFullscreenVert, ReadFile(PHYS_REFERENCE_SHADER)));
    gpu::RenderTarget expected[2];
    for (int stage = 0; stage < 2; ++stage) {
        ASSERT_TRUE(expected[stage].Create(grid.width, grid.height, GL_RGBA16F));
        reference.Use();
        gpu::BindTextureUnit(0, after);
        gpu::BindTextureUnit(1, physics.PhysField().Texture());
        gpu::BindTextureUnit(2, physics.SpringField().Texture());
        reference.SetInt("fieldTex", 0);
        reference.SetInt("physTex", 1);
        reference.SetInt("physVTex", 2);
        reference.SetVec2("fieldTexel", 1.0f / grid.width, 1.0f / grid.height);
        reference.SetFloat("dt", dt);
        reference.SetFloat("warm", 1.0f);
        reference.SetFloat("inertia", inertia);
        reference.SetFloat("stage", static_cast<float>(stage));
        expected[stage].BindForDrawing();
        quad.Draw();
    }

    EXPECT_EQ(physics.Step(after, 2.0 / 30.0, inertia).dt, dt);
    const struct {
        const char* name;
        const gpu::RenderTarget& expected;
        const gpu::RenderTarget& actual;
    } histories[] = {{"spring", expected[0], physics.SpringField()},
                     {"physics", expected[1], physics.PhysField()}};
    for (const auto& h : histories) {
        const std::vector<float> e = Read(h.expected), a = Read(h.actual);
        const Mismatch m = Compare(e, a);
        EXPECT_EQ(m.count, 0u) << h.name << ": " << m.count << " values of " << e.size() << ", first at texel (" << m.firstTexel % grid.width << ", "
                               << m.firstTexel / grid.width << "): " << m.expected << " expected, "
                               << m.actual << " found; worst difference " << m.worst;
        // Not trivially equal: the step moved something.
        float moved = 0.0f;
        for (float value : a) moved = std::max(moved, std::fabs(value));
        EXPECT_GT(moved, 0.01f) << h.name;
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    for (gpu::RenderTarget& target : expected) target.Release();
    reference.Release();
    physics.Release();
    quad.Release();
    glDeleteTextures(1, &before);
    glDeleteTextures(1, &after);
    glBindVertexArray(0);
    glUseProgram(0);
}

// A body at rest whose look was left displaced: the spring swings back,
// past its rest and back again, as a damped spring of stiffness 101 (about
// 1.6 Hz) at damping ratio 0.35 does. Over a uniform field there is no flow,
// so the spring alone moves the displacement.
TEST(PhysicsPass, ADisplacedSpringRingsAtItsStiffnessAndDamping) {
    testsupport::Context();
    gpu::ScreenQuad quad;
    ASSERT_TRUE(quad.Initialise());
    const fx::FXConfig config;
    fx::Physics physics(quad, config);
    ASSERT_TRUE(physics.Compile());
    const fx::FieldGrid grid{48, 16};
    ASSERT_TRUE(physics.MakeFieldTargets(grid));
    const std::vector<float> uniform = [&] {
        std::vector<float> texels(static_cast<size_t>(grid.width) * grid.height * 4);
        for (size_t i = 0; i < texels.size(); i += 4) {
            texels[i] = 1.0f;
            texels[i + 1] = 0.8f;
            texels[i + 2] = 0.6f;
            texels[i + 3] = 0.4f;
        }
        return texels;
    }();
    const GLuint field = FloatTexture(grid.width, grid.height, uniform);
    double t = 10.0;
    const double step = 1.0 / 60.0;
    // Past the warm-up, then released from a displacement, at rest.
    physics.Step(field, t, 1.0f);
    physics.Step(field, t += step, 1.0f);
    const float release[2] = {0.05f, -0.03f};
    std::vector<float> phys(uniform.size(), 0.0f), spring = uniform;
    for (size_t i = 0; i < phys.size(); i += 4) {
        phys[i + 2] = release[0];
        phys[i + 3] = release[1];
        spring[i] = spring[i + 1] = 0.0f;
    }
    Write(physics.PhysField(), phys);
    Write(physics.SpringField(), spring);

    // The spring, stepped as it is meant to step (semi-implicit
    // Euler: the new velocity moves the displacement), each history held
    // in half floats (rounded as this GPU rounds or not: a few steps of a
    // half apart at most; two percent more stiffness is ten).
    const float stiffness = 101.0f, damping = 2.0f * 0.35f * std::sqrt(101.0f);
    float d[2] = {Half(release[0]), Half(release[1])}, v[2] = {0.0f, 0.0f};
    float worst = 0.0f, overshoot = 0.0f;
    int crossing = 0;
    for (int frame = 1; frame <= 30; ++frame) {
        const float dt = physics.Step(field, t += step, 1.0f).dt;
        const std::vector<float> got = Read(physics.PhysField());
        const float* centre = &got[(static_cast<size_t>(grid.height / 2) * grid.width + grid.width / 2) * 4];
        for (int c = 0; c < 2; ++c) {
            v[c] = Half(v[c] + (-stiffness * d[c] - damping * v[c]) * dt);
            d[c] = Half(d[c] + v[c] * dt);
            worst = std::max(worst, std::fabs(centre[2 + c] - d[c]));
        }
        if (!crossing && centre[2] < 0.0f) crossing = frame;
        overshoot = std::max(overshoot, -centre[2] / release[0]);
    }
    EXPECT_LT(worst, 1.5e-4f) << "largest difference from the intended spring";
    // The continuous spring (damped period 0.667 s) first crosses its rest
    // 0.205 s after the release, 12.3 frames at 60 fps, and swings 31 % of
    // the release past it.
    EXPECT_GE(crossing, 12);
    EXPECT_LE(crossing, 13);
    EXPECT_NEAR(overshoot, 0.31f, 0.03f);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    physics.Release();
    quad.Release();
    glDeleteTextures(1, &field);
    glBindVertexArray(0);
    glUseProgram(0);
}

}  // namespace

namespace {

float Smoothstep(float a, float b, float x) {
    const float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// The inertia field worked out on the CPU from its definition: means of 4x4
// field texels of the displacement weighted by how well inside a body each
// lies (and of that weight), then a Gaussian disc of radius 0.18 picture
// heights over them, 128 taps on a golden-angle spiral, each a filtered read.
std::vector<float> InertiaFieldOf(const std::vector<float>& mask, const std::vector<float>& phys,
                                  int w, int h, float aspYX) {
    const int bw = fx::Physics::InertiaSide(w), bh = fx::Physics::InertiaSide(h);
    std::vector<float> blocks(static_cast<size_t>(bw) * bh * 3);
    for (int by = 0; by < bh; ++by)
        for (int bx = 0; bx < bw; ++bx) {
            float sum[2] = {0.0f, 0.0f}, weight = 0.0f;
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i) {
                    const size_t p = static_cast<size_t>(std::min(by * 4 + j, h - 1)) * w +
                                     std::min(bx * 4 + i, w - 1);
                    const float m = Smoothstep(0.5f, 0.9f, mask[p * 4 + 1]);
                    sum[0] += phys[p * 4 + 2] * m;
                    sum[1] += phys[p * 4 + 3] * m;
                    weight += m;
                }
            float* b = &blocks[(static_cast<size_t>(by) * bw + bx) * 3];
            b[0] = Half(sum[0] / 16.0f);
            b[1] = Half(sum[1] / 16.0f);
            b[2] = Half(weight / 16.0f);
        }
    auto filtered = [&](double u, double v, int c) {
        const double x = std::clamp(u, 0.0, 1.0) * bw - 0.5, y = std::clamp(v, 0.0, 1.0) * bh - 0.5;
        const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
        const double fx = x - x0, fy = y - y0;
        auto at = [&](int xi, int yi) {
            xi = std::clamp(xi, 0, bw - 1);
            yi = std::clamp(yi, 0, bh - 1);
            return static_cast<double>(blocks[(static_cast<size_t>(yi) * bw + xi) * 3 + c]);
        };
        return (at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) +
               (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
    };
    std::vector<float> field(static_cast<size_t>(bw) * bh * 2);
    for (int y = 0; y < bh; ++y)
        for (int x = 0; x < bw; ++x) {
            const double u = (x + 0.5) / bw, v = (y + 0.5) / bh;
            double sum[2] = {0.0, 0.0}, wsum = 0.0, spatial = 0.0;
            for (int k = 0; k < 128; ++k) {
                const double t = (k + 0.5) / 128.0, r = 0.18 * std::sqrt(t), a = 2.39996323 * k;
                const double qu = u + std::cos(a) * r * aspYX, qv = v + std::sin(a) * r;
                const double g = std::exp(-2.0 * t);
                sum[0] += filtered(qu, qv, 0) * g;
                sum[1] += filtered(qu, qv, 1) * g;
                wsum += filtered(qu, qv, 2) * g;
                spatial += g;
            }
            for (int c = 0; c < 2; ++c)
                field[(static_cast<size_t>(y) * bw + x) * 2 + c] =
                    static_cast<float>(sum[c] / std::max(wsum, 0.08 * spatial));
        }
    return field;
}

TEST(PhysicsPass, InertiaFieldIsTheDiscOverTheBlockMeans) {
    testsupport::Context();
    gpu::ScreenQuad quad;
    ASSERT_TRUE(quad.Initialise());
    fx::FXConfig config;
    config.genericInertia = true;
    fx::Physics physics(quad, config);
    ASSERT_TRUE(physics.Compile());
    // 16:9, so the disc's aspect correction counts; two figures, so the
    // disc's reach decides how much of the other one a texel sees.
    const fx::FieldGrid grid{240, 135};
    ASSERT_TRUE(physics.MakeFieldTargets(grid));
    std::vector<float> mask = MaskField(grid.width, grid.height, 0.35f, 5);
    // A displacement that changes within a disc's width, with per-texel
    // noise as the spring gives it.
    std::vector<float> phys = MaskField(grid.width, grid.height, 0.6f, 6);
    for (size_t i = 0; i < phys.size(); i += 4) {
        const float u = (static_cast<float>(i / 4 % grid.width) + 0.5f) / grid.width;
        const float v = (static_cast<float>(i / 4 / grid.width) + 0.5f) / grid.height;
        phys[i + 2] = 0.04f * std::sin(u * 23.0f) * std::cos(v * 7.0f) + 0.2f * (phys[i + 1] - 0.5f) * phys[i];
        phys[i + 3] = 0.03f * std::cos(u * 11.0f + v * 13.0f) - 0.01f * phys[i + 3];
    }
    for (float& value : mask) value = Half(value);
    for (float& value : phys) value = Half(value);
    const GLuint maskTexture = FloatTexture(grid.width, grid.height, mask);
    Write(physics.PhysField(), phys);

    const float aspYX = 9.0f / 16.0f;
    physics.BuildInertiaField(maskTexture, aspYX, 1.0f);
    const std::vector<float> expected = InertiaFieldOf(mask, phys, grid.width, grid.height, aspYX);
    const std::vector<float> actual = Read(physics.InertiaField());
    ASSERT_EQ(actual.size(), expected.size() * 2);
    // The field's own half-float rounding (and the block means'): two
    // steps of a half at the value's magnitude, no less than at 1/64.
    size_t mismatches = 0;
    float worst = 0.0f, largest = 0.0f;
    for (size_t t = 0; t < expected.size() / 2; ++t)
        for (int c = 0; c < 2; ++c) {
            const float e = expected[t * 2 + c], a = actual[t * 4 + c];
            largest = std::max(largest, std::fabs(e));
            worst = std::max(worst, std::fabs(a - e));
            if (!(std::fabs(a - e) <= std::ldexp(std::max(std::fabs(e), 1.0f / 64.0f), -9)))
                ++mismatches;
        }
    EXPECT_EQ(mismatches, 0u) << "of " << expected.size() << " values; worst difference " << worst;
    EXPECT_GT(largest, 0.005f);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    physics.Release();
    quad.Release();
    glDeleteTextures(1, &maskTexture);
    glBindVertexArray(0);
    glUseProgram(0);
}

// Only a velocity the body really moves at drives the spring: none of it
// below 0.05 uv/s, all of it above 0.1, smoothly between, so the key's
// wandering outline on a standing body does not ring the spring. Over a
// uniform field there is no flow, and a texel at rest amid a uniform
// velocity takes 65 % of its neighbours' (faded by the body's keep): the
// spring's kick from rest tells how much of that velocity drove it.
TEST(PhysicsPass, OnlyAVelocityAboveTheMovingThresholdDrivesTheSpring) {
    testsupport::Context();
    gpu::ScreenQuad quad;
    ASSERT_TRUE(quad.Initialise());
    const fx::FXConfig config;
    fx::Physics physics(quad, config);
    ASSERT_TRUE(physics.Compile());
    const fx::FieldGrid grid{48, 16};
    ASSERT_TRUE(physics.MakeFieldTargets(grid));
    std::vector<float> uniform(static_cast<size_t>(grid.width) * grid.height * 4);
    for (size_t i = 0; i < uniform.size(); i += 4) {
        uniform[i] = 1.0f, uniform[i + 1] = 0.8f, uniform[i + 2] = 0.6f, uniform[i + 3] = 0.4f;
    }
    const GLuint field = FloatTexture(grid.width, grid.height, uniform);
    double t = 10.0;
    const double step = 1.0 / 30.0;  // keeps the fastest case's acceleration below its clamp
    physics.Step(field, t, 1.0f);
    physics.Step(field, t += step, 1.0f);

    const size_t centre = (static_cast<size_t>(grid.height / 2) * grid.width + grid.width / 2) * 4;
    const float keep = std::exp(-static_cast<float>(step) * 1.5f);  // well inside the body
    const float inertia = 1.0f;
    const struct {
        float speed;  // of the centre texel's new velocity, uv/s
        bool none;    // drives nothing at all
    } cases[] = {{0.045f, true}, {0.055f, false}, {0.075f, false}, {0.12f, false}};
    for (const auto& c : cases) {
        std::vector<float> phys(uniform.size(), 0.0f), spring(uniform.size(), 0.0f);
        const float neighbours = c.speed / (0.65f * keep);
        for (size_t i = 0; i < phys.size(); i += 4) {
            if (i != centre) phys[i] = 0.6f * neighbours, phys[i + 1] = 0.8f * neighbours;
            spring[i + 2] = 0.75f * 0.8f + 0.25f * 0.4f;  // the previous signals, unchanged
            spring[i + 3] = 0.6f;
        }
        Write(physics.PhysField(), phys);
        Write(physics.SpringField(), spring);
        EXPECT_FLOAT_EQ(physics.Step(field, t += step, inertia).dt, static_cast<float>(step));
        const std::vector<float> vel = Read(physics.PhysField()), sv = Read(physics.SpringField());
        const float speed = std::hypot(vel[centre], vel[centre + 1]);
        EXPECT_NEAR(speed, c.speed, 2e-4f) << "the fixture's velocity";
        // From rest: sv = -3 inertia acc dt, acc = the share of the velocity over dt.
        const float share = std::hypot(sv[centre], sv[centre + 1]) / (3.0f * inertia * speed);
        EXPECT_NEAR(share, Smoothstep(0.05f, 0.1f, speed), 0.005f) << "at " << c.speed << " uv/s";
        if (c.none) {
            EXPECT_EQ(sv[centre], 0.0f) << "at " << c.speed << " uv/s";
        }
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    physics.Release();
    quad.Release();
    glDeleteTextures(1, &field);
    glBindVertexArray(0);
    glUseProgram(0);
}

}  // namespace
