/*
 * Holds constants that name style choices and path commands, with no state. The styles are C
 * strings whose exact text, case included, is the value, so compare them by content: == on two
 * const char* compares addresses.
 */
#pragma once

// The names the drawing API takes for its style arguments.
namespace aeris {

struct CapsStyle {
    static constexpr const char* NONE = "none";
    static constexpr const char* ROUND = "round";
    static constexpr const char* SQUARE = "square";
};

struct JointStyle {
    static constexpr const char* BEVEL = "bevel";
    static constexpr const char* MITER = "miter";
    static constexpr const char* ROUND = "round";
};

// NONE has the same text here as in CapsStyle and TriangleCulling, so the string alone does not
// tell which style is meant.
struct LineScaleMode {
    static constexpr const char* NORMAL = "normal";
    static constexpr const char* NONE = "none";
    static constexpr const char* HORIZONTAL = "horizontal";
    static constexpr const char* VERTICAL = "vertical";
};

struct GradientType {
    static constexpr const char* LINEAR = "linear";
    static constexpr const char* RADIAL = "radial";
};

struct SpreadMethod {
    static constexpr const char* PAD = "pad";
    static constexpr const char* REFLECT = "reflect";
    static constexpr const char* REPEAT = "repeat";
};

struct InterpolationMethod {
    static constexpr const char* RGB = "rgb";
    static constexpr const char* LINEAR_RGB = "linearRGB";
};

// Two nested loops drawn in the same direction wind the inner area twice: evenOdd leaves it a
// hole, nonZero fills it.
struct GraphicsPathWinding {
    static constexpr const char* EVEN_ODD = "evenOdd";
    static constexpr const char* NON_ZERO = "nonZero";
};

// Plain ints, not strings; a zero-initialised entry reads as NO_OP.
struct GraphicsPathCommand {
    static constexpr int NO_OP = 0;
    static constexpr int MOVE_TO = 1;
    static constexpr int LINE_TO = 2;
    static constexpr int CURVE_TO = 3;
    static constexpr int WIDE_MOVE_TO = 4;
    static constexpr int WIDE_LINE_TO = 5;
    static constexpr int CUBIC_CURVE_TO = 6;
};

struct TriangleCulling {
    static constexpr const char* NONE = "none";
    static constexpr const char* POSITIVE = "positive";
    static constexpr const char* NEGATIVE = "negative";
};

}  // namespace aeris
