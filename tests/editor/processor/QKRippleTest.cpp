// The ripple: its centre placed by touches (clamped into the document), sent as "center"
// in -1..1, the cross-hair shown during a touch and gone 2 s after it; the effect against
// its formula around that centre, whole and in tiles.
#include "EffectFixture.h"

#include "aeris/display/DisplayObject.h"
#include "aeris/display/Sprite.h"
#include "editor/app/QKEditorView.h"
#include "editor/processor/QKRippleProcessor.h"
#include "extension/QKGLCommandSequence.h"
#include "neb/resource/NEBImage.h"

namespace editor::processor::test {
namespace {

// The tests drive the processor directly with touches in document pixels and read back its centre,
// its cross-hair and the uniform it would send.
class QKRippleTest : public EffectTest {
protected:
    // The shader id ties the processor to the "ripple" record whose parameters the last test
    // changes.
    std::shared_ptr<QKRippleProcessor> ripple() {
        auto p = neb::NEBObject::create<QKRippleProcessor>();
        p->set_shaderID("ripple");
        p->postCreate();
        manager->setProcessorList({p});
        return p;
    }
    // The canvas over the document, at 100 %.
    std::shared_ptr<app::QKEditorView> canvasOver(const std::shared_ptr<app::QKModel>& model) {
        auto view = neb::NEBObject::create<app::QKEditorView>();
        view->sizeTo(400, 300);
        view->set_model(model);
        view->setupView(400, 300);
        return view;
    }
    // The cross-hair counts as shown while its display object has a parent, that is, while it
    // hangs in a display list.
    static bool shown(const QKRippleProcessor& p) { return p.get_crossHair()->get_displayObject()->parent() != nullptr; }
    // Collects the parameters in a sequence of its own and reads the uniform from there, so
    // nothing has to be drawn.
    static std::vector<float> sentCenter(QKRippleProcessor& p, const char* phase) {
        extension::QKGLCommandSequence seq;
        p.setParamsToShader(seq, phase);
        return uniformOf(seq, "center");
    }
};

TEST_F(QKRippleTest, ThePanelStartsAtAFifthAndTouchesMoveTheClampedCentre) {
    auto model = document(fixture(1000, 800));
    auto view = canvasOver(model);
    auto p = ripple();
    manager->startUIFilter(model, p, nullptr);
    EXPECT_FALSE(p->get_centerPoint()) << "no centre before the panel opens";
    p->startPointTracking(*view, aeris::Point(30, 30), nullptr);
    EXPECT_FALSE(p->get_centerPoint()) << "touches before the panel change nothing";
    p->setupPanel(nullptr);
    ASSERT_TRUE(p->get_centerPoint());
    // Half of the width 1000 and a fifth of the height 800.
    EXPECT_EQ(*p->get_centerPoint(), aeris::Point(500, 160));
    // A coordinate is sent as position / size * 2 - 1: 500 / 1000 gives 0 and 160 / 800 gives
    // -0.6. Both phases must carry the same centre.
    for (const char* phase : {QKShaderProcessor::kPhaseCommands, QKShaderProcessor::kPhaseFinal})
        EXPECT_EQ(sentCenter(*p, phase), std::vector<float>({0, -0.6f})) << phase;
    EXPECT_TRUE(shown(*p));

    // The centre is held between 1 and size - 1 on each axis, here 1 to 999 and 1 to 799. So x =
    // -5 becomes 1, x = 1000 becomes 999 and y = 950 becomes 799, while (250, 600) passes
    // unchanged.
    const struct {
        aeris::Point touch, centre;
    } cases[] = {
        {{-5, 400}, {1, 400}},   {{1000, 400}, {999, 400}}, {{200, 0}, {200, 1}},
        {{200, 950}, {200, 799}}, {{250, 600}, {250, 600}},  {{-3, -3}, {1, 1}},
    };
    for (const auto& c : cases) {
        p->startPointTracking(*view, c.touch, nullptr);
        EXPECT_EQ(*p->get_centerPoint(), c.centre) << c.touch.x << ", " << c.touch.y;
        // The mark stays on the clamped centre, not under a finger beyond the edge.
        auto mark = p->get_crossHair()->get_displayObject();
        // The centre is in document pixels but the mark sits in the view, so it is converted
        // before comparing.
        const aeris::Point at = view->bitmapToViewPoint(c.centre);
        EXPECT_EQ(aeris::Point(mark->x(), mark->y()), at);
        p->endPointTracking(*view, c.touch, c.touch, c.touch, nullptr);
    }
    neb::NEBControlMessage::send(p, "CancelFilter", p);
    EXPECT_FALSE(shown(*p));
    EXPECT_TRUE(log.empty()) << log.front();
}

TEST_F(QKRippleTest, TheCrossHairGoesTwoSecondsAfterTheLastTouch) {
    auto model = document(fixture(100, 80));
    auto view = canvasOver(model);
    auto p = ripple();
    manager->startUIFilter(model, p, nullptr);
    p->setupPanel(nullptr);
    // The loop's clock is moved by hand in milliseconds, so the two seconds are tested without
    // waiting.
    auto clock = [&](double ms) { loop_.loop()->advance(ms); };
    // 1999 ms is just short of the limit and the next 2 ms pass it.
    clock(1999);
    EXPECT_TRUE(shown(*p));
    clock(2);
    EXPECT_FALSE(shown(*p)) << "hidden 2 s after the panel opened";
    p->startPointTracking(*view, aeris::Point(10, 10), nullptr);
    EXPECT_TRUE(shown(*p)) << "a touch shows it again";
    clock(5000);
    EXPECT_TRUE(shown(*p)) << "held while the finger is down";
    p->endPointTracking(*view, aeris::Point(10, 10), aeris::Point(12, 14), aeris::Point(12, 14), nullptr);
    EXPECT_EQ(*p->get_centerPoint(), aeris::Point(12, 14));
    // The second release comes 1500 ms after the first. Another 1500 ms later the first release is
    // 3000 ms old but the second only 1500, so the mark must still show. The last 600 ms bring it
    // to 2100.
    clock(1500);
    p->startPointTracking(*view, aeris::Point(40, 40), nullptr);
    p->endPointTracking(*view, aeris::Point(40, 40), aeris::Point(40, 40), aeris::Point(40, 40), nullptr);
    clock(1500);
    EXPECT_TRUE(shown(*p)) << "a new touch restarts the two seconds";
    clock(600);
    EXPECT_FALSE(shown(*p));
    neb::NEBControlMessage::send(p, "CancelFilter", p);
    EXPECT_FALSE(p->get_trackingEnabled());
}

// The ripple around a centre off the middle: a direct apply (the whole image) and a tiled
// apply of a big document both follow the formula within 2/255.
TEST_F(QKRippleTest, WholeAndTiledMatchTheFormulaAroundTheCentre) {
    auto record = shaders->getShaderObjectForName("ripple");
    ASSERT_TRUE(record);
    // The record's first two parameters are set to the amplitude and wavelength that the reference
    // formula is given below.
    record->params[0]->value = 12;
    record->params[1]->value = 30;
    // The first size is applied in one pass; the second is wide enough for big mode and goes
    // through the tiles.
    for (const auto& [width, height] : {std::pair{257, 33}, std::pair{2100, 64}}) {
        auto source = fixture(width, height);
        const Image original = imageOf(*source);
        // The document gets a clone, so the source stays as it was for process() and the formula.
        auto model = document(source->clone());
        auto p = ripple();
        manager->startUIFilter(model, p, nullptr);
        p->setupPanel(nullptr);
        const aeris::Point centre(width * 0.3, height * 0.6);
        p->startPointTracking(*canvasOver(model), centre, nullptr);
        p->endPointTracking(*canvasOver(model), centre, centre, centre, nullptr);
        Params params;
        // Since the centre is at 0.3 and 0.6 of the size, both documents give about -0.4 and 0.2
        // here, the same range the processor sends.
        params.n = {{"amplitude", 12}, {"wavelength", 30}, {"centerX", centre.x / width * 2 - 1},
                    {"centerY", centre.y / height * 2 - 1}};
        const Image formula = reference("ripple", original, params);
        Image result;
        if (model->isBigMode()) {
            neb::NEBControlMessage::send(p, "ApplyFilter", p);
            ASSERT_TRUE(manager->tiling());
            // The tiles are worked off over several frames, so the layer is complete only once
            // tiling() turns false.
            runFrames([&] { return !manager->tiling(); });
            result = layerImage(*model);
        } else {
            // The session is closed first and process() is then called directly. The centre set by
            // the touch has to outlast the cancel for the result to match the formula.
            neb::NEBControlMessage::send(p, "CancelFilter", p);
            auto target = std::make_shared<aeris::BitmapData>(width, height, true, 0);
            ASSERT_TRUE(p->process(*model, source, target));
            result = imageOf(*target);
        }
        int most = 0;
        const std::string where = worst(result, formula, &most);
        EXPECT_LE(most, 2) << width << " x " << height << " " << where;
    }
    EXPECT_TRUE(log.empty()) << log.front();
}

}  // namespace
}  // namespace editor::processor::test
