#pragma once

// Names the stage's layout settings take. They are kept as given; the stage always
// shows its content unscaled from the top-left corner.
namespace aeris {

struct StageAlign {
    static constexpr const char* TOP = "T";
    static constexpr const char* TOP_LEFT = "TL";
    static constexpr const char* TOP_RIGHT = "TR";
    static constexpr const char* LEFT = "L";
    static constexpr const char* RIGHT = "R";
    static constexpr const char* BOTTOM = "B";
    static constexpr const char* BOTTOM_LEFT = "BL";
    static constexpr const char* BOTTOM_RIGHT = "BR";
};

struct StageScaleMode {
    static constexpr const char* EXACT_FIT = "exactFit";
    static constexpr const char* NO_BORDER = "noBorder";
    static constexpr const char* NO_SCALE = "noScale";
    static constexpr const char* SHOW_ALL = "showAll";
};

struct StageQuality {
    static constexpr const char* LOW = "low";
    static constexpr const char* MEDIUM = "medium";
    static constexpr const char* HIGH = "high";
    static constexpr const char* BEST = "best";
};

}  // namespace aeris
