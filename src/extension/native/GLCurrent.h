#pragma once

// Private to the GL engine's sources.

#include <EGL/egl.h>
#include <GLES2/gl2.h>

#include "extension/native/GLEngine.h"

namespace extension::native {

EGLDisplay glEngineDisplay();

// Makes a context current on this thread for the scope's life and then makes the
// caller's context (or none) current again.
class GLCurrent {
public:
    explicit GLCurrent(const ECGLContext& context);
    ~GLCurrent();
    GLCurrent(const GLCurrent&) = delete;
    GLCurrent& operator=(const GLCurrent&) = delete;
    bool ok() const { return ok_; }

private:
    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLDisplay previousDisplay_ = EGL_NO_DISPLAY;
    EGLContext previous_ = EGL_NO_CONTEXT;
    EGLSurface previousDraw_ = EGL_NO_SURFACE;
    EGLSurface previousRead_ = EGL_NO_SURFACE;
    bool ok_ = false;
    bool switched_ = false;
};

// GL primitive modes by the engine's draw-mode code 0-6.
inline constexpr GLenum kGLDrawModes[7] = {GL_POINTS,         GL_LINE_STRIP,   GL_LINE_LOOP, GL_LINES,
                                           GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN, GL_TRIANGLES};

// The buffers a clear mask selects: 1 colour, 2 depth, 4 stencil; other bits are ignored.
inline GLbitfield glClearBits(int mask) {
    return ((mask & 1) ? GL_COLOR_BUFFER_BIT : 0) | ((mask & 2) ? GL_DEPTH_BUFFER_BIT : 0) |
           ((mask & 4) ? GL_STENCIL_BUFFER_BIT : 0);
}

// Sets `count` vectors of `components` (1-4) values, or matrices of `dimension` (2-4),
// at a uniform location.
inline void glUniformVectors(GLint location, int components, GLsizei count, const GLfloat* v) {
    if (components == 1) glUniform1fv(location, count, v);
    if (components == 2) glUniform2fv(location, count, v);
    if (components == 3) glUniform3fv(location, count, v);
    if (components == 4) glUniform4fv(location, count, v);
}
inline void glUniformVectors(GLint location, int components, GLsizei count, const GLint* v) {
    if (components == 1) glUniform1iv(location, count, v);
    if (components == 2) glUniform2iv(location, count, v);
    if (components == 3) glUniform3iv(location, count, v);
    if (components == 4) glUniform4iv(location, count, v);
}
inline void glUniformMatrices(GLint location, int dimension, GLsizei count, const GLfloat* v) {
    if (dimension == 2) glUniformMatrix2fv(location, count, GL_FALSE, v);
    if (dimension == 3) glUniformMatrix3fv(location, count, GL_FALSE, v);
    if (dimension == 4) glUniformMatrix4fv(location, count, GL_FALSE, v);
}

// Opens an engine operation: an outstanding run joined, context and filter present, the
// context current for the rest of the body.
#define GL_ENGINE_ENTER()                                       \
    settle();                                                   \
    if (!context || !filter) return kECGLResultErrorWrongParam; \
    GLCurrent current(*context);                                \
    if (!current.ok()) return kECGLResultErrorEGLMakeCurrentFailed

}  // namespace extension::native
