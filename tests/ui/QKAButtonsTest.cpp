// GPU buttons: the press mirrored onto the wrapped button, clicks, toggles and repeats,
// the capture at the new size; the GPU panel button's looks, icon, anchors, allowance
// and panels; and the panel snapshot transition.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "aeris/artwork/MovieClip.h"
#include "aeris/core/Errors.h"
#include "neb/controls/NEBButton.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/gpustage/NEBCanvas3D.h"
#include "neb/gpustage/NEBMesh.h"
#include "neb/gpustage/NEBTexture.h"
#include "support/ErrorId.h"
#include "ui/PanelTestSupport.h"
#include "ui/QKABasePanelButton.h"
#include "ui/QKAButtons.h"
#include "ui/QKACanvasView.h"
#include "ui/QKAPanelTransitionSprite.h"
#include "utils/QKContext3D.h"

namespace ui::test {
namespace {

using ::testing::ElementsAre;

// The framework creates the wrapped button from its element name, which leaves no place to pass a
// log in, so the button finds it through this pointer. It is null outside a GpuButtonsTest, and
// then nothing is noted.
Log* gStates = nullptr;

// A framework button that notes the states it is shown in.
class StateRecordingButton : public neb::NEBButton {
public:
    // Notes the state first and then lets the framework button show it, so the recording does not
    // alter its behaviour.
    void mouseStateChanged(const std::string& state) override {
        if (gStates) gStates->push_back(state);
        NEBButton::mouseStateChanged(state);
    }
};

// The tracking of the GPU buttons around the recording button.
class RecordingGpuButton : public QKAWrappedButton {
protected:
    // Must match the element name that GpuButtonsTest registers for StateRecordingButton; this is
    // how the recording button ends up inside the GPU button.
    const char* wrappedElementName() const override { return "testrecordingbutton"; }
    bool copiesEnabled() const override { return true; }
};

class GpuButtonsTest : public PanelWorld {
protected:
    // The function-local static defines the two test classes once per process, while the plain
    // button's binding and the consolidation run for every fixture. Consolidation follows the
    // registrations, as it does in PanelWorld.
    GpuButtonsTest() {
        // Replaces the simpler application that PanelWorld made current, and brings the controls,
        // themes and clips that the buttons need for their looks.
        app = WorkspaceApplication::start();
        static const bool defined = [] {
            neb::NEBClasses::registerClass("testrecordingbutton",
                                           neb::NEBClass::define<StateRecordingButton, neb::NEBButton>("test::StateRecordingButton"));
            neb::NEBClasses::registerClass(
                "testrecordinggpubutton",
                neb::NEBClass::define<RecordingGpuButton, QKAWrappedButton>("test::RecordingGpuButton"));
            return true;
        }();
        (void)defined;
        // The application binds its plain button to the element name; a framework button
        // stands in for it here.
        neb::NEBClasses::registerClass("qkplainbutton", neb::NEBClass::find("neb::NEBButton"));
        neb::NEBClasses::consolidateClasses();
        neb::NEBResource::loadResource(aeris::XML::parse(
            "<resource><imageResource id='panelButton' className='panelButton'/>"
            "<imageResource id='plainButton' className='plainButton'/>"
            "<imageResource id='backButton' className='backButton'/></resource>"));
        gStates = &states;
    }
    // The pointer is cleared first, so no button can write to `states` once the fixture is gone.
    // Deleting the views then breaks the rings between buttons and their targets, which shared
    // pointers alone would keep alive.
    ~GpuButtonsTest() override {
        gStates = nullptr;
        for (auto& v : views) v->deleteView();
    }
    // Null when the markup yields another type. What it returns is also held in `views` until the
    // fixture ends, so a test about lifetimes has to allow for that extra reference.
    template <class T>
    std::shared_ptr<T> make(const std::string& markup) {
        auto v = std::dynamic_pointer_cast<T>(neb::NEBCoreUtils::createObjectTree(aeris::XML::parse(markup)));
        if (v) views.push_back(v);
        return v;
    }
    std::shared_ptr<RecordingGpuButton> button(const std::string& attributes) {
        auto b = make<RecordingGpuButton>("<testrecordinggpubutton width='60' height='30' selector='go' target='" +
                                          std::string("t") + "' " + attributes + "/>");
        // The target goes to the wrapped button, not to the GPU button, because the wrapped one
        // sends "go".
        b->buttonObject()->set_target(to);
        b->sizeTo(60, 30);
        // Drops the states noted while the button was built and sized, so a test sees just those
        // of its own press.
        states.clear();
        return b;
    }
    using Step = std::pair<char, aeris::Point>;  // 's'tart, 'm'ove, 't'ick (still), 'e'nd
    // Plays the steps as the framework's tracking calls, with the first step's point as the start
    // of the press; `steps` must not be empty. A tick differs from a move in its flag alone: 't'
    // passes false, so even a tick at another point counts as a still pointer.
    void press(QKAWrappedButton& b, const std::vector<Step>& steps) {
        aeris::Point start = steps.front().second;
        for (const auto& [kind, p] : steps) {
            if (kind == 's') b.startMouseTracking(p, nullptr);
            if (kind == 'm' || kind == 't') b.currentMouseTracking(start, p, p, kind == 'm', nullptr);
            if (kind == 'e') b.endMouseTracking(start, p, p, nullptr);
        }
    }
    std::shared_ptr<WorkspaceApplication> app;
    std::vector<std::shared_ptr<neb::NEBView>> views;
    Log states;
    // Made through target(), so it logs as "owner" into the shared log and ~PanelWorld clears its
    // last message.
    std::shared_ptr<LogTarget> to = target("owner");
};

// Each case plays one press on a 60 x 30 button. The right edge is exclusive: (60, 5) is already
// outside, while (0, 0) is inside. In "out and back in", the move to (70, 5) gives clickOut, the
// return to (10, 5) clickIn, and the release there clickOut together with the message.
TEST_F(GpuButtonsTest, PressesMirrorOntoTheWrappedButton) {
    struct Case {
        const char* what;
        const char* attributes;
        std::vector<Step> steps;
        // A release outside adds a second clickOut but sends nothing. In the continuous case the
        // two ticks at (5, 5) send "go" once each, and the ticks and the release at (90, 5) send
        // none, so two messages are expected rather than three.
        std::vector<std::string> states, sent;
        bool selected;
    } cases[] = {
        {"tap", "", {{'s', {5, 5}}, {'e', {5, 5}}}, {"clickIn", "clickOut"}, {"owner:go"}, false},
        {"out and back in",
         "",
         {{'s', {5, 5}}, {'m', {70, 5}}, {'m', {10, 5}}, {'e', {10, 5}}},
         {"clickIn", "clickOut", "clickIn", "clickOut"},
         {"owner:go"},
         false},
        {"released outside", "", {{'s', {5, 5}}, {'m', {60, 5}}, {'e', {60, 5}}}, {"clickIn", "clickOut", "clickOut"},
         {}, false},
        {"the left edge is inside", "", {{'s', {5, 5}}, {'m', {0, 0}}, {'e', {0, 0}}}, {"clickIn", "clickOut"},
         {"owner:go"}, false},
        {"a still tick changes nothing", "", {{'s', {5, 5}}, {'t', {90, 5}}, {'e', {5, 5}}}, {"clickIn", "clickOut"},
         {"owner:go"}, false},
        {"toggles before its click", "toggles='true'", {{'s', {5, 5}}, {'e', {5, 5}}}, {"clickIn", "clickOut"},
         {"owner:go"}, true},
        {"continuous: ticks inside repeat",
         "continues='true'",
         {{'s', {5, 5}}, {'t', {5, 5}}, {'t', {5, 5}}, {'t', {90, 5}}, {'t', {90, 5}}, {'e', {90, 5}}},
         {"clickIn", "clickOut", "clickOut"},
         {"owner:go", "owner:go"},
         false},
        {"disabled", "enabled='false'", {{'s', {5, 5}}, {'e', {5, 5}}}, {}, {}, false},
    };
    for (const auto& c : cases) {
        // A new button for each case, so a toggled or disabled one does not influence the next.
        auto b = button(c.attributes);
        log.clear();
        press(*b, c.steps);
        EXPECT_EQ(states, c.states) << c.what;
        EXPECT_EQ(log, c.sent) << c.what;
        EXPECT_EQ(b->get_selected(), c.selected) << c.what;
    }
    // The kept message can hold its sender, and the sender holds this target. ~PanelWorld would
    // clear it as well, but not until after the views are deleted.
    to->last = nullptr;
}

TEST_F(GpuButtonsTest, TheLookIsCapturedAtTheNewSizeAndFollowsEnabled) {
    auto b = button("");
    // The button was built at 60 x 30, so a look kept from that size would fail the checks below.
    b->sizeTo(100, 40);
    EXPECT_EQ(b->buttonObject()->get_width(), 100);
    ASSERT_TRUE(b->get_theme());
    // The texture is as wide as the wrapped button's clip, rounded to the nearest whole texel: a
    // clip of 99.6 gives 100.
    EXPECT_EQ(b->get_theme()->get_texture()->get_bitmapDataWidth(),
              std::floor(b->buttonObject()->get_themeData().get("clip").asObject<aeris::DisplayObject>()->width() + 0.5));
    b->set_enabled(false);
    b->refreshGraphics();
    EXPECT_FALSE(b->buttonObject()->get_enabled());
    // Disabling may itself have noted states; the check concerns those of the press alone.
    states.clear();
    press(*b, {{'s', {5, 5}}, {'e', {5, 5}}});
    EXPECT_TRUE(states.empty());

    auto plain = make<QKAPlainButton>("<qkaplainbutton width='60' height='30' title='OK'/>");
    ASSERT_TRUE(plain->buttonObject());
    // No refreshGraphics here, unlike above: set_enabled alone has to reach the wrapped button.
    plain->set_enabled(false);
    EXPECT_FALSE(plain->buttonObject()->get_enabled());
    EXPECT_FALSE(plain->get_enabled());
    auto framework = make<QKAButton>("<qkabutton width='60' height='30' title='Go'/>");
    ASSERT_TRUE(framework->buttonObject());
    framework->refreshGraphics();
    EXPECT_TRUE(framework->get_theme());
}

// A screen holds its GPU buttons and their wrapped buttons aim at it: deleting the screen's
// views ends that loop, and both go.
TEST_F(GpuButtonsTest, DeletingTheScreensViewsFreesTheScreenItsButtonsAimAt) {
    // Declared outside the block so that they can be asked after the last local shared pointer has
    // gone.
    std::weak_ptr<neb::NEBView> screenGone;
    std::weak_ptr<neb::NEBButton> wrappedGone;
    {
        auto screen = neb::NEBObject::create<neb::NEBView>();
        // Built directly instead of through make(), whose list would still hold the button after
        // the block.
        auto b = std::dynamic_pointer_cast<QKAButton>(
            neb::NEBCoreUtils::createObjectTree(aeris::XML::parse("<qkabutton width='60' height='30' title='Go'/>")));
        ASSERT_TRUE(b && b->buttonObject());
        // Closes the ring: the screen holds the button as a subview, the button holds its wrapped
        // button, and that one holds the screen as its target.
        b->buttonObject()->set_target(screen);
        screen->addSubview(b);
        screenGone = screen;
        wrappedGone = b->buttonObject();
        // Breaks the ring. The locals then drop their references at the end of the block, and both
        // weak pointers must have expired.
        screen->deleteView();
    }
    EXPECT_TRUE(screenGone.expired()) << "the wrapped button still holds the screen";
    EXPECT_TRUE(wrappedGone.expired());
}

// ---- panel button ----

class GpuPanelButtonTest : public GpuButtonsTest {
protected:
    // Here the target is set on the GPU button itself, since it reports its own clicks and asks
    // for allowance. The container is where its panel opens. The default size of 80 x 60 is what
    // the edge and anchor numbers below refer to.
    std::shared_ptr<QKABasePanelButton> panelButton(const std::string& attributes, double w = 80, double h = 60) {
        auto b = make<QKABasePanelButton>("<qkabasepanelbutton width='" + num(w) + "' height='" + num(h) + "' " +
                                          attributes + "/>");
        b->set_containerView(container);
        b->set_target(to);
        b->sizeTo(w, h);
        return b;
    }
    // Lists the visible looks in the fixed order of the names, not in drawing order. Tests match
    // the whole list, so a second look left visible fails as well.
    static std::vector<std::string> shownParts(const QKABasePanelButton& b) {
        std::vector<std::string> out;
        for (const char* name :
             {"back", "backHilite", "backSelect", "settingsBack", "settingsBackHilite", "settingsBackSelect"})
            if (b.clip()->getChildByName(name)->visible()) out.push_back(name);
        return out;
    }
    // The point (5, 5) is inside at each size the tests use, so this is a complete click.
    void tap(QKABasePanelButton& b) {
        b.startMouseTracking({5, 5}, nullptr);
        b.endMouseTracking({5, 5}, {5, 5}, {5, 5}, nullptr);
    }
};

TEST_F(GpuPanelButtonTest, LooksFollowPressAndPanel) {
    // Defined before the first tap, because the button finds its panel by this id.
    definePanel("gpuTestPanel", 200, 100);
    auto b = panelButton("isRound='true' panelModuleID='gpuTestPanel'");
    EXPECT_EQ(b->clip()->getChildByName("settingsBack")->x(), 15);
    EXPECT_EQ(b->clip()->getChildByName("settingsBack")->y(), 5);
    b->startMouseTracking({5, 5}, nullptr);
    EXPECT_THAT(shownParts(*b), ElementsAre("settingsBackHilite"));
    // The button is 80 wide, so x = 80 is the first point outside and 79, in the next move, the
    // last one inside. The third argument is the point before the move.
    b->currentMouseTracking({5, 5}, {80, 5}, {5, 5}, true, nullptr);
    EXPECT_THAT(shownParts(*b), ElementsAre("settingsBack")) << "out of the button: normal at once";
    b->currentMouseTracking({5, 5}, {79, 5}, {80, 5}, true, nullptr);
    EXPECT_THAT(shownParts(*b), ElementsAre("settingsBackHilite"));
    b->endMouseTracking({5, 5}, {79, 5}, {79, 5}, nullptr);
    // Checked without settling: the button counts as active from the release on, not from the end
    // of the opening transition.
    EXPECT_TRUE(b->get_isPanelActive());
    EXPECT_THAT(shownParts(*b), ElementsAre("settingsBackSelect"));
    b->startMouseTracking({5, 5}, nullptr);
    EXPECT_THAT(shownParts(*b), ElementsAre("settingsBackSelect")) << "open wins over pressed";
    b->endMouseTracking({5, 5}, {5, 5}, {5, 5}, nullptr);  // a second tap closes it
    // After the closing tap the transition has to run out before the panel counts as gone.
    settle();
    EXPECT_FALSE(b->get_isPanelActive());
    EXPECT_THAT(shownParts(*b), ElementsAre("settingsBack"));

    b->set_enabled(false);
    // The dimmed look is checked after a refresh, which redraws the button in its disabled state.
    b->refreshGraphics();
    EXPECT_DOUBLE_EQ(b->clip()->alpha(), 0.3);
    tap(*b);
    EXPECT_FALSE(b->get_isPanelActive()) << "a disabled button opens nothing";
}

TEST_F(GpuPanelButtonTest, IconsInvertWithTheOpenPanelAndScaleDown) {
    definePanel("gpuIconPanel", 200, 100);
    // `closed` follows invert alone, and `open` is inverted when exactly one of the two flags is
    // set. With both true, the icon is inverted while closed and back to normal while the panel is
    // open.
    struct {
        bool invert, clickInvert;
        const char *closed, *open;
    } cases[] = {{false, true, "normal", "invert"}, {true, true, "invert", "normal"}, {false, false, "normal", "normal"}};
    for (const auto& c : cases) {
        auto b = panelButton("panelModuleID='gpuIconPanel' iconID='backButton'", 60, 60);
        b->set_invertIcon(c.invert);
        b->set_clickInvertIcon(c.clickInvert);
        b->refreshGraphics();
        EXPECT_EQ(b->get_icon()->blendMode(), c.closed);
        tap(*b);
        ASSERT_TRUE(b->get_isPanelActive());
        EXPECT_EQ(b->get_icon()->blendMode(), c.open);
        // Closes the panel again and lets the transition end, because the next case's button opens
        // the same panel id.
        tap(*b);
        settle();
    }
    auto b = panelButton("", 60, 60);
    b->setIcon("backButton", "downscale");
    auto icon = b->get_icon();
    ASSERT_TRUE(icon);
    // Dividing by the scale gives the artwork's own size, from which the expected scale is worked
    // out independently.
    const double w = icon->width() / icon->scaleX(), h = icon->height() / icon->scaleY();
    // The icon fills nine tenths of the largest size that fits. Artwork of 100 x 50 would get 0.9
    // * min(0.6, 1.2) = 0.54, so it is drawn 54 x 27 and placed at floor(6 / 2) = 3 and floor(33 /
    // 2) = 16.
    const double s = 0.9 * std::min(60 / w, 60 / h);
    EXPECT_DOUBLE_EQ(icon->scaleX(), s);
    EXPECT_EQ(icon->x(), std::floor((60 - w * s) / 2));
    EXPECT_EQ(icon->y(), std::floor((60 - h * s) / 2));
}

TEST_F(GpuPanelButtonTest, AnchorsByPositionMode) {
    auto parent = make<neb::NEBView>("<view width='1024' height='768'/>");
    // Anchors are in the button's own 80 x 60 coordinates, so (40, 60) is the middle of its bottom
    // edge wherever the button stands. Modes 15 and 16 also depend on its place in the parent: 15
    // gives the bottom left corner at y = 500 but the top left at y = 100, and 16 gives the bottom
    // right at x = 700 but the bottom left at x = 100.
    struct {
        int mode;
        double x, y;
        aeris::Point anchor;
    } cases[] = {{1, 0, 0, {80, 0}},     {3, 0, 0, {40, 0}},      {22, 0, 0, {40, 60}},   {10, 0, 0, {0, 30}},
                 {9, 0, 0, {80, 30}},    {15, 0, 500, {0, 60}},   {15, 0, 100, {0, 0}},   {16, 700, 0, {80, 60}},
                 {16, 100, 0, {0, 60}},  {19, 0, 0, {0, 60}},     {20, 0, 0, {80, 60}},   {12, 0, 0, {80, 0}}};
    for (const auto& c : cases) {
        auto b = panelButton("positionMode='" + std::to_string(c.mode) + "'");
        // Added to the parent before it is asked, since the place-dependent modes need
        // surroundings to measure against.
        parent->addSubview(b);
        b->moveTo(c.x, c.y);
        EXPECT_EQ(b->anchor(), c.anchor) << c.mode << " at " << c.x << "," << c.y;
    }
}

TEST_F(GpuPanelButtonTest, TapsWithoutAPanelAskAndReport) {
    auto plain = panelButton("");
    tap(*plain);
    // std::exchange empties the log as it is read, so each following check starts from nothing.
    EXPECT_THAT(std::exchange(log, {}), ElementsAre("owner:basePanelButtonClick"));
    EXPECT_EQ(to->last->get_sender(), plain);
    EXPECT_FALSE(plain->get_hilited());

    // The target's answer is the permission: false refuses, and then the question must be the sole
    // message, with no click report after it.
    to->answer = false;
    auto asking = panelButton("allowanceSelector='mayOpen'");
    tap(*asking);
    EXPECT_THAT(std::exchange(log, {}), ElementsAre("owner:mayOpen")) << "refused: nothing more";

    // A bar button does one thing per tap, pressed at the GPU button's size.
    auto bar = make<QKABasePanelButton>(
        "<qkabasepanelbutton id='qkbarTools' width='30' height='20' selector='own' title='T'/>");
    ASSERT_TRUE(bar->buttonObject());
    // Both the wrapped button and the GPU button aim at the same target. If the wrapped one also
    // sent its own selector, "owner:own" would appear in the log next to the click report.
    bar->buttonObject()->set_target(to);
    bar->set_target(to);
    bar->sizeTo(120, 44);
    EXPECT_EQ(bar->buttonObject()->get_width(), 120);
    // (100, 30) lies outside the 30 x 20 of the markup but inside 120 x 44, so the press succeeds
    // only if the wrapped button has taken the new size.
    bar->startMouseTracking({100, 30}, nullptr);
    EXPECT_TRUE(bar->buttonObject()->get_clickHilited());
    bar->endMouseTracking({100, 30}, {100, 30}, {100, 30}, nullptr);
    EXPECT_THAT(std::exchange(log, {}), ElementsAre("owner:basePanelButtonClick"));
    to->last = nullptr;
}

// A titled panel button (a screen's bar) wears the framework button's look, kept while its
// canvas hides and shows again; deleting the screen's views frees the screen it aims at.
TEST_F(GpuPanelButtonTest, ATitledOneKeepsItsLookAcrossAHideAndFreesItsScreen) {
    std::weak_ptr<neb::NEBView> screenGone;
    std::weak_ptr<neb::NEBButton> wrappedGone;
    {
        auto screen = neb::NEBObject::create<neb::NEBView>();
        // Made through make(), so `views` still holds this button after the block. The wrapped
        // button can therefore expire only if deleting the screen's views makes the GPU button let
        // go of it.
        auto b = make<QKABasePanelButton>("<qkabasepanelbutton width='56' height='26' title='New'/>");
        ASSERT_TRUE(b->buttonObject()) << "a title asks for the framework look";
        b->buttonObject()->set_target(screen);
        b->set_target(screen);
        screen->addSubview(b);
        // The three calls in the order of a canvas that hides and shows again: the graphics go,
        // are set up anew and are drawn.
        b->deleteGraphics();
        b->initGraphics();
        b->refreshGraphics();
        ASSERT_TRUE(b->buttonObject()) << "hidden once, the look is gone";
        EXPECT_EQ(b->buttonObject()->get_title(), "New");
        EXPECT_TRUE(b->get_theme());
        screenGone = screen;
        // Taken after the hide and show, so that it watches the wrapped button in use at the end.
        wrappedGone = b->buttonObject();
        screen->deleteView();
    }
    EXPECT_TRUE(screenGone.expired()) << "the wrapped button still holds the screen";
    EXPECT_TRUE(wrappedGone.expired());
}

// ---- panel snapshot ----

class GpuSnapshotTest : public GpuButtonsTest {
protected:
    // The hook reads `zoom` through the fixture at each call, so a test changes the zoom by
    // assigning the member. The quad is disposed before the stage is set, so that nothing of an
    // earlier context is used with this one.
    GpuSnapshotTest() {
        utils::QKRuntime::hooks().zoomFactor = [this] { return zoom; };
        // The shared quad of an earlier test belonged to that test's context.
        neb::NEBGeometryUtils::disposeNormalizedQuad();
        utils::QKContext3D::get_instance()->set_stage(stage);
        definePanel("gpuSnapPanel", 1024, 748);
    }
    // Runs before ~GpuButtonsTest, so the context is reset before the canvas views are deleted.
    ~GpuSnapshotTest() override { utils::QKContext3D::resetForTesting(); }
    // The 30 ms are three frames of the virtual loop, which give the canvas time to set itself up
    // before a test draws on it.
    std::shared_ptr<QKACanvasView> canvas() {
        auto c = make<QKACanvasView>("<qkacanvasview width='64' height='48'/>");
        loop->advance(30);
        return c;
    }
    double zoom = 1;
};

// Counts starts less ends: 1 while a transition runs, and 0 again once each start has met its end.
class SnapshotBusyCount : public WorkspaceApplication {
public:
    void startBusy() override { ++busy; }
    void endBusy() override { --busy; }
    int busy = 0;
};

TEST_F(GpuSnapshotTest, TheSnapshotSlidesAndReportsOnce) {
    auto busy = std::make_shared<SnapshotBusyCount>();
    neb::NEBApplicationInterface::set_instance(busy);
    auto panel = open("gpuSnapPanel", QKBasePanelModule::POSITION_MODE_PLAIN);
    settle();
    ASSERT_TRUE(panel);
    auto requester = target("caller");
    // The message is the caller's receipt: the sprite returns it to the requester at the end, with
    // its state set. The panel travels in its data.
    auto message = std::make_shared<neb::NEBStateMessage>("welcomePanelTransition", requester);
    neb::Value data = neb::Value::map();
    data.set("panel", neb::Value(panel));
    message->set_data(data);

    // This sprite is on no canvas, so beginning must throw before anything has changed: the busy
    // count stays 0 and the panel stays visible.
    auto loose = neb::NEBObject::create<QKAPanelTransitionSprite>(panel);
    EXPECT_THROW(loose->beginTransitionAs(QKPanelTransitionSpriteInterface::TRANSITION_FROM_RIGHT, message),
                 aeris::IllegalOperationError);
    EXPECT_EQ(busy->busy, 0);
    EXPECT_TRUE(panel->get_view()->get_visible());

    zoom = 2;
    auto c = canvas();
    // A rate other than the transition's 60, so that both the change and the return can be seen.
    stage->setFrameRate(24);
    auto sprite = neb::NEBObject::create<QKAPanelTransitionSprite>(panel);
    c->get_canvas()->get_displayObject()->addChild(sprite);
    const auto look = panel->get_view()->get_displayObject();
    // Measured before the transition starts, because capturing the panel scales it and then hides
    // it.
    const double lookWidth = look->width(), lookHeight = look->height();
    sprite->beginTransitionAs(QKPanelTransitionSpriteInterface::TRANSITION_FROM_RIGHT, message);
    // Halved, then drawn at zoom 2: one texel per interface unit.
    EXPECT_EQ(sprite->get_texture()->get_bitmapDataWidth(), std::floor(lookWidth + 0.5));
    EXPECT_EQ(sprite->get_texture()->get_bitmapDataHeight(), std::floor(lookHeight + 0.5));
    // The halved texture is drawn at twice its size to cover the panel at zoom 2, while the panel
    // view's own scale must be back at 1 after the capture.
    EXPECT_EQ(sprite->get_scaleX(), 2);
    EXPECT_EQ(panel->get_view()->get_displayObject()->scaleX(), 1);
    EXPECT_FALSE(panel->get_view()->get_visible());
    // The start is one panel width to the right in zoomed units: 1024 * 2 = 2048.
    EXPECT_EQ(sprite->get_x(), 2048);
    EXPECT_EQ(busy->busy, 1);
    EXPECT_EQ(stage->frameRate(), 60);
    std::vector<double> xs;
    // Bounded at 60 steps, so a transition that never ends fails the test instead of hanging it.
    for (int i = 0; i < 60 && sprite->running(); ++i) {
        loop->advance(10);
        xs.push_back(sprite->get_x());
    }
    // A cubic ease-out is at 1 - 0.5^3 = 0.875 at half time, which leaves 2048 * 0.125 = 256 still
    // to go.
    EXPECT_NE(std::find(xs.begin(), xs.end(), 256.0), xs.end()) << "at half time the ease-out shows 0.875 of the way";
    EXPECT_FALSE(sprite->running());
    EXPECT_EQ(sprite->get_x(), 0);
    EXPECT_EQ(busy->busy, 0);
    EXPECT_EQ(stage->frameRate(), 24);
    // The whole log is matched, so a second report would fail here.
    EXPECT_THAT(std::exchange(log, {}), ElementsAre("caller:welcomePanelTransition"));
    EXPECT_EQ(message->get_state(), QKPanelTransitionSpriteInterface::STATE_COMPLETE);
    EXPECT_FALSE(message->get_data().get("panel").asObject<QKBasePanelModule>()) << "its data emptied";
    EXPECT_EQ(sprite->get_parent(), nullptr) << "released";

    // NONE and an unknown kind answer at once.
    for (int kind : {QKPanelTransitionSpriteInterface::TRANSITION_NONE, 9}) {
        auto quick = neb::NEBObject::create<QKAPanelTransitionSprite>(panel);
        c->get_canvas()->get_displayObject()->addChild(quick);
        // The loop is not advanced after this call: the answer, the balanced busy count and the
        // removal from the canvas must all have happened when it returns.
        quick->beginTransitionAs(kind, message);
        EXPECT_THAT(std::exchange(log, {}), ElementsAre("caller:welcomePanelTransition")) << kind;
        EXPECT_EQ(busy->busy, 0) << kind;
        EXPECT_EQ(quick->get_parent(), nullptr) << kind;
    }

    // Released mid-way (its tree went): busy and frame rate come back.
    auto cut = neb::NEBObject::create<QKAPanelTransitionSprite>(panel);
    c->get_canvas()->get_displayObject()->addChild(cut);
    cut->beginTransitionAs(QKPanelTransitionSpriteInterface::TRANSITION_ALPHA_FADE_OUT, message);
    // Far enough for the transition to be under way, not finished, when the sprite is released.
    loop->advance(50);
    cut->release();
    EXPECT_EQ(busy->busy, 0);
    EXPECT_EQ(stage->frameRate(), 24);
    // Time for a left-over timer to fire; a released transition must not report afterwards.
    loop->advance(400);
    EXPECT_TRUE(log.empty());
    // Takes the counting application, which is local to this test, out of use before it goes.
    neb::NEBApplicationInterface::set_instance(application);
    // The message holds the requester and the requester the message; clearing `last` lets both be
    // freed.
    requester->last = nullptr;
}

// The window's size, and with it the zoom, may come only after a canvas's first frame: the
// frame after it shows the buttons at their places and in looks of the new zoom.
TEST_F(GpuSnapshotTest, AZoomThatComesAfterTheFirstFrameRedrawsTheButtonsAtIt) {
    auto c = make<QKACanvasView>(
        "<qkacanvasview width='200' height='48'><qkabutton x='20' y='6' width='60' height='30' title='Go'/>"
        "</qkacanvasview>");
    ASSERT_TRUE(c && !c->get_contentView()->get_subviews().empty());
    auto b = std::dynamic_pointer_cast<QKAButton>(c->get_contentView()->get_subviews().front());
    ASSERT_TRUE(b && b->buttonObject());
    // Reads the clip anew at each call, because the look may be redrawn between the two zooms.
    const auto lookWidth = [&] {
        return b->buttonObject()->get_themeData().get("clip").asObject<aeris::DisplayObject>()->width();
    };
    // The first round draws the canvas at zoom 1, and the second changes the zoom under a canvas
    // that is already running.
    for (double z : {1.0, 1.6}) {
        zoom = z;
        loop->advance(30);
        SCOPED_TRACE(z);
        ASSERT_TRUE(c->initialized()) << "no frame drawn";
        ASSERT_TRUE(b->get_theme());
        // The texture grows with the zoom, so that it is not a stretched picture: a clip 60 wide
        // needs floor(60 * 1.6 + 0.5) = 96 texels.
        EXPECT_EQ(b->get_theme()->get_texture()->get_bitmapDataWidth(), std::floor(lookWidth() * z + 0.5));
        // Places are scaled but not rounded: at zoom 1.6 the button stands at x = 32 and y = 9.6.
        EXPECT_DOUBLE_EQ(b->get_displayObject3D()->get_x(), 20 * z);
        EXPECT_DOUBLE_EQ(b->get_displayObject3D()->get_y(), 6 * z);
        EXPECT_EQ(c->get_canvas()->get_renderHelper().get_zoomFactor(), z) << "clipping nodes at another zoom";
    }
}

}  // namespace
}  // namespace ui::test
