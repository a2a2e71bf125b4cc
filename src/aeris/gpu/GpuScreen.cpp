#include "aeris/gpu/GpuScreen.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "aeris/gpu/GpuCore.h"

namespace aeris::gpu {

namespace {

// A quad of the window, corner (0, 0) at its top left, showing a part of a texture.
// `under` is painted beneath the texel (alpha 0: nothing, and blending does it).
const char* VERTEX = R"(
attribute vec2 corner;
uniform vec4 place;
uniform vec4 area;
varying vec2 uv;
void main() {
    uv = area.xy + corner * area.zw;
    gl_Position = vec4(place.xy + corner * place.zw, 0.0, 1.0);
}
)";

const char* FRAGMENT = R"(
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif
uniform sampler2D picture;
uniform vec4 under;
uniform float bgra;
varying vec2 uv;
void main() {
    vec4 c = texture2D(picture, uv);
    c = mix(c, c.bgra, bgra);
    // Colour stays within alpha, as a read-back keeps it.
    c.rgb = min(c.rgb, vec3(c.a));
    gl_FragColor = c + under * (1.0 - c.a);
}
)";

unsigned compile(GLenum kind, const char* text) {
    GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    return s;
}

bool makeProgram(ScreenOutput& out) {
    GLuint p = glCreateProgram();
    GLuint v = compile(GL_VERTEX_SHADER, VERTEX), f = compile(GL_FRAGMENT_SHADER, FRAGMENT);
    glAttachShader(p, v);
    glAttachShader(p, f);
    glBindAttribLocation(p, 0, "corner");
    glLinkProgram(p);
    glDeleteShader(v);
    glDeleteShader(f);
    GLint linked = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &linked);
    if (!linked) {
        glDeleteProgram(p);
        return false;
    }
    out.program = p;
    out.place = glGetUniformLocation(p, "place");
    out.area = glGetUniformLocation(p, "area");
    out.under = glGetUniformLocation(p, "under");
    out.bgra = glGetUniformLocation(p, "bgra");
    glUseProgram(p);
    glUniform1i(glGetUniformLocation(p, "picture"), 0);
    const float corners[] = {0, 0, 1, 0, 0, 1, 1, 1};
    glGenBuffers(1, &out.corners);
    glBindBuffer(GL_ARRAY_BUFFER, out.corners);
    glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
    return true;
}

// A window config of the window's own visual, else one of its depth without alpha (a
// window system may make windows of visuals no config names).
EGLConfig windowConfig(ContextCore& core, uint32_t window) {
    auto* connection = static_cast<xcb_connection_t*>(core.xcbConnection);
    if (!connection) return nullptr;
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    const EGLint visual = attributes ? EGLint(attributes->visual) : -1, depth = geometry ? geometry->depth : -1;
    std::free(attributes);
    std::free(geometry);
    if (visual < 0 || depth < 0) return nullptr;
    EGLDisplay d = EGLDisplay(core.display);
    const EGLint want[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_NONE};
    EGLint count = 0;
    eglChooseConfig(d, want, nullptr, 0, &count);
    std::vector<EGLConfig> configs(size_t(std::max(count, 0)));
    if (count > 0) eglChooseConfig(d, want, configs.data(), count, &count);
    EGLConfig sameDepth = nullptr;
    for (EGLint i = 0; i < count; ++i) {
        EGLint id = 0, size = 0, alpha = 0;
        eglGetConfigAttrib(d, configs[size_t(i)], EGL_NATIVE_VISUAL_ID, &id);
        if (id == visual) return configs[size_t(i)];
        eglGetConfigAttrib(d, configs[size_t(i)], EGL_BUFFER_SIZE, &size);
        eglGetConfigAttrib(d, configs[size_t(i)], EGL_ALPHA_SIZE, &alpha);
        if (!sameDepth && id && size == depth && alpha == 0) sameDepth = configs[size_t(i)];
    }
    return sameDepth;
}

// The state a Context3D leaves between its calls and expects to find again.
class SavedState {
public:
    SavedState() {
        for (size_t i = 0; i < CAPS.size(); ++i) enabled_[i] = glIsEnabled(CAPS[i]);
        glGetIntegerv(GL_BLEND_SRC_RGB, &blend_[0]);
        glGetIntegerv(GL_BLEND_DST_RGB, &blend_[1]);
        glGetIntegerv(GL_BLEND_SRC_ALPHA, &blend_[2]);
        glGetIntegerv(GL_BLEND_DST_ALPHA, &blend_[3]);
        glGetBooleanv(GL_COLOR_WRITEMASK, mask_);
        for (GLenum cap : CAPS) glDisable(cap);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
    ~SavedState() {
        for (size_t i = 0; i < CAPS.size(); ++i) (enabled_[i] ? glEnable : glDisable)(CAPS[i]);
        glBlendFuncSeparate(GLenum(blend_[0]), GLenum(blend_[1]), GLenum(blend_[2]), GLenum(blend_[3]));
        glColorMask(mask_[0], mask_[1], mask_[2], mask_[3]);
        glDisableVertexAttribArray(0);
    }

private:
    static constexpr std::array<GLenum, 4> CAPS = {GL_BLEND, GL_CULL_FACE, GL_DEPTH_TEST, GL_SCISSOR_TEST};
    std::array<GLboolean, 4> enabled_{};
    GLint blend_[4] = {};
    GLboolean mask_[4] = {};
};

void setFilter(GLint filter) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
}

// Draws texture rows [top, top + height) x columns [0, width) of a texture `tw` x `th`
// at stage pixel (x, y) of a window `w` x `h`.
void drawQuad(const ScreenOutput& out, int w, int h, double x, double y, int width, int height, int top, int tw,
              int th) {
    glUniform4f(out.place, float(2 * x / w - 1), float(1 - 2 * y / h), float(2.0 * width / w),
                float(-2.0 * height / h));
    glUniform4f(out.area, 0, float(top) / float(th), float(width) / float(tw), float(height) / float(th));
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void uploadLayer(ScreenOutput& out, const ScreenFrame& frame) {
    if (!out.layer) glGenTextures(1, &out.layer);
    glBindTexture(GL_TEXTURE_2D, out.layer);
    if (out.layerWidth != frame.width || out.layerHeight != frame.height) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, frame.width, frame.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        setFilter(GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        out.layerWidth = frame.width;
        out.layerHeight = frame.height;
    }
    // ARGB words are bytes B, G, R, A in memory; the shader swaps them back.
    for (const ScreenFrame::Rows& rows : frame.changed)
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, rows.first, frame.width, rows.count, GL_RGBA, GL_UNSIGNED_BYTE,
                        rows.words.data());
}

}  // namespace

bool attachScreen(ContextCore& core, uint32_t window) {
    ScreenOutput& out = core.screen;
    if (out.window == window && (out.surface || out.failed)) return !out.failed;
    detachScreen(core);
    out.window = window;
    out.failed = true;
    EGLDisplay d = EGLDisplay(core.display);
    EGLConfig config = windowConfig(core, window);
    if (!config) return false;
    auto createSurface = reinterpret_cast<PFNEGLCREATEPLATFORMWINDOWSURFACEEXTPROC>(
        eglGetProcAddress("eglCreatePlatformWindowSurfaceEXT"));
    if (!createSurface) return false;
    xcb_window_t native = window;
    EGLSurface surface = createSurface(d, config, &native, nullptr);
    if (surface == EGL_NO_SURFACE) return false;
    if (!eglMakeCurrent(d, surface, surface, EGLContext(core.context))) {
        eglDestroySurface(d, surface);
        return false;
    }
    // Frames go out as they are drawn; the window system paces nothing here.
    eglSwapInterval(d, 0);
    out.surface = surface;
    if (!out.program && !makeProgram(out)) {
        detachScreen(core);
        out.window = window;
        return false;
    }
    out.failed = false;
    return true;
}

void showScreenFrame(ContextCore& core, const ScreenFrame& frame) {
    ScreenOutput& out = core.screen;
    if (!out.surface || frame.width < 1 || frame.height < 1) return;
    EGLDisplay d = EGLDisplay(core.display);
    if (eglGetCurrentSurface(EGL_DRAW) != EGLSurface(out.surface) &&
        !eglMakeCurrent(d, EGLSurface(out.surface), EGLSurface(out.surface), EGLContext(core.context)))
        return;
    SavedState saved;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, frame.width, frame.height);
    const float r = float((frame.color >> 16) & 0xFF) / 255, g = float((frame.color >> 8) & 0xFF) / 255,
                b = float(frame.color & 0xFF) / 255;
    glClearColor(r, g, b, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glUseProgram(out.program);
    glBindBuffer(GL_ARRAY_BUFFER, out.corners);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(0);
    glActiveTexture(GL_TEXTURE0);
    if (frame.picture && core.frontColor) {
        // The picture over the stage colour in one pass, no blending: the colour goes in
        // where the picture lets it through.
        glBindTexture(GL_TEXTURE_2D, core.frontColor);
        const bool whole = frame.x == std::floor(frame.x) && frame.y == std::floor(frame.y);
        setFilter(whole ? GL_NEAREST : GL_LINEAR);
        glUniform4f(out.under, r, g, b, 1);
        glUniform1f(out.bgra, 0);
        drawQuad(out, frame.width, frame.height, frame.x, frame.y, frame.pictureWidth, frame.pictureHeight, 0,
                 frame.pictureWidth, frame.pictureHeight);
    }
    uploadLayer(out, frame);
    if (frame.contentBottom > frame.contentTop) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glBindTexture(GL_TEXTURE_2D, out.layer);
        glUniform4f(out.under, 0, 0, 0, 0);
        glUniform1f(out.bgra, 1);
        drawQuad(out, frame.width, frame.height, 0, frame.contentTop, frame.width,
                 frame.contentBottom - frame.contentTop, frame.contentTop, frame.width, frame.height);
    }
    eglSwapBuffers(d, EGLSurface(out.surface));
}

void waitForScreen(ContextCore& core) {
    auto* connection = static_cast<xcb_connection_t*>(core.xcbConnection);
    if (!core.screen.surface || !connection) return;
    // A round trip: the server has taken every picture sent before it.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

bool runOnScreen(ContextCore& core, const std::function<void()>& work) {
    ScreenOutput& out = core.screen;
    EGLDisplay d = EGLDisplay(core.display);
    if (!out.surface || !eglMakeCurrent(d, EGLSurface(out.surface), EGLSurface(out.surface), EGLContext(core.context)))
        return false;
    EGLint w = 0, h = 0;
    eglQuerySurface(d, EGLSurface(out.surface), EGL_WIDTH, &w);
    eglQuerySurface(d, EGLSurface(out.surface), EGL_HEIGHT, &h);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, w, h);
    work();
    eglSwapBuffers(d, EGLSurface(out.surface));
    return true;
}

void detachScreen(ContextCore& core) {
    ScreenOutput& out = core.screen;
    EGLDisplay d = EGLDisplay(core.display);
    if (out.surface) {
        if (eglGetCurrentSurface(EGL_DRAW) == EGLSurface(out.surface))
            eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGLContext(core.context));
        eglDestroySurface(d, EGLSurface(out.surface));
    }
    if (out.layer) glDeleteTextures(1, &out.layer);
    if (out.program) glDeleteProgram(out.program);
    if (out.corners) glDeleteBuffers(1, &out.corners);
    out = ScreenOutput();
}

}  // namespace aeris::gpu
