/*
 * Reads a broad set of GL state into a plain struct and reports, line by line, what differs
 * between two such captures. A caller takes one before and one after the code it watches, in the
 * same current context, and passes both to Differences. There each item goes through
 * DifferenceList, which compares the raw values and calls a formatter only for those that changed.
 * The active texture unit is the one piece of state Capture sets, and it is put back.
 */
#include "harness/checks/GLStateSnapshot.h"

#include <algorithm>
#include <cstdio>

namespace hostchecks {

namespace {

// For items with a single value; the four-value ones are read into arrays instead, as GL would
// write past one GLint. If GL rejects the name, nothing is written and the result is 0.
GLint Integer(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

GLboolean Boolean(GLenum name) {
    GLboolean value = GL_FALSE;
    glGetBooleanv(name, &value);
    return value;
}

std::string Hex(GLint value) {
    char text[16];
    // At least four digits, so 0 reads 0x0000; the cast prints the bits of a negative value as
    // eight digits.
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value));
    return text;
}

// Names of the enum values these state items take, so a difference reads
// "GL_ONE -> GL_SRC_ALPHA" rather than two numbers.
std::string EnumName(GLint value) {
    struct Entry {
        GLint value;
        const char* name;
    };
    static const Entry kNames[] = {
        {GL_ZERO, "GL_ZERO"},
        {GL_ONE, "GL_ONE"},
        {GL_SRC_COLOR, "GL_SRC_COLOR"},
        {GL_ONE_MINUS_SRC_COLOR, "GL_ONE_MINUS_SRC_COLOR"},
        {GL_SRC_ALPHA, "GL_SRC_ALPHA"},
        {GL_ONE_MINUS_SRC_ALPHA, "GL_ONE_MINUS_SRC_ALPHA"},
        {GL_DST_ALPHA, "GL_DST_ALPHA"},
        {GL_ONE_MINUS_DST_ALPHA, "GL_ONE_MINUS_DST_ALPHA"},
        {GL_DST_COLOR, "GL_DST_COLOR"},
        {GL_ONE_MINUS_DST_COLOR, "GL_ONE_MINUS_DST_COLOR"},
        {GL_SRC_ALPHA_SATURATE, "GL_SRC_ALPHA_SATURATE"},
        {GL_CONSTANT_COLOR, "GL_CONSTANT_COLOR"},
        {GL_ONE_MINUS_CONSTANT_COLOR, "GL_ONE_MINUS_CONSTANT_COLOR"},
        {GL_CONSTANT_ALPHA, "GL_CONSTANT_ALPHA"},
        {GL_ONE_MINUS_CONSTANT_ALPHA, "GL_ONE_MINUS_CONSTANT_ALPHA"},
        {GL_FUNC_ADD, "GL_FUNC_ADD"},
        {GL_FUNC_SUBTRACT, "GL_FUNC_SUBTRACT"},
        {GL_FUNC_REVERSE_SUBTRACT, "GL_FUNC_REVERSE_SUBTRACT"},
        {GL_MIN, "GL_MIN"},
        {GL_MAX, "GL_MAX"},
        {GL_NEVER, "GL_NEVER"},
        {GL_LESS, "GL_LESS"},
        {GL_EQUAL, "GL_EQUAL"},
        {GL_LEQUAL, "GL_LEQUAL"},
        {GL_GREATER, "GL_GREATER"},
        {GL_NOTEQUAL, "GL_NOTEQUAL"},
        {GL_GEQUAL, "GL_GEQUAL"},
        {GL_ALWAYS, "GL_ALWAYS"},
        {GL_CW, "GL_CW"},
        {GL_CCW, "GL_CCW"},
        {GL_POINT, "GL_POINT"},
        {GL_LINE, "GL_LINE"},
        {GL_FILL, "GL_FILL"},
    };
    // GL_ZERO and GL_NONE share 0, GL_ONE is 1: both only make sense as
    // blend factors here, which is where they occur.
    for (const Entry& entry : kNames)
        if (entry.value == value) return entry.name;
    // A value without a row is still reported, as hex.
    return Hex(value);
}

std::string Flag(GLboolean value) { return value ? "on" : "off"; }

// Origin, then size: {0, 0, 480, 270} reads 0,0 480x270.
std::string Rectangle(const std::array<GLint, 4>& r) {
    return std::to_string(r[0]) + "," + std::to_string(r[1]) + " " + std::to_string(r[2]) + "x" +
           std::to_string(r[3]);
}

std::string TextureUnit(GLint textureEnum) {
    // The state holds an enum rather than an index: 0x84C2 less GL_TEXTURE0, which is 0x84C0, is
    // unit 2. Values outside 0..1000 are shown raw in hex.
    const GLint unit = textureEnum - GL_TEXTURE0;
    if (unit < 0 || unit > 1000) return Hex(textureEnum);
    return "unit " + std::to_string(unit);
}

std::string ObjectName(GLint name) { return name == 0 ? "0 (none)" : std::to_string(name); }

// One letter per channel that may be written, a dash otherwise: alpha masked off reads RGB-.
std::string ColorMask(const std::array<GLboolean, 4>& mask) {
    std::string text;
    const char channels[] = "RGBA";
    for (size_t i = 0; i < 4; ++i) text += mask[i] ? channels[i] : '-';
    return text;
}

std::string FloatQuad(const std::array<GLfloat, 4>& v) {
    char text[96];
    std::snprintf(text, sizeof text, "(%g, %g, %g, %g)", v[0], v[1], v[2], v[3]);
    return text;
}

std::string PolygonMode(const std::array<GLint, 2>& mode) {
    // One name when front and back agree, otherwise front/back, as in GL_FILL/GL_LINE.
    if (mode[0] == mode[1]) return EnumName(mode[0]);
    return EnumName(mode[0]) + "/" + EnumName(mode[1]);
}

// Collects one line per differing item, each value shown by its formatter.
class DifferenceList {
public:
    // Both values share the type T, which must have == and suit the formatter. Arrays compare as a
    // whole, so one changed viewport number shows all four.
    template <typename T, typename Format>
    void Add(const std::string& item, const T& before, const T& after, Format format) {
        if (before == after) return;
        lines_.push_back(item + ": " + format(before) + " -> " + format(after));
    }
    // Moves the lines out, so it is called once, at the end.
    std::vector<std::string> Take() { return std::move(lines_); }

private:
    std::vector<std::string> lines_;
};

}  // namespace

// Needs a current context. State that GL can keep per draw buffer or per viewport, such as
// blending and the colour mask, is read through the plain queries, which answer for index 0.
GLStateSnapshot Capture() {
    GLStateSnapshot s;
    s.drawFramebuffer = Integer(GL_DRAW_FRAMEBUFFER_BINDING);
    s.readFramebuffer = Integer(GL_READ_FRAMEBUFFER_BINDING);
    glGetIntegerv(GL_VIEWPORT, s.viewport.data());

    s.program = Integer(GL_CURRENT_PROGRAM);
    s.vertexArray = Integer(GL_VERTEX_ARRAY_BINDING);
    s.arrayBuffer = Integer(GL_ARRAY_BUFFER_BINDING);
    // Belongs to the bound vertex array, so binding another vertex array can change this item as
    // well.
    s.elementArrayBuffer = Integer(GL_ELEMENT_ARRAY_BUFFER_BINDING);
    s.uniformBuffer = Integer(GL_UNIFORM_BUFFER_BINDING);
    s.pixelPackBuffer = Integer(GL_PIXEL_PACK_BUFFER_BINDING);
    s.pixelUnpackBuffer = Integer(GL_PIXEL_UNPACK_BUFFER_BINDING);
    s.drawIndirectBuffer = Integer(GL_DRAW_INDIRECT_BUFFER_BINDING);
    s.transformFeedbackBuffer = Integer(GL_TRANSFORM_FEEDBACK_BUFFER_BINDING);

    s.activeTexture = Integer(GL_ACTIVE_TEXTURE);
    // The driver's limit keeps glActiveTexture below within valid units; our own limit bounds the
    // indices into the arrays.
    s.textureUnits = std::min(kCheckedTextureUnits, Integer(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS));
    for (int unit = 0; unit < s.textureUnits; ++unit) {
        // Texture and sampler bindings are answered for the active unit, so each unit has to be
        // made active to be read.
        glActiveTexture(GL_TEXTURE0 + unit);
        s.texture2D[unit] = Integer(GL_TEXTURE_BINDING_2D);
        s.samplers[unit] = Integer(GL_SAMPLER_BINDING);
    }
    // Without this the capture itself would leave the last unit active. It works because the
    // active unit was read before the loop.
    glActiveTexture(static_cast<GLenum>(s.activeTexture));

    s.blend = glIsEnabled(GL_BLEND);
    s.blendEquationRgb = Integer(GL_BLEND_EQUATION_RGB);
    s.blendEquationAlpha = Integer(GL_BLEND_EQUATION_ALPHA);
    s.blendSrcRgb = Integer(GL_BLEND_SRC_RGB);
    s.blendDstRgb = Integer(GL_BLEND_DST_RGB);
    s.blendSrcAlpha = Integer(GL_BLEND_SRC_ALPHA);
    s.blendDstAlpha = Integer(GL_BLEND_DST_ALPHA);

    s.depthTest = glIsEnabled(GL_DEPTH_TEST);
    s.depthMask = Boolean(GL_DEPTH_WRITEMASK);
    s.depthFunc = Integer(GL_DEPTH_FUNC);

    s.scissorTest = glIsEnabled(GL_SCISSOR_TEST);
    // Read even with the scissor test off, since the box keeps its value and matters once the test
    // is enabled.
    glGetIntegerv(GL_SCISSOR_BOX, s.scissorBox.data());

    glGetBooleanv(GL_COLOR_WRITEMASK, s.colorMask.data());
    s.cullFace = glIsEnabled(GL_CULL_FACE);
    s.frontFace = Integer(GL_FRONT_FACE);
    // Room for two values whatever the driver writes; a driver that writes
    // one leaves the marker, and the one value then stands for both faces.
    GLint polygonMode[4] = {-1, -1, -1, -1};
    glGetIntegerv(GL_POLYGON_MODE, polygonMode);
    // {GL_FILL, -1} becomes {GL_FILL, GL_FILL}, and PolygonMode then prints one name.
    s.polygonMode = {polygonMode[0], polygonMode[1] == -1 ? polygonMode[0] : polygonMode[1]};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, s.clearColor.data());
    s.rasterizerDiscard = glIsEnabled(GL_RASTERIZER_DISCARD);
    s.colorLogicOp = glIsEnabled(GL_COLOR_LOGIC_OP);
    s.logicOpMode = Integer(GL_LOGIC_OP_MODE);
    return s;
}

// Items are reported in the order listed here; two equal snapshots give an empty list.
std::vector<std::string> Differences(const GLStateSnapshot& before, const GLStateSnapshot& after) {
    DifferenceList d;
    d.Add("draw framebuffer", before.drawFramebuffer, after.drawFramebuffer, ObjectName);
    d.Add("read framebuffer", before.readFramebuffer, after.readFramebuffer, ObjectName);
    d.Add("viewport", before.viewport, after.viewport, Rectangle);

    d.Add("current program", before.program, after.program, ObjectName);
    d.Add("vertex array", before.vertexArray, after.vertexArray, ObjectName);
    d.Add("array buffer", before.arrayBuffer, after.arrayBuffer, ObjectName);
    d.Add("element array buffer", before.elementArrayBuffer, after.elementArrayBuffer, ObjectName);
    d.Add("uniform buffer", before.uniformBuffer, after.uniformBuffer, ObjectName);
    d.Add("pixel pack buffer", before.pixelPackBuffer, after.pixelPackBuffer, ObjectName);
    d.Add("pixel unpack buffer", before.pixelUnpackBuffer, after.pixelUnpackBuffer, ObjectName);
    d.Add("draw indirect buffer", before.drawIndirectBuffer, after.drawIndirectBuffer, ObjectName);
    d.Add("transform feedback buffer", before.transformFeedbackBuffer,
          after.transformFeedbackBuffer, ObjectName);

    d.Add("active texture", before.activeTexture, after.activeTexture, TextureUnit);
    // The larger count, so a unit read in just one of the snapshots is compared as well.
    const int units = std::max(before.textureUnits, after.textureUnits);
    for (int unit = 0; unit < units; ++unit) {
        // Texture 7 bound where nothing was reads "2D texture on unit 0: 0 (none) -> 7".
        d.Add("2D texture on unit " + std::to_string(unit), before.texture2D[unit],
              after.texture2D[unit], ObjectName);
        d.Add("sampler on unit " + std::to_string(unit), before.samplers[unit],
              after.samplers[unit], ObjectName);
    }

    d.Add("blend", before.blend, after.blend, Flag);
    d.Add("blend equation RGB", before.blendEquationRgb, after.blendEquationRgb, EnumName);
    d.Add("blend equation alpha", before.blendEquationAlpha, after.blendEquationAlpha, EnumName);
    d.Add("blend source RGB", before.blendSrcRgb, after.blendSrcRgb, EnumName);
    d.Add("blend destination RGB", before.blendDstRgb, after.blendDstRgb, EnumName);
    d.Add("blend source alpha", before.blendSrcAlpha, after.blendSrcAlpha, EnumName);
    d.Add("blend destination alpha", before.blendDstAlpha, after.blendDstAlpha, EnumName);

    d.Add("depth test", before.depthTest, after.depthTest, Flag);
    d.Add("depth mask", before.depthMask, after.depthMask, Flag);
    d.Add("depth function", before.depthFunc, after.depthFunc, EnumName);

    d.Add("scissor test", before.scissorTest, after.scissorTest, Flag);
    d.Add("scissor box", before.scissorBox, after.scissorBox, Rectangle);

    d.Add("colour mask", before.colorMask, after.colorMask, ColorMask);
    d.Add("cull face", before.cullFace, after.cullFace, Flag);
    d.Add("front face", before.frontFace, after.frontFace, EnumName);
    d.Add("polygon mode", before.polygonMode, after.polygonMode, PolygonMode);
    d.Add("clear colour", before.clearColor, after.clearColor, FloatQuad);
    d.Add("rasterizer discard", before.rasterizerDiscard, after.rasterizerDiscard, Flag);
    d.Add("logic op", before.colorLogicOp, after.colorLogicOp, Flag);
    // Logic op codes have no rows in EnumName, so they are shown in hex; GL_COPY reads 0x1503.
    d.Add("logic op mode", before.logicOpMode, after.logicOpMode, Hex);
    return d.Take();
}

std::string JoinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        // The newline goes between lines only, with none at the end; an empty list gives an empty
        // text.
        if (!text.empty()) text += '\n';
        text += line;
    }
    return text;
}

}  // namespace hostchecks
