#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace aeris::gpu {

// One GL ES context of the process-wide EGL display (surfaceless, so it works with no
// window system). Everything a Context3D makes lives in it; destroying it frees them all.
//
// All GL work runs on one GPU thread of its own (onGpu), so the main thread stays free
// for the window's renderer: the GL dispatch allows one API's context per thread.
struct ContextCore;
struct GlNames;

// Runs `work` on the GPU thread and waits for it; what it raises is raised here. Work
// started on the GPU thread runs at once. Queued work (postToGpu) runs first.
void runOnGpuThread(const std::function<void()>& work);

// Queues GL work for the GPU thread without waiting: the thread switch costs more than
// most GL calls, so queued work goes over in batches (a few hundred calls, or at
// handOverToGpu), and all of it before the work runOnGpuThread runs. Queued work runs in
// the order it was queued and must not raise (callers check arguments before queueing);
// what it raises is dropped. Work queued on the GPU thread runs at once.
void postToGpu(std::function<void()> work);
// Hands the queued work over without waiting for it.
void handOverToGpu();
// Hands the queued work over and waits for it.
void flushGpu();

// The process-wide EGL display (an EGLDisplay) that every GL ES context of the process
// is made on, opened on first use; null when none can be had. Any thread.
void* sharedEglDisplay();

template <class F>
auto onGpu(F&& f) -> decltype(f()) {
    using R = decltype(f());
    if constexpr (std::is_void_v<R>) {
        runOnGpuThread([&] { f(); });
    } else {
        std::optional<R> result;
        runOnGpuThread([&] { result.emplace(f()); });
        return std::move(*result);
    }
}

// What a context made to show its stage in a native window. GPU thread.
struct ScreenOutput {
    uint32_t window = 0;
    bool failed = false;  // the window cannot be drawn into
    // Drawn into a window surface of the context's own X display and swapped...
    void* surface = nullptr;  // an EGLSurface
    // ...or, on a software renderer, drawn into `target` and put into the window through
    // shared memory over a connection of its own.
    void* connection = nullptr;  // an xcb_connection_t
    uint32_t gc = 0;
    uint32_t segment = 0;
    uint8_t depth = 0;
    void* pixels = nullptr;
    size_t bytes = 0;
    bool putPending = false;  // the round trip sent after the last put not yet answered
    unsigned putSequence = 0;
    unsigned target = 0;
    unsigned targetColor = 0;
    int targetColorWidth = 0;
    int targetColorHeight = 0;
    int targetWidth = 0;  // the shared memory's
    int targetHeight = 0;
    unsigned program = 0;
    int place = -1;
    int area = -1;
    int under = -1;
    int bgra = -1;
    int outBgra = -1;
    unsigned corners = 0;
    // The display list's picture (the stage surface) as the GPU holds it: a texture of
    // bytes B, G, R, A (window surface), or its ARGB words (shared memory).
    std::vector<uint32_t> layerWords;
    unsigned layer = 0;
    int layerWidth = 0;
    int layerHeight = 0;
    // What the shared memory's words were last made from besides the display list's
    // picture (shown true): while it stays, a frame makes and puts only the rows of that
    // picture it changed.
    struct Beneath {
        uint64_t pictureChanges = 0;
        unsigned frontColor = 0;
        bool picture = false;
        double x = 0;
        double y = 0;
        int pictureWidth = 0;
        int pictureHeight = 0;
        bool opaque = false;
        uint32_t color = 0;
        int width = 0;
        int height = 0;
        bool operator==(const Beneath&) const = default;
    };
    Beneath beneath;
    bool shown = false;
};

struct ContextCore {
    ~ContextCore();

    // Raises Error with the reason when EGL or GL ES cannot be had. With an X display
    // name the context is made on that X server, so it can also draw into its windows;
    // otherwise on the surfaceless display.
    static std::shared_ptr<ContextCore> make(const std::string& x11Display = {});
    // On the GPU thread: makes this context current; IllegalOperationError once
    // destroyed.
    void use();
    void destroy();

    void* context = nullptr;
    void* display = nullptr;  // the EGLDisplay it was made on
    // The X server whose windows it can draw into; empty for the surfaceless display.
    std::string x11Display;
    std::shared_ptr<void> x11Connection;
    void* xcbConnection = nullptr;  // an xcb_connection_t, kept open by x11Connection
    ScreenOutput screen;
    // Written on the calling side only after the queued work has run.
    bool alive = true;
    // Calling side: uploads into the context's buffers and textures so far, so a frame can
    // tell that what it draws from is what the shown one drew from.
    uint64_t uploads = 0;
    std::string version;
    std::string renderer;
    // The driver reads pixels back in BGRA order (ARGB words), no swap needed.
    bool readsBgra = false;
    // Textures are kept in BGRA order: an ARGB bitmap goes up as it is, and the software
    // renderer copies and blends such textures into such targets by its quick ways.
    bool storesBgra = false;
    // GPU thread: the first driver error of queued work while error checking was on.
    std::string queuedError;
    // GPU thread: the depth write mask Context3D last set, so a clear restores it without
    // asking the driver.
    bool depthWrite = true;
    // GPU thread: the vertex attribute arrays Context3D's draws last set, so a draw that
    // reads the same ones sets nothing (the driver validates its vertex input again after
    // each change). Forgotten (inputsKnown false) after other GL work that may set them.
    struct VertexInput {
        std::shared_ptr<GlNames> buffer;  // null: the array is disabled
        int offset = 0, size = 0, stride = 0;
        bool bytes = false;
    };
    std::array<VertexInput, 8> inputs;
    bool inputsKnown = false;
    unsigned backFramebuffer = 0;
    unsigned backColor = 0;
    unsigned backDepth = 0;
    // The picture last presented; present swaps it with the back buffer.
    unsigned frontFramebuffer = 0;
    unsigned frontColor = 0;
};

// The GL format of the context's textures and targets: GL_BGRA_EXT when it stores BGRA,
// else GL_RGBA.
inline unsigned textureFormat(const ContextCore& core) { return core.storesBgra ? 0x80E1u : 0x1908u; }

}  // namespace aeris::gpu
