// The editor canvas on the display list: fitting, the checker and strips, the stage
// cache, touch gestures, mouse pan and wheel, cursors, the info window and the exploded
// 3D view, with a recording tool and compositor.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/PostSignal.h"
#include "aeris/core/VirtualClock.h"
#include "aeris/core/WorkClock.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/MouseEvent.h"
#include "aeris/display/Shape.h"
#include "aeris/display/Sprite.h"
#include "aeris/display/Stage.h"
#include "aeris/display/TouchEvent.h"
#include "aeris/window/Accelerometer.h"
#include "aeris/window/Mouse.h"
#include "aeris/window/Multitouch.h"
#include "editor/app/QKBaseTumulusHandler.h"
#include "editor/app/QKEditorView.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerBigData.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "extension/QKDeviceExtensionWrapper.h"
#include "extension/QKNEUtils.h"
#include "extension/native/LumoraExtension.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBDragMessage.h"
#include "neb/core/NEBEventMessage.h"
#include "neb/resource/NEBLocale.h"
#include "neb/view/NEBTouchRecord.h"
#include "support/TempDir.h"
#include "utils/QKRuntime.h"
#include "utils/QKTempFileBag.h"
#include "utils/QKUtils.h"

namespace editor::app::test {
namespace {

using aeris::Point;
using aeris::Value;

std::string pt(const Point& p) {
    return "(" + std::to_string(static_cast<int>(std::lround(p.x))) + "," +
           std::to_string(static_cast<int>(std::lround(p.y))) + ")";
}

class RecordingTool : public QKCanvasTool {
public:
    std::vector<std::string> log;
    bool eraser = false;
    bool needsVisible = true;
    void startTouchTracking(QKEditorView&, Value touch, const std::shared_ptr<neb::NEBEventMessage>&) override {
        log.push_back("start " + pt(neb::NEBTouchRecord::point(touch, "currentPoint")) + " " +
                      touch.get("intent").asString());
    }
    void currentTouchTracking(QKEditorView&, Value touch, const std::shared_ptr<neb::NEBEventMessage>&) override {
        log.push_back("current " + pt(neb::NEBTouchRecord::point(touch, "currentPoint")));
    }
    void endTouchTracking(QKEditorView& view, Value touch, const std::shared_ptr<neb::NEBEventMessage>&) override {
        log.push_back("end " + pt(neb::NEBTouchRecord::point(touch, "currentPoint")));
        eraser = view.get_penEraser();
    }
    void startPointTracking(QKEditorView&, const Point& p, const std::shared_ptr<neb::NEBEventMessage>&) override {
        log.push_back("press " + pt(p));
    }
    void endPointTracking(QKEditorView&, const Point&, const Point& c, const Point&,
                          const std::shared_ptr<neb::NEBEventMessage>&) override {
        log.push_back("release " + pt(c));
    }
    bool needsVisibleLayer() override { return needsVisible; }
    std::string getCursorForPoint(QKEditorView&, const Point&) override { return cursor; }
    std::string cursor = QKEditorView::CURSOR_NAME_CROSS;
};

// A square of the interface that counts its drawings.
struct Counted : aeris::Shape {
    void renderContent(cairo_t* cr, const aeris::Matrix& m, const aeris::ColorTransform& ct,
                       bool coverage) const override {
        ++draws;
        aeris::Shape::renderContent(cr, m, ct, coverage);
    }
    void paint(std::uint32_t colour) {
        graphics().clear();
        graphics().beginFill(colour, 1);
        graphics().drawRect(0, 0, 40, 40);
        graphics().endFill();
    }
    mutable int draws = 0;
};

class RecordingCompositor : public QKBaseTumulusHandler {
public:
    std::vector<std::string> log;
    double x = 0, y = 0, scale = 0;
    void setXRotation(double d) override { x = d; }
    void setYRotation(double d) override { y = d; }
    void setScale(double s) override { scale = s; }
    void updateView() override { log.push_back("frame " + std::to_string(int(x)) + " " + std::to_string(int(y))); }
    void setupView(const std::shared_ptr<aeris::DisplayObject>&, const aeris::Rectangle& r,
                   const std::shared_ptr<QKModel>&) override {
        log.push_back("setup " + std::to_string(int(r.width)) + "x" + std::to_string(int(r.height)));
    }
    void stopView() override { log.push_back("stop"); }
};

// A 45 × 35 document of three layers in a 200 × 150 view at 100 %, offset (77, 57).
class EditorViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        model = QKModel::create();
        model->setSize(45, 35);
        model->setupModel();
        const std::uint32_t colours[] = {0xFFFF0000, 0x8000FF00, 0xFF0000FF};
        for (int i = 0; i < 3; ++i) {
            auto layer = QKLayer::createLayerWithSize(45, 35);
            layer->bitmapData()->fillRect(aeris::Rectangle(20 + 5 * i, 10 + 5 * i, 10, 10), colours[i]);
            model->layerManager()->insertLayer(layer, i);
            model->layerManager()->doSelectLayer(layer);
        }
        view = neb::NEBObject::create<QKEditorView>();
        view->sizeTo(200, 150);
        view->set_model(model);
        for (int i = 0; i < 3; ++i) view->layerInserted(model->layerList()[static_cast<std::size_t>(i)], i);
        tool = std::make_shared<RecordingTool>();
        view->set_currentTool(tool);
        view->setupView(200, 300);
    }
    void TearDown() override {
        aeris::Multitouch::setTouchScreenPresent(false);
        neb::NEBEventMessage::set_cAltKey(false);
        aeris::Mouse::show();
    }

    std::shared_ptr<neb::NEBEventMessage> touchMsg(int id, double x, double y, const char* intent = "unknown") {
        auto e = std::make_shared<aeris::TouchEvent>(aeris::TouchEvent::TOUCH_MOVE, true, false, id);
        e->stageX = x;
        e->stageY = y;
        e->touchIntent = intent;
        return std::make_shared<neb::NEBEventMessage>(view, e);
    }
    Value record(int id) {
        for (const Value& t : view->get_touches().items())
            if (t.get("id").asInt() == id) return t;
        return Value();
    }
    void down(int id, double x, double y) { view->handleTouch(neb::NEBView::TOUCH_BEGIN, Value(), touchMsg(id, x, y)); }
    void move(int id, double x, double y) { view->handleTouch(neb::NEBView::TOUCH_MOVE, record(id), touchMsg(id, x, y)); }
    void up(int id, double x, double y) { view->handleTouch(neb::NEBView::TOUCH_END, record(id), touchMsg(id, x, y)); }

    std::shared_ptr<neb::NEBEventMessage> mouseMsg(bool alt, bool shift, bool fromTouch = false) {
        auto e = std::make_shared<aeris::MouseEvent>(aeris::MouseEvent::MOUSE_DOWN, true, false, 0, 0, nullptr, false, alt,
                                                     shift);
        e->fromTouch = fromTouch;
        return std::make_shared<neb::NEBEventMessage>(view, e);
    }
    void drag(Point from, Point to, bool alt = false, bool shift = false, bool fromTouch = false) {
        auto msg = mouseMsg(alt, shift, fromTouch);
        view->startMouseTracking(from, msg);
        Point mid((from.x + to.x) / 2, (from.y + to.y) / 2);
        view->currentMouseTracking(from, mid, from, true, msg);
        view->currentMouseTracking(from, to, mid, true, msg);
        view->endMouseTracking(from, to, mid, msg);
    }

    // The idle frames' pictures measure their work by the work done: `rowMs` a row of the
    // canvas's snapshot, `layerMs` a layer of a coarse band (of `layers`, all shown).
    void costWork(double rowMs, double layerMs, int layers) {
        workClock.emplace([this, rowMs, layerMs, layers, work = 0.0, sharp = std::shared_ptr<aeris::Bitmap>(), rows = 0,
                           coarse = std::shared_ptr<aeris::Bitmap>(), steps = 0]() mutable {
            if (view->get_stageCacheBitmap() != sharp) sharp = view->get_stageCacheBitmap(), rows = 0;
            if (sharp) {
                const int row = view->get_stageCacheRow();
                const int at = row < 0 ? sharp->bitmapData()->height() : row;
                work += (at - rows) * rowMs;
                rows = at;
            }
            if (view->get_coarseCacheBitmap() != coarse) coarse = view->get_coarseCacheBitmap(), steps = 0;
            if (coarse) {
                const auto& data = coarse->bitmapData();
                const int band = std::max(1, QKEditorView::STAGE_CACHE_BAND_PIXELS / data->width());
                const int row = view->get_coarseCacheRow();
                const int bands = row < 0 ? (data->height() + band - 1) / band : row / band;
                const int at = bands * layers + view->get_coarseCacheLayer();
                work += (at - steps) * layerMs;
                steps = at;
            }
            return work;
        });
    }

    std::uint32_t probe(double x, double y) {
        aeris::BitmapData out(200, 150, false, 0xFF000000);
        out.draw(view->get_displayObject());
        return out.getPixel32(static_cast<int>(x), static_cast<int>(y)) & 0xFFFFFF;
    }

    // A 2100 × 300 document of seven 300-pixel stripes (kStripes), big enough to be held in
    // part, in a 420 × 150 view that replaces the fixture's, on a stage of its own over
    // `under` (if any); `squares` layers over it, each an opaque square of 200 pixels.
    static constexpr std::uint32_t kStripes[] = {0xFFC02020, 0xFF20C020, 0xFF2020C0, 0xFFC0C020,
                                                 0xFF20C0C0, 0xFFC020C0, 0xFF808080};
    struct BigDocument {
        QKModelPtr model;
        std::shared_ptr<QKLayer> layer;
        std::shared_ptr<aeris::Stage> stage;
    };
    BigDocument showBigDocument(const std::shared_ptr<aeris::DisplayObject>& under = nullptr, int squares = 0) {
        BigDocument big{QKModel::create(), QKLayer::createLayerWithSize(2100, 300), nullptr};
        big.model->setSize(2100, 300);
        big.model->setupModel();
        for (int i = 0; i < 7; ++i)
            big.layer->bitmapData()->fillRect(aeris::Rectangle(i * 300, 0, 300, 300), kStripes[i]);
        big.model->layerManager()->insertLayer(big.layer, 0);
        for (int i = 1; i <= squares; ++i) {
            auto square = QKLayer::createLayerWithSize(2100, 300);
            square->bitmapData()->fillRect(aeris::Rectangle(150 + 230 * i, 50, 200, 200), kStripes[(i + 3) % 7]);
            big.model->layerManager()->insertLayer(square, i);
        }
        big.model->layerManager()->doSelectLayer(big.layer);
        view = neb::NEBObject::create<QKEditorView>();
        view->sizeTo(420, 150);
        view->set_model(big.model);
        for (int i = 0; i <= squares; ++i) view->layerInserted(big.model->layerList()[static_cast<std::size_t>(i)], i);
        view->set_currentTool(tool);
        big.stage = aeris::Stage::create(420, 150);
        auto root = std::make_shared<aeris::Sprite>();
        if (under) root->addChild(under);
        root->addChild(view->get_displayObject());
        big.stage->addChild(root);
        return big;
    }
    // An opaque ground the big document's view covers, to lay beneath it as the project screen lies.
    static std::shared_ptr<aeris::Shape> opaqueGround() {
        auto ground = std::make_shared<aeris::Shape>();
        ground->graphics().beginFill(0x202020, 1);
        ground->graphics().drawRect(0, 0, 420, 150);
        ground->graphics().endFill();
        return ground;
    }
    // Two fingers down across the middle of a 420 × 150 view: the first finger's move decides
    // the gesture, the second's takes the start.
    void startTwoFingers() {
        down(1, 185, 75);
        down(2, 250, 75);
        move(1, 170, 75);
        move(2, 250, 75);
    }
    // Two fingers down, then three moves that spread them `spread` times apart about the
    // middle while both go `dx` sideways; held until `liftBoth`.
    void pinch(double dx, double spread) {
        startTwoFingers();
        for (int i = 1; i <= 3; ++i) {
            const double f = i / 3.0, half = 40 * (1 + (spread - 1) * f);
            move(1, 210 - half + dx * f, 75);
            move(2, 210 + half + dx * f, 75);
        }
    }
    // Both fingers lifted where they are.
    void liftBoth() {
        for (int id : {1, 2}) {
            const Point at = neb::NEBTouchRecord::point(record(id), "currentPoint");
            up(id, at.x, at.y);
        }
    }
    // Where the zoom label shows on the stage during a gesture (empty without one).
    aeris::Rectangle labelPlace(const std::shared_ptr<aeris::Stage>& stage) const {
        const auto& clip = view->get_infoClip();
        return clip && clip->stage() == stage ? clip->getBounds(stage) : aeris::Rectangle();
    }
    // The stage drawn afresh: a reader of its words.
    static std::function<std::uint32_t(int, int)> stageWords(aeris::Stage& stage) {
        stage.redrawAll();
        stage.renderFrame();
        cairo_surface_t* s = stage.surface();
        cairo_surface_flush(s);
        return [s](int x, int y) {
            return reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s) +
                                                          y * cairo_image_surface_get_stride(s))[x];
        };
    }

    aeris::ClassState::Scope classState;
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    std::shared_ptr<neb::NEBLocale> locale = neb::NEBObject::create<neb::NEBLocale>();
    QKModelPtr model;
    std::shared_ptr<QKEditorView> view;
    std::shared_ptr<RecordingTool> tool;
    std::optional<aeris::WorkClock::Scope> workClock;
};

TEST_F(EditorViewTest, FitsCentresAndConvertsPoints) {
    EXPECT_EQ(view->get_zoomFactor(), 1.0);
    EXPECT_EQ(view->get_scrollOffset().x, 77.5);
    EXPECT_EQ(view->get_stageSprite()->x(), 77);
    EXPECT_EQ(view->get_stageSprite()->y(), 57);
    Point b = view->viewToBitmapPoint(view->bitmapToViewPoint(Point(12.25, 7.5)));
    EXPECT_DOUBLE_EQ(b.x, 12.25);
    EXPECT_DOUBLE_EQ(b.y, 7.5);
    // The model reads the view's state.
    ASSERT_TRUE(model->editorView());
    EXPECT_EQ(model->editorView()->zoomFactor, 1.0);
    EXPECT_EQ(model->editorView()->width, 200);
    // Layers draw over the checker at their document place.
    EXPECT_EQ(probe(77 + 22, 57 + 12), 0xFF0000u);
    EXPECT_EQ(probe(77 + 32, 57 + 22), 0x0000FFu);
    // An area within the bars' allowance still shows the document, at the smallest zoom.
    view->setupView(200, 100);
    EXPECT_DOUBLE_EQ(view->get_zoomFactor(), QKEditorView::MIN_ZOOM);
    EXPECT_DOUBLE_EQ(view->get_stageSprite()->scaleX(), QKEditorView::MIN_ZOOM);
    EXPECT_DOUBLE_EQ(view->get_scrollOffset().x, (200 - 45 * QKEditorView::MIN_ZOOM) / 2);
}

TEST_F(EditorViewTest, CheckerFromTheImageOriginAndBackColourStrips) {
    auto checker = view->get_stageBackBitmapData();
    EXPECT_EQ(checker->width(), 5);
    EXPECT_EQ(checker->height(), 4);
    EXPECT_EQ(probe(77 + 2, 57 + 2), 0xDDDDDDu);
    EXPECT_EQ(probe(77 + 12, 57 + 2), 0xFFFFFFu);
    EXPECT_EQ(probe(77 + 12, 57 + 12), 0xDDDDDDu);
    // Past the document's right and bottom edges the strips hide the checker's last cells.
    view->updateBackColor(0x336699);
    EXPECT_EQ(probe(77 + 47, 57 + 2), 0x336699u);
    EXPECT_EQ(probe(77 + 2, 57 + 37), 0x336699u);
    EXPECT_EQ(probe(77 + 44, 57 + 2), 0xDDDDDDu);  // last document column, cell 4 of row 0
    EXPECT_EQ(probe(77 + 34, 57 + 2), 0xFFFFFFu);
    EXPECT_EQ(probe(5, 5), 0x336699u);             // the view background
}

TEST_F(EditorViewTest, StageCacheReplacesTheInterfaceByTwoBitmaps) {
    auto stage = aeris::Stage::create(200, 150);
    auto root = std::make_shared<aeris::Sprite>();
    stage->addChild(root);
    // Beneath the view a screen with an opaque ground (the project screen under the editor).
    auto beneath = std::make_shared<aeris::Shape>();
    beneath->graphics().beginFill(0x202020, 1);
    beneath->graphics().drawRect(0, 0, 200, 150);
    beneath->graphics().endFill();
    root->addChild(beneath);
    root->addChild(view->get_displayObject());
    view->setStageCache(true);
    EXPECT_TRUE(view->get_stageCacheEnabled());
    // The interface's snapshot lies over the canvas's: clear where the canvas is.
    EXPECT_EQ(view->get_uiCacheBitmap()->bitmapData()->getPixel32(100, 75) >> 24, 0u);
    ASSERT_EQ(stage->numChildren(), 2);
    EXPECT_EQ(stage->getChildAt(0), view->get_stageCacheBitmap());
    EXPECT_EQ(stage->getChildAt(1), view->get_uiCacheBitmap());
    EXPECT_EQ(stage->color() & 0xFFFFFF, 0x888888u);
    // The snapshot is the canvas: checker and layers at image resolution.
    auto snapshot = view->get_stageCacheBitmap()->bitmapData();
    EXPECT_EQ(snapshot->getPixel32(2, 2) & 0xFFFFFF, 0xDDDDDDu);
    EXPECT_EQ(snapshot->getPixel32(22, 12) & 0xFFFFFF, 0xFF0000u);
    view->invalidateStageCache();
    EXPECT_TRUE(view->get_stageCacheBitmap());

    view->setStageCache(false);
    EXPECT_FALSE(view->get_stageCacheEnabled());
    ASSERT_EQ(stage->numChildren(), 1);
    EXPECT_EQ(stage->getChildAt(0), root);
    EXPECT_TRUE(beneath->visible());
    EXPECT_EQ(stage->color() & 0xFFFFFF, 0u);
    auto container = view->get_drawContainer();
    std::vector<std::shared_ptr<aeris::Sprite>> order = {view->get_viewBackSprite(), view->get_stageSprite(),
                                                         view->get_selectionSprite(), view->get_tempTrackSprite(),
                                                         view->get_cursorSprite()};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(container->getChildAt(i), order[static_cast<std::size_t>(i)]) << i;
    // Kept for the next gesture until something changes.
    EXPECT_TRUE(view->get_stageCacheBitmap());
    view->updateBackColor(0x888888);
    EXPECT_TRUE(view->get_stageCacheBitmap());
    view->updateBackColor(0x222222);
    EXPECT_FALSE(view->get_stageCacheBitmap());
}

// An interface that changes at every frame (a slide, a panel's animation) has no picture
// begun for a gesture meanwhile: each was abandoned at its first band, a walk of the whole
// interface a frame for nothing. Once it holds still, idle frames make the picture whole.
TEST_F(EditorViewTest, AnInterfaceChangingAtEveryFrameIsPicturedOnceItHoldsStill) {
    auto stage = aeris::Stage::create(260, 150);
    auto root = std::make_shared<aeris::Sprite>();
    auto button = std::make_shared<Counted>();
    button->paint(0x0000FF);
    button->setX(210);
    root->addChild(view->get_displayObject());
    root->addChild(button);
    stage->addChild(root);
    const double frame = 1000.0 / loop->frameRate();
    for (int i = 0; i < 10 && !view->get_interfacePictureWhole(); ++i) loop->advance(frame);
    ASSERT_TRUE(view->get_interfacePictureWhole());
    bool moving = true;
    int frames = 0;
    button->addEventListener(aeris::Event::ENTER_FRAME, [&](const std::shared_ptr<aeris::Event>&) {
        if (moving) button->setY(++frames % 2);
    });
    button->draws = 0;
    loop->advance(12 * frame);
    EXPECT_GE(frames, 10);
    EXPECT_EQ(button->draws, 0) << "the interface drawn into a picture while it changed at every frame";
    moving = false;
    loop->advance(10 * frame);
    EXPECT_GT(button->draws, 0) << "no picture once the interface held still";
    EXPECT_TRUE(view->get_interfacePictureWhole());
}

// The interface's picture for a gesture is made ahead by idle frames, leaving the canvas out
// rather than taking it off: the start lays it without drawing the interface, and the
// release finds the interface's cached pictures whole (before, both drew all of it). A change
// beside the canvas since the picture shows at the next start.
TEST_F(EditorViewTest, AGesturesStartLaysTheInterfacesPictureMadeAhead) {
    auto stage = aeris::Stage::create(260, 150);
    auto root = std::make_shared<aeris::Sprite>();
    auto window = std::make_shared<aeris::Sprite>();
    window->setCacheAsBitmap(true);
    auto button = std::make_shared<Counted>();
    button->paint(0x0000FF);
    button->setX(210);
    window->addChild(view->get_displayObject());
    window->addChild(button);
    root->addChild(window);
    stage->addChild(root);
    for (int i = 0; i < 10 && !view->get_interfacePictureWhole(); ++i) loop->advance(1000.0 / loop->frameRate());
    ASSERT_TRUE(view->get_interfacePictureWhole()) << "no picture of the interface made in idle frames";
    stage->renderFrame();

    button->draws = 0;
    view->setStageCache(true);
    EXPECT_EQ(button->draws, 0) << "the interface drawn at the start";
    const auto ui = view->get_uiCacheBitmap()->bitmapData();
    EXPECT_EQ(ui->getPixel32(220, 10), 0xFF0000FFu);
    EXPECT_EQ(ui->getPixel32(100, 75) >> 24, 0u) << "the canvas in the interface's picture";
    view->setStageCache(false);
    stage->renderFrame();
    EXPECT_EQ(button->draws, 0) << "the interface's cached picture made again at the release";
    EXPECT_EQ(stageWords(*stage)(220, 10) & 0xFFFFFF, 0x0000FFu);

    button->paint(0xFF0000);
    view->setStageCache(true);
    EXPECT_EQ(view->get_uiCacheBitmap()->bitmapData()->getPixel32(220, 10), 0xFFFF0000u) << "a change since";
    view->setStageCache(false);
}

// A gesture or a stroke runs at the display's rate and the stage's own comes back when it
// ends; a tap leaves the rate alone. Before, every gesture ran at the idle 24 frames.
TEST_F(EditorViewTest, GesturesAndStrokesRunAtTheMotionFrameRate) {
    auto stage = aeris::Stage::create(200, 150);
    utils::QKRuntime::hooks().stage = [stage] { return stage; };
    stage->setFrameRate(24);
    struct Case {
        const char* name;
        std::function<void()> begin, end;
    };
    std::shared_ptr<neb::NEBEventMessage> alt = mouseMsg(true, false);
    const Case cases[] = {
        {"pinch",
         [&] {
             down(1, 50, 50);
             down(2, 150, 100);
             move(1, 40, 40);
             move(2, 160, 110);
         },
         [&] {
             up(1, 40, 40);
             up(2, 160, 110);
         }},
        {"stroke",
         [&] {
             down(1, 100, 100);
             move(1, 130, 100);
         },
         [&] { up(1, 130, 100); }},
        {"mouse pan",
         [&] {
             view->startMouseTracking(Point(100, 100), alt);
             view->currentMouseTracking(Point(100, 100), Point(130, 80), Point(100, 100), true, alt);
         },
         [&] { view->endMouseTracking(Point(100, 100), Point(130, 80), Point(130, 80), alt); }},
        {"mouse pinch",
         [&] {
             view->startMouseTracking(Point(100, 100), mouseMsg(false, false));
             view->currentMouseTracking(Point(100, 100), Point(130, 100), Point(100, 100), true, alt);
         },
         [&] { view->endMouseTracking(Point(100, 100), Point(130, 100), Point(130, 100), mouseMsg(false, false)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.begin();
        EXPECT_EQ(stage->frameRate(), QKEditorView::MOTION_FRAME_RATE);
        c.end();
        EXPECT_EQ(stage->frameRate(), 24);
    }
    down(1, 100, 100);
    EXPECT_EQ(stage->frameRate(), 24);
    up(1, 100, 100);
    EXPECT_EQ(stage->frameRate(), 24);

    // Whatever else ends meanwhile (a slide, a glide) puts the idle rate back for all: the
    // gesture's next step asks for the motion rate again.
    view->startMouseTracking(Point(100, 100), alt);
    utils::QKUtils::resetFrameRate();
    view->currentMouseTracking(Point(100, 100), Point(130, 80), Point(100, 100), true, alt);
    EXPECT_EQ(stage->frameRate(), QKEditorView::MOTION_FRAME_RATE);
    view->endMouseTracking(Point(100, 100), Point(130, 80), Point(130, 80), alt);
    EXPECT_EQ(stage->frameRate(), 24);
}

// After a change the canvas's picture is retaken a band an idle frame, the same as one taken
// whole, and not while a stroke runs; a gesture that starts first finishes it. Before, a
// gesture's first frame took all of it.
TEST_F(EditorViewTest, TheCanvasPictureIsRetakenInBandsOverIdleFrames) {
    auto big = QKModel::create();
    big->setSize(400, 400);
    big->setupModel();
    auto layer = QKLayer::createLayerWithSize(400, 400);
    layer->bitmapData()->fillRect(aeris::Rectangle(0, 0, 400, 400), 0xFF2040C0);
    layer->bitmapData()->fillRect(aeris::Rectangle(0, 380, 400, 20), 0xFFFF0000);
    big->layerManager()->insertLayer(layer, 0);
    big->layerManager()->doSelectLayer(layer);
    view = neb::NEBObject::create<QKEditorView>();
    view->sizeTo(200, 150);
    view->set_model(big);
    view->layerInserted(layer, 0);
    view->set_currentTool(tool);
    view->setupView(200, 300);
    // Half a millisecond a row: some 26 rows an idle frame.
    costWork(0.5, 0, 1);
    const double frame = 1000.0 / loop->frameRate();
    auto shown = [&](int x, int y) { return view->get_stageCacheBitmap()->bitmapData()->getPixel32(x, y); };

    loop->advance(frame);
    ASSERT_TRUE(view->get_stageCacheBitmap()) << "no picture begun in an idle frame";
    EXPECT_EQ(shown(5, 5), 0xFF2040C0u);
    EXPECT_EQ(shown(5, 390) >> 24, 0u) << "all of it in one frame";
    const double all = frame * (view->get_stageCacheBitmap()->bitmapData()->height() / 10 + 2);
    loop->advance(all);
    EXPECT_EQ(shown(5, 390), 0xFFFF0000u);
    auto banded = view->get_stageCacheBitmap()->bitmapData()->clone();
    view->invalidateStageCache();
    view->createStageCache();
    const auto whole = view->get_stageCacheBitmap()->bitmapData();
    ASSERT_EQ(banded->width(), whole->width());
    ASSERT_EQ(banded->height(), whole->height());
    int differing = 0;
    for (int y = 0; y < whole->height(); ++y)
        for (int x = 0; x < whole->width(); ++x) differing += banded->getPixel32(x, y) != whole->getPixel32(x, y);
    EXPECT_EQ(differing, 0) << "the picture in bands differs from the one taken whole";

    // A gesture's start finishes a picture begun.
    view->invalidateStageCache();
    loop->advance(frame);
    view->createStageCache();
    EXPECT_EQ(shown(5, 390), 0xFFFF0000u);

    // Pixels changed without a word to the view (a document read in after it was set up):
    // the picture is taken again.
    layer->bitmapData()->fillRect(aeris::Rectangle(0, 0, 400, 20), 0xFF20A040);
    loop->advance(all);
    EXPECT_EQ(shown(5, 5), 0xFF20A040u) << "a picture of pixels since changed";
    EXPECT_EQ(shown(5, 390), 0xFFFF0000u);

    // Nothing taken while a stroke runs; taken once it ended.
    view->invalidateStageCache();
    down(1, 100, 100);
    move(1, 130, 100);
    loop->advance(all);
    EXPECT_FALSE(view->get_stageCacheBitmap()) << "taken during a stroke";
    up(1, 130, 100);
    loop->advance(all);
    ASSERT_TRUE(view->get_stageCacheBitmap());
    EXPECT_EQ(shown(5, 390), 0xFFFF0000u);
}

// A big document's layers hold only the part in view, redrawn from its pixels at each step
// of pan and zoom (a good part of a second at 4096 pixels a side): a pan or pinch moves a
// picture of that part as the screen showed it (taken in an idle frame before), and the
// layers are redrawn once after its end. Before, every step of the gesture redrew them.
TEST_F(EditorViewTest, ABigDocumentMovesItsScreenPictureDuringAGesture) {
    auto beneath = opaqueGround();
    const BigDocument big = showBigDocument(beneath);
    ASSERT_TRUE(big.model->isBigMode());
    auto shot = [&] {
        const auto at = stageWords(*big.stage);
        auto out = std::make_shared<aeris::BitmapData>(420, 150, false, 0);
        for (int y = 0; y < 150; ++y)
            for (int x = 0; x < 420; ++x) out->setPixel32(x, y, at(x, y));
        return out;
    };

    struct Step {
        const char* name;
        double dx, dy, spread;  // the fingers' shift, and their distance over the start's
    };
    for (const Step& step : {Step{"pan", 30, 10, 1}, Step{"pinch", 0, 0, 1.5}}) {
        SCOPED_TRACE(step.name);
        // The whole document at zoom 0.2.
        view->setupView(440, 300);
        const double zoom = view->get_zoomFactor();
        const Point origin(std::floor(view->get_scrollOffset().x), std::floor(view->get_scrollOffset().y));
        auto resting = shot();
        const std::uint64_t drawn = view->get_layerSprite()->contentStamp();
        // An idle frame takes the picture, so that the gesture's first frame does not.
        loop->advance(1000.0 / loop->frameRate());
        const auto taken = view->get_stageCacheBitmap();
        ASSERT_TRUE(taken) << "no picture taken in an idle frame";
        startTwoFingers();
        for (int i = 1; i <= 3; ++i) {
            const double f = i / 3.0, half = 40 * (1 + (step.spread - 1) * f);
            move(1, 210 - half + step.dx * f, 75 + step.dy * f);
            move(2, 210 + half + step.dx * f, 75 + step.dy * f);
        }
        EXPECT_TRUE(view->get_stageCacheEnabled());
        EXPECT_EQ(view->get_stageCacheBitmap(), taken) << "the idle frame's picture not used";
        EXPECT_EQ(view->get_layerSprite()->contentStamp(), drawn) << "the layers redrawn during the gesture";
        auto moving = shot();
        const aeris::Rectangle label = labelPlace(big.stage);
        // Where the document showed at rest, the moving picture is the resting one moved and
        // scaled about the fingers' middle (the stripes' edges and the zoom label left out).
        const double s = view->get_zoomFactor() / zoom;
        EXPECT_NEAR(s, step.spread, 0.01);
        int compared = 0, differing = 0;
        for (int y = 0; y < 150; ++y)
            for (int x = 0; x < 420; ++x) {
                const double rx = (x - step.dx - 210) / s + 210, ry = (y - step.dy - 75) / s + 75;
                const double bx = (rx - origin.x) / zoom, by = (ry - origin.y) / zoom;
                if (rx < 0 || rx >= 420 || ry < 0 || ry >= 150 || bx < 0 || bx >= 2100 || by < 30 || by >= 270)
                    continue;
                const double within = std::fmod(bx, 300);
                if (within < 300 * 0.2 || within > 300 * 0.8 || label.contains(x, y)) continue;
                ++compared;
                const std::uint32_t a = moving->getPixel32(x, y), b = resting->getPixel32(int(rx), int(ry));
                for (int c = 0; c < 24; c += 8)
                    if (std::abs(int((a >> c) & 0xFF) - int((b >> c) & 0xFF)) > 2) {
                        ++differing;
                        break;
                    }
            }
        EXPECT_GT(compared, 300);
        EXPECT_EQ(differing, 0) << "the moving picture is not the resting one moved";
        liftBoth();
        EXPECT_FALSE(view->get_stageCacheEnabled());
        // The idle frames after the release bring them there.
        for (int i = 0; i < 10 && view->get_layersBehind(); ++i) loop->advance(1000.0 / loop->frameRate());
        EXPECT_FALSE(view->get_layersBehind());
        EXPECT_NE(view->get_layerSprite()->contentStamp(), drawn) << "the layers not redrawn at the end";
    }

    // After an alt-drag pan the idle frames take the picture of the new place, which the next
    // gesture moves. Before, nothing was taken until the next press. While a tool's work runs
    // over frames (a stroke's commit in pieces) they wait: each of its frames changes what
    // they would take. Before, each commit frame began a picture again (1.2 ms of 20 layers).
    loop->advance(1000.0 / loop->frameRate());
    const std::uint64_t beforePan = view->get_layerSprite()->contentStamp();
    drag(Point(200, 75), Point(230, 85), true);
    EXPECT_FALSE(view->get_stageCacheEnabled());
    // Its release leaves the layers to idle frames too, the pan's picture shown meanwhile.
    EXPECT_EQ(view->get_layerSprite()->contentStamp(), beforePan) << "the layers redrawn in the pan's release";
    EXPECT_TRUE(view->get_layersBehind());
    for (int i = 0; i < 10 && view->get_layersBehind(); ++i) loop->advance(1000.0 / loop->frameRate());
    EXPECT_FALSE(view->get_layersBehind());
    ASSERT_FALSE(view->get_stageCacheBitmap());
    view->holdRateForWork(true);
    loop->advance(3 * 1000.0 / loop->frameRate());
    EXPECT_FALSE(view->get_stageCacheBitmap()) << "a picture begun while a tool's work held the frames";
    view->holdRateForWork(false);
    // Back at the idle rate, whose next frame may come only after a frame of it.
    loop->advance(2 * 1000.0 / loop->frameRate());
    const auto retaken = view->get_stageCacheBitmap();
    ASSERT_TRUE(retaken) << "no picture taken in the idle frames after the pan";
    startTwoFingers();
    EXPECT_TRUE(view->get_stageCacheEnabled());
    EXPECT_EQ(view->get_stageCacheBitmap(), retaken) << "the idle frames' picture not used";
    up(1, 170, 75);
    up(2, 250, 75);
}

// A gesture over a big document shows, beneath the picture of the part in view, a coarse
// picture of the whole of it that idle frames composite, so what the gesture brings into view
// is the document, not the canvas's ground; a change to the layers' pixels makes it again.
TEST_F(EditorViewTest, ABigDocumentShowsItsCoarsePictureWhereAGestureBringsItIntoView) {
    const BigDocument big = showBigDocument();
    ASSERT_TRUE(big.model->isBigMode());
    auto shot = [&] { return stageWords(*big.stage); };
    // Idle frames until a coarse picture other than `old` is whole.
    auto idle = [&](const std::shared_ptr<aeris::Bitmap>& old) {
        for (int i = 0; i < 500 && !(view->get_coarseCacheWhole() && view->get_coarseCacheBitmap() != old); ++i)
            loop->advance(1000.0 / loop->frameRate());
        return view->get_coarseCacheWhole() && view->get_coarseCacheBitmap() != old;
    };
    // The whole document fitted at zoom 0.2, then zoomed in twice about the middle: its left
    // part lies off the canvas.
    view->setupView(440, 300);
    pinch(0, 2);
    liftBoth();
    ASSERT_LT(view->get_scrollOffset().x, -100);
    ASSERT_TRUE(idle(nullptr)) << "the coarse picture was not made in idle frames";
    const auto coarse = view->get_coarseCacheBitmap();
    ASSERT_LE(std::max(coarse->bitmapData()->width(), coarse->bitmapData()->height()), QKEditorView::COARSE_CACHE_SIDE);

    // Which stripe a place of the canvas shows (its edges left out), -1 for none.
    auto stripeAt = [&](int x, int y) {
        const double bx = (x - std::floor(view->get_scrollOffset().x)) / view->get_zoomFactor();
        const double by = (y - std::floor(view->get_scrollOffset().y)) / view->get_zoomFactor();
        const double within = std::fmod(bx, 300);
        if (bx < 0 || bx >= 2100 || by < 20 || by >= 280 || within < 60 || within > 240) return -1;
        return int(bx / 300);
    };
    auto near = [](std::uint32_t a, std::uint32_t b) {
        for (int c = 0; c < 24; c += 8)
            if (std::abs(int((a >> c) & 0xFF) - int((b >> c) & 0xFF)) > 24) return false;
        return true;
    };
    // The pan brings 60 pixels at the left into view; a pinch that zooms out brings in more.
    struct Step {
        const char* name;
        double dx, spread;
        int left, right;  // the columns brought into view
    };
    for (const Step& step : {Step{"pan", 60, 1, 2, 56}, Step{"pinch out", 0, 0.6, 2, 40}}) {
        SCOPED_TRACE(step.name);
        pinch(step.dx, step.spread);
        ASSERT_TRUE(view->get_stageCacheEnabled());
        loop->advance(1000.0 / loop->frameRate());
        const auto at = shot();
        int compared = 0, differing = 0;
        for (int y = 0; y < 150; y += 2)
            for (int x = step.left; x <= step.right; x += 2) {
                const int i = stripeAt(x, y);
                if (i < 0) continue;
                ++compared;
                differing += !near(at(x, y), kStripes[i]);
            }
        EXPECT_GT(compared, 100);
        EXPECT_EQ(differing, 0) << "places brought into view do not show the document";
        liftBoth();
        EXPECT_TRUE(view->get_coarseCacheWhole()) << "a gesture dropped the coarse picture";
    }

    // The layer's pixels change: the next whole coarse picture shows them.
    auto pixels = big.layer->lockBigBitmapData();
    ASSERT_TRUE(pixels);
    pixels->fillRect(aeris::Rectangle(0, 0, 2100, 300), 0xFFFFFFFF);
    big.layer->bitmapDataDidChange();
    big.layer->unlockBigBitmapData(true);
    ASSERT_TRUE(idle(coarse)) << "the coarse picture was not made again";
    const auto& remade = view->get_coarseCacheBitmap()->bitmapData();
    EXPECT_EQ(remade->getPixel32(remade->width() / 2, remade->height() / 2), 0xFFFFFFFFu)
        << "the coarse picture kept pixels the layer no longer has";
}

// The layers' pixels only in their files of stored words, as a big document's are in the
// program: the coarse picture's bands are read from them off the main thread.
class EditorViewFilesTest : public EditorViewTest {
protected:
    void SetUp() override {
        aeris::BitmapData::registerNativeClass();
        extension::native::registerLumoraExtension();
        extension::QKNEUtils::resetForTesting();
        EditorViewTest::SetUp();
    }
    void TearDown() override {
        EditorViewTest::TearDown();
        extension::QKNEUtils::resetForTesting();
    }
    // Frames until the band under way is read, its reader's wake-up awaited (real time).
    void awaitRead() {
        while (view->get_coarseCacheReading()) {
            const std::uint64_t seen = aeris::PostSignal::count();
            if (view->get_coarseCacheReading()) aeris::PostSignal::waitBeyond(seen, 10000);
        }
    }
    void frame() { loop->advance(1000.0 / loop->frameRate()); }

    lumora::test::TempDir dir;
    utils::QKTempFileBag::InstanceScope bag{utils::QKTempFileBag::create(dir.path().string())};
    extension::QKExtensionWrapper::InstanceScope facade{nullptr};
    std::shared_ptr<extension::QKExtensionWrapper> device = extension::QKDeviceExtensionWrapper::create();
};

// What the coarse picture shows of a layer is what the layer holds, not what its file held:
// a band read from the files before the layer changed is not composited, and a layer kept in
// memory (the last one used lingers there, its file behind it) is not read from its file.
TEST_F(EditorViewFilesTest, TheCoarsePictureShowsALayersPixelsNotAnOlderFileOfThem) {
    // The bottom layer turns white; the square over it stays.
    auto whiten = [](QKLayer& layer) {
        auto pixels = layer.lockBigBitmapData();
        ASSERT_TRUE(pixels);
        pixels->fillRect(aeris::Rectangle(0, 0, 2100, 300), 0xFFFFFFFF);
        layer.bitmapDataDidChange();
        layer.unlockBigBitmapData(true);
    };
    struct Case {
        const char* name;
        bool linger;  // else the change comes once a band of the old pixels is read
    };
    for (const Case c : {Case{"changed while a band was read", false}, Case{"kept in memory", true}}) {
        SCOPED_TRACE(c.name);
        const BigDocument big = showBigDocument(nullptr, 1);
        big.model->layerManager()->setLingerLayer(c.linger);
        if (c.linger) {
            ASSERT_NO_FATAL_FAILURE(whiten(*big.layer));
            ASSERT_GT(big.layer->bigDataLockCount(), 0) << "the changed layer does not linger";
        }
        for (const auto& layer : big.model->layerList())
            if (!c.linger || layer != big.layer)
                ASSERT_TRUE(layer->bigData() && layer->bigData()->storedFile()) << "pixels not only in their file";
        view->setupView(440, 300);
        pinch(0, 2);
        liftBoth();
        // The first band's files asked of the reader (which may have read them already).
        auto asked = [&] { return view->get_coarseCacheReading() || view->get_coarseCacheBandsRead() > 0; };
        for (int i = 0; i < 100 && !asked(); ++i) frame();
        ASSERT_TRUE(asked()) << "no band's files read off the main thread";
        if (!c.linger) {
            ASSERT_EQ(view->get_coarseCacheRow(), 0);
            awaitRead();
            ASSERT_NO_FATAL_FAILURE(whiten(*big.layer));
        }
        for (int i = 0; i < 500 && !view->get_coarseCacheWhole(); ++i) {
            frame();
            awaitRead();
        }
        ASSERT_TRUE(view->get_coarseCacheWhole()) << "the coarse picture was not made";
        const auto& coarse = view->get_coarseCacheBitmap()->bitmapData();
        const double s = double(coarse->width()) / 2100;
        // Beside the square (380-580 by 50-250) at the top, the bottom and the middle.
        for (const Point at : {Point(100, 2), Point(100, 298), Point(1000, 150)}) {
            SCOPED_TRACE(pt(at));
            EXPECT_EQ(coarse->getPixel32(int(at.x * s), std::min(coarse->height() - 1, int(at.y * s))), 0xFFFFFFFFu)
                << "the coarse picture shows pixels the layer no longer has";
        }
        EXPECT_EQ(coarse->getPixel32(int(480 * s), int(150 * s)), kStripes[4]) << "the square over it is not shown";
    }
}

// A pinch over a big document shows the coarse picture and the sharp one of the part in
// view on the same pixels: the stripes' edges fall on the same columns in either. Before,
// the two were rounded apart and showed the document up to a pixel apart.
TEST_F(EditorViewTest, APinchShowsTheCoarseAndSharpPicturesOnTheSamePixels) {
    const BigDocument big = showBigDocument();
    // The columns of row y where one stripe gives way to the next, between `from` and `to`.
    auto edges = [&](int y, int from, int to) {
        const auto at = stageWords(*big.stage);
        std::vector<int> out;
        for (int x = from + 1; x < to; ++x)
            if ((at(x, y) & 0xFFFFFF) != (at(x - 1, y) & 0xFFFFFF)) out.push_back(x);
        return out;
    };
    struct Case {
        double dx, spread;  // the pinch
    };
    int judged = 0;
    // Zooms whose edges fall clear of a pixel's middle (a tie there goes either way).
    for (const Case c : {Case{0, 0.63}, Case{7, 0.77}, Case{-11, 0.58}, Case{3, 0.81}, Case{-5, 0.69}}) {
        SCOPED_TRACE(testing::Message() << "pinch by " << c.spread << ", moved " << c.dx);
        // Zoomed in about the middle from the fitted view to 100 % (the sharp picture has the
        // document's pixels), its left part off the canvas, and the coarse picture made in
        // idle frames.
        view->setupView(440, 300);
        pinch(0, 5);
        liftBoth();
        ASSERT_EQ(view->get_zoomFactor(), 1);
        ASSERT_LT(view->get_scrollOffset().x, -100);
        for (int i = 0; i < 500 && !view->get_coarseCacheWhole(); ++i) loop->advance(1000.0 / loop->frameRate());
        ASSERT_TRUE(view->get_coarseCacheWhole());
        pinch(c.dx, c.spread);
        ASSERT_TRUE(view->get_stageCacheEnabled());
        const auto& sharp = view->get_stageCacheBitmap();
        // Within the sharp picture and the stage.
        const int from = std::max(0, int(std::ceil(sharp->x())) + 1);
        const int to = std::min(420, int(std::floor(sharp->x() + sharp->width())) - 1);
        const int y = int(sharp->y() + sharp->height() / 2);
        const auto shown = edges(y, from, to);
        sharp->setVisible(false);
        const auto coarse = edges(y, from, to);
        sharp->setVisible(true);
        EXPECT_EQ(shown, coarse) << "the sharp picture's edges, then the coarse one's";
        judged += int(shown.size());
        liftBoth();
    }
    EXPECT_GT(judged, 5);
}

// A pinch's release leaves a big document's layers where the pinch began: the idle frames
// after it bring them to its pan and zoom, as many a frame as their time left allows, while
// the pictures the pinch moved show in their place (the interface back over them); then the
// layers show, as they do when brought at once. A change to the document or a touch meanwhile
// brings the rest at once. Before, the release brought them all: 20 layers of 4096 pixels
// held it 50 ms.
// A big document's release hides what lies beneath the canvas while the layers come, and
// shows it again: the interface's picture, which leaves that out, is still the interface's,
// and the next pinch's start lays it without drawing the interface.
TEST_F(EditorViewTest, ABigDocumentsReleaseKeepsTheInterfacesPicture) {
    auto ground = opaqueGround();
    const BigDocument big = showBigDocument(ground);
    ASSERT_TRUE(big.model->isBigMode());
    auto button = std::make_shared<Counted>();
    button->paint(0x0000FF);
    std::dynamic_pointer_cast<aeris::Sprite>(big.stage->getChildAt(0))->addChild(button);
    view->setupView(440, 300);
    const double frame = 1000.0 / loop->frameRate();
    for (int i = 0; i < 20 && !view->get_interfacePictureWhole(); ++i) loop->advance(frame);
    ASSERT_TRUE(view->get_interfacePictureWhole());
    pinch(0, 1.6);
    liftBoth();
    ASSERT_TRUE(view->get_layersBehind());
    EXPECT_FALSE(ground->visible()) << "the ground beneath the canvas hides the pinch's picture";
    for (int i = 0; i < 20 && view->get_layersBehind(); ++i) loop->advance(frame);
    ASSERT_FALSE(view->get_layersBehind());
    EXPECT_TRUE(ground->visible());
    button->draws = 0;
    pinch(0, 0.8);
    ASSERT_TRUE(view->get_stageCacheEnabled());
    EXPECT_EQ(button->draws, 0) << "the interface drawn at the pinch's start";
    EXPECT_EQ(view->get_uiCacheBitmap()->bitmapData()->getPixel32(10, 10), 0xFF0000FFu);
    liftBoth();
}

TEST_F(EditorViewTest, ABigDocumentsPinchShowsTheZoomLabel) {
    const BigDocument big = showBigDocument();
    ASSERT_TRUE(big.model->isBigMode());
    view->setupView(440, 300);
    const double frame = 1000.0 / loop->frameRate();
    for (int i = 0; i < 20 && !view->get_interfacePictureWhole(); ++i) loop->advance(frame);
    ASSERT_TRUE(view->get_interfacePictureWhole());
    pinch(0, 1.6);
    ASSERT_TRUE(view->get_stageCacheEnabled());
    ASSERT_TRUE(view->get_infoClip());
    // Not in the interface the pinch took off the stage: taking it away at the release
    // would make the interface's pictures be drawn again whole.
    EXPECT_EQ(view->get_infoClip()->stage(), big.stage) << "the zoom label is not on the stage the pinch shows";
    // The label's pill, dark over the stripes, in the middle of its place.
    const aeris::Rectangle place = labelPlace(big.stage);
    const std::uint32_t label =
        stageWords(*big.stage)(int(place.x + place.width / 2), int(place.y + place.height / 2)) & 0xFFFFFF;
    EXPECT_LT(std::max({label >> 16, (label >> 8) & 0xFF, label & 0xFF}), 0x40u)
        << "the zoom label does not show during the pinch: " << std::hex << label;
    liftBoth();
    EXPECT_FALSE(view->get_infoClip());
    EXPECT_NE(stageWords(*big.stage)(int(place.x + place.width / 2), int(place.y + place.height / 2)) & 0xFFFFFF, label)
        << "the zoom label stays after the release";
}

TEST_F(EditorViewTest, APinchLeavesABigDocumentsLayersToTheIdleFramesAfterIt) {
    constexpr int kSquares = 5;
    const BigDocument big = showBigDocument(nullptr, kSquares);
    ASSERT_TRUE(big.model->isBigMode());
    const auto& layers = big.model->layerList();
    auto stamps = [&] {
        std::vector<std::uint64_t> out;
        for (const auto& layer : layers) out.push_back(layer->sprite()->contentStamp());
        return out;
    };
    int ticks = 0;
    auto counter = std::make_shared<aeris::Sprite>();
    counter->addEventListener(aeris::Event::ENTER_FRAME, [&](const std::shared_ptr<aeris::Event>&) { ++ticks; });
    auto nextFrame = [&] {
        const int from = ticks;
        while (ticks == from) loop->advance(1);
    };
    // The stage's rows from 50 down, but for the zoom label's place: it shows during the pinch only.
    aeris::Rectangle label;
    auto shot = [&] {
        const auto at = stageWords(*big.stage);
        std::vector<std::uint32_t> out;
        for (int y = 50; y < 150; ++y)
            for (int x = 0; x < 420; ++x) out.push_back(label.contains(x, y) ? 0 : at(x, y) & 0xFFFFFF);
        return out;
    };
    auto differing = [](const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
        int n = 0;
        for (std::size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
        return n;
    };
    // Bringing a layer costs 5 ms: two of them fit a frame's time left (11.7 ms).
    const double layerMs = 5;
    workClock.emplace([&, work = 0.0, done = 0]() mutable {
        const int next = view->get_layersBehind() ? view->get_layersBehindNext() : 0;
        if (next > done) work += (next - done) * layerMs;
        done = next;
        return work;
    });
    const double left = QKEditorView::IDLE_WORK_SHARE * 1000 / QKEditorView::MOTION_FRAME_RATE;
    const int steps = std::max(1, static_cast<int>(std::floor(left / layerMs)));
    ASSERT_LT(steps, int(layers.size()));

    // The whole document fitted, its picture taken in an idle frame, then zoomed in about the
    // middle.
    view->setupView(440, 300);
    nextFrame();
    pinch(0, 1.6);
    ASSERT_TRUE(view->get_stageCacheEnabled());
    label = labelPlace(big.stage);
    ASSERT_FALSE(label.isEmpty()) << "no zoom label during the pinch";
    const auto moving = shot();
    const auto before = stamps();
    liftBoth();
    EXPECT_FALSE(view->get_stageCacheEnabled());
    EXPECT_EQ(stamps(), before) << "the release brought layers";
    ASSERT_TRUE(view->get_layersBehind());
    const auto released = shot();
    EXPECT_EQ(differing(released, moving), 0) << "the release's picture is not the pinch's";
    int frames = 0;
    while (view->get_layersBehind()) {
        const int from = view->get_layersBehindNext();
        const auto shown = shot();
        EXPECT_EQ(differing(shown, released), 0) << "frame " << frames << ": the pictures moved or went";
        nextFrame();
        ASSERT_LT(++frames, 20);
        const int next = view->get_layersBehind() ? view->get_layersBehindNext() : int(layers.size());
        if (next < int(layers.size()))
            EXPECT_EQ(next - from, steps) << "frame " << frames;
        else
            EXPECT_LE(next - from, steps) << "frame " << frames;
    }
    // The frame after the last layer was brought shows them.
    EXPECT_EQ(frames, (int(layers.size()) + steps - 1) / steps + 1);
    const auto after = stamps();
    for (std::size_t i = 0; i < layers.size(); ++i) EXPECT_NE(after[i], before[i]) << "layer " << i << " not brought";
    const auto caughtUp = shot();
    big.model->layerManager()->updateLayerPanZoom();
    EXPECT_EQ(differing(caughtUp, shot()), 0) << "the layers brought over frames differ from those brought at once";

    // A change to the document meanwhile: the next frame shows it, all the layers brought.
    pinch(0, 0.8);
    liftBoth();
    ASSERT_TRUE(view->get_layersBehind());
    auto pixels = big.layer->lockBigBitmapData();
    ASSERT_TRUE(pixels);
    pixels->fillRect(aeris::Rectangle(0, 0, 2100, 300), 0xFFFFFFFF);
    big.layer->bitmapDataDidChange();
    big.layer->unlockBigBitmapData(true);
    nextFrame();
    EXPECT_FALSE(view->get_layersBehind()) << "the pictures showed a document since changed";
    const auto changed = shot();
    big.model->layerManager()->updateLayerPanZoom();
    EXPECT_EQ(differing(changed, shot()), 0) << "the layers after a change differ from those brought at once";

    // A touch meanwhile: the layers are all brought before it starts anything.
    pinch(0, 1.3);
    liftBoth();
    ASSERT_TRUE(view->get_layersBehind());
    const auto lifted = stamps();
    down(1, 100, 100);
    EXPECT_FALSE(view->get_layersBehind());
    const auto touched = stamps();
    for (std::size_t i = 0; i < layers.size(); ++i) EXPECT_NE(touched[i], lifted[i]) << "layer " << i << " not brought";
    up(1, 100, 100);
}

// An idle frame makes as much of a big document's pictures (the part in view, then the
// coarse one of the whole) as its time left allows: a share of the display's frame less what
// the frame spent before and its last render, and at least a step of them. Whatever the
// frames had left, the pictures come out the same. Before, a band of all the layers came
// whole in a frame: 20 layers took 30 ms of a 16.7 ms frame on two loaded cores.
TEST_F(EditorViewTest, IdleFramesMakeThePicturesInTheTimeTheyHaveLeft) {
    auto& clock = dynamic_cast<aeris::VirtualClock&>(loop->clock());
    double spent = 0, render = 0;
    int ticks = 0;
    // Ahead of the view's own frame handler, as other handlers may be.
    auto before = std::make_shared<aeris::Sprite>();
    before->addEventListener(aeris::Event::ENTER_FRAME, [&](const std::shared_ptr<aeris::Event>&) {
        ++ticks;
        clock.advance(spent);
    });
    // The next frame, whatever the clock's rounding.
    auto nextFrame = [&] {
        const int from = ticks;
        while (ticks == from) loop->advance(1);
    };
    loop->setFrameRenderer([&] { clock.advance(render); });
    constexpr int kLayers = 4;
    auto big = QKModel::create();
    big->setSize(2100, 1000);
    big->setupModel();
    const std::uint32_t colours[] = {0xFFC02020, 0xC020C020, 0xFF2020C0, 0x80C0C020};
    for (int i = 0; i < kLayers; ++i) {
        auto layer = QKLayer::createLayerWithSize(2100, 1000);
        for (int r = 0; r < 5; ++r)
            layer->bitmapData()->fillRect(
                aeris::Rectangle((i * 170 + r * 390) % 1700, (i * 310 + r * 230) % 700, 400, 300),
                colours[(i + r) % 4]);
        if (i == 2) layer->setAlpha(0.6);
        if (i == 3) layer->setBlendMode(1);
        big->layerManager()->insertLayer(layer, i);
        big->layerManager()->doSelectLayer(layer);
    }
    ASSERT_TRUE(big->isBigMode());
    view = neb::NEBObject::create<QKEditorView>();
    view->sizeTo(300, 300);
    view->set_model(big);
    for (int i = 0; i < kLayers; ++i) view->layerInserted(big->layerList()[static_cast<std::size_t>(i)], i);
    view->set_currentTool(tool);
    auto stage = aeris::Stage::create(300, 300);
    auto root = std::make_shared<aeris::Sprite>();
    root->addChild(view->get_displayObject());
    stage->addChild(root);
    view->setupView(300, 300);
    auto copy = [](const std::shared_ptr<aeris::Bitmap>& b) { return b->bitmapData()->clone(); };
    auto differing = [](const std::shared_ptr<aeris::BitmapData>& a, const std::shared_ptr<aeris::BitmapData>& b) {
        if (a->width() != b->width() || a->height() != b->height()) return -1;
        int n = 0;
        for (int y = 0; y < a->height(); ++y)
            for (int x = 0; x < a->width(); ++x) n += a->getPixel32(x, y) != b->getPixel32(x, y);
        return n;
    };

    // The pictures made at once: the part in view in one draw (as a gesture's start finishes
    // it), the coarse one in one frame at no cost.
    costWork(0, 0, kLayers);
    view->invalidateStageCache();
    view->createStageCache();
    const auto sharpWhole = copy(view->get_stageCacheBitmap());
    for (int i = 0; i < 3 && !view->get_coarseCacheWhole(); ++i) nextFrame();
    ASSERT_TRUE(view->get_coarseCacheWhole());
    const auto coarseWhole = copy(view->get_coarseCacheBitmap());
    const int least = std::max(1, QKEditorView::STAGE_CACHE_BAND_PIXELS / 8 / sharpWhole->width());
    ASSERT_GT(sharpWhole->height(), 100);
    ASSERT_GT(coarseWhole->height(), QKEditorView::STAGE_CACHE_BAND_PIXELS / coarseWhole->width());

    // A row a quarter of a millisecond, a layer of a coarse band 2 ms; the frames' share 13.3 ms.
    const double rowMs = 0.25, layerMs = 2;
    costWork(rowMs, layerMs, kLayers);
    struct Case {
        double spent, render;
    };
    for (const Case c : {Case{0, 0}, Case{5, 0}, Case{4, 6}, Case{0, 11}, Case{20, 0}}) {
        SCOPED_TRACE(testing::Message() << "spent " << c.spent << " ms, render " << c.render << " ms");
        spent = c.spent, render = c.render;
        // A frame whose render counts for the next; then the pictures made again.
        nextFrame();
        view->invalidateStageCache();
        const double left = QKEditorView::IDLE_WORK_SHARE * 1000 / QKEditorView::MOTION_FRAME_RATE - c.spent - c.render;
        int frames = 0;
        while (!view->get_stageCacheBitmap() || view->get_stageCacheRow() >= 0) {
            const int from = view->get_stageCacheBitmap() ? std::max(0, view->get_stageCacheRow()) : 0;
            nextFrame();
            ASSERT_TRUE(view->get_stageCacheBitmap());
            ASSERT_LT(++frames, 400);
            const int row = view->get_stageCacheRow();
            const double work = ((row < 0 ? sharpWhole->height() : row) - from) * rowMs;
            EXPECT_LE(work, std::max(left, least * rowMs) + 1e-9) << "frame " << frames;
            if (row >= 0) EXPECT_GT(work, left - least * rowMs - 1e-9) << "frame " << frames;
        }
        EXPECT_EQ(differing(copy(view->get_stageCacheBitmap()), sharpWhole), 0)
            << "the picture of the part in view differs from the one made at once";
        // The coarse picture's steps: a layer of a band each, as many as fit the time left.
        const int steps = std::max(1, static_cast<int>(std::floor(left / layerMs)));
        const int band = QKEditorView::STAGE_CACHE_BAND_PIXELS / coarseWhole->width();
        auto stepsDone = [&] {
            if (!view->get_coarseCacheBitmap()) return 0;
            if (view->get_coarseCacheWhole()) return (coarseWhole->height() + band - 1) / band * kLayers;
            return view->get_coarseCacheRow() / band * kLayers + view->get_coarseCacheLayer();
        };
        while (!view->get_coarseCacheWhole()) {
            const int from = stepsDone();
            nextFrame();
            ASSERT_TRUE(view->get_coarseCacheBitmap());
            ASSERT_LT(++frames, 400);
            if (view->get_coarseCacheWhole())
                EXPECT_LE(stepsDone() - from, steps) << "frame " << frames;
            else
                EXPECT_EQ(stepsDone() - from, steps) << "frame " << frames;
            // A band part-way through its layers shows nothing yet, as a gesture would see it.
            if (view->get_coarseCacheLayer() > 0) {
                const auto& live = view->get_coarseCacheBitmap()->bitmapData();
                const int row = view->get_coarseCacheRow();
                int drawn = 0;
                for (int y = row; y < std::min(row + band, live->height()); ++y)
                    for (int x = 0; x < live->width(); ++x) drawn += live->getPixel32(x, y) != 0;
                EXPECT_EQ(drawn, 0) << "frame " << frames << ": a band shows only its lower layers";
            }
        }
        EXPECT_EQ(differing(copy(view->get_coarseCacheBitmap()), coarseWhole), 0)
            << "the coarse picture differs from the one made at once";
    }
}

TEST_F(EditorViewTest, OneFingerTapsOrStrokes) {
    down(1, 100, 100);
    move(1, 114, 100);
    up(1, 114, 100);
    EXPECT_EQ(tool->log, (std::vector<std::string>{"start (114,100) unknown", "end (114,100)"}));
    tool->log.clear();
    down(1, 100, 100);
    move(1, 115, 100);
    move(1, 120, 100);
    up(1, 120, 100);
    EXPECT_EQ(tool->log, (std::vector<std::string>{"start (115,100) unknown", "current (115,100)", "current (120,100)",
                                                   "end (120,100)"}));
    EXPECT_EQ(view->get_trackMode(), QKEditorView::TRACK_MODE_NONE);
}

TEST_F(EditorViewTest, AHiddenLayerBlocksTheToolWithItsNotice) {
    int notices = 0;
    view->showHiddenLayerNotice = [&] { ++notices; };
    model->layerManager()->currentLayer()->setVisible(false);
    down(1, 100, 100);
    move(1, 130, 100);
    up(1, 130, 100);
    EXPECT_TRUE(tool->log.empty());
    EXPECT_EQ(notices, 1);
    // A tool that works on hidden layers is not blocked.
    tool->needsVisible = false;
    down(1, 100, 100);
    up(1, 100, 100);
    EXPECT_EQ(tool->log.size(), 2u);
}

TEST_F(EditorViewTest, PinchKeepsTheDocumentPixelUnderTheMidpointAndStopsAtTheLimits) {
    // The first finger's move decides pan and zoom and takes the start positions (A, B); the
    // second finger's moves zoom by the ratio of distances.
    const Point a(75, 70), b(110, 80), c(120, 84);
    Point m0((a.x + b.x) / 2, (a.y + b.y) / 2);
    Point pixel = view->viewToBitmapPoint(m0);
    down(1, a.x + 15, a.y);
    down(2, b.x, b.y);
    move(1, a.x, a.y);
    move(2, b.x, b.y);
    move(2, c.x, c.y);
    EXPECT_EQ(view->get_trackMode(), QKEditorView::TRACK_MODE_PANZOOM);
    EXPECT_EQ(view->get_infoText(), "129 %");
    up(2, c.x, c.y);
    up(1, a.x, a.y);
    double zoom = view->get_zoomFactor();
    EXPECT_NEAR(zoom, std::hypot(c.x - a.x, c.y - a.y) / std::hypot(b.x - a.x, b.y - a.y), 1e-9);
    Point m1((a.x + c.x) / 2, (a.y + c.y) / 2);
    Point now = view->bitmapToViewPoint(pixel);
    EXPECT_NEAR(now.x, m1.x, 1 + zoom);
    EXPECT_NEAR(now.y, m1.y, 1 + zoom);
    EXPECT_EQ(probe(m1.x, m1.y), probe(now.x, now.y));
    EXPECT_TRUE(tool->log.empty());

    // Far apart: 400 %; far together: 10 %.
    down(1, 50, 75);
    down(2, 60, 75);
    move(1, 30, 75);
    move(2, 60, 75);
    move(2, 190, 75);
    up(2, 190, 75);
    up(1, 30, 75);
    EXPECT_DOUBLE_EQ(view->get_zoomFactor(), 4.0);
    down(1, 10, 75);
    down(2, 190, 75);
    move(1, 30, 75);
    move(2, 190, 75);
    move(1, 99, 75);
    move(2, 101, 75);
    up(2, 101, 75);
    up(1, 99, 75);
    EXPECT_NEAR(view->get_zoomFactor(), 0.1, 1e-12);
}

// A pinch ends where its fingers lift, however few of its moves came: on a busy machine the
// application drops moves and keeps the release. The zoom is the fingers' distance at the
// release over theirs as the pinch began, and the document pixel that lay between them then
// lies between them at the release. Before, the pinch came to rest at its last move.
TEST_F(EditorViewTest, APinchEndsWhereItsFingersLift) {
    const auto plain = mouseMsg(false, false), alt = mouseMsg(true, false);
    struct Case {
        const char* name;
        Point a, b;    // the fingers as the pinch began
        Point a2, b2;  // and as the first of them lifted
        std::function<void()> gesture;
    };
    const Case cases[] = {
        {"the second finger lifts, none of its moves come", Point(70, 75), Point(120, 75), Point(70, 75),
         Point(150, 80),
         [&] {
             down(1, 90, 75);
             down(2, 120, 75);
             move(1, 70, 75);
             up(2, 150, 80);
             up(1, 70, 75);
         }},
        {"the first finger lifts past its last move", Point(70, 75), Point(120, 75), Point(50, 70), Point(130, 75),
         [&] {
             down(1, 90, 75);
             down(2, 120, 75);
             move(1, 70, 75);
             move(2, 130, 75);
             up(1, 50, 70);
             up(2, 130, 75);
         }},
        // Alt let go before the button: the second finger is the pointer mirrored about the press.
        {"the mouse's pinch", Point(85, 75), Point(115, 75), Point(75, 78), Point(125, 72),
         [&] {
             view->startMouseTracking(Point(100, 75), plain);
             view->currentMouseTracking(Point(100, 75), Point(85, 75), Point(100, 75), true, alt);
             view->endMouseTracking(Point(100, 75), Point(75, 78), Point(85, 75), plain);
         }},
    };
    auto middle = [](const Point& p, const Point& q) { return Point((p.x + q.x) / 2, (p.y + q.y) / 2); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view->setupView(200, 300);
        ASSERT_EQ(view->get_zoomFactor(), 1);
        const Point pixel = view->viewToBitmapPoint(middle(c.a, c.b));
        c.gesture();
        EXPECT_EQ(view->get_trackMode(), QKEditorView::TRACK_MODE_NONE);
        const double zoom = view->get_zoomFactor();
        EXPECT_NEAR(zoom, std::hypot(c.b2.x - c.a2.x, c.b2.y - c.a2.y) / std::hypot(c.b.x - c.a.x, c.b.y - c.a.y),
                    1e-9);
        const Point now = view->bitmapToViewPoint(pixel), lifted = middle(c.a2, c.b2);
        EXPECT_NEAR(now.x, lifted.x, 1 + zoom);
        EXPECT_NEAR(now.y, lifted.y, 1 + zoom);
        EXPECT_TRUE(tool->log.empty());
    }
}

TEST_F(EditorViewTest, ThreeFingersFitOrReturnToFullSize) {
    view->emptyContentArea = [] { return aeris::Rectangle(0, 0, 200, 150); };
    // At 100 %: fit into the content area less the margin.
    for (int id = 1; id <= 3; ++id) down(id, 50.0 * id, 75);
    up(1, 50, 75);
    up(2, 100, 75);
    up(3, 150, 75);
    EXPECT_DOUBLE_EQ(view->get_zoomFactor(), std::min(1.0, std::min(180.0 / 45, 130.0 / 35)));
    // Elsewhere: back to 100 %.
    for (int id = 1; id <= 3; ++id) down(id, 50.0 * id, 75);
    up(1, 50, 75);
    up(2, 100, 75);
    up(3, 150, 75);
    EXPECT_DOUBLE_EQ(view->get_zoomFactor(), 1.0);
    EXPECT_TRUE(tool->log.empty());
}

TEST_F(EditorViewTest, TheTouchCursorIsGrabbedWithin29Units) {
    view->showCursorThumb(true);
    auto clip = view->get_cursorClip();
    ASSERT_TRUE(clip);
    Point thumb(clip->x() + view->get_cursorOffset().x, clip->y() + view->get_cursorOffset().y);
    down(1, thumb.x + 29, thumb.y);
    move(1, thumb.x + 30, thumb.y);
    EXPECT_EQ(view->get_trackMode(), QKEditorView::TRACK_MODE_CURSOR);
    EXPECT_TRUE(view->get_cursorClipClick()->visible());
    up(1, thumb.x + 30, thumb.y);
    EXPECT_FALSE(view->get_cursorClipClick()->visible());
    Point before = view->get_cursorPosition();
    thumb = Point(clip->x() + view->get_cursorOffset().x, clip->y() + view->get_cursorOffset().y);
    down(1, thumb.x + 30, thumb.y + 1);
    move(1, thumb.x + 31, thumb.y + 1);
    EXPECT_EQ(view->get_trackMode(), QKEditorView::TRACK_MODE_NONE);
    up(1, thumb.x + 31, thumb.y + 1);
    // Not grabbed: the tap places the cursor instead.
    EXPECT_NE(view->get_cursorPosition().x, before.x);
    EXPECT_TRUE(tool->log.empty());
}

TEST_F(EditorViewTest, MousePansZoomsAndDrivesTheTool) {
    // A touch screen with a mouse beside it: the mouse still works.
    aeris::Multitouch::setTouchScreenPresent(true);
    // Alt-drag pans with no tool input.
    view->sizeTo(200, 150);
    view->set_scrollOffset(Point(100, 100));
    drag(Point(50, 50), Point(80, 30), true);
    EXPECT_EQ(view->get_scrollOffset().x, 130);
    EXPECT_EQ(view->get_scrollOffset().y, 80);
    EXPECT_TRUE(tool->log.empty());
    // Its last moves dropped while the application was busy (the release is kept): it
    // still ends where the release is.
    view->set_scrollOffset(Point(100, 100));
    const auto panning = mouseMsg(true, false);
    view->startMouseTracking(Point(50, 50), panning);
    view->currentMouseTracking(Point(50, 50), Point(60, 45), Point(50, 50), true, panning);
    view->endMouseTracking(Point(50, 50), Point(80, 30), Point(60, 45), panning);
    EXPECT_EQ(view->get_scrollOffset().x, 130);
    EXPECT_EQ(view->get_scrollOffset().y, 80);
    // 10 units: a tap; 20: a stroke; shift: the eraser intent.
    drag(Point(50, 50), Point(60, 50));
    EXPECT_EQ(tool->log, (std::vector<std::string>{"start (60,50) unknown", "end (60,50)"}));
    tool->log.clear();
    drag(Point(50, 50), Point(70, 50), false, true);
    EXPECT_EQ(tool->log, (std::vector<std::string>{"start (70,50) eraser", "current (70,50)", "end (70,50)"}));
    EXPECT_TRUE(tool->eraser);
    tool->log.clear();
    // Mouse events a touch made are left to the touch path; the mouse's own are not.
    drag(Point(50, 50), Point(70, 50), false, false, true);
    EXPECT_TRUE(tool->log.empty());

    // Alt pressed after a plain press: a pinch about the press, its second finger mirrored,
    // so that leaving the press parts the fingers and zooms in; no tool input.
    const double before = view->get_zoomFactor();
    const auto plain = mouseMsg(false, false), pinch = mouseMsg(true, false);
    view->startMouseTracking(Point(100, 75), plain);
    view->currentMouseTracking(Point(100, 75), Point(120, 75), Point(100, 75), true, pinch);
    view->currentMouseTracking(Point(100, 75), Point(140, 75), Point(120, 75), true, pinch);
    EXPECT_EQ(view->get_trackMode(), QKEditorView::TRACK_MODE_PANZOOM);
    view->endMouseTracking(Point(100, 75), Point(140, 75), Point(140, 75), plain);
    EXPECT_DOUBLE_EQ(view->get_zoomFactor(), before * 2);
    EXPECT_TRUE(tool->log.empty());
    view->zoomTo(before);

    // Alt-wheel: delta 3 at 100 % gives 115 %; without alt nothing.
    view->mouseWheel(Point(100, 75), 0, 3);
    EXPECT_EQ(view->get_zoomFactor(), 1.0);
    neb::NEBEventMessage::set_cAltKey(true);
    view->mouseWheel(Point(100, 75), 0, 3);
    EXPECT_DOUBLE_EQ(view->get_zoomFactor(), 1.15);
}

TEST_F(EditorViewTest, CursorShapesAndPenHover) {
    tool->cursor = "unknown shape";
    view->showCursorThumb(true);
    EXPECT_EQ(view->get_currentCursor(), QKEditorView::CURSOR_NAME_CROSS);
    tool->cursor = QKEditorView::CURSOR_NAME_POINTER;
    view->updateCursor();
    EXPECT_EQ(view->get_currentCursor(), QKEditorView::CURSOR_NAME_POINTER);
    EXPECT_EQ(view->get_cursorLayer()->numChildren(), 1);
    // A hovering pen hides the pointer and the thumb marker; leaving shows the pointer.
    view->touchEnter();
    EXPECT_TRUE(aeris::Mouse::isHidden());
    EXPECT_TRUE(view->get_cursorVisible());
    EXPECT_EQ(view->get_cursorClip()->numChildren(), 1);  // the thumb is detached
    view->touchMove(Point(90, 70), touchMsg(0, 90, 70, "eraser"));
    EXPECT_TRUE(view->get_penEraser());
    EXPECT_DOUBLE_EQ(view->get_cursorPosition().x, 90 - 77);
    view->touchExit();
    EXPECT_FALSE(aeris::Mouse::isHidden());
    EXPECT_EQ(view->get_cursorClip()->numChildren(), 2);
}

TEST_F(EditorViewTest, InfoWindowShowsOnceAndHidesLater) {
    view->showInfoWindow(150);
    view->showInfoWindow(210);
    view->updateInfoWindow("115 %");
    EXPECT_EQ(view->get_infoText(), "115 %");
    view->hideInfoWindow(500);
    EXPECT_TRUE(view->get_infoClip());
    loop->advance(600);
    EXPECT_FALSE(view->get_infoClip());
    view->hideInfoWindow(0);
}

TEST_F(EditorViewTest, ExplodedLayerView) {
    auto compositor = QKBaseTumulusHandler::create<RecordingCompositor>();
    view->startZLayers();
    EXPECT_TRUE(view->get_zLayerMode());
    EXPECT_FALSE(view->get_layerSprite()->visible());
    EXPECT_EQ(compositor->log.front(), "setup 200x150");
    down(1, 50, 50);
    move(1, 250, 50);
    EXPECT_EQ(view->get_zLayerAngleY(), -80);
    EXPECT_EQ(compositor->y, -80);
    up(1, 250, 50);
    EXPECT_TRUE(tool->log.empty());
    // Two fingers pinched together push the stack back, at most 200.
    down(1, 0, 75);
    down(2, 300, 75);
    move(1, 1, 75);
    move(2, 299, 75);
    move(2, 200, 75);
    EXPECT_EQ(view->get_z3D(), 99);
    move(2, 2, 75);
    EXPECT_EQ(view->get_z3D(), 200);
    up(2, 2, 75);
    up(1, 1, 75);

    // The accelerometer: ignored while off; on, it tilts at once.
    auto reading = [&](double x, double y) {
        auto e = std::make_shared<aeris::AccelerometerEvent>(aeris::AccelerometerEvent::UPDATE, false, false, 0, x, y);
        return std::make_shared<neb::NEBEventMessage>(view, e);
    };
    compositor->log.clear();
    EXPECT_TRUE(view->accelerometerEvent(reading(0.5, -0.25)));
    EXPECT_TRUE(compositor->log.empty());
    // A test message of either button changes nothing.
    EXPECT_TRUE(view->controlMessage(neb::NEBControlMessage::createMessage("toggleAccelerometer", view, true)));
    EXPECT_TRUE(view->controlMessage(neb::NEBControlMessage::createMessage("endZLayers", view, true)));
    EXPECT_TRUE(view->get_zLayerMode());
    view->setAccelerometerControl(true);
    EXPECT_EQ(view->get_zLayerAngleY(), 0);
    view->accelerometerEvent(reading(0.5, -0.25));
    EXPECT_EQ(compositor->x, 15);
    EXPECT_EQ(compositor->y, -30);
    EXPECT_EQ(compositor->log, (std::vector<std::string>{"frame 15 -30"}));

    view->endZLayers();
    view->endZLayers();
    EXPECT_FALSE(view->get_zLayerMode());
    EXPECT_TRUE(view->get_layerSprite()->visible());
    EXPECT_EQ(compositor->log.back(), "stop");
    EXPECT_EQ(std::count(compositor->log.begin(), compositor->log.end(), "stop"), 1);
}

TEST_F(EditorViewTest, OnlyMediaDragsAreTaken) {
    auto drag = [&](const Value& token) {
        auto msg = std::make_shared<neb::NEBDragMessage>(view);
        Value data = msg->get_data();
        if (!token.isUndefined()) data.set("token", token);
        return msg;
    };
    EXPECT_TRUE(view->dragMessageAccept(drag(Value(QKEditorView::MEDIA_DRAG_TOKEN))));
    EXPECT_TRUE(view->dragMessageDrop(drag(Value(QKEditorView::MEDIA_DRAG_TOKEN))));
    for (const Value& other : {Value(), Value(nullptr), Value("some other token")}) {
        EXPECT_FALSE(view->dragMessageAccept(drag(other)));
        EXPECT_FALSE(view->dragMessageDrop(drag(other)));
    }
}

TEST_F(EditorViewTest, SoftwareRendererDrawsTheStackInPerspective) {
    // At angles 0, 0 the top layer lies one view width away: centred at half size.
    view->get_stageSprite()->setX(0);
    view->get_stageSprite()->setY(0);
    view->get_stageSprite()->setScaleX(1);
    view->get_stageSprite()->setScaleY(1);
    for (const auto& s : {view->get_layerSprite(), view->get_stageBackSprite()}) s->setVisible(false);
    view->drawZLayers(0, 0);
    // Layer 2's blue square (30..40, 20..30) maps to 100 + (x − 22.5) / 2, 75 + (y − 17.5) / 2.
    EXPECT_EQ(probe(100 + (35 - 22.5) / 2, 75 + (25 - 17.5) / 2), 0x0000FFu);
    // Angles past the limit draw as the limit.
    view->drawZLayers(120, -95);
    auto a = std::make_shared<aeris::BitmapData>(200, 150, false, 0);
    auto b = std::make_shared<aeris::BitmapData>(200, 150, false, 0);
    a->draw(view->get_displayObject());
    view->drawZLayers(80, -80);
    b->draw(view->get_displayObject());
    EXPECT_EQ(a->compare(b).asNumber(), 0);
}

}  // namespace
}  // namespace editor::app::test
