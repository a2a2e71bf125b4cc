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

// Opens an engine operation: an outstanding run joined, context and filter present, the
// context current for the rest of the body.
#define GL_ENGINE_ENTER()                                       \
    settle();                                                   \
    if (!context || !filter) return kECGLResultErrorWrongParam; \
    GLCurrent current(*context);                                \
    if (!current.ok()) return kECGLResultErrorEGLMakeCurrentFailed

}  // namespace extension::native
