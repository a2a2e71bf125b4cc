#pragma once

namespace aeris {

// How a text field's box follows its text. LEFT keeps the left edge, RIGHT the right
// edge and CENTER the middle when the width changes; the height grows downwards.
struct TextFieldAutoSize {
    static constexpr const char* NONE = "none";
    static constexpr const char* LEFT = "left";
    static constexpr const char* CENTER = "center";
    static constexpr const char* RIGHT = "right";
};

}  // namespace aeris
