// The part of the GL context a host expects to find unchanged after it has
// called a plug-in: bindings, fixed-function switches and the values a host
// relies on for its own drawing. Capture it before a call, capture it after,
// and compare.
//
// Capture needs a current context; it changes nothing (it visits every
// texture unit and puts the active unit back) and does not read the error
// flag, so an error the plug-in left behind is still there for the caller.
#pragma once

#include <GL/glew.h>

#include <array>
#include <string>
#include <vector>

namespace hostchecks {

// Texture units whose 2D binding is recorded: 0..31, or fewer when the
// context has fewer combined units.
constexpr int kCheckedTextureUnits = 32;

struct GLStateSnapshot {
    GLint drawFramebuffer = 0;
    GLint readFramebuffer = 0;
    std::array<GLint, 4> viewport{};  // x, y, width, height

    GLint program = 0;
    GLint vertexArray = 0;
    GLint arrayBuffer = 0;
    GLint elementArrayBuffer = 0;  // belongs to the bound vertex array
    GLint uniformBuffer = 0;
    GLint pixelPackBuffer = 0;
    GLint pixelUnpackBuffer = 0;
    GLint drawIndirectBuffer = 0;
    GLint transformFeedbackBuffer = 0;

    GLint activeTexture = GL_TEXTURE0;  // the enum, GL_TEXTURE0 + unit
    int textureUnits = 0;               // how many entries of texture2D are valid
    std::array<GLint, kCheckedTextureUnits> texture2D{};
    // Sampler objects override a texture's own filtering on their unit.
    std::array<GLint, kCheckedTextureUnits> samplers{};

    GLboolean blend = GL_FALSE;
    GLint blendEquationRgb = GL_FUNC_ADD;
    GLint blendEquationAlpha = GL_FUNC_ADD;
    GLint blendSrcRgb = GL_ONE;
    GLint blendDstRgb = GL_ZERO;
    GLint blendSrcAlpha = GL_ONE;
    GLint blendDstAlpha = GL_ZERO;

    GLboolean depthTest = GL_FALSE;
    GLboolean depthMask = GL_TRUE;
    GLint depthFunc = GL_LESS;

    GLboolean scissorTest = GL_FALSE;
    std::array<GLint, 4> scissorBox{};

    std::array<GLboolean, 4> colorMask{GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    GLboolean cullFace = GL_FALSE;
    GLint frontFace = GL_CCW;
    // Core profiles set both faces at once; some drivers report two values.
    std::array<GLint, 2> polygonMode{GL_FILL, GL_FILL};
    std::array<GLfloat, 4> clearColor{};
    GLboolean rasterizerDiscard = GL_FALSE;
    GLboolean colorLogicOp = GL_FALSE;
    GLint logicOpMode = GL_COPY;
};

GLStateSnapshot Capture();

// One line per item that differs, "<item>: <before> -> <after>", in a fixed
// order (framebuffers first, then bindings and switches). Empty when they are equal.
// Clear colours compare exactly: a host expects its own value back, not a
// near one.
std::vector<std::string> Differences(const GLStateSnapshot& before, const GLStateSnapshot& after);

// The lines joined with newlines, for a test's failure message.
std::string JoinLines(const std::vector<std::string>& lines);

}  // namespace hostchecks
