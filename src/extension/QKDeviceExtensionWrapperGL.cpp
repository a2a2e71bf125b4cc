// The device facade's GL operations: each goes to QKGL; shader sources first get the
// system's macro line, fragment shaders also their colour-swap directives rewritten.

#include "extension/QKDeviceExtensionWrapper.h"
#include "extension/QKGL.h"

namespace extension {

using Device = QKDeviceExtensionWrapper;

// Forwarders like this one check nothing and keep no state: the arguments go on as given, and what
// QKGL answers is what the caller gets.
int Device::createContext() { return QKGL::createContext(); }
int Device::destroyContext() { return QKGL::destroyContext(); }
int Device::getLastGLErrorCode() { return QKGL::getLastGLErrorCode(); }
// The optional passes through unchanged, so "no answer" stays distinct from an empty text.
std::optional<std::string> Device::getStringInfo(int key) { return QKGL::getStringInfo(key); }

// Width and height arrive signed and wrap when converted, so -1 reaches QKGL as 4294967295, not as
// an error raised here.
int Device::createFilterEx(int width, int height, const std::optional<std::string>& vertexSource,
                           const std::optional<std::string>& fragmentSource) {
    // Sizes are unsigned on the native side, as the script's int-to-uint conversion makes them.
    const auto w = std::uint32_t(width), h = std::uint32_t(height);
    // The two sources count as a pair: with one missing, the other is dropped too and QKGL's form
    // without sources is used. An empty string is still a source and takes the path below.
    if (!vertexSource || !fragmentSource) return QKGL::createFilterEx(w, h);
    // The directive rewrite runs on the caller's fragment text alone, and the macro line is added
    // to its result. Vertex text skips the rewrite.
    return QKGL::createFilterEx(w, h, prefixShaderSource(*vertexSource),
                                prefixShaderSource(filterShaderSource(*fragmentSource, true)));
}

int Device::prepareTextureEmpty(int slot, std::uint32_t width, std::uint32_t height, int minification,
                                int magnification) {
    return QKGL::prepareTextureEmpty(slot, width, height, minification, magnification);
}
int Device::prepareTextureFromBitmapData(int slot, const BitmapDataPtr& bitmap, int minification, int magnification) {
    return QKGL::prepareTextureFromBitmapData(slot, bitmap, minification, magnification);
}
// An absent rectangle or point is passed on as absent; no default is filled in here, so QKGL
// decides what it means.
int Device::updateTextureFromBitmapData(int slot, const BitmapDataPtr& bitmap,
                                        const std::optional<aeris::Rectangle>& source,
                                        const std::optional<aeris::Point>& destination) {
    return QKGL::updateTextureFromBitmapData(slot, bitmap, source, destination);
}
int Device::setParamFloat(const std::string& name, double value) { return QKGL::setParamFloat(name, value); }
int Device::setParamInt(const std::string& name, int value) { return QKGL::setParamInt(name, value); }
int Device::setParamFloatMulti(const std::string& name, const std::vector<double>& values, int components) {
    return QKGL::setParamFloatMulti(name, values, components);
}
int Device::setParamIntMulti(const std::string& name, const std::vector<int>& values, int components) {
    return QKGL::setParamIntMulti(name, values, components);
}
// The pass count comes before the clear flag here, while drawArrays takes them the other way
// round. Both convert silently: drawArrays(3, true) compiles and means clear with one pass.
int Device::applyFilter(const BitmapDataPtr& target, int passes, bool clear) {
    return QKGL::applyFilter(target, passes, clear);
}
std::uint32_t Device::getNumVertices() { return QKGL::getNumVertices(); }
int Device::setNumVertices(std::uint32_t count) { return QKGL::setNumVertices(count); }
int Device::setVertexAttribDataFloat(std::uint32_t index, std::uint32_t components, const std::vector<double>& values) {
    return QKGL::setVertexAttribDataFloat(index, components, values);
}
int Device::clearVertexAttribData(std::uint32_t index) { return QKGL::clearVertexAttribData(index); }
std::uint32_t Device::getVertexAttribDataRangeStart() { return QKGL::getVertexAttribDataRangeStart(); }
std::uint32_t Device::getVertexAttribDataRangeCount() { return QKGL::getVertexAttribDataRangeCount(); }
int Device::setVertexAttribDataRange(std::uint32_t first, std::uint32_t count) {
    return QKGL::setVertexAttribDataRange(first, count);
}
int Device::setDrawMode(int mode) { return QKGL::setDrawMode(mode); }
int Device::enableVertexAttrib(std::uint32_t index, bool enabled) { return QKGL::enableVertexAttrib(index, enabled); }
int Device::destroyFilter() { return QKGL::destroyFilter(); }
int Device::drawArrays(bool clear, std::uint32_t passes) { return QKGL::drawArrays(clear, passes); }
int Device::readPixels(const BitmapDataPtr& target, const std::optional<aeris::Rectangle>& area,
                       const std::optional<aeris::Point>& to) {
    return QKGL::readPixels(target, area, to);
}
int Device::clear(int mask) { return QKGL::clear(mask); }
int Device::setParamFloatMatrix(const std::string& name, const std::vector<double>& values, int dimension,
                                std::uint32_t count) {
    return QKGL::setParamFloatMatrix(name, values, dimension, count);
}
std::string Device::getShaderInfoLog() { return QKGL::getShaderInfoLog(); }
// The commands go on as bytes. Shader text inside them gets neither the macro line nor the rewrite
// here, since just createFilterEx and shaderCreate apply those.
int Device::executeSequence(const ByteArrayPtr& commands) { return QKGL::executeSequence(commands); }
int Device::asyncExecuteSequence(const ByteArrayPtr& commands) { return QKGL::asyncExecuteSequence(commands); }
int Device::asyncJoin() { return QKGL::asyncJoin(); }
int Device::asyncInterrupt() { return QKGL::asyncInterrupt(); }
int Device::asyncReadPixels(const BitmapDataPtr& target) { return QKGL::asyncReadPixels(target); }

// Unlike createFilterEx, this takes one source at a time and has no form without text, so an empty
// source is still prefixed and sent on.
int Device::shaderCreate(std::uint32_t slot, int type, const std::string& source) {
    // The test is for the vertex type alone. A type that is neither vertex nor fragment is handled
    // as a fragment source, and its value reaches QKGL unchanged.
    const bool vertex = type == QKGL::kECGLShaderTypeVertex;
    return QKGL::shaderCreate(slot, type, prefixShaderSource(vertex ? source : filterShaderSource(source, true)));
}

int Device::shaderDispose(std::uint32_t slot) { return QKGL::shaderDispose(slot); }
// The three numbers share one type, so the compiler cannot notice a swap: program first, then
// vertex shader, then fragment shader.
int Device::programCreate(std::uint32_t program, std::uint32_t vertexShader, std::uint32_t fragmentShader) {
    return QKGL::programCreate(program, vertexShader, fragmentShader);
}
int Device::programDispose(std::uint32_t program) { return QKGL::programDispose(program); }
int Device::programUse(std::uint32_t program) { return QKGL::programUse(program); }

}  // namespace extension
