#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace aeris {
class ByteArray;
}

namespace extension {

// Records GL filter-engine commands as the little-endian byte stream QKGL runs in one
// native call: each command its opcode as a 32-bit integer, then its operands (32-bit
// integers and floats; strings as UTF-8, a NUL and NULs up to a multiple of 4; lists as a
// count and the values). The writer checks nothing: the engine refuses bad values.
class QKGLCommandSequence {
public:
    static constexpr int kRenderTargetRenderBuffer = -1;
    static constexpr int kRenderTargetTexture0 = 0;

    QKGLCommandSequence();

    // The stream itself, not a copy.
    const std::shared_ptr<aeris::ByteArray>& sequence() const { return iCommands; }
    void reset();

    void setParamFloat(const std::string& name, double value);
    void setParamFloatMulti(const std::string& name, const std::vector<double>& values, int components = 1);
    void setParamFloatMatrix(const std::string& name, const std::vector<double>& values, int dimension = 4,
                             std::uint32_t count = 1);
    void setParamInt(const std::string& name, int value);
    void setParamIntMulti(const std::string& name, const std::vector<int>& values, int components = 1);
    void setNumVertices(std::uint32_t count);
    void setVertexAttribDataFloat(std::uint32_t index, std::uint32_t components, const std::vector<double>& values);
    void clearVertexAttribData(std::uint32_t index);
    void setVertexAttribDataRange(std::uint32_t first, std::uint32_t count);
    void setDrawMode(int mode);
    void enableVertexAttrib(std::uint32_t index, bool enabled);
    void setMainTexture(std::uint32_t unit);
    void setRenderTarget(int target = kRenderTargetRenderBuffer);
    void useProgram(std::uint32_t program);
    void draw();
    void clear(int mask = 7);
    void blendSimple();
    void flush();
    void getPixels();

private:
    static constexpr int kCommandSetParamFloat = 1;
    static constexpr int kCommandSetParamFloatMulti = 2;
    static constexpr int kCommandSetParamFloatMatrix = 3;
    static constexpr int kCommandSetParamInt = 4;
    static constexpr int kCommandSetParamIntMulti = 5;
    static constexpr int kCommandSetNumVertices = 6;
    static constexpr int kCommandSetVertexAttribDataFloat = 7;
    static constexpr int kCommandClearVertexAttribData = 8;
    static constexpr int kCommandSetVertexAttribDataRange = 9;
    static constexpr int kCommandSetDrawMode = 10;
    static constexpr int kCommandEnableVertexAttrib = 11;
    static constexpr int kCommandSetMainTexture = 32;
    static constexpr int kCommandSetRenderTarget = 33;
    static constexpr int kCommandUseProgram = 64;
    static constexpr int kCommandDraw = 128;
    static constexpr int kCommandClear = 129;
    static constexpr int kCommandSimpleBlend = 130;
    static constexpr int kCommandFlush = 131;
    static constexpr int kCommandGetPixels = 132;

    void writeString(const std::string& text);
    void writeBoolean(bool value);
    void writeFloats(const std::vector<double>& values);

    std::shared_ptr<aeris::ByteArray> iCommands;
};

}  // namespace extension
