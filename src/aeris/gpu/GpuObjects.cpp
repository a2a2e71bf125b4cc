/*
 * Creates, fills and frees the driver's buffers, textures and programs for objects that live on
 * the calling side. Buffer and texture uploads check their arguments and copy their data first,
 * then queue the GL calls through GpuObject::post, so they can return before the driver has seen
 * anything. Program upload waits through onGpu instead, because compile and link errors must reach
 * the caller. Driver names sit in a shared GlNames that queued work holds together with the
 * context, so an object may die while its work is still pending. Constructors set release_, and
 * disposal queues it behind the work posted earlier.
 */
#include "aeris/gpu/GpuObjects.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "aeris/core/ByteArray.h"
#include "aeris/core/Errors.h"
#include "aeris/display/BitmapData.h"
#include "aeris/gpu/GpuCore.h"

namespace aeris {

// The names start at zero and are filled in by work the derived constructors or Program3D::upload
// send to the GPU thread, so calling-side code must not read them.
GpuObject::GpuObject(std::shared_ptr<gpu::ContextCore> core)
    : core_(std::move(core)), gl_(std::make_shared<gpu::GlNames>()) {}

GpuObject::~GpuObject() = default;

void GpuObject::dispose() {
    if (disposed_) return;
    // Set before queueing, so the destructor after an explicit dispose() does not release the
    // names twice.
    disposed_ = true;
    if (!release_ || !core_->alive) return;
    // Captures copies rather than `this`: a destructor may be the caller, and the object is then
    // gone when the work runs.
    gpu::postToGpu([core = core_, gl = gl_, release = release_] {
        if (!core->alive) return;
        core->use();
        release(*gl);
    });
}

// Destructors must not throw, yet queueing allocates and, when it has to wait for the GPU thread,
// can raise.
void GpuObject::disposeQuietly() noexcept {
    try {
        dispose();
    } catch (...) {}
}

VertexBuffer3D::~VertexBuffer3D() { disposeQuietly(); }
IndexBuffer3D::~IndexBuffer3D() { disposeQuietly(); }
TextureBase::~TextureBase() { disposeQuietly(); }
Program3D::~Program3D() { disposeQuietly(); }

// Destroying the context clears `alive`, which makes all its objects count as disposed without
// visiting them.
bool GpuObject::disposed() const { return disposed_ || !core_->alive; }

void GpuObject::check() const {
    if (disposed()) throw IllegalOperationError(OBJECT_GONE);
}

void GpuObject::post(std::function<void(gpu::GlNames&)> work) const {
    // Counted when queued, not when run, because `uploads` belongs to the calling side. Creating a
    // buffer or texture counts too; disposing does not.
    ++core_->uploads;
    gpu::postToGpu([core = core_, gl = gl_, work = std::move(work)] {
        // Raises if the context was destroyed meanwhile; the queue drops that error and `work` is
        // skipped.
        core->use();
        work(*gl);
    });
}

namespace {

// RangeError unless start .. start + count lies inside the buffer's `total` items and
// the data holds the `needed` values they take.
void checkUpload(int start, int count, int total, size_t have, size_t needed, const char* items, const char* buffer) {
    // Comparing with total - count avoids overflow in start + count. With total 100 and count 30,
    // start 70 passes and 71 fails; a count above total makes the right side negative, so even
    // start 0 fails.
    if (start < 0 || count < 0 || start > total - count)
        throw RangeError(std::string("The ") + items + " to upload reach outside the " + buffer + " buffer.");
    if (have < needed) throw RangeError(std::string("The data holds fewer ") + items + " than asked to upload.");
}

}  // namespace

// ---- vertex buffers ----

VertexBuffer3D::VertexBuffer3D(std::shared_ptr<gpu::ContextCore> core, int numVertices, int data32)
    : GpuObject(std::move(core)), numVertices_(numVertices), data32_(data32) {
    release_ = [](gpu::GlNames& gl) {
        glDeleteBuffers(1, &gl.name);
        gl.name = 0;
    };
    // The cast comes first so the product is computed in GLsizeiptr: 3 vertices of 5 values take
    // 60 bytes. The null pointer reserves storage with undefined contents until an upload fills
    // it.
    post([bytes = GLsizeiptr(numVertices) * data32 * 4](gpu::GlNames& gl) {
        glGenBuffers(1, &gl.name);
        glBindBuffer(GL_ARRAY_BUFFER, gl.name);
        glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, GL_STATIC_DRAW);
    });
}

void VertexBuffer3D::uploadFromVector(const std::vector<double>& data, int startVertex, int numVertices) {
    check();
    // This runs before the range check, and a negative count turned into size_t would be huge,
    // hence the clamp to 0.
    size_t values = size_t(std::max(numVertices, 0)) * data32_;
    checkUpload(startVertex, numVertices, numVertices_, data.size(), values, "vertices", "vertex");
    std::vector<float> f(values);
    for (size_t i = 0; i < values; ++i) f[i] = float(data[i]);
    // `data` is read from its own start; startVertex moves only the destination. Vertex 10 with 5
    // values per vertex lands at byte 200.
    post([f = std::move(f), at = GLintptr(startVertex) * data32_ * 4](gpu::GlNames& gl) {
        glBindBuffer(GL_ARRAY_BUFFER, gl.name);
        glBufferSubData(GL_ARRAY_BUFFER, at, GLsizeiptr(f.size() * 4), f.data());
    });
}

// ---- index buffers ----

IndexBuffer3D::IndexBuffer3D(std::shared_ptr<gpu::ContextCore> core, int numIndices)
    : GpuObject(std::move(core)), indices_(size_t(numIndices), 0) {
    release_ = [](gpu::GlNames& gl) {
        glDeleteBuffers(1, &gl.name);
        gl.name = 0;
    };
    // Sends the zeros explicitly so that the driver's buffer and indices_ agree from the start.
    post([zeros = indices_](gpu::GlNames& gl) {
        glGenBuffers(1, &gl.name);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gl.name);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(zeros.size()) * 2, zeros.data(), GL_STATIC_DRAW);
    });
}

void IndexBuffer3D::uploadFromVector(const std::vector<uint32_t>& data, int startOffset, int count) {
    check();
    checkUpload(startOffset, count, numIndices(), data.size(), size_t(std::max(count, 0)), "indices", "index");
    // A separate pass before anything is written, so one bad index leaves both indices_ and the
    // driver's buffer unchanged.
    for (int i = 0; i < count; ++i) {
        if (data[size_t(i)] > 0xFFFF) throw RangeError("An index is larger than 65535.");
    }
    for (int i = 0; i < count; ++i) indices_[size_t(startOffset + i)] = uint16_t(data[size_t(i)]);
    // The queued work needs its own copy, since indices_ may change or be destroyed before it
    // runs.
    std::vector<uint16_t> part(indices_.begin() + startOffset, indices_.begin() + startOffset + count);
    post([part = std::move(part), at = GLintptr(startOffset) * 2](gpu::GlNames& gl) {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gl.name);
        glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, at, GLsizeiptr(part.size()) * 2, part.data());
    });
}

// ---- textures ----

TextureBase::TextureBase(std::shared_ptr<gpu::ContextCore> core, int width, int height)
    : GpuObject(std::move(core)), width_(width), height_(height) {
    release_ = [](gpu::GlNames& gl) {
        if (gl.framebuffer) glDeleteFramebuffers(1, &gl.framebuffer);
        if (gl.depth) glDeleteRenderbuffers(1, &gl.depth);
        glDeleteTextures(1, &gl.name);
        gl.name = gl.framebuffer = gl.depth = 0;
    };
}

Texture::Texture(std::shared_ptr<gpu::ContextCore> core, int width, int height, bool renderTarget)
    : TextureBase(std::move(core), width, height), renderTarget_(renderTarget) {
    // Reads core_ because the parameter `core` was moved into the base and is null by now.
    post([width, height, format = gpu::textureFormat(*core_)](gpu::GlNames& gl) {
        glGenTextures(1, &gl.name);
        glBindTexture(GL_TEXTURE_2D, gl.name);
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(format), width, height, 0, format, GL_UNSIGNED_BYTE, nullptr);
        // GL's default minifying filter expects mip levels; with only level 0 present the texture
        // would be incomplete and not sample properly.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    });
}

void Texture::uploadFromBitmapData(const std::shared_ptr<BitmapData>& source, int miplevel) {
    check();
    if (!source) throw TypeError("The bitmap to upload is null.", 1009);
    if (miplevel < 0 || miplevel > 12) throw ArgumentError("The mip level is out of range.");
    // Sides halve per level but stop at 1: a 256 x 64 texture at level 7 expects a 2 x 1 bitmap.
    int w = std::max(1, width_ >> miplevel), h = std::max(1, height_ >> miplevel);
    if (source->width() != w || source->height() != h)
        throw ArgumentError("The bitmap's size does not match the texture level.");
    if (miplevel == 0) {
        // The reference is weak, so the texture does not keep the bitmap alive; an expired one
        // locks to null and never matches the non-null source.
        if (uploadedFrom_.lock() == source && uploadedVersion_ == source->version()) return;
        uploadedFrom_ = source;
        uploadedVersion_ = source->version();
    }
    const unsigned format = gpu::textureFormat(*core_);
    std::vector<uint8_t> texels(size_t(w) * h * 4);
    uint8_t* out = texels.data();
    for (int y = 0; y < h; ++y) {
        const uint32_t* row = source->row(y);
        if (format != GL_RGBA) {
            // ARGB words lie in memory as B, G, R, A already.
            std::memcpy(out, row, size_t(w) * 4);
            out += size_t(w) * 4;
            continue;
        }
        for (int x = 0; x < w; ++x) {
            // For RGBA the ARGB word is reordered: 0x80402010 becomes the bytes 40, 20, 10, 80.
            uint32_t p = row[x];
            *out++ = uint8_t(p >> 16);
            *out++ = uint8_t(p >> 8);
            *out++ = uint8_t(p);
            *out++ = uint8_t(p >> 24);
        }
    }
    post([texels = std::move(texels), miplevel, w, h, format](gpu::GlNames& gl) {
        glBindTexture(GL_TEXTURE_2D, gl.name);
        glTexImage2D(GL_TEXTURE_2D, miplevel, GLint(format), w, h, 0, format, GL_UNSIGNED_BYTE, texels.data());
    });
}

// ---- programs ----

Program3D::Program3D(std::shared_ptr<gpu::ContextCore> core) : GpuObject(std::move(core)) {
    release_ = [](gpu::GlNames& gl) {
        if (gl.name) glDeleteProgram(gl.name);
        gl.name = 0;
    };
}

void Program3D::upload(const ByteArray& vertexProgram, const ByteArray& fragmentProgram) {
    upload(std::span<const uint8_t>(vertexProgram.data(), vertexProgram.length()),
           std::span<const uint8_t>(fragmentProgram.data(), fragmentProgram.length()));
}

namespace {

// The caller owns the returned shader. On failure the log is read before the shader is deleted,
// and the ArgumentError travels back through onGpu.
unsigned compile(GLenum kind, const std::string& text, const char* what) {
    unsigned s = glCreateShader(kind);
    const char* src = text.c_str();
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetShaderInfoLog(s, sizeof log - 1, nullptr, log);
        glDeleteShader(s);
        throw ArgumentError(std::string("The ") + what + " program could not be compiled: " + log);
    }
    return s;
}

}  // namespace

void Program3D::upload(std::span<const uint8_t> vertexProgram, std::span<const uint8_t> fragmentProgram) {
    check();
    if (vertexProgram.empty() || fragmentProgram.empty()) throw ArgumentError("A program to upload is empty.");
    // Translation comes before any GL call, so an error here leaves the driver and the previous
    // program as they were.
    gpu::GsaProgram translated = gpu::translateGsa(vertexProgram, fragmentProgram);
    ++core_->uploads;
    // Compile and link errors are raised here, so this waits for the driver.
    gpu::onGpu([&] {
        core_->use();
        gpu::GlNames& gl = *gl_;
        unsigned vs = compile(GL_VERTEX_SHADER, translated.vertexGlsl, "vertex");
        unsigned fs = 0;
        try {
            fs = compile(GL_FRAGMENT_SHADER, translated.fragmentGlsl, "fragment");
        } catch (...) {
            glDeleteShader(vs);
            throw;
        }
        unsigned p = glCreateProgram();
        glAttachShader(p, vs);
        glAttachShader(p, fs);
        // Attribute bindings take effect at link time, so they must precede glLinkProgram; "va3"
        // gets index 3.
        for (int i = 0; i < 8; ++i) glBindAttribLocation(p, GLuint(i), ("va" + std::to_string(i)).c_str());
        glLinkProgram(p);
        // Attached shaders are only marked for deletion here and go when their program is deleted.
        glDeleteShader(vs);
        glDeleteShader(fs);
        GLint ok = 0;
        glGetProgramiv(p, GL_LINK_STATUS, &ok);
        if (!ok) {
            char log[1024] = {};
            glGetProgramInfoLog(p, sizeof log - 1, nullptr, log);
            glDeleteProgram(p);
            throw ArgumentError(std::string("The programs could not be linked: ") + log);
        }
        // The old program is replaced only after the new one has linked, so a failed upload keeps
        // it, along with program_ and uploaded_.
        if (gl.name) glDeleteProgram(gl.name);
        gl.name = p;
        // A new program's uniforms start at zero, so the generations are reset to mark its
        // constants as not yet set.
        gl.vcGeneration = gl.fcGeneration = 0;
        // glUniform1i writes to the program in use, so this must come before the sampler loop,
        // which ties "fs3" to texture unit 3 and skips samplers the program lacks.
        glUseProgram(p);
        gl.vcLocation = glGetUniformLocation(p, "vc");
        gl.fcLocation = glGetUniformLocation(p, "fc");
        for (int i = 0; i < 8; ++i) {
            int loc = glGetUniformLocation(p, ("fs" + std::to_string(i)).c_str());
            if (loc >= 0) glUniform1i(loc, i);
        }
    });
    program_ = std::move(translated);
    uploaded_ = true;
}

}  // namespace aeris
