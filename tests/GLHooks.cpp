/*
 * Puts counting, failing and texture-filling functions in place of GLEW's pointers and passes the
 * calls on to the pointers found there before. The three guard classes hold no data of their own:
 * saved pointers, counters and settings are variables of this file, so only one guard of a class
 * may live at a time. Constructors save a pointer before they install the hook, and destructors
 * write it back. TargetFault and FreshTextureGarbage both take over the attach call, so when they
 * are nested the later one has to go first.
 */
#include "GLHooks.h"

#include <vector>

namespace testsupport {

namespace {

int queryCalls = 0;
int resultReads = 0;
bool holdResults = false;

PFNGLGENQUERIESPROC realGenQueries;
PFNGLDELETEQUERIESPROC realDeleteQueries;
PFNGLBEGINQUERYPROC realBeginQuery;
PFNGLENDQUERYPROC realEndQuery;
PFNGLQUERYCOUNTERPROC realQueryCounter;
PFNGLGETQUERYOBJECTIVPROC realGetQueryObjectiv;
PFNGLGETQUERYOBJECTUI64VPROC realGetQueryObjectui64v;

void GLAPIENTRY CountGenQueries(GLsizei n, GLuint* ids) { ++queryCalls; realGenQueries(n, ids); }
void GLAPIENTRY CountDeleteQueries(GLsizei n, const GLuint* ids) {
    ++queryCalls;
    realDeleteQueries(n, ids);
}
void GLAPIENTRY CountBeginQuery(GLenum target, GLuint id) {
    ++queryCalls;
    realBeginQuery(target, id);
}
void GLAPIENTRY CountEndQuery(GLenum target) { ++queryCalls; realEndQuery(target); }
void GLAPIENTRY CountQueryCounter(GLuint id, GLenum target) {
    ++queryCalls;
    realQueryCounter(id, target);
}
void GLAPIENTRY CountGetQueryObjectiv(GLuint id, GLenum name, GLint* value) {
    ++queryCalls;
    realGetQueryObjectiv(id, name, value);
    // Runs after the driver has written its answer, so a result that is ready still reads as
    // pending.
    if (holdResults && name == GL_QUERY_RESULT_AVAILABLE) *value = GL_FALSE;
}
void GLAPIENTRY CountGetQueryObjectui64v(GLuint id, GLenum name, GLuint64* value) {
    ++queryCalls;
    if (name == GL_QUERY_RESULT) ++resultReads;
    realGetQueryObjectui64v(id, name, value);
}

struct Poisoned {
    GLint width, height, format;
};
std::vector<Poisoned> poisoned;
// Carries the verdict from the latest attach to the next status check.
bool attachmentPoisoned = false;
PFNGLFRAMEBUFFERTEXTURE2DPROC realFramebufferTexture2D;
PFNGLCHECKFRAMEBUFFERSTATUSPROC realCheckFramebufferStatus;

void GLAPIENTRY NoteFramebufferTexture2D(GLenum target, GLenum attachment, GLenum textarget,
                                         GLuint texture, GLint level) {
    realFramebufferTexture2D(target, attachment, textarget, texture, level);
    // The texture is bound while its target is made.
    GLint width = 0, height = 0, format = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    // Worked out afresh at each attach, so a good texture lifts the verdict on a bad one. With
    // 24x16 GL_RGBA16F listed, a 24x16 GL_RGBA8 texture passes, since all three values must match.
    attachmentPoisoned = false;
    for (const Poisoned& p : poisoned)
        if (p.width == width && p.height == height && p.format == format) attachmentPoisoned = true;
}

GLenum GLAPIENTRY FailPoisoned(GLenum target) {
    const GLenum status = realCheckFramebufferStatus(target);
    if (attachmentPoisoned) {
        // Used up by one report, so later checks get the driver's own answer until another listed
        // texture is attached.
        attachmentPoisoned = false;
        return GL_FRAMEBUFFER_UNSUPPORTED;
    }
    return status;
}

uint32_t garbageState = 0;
// Kept apart from realFramebufferTexture2D so both hooks can be stacked: made after a TargetFault,
// this one points to NoteFramebufferTexture2D.
PFNGLFRAMEBUFFERTEXTURE2DPROC attachBeforeGarbage;

// A render target attaches its texture while the texture is still bound from
// being made; a framebuffer over targets made earlier does not.
void GLAPIENTRY AttachWithGarbage(GLenum target, GLenum attachment, GLenum textarget,
                                  GLuint texture, GLint level) {
    attachBeforeGarbage(target, attachment, textarget, texture, level);
    GLint bound = 0, width = 0, height = 0, format = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    // The upload below goes to whatever is bound, so anything but the texture just attached is
    // left alone, as is a detach (texture 0).
    if (texture == 0 || static_cast<GLuint>(bound) != texture || textarget != GL_TEXTURE_2D) return;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &height);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_INTERNAL_FORMAT, &format);
    const bool bytes = format == GL_RGBA8;
    if (!bytes && format != GL_RGBA16F && format != GL_RGBA32F) return;
    // Both float formats are uploaded as 32-bit floats, 16 bytes a texel against 4 for GL_RGBA8:
    // 48x32 takes 24576 or 6144 bytes.
    std::vector<uint8_t> garbage(static_cast<size_t>(width) * height * 4 * (bytes ? 1 : 4));
    for (uint8_t& b : garbage) {
        // The product wraps at 32 bits, and the top byte is taken because the low bits of such a
        // sequence repeat quickly. From seed 0 the first state is 1013904223 and the first byte
        // 60.
        garbageState = garbageState * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(garbageState >> 24);
    }
    GLint unpackBuffer = 0, alignment = 4;
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpackBuffer);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    // With an unpack buffer bound, GL would take garbage.data() as an offset into it. Alignment 1
    // declares tight rows: at 8, a GL_RGBA8 row of 3 texels would be read as 16 bytes, not 12.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, width, height, GL_RGBA,
                    bytes ? GL_UNSIGNED_BYTE : GL_FLOAT, garbage.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(unpackBuffer));
}

}  // namespace

FreshTextureGarbage::FreshTextureGarbage(uint32_t seed) {
    garbageState = seed;
    attachBeforeGarbage = __glewFramebufferTexture2D;
    __glewFramebufferTexture2D = AttachWithGarbage;
}

FreshTextureGarbage::~FreshTextureGarbage() { __glewFramebufferTexture2D = attachBeforeGarbage; }

QueryCallCounter::QueryCallCounter() {
    queryCalls = resultReads = 0;
    holdResults = false;
    realGenQueries = __glewGenQueries;
    realDeleteQueries = __glewDeleteQueries;
    realBeginQuery = __glewBeginQuery;
    realEndQuery = __glewEndQuery;
    realQueryCounter = __glewQueryCounter;
    realGetQueryObjectiv = __glewGetQueryObjectiv;
    realGetQueryObjectui64v = __glewGetQueryObjectui64v;
    __glewGenQueries = CountGenQueries;
    __glewDeleteQueries = CountDeleteQueries;
    __glewBeginQuery = CountBeginQuery;
    __glewEndQuery = CountEndQuery;
    __glewQueryCounter = CountQueryCounter;
    __glewGetQueryObjectiv = CountGetQueryObjectiv;
    __glewGetQueryObjectui64v = CountGetQueryObjectui64v;
}

QueryCallCounter::~QueryCallCounter() {
    __glewGenQueries = realGenQueries;
    __glewDeleteQueries = realDeleteQueries;
    __glewBeginQuery = realBeginQuery;
    __glewEndQuery = realEndQuery;
    __glewQueryCounter = realQueryCounter;
    __glewGetQueryObjectiv = realGetQueryObjectiv;
    __glewGetQueryObjectui64v = realGetQueryObjectui64v;
}

int QueryCallCounter::Calls() const { return queryCalls; }
int QueryCallCounter::ResultReads() const { return resultReads; }
void QueryCallCounter::Reset() { queryCalls = resultReads = 0; }
void QueryCallCounter::HoldResults(bool hold) { holdResults = hold; }

TargetFault::TargetFault() {
    poisoned.clear();
    realFramebufferTexture2D = __glewFramebufferTexture2D;
    realCheckFramebufferStatus = __glewCheckFramebufferStatus;
    __glewFramebufferTexture2D = NoteFramebufferTexture2D;
    __glewCheckFramebufferStatus = FailPoisoned;
}

TargetFault::~TargetFault() {
    __glewFramebufferTexture2D = realFramebufferTexture2D;
    __glewCheckFramebufferStatus = realCheckFramebufferStatus;
    poisoned.clear();
    // The by-call faults are kept in glfaults, not in this object, so without this they could last
    // into the next test.
    glfaults::Arm(false);
    glfaults::Reset();
}

void TargetFault::Fail(int width, int height, GLenum internalFormat) {
    poisoned.push_back({width, height, static_cast<GLint>(internalFormat)});
}

void TargetFault::Clear() { poisoned.clear(); }

}  // namespace testsupport
