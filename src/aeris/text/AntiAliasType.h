#pragma once

namespace aeris {

// Kept on a text field for code that reads it back; all text is drawn with grey-scale
// anti-aliasing either way.
struct AntiAliasType {
    static constexpr const char* NORMAL = "normal";
    static constexpr const char* ADVANCED = "advanced";
};

}  // namespace aeris
