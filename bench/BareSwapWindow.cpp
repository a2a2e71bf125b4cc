/*
 * Sets up an X window, an EGL surface and a GLES 2 context in the constructor, which returns at
 * the first failed check and leaves later handles at their null values. ready() and the destructor
 * read those values to tell how far setup came. swap() borrows the calling thread's EGL binding
 * for one frame, so call it only once ready() is true.
 */
#include "BareSwapWindow.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <X11/Xlib.h>

namespace lumora::bench {

struct BareSwapWindow::Parts {
    Display* x = nullptr;
    ::Window window = 0;
    EGLDisplay egl = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface surface = EGL_NO_SURFACE;
};

BareSwapWindow::BareSwapWindow(const std::string& display, int width, int height) : parts_(std::make_unique<Parts>()) {
    Parts& p = *parts_;
    p.x = XOpenDisplay(display.c_str());
    if (!p.x) return;
    p.window = XCreateSimpleWindow(p.x, DefaultRootWindow(p.x), 0, 0, unsigned(width), unsigned(height), 0, 0, 0);
    XMapWindow(p.x, p.window);
    // Waits until the server has handled the create and map requests, so the window exists there
    // before EGL uses it.
    XSync(p.x, False);
    p.egl = eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, p.x, nullptr);
    if (p.egl == EGL_NO_DISPLAY || !eglInitialize(p.egl, nullptr, nullptr)) return;
    eglBindAPI(EGL_OPENGL_ES_API);
    const EGLint attributes[] = {EGL_SURFACE_TYPE,
                                 EGL_WINDOW_BIT,
                                 EGL_RENDERABLE_TYPE,
                                 EGL_OPENGL_ES2_BIT,
                                 EGL_RED_SIZE,
                                 8,
                                 EGL_GREEN_SIZE,
                                 8,
                                 EGL_BLUE_SIZE,
                                 8,
                                 EGL_NONE};
    EGLConfig config;
    EGLint found = 0;
    // The call can succeed with no matching config, hence the check of `found` too.
    if (!eglChooseConfig(p.egl, attributes, &config, 1, &found) || found < 1) return;
    const EGLint version[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    p.context = eglCreateContext(p.egl, config, EGL_NO_CONTEXT, version);
    // The platform call takes a pointer to the X11 window id, not the id itself.
    p.surface = eglCreatePlatformWindowSurface(p.egl, config, &p.window, nullptr);
}

BareSwapWindow::~BareSwapWindow() {
    Parts& p = *parts_;
    if (p.egl != EGL_NO_DISPLAY) {
        // A context still current is only marked for deletion when destroyed, so it is unbound
        // first.
        if (p.context != EGL_NO_CONTEXT && eglGetCurrentContext() == p.context)
            eglMakeCurrent(p.egl, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (p.surface != EGL_NO_SURFACE) eglDestroySurface(p.egl, p.surface);
        if (p.context != EGL_NO_CONTEXT) eglDestroyContext(p.egl, p.context);
        // The EGL display is kept by its X connection's address: left running, a later
        // connection opened at the same address would be handed this display, which still
        // points into the one closed below.
        eglTerminate(p.egl);
    }
    // The connection goes last, since the EGL teardown above still uses it.
    if (p.x) {
        XDestroyWindow(p.x, p.window);
        XCloseDisplay(p.x);
    }
}

bool BareSwapWindow::ready() const { return parts_->context != EGL_NO_CONTEXT && parts_->surface != EGL_NO_SURFACE; }

void BareSwapWindow::swap(double alpha) {
    Parts& p = *parts_;
    const EGLDisplay display = eglGetCurrentDisplay();
    const EGLContext context = eglGetCurrentContext();
    const EGLSurface draw = eglGetCurrentSurface(EGL_DRAW), read = eglGetCurrentSurface(EGL_READ);
    eglMakeCurrent(p.egl, p.surface, p.surface, p.context);
    glClearColor(0, 0, 0, GLfloat(alpha));
    glClear(GL_COLOR_BUFFER_BIT);
    eglSwapBuffers(p.egl, p.surface);
    XSync(p.x, False);
    // If nothing was current before, this window's context stays bound until the destructor
    // unbinds it.
    if (display != EGL_NO_DISPLAY) eglMakeCurrent(display, draw, read, context);
}

}  // namespace lumora::bench
