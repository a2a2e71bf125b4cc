#include "aeris/gpu/GpuObjects.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>

#include "aeris/core/ByteArray.h"
#include "aeris/core/Errors.h"
#include "aeris/display/BitmapData.h"
#include "aeris/gpu/GpuCore.h"

namespace aeris {

GpuObject::GpuObject(std::shared_ptr<gpu::ContextCore> core) : core_(std::move(core)) {}

GpuObject::~GpuObject() = default;

void GpuObject::dispose() {
    if (disposed_) return;
    disposed_ = true;
    gpu::onGpu([&] {
        if (!core_->alive) return;
        core_->use();
        release();
    });
}

void GpuObject::disposeQuietly() noexcept {
    try {
        dispose();
    } catch (...) {}
}

VertexBuffer3D::~VertexBuffer3D() { disposeQuietly(); }
IndexBuffer3D::~IndexBuffer3D() { disposeQuietly(); }
TextureBase::~TextureBase() { disposeQuietly(); }
Program3D::~Program3D() { disposeQuietly(); }

bool GpuObject::disposed() const { return disposed_ || !core_->alive; }

void GpuObject::check() const {
    if (disposed()) throw IllegalOperationError(OBJECT_GONE);
    core_->use();
}

namespace {

// RangeError unless start .. start + count lies inside the buffer's `total` items and
// the data holds the `needed` values they take.
void checkUpload(int start, int count, int total, size_t have, size_t needed, const char* items, const char* buffer) {
    if (start < 0 || count < 0 || start > total - count)
        throw RangeError(std::string("The ") + items + " to upload reach outside the " + buffer + " buffer.");
    if (have < needed) throw RangeError(std::string("The data holds fewer ") + items + " than asked to upload.");
}

}  // namespace

// ---- vertex buffers ----

VertexBuffer3D::VertexBuffer3D(std::shared_ptr<gpu::ContextCore> core, int numVertices, int data32)
    : GpuObject(std::move(core)), numVertices_(numVertices), data32_(data32) {
    core_->use();
    glGenBuffers(1, &name_);
    glBindBuffer(GL_ARRAY_BUFFER, name_);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(numVertices) * data32 * 4, nullptr, GL_STATIC_DRAW);
}

void VertexBuffer3D::release() {
    glDeleteBuffers(1, &name_);
    name_ = 0;
}

void VertexBuffer3D::uploadFromVector(const std::vector<double>& data, int startVertex, int numVertices) {
    return gpu::onGpu([&] {
        check();
        size_t values = size_t(std::max(numVertices, 0)) * data32_;
        checkUpload(startVertex, numVertices, numVertices_, data.size(), values, "vertices", "vertex");
        std::vector<float> f(values);
        for (size_t i = 0; i < values; ++i) f[i] = float(data[i]);
        glBindBuffer(GL_ARRAY_BUFFER, name_);
        glBufferSubData(GL_ARRAY_BUFFER, GLintptr(startVertex) * data32_ * 4, GLsizeiptr(values * 4), f.data());
    });
}

// ---- index buffers ----

IndexBuffer3D::IndexBuffer3D(std::shared_ptr<gpu::ContextCore> core, int numIndices)
    : GpuObject(std::move(core)), indices_(size_t(numIndices), 0) {
    core_->use();
    glGenBuffers(1, &name_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, name_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(numIndices) * 2, indices_.data(), GL_STATIC_DRAW);
}

void IndexBuffer3D::release() {
    glDeleteBuffers(1, &name_);
    name_ = 0;
}

void IndexBuffer3D::uploadFromVector(const std::vector<uint32_t>& data, int startOffset, int count) {
    return gpu::onGpu([&] {
        check();
        checkUpload(startOffset, count, numIndices(), data.size(), size_t(std::max(count, 0)), "indices", "index");
        for (int i = 0; i < count; ++i) {
            if (data[size_t(i)] > 0xFFFF) throw RangeError("An index is larger than 65535.");
        }
        for (int i = 0; i < count; ++i) indices_[size_t(startOffset + i)] = uint16_t(data[size_t(i)]);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, name_);
        glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, GLintptr(startOffset) * 2, GLsizeiptr(count) * 2,
                        indices_.data() + startOffset);
    });
}

// ---- textures ----

TextureBase::TextureBase(std::shared_ptr<gpu::ContextCore> core, int width, int height)
    : GpuObject(std::move(core)), width_(width), height_(height) {}

void TextureBase::release() {
    if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
    if (depth_) glDeleteRenderbuffers(1, &depth_);
    glDeleteTextures(1, &name_);
    name_ = framebuffer_ = depth_ = 0;
}

Texture::Texture(std::shared_ptr<gpu::ContextCore> core, int width, int height, bool renderTarget)
    : TextureBase(std::move(core), width, height), renderTarget_(renderTarget) {
    core_->use();
    glGenTextures(1, &name_);
    glBindTexture(GL_TEXTURE_2D, name_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

void Texture::uploadFromBitmapData(const std::shared_ptr<BitmapData>& source, int miplevel) {
    return gpu::onGpu([&] {
        check();
        if (!source) throw TypeError("The bitmap to upload is null.", 1009);
        if (miplevel < 0 || miplevel > 12) throw ArgumentError("The mip level is out of range.");
        int w = std::max(1, width_ >> miplevel), h = std::max(1, height_ >> miplevel);
        if (source->width() != w || source->height() != h)
            throw ArgumentError("The bitmap's size does not match the texture level.");
        std::vector<uint8_t> rgba(size_t(w) * h * 4);
        uint8_t* out = rgba.data();
        for (int y = 0; y < h; ++y) {
            const uint32_t* row = source->row(y);
            for (int x = 0; x < w; ++x) {
                uint32_t p = row[x];
                *out++ = uint8_t(p >> 16);
                *out++ = uint8_t(p >> 8);
                *out++ = uint8_t(p);
                *out++ = uint8_t(p >> 24);
            }
        }
        glBindTexture(GL_TEXTURE_2D, name_);
        glTexImage2D(GL_TEXTURE_2D, miplevel, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    });
}

// ---- programs ----

Program3D::Program3D(std::shared_ptr<gpu::ContextCore> core) : GpuObject(std::move(core)) {}

void Program3D::release() {
    if (name_) glDeleteProgram(name_);
    name_ = 0;
}

void Program3D::upload(const ByteArray& vertexProgram, const ByteArray& fragmentProgram) {
    upload(std::span<const uint8_t>(vertexProgram.data(), vertexProgram.length()),
           std::span<const uint8_t>(fragmentProgram.data(), fragmentProgram.length()));
}

namespace {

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
    return gpu::onGpu([&] {
        check();
        if (vertexProgram.empty() || fragmentProgram.empty()) throw ArgumentError("A program to upload is empty.");
        gpu::GsaProgram translated = gpu::translateGsa(vertexProgram, fragmentProgram);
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
        for (int i = 0; i < 8; ++i) glBindAttribLocation(p, GLuint(i), ("va" + std::to_string(i)).c_str());
        glLinkProgram(p);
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
        if (name_) glDeleteProgram(name_);
        name_ = p;
        program_ = std::move(translated);
        glUseProgram(p);
        vcLocation_ = glGetUniformLocation(p, "vc");
        fcLocation_ = glGetUniformLocation(p, "fc");
        for (int i = 0; i < 8; ++i) {
            int loc = glGetUniformLocation(p, ("fs" + std::to_string(i)).c_str());
            if (loc >= 0) glUniform1i(loc, i);
        }
    });
}

}  // namespace aeris
