#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aeris/core/EventDispatcher.h"
#include "aeris/display/Matrix3D.h"
#include "aeris/display/Rectangle.h"
#include "aeris/gpu/GpuObjects.h"
#include "aeris/gpu/GpuScreen.h"

namespace aeris {

class BitmapData;
class GpuStage;

// A GPU context of a GpuStage, on OpenGL ES through EGL (Mesa's software renderer when
// there is no GPU): it makes buffers, textures and programs and draws with them into
// its back buffer or a texture.
//
// The runtime's conventions, not GL's: clip-space top is row 0 of the back buffer, of a
// render target and of what is read back; texture v = 0 is row 0 of the uploaded bitmap;
// premultiplied ARGB goes in and comes back unswapped. The back buffer is always drawn
// off screen; present() hands the picture to the GpuStage, which the stage paints under
// its display list headless, and which in a window the GPU thread puts on screen itself
// with the display list over it (the same frame either way).
//
// Matrices: setProgramConstantsFromMatrix puts column i of the matrix (rawData[4i..4i+3])
// into register first + i, or row i when transposed.
//
// Failures: a call with a bad argument raises ArgumentError or RangeError, a call that
// the state does not allow (no back buffer, no program, a texture both sampled and drawn
// into, unbound attributes or samplers the program reads) raises Error, and every call
// after dispose or a loss raises IllegalOperationError; driverInfo() then reads
// "Disposed". Nothing invalid reaches the driver.
//
// Calls are checked here and their GL work is queued for the GPU thread, which gets it in
// one batch when the driver must answer: present, a read-back, a back buffer, a program
// upload (its compile errors are raised by upload). With error checking on, an error the
// driver reports for queued work is raised by the next of those.
class Context3D : public EventDispatcher {
public:
    static constexpr const char* DISPOSED = "Disposed";
    static constexpr int MAX_BACK_BUFFER = 4096;
    static constexpr int VERTEX_CONSTANTS = 128;
    static constexpr int FRAGMENT_CONSTANTS = 28;

    ~Context3D() override;
    std::string className() const override { return "Context3D"; }

    // "OpenGL ES <version> (<renderer>)", or "Disposed".
    std::string driverInfo() const;
    bool enableErrorChecking() const { return errorChecking_; }
    void setEnableErrorChecking(bool on) { errorChecking_ = on; }
    int backBufferWidth() const { return backWidth_; }
    int backBufferHeight() const { return backHeight_; }
    // What drawing goes into now: the render texture, else (null) the back buffer.
    const std::shared_ptr<TextureBase>& renderTarget() const { return target_; }
    // The size of what drawing goes into now.
    int targetWidth() const { return target_ ? target_->width() : backWidth_; }
    int targetHeight() const { return target_ ? target_->height() : backHeight_; }
    // Counts what changes the picture the stage shows (a present, a new back buffer, work on
    // the window, the context's end), and the uploads into the context's objects: a user
    // that presented last and finds both counts as it left them knows its picture is still
    // shown, and that what it drew from holds what it held.
    uint64_t pictureChanges() const { return pictureChanges_; }
    uint64_t uploads() const;

    // Anti-aliasing is accepted and not applied.
    void configureBackBuffer(int width, int height, int antiAlias, bool enableDepthAndStencil = true,
                             bool wantsBestResolution = false);
    void clear(double red = 0, double green = 0, double blue = 0, double alpha = 1, double depth = 1,
               unsigned stencil = 0, uint32_t mask = 0xFFFFFFFF);
    // numTriangles -1 draws to the end of the index buffer.
    void drawTriangles(const std::shared_ptr<IndexBuffer3D>& indexBuffer, int firstIndex = 0, int numTriangles = -1);
    void present();
    // What drawing goes into now as drawn so far (the render texture, else the back
    // buffer), into the bitmap's top-left corner.
    void drawToBitmapData(const std::shared_ptr<BitmapData>& destination);

    void setBlendFactors(const std::string& sourceFactor, const std::string& destinationFactor);
    void setColorMask(bool red, bool green, bool blue, bool alpha);
    void setCulling(const std::string& triangleFaceToCull);
    void setDepthTest(bool depthMask, const std::string& passCompareMode);
    void setProgram(const std::shared_ptr<Program3D>& program);
    // numRegisters -1 takes every whole register of data.
    void setProgramConstantsFromVector(const std::string& programType, int firstRegister,
                                       const std::vector<double>& data, int numRegisters = -1);
    void setProgramConstantsFromMatrix(const std::string& programType, int firstRegister, const Matrix3D& matrix,
                                       bool transposedMatrix = false);
    // Null unbinds.
    void setTextureAt(int sampler, const std::shared_ptr<TextureBase>& texture);
    // Null unbinds; bufferOffset counts 32-bit values.
    void setVertexBufferAt(int index, const std::shared_ptr<VertexBuffer3D>& buffer, int bufferOffset = 0,
                           const std::string& format = "float4");
    void setRenderToTexture(const std::shared_ptr<TextureBase>& texture, bool enableDepthAndStencil = false,
                            int antiAlias = 0, int surfaceSelector = 0);
    void setRenderToBackBuffer();
    void setScissorRectangle(const std::optional<Rectangle>& rectangle);

    std::shared_ptr<Program3D> createProgram();
    std::shared_ptr<Texture> createTexture(int width, int height, const std::string& format,
                                           bool optimizeForRenderToTexture, int streamingLevels = 0);
    std::shared_ptr<VertexBuffer3D> createVertexBuffer(int numVertices, int data32PerVertex);
    std::shared_ptr<IndexBuffer3D> createIndexBuffer(int numIndices);

    // Frees everything the context made. With recreate, its stage makes a new context
    // and sends CONTEXT3D_CREATE a loop turn later, as after a loss.
    void dispose(bool recreate = true);
    bool isDisposed() const;

    // Runs plain GL ES work on the GPU thread with this context current and its back
    // buffer bound, after everything asked of the context so far (benchmarks measure
    // against it). The work must leave culling, blending, scissoring and the depth write
    // mask as it found them.
    void runWithContext(const std::function<void()>& work);
    // The same with the window the stage is shown in as the target (framebuffer 0, the
    // window's size), then shows it and waits until the window's server has it, as
    // Window::renderNow does. False when the context draws into no window.
    bool runOnScreen(const std::function<void()>& work);

    // Made by GpuStage; raises Error when no GL ES context can be had. With an X display
    // name the context can also draw into windows of that X server.
    static std::shared_ptr<Context3D> create(const std::shared_ptr<GpuStage>& stage,
                                             const std::string& x11Display = {});

private:
    // Where drawing goes, as the GPU thread needs it.
    struct Target {
        std::shared_ptr<gpu::GlNames> names;  // null: the back buffer
        int width = 0;
        int height = 0;
    };

    explicit Context3D(std::shared_ptr<gpu::ContextCore> core);
    // Raises once the context is gone.
    void check() const;
    // Queues a call's GL work (the context current) for the next hand-over to the GPU
    // thread. With error checking on, the first error the driver reports is kept and
    // raised by the next call that waits for the driver.
    void submit(const char* call, std::function<void()> work);
    Target target() const;
    static void bind(const gpu::ContextCore& core, const Target& target);
    // On the GPU thread: raises the error queued work left, then the driver's error now
    // when error checking is on.
    void checkError(const char* call) const;
    // The back buffer, or the picture last presented, as premultiplied ARGB words,
    // backBufferWidth() x backBufferHeight().
    void readBack(uint32_t* words, bool front);
    // The same of the top-left width x height pixels of a render texture, else of the back
    // buffer or the presented picture.
    void readBack(uint32_t* words, const std::shared_ptr<gpu::GlNames>& texture, bool front, int width, int height);
    // Whether the context can draw into windows of that X server.
    bool canReachScreen(const std::string& x11Display) const;
    // Makes `window` the one showScreenFrame draws into (waits); false when it cannot be.
    bool attachScreen(const std::string& x11Display, uint32_t window);
    // Queues the frame for the attached window after what was asked so far.
    void showScreenFrame(std::shared_ptr<gpu::ScreenFrame> frame);
    // Returns once the frames queued so far are on the window's server.
    void waitForScreen();
    // Lets go of the window (waits).
    void detachScreen();

    std::shared_ptr<gpu::ContextCore> core_;
    std::weak_ptr<GpuStage> stage_;
    bool errorChecking_ = false;
    int backWidth_ = 0;
    int backHeight_ = 0;
    std::shared_ptr<TextureBase> target_;
    std::shared_ptr<Program3D> program_;
    std::array<float, VERTEX_CONSTANTS * 4> vertexConstants_{};
    std::array<float, FRAGMENT_CONSTANTS * 4> fragmentConstants_{};
    // Registers below these were ever set (the rest are zero); generations count changes.
    uint64_t pictureChanges_ = 0;
    bool frontHolds_ = false;
    bool drawnSincePresent_ = true;
    // Whether every pixel of the back buffer is known to be opaque: cleared so, and drawn
    // since only in ways that keep alpha 1 (screens skip looking then). Kept for the
    // presented picture too.
    bool backOpaque_ = false;
    bool frontOpaque_ = false;
    bool keepsAlpha_ = false;  // the blend factors keep an opaque pixel opaque
    bool alphaMasked_ = false;
    bool scissored_ = false;
    int vertexHigh_ = 0;
    int fragmentHigh_ = 0;
    uint64_t vertexGeneration_ = 1;
    uint64_t fragmentGeneration_ = 1;
    std::array<std::shared_ptr<TextureBase>, 8> textures_;
    struct Attribute {
        std::shared_ptr<VertexBuffer3D> buffer;
        int offset = 0;
        int size = 0;  // 32-bit values read
        bool bytes = false;
    };
    std::array<Attribute, 8> attributes_;
    // A frame that clears the whole back buffer and then asks for the same work as the last
    // one shown (or copied out), from the same uploads, draws the same picture: present()
    // then keeps the shown one, so the stage and window are not made to show it again, and
    // drawToBitmapData() leaves the bitmap as it is. Work whose effect is not all in its
    // arguments (drawing into a texture, work run with the context) makes a frame new.
    struct FrameRecord {
        bool known = false;
        uint64_t work = 0, uploads = 0;
    };
    uint64_t frameWork_ = 0;
    bool frameCleared_ = false;  // the whole back buffer cleared before any draw into it
    bool frameNew_ = false;
    bool colorMasked_ = false;
    FrameRecord shown_, copied_;
    std::weak_ptr<BitmapData> copiedTo_;
    uint64_t copiedVersion_ = 0;
    void noteWork(uint64_t value);
    void noteWork(const void* bytes, size_t size);
    // Ends the frame against what `last` holds of the one before; true when it repeats it.
    bool frameRepeats(FrameRecord& last);
    friend class GpuStage;
};

}  // namespace aeris
