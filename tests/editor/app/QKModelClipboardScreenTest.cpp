// Copy on a real X server (Xvfb): the layer's pixels reach another client, xclip, as a PNG,
// which the imaging library reads back.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "BigDataFixture.h"
#include "aeris/core/ClassState.h"
#include "aeris/display/Stage.h"
#include "aeris/window/Window.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKSelection.h"
#include "neb/resource/NEBLocale.h"
#include "support/VirtualScreen.h"
#include "ui/theme/QKApplicationTheme.h"

using namespace editor::app;

namespace {

// "width height" and the listed pixels as r,g,b,a of the PNG at `path`.
std::string describePng(const std::filesystem::path& path, const std::string& points) {
    // The points are pasted into a Python list of tuples and print puts a space between its
    // values, so "(0, 0), (5, 3)" on a red and blue 6 x 4 image gives "6 4 255,0,0,255
    // 0,0,255,255".
    const std::string command =
        "/usr/bin/python3 -c \"import sys; from PIL import Image; "
        "im = Image.open(sys.argv[1]).convert('RGBA'); "
        "print(im.size[0], im.size[1], *['%d,%d,%d,%d' % im.getpixel(p) for p in [" +
        points + "]])\" " + path.string();
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        pclose(pipe);
    }
    // Python's print ends the line with a newline, which would spoil the exact comparisons. If the
    // script fails, the text stays empty and the comparison fails instead.
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

class ClipboardScreenTest : public test::BigDataTest {};

}  // namespace

TEST_F(ClipboardScreenTest, CopyReachesAnotherClientAsPng) {
    const auto xvfb = lumora::test::findProgram("Xvfb");
    const auto xclip = lumora::test::findProgram("xclip");
    if (!xvfb || !xclip) GTEST_SKIP() << "Xvfb or xclip is not installed (scripts/setup installs them)";
    // The process's one X server: the window system stays connected to the first display.
    lumora::test::VirtualScreen& screen = ui::test::themeScreen(*xvfb);
    ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";
    lumora::test::EnvGuard env;
    lumora::test::showOn(env, screen);
    aeris::ClassState::Scope state;
    auto locale = neb::NEBObject::create<neb::NEBLocale>();
    aeris::WindowOptions options;
    options.title = "lumora-copy-test";
    options.softwareRenderer = true;
    auto window = aeris::Window::open(aeris::Stage::create(64, 64), options);
    ASSERT_FALSE(window->isHeadless());

    auto model = QKModel::create();
    model->setSize(6, 4);
    model->setupModel();
    auto layer = QKLayer::createLayerWithSize(6, 4);
    // Red fills columns 0 to 2 and blue columns 3 to 5, so the corners (0, 0) and (5, 3) show both
    // colours in their places.
    layer->bitmapData()->fillRect(aeris::Rectangle(0, 0, 3, 4), 0xFFFF0000);
    layer->bitmapData()->fillRect(aeris::Rectangle(3, 0, 3, 4), 0xFF0000FF);
    model->layerManager()->insertLayer(layer, 0);
    model->layerManager()->doSelectLayer(layer);

    // An X client that owns the clipboard hands over the data when another asks for it. The
    // window's events therefore have to be pumped while xclip waits, or the paste would get no
    // answer.
    const auto paste = [&](const char* name) {
        const auto empty = dir_.path() / "empty";
        std::ofstream(empty).close();
        const auto png = dir_.path() / name;
        EXPECT_TRUE(lumora::test::runPumping({*xclip, "-o", "-selection", "clipboard", "-t", "image/png"},
                                             empty.string(), png.string(), [&] { window->pumpEvents(); }));
        return png;
    };
    model->copyCommand();
    EXPECT_EQ(describePng(paste("whole.png"), "(0, 0), (5, 3)"), "6 4 255,0,0,255 0,0,255,255");

    // A selection of (2, 1, 2, 2) whose right column is half selected.
    auto mask = model->selection()->bitmapData();
    // Column 2 is red and fully selected, column 3 is blue at 0x80. In the 2 x 2 copy they become
    // (0, *) and (1, *), which is why (0, 0) and (1, 1) are read.
    mask->fillRect(aeris::Rectangle(2, 1, 1, 2), 0xFFFFFFFF);
    mask->fillRect(aeris::Rectangle(3, 1, 1, 2), 0x80FFFFFF);
    model->selection()->update();
    model->copyCommand();
    const std::string part = describePng(paste("part.png"), "(0, 0), (1, 1)");
    // For "2 2 255,0,0,255 0,0,255,128" the last space parts the half selected pixel from the
    // rest. That pixel is compared loosely, as scaling by alpha may round: blue may be 250 to 255
    // and alpha 127 to 129.
    EXPECT_EQ(part.substr(0, part.rfind(' ')), "2 2 255,0,0,255");
    EXPECT_EQ(part.substr(part.rfind(' ') + 1, 6), "0,0,25") << part;  // blue at about half alpha
    const int alpha = std::stoi(part.substr(part.rfind(',') + 1));
    EXPECT_NEAR(alpha, 128, 1) << part;
    model->releaseModel();
    window->close();
}
