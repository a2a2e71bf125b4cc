/*
 * Appends drawing commands to one ByteArray and runs none of them itself. Commands land in the
 * stream in call order and pile up until reset(). A command method writes its whole record at
 * once, opcode first and operands in a fixed order, so an operand added, dropped or widened shifts
 * whatever the reader takes next. Names, flags and float lists go through three private writers
 * that keep the stream in 4-byte steps.
 */
#include "extension/QKGLCommandSequence.h"

#include "aeris/core/ByteArray.h"

namespace extension {

QKGLCommandSequence::QKGLCommandSequence() : iCommands(std::make_shared<aeris::ByteArray>()) {
    iCommands->setEndian(aeris::Endian::LITTLE);
}

// Empties the same ByteArray instead of making a new one, so a pointer taken earlier from
// sequence() still shows the stream being recorded.
void QKGLCommandSequence::reset() { iCommands->clear(); }

// Pads by the stream position, not by the text length, which works because the other operands take
// 4 bytes each. From an aligned start "abc" and its NUL fill 4 bytes and need no padding, while
// "abcd" and its NUL make 5 and get three more NULs.
void QKGLCommandSequence::writeString(const std::string& text) {
    iCommands->writeUTFBytes(text);
    iCommands->writeByte(0);
    while (iCommands->position() % 4 != 0) iCommands->writeByte(0);
}

// A flag takes a whole 32-bit integer, since a single byte would break the alignment that
// writeString() relies on.
void QKGLCommandSequence::writeBoolean(bool value) { iCommands->writeInt(value ? 1 : 0); }

// Values narrow from double to 32-bit float here. An empty list still writes its count of 0.
void QKGLCommandSequence::writeFloats(const std::vector<double>& values) {
    iCommands->writeUnsignedInt(std::uint32_t(values.size()));
    for (double v : values) iCommands->writeFloat(v);
}

void QKGLCommandSequence::setParamFloat(const std::string& name, double value) {
    iCommands->writeInt(kCommandSetParamFloat);
    writeString(name);
    iCommands->writeFloat(value);
}

// The count written by writeFloats() is of single floats, not of groups: two vectors of 3 go out
// as components 3, count 6, six floats.
void QKGLCommandSequence::setParamFloatMulti(const std::string& name, const std::vector<double>& values,
                                             int components) {
    iCommands->writeInt(kCommandSetParamFloatMulti);
    writeString(name);
    iCommands->writeInt(components);
    writeFloats(values);
}

// Two counts go out, first of matrices and then of floats: one matrix of dimension 4 gives 4, 1,
// 16 and sixteen floats.
void QKGLCommandSequence::setParamFloatMatrix(const std::string& name, const std::vector<double>& values, int dimension,
                                              std::uint32_t count) {
    iCommands->writeInt(kCommandSetParamFloatMatrix);
    writeString(name);
    iCommands->writeInt(dimension);
    iCommands->writeUnsignedInt(count);
    writeFloats(values);
}

void QKGLCommandSequence::setParamInt(const std::string& name, int value) {
    iCommands->writeInt(kCommandSetParamInt);
    writeString(name);
    iCommands->writeInt(value);
}

void QKGLCommandSequence::setParamIntMulti(const std::string& name, const std::vector<int>& values, int components) {
    iCommands->writeInt(kCommandSetParamIntMulti);
    writeString(name);
    iCommands->writeInt(components);
    iCommands->writeUnsignedInt(std::uint32_t(values.size()));
    for (int v : values) iCommands->writeInt(v);
}

void QKGLCommandSequence::setNumVertices(std::uint32_t count) {
    iCommands->writeInt(kCommandSetNumVertices);
    iCommands->writeUnsignedInt(count);
}

void QKGLCommandSequence::setVertexAttribDataFloat(std::uint32_t index, std::uint32_t components,
                                                   const std::vector<double>& values) {
    iCommands->writeInt(kCommandSetVertexAttribDataFloat);
    iCommands->writeUnsignedInt(index);
    iCommands->writeUnsignedInt(components);
    writeFloats(values);
}

void QKGLCommandSequence::clearVertexAttribData(std::uint32_t index) {
    iCommands->writeInt(kCommandClearVertexAttribData);
    iCommands->writeUnsignedInt(index);
}

void QKGLCommandSequence::setVertexAttribDataRange(std::uint32_t first, std::uint32_t count) {
    iCommands->writeInt(kCommandSetVertexAttribDataRange);
    iCommands->writeUnsignedInt(first);
    iCommands->writeUnsignedInt(count);
}

void QKGLCommandSequence::setDrawMode(int mode) {
    iCommands->writeInt(kCommandSetDrawMode);
    iCommands->writeInt(mode);
}

void QKGLCommandSequence::enableVertexAttrib(std::uint32_t index, bool enabled) {
    iCommands->writeInt(kCommandEnableVertexAttrib);
    iCommands->writeUnsignedInt(index);
    writeBoolean(enabled);
}

void QKGLCommandSequence::setMainTexture(std::uint32_t unit) {
    iCommands->writeInt(kCommandSetMainTexture);
    iCommands->writeUnsignedInt(unit);
}

// Written signed, because kRenderTargetRenderBuffer is -1.
void QKGLCommandSequence::setRenderTarget(int target) {
    iCommands->writeInt(kCommandSetRenderTarget);
    iCommands->writeInt(target);
}

void QKGLCommandSequence::useProgram(std::uint32_t program) {
    iCommands->writeInt(kCommandUseProgram);
    iCommands->writeUnsignedInt(program);
}

void QKGLCommandSequence::draw() { iCommands->writeInt(kCommandDraw); }

void QKGLCommandSequence::clear(int mask) {
    iCommands->writeInt(kCommandClear);
    iCommands->writeInt(mask);
}

void QKGLCommandSequence::blendSimple() { iCommands->writeInt(kCommandSimpleBlend); }
void QKGLCommandSequence::flush() { iCommands->writeInt(kCommandFlush); }
// Only records the request; no pixels come back through this class.
void QKGLCommandSequence::getPixels() { iCommands->writeInt(kCommandGetPixels); }

}  // namespace extension
