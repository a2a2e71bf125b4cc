/*
 * Checks the platform texts that Capabilities reports on desktop Linux, the language it derives
 * from locale names and environment variables, and the values a program can set or override. All
 * calls are static and act on state shared by the whole process. For that reason the environment
 * is changed through ScopedEnv guards, and the overrides are cleared again before the final check.
 */
#include "aeris/io/Capabilities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "IoTestSupport.h"

using aeris::Capabilities;
using lumora::test::ScopedEnv;

namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char above 127 may be.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

}  // namespace

// The framework settles its platform by substring tests on these texts; Linux must come
// out as Linux on the desktop runtime, never as another system or a device.
TEST(Capabilities, IdentifyTheDesktopLinuxRuntime) {
    std::string os = lower(Capabilities::os());
    // With a start of 0, rfind can only match at the very beginning, so this is a prefix test.
    EXPECT_EQ(os.rfind("linux", 0), 0u) << os;
    for (const char* other : {"windows", "mac"}) EXPECT_EQ(os.find(other), std::string::npos) << os;
    std::string maker = lower(Capabilities::manufacturer());
    for (const char* device : {"android", "ios"}) EXPECT_EQ(maker.find(device), std::string::npos) << maker;
    EXPECT_NE(maker.find("linux"), std::string::npos);
    std::string player = lower(Capabilities::playerType());
    EXPECT_NE(player.find("desktop"), std::string::npos);
    for (const char* other : {"standalone", "plugin", "activex", "external"})
        EXPECT_EQ(player.find(other), std::string::npos);
    EXPECT_EQ(Capabilities::version().rfind("LNX ", 0), 0u);
    EXPECT_FALSE(Capabilities::isDebugger());
}

TEST(Capabilities, LanguageComesFromTheLocale) {
    // The region is dropped except for Chinese, where it picks the script: zh_HK gives zh-TW and a
    // bare zh gives zh-CN. C, POSIX and an empty name fall back to en, and EN_us shows that case
    // is ignored.
    const std::pair<const char*, const char*> cases[] = {
        {"de_DE.UTF-8", "de"},
        {"ja_JP.eucJP", "ja"},
        {"fr", "fr"},
        {"pt_BR@euro", "pt"},
        {"zh_CN.UTF-8", "zh-CN"},
        {"zh_TW.Big5", "zh-TW"},
        {"zh_HK", "zh-TW"},
        {"zh", "zh-CN"},
        {"EN_us", "en"},
        {"C", "en"},
        {"POSIX", "en"},
        {"C.UTF-8", "en"},
        {"fil_PH", "fil"},
        {"", "en"},
    };
    for (const auto& [locale, code] : cases) EXPECT_EQ(Capabilities::languageFromLocale(locale), code) << locale;

    // The three variables are asked in this order, and the first one with a value wins.
    ScopedEnv all("LC_ALL", "");
    ScopedEnv messages("LC_MESSAGES", "it_IT.UTF-8");
    ScopedEnv lang("LANG", "es_ES.UTF-8");
    EXPECT_EQ(Capabilities::language(), "it");  // an empty LC_ALL counts as unset
    {
        // When this inner guard ends, LC_ALL is empty again; otherwise it would still hide LANG in
        // the last check.
        ScopedEnv set("LC_ALL", "ja_JP.UTF-8");
        EXPECT_EQ(Capabilities::language(), "ja");
    }
    ::unsetenv("LC_MESSAGES");
    EXPECT_EQ(Capabilities::language(), "es");
}

TEST(Capabilities, ScreenAndOverridesAreSettable) {
    Capabilities::setScreenResolution(2560, 1600);
    Capabilities::setScreenDPI(144);
    EXPECT_EQ(Capabilities::screenResolutionX(), 2560);
    EXPECT_EQ(Capabilities::screenResolutionY(), 1600);
    EXPECT_EQ(Capabilities::screenDPI(), 144);

    // Kept for comparison: a field left unset in the overrides must let the real value through.
    std::string realOS = Capabilities::os();
    Capabilities::Overrides o;
    o.manufacturer = "Orvane iOS";
    o.language = "ja";
    Capabilities::setOverrides(o);
    EXPECT_EQ(Capabilities::manufacturer(), "Orvane iOS");
    EXPECT_EQ(Capabilities::language(), "ja");
    EXPECT_EQ(Capabilities::os(), realOS);
    Capabilities::clearOverrides();
    EXPECT_EQ(Capabilities::manufacturer(), "Orvane Linux");
}
