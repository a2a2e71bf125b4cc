/*
 * Checks how a tool manager built from XML chooses, switches, releases and restores its tools, and
 * how the plain base tool treats points, settings and touches. Recording tools log their hooks in
 * call order, and recording overlays log what the tools do to them, so the tests compare whole
 * sequences and not just end states. The fixture registers the classes the XML elements need and
 * installs an overlay factory before a test builds its manager. Each test then calls setupTools
 * before it looks at the tools.
 */
#include <gtest/gtest.h>

#include "editor/tool/QKTool.h"
#include "editor/tool/QKToolManager.h"
#include "editor/tool/ToolWorld.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/view/NEBTouchRecord.h"

namespace editor::tool::test {

using aeris::Point;
using aeris::Rectangle;

// A tool that records its hooks and keeps one setting.
class RecordingTool : public QKTool {
public:
    void activate(bool on) override {
        // The base hook still runs here, unlike in the overrides below, which replace theirs; the
        // overlay checks depend on it.
        QKTool::activate(on);
        calls.push_back(on ? "activate" : "deactivate");
    }
    void select() override { calls.push_back("select"); }
    void setupSettings() override { calls.push_back("setupSettings"); }
    void modelStartsModal() override { calls.push_back("modal"); }
    void settingsFromXML(const aeris::XML& xml) override { level = xml.attribute("level"); }
    // Writes the same attribute that settingsFromXML reads; the restart test needs the two names
    // to match.
    void settingsToXML(aeris::XML& xml) override { xml.setAttribute("level", level); }
    std::vector<std::string> calls;
    std::string level = "1";
};

// An overlay that records what is done to it.
class RecordingOverlay : public QKSelectionDisplayHandler {
public:
    // With the default type the overlay counts as a checker and can be handed from tool to tool;
    // another type makes it foreign.
    explicit RecordingOverlay(std::string type = TYPE_CHECKER) : iType(std::move(type)) {}
    std::string get_type() const override { return iType; }
    void set_model(const std::shared_ptr<app::QKModel>&) override {}
    void set_tool(const std::shared_ptr<QKTool>& tool) override { owner = tool; }
    void release() override { released = true; }
    void show() override { shown = true; }
    void hide() override { shown = false; }
    // Weak, so an overlay never keeps its tool alive; lock() gives null once the tool is gone.
    std::weak_ptr<QKTool> owner;
    bool released = false;
    bool shown = false;
    std::string iType;
};

class QKToolManagerTest : public ToolWorld {
protected:
    QKToolManagerTest() {
        // The static initialiser registers the classes once per process, though the fixture is
        // constructed anew for each test. Consolidation comes after both registrations.
        static const bool defined = [] {
            neb::NEBClasses::registerClass("qktool", neb::NEBClass::define<QKTool, neb::NEBMessageHandler>("editor::QKTool"));
            neb::NEBClasses::registerClass("testTool", neb::NEBClass::define<RecordingTool, QKTool>("editor::test::RecordingTool"));
            neb::NEBClasses::consolidateClasses();
            return true;
        }();
        (void)defined;
        QKTool::setCheckerHandlerFactory([this] {
            auto overlay = neb::NEBObject::create<RecordingOverlay>();
            // This second reference keeps an overlay readable after its tool has let go of it, and
            // the vector's size counts how many were made.
            overlays.push_back(overlay);
            return overlay;
        });
        makeDocument(32, 24);
    }
    // The factory is static and captures this fixture, so it must be cleared before the fixture is
    // gone.
    ~QKToolManagerTest() override { QKTool::setCheckerHandlerFactory(nullptr); }

    // Four elements with three distinct ids: the last two share paintTool and differ in toolIdent.
    static constexpr const char* kThreeTools =
        "<testTool id='cropTool' toolIdent='crop'/><testTool id='blurTool' toolIdent='blur'/>"
        "<testTool id='paintTool' toolIdent='paint' trackingname='paint'/><testTool id='paintTool' toolIdent='second'/>";

    RecordingTool& tool(const std::shared_ptr<QKToolManager>& manager, const std::string& id) {
        // The cast is unchecked: the id must name an existing testTool element, not a plain
        // qktool.
        return static_cast<RecordingTool&>(*manager->getToolForID(id));
    }

    std::vector<std::shared_ptr<RecordingOverlay>> overlays;
};

TEST_F(QKToolManagerTest, FreshPreferencesBringUpPaintToolAndRememberIt) {
    auto manager = makeManager(kThreeTools);
    manager->setupTools(model);
    ASSERT_EQ(manager->get_toolList().size(), 4u);
    EXPECT_EQ(picker->ids, (std::vector<std::string>{"cropTool", "blurTool", "paintTool", "paintTool"}));
    // The first of two tools with the same id.
    EXPECT_EQ(manager->get_currentTool(), manager->get_toolList()[2]);
    EXPECT_EQ(picker->selected, manager->get_toolList()[2]);
    // The default choice is stored too, although nothing was picked.
    EXPECT_EQ(savedPrefs().get("currentToolID").asString(), "paintTool");
}

TEST_F(QKToolManagerTest, UnknownStoredIdGivesTheFirstTool) {
    mainPrefs().set("currentToolID", "noSuchTool");
    auto manager = makeManager(kThreeTools);
    manager->setupTools(model);
    EXPECT_EQ(manager->get_currentTool()->get_id(), "cropTool");
    // cropTool is both the first tool and the current one here, so the check below holds whether
    // an unknown id is ignored or leads to the first tool.
    manager->setCurrentTool("nothing");
    EXPECT_EQ(manager->get_currentTool()->get_id(), "cropTool");
}

TEST_F(QKToolManagerTest, PickingSwitchesOnceAndRepickOnlySelects) {
    auto manager = makeManager(kThreeTools);
    manager->setupTools(model);
    auto& paint = tool(manager, "paintTool");
    auto& blur = tool(manager, "blurTool");
    // Settings are set up before activation, and bringing up the start tool does not call select;
    // that follows a pick.
    EXPECT_EQ(paint.calls, (std::vector<std::string>{"setupSettings", "activate"}));
    ASSERT_EQ(overlays.size(), 1u);
    EXPECT_TRUE(overlays[0]->shown);

    EXPECT_TRUE(picker->pick(manager, "blurTool"));
    EXPECT_EQ(manager->get_currentTool()->get_id(), "blurTool");
    EXPECT_EQ(paint.calls.back(), "deactivate");
    EXPECT_EQ(blur.calls, (std::vector<std::string>{"setupSettings", "activate", "select"}));
    // The overlay was handed over, not made again.
    EXPECT_EQ(overlays.size(), 1u);
    EXPECT_EQ(paint.get_selectionDisplayHandler(), nullptr);
    EXPECT_EQ(blur.get_selectionDisplayHandler(), overlays[0]);
    EXPECT_EQ(overlays[0]->owner.lock().get(), &blur);
    // The blur element has no trackingname, and nothing follows the colon.
    EXPECT_EQ(services->pages.back(), "Set Tool: ");

    // The current tool again: no switch, no preference write, but select and analytics.
    mainPrefs().set("currentToolID", "marker");
    EXPECT_TRUE(picker->pick(manager, "blurTool"));
    EXPECT_EQ(blur.calls, (std::vector<std::string>{"setupSettings", "activate", "select", "select"}));
    // A write would have replaced the marker with blurTool.
    EXPECT_EQ(mainPrefs().get("currentToolID").asString(), "marker");
    EXPECT_EQ(services->pages.size(), 2u);

    EXPECT_TRUE(neb::NEBControlMessage::send(manager, "hideSettings", nullptr));
    EXPECT_FALSE(neb::NEBControlMessage::send(manager, "somethingElse", nullptr));
    manager->modelStartsModal();
    EXPECT_EQ(blur.calls.back(), "modal");
    manager->releaseTools();
    EXPECT_TRUE(overlays[0]->released);
}

TEST_F(QKToolManagerTest, AForeignOverlayIsReleasedAndReplacedByAChecker) {
    auto manager = makeManager(kThreeTools);
    manager->setupTools(model);
    auto& crop = tool(manager, "cropTool");
    auto foreign = neb::NEBObject::create<RecordingOverlay>("outline");
    crop.setupSelectionDisplayHandler(foreign);
    EXPECT_TRUE(foreign->released);
    // The first overlay was made for paintTool during setup, so the checker replacing the foreign
    // one is the second.
    ASSERT_EQ(overlays.size(), 2u);
    EXPECT_EQ(crop.get_selectionDisplayHandler(), overlays[1]);
    EXPECT_EQ(overlays[1]->owner.lock().get(), &crop);
}

TEST_F(QKToolManagerTest, ChoiceAndSettingsSurviveARestart) {
    {
        auto manager = makeManager(kThreeTools);
        manager->setupTools(model);
        picker->pick(manager, "cropTool");
        auto& crop = tool(manager, "cropTool");
        crop.level = "7";
        // Changing level alone stores nothing; this call writes the settings out.
        crop.settingsChanged();
    }
    restart();
    auto manager = makeManager(kThreeTools);
    manager->setupTools(model);
    EXPECT_EQ(manager->get_currentTool()->get_id(), "cropTool");
    EXPECT_EQ(tool(manager, "cropTool").level, "7");
    // Still the default, so one tool's stored settings do not leak into another's.
    EXPECT_EQ(tool(manager, "blurTool").level, "1");
}

TEST_F(QKToolManagerTest, ToolBaseBasics) {
    auto manager = makeManager("<qktool id='plain' toolIdent='plain' name='Plain' iconID='icon' category='draw'/><qktool id='quiet'/>");
    manager->setupTools(model);
    auto plain = manager->getToolForID("plain");
    EXPECT_EQ(plain->get_iconID(), "icon");
    EXPECT_EQ(plain->get_category(), "draw");
    EXPECT_EQ(plain->get_model(), model);
    // The rectangle grows outwards to whole pixels: the left edge 0.5 goes down to 0, the right
    // edge 0.5 + 10.2 = 10.7 up to 11.
    EXPECT_EQ(plain->getBitmapRect(Rectangle(0.5, 0.5, 10.2, 10.2)), Rectangle(0, 0, 11, 11));
    // Rounds down, not towards zero: -0.5 becomes -1, and 3.9 becomes 3.
    EXPECT_EQ(plain->getBitmapPoint(Point(-0.5, 3.9)), Point(-1, 3));
    // The document is 32 wide, so the last valid x is 31.
    EXPECT_FALSE(plain->bitmapPointOnBitmap(Point(32, 0)));
    EXPECT_TRUE(plain->bitmapPointOnBitmap(Point(0, 0)));
    EXPECT_TRUE(plain->needsVisibleLayer());

    // No stored entry: nothing read, only an empty settings object appears.
    plain->readSettings();
    EXPECT_TRUE(mainPrefs().get("toolsSettings").isMap());
    EXPECT_EQ(mainPrefs().get("toolsSettings").size(), 0u);
    // An empty ident never writes.
    manager->getToolForID("quiet")->settingsChanged();
    EXPECT_EQ(savedPrefs().get("toolsSettings").size(), 0u);

    // The shared colours.
    EXPECT_EQ(QKTool::get_globalColor(), 0x197BCEu);
    EXPECT_EQ(QKTool::get_globalTextColor(), 0u);
    QKTool::set_globalColor(0xFF0000);
    EXPECT_EQ(QKTool::get_globalColor(), 0xFF0000u);
    // The setter stores the colour as well as changing the shared value.
    EXPECT_EQ(savedPrefs().get("globalColor").asInt(), 0xFF0000);
}

TEST_F(QKToolManagerTest, TouchHandOverAndThePlainToolsRedSquares) {
    auto manager = makeManager("<qktool id='plain'/>");
    auto view = neb::NEBObject::create<app::QKEditorView>();
    // The 32 × 24 document plus the 20 × 150 kept for the bars.
    view->sizeTo(52, 174);
    view->set_model(model);
    for (int i = 0; i < 3; ++i) view->layerInserted(model->layerList()[std::size_t(i)], i);
    view->setupView(52, 174);  // 100 %: the fit leaves 20 × 150 for the bars
    manager->set_editorView(view);
    manager->setupTools(model);
    auto plain = manager->getToolForID("plain");
    ASSERT_EQ(view->get_currentTool(), plain);
    EXPECT_EQ(plain->getCursorForPoint(*view, Point()), app::QKEditorView::CURSOR_NAME_CROSS);

    auto record = [&](int count, const Point& bitmap) {
        aeris::Value r = aeris::Value::map();
        // Touch records carry view coordinates, so the document point is converted first. All
        // three points are equal, which makes a touch without movement.
        aeris::Value p = neb::NEBTouchRecord::makePoint(view->bitmapToViewPoint(bitmap));
        r.set("count", count);
        r.set("startPoint", p);
        r.set("currentPoint", p);
        r.set("previousPoint", p);
        return r;
    };
    auto layer = model->layerManager()->currentLayer()->bitmapData();
    // A second finger's record reaches no point hook, but the pen flags are still copied.
    plain->set_penEraser(true);
    plain->currentTouchTracking(*view, record(1, Point(4, 4)), nullptr);
    // The record has no pen flags, so copying them turns the eraser flag off.
    EXPECT_FALSE(plain->get_penEraser());
    EXPECT_EQ(layer->getPixel32(6, 6), 0u);
    plain->currentTouchTracking(*view, record(0, Point(4.5, 4.5)), nullptr);
    EXPECT_EQ(layer->getPixel32(6, 6), 0xFFFF0000u);
    EXPECT_EQ(layer->getPixel32(19, 19), 0xFFFF0000u);
    // Red at 19 and nothing at 21 puts the square's last pixel on the diagonal at 19 or 20.
    EXPECT_EQ(layer->getPixel32(21, 21), 0u);
}

}  // namespace editor::tool::test
