/*
 * Gives the pixel snapping modes as string constants.
 */
#pragma once

namespace aeris {

struct PixelSnapping {
    static constexpr const char* NEVER = "never";
    static constexpr const char* ALWAYS = "always";
    static constexpr const char* AUTO = "auto";
};

}  // namespace aeris
