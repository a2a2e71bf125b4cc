// The edge-aware brush tool: the mode stored in the tool's settings (exact "true"), a
// modal start of the document switching it off, mode off giving the brush tool's tip,
// and a stroke with the mode on painting the polygon stamp.

#include <gtest/gtest.h>

#include "BrushWorld.h"
#include "editor/brush/QKEdgeAwareBrushTool.h"

namespace editor::brush::test {
namespace {

class EdgeBrushToolTest : public BrushWorld {
protected:
    EdgeBrushToolTest() {
        static const bool defined = [] {
            neb::NEBClass::define<QKEdgeBrushTool, QKBrushTool>("editor::QKEdgeBrushTool");
            neb::NEBClasses::registerClass("qkedgebrushtool", neb::NEBClass::find("editor::QKEdgeBrushTool"));
            neb::NEBClasses::consolidateClasses();
            return true;
        }();
        (void)defined;
        makeDocument(60, 60);
        view = neb::NEBObject::create<app::QKEditorView>();
        view->sizeTo(60, 60);
        view->set_model(model);
        for (int i = 0; i < 3; ++i) view->layerInserted(model->layerList()[static_cast<std::size_t>(i)], i);
        view->setupView(60, 60);
        manager = makeManager("<qkedgebrushtool id='edgeTool' toolIdent='edge' mode='paint'/>");
        manager->set_editorView(view);
        manager->setupTools(model);
        tool = std::dynamic_pointer_cast<QKEdgeBrushTool>(manager->get_currentTool());
    }

    void tick(bool on) {
        auto msg = std::make_shared<neb::NEBControlMessage>(QKEdgeBrushTool::SELECTOR_EDGE_AWARE, nullptr, false);
        msg->set_data(aeris::Value::map({{"selected", on}}));
        EXPECT_TRUE(tool->controlMessage(msg));
    }

    std::shared_ptr<QKEdgeBrushTool> tool;
};

TEST_F(EdgeBrushToolTest, TheModeIsStoredAndAModalStartSwitchesItOff) {
    ASSERT_TRUE(tool);
    EXPECT_FALSE(tool->get_edgeAware());
    EXPECT_EQ(tool->get_brushBitmap(), tool->getBrush()->get_bitmapData());
    tick(true);
    EXPECT_TRUE(tool->get_edgeAware());
    EXPECT_EQ(tool->get_brushBitmap(), tool->edgeBrush().brushBitmap());
    // The check box rebuilt the edge map of the current layer.
    EXPECT_TRUE(tool->edgeBrush().edgeBitmap());
    EXPECT_FALSE(tool->needsEdgeAwareRebuild());
    aeris::XML xml = aeris::XML::parse("<tool/>");
    tool->settingsToXML(xml);
    EXPECT_EQ(xml.attribute("edgeAware"), "true");

    manager->modelStartsModal();  // what the document does as it turns modal
    EXPECT_FALSE(tool->get_edgeAware());
    EXPECT_FALSE(tool->edgeBrush().edgeBitmap());
}

TEST_F(EdgeBrushToolTest, SettingsReadTheModeOnlyFromAnExactTrue) {
    struct Case {
        const char* xml;
        bool before, after;
    } cases[] = {
        {"<tool edgeAware='true'/>", false, true},
        {"<tool edgeAware='TRUE'/>", true, false},
        {"<tool/>", true, true},
        {"<tool/>", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        tool->setEdgeAware(c.before);
        tool->settingsFromXML(aeris::XML::parse(c.xml));
        EXPECT_EQ(tool->get_edgeAware(), c.after);
    }
}

TEST_F(EdgeBrushToolTest, AStrokeWithTheModeOnPaintsTheGrowingPolygon) {
    tick(true);
    tool->getBrush()->set_size(20);
    tool->getBrush()->set_hardness(1);
    tool->brushChanged();
    stroke(tool, {{10, 30}, {20, 30}, {30, 30}, {40, 30}});
    loop->advance(500);
    const int top = static_cast<int>(model->layerList().size()) - 1;
    // The stroke starts thin (radius 4, a pixel more each sample) and reaches full width:
    // no stamp reaches back beyond x = 6, where the brush tip's own disc of radius 10
    // would reach x = 0.
    auto painted = [&](int x) {
        int n = 0;
        for (int y = 0; y < 60; ++y) n += pixel(top, x, y) >> 24 ? 1 : 0;
        return n;
    };
    EXPECT_EQ(painted(4), 0);
    EXPECT_GE(painted(25), 19);
}

}  // namespace
}  // namespace editor::brush::test
