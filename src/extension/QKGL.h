/*
 * Declares a purely static interface to GL filter work, together with the numbers its arguments
 * and results use. Callers pass these constants, bitmaps and byte arrays to the operations, and
 * the implementation forwards them through a single context held in private class state. That
 * context is made on demand by whichever operation or query comes first, so no explicit start call
 * is needed to reach the extension. Result codes come back from the int operations, while counts
 * and strings have quieter fallbacks that do not explain a failure.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aeris/display/Point.h"
#include "aeris/display/Rectangle.h"

namespace aeris {
// Forward declarations are enough because the header only names these types inside shared_ptr;
// code that uses their members must include the full headers itself.
class BitmapData;
class ByteArray;
class ExtensionContext;
}  // namespace aeris

namespace extension {

// The script side's door to the native GL filter engine: one shared "gl" context of the
// application's extension, made on first use, and one native call per operation with the
// values in the native's order. Without the context every operation answers its fallback:
// -4001 for codes, null (nullopt) for strings that may be absent, "" for the info log, 0
// for counts. A failed attempt is not remembered: the next call tries again.
//
// The context sends one StatusEvent per asynchronous run: level "finished", code the run's
// result as decimal text. Main thread only.
class QKGL {
public:
    // There are no instances: every member is static, so all callers share the same context.
    QKGL() = delete;

    // Zero is success and every other result code is negative. The codes fall into ranges by kind:
    // -1100 to -1105 for GL, -1200 to -1207 for EGL, and -4000 and below for the caller and
    // aborted runs.
    static constexpr int kECGLResultSuccess = 0;
    static constexpr int kECGLResultError = -1000;
    static constexpr int kECGLResultErrorNotImplemented = -1001;
    static constexpr int kECGLResultErrorOutOfMemory = -1002;
    static constexpr int kECGLResultErrorCreatingNativeContextFailed = -1003;
    static constexpr int kECGLResultErrorUsingNativeContextFailed = -1004;
    static constexpr int kECGLResultErrorWrongParam = -1005;
    static constexpr int kECGLResultErrorOutOfResources = -1006;
    static constexpr int kECGLResultErrorGL = -1100;
    static constexpr int kECGLResultErrorGLFramebufferIncomplete = -1101;
    static constexpr int kECGLResultErrorGLCreateProgramFailed = -1102;
    static constexpr int kECGLResultErrorGLCompileShaderFailed = -1103;
    static constexpr int kECGLResultErrorGLLinkProgramFailed = -1104;
    static constexpr int kECGLResultErrorGLNoLocation = -1105;
    static constexpr int kECGLResultErrorEGL = -1200;
    static constexpr int kECGLResultErrorEGLNoDisplay = -1201;
    static constexpr int kECGLResultErrorEGLInitializeFailed = -1202;
    static constexpr int kECGLResultErrorEGLNoConfig = -1203;
    static constexpr int kECGLResultErrorEGLNoSurface = -1204;
    static constexpr int kECGLResultErrorEGLNoContext = -1205;
    static constexpr int kECGLResultErrorEGLMakeCurrentFailed = -1206;
    static constexpr int kECGLResultErrorEGLBindAPIFailed = -1207;
    static constexpr int kECGLResultErrorHost = -2000;
    static constexpr int kECGLResultErrorGlue = -3000;
    static constexpr int kECGLResultErrorCaller = -4000;
    // The one code this class produces by itself, when no context can be had; other codes come
    // from the native answer, apart from the 0 used for an answer that is not an int.
    static constexpr int kECGLResultErrorCallerExtensionNotAvailable = -4001;
    // Below the caller range, so a test such as code <= kECGLResultErrorCaller would also catch an
    // aborted run.
    static constexpr int kECGLResultAborted = -5001;

    // Passed as the type of shaderCreate, which takes any int and forwards it unchanged.
    static constexpr int kECGLShaderTypeVertex = 0;
    static constexpr int kECGLShaderTypeFragment = 1;
    // These filter values are this interface's own small numbers, not GL enums: GL_NEAREST is
    // 0x2600 in GL but 0 here. Values 2 to 5 choose mipmap filtering and exist for minification
    // only, as magnification does not use mipmaps.
    static constexpr int kECGLMinificationNearest = 0;
    static constexpr int kECGLMinificationLinear = 1;
    static constexpr int kECGLMinificationNearestMipmapNearest = 2;
    static constexpr int kECGLMinificationLinearMipmapNearest = 3;
    static constexpr int kECGLMinificationNearestMipmapLinear = 4;
    static constexpr int kECGLMinificationLinearMipmapLinear = 5;
    static constexpr int kECGLMagnificationNearest = 0;
    static constexpr int kECGLMagnificationLinear = 1;
    // Indices 0 and 1 have named roles; 2 to 7 are named by number alone. They are unsigned to
    // match the index parameter of the vertex attribute methods.
    static constexpr std::uint32_t kECGLVertexAttributePosition = 0;
    static constexpr std::uint32_t kECGLVertexAttributeTexcoords = 1;
    static constexpr std::uint32_t kECGLVertexAttribute2 = 2;
    static constexpr std::uint32_t kECGLVertexAttribute3 = 3;
    static constexpr std::uint32_t kECGLVertexAttribute4 = 4;
    static constexpr std::uint32_t kECGLVertexAttribute5 = 5;
    static constexpr std::uint32_t kECGLVertexAttribute6 = 6;
    static constexpr std::uint32_t kECGLVertexAttribute7 = 7;
    // The order differs from GL's own, so GL enums cannot be passed instead: GL_LINES is 1 in GL
    // but 3 here, and GL_TRIANGLES is 4 in GL but 6 here.
    static constexpr int kECGLDrawModePoints = 0;
    static constexpr int kECGLDrawModeLineStrip = 1;
    static constexpr int kECGLDrawModeLineLoop = 2;
    static constexpr int kECGLDrawModeLines = 3;
    static constexpr int kECGLDrawModeTriangleStrip = 4;
    static constexpr int kECGLDrawModeTriangleFan = 5;
    static constexpr int kECGLDrawModeTriangles = 6;
    // Bit flags that may be combined with |: color and stencil give 1 | 4 = 5, and all three give
    // 1 | 2 | 4 = 7, which is kECGLClearModeAll. A new flag would have to be added to that value
    // too.
    static constexpr int kECGLClearModeColor = 1;
    static constexpr int kECGLClearModeDepth = 2;
    static constexpr int kECGLClearModeStencil = 4;
    static constexpr int kECGLClearModeAll = 7;
    // The value equals the side length, so a 3x3 matrix is passed as dimension 3 and holds nine
    // numbers.
    static constexpr int kECGLMatrixDimension_2x2 = 2;
    static constexpr int kECGLMatrixDimension_3x3 = 3;
    static constexpr int kECGLMatrixDimension_4x4 = 4;
    static constexpr int kECGLComponentsPerValue_1 = 1;
    static constexpr int kECGLComponentsPerValue_2 = 2;
    static constexpr int kECGLComponentsPerValue_3 = 3;
    static constexpr int kECGLComponentsPerValue_4 = 4;
    // Keys start at 1, so 0 names no string. Keys 1 to 3 ask about EGL and 4 to 8 about GL.
    static constexpr int kStringInfoKeyEGLVendor = 1;
    static constexpr int kStringInfoKeyEGLVersion = 2;
    static constexpr int kStringInfoKeyEGLExtensions = 3;
    static constexpr int kStringInfoKeyGLVendor = 4;
    static constexpr int kStringInfoKeyGLRenderer = 5;
    static constexpr int kStringInfoKeyGLVersion = 6;
    static constexpr int kStringInfoKeyGLShadingLanguageVersion = 7;
    static constexpr int kStringInfoKeyGLExtensions = 8;

    using BitmapDataPtr = std::shared_ptr<aeris::BitmapData>;
    using ByteArrayPtr = std::shared_ptr<aeris::ByteArray>;

    // The shared context, made when there is none yet; null when it cannot be made.
    static std::shared_ptr<aeris::ExtensionContext> getExtensionContext();
    static bool isAvailable();

    static int createContext();
    static int destroyContext();
    static int getLastGLErrorCode();
    // nullopt also covers an answer that is not a string, so it does not prove that the context is
    // missing.
    static std::optional<std::string> getStringInfo(int key);
    // A source left out reaches the native side as null, not as an empty string.
    static int createFilterEx(std::uint32_t width, std::uint32_t height,
                              const std::optional<std::string>& vertexSource = std::nullopt,
                              const std::optional<std::string>& fragmentSource = std::nullopt);
    // The filter defaults of 0 are the nearest modes, so smoothing must be asked for.
    static int prepareTextureEmpty(int slot, std::uint32_t width, std::uint32_t height, int minification = 0,
                                   int magnification = 0);
    static int prepareTextureFromBitmapData(int slot, const BitmapDataPtr& bitmap, int minification = 0,
                                            int magnification = 0);
    // A missing source is the bitmap's whole rectangle, a missing destination the
    // source's top-left corner.
    static int updateTextureFromBitmapData(int slot, const BitmapDataPtr& bitmap,
                                           const std::optional<aeris::Rectangle>& source = std::nullopt,
                                           const std::optional<aeris::Point>& destination = std::nullopt);
    static int setParamFloat(const std::string& name, double value);
    static int setParamInt(const std::string& name, int value);
    static int setParamFloatMulti(const std::string& name, const std::vector<double>& values, int components);
    static int setParamIntMulti(const std::string& name, const std::vector<int>& values, int components);
    // The defaults describe one 4x4 matrix, which is 16 values. For two 3x3 matrices pass 18
    // values, dimension 3 and count 2; both numbers are sent as given and not worked out from the
    // vector's size.
    static int setParamFloatMatrix(const std::string& name, const std::vector<double>& values, int dimension = 4,
                                   std::uint32_t count = 1);
    // By default one pass is requested with the clear flag set.
    static int applyFilter(const BitmapDataPtr& target, int passes = 1, bool clear = true);
    static std::string getShaderInfoLog();
    static std::uint32_t getNumVertices();
    static int setNumVertices(std::uint32_t count);
    static int setVertexAttribDataFloat(std::uint32_t index, std::uint32_t components,
                                        const std::vector<double>& values);
    static int clearVertexAttribData(std::uint32_t index);
    // Read start and count as a pair; both are 0 when there is no context, which looks the same as
    // an empty range.
    static std::uint32_t getVertexAttribDataRangeStart();
    static std::uint32_t getVertexAttribDataRangeCount();
    static int setVertexAttribDataRange(std::uint32_t first, std::uint32_t count);
    static int setDrawMode(int mode);
    static int enableVertexAttrib(std::uint32_t index, bool enabled);
    // The native takes the pass count first.
    static int drawArrays(bool clear = true, std::uint32_t passes = 1);
    static int readPixels(const BitmapDataPtr& target, const std::optional<aeris::Rectangle>& area = std::nullopt,
                          const std::optional<aeris::Point>& to = std::nullopt);
    static int destroyFilter();
    // The default mask of 1 is color only; depth and stencil need kECGLClearModeAll or their own
    // flags.
    static int clear(int mask = 1);
    static int executeSequence(const ByteArrayPtr& commands);
    // A success code here does not mean that the commands succeeded; wait for the StatusEvent to
    // learn that.
    static int asyncExecuteSequence(const ByteArrayPtr& commands);
    static int asyncJoin();
    static int asyncInterrupt();
    static int asyncReadPixels(const BitmapDataPtr& target);
    // The caller chooses the slot number, and the result is a status code, not a handle. Keep the
    // number for programCreate and shaderDispose.
    static int shaderCreate(std::uint32_t slot, int type, const std::string& source);
    static int shaderDispose(std::uint32_t slot);
    static int programCreate(std::uint32_t program, std::uint32_t vertexShader, std::uint32_t fragmentShader);
    static int programDispose(std::uint32_t program);
    static int programUse(std::uint32_t program);

    // Class state: drops the shared context.
    static void resetForTesting();

private:
    // Null before the first success, after a failed attempt and after resetForTesting. No lock
    // guards it, which is why calls must stay on the main thread.
    static std::shared_ptr<aeris::ExtensionContext> cExtensionContext;
};

}  // namespace extension
