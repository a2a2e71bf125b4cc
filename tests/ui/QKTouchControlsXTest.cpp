// The touch controls in a real window on a private X server, in the application's theme:
// the table, the angle dial, the number field with its keypad (opened and typed by
// clicks), progress, swipe pages, image holders, labels and buttons. Presses, drags and
// releases come from xdotool through the window system (the test hands the stage's
// pointer events to the control under them, as the view core does), and xwd captures
// the window before, during and after; probes read the expected colours from the
// artwork. The captures are kept as test artifacts.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/core/ByteArray.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/MouseEvent.h"
#include "aeris/text/TextField.h"
#include "aeris/window/Window.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/controls/NEBButton.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/resource/NEBLocale.h"
#include "neb/resource/NumberFormatter.h"
#include "neb/theme/default/ArtworkColour.h"
#include "support/LoopPump.h"
#include "support/Picture.h"
#include "support/TempDir.h"
#include "support/VirtualScreen.h"
#include "ui/PanelTestSupport.h"
#include "ui/QKAngleControl.h"
#include "ui/QKImage.h"
#include "ui/QKImageView.h"
#include "ui/QKLabels.h"
#include "ui/QKNumberField.h"
#include "ui/QKProgressView.h"
#include "ui/QKTableControl.h"
#include "ui/SharedScreen.h"
#include "ui/theme/QKTheme.h"
#include "utils/QKScrollObject.h"

namespace ui::test {
namespace {

constexpr int kTouchWidth = 480, kTouchHeight = 320;
constexpr std::uint32_t kTouchScreen = 0x191919;
constexpr const char* kTouchTitle = "lumora-touch-controls";

// The framework's locale with the number forms of one region.
class RegionLocale : public neb::NEBLocale {
public:
    void useRegion(const std::string& region) { iNumberFormatter = std::make_shared<neb::NumberFormatter>(region); }
};

std::string sourceText(const std::string& relative) {
    std::ifstream in(lumora::test::sourceDir() / relative);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Paper cells, as the browsers' cells are drawn.
class PaperCells : public QKTableControlDelegate {
public:
    int tableControlNumberOfCells(QKTableControl&) override { return 40; }
    void tableControlCellForRowAtIndex(QKTableControl&, int index, int, const QKTableControlCellPtr& cell) override {
        cell->set_refObject(aeris::Value(static_cast<double>(index)));
        auto& g = cell->get_displayObject()->graphics();
        g.beginFill(paper, 1);
        g.drawRect(0, 0, 100, 100);
        g.endFill();
    }
    void tableControlClearCellAtIndex(QKTableControl&, int, int, const QKTableControlCellPtr&) override {}
    std::uint32_t paper = 0;
};

class TouchControlsXTest : public PanelWorld {
protected:
    TouchControlsXTest() {
        app = WorkspaceApplication::start();
        theme = neb::NEBObject::create<QKTheme>();
        neb::NEBResource::loadResource(aeris::XML::parse(
            "<resource><imageResource id='tableControlScrollBarClip' className='tableControlScrollBarClip'/>"
            "<imageResource id='angleControl' className='angleControl'/>"
            "<imageResource id='angleControlTicks' className='angleControlTicks'/>"
            "<imageResource id='progressViewClip' className='progressViewClip'/>"
            "<imageResource id='searchColorButton' className='searchColorButton'/>"
            "<imageResource id='swipeScrollClip' className='swipeScrollClip'/></resource>"));
        utils::QKScrollObject::resetForTesting();
        stage->removeChild(container->get_displayObject());
        stage = aeris::Stage::create(kTouchWidth, kTouchHeight);
        stage->setColor(kTouchScreen);
        mainView->sizeTo(kTouchWidth, kTouchHeight);
        container->sizeTo(kTouchWidth, kTouchHeight);
        stage->addChild(container->get_displayObject());
        cells->paper = neb::test::artworkColour("tableControlClip", "back", 40, 40, kTouchScreen);
        table = std::dynamic_pointer_cast<QKTableControl>(neb::NEBCoreUtils::createObjectTree(
            aeris::XML::parse("<qktablecontrol width='320' height='268' selector='tap'/>")));
        mainView->addSubview(table);
        table->moveTo(10, 20);
        table->set_target(to);
        table->set_delegate(cells);
        table->updateData();
        dial = std::dynamic_pointer_cast<QKAngleControl>(neb::NEBCoreUtils::createObjectTree(
            aeris::XML::parse("<qkanglecontrol width='60' height='60' selector='angle'/>")));
        mainView->addSubview(dial);
        dial->moveTo(390, 120);
        dial->set_target(to);
        dial->refreshGraphics();
        controls = {table, dial};
        // The stage's pointer to the control under it, in its own coordinates.
        stage->addEventListener(aeris::MouseEvent::MOUSE_DOWN, [this](const std::shared_ptr<aeris::Event>& e) {
            auto m = std::static_pointer_cast<aeris::MouseEvent>(e);
            std::vector<std::shared_ptr<neb::NEBView>> under = controls;
            under.insert(under.end(), keys.begin(), keys.end());
            for (const auto& view : under) {
                if (!view->get_visible()) continue;
                const auto local = view->get_displayObject()->globalToLocal({m->stageX, m->stageY});
                if (local.x >= 0 && local.y >= 0 && local.x < view->get_width() && local.y < view->get_height()) {
                    pressed = view;
                    start = previous = local;
                    view->startMouseTracking(local, nullptr);
                }
            }
        });
        stage->addEventListener(aeris::MouseEvent::MOUSE_MOVE, [this](const std::shared_ptr<aeris::Event>& e) {
            if (!pressed) return;
            auto m = std::static_pointer_cast<aeris::MouseEvent>(e);
            const auto local = pressed->get_displayObject()->globalToLocal({m->stageX, m->stageY});
            pressed->currentMouseTracking(start, local, previous, true, nullptr);
            previous = local;
        });
        stage->addEventListener(aeris::MouseEvent::MOUSE_UP, [this](const std::shared_ptr<aeris::Event>& e) {
            ++releases;
            if (!pressed) return;
            auto m = std::static_pointer_cast<aeris::MouseEvent>(e);
            const auto local = pressed->get_displayObject()->globalToLocal({m->stageX, m->stageY});
            auto view = pressed;
            pressed = nullptr;
            view->endMouseTracking(start, local, previous, nullptr);
        });
    }
    ~TouchControlsXTest() override {
        keys.clear();
        container->forceCloseChildren(nullptr);
        QKNumberKeyboardHandler::resetForTesting();
        for (std::size_t i = 2; i < controls.size(); ++i) controls[i]->deleteView();
        table->deleteView();
        dial->deleteView();
        utils::QKScrollObject::cancelScrollAll();
        if (shown) shown->close();
        app->workspace->deleteView();
    }

    void show();
    std::optional<lumora::test::Picture> capture(const std::string& name) {
        return captureWindow(*shown, *xwd, display, kTouchTitle, name);
    }
    int xdo(const std::string& arguments) {
        return std::system(("DISPLAY=" + display + " " + *xdotool + " " + arguments + " >/dev/null").c_str());
    }
    int pointTo(const std::shared_ptr<neb::NEBView>& view, double x, double y) {
        const aeris::Point p = view->get_displayObject()->localToGlobal({x, y});
        return xdo("mousemove --sync --window " + windowId + " " + std::to_string(static_cast<int>(p.x)) + " " +
                   std::to_string(static_cast<int>(p.y)));
    }
    bool pumpUntil(const std::function<bool()>& done) {
        for (int turn = 0; turn < 20000 && !done(); ++turn) shown->pumpEvents();
        return done();
    }
    static int gap(std::uint32_t a, std::uint32_t b) {
        int worst = 0;
        for (int shift : {16, 8, 0})
            worst = std::max(worst,
                             std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
        return worst;
    }
    std::uint32_t at(const lumora::test::Picture& shot, const std::shared_ptr<neb::NEBView>& view, double x, double y) {
        const aeris::Point p = view->get_displayObject()->localToGlobal({x, y});
        return shot.at(static_cast<int>(p.x), static_cast<int>(p.y)) & 0xFFFFFF;
    }

    std::shared_ptr<WorkspaceApplication> app;
    std::shared_ptr<QKTheme> theme;
    std::shared_ptr<PaperCells> cells = std::make_shared<PaperCells>();
    std::shared_ptr<LogTarget> to = target("target");
    std::shared_ptr<QKTableControl> table;
    std::shared_ptr<QKAngleControl> dial;
    std::vector<std::shared_ptr<neb::NEBView>> controls;
    // Views the pointer reaches that belong to others (an open panel's keys).
    std::vector<std::shared_ptr<neb::NEBView>> keys;
    std::shared_ptr<neb::NEBView> pressed;
    int releases = 0;
    aeris::Point start, previous;
    std::optional<std::string> xvfb = lumora::test::findProgram("Xvfb");
    std::optional<std::string> xdotool = lumora::test::findProgram("xdotool");
    std::optional<std::string> xwd = lumora::test::findProgram("xwd");
    std::string display, windowId;
    lumora::test::EnvGuard env;
    std::shared_ptr<aeris::Window> shown;
};

void TouchControlsXTest::show() {
    const auto& screen = sharedScreen(*xvfb);
    ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";
    display = screen.display();
    lumora::test::showOn(env, screen);
    aeris::WindowOptions options;
    options.title = kTouchTitle;
    options.softwareRenderer = true;
    options.resizable = false;
    options.highDpi = false;
    shown = aeris::Window::open(stage, options);
    ASSERT_FALSE(shown->isHeadless());
    shown->pumpEvents();
    shown->renderNow();
    if (FILE* pipe = popen(("DISPLAY=" + display + " " + *xdotool + " search --sync --name " + kTouchTitle + " 2>/dev/null").c_str(), "r")) {
        char line[64] = {};
        if (std::fgets(line, sizeof line, pipe)) windowId = std::to_string(std::stol(line));
        pclose(pipe);
    }
    ASSERT_FALSE(windowId.empty()) << "xdotool does not see the window";
}

TEST_F(TouchControlsXTest, ProgressSwipePagesAndAColourButtonOnScreen) {
    if (!xvfb || !xdotool || !xwd) GTEST_SKIP() << "Xvfb, xdotool or xwd is not installed (scripts/setup installs them)";
    table->set_visible(false);
    dial->set_visible(false);
    auto make = [&](const std::string& markup, double x, double y) {
        auto v = std::dynamic_pointer_cast<neb::NEBView>(neb::NEBCoreUtils::createObjectTree(aeris::XML::parse(markup)));
        mainView->addSubview(v);
        v->moveTo(x, y);
        v->refreshGraphics();
        controls.push_back(v);
        return v;
    };
    auto progress = std::dynamic_pointer_cast<QKProgressView>(make("<qkprogressview width='240' height='60'/>", 10, 20));
    auto swatch = std::dynamic_pointer_cast<QKColorButton>(make("<qkcolorbutton width='44' height='44' color='0x2f6fb8'/>", 10, 120));
    auto pages = std::dynamic_pointer_cast<QKSwipeView>(
        make("<qkswipeview width='130' height='200'><view width='80' height='600'/></qkswipeview>", 300, 20));
    ASSERT_TRUE(progress && swatch && pages);
    ASSERT_NO_FATAL_FAILURE(show());

    progress->setBusyState("Saving");
    progress->startBusy();
    progress->progressBusy(50, 100);
    auto shot = capture("touch-controls-x-progress");
    ASSERT_TRUE(shot);
    const std::uint32_t backColour = neb::test::artworkColour("progressViewClip", "back", 120, 10, kTouchScreen);
    const std::uint32_t barColour = neb::test::artworkColour("progressViewClip", "progress", 50, 2, backColour);
    auto bar = progress->clip()->getChildByName("progress");
    EXPECT_EQ(bar->width(), 100) << "half of the 200 wide state text";
    EXPECT_LE(gap(at(*shot, progress, bar->x() + 50, bar->y() + 2), barColour), 8) << "the bar";
    EXPECT_LE(gap(at(*shot, progress, bar->x() + 150, bar->y() + 2), backColour), 8) << "past the bar's end";
    const auto spinnerCentre = progress->progressSprite()->spinner()->localToGlobal({0, 0});
    EXPECT_LE(gap(shot->at(static_cast<int>(spinnerCentre.x) - 20, static_cast<int>(spinnerCentre.y) - 20) & 0xFFFFFF,
                  0x008CDA), 8)
        << "the blue square on its first place";
    EXPECT_LE(gap(at(*shot, swatch, 22, 22), 0x2F6FB8), 3) << "the swatch's colour";
    auto dotCentre = [&](int k) {
        auto dot = pages->clip()->getChildByName("dot" + std::to_string(k));
        const auto p = dot->localToGlobal({4, 4});
        return shot->at(static_cast<int>(p.x), static_cast<int>(p.y)) & 0xFFFFFF;
    };
    const std::uint32_t selectColour = neb::test::artworkColour("swipeScrollClip", "dot1.select", 4, 4, kTouchScreen);
    EXPECT_LE(gap(dotCentre(1), selectColour), 8) << "page 1 marked";
    EXPECT_GT(gap(dotCentre(2), selectColour), 40);

    // A click on the down arrow pages on.
    ASSERT_EQ(pointTo(pages, 120, 190), 0);
    ASSERT_EQ(xdo("click 1"), 0);
    ASSERT_TRUE(pumpUntil([&] { return pages->get_scrolls(); })) << "the click did not reach the arrow";
    for (int i = 0; i < 30 && pages->get_scrolls(); ++i) loop->advance(10);
    EXPECT_EQ(pages->get_pageIdx(), 1);
    shot = capture("touch-controls-x-paged");
    ASSERT_TRUE(shot);
    EXPECT_LE(gap(dotCentre(2), selectColour), 8) << "page 2 marked";
    EXPECT_GT(gap(dotCentre(1), selectColour), 40);
    progress->endBusy();
}

TEST_F(TouchControlsXTest, TableAndDialUnderRealInput) {
    if (!xvfb || !xdotool || !xwd) GTEST_SKIP() << "Xvfb, xdotool or xwd is not installed (scripts/setup installs them)";
    ASSERT_NO_FATAL_FAILURE(show());

    const std::uint32_t ground = QKTableControl::BACKGROUND;
    const std::uint32_t thumb = neb::test::artworkColour("tableControlScrollBarClip", "", 15, 20, ground);
    const std::uint32_t knob = neb::test::artworkColour("angleControl", "backknob", 30, 4, kTouchScreen);
    auto before = capture("touch-controls-x-before");
    ASSERT_TRUE(before) << "xwd could not capture the window";
    EXPECT_LE(gap(at(*before, table, 26 + 17 + 100 + 10, 100), ground), 3) << "the table's ground between cells";
    EXPECT_LE(gap(at(*before, table, 26 + 17 + 50, 50 + 50), cells->paper), 3) << "the first cell";
    auto bar = std::dynamic_pointer_cast<QKTableControlScrollBar>(table->get_vScrollBar());
    ASSERT_TRUE(bar && bar->thumb());
    EXPECT_GT(gap(at(*before, bar, 16, 13), thumb), 20) << "no thumb before a scroll";
    EXPECT_LE(gap(at(*before, dial, 30, 4), knob), 8) << "the dial's ring";

    // A tap on the second cell.
    ASSERT_EQ(pointTo(table, 26 + 134 + 17 + 50, 100), 0);
    ASSERT_EQ(xdo("click 1"), 0);
    ASSERT_TRUE(pumpUntil([&] { return !log.empty(); })) << "the tap did not reach the table";
    EXPECT_EQ(log.back(), "target:tap");
    EXPECT_EQ(to->last->get_data().get("cellIndex").asInt(), 1);

    // A drag up scrolls; the thumb shows at a tenth of the view.
    ASSERT_EQ(pointTo(table, 150, 240), 0);
    ASSERT_EQ(xdo("mousedown 1"), 0);
    ASSERT_TRUE(pumpUntil([&] { return pressed != nullptr; }));
    for (int step = 1; step <= 6; ++step) {
        ASSERT_EQ(pointTo(table, 150, 240 - 30 * step), 0);
        pumpUntil([&] { return table->get_scrollOffset().y >= 30 * step - 6; });
        loop->advance(10);
    }
    EXPECT_EQ(table->get_trackMode(), QKTableControl::TRACK_MODE_SCROLL);
    EXPECT_EQ(bar->thumb()->height(), 26);
    auto during = capture("touch-controls-x-scrolling");
    ASSERT_TRUE(during);
    const double thumbY = bar->thumb()->y() + 13;
    EXPECT_LE(gap(at(*during, bar, 16, thumbY), thumb), 8) << "the thumb while scrolling";
    ASSERT_EQ(xdo("mouseup 1"), 0);
    ASSERT_TRUE(pumpUntil([&] { return pressed == nullptr; }));
    for (int i = 0; i < 200 && utils::QKScrollObject::isScrolling(QKTableControl::SCROLL_ID); ++i) loop->advance(10);
    loop->advance(1300);
    auto after = capture("touch-controls-x-after");
    ASSERT_TRUE(after);
    EXPECT_LE(gap(at(*after, bar, 16, thumbY), at(*before, bar, 16, thumbY)), 3)
        << "the thumb is gone 1200 ms after the last step";

    // The dial: pressed at its centre, dragged straight down: 90, ticks over the interface.
    log.clear();
    ASSERT_EQ(pointTo(dial, 30, 30), 0);
    ASSERT_EQ(xdo("mousedown 1"), 0);
    ASSERT_TRUE(pumpUntil([&] { return pressed == dial; }));
    ASSERT_EQ(pointTo(dial, 30, 80), 0);
    ASSERT_EQ(pointTo(dial, 30, 130), 0);
    ASSERT_TRUE(pumpUntil([&] { return dial->get_angle() == 90; })) << dial->get_angle();
    auto turning = capture("touch-controls-x-dial");
    ASSERT_TRUE(turning);
    EXPECT_TRUE(dial->ticks()->parent()) << "ticks shown while pressed";
    loop->advance(200);
    EXPECT_EQ(log.back(), "target:live");
    ASSERT_EQ(xdo("mouseup 1"), 0);
    ASSERT_TRUE(pumpUntil([&] { return pressed == nullptr; }));
    EXPECT_FALSE(dial->ticks()->parent());
}


TEST_F(TouchControlsXTest, TheKeypadOpensBesideItsFieldAndClickedKeysFillIt) {
    if (!xvfb || !xdotool || !xwd) GTEST_SKIP() << "Xvfb, xdotool or xwd is not installed (scripts/setup installs them)";
    table->set_visible(false);
    dial->set_visible(false);
    neb::NEBResource::loadResource(aeris::XML::parse(
        "<resource><imageResource id='numberField' className='numberField'/>"
        "<imageResource id='pushButton' className='pushButton'/><imageResource id='button' className='button'/>"
        "</resource>"));
    neb::NEBResource::loadResource(aeris::XML::parse(sourceText("resource/ui/keypad.xml")));
    neb::NEBObject::create<RegionLocale>()->useRegion("en-US");
    auto field = [&](const char* id, double x, double y) {
        auto f = std::dynamic_pointer_cast<QKNumberField>(neb::NEBCoreUtils::createObjectTree(aeris::XML::parse(
            std::string("<qknumberfield id='") + id +
            "' width='100' height='40' lostFocusSelector='done' minValue='0' maxValue='100' clampDigits='1'/>")));
        mainView->addSubview(f);
        f->moveTo(x, y);
        f->set_text("12");
        f->set_containerView(container);
        f->set_target(to);
        f->refreshGraphics();
        controls.push_back(f);
        return f;
    };
    auto near = field("nearField", 10, 140);
    auto far = field("farField", 370, 140);
    ASSERT_NO_FATAL_FAILURE(show());

    // The back of the field's face, as the artwork draws it, beside the text.
    auto faceColour = [](const char* state) {
        auto clip = aeris::ArtworkLibrary::instance()->createClip("numberField");
        auto back = clip ? std::dynamic_pointer_cast<aeris::MovieClip>(clip->getChildByName(state)) : nullptr;
        back = back ? std::dynamic_pointer_cast<aeris::MovieClip>(back->getChildByName("back")) : nullptr;
        EXPECT_TRUE(back) << state;
        if (!back) return 0u;
        const auto b = back->getBounds(clip);
        std::vector<const char*> others;
        for (const char* s : {"hilite", "disabled", "focus"})
            if (std::string(s) != state) others.push_back(s);
        return neb::test::artworkColour("numberField", std::string(state) + ".back", b.x - back->x() + b.width - 3,
                                        b.y - back->y() + b.height / 2, kTouchScreen, {others[0], others[1]});
    };
    const std::uint32_t closedFace = faceColour("hilite"), openFace = faceColour("focus");
    auto openKeypad = [&](const std::shared_ptr<QKNumberField>& f) {
        EXPECT_EQ(pointTo(f, 50, 20), 0);
        EXPECT_EQ(xdo("click 1"), 0);
        EXPECT_TRUE(pumpUntil([&] { return f->get_panel() != nullptr; })) << "the click did not open the keypad";
        for (int i = 0; i < 40 && QKBaseContainerView::get_transitionRunning(); ++i) loop->advance(10);
        auto panel = f->get_panel();
        keys.clear();
        if (!panel) return panel;
        for (const char* id : {"Key0", "Key1", "Key2", "Key3", "Key4", "Key5", "Key6", "Key7", "Key8", "Key9",
                               "KeyDot", "KeyMinus", "KeyClear", "KeyDel", "KeyCloseqkblue"})
            if (auto key = std::dynamic_pointer_cast<neb::NEBView>(
                    panel->get_refDispatcher()->getReference(aeris::Value(std::string(id)))))
                keys.push_back(key);
        EXPECT_EQ(keys.size(), 15u);
        return panel;
    };
    auto click = [&](const char* id) {
        auto panel = near->get_panel() ? near->get_panel() : far->get_panel();
        ASSERT_TRUE(panel) << id;
        auto key = std::dynamic_pointer_cast<neb::NEBView>(panel->get_refDispatcher()->getReference(aeris::Value(std::string(id))));
        ASSERT_TRUE(key) << id;
        ASSERT_EQ(pointTo(key, key->get_width() / 2, key->get_height() / 2), 0);
        const int before = releases;
        ASSERT_EQ(xdo("click 1"), 0);
        ASSERT_TRUE(pumpUntil([&] { return releases > before; })) << id << ": the click did not arrive";
    };
    // The close key; the closed keypad's keys no longer take the pointer.
    auto closeKeypad = [&] {
        click("KeyCloseqkblue");
        for (int i = 0; i < 40 && QKBaseContainerView::get_transitionRunning(); ++i) loop->advance(10);
        keys.clear();
    };
    auto bounds = [](const std::shared_ptr<neb::NEBView>& v) {
        const auto p = v->get_displayObject()->localToGlobal({0, 0});
        return aeris::Rectangle(p.x, p.y, v->get_width(), v->get_height());
    };

    auto before = capture("touch-controls-x-keypad-closed");
    ASSERT_TRUE(before);
    EXPECT_LE(gap(at(*before, near, 97, 20), closedFace), 8) << "the closed face";

    // Landscape, near the left: the keypad opens to the field's right; keys typed by clicks.
    auto panel = openKeypad(near);
    ASSERT_TRUE(panel);
    const auto pad = bounds(panel->get_view());
    EXPECT_GE(pad.x, bounds(near).x + 100) << "right of the field";
    auto open = capture("touch-controls-x-keypad-open");
    ASSERT_TRUE(open);
    EXPECT_LE(gap(at(*open, near, 97, 20), openFace), 8) << "the field shows it is being edited";
    auto key5 = std::dynamic_pointer_cast<neb::NEBView>(panel->get_refDispatcher()->getReference(aeris::Value("Key5")));
    EXPECT_GT(gap(at(*open, key5, key5->get_width() / 2, 4), at(*before, key5, key5->get_width() / 2, 4)), 20)
        << "the keys are drawn where the screen was bare";
    for (const char* id : {"Key7", "Key3"}) click(id);
    EXPECT_EQ(near->get_text(), "73") << "the first digit replaces the text, the next one is added";
    closeKeypad();
    EXPECT_FALSE(near->get_panel());
    EXPECT_EQ(near->get_text(), "73.0");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "target:done");
    auto closed = capture("touch-controls-x-keypad-typed");
    ASSERT_TRUE(closed);
    EXPECT_LE(gap(at(*closed, near, 97, 20), closedFace), 8) << "the closed face again";
    EXPECT_LE(gap(at(*closed, key5, key5->get_width() / 2, 4), at(*before, key5, key5->get_width() / 2, 4)), 3)
        << "the keypad is gone";

    // "-0" then 5; 150 clamps to 100.0; a text that is no number keeps the last number.
    ASSERT_TRUE(openKeypad(near));
    for (const char* id : {"KeyClear", "KeyMinus", "Key5"}) click(id);
    EXPECT_EQ(near->get_text(), "-5");
    for (const char* id : {"KeyClear", "Key1", "Key5", "Key0"}) click(id);
    closeKeypad();
    EXPECT_EQ(near->get_text(), "100.0");
    ASSERT_TRUE(openKeypad(near));
    near->set_text("abc");
    closeKeypad();
    EXPECT_EQ(near->get_text(), "100.0");

    // Near the right edge it opens to the left; in a comma locale the dot key types a comma.
    neb::NEBObject::create<RegionLocale>()->useRegion("de-DE");
    panel = openKeypad(far);
    ASSERT_TRUE(panel);
    EXPECT_LE(bounds(panel->get_view()).x + bounds(panel->get_view()).width, bounds(far).x) << "left of the field";
    auto dot = std::dynamic_pointer_cast<neb::NEBButton>(panel->get_refDispatcher()->getReference(aeris::Value("KeyDot")));
    ASSERT_TRUE(dot);
    EXPECT_EQ(dot->get_title(), ",");
    for (const char* id : {"Key3", "KeyDot"}) click(id);
    EXPECT_EQ(far->get_text(), "3,");
    capture("touch-controls-x-keypad-left");
    closeKeypad();
    EXPECT_EQ(far->get_text(), "3,0");

    // An upright screen: a field high up opens it below.
    // (Only what fits stays in the narrower screen: views hold their container's width.)
    for (const auto& wide : std::vector<std::shared_ptr<neb::NEBView>>{far, table, dial}) wide->removeFromSuperview();
    near->moveTo(10, 20);
    mainView->sizeTo(300, kTouchHeight);
    container->sizeTo(300, kTouchHeight);
    ASSERT_LT(container->get_width(), container->get_height());
    panel = openKeypad(near);
    ASSERT_TRUE(panel);
    EXPECT_GE(bounds(panel->get_view()).y, bounds(near).y + 40) << "below the field";
    EXPECT_EQ(panel->get_positionMode(), QKBasePanelModule::POSITION_MODE_FLOAT_BOTTOM);
    capture("touch-controls-x-keypad-below");
    closeKeypad();
}

TEST_F(TouchControlsXTest, AHolderFadesInItsPictureLabelsShortenAndTheNumberedButtonMakesRoom) {
    if (!xvfb || !xdotool || !xwd) GTEST_SKIP() << "Xvfb, xdotool or xwd is not installed (scripts/setup installs them)";
    table->set_visible(false);
    dial->set_visible(false);
    neb::NEBResource::loadResource(aeris::XML::parse(
        "<resource><imageResource id='galleryNumberedButtonClip' className='galleryNumberedButtonClip'/></resource>"));
    auto make = [&](const std::string& markup, double x, double y) {
        auto v = std::dynamic_pointer_cast<neb::NEBView>(neb::NEBCoreUtils::createObjectTree(aeris::XML::parse(markup)));
        mainView->addSubview(v);
        v->moveTo(x, y);
        v->refreshGraphics();
        controls.push_back(v);
        return v;
    };
    // A picture in PNG bytes, its left half one colour and its right half another.
    constexpr std::uint32_t kLeft = 0xC03020, kRight = 0x2060C0;
    lumora::test::Picture picture;
    picture.width = 64;
    picture.height = 48;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) picture.rgb.push_back(x < 32 ? kLeft : kRight);
    lumora::test::TempDir dir;
    ASSERT_TRUE(lumora::test::writePNG(picture, dir.path() / "halves.png"));
    auto bytes = std::make_shared<aeris::ByteArray>();
    {
        std::ifstream in(dir.path() / "halves.png", std::ios::binary);
        for (char c; in.get(c);) bytes->writeByte(static_cast<std::uint8_t>(c));
    }
    auto view = std::dynamic_pointer_cast<QKImageView>(make("<qkimageview width='160' height='120'/>", 10, 20));
    auto fadingView = std::dynamic_pointer_cast<QKImageView>(make("<qkimageview width='80' height='60'/>", 10, 180));
    auto holder = neb::NEBObject::create<QKImage>();
    holder->set_transitionMode(QKImage::TRANSITION_MODE_ALPHA);
    view->setImage(holder);
    auto fader = neb::NEBObject::create<QKImage>();
    fader->set_transitionMode(QKImage::TRANSITION_MODE_ALPHA);
    fadingView->setImage(fader);
    const std::string text = "Background layer copy 12";
    auto atEnd = std::dynamic_pointer_cast<QKText>(
        make("<qktext width='90' height='20' truncate='end' text='" + text + "'/>", 200, 20));
    auto inMiddle = std::dynamic_pointer_cast<QKText>(
        make("<qktext width='90' height='20' truncate='middle' text='" + text + "'/>", 200, 50));
    auto counted = std::dynamic_pointer_cast<QKNumberedButton>(
        make("<qknumberedbutton width='200' height='40' title='Delete'/>", 200, 100));
    ASSERT_TRUE(view && fadingView && atEnd && inMiddle && counted);
    ASSERT_NO_FATAL_FAILURE(show());
    auto bare = capture("touch-controls-x-holder-empty");
    ASSERT_TRUE(bare);

    // Bytes decode and show at once, fitted to the view.
    holder->initFromByteArray(bytes);
    ASSERT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] { return holder->get_loaded(); })) << "not decoded";
    view->refreshGraphics();
    // A display object handed in fades in: half way at 150 ms.
    auto pixels = std::make_shared<aeris::BitmapData>(40, 30, false, 0xFF000000 | kRight);
    fader->initFromDisplayObject(std::make_shared<aeris::Bitmap>(pixels));
    fadingView->refreshGraphics();
    for (int ms = 0; ms < 150; ms += 10) loop->advance(10);
    const double a = fader->get_image()->alpha();
    EXPECT_NEAR(a, 0.5, 0.05) << "half way, give or take the frame the load ended in";
    auto blend = [&](std::uint32_t over, std::uint32_t under) {
        std::uint32_t out = 0;
        for (int shift : {16, 8, 0}) {
            const double c = ((over >> shift) & 0xFF) * a + ((under >> shift) & 0xFF) * (1 - a);
            out |= static_cast<std::uint32_t>(std::lround(c)) << shift;
        }
        return out;
    };
    auto fading = capture("touch-controls-x-holder-fading");
    ASSERT_TRUE(fading);
    EXPECT_LE(gap(at(*fading, fadingView, 40, 30), blend(kRight, at(*bare, fadingView, 40, 30))), 8)
        << "half faded in";
    EXPECT_LE(gap(at(*fading, view, 40, 60), kLeft), 6) << "bytes: no fade";
    for (int ms = 0; ms < 300; ms += 10) loop->advance(10);
    auto full = capture("touch-controls-x-holder-shown");
    ASSERT_TRUE(full);
    EXPECT_LE(gap(at(*full, fadingView, 40, 30), kRight), 6) << "faded in whole";
    EXPECT_LE(gap(at(*full, view, 40, 60), kLeft), 6) << "the left half, fitted to the view";
    EXPECT_LE(gap(at(*full, view, 120, 60), kRight), 6) << "the right half";
    EXPECT_LE(gap(at(*full, view, 2, 2), kLeft), 6) << "a 4:3 picture fills the 4:3 view";
    EXPECT_LE(gap(at(*full, view, 157, 117), kRight), 6);

    // Labels: shortened within their width, each by its mode.
    auto inkColumns = [&](const lumora::test::Picture& shot, const std::shared_ptr<neb::NEBView>& v, double from,
                          double to) {
        int n = 0;
        for (double x = from; x < to; ++x) {
            bool ink = false;
            for (double y = 0; y < v->get_height() && !ink; ++y) ink = gap(at(shot, v, x, y), kTouchScreen) > 60;
            n += ink;
        }
        return n;
    };
    for (const auto& label : {atEnd, inMiddle}) {
        EXPECT_NE(label->shownField()->text(), text);
        EXPECT_GT(inkColumns(*full, label, 0, 90), 30) << label->get_truncate();
        EXPECT_EQ(inkColumns(*full, label, 90, 150), 0) << label->get_truncate() << ": nothing past its width";
    }
    int rowsDiffer = 0;
    for (double x = 0; x < 90; ++x)
        for (double y = 0; y < 20; ++y) rowsDiffer += at(*full, atEnd, x, y) != at(*full, inMiddle, x, y);
    EXPECT_GT(rowsDiffer, 20) << "the two modes show different texts";

    // The numbered button: a count beside its title, the two centred together.
    auto title = std::dynamic_pointer_cast<aeris::TextField>(counted->face()->getChildByName("title"));
    ASSERT_TRUE(title);
    const auto faceBox = counted->face()->getBounds(counted->get_displayObject());
    const std::uint32_t face = at(*full, counted, faceBox.x + 8, faceBox.y + 4);
    auto firstInk = [&](const lumora::test::Picture& shot) {
        for (double x = faceBox.x + 4; x < faceBox.x + faceBox.width - 4; ++x)
            for (double y = faceBox.y + 3; y < faceBox.y + faceBox.height - 3; ++y)
                if (gap(at(shot, counted, x, y), face) > 60) return x;
        return -1.0;
    };
    const double alone = firstInk(*full);
    ASSERT_GT(alone, faceBox.x + 4) << "the title is drawn on the face";
    counted->set_numberValue(3);
    counted->refreshGraphics();
    auto numbered = capture("touch-controls-x-numbered-button");
    ASSERT_TRUE(numbered);
    auto number = counted->numberedClip();
    ASSERT_TRUE(number && number->visible());
    const double moved = alone - firstInk(*numbered);
    EXPECT_NEAR(moved, number->width() / 2, 3) << "the title moves over by half the count";
    const auto countBox = number->getBounds(counted->get_displayObject());
    int countInk = 0;
    for (double x = countBox.x; x < countBox.x + countBox.width; ++x)
        for (double y = countBox.y; y < countBox.y + countBox.height; ++y)
            countInk += gap(at(*numbered, counted, x, y), at(*full, counted, x, y)) > 40;
    EXPECT_GT(countInk, 10) << "the count is drawn";
}

}  // namespace
}  // namespace ui::test
