#pragma once

// The "gl" context's off-screen OpenGL ES 2 filter engine: one EGL context and one filter
// per extension context, shader and program slots, three textures, client-side vertex
// arrays, multi-pass drawing, read-back, byte-coded command sequences and one
// asynchronous run at a time on a worker thread.
//
// Every operation answers a result code (0 success, negative failure) and works with the
// record's EGL context current on the calling thread, making the caller's current context
// current again before it returns. Operations other than asyncInterrupt() first join an
// outstanding asynchronous run, so the context is never current on two threads and the
// filter never has two users.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "codec/PixelView.h"

namespace extension::native {

enum ECGLResult : int {
    kECGLResultSuccess = 0,
    kECGLResultError = -1000,
    kECGLResultErrorOutOfMemory = -1002,
    kECGLResultErrorCreatingNativeContextFailed = -1003,
    kECGLResultErrorWrongParam = -1005,
    kECGLResultErrorOutOfResources = -1006,
    kECGLResultErrorGL = -1100,
    kECGLResultErrorGLFramebufferIncomplete = -1101,
    kECGLResultErrorGLCompileShaderFailed = -1103,
    kECGLResultErrorGLLinkProgramFailed = -1104,
    kECGLResultErrorEGL = -1200,
    kECGLResultErrorEGLNoDisplay = -1201,
    kECGLResultErrorEGLInitializeFailed = -1202,
    kECGLResultErrorEGLNoConfig = -1203,
    kECGLResultErrorEGLNoContext = -1205,
    kECGLResultErrorEGLMakeCurrentFailed = -1206,
    kECGLResultErrorEGLBindAPIFailed = -1207,
    kECGLResultErrorNXE = -3000,
    kECGLResultAborted = -5001,
};

// Time spent in pixel reads, on the monotonic clock.
struct ECGLStopwatch {
    std::uint64_t startTicks = 0;
    std::uint64_t elapsedNanoseconds = 0;
    void start();
    void stop();
};

// GL storage side for an image side: 64 up to 64, else the next power of two (2^31 at most).
std::uint32_t glSurfaceSize(std::uint32_t n);

// How GetPixels splits a read of width × height after `pixelsRead` pixels took
// `elapsedNanoseconds`: bands of about 50 ms; bands 0 means one whole read.
struct GLBandPlan {
    std::uint32_t bandPixels = 0;
    std::uint32_t bands = 0;  // 0: one read
    std::uint32_t rows = 0;   // per band; the last band also takes `extra`
    std::uint32_t extra = 0;
};
GLBandPlan glBandPlan(std::uint32_t width, std::uint32_t height, std::uint64_t pixelsRead,
                      std::uint64_t elapsedNanoseconds);

struct ECGLContext {
    ECGLContext() = default;
    ECGLContext(const ECGLContext&) = delete;
    ECGLContext& operator=(const ECGLContext&) = delete;
    ~ECGLContext();

    void* eglContext = nullptr;  // EGLContext; null when its creation failed
    std::int32_t lastGLError = 0;
};

class GLAsyncRun;

struct ECGLFilter {
    ECGLFilter();
    ~ECGLFilter();

    unsigned textures[3] = {};
    // Per texture unit: the image size it was prepared for and its surface; the surface
    // beyond the image repeats the image's last column and row, so sampling past the
    // edge sees the edge as on an exact size.
    std::uint32_t textureWidth[3] = {}, textureHeight[3] = {};
    std::uint32_t textureSurfaceWidth[3] = {}, textureSurfaceHeight[3] = {};
    unsigned shaders[64] = {};
    unsigned programs[64] = {};
    unsigned currentProgram = 0;
    std::uint32_t width = 0, height = 0;
    std::uint32_t surfaceWidth = 0, surfaceHeight = 0;
    std::vector<std::uint8_t> readBackBuffer;  // empty until the first GetPixels
    std::string infoLog;
    unsigned framebuffer = 0;
    unsigned renderbuffer = 0;
    std::uint32_t vertexCount = 0;
    std::vector<float> vertexAttribData[8];  // empty: the attribute holds no data
    std::uint32_t drawFirst = 0, drawCount = 0;
    unsigned drawMode = 0;
    // The context takes row lengths for uploads and reads (GL ES 3, or the subimage
    // extensions): strided pixels then go to and from GL without a packed copy.
    bool unpackRowLength = false;
    bool packRowLength = false;
    ECGLStopwatch readTimer;
    std::uint64_t pixelsRead = 0;
    std::atomic<std::int32_t> interruptCount{0};
    std::unique_ptr<GLAsyncRun> worker;  // set while a run is started and not joined
    int workerExit = 0;
    // Tests: called before each band of a banded read is tested for an interrupt.
    std::function<void(std::uint32_t band)> beforeBand;
};

// The native data of one "gl" extension context.
class ECGLContextData {
public:
    using Finished = std::function<void(int result)>;

    ECGLContextData() = default;
    ECGLContextData(const ECGLContextData&) = delete;
    ECGLContextData& operator=(const ECGLContextData&) = delete;
    // Stops and joins a run, then releases the filter's GL objects and the context.
    ~ECGLContextData();

    const std::int32_t kind = 2;
    std::unique_ptr<ECGLContext> context;
    std::unique_ptr<ECGLFilter> filter;

    // ---- context and filter ----
    // A replaced context or filter is released first (its run stopped and joined).
    int createContext();
    // Also releases the filter, whose GL objects live in the context.
    int destroyContext();
    // The readers below first join an outstanding run, so they never race its worker.
    int lastGLError() {
        settle();
        return context ? context->lastGLError : 0;
    }
    // Keys 1-3: the EGL vendor, version and extensions; 4-8: the GL strings. False: null.
    bool stringInfo(int key, std::string& out);
    int createFilter(std::uint32_t width, std::uint32_t height, const char* vertexSource, const char* fragmentSource);
    int destroyFilter();
    std::string shaderInfoLog() {
        settle();
        return filter ? filter->infoLog : std::string();
    }

    // ---- shaders, programs, uniforms ----
    int shaderCreate(std::uint32_t slot, int type, const char* source);
    int shaderDispose(std::uint32_t slot);
    int programCreate(std::uint32_t programSlot, std::uint32_t vertexSlot, std::uint32_t fragmentSlot);
    int programDispose(std::uint32_t slot);
    int programUse(std::uint32_t slot);
    int setParamFloat(const char* name, float value);
    int setParamInt(const char* name, std::int32_t value);
    int setParamFloatMulti(const char* name, std::span<const float> values, int components);
    int setParamIntMulti(const char* name, std::span<const std::int32_t> values, int components);
    // Exactly dimension² × count values.
    int setParamFloatMatrix(const char* name, std::span<const float> values, int dimension, std::uint32_t count);

    // ---- textures ----
    int prepareTextureEmpty(int unit, std::uint32_t width, std::uint32_t height, int minification, int magnification);
    int prepareTextureFromPixels(int unit, const codec::PixelView& source, int minification, int magnification);
    int updateTexture(int unit, const codec::PixelView& source, const codec::RectU32& area, codec::PointU32 at);

    // ---- vertex data and drawing ----
    std::uint32_t numVertices() {
        settle();
        return filter ? filter->vertexCount : 0;
    }
    int setNumVertices(std::uint32_t count);
    // At least components × vertex count values; the rest are not used.
    int setVertexAttribDataFloat(std::uint32_t index, std::uint32_t components, std::span<const float> values);
    int clearVertexAttribData(std::uint32_t index);
    std::uint32_t rangeStart() {
        settle();
        return filter ? filter->drawFirst : 0;
    }
    std::uint32_t rangeCount() {
        settle();
        return filter ? filter->drawCount : 0;
    }
    int setVertexAttribDataRange(std::uint32_t first, std::uint32_t count);
    int setDrawMode(int mode);
    // Enabling needs data in the attribute, so no draw reads vertex memory that is gone.
    int enableVertexAttrib(std::uint32_t index, bool enable);
    int drawArrays(std::uint32_t passes, bool clearLast);
    int clear(int mask);
    // Draws, then reads the image into the target's top-left width × height (GL row 0 into
    // target row 0); a target smaller than the image is refused.
    int applyFilter(const codec::PixelView& target, std::uint32_t passes, bool clearLast);
    // Reads the area of the current colour attachment into the target at `at` (its top-left
    // corner by default), rows at the target's stride; an area that does not fit there is
    // refused.
    int readPixels(const codec::PixelView& target, std::int32_t x, std::int32_t y, std::int32_t width,
                   std::int32_t height, codec::PointU32 at = {});

    // ---- command sequences and asynchronous runs ----
    int executeSequence(std::span<const std::uint8_t> bytes);
    // Copies the bytes and runs them on a worker thread; `finished` gets the run's result
    // on that thread once the context is no longer current there.
    int asyncExecuteSequence(std::span<const std::uint8_t> bytes, Finished finished);
    int asyncJoin();
    int asyncInterrupt();
    // Joins a run first; the target must have the filter's size.
    int asyncReadPixels(const codec::PixelView& target);

private:
    friend class GLAsyncRun;
    friend class GLSequenceRunner;

    // Joins an outstanding run; a no-op without one.
    void settle();
    void releaseFilter();
    int runSequence(const std::uint8_t* bytes, std::size_t length);
    int bandedRead();
    template <class T>
    int setParamVectors(const char* name, std::span<const T> values, int components);
    int compileShader(std::uint32_t slot, int type, const char* source);
    int linkProgram(std::uint32_t programSlot, std::uint32_t vertexSlot, std::uint32_t fragmentSlot);
    int useProgram(std::uint32_t slot);
    int setVertexAttribData(std::uint32_t index, std::uint32_t components, const float* values);
    void dropAttribute(std::uint32_t index);  // disables and frees one that holds data
    void dropVertexData();
    // Another count drops every array and makes the range all vertices.
    void changeVertexCount(std::uint32_t count);
    int prepareTexture(int unit, std::uint32_t w, std::uint32_t h, int minification, int magnification);
    int uploadTexture(int unit, const codec::PixelView& source, const codec::RectU32& area, codec::PointU32 at,
                      bool wholeSurface);
    int renderPasses(std::uint32_t passes, bool clearLast);
    int readRect(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, std::uint8_t* out,
                 std::size_t stride);
    int uniformLocation(const char* name, int& location);
    int attach(int target);
    int repeatEdgesOfAttached(int unit);
    int repeatEdgesOfUpdate(int unit, const codec::PixelView& source, const codec::RectU32& area, codec::PointU32 at);
    int regenerateMipmapsOfBound();
    bool glFailed();
};

}  // namespace extension::native
