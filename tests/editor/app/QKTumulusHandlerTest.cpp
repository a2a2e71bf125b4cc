// The device compositor's model view on the shared context: the whole document in one
// quad equals the display list's composite of its layers, follows pan and zoom, and is
// built again after a lost context.
#include <gtest/gtest.h>

#include <cmath>

#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/ColorTransform.h"
#include "aeris/display/MouseEvent.h"
#include "aeris/display/Stage.h"
#include "aeris/gpu/Context3D.h"
#include "aeris/gpu/GpuStage.h"
#include "editor/app/QKEditorView.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKSelection.h"
#include "editor/app/QKTumulusHandler.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBEventMessage.h"
#include "neb/gpustage/NEBMesh.h"
#include "neb/resource/NEBLocale.h"
#include "support/PixelWords.h"
#include "utils/QKContext3D.h"

namespace editor::app::test {
namespace {

// Display-list names of the layer blend modes, by id.
const char* const kModes[] = {"normal", "darken", "multiply", "lighten", "screen",
                              "add",    "overlay", "difference", "subtract"};

bool near(std::uint32_t a, std::uint32_t b) {
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 2) return false;
    return true;
}

class QKTumulusHandlerTest : public ::testing::Test {
protected:
    QKTumulusHandlerTest() {
        loop->setFrameRate(10);
        loop->advance(1000);
        neb::NEBGeometryUtils::disposeNormalizedQuad();
        utils::QKContext3D::get_instance()->set_stage(stage);
        model = QKModel::create();
        model->setSize(30, 20);
        model->setupModel();
        const std::uint32_t colours[] = {0xC0A04020, 0xFF3080C0, 0x9060C040};
        const int modes[] = {QKLayer::BLEND_MODE_NORMAL, QKLayer::BLEND_MODE_MULTIPLY, QKLayer::BLEND_MODE_SCREEN};
        for (int i = 0; i < 3; ++i) {
            auto layer = QKLayer::createLayerWithSize(30, 20);
            layer->bitmapData()->fillRect(aeris::Rectangle(4 * i, 3 * i, 18, 12), colours[i]);
            layer->setBlendMode(modes[i]);
            layer->setAlpha(i == 2 ? 0.6 : 1);
            model->layerManager()->insertLayer(layer, i);
        }
        model->layerManager()->doSelectLayer(model->layerList()[1]);
    }
    ~QKTumulusHandlerTest() override {
        if (compositor) compositor->stopModelView();
    }
    void frames(int n) { loop->advance(100.0 * n); }
    // The layers as the display list composites them.
    std::shared_ptr<aeris::BitmapData> expected() {
        auto out = std::make_shared<aeris::BitmapData>(30, 20, true, 0);
        for (const auto& layer : model->layerList())
            out->draw(layer->bitmapData(), std::nullopt, aeris::ColorTransform(1, 1, 1, layer->alpha()),
                      kModes[layer->blendMode()]);
        return out;
    }
    int misses(const std::shared_ptr<aeris::BitmapData>& got, double x0, double y0, double scale) {
        auto want = expected();
        int bad = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 30; ++x) {
                int gx = static_cast<int>(x0 + (x + 0.5) * scale), gy = static_cast<int>(y0 + (y + 0.5) * scale);
                if (!near(got->row(gy)[gx], want->row(y)[x])) ++bad;
            }
        return bad;
    }

    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope classState;
    std::shared_ptr<neb::NEBLocale> locale = neb::NEBObject::create<neb::NEBLocale>();
    aeris::StagePtr stage = aeris::Stage::create(64, 48);
    std::shared_ptr<aeris::GpuStage> gpu = aeris::gpuStages(stage)[0];
    QKModelPtr model;
    std::shared_ptr<QKTumulusHandler> compositor;
};

TEST_F(QKTumulusHandlerTest, TheModelViewEqualsTheDisplayListAndSurvivesALostContext) {
    compositor = QKBaseTumulusHandler::create<QKTumulusHandler>();
    EXPECT_EQ(QKBaseTumulusHandler::get_instance(), compositor);
    EXPECT_TRUE(compositor->isAvailable());
    compositor->setPosition(aeris::Point(5, 7));
    compositor->setModelScale(1);
    compositor->setupModelView(model, aeris::Rectangle(0, 0, 64, 48));
    frames(2);
    ASSERT_TRUE(compositor->modelViewReady());
    EXPECT_EQ(compositor->composite().textures().size(), 3u);
    auto got = std::make_shared<aeris::BitmapData>(64, 48, true, 0);
    compositor->readBack(got);
    EXPECT_EQ(misses(got, 5, 7, 1), 0);

    // Zoomed 200 % at the origin: each document pixel covers 2 × 2.
    compositor->setPosition(aeris::Point(0, 0));
    compositor->setModelScale(2);
    compositor->readBack(got);
    EXPECT_EQ(misses(got, 0, 0, 2), 0);

    // A lost context: the next frames build the model view again on the new one.
    auto old = utils::QKContext3D::get_instance()->get_context3D();
    gpu->loseContext();
    frames(3);
    ASSERT_NE(utils::QKContext3D::get_instance()->get_context3D(), old);
    ASSERT_TRUE(compositor->modelViewReady());
    compositor->setModelScale(1);
    compositor->setPosition(aeris::Point(5, 7));
    compositor->readBack(got);
    EXPECT_EQ(misses(got, 5, 7, 1), 0);

    compositor->stopModelView();
    EXPECT_FALSE(compositor->modelViewReady());
    // The document is untouched by the set-ups: the current layer was only read.
    EXPECT_EQ(model->layerList()[1]->bitmapData()->getPixel32(5, 5), 0xFF3080C0u);
}

// The effect previewed: inverts the colour, its constant 1 given when asked.
class InvertEffect : public neb::NEBMessageHandler {
public:
    std::weak_ptr<QKTumulusHandler> compositor;
    int asked = 0;
    bool takeMessage(const neb::NEBMessagePtr& message) override {
        if (message->get_selector() != QKBaseTumulusHandler::GSA_SHADER_SETPARAMS_SELECTOR) return false;
        ++asked;
        if (auto c = compositor.lock()) c->setGPUParam({1, 0, 0, 0}, 0);
        return true;
    }
};

// A GPU filter keeps to the selection, and its result reads back at the document's size
// while the screen goes on showing the presented frame: the back buffer keeps its size and
// the picture it presented.
TEST_F(QKTumulusHandlerTest, TheFilterKeepsToTheSelectionAndReadsBack) {
    auto doc = QKModel::create();
    doc->setSize(300, 200);
    doc->setupModel();
    auto layer = QKLayer::createLayerWithSize(300, 200);
    layer->bitmapData()->fillRect(aeris::Rectangle(0, 0, 300, 200), 0xFF336699);
    layer->bitmapData()->fillRect(aeris::Rectangle(100, 50, 150, 100), 0xFFCC8040);
    doc->layerManager()->insertLayer(layer, 0);
    doc->layerManager()->doSelectLayer(layer);
    doc->selection()->bitmapData()->fillRect(aeris::Rectangle(0, 0, 150, 200), 0xFFFFFFFF);
    doc->selection()->update();

    compositor = QKBaseTumulusHandler::create<QKTumulusHandler>();
    auto effect = neb::NEBObject::create<InvertEffect>();
    effect->compositor = compositor;
    compositor->set_delegate(effect);
    compositor->setShaderSource("mov ft0, v0\ntex ft1, ft0, fs0 <2d,nearest,nomip>\nsub ft2, fc0.x, ft1\nmov ft2.w, ft1.w\n");
    compositor->setupModelView(doc, aeris::Rectangle(0, 0, 64, 48));
    frames(2);
    ASSERT_TRUE(compositor->modelViewReady());
    auto context = utils::QKContext3D::get_instance()->get_context3D();
    auto presented = [&] {
        auto shown = std::make_shared<aeris::BitmapData>(64, 48, true, 0);
        context->drawToBitmapData(shown);
        return lumora::test::wordsOf(*shown);
    };
    const auto shownBefore = presented();
    ASSERT_TRUE(near(shownBefore[10 * 64 + 10], 0xFFCC9966)) << std::hex << shownBefore[10 * 64 + 10];
    const std::uint64_t changes = context->pictureChanges();
    auto out = std::make_shared<aeris::BitmapData>(300, 200, true, 0);
    compositor->renderFilterToBitmap(out);
    EXPECT_GT(effect->asked, 0);
    EXPECT_TRUE(near(out->row(10)[10], 0xFFCC9966)) << std::hex << out->row(10)[10];    // selected: inverted
    EXPECT_TRUE(near(out->row(100)[120], 0xFF337FBF)) << std::hex << out->row(100)[120];
    EXPECT_TRUE(near(out->row(100)[200], 0xFFCC8040)) << std::hex << out->row(100)[200];  // outside: as it was
    EXPECT_TRUE(near(out->row(190)[290], 0xFF336699)) << std::hex << out->row(190)[290];
    EXPECT_EQ(context->backBufferWidth(), 64);
    EXPECT_EQ(context->backBufferHeight(), 48);
    EXPECT_EQ(context->pictureChanges(), changes);
    EXPECT_EQ(presented(), shownBefore);
    // Another filter, read back before any frame draws it: the frames after show it too.
    compositor->setShaderSource("mov ft0, v0\ntex ft1, ft0, fs0 <2d,nearest,nomip>\nmov ft2, ft1\n");
    compositor->renderFilterToBitmap(out);
    EXPECT_TRUE(near(out->row(10)[10], 0xFF336699)) << std::hex << out->row(10)[10];
    frames(1);
    EXPECT_TRUE(near(presented()[10 * 64 + 10], 0xFF336699)) << std::hex << presented()[10 * 64 + 10];
    // The document itself is untouched.
    EXPECT_EQ(layer->bitmapData()->getPixel32(10, 10), 0xFF336699u);
}

// The exploded view's stack on the GPU: the window of layers with their opacities, the
// top layer's centre at the view centre as the matrices put it, and a lost context rebuilt.
TEST_F(QKTumulusHandlerTest, ThePerspectiveStackIsDrawnAndRebuilt) {
    compositor = QKBaseTumulusHandler::create<QKTumulusHandler>();
    compositor->setupView(nullptr, aeris::Rectangle(0, 0, 64, 48), model);
    compositor->setPosition(aeris::Point(0, 0));
    compositor->setScale(0);
    frames(2);
    ASSERT_TRUE(compositor->perspectiveReady());
    EXPECT_EQ(compositor->alphaArray(), (std::vector<double>{1, 1, 0.6}));
    auto probeCentre = [&] {
        compositor->updateView();
        auto got = std::make_shared<aeris::BitmapData>(64, 48, true, 0);
        utils::QKContext3D::get_instance()->get_context3D()->drawToBitmapData(got);
        return got->row(24)[32] | 0xFF000000u;  // the colour (the blend leaves the alpha below 1)
    };
    // Layer 2 (0x60C040 at 0x90 × 0.6) over layer 1 (0x3080C0), at the document's centre.
    const double a = 0x90 / 255.0 * 0.6;
    auto mix = [a](int top, int below) { return static_cast<std::uint32_t>(std::lround(top * a + below * (1 - a))); };
    const std::uint32_t want = 0xFF000000u | mix(0x60, 0x30) << 16 | mix(0xC0, 0x80) << 8 | mix(0x40, 0xC0);
    EXPECT_TRUE(near(probeCentre(), want)) << std::hex << probeCentre() << " " << want;

    auto old = utils::QKContext3D::get_instance()->get_context3D();
    gpu->loseContext();
    frames(3);
    ASSERT_NE(utils::QKContext3D::get_instance()->get_context3D(), old);
    ASSERT_TRUE(compositor->perspectiveReady());
    EXPECT_TRUE(near(probeCentre(), want)) << std::hex << probeCentre();
    compositor->stopView();
    compositor->stopView();
    EXPECT_FALSE(compositor->perspectiveReady());
}

// A gesture in GPU mode moves one picture of the composite: every frame of it shows what
// compositing the layers at that pan and zoom shows. The next picture is begun as the view
// nears the edge of this one and composited over the frames after (what the two share
// copied), at once where the view has left both or magnifies them more than twice (a
// 300 × 200 document, 64 × 48 view).
TEST_F(QKTumulusHandlerTest, AGestureMovesOnePictureThatShowsTheComposite) {
    auto doc = QKModel::create();
    doc->setSize(300, 200);
    doc->setupModel();
    const std::uint32_t colours[] = {0xFF3080C0, 0xC0A04020, 0x9060C040};
    const int modes[] = {QKLayer::BLEND_MODE_NORMAL, QKLayer::BLEND_MODE_MULTIPLY, QKLayer::BLEND_MODE_SCREEN};
    for (int i = 0; i < 3; ++i) {
        auto layer = QKLayer::createLayerWithSize(300, 200);
        // Blocks of 10 × 10, every other one of its own shade: no two neighbours alike.
        for (int by = 0; by < 20; ++by)
            for (int bx = 0; bx < 30; ++bx)
                if ((bx + by + i) % 2 == 0)
                    layer->bitmapData()->fillRect(aeris::Rectangle(bx * 10, by * 10, 10, 10),
                                                  colours[i] ^ static_cast<std::uint32_t>((bx * 7 + by * 3) % 16) << 4);
        layer->setBlendMode(modes[i]);
        layer->setAlpha(i == 2 ? 0.6 : 1);
        doc->layerManager()->insertLayer(layer, i);
    }
    doc->layerManager()->doSelectLayer(doc->layerList()[1]);
    compositor = QKBaseTumulusHandler::create<QKTumulusHandler>();
    compositor->setupModelView(doc, aeris::Rectangle(0, 0, 64, 48));
    frames(1);
    ASSERT_TRUE(compositor->modelViewReady());

    struct Step {
        double x, y, scale;
        const char* what;
    };
    // Scales whose texel lookups never fall on a texel's edge.
    std::vector<Step> steps = {
        {-10, -20, 1, "as the gesture starts"},
        {-35, -9, 1, "panned within the picture"},
        {-80, -20, 1, "panned past it"},
        {-100, -60, 2, "zoomed in twice"},
        {-150, -90, 3, "zoomed in three times"},
        {20, 10, 2.0 / 7, "zoomed out past the document's edges"},
        {-200, -150, 1, "back at 100 % elsewhere"},
        {-240, -100, 1, "panned past it on the slant"},
    };
    // Slowly back: the next picture is begun before the view leaves this one and is taken
    // over several frames while the view goes on moving.
    for (int k = 1; k <= 16; ++k) steps.push_back({-240 + 9.0 * k, -100 + 5.0 * k, 1, "panned slowly"});
    auto frame = [&](const Step& s, bool composited = false) {
        compositor->setPosition(aeris::Point(s.x, s.y));
        compositor->setModelScale(s.scale);
        auto got = std::make_shared<aeris::BitmapData>(64, 48, true, 0);
        if (composited)
            compositor->readBackComposite(got);
        else
            compositor->readBack(got);
        return got;
    };
    auto differing = [](const aeris::BitmapData& a, const aeris::BitmapData& b) {
        int bad = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                if (!near(a.row(y)[x], b.row(y)[x])) ++bad;
        return bad;
    };
    std::vector<std::shared_ptr<aeris::BitmapData>> composited;
    for (const Step& s : steps) composited.push_back(frame(s, true));
    compositor->setGestureCache(true);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        auto got = frame(steps[i]);
        EXPECT_TRUE(compositor->inGesture()) << steps[i].what;
        EXPECT_EQ(differing(*got, *composited[i]), 0) << steps[i].what << " " << i;
    }
    compositor->setGestureCache(false);
    EXPECT_FALSE(compositor->inGesture());
    // Out of the gesture the picture is taken again at the view's own scale, a whole view's
    // pixels a frame (a whole take is at most four): until then a picture that holds the
    // view shows it scaled, with no pixel missing, and one that does not is taken at once.
    const Step after[] = {
        {20, 10, 2.0 / 7, "small"}, {-40, -30, 0.5, "larger"}, {-150, -90, 3, "large"}, {-10, -20, 1, "at 100 %"}};
    for (const Step& s : after) {
        auto want = frame(s, true);
        int frames = 1;
        auto got = frame(s);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                if (want->row(y)[x] >> 24) ASSERT_NE(got->row(y)[x] >> 24, 0u) << s.what << " " << x << "," << y;
        while (differing(*got, *want) && frames < 5) {
            got = frame(s);
            ++frames;
        }
        EXPECT_EQ(differing(*got, *want), 0) << s.what << " after " << frames << " frames";
    }
}

// Without a GPU compositor (none could be made) the canvas stays as it is.
TEST_F(QKTumulusHandlerTest, GPUModeNeedsACompositor) {
    auto view = neb::NEBObject::create<QKEditorView>();
    view->sizeTo(64, 48);
    view->set_model(model);
    view->setupView(64, 300);
    EXPECT_TRUE(view->controlMessage(neb::NEBControlMessage::createMessage("toggleGPUMode", view, false)));
    EXPECT_FALSE(view->get_gpuMode());
    EXPECT_TRUE(view->get_layerSprite()->visible());
    // The document's command too: its next toggle starts again rather than stopping.
    model->editorView()->startGPUMode();
    EXPECT_FALSE(model->editorView()->gpuMode);
}

// "toggleGPUMode" both ways: the canvas hands the document to the model view at its pan
// and zoom, and takes it back.
TEST_F(QKTumulusHandlerTest, GPUModeTogglesBothWays) {
    compositor = QKBaseTumulusHandler::create<QKTumulusHandler>();
    auto view = neb::NEBObject::create<QKEditorView>();
    view->sizeTo(64, 48);
    view->set_model(model);
    view->setupView(64, 300);  // 30 × 20 at 100 %, offset (17, 14)
    auto toggle = neb::NEBControlMessage::createMessage("toggleGPUMode", view, false);
    EXPECT_TRUE(view->controlMessage(toggle));
    EXPECT_TRUE(view->get_gpuMode());
    EXPECT_FALSE(view->get_layerSprite()->visible());
    frames(2);
    auto got = std::make_shared<aeris::BitmapData>(64, 48, true, 0);
    compositor->readBack(got);
    EXPECT_EQ(misses(got, 17, 14, 1), 0);

    // An alt-drag pans the picture of the composite, and lets it go when it ends.
    auto event = std::make_shared<aeris::MouseEvent>(aeris::MouseEvent::MOUSE_DOWN, true, false, 0, 0, nullptr, false,
                                                     true, false);
    auto drag = std::make_shared<neb::NEBEventMessage>(view, event);
    view->startMouseTracking(aeris::Point(30, 30), drag);
    view->currentMouseTracking(aeris::Point(30, 30), aeris::Point(33, 28), aeris::Point(30, 30), true, drag);
    frames(1);
    EXPECT_TRUE(compositor->inGesture());
    compositor->readBack(got);
    EXPECT_EQ(misses(got, 20, 12, 1), 0);
    view->endMouseTracking(aeris::Point(30, 30), aeris::Point(33, 28), aeris::Point(33, 28), drag);
    EXPECT_FALSE(compositor->inGesture());
    compositor->readBack(got);
    EXPECT_EQ(misses(got, 20, 12, 1), 0);
    EXPECT_TRUE(view->controlMessage(toggle));
    EXPECT_FALSE(view->get_gpuMode());
    EXPECT_TRUE(view->get_layerSprite()->visible());
    EXPECT_FALSE(compositor->modelViewReady());
}

}  // namespace
}  // namespace editor::app::test
