#include "aeris/gpu/GpuScreen.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <cairo.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "aeris/display/CairoPtr.h"
#include "aeris/display/WideVectors.h"
#include "aeris/gpu/GpuCore.h"

namespace aeris::gpu {

namespace {

// ES 3's; ES 2 contexts leave it alone.
constexpr GLenum PACK_ROW_LENGTH = 0x0D02;

// Rows [first, second) of the window.
using Band = std::pair<int, int>;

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
uniform float outBgra;
varying vec2 uv;
void main() {
    vec4 c = texture2D(picture, uv);
    c = mix(c, c.bgra, bgra);
    // Colour stays within alpha, as a read-back keeps it.
    c.rgb = min(c.rgb, vec3(c.a));
    c += under * (1.0 - c.a);
    gl_FragColor = mix(c, c.bgra, outBgra);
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
    out.outBgra = glGetUniformLocation(p, "outBgra");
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
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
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
// at stage pixel (x, y) of a target `w` x `h`; `down` when the target's row 0 is its top.
void drawQuad(const ScreenOutput& out, bool down, int w, int h, double x, double y, int width, int height, int top,
              int tw, int th) {
    const float s = down ? 1.0f : -1.0f;
    glUniform4f(out.place, float(2 * x / w - 1), s * float(2 * y / h - 1), float(2.0 * width / w),
                s * float(2.0 * height / h));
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

// ---- through shared memory ----

bool sharedMemoryWanted(const ContextCore& core) {
    const char* forced = std::getenv("LUMORA_GPU_SCREEN");
    if (forced && std::strcmp(forced, "shm") == 0) return true;
    if (forced && std::strcmp(forced, "surface") == 0) return false;
    // Mesa's software renderers swap an EGL window through the X socket, tens of ms a
    // frame; a put from shared memory, as its GLX side does, costs a copy.
    for (const char* name : {"llvmpipe", "softpipe", "swrast"})
        if (core.renderer.find(name) != std::string::npos) return true;
    return false;
}

void waitForPut(ScreenOutput& out) {
    if (!out.putPending) return;
    out.putPending = false;
    auto* c = static_cast<xcb_connection_t*>(out.connection);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus_cookie_t{out.putSequence}, nullptr));
    // Nothing here asks for events; errors of puts into a window just gone would pile up.
    while (xcb_generic_event_t* e = xcb_poll_for_event(c)) std::free(e);
}

void freePixels(ScreenOutput& out) {
    waitForPut(out);
    auto* c = static_cast<xcb_connection_t*>(out.connection);
    if (out.segment) xcb_shm_detach(c, out.segment);
    if (out.pixels) shmdt(out.pixels);
    out.segment = 0;
    out.pixels = nullptr;
    out.bytes = 0;
}

// Shared memory of the window's size.
bool fitTarget(ScreenOutput& out, int width, int height) {
    if (out.targetWidth == width && out.targetHeight == height && out.pixels) return true;
    freePixels(out);
    out.shown = false;
    auto* c = static_cast<xcb_connection_t*>(out.connection);
    const size_t bytes = size_t(width) * height * 4;
    int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* pixels = shmat(id, nullptr, 0);
    if (pixels == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return false;
    }
    out.segment = xcb_generate_id(c);
    xcb_generic_error_t* error = xcb_request_check(c, xcb_shm_attach_checked(c, out.segment, uint32_t(id), 0));
    // Gone once both sides let go.
    shmctl(id, IPC_RMID, nullptr);
    out.pixels = pixels;
    out.bytes = bytes;
    if (error) {
        std::free(error);
        out.segment = 0;
        freePixels(out);
        return false;
    }
    out.targetWidth = width;
    out.targetHeight = height;
    return true;
}

// Binds a framebuffer of the shared memory's size, for frames the GPU composes (made
// only then: most frames go straight into the memory).
bool bindTarget(ScreenOutput& out) {
    if (!out.target) {
        glGenFramebuffers(1, &out.target);
        glGenTextures(1, &out.targetColor);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, out.target);
    if (out.targetColorWidth != out.targetWidth || out.targetColorHeight != out.targetHeight) {
        glBindTexture(GL_TEXTURE_2D, out.targetColor);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, out.targetWidth, out.targetHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, out.targetColor, 0);
        out.targetColorWidth = out.targetWidth;
        out.targetColorHeight = out.targetHeight;
    }
    glViewport(0, 0, out.targetWidth, out.targetHeight);
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

// Rows `bands` of the shared memory (ARGB words, top row first) into the window.
void putPixels(ScreenOutput& out, const std::vector<Band>& bands) {
    auto* c = static_cast<xcb_connection_t*>(out.connection);
    const auto w = uint16_t(out.targetWidth);
    for (const Band& band : bands)
        xcb_shm_put_image(c, out.window, out.gc, w, uint16_t(out.targetHeight), 0, uint16_t(band.first), w,
                          uint16_t(band.second - band.first), 0, int16_t(band.first), out.depth,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, 0, out.segment, 0);
    // The memory is the server's to read until this is answered.
    out.putSequence = xcb_get_input_focus(c).sequence;
    out.putPending = true;
    xcb_flush(c);
}

// Words read as bytes R, G, B, A (ABGR) become the window's ARGB words. A software
// renderer reads its own order with a plain copy and converts at a few times the cost
// of this pass.
void swapRedBlue(uint32_t* words, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const uint32_t w = words[i];
        words[i] = (w & 0xFF00FF00u) | (w >> 16 & 0xFF) | (w & 0xFF) << 16;
    }
}

// a * b / 255 rounded, as the 2D renderer's compositing computes it.
inline uint32_t mul255(uint32_t a, uint32_t b) {
    uint32_t t = a * b + 0x80;
    return (t + (t >> 8)) >> 8;
}

// Words read as ABGR (or, `bgra`, already ARGB) become the picture over the stage
// colour in ARGB: colour kept within alpha, then `under` (0xRRGGBB) where alpha lets it
// through.
void overColourEach(uint32_t* words, size_t count, uint32_t under, bool bgra) {
    const uint32_t ur = (under >> 16) & 0xFF, ug = (under >> 8) & 0xFF, ub = under & 0xFF;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t w = words[i], a = w >> 24, ia = 0xFF - a, low = w & 0xFF, high = (w >> 16) & 0xFF;
        const uint32_t r = std::min(bgra ? high : low, a), g = std::min((w >> 8) & 0xFF, a),
                       b = std::min(bgra ? low : high, a);
        words[i] = 0xFF000000u | (r + mul255(ur, ia)) << 16 | (g + mul255(ug, ia)) << 8 | (b + mul255(ub, ia));
    }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define LUMORA_OVER_COLOUR_X86 1
// The same for two pixels as 16-bit lanes in read order (R, G, B, A, or B, G, R, A);
// `u` holds the stage colour's channels in that order, alpha 0. Returns lanes B, G, R, A.
template <bool BGRA>
inline __m128i overColourTwo(__m128i p, __m128i u) {
    const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(p, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
    const __m128i c = _mm_min_epi16(p, a);
    // (t + (t >> 8)) >> 8 is (t * 257) >> 16 for every 16-bit t: one multiply.
    __m128i t = _mm_add_epi16(_mm_mullo_epi16(u, _mm_sub_epi16(_mm_set1_epi16(0xFF), a)), _mm_set1_epi16(0x80));
    t = _mm_mulhi_epu16(t, _mm_set1_epi16(257));
    const __m128i sum = _mm_or_si128(_mm_add_epi16(c, t), _mm_setr_epi16(0, 0, 0, 0xFF, 0, 0, 0, 0xFF));
    if constexpr (BGRA) return sum;
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(sum, _MM_SHUFFLE(3, 0, 1, 2)), _MM_SHUFFLE(3, 0, 1, 2));
}

// Four pixels at a time; returns how many words it did.
template <bool BGRA>
size_t overColourSse2(uint32_t* words, size_t count, uint32_t under) {
    auto ur = int16_t((under >> 16) & 0xFF), ug = int16_t((under >> 8) & 0xFF), ub = int16_t(under & 0xFF);
    if (BGRA) std::swap(ur, ub);
    const __m128i u = _mm_setr_epi16(ur, ug, ub, 0, ur, ug, ub, 0), zero = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        auto* at = reinterpret_cast<__m128i*>(words + i);
        const __m128i px = _mm_loadu_si128(at);
        _mm_storeu_si128(at, _mm_packus_epi16(overColourTwo<BGRA>(_mm_unpacklo_epi8(px, zero), u),
                                              overColourTwo<BGRA>(_mm_unpackhi_epi8(px, zero), u)));
    }
    return i;
}

// The stage colour's share under a pixel of alpha `a`, as the ARGB word added to the
// colour kept within alpha: alpha 255 - a and each channel of `under` times that. The
// sum never carries out of a byte, as a channel kept within a plus under * (255 - a) /
// 255 is at most 255.
inline uint32_t colourShare(uint32_t under, uint32_t a) {
    const uint32_t ia = 0xFF - a;
    return ia << 24 | mul255((under >> 16) & 0xFF, ia) << 16 | mul255((under >> 8) & 0xFF, ia) << 8 |
           mul255(under & 0xFF, ia);
}

// Eight pixels at a time, the same steps in wider lanes.
template <bool BGRA>
class OverColourAvx2 {
public:
    __attribute__((target("avx2"))) explicit OverColourAvx2(uint32_t under) : under_(under) {
        auto ur = int16_t((under >> 16) & 0xFF), ug = int16_t((under >> 8) & 0xFF), ub = int16_t(under & 0xFF);
        if (BGRA) std::swap(ur, ub);
        u_ = _mm256_setr_epi16(ur, ug, ub, 0, ur, ug, ub, 0, ur, ug, ub, 0, ur, ug, ub, 0);
    }

    __attribute__((target("avx2"))) __m256i blend(__m256i px) const {
        const __m256i zero = _mm256_setzero_si256(), full = _mm256_set1_epi16(0xFF), round = _mm256_set1_epi16(0x80);
        const __m256i by257 = _mm256_set1_epi16(257);
        const __m256i opaque = _mm256_setr_epi16(0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF);
        // Each pixel's alpha into its four lanes.
        const __m256i alpha = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15, 6, 7, 6, 7, 6, 7,
                                               6, 7, 14, 15, 14, 15, 14, 15, 14, 15);
        __m256i halves[2];
        for (int h = 0; h < 2; ++h) {
            const __m256i p = h ? _mm256_unpackhi_epi8(px, zero) : _mm256_unpacklo_epi8(px, zero);
            const __m256i a = _mm256_shuffle_epi8(p, alpha);
            __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(u_, _mm256_sub_epi16(full, a)), round);
            t = _mm256_mulhi_epu16(t, by257);
            halves[h] = _mm256_or_si256(_mm256_add_epi16(_mm256_min_epi16(p, a), t), opaque);
        }
        return inWindowOrder(_mm256_packus_epi16(halves[0], halves[1]));
    }

    // Pixels that all have alpha `a`: the colour kept within it, the share added bytewise.
    __attribute__((target("avx2"))) __m256i blendRun(__m256i px, uint32_t a) {
        if (a != runAlpha_) {
            runAlpha_ = a;
            runLimit_ = _mm256_set1_epi8(char(a));
            runShare_ = _mm256_set1_epi32(int(colourShare(under_, a)));
        }
        return _mm256_add_epi8(inWindowOrder(_mm256_min_epu8(px, runLimit_)), runShare_);
    }

    // Bytes B, G, R, A from the read order.
    __attribute__((target("avx2"))) static __m256i inWindowOrder(__m256i px) {
        if constexpr (BGRA) return px;
        const __m256i swap = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2, 1, 0, 3, 6, 5, 4,
                                              7, 10, 9, 8, 11, 14, 13, 12, 15);
        return _mm256_shuffle_epi8(px, swap);
    }

private:
    uint32_t under_;
    __m256i u_;
    uint32_t runAlpha_ = 0x100;
    __m256i runLimit_ = _mm256_setzero_si256(), runShare_ = _mm256_setzero_si256();
};

// Two cache lines at a time: where their 32 pixels share one alpha (nothing drawn,
// opaque, a flat see-through area: most of a usual picture) the share is the same for
// all and goes in bytewise, and opaque pixels read in the window's order stay as they
// are; the rest eight pixels at a time. Returns how many words it did.
template <bool BGRA>
__attribute__((target("avx2"))) size_t overColourAvx2(uint32_t* words, size_t count, uint32_t under) {
    OverColourAvx2<BGRA> over(under);
    const __m256i alphas = _mm256_set1_epi32(int(0xFF000000u)), zero = _mm256_setzero_si256();
    size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        auto* at = reinterpret_cast<__m256i*>(words + i);
        __m256i px[4];
        for (int k = 0; k < 4; ++k) px[k] = _mm256_loadu_si256(at + k);
        const __m256i any = _mm256_or_si256(_mm256_or_si256(px[0], px[1]), _mm256_or_si256(px[2], px[3]));
        const __m256i all = _mm256_and_si256(_mm256_and_si256(px[0], px[1]), _mm256_and_si256(px[2], px[3]));
        // One alpha: the four agree in each lane (their bits' OR is their AND) and every
        // lane agrees with the first.
        const __m256i first = _mm256_permutevar8x32_epi32(any, zero);
        const __m256i differ = _mm256_or_si256(_mm256_xor_si256(any, all), _mm256_xor_si256(any, first));
        if (_mm256_testz_si256(differ, alphas)) {
            const uint32_t a = words[i] >> 24;
            if (BGRA && a == 0xFF) continue;
            for (int k = 0; k < 4; ++k) _mm256_storeu_si256(at + k, over.blendRun(px[k], a));
        } else {
            for (int k = 0; k < 4; ++k) _mm256_storeu_si256(at + k, over.blend(px[k]));
        }
    }
    for (; i + 8 <= count; i += 8) {
        auto* at = reinterpret_cast<__m256i*>(words + i);
        _mm256_storeu_si256(at, over.blend(_mm256_loadu_si256(at)));
    }
    return i;
}
#endif

// The same for a see-through picture, a cache line at a time: lines with nothing drawn
// and opaque lines, most of a usual picture, take a quick way; the lines between them
// are blended in one go.
void overColourLines(uint32_t* words, size_t count, uint32_t under, ReadOrder order) {
#ifdef LUMORA_OVER_COLOUR_X86
    // The wide pass tells runs apart in the registers it blends from: a pass of its own
    // over the lines would cost more than it saves.
    if (WideVectors::on()) {
        putColourUnder(words, count, under, 0, order);
        return;
    }
#endif
    constexpr size_t LINE = 16;
    const uint32_t fill = 0xFF000000u | under;
    size_t blendFrom = 0;
    for (size_t i = 0; i < count; i += LINE) {
        uint32_t* line = words + i;
        const size_t n = std::min(LINE, count - i);
        uint32_t all = 0xFFFFFFFF, any = 0;
        for (size_t k = 0; k < n; ++k) {
            all &= line[k];
            any |= line[k];
        }
        if (any && all >> 24 != 0xFF) continue;
        if (blendFrom < i) putColourUnder(words + blendFrom, i - blendFrom, under, 0, order);
        blendFrom = i + n;
        if (!any)
            std::fill(line, line + n, fill);
        else if (order == ReadOrder::rgba)
            swapRedBlue(line, n);
    }
    if (blendFrom < count) putColourUnder(words + blendFrom, count - blendFrom, under, 0, order);
}

// Reads rows [y0, y1) x columns [x0, x1) of the bound framebuffer, shifted by (dx, dy),
// into the shared memory in `format`, a few rows at a time so `convert` makes them ARGB
// words while they are in the cache.
template <class Convert>
void readRows(ScreenOutput& out, int x0, int y0, int x1, int y1, int dx, int dy, Convert&& convert,
              GLenum format = GL_RGBA) {
    const int w = out.targetWidth, width = x1 - x0;
    auto* words = static_cast<uint32_t*>(out.pixels);
    // ES 2 has no row length: then only whole rows (x0 = 0, x1 = w).
    const bool part = width != w;
    if (part) glPixelStorei(PACK_ROW_LENGTH, w);
    const int band = std::max(1, (128 << 10) / width);
    for (int y = y0; y < y1; y += band) {
        const int rows = std::min(band, y1 - y);
        uint32_t* first = words + size_t(y) * w + x0;
        glReadPixels(x0 - dx, y - dy, width, rows, format, GL_UNSIGNED_BYTE, first);
        for (int r = 0; r < rows; ++r) convert(first + size_t(r) * w, size_t(width));
    }
    if (part) glPixelStorei(PACK_ROW_LENGTH, 0);
}

// The target's pixels (top row first) into the window.
void putTarget(ScreenOutput& out) {
    waitForPut(out);
    readRows(out, 0, 0, out.targetWidth, out.targetHeight, 0, 0, swapRedBlue);
    // The memory holds this now, not a frame.
    out.shown = false;
    putPixels(out, {{0, out.targetHeight}});
}

void keepLayer(ScreenOutput& out, const ScreenFrame& frame) {
    const size_t words = size_t(frame.width) * frame.height;
    if (out.layerWidth != frame.width || out.layerHeight != frame.height || out.layerWords.size() != words) {
        out.layerWords.assign(words, 0);
        out.layerWidth = frame.width;
        out.layerHeight = frame.height;
    }
    for (const ScreenFrame::Rows& rows : frame.changed)
        std::copy(rows.words.begin(), rows.words.end(), out.layerWords.begin() + ptrdiff_t(rows.first) * frame.width);
}

// The picture over the stage colour, composed by the GPU into the target in one pass
// (the colour goes in where the picture lets it through, colour kept within alpha as a
// read-back keeps it) and its rows `bands` read into the shared memory.
bool composePicture(ContextCore& core, ScreenOutput& out, const ScreenFrame& frame, const std::vector<Band>& bands) {
    SavedState saved;
    if (!bindTarget(out)) return false;
    const int w = frame.width, h = frame.height;
    const float r = float((frame.color >> 16) & 0xFF) / 255, g = float((frame.color >> 8) & 0xFF) / 255,
                b = float(frame.color & 0xFF) / 255;
    const bool whole = frame.x == std::floor(frame.x) && frame.y == std::floor(frame.y);
    const bool covers = whole && frame.x <= 0 && frame.y <= 0 && frame.x + frame.pictureWidth >= w &&
                        frame.y + frame.pictureHeight >= h;
    // Drawn with red and blue swapped, so a read as bytes R, G, B, A gives ARGB words.
    if (!covers) {
        glClearColor(b, g, r, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glUseProgram(out.program);
    glUniform1f(out.outBgra, 1);
    glBindBuffer(GL_ARRAY_BUFFER, out.corners);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, core.frontColor);
    setFilter(whole ? GL_NEAREST : GL_LINEAR);
    glUniform4f(out.under, r, g, b, 1);
    glUniform1f(out.bgra, 0);
    drawQuad(out, true, w, h, frame.x, frame.y, frame.pictureWidth, frame.pictureHeight, 0, frame.pictureWidth,
             frame.pictureHeight);
    for (const Band& band : bands) readRows(out, 0, band.first, w, band.second, 0, 0, [](uint32_t*, size_t) {});
    return true;
}

// The rows of the window a frame makes again: all of them unless only the display list's
// picture changed since the last frame put, then the rows it changed (merged, in order).
std::vector<Band> bandsToMake(ScreenOutput& out, const ContextCore& core, const ScreenFrame& frame) {
    const ScreenOutput::Beneath beneath{
        frame.pictureChanges, core.frontColor, frame.picture, frame.x,     frame.y,     frame.pictureWidth,
        frame.pictureHeight,  frame.opaque,    frame.color,   frame.width, frame.height};
    const bool same = out.shown && out.beneath == beneath;
    out.beneath = beneath;
    // Known again once these rows are made.
    out.shown = false;
    if (!same) return {{0, frame.height}};
    std::vector<Band> bands;
    for (const ScreenFrame::Rows& rows : frame.changed) {
        const int first = std::max(rows.first, 0), end = std::min(rows.first + rows.count, frame.height);
        if (end <= first) continue;
        if (!bands.empty() && first <= bands.back().second)
            bands.back().second = std::max(bands.back().second, end);
        else
            bands.emplace_back(first, end);
    }
    return bands;
}

// A software renderer's frame reaches the window through the shared memory: the picture
// read straight in and the stage colour put under it on the CPU, where a compositing
// pass of the software renderer costs several times more (the GPU composes only a
// picture between pixels); the display list painted over it on the CPU, as the 2D
// renderer paints it headless. The memory keeps the window's words between frames, so
// only the rows a frame changes are made and put.
void putFrame(ContextCore& core, ScreenOutput& out, const ScreenFrame& frame) {
    const int w = frame.width, h = frame.height;
    waitForPut(out);
    const std::vector<Band> bands = bandsToMake(out, core, frame);
    if (bands.empty()) {
        out.shown = true;
        return;
    }
    auto* words = static_cast<uint32_t*>(out.pixels);
    const auto fillBands = [&](uint32_t colour) {
        for (const Band& band : bands)
            std::fill(words + size_t(band.first) * w, words + size_t(band.second) * w, colour);
    };
    const uint32_t colour = 0xFF000000u | frame.color;
    const bool picture = frame.picture && core.frontColor && frame.pictureWidth > 0 && frame.pictureHeight > 0;
    const bool whole = frame.x == std::floor(frame.x) && frame.y == std::floor(frame.y);
    // Rows and columns of the window the picture covers.
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (picture && whole) {
        x0 = std::clamp(int(frame.x), 0, w);
        y0 = std::clamp(int(frame.y), 0, h);
        x1 = std::clamp(int(frame.x) + frame.pictureWidth, 0, w);
        y1 = std::clamp(int(frame.y) + frame.pictureHeight, 0, h);
    }
    const bool rowLength = core.version.rfind("OpenGL ES 2", 0) != 0;
    if (!picture || (whole && (x1 <= x0 || y1 <= y0))) {
        fillBands(colour);
    } else if (whole && (x1 - x0 == w || rowLength)) {
        if (x1 - x0 != w || y1 - y0 != h) fillBands(colour);
        glBindFramebuffer(GL_FRAMEBUFFER, core.frontFramebuffer);
        const uint32_t under = frame.color;
        // A picture stored as BGRA reads as ARGB words with a plain copy; read as RGBA, a
        // software renderer converts each pixel at several times the cost of the copy.
        const GLenum format = textureFormat(core);
        const ReadOrder order = format == GL_BGRA_EXT ? ReadOrder::bgra : ReadOrder::rgba;
        for (const Band& band : bands) {
            const int top = std::max(y0, band.first), bottom = std::min(y1, band.second);
            if (bottom <= top) continue;
            if (frame.opaque && order == ReadOrder::bgra)
                readRows(
                    out, x0, top, x1, bottom, int(frame.x), int(frame.y), [](uint32_t*, size_t) {}, format);
            else if (frame.opaque)
                readRows(out, x0, top, x1, bottom, int(frame.x), int(frame.y), swapRedBlue);
            else
                readRows(
                    out, x0, top, x1, bottom, int(frame.x), int(frame.y),
                    [under, order](uint32_t* row, size_t count) { overColourLines(row, count, under, order); }, format);
        }
    } else if (!composePicture(core, out, frame, bands)) {
        return;
    }
    if (frame.contentBottom > frame.contentTop) {
        CairoSurfacePtr target(cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(words),
                                                                   CAIRO_FORMAT_ARGB32, w, h, w * 4));
        CairoSurfacePtr layer(cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(out.layerWords.data()), CAIRO_FORMAT_ARGB32, w, h, w * 4));
        CairoPtr cr(cairo_create(target.get()));
        for (const Band& band : bands) {
            const int top = std::max(frame.contentTop, band.first), bottom = std::min(frame.contentBottom, band.second);
            if (bottom > top) cairo_rectangle(cr.get(), 0, top, w, bottom - top);
        }
        cairo_clip(cr.get());
        cairo_set_source_surface(cr.get(), layer.get(), 0, 0);
        cairo_paint(cr.get());
        cairo_surface_flush(target.get());
    }
    putPixels(out, bands);
    out.shown = true;
}

bool attachSharedMemory(ScreenOutput& out, const std::string& x11Display) {
    int screen = 0;
    auto* c = xcb_connect(x11Display.c_str(), &screen);
    out.connection = c;
    if (xcb_connection_has_error(c)) return false;
    xcb_shm_query_version_reply_t* version = xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr);
    if (!version) return false;
    std::free(version);
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, out.window), nullptr);
    if (!geometry) return false;
    out.depth = geometry->depth;
    const int width = std::max<int>(1, geometry->width), height = std::max<int>(1, geometry->height);
    std::free(geometry);
    if (out.depth != 24 && out.depth != 32) return false;
    // A server elsewhere cannot share memory: known now, while the window can still be
    // shown another way.
    if (!fitTarget(out, width, height)) return false;
    out.gc = xcb_generate_id(c);
    xcb_generic_error_t* error = xcb_request_check(c, xcb_create_gc_checked(c, out.gc, out.window, 0, nullptr));
    if (error) {
        std::free(error);
        out.gc = 0;
        return false;
    }
    return true;
}

// ---- through a window surface ----

bool attachSurface(ContextCore& core, ScreenOutput& out) {
    EGLDisplay d = EGLDisplay(core.display);
    EGLConfig config = windowConfig(core, out.window);
    if (!config) return false;
    auto createSurface = reinterpret_cast<PFNEGLCREATEPLATFORMWINDOWSURFACEEXTPROC>(
        eglGetProcAddress("eglCreatePlatformWindowSurfaceEXT"));
    if (!createSurface) return false;
    xcb_window_t native = out.window;
    EGLSurface surface = createSurface(d, config, &native, nullptr);
    if (surface == EGL_NO_SURFACE) return false;
    if (!eglMakeCurrent(d, surface, surface, EGLContext(core.context))) {
        eglDestroySurface(d, surface);
        return false;
    }
    // Frames go out as they are drawn; the window system paces nothing here.
    eglSwapInterval(d, 0);
    out.surface = surface;
    return true;
}

bool surfaceCurrent(ContextCore& core) {
    EGLSurface surface = EGLSurface(core.screen.surface);
    return eglGetCurrentSurface(EGL_DRAW) == surface ||
           eglMakeCurrent(EGLDisplay(core.display), surface, surface, EGLContext(core.context));
}

}  // namespace

bool putColourUnder(uint32_t* words, size_t count, uint32_t under, int lanes, ReadOrder order) {
    size_t done = 0;
    const bool bgra = order == ReadOrder::bgra;
#ifdef LUMORA_OVER_COLOUR_X86
    const bool avx2 = WideVectors::on();
    if (lanes == 0) lanes = avx2 ? 8 : 4;
    if (lanes == 8 && avx2)
        done = bgra ? overColourAvx2<true>(words, count, under) : overColourAvx2<false>(words, count, under);
    else if (lanes == 4)
        done = bgra ? overColourSse2<true>(words, count, under) : overColourSse2<false>(words, count, under);
    else if (lanes != 1)
        return false;
#else
    if (lanes > 1) return false;
#endif
    overColourEach(words + done, count - done, under, bgra);
    return true;
}

bool canReachScreen(const ContextCore& core, const std::string& x11Display) {
    return !x11Display.empty() && (sharedMemoryWanted(core) || core.x11Display == x11Display);
}

bool attachScreen(ContextCore& core, const std::string& x11Display, uint32_t window) {
    ScreenOutput& out = core.screen;
    if (out.window == window && (out.surface || out.connection || out.failed)) return !out.failed;
    detachScreen(core);
    out.window = window;
    out.failed = true;
    bool attached = false;
    if (sharedMemoryWanted(core))
        attached = attachSharedMemory(out, x11Display);
    else if (core.x11Display == x11Display)
        attached = attachSurface(core, out);
    if (!attached || (!out.program && !makeProgram(out))) {
        detachScreen(core);
        out.window = window;
        out.failed = true;
        return false;
    }
    out.failed = false;
    return true;
}

void showScreenFrame(ContextCore& core, const ScreenFrame& frame) {
    ScreenOutput& out = core.screen;
    if (out.failed || !out.window || frame.width < 1 || frame.height < 1) return;
    if (out.connection) {
        if (!fitTarget(out, frame.width, frame.height)) return;
        keepLayer(out, frame);
        putFrame(core, out, frame);
        return;
    }
    if (!surfaceCurrent(core)) return;
    SavedState saved;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, frame.width, frame.height);
    const float r = float((frame.color >> 16) & 0xFF) / 255, g = float((frame.color >> 8) & 0xFF) / 255,
                b = float(frame.color & 0xFF) / 255;
    glClearColor(r, g, b, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glUseProgram(out.program);
    glUniform1f(out.outBgra, 0);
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
        drawQuad(out, false, frame.width, frame.height, frame.x, frame.y, frame.pictureWidth, frame.pictureHeight, 0,
                 frame.pictureWidth, frame.pictureHeight);
    }
    uploadLayer(out, frame);
    if (frame.contentBottom > frame.contentTop) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glBindTexture(GL_TEXTURE_2D, out.layer);
        glUniform4f(out.under, 0, 0, 0, 0);
        glUniform1f(out.bgra, 1);
        drawQuad(out, false, frame.width, frame.height, 0, frame.contentTop, frame.width,
                 frame.contentBottom - frame.contentTop, frame.contentTop, frame.width, frame.height);
    }
    eglSwapBuffers(EGLDisplay(core.display), EGLSurface(out.surface));
}

void waitForScreen(ContextCore& core) {
    ScreenOutput& out = core.screen;
    if (out.connection) {
        waitForPut(out);
        return;
    }
    auto* connection = static_cast<xcb_connection_t*>(core.xcbConnection);
    if (!out.surface || !connection) return;
    // A round trip: the server has taken every picture sent before it.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

bool runOnScreen(ContextCore& core, const std::function<void()>& work) {
    ScreenOutput& out = core.screen;
    if (out.failed || !out.window) return false;
    if (out.connection) {
        if (!out.targetWidth || !bindTarget(out)) return false;
        work();
        putTarget(out);
    } else {
        if (!surfaceCurrent(core)) return false;
        EGLint w = 0, h = 0;
        eglQuerySurface(EGLDisplay(core.display), EGLSurface(out.surface), EGL_WIDTH, &w);
        eglQuerySurface(EGLDisplay(core.display), EGLSurface(out.surface), EGL_HEIGHT, &h);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, w, h);
        work();
        eglSwapBuffers(EGLDisplay(core.display), EGLSurface(out.surface));
    }
    waitForScreen(core);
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
    if (out.connection) {
        freePixels(out);
        auto* c = static_cast<xcb_connection_t*>(out.connection);
        if (out.gc) xcb_free_gc(c, out.gc);
        xcb_disconnect(c);
    }
    if (out.target) glDeleteFramebuffers(1, &out.target);
    if (out.targetColor) glDeleteTextures(1, &out.targetColor);
    if (out.layer) glDeleteTextures(1, &out.layer);
    if (out.program) glDeleteProgram(out.program);
    if (out.corners) glDeleteBuffers(1, &out.corners);
    out = ScreenOutput();
}

}  // namespace aeris::gpu
