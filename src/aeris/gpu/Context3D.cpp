/*
 * Turns drawing calls into GL work for a GPU thread. Setters and draws check their arguments on
 * the calling side, snapshot what they need and queue it through submit(); configuring and reading
 * back wait for the GPU thread instead. Drawing goes to a back buffer or a texture, and present()
 * swaps back and front. A running hash of the work asked for lets present() and drawToBitmapData()
 * skip a frame that repeats the last one. The back buffer must be configured before it is drawn
 * into, and errors from queued work surface at the next checkError().
 */
#include "aeris/gpu/Context3D.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "aeris/core/Errors.h"
#include "aeris/display/BitmapData.h"
#include "aeris/gpu/GpuCore.h"
#include "aeris/gpu/GpuStage.h"

namespace aeris {

namespace {

GLenum blendFactor(const std::string& f) {
    static const std::pair<const char*, GLenum> table[] = {
        {"one", GL_ONE},
        {"zero", GL_ZERO},
        {"sourceAlpha", GL_SRC_ALPHA},
        {"oneMinusSourceAlpha", GL_ONE_MINUS_SRC_ALPHA},
        {"sourceColor", GL_SRC_COLOR},
        {"oneMinusSourceColor", GL_ONE_MINUS_SRC_COLOR},
        {"destinationAlpha", GL_DST_ALPHA},
        {"oneMinusDestinationAlpha", GL_ONE_MINUS_DST_ALPHA},
        {"destinationColor", GL_DST_COLOR},
        {"oneMinusDestinationColor", GL_ONE_MINUS_DST_COLOR},
    };
    for (const auto& [n, v] : table)
        if (f == n) return v;
    throw ArgumentError("Unknown blend factor \"" + f + "\".");
}

GLenum compareMode(const std::string& m) {
    static const std::pair<const char*, GLenum> table[] = {
        {"always", GL_ALWAYS}, {"never", GL_NEVER},         {"less", GL_LESS},       {"lessEqual", GL_LEQUAL},
        {"equal", GL_EQUAL},   {"greaterEqual", GL_GEQUAL}, {"greater", GL_GREATER}, {"notEqual", GL_NOTEQUAL},
    };
    for (const auto& [n, v] : table)
        if (m == n) return v;
    throw ArgumentError("Unknown compare mode \"" + m + "\".");
}

// The driver's error, or empty.
std::string errorText(const char* call) {
    GLenum e = glGetError();
    if (e == GL_NO_ERROR) return {};
    char code[16];
    std::snprintf(code, sizeof code, "0x%04X", unsigned(e));
    return std::string("The GPU reported error ") + code + " in " + call + ".";
}

// Clearing the lowest set bit leaves zero only for a power of two: 64 & 63 is 0, but 96 & 95 is
// 64. The first test keeps out zero and negative sides.
bool powerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }

// Makes one packed depth and stencil buffer, which callers attach at both attachment points. It
// needs a current GL context, leaves the new renderbuffer bound, and hands the name to the caller
// to delete.
unsigned depthStencilBuffer(int width, int height) {
    unsigned rb = 0;
    glGenRenderbuffers(1, &rb);
    glBindRenderbuffer(GL_RENDERBUFFER, rb);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8_OES, width, height);
    return rb;
}

}  // namespace

Context3D::Context3D(std::shared_ptr<gpu::ContextCore> core) : core_(std::move(core)) {}

Context3D::~Context3D() = default;

std::shared_ptr<Context3D> Context3D::create(const std::shared_ptr<GpuStage>& stage, const std::string& x11Display) {
    auto core = gpu::ContextCore::make(x11Display);
    std::shared_ptr<Context3D> c(new Context3D(core));
    c->stage_ = stage;
    // The raw core pointer is good for as long as the work runs, because submit() keeps a shared
    // reference to the same core next to it. The other queued lambdas here rely on this too.
    c->submit("create", [core = core.get()] {
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        // Targets are stored top row first, so the picture's clockwise is GL's CCW.
        glFrontFace(GL_CCW);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glDepthMask(GL_TRUE);
        core->depthWrite = true;
    });
    return c;
}

std::string Context3D::driverInfo() const {
    if (!core_->alive) return DISPOSED;
    return core_->version + " (" + core_->renderer + ")";
}

bool Context3D::isDisposed() const { return !core_->alive; }

void Context3D::check() const {
    if (!core_->alive) throw IllegalOperationError(GpuObject::OBJECT_GONE);
}

// Mixes bytes into the frame's hash by xor and multiply, so the order of the calls counts as well
// as their values. frameRepeats() compares the result and starts it again from zero.
void Context3D::noteWork(const void* bytes, size_t size) {
    const auto* b = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < size; ++i) frameWork_ = (frameWork_ ^ b[i]) * 0x100000001b3ull;
}

uint64_t Context3D::uploads() const { return core_->uploads; }

void Context3D::noteWork(uint64_t value) { noteWork(&value, sizeof value); }

// Tells whether the frame just finished asks for the same work as the one in `last`, then stores
// this frame there and starts a new record. Calling it therefore ends the frame: a present()
// straight after drawToBitmapData() finds no clear on record and is not taken as a repeat.
bool Context3D::frameRepeats(FrameRecord& last) {
    // Without a full clear the result depends on what the buffer held before, and work marked as
    // new is not covered by the hash; neither kind of frame can count as a repeat.
    const bool repeatable = frameCleared_ && !frameNew_;
    // The upload count stands in for buffer and texture contents, since the hash holds only the
    // identity of those objects.
    const bool repeats = repeatable && last.known && last.work == frameWork_ && last.uploads == core_->uploads;
    last = {repeatable, frameWork_, core_->uploads};
    frameWork_ = 0;
    frameCleared_ = false;
    frameNew_ = false;
    return repeats;
}

// Queues work for the GPU thread and returns at once. The lambda shares ownership of the core, so
// the core outlives this object while work is pending. `call` is kept as a bare pointer and must
// stay valid until then, as a string literal does. Whether errors are collected is settled when
// the work is queued, not when it runs.
void Context3D::submit(const char* call, std::function<void()> work) {
    gpu::postToGpu([core = core_, work = std::move(work), call, checking = errorChecking_] {
        core->use();
        if (!checking) {
            work();
            return;
        }
        try {
            work();
        } catch (const std::exception& e) {
            // The first error is kept and later ones do not replace it, so what checkError()
            // raises names the earliest failing call.
            if (core->queuedError.empty()) core->queuedError = e.what();
        }
        if (core->queuedError.empty()) core->queuedError = errorText(call);
    });
}

// Snapshots where drawing goes now, so queued work keeps its target even if the caller switches it
// before the work runs. Null names mean the back buffer, whose size is 0 by 0 until it is
// configured.
Context3D::Target Context3D::target() const {
    if (!target_) return {nullptr, backWidth_, backHeight_};
    if (target_->disposed()) throw IllegalOperationError(GpuObject::OBJECT_GONE);
    return {target_->gl_, target_->width_, target_->height_};
}

// Each queued clear or draw binds its own target, because other work may have left another
// framebuffer bound. The back framebuffer is looked up when the work runs, so it follows the swaps
// queued by present().
void Context3D::bind(const gpu::ContextCore& core, const Target& t) {
    glBindFramebuffer(GL_FRAMEBUFFER, t.names ? t.names->framebuffer : core.backFramebuffer);
    glViewport(0, 0, t.width, t.height);
}

// Raises the first error left by queued work, or else the driver's current one. Its callers run it
// on the GPU thread inside onGpu(), since it touches the core's error text and asks GL. A
// collected error is raised even if checking has been turned off since; the driver is asked only
// while checking is on.
void Context3D::checkError(const char* call) const {
    std::string queued = std::move(core_->queuedError);
    // A moved-from string has an unspecified value, so it is emptied explicitly; otherwise the
    // same error might be raised again.
    core_->queuedError.clear();
    if (!queued.empty()) throw Error(queued);
    if (!errorChecking_) return;
    std::string now = errorText(call);
    if (!now.empty()) throw Error(now);
}
void Context3D::configureBackBuffer(int width, int height, int, bool enableDepthAndStencil, bool) {
    check();
    if (width < 1 || height < 1 || width > MAX_BACK_BUFFER || height > MAX_BACK_BUFFER)
        throw ArgumentError("The back buffer size is out of range.");
    // The presented picture the stage has not fetched yet goes with the old storage.
    auto stage = stage_.lock();
    // Has to happen before the textures get new storage below, which discards their pixels.
    if (stage) stage->fetchPicture();
    // Waits: a back buffer the driver refuses is raised here.
    gpu::onGpu([&] {
        core_->use();
        gpu::ContextCore& c = *core_;
        // Colour in textures: a window draws the presented one without reading it back.
        if (!c.backFramebuffer) {
            glGenFramebuffers(1, &c.backFramebuffer);
            glGenTextures(1, &c.backColor);
            glGenFramebuffers(1, &c.frontFramebuffer);
            glGenTextures(1, &c.frontColor);
        }
        // The depth buffer is remade on each call because its size must match the colour textures.
        // When depth is not wanted the name stays 0, and attaching 0 below detaches whatever was
        // there.
        if (c.backDepth) {
            glDeleteRenderbuffers(1, &c.backDepth);
            c.backDepth = 0;
        }
        if (enableDepthAndStencil) c.backDepth = depthStencilBuffer(width, height);
        const GLenum format = gpu::textureFormat(c);
        // Back and front share the one depth buffer, as only the one that is currently the back is
        // drawn into. Each framebuffer keeps its own colour texture for good, which lets present()
        // swap the names without attaching anything again.
        for (auto [framebuffer, color] :
             {std::pair{c.backFramebuffer, c.backColor}, {c.frontFramebuffer, c.frontColor}}) {
            glBindTexture(GL_TEXTURE_2D, color);
            glTexImage2D(GL_TEXTURE_2D, 0, GLint(format), width, height, 0, format, GL_UNSIGNED_BYTE, nullptr);
            // These textures have no mipmaps, and their sides need not be powers of two. In OpenGL
            // ES 2 such a texture is incomplete, and samples as black, unless its filter ignores
            // mipmaps and its edges clamp.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, c.backDepth);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, c.backDepth);
            if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
                throw Error("The back buffer could not be made.");
        }
        checkError("configureBackBuffer");
    });
    // Set only after the GPU thread has succeeded, so a refused size leaves the former one on
    // record.
    backWidth_ = width;
    backHeight_ = height;
    ++pictureChanges_;
    // The new storage holds no picture yet. Forgetting both frame records makes the next present()
    // and the next copy do their full work even when the same drawing is asked for again.
    frontHolds_ = false;
    shown_ = copied_ = FrameRecord();
    drawnSincePresent_ = true;
    backOpaque_ = frontOpaque_ = false;
}

// Clears the chosen parts of the current target. In `mask`, 1 is colour, 2 is depth and 4 is
// stencil, so 3 clears colour and depth and leaves the stencil alone.
void Context3D::clear(double red, double green, double blue, double alpha, double depth, unsigned stencil,
                      uint32_t mask) {
    check();
    if (!target_ && !backWidth_) throw Error("The back buffer must be configured before drawing.");
    // NaN is turned into 0 first, because std::clamp compares with it and would hand it through
    // unchanged.
    auto unit = [](double v) { return GLfloat(std::clamp(std::isnan(v) ? 0.0 : v, 0.0, 1.0)); };
    std::array<GLfloat, 5> values{unit(red), unit(green), unit(blue), unit(alpha), unit(depth)};
    GLbitfield bits = 0;
    if (mask & 1) bits |= GL_COLOR_BUFFER_BIT;
    if (mask & 2) bits |= GL_DEPTH_BUFFER_BIT;
    if (mask & 4) bits |= GL_STENCIL_BUFFER_BIT;
    if (!target_) {
        drawnSincePresent_ = true;
        // Counts as a fresh start only when the whole picture is overwritten: a scissor or any
        // masked channel lets old pixels through.
        if ((mask & 1) && !colorMasked_ && !scissored_) frameCleared_ = true;
        // A full clear decides opacity by its alpha alone. A scissored clear can only take opacity
        // away: with alpha 0.5 the buffer stops being opaque, with alpha 1 it stays what it was,
        // since the pixels outside the scissor are unchanged.
        if ((mask & 1) && !alphaMasked_ && !scissored_)
            backOpaque_ = values[3] >= 1;
        else if ((mask & 1) && !alphaMasked_ && values[3] < 1)
            backOpaque_ = false;
    }
    // The leading number differs for each kind of call, so that calls of two kinds with equal
    // arguments do not hash alike.
    noteWork(1);
    noteWork(uint64_t(target_ ? target_->gl_.get() : nullptr));
    noteWork(values.data(), sizeof values);
    noteWork(uint64_t(stencil & 0xFF) << 32 | bits);
    submit("clear", [core = core_.get(), t = target(), values, stencil, bits] {
        bind(*core, t);
        glClearColor(values[0], values[1], values[2], values[3]);
        glClearDepthf(values[4]);
        glClearStencil(GLint(stencil & 0xFF));
        // glClear obeys the depth mask, so with depth writes off the depth clear would do nothing.
        // The mask is opened for the clear and closed again after it. depthWrite is kept by queued
        // work, so it is right for this place in the queue.
        const bool depthMasked = (bits & GL_DEPTH_BUFFER_BIT) && !core->depthWrite;
        if (depthMasked) glDepthMask(GL_TRUE);
        glClear(bits);
        if (depthMasked) glDepthMask(GL_FALSE);
    });
}

// Draws triangles from the index buffer with the program, constants, textures and vertex buffers
// set at this moment. Everything is checked here on the calling side, before anything is queued; a
// draw that throws leaves no work behind.
void Context3D::drawTriangles(const std::shared_ptr<IndexBuffer3D>& indexBuffer, int firstIndex, int numTriangles) {
    check();
    if (!indexBuffer) throw TypeError("The index buffer is null.", 1009);
    if (indexBuffer->disposed()) throw IllegalOperationError(GpuObject::OBJECT_GONE);
    if (indexBuffer->core_ != core_) throw ArgumentError("The index buffer belongs to another context.");
    if (!target_ && !backWidth_) throw Error("The back buffer must be configured before drawing.");
    if (!program_ || !program_->uploaded()) throw Error("No uploaded program is set for drawing.");
    if (program_->disposed()) throw IllegalOperationError(GpuObject::OBJECT_GONE);
    int n = indexBuffer->numIndices();
    if (firstIndex < 0 || firstIndex > n) throw RangeError("The first index is outside the index buffer.");
    // A count of -1 means as many whole triangles as are left: with 12 indices and firstIndex 3
    // that is 9 / 3 = 3. Anything below -1 is refused in the next test, which multiplies in 64
    // bits so that a huge count cannot wrap round and pass.
    int count = numTriangles < 0 ? (n - firstIndex) / 3 : numTriangles;
    if (numTriangles < -1 || int64_t(count) * 3 > n - firstIndex)
        throw RangeError("The triangles to draw reach past the end of the index buffer.");
    // Must come before the search for the highest index, which would otherwise read through the
    // end of an empty range.
    if (count == 0) return;

    const auto& idx = indexBuffer->indices_;
    // Only the indices this draw uses count. With indices 0 1 2 2 1 3, firstIndex 3 and one
    // triangle, the highest is 3, so each buffer read needs at least 4 vertices.
    uint16_t highest = *std::max_element(idx.begin() + firstIndex, idx.begin() + firstIndex + int64_t(count) * 3);
    const gpu::GsaProgram& p = program_->program_;
    for (int i = 0; i < 8; ++i) {
        // Bit i says that the program reads va i. A slot it does not read may be empty or hold a
        // disposed buffer without stopping the draw.
        if (!(p.attributesRead & (1 << i))) continue;
        const Attribute& a = attributes_[size_t(i)];
        if (!a.buffer) throw Error("The program reads va" + std::to_string(i) + " but no vertex buffer is set there.");
        if (a.buffer->disposed()) throw IllegalOperationError(GpuObject::OBJECT_GONE);
        if (highest >= a.buffer->numVertices())
            throw RangeError("An index reaches past the vertex buffer set at va" + std::to_string(i) + ".");
    }
    for (int i = 0; i < 8; ++i) {
        if (!p.samplers[size_t(i)].used) continue;
        const auto& t = textures_[size_t(i)];
        if (!t) throw Error("The program samples fs" + std::to_string(i) + " but no texture is set there.");
        if (t->disposed()) throw IllegalOperationError(GpuObject::OBJECT_GONE);
        // Sampling a texture while it is the render target is undefined in OpenGL ES. The test
        // belongs here and not in setTextureAt(), because the target can change after the texture
        // is set.
        if (t == target_) throw Error("A texture cannot be sampled while it is drawn into.");
    }

    const uint64_t pixels = target_ ? uint64_t(target_->width()) * uint64_t(target_->height())
                                    : uint64_t(backWidth_) * uint64_t(backHeight_);
    // The step counts are worked out from the current constants, so the same program can pass with
    // one set of values and be refused with another.
    const uint64_t vertexSteps = p.vertexWork.steps(vertexConstants_);
    const uint64_t fragmentSteps = p.fragmentWork.steps(fragmentConstants_);
    // The vertex program counts once per index and the fragment program once per pixel of the
    // target. 10 vertex steps, 2 triangles, 20 fragment steps and 100 by 100 pixels give 60 +
    // 200000 = 200060. The sum is a double because the products may not fit in 64 bits.
    const double steps = double(vertexSteps) * double(count) * 3 + double(fragmentSteps) * double(pixels);
    if (steps > double(gpu::GsaProgram::MAX_STEPS_PER_DRAW))
        throw Error("The program asks for more work than one draw may take: " + std::to_string(fragmentSteps) +
                    " fragment steps for each of " + std::to_string(pixels) + " pixels and " +
                    std::to_string(vertexSteps) + " vertex steps for each of " + std::to_string(count * 3) +
                    " vertices.");

    // What the draw needs of this side's state, for the GPU thread to apply.
    struct Draw {
        // Shared ownership of the names keeps these objects in memory until the draw has run, even
        // if the caller has let go of its buffers, textures or program by then.
        Target target;
        std::shared_ptr<gpu::GlNames> program;
        std::shared_ptr<gpu::GlNames> indices;
        struct Input {
            std::shared_ptr<gpu::GlNames> buffer;
            int offset = 0, size = 0, stride = 0;
            bool bytes = false;
        };
        std::array<Input, 8> inputs;
        struct Sampler {
            std::shared_ptr<gpu::GlNames> texture;
            GLint filter = GL_NEAREST, wrap = GL_CLAMP_TO_EDGE;
        };
        std::array<Sampler, 8> samplers;
        std::vector<float> vc, fc;
        uint64_t vcGeneration = 0, fcGeneration = 0;
        int first = 0, count = 0;
    };
    auto d = std::make_shared<Draw>();
    d->target = target();
    d->program = program_->gl_;
    d->indices = indexBuffer->gl_;
    for (int i = 0; i < 8; ++i) {
        if (!(p.attributesRead & (1 << i))) continue;
        const Attribute& a = attributes_[size_t(i)];
        // The stride is in bytes, 4 for each 32-bit value of a vertex, while offset and size stay
        // in 32-bit values. Slots the program does not read keep a null buffer, which switches
        // them off on the GPU side.
        d->inputs[size_t(i)] = {a.buffer->gl_, a.offset, a.size, a.buffer->data32PerVertex() * 4, a.bytes};
    }
    for (int i = 0; i < 8; ++i) {
        const gpu::GsaSampler& s = p.samplers[size_t(i)];
        if (!s.used) continue;
        d->samplers[size_t(i)] = {textures_[size_t(i)]->gl_, s.linear ? GL_LINEAR : GL_NEAREST,
                                  s.repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE};
    }
    // Copies the registers up to the highest one ever set, four floats each: after setting
    // registers 0 to 3 and then 10, that is 11 registers or 44 floats. The copy lets the caller
    // change constants straight away for the next draw.
    d->vc.assign(vertexConstants_.begin(), vertexConstants_.begin() + vertexHigh_ * 4);
    d->fc.assign(fragmentConstants_.begin(), fragmentConstants_.begin() + fragmentHigh_ * 4);
    d->vcGeneration = vertexGeneration_;
    d->fcGeneration = fragmentGeneration_;
    d->first = firstIndex;
    d->count = count;
    // Program, textures, vertex buffers and constants enter the hash here, as the draw uses them.
    // Their setters therefore record nothing, and a value that is set but not drawn with does not
    // make a frame look different.
    noteWork(2);
    noteWork(uint64_t(d->target.names.get()));
    noteWork(uint64_t(d->program.get()));
    noteWork(uint64_t(d->indices.get()));
    for (const auto& in : d->inputs) {
        noteWork(uint64_t(in.buffer.get()));
        noteWork(uint64_t(uint32_t(in.offset)) << 32 | uint32_t(in.size));
        noteWork(uint64_t(uint32_t(in.stride)) << 1 | uint64_t(in.bytes));
    }
    for (const auto& sampler : d->samplers) {
        noteWork(uint64_t(sampler.texture.get()));
        noteWork(uint64_t(uint32_t(sampler.filter)) << 32 | uint32_t(sampler.wrap));
    }
    // The length goes in before the values, so that a float moving from the end of one bank to the
    // start of the other gives a different record.
    noteWork(d->vc.size());
    noteWork(d->vc.data(), d->vc.size() * sizeof(float));
    noteWork(d->fc.size());
    noteWork(d->fc.data(), d->fc.size() * sizeof(float));
    noteWork(uint64_t(uint32_t(firstIndex)) << 32 | uint32_t(count));
    if (!target_) {
        drawnSincePresent_ = true;
        if (!alphaMasked_ && !keepsAlpha_) backOpaque_ = false;
        // Drawing before a full clear builds on whatever the back buffer held, so this frame
        // cannot count as a repeat.
        if (!frameCleared_) frameNew_ = true;
    }
    submit("drawTriangles", [core = core_.get(), d = std::move(d)] {
        bind(*core, d->target);
        gpu::GlNames& program = *d->program;
        glUseProgram(program.name);
        // The program keeps its uniforms: only constants changed since its last draw go.
        if (program.vcLocation >= 0 && program.vcGeneration != d->vcGeneration) {
            if (!d->vc.empty()) glUniform4fv(program.vcLocation, GLsizei(d->vc.size() / 4), d->vc.data());
            program.vcGeneration = d->vcGeneration;
        }
        if (program.fcLocation >= 0 && program.fcGeneration != d->fcGeneration) {
            if (!d->fc.empty()) glUniform4fv(program.fcLocation, GLsizei(d->fc.size() / 4), d->fc.data());
            program.fcGeneration = d->fcGeneration;
        }
        for (int i = 0; i < 8; ++i) {
            const Draw::Input& a = d->inputs[size_t(i)];
            gpu::ContextCore::VertexInput& set = core->inputs[size_t(i)];
            // Attribute settings stay in the GL context between draws, so a slot that already
            // matches is skipped. inputsKnown is false after other code has run in the context,
            // and then all eight slots are set again. Two empty slots match whatever their other
            // fields say.
            const bool same = core->inputsKnown && set.buffer == a.buffer &&
                              (!a.buffer || (set.offset == a.offset && set.size == a.size && set.stride == a.stride &&
                                             set.bytes == a.bytes));
            if (same) continue;
            set = {a.buffer, a.offset, a.size, a.stride, a.bytes};
            if (!a.buffer) {
                glDisableVertexAttribArray(GLuint(i));
                continue;
            }
            // glVertexAttribPointer takes the buffer bound at that moment, so the binding has to
            // come first.
            glBindBuffer(GL_ARRAY_BUFFER, a.buffer->name);
            // Offsets count 32-bit values and GL wants bytes: offset 3 becomes byte 12.
            const void* offset = reinterpret_cast<const void*>(intptr_t(a.offset) * 4);
            // bytes4 has size 1 because it fills one 32-bit value, yet it gives the program four
            // components, each byte scaled from 0..255 to 0..1.
            if (a.bytes)
                glVertexAttribPointer(GLuint(i), 4, GL_UNSIGNED_BYTE, GL_TRUE, a.stride, offset);
            else
                glVertexAttribPointer(GLuint(i), a.size, GL_FLOAT, GL_FALSE, a.stride, offset);
            glEnableVertexAttribArray(GLuint(i));
        }
        core->inputsKnown = true;
        for (int i = 0; i < 8; ++i) {
            const Draw::Sampler& s = d->samplers[size_t(i)];
            if (!s.texture) continue;
            glActiveTexture(GLenum(GL_TEXTURE0 + i));
            glBindTexture(GL_TEXTURE_2D, s.texture->name);
            // OpenGL ES 2 keeps filter and wrap in the texture object and not in the sampler unit,
            // so the last values are remembered with the texture's names and set only on a change.
            if (s.texture->filter != s.filter) {
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, s.filter);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, s.filter);
                s.texture->filter = s.filter;
            }
            if (s.texture->wrap != s.wrap) {
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, s.wrap);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, s.wrap);
                s.texture->wrap = s.wrap;
            }
        }
        // Leaves unit 0 active, since configureBackBuffer() binds its textures without choosing a
        // unit.
        glActiveTexture(GL_TEXTURE0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, d->indices->name);
        // Indices are 16 bits wide, so the byte offset is twice the first index: index 6 starts at
        // byte 12.
        glDrawElements(GL_TRIANGLES, d->count * 3, GL_UNSIGNED_SHORT,
                       reinterpret_cast<const void*>(intptr_t(d->first) * 2));
    });
}

// Reads the whole back or front buffer; `words` must have room for backWidth_ times backHeight_
// pixels.
void Context3D::readBack(uint32_t* words, bool front) {
    check();
    if (!backWidth_) throw Error("The back buffer must be configured before drawing.");
    readBack(words, nullptr, front, backWidth_, backHeight_);
}

// Reads the first `width` by `height` pixels of a texture's framebuffer or, when `texture` is
// null, of the front or back buffer, and waits for them. Targets are stored top row first, so the
// rows arrive in picture order and need no flip. The words are then put into ARGB order on the
// calling thread.
void Context3D::readBack(uint32_t* words, const std::shared_ptr<gpu::GlNames>& texture, bool front, int width,
                         int height) {
    const size_t count = size_t(width) * height;
    gpu::onGpu([&] {
        core_->use();
        // A texture's framebuffer is made by queued work, which has run by now.
        glBindFramebuffer(GL_FRAMEBUFFER, texture ? texture->framebuffer
                                          : front ? core_->frontFramebuffer
                                                  : core_->backFramebuffer);
        glReadPixels(0, 0, width, height, core_->readsBgra ? GL_BGRA_EXT : GL_RGBA, GL_UNSIGNED_BYTE, words);
        checkError("read-back");
    });
    // Words in memory order B, G, R, A are ARGB; colour is kept within alpha (premultiplied).
    auto finish = [words, count](auto word) {
        // Premultiplied colour cannot exceed its alpha, so each channel is cut down to it:
        // 0x80FF4020 becomes 0x80804020.
        for (size_t i = 0; i < count; ++i) {
            uint32_t w = words[i];
            uint32_t a = w >> 24, c0 = std::min((w >> 16) & 0xFF, a), c1 = std::min((w >> 8) & 0xFF, a),
                     c2 = std::min(w & 0xFF, a);
            words[i] = word(a, c0, c1, c2);
        }
    };
    // In the other byte order red and blue have changed places, hence the swapped parameter names
    // in the second lambda: opaque red reads as 0xFF0000FF and comes out as 0xFFFF0000.
    if (core_->readsBgra)
        finish([](uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; });
    else
        finish([](uint32_t a, uint32_t b, uint32_t g, uint32_t r) { return a << 24 | r << 16 | g << 8 | b; });
}

// The frame's work goes to the GPU thread, and the picture stays there until the stage
// paints it (a window, a screenshot).
void Context3D::present() {
    check();
    if (!backWidth_) throw Error("The back buffer must be configured before drawing.");
    ++pictureChanges_;
    // frameRepeats() stands first so that it runs on every present, closing this frame's record
    // even when frontHolds_ is false.
    if (frameRepeats(shown_) && frontHolds_) {
        // Both buffers hold the picture now: reading back either gives it. The frame's draws
        // still run now, or they would pile up and land on the next frame that changes.
        drawnSincePresent_ = false;
        submit("present", [] { glFlush(); });
        gpu::handOverToGpu();
        return;
    }
    // The swap is queued behind the frame's draws, so those still land in the old back buffer and
    // later work finds the new one. Framebuffer and texture must change places together, since
    // each framebuffer is tied to its own texture.
    submit("present", [core = core_.get()] {
        std::swap(core->backFramebuffer, core->frontFramebuffer);
        std::swap(core->backColor, core->frontColor);
        glFlush();
    });
    gpu::handOverToGpu();
    frontHolds_ = true;
    drawnSincePresent_ = false;
    // The opacity flags live on the calling side and follow the buffers that the queued work
    // swaps.
    std::swap(backOpaque_, frontOpaque_);
    if (auto s = stage_.lock()) s->presented(backWidth_, backHeight_);
}

bool Context3D::canReachScreen(const std::string& x11Display) const {
    return core_->alive && gpu::canReachScreen(*core_, x11Display);
}

bool Context3D::attachScreen(const std::string& x11Display, uint32_t window) {
    if (!canReachScreen(x11Display)) return false;
    return gpu::onGpu([&] {
        core_->use();
        // The screen code shares this GL context, so the remembered vertex inputs are no longer
        // relied on; the next draw sets them all again. The other screen methods do the same.
        core_->inputsKnown = false;
        return gpu::attachScreen(*core_, x11Display, window);
    });
}

// Queues the frame without waiting. It bypasses submit(), so it has to capture the shared core
// itself, and errors raised here are not collected for checkError().
void Context3D::showScreenFrame(std::shared_ptr<gpu::ScreenFrame> frame) {
    check();
    gpu::postToGpu([core = core_, frame = std::move(frame)] {
        core->use();
        core->inputsKnown = false;
        gpu::showScreenFrame(*core, *frame);
    });
    gpu::handOverToGpu();
}

// Returns quietly on a disposed context instead of raising an error, as detachScreen() does, so
// both can be called during teardown.
void Context3D::waitForScreen() {
    if (!core_->alive) return;
    gpu::onGpu([&] {
        core_->use();
        core_->inputsKnown = false;
        gpu::waitForScreen(*core_);
    });
}

void Context3D::detachScreen() {
    if (!core_->alive) return;
    gpu::onGpu([&] {
        core_->use();
        core_->inputsKnown = false;
        gpu::detachScreen(*core_);
    });
}

// Copies the current target, or the presented picture right after present(), into the top left of
// the bitmap. Only the area both have in common is written.
void Context3D::drawToBitmapData(const std::shared_ptr<BitmapData>& destination) {
    if (!destination) throw TypeError("The destination bitmap is null.", 1009);
    // The copy is skipped only if the frame repeats the last one copied, the bitmap is the same
    // object and nobody has changed it since. frameRepeats() comes first so that the record is
    // closed whatever the other tests say.
    if (frameRepeats(copied_) && copiedTo_.lock() == destination && copiedVersion_ == destination->version()) return;
    check();
    const Target from = target();
    if (!from.width) throw Error("The back buffer must be configured before drawing.");
    const int w = std::min(from.width, destination->width()), h = std::min(from.height, destination->height());
    std::vector<uint32_t> words(size_t(w) * h);
    // Right after present, what was drawn so far into the back buffer is the presented picture.
    readBack(words.data(), from.names, !from.names && frontHolds_ && !drawnSincePresent_, w, h);
    // A bitmap without transparency must hold alpha 255 in each pixel: 0x80402010 is stored as
    // 0xFF402010. As the colour is premultiplied, this equals laying the picture over black.
    const uint32_t opaque = destination->transparent() ? 0 : 0xFF000000u;
    for (int y = 0; y < h; ++y) {
        uint32_t* row = destination->row(y);
        const uint32_t* source = &words[size_t(y) * w];
        for (int x = 0; x < w; ++x) row[x] = source[x] | opaque;
    }
    destination->markChanged();
    copiedTo_ = destination;
    // Read after markChanged(), so that the remembered version includes this copy's own change.
    copiedVersion_ = destination->version();
}

// Runs the caller's GL code on the GPU thread with the back buffer bound and waits for it, so the
// work may capture by reference.
void Context3D::runWithContext(const std::function<void()>& work) {
    check();
    if (!backWidth_) throw Error("The back buffer must be configured before drawing.");
    // The hash cannot see what the callback draws, so the frame must not be taken for a repeat.
    frameNew_ = true;
    gpu::onGpu([&] {
        core_->use();
        glBindFramebuffer(GL_FRAMEBUFFER, core_->backFramebuffer);
        glViewport(0, 0, backWidth_, backHeight_);
        // Raises errors left by earlier queued work before the callback starts, so they are not
        // blamed on it.
        checkError("runWithContext");
        core_->inputsKnown = false;
        work();
    });
}

bool Context3D::runOnScreen(const std::function<void()>& work) {
    check();
    frameNew_ = true;
    ++pictureChanges_;
    return gpu::onGpu([&] {
        core_->use();
        core_->inputsKnown = false;
        return gpu::runOnScreen(*core_, work);
    });
}

void Context3D::setBlendFactors(const std::string& sourceFactor, const std::string& destinationFactor) {
    check();
    // Both names are looked up before anything changes, so an unknown one leaves the blending as
    // it was.
    GLenum s = blendFactor(sourceFactor), d = blendFactor(destinationFactor);
    // Over alpha 1, alpha stays 1 when the destination is kept whole, or when the source
    // goes in whole and the destination by what the source leaves.
    keepsAlpha_ = d == GL_ONE || (d == GL_ONE_MINUS_SRC_ALPHA && (s == GL_ONE || s == GL_DST_ALPHA));
    noteWork(3);
    noteWork(uint64_t(s) << 32 | d);
    submit("setBlendFactors", [s, d] {
        // One and zero simply replace the destination, which is what drawing with blending off
        // does.
        if (s == GL_ONE && d == GL_ZERO) {
            glDisable(GL_BLEND);
        } else {
            glEnable(GL_BLEND);
            glBlendFunc(s, d);
        }
    });
}

void Context3D::setColorMask(bool red, bool green, bool blue, bool alpha) {
    check();
    // Two flags, because clear() asks two questions: whether it can change alpha at all, and
    // whether it overwrites all four channels.
    alphaMasked_ = !alpha;
    colorMasked_ = !(red && green && blue && alpha);
    noteWork(4);
    noteWork(uint64_t(red) | uint64_t(green) << 1 | uint64_t(blue) << 2 | uint64_t(alpha) << 3);
    submit("setColorMask", [red, green, blue, alpha] { glColorMask(red, green, blue, alpha); });
}

void Context3D::setCulling(const std::string& face) {
    check();
    GLenum mode = face == "none"           ? GL_NONE
                  : face == "front"        ? GL_FRONT
                  : face == "back"         ? GL_BACK
                  : face == "frontAndBack" ? GL_FRONT_AND_BACK
                                           : GL_INVALID_ENUM;
    // GL_INVALID_ENUM serves as the mark for an unknown name, as it is none of the four modes.
    if (mode == GL_INVALID_ENUM) throw ArgumentError("Unknown triangle face \"" + face + "\".");
    noteWork(5);
    noteWork(mode);
    submit("setCulling", [mode] {
        if (mode == GL_NONE) {
            glDisable(GL_CULL_FACE);
            return;
        }
        glEnable(GL_CULL_FACE);
        glCullFace(mode);
    });
}

void Context3D::setDepthTest(bool depthMask, const std::string& passCompareMode) {
    check();
    GLenum f = compareMode(passCompareMode);
    noteWork(6);
    noteWork(uint64_t(f) << 1 | uint64_t(depthMask));
    submit("setDepthTest", [core = core_.get(), depthMask, f] {
        glDepthMask(depthMask);
        glDepthFunc(f);
        // Recorded by the queued work and not by the caller, so a clear() queued earlier still
        // sees the setting that held before this call.
        core->depthWrite = depthMask;
    });
}

// Only remembers the program; null unsets it. drawTriangles() checks that it has been uploaded and
// passes it to the GPU thread, so a program may be set first and uploaded afterwards.
void Context3D::setProgram(const std::shared_ptr<Program3D>& program) {
    check();
    if (program && program->disposed()) throw IllegalOperationError(GpuObject::OBJECT_GONE);
    if (program && program->core_ != core_) throw ArgumentError("The program belongs to another context.");
    program_ = program;
}

namespace {

// Picks the constant bank for a program type and gives its size in registers of four floats.
float* bank(const std::string& type, float* vertex, float* fragment, int& size) {
    if (type == "vertex") {
        size = Context3D::VERTEX_CONSTANTS;
        return vertex;
    }
    if (type == "fragment") {
        size = Context3D::FRAGMENT_CONSTANTS;
        return fragment;
    }
    throw ArgumentError("Unknown program type \"" + type + "\".");
}

}  // namespace

void Context3D::setProgramConstantsFromVector(const std::string& programType, int firstRegister,
                                              const std::vector<double>& data, int numRegisters) {
    check();
    int size = 0;
    float* regs = bank(programType, vertexConstants_.data(), fragmentConstants_.data(), size);
    // With -1 the count comes from the data, in whole registers: 10 values set 2 registers and the
    // last 2 values are left out.
    int n = numRegisters == -1 ? int(data.size() / 4) : numRegisters;
    if (n < 0 || data.size() < size_t(n) * 4) throw RangeError("The data holds fewer registers than asked to set.");
    // Subtracting from the size avoids an overflow in firstRegister + n. If n is larger than the
    // bank the difference is negative, and every first register is refused.
    if (firstRegister < 0 || firstRegister > size - n) throw RangeError("The registers to set are out of range.");
    if (n == 0) return;
    for (size_t i = 0; i < size_t(n) * 4; ++i) regs[size_t(firstRegister) * 4 + i] = float(data[i]);
    if (regs == vertexConstants_.data()) {
        // Setting 4 registers from register 4 writes floats 16 to 31 and raises the mark to at
        // least 8. The new generation makes each program fetch the constants again at its next
        // draw.
        vertexHigh_ = std::max(vertexHigh_, firstRegister + n);
        ++vertexGeneration_;
    } else {
        fragmentHigh_ = std::max(fragmentHigh_, firstRegister + n);
        ++fragmentGeneration_;
    }
}

void Context3D::setProgramConstantsFromMatrix(const std::string& programType, int firstRegister, const Matrix3D& matrix,
                                              bool transposedMatrix) {
    std::vector<double> raw = matrix.rawData();
    // When transposed, each register takes one row of the matrix; otherwise the registers take the
    // values in rawData() order. Either way four registers from firstRegister on are set.
    if (transposedMatrix) {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) raw[size_t(r * 4 + c)] = matrix.at(r, c);
    }
    setProgramConstantsFromVector(programType, firstRegister, raw, 4);
}

// Only remembers the texture for later draws; null empties the slot.
void Context3D::setTextureAt(int sampler, const std::shared_ptr<TextureBase>& texture) {
    check();
    if (sampler < 0 || sampler > 7) throw RangeError("The sampler index is out of range.");
    if (texture && texture->disposed()) throw IllegalOperationError(GpuObject::OBJECT_GONE);
    if (texture && texture->core_ != core_) throw ArgumentError("The texture belongs to another context.");
    textures_[size_t(sampler)] = texture;
}

void Context3D::setVertexBufferAt(int index, const std::shared_ptr<VertexBuffer3D>& buffer, int bufferOffset,
                                  const std::string& format) {
    check();
    {
        if (index < 0 || index > 7) throw RangeError("The attribute index is out of range.");
        if (!buffer) {
            attributes_[size_t(index)] = Attribute();
            return;
        }
        if (buffer->disposed()) throw IllegalOperationError(GpuObject::OBJECT_GONE);
        if (buffer->core_ != core_) throw ArgumentError("The vertex buffer belongs to another context.");
        // Built aside and stored at the end, so a bad format or offset leaves the former setting
        // of this slot in place.
        Attribute a;
        if (format == "float1")
            a.size = 1;
        else if (format == "float2")
            a.size = 2;
        else if (format == "float3")
            a.size = 3;
        else if (format == "float4")
            a.size = 4;
        else if (format == "bytes4")
            a.size = 1, a.bytes = true;
        else
            throw ArgumentError("Unknown vertex format \"" + format + "\".");
        // Offset and size count 32-bit values: in a vertex of 5, float2 at offset 3 just fits (3 +
        // 2 = 5), while float3 there is refused.
        if (bufferOffset < 0 || bufferOffset + a.size > buffer->data32PerVertex())
            throw RangeError("The attribute reaches outside the vertex.");
        a.buffer = buffer;
        a.offset = bufferOffset;
        attributes_[size_t(index)] = a;
    }
}

void Context3D::setRenderToTexture(const std::shared_ptr<TextureBase>& texture, bool enableDepthAndStencil, int,
                                   int surfaceSelector) {
    check();
    if (!texture) throw TypeError("The texture to render into is null.", 1009);
    if (texture->disposed()) throw IllegalOperationError(GpuObject::OBJECT_GONE);
    if (texture->core_ != core_) throw ArgumentError("The texture belongs to another context.");
    if (surfaceSelector != 0) throw ArgumentError("A 2d texture has only surface 0.");
    // What the texture holds afterwards depends on what it is drawn from, not only on the
    // work asked for.
    frameNew_ = true;
    // A power-of-two RGBA texture can always be drawn into; error checking still asks.
    submit("setRenderToTexture", [t = texture->gl_, w = texture->width_, h = texture->height_, enableDepthAndStencil] {
        // The framebuffer is made on the texture's first use as a target and kept for later ones.
        if (!t->framebuffer) {
            glGenFramebuffers(1, &t->framebuffer);
            glBindFramebuffer(GL_FRAMEBUFFER, t->framebuffer);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t->name, 0);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, t->framebuffer);
        // A depth buffer, once made, stays with the texture. A later call without depth only
        // detaches it by attaching 0, and the next call with depth uses it again.
        if (enableDepthAndStencil && !t->depth) t->depth = depthStencilBuffer(w, h);
        unsigned depth = enableDepthAndStencil ? t->depth : 0;
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            throw Error("The texture cannot be rendered into.");
    });
    // What is drawn into it replaces what was uploaded.
    texture->uploadedFrom_.reset();
    target_ = texture;
}

// Queues nothing: an empty target_ makes target() give null names, and the next clear or draw
// binds the back buffer.
void Context3D::setRenderToBackBuffer() {
    check();
    target_.reset();
}

void Context3D::setScissorRectangle(const std::optional<Rectangle>& rectangle) {
    check();
    // Kept on this side too, because clear() may treat the picture as fully overwritten only when
    // no scissor is set.
    scissored_ = bool(rectangle);
    if (!rectangle) {
        noteWork(7);
        submit("setScissorRectangle", [] { glDisable(GL_SCISSOR_TEST); });
        return;
    }
    const Rectangle& r = *rectangle;
    // Both edges are rounded down and the size is their difference, so rectangles that touch still
    // touch in pixels: x 1.5 and width 2 give edges 1 and 3, so 2 pixels.
    int x = int(std::floor(r.x)), y = int(std::floor(r.y));
    // A negative size, which glScissor refuses, becomes 0; the scissor then lets no pixel through.
    int w = std::max(0, int(std::floor(r.x + r.width)) - x), h = std::max(0, int(std::floor(r.y + r.height)) - y);
    noteWork(8);
    noteWork(uint64_t(uint32_t(x)) << 32 | uint32_t(y));
    noteWork(uint64_t(uint32_t(w)) << 32 | uint32_t(h));
    submit("setScissorRectangle", [x, y, w, h] {
        glEnable(GL_SCISSOR_TEST);
        glScissor(x, y, w, h);
    });
}

std::shared_ptr<Program3D> Context3D::createProgram() {
    check();
    return std::make_shared<Program3D>(core_);
}

// Makes a texture in the one supported format; the last argument is ignored. Sides must be powers
// of two because samplers may repeat, and OpenGL ES 2 does not allow repeating for other sizes.
std::shared_ptr<Texture> Context3D::createTexture(int width, int height, const std::string& format,
                                                  bool optimizeForRenderToTexture, int) {
    check();
    if (format != "bgra") throw ArgumentError("Unsupported texture format \"" + format + "\".");
    if (!powerOfTwo(width) || !powerOfTwo(height) || width > Texture::MAX_SIDE || height > Texture::MAX_SIDE)
        throw ArgumentError("Texture sides must be powers of two from 1 to 4096.");
    auto t = std::make_shared<Texture>(core_, width, height, optimizeForRenderToTexture);
    return t;
}

std::shared_ptr<VertexBuffer3D> Context3D::createVertexBuffer(int numVertices, int data32PerVertex) {
    check();
    if (numVertices < 1 || numVertices > VertexBuffer3D::MAX_VERTICES)
        throw ArgumentError("The vertex count is out of range.");
    if (data32PerVertex < 1 || data32PerVertex > VertexBuffer3D::MAX_DATA32)
        throw ArgumentError("The values per vertex are out of range.");
    return std::make_shared<VertexBuffer3D>(core_, numVertices, data32PerVertex);
}

std::shared_ptr<IndexBuffer3D> Context3D::createIndexBuffer(int numIndices) {
    check();
    if (numIndices < 1 || numIndices > IndexBuffer3D::MAX_INDICES)
        throw ArgumentError("The index count is out of range.");
    return std::make_shared<IndexBuffer3D>(core_, numIndices);
}

// Ends the context once; a second call does nothing. The stage is told last, when the bindings and
// the back buffer size are already cleared, so anything it does in reply meets an emptied context.
void Context3D::dispose(bool recreate) {
    if (!core_->alive) return;
    ++pictureChanges_;
    core_->destroy();
    program_.reset();
    target_.reset();
    for (auto& t : textures_) t.reset();
    for (auto& a : attributes_) a = Attribute();
    backWidth_ = backHeight_ = 0;
    if (auto s = stage_.lock()) s->contextGone(recreate);
}

}  // namespace aeris
