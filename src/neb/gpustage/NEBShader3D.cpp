/*
 * Holds shader sources as assembler text, turns them into byte code and manages the programs made
 * from it. acquireProgram compiles both sources; the first getProgram with a context uploads the
 * code and drops it, and later calls return the uploaded program. The setters pass textures and
 * constants to the context in iContext, which must be there first, and relinquish clears the
 * texture units used and lets that context go.
 */
#include "neb/gpustage/NEBShader3D.h"

#include "aeris/core/Errors.h"
#include "aeris/gpu/Context3D.h"
#include "neb/core/NullReference.h"
#include "neb/gpustage/GSAMiniAssembler.h"
#include "neb/gpustage/NEBCanvas3D.h"
#include "neb/gpustage/NEBContext3D.h"

namespace neb {

namespace {

std::string lines(std::initializer_list<const char*> list) {
    std::string s;
    for (const char* l : list) s += std::string(l) + "\n";
    return s;
}

// The combine line finds the fs0 sample in ft1 and the fs1 sample in ft2, and must leave its
// result in ft3, which the last line writes out.
std::string blend(const char* combine) {
    return lines({"mov ft0, v0", "tex ft1, ft0, fs0 <2d,repeat,linear,nomip>",
                  "tex ft2, ft0, fs1 <2d,repeat,linear,nomip>", combine, "mov oc, ft3"});
}

}  // namespace

// vc0 to vc3 hold the transform. Texture coordinates are scaled by vc4.zw first, then shifted by
// vc4.xy: with vc4 = (0.5, 0, 0.5, 1), u from 0 to 1 becomes 0.5 to 1.
const std::string NEBShader3D::VERTEX_SHADER_DEFAULT =
    lines({"m44 op, va0, vc0   ", "mov vt0, va1  ", "mov vt1, va2 ", "mul vt0.xy, vt0.xy, vc4.zw   ",
           "add vt0.xy, vt0.xy, vc4.xy   ", "mov v0, vt0 "});
// v3 is va2 * va3 times vc14.x * vc15.x over the distance from the vertex, transformed by vc4 to
// vc7, to the point vc13: 2 and 10 at distance 5 give a factor of 4.
const std::string NEBShader3D::VERTEX_SHADER_WIREFRAME = lines(
    {"m44 vt0, va0, vc4 ", "sub v0, vc12, vt0 ", "sub vt1, vc13, vt0 ", "mov v1, vt1 ", "dp3 vt2.x, vt1.xyz, vt1.xyz ",
     "sqt vt2.x, vt2.x ", "div vt2.x, vc15.x, vt2.x ", "mul vt2.x, vt2.x, vc14.x ", "mul vt2.xyz, vt2.x, va3.xyz ",
     "mul v3, va2.xyz, vt2.xyz ", "m44 v2, va1, vc8 ", "m44 op, va0, vc0 "});
const std::string NEBShader3D::FRAGMENT_SHADER_DEFAULT =
    lines({"mov ft0, v0", "add ft0.x, ft0.x, fc4.x", "add ft0.y, ft0.y, fc4.y", "tex ft1, ft0, fs0 <2d,linear,nomip>",
           "mul ft1, ft1, fc1", "mov oc, ft1"});
// Differs from the default only in repeat: u = 0.75 shifted by 0.5 is 1.25 and wraps to 0.25.
const std::string NEBShader3D::FRAGMENT_SHADER_REPEAT_DEFAULT =
    lines({"mov ft0, v0", "add ft0.x, ft0.x, fc4.x", "add ft0.y, ft0.y, fc4.y",
           "tex ft1, ft0, fs0 <2d, repeat, linear,nomip>", "mul ft1, ft1, fc1", "mov oc, ft1"});
const std::string NEBShader3D::FRAGMENT_SHADER_TEXTURE_ONLY = lines({"tex oc, v0, fs0 <2d,linear,nomip>"});
const std::string NEBShader3D::FRAGMENT_SHADER_TEXTURE_NEAREST = lines({"tex oc, v0, fs0 <2d,nearest,nomip>"});
const std::string NEBShader3D::FRAGMENT_SHADER_COLOR = lines({"mov oc, fc0"});
// The four modes work per channel, alpha included: 0.5 and 0.25 give 0.75 for add, 0.125 for
// multiply, 0.25 for darken and 0.5 for lighten.
const std::string NEBShader3D::FRAGMENT_SHADER_BLENDMODE_ADD = blend("add ft3, ft1, ft2");
const std::string NEBShader3D::FRAGMENT_SHADER_BLENDMODE_MULTIPLY = blend("mul ft3, ft1, ft2");
const std::string NEBShader3D::FRAGMENT_SHADER_BLENDMODE_DARKEN = blend("min ft3, ft1, ft2");
const std::string NEBShader3D::FRAGMENT_SHADER_BLENDMODE_LIGHTEN = blend("max ft3, ft1, ft2");
const std::string NEBShader3D::FRAGMENT_SHADER_ANIMATION_TWIRL =
    lines({"mov ft0, v0", "tex ft1, ft0, fs0 <2d,repeat,linear,nomip>", "tex ft2, ft0, fs1 <2d,repeat,linear,nomip>",
           "mov ft4, fc0", "mul ft3, ft2, ft4", "mov oc, ft3"});

std::vector<uint8_t> NEBShader3D::compileShader(const std::string& type, const std::string& source) {
    GSAMiniAssembler assembler(false);
    std::vector<uint8_t> bytes = assembler.assemble(type, source);
    // The assembler reports failure as text, so without this check the bytes of a failed run would
    // be returned.
    if (!assembler.error().empty()) throw aeris::ArgumentError("The shader does not assemble: " + assembler.error());
    return bytes;
}

NEBProgram3D::NEBProgram3D(std::optional<std::vector<uint8_t>> vertexCode,
                           std::optional<std::vector<uint8_t>> fragmentCode)
    : iVertexShaderCode(std::move(vertexCode)), iFragmentShaderCode(std::move(fragmentCode)) {}

// A program under a name already taken replaces the earlier one, which is not released here.
// Canvases are marked changed because they may have drawn with it.
void NEBProgram3D::registerProgram(const std::string& name, const std::shared_ptr<NEBProgram3D>& program) {
    cProgramList[name] = program;
    NEBCanvas3D::markEveryCanvasChanged();
}

std::shared_ptr<NEBProgram3D> NEBProgram3D::getProgram(const std::string& name) {
    auto it = cProgramList.find(name);
    return it == cProgramList.end() ? nullptr : it->second;
}

std::shared_ptr<NEBProgram3D> NEBProgram3D::acquireProgram(const std::string& vertexSource,
                                                           const std::string& fragmentSource) {
    return std::make_shared<NEBProgram3D>(NEBShader3D::compileShader(NEBShader3D::VERTEX, vertexSource),
                                          NEBShader3D::compileShader(NEBShader3D::FRAGMENT, fragmentSource));
}

std::shared_ptr<aeris::Program3D> NEBProgram3D::getProgram(const std::shared_ptr<aeris::Context3D>& context) {
    initProgram(context);
    return iProgram;
}

void NEBProgram3D::initProgram(const std::shared_ptr<aeris::Context3D>& context) {
    // Once uploaded, the context argument no longer matters, so one object serves one context.
    if (iProgram) return;
    if (!context) throwNullReference("context3D");
    if (!iVertexShaderCode || !iFragmentShaderCode) throwNullReference("shader code");
    auto program = context->createProgram();
    program->upload(*iVertexShaderCode, *iFragmentShaderCode);
    // Stored only after upload has returned: an exception there leaves the code in place, and the
    // next call can try again.
    iProgram = program;
    iVertexShaderCode.reset();
    iFragmentShaderCode.reset();
}

// After an upload this is final, since the byte code is gone; drawing again takes a new
// NEBProgram3D.
void NEBProgram3D::release() {
    if (iProgram) iProgram->dispose();
    NEBCanvas3D::markEveryCanvasChanged();
}

NEBContext3D& NEBProgram3D::bound() {
    if (!iContext) throwNullReference("iContext");
    return *iContext;
}

// The context goes last because bound() needs it while the units are cleared. A unit set twice is
// simply cleared twice.
void NEBProgram3D::relinquish() {
    for (int unit : iUsedTextureUnitVec) bound().setTexture(nullptr, unit);
    iUsedTextureUnitVec.clear();
    iContext.reset();
}

void NEBProgram3D::setTexture(const std::shared_ptr<NEBTexture>& texture, int unit) {
    bound().setTexture(texture, unit);
    iUsedTextureUnitVec.push_back(unit);
}

void NEBProgram3D::setConstantsFromVector(const std::string& type, int firstRegister,
                                          const std::vector<double>& values) {
    bound().setConstantsFromVector(type, firstRegister, values);
}

void NEBProgram3D::setConstantsFromMatrix(const std::string& type, int firstRegister, const aeris::Matrix3D& matrix,
                                          bool transposed) {
    bound().setConstantsFromMatrix(type, firstRegister, matrix, transposed);
}

void NEBProgram3D::setCombinedTransform(const aeris::Matrix3D& first, const aeris::Matrix3D& second) {
    bound().setCombinedTransform(first, second);
}

// Fills one register in the order x, y, width, height, which fits vc4 of VERTEX_SHADER_DEFAULT:
// offset in xy, scale in zw.
void NEBProgram3D::setConstantsFromRectangle(const std::string& type, int firstRegister,
                                             const aeris::Rectangle& rectangle) {
    bound().setConstantsFromVector(type, firstRegister, {rectangle.x, rectangle.y, rectangle.width, rectangle.height});
}

}  // namespace neb
