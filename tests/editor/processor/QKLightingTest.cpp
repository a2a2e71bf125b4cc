// The lighting: its handles over the canvas (placed, picked in the order target, light,
// height within 30 view pixels times the interface zoom, dragged), the handle scale at
// every interface zoom, the height layer, the uniforms, and the effect against its formula
// for each kind of light, whole (the preview) and in tiles with a height layer.
#include "EffectFixture.h"

#include "aeris/display/DisplayObject.h"
#include "aeris/display/Sprite.h"
#include "aeris/ext/ExtensionContext.h"
#include "aeris/ext/StatusEvent.h"
#include "editor/app/QKEditorView.h"
#include "editor/processor/QKLightingProcessor.h"
#include "extension/QKGL.h"
#include "neb/application/NEBFramework.h"
#include "neb/core/NEBControlMessage.h"
#include "support/LoopPump.h"

namespace editor::processor::test {
namespace {

using P = aeris::Point;

// A light in fractions of the image: x and targetX of the width, y and targetY of the height, and
// height of the width too. The target is relative to the light. Type 0 is a direction, 1 a point
// and 2 a spot.
struct Light {
    int type;
    double x, y, height, targetX, targetY;
};

// The shader's formula; `heights` the height layer (premultiplied luminance).
Image lit(const Image& im, const Image& heights, const Light& l, double intensity, double ambient, double depth) {
    Image out = im;
    const double W = im.width, H = im.height;
    // A directional light is stored like the others but used as an offset from the image centre,
    // so 0.5 has to mean no tilt.
    const double off = l.type == 0 ? 0.5 : 0;
    // The height counts twice the width: 0.25 over 200 pixels gives 0.25 * 2 * 200 = 100.
    const double Lx = W * (l.x - off), Ly = H * (l.y - off), Lz = l.height * 2 * W;
    const double Tx = W * (l.x - off + l.targetX), Ty = H * (l.y - off + l.targetY);
    // Called with x - 1 and x + 1, and likewise in y, so at the border it asks for pixels just
    // outside the image and relies on what Image::at gives there.
    auto h = [&](int x, int y) {
        const V4 p = heights.at(x, y);
        return 0.299 * p.r + 0.587 * p.g + 0.114 * p.b;
    };
    // Scales a vector to length 1 in place and would divide by zero for a null vector. The surface
    // normal avoids that with its z of 1, the light vector with the 1e-4 added to its z.
    auto unit = [](double& x, double& y, double& z) {
        const double n = std::sqrt(x * x + y * y + z * z);
        x /= n, y /= n, z /= n;
    };
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x) {
            // The slope is half the difference of the two neighbours, and the normal leans away
            // from the rise. With depth 4 and heights 0.4 on the left and 0.6 on the right, nx =
            // -4 * 0.2 * 0.5 = -0.4.
            double nx = -depth * (h(x + 1, y) - h(x - 1, y)) * 0.5, ny = -depth * (h(x, y + 1) - h(x, y - 1)) * 0.5,
                   nz = 1;
            unit(nx, ny, nz);
            double vx = Lx, vy = Ly, vz = Lz + 1e-4;
            // Point and spot lights are seen from the centre of each pixel, hence the 0.5. A
            // direction is the same for the whole image.
            if (l.type != 0) vx -= x + 0.5, vy -= y + 0.5;
            unit(vx, vy, vz);
            double spot = 1;
            if (l.type == 2) {
                double dx = Tx - Lx, dy = Ty - Ly, dz = -Lz;
                unit(dx, dy, dz);
                // The sign turns the pixel-to-light vector round, so the sum is the cosine between
                // the beam and the line to the pixel. The beam is dark at 0.8 and below, half lit
                // at 0.9 and full at 1.
                spot = clamp01((-(vx * dx + vy * dy + vz * dz) - 0.8) * 5);
            }
            // The ambient part stays outside the spot and the clamp, so surfaces turned away keep
            // it and are never darkened below it. With 1.1 and 0.25, a surface facing the light
            // gets 1.35.
            const double k = ambient + intensity * std::max(nx * vx + ny * vy + nz * vz, 0.0) * spot;
            const V4 p = im.at(x, y);
            // The factor applies to the straight colour and the old alpha is put back, so the
            // lighting does not change transparency.
            out.words[std::size_t(y) * std::size_t(im.width) + std::size_t(x)] = word(withAlpha(straight(p) * k, p.a));
        }
    return out;
}

// Drives the processor the way the canvas does, through its tracking calls and panel messages, and
// reads the handles back from the clips' positions.
class QKLightingTest : public EffectTest {
protected:
    void SetUp() override {
        EffectTest::SetUp();
        // The pick radius and the size of the handles depend on this factor, so it is pinned here;
        // tests that want another value set it before they build the processor.
        framework->set_zoomFactor(1);
    }
    std::shared_ptr<QKLightingProcessor> lighting() {
        auto p = neb::NEBObject::create<QKLightingProcessor>();
        p->set_shaderID("lighting");
        p->postCreate();
        manager->setProcessorList({p});
        auto r = shaders->getShaderObjectForName("lighting");
        // Intensity, ambient and depth, in that order. The formula test passes the same 1.1, 0.25
        // and 4 to lit, so the two places have to change together.
        r->params[0]->value = 1.1;
        r->params[1]->value = 0.25;
        r->params[2]->value = 4;
        return p;
    }
    // The handles are put on this view's tracking sprite, so the tests build the view before they
    // start the processor.
    std::shared_ptr<app::QKEditorView> canvasOver(const std::shared_ptr<app::QKModel>& model) {
        auto view = neb::NEBObject::create<app::QKEditorView>();
        view->sizeTo(400, 300);
        view->set_model(model);
        view->setupView(400, 300);
        return view;
    }
    // The processor started on the document with its handles up.
    void start(const std::shared_ptr<app::QKModel>& model, const std::shared_ptr<QKLightingProcessor>& p) {
        manager->startUIFilter(model, p, nullptr);
        p->setParamsToUI(nullptr);
    }
    bool send(const std::shared_ptr<QKLightingProcessor>& p, const std::string& selector, int item) {
        auto m = std::make_shared<neb::NEBControlMessage>(selector, p, false);
        aeris::Value data = aeris::Value::map();
        data.set("selectedItem", aeris::Value(item));
        m->set_data(data);
        return p->handleControlMessage(m);
    }
    // A clip's position is in view pixels, while drag takes document pixels. A handle's place
    // therefore goes through viewToBitmapPoint before it is dragged.
    static P at(const std::shared_ptr<aeris::DisplayObject>& clip) { return P(clip->x(), clip->y()); }
    // A drag in document pixels from one point to another.
    static void drag(QKLightingProcessor& p, app::QKEditorView& view, P from, P to) {
        // The start point alone decides which handle is taken, so from has to lie within reach of
        // the wanted one.
        p.startPointTracking(view, from, nullptr);
        p.currentPointTracking(view, from, to, from, nullptr);
        p.endPointTracking(view, from, to, to, nullptr);
    }
    std::shared_ptr<neb::NEBFramework> framework = neb::NEBObject::create<neb::NEBFramework>();
};

TEST_F(QKLightingTest, HandlesOfEachKindOfLight) {
    auto model = document(fixture(200, 100));
    auto view = canvasOver(model);
    auto p = lighting();
    start(model, p);
    ASSERT_EQ(p->lightClip()->parent(), view->get_tempTrackSprite());
    EXPECT_EQ(p->get_lightType(), QKLightingProcessor::LIGHT_TYPE_POINT);
    EXPECT_EQ(at(p->lightClip()), view->bitmapToViewPoint(P(100, 50))) << "a point light at the centre";
    EXPECT_EQ(at(p->heightClip()), view->bitmapToViewPoint(P(150, 50))) << "its height a quarter width right";
    EXPECT_FALSE(p->targetClip()->visible());
    // (0.5 * 200, 0.5 * 100), and the height 0.25 * 2 * 200 = 100.
    EXPECT_EQ(p->lightLocationUniform(200, 100, 1), std::vector<double>({100, 50, 100}));

    send(p, "typePopup", QKLightingProcessor::LIGHT_TYPE_DIRECTION);
    EXPECT_FALSE(p->targetClip()->visible());
    EXPECT_EQ(p->lightLocationUniform(200, 100, 1), std::vector<double>({0, 0, 100})) << "the offset from the centre";
    send(p, "typePopup", QKLightingProcessor::LIGHT_TYPE_SPOT);
    EXPECT_TRUE(p->targetClip()->visible());
    // The target begins a tenth of each side away from the light: 0.6 * 200 = 120 and 0.6 * 100 =
    // 60. The uniform below is the same point at half scale.
    EXPECT_EQ(at(p->targetClip()), view->bitmapToViewPoint(P(120, 60)));
    EXPECT_EQ(p->targetLocationUniform(200, 100, 0.5), std::vector<double>({60, 30}));

    // The light takes its target along; the height counts its horizontal distance only.
    drag(*p, *view, P(120, 60), P(160, 80));
    // The target is kept relative to the light: (160 - 100) / 200 = 0.3 and (80 - 50) / 100 = 0.3.
    EXPECT_NEAR(p->get_spotTarget().x, 0.3, 1e-12) << "the target, tried first";
    EXPECT_NEAR(p->get_spotTarget().y, 0.3, 1e-12);
    // The light goes to (0.2, 0.3) and the stored target offset stays, so the target handle lands
    // at (40 + 60, 30 + 30).
    drag(*p, *view, P(100, 50), P(40, 30));
    EXPECT_EQ(p->get_lightLocation(), P(0.2, 0.3));
    EXPECT_NEAR(at(p->targetClip()).x, view->bitmapToViewPoint(P(100, 60)).x, 1e-9);
    EXPECT_NEAR(at(p->targetClip()).y, view->bitmapToViewPoint(P(100, 60)).y, 1e-9);
    // The height handle sits at 40 + 0.25 * 200 = 90. Moved to x = 10 it is 30 pixels left of the
    // light, and 30 / 200 = 0.15; the 50 pixels downwards do not count.
    drag(*p, *view, P(90, 30), P(10, 80));
    EXPECT_DOUBLE_EQ(p->get_lightHeight(), 0.15);
    const P height = view->viewToBitmapPoint(at(p->heightClip()));
    drag(*p, *view, height, P(70, 0));
    EXPECT_DOUBLE_EQ(p->get_lightHeight(), 0.15) << "left of the light as much as right";

    neb::NEBControlMessage::send(p, "CancelFilter", p);
    EXPECT_FALSE(p->lightClip()->parent()) << "the handles go with the effect";
}

TEST_F(QKLightingTest, TouchesPickTargetThenLightThenHeightWithinTheRadius) {
    // At zoom 2 the radius is 60 view pixels, which is why the touches below lie 59 and 61 away.
    // The factor is set before the processor is built.
    framework->set_zoomFactor(2);
    auto model = document(fixture(400, 200));
    auto view = canvasOver(model);
    auto p = lighting();
    start(model, p);
    const P light = view->bitmapToViewPoint(P(200, 100));
    const P size = at(p->heightClip());
    // Touches are given in view pixels, where the radius is measured. The mode is read after the
    // touch has ended, so ending a track must leave it in place.
    auto pick = [&](P viewPoint) {
        p->startPointTracking(*view, view->viewToBitmapPoint(viewPoint), nullptr);
        p->endPointTracking(*view, P(), P(), P(), nullptr);
        return p->get_trackMode();
    };
    // The misses lie on the sides that face away from the other handle, so a miss of one cannot
    // turn into a hit on the other.
    const struct {
        P touch;
        int mode;
    } cases[] = {
        {P(light.x - 59, light.y), QKLightingProcessor::TRACK_LOCATION},
        {P(light.x, light.y + 59), QKLightingProcessor::TRACK_LOCATION},
        {P(light.x - 61, light.y), QKLightingProcessor::TRACK_NONE},
        {P(size.x + 50, size.y), QKLightingProcessor::TRACK_SIZE},
        {P(size.x, size.y - 61), QKLightingProcessor::TRACK_NONE},
    };
    for (const auto& c : cases) EXPECT_EQ(pick(c.touch), c.mode) << c.touch.x << ", " << c.touch.y;
    // A spot whose target lies on the light: the touch there takes the target.
    send(p, "typePopup", QKLightingProcessor::LIGHT_TYPE_SPOT);
    // The target ends one pixel beside the light. The next touch is exactly on the light, so
    // taking the target shows that the fixed order wins and not the nearest handle.
    drag(*p, *view, view->viewToBitmapPoint(at(p->targetClip())), P(201, 100));
    EXPECT_EQ(pick(light), QKLightingProcessor::TRACK_TARGET);
    neb::NEBControlMessage::send(p, "CancelFilter", p);
}

TEST_F(QKLightingTest, HandleScaleAtEveryInterfaceZoom) {
    // The scale is the zoom divided by its whole part: 1.5 / 1 = 1.5, 2 / 2 = 1 and 3.5 / 3. Below
    // 1 the whole part is 0, and the scale must be 1 instead of infinite.
    const struct {
        double zoom, scale;
    } cases[] = {{0.5, 1}, {0.75, 1}, {1, 1}, {1.5, 1.5}, {2, 1}, {3.5, 3.5 / 3}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(QKLightingProcessor::handleScale(c.zoom), c.scale) << c.zoom;
        // Set before lighting() because the clips already have their scale when it returns.
        framework->set_zoomFactor(c.zoom);
        auto p = lighting();
        EXPECT_DOUBLE_EQ(p->lightClip()->scaleX(), c.scale) << c.zoom;
        EXPECT_TRUE(std::isfinite(p->heightClip()->scaleY())) << c.zoom;
    }
}

// The preview of a small document for each kind of light over a height layer, and a tiled
// apply of a big one, against the formula.
TEST_F(QKLightingTest, WholeAndTiledMatchTheFormulaOverAHeightLayer) {
    auto context = extension::QKGL::getExtensionContext();
    ASSERT_TRUE(context);
    // Counts status events from the extension, the sign that a preview has arrived. The listener
    // captures this local by reference and is removed before the test ends.
    int finished = 0;
    const auto listener =
        context->addEventListener(aeris::StatusEvent::STATUS, [&](const aeris::EventPtr&) { ++finished; });
    const Light lights[] = {{0, 0.3, 0.4, 0.4, 0.1, 0.1}, {1, 0.3, 0.4, 0.1, 0.1, 0.1}, {2, 0.3, 0.4, 0.2, 0.3, 0.2}};
    for (const auto& [width, height] : {std::pair{300, 40}, std::pair{2100, 64}}) {
        for (const Light& l : lights) {
            if (width > 2048 && l.type != 2) continue;  // one tiled run is the cost
            auto heights = fixture(width, height);
            auto model = document(heights->clone());
            auto layer = app::QKLayer::createLayerWithSize(width, height, fixture(width, height));
            model->layerManager()->insertLayer(layer, 1);
            model->layerManager()->doSelectLayer(layer);
            // The top layer's own picture, moved so that the heights differ from it.
            auto pixels = layer->lockBigBitmapData();
            pixels->scroll(37, 5);
            layer->unlockBigBitmapData(true);
            // Read after the scroll and before the session starts: these are the pixels the effect
            // has to light.
            const Image original = layerImage(*model);
            auto view = canvasOver(model);
            auto p = lighting();
            start(model, p);
            send(p, "typePopup", l.type);
            // The light where it should be: dragged there from the centre.
            drag(*p, *view, P(width * 0.5, height * 0.5), P(width * l.x, height * l.y));
            // The height handle has moved along with the light, so its place is read back instead
            // of computed.
            const P hat = view->viewToBitmapPoint(at(p->heightClip()));
            drag(*p, *view, hat, P(width * (l.x + l.height), height * l.y));
            if (l.type == 2) {
                const P aim = view->viewToBitmapPoint(at(p->targetClip()));
                drag(*p, *view, aim, P(width * (l.x + l.targetX), height * (l.y + l.targetY)));
            }
            // The popup's items run one ahead of the layer indices: item 1 is layer 0, the bottom
            // layer with the heights.
            send(p, "layerPopup", 1);
            ASSERT_EQ(p->get_layerIdx(), 0);
            // Events from the steps so far must not count, or the wait below could end before the
            // preview that uses the height layer.
            finished = 0;
            p->setupPanel(nullptr);
            Image result;
            if (model->isBigMode()) {
                neb::NEBControlMessage::send(p, "ApplyFilter", p);
                // A big document is applied tile by tile over several frames, so the result is
                // read only after the manager has stopped tiling.
                ASSERT_TRUE(manager->tiling());
                runFrames([&] { return !manager->tiling(); });
                EXPECT_FALSE(p->get_heightBitmap()) << "the end of the apply frees the height map";
                result = layerImage(*model);
            } else {
                lumora::test::pumpUntil(*loop_.loop(), [&] { return finished > 0; });
                result = imageOf(*model->layerManager()->workingBitmapData());
                neb::NEBControlMessage::send(p, "CancelFilter", p);
            }
            // The values the processor really holds, read back after the drags. Rounding on the
            // way through view coordinates then does not show up as a shader error.
            const Light placed{l.type, p->get_lightLocation().x, p->get_lightLocation().y, p->get_lightHeight(),
                               p->get_spotTarget().x, p->get_spotTarget().y};
            int most = 0;
            const std::string where = worst(result, lit(original, imageOf(*heights), placed, 1.1, 0.25, 4), &most);
            EXPECT_LE(most, 2) << width << " x " << height << " light " << l.type << " " << where;
        }
    }
    context->removeEventListener(listener);
    // The message is built only when the check fails, so front() is not reached on an empty log.
    EXPECT_TRUE(log.empty()) << log.front();
}

// The lighting declines the direct path: process returns false and leaves the target as it was, so
// a caller must not take the target for a result.
TEST_F(QKLightingTest, TheDirectPathChangesNothing) {
    auto source = fixture(64, 32);
    auto model = document(source->clone());
    auto p = lighting();
    auto target = std::make_shared<aeris::BitmapData>(64, 32, true, 0);
    EXPECT_FALSE(p->process(*model, source, target));
    EXPECT_EQ(imageOf(*target).words, std::vector<std::uint32_t>(64 * 32, 0));
}

}  // namespace
}  // namespace editor::processor::test
