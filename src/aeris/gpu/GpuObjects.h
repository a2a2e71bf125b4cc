#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "aeris/core/Object.h"
#include "aeris/gpu/GsaTranslator.h"

namespace aeris {

class BitmapData;
class ByteArray;

namespace gpu {
struct ContextCore;

// What the driver holds for one object. Only the GPU thread reads or writes it; queued
// work keeps it alive, so work queued before the object went still finds its names.
struct GlNames {
    unsigned name = 0;
    unsigned framebuffer = 0;
    unsigned depth = 0;
    // Programs: the constants generation last set into the program's uniforms (0: none).
    int vcLocation = -1;
    int fcLocation = -1;
    uint64_t vcGeneration = 0;
    uint64_t fcGeneration = 0;
    // Textures: the sampling set last (-1: none).
    int filter = -1;
    int wrap = -1;
};
}  // namespace gpu

// What every object a Context3D makes shares: it belongs to that context, and once it
// is disposed, or the context is disposed or lost, every use raises
// IllegalOperationError (OBJECT_GONE) instead of reaching the driver.
class GpuObject : public Object {
public:
    static constexpr const char* OBJECT_GONE =
        "The GPU object can no longer be used: it was disposed or its context was lost.";

    ~GpuObject() override;
    void dispose();
    bool disposed() const;

protected:
    explicit GpuObject(std::shared_ptr<gpu::ContextCore> core);
    // For destructors: frees the driver object and swallows what the driver raises.
    void disposeQuietly() noexcept;
    // Raises when the object is gone.
    void check() const;
    // Queues GL work with the object's context current.
    void post(std::function<void(gpu::GlNames&)> work) const;

    std::shared_ptr<gpu::ContextCore> core_;
    std::shared_ptr<gpu::GlNames> gl_;
    // On the GPU thread, with the context current: frees what the driver holds.
    void (*release_)(gpu::GlNames&) = nullptr;
    bool disposed_ = false;

    friend class Context3D;
};

// Vertex data: numVertices vertices of data32PerVertex 32-bit values each.
class VertexBuffer3D : public GpuObject {
public:
    static constexpr int MAX_VERTICES = 65536;
    static constexpr int MAX_DATA32 = 64;

    std::string className() const override { return "VertexBuffer3D"; }
    int numVertices() const { return numVertices_; }
    int data32PerVertex() const { return data32_; }
    // Vertices startVertex .. startVertex + numVertices - 1 from data (floats, vertex by
    // vertex). RangeError when the range leaves the buffer or data is too short.
    void uploadFromVector(const std::vector<double>& data, int startVertex, int numVertices);

    VertexBuffer3D(std::shared_ptr<gpu::ContextCore> core, int numVertices, int data32);
    ~VertexBuffer3D() override;

private:
    int numVertices_;
    int data32_;
    friend class Context3D;
};

// 16-bit vertex indices, three per triangle. A copy stays on this side so that a draw
// can refuse indices that reach past its vertex buffers.
class IndexBuffer3D : public GpuObject {
public:
    static constexpr int MAX_INDICES = 524287;

    std::string className() const override { return "IndexBuffer3D"; }
    int numIndices() const { return int(indices_.size()); }
    // RangeError when the range leaves the buffer, data is too short or a value is not a
    // 16-bit index.
    void uploadFromVector(const std::vector<uint32_t>& data, int startOffset, int count);

    IndexBuffer3D(std::shared_ptr<gpu::ContextCore> core, int numIndices);
    ~IndexBuffer3D() override;

private:
    std::vector<uint16_t> indices_;
    friend class Context3D;
};

// Base of what a sampler or a render target takes.
class TextureBase : public GpuObject {
public:
    int width() const { return width_; }
    int height() const { return height_; }

    ~TextureBase() override;

protected:
    TextureBase(std::shared_ptr<gpu::ContextCore> core, int width, int height);
    // The bitmap and its version last uploaded to level 0; cleared when drawn into.
    std::weak_ptr<BitmapData> uploadedFrom_;
    uint64_t uploadedVersion_ = 0;
    int width_;
    int height_;
    friend class Context3D;
};

// A "bgra" texture with power-of-two sides. Row 0 of an uploaded bitmap is sampled at
// v = 0; premultiplied pixels are kept as they are.
class Texture : public TextureBase {
public:
    static constexpr int MAX_SIDE = 4096;

    std::string className() const override { return "Texture"; }
    bool optimizedForRenderToTexture() const { return renderTarget_; }
    // The bitmap must have the level's size (width >> miplevel, at least 1). Only level
    // 0 is ever sampled. The same bitmap unchanged since its last upload is not sent again.
    void uploadFromBitmapData(const std::shared_ptr<BitmapData>& source, int miplevel = 0);

    Texture(std::shared_ptr<gpu::ContextCore> core, int width, int height, bool renderTarget);

private:
    bool renderTarget_;
};

// A vertex and fragment program pair. upload() translates GSA bytes to GLSL ES, compiles
// and links them; empty, malformed or unlinkable programs raise ArgumentError and leave
// the driver untouched (for malformed bytes) or the program unusable.
class Program3D : public GpuObject {
public:
    std::string className() const override { return "Program3D"; }
    void upload(const ByteArray& vertexProgram, const ByteArray& fragmentProgram);
    void upload(std::span<const uint8_t> vertexProgram, std::span<const uint8_t> fragmentProgram);
    bool uploaded() const { return uploaded_; }
    // The GLSL of the last upload (diagnostics and tests).
    const gpu::GsaProgram& translation() const { return program_; }

    explicit Program3D(std::shared_ptr<gpu::ContextCore> core);
    ~Program3D() override;

private:
    bool uploaded_ = false;
    gpu::GsaProgram program_;
    friend class Context3D;
};

}  // namespace aeris
