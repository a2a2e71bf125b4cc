/*
 * Spells the text arguments and clear bits of the context's calls once, so that a mistyped name
 * stops the build where a mistyped literal would surface only when the call runs. The texts are
 * plain character pointers: == between two of them compares addresses, so one side must be a
 * std::string for the characters to be compared.
 */
#pragma once

namespace aeris {

// The strings the GPU calls take, as named constants.
namespace Context3DProgramType {
inline constexpr const char* VERTEX = "vertex";
inline constexpr const char* FRAGMENT = "fragment";
}  // namespace Context3DProgramType

namespace Context3DVertexBufferFormat {
inline constexpr const char* FLOAT_1 = "float1";
inline constexpr const char* FLOAT_2 = "float2";
inline constexpr const char* FLOAT_3 = "float3";
inline constexpr const char* FLOAT_4 = "float4";
// Four bytes fill one 32-bit value, and offsets count such values: after a float3 at offset 0, a
// bytes4 sits at 3 and the next attribute starts at 4.
inline constexpr const char* BYTES_4 = "bytes4";
}  // namespace Context3DVertexBufferFormat

namespace Context3DTextureFormat {
inline constexpr const char* BGRA = "bgra";
}  // namespace Context3DTextureFormat

namespace Context3DBlendFactor {
// With premultiplied colors, ONE with ONE_MINUS_SOURCE_ALPHA draws source over destination: alpha
// 0.5 over an opaque pixel gives 0.5 + 1 * 0.5 = 1, so it stays opaque.
inline constexpr const char* ONE = "one";
inline constexpr const char* ZERO = "zero";
inline constexpr const char* SOURCE_ALPHA = "sourceAlpha";
inline constexpr const char* ONE_MINUS_SOURCE_ALPHA = "oneMinusSourceAlpha";
inline constexpr const char* SOURCE_COLOR = "sourceColor";
inline constexpr const char* ONE_MINUS_SOURCE_COLOR = "oneMinusSourceColor";
inline constexpr const char* DESTINATION_ALPHA = "destinationAlpha";
inline constexpr const char* ONE_MINUS_DESTINATION_ALPHA = "oneMinusDestinationAlpha";
inline constexpr const char* DESTINATION_COLOR = "destinationColor";
inline constexpr const char* ONE_MINUS_DESTINATION_COLOR = "oneMinusDestinationColor";
}  // namespace Context3DBlendFactor

// Faces are seen as on the picture (row 0 at the top): clockwise triangles face front.
namespace Context3DTriangleFace {
inline constexpr const char* NONE = "none";
inline constexpr const char* FRONT = "front";
inline constexpr const char* BACK = "back";
inline constexpr const char* FRONT_AND_BACK = "frontAndBack";
}  // namespace Context3DTriangleFace

namespace Context3DCompareMode {
inline constexpr const char* ALWAYS = "always";
inline constexpr const char* NEVER = "never";
inline constexpr const char* LESS = "less";
inline constexpr const char* LESS_EQUAL = "lessEqual";
inline constexpr const char* EQUAL = "equal";
inline constexpr const char* GREATER_EQUAL = "greaterEqual";
inline constexpr const char* GREATER = "greater";
inline constexpr const char* NOT_EQUAL = "notEqual";
}  // namespace Context3DCompareMode

namespace Context3DClearMask {
// Each is a separate bit, so they combine with |: COLOR | DEPTH is 3 and leaves the stencil out.
inline constexpr unsigned COLOR = 1;
inline constexpr unsigned DEPTH = 2;
inline constexpr unsigned STENCIL = 4;
inline constexpr unsigned ALL = 7;
}  // namespace Context3DClearMask

namespace Context3DRenderMode {
inline constexpr const char* AUTO = "auto";
inline constexpr const char* SOFTWARE = "software";
}  // namespace Context3DRenderMode

}  // namespace aeris
