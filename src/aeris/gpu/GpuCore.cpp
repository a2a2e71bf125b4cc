#include "aeris/gpu/GpuCore.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>

#include "aeris/core/Errors.h"
#include "aeris/gpu/GpuObjects.h"

namespace aeris::gpu {

namespace {

EGLDisplay display = EGL_NO_DISPLAY;
ContextCore* current = nullptr;

// The surfaceless platform needs neither a window system nor a device node; the
// default display is the fallback where that platform is missing.
EGLDisplay openDisplay() {
    if (display != EGL_NO_DISPLAY) return display;
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    EGLDisplay d = EGL_NO_DISPLAY;
    if (getPlatformDisplay) d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (d == EGL_NO_DISPLAY) d = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (d == EGL_NO_DISPLAY) throw Error("No GPU display is available.");
    EGLint major = 0, minor = 0;
    if (!eglInitialize(d, &major, &minor)) throw Error("The GPU display could not be started.");
    display = d;
    return d;
}

}  // namespace

std::shared_ptr<ContextCore> ContextCore::make() {
    EGLDisplay d = openDisplay();
    if (!eglBindAPI(EGL_OPENGL_ES_API)) throw Error("The GPU display has no OpenGL ES.");
    EGLint want[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    eglChooseConfig(d, want, &config, 1, &count);
    EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext c = eglCreateContext(d, count ? config : EGLConfig(nullptr), EGL_NO_CONTEXT, attributes);
    if (c == EGL_NO_CONTEXT) throw Error("No OpenGL ES context could be made.");
    auto core = std::make_shared<ContextCore>();
    core->context = c;
    core->use();
    core->version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    core->renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    return core;
}

ContextCore::~ContextCore() { destroy(); }

void ContextCore::use() {
    if (!alive) throw IllegalOperationError(GpuObject::OBJECT_GONE);
    if (current == this) return;
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
        throw Error("The GPU context could not be made current.");
    current = this;
}

void ContextCore::destroy() {
    if (!alive) return;
    alive = false;
    if (current == this) {
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        current = nullptr;
    }
    eglDestroyContext(display, context);
    context = nullptr;
}

}  // namespace aeris::gpu
