// The plain facade's GL operations: there is no engine behind it.

#include "extension/QKExtensionIDs.h"
#include "extension/QKExtensionWrapper.h"

namespace extension {

namespace {
// Shared by every int operation below, so a caller gets the same code whichever one it tries and
// whatever it passes. Operations that return a count or text cannot carry a code and answer 0,
// nullopt or an empty string instead.
constexpr int kPlainGL = kECGLResultErrorCallerExtensionNotAvailable;
}

// Nothing is allocated and no state is kept, so creating, using and destroying may come in any
// order with the same answers.
int QKExtensionWrapper::createContext() { return kPlainGL; }
int QKExtensionWrapper::destroyContext() { return kPlainGL; }
// This is the facade's own code, not an error reported by GL, since no GL call is made here.
int QKExtensionWrapper::getLastGLErrorCode() { return kPlainGL; }
// Answers nullopt for every key, which a caller can tell apart from a string that is present but
// empty.
std::optional<std::string> QKExtensionWrapper::getStringInfo(int) { return std::nullopt; }
int QKExtensionWrapper::createFilterEx(int, int, const std::optional<std::string>&, const std::optional<std::string>&) {
    return kPlainGL;
}
int QKExtensionWrapper::prepareTextureEmpty(int, std::uint32_t, std::uint32_t, int, int) { return kPlainGL; }
int QKExtensionWrapper::prepareTextureFromBitmapData(int, const BitmapDataPtr&, int, int) { return kPlainGL; }
// The bitmap, rectangle and point are left unread, so a null bitmap or an absent optional changes
// nothing.
int QKExtensionWrapper::updateTextureFromBitmapData(int, const BitmapDataPtr&, const std::optional<aeris::Rectangle>&,
                                                    const std::optional<aeris::Point>&) {
    return kPlainGL;
}
int QKExtensionWrapper::setParamFloat(const std::string&, double) { return kPlainGL; }
int QKExtensionWrapper::setParamInt(const std::string&, int) { return kPlainGL; }
int QKExtensionWrapper::setParamFloatMulti(const std::string&, const std::vector<double>&, int) { return kPlainGL; }
int QKExtensionWrapper::setParamIntMulti(const std::string&, const std::vector<int>&, int) { return kPlainGL; }
int QKExtensionWrapper::applyFilter(const BitmapDataPtr&, int, bool) { return kPlainGL; }
// Stays 0 even after setNumVertices(6), which stores nothing and only returns the code.
std::uint32_t QKExtensionWrapper::getNumVertices() { return 0; }
int QKExtensionWrapper::setNumVertices(std::uint32_t) { return kPlainGL; }
int QKExtensionWrapper::setVertexAttribDataFloat(std::uint32_t, std::uint32_t, const std::vector<double>&) {
    return kPlainGL;
}
int QKExtensionWrapper::clearVertexAttribData(std::uint32_t) { return kPlainGL; }
// Start and count together describe an empty range, whatever was passed to
// setVertexAttribDataRange.
std::uint32_t QKExtensionWrapper::getVertexAttribDataRangeStart() { return 0; }
std::uint32_t QKExtensionWrapper::getVertexAttribDataRangeCount() { return 0; }
int QKExtensionWrapper::setVertexAttribDataRange(std::uint32_t, std::uint32_t) { return kPlainGL; }
int QKExtensionWrapper::setDrawMode(int) { return kPlainGL; }
int QKExtensionWrapper::enableVertexAttrib(std::uint32_t, bool) { return kPlainGL; }
int QKExtensionWrapper::destroyFilter() { return kPlainGL; }
int QKExtensionWrapper::drawArrays(bool, std::uint32_t) { return kPlainGL; }
// No pixel is written: the bitmap keeps its old contents, and the returned code is the only sign
// that nothing was read.
int QKExtensionWrapper::readPixels(const BitmapDataPtr&, const std::optional<aeris::Rectangle>&,
                                   const std::optional<aeris::Point>&) {
    return kPlainGL;
}
int QKExtensionWrapper::clear(int) { return kPlainGL; }
int QKExtensionWrapper::setParamFloatMatrix(const std::string&, const std::vector<double>&, int, std::uint32_t) {
    return kPlainGL;
}
std::string QKExtensionWrapper::getShaderInfoLog() { return ""; }
int QKExtensionWrapper::executeSequence(const ByteArrayPtr&) { return kPlainGL; }
// No work is started, so asyncJoin below returns at once with the code instead of waiting.
int QKExtensionWrapper::asyncExecuteSequence(const ByteArrayPtr&) { return kPlainGL; }
int QKExtensionWrapper::asyncJoin() { return kPlainGL; }
int QKExtensionWrapper::asyncInterrupt() { return kPlainGL; }
int QKExtensionWrapper::asyncReadPixels(const BitmapDataPtr&) { return kPlainGL; }
int QKExtensionWrapper::shaderCreate(std::uint32_t, int, const std::string&) { return kPlainGL; }
int QKExtensionWrapper::shaderDispose(std::uint32_t) { return kPlainGL; }
int QKExtensionWrapper::programCreate(std::uint32_t, std::uint32_t, std::uint32_t) { return kPlainGL; }
int QKExtensionWrapper::programDispose(std::uint32_t) { return kPlainGL; }
int QKExtensionWrapper::programUse(std::uint32_t) { return kPlainGL; }

}  // namespace extension
