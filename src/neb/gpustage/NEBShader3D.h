#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aeris/display/Matrix3D.h"
#include "aeris/display/Rectangle.h"

namespace aeris {
class Context3D;
class Program3D;
}  // namespace aeris

namespace neb {

class NEBContext3D;
class NEBTexture;

// The built-in GPU assembly sources, and their compilation to GSA program bytes.
class NEBShader3D {
public:
    static constexpr const char* VERTEX = "vertex";
    static constexpr const char* FRAGMENT = "fragment";

    // Position va0 through vc0-vc3; texture coordinate va1 scaled by vc4.zw, shifted by
    // vc4.xy, into v0 (va2 is read and unused).
    static const std::string VERTEX_SHADER_DEFAULT;
    static const std::string VERTEX_SHADER_WIREFRAME;
    // Texture unit 0 at v0 + fc4.xy, times fc1; clamped, or repeated.
    static const std::string FRAGMENT_SHADER_DEFAULT;
    static const std::string FRAGMENT_SHADER_REPEAT_DEFAULT;
    // Texture unit 0 at v0, as it is: the default's pixels when fc4.xy is 0 and fc1 is 1
    // (an opaque sprite), without their arithmetic, which a software renderer pays per pixel.
    static const std::string FRAGMENT_SHADER_TEXTURE_ONLY;
    // The same, nearest texel: one fetch instead of four, and the same pixels where each
    // pixel centre falls on a texel centre (one texel per pixel, on whole pixels).
    static const std::string FRAGMENT_SHADER_TEXTURE_NEAREST;
    // fc0.
    static const std::string FRAGMENT_SHADER_COLOR;
    // Units 0 and 1 combined by add, mul, min, max.
    static const std::string FRAGMENT_SHADER_BLENDMODE_ADD;
    static const std::string FRAGMENT_SHADER_BLENDMODE_MULTIPLY;
    static const std::string FRAGMENT_SHADER_BLENDMODE_DARKEN;
    static const std::string FRAGMENT_SHADER_BLENDMODE_LIGHTEN;
    // Unit 1 times fc0.
    static const std::string FRAGMENT_SHADER_ANIMATION_TWIRL;

    // Raises aeris::ArgumentError with the assembler's message when the source does not
    // assemble, so that a broken shader is never uploaded as an empty program.
    static std::vector<uint8_t> compileShader(const std::string& type, const std::string& source);
};

// One vertex-and-fragment program pair: compiled bytes until the first activation, then
// a platform program uploaded once (the bytes are dropped). The context wrapper binds it
// (useProgram); the forwarding calls and setTexture need that binding. After a context
// loss owners build new programs instead of re-uploading.
class NEBProgram3D {
public:
    static constexpr const char* DEFAULT_TEXTURE = "NEBProgram3DDefaultTexture";
    static constexpr const char* DEFAULT_COLOR = "NEBProgram3DDefaultColor";
    // FRAGMENT_SHADER_TEXTURE_ONLY after the default vertex shader.
    static constexpr const char* TEXTURE_ONLY = "NEBProgram3DTextureOnly";
    // FRAGMENT_SHADER_TEXTURE_NEAREST after the default vertex shader.
    static constexpr const char* TEXTURE_NEAREST = "NEBProgram3DTextureNearest";
    static constexpr const char* TYPE_VERTEX = "vertex";
    static constexpr const char* TYPE_FRAGMENT = "fragment";

    explicit NEBProgram3D(std::optional<std::vector<uint8_t>> vertexCode = std::nullopt,
                          std::optional<std::vector<uint8_t>> fragmentCode = std::nullopt);

    // The registry; replacing an entry leaves the old program untouched.
    static void registerProgram(const std::string& name, const std::shared_ptr<NEBProgram3D>& program);
    static std::shared_ptr<NEBProgram3D> getProgram(const std::string& name);
    // A new, unregistered program compiled from the two sources.
    static std::shared_ptr<NEBProgram3D> acquireProgram(const std::string& vertexSource,
                                                        const std::string& fragmentSource);

    void setContext(const std::shared_ptr<NEBContext3D>& context) { iContext = context; }
    std::shared_ptr<aeris::Program3D> getProgram(const std::shared_ptr<aeris::Context3D>& context);
    // Unbinds the texture units recorded since the last relinquish and forgets the context.
    void relinquish();
    void release();
    void initProgram(const std::shared_ptr<aeris::Context3D>& context);
    void setConstantsFromVector(const std::string& type, int firstRegister, const std::vector<double>& values);
    void setConstantsFromRectangle(const std::string& type, int firstRegister, const aeris::Rectangle& rectangle);
    void setConstantsFromMatrix(const std::string& type, int firstRegister, const aeris::Matrix3D& matrix,
                                bool transposed = false);
    void setCombinedTransform(const aeris::Matrix3D& first, const aeris::Matrix3D& second);
    void setTexture(const std::shared_ptr<NEBTexture>& texture, int unit);

    const std::shared_ptr<aeris::Program3D>& program() const { return iProgram; }
    const std::optional<std::vector<uint8_t>>& vertexShaderCode() const { return iVertexShaderCode; }
    const std::optional<std::vector<uint8_t>>& fragmentShaderCode() const { return iFragmentShaderCode; }
    const std::shared_ptr<NEBContext3D>& context() const { return iContext; }
    const std::vector<int>& usedTextureUnits() const { return iUsedTextureUnitVec; }

private:
    NEBContext3D& bound();

    std::shared_ptr<aeris::Program3D> iProgram;
    std::optional<std::vector<uint8_t>> iVertexShaderCode;
    std::optional<std::vector<uint8_t>> iFragmentShaderCode;
    std::shared_ptr<NEBContext3D> iContext;
    std::vector<int> iUsedTextureUnitVec;

    static inline std::map<std::string, std::shared_ptr<NEBProgram3D>> cProgramList;
};

}  // namespace neb
