// The command-sequence interpreter, the banded read of GetPixels and the asynchronous run.
// A command's operands are all read and checked before it does anything, so a sequence
// cut short or lying about a count ends with -1005 and never reads past its bytes.

#include <GLES2/gl2.h>

#include <climits>
#include <cstring>
#include <new>

#include "extension/native/GLCurrent.h"
#include "extension/native/GLEngine.h"
#include "extension/native/GLWorker.h"

namespace extension::native {

namespace {

// Little-endian fields of one command, each read only when it lies inside the bytes.
class SequenceReader {
public:
    // The start offset must not exceed the length: the bounds checks subtract at_ from length_
    // unsigned, so a larger offset would wrap to a huge remainder and let reads through.
    SequenceReader(const std::uint8_t* bytes, std::size_t length, std::size_t at)
        : bytes_(bytes), length_(length), at_(at) {}

    std::size_t at() const { return at_; }

    bool u32(std::uint32_t& out) {
        if (length_ - at_ < 4) return false;
        // Built byte by byte, so neither the alignment of the bytes nor the host's byte order
        // matters: 01 02 00 00 gives 513.
        out = std::uint32_t(bytes_[at_]) | std::uint32_t(bytes_[at_ + 1]) << 8 | std::uint32_t(bytes_[at_ + 2]) << 16 |
              std::uint32_t(bytes_[at_ + 3]) << 24;
        at_ += 4;
        return true;
    }
    bool i32(std::int32_t& out) {
        std::uint32_t u = 0;
        if (!u32(u)) return false;
        out = std::int32_t(u);
        return true;
    }
    bool f32(float& out) {
        std::uint32_t u = 0;
        if (!u32(u)) return false;
        // Copies the bit pattern and converts nothing: 0x3F800000 becomes 1.0.
        std::memcpy(&out, &u, 4);
        return true;
    }
    // The text up to its NUL, which must lie inside the bytes, then the padding.
    bool string(const char*& out) {
        const void* end = std::memchr(bytes_ + at_, 0, length_ - at_);
        if (!end) return false;
        const std::size_t text = std::size_t(static_cast<const std::uint8_t*>(end) - (bytes_ + at_));
        // Skips the NUL and rounds up to a multiple of 4 from the start of the sequence. A
        // two-letter name at offset 4 ends at 7 with its NUL, so the next field is at (4 + 2 + 1 +
        // 3) & ~3 = 8.
        const std::size_t next = (at_ + text + 1 + 3) & ~std::size_t(3);
        if (next > length_) return false;
        // Points into the sequence itself, so the name is valid only as long as those bytes are.
        out = reinterpret_cast<const char*>(bytes_ + at_);
        at_ = next;
        return true;
    }
    // A count and that many 4-byte values; the values are copied out so they are aligned.
    template <class T>
    bool list(std::vector<T>& out) {
        std::uint32_t n = 0;
        // The product is taken in 64 bits, since a count of 0x40000001 would wrap to 4 bytes in
        // 32. Checking before the resize also keeps a false count from allocating memory.
        if (!u32(n) || std::uint64_t(n) * 4 > length_ - at_) return false;
        out.resize(n);
        // An empty vector's data() may be null, which memcpy must not be given even for zero
        // bytes.
        if (n) std::memcpy(out.data(), bytes_ + at_, std::size_t(n) * 4);
        at_ += std::size_t(n) * 4;
        return true;
    }

private:
    const std::uint8_t* bytes_;
    std::size_t length_;
    std::size_t at_;
};

}  // namespace

// Fills readBackBuffer, which must already hold width * height * 4 bytes, either in one read or in
// horizontal bands. Between bands an interrupt can end the read, leaving the rows already read in
// the buffer.
int ECGLContextData::bandedRead() {
    ECGLFilter& f = *filter;
    const GLBandPlan plan = glBandPlan(f.width, f.height, f.pixelsRead, f.readTimer.elapsedNanoseconds);
    const std::size_t rowBytes = std::size_t(f.width) * 4;
    // A plan without rows means no banding: the whole picture is read at once and no interrupt is
    // looked at.
    if (plan.rows == 0) return readRect(0, 0, f.width, f.height, f.readBackBuffer.data(), rowBytes);
    std::uint32_t y = 0;
    for (std::uint32_t band = 0; band < plan.bands; ++band) {
        if (f.beforeBand) f.beforeBand(band);
        if (f.interruptCount.load() != 0) return kECGLResultAborted;
        // The last band also takes the remainder. With 3 bands of 100 rows and 20 extra, the reads
        // are 100, 100 and 120 rows, starting at rows 0, 100 and 200.
        const std::uint32_t rows = plan.rows + (band + 1 == plan.bands ? plan.extra : 0);
        if (int result = readRect(0, y, f.width, rows, f.readBackBuffer.data() + y * rowBytes, rowBytes)) return result;
        y += rows;
    }
    return kECGLResultSuccess;
}

// Runs the commands in order until the first failure or interrupt; what earlier commands did stays
// done. Texture unit, main texture uniform and render target are set afresh at the start, while
// the vertex count, draw range and draw mode live in the filter and carry over from one sequence
// to the next.
int ECGLContextData::runSequence(const std::uint8_t* bytes, std::size_t length) {
    if (!context || !filter || !bytes || length == 0) return kECGLResultErrorWrongParam;
    ECGLFilter& f = *filter;
    glActiveTexture(GL_TEXTURE0);
    if (glFailed()) return kECGLResultErrorGL;
    // Stays -1 when no program is in use or the program lacks the uniform; the uniform is then
    // never set.
    int mainTexture = -1;
    if (f.currentProgram) {
        if (uniformLocation("qk_uniform_maintexture", mainTexture)) return kECGLResultErrorGL;
        if (mainTexture >= 0) {
            glUniform1i(mainTexture, 0);
            if (glFailed()) return kECGLResultErrorGL;
        }
    }
    if (int result = attach(-1)) return result;
    int target = -1;

    std::size_t at = 0;
    // Kept outside the loop so that later list commands can reuse the memory of earlier ones.
    std::vector<float> floats;
    std::vector<std::int32_t> ints;
    while (at < length) {
        // Looked at before each command, so a command already begun is finished first, except
        // GetPixels, which also looks between its bands.
        if (f.interruptCount.load() != 0) return kECGLResultAborted;
        SequenceReader in(bytes, length, at);
        std::uint32_t opcode = 0;
        if (!in.u32(opcode)) return kECGLResultErrorWrongParam;
        const char* name = nullptr;
        std::int32_t i1 = 0;
        std::uint32_t u1 = 0, u2 = 0;
        float value = 0;
        int result = kECGLResultSuccess;
        // Looks the name up; -1 (absent) skips the setter.
        auto locate = [&](int& location) { return uniformLocation(name, location); };
        auto tested = [&] { return glFailed() ? int(kECGLResultErrorGL) : int(kECGLResultSuccess); };
        switch (opcode) {
            case 1:  // SetParamFloat
            case 4:  // SetParamInt
                if (!in.string(name) || !(opcode == 1 ? in.f32(value) : in.i32(i1))) return kECGLResultErrorWrongParam;
                {
                    int location = -1;
                    // A failed lookup leaves with its error. An absent uniform leaves with
                    // success, so the sequence goes on with the next command.
                    if ((result = locate(location)) || location < 0) break;
                    if (opcode == 1)
                        glUniform1f(location, value);
                    else
                        glUniform1i(location, i1);
                    result = tested();
                }
                break;
            case 2:  // SetParamFloatMulti
            case 5:  // SetParamIntMulti
                if (!in.string(name) || !in.i32(i1) || !(opcode == 2 ? in.list(floats) : in.list(ints)))
                    return kECGLResultErrorWrongParam;
                {
                    const std::size_t n = opcode == 2 ? floats.size() : ints.size();
                    // The range is tested first, so the remainder never divides by zero. Eight
                    // values with 4 components make 2 vectors; six values with 4 are refused.
                    if (i1 < 1 || i1 > 4 || n % std::size_t(i1) != 0) return kECGLResultErrorWrongParam;
                    int location = -1;
                    if ((result = locate(location)) || location < 0) break;
                    const GLsizei count = GLsizei(n / std::size_t(i1));
                    if (opcode == 2)
                        glUniformVectors(location, i1, count, floats.data());
                    else
                        glUniformVectors(location, i1, count, ints.data());
                    result = tested();
                }
                break;
            case 3:  // SetParamFloatMatrix
                if (!in.string(name) || !in.i32(i1) || !in.u32(u1) || !in.list(floats))
                    return kECGLResultErrorWrongParam;
                // Needs size * size * count floats: two 4x4 matrices take 32. More than that is
                // accepted and the surplus ignored. The INT_MAX limit keeps the cast to GLsizei
                // from turning negative.
                if (i1 < 2 || i1 > 4 || u1 < 1 || u1 > INT_MAX ||
                    floats.size() < std::uint64_t(i1) * std::uint64_t(i1) * u1)
                    return kECGLResultErrorWrongParam;
                {
                    int location = -1;
                    if ((result = locate(location)) || location < 0) break;
                    glUniformMatrices(location, i1, GLsizei(u1), floats.data());
                    result = tested();
                }
                break;
            case 6:  // SetNumVertices
                // The count is later checked against attribute lists and draw ranges, so a
                // sequence must set it before the commands that depend on it.
                if (!in.u32(u1) || u1 == 0 || u1 > INT_MAX) return kECGLResultErrorWrongParam;
                changeVertexCount(u1);
                break;
            case 7:  // SetVertexAttribDataFloat
                // The list must cover every vertex of the current count: 3 components for 100
                // vertices need at least 300 floats.
                if (!in.u32(u1) || !in.u32(u2) || !in.list(floats) || u1 > 7 || u2 < 1 || u2 > 4 ||
                    floats.size() < std::uint64_t(u2) * f.vertexCount)
                    return kECGLResultErrorWrongParam;
                result = setVertexAttribData(u1, u2, floats.data());
                break;
            case 8:  // ClearVertexAttribData
                if (!in.u32(u1) || u1 > 7) return kECGLResultErrorWrongParam;
                dropAttribute(u1);
                break;
            case 9:  // SetVertexAttribDataRange
                // Added in 64 bits: a first vertex of 4294967295 with a count of 2 would wrap to 1
                // and pass. A count of 0 is allowed.
                if (!in.u32(u1) || !in.u32(u2) || std::uint64_t(u1) + u2 > f.vertexCount)
                    return kECGLResultErrorWrongParam;
                f.drawFirst = u1;
                f.drawCount = u2;
                break;
            case 10:  // SetDrawMode
                if (!in.i32(i1) || i1 < 0 || i1 > 6) return kECGLResultErrorWrongParam;
                f.drawMode = kGLDrawModes[i1];
                break;
            case 11:  // EnableVertexAttrib
                if (!in.u32(u1) || !in.i32(i1) || u1 > 7) return kECGLResultErrorWrongParam;
                // A slot without stored data cannot be enabled, but it can be disabled.
                if (i1 != 0 && f.vertexAttribData[u1].empty()) return kECGLResultErrorWrongParam;
                if (i1 != 0)
                    glEnableVertexAttribArray(u1);
                else
                    glDisableVertexAttribArray(u1);
                result = tested();
                break;
            case 32:  // SetMainTexture
                if (!in.u32(u1) || u1 > 2) return kECGLResultErrorWrongParam;
                glActiveTexture(GLenum(GL_TEXTURE0 + u1));
                if ((result = tested())) break;
                if (mainTexture >= 0) {
                    glUniform1i(mainTexture, GLint(u1));
                    result = tested();
                }
                break;
            case 33:  // SetRenderTarget
                if (!in.i32(i1) || i1 > 2) return kECGLResultErrorWrongParam;
                // Any negative index means no target texture and is stored as -1, which Draw tests
                // to decide whether mipmaps are due.
                target = i1 < 0 ? -1 : i1;
                result = attach(target);
                break;
            case 64:  // UseProgram
                if (!in.u32(u1)) return kECGLResultErrorWrongParam;
                result = useProgram(u1);
                break;
            case 128:  // Draw
                glDrawArrays(f.drawMode, GLint(f.drawFirst), GLsizei(f.drawCount));
                // Mipmaps are rebuilt only after drawing into a target texture, as its smaller
                // levels no longer match what was drawn.
                if ((result = tested()) || target < 0) break;
                {
                    GLint active = GL_TEXTURE0;
                    // SetMainTexture may have chosen another unit, so the active one is saved here
                    // and put back below, even when the rebuild fails.
                    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
                    glActiveTexture(GLenum(GL_TEXTURE0 + target));
                    result = glFailed() ? int(kECGLResultErrorGL) : regenerateMipmapsOfBound();
                    glActiveTexture(GLenum(active));
                    // The first error wins; a failed restore is reported only if nothing failed
                    // before it.
                    if (glFailed() && !result) result = kECGLResultErrorGL;
                }
                break;
            case 129:  // Clear
                if (!in.i32(i1)) return kECGLResultErrorWrongParam;
                {
                    const GLbitfield bits = glClearBits(i1);
                    // Without a bit to clear, glClear is skipped and the command succeeds.
                    if (bits) glClear(bits);
                    result = tested();
                }
                break;
            case 130:  // SimpleBlend
                glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
                // Alpha has its own factors so that coverage adds up: 0.5 drawn over 0.5 gives 0.5
                // + 0.5 * 0.5 = 0.75, where the colour factors would give 0.5.
                glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
                result = tested();
                break;
            case 131:  // Flush
                glFlush();
                result = tested();
                break;
            case 132:  // GetPixels
                // Allocated when first needed and reused by later reads. asyncReadPixels takes an
                // empty buffer to mean that nothing has been read yet.
                if (f.readBackBuffer.empty()) {
                    try {
                        f.readBackBuffer.resize(std::size_t(f.width) * f.height * 4);
                    } catch (const std::bad_alloc&) {
                        return kECGLResultErrorOutOfMemory;
                    }
                }
                result = bandedRead();
                break;
            default: return kECGLResultErrorWrongParam;
        }
        if (result != kECGLResultSuccess) return result;
        // Moves on by exactly what the command's reads consumed, so each opcode must read all its
        // operands even when it skips its work.
        at = in.at();
    }
    return kECGLResultSuccess;
}

int ECGLContextData::executeSequence(std::span<const std::uint8_t> bytes) {
    GL_ENGINE_ENTER();
    if (bytes.empty()) return kECGLResultErrorWrongParam;
    // Clears old interrupts, which would otherwise abort this run before its first command.
    filter->interruptCount.store(0);
    return runSequence(bytes.data(), bytes.size());
}

void GLAsyncRun::run() {
    {
        // The block ends the life of current before the callback is called. The callback runs on
        // the worker thread, after result_ is set.
        GLCurrent current(*data_.context);
        result_ = current.ok() ? data_.runSequence(bytes_.data(), bytes_.size()) : kECGLResultErrorEGLMakeCurrentFailed;
    }
    if (finished_) finished_(result_);
}

int ECGLContextData::asyncExecuteSequence(std::span<const std::uint8_t> bytes, Finished finished) {
    settle();
    if (!context || !filter || bytes.empty()) return kECGLResultErrorWrongParam;
    // Must come before the start: cleared afterwards, it could wipe out an interrupt meant for
    // this run.
    filter->interruptCount.store(0);
    std::unique_ptr<GLAsyncRun> run;
    try {
        // The worker gets its own copy of the bytes, so the caller may release them once this
        // returns. The return value tells only whether the run started; its outcome goes to the
        // callback.
        run = std::make_unique<GLAsyncRun>(*this, std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
                                           std::move(finished));
    } catch (const std::bad_alloc&) {
        return kECGLResultErrorOutOfMemory;
    }
    if (!run->start()) return kECGLResultErrorOutOfResources;
    filter->worker = std::move(run);
    return kECGLResultSuccess;
}

int ECGLContextData::asyncJoin() {
    if (!context || !filter) return kECGLResultErrorWrongParam;
    settle();
    return kECGLResultSuccess;
}

// Only raises the counter and does not wait, so it can be called during a run, which then ends
// with kECGLResultAborted at its next check.
int ECGLContextData::asyncInterrupt() {
    if (!context || !filter) return kECGLResultErrorWrongParam;
    filter->interruptCount.fetch_add(1);
    return kECGLResultSuccess;
}

// The view must match the filter's size exactly. Rows are copied one by one because the target's
// stride may be wider than width * 4; the bytes past each row are left alone.
int ECGLContextData::asyncReadPixels(const codec::PixelView& target) {
    settle();
    if (!context || !filter || !target.valid() || target.width != filter->width || target.height != filter->height)
        return kECGLResultErrorWrongParam;
    if (filter->readBackBuffer.empty()) return kECGLResultError;
    const std::size_t rowBytes = std::size_t(filter->width) * 4;
    for (std::uint32_t y = 0; y < filter->height; ++y)
        std::memcpy(target.bits + y * target.stride, filter->readBackBuffer.data() + y * rowBytes, rowBytes);
    return kECGLResultSuccess;
}

}  // namespace extension::native
