// The panel system on the application's artwork in a real window on a private X server:
// popovers pointing at their openers from below, above, left and right, the three bar
// styles, a list panel and a grid of rows, and an alert, each captured as xwd sees the
// window (kept as test artifacts) and probed against colours read from the artwork.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "aeris/artwork/MovieClip.h"
#include "aeris/text/TextField.h"
#include "aeris/window/Window.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/theme/default/ArtworkColour.h"
#include "neb/view/NEBText.h"
#include "support/Picture.h"
#include "support/TempDir.h"
#include "support/VirtualScreen.h"
#include "ui/PanelTestSupport.h"
#include "ui/QKAlertPanelModule.h"
#include "ui/QKBaseListPanelView.h"
#include "ui/QKColumnListPanel.h"
#include "ui/SharedScreen.h"
#include "ui/theme/QKTheme.h"
#include "utils/QKScrollObject.h"

namespace ui::test::panels_screen {
namespace {

using M = QKBasePanelModule;

// Stage, container and captured picture all share this size, so stage coordinates serve directly
// as pixel positions.
constexpr int kWidth = 600, kHeight = 440;
// The stage colour, and also the ground handed to artworkColour() for artwork that lies straight
// on the stage. A probe that finds it has hit no panel.
constexpr std::uint32_t kScreen = 0xE0E0E0;
// xwd picks the window by this name, so the window must be opened with exactly this title.
constexpr const char* kTitle = "lumora-panels-on-screen";

// Relative luminance of an sRGB colour, from 0 for black to 1 for white. Each channel is made
// linear before weighting: 0xE0 is 224 / 255 = 0.878 and comes out near 0.745. The weights add up
// to 1, so a grey has the luminance of its single channel.
double luminance(std::uint32_t rgb) {
    const auto channel = [](std::uint32_t v) {
        const double c = v / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel((rgb >> 16) & 0xFF) + 0.7152 * channel((rgb >> 8) & 0xFF) + 0.0722 * channel(rgb & 0xFF);
}

// The contrast ratio of WCAG, the same whichever colour comes first. It runs from 1 for equal
// colours to 1.05 / 0.05 = 21 for black on white.
double contrast(std::uint32_t a, std::uint32_t b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Fills the list and the grid when they tell it that they set up.
class RowFiller : public neb::NEBMessageHandler {
public:
    // Passed as the target when the list and the grid are opened, and tells them apart by the
    // sender's type. Other selectors and other senders are left unhandled by returning false.
    bool takeMessage(const neb::NEBMessagePtr& message) override {
        if (message->get_selector() != M::SELECTOR_SETUP) return false;
        if (auto list = std::dynamic_pointer_cast<QKBaseListPanelModule>(message->get_sender())) {
            list->addItem("Duplicate", "Duplicate", "", "pick", nullptr, nullptr, false, false);
            // The one row with the seventh argument true. The test expects this row, index 1, to
            // be drawn fainter than its neighbours.
            list->addItem("Merge down", "Merge down", "", "pick", nullptr, nullptr, true, false);
            list->addItem("Rename", "Rename", "", "pick", nullptr, nullptr, false, false);
            return true;
        }
        if (auto grid = std::dynamic_pointer_cast<QKColumnListPanelModule>(message->get_sender())) {
            // Three tiles for a grid of three columns.
            for (const char* id : {"Blur", "Glow", "Tint"}) grid->addItem(id, id, "", "pick", nullptr, nullptr);
            return true;
        }
        return false;
    }
};

// Puts the panel world on the application's own resources and a window-sized stage, and owns the
// window. The members are destroyed in reverse order after the destructor's body, so the
// application outlives the theme and the window.
class PanelsOnScreenXTest : public PanelWorld {
protected:
    PanelsOnScreenXTest() {
        // The application comes first, before resources are loaded and the theme is created.
        app = WorkspaceApplication::start();
        std::ifstream in(lumora::test::sourceDir() / "resource" / "ui" / "panels.xml");
        std::stringstream text;
        text << in.rdbuf();
        neb::NEBResource::loadResource(aeris::XML::parse(text.str()));
        // Adds what the tests need beyond the application's panels: image resources for the row
        // and tile clips, and two panels named "rows" and "grid". The grid keeps its list view
        // inside an ordinary panel view, hence the separate listView attribute.
        neb::NEBResource::loadResource(aeris::XML::parse(
            "<resource><imageResource id='panelListItemClip' className='panelListItemClip'/>"
            "<imageResource id='panelListItemClipBlack' className='panelListItemClipBlack'/>"
            "<imageResource id='columnListItemClip' className='columnListItemClip'/>"
            "<moduleResource id='rows'><qkbaselistpanelmodule id='rows' view='rowsView'><objects>"
            "<qkbaselistpanelview id='rowsView' width='100' height='60'/></objects></qkbaselistpanelmodule>"
            "</moduleResource>"
            "<moduleResource id='grid'><qkcolumnlistpanelmodule id='grid' view='gridView' listView='gridList'>"
            "<objects><qkpanelview id='gridView' width='100' height='100'>"
            "<qkcolumnlistpanelview id='gridList' width='100' height='100' columnCount='3'/>"
            "</qkpanelview></objects></qkcolumnlistpanelmodule></moduleResource></resource>"));
        theme = neb::NEBObject::create<QKTheme>();
        filler = neb::NEBObject::create<RowFiller>();
        // A small window: the panels on a stage of its size.
        stage->removeChild(container->get_displayObject());
        // Replaces the stage of the base class. The container was taken off the old one above and
        // is put on this one once it has its new size.
        stage = aeris::Stage::create(kWidth, kHeight);
        stage->setColor(kScreen);
        mainView->sizeTo(kWidth, kHeight);  // first: the container holds its main view
        container->sizeTo(kWidth, kHeight);
        stage->addChild(container->get_displayObject());
    }
    // Panels close first, then running transitions and scrolls are stopped, so that none carries
    // over into another test. The window is null when the test was skipped, hence the check; the
    // workspace's view goes last.
    ~PanelsOnScreenXTest() override {
        if (container) container->forceCloseChildren(nullptr);
        QKBaseContainerView::killAllTransitions();
        utils::QKScrollObject::cancelScrollAll();
        if (shown) shown->close();
        app->workspace->deleteView();
    }

    // The window's picture as the X server has it, kept as "<name>.png".
    std::optional<lumora::test::Picture> capture(const std::string& name) {
        // Pending window events are handled and a frame is drawn before xwd runs, since xwd sees
        // only what has reached the X server.
        shown->pumpEvents();
        shown->renderNow();
        // The dump is needed only until it has been read into memory; the PNG written further down
        // is what stays.
        lumora::test::TempDir dumps;
        const std::string dump = (dumps.path() / "shown.xwd").string();
        // Needs `xwd` and `display` to be set, which the test ensures before its first capture. A
        // failing xwd gives an empty result, and the callers assert on it.
        if (!lumora::test::runAndWait({*xwd, "-silent", "-display", display, "-name", kTitle, "-out", dump}))
            return std::nullopt;
        // A dump that cannot be read fails the test here with the reader's reason, and the empty
        // picture is still returned so that the caller stops too.
        std::string why;
        auto picture = lumora::test::readWindowDump(dump, why);
        EXPECT_TRUE(picture) << why;
        if (picture) {
            EXPECT_EQ(picture->width, kWidth);
            EXPECT_EQ(picture->height, kHeight);
            lumora::test::writePNG(*picture, lumora::test::artifactDir() / (name + ".png"));
        }
        return picture;
    }
    // settle() after the close lets it finish, so the next section does not capture panels of this
    // one.
    void closeAll() {
        container->forceCloseChildren(nullptr);
        settle();
    }

    // Of the pixels inside `box` (in the window), the one that stands out most from
    // `ground`: the ink of a text drawn there.
    static std::uint32_t ink(const lumora::test::Picture& picture, const aeris::Rectangle& box, std::uint32_t ground) {
        // Starting from the ground itself gives a contrast of 1 when the box is empty, lies
        // outside the window or holds no ink, and that fails every minimum the test sets.
        std::uint32_t best = ground;
        // The box is clipped to the window, so a title that reaches over the edge never leads to a
        // pixel outside the picture.
        for (int y = std::max(0, static_cast<int>(box.y)); y < std::min<int>(kHeight, box.y + box.height); ++y)
            for (int x = std::max(0, static_cast<int>(box.x)); x < std::min<int>(kWidth, box.x + box.width); ++x)
                if (contrast(picture.at(x, y), ground) > contrast(best, ground)) best = picture.at(x, y);
        return best;
    }
    // Measured in the container, which fills the stage, so the result can be used as window
    // pixels.
    aeris::Rectangle boxOf(const std::shared_ptr<aeris::DisplayObject>& object) {
        return object->getBounds(container->get_displayObject());
    }

    std::shared_ptr<WorkspaceApplication> app;
    std::shared_ptr<QKTheme> theme;
    std::shared_ptr<RowFiller> filler;
    // Looked up before the constructor's body runs; empty when the program is not installed, which
    // skips the test.
    std::optional<std::string> xvfb = lumora::test::findProgram("Xvfb");
    std::optional<std::string> xwd = lumora::test::findProgram("xwd");
    std::string display;
    std::shared_ptr<aeris::Window> shown;
};

TEST_F(PanelsOnScreenXTest, PanelsPopoversBarsListsAndAnAlertInARealWindow) {
    if (!xvfb || !xwd) GTEST_SKIP() << "Xvfb or xwd is not installed (scripts/setup installs them)";
    const auto& screen = sharedScreen(*xvfb);
    ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";
    display = screen.display();
    // Declared at the level of the test, so the settings made through it last over all captures.
    // They have to be in place before the window is opened.
    lumora::test::EnvGuard env;
    lumora::test::showOn(env, screen);
    aeris::WindowOptions options;
    options.title = kTitle;
    options.softwareRenderer = true;
    // A fixed size and no high-density scaling keep one stage unit equal to one pixel; the picture
    // size and each probe depend on that.
    options.resizable = false;
    options.highDpi = false;
    shown = aeris::Window::open(stage, options);
    // Without a real window on the X server there would be nothing for xwd to capture.
    ASSERT_FALSE(shown->isHeadless());

    // Expected colours are sampled from the artwork over the given ground, so a change of the
    // artwork's colours moves the expectation along with it.
    const std::uint32_t body = neb::test::artworkColour("panelBackground", "core", 55, 55, kScreen);
    const std::uint32_t arrowColour = neb::test::artworkColour("panelBackground", "arrow", 7, 10, kScreen);
    EXPECT_EQ(arrowColour, body) << "the arrow is of the body's colour";

    {
        SCOPED_TRACE("popovers");
        // Each opens from the one before, so all four stay open; the arrow's tip lies 5
        // short of the opener, on the side facing it.
        struct Popover {
            const char* id;
            int mode;
            aeris::Point opener;
            int dx, dy;  // from the opener towards the panel
        };
        const Popover popovers[] = {
            {"below", M::POSITION_MODE_FLOAT_BOTTOM, {110, 40}, 0, 1},
            {"above", M::POSITION_MODE_FLOAT_TOP, {110, 400}, 0, -1},
            {"leftOf", M::POSITION_MODE_FLOAT_LEFT, {560, 220}, -1, 0},
            {"rightOf", M::POSITION_MODE_FLOAT_RIGHT, {260, 220}, 1, 0},
        };
        std::shared_ptr<QKBasePanelModule> parent;
        std::vector<std::shared_ptr<QKBasePanelModule>> opened;
        for (const auto& p : popovers) {
            definePanel(p.id, 120, 70);
            // Each panel becomes the parent of the next, the first having none. That chain keeps
            // all four open for the single picture taken below.
            parent = open(p.id, p.mode, p.opener, parent);
            ASSERT_TRUE(parent) << p.id;
            opened.push_back(parent);
        }
        settle();
        const auto picture = capture("panels-x-popovers");
        ASSERT_TRUE(picture) << "xwd could not capture the window";
        for (std::size_t i = 0; i < opened.size(); ++i) {
            const auto& p = popovers[i];
            SCOPED_TRACE(p.id);
            auto view = opened[i]->get_view();
            ASSERT_TRUE(view->get_visible()) << "a popover opened from another closed it";
            // Turns the four directions into one set of checks. For "leftOf" with the opener at
            // 560,220 and dx = -1, at(8, 0) is pixel 552,220 and at(8, 8) is 552,212; for "below"
            // at 110,40, at(8, -8) is 102,48.
            const auto at = [&](double along, double across) {
                // `along` from the opener towards the panel, `across` beside that line.
                return picture->at(static_cast<int>(p.opener.x + p.dx * along + p.dy * across),
                                   static_cast<int>(p.opener.y + p.dy * along + p.dx * across));
            };
            EXPECT_EQ(at(0, 0), kScreen) << "the opener stays clear";
            // The tip lies 5 away from the opener, so 3 is still screen while 8 is already inside
            // the arrow.
            EXPECT_EQ(at(3, 0), kScreen) << "short of the arrow's tip";
            EXPECT_EQ(at(8, 0), arrowColour) << "the arrow's tip";
            EXPECT_EQ(at(13, 0), arrowColour) << "the arrow's base";
            EXPECT_EQ(at(8, 8), kScreen) << "beside the arrow";
            EXPECT_EQ(at(8, -8), kScreen) << "beside the arrow";
            EXPECT_EQ(at(50, 0), body) << "the body";
            // No arrow on the far side: just beyond the panel's far edge lies the screen.
            const double depth = p.dx != 0 ? view->get_width() : view->get_height();
            EXPECT_EQ(at(15 + depth + 8, 0), kScreen) << "the far side has no arrow";
        }
        closeAll();
    }

    {
        SCOPED_TRACE("bars");
        // The last two numbers are a point in the clip: row 0 holds the light line and row 36 the
        // ground. For the top bar, row 81 is the shadow line.
        const std::uint32_t barGround = neb::test::artworkColour("viewBarBackground", "", 50, 36, kScreen);
        const std::uint32_t barLine = neb::test::artworkColour("viewBarBackground", "", 50, 0, kScreen);
        const std::uint32_t topGround = neb::test::artworkColour("viewBarTopBackground", "", 50, 40, kScreen);
        const std::uint32_t topShadow = neb::test::artworkColour("viewBarTopBackground", "", 50, 81, kScreen);
        // The bar style comes from the barType attribute here; the checks after settle() tie the
        // numbers to the named styles.
        definePanel("topBar", kWidth, 60, "qkbasepanelmodule", "", "barType='3'");
        definePanel("fullBar", kWidth, 60, "qkbasepanelmodule", "", "barType='1'");
        definePanel("bottomBar", kWidth, 100, "qkbasepanelmodule", "", "barType='2'");
        // Placed at y 2 because the bar's artwork starts 2 above its view. It therefore fills rows
        // 0 to 81, and nothing of it is lost above the window.
        auto top = open("topBar", M::POSITION_MODE_ABSOLUT, {0, 2});
        auto full = open("fullBar", M::POSITION_MODE_ABSOLUT, {0, 180}, top);
        auto bottom = open("bottomBar", M::POSITION_MODE_ABSOLUT, {0, 330}, full);
        ASSERT_TRUE(top && full && bottom);
        settle();
        EXPECT_EQ(top->get_view()->get_barType(), QKPanelView::BAR_TYPE_TOP);
        EXPECT_EQ(full->get_view()->get_barType(), QKPanelView::BAR_TYPE_FULL);
        EXPECT_EQ(bottom->get_view()->get_barType(), QKPanelView::BAR_TYPE_BOTTOM);
        // The probes below use fixed rows, so a bar that had been moved would make their failures
        // misleading.
        ASSERT_EQ(bottom->get_view()->get_y(), 330);
        const auto picture = capture("panels-x-bars");
        ASSERT_TRUE(picture);
        // The full bar's view is at 180, so its line is on row 178 and 176 is clear. The bottom
        // bar is 72 high in a 100-high view at 330: its line is on 330 + 100 - 72 = 358, and row
        // 350 is inside the view but above the bar.
        const PixelProbe probes[] = {
            {"top bar: its band", 300, 30, topGround},
            {"top bar: the shadow line 82 down from 2 above the view", 300, 2 - 2 + 81, topShadow},
            {"top bar: below its shadow", 300, 90, kScreen},
            {"full bar: its ground", 300, 210, barGround},
            {"full bar: the light line 2 above the view", 300, 178, barLine},
            {"full bar: above its line", 300, 176, kScreen},
            {"bottom bar: the view above its bar is clear", 300, 350, kScreen},
            {"bottom bar: the light line where the 72-high bar starts", 300, 330 + 28, barLine},
            {"bottom bar: its ground", 300, 400, barGround},
        };
        expectPixels(*picture, probes);
        closeAll();
    }

    {
        SCOPED_TRACE("list and grid");
        aeris::Point listAt(20, 200);
        // Opened directly on the container so that the filler can be given as target; without it
        // the panel would have no rows to probe.
        auto list = std::dynamic_pointer_cast<QKBaseListPanelModule>(
            container->openPanel(nullptr, "rows", filler, M::POSITION_MODE_ABSOLUT, &listAt, false, "", 0, 100));
        ASSERT_TRUE(list);
        aeris::Point gridAt(380, 10);
        // The list is passed as the parent, so opening the grid leaves it on screen and both are
        // in one picture.
        auto grid = std::dynamic_pointer_cast<QKColumnListPanelModule>(
            container->openPanel(list, "grid", filler, M::POSITION_MODE_FLOAT_BOTTOM, &gridAt, false, "", 0, 100));
        ASSERT_TRUE(grid);
        settle();
        auto listView = list->get_listView();
        ASSERT_TRUE(listView);
        // Shows that the filler was reached, and guards the loops below, which index three items
        // in each panel.
        ASSERT_EQ(list->get_itemList().size(), 3u);
        ASSERT_EQ(grid->get_itemList().size(), 3u);
        const auto picture = capture("panels-x-lists");
        ASSERT_TRUE(picture);

        // Sampled over the panel's body, since that is what lies behind a row. The clip's row 59
        // is looked up 59 below the list's top, so the list must stand unscrolled at its first
        // row.
        const std::uint32_t separator = neb::test::artworkColour("panelListItemClip", "subClip.back", 100, 59, body);
        // 8 in from the list's right edge.
        const double x = listView->get_x(), y = listView->get_y(), right = x + listView->get_width() - 8;
        EXPECT_EQ(picture->at(static_cast<int>(right), static_cast<int>(y + 10)), body) << "the rows' ground";
        EXPECT_EQ(picture->at(static_cast<int>(x + 20), static_cast<int>(y + 59)), separator)
            << "separator under the first row";
        double enabled = 0, disabled = 0;
        for (int i = 0; i < 3; ++i) {
            auto title = std::dynamic_pointer_cast<aeris::TextField>(
                list->get_itemList()[i].get("mainClip").asObject<aeris::MovieClip>()->getChildByPath("subClip.title"));
            ASSERT_TRUE(title);
            const double ratio = contrast(ink(*picture, boxOf(title), body), body);
            // Enabled titles need the 4.5 that WCAG asks for normal text. The disabled one needs
            // only 1.5, enough to be told from the panel.
            EXPECT_GE(ratio, i == 1 ? 1.5 : 4.5) << "row " << i << " title ink against the panel";
            if (i == 1)
                disabled = ratio;
            else
                enabled = std::max(enabled, ratio);
        }
        EXPECT_LT(disabled, enabled) << "the disabled row reads fainter";

        // The title of a tile stands on a band of its own, so its ink is measured against the band
        // and not against the panel's body.
        const std::uint32_t band = neb::test::artworkColour("columnListItemClip", "subClip.textBack", 60, 15, body);
        for (int i = 0; i < 3; ++i) {
            auto tile = grid->get_itemList()[i].get("mainClip").asObject<aeris::MovieClip>();
            auto title = std::dynamic_pointer_cast<aeris::TextField>(tile->getChildByPath("subClip.title"));
            auto back = tile->getChildByPath("subClip.textBack");
            ASSERT_TRUE(title && back);
            const auto backBox = boxOf(back);
            EXPECT_EQ(picture->at(static_cast<int>(backBox.x + 4), static_cast<int>(backBox.y + backBox.height / 2)),
                      band)
                << "tile " << i << " title band";
            EXPECT_GE(contrast(ink(*picture, boxOf(title), band), band), 4.5) << "tile " << i << " title ink";
            const auto box = boxOf(tile->getChildByPath("subClip.imageLayer"));
            EXPECT_EQ(picture->at(static_cast<int>(box.x + box.width / 2), static_cast<int>(box.y + box.height / 2)),
                      body)
                << "tile " << i << " empty picture box";
        }
        closeAll();
    }

    {
        SCOPED_TRACE("alert");
        // The earlier sections have closed their panels, so the alert stands alone on the stage.
        // The checks cover its place and its colours, not the wording of the button titles.
        auto alert = QKAlertPanelModule::showAlert(nullptr, container, nullptr, "Replace the picture?",
                                                   "The copy on the device is newer.", "CANCEL_TITLE", "OK_TITLE");
        ASSERT_TRUE(alert);
        settle();
        const auto picture = capture("panels-x-alert");
        ASSERT_TRUE(picture);
        auto view = alert->get_view();
        const double x = view->get_x(), y = view->get_y(), w = view->get_width(), h = view->get_height();
        // Centred and rounded down to a whole pixel: a width of 301 would give 149.5 and so x 149.
        EXPECT_EQ(x, std::floor((kWidth - w) / 2));
        EXPECT_EQ(picture->at(static_cast<int>(x - 10), static_cast<int>(y + h / 2)), kScreen) << "left of the alert";
        EXPECT_EQ(picture->at(static_cast<int>(x + w / 2), static_cast<int>(y + 12)), body) << "the alert's body";
        for (const char* name : {"titleText", "descriptionText"}) {
            // The parts are found by name through the alert's own dispatcher; the cast gives null
            // when the name leads to something else.
            auto text = std::dynamic_pointer_cast<neb::NEBText>(
                alert->get_refDispatcher()->getReference(aeris::Value(std::string(name))));
            ASSERT_TRUE(text) << name;
            const auto box = boxOf(text->get_displayObject());
            EXPECT_GE(contrast(ink(*picture, box, body), body), 4.5) << name << " against the alert's body";
        }
        // The buttons' titles against their faces, the face read beside the title.
        for (const char* name : {"cancelButton", "okButton"}) {
            auto button = std::dynamic_pointer_cast<neb::NEBView>(
                alert->get_refDispatcher()->getReference(aeris::Value(std::string(name))));
            ASSERT_TRUE(button) << name;
            const auto box = boxOf(button->get_displayObject());
            // Read 8 in from the left edge at half height. It serves as the ground for the title's
            // ink, so it has to be a spot without lettering.
            const std::uint32_t face =
                picture->at(static_cast<int>(box.x + 8), static_cast<int>(box.y + box.height / 2));
            // If the face had the panel's colour, the contrast check below would measure the title
            // against the panel instead of a button.
            EXPECT_NE(face, body) << name << " shows its face";
            // Trims 4 at the left and right and 3 at the top and bottom, so that the button's edge
            // is not taken for ink. A 100x30 button leaves 92x24.
            const aeris::Rectangle inner(box.x + 4, box.y + 3, box.width - 8, box.height - 6);
            EXPECT_GE(contrast(ink(*picture, inner, face), face), 4.5) << name << " title against its face";
        }
    }
}

}  // namespace
}  // namespace ui::test::panels_screen
