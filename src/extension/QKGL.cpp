/*
 * Turns typed static calls into named calls on one shared extension context. A GL operation packs
 * its arguments into a list of Value and hands it, with the native function's name, to glCode,
 * glCount or glCall, which fetch the context through getExtensionContext and reduce the answer to
 * a code, a count or an optional Value. The shared pointer is the only state kept here; filter,
 * shader and vertex state is not mirrored. Names and value order are a contract with the native
 * side, so a change to either still compiles but alters the call.
 */
#include "extension/QKGL.h"

#include "aeris/core/ByteArray.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/Errors.h"
#include "aeris/display/BitmapData.h"
#include "aeris/ext/ExtensionContext.h"
#include "extension/ExtensionArgs.h"
#include "extension/QKExtensionIDs.h"

namespace extension {

using aeris::Value;

std::shared_ptr<aeris::ExtensionContext> QKGL::cExtensionContext;

namespace {

// Hands resetForTesting to ClassState during static initialisation. The order against
// cExtensionContext does not matter, because a null shared_ptr is constant-initialised.
const aeris::ClassState::Entry kQKGLClassState(&QKGL::resetForTesting);

// An empty vector becomes an empty array, not null. The element type picks the Value constructor,
// so int and double lists share this one template.
template <class T>
Value glValues(const std::vector<T>& values) {
    std::vector<Value> out;
    out.reserve(values.size());
    for (const T& v : values) out.emplace_back(v);
    return Value::array(std::move(out));
}

// Keeps absent and empty apart: nullopt is sent as null, while "" is sent as a string.
Value glOptionalText(const std::optional<std::string>& text) { return text ? Value(*text) : Value(nullptr); }

// The call's answer when the context exists; nothing otherwise.
std::optional<Value> glCall(const std::string& name, std::vector<Value> args = {}) {
    // Asked for on every call rather than cached by the caller, so an operation after a failed
    // attempt can still succeed. The local shared_ptr also keeps the context alive until the call
    // returns, even if the class state is reset meanwhile.
    auto context = QKGL::getExtensionContext();
    if (!context) return std::nullopt;
    return context->callWithArguments(name, args);
}

int glCode(const std::string& name, std::vector<Value> args = {}) {
    auto answer = glCall(name, std::move(args));
    if (!answer) return QKGL::kECGLResultErrorCallerExtensionNotAvailable;
    // An answer that is not an int, such as null, reads as 0, the same number as
    // kECGLResultSuccess.
    return answer->isInt() ? answer->asInt() : 0;
}

// A result of 0 can mean a real zero, no context, or an answer that is not an unsigned integer;
// isAvailable tells the second case apart.
std::uint32_t glCount(const std::string& name) {
    auto answer = glCall(name);
    return answer && answer->isUInt() ? answer->asUInt() : 0;
}

}  // namespace

// Releases only this class's reference; a caller still holding the pointer keeps the old context
// alive, and the next operation makes a new one.
void QKGL::resetForTesting() { cExtensionContext = nullptr; }

std::shared_ptr<aeris::ExtensionContext> QKGL::getExtensionContext() {
    if (!cExtensionContext) {
        try {
            // Only exceptions derived from std::exception are turned into a null context; others
            // pass through to the caller.
            cExtensionContext = aeris::ExtensionContext::createExtensionContext(native::kExtensionID, "gl");
        } catch (const std::exception&) {
            cExtensionContext = nullptr;
        }
    }
    return cExtensionContext;
}

// Not a passive query: it tries to make the context when there is none.
bool QKGL::isAvailable() { return getExtensionContext() != nullptr; }

// Distinct from making the ExtensionContext: glCode obtains that first, then asks it to run the
// native function of this name.
int QKGL::createContext() { return glCode("createContext"); }
int QKGL::destroyContext() { return glCode("destroyContext"); }
int QKGL::getLastGLErrorCode() { return glCode("getLastGLErrorCode"); }

std::optional<std::string> QKGL::getStringInfo(int key) {
    // The braces build a list holding one Value, not a vector of key elements, because list
    // initialisation prefers the initializer-list constructor. The other one-argument calls rely
    // on the same rule.
    auto answer = glCall("getStringInfo", {key});
    if (!answer || !answer->isString()) return std::nullopt;
    return answer->asString();
}

int QKGL::createFilterEx(std::uint32_t width, std::uint32_t height, const std::optional<std::string>& vertexSource,
                         const std::optional<std::string>& fragmentSource) {
    // The native name is "createFilter", without the Ex of this method.
    return glCode("createFilter", {width, height, glOptionalText(vertexSource), glOptionalText(fragmentSource)});
}

int QKGL::prepareTextureEmpty(int slot, std::uint32_t width, std::uint32_t height, int minification,
                              int magnification) {
    return glCode("prepareTextureEmpty", {slot, width, height, minification, magnification});
}

int QKGL::prepareTextureFromBitmapData(int slot, const BitmapDataPtr& bitmap, int minification, int magnification) {
    return glCode("prepareTextureFromBitmapData", {slot, Value(bitmap), minification, magnification});
}

int QKGL::updateTextureFromBitmapData(int slot, const BitmapDataPtr& bitmap,
                                      const std::optional<aeris::Rectangle>& source,
                                      const std::optional<aeris::Point>& destination) {
    // Defaults are filled in order, since the destination depends on the source. With no source, a
    // 64 by 32 bitmap gives its own rect; with a source at (10, 20) and no destination, the point
    // becomes (10, 20). A null bitmap without a source leaves the rectangle empty, and then the
    // destination stays as given.
    std::optional<aeris::Rectangle> from = source;
    if (!from && bitmap) from = bitmap->rect();
    std::optional<aeris::Point> to = destination;
    if (!to && from) to = aeris::Point(from->x, from->y);
    return glCode("updateTextureFromBitmapData", {slot, Value(bitmap), rectValue(from), pointValue(to)});
}

int QKGL::setParamFloat(const std::string& name, double value) { return glCode("setParamFloat", {name, value}); }
int QKGL::setParamInt(const std::string& name, int value) { return glCode("setParamInt", {name, value}); }

int QKGL::setParamFloatMulti(const std::string& name, const std::vector<double>& values, int components) {
    // The values travel as one flat array with components beside it: six values and components 3
    // are sent as an array of six and the number 3, not as two groups.
    return glCode("setParamFloatMulti", {name, glValues(values), components});
}

int QKGL::setParamIntMulti(const std::string& name, const std::vector<int>& values, int components) {
    return glCode("setParamIntMulti", {name, glValues(values), components});
}

int QKGL::setParamFloatMatrix(const std::string& name, const std::vector<double>& values, int dimension,
                              std::uint32_t count) {
    return glCode("setParamFloatMatrix", {name, glValues(values), dimension, count});
}

int QKGL::applyFilter(const BitmapDataPtr& target, int passes, bool clear) {
    return glCode("applyFilter", {Value(target), passes, clear});
}

std::string QKGL::getShaderInfoLog() {
    auto answer = glCall("getShaderInfoLog");
    // An empty result covers both an empty log and a missing one.
    return answer && answer->isString() ? answer->asString() : std::string();
}

std::uint32_t QKGL::getNumVertices() { return glCount("getNumVertices"); }
int QKGL::setNumVertices(std::uint32_t count) { return glCode("setNumVertices", {count}); }

int QKGL::setVertexAttribDataFloat(std::uint32_t index, std::uint32_t components, const std::vector<double>& values) {
    return glCode("setVertexAttribDataFloat", {index, components, glValues(values)});
}

int QKGL::clearVertexAttribData(std::uint32_t index) { return glCode("clearVertexAttribData", {index}); }
std::uint32_t QKGL::getVertexAttribDataRangeStart() { return glCount("getVertexAttribDataRangeStart"); }
std::uint32_t QKGL::getVertexAttribDataRangeCount() { return glCount("getVertexAttribDataRangeCount"); }

int QKGL::setVertexAttribDataRange(std::uint32_t first, std::uint32_t count) {
    return glCode("setVertexAttribDataRange", {first, count});
}

int QKGL::setDrawMode(int mode) { return glCode("setDrawMode", {mode}); }

int QKGL::enableVertexAttrib(std::uint32_t index, bool enabled) {
    return glCode("enableVertexAttrib", {index, enabled});
}

// The two arguments swap places: drawArrays(true, 2) sends {2, true}.
int QKGL::drawArrays(bool clear, std::uint32_t passes) { return glCode("drawArrays", {passes, clear}); }

int QKGL::readPixels(const BitmapDataPtr& target, const std::optional<aeris::Rectangle>& area,
                     const std::optional<aeris::Point>& to) {
    // Unlike updateTextureFromBitmapData, a missing area or point is not filled in from the bitmap
    // here; the empty optional goes straight to rectValue or pointValue.
    return glCode("readPixels", {Value(target), rectValue(area), pointValue(to)});
}

int QKGL::destroyFilter() { return glCode("destroyFilter"); }
int QKGL::clear(int mask) { return glCode("clear", {mask}); }
int QKGL::executeSequence(const ByteArrayPtr& commands) { return glCode("executeSequence", {Value(commands)}); }

int QKGL::asyncExecuteSequence(const ByteArrayPtr& commands) {
    // The returned code answers the starting call only; the run's own result comes later in its
    // StatusEvent.
    return glCode("asyncExecuteSequence", {Value(commands)});
}

int QKGL::asyncJoin() { return glCode("asyncJoin"); }
int QKGL::asyncInterrupt() { return glCode("asyncInterrupt"); }
int QKGL::asyncReadPixels(const BitmapDataPtr& target) { return glCode("asyncReadPixels", {Value(target)}); }

int QKGL::shaderCreate(std::uint32_t slot, int type, const std::string& source) {
    return glCode("shaderCreate", {slot, type, source});
}

int QKGL::shaderDispose(std::uint32_t slot) { return glCode("shaderDispose", {slot}); }

int QKGL::programCreate(std::uint32_t program, std::uint32_t vertexShader, std::uint32_t fragmentShader) {
    return glCode("programCreate", {program, vertexShader, fragmentShader});
}

int QKGL::programDispose(std::uint32_t program) { return glCode("programDispose", {program}); }
int QKGL::programUse(std::uint32_t program) { return glCode("programUse", {program}); }

}  // namespace extension
