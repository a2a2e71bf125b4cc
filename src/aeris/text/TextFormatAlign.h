#pragma once

namespace aeris {

// Paragraph alignment of a TextFormat. START and END follow the paragraph's direction.
struct TextFormatAlign {
    static constexpr const char* LEFT = "left";
    static constexpr const char* CENTER = "center";
    static constexpr const char* RIGHT = "right";
    static constexpr const char* JUSTIFY = "justify";
    static constexpr const char* START = "start";
    static constexpr const char* END = "end";
};

}  // namespace aeris
