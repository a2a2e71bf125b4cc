#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/display/Sprite.h"
#include "editor/brush/BrushWorld.h"
#include "editor/tool/RecordingBar.h"
#include "neb/application/NEBModule.h"
#include "neb/resource/NEBModuleResource.h"
#include "neb/controls/NEBButton.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/view/NEBViewClasses.h"
#include "ui/QKBasePanelModule.h"
#include "ui/QKControlBarView.h"
#include "ui/QKUIClasses.h"
#include "ui/theme/QKTheme.h"
#include "ui/theme/QKThemeClasses.h"

namespace editor::brush::test {

using aeris::Point;
using aeris::Value;

// A check box without artwork.
class PlainCheck : public neb::NEBButton {
public:
    void initGraphics() override {}
    void refreshGraphics(const std::string& = REFRESH_ALL) override { ++refreshes; }
    int refreshes = 0;
};

// The shipped "toolManager" and "stylusSettings" resources.
class QKPaintToolTest : public BrushWorld {
protected:
    QKPaintToolTest() {
        static const bool defined = [] {
            neb::NEBViewClasses::define();
            ::ui::QKUIClasses::define();
            neb::NEBClasses::registerClass("testCheck",
                                           neb::NEBClass::define<PlainCheck, neb::NEBButton>("editor::test::PlainCheck"));
            neb::NEBClasses::registerClass("qktoolmanager", neb::NEBClass::find("editor::QKToolManager"));
            for (const char* name : {"Clone", "Healing", "Blur", "Smudge", "PixelDraw", "EffectPaint"}) {
                std::string id = "qk" + std::string(name) + "tool";
                for (auto& c : id) c = char(std::tolower(static_cast<unsigned char>(c)));
                neb::NEBClasses::registerClass(id, neb::NEBClass::find(std::string("editor::QK") + name + "Tool"));
            }
            // The shipped resource's selection tools, as the application's class table has them.
            for (const char* name : {"QKMarqueeSelectionTool", "QKLassoSelectionTool", "QKPolyLassoSelectionTool",
                                     "QKEasySelectionTool", "QKMagicWandTool", "QKBrushSelectionTool"}) {
                std::string id = name;
                for (char& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                neb::NEBClasses::registerClass(id, neb::NEBClass::find(std::string("editor::") + name));
            }
            neb::NEBClasses::consolidateClasses();
            return true;
        }();
        (void)defined;
        ::ui::QKThemeClasses::define();
        ::ui::QKTheme::resetPoolForTesting();
        theme = neb::NEBObject::create<::ui::QKTheme>();
        std::ifstream in(lumora::test::sourceDir() / "resource/ui/toolmanager.xml");
        std::stringstream text;
        text << in.rdbuf();
        neb::NEBResource::loadResource(aeris::XML::parse(text.str()));
        loop->advance(10);
    }

    ~QKPaintToolTest() override { ::ui::QKTheme::resetPoolForTesting(); }

    bool send(const neb::NEBObjectPtr& target, const std::string& selector, const Value& data,
              const neb::NEBObjectPtr& sender = nullptr) {
        auto message = neb::NEBControlMessage::createMessage(selector, sender, false);
        message->set_data(data);
        bool handled = target->takeMessage(message);
        neb::NEBControlMessage::releaseMessage(message);
        return handled;
    }

    std::shared_ptr<::ui::QKTheme> theme;
};

TEST_F(QKPaintToolTest, TheDocumentMakesItsToolsFromTheModuleResource) {
    makeDocument(64, 48);
    ASSERT_TRUE(neb::NEBModuleResource::getModuleResource("stylusSettings"));
    model->createToolManager();
    ASSERT_TRUE(model->toolManager());
    model->toolManager()->setupTools(model);
    auto manager = std::dynamic_pointer_cast<editor::tool::QKToolManager>(model->toolManager());
    ASSERT_TRUE(manager);
    std::vector<std::string> ids;
    for (const auto& tool : manager->get_toolList()) ids.push_back(tool->get_id());
    EXPECT_EQ(ids, (std::vector<std::string>{"paintTool", "penTool", "sprayTool", "eraserTool", "pixelDrawTool",
                                             "effectPaintTool", "cloneTool", "healingTool", "blurTool", "smudgeTool",
                                             "rectSelectionTool", "circleSelectionTool", "lassoSelectionTool",
                                             "polyLassoSelectionTool", "easySelectionTool", "magicWandTool",
                                             "brushSelectionTool"}));
    std::vector<std::string> categories;
    for (const auto& tool : manager->get_toolList()) categories.push_back(tool->get_category());
    std::vector<std::string> expected = {"paint", "paint", "paint",   "paint",  "paint", "paint",
                                         "retouch", "retouch", "filter", "filter"};
    expected.resize(ids.size(), "select");
    EXPECT_EQ(categories, expected);
    EXPECT_EQ(manager->get_currentTool()->get_id(), "paintTool");
    EXPECT_EQ(manager->get_currentTool()->get_toolmanager(), manager);
    EXPECT_EQ(manager->get_currentTool()->get_name(), "Paint");
    EXPECT_EQ(manager->get_toolList()[2]->get_iconID(), "toolIconSpray");
}

TEST_F(QKPaintToolTest, ColourItemAndTheSharedColour) {
    makeDocument(64, 48);
    view = neb::NEBObject::create<app::QKEditorView>();
    view->sizeTo(64, 48);
    view->set_model(model);
    auto bar = neb::NEBObject::create<editor::tool::test::RecordingBar>();
    manager = makeManager(kTools);
    manager->set_settingsBar(bar);
    manager->set_editorView(view);
    manager->setupTools(model);
    auto paint = std::static_pointer_cast<QKPaintTool>(manager->get_currentTool());
    EXPECT_EQ(paint->getDrawingColor(), 1670094u);
    // The edge brush's items, the colour inserted at index 1.
    ASSERT_EQ(bar->items.size(), 3u);
    EXPECT_EQ(bar->items[0].type, ::ui::QKControlBarView::TYPE_BRUSHSETTINGS);
    EXPECT_EQ(bar->items[0].selector, "settings");
    EXPECT_EQ(bar->items[0].values.at(0).asObject<neb::NEBObject>(), paint);
    EXPECT_EQ(bar->items[1].type, ::ui::QKControlBarView::TYPE_COLOR);
    EXPECT_EQ(bar->items[1].selector, "colorChanges");
    EXPECT_EQ(bar->items[1].values.at(0).asNumber(), 1670094);
    EXPECT_EQ(bar->items[2].type, ::ui::QKControlBarView::TYPE_CHECKBOX);
    EXPECT_EQ(bar->items[2].selector, QKEdgeBrushTool::SELECTOR_EDGE_AWARE);
    EXPECT_EQ(bar->layouts, 1);
    EXPECT_EQ(view->get_currentTool(), paint);

    EXPECT_TRUE(send(paint, "colorChanges", Value::map({{"color", 0xFF0000}})));
    EXPECT_EQ(editor::tool::QKTool::get_globalColor(), 0xFF0000u);
    EXPECT_EQ(paint->get_color(), 0xFF0000u);
    aeris::Value saved = savedPrefs();
    EXPECT_EQ(saved.get("globalColor").asInt(), 0xFF0000);
    aeris::XML stored = saved.get("toolsSettings").get("tool-paint").asXML();
    EXPECT_EQ(stored.attribute("color"), std::to_string(0xFF0000));
    EXPECT_EQ(stored.attribute("brushSize"), "75.00");

    // Switching tools fills the bar for the new one.
    manager->setCurrentTool("penTool");
    EXPECT_EQ(bar->items.size(), 1u);
    EXPECT_EQ(bar->get_target(), manager->get_currentTool());
}

TEST_F(QKPaintToolTest, CursorFollowsSizeAndZoom) {
    open(64, 48);
    auto paint = brushTool("paintTool");
    paint->getBrush()->set_size(50);
    model->editorView()->zoomFactor = 2;
    paint->panZoomChanged();
    auto cursor = paint->brushCursorSprite();
    // Radius 50, drawn with a 3 px ring outside.
    EXPECT_NEAR(cursor->width(), 100 + 3, 0.5);
    EXPECT_EQ(paint->getCursorForPoint(*view, Point()), "paintCursor");
    // Icon blur: softness 1 → 11; softness 0 → 1.
    paint->setupSettings();
    ASSERT_EQ(paint->brushIconSprite()->filterList().size(), 1u);
}

TEST_F(QKPaintToolTest, StylusPanelStoresFlagsOnlyOnChange) {
    open(64, 48);
    auto pen = brushTool("penTool");
    pen->setPressureFlags(QKBrush::PRESSURE_FLOW);
    pen->settingsChanged();
    neb::NEBCoreUtils::startObjectFromXML();
    auto panel = neb::NEBObject::createWithXML<::ui::QKBasePanelModule>(
        aeris::XML::parse("<qkbasepanelmodule id='stylusSettings'><objects><testCheck id='controlsSizeCheck'/>"
                          "<testCheck id='controlsOpacityCheck'/></objects></qkbasepanelmodule>"));
    neb::NEBCoreUtils::endObjectFromXML();
    ASSERT_TRUE(panel);
    auto size = std::dynamic_pointer_cast<neb::NEBButton>(panel->findObjectByID("controlsSizeCheck"));
    auto flow = std::dynamic_pointer_cast<neb::NEBButton>(panel->findObjectByID("controlsOpacityCheck"));
    ASSERT_TRUE(size && flow);
    // The bar's brush item reaches the owner's panels the same way.
    auto* owner = dynamic_cast<::ui::QKControlBarPanelOwner*>(pen.get());
    ASSERT_TRUE(owner);
    owner->setupPanel(panel);
    EXPECT_FALSE(size->get_selected());
    EXPECT_TRUE(send(pen, ::ui::QKBasePanelModule::SELECTOR_SETUP, Value(), panel));
    EXPECT_FALSE(size->get_selected());
    EXPECT_TRUE(flow->get_selected());
    EXPECT_TRUE(size->get_enabled());

    // Closing without a change stores nothing.
    mainPrefs().set("marker", 1);
    EXPECT_TRUE(send(pen, ::ui::QKBasePanelModule::SELECTOR_CLOSE, Value(), panel));
    EXPECT_TRUE(savedPrefs().get("marker").isUndefined());

    open(64, 48);
    pen = brushTool("penTool");
    EXPECT_TRUE(send(pen, ::ui::QKBasePanelModule::SELECTOR_SETUP, Value(), panel));
    size->set_selected(false);
    flow->set_selected(false);
    EXPECT_TRUE(send(pen, ::ui::QKBasePanelModule::SELECTOR_CLOSE, Value(), panel));
    EXPECT_EQ(pen->getPressureFlags(), 0u);
    EXPECT_EQ(savedPrefs().get("toolsSettings").get("tool-pen").asXML().attribute("stylus"), "0");
}

TEST_F(QKPaintToolTest, PenButtonPicksTheColourAtTheEnd) {
    aeris::ArtworkLibrary::setInstance(
        std::make_shared<aeris::ArtworkLibrary>(lumora::test::sourceDir() / "resource" / "artwork"));
    neb::NEBResource::loadResource(aeris::XML::parse(
        "<resource><imageResource id='colorPickerSpyGlass' className='colorPickerSpyGlass'/></resource>"));
    loop->advance(10);
    makeDocument(64, 48);
    model->layerList()[2]->bitmapData()->fillRect(aeris::Rectangle(0, 0, 20, 48), 0xFFD02010);
    view = neb::NEBObject::create<app::QKEditorView>();
    view->sizeTo(64, 48);
    view->set_model(model);
    for (int i = 0; i < 3; ++i) view->layerInserted(model->layerList()[std::size_t(i)], i);
    view->setupView(64 + 20, 48 + 150);
    auto bar = neb::NEBObject::create<editor::tool::test::RecordingBar>();
    manager = makeManager(kTools);
    manager->set_settingsBar(bar);
    manager->set_editorView(view);
    manager->setupTools(model);
    auto paint = std::static_pointer_cast<QKPaintTool>(manager->get_currentTool());
    auto before = pixels(2);

    paint->set_penButtonDown(true);
    paint->startPointTracking(*view, Point(40, 20), nullptr);
    EXPECT_TRUE(paint->picking());
    EXPECT_EQ(paint->getCursorForPoint(*view, Point()), "paintCursor");  // the view's pen button decides
    paint->currentPointTracking(*view, Point(40, 20), Point(10, 20), Point(40, 20), nullptr);
    // The item shows the colour under the pen; the shared colour waits for the end.
    EXPECT_EQ(bar->items[1].values.at(0).asNumber(), 0xD02010);
    EXPECT_EQ(editor::tool::QKTool::get_globalColor(), editor::tool::QKTool::DEFAULT_GLOBAL_COLOR);
    // The button may be let go before the end: the touch stays a pick.
    paint->set_penButtonDown(false);
    paint->endPointTracking(*view, Point(40, 20), Point(10, 20), Point(10, 20), nullptr);
    EXPECT_FALSE(paint->picking());
    EXPECT_EQ(editor::tool::QKTool::get_globalColor(), 0xD02010u);
    EXPECT_EQ(paint->get_color(), 0xD02010u);
    EXPECT_EQ(savedPrefs().get("toolsSettings").get("tool-paint").asXML().attribute("color"), std::to_string(0xD02010));
    EXPECT_EQ(pixels(2), before);  // nothing painted
    EXPECT_EQ(undoDepth(), 0);
    aeris::ArtworkLibrary::setInstance(nullptr);
}

}  // namespace editor::brush::test
