#pragma once

// An editor canvas in a document window of the application's theme, shown on a private X
// server and driven from outside (support/XWindow.h): the world the window tests of the
// canvas and its tools share.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "aeris/display/Point.h"
#include "aeris/window/Window.h"
#include "editor/app/QKEditorView.h"
#include "neb/composite2/PaletteTestSupport.h"
#include "neb/resource/NEBResource.h"
#include "support/VirtualScreen.h"
#include "support/XWindow.h"
#include "ui/theme/QKApplicationTheme.h"
#include "ui/theme/QKTheme.h"
#include "ui/theme/QKThemeClasses.h"
#include "ui/theme/QKWindowTheme.h"

namespace editor::brush::test {

class CanvasWindowXTest : public neb::test::PaletteWorld, public lumora::test::XWindowTools {
protected:
    // `resources`: more resource elements for the test's own objects.
    explicit CanvasWindowXTest(const char* windowTitle, const std::string& resources = "")
        : lumora::test::XWindowTools(windowTitle) {
        ::ui::QKThemeClasses::define();
        ::ui::QKTheme::resetPoolForTesting();
        neb::NEBObject::create<::ui::QKTheme>();
        neb::NEBResource::loadResource(
            aeris::XML::parse("<resource><imageResource id=\"documentWindow\" className=\"documentWindow\"/>"
                              "<imageResource id=\"toolWindow\" className=\"toolWindow\"/>"
                              "<imageResource id=\"toolTip\" className=\"toolTip\"/>"
                              "<imageResource id=\"windowTab\" className=\"windowTab\"/>" +
                              resources + "</resource>"));
        theme = nullptr;
        neb::NEBObject::create<::ui::QKWindowTheme>();
        defineTestClass<app::QKEditorView>("qkeditorview", "editor::app::QKEditorView");
    }
    ~CanvasWindowXTest() override {
        if (shown) shown->close();
        ::ui::QKTheme::resetPoolForTesting();
    }

    // Whether the programs a window test drives are installed.
    bool haveWindowSystem() const { return xvfb && xdotool && xwd; }
    // The theme's private X server as this test's display; false when it did not start.
    bool startScreen() {
        lumora::test::VirtualScreen& screen = ::ui::test::themeScreen(*xvfb);
        if (screen.display().empty()) return false;
        display = screen.display();
        env.emplace();
        lumora::test::showOn(*env, screen);
        return true;
    }
    // The 400 x 300 canvas "canvas" in the document window "doc".
    std::shared_ptr<app::QKEditorView> openCanvas() {
        startPalettes("<window id=\"doc\" type=\"document\" x=\"20\" y=\"40\" width=\"420\" height=\"320\" "
                      "title=\"Canvas\"><qkeditorview id=\"canvas\" x=\"0\" y=\"0\" width=\"400\" height=\"300\"/>"
                      "</window>");
        return object<app::QKEditorView>("canvas");
    }
    // The stage in a real window: software renderer, fixed size, no high DPI.
    void openStage() {
        aeris::WindowOptions options;
        options.title = title;
        options.softwareRenderer = true;
        options.resizable = false;
        options.highDpi = false;
        shown = aeris::Window::open(stage, options);
    }
    // The same, drawn once; its X id, "" when the window is headless or xdotool does not
    // see it.
    std::string showStage() {
        openStage();
        EXPECT_FALSE(shown->isHeadless());
        if (shown->isHeadless()) return "";
        shown->pumpEvents();
        shown->renderNow();
        return lumora::test::xdotoolWindowId(*xdotool, display, title);
    }

    std::optional<lumora::test::EnvGuard> env;
};

}  // namespace editor::brush::test
