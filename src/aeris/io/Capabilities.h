#pragma once

#include <optional>
#include <string>

namespace aeris {

// What the runtime reports about the system it runs on. The values are true for this
// platform: the operating system reads "Linux <kernel release>", which the framework's
// start-up detection turns into its Linux id; the manufacturer names the runtime's
// maker and the platform, the player type is the desktop runtime's.
// Main thread only.
class Capabilities {
public:
    static std::string os();
    // "LNX major,minor,build,internal".
    static std::string version();
    static std::string manufacturer();
    static std::string playerType();
    // ISO 639 code of the user's language from LC_ALL, LC_MESSAGES or LANG (first set
    // wins); Chinese keeps its script region ("zh-CN", "zh-TW"); "en" when unset or C.
    static std::string language();
    static bool isDebugger();

    // Set by the window layer from the display it opens; without one, a common desktop
    // screen (1920 x 1080 at 96 DPI) is reported.
    static int screenResolutionX();
    static int screenResolutionY();
    static double screenDPI();
    static void setScreenResolution(int width, int height);
    static void setScreenDPI(double dpi);

    // Language code for a locale value such as "de_DE.UTF-8" (the rule language() uses).
    static std::string languageFromLocale(const std::string& locale);

    // Replaces reported values so the layers above can test their branches for other
    // platforms and languages. Fields left empty report the truth.
    struct Overrides {
        std::optional<std::string> os;
        std::optional<std::string> version;
        std::optional<std::string> manufacturer;
        std::optional<std::string> playerType;
        std::optional<std::string> language;
    };
    static void setOverrides(const Overrides& overrides);
    static void clearOverrides();
};

}  // namespace aeris
