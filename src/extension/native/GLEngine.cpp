/*
 * Runs image filters on the GPU through an offscreen OpenGL ES context: pixels go up into
 * textures, a shader program draws them in one or more passes, and the result is read back from a
 * renderbuffer. The order is createContext, createFilter, then shaders, textures, vertices and
 * drawing, all of which work on the one context and one filter held by ECGLContextData. Operations
 * that open with GL_ENGINE_ENTER first join an outstanding worker run and make the context current
 * for their own duration; the helpers they call rely on both. Images sit in the low corner of
 * surfaces with power-of-two sides, and the padding beyond them is filled with copies of the
 * image's edge. Errors come back as result codes, with the raw GL error kept in the context's
 * lastGLError.
 */
#include "extension/native/GLEngine.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "aeris/gpu/GpuCore.h"
#include "extension/native/GLCurrent.h"
#include "extension/native/GLWorker.h"

namespace extension::native {

namespace {

// The position in this table is the attribute location that linkProgram binds the name to, so
// index 0 in the vertex data calls feeds qk_attrib_position and index 1 feeds qk_attrib_texcoords.
constexpr const char* kGLAttributeNames[8] = {"qk_attrib_position", "qk_attrib_texcoords", "qk_attrib_2",
                                              "qk_attrib_3",        "qk_attrib_4",         "qk_attrib_5",
                                              "qk_attrib_6",        "qk_attrib_7"};
// Indexed by the minification code that prepareTexture takes. Codes 0 and 1 sample the full image
// only; codes 2 to 5 need a mipmap chain, which regenerateMipmapsOfBound keeps up to date.
constexpr GLenum kGLMinifications[6] = {GL_NEAREST,
                                        GL_LINEAR,
                                        GL_NEAREST_MIPMAP_NEAREST,
                                        GL_LINEAR_MIPMAP_NEAREST,
                                        GL_NEAREST_MIPMAP_LINEAR,
                                        GL_LINEAR_MIPMAP_LINEAR};

// GL ES 3's GL_PACK_ROW_LENGTH, also NV_pack_subimage's; the ES 2 headers lack it.
constexpr GLenum kGLPackRowLength = 0x0D02;

bool isMipmapFilter(GLint f) { return f != GL_NEAREST && f != GL_LINEAR; }

// The largest surface side both the renderbuffer and textures can take.
GLint glLargestSide() {
    // The zeros matter: a query that fails leaves its variable alone, the minimum becomes 0, and
    // callers then refuse each size, since glSurfaceSize never returns less than 64.
    GLint texture = 0, renderbuffer = 0, viewport[2] = {0, 0};
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    return std::min({texture, renderbuffer, viewport[0], viewport[1]});
}

// "OpenGL ES 3.2 Mesa ...": a context of version 3 or later, whatever was asked for.
bool glVersionAtLeast3() {
    // For "OpenGL ES 3.2 Mesa", atoi starts after the prefix and stops at the dot, giving 3. A
    // null string or another prefix counts as older than 3.
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    constexpr std::string_view kPrefix = "OpenGL ES ";
    if (!version || std::strncmp(version, kPrefix.data(), kPrefix.size()) != 0) return false;
    return std::atoi(version + kPrefix.size()) >= 3;
}

// Compares whole space-separated names, so a name that is merely the beginning of a longer
// extension name does not match. Needs a current context; a null list reads as no extensions.
bool glHasExtension(std::string_view name) {
    const char* list = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    for (std::string_view rest = list ? list : ""; !rest.empty();) {
        const std::size_t end = std::min(rest.find(' '), rest.size());
        if (rest.substr(0, end) == name) return true;
        // Skips the name and its space. The last name has no space after it, so the step is capped
        // at what remains, because remove_prefix must not go past the end.
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return false;
}

}  // namespace

// ---- shared pieces ----

EGLDisplay glEngineDisplay() {
    // Asked of the GPU layer's thread once; the display lives as long as the process.
    static std::atomic<void*> opened{nullptr};
    // The acquire load pairs with the release store below, so a thread that sees the pointer also
    // sees the set-up behind it. A null answer still counts as not opened, so the next call asks
    // again.
    void* display = opened.load(std::memory_order_acquire);
    if (!display) {
        display = aeris::gpu::sharedEglDisplay();
        opened.store(display, std::memory_order_release);
    }
    return display ? EGLDisplay(display) : EGL_NO_DISPLAY;
}

// Notes what was current before touching anything, so that the destructor can put it back. Scopes
// may nest: when the wanted context is already current nothing is switched, and the inner scope's
// end leaves the context current for the outer one. createFilter calling releaseFilter depends on
// this.
GLCurrent::GLCurrent(const ECGLContext& context) {
    eglBindAPI(EGL_OPENGL_ES_API);
    previousDisplay_ = eglGetCurrentDisplay();
    previous_ = eglGetCurrentContext();
    previousDraw_ = eglGetCurrentSurface(EGL_DRAW);
    previousRead_ = eglGetCurrentSurface(EGL_READ);
    if (!context.eglContext) return;
    if (previous_ == EGLContext(context.eglContext)) {
        ok_ = true;
        return;
    }
    display_ = glEngineDisplay();
    if (display_ == EGL_NO_DISPLAY) return;
    // No surface is bound, because drawing goes to the filter's own framebuffer object. switched_
    // follows ok_ here, so a failed switch is not undone later.
    ok_ = switched_ = eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGLContext(context.eglContext));
}

GLCurrent::~GLCurrent() {
    if (!switched_) return;
    // Without an earlier context previousDisplay_ holds no usable display, so the release has to
    // name the engine's own display.
    if (previous_ != EGL_NO_CONTEXT)
        eglMakeCurrent(previousDisplay_, previousDraw_, previousRead_, previous_);
    else
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

// The monotonic clock is used because a change of the wall clock between start and stop would
// corrupt the difference.
void ECGLStopwatch::start() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    startTicks = std::uint64_t(t.tv_sec) * 1000000000u + std::uint64_t(t.tv_nsec);
}

void ECGLStopwatch::stop() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    const std::uint64_t now = std::uint64_t(t.tv_sec) * 1000000000u + std::uint64_t(t.tv_nsec);
    // Adds to the total instead of replacing it, so repeated start and stop pairs sum up, on top
    // of the starting value that createFilter puts there.
    elapsedNanoseconds += now - startTicks;
}

// Rounds a side up to a power of two between 64 and 2^31: 10 gives 64, 100 gives 128, 1024 stays
// 1024. Power-of-two sides let ES 2 build mipmaps. The upper cap is needed because the next power,
// 2^32, does not fit the type and bit_ceil would be undefined.
std::uint32_t glSurfaceSize(std::uint32_t n) {
    if (n <= 64) return 64;
    if (n >= 0x80000000u) return 0x80000000u;
    return std::bit_ceil(n);
}

// Splits an image into horizontal bands that should each take about 50 ms to read at the measured
// speed. 100,000,000 pixels in 1,000,000,000 ns give 5,000,000 pixels per band, so a 4000 x 3001
// image (12,004,000 pixels) gets 2 bands of 1500 rows with 1 row extra.
GLBandPlan glBandPlan(std::uint32_t width, std::uint32_t height, std::uint64_t pixelsRead,
                      std::uint64_t elapsedNanoseconds) {
    GLBandPlan plan;
    // 128 bits: a long session's pixel count times 50 ms overflows 64.
    const unsigned __int128 perBand =
        static_cast<unsigned __int128>(pixelsRead) * 50000000u / std::max<std::uint64_t>(elapsedNanoseconds, 1);
    // The lower clamp of 1 keeps the division on the next line from dividing by zero when reading
    // was extremely slow.
    plan.bandPixels = std::uint32_t(std::clamp<unsigned __int128>(perBand, 1, UINT32_MAX));
    plan.bands = std::uint32_t(std::min<std::uint64_t>(std::uint64_t(width) * height / plan.bandPixels, UINT32_MAX));
    // With fewer than two bands, or more bands than rows, no split is made and rows and extra keep
    // their initial values. A 1920 x 1080 image at 5,000,000 pixels per band gives 0 bands and
    // lands here.
    if (plan.bands >= 2 && plan.bands <= height) {
        plan.rows = height / plan.bands;
        plan.extra = height % plan.bands;
    }
    return plan;
}

// Needs the filter to be gone already, since its GL objects belong to this context;
// ECGLContextData releases the filter first wherever it resets the context.
ECGLContext::~ECGLContext() {
    if (!eglContext) return;
    EGLDisplay display = glEngineDisplay();
    if (display == EGL_NO_DISPLAY) return;
    eglBindAPI(EGL_OPENGL_ES_API);
    // EGL only marks a context for deletion while it is still current, so it is released from this
    // thread before being destroyed.
    if (eglGetCurrentContext() == EGLContext(eglContext))
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, EGLContext(eglContext));
}

ECGLFilter::ECGLFilter() = default;
ECGLFilter::~ECGLFilter() = default;

// glGetError returns a recorded error and clears it, so each call covers the GL calls made since
// the previous one. It also writes lastGLError on success, which then holds GL_NO_ERROR. Requires
// a context object.
bool ECGLContextData::glFailed() {
    const GLenum error = glGetError();
    context->lastGLError = std::int32_t(error);
    return error != GL_NO_ERROR;
}

// ---- context and filter ----

ECGLContextData::~ECGLContextData() {
    // The filter has to go first: deleting its GL objects needs the context that the next line
    // destroys.
    releaseFilter();
    context.reset();
}

// Waits for an outstanding worker run and moves its outcome into workerExit. After this no run is
// using the filter or the GL context, which is why operations call it before touching either.
// Without a worker it does nothing, so calling it twice does no harm.
void ECGLContextData::settle() {
    if (!filter || !filter->worker) return;
    filter->worker->join();
    filter->workerExit = filter->worker->result();
    filter->worker.reset();
}

// Ends any run and frees the filter with its GL objects; does nothing without a filter. If the
// context cannot be made current the GL names are not deleted one by one, but the filter object is
// freed all the same.
void ECGLContextData::releaseFilter() {
    if (!filter) return;
    // Raised before settle(), because after the join there would be no run left to notice it.
    filter->interruptCount.fetch_add(1);
    settle();
    if (context) {
        GLCurrent current(*context);
        if (current.ok()) {
            ECGLFilter& f = *filter;
            if (f.renderbuffer) glDeleteRenderbuffers(1, &f.renderbuffer);
            if (f.framebuffer) glDeleteFramebuffers(1, &f.framebuffer);
            for (GLuint s : f.shaders)
                if (s) glDeleteShader(s);
            // GL keeps a deleted program alive while it is in use, so none may be in use when the
            // programs are deleted. Shaders deleted above but still attached disappear together
            // with their programs.
            glUseProgram(0);
            for (GLuint p : f.programs)
                if (p) glDeleteProgram(p);
            // Zero names are ignored by glDeleteTextures, so a filter that failed before creating
            // its textures passes through here too.
            glDeleteTextures(3, f.textures);
            // GL holds raw pointers into the filter's vertex vectors, so the arrays are switched
            // off before filter.reset() frees that memory.
            dropVertexData();
            // Clears the error flag, so that a later glFailed does not blame an unrelated call.
            glGetError();  // the deletions are not tested
        }
    }
    filter.reset();
}

// Replaces any earlier context and filter, even if the new one then fails. When an EGL step fails,
// the context object remains without an EGL context; GLCurrent then reports not ok, and operations
// fail with a result code instead of using a null handle.
int ECGLContextData::createContext() {
    releaseFilter();
    context.reset();
    try {
        context = std::make_unique<ECGLContext>();
    } catch (const std::bad_alloc&) {
        return kECGLResultErrorOutOfMemory;
    }
    EGLDisplay display = glEngineDisplay();
    if (display == EGL_NO_DISPLAY) return kECGLResultErrorEGLNoDisplay;
    if (!eglBindAPI(EGL_OPENGL_ES_API)) return kECGLResultErrorEGLBindAPIFailed;
    const EGLint want[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // Surfaceless contexts need no config where the display allows that.
    if (!eglChooseConfig(display, want, &config, 1, &count)) count = 0;
    const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext made = eglCreateContext(display, count ? config : EGLConfig(nullptr), EGL_NO_CONTEXT, attributes);
    // The error tells the two cases apart: creation failed with a config in hand, or it failed
    // without one because the display offered none and did not accept a context without a config.
    if (made == EGL_NO_CONTEXT) return count ? kECGLResultErrorEGLNoContext : kECGLResultErrorEGLNoConfig;
    context->eglContext = made;
    return kECGLResultSuccess;
}

int ECGLContextData::destroyContext() {
    releaseFilter();
    context.reset();
    return kECGLResultSuccess;
}

// Keys 1 to 3 ask EGL and need only the display; keys 4 to 8 ask GL and need the context current.
// Key 5, for instance, reads names[5 - 4], GL_RENDERER. Any other key returns false, and out is
// written only on success.
bool ECGLContextData::stringInfo(int key, std::string& out) {
    settle();
    if (!context || !context->eglContext) return false;
    const char* text = nullptr;
    if (key >= 1 && key <= 3) {
        EGLDisplay display = glEngineDisplay();
        const EGLint names[] = {EGL_VENDOR, EGL_VERSION, EGL_EXTENSIONS};
        if (display != EGL_NO_DISPLAY) text = eglQueryString(display, names[key - 1]);
    } else if (key >= 4 && key <= 8) {
        GLCurrent current(*context);
        if (!current.ok()) return false;
        const GLenum names[] = {GL_VENDOR, GL_RENDERER, GL_VERSION, GL_SHADING_LANGUAGE_VERSION, GL_EXTENSIONS};
        text = reinterpret_cast<const char*>(glGetString(names[key - 4]));
        // Called for its effect alone: it records and clears any error, while the outcome is
        // judged by the null test below.
        glFailed();
    }
    if (!text) return false;
    out = text;
    return true;
}

// Builds the framebuffer, three textures, an optional first program and a quad covering the
// surface. An image of 100 x 60 gets a surface of 128 x 64. Refused sizes leave the earlier filter
// untouched; errors after releaseFilter leave the new, partly built filter in place until the next
// createFilter, destroyFilter or context change releases it.
int ECGLContextData::createFilter(std::uint32_t width, std::uint32_t height, const char* vertexSource,
                                  const char* fragmentSource) {
    settle();
    if (!context) return kECGLResultErrorWrongParam;
    GLCurrent current(*context);
    if (!current.ok()) return kECGLResultErrorEGLMakeCurrentFailed;
    const std::uint32_t sw = glSurfaceSize(width), sh = glSurfaceSize(height);
    // Refused before anything is allocated or replaced: sizes GL cannot hold.
    if (width == 0 || height == 0 || std::int64_t(sw) > glLargestSide() || std::int64_t(sh) > glLargestSide())
        return kECGLResultErrorWrongParam;
    releaseFilter();
    try {
        filter = std::make_unique<ECGLFilter>();
    } catch (const std::bad_alloc&) {
        return kECGLResultErrorOutOfMemory;
    }
    ECGLFilter& f = *filter;
    f.drawMode = GL_TRIANGLE_STRIP;
    f.width = width;
    f.height = height;
    f.surfaceWidth = sw;
    f.surfaceHeight = sh;
    // Starting values for the reading speed: 100,000,000 pixels in one second, which glBandPlan
    // turns into 5,000,000 pixels per band. readRect adds real measurements to both, so their
    // weight fades as more is read.
    f.readTimer.elapsedNanoseconds = 1000000000u;
    f.pixelsRead = 100000000u;

    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (glFailed()) return kECGLResultErrorGL;
    const bool es3 = glVersionAtLeast3();
    // These two flags decide whether uploadTexture and readRect may let GL step over a bitmap's
    // row padding or must copy the rows themselves.
    f.unpackRowLength = es3 || glHasExtension("GL_EXT_unpack_subimage");
    f.packRowLength = es3 || glHasExtension("GL_NV_pack_subimage");
    glGenFramebuffers(1, &f.framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, f.framebuffer);
    glGenRenderbuffers(1, &f.renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, f.renderbuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, GLsizei(sw), GLsizei(sh));
    if (glFailed()) return kECGLResultErrorGL;
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, f.renderbuffer);
    glViewport(0, 0, GLsizei(sw), GLsizei(sh));
    glClearColor(0, 0, 0, 0);
    glEnable(GL_BLEND);
    glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    // Colour is added to what the target holds, while alpha is replaced: a red of 0.5 drawn over
    // 0.25 gives 0.75, but the alpha is the new one. On a cleared target this equals a plain
    // write, so clearing before a pass decides between replacing and accumulating.
    glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
    if (glFailed()) return kECGLResultErrorGL;
    glGenTextures(3, f.textures);
    // Texture u stays bound to unit u, so the code below reaches a texture by making its unit
    // active and does not bind it again.
    for (int u = 0; u < 3; ++u) {
        glActiveTexture(GLenum(GL_TEXTURE0 + u));
        glBindTexture(GL_TEXTURE_2D, f.textures[u]);
    }
    if (glFailed()) return kECGLResultErrorGL;
    // Both sources are needed. If either is null, no program is built and the caller has to create
    // and use one later. Otherwise shader slots 0 and 1 and program slot 0 are taken.
    if (vertexSource && fragmentSource) {
        int result = compileShader(0, 0, vertexSource);
        if (result == kECGLResultSuccess) result = compileShader(1, 1, fragmentSource);
        if (result == kECGLResultSuccess) result = linkProgram(0, 0, 1);
        if (result == kECGLResultSuccess) result = useProgram(0);
        if (result != kECGLResultSuccess) return result;
    }
    // The count must be set before the attribute calls below, which copy components times
    // vertexCount floats: 2 x 4 = 8, the length of both arrays.
    f.vertexCount = 4;
    f.drawFirst = 0;
    f.drawCount = 4;
    const float w = float(sw), h = float(sh);
    // Four corners in triangle-strip order, in surface pixels; the matrix set by useProgram maps
    // them to clip space. Vertex y = 0 carries texture y = 0 and lands on the first row
    // glReadPixels returns, so the image needs no flip.
    const float positions[] = {0, 0, w, 0, 0, h, w, h};
    const float texcoords[] = {0, 0, 1, 0, 0, 1, 1, 1};
    const int result = setVertexAttribData(0, 2, positions);
    if (result != kECGLResultSuccess) return result;
    return setVertexAttribData(1, 2, texcoords);
}

// Does not settle first, because releaseFilter does so after raising interruptCount.
int ECGLContextData::destroyFilter() {
    if (!context || !filter) return kECGLResultErrorWrongParam;
    releaseFilter();
    return kECGLResultSuccess;
}

// ---- shaders and programs ----

int ECGLContextData::compileShader(std::uint32_t slot, int type, const char* source) {
    ECGLFilter& f = *filter;
    if (slot > 63 || f.shaders[slot] || !source) return kECGLResultErrorWrongParam;
    const GLuint shader = glCreateShader(type == 0 ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
    if (glFailed() || shader == 0) {
        if (shader) glDeleteShader(shader);
        return kECGLResultErrorGL;
    }
    auto fail = [&](int code) {
        glDeleteShader(shader);
        return code;
    };
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    if (glFailed()) return fail(kECGLResultErrorGL);
    GLint length = 0, status = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (glFailed()) return fail(kECGLResultErrorGL);
    if (!status) {
        if (length >= 1) {
            // The reported length includes the closing zero byte, so the string is cut back to the
            // text itself. infoLog changes only when a compile fails with a log, and otherwise
            // keeps the earlier one.
            std::string log(std::size_t(length), '\0');
            glGetShaderInfoLog(shader, length, nullptr, log.data());
            log.resize(std::strlen(log.c_str()));
            f.infoLog = std::move(log);
        }
        return fail(kECGLResultErrorGLCompileShaderFailed);
    }
    f.shaders[slot] = shader;
    return kECGLResultSuccess;
}

// Expects a filter and a current context, both shader slots filled and the program slot empty. The
// shaders stay attached after a successful link, so GL keeps them alive for the program even when
// their slots are disposed of.
int ECGLContextData::linkProgram(std::uint32_t programSlot, std::uint32_t vertexSlot, std::uint32_t fragmentSlot) {
    ECGLFilter& f = *filter;
    if (programSlot > 63 || vertexSlot > 63 || fragmentSlot > 63 || f.programs[programSlot] || !f.shaders[vertexSlot] ||
        !f.shaders[fragmentSlot])
        return kECGLResultErrorWrongParam;
    const GLuint program = glCreateProgram();
    if (glFailed() || program == 0) {
        if (program) glDeleteProgram(program);
        return kECGLResultErrorGL;
    }
    auto fail = [&](int code) {
        glDetachShader(program, f.shaders[vertexSlot]);
        glDetachShader(program, f.shaders[fragmentSlot]);
        glDeleteProgram(program);
        // Cleans up errors raised by the detaching itself. glGetError is called directly so that
        // lastGLError still holds the error that caused the failure.
        glGetError();
        return code;
    };
    glAttachShader(program, f.shaders[vertexSlot]);
    glAttachShader(program, f.shaders[fragmentSlot]);
    // Must come before glLinkProgram, since a location binding takes effect only at the next link.
    for (GLuint i = 0; i < 8; ++i) glBindAttribLocation(program, i, kGLAttributeNames[i]);
    glLinkProgram(program);
    if (glFailed()) return fail(kECGLResultErrorGL);
    GLint status = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    if (glFailed()) return fail(kECGLResultErrorGL);
    if (!status) return fail(kECGLResultErrorGLLinkProgramFailed);
    f.programs[programSlot] = program;
    return kECGLResultSuccess;
}

// A name the program does not use yields -1 without a GL error, and callers treat that as nothing
// to do. With no program in use the query itself raises an error, so setting a parameter then
// fails.
int ECGLContextData::uniformLocation(const char* name, int& location) {
    location = glGetUniformLocation(filter->currentProgram, name);
    return glFailed() ? kECGLResultErrorGL : kECGLResultSuccess;
}

// Makes the slot's program current and sets the standard uniforms it declares. Uniform values
// belong to a program, so each one needs them; the sizes themselves are fixed for the life of the
// filter.
int ECGLContextData::useProgram(std::uint32_t slot) {
    ECGLFilter& f = *filter;
    if (slot > 63 || !f.programs[slot]) return kECGLResultErrorWrongParam;
    glUseProgram(f.programs[slot]);
    if (glFailed()) return kECGLResultErrorGL;
    f.currentProgram = f.programs[slot];
    const float sw = float(f.surfaceWidth), sh = float(f.surfaceHeight);
    int location = -1;
    // Looks up a uniform and applies the value, skipping those the program lacks. The lambdas
    // passed in read location by reference, so the lookup has to run before apply().
    auto set = [&](const char* name, auto&& apply) {
        int result = uniformLocation(name, location);
        if (result != kECGLResultSuccess || location < 0) return result;
        apply();
        return glFailed() ? int(kECGLResultErrorGL) : int(kECGLResultSuccess);
    };
    int result = set("qk_uniform_surfacesize", [&] { glUniform2f(location, sw, sh); });
    if (!result) result = set("qk_uniform_imagesize", [&] { glUniform2f(location, float(f.width), float(f.height)); });
    if (!result) result = set("qk_uniform_pixelsize", [&] { glUniform2f(location, 1 / sw, 1 / sh); });
    char name[256];
    for (int u = 0; u < 3 && !result; ++u) {
        std::snprintf(name, sizeof name, "qk_uniform_texture%d", u);
        result = set(name, [&] { glUniform1i(location, u); });
    }
    // Here and in the `if (!result)` chain above, success is taken to be zero, so the first
    // failure skips the remaining steps.
    if (result) return result;
    // Orthographic projection of the surface onto clip space, column-major.
    const float matrix[16] = {2 / sw, 0, 0, 0, 0, 2 / sh, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1};
    return set("qk_uniform_modelviewprojectionmatrix", [&] { glUniformMatrix4fv(location, 1, GL_FALSE, matrix); });
}

int ECGLContextData::shaderCreate(std::uint32_t slot, int type, const char* source) {
    GL_ENGINE_ENTER();
    return compileShader(slot, type, source);
}

// An empty slot counts as success, so disposing twice is harmless. Programs already linked from
// the shader keep working.
int ECGLContextData::shaderDispose(std::uint32_t slot) {
    GL_ENGINE_ENTER();
    if (slot > 63) return kECGLResultErrorWrongParam;
    if (!filter->shaders[slot]) return kECGLResultSuccess;
    glDeleteShader(filter->shaders[slot]);
    if (glFailed()) return kECGLResultErrorGL;
    filter->shaders[slot] = 0;
    return kECGLResultSuccess;
}

int ECGLContextData::programCreate(std::uint32_t programSlot, std::uint32_t vertexSlot, std::uint32_t fragmentSlot) {
    GL_ENGINE_ENTER();
    return linkProgram(programSlot, vertexSlot, fragmentSlot);
}

int ECGLContextData::programDispose(std::uint32_t slot) {
    GL_ENGINE_ENTER();
    if (slot > 63) return kECGLResultErrorWrongParam;
    const GLuint program = filter->programs[slot];
    if (!program) return kECGLResultSuccess;
    glDeleteProgram(program);
    if (glFailed()) return kECGLResultErrorGL;
    filter->programs[slot] = 0;
    // GL only flags a program for deletion while it is in use. Forgetting the name here keeps
    // uniformLocation from querying it; parameters cannot be set again until programUse picks
    // another program.
    if (filter->currentProgram == program) filter->currentProgram = 0;
    return kECGLResultSuccess;
}

int ECGLContextData::programUse(std::uint32_t slot) {
    GL_ENGINE_ENTER();
    return useProgram(slot);
}

// A name the program does not use is accepted silently. The value stays with the program in use,
// so it has to be set again after switching to a different one.
int ECGLContextData::setParamFloat(const char* name, float value) {
    GL_ENGINE_ENTER();
    int location = -1;
    if (uniformLocation(name, location)) return kECGLResultErrorGL;
    if (location < 0) return kECGLResultSuccess;
    glUniform1f(location, value);
    return glFailed() ? kECGLResultErrorGL : kECGLResultSuccess;
}

int ECGLContextData::setParamInt(const char* name, std::int32_t value) {
    GL_ENGINE_ENTER();
    int location = -1;
    if (uniformLocation(name, location)) return kECGLResultErrorGL;
    if (location < 0) return kECGLResultSuccess;
    glUniform1i(location, value);
    return glFailed() ? kECGLResultErrorGL : kECGLResultSuccess;
}

// Shared by the float and int versions; the element type picks the matching glUniformVectors
// overload. Twelve values with 3 components make 4 vectors, while 10 values are refused. The
// component range is tested first, so the remainder never divides by zero.
template <class T>
int ECGLContextData::setParamVectors(const char* name, std::span<const T> values, int components) {
    GL_ENGINE_ENTER();
    if (components < 1 || components > 4 || values.size() % std::size_t(components) != 0 ||
        values.size() / std::size_t(components) > INT_MAX)
        return kECGLResultErrorWrongParam;
    int location = -1;
    if (uniformLocation(name, location)) return kECGLResultErrorGL;
    if (location < 0) return kECGLResultSuccess;
    glUniformVectors(location, components, GLsizei(values.size() / std::size_t(components)), values.data());
    return glFailed() ? kECGLResultErrorGL : kECGLResultSuccess;
}

int ECGLContextData::setParamFloatMulti(const char* name, std::span<const float> values, int components) {
    return setParamVectors(name, values, components);
}

int ECGLContextData::setParamIntMulti(const char* name, std::span<const std::int32_t> values, int components) {
    return setParamVectors(name, values, components);
}

int ECGLContextData::setParamFloatMatrix(const char* name, std::span<const float> values, int dimension,
                                         std::uint32_t count) {
    GL_ENGINE_ENTER();
    // The size must match exactly: two 3 x 3 matrices need 3 x 3 x 2 = 18 values. The product is
    // taken in 64 bits so that a large count cannot wrap round to a matching size. Values are
    // column by column.
    if (dimension < 2 || dimension > 4 || count < 1 || count > INT_MAX ||
        values.size() != std::uint64_t(dimension) * std::uint64_t(dimension) * count)
        return kECGLResultErrorWrongParam;
    int location = -1;
    if (uniformLocation(name, location)) return kECGLResultErrorGL;
    if (location < 0) return kECGLResultSuccess;
    glUniformMatrices(location, dimension, GLsizei(count), values.data());
    return glFailed() ? kECGLResultErrorGL : kECGLResultSuccess;
}

// ---- textures ----

int ECGLContextData::regenerateMipmapsOfBound() {
    GLint minification = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minification);
    if (glFailed()) return kECGLResultErrorGL;
    if (!isMipmapFilter(minification)) return kECGLResultSuccess;
    glGenerateMipmap(GL_TEXTURE_2D);
    return glFailed() ? kECGLResultErrorGL : kECGLResultSuccess;
}

// Sets the filters and allocates the surface, for example 512 x 256 for an image of 300 x 200. The
// contents are undefined until something is uploaded or rendered, and no mipmaps are built here.
int ECGLContextData::prepareTexture(int unit, std::uint32_t w, std::uint32_t h, int minification, int magnification) {
    if (unit < 0 || unit > 2 || minification < 0 || minification > 5 || magnification < 0 || magnification > 1 ||
        w < 1 || h < 1)
        return kECGLResultErrorWrongParam;
    const std::uint32_t sw = glSurfaceSize(w), sh = glSurfaceSize(h);
    if (std::int64_t(sw) > glLargestSide() || std::int64_t(sh) > glLargestSide()) return kECGLResultErrorWrongParam;
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    if (glFailed()) return kECGLResultErrorGL;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(kGLMinifications[minification]));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magnification == 1 ? GL_LINEAR : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (glFailed()) return kECGLResultErrorGL;
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GLsizei(sw), GLsizei(sh), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    if (glFailed()) return kECGLResultErrorGL;
    ECGLFilter& f = *filter;
    // Recorded only once the allocation succeeded. Both the image size and the surface size are
    // kept, because the edge repeaters fill the space between them.
    f.textureWidth[unit] = w;
    f.textureHeight[unit] = h;
    f.textureSurfaceWidth[unit] = sw;
    f.textureSurfaceHeight[unit] = sh;
    return kECGLResultSuccess;
}

// After a sub-image of `source` went to `at` in the texture bound to the active unit: where
// it reaches the image's last column or row, the padding beyond gets that column or row.
int ECGLContextData::repeatEdgesOfUpdate(int unit, const codec::PixelView& source, const codec::RectU32& area,
                                         codec::PointU32 at) {
    const ECGLFilter& f = *filter;
    const std::uint32_t w = f.textureWidth[unit], h = f.textureHeight[unit];
    const std::uint32_t sw = f.textureSurfaceWidth[unit], sh = f.textureSurfaceHeight[unit];
    // A texture that was never prepared has zero sizes and therefore no padding to fill.
    if (w == 0 || h == 0 || sw < w || sh < h) return kECGLResultSuccess;
    // In a 100 x 60 image on a 128 x 64 surface, an update 20 wide at x = 80 ends at 100, so the
    // 28 columns from 100 on are refilled. Updates ending earlier leave the padding alone. The
    // sums are 64-bit so they cannot wrap.
    const bool right = std::uint64_t(at.x) + area.width == w && sw > w;
    const bool top = std::uint64_t(at.y) + area.height == h && sh > h;
    auto pixel = [&](std::uint32_t x, std::uint32_t y) {
        return source.bits + std::size_t(area.y + y) * source.stride + std::size_t(area.x + x) * 4;
    };
    try {
        if (right) {
            const std::uint32_t pad = sw - w;
            std::vector<std::uint8_t> block(std::size_t(pad) * area.height * 4);
            for (std::uint32_t y = 0; y < area.height; ++y)
                for (std::uint32_t x = 0; x < pad; ++x)
                    std::memcpy(block.data() + (std::size_t(y) * pad + x) * 4, pixel(area.width - 1, y), 4);
            glTexSubImage2D(GL_TEXTURE_2D, 0, GLint(w), GLint(at.y), GLsizei(pad), GLsizei(area.height), GL_RGBA,
                            GL_UNSIGNED_BYTE, block.data());
        }
        if (top) {
            // When the update reaches both edges the strip also covers the corner, and min(x,
            // area.width - 1) fills that part with the last pixel.
            const std::uint32_t span = area.width + (right ? sw - w : 0), pad = sh - h;
            std::vector<std::uint8_t> block(std::size_t(span) * pad * 4);
            for (std::uint32_t x = 0; x < span; ++x)
                std::memcpy(block.data() + std::size_t(x) * 4, pixel(std::min(x, area.width - 1), area.height - 1), 4);
            for (std::uint32_t y = 1; y < pad; ++y)
                std::memcpy(block.data() + std::size_t(y) * span * 4, block.data(), std::size_t(span) * 4);
            glTexSubImage2D(GL_TEXTURE_2D, 0, GLint(at.x), GLint(h), GLsizei(span), GLsizei(pad), GL_RGBA,
                            GL_UNSIGNED_BYTE, block.data());
        }
    } catch (const std::bad_alloc&) {
        return kECGLResultErrorOutOfMemory;
    }
    return glFailed() ? kECGLResultErrorGL : kECGLResultSuccess;
}

// The attached texture of `unit` just rendered: its padding gets the rendered image's last
// column and row, copied in doubling strips that never overlap what they read.
int ECGLContextData::repeatEdgesOfAttached(int unit) {
    // Expects the unit's texture to be both attached to the framebuffer, which is what the copies
    // read, and bound to the active unit, which is what they write.
    const ECGLFilter& f = *filter;
    const std::uint32_t w = std::min(f.width, f.textureSurfaceWidth[unit]);
    const std::uint32_t h = std::min(f.height, f.textureSurfaceHeight[unit]);
    const std::uint32_t sw = f.textureSurfaceWidth[unit], sh = f.textureSurfaceHeight[unit];
    if (w == 0 || h == 0) return kECGLResultSuccess;
    for (std::uint32_t done = w; done < sw;) {
        // Each copy starts at the last image column and may take everything filled so far. With w
        // = 100 and sw = 128 the strips are 1, 2, 4, 8 and then the remaining 13, so 28 columns
        // take five copies.
        const std::uint32_t n = std::min(done - (w - 1), sw - done);
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, GLint(done), 0, GLint(w - 1), 0, GLsizei(n), GLsizei(h));
        done += n;
    }
    for (std::uint32_t done = h; done < sh;) {
        const std::uint32_t n = std::min(done - (h - 1), sh - done);
        // Rows are copied at the full surface width, after the columns, so the corner is filled
        // from a row whose padding is already complete.
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, GLint(done), 0, GLint(h - 1), GLsizei(sw), GLsizei(n));
        done += n;
    }
    return glFailed() ? kECGLResultErrorGL : kECGLResultSuccess;
}

int ECGLContextData::uploadTexture(int unit, const codec::PixelView& source, const codec::RectU32& area,
                                   codec::PointU32 at, bool wholeSurface) {
    // With wholeSurface the texture's storage is replaced by a surface sized for the area;
    // otherwise only the area is overwritten. A partial update's position is not compared with the
    // texture size here: GL raises an error for a rectangle outside the texture, and the glFailed
    // after the upload reports it.
    if (unit < 0 || unit > 2 || area.empty() || !source.valid() || !source.holds(area) || at.x > INT_MAX ||
        at.y > INT_MAX)
        return kECGLResultErrorWrongParam;
    const std::uint32_t sw = glSurfaceSize(area.width), sh = glSurfaceSize(area.height);
    if (wholeSurface && (std::uint64_t(at.x) + area.width > sw || std::uint64_t(at.y) + area.height > sh))
        return kECGLResultErrorWrongParam;
    if (wholeSurface && (std::int64_t(sw) > glLargestSide() || std::int64_t(sh) > glLargestSide()))
        return kECGLResultErrorWrongParam;
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    if (glFailed()) return kECGLResultErrorGL;
    const std::size_t rowBytes = std::size_t(area.width) * 4;
    auto firstRow = [&] { return source.bits + area.y * source.stride + std::size_t(area.x) * 4; };
    try {
        if (wholeSurface) {
            std::vector<std::uint8_t> surface(std::size_t(sw) * sh * 4, 0);
            for (std::uint32_t y = 0; y < area.height; ++y) {
                std::uint8_t* row = surface.data() + ((std::size_t(at.y) + y) * sw + at.x) * 4;
                std::memcpy(row, firstRow() + y * source.stride, rowBytes);
                // Sampling beyond the image must see its edge, as on an exact size.
                for (std::uint32_t x = at.x + area.width; x < sw; ++x)
                    std::memcpy(surface.data() + ((std::size_t(at.y) + y) * sw + x) * 4, row + rowBytes - 4, 4);
            }
            // The image's last row already has its right padding, so repeating it downwards fills
            // the corner as well.
            const std::uint8_t* last = surface.data() + (std::size_t(at.y) + area.height - 1) * sw * 4;
            for (std::uint32_t y = at.y + area.height; y < sh; ++y)
                std::memcpy(surface.data() + std::size_t(y) * sw * 4, last, std::size_t(sw) * 4);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GLsizei(sw), GLsizei(sh), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         surface.data());
        } else if (source.tight() && area.x == 0 && area.width == source.width) {
            // Whole rows only: a narrower area of a tight bitmap still steps by its stride.
            glTexSubImage2D(GL_TEXTURE_2D, 0, GLint(at.x), GLint(at.y), GLsizei(area.width), GLsizei(area.height),
                            GL_RGBA, GL_UNSIGNED_BYTE, firstRow());
        } else if (filter->unpackRowLength && source.stride % 4 == 0) {
            // GL counts the row length in pixels and not bytes, so a stride of 1024 becomes 256.
            // That is why a stride not divisible by 4 takes the copying branch.
            glPixelStorei(GL_UNPACK_ROW_LENGTH_EXT, GLint(source.stride / 4));
            glTexSubImage2D(GL_TEXTURE_2D, 0, GLint(at.x), GLint(at.y), GLsizei(area.width), GLsizei(area.height),
                            GL_RGBA, GL_UNSIGNED_BYTE, firstRow());
            // Has to return to 0: the other uploads, including the edge blocks sent right after
            // this one, hand over packed rows and would be misread.
            glPixelStorei(GL_UNPACK_ROW_LENGTH_EXT, 0);
        } else {
            std::vector<std::uint8_t> packed(rowBytes * area.height);
            for (std::uint32_t y = 0; y < area.height; ++y)
                std::memcpy(packed.data() + y * rowBytes, firstRow() + y * source.stride, rowBytes);
            glTexSubImage2D(GL_TEXTURE_2D, 0, GLint(at.x), GLint(at.y), GLsizei(area.width), GLsizei(area.height),
                            GL_RGBA, GL_UNSIGNED_BYTE, packed.data());
        }
    } catch (const std::bad_alloc&) {
        return kECGLResultErrorOutOfMemory;
    }
    if (glFailed()) return kECGLResultErrorGL;
    // A whole-surface upload built its padding in memory above; a partial one has to repair it in
    // the texture.
    if (!wholeSurface)
        if (int result = repeatEdgesOfUpdate(unit, source, area, at)) return result;
    // Comes last so that the smaller levels are built from the finished base level, padding
    // included.
    return regenerateMipmapsOfBound();
}

int ECGLContextData::prepareTextureEmpty(int unit, std::uint32_t width, std::uint32_t height, int minification,
                                         int magnification) {
    GL_ENGINE_ENTER();
    return prepareTexture(unit, width, height, minification, magnification);
}

int ECGLContextData::prepareTextureFromPixels(int unit, const codec::PixelView& source, int minification,
                                              int magnification) {
    GL_ENGINE_ENTER();
    // Sets the filters before the pixels arrive, so the upload's final mipmap step sees the new
    // minification filter. It also refuses a zero width or height.
    const int result = prepareTexture(unit, source.width, source.height, minification, magnification);
    if (result != kECGLResultSuccess) return result;
    return uploadTexture(unit, source, codec::RectU32{0, 0, source.width, source.height}, codec::PointU32{}, true);
}

int ECGLContextData::updateTexture(int unit, const codec::PixelView& source, const codec::RectU32& area,
                                   codec::PointU32 at) {
    GL_ENGINE_ENTER();
    return uploadTexture(unit, source, area, at, false);
}

// ---- vertex data ----

void ECGLContextData::dropAttribute(std::uint32_t index) {
    if (filter->vertexAttribData[index].empty()) return;
    glDisableVertexAttribArray(index);
    std::vector<float>().swap(filter->vertexAttribData[index]);
}

void ECGLContextData::dropVertexData() {
    for (std::uint32_t i = 0; i < 8; ++i) dropAttribute(i);
}

// The arrays hold exactly the old number of vertices, and a larger count would make GL read past
// their ends, so all of them are dropped and must be set again. An unchanged count keeps both the
// arrays and the draw range.
void ECGLContextData::changeVertexCount(std::uint32_t count) {
    if (count == filter->vertexCount) return;
    dropVertexData();
    filter->vertexCount = count;
    filter->drawFirst = 0;
    filter->drawCount = count;
}

// Expects values to hold components times vertexCount floats. They are copied because GL stores
// just the pointer and reads the floats at draw time; the vector must therefore not be resized
// while the array is enabled.
int ECGLContextData::setVertexAttribData(std::uint32_t index, std::uint32_t components, const float* values) {
    dropAttribute(index);
    std::vector<float>& data = filter->vertexAttribData[index];
    try {
        data.assign(values, values + std::size_t(components) * filter->vertexCount);
    } catch (const std::bad_alloc&) {
        return kECGLResultErrorOutOfMemory;
    }
    glVertexAttribPointer(index, GLint(components), GL_FLOAT, GL_FALSE, 0, data.data());
    if (!glFailed()) {
        glEnableVertexAttribArray(index);
        if (!glFailed()) return kECGLResultSuccess;
    }
    // GL may still point at memory it was given before: the array stays off and empty.
    glDisableVertexAttribArray(index);
    std::vector<float>().swap(data);
    return kECGLResultErrorGL;
}

int ECGLContextData::setNumVertices(std::uint32_t count) {
    GL_ENGINE_ENTER();
    // Draw counts are signed in GL.
    if (count == 0 || count > INT_MAX) return kECGLResultErrorWrongParam;
    changeVertexCount(count);
    return kECGLResultSuccess;
}

int ECGLContextData::setVertexAttribDataFloat(std::uint32_t index, std::uint32_t components,
                                              std::span<const float> values) {
    GL_ENGINE_ENTER();
    // Surplus values are allowed and ignored: with 4 vertices and 2 components at least 8 are
    // needed and the first 8 are used.
    if (values.size() < std::uint64_t(components) * filter->vertexCount || index > 7 || components < 1 ||
        components > 4)
        return kECGLResultErrorWrongParam;
    return setVertexAttribData(index, components, values.data());
}

int ECGLContextData::clearVertexAttribData(std::uint32_t index) {
    GL_ENGINE_ENTER();
    if (index > 7) return kECGLResultErrorWrongParam;
    dropAttribute(index);
    return kECGLResultSuccess;
}

int ECGLContextData::setVertexAttribDataRange(std::uint32_t first, std::uint32_t count) {
    GL_ENGINE_ENTER();
    // The 64-bit sum keeps a large first from wrapping into range. A count of 0 is accepted and
    // draws nothing. The range applies from the next draw and returns to all vertices when the
    // vertex count changes.
    if (std::uint64_t(first) + count > filter->vertexCount) return kECGLResultErrorWrongParam;
    filter->drawFirst = first;
    filter->drawCount = count;
    return kECGLResultSuccess;
}

int ECGLContextData::setDrawMode(int mode) {
    GL_ENGINE_ENTER();
    if (mode < 0 || mode > 6) return kECGLResultErrorWrongParam;
    // Code 4 gives GL_TRIANGLE_STRIP, the mode a new filter starts with.
    filter->drawMode = kGLDrawModes[mode];
    return kECGLResultSuccess;
}

int ECGLContextData::enableVertexAttrib(std::uint32_t index, bool enable) {
    GL_ENGINE_ENTER();
    // Enabling needs data, as GL would otherwise fetch vertices through a stale pointer. Disabling
    // keeps the data, so the array can be enabled again without setting it anew.
    if (index > 7 || (enable && filter->vertexAttribData[index].empty())) return kECGLResultErrorWrongParam;
    if (enable)
        glEnableVertexAttribArray(index);
    else
        glDisableVertexAttribArray(index);
    return glFailed() ? kECGLResultErrorGL : kECGLResultSuccess;
}

// ---- drawing and read-back ----

int ECGLContextData::attach(int target) {
    ECGLFilter& f = *filter;
    if (target > 2) return kECGLResultErrorWrongParam;
    if (target < 0)
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, f.renderbuffer);
    else
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, f.textures[target], 0);
    if (glFailed()) return kECGLResultErrorGL;
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (glFailed() || status != GL_FRAMEBUFFER_COMPLETE) return kECGLResultErrorGLFramebufferIncomplete;
    return kECGLResultSuccess;
}

// All passes but the last render into textures 1 and 2 in turn, and the last one into the
// renderbuffer. With three passes: texture 0 is drawn into 1, 1 into 2, and 2 into the
// renderbuffer. The source and the target are thus never the same texture for a shader that
// samples qk_uniform_maintexture alone. A single pass skips the loop.
int ECGLContextData::renderPasses(std::uint32_t passes, bool clearLast) {
    ECGLFilter& f = *filter;
    if (passes == 0) return kECGLResultErrorWrongParam;
    glActiveTexture(GL_TEXTURE0);
    if (glFailed()) return kECGLResultErrorGL;
    // Without a program there is no sampler to point anywhere.
    int mainTexture = -1;
    if (f.currentProgram && uniformLocation("qk_uniform_maintexture", mainTexture)) return kECGLResultErrorGL;
    if (mainTexture >= 0) {
        // An earlier multi-pass call leaves the sampler on unit 1 or 2, so it is put back to the
        // input texture.
        glUniform1i(mainTexture, 0);
        if (glFailed()) return kECGLResultErrorGL;
    }
    for (std::uint32_t i = 0; i + 1 < passes; ++i) {
        const int unit = 1 + int(i % 2);
        if (int result = attach(unit)) return result;
        // Always cleared, whatever clearLast says, since blending would add this pass to the
        // texture's earlier contents.
        glClear(GL_COLOR_BUFFER_BIT);
        glDrawArrays(f.drawMode, GLint(f.drawFirst), GLsizei(f.drawCount));
        // The edge and mipmap steps below work on the active unit's texture, so the one just
        // rendered is selected now.
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        if (glFailed()) return kECGLResultErrorGL;
        if (int result = repeatEdgesOfAttached(unit)) return result;
        if (mainTexture >= 0) {
            glUniform1i(mainTexture, unit);
            if (glFailed()) return kECGLResultErrorGL;
        }
        if (int result = regenerateMipmapsOfBound()) return result;
    }
    // Leaves the renderbuffer attached, which is where readRect and later reads take their pixels
    // from.
    if (int result = attach(-1)) return result;
    // Without the clear, the last pass adds its colour to what earlier draws left in the
    // renderbuffer.
    if (clearLast) glClear(GL_COLOR_BUFFER_BIT);
    glDrawArrays(f.drawMode, GLint(f.drawFirst), GLsizei(f.drawCount));
    return glFailed() ? kECGLResultErrorGL : kECGLResultSuccess;
}

int ECGLContextData::readRect(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, std::uint8_t* out,
                              std::size_t stride) {
    ECGLFilter& f = *filter;
    // The limit is the image size, not the surface size, so padding is never handed out. The sums
    // are 64-bit to avoid wrapping.
    if (std::uint64_t(x) + w > f.width || std::uint64_t(y) + h > f.height) return kECGLResultErrorWrongParam;
    if (w == 0 || h == 0) return kECGLResultSuccess;
    const std::size_t rowBytes = std::size_t(w) * 4;
    // glReadPixels waits for pending drawing, so the measured time includes rendering that had not
    // finished yet.
    f.readTimer.start();
    if (stride == rowBytes) {
        glReadPixels(GLint(x), GLint(y), GLsizei(w), GLsizei(h), GL_RGBA, GL_UNSIGNED_BYTE, out);
    } else if (f.packRowLength && stride % 4 == 0) {
        // Counted in pixels, hence the test that the stride divides by 4. Bytes between the end of
        // a row and the next row stay as they were.
        glPixelStorei(kGLPackRowLength, GLint(stride / 4));
        glReadPixels(GLint(x), GLint(y), GLsizei(w), GLsizei(h), GL_RGBA, GL_UNSIGNED_BYTE, out);
        // Restored because the other two branches expect GL to pack rows tightly.
        glPixelStorei(kGLPackRowLength, 0);
    } else {
        // GL ES 2 packs rows at the read width; a wider target gets them row by row.
        std::vector<std::uint8_t> packed;
        try {
            packed.resize(rowBytes * h);
        } catch (const std::bad_alloc&) {
            return kECGLResultErrorOutOfMemory;
        }
        glReadPixels(GLint(x), GLint(y), GLsizei(w), GLsizei(h), GL_RGBA, GL_UNSIGNED_BYTE, packed.data());
        for (std::uint32_t row = 0; row < h; ++row)
            std::memcpy(out + row * stride, packed.data() + row * rowBytes, rowBytes);
    }
    f.readTimer.stop();
    f.pixelsRead += std::uint64_t(w) * h;
    return glFailed() ? kECGLResultErrorGL : kECGLResultSuccess;
}

// Renders without reading back; the result stays in the renderbuffer for readPixels.
int ECGLContextData::drawArrays(std::uint32_t passes, bool clearLast) {
    GL_ENGINE_ENTER();
    return renderPasses(passes, clearLast);
}

int ECGLContextData::clear(int mask) {
    GL_ENGINE_ENTER();
    // A mask of 5 selects colour and stencil, while 0 or 8 selects nothing and succeeds without a
    // GL clear. Colour is cleared to transparent black, as set in createFilter.
    const GLbitfield bits = glClearBits(mask);
    if (bits) glClear(bits);
    return glFailed() ? kECGLResultErrorGL : kECGLResultSuccess;
}

int ECGLContextData::applyFilter(const codec::PixelView& target, std::uint32_t passes, bool clearLast) {
    GL_ENGINE_ENTER();
    // Tested before any rendering, so a target that is too small costs no draw. A larger one gets
    // the image in its first rows and columns and keeps its other pixels.
    if (!target.valid() || target.width < filter->width || target.height < filter->height)
        return kECGLResultErrorWrongParam;
    if (int result = renderPasses(passes, clearLast)) return result;
    return readRect(0, 0, filter->width, filter->height, target.bits, target.stride);
}

int ECGLContextData::readPixels(const codec::PixelView& target, std::int32_t x, std::int32_t y, std::int32_t width,
                                std::int32_t height, codec::PointU32 at) {
    GL_ENGINE_ENTER();
    // The signs are tested before the casts, since a negative value would turn into a huge
    // unsigned one. This covers the target side; readRect tests the source rectangle against the
    // image size.
    if (x < 0 || y < 0 || width < 0 || height < 0 || !target.valid() ||
        !target.fits(at, std::uint32_t(width), std::uint32_t(height)))
        return kECGLResultErrorWrongParam;
    // At four bytes a pixel, a position of (10, 2) with a stride of 400 starts at byte 2 x 400 +
    // 10 x 4 = 840.
    std::uint8_t* first = target.bits + std::size_t(at.y) * target.stride + std::size_t(at.x) * 4;
    return readRect(std::uint32_t(x), std::uint32_t(y), std::uint32_t(width), std::uint32_t(height), first,
                    target.stride);
}

}  // namespace extension::native
