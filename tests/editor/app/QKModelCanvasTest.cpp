// The document model driving the canvas it binds: the fit at set-up, layers in the
// canvas's stage, pan and zoom reaching the model's view state and the tool once, the
// document re-centred after a size change and its undo, a resize keeping the centre, the
// back colour, whole device pixels at any interface zoom, and the canvas letting go of
// the document when it is released.
#include <gtest/gtest.h>

#include "BigDataFixture.h"
#include "aeris/core/ClassState.h"
#include "aeris/display/Sprite.h"
#include "editor/app/QKEditorView.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKModelServices.h"
#include "neb/application/NEBFramework.h"
#include "neb/resource/NEBLocale.h"
#include "neb/view/NEBView.h"

namespace editor::app::test {
namespace {

using aeris::Point;

// A tool that both the canvas and the tool manager know, as the tools are.
class BothSidesTool : public QKCanvasTool, public QKModelTool {
public:
    std::vector<std::string> heard;
    void panZoomWillChange() override { heard.push_back("will"); }
    void panZoomChanged() override { heard.push_back("changed"); }
    void panZoomDidChange() override { heard.push_back("did"); }
};

class OneToolManager : public QKModelToolManager {
public:
    std::shared_ptr<QKModelTool> currentTool() const override { return tool; }
    void setupTools(const std::shared_ptr<QKModel>&) override {}
    void releaseTools() override {}
    void modelStartsModal() override {}
    void modelExitsModal() override {}
    std::shared_ptr<BothSidesTool> tool = std::make_shared<BothSidesTool>();
};

// A 200 × 100 document of one layer in a 400 × 300 container whose canvas the model binds.
class ModelCanvasTest : public BigDataTest {
protected:
    void SetUp() override {
        BigDataTest::SetUp();
        model = QKModel::create();
        container->sizeTo(400, 300);
        canvas->sizeTo(400, 300);
        const std::map<std::string, neb::NEBObjectPtr> objects = {
            {"containerView", container}, {"editorView", canvas}, {"toolSettingsContainer", bar}};
        model->bindObjects([&](const std::string& a) { return objects.count(a) ? objects.at(a) : nullptr; });
        model->setToolManager(tools);
        canvas->set_currentTool(tools->tool);
        model->setSize(200, 100);
        model->setupModel();
        layer = QKLayer::createLayerWithSize(200, 100);
        model->layerManager()->insertLayer(layer, 0);
        model->layerManager()->doSelectLayer(layer);
        model->modelDidOpen();
    }
    void TearDown() override {
        if (model) model->releaseModel();
        BigDataTest::TearDown();
    }
    Point offset() const { return canvas->get_scrollOffset(); }

    aeris::ClassState::Scope classState;
    std::shared_ptr<neb::NEBLocale> locale = neb::NEBObject::create<neb::NEBLocale>();
    QKModelPtr model;
    std::shared_ptr<neb::NEBView> container = neb::NEBObject::create<neb::NEBView>();
    std::shared_ptr<QKEditorView> canvas = neb::NEBObject::create<QKEditorView>();
    std::shared_ptr<neb::NEBView> bar = neb::NEBObject::create<neb::NEBView>();
    std::shared_ptr<OneToolManager> tools = std::make_shared<OneToolManager>();
    QKLayerPtr layer;
};

TEST_F(ModelCanvasTest, TheModelShowsTheDocumentInTheCanvasItBinds) {
    EXPECT_EQ(model->canvasView(), canvas);
    EXPECT_EQ(canvas->get_model(), model);
    EXPECT_EQ(model->toolSettingsContainer(), bar);
    // Fitted at 100 % (the area is 380 × 150) and centred in the canvas.
    EXPECT_EQ(canvas->get_zoomFactor(), 1);
    EXPECT_EQ(offset(), Point(100, 100));
    EXPECT_EQ(model->editorView()->scrollOffset, Point(100, 100));
    EXPECT_EQ(canvas->get_stageSprite()->x(), 100);
    EXPECT_TRUE(canvas->get_layerSprite()->contains(layer->sprite())) << "the layer shows in the canvas's stage";
    // Layers added, moved and removed keep the canvas's stage in the list's order.
    auto upper = QKLayer::createLayerWithSize(200, 100);
    model->layerManager()->insertLayer(upper, 1);
    EXPECT_EQ(canvas->get_layerSprite()->getChildIndex(upper->sprite()), 1);
    model->layerManager()->doSortLayer(upper, 0);
    EXPECT_EQ(canvas->get_layerSprite()->getChildIndex(upper->sprite()), 0);
    model->layerManager()->removeLayer(upper);
    EXPECT_FALSE(canvas->get_layerSprite()->contains(upper->sprite()));
    EXPECT_EQ(canvas->get_layerSprite()->numChildren(), 1);

    // A pan on the canvas: the model's view state follows, the tool hears each step once.
    tools->tool->heard.clear();
    canvas->panZoomWillChange();
    canvas->set_scrollOffset(Point(130, 80));
    canvas->updatePanZoom(true);
    canvas->panZoomDidChange();
    EXPECT_EQ(model->editorView()->scrollOffset, Point(130, 80));
    EXPECT_EQ(tools->tool->heard, (std::vector<std::string>{"will", "changed", "did"}));
    EXPECT_EQ(model->canvasView()->viewToBitmapPoint(Point(140, 90)), Point(10, 10));

    // The model's commands on the view reach the canvas.
    model->editorView()->updateBackColor(QKModel::PRESENTATION_BACK_COLOR);
    EXPECT_EQ(canvas->get_backColor(), QKModel::PRESENTATION_BACK_COLOR);
    model->editorView()->showCursorThumb(true);
    EXPECT_TRUE(canvas->get_cursorThumbVisible());
}

TEST_F(ModelCanvasTest, ASizeChangeAndItsUndoCentreTheDocumentAgain) {
    auto group = model->undoManager()->createGroup("Rotate");
    model->transformImage("Rotate90CW", group);
    model->undoManager()->addGroup(group);
    // 100 × 200 at 100 % in 400 × 300.
    EXPECT_EQ(offset(), Point(150, 50));
    EXPECT_EQ(canvas->get_stageSprite()->x(), 150);
    EXPECT_EQ(canvas->get_stageSprite()->y(), 50);
    model->undoManager()->undoGroup();
    EXPECT_EQ(model->width(), 200);
    EXPECT_EQ(offset(), Point(100, 100));
}

TEST_F(ModelCanvasTest, AResizeOfTheContainerKeepsTheCentreAndTheZoom) {
    canvas->set_scrollOffset(Point(90, 110));
    canvas->updatePanZoom(true);
    container->sizeTo(300, 400);
    model->containerSizeChanged();
    EXPECT_EQ(canvas->get_width(), 300);
    EXPECT_EQ(canvas->get_height(), 400);
    EXPECT_EQ(offset(), Point(40, 160)) << "moved by half the change, not fitted again";
    EXPECT_EQ(canvas->get_zoomFactor(), 1);
    EXPECT_EQ(model->editorView()->width, 300);
}

TEST_F(ModelCanvasTest, TheCanvasDrawsInWholeDevicePixelsAtEveryInterfaceZoom) {
    // The canvas's display is scaled by floor(z) / z with floor(z) at least 1: below 1 the
    // plain quotient would be 0 and the canvas's size infinite.
    struct Case {
        double zoom, scale, width, height;
    };
    const Case cases[] = {{1, 1, 400, 300}, {2, 1, 400, 300}, {1.5, 2.0 / 3, 600, 450}, {0.75, 4.0 / 3, 300, 225}};
    auto framework = neb::NEBObject::create<neb::NEBFramework>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        framework->set_zoomFactor(c.zoom);
        model->containerSizeChanged();
        EXPECT_DOUBLE_EQ(canvas->get_displayObject()->scaleX(), c.scale);
        EXPECT_DOUBLE_EQ(canvas->get_displayObject()->scaleY(), c.scale);
        EXPECT_DOUBLE_EQ(canvas->get_width(), c.width);
        EXPECT_DOUBLE_EQ(canvas->get_height(), c.height);
    }
}

TEST_F(ModelCanvasTest, AReleasedDocumentLetsGoOfTheCanvas) {
    model->releaseModel();
    EXPECT_EQ(canvas->get_model(), nullptr);
    EXPECT_EQ(model->canvasView(), nullptr);
    model = nullptr;
}

}  // namespace
}  // namespace editor::app::test
