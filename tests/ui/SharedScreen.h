#pragma once

// The private X server of the ui tests that show real windows. The window system stays
// connected once a window was shown, so every such test in the program uses this one
// server, which lives as long as the program.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "aeris/window/Window.h"
#include "support/Picture.h"
#include "support/TempDir.h"
#include "support/VirtualScreen.h"

namespace ui::test {

inline const lumora::test::VirtualScreen& sharedScreen(const std::string& xvfb) {
    static lumora::test::VirtualScreen screen(xvfb, "800x600x24");
    return screen;
}

// What the X server shows of the window titled `title`, after the window drew its latest
// frame; kept as the artifact `name`.png.
inline std::optional<lumora::test::Picture> captureWindow(aeris::Window& shown, const std::string& xwd,
                                                          const std::string& display, const std::string& title,
                                                          const std::string& name) {
    shown.pumpEvents();
    shown.renderNow();
    lumora::test::TempDir dumps;
    const std::string dump = (dumps.path() / "shown.xwd").string();
    if (!lumora::test::runAndWait({xwd, "-silent", "-display", display, "-name", title, "-out", dump}))
        return std::nullopt;
    std::string why;
    auto picture = lumora::test::readWindowDump(dump, why);
    EXPECT_TRUE(picture) << why;
    if (picture) lumora::test::writePNG(*picture, lumora::test::artifactDir() / (name + ".png"));
    return picture;
}

}  // namespace ui::test
