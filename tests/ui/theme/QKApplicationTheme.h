#pragma once

// The application's theme as start-up builds it: the artwork symbols in the class domain,
// the skins (resource/ui/skins.xml) and the theme resource (resource/ui/theme.xml) loaded,
// the string tables in the locale, and the resource "theme" made by the framework. Every
// clip a family draws comes through the skins' image ids, none through a test's own.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "aeris/core/XML.h"
#include "cmf/QKCMFSymbols.h"
#include "neb/core/NEBClasses.h"
#include "neb/resource/NEBLocale.h"
#include "neb/resource/NEBResource.h"
#include "neb/resource/NEBXMLResource.h"
#include "neb/theme/NEBTheme.h"
#include "support/TempDir.h"
#include "support/VirtualScreen.h"
#include "ui/theme/QKTheme.h"
#include "ui/theme/QKThemeClasses.h"

namespace ui::test {

inline std::filesystem::path uiResource(const char* name) {
    return lumora::test::sourceDir() / "resource" / "ui" / name;
}

inline aeris::XML readResourceFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return aeris::XML::parse(text.str());
}

// The one private X server of this test program: the window system stays connected to
// the display of the first window shown, so every test that shows one uses this server.
inline lumora::test::VirtualScreen& themeScreen(const std::string& xvfb) {
    static lumora::test::VirtualScreen screen(xvfb, "1280x1024x24");
    return screen;
}

// Needs a locale and the artwork library of resource/artwork (the worlds make both).
inline void buildApplicationTheme() {
    cmf::QKCMFSymbols::define();
    QKThemeClasses::define();
    neb::NEBClasses::consolidateClasses();
    QKTheme::resetPoolForTesting();
    ASSERT_TRUE(neb::NEBResource::loadResource(readResourceFile(uiResource("skins.xml"))));
    ASSERT_TRUE(neb::NEBResource::loadResource(readResourceFile(uiResource("theme.xml"))));
    neb::NEBLocale::get_instance()->setup();
    neb::NEBTheme::createTheme(neb::NEBXMLResource::getXML("theme"));
}

}  // namespace ui::test
