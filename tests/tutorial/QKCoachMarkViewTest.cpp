// Coach marks and tip placement in the application: the placement formulas, the id map's
// resolution, every shipped set shown with its caller's flags, the record of shown ids
// (once, forced, reset, kept across a restart), modal and pass-through marks, and what a
// missing set, picture or target does.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <functional>
#include "aeris/artwork/MovieClip.h"
#include "aeris/core/XMLList.h"
#include "aeris/text/TextField.h"
#include "app/ShellTestSupport.h"
#include "cmf/QKCMFSymbols.h"
#include "editor/app/QKModel.h"
#include "editor/processor/QKImageProcessorManager.h"
#include "editor/tool/QKScribbleSelectionTool.h"
#include "gallery/QKGalleryTracking.h"
#include "neb/controls/NEBButton.h"
#include "neb/resource/NEBPrefs.h"
#include "neb/resource/NEBXMLResource.h"
#include "tutorial/QKCoachMarkView.h"
#include "tutorial/QKTutorial.h"
#include "tutorial/QKTutorialHost.h"
#include "ui/QKMediaHostInterfaces.h"
#include "ui/QKWorkspace.h"

namespace app::test {
namespace {

using tutorial::QKCoachMarkBox;
using tutorial::QKCoachMarkView;
using tutorial::QKTipPosition;
using tutorial::QKTutorial;

aeris::XML readResource(const std::string& file) {
    std::ifstream in(lumora::test::sourceDir() / "resource" / "ui" / file);
    std::stringstream text;
    text << in.rdbuf();
    return aeris::XML::parse(text.str());
}

// ---- the formulas, without the application ----------------------------------------

TEST(CoachMarkLayoutTest, TheBoxFitsTextAndPicture) {
    struct Case {
        const char* name;
        double tw, th, pw, ph;
        double K, L;
        aeris::Point text, picture;
        double textWidth;  // NaN: the field keeps its 300
    };
    const double kept = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"one line, no picture", 100, 18, 0, 0, 130, 48, {15, 15}, {0, 0}, kept},
        {"picture of 200 x 100", 100, 18, 200, 100, 230, 158, {65, 125}, {15, 15}, kept},
        {"text past 300 widens the field", 400, 36, 0, 0, 430, 66, {15, 15}, {0, 0}, 401},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QKCoachMarkBox box = QKCoachMarkView::measureBox(c.tw, c.th, c.pw, c.ph);
        EXPECT_EQ(box.width, c.K);
        EXPECT_EQ(box.height, c.L);
        EXPECT_EQ(box.text.x, c.text.x);
        EXPECT_EQ(box.text.y, c.text.y);
        if (c.ph > 0) {
            EXPECT_EQ(box.picture.x, c.picture.x);
            EXPECT_EQ(box.picture.y, c.picture.y);
        }
        EXPECT_EQ(box.textWidth.has_value(), !std::isnan(c.textWidth));
        if (box.textWidth) EXPECT_EQ(*box.textWidth, c.textWidth);
    }
}

TEST(CoachMarkLayoutTest, TheArrowAndBoxGoByTheSideTheTargetIsOn) {
    const QKCoachMarkBox box = QKCoachMarkView::measureBox(100, 18, 0, 0);  // 130 x 48
    struct Case {
        const char* name;
        int code;
        aeris::Point P, V;
        int frame;
        int shown;  // 1 shown, 0 hidden, -1 left as the artwork has it
        aeris::Point arrow, at;
    };
    const Case cases[] = {
        {"N: below its target", QKTutorial::POS_OCTANT_TO_N, {512, 100}, {0, 0}, 3, 1, {497, 105}, {447, 120}},
        {"E: clipped back onto the arrow",
         QKTutorial::POS_OCTANT_TO_E,
         {600, 300},
         {0, 0},
         1,
         1,
         {605, 285},
         {597, 276}},
        {"E at the right edge: inside the content view",
         QKTutorial::POS_OCTANT_TO_E,
         {950, 300},
         {0, 0},
         1,
         1,
         {955, 285},
         {884, 276}},
        {"W near the left edge: at 10", QKTutorial::POS_OCTANT_TO_W, {100, 300}, {0, 0}, 2, 1, {80, 285}, {10, 276}},
        {"W with room: the box ends past the arrow",
         QKTutorial::POS_OCTANT_TO_W,
         {600, 300},
         {0, 0},
         2,
         1,
         {580, 285},
         {457, 276}},
        {"NW: the arrow under the target's middle",
         QKTutorial::POS_OCTANT_TO_NW,
         {10, 50},
         {100, 40},
         3,
         1,
         {45, 55},
         {10, 70}},
        // Room enough: the box stays by its arrow (it used to jump to the right edge, 49 px
        // off the arrow's far side).
        {"SE: above, beside its arrow",
         QKTutorial::POS_OCTANT_TO_SE,
         {900, 700},
         {100, 40},
         4,
         1,
         {835, 680},
         {755, 632}},
        {"NE: below, ending at its target's right",
         QKTutorial::POS_OCTANT_TO_NE,
         {600, 50},
         {100, 40},
         3,
         1,
         {535, 55},
         {470, 70}},
        {"NE at the right edge: inside the content view",
         QKTutorial::POS_OCTANT_TO_NE,
         {1020, 50},
         {40, 40},
         3,
         1,
         {985, 55},
         {884, 70}},
        {"S: above its target", QKTutorial::POS_OCTANT_TO_S, {512, 700}, {0, 0}, 4, 1, {497, 680}, {447, 632}},
        {"centred: no arrow", QKTutorial::POS_CENTER, {512, 384}, {0, 0}, 1, 0, {512, 384}, {447, 360}},
        {"an error: centred too", QKTutorial::POS_ERROR, {512, 384}, {0, 0}, 1, 0, {512, 384}, {447, 360}},
        {"NONE: at the origin", QKTutorial::POS_OCTANT_TO_NONE, {512, 384}, {0, 0}, 1, -1, {0, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto place = QKCoachMarkView::placeBubble(c.code, c.P, c.V, box, 0, 1024);
        EXPECT_EQ(place.arrowFrame, c.frame);
        EXPECT_EQ(place.arrowVisible.has_value(), c.shown >= 0);
        if (place.arrowVisible) EXPECT_EQ(*place.arrowVisible, c.shown == 1);
        EXPECT_EQ(place.arrow.x, c.arrow.x);
        EXPECT_EQ(place.arrow.y, c.arrow.y);
        EXPECT_EQ(place.box.x, c.at.x);
        EXPECT_EQ(place.box.y, c.at.y);
    }
}

// The bubbles of one set never cover each other (boxes 15 px apart, so their 5 px frames
// do not touch) and stay 10 px inside the screen (640 x 480 here): a later one moves to
// the nearest free place that leaves its target seen, along its arrow's side first.
TEST(CoachMarkLayoutTest, TheBubblesOfASetKeepApartAndOnScreen) {
    using tutorial::QKCoachMarkPlacement;
    struct Bubble {
        int frame;
        aeris::Point arrow, box;
        double w, h;
    };
    struct Case {
        const char* name;
        std::vector<Bubble> set;
        std::vector<aeris::Point> at;
        bool fits;
    };
    const std::vector<Case> cases = {
        {"apart already: kept",
         {{1, {105, 85}, {120, 61}, 130, 48}, {4, {400, 400}, {335, 337}, 130, 48}},
         {{120, 61}, {335, 337}},
         true},
        {"a side arrow: below the earlier one, still on its arrow",
         {{1, {105, 85}, {120, 61}, 130, 48}, {1, {105, 140}, {120, 116}, 130, 48}},
         {{120, 61}, {120, 124}},
         true},
        {"an upper arrow: beside the earlier one, still on its arrow",
         {{3, {200, 60}, {135, 75}, 130, 48}, {3, {290, 60}, {225, 75}, 130, 48}},
         {{135, 75}, {280, 75}},
         true},
        {"past the bottom right: back on screen", {{1, {585, 480}, {600, 470}, 130, 48}}, {{500, 422}}, true},
        {"three on one spot",
         {{1, {40, 200}, {55, 176}, 200, 48}, {1, {40, 200}, {55, 176}, 200, 48}, {1, {40, 200}, {55, 176}, 200, 48}},
         {},
         true},
        {"below the earlier one, beside its own target",
         {{4, {35, 405}, {10, 275}, 575, 130}, {4, {585, 405}, {165, 357}, 470, 48}},
         {{10, 275}, {124, 420}},
         true},
        {"no room for the second: on screen all the same",
         {{1, {0, 0}, {5, 5}, 500, 400}, {1, {0, 0}, {100, 100}, 500, 400}},
         {{10, 10}, {100, 70}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<QKCoachMarkPlacement> places;
        std::vector<QKCoachMarkBox> boxes;
        for (const Bubble& b : c.set) {
            QKCoachMarkPlacement place;
            place.arrowFrame = b.frame;
            place.arrowVisible = true;
            place.arrow = b.arrow;
            place.box = b.box;
            places.push_back(place);
            QKCoachMarkBox box;
            box.width = b.w;
            box.height = b.h;
            boxes.push_back(box);
        }
        QKCoachMarkView::keepApart(places, boxes, 640, 480);
        for (std::size_t i = 0; i < c.at.size(); ++i) {
            EXPECT_EQ(places[i].box.x, c.at[i].x) << i;
            EXPECT_EQ(places[i].box.y, c.at[i].y) << i;
        }
        for (std::size_t i = 0; i < places.size(); ++i) {
            const auto& p = places[i].box;
            EXPECT_GE(p.x, 10) << i;
            EXPECT_GE(p.y, 10) << i;
            EXPECT_LE(p.x + boxes[i].width, 630) << i;
            EXPECT_LE(p.y + boxes[i].height, 470) << i;
            for (std::size_t j = 0; j < i && c.fits; ++j) {
                const auto& q = places[j].box;
                const bool apart = p.x >= q.x + boxes[j].width || q.x >= p.x + boxes[i].width ||
                                   p.y >= q.y + boxes[j].height || q.y >= p.y + boxes[i].height;
                EXPECT_TRUE(apart) << i << " over " << j;
            }
        }
    }
}

TEST(TipPlacementTest, TheOctantIsTheThirdTheTargetsCentreFallsIn) {
    struct Case {
        const char* name;
        aeris::Point at, size;
        int code;
        aeris::Point moved;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"top left", {10, 10}, {100, 40}, QKTutorial::POS_OCTANT_TO_NW, {10, 50}},
        {"bottom middle", {462, 700}, {100, 40}, QKTutorial::POS_OCTANT_TO_S, {512, 700}},
        {"centre x at W/3: left",
         {1024.0 / 3 - 50, 364},
         {100, 40},
         QKTutorial::POS_OCTANT_TO_W,
         {1024.0 / 3 + 50, 384}},
        {"centre x at 2W/3: right",
         {2048.0 / 3 - 50, 364},
         {100, 40},
         QKTutorial::POS_OCTANT_TO_E,
         {2048.0 / 3 - 50, 384}},
        {"middle", {462, 364}, {100, 40}, QKTutorial::POS_OCTANT_TO_CENTER, {462, 364}},
        {"top right", {900, 10}, {100, 40}, QKTutorial::POS_OCTANT_TO_NE, {1000, 50}},
        {"bottom left", {10, 700}, {100, 40}, QKTutorial::POS_OCTANT_TO_SW, {10, 700}},
        {"no size known", {nan, 10}, {100, 40}, QKTutorial::POS_OCTANT_TO_NONE, {nan, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QKTipPosition record;
        record.position = c.at;
        EXPECT_EQ(QKTutorial::getOctant(record, 1024, 768, c.size), c.code);
        EXPECT_EQ(record.octant, c.code);
        ASSERT_TRUE(record.viewSize);
        EXPECT_EQ(record.viewSize->x, c.size.x);
        if (std::isnan(c.moved.x)) {
            EXPECT_TRUE(std::isnan(record.position.x));
        } else {
            EXPECT_DOUBLE_EQ(record.position.x, c.moved.x);
        }
        EXPECT_DOUBLE_EQ(record.position.y, c.moved.y);
    }
}

// ---- in the application -------------------------------------------------------------

class CoachMarkWorld : public ShellWorld {
protected:
    explicit CoachMarkWorld(const std::string& idMap = "") {
        cmf::QKCMFSymbols::define();
        // The first resource that holds an id keeps it: a test's own id map comes first.
        if (!idMap.empty())
            neb::NEBResource::loadResource(aeris::XML::parse("<resource><xmlResource id='tutorialidmap'><map>" + idMap +
                                                             "</map></xmlResource></resource>"));
        neb::NEBResource::loadResource(readResource("artwork-media.xml"));
        neb::NEBResource::loadResource(readResource("tutorials.xml"));
        QKCoachMarkView::setupCoachMarks();
    }
    ~CoachMarkWorld() override {
        QKCoachMarkView::closeCoachMarks(true);
        settle();
    }

    std::shared_ptr<QKCoachMarkView> shown() { return QKCoachMarkView::currentView(); }
    // The bubble clips the view holds, in order.
    std::vector<std::shared_ptr<aeris::MovieClip>> bubbles(const std::shared_ptr<QKCoachMarkView>& view) {
        std::vector<std::shared_ptr<aeris::MovieClip>> out;
        auto container = view->get_drawContainer();
        for (int i = 0; i < container->numChildren(); ++i)
            if (auto clip = std::dynamic_pointer_cast<aeris::MovieClip>(container->getChildAt(i))) out.push_back(clip);
        return out;
    }
    static std::string text(const std::shared_ptr<aeris::MovieClip>& bubble) {
        return std::dynamic_pointer_cast<aeris::TextField>(bubble->getChildByName("text"))->text();
    }
    // Shows, lets the fade-in end and closes at once (forced), to the end of the fade-out.
    void closeAll() {
        QKCoachMarkView::closeCoachMarks(true);
        settle();
    }
};

// Every set the application asks for, with the flags of its caller: the view shows the
// set's bubbles one at a time, draws the dark background only when asked, and a modal
// mark holds the workspace's pointer.
TEST_F(CoachMarkWorld, EveryShippedSetShowsWithItsCallersFlags) {
    struct Case {
        const char* id;
        bool modal, dark, forced;
    };
    const Case cases[] = {
        {"coachMarksModel", true, true, false},
        {"coachMarksFillNotVisibleError", true, false, true},
        {"coachMarksHiddenLayerError", true, false, true},
        {"coachMarksInvisibleSelectionError", true, false, true},
        {"coachMarksMoveFile", false, false, true},
        {"coachMarksMoveFileSameFolder", false, false, true},
        {"coachMarksGalleryEmptyFolder", false, false, true},
        {"coachMarksGallery", false, false, false},
        {"coachMarksUploadToCloud", false, false, false},
        {"coachMarksAddImage", false, false, false},
        {"coachMarksAddImageFromEditor", false, false, false},
        {"coachMarksAddTextIOS", false, false, false},
        {"coachMarksAddTextDroid", false, false, false},
        {"coachMarksScribbleSelectToolKeep", false, false, false},
        {"coachMarksScribbleSelectToolRemove", false, false, false},
        {"coachMarksScribbleSelectToolRefine", false, false, false},
        {"coachMarksStraightenTool", false, false, false},
    };
    auto workspace = ui::QKWorkspace::instance();
    ASSERT_TRUE(workspace);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        QKCoachMarkView::showCoachMarks(c.id, c.modal, c.dark, c.forced);
        auto view = shown();
        ASSERT_TRUE(view);
        EXPECT_EQ(view->get_isModal(), c.modal);
        EXPECT_EQ(view->get_darkBackground(), c.dark);
        EXPECT_EQ(view->get_superview(), content);
        EXPECT_EQ(view->get_width(), W);
        ASSERT_EQ(bubbles(view).size(), 1u) << "one bubble at a time";
        EXPECT_EQ(workspace->get_modalView() == view, c.modal);
        EXPECT_EQ(view->get_mouseEnabled(), c.modal) << "a pass-through mark takes no touch";
        EXPECT_EQ(view->get_drawContainer()->graphics().empty(), !c.dark);
        // A full-screen fade is too large to animate: the mark is there at once.
        settle();
        EXPECT_EQ(view->get_displayObject()->alpha(), 1);
        EXPECT_EQ(QKCoachMarkView::record().get(c.id).asString(), c.id);
        // Each touch brings the set's next bubble alone, the end of the touch on a modal
        // mark or the press through a pass-through one; the touch after the last closes.
        const std::size_t count = neb::NEBXMLResource::getXML(c.id).elements().length();
        auto touch = [&] {
            if (c.modal)
                view->endMouseTracking({}, {}, {}, nullptr);
            else
                ui::QKWorkspace::pressStartsHook()();
        };
        std::vector<std::shared_ptr<aeris::MovieClip>> seen{bubbles(view).front()};
        for (std::size_t i = 1; i < count; ++i) {
            touch();
            ASSERT_EQ(shown(), view) << "bubble " << i;
            ASSERT_EQ(bubbles(view).size(), 1u) << "bubble " << i;
            EXPECT_EQ(std::count(seen.begin(), seen.end(), bubbles(view).front()), 0) << "bubble " << i << " is new";
            seen.push_back(bubbles(view).front());
        }
        touch();
        EXPECT_FALSE(shown()) << "closing after the last bubble";
        settle();
        EXPECT_FALSE(view->get_superview());
        EXPECT_FALSE(workspace->get_modalView());
    }
}

// Once, unless forced; again after a reset; and the record written with the preferences
// comes back after a restart.
TEST_F(CoachMarkWorld, AnIdShowsOnceUntilForcedOrResetAndTheRecordSurvivesARestart) {
    QKCoachMarkView::showCoachMarks("coachMarksGallery");
    ASSERT_TRUE(shown());
    closeAll();
    QKCoachMarkView::showCoachMarks("coachMarksGallery");
    EXPECT_FALSE(shown()) << "shown before";
    QKCoachMarkView::showCoachMarks("coachMarksGallery", false, false, true);
    ASSERT_TRUE(shown()) << "forced";
    closeAll();
    EXPECT_EQ(QKCoachMarkView::record().keys(), std::vector<std::string>{"coachMarksGallery"});

    // The store as the next start reads it.
    neb::NEBPrefs::resetForTesting();
    QKCoachMarkView::resetForTesting();
    QKCoachMarkView::setupCoachMarks();
    EXPECT_EQ(QKCoachMarkView::record().get("coachMarksGallery").asString(), "coachMarksGallery");
    const aeris::XML markup = neb::NEBPrefs::objectToMarkup(neb::NEBPrefs::prefs(), "mainPrefs");
    aeris::XML record;
    for (const aeris::XML& obj : markup.elements("obj"))
        if (obj.attribute("name") == "coachMarks") record = obj;
    ASSERT_FALSE(record.isNull()) << markup.toXMLString();
    ASSERT_EQ(record.elements().length(), 1u);
    EXPECT_EQ(record.elements()[0].localName(), "str");
    EXPECT_EQ(record.elements()[0].attribute("name"), "coachMarksGallery");
    EXPECT_EQ(record.elements()[0].attribute("value"), "coachMarksGallery");
    QKCoachMarkView::showCoachMarks("coachMarksGallery");
    EXPECT_FALSE(shown()) << "remembered across the restart";

    QKCoachMarkView::resetCoachMarks();
    QKCoachMarkView::showCoachMarks("coachMarksGallery");
    EXPECT_TRUE(shown()) << "after the reset";
}

// A modal mark survives every close that is not forced and takes the press; a
// pass-through one steps on, and closes after its last bubble, at presses anywhere and
// lets them go on.
TEST_F(CoachMarkWorld, AModalMarkTakesThePressAPassThroughOneClosesAndPassesIt) {
    auto workspace = ui::QKWorkspace::instance();
    QKCoachMarkView::showCoachMarks("coachMarksHiddenLayerError", true, false, true);
    auto modal = shown();
    ASSERT_TRUE(modal);
    settle();
    EXPECT_TRUE(QKCoachMarkView::isModal());
    ui::QKWorkspace::pressStartsHook()();  // a press on the workspace
    QKCoachMarkView::closeCoachMarks(false);
    EXPECT_EQ(shown(), modal) << "not forced: still up";
    EXPECT_EQ(workspace->get_modalView(), modal) << "the press goes to the mark";
    // The touch ends on the mark: it closes, twice released, deleted once.
    modal->endMouseTracking({}, {}, {}, nullptr);
    EXPECT_FALSE(QKCoachMarkView::isModal()) << "not modal while fading out";
    modal->endMouseTracking({}, {}, {}, nullptr);
    settle();
    EXPECT_FALSE(modal->get_superview());
    EXPECT_FALSE(workspace->get_modalView());

    QKCoachMarkView::showCoachMarks("coachMarksGallery");
    auto passing = shown();
    ASSERT_TRUE(passing);
    EXPECT_FALSE(passing->get_acceptsMouse());
    EXPECT_FALSE(workspace->get_modalView());
    // Its two bubbles: the first press brings the second, the next closes.
    ui::QKWorkspace::pressStartsHook()();
    EXPECT_EQ(shown(), passing) << "the set's second bubble";
    ui::QKWorkspace::pressStartsHook()();
    EXPECT_FALSE(shown()) << "closing at the press";
    settle();
    EXPECT_FALSE(passing->get_superview());
}

// The places of other modules that ask for coach marks reach them with their flags.
TEST_F(CoachMarkWorld, TheOtherModulesRequestsReachTheCoachMarks) {
    // The class set-up installs them once per run; a test's class-state reset drops some.
    QKApplication::installCoachMarkHooks();
    auto model = neb::NEBObject::create<editor::app::QKModel>();
    QKApplication::watchModelCoachMarks(*model);
    struct Case {
        const char* id;
        std::function<void()> ask;
        bool modal;
        bool forced;
    };
    const Case cases[] = {
        {"coachMarksStraightenTool",
         [] { editor::processor::QKProcessorHost::instance()->showCoachMarks("coachMarksStraightenTool"); }, false,
         false},
        {"coachMarksAddImage", [] { ui::QKMediaHostServices::hooks().showCoachMarks("coachMarksAddImage"); }, false,
         false},
        {"coachMarksScribbleSelectToolKeep",
         [] { editor::tool::QKScribbleSelectionTool::hooks().showCoachMarks("coachMarksScribbleSelectToolKeep"); },
         false, false},
        {"coachMarksMoveFile", [] { gallery::QKGalleryTracking::showCoachMarks(false); }, false, true},
        {"coachMarksHiddenLayerError", [&] { model->onShowCoachMark("coachMarksHiddenLayerError"); }, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        for (int time = 0; time < 2; ++time) {
            c.ask();
            auto view = shown();
            EXPECT_EQ(view != nullptr, time == 0 || c.forced) << "shown again only when forced";
            if (!view) continue;
            EXPECT_EQ(view->get_isModal(), c.modal);
            closeAll();
        }
    }
}

TEST_F(CoachMarkWorld, WhileOneIsUpAnotherIsNeitherShownNorRecorded) {
    QKCoachMarkView::showCoachMarks("coachMarksGallery");
    auto first = shown();
    QKCoachMarkView::showCoachMarks("coachMarksAddImage", false, false, true);
    EXPECT_EQ(shown(), first);
    EXPECT_FALSE(QKCoachMarkView::record().has("coachMarksAddImage"));
}

// A dialog opening takes the tip away: it lay beneath the dialog and the next press there
// ended it unseen.
TEST_F(CoachMarkWorld, ADialogOpeningTakesTheTipAway) {
    QKApplication::installCoachMarkHooks();
    ASSERT_TRUE(ui::QKWorkspace::dialogOpensHook());
    for (bool modal : {false, true}) {
        SCOPED_TRACE(modal ? "a modal tip" : "a tip that lets presses through");
        QKCoachMarkView::showCoachMarks(modal ? "coachMarksHiddenLayerError" : "coachMarksGallery", modal, false, true);
        ASSERT_TRUE(shown());
        ui::QKWorkspace::dialogOpensHook()();
        settle();
        EXPECT_FALSE(shown()) << "a tip stays up with the dialog";
        EXPECT_FALSE(ui::QKWorkspace::instance()->get_modalView()) << "the tip still takes the presses";
    }
}

// ---- what the id map resolves to, and the faults that are mended ---------------------

class TipPlacementWorld : public CoachMarkWorld {
protected:
    TipPlacementWorld()
        : CoachMarkWorld(
              "<e type='position' objectid='right' nameid='atRight'/>"
              "<e type='position' objectid='middle' nameid='nowhere'/>"
              "<e type='view' objectid='probe' nameid='probe'/>"
              "<e type='view' objectid='absent' nameid='absentView'/>"
              "<e type='list' objectid='someList' index='2' nameid='listRow'/>"
              "<e type='tool' objectid='brush' nameid='brushTool'/>"
              "<e type='layer' objectid='' nameid='layerRow'/>"
              "<e type='odd' objectid='probe' nameid='oddType'/>"
              "<e type='view' objectid='absent' nameid='twice'/>"
              "<e type='position' objectid='left' nameid='twice'/>") {
        probe = neb::NEBObject::createWithXML<neb::NEBView>(aeris::XML::parse("<view id='probe'/>"));
        probe->moveTo(10, 10);
        probe->sizeTo(100, 40);
        content->addSubview(probe);
    }
    std::shared_ptr<neb::NEBView> probe;
};

TEST_F(TipPlacementWorld, NamesResolveToPointsOfTheContentView) {
    struct Case {
        const char* name;
        int type;
        aeris::Point at;
        const char* tipType;  // "" none
    };
    const Case cases[] = {
        {"None", QKTutorial::POS_CENTER, {512, 384}, ""},
        {"notInTheMap", QKTutorial::POS_ERROR, {512, 384}, ""},
        {"atRight", QKTutorial::POS_RIGHT, {768, 384}, "position"},
        {"nowhere", QKTutorial::POS_OCTANT_TO_W, {0, 0}, "position"},
        {"probe", QKTutorial::POS_OCTANT_TO_NW, {10, 50}, "view"},
        {"absentView", QKTutorial::POS_ERROR, {512, 384}, "view"},
        {"listRow", QKTutorial::POS_ERROR, {512, 384}, "list"},
        {"brushTool", QKTutorial::POS_ERROR, {512, 384}, ""},
        {"layerRow", QKTutorial::POS_ERROR, {512, 384}, ""},
        {"oddType", QKTutorial::POS_OCTANT_TO_W, {512, 384}, ""},
        {"twice", QKTutorial::POS_LEFT, {256, 384}, "position"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QKTipPosition record = QKTutorial::getPositionForName(c.name);
        EXPECT_EQ(record.type, c.type);
        EXPECT_EQ(record.position.x, c.at.x);
        EXPECT_EQ(record.position.y, c.at.y);
        EXPECT_EQ(record.tipType.value_or(""), c.tipType);
    }
    EXPECT_EQ(QKTutorial::getPositionForName("listRow").idx, 2) << "the index is kept though the list is not open";
    EXPECT_EQ(QKTutorial::getPositionForName("probe").viewSize->x, 100);
    EXPECT_EQ(QKTutorial::idMap().size(), 10u) << "both entries of a name stay in the list";
}

// The layer row is where the host says the layers panel draws it, in the panel's view.
TEST_F(TipPlacementWorld, TheLayerRowIsTheHostsPointOfThePanelsView) {
    auto& hook = tutorial::QKTutorialHost::hooks().currentLayerRow;
    const auto installed = hook;
    hook = [this] { return std::pair<neb::NEBViewPtr, aeris::Point>{probe, {5, 7}}; };
    const QKTipPosition record = QKTutorial::getPositionForName("layerRow");
    hook = installed;
    EXPECT_EQ(record.type, QKTutorial::POS_OCTANT_TO_W);
    EXPECT_EQ(record.tipType.value_or(""), "layer");
    EXPECT_EQ(record.position.x, 15);
    EXPECT_EQ(record.position.y, 17);
}

// A bubble whose target does not resolve reads its own text, centred without an arrow.
TEST_F(TipPlacementWorld, AnUnresolvedTargetGivesACentredBubbleWithItsOwnText) {
    neb::NEBResource::loadResource(
        aeris::XML::parse("<resource><xmlResource id='coachMarksTest'><set>"
                          "<b text='$$$/Test/Lost=Look here' tipid='notInTheMap'/><b text='$$$/Test/Bare=No target'/>"
                          "<b text='$$$/Test/Pictured=With a missing picture' image='noSuchPicture' tipid='probe'/>"
                          "</set></xmlResource></resource>"));
    QKCoachMarkView::showCoachMarks("coachMarksTest");
    auto view = shown();
    ASSERT_TRUE(view);
    // The set's bubbles one at a time, a press bringing the next.
    std::vector<std::shared_ptr<aeris::MovieClip>> clips;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(shown(), view) << i;
        ASSERT_EQ(bubbles(view).size(), 1u) << i;
        clips.push_back(bubbles(view).front());
        ui::QKWorkspace::pressStartsHook()();
    }
    EXPECT_FALSE(shown()) << "a missing picture leaves its bubble, the last";
    EXPECT_EQ(text(clips[0]), "Look here");
    EXPECT_EQ(text(clips[1]), "No target");
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(clips[i]->getChildByName("arrow")->visible());
        const auto core = clips[i]->getChildByName("core");
        // Centred on the content view: the box's middle at (512, 384), within a pixel.
        EXPECT_NEAR(clips[i]->x() + (core->width() - 10) / 2, 512, 1);
        EXPECT_NEAR(clips[i]->y() + (core->height() - 10) / 2, 384, 1);
    }
    EXPECT_TRUE(clips[2]->getChildByName("arrow")->visible());
}

// Bars shown after a tip is up (a chooser laying out its level after asking for its tip):
// once the screen is at rest the tip is laid out again off them, or, with no room beside
// them, goes. Before, it stayed where it was placed, over the bar it does not point at.
TEST_F(TipPlacementWorld, ATipLeavesTheBarsShownAfterIt) {
    neb::NEBResource::loadResource(aeris::XML::parse(
        "<resource><xmlResource id='coachMarksProbe'><set><b text='$$$/Test/Probe=Tap here' tipid='probe'/></set>"
        "</xmlResource></resource>"));
    struct Case {
        const char* what;
        int bars;  // 50 high, 10 apart, from just under the probe
        bool stays;
    };
    // On the stage, where what a tip covers is seen.
    stage->addChild(content->get_displayObject());
    for (const Case& c : {Case{"one bar", 1, true}, Case{"bars to the bottom", 12, false}}) {
        SCOPED_TRACE(c.what);
        QKCoachMarkView::showCoachMarks("coachMarksProbe", false, false, true);
        auto view = shown();
        ASSERT_TRUE(view);
        settle();
        const auto before = view->shownBubbleBounds();
        ASSERT_TRUE(before);
        std::vector<std::shared_ptr<neb::NEBButton>> bars;
        for (int i = 0; i < c.bars; ++i) {
            auto bar = neb::NEBObject::create<neb::NEBButton>();
            bar->moveTo(0, 55 + 60 * i);
            bar->sizeTo(W, 50);
            content->addSubview(bar);
            bars.push_back(bar);
        }
        ASSERT_TRUE(before->intersects(aeris::Rectangle(0, 55, W, 50))) << "the bubble was not over the first bar";
        for (int i = 0; i < 60; ++i) loop->advance(20);
        if (c.stays) {
            ASSERT_EQ(shown(), view) << "the tip went though it fits beside the bar";
            const auto after = view->shownBubbleBounds();
            ASSERT_TRUE(after);
            EXPECT_FALSE(after->intersects(aeris::Rectangle(0, 55, W, 50))) << "the tip lies over the bar";
        } else {
            EXPECT_FALSE(shown()) << "the tip stays over the bars";
        }
        closeAll();
        for (const auto& bar : bars) bar->removeFromSuperview();
    }
}

// A picker up over the stage (outside its display list, so no panel or dialog opens) takes
// the tip away at the next frame: it lay beneath the picker, and the next press there ended
// it unseen.
TEST_F(CoachMarkWorld, APickerUpTakesTheTipAway) {
    bool pickerUp = false;
    auto& overlay = tutorial::QKTutorialHost::hooks().overlayShown;
    const auto kept = overlay;
    overlay = [&pickerUp] { return pickerUp; };
    QKCoachMarkView::showCoachMarks("coachMarksGallery", false, false, true);
    settle();
    for (int i = 0; i < 5; ++i) loop->advance(20);
    EXPECT_TRUE(shown()) << "the tip went with no picker up";
    pickerUp = true;
    for (int i = 0; i < 5; ++i) loop->advance(20);
    settle();
    EXPECT_FALSE(shown()) << "the tip stays beneath the picker";
    overlay = kept;
}

// A set, or the module, that is missing shows nothing and records nothing; the next
// coach mark can show.
TEST_F(CoachMarkWorld, AMissingSetShowsAndRecordsNothing) {
    QKCoachMarkView::showCoachMarks("coachMarksNoSuchSet");
    EXPECT_FALSE(shown());
    EXPECT_FALSE(QKCoachMarkView::record().has("coachMarksNoSuchSet"));
    EXPECT_TRUE(std::none_of(content->get_subviews().begin(), content->get_subviews().end(),
                             [](const auto& v) { return std::dynamic_pointer_cast<QKCoachMarkView>(v) != nullptr; }));
    QKCoachMarkView::showCoachMarks("coachMarksGallery");
    EXPECT_TRUE(shown());
}

// The bubble's box follows the text's own measures.
TEST_F(CoachMarkWorld, TheBubbleIsSizedFromItsTextsMeasures) {
    QKCoachMarkView::showCoachMarks("coachMarksUploadToCloud");
    auto view = shown();
    ASSERT_TRUE(view);
    const auto clip = bubbles(view).at(0);
    auto field = std::dynamic_pointer_cast<aeris::TextField>(clip->getChildByName("text"));
    const double tw = std::ceil(field->textWidth() + 4);
    const auto line = field->getLineMetrics(0);
    const double th = std::ceil((line.ascent + line.descent + line.leading) * field->numLines());
    EXPECT_NEAR(clip->getChildByName("core")->width(), tw + 30 + 10, 1e-9);
    EXPECT_NEAR(clip->getChildByName("core")->height(), th + 30 + 10, 1e-9);
    EXPECT_EQ(field->x(), std::floor((tw + 30 - tw) / 2));
}

}  // namespace
}  // namespace app::test
