// The watercolour: its colour map (the layer at half size through the palette shader,
// blurred 3 x 3 at quality 3; only blurred without a GL engine), "lumsize", and the effect
// against its formula over that map, whole and in tiles.
#include "EffectFixture.h"

#include "aeris/display/BlurFilter.h"
#include "aeris/display/Matrix.h"
#include "editor/processor/QKAquarellProcessor.h"
#include "extension/QKGLCommandSequence.h"
#include "neb/core/NEBControlMessage.h"

namespace editor::processor::test {
namespace {

// The half-size copy as the processor draws it, then (when `palette`) each straight channel
// to five levels, then the blur.
Image colorMap(const aeris::BitmapData& layer, bool palette) {
    // Integer division drops an odd last row or column: 1001 x 801 becomes 500 x 400.
    auto half = std::make_shared<aeris::BitmapData>(layer.width() / 2, layer.height() / 2, true, 0);
    half->draw(layer.clone(), aeris::Matrix(0.5, 0, 0, 0.5, 0, 0));
    if (palette) {
        Image im = imageOf(*half);
        for (auto& w : im.words) {
            // A one-pixel image serves to unpack a single word.
            const V4 p = Image{1, 1, {w}}.at(0, 0);
            const V3 c = straight(p);
            // Rounds to the nearest of 0, 0.25, 0.5, 0.75 and 1: 0.4 gives floor(1.6 + 0.501) / 4
            // = 0.5. The extra 1/1024 sends values at, or a hair below, a midpoint to the upper
            // level.
            auto q = [](double v) { return std::floor(v * 4 + 0.5 + 1.0 / 1024) / 4; };
            // The levels are taken on straight colour, then the pixel's own alpha is put back;
            // rounding the premultiplied channels would make the steps depend on alpha.
            w = word(withAlpha(V3{q(c.r), q(c.g), q(c.b)}, p.a));
        }
        for (int y = 0; y < half->height(); ++y)
            for (int x = 0; x < half->width(); ++x) half->row(y)[x] = im.words[std::size_t(y * half->width() + x)];
        half->markChanged();
    }
    // Blurs in place and after the palette, so the edges between the levels come out soft.
    half->applyFilter(half, half->rect(), aeris::Point(0, 0), aeris::BlurFilter(3, 3, 3));
    return imageOf(*half);
}

// The effect's formula with the map read at half the document pixel.
Image watercolor(const Image& im, const Image& map, double softness, double edges) {
    Image out = im;
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x) {
            const V4 p = im.at(x, y);
            // Pixel centres are halved, not indices: document pixels 0 and 1 read the map at 0.25
            // and 0.75, both within its first pixel.
            const V4 m = map.bilinear((x + 0.5) / 2, (y + 0.5) / 2);
            // Softness 0.6 takes 60 percent from the map and 40 from the pixel. The clamp limits
            // the darkening at an edge to half: strength 2 on an edge of 0.5 or more gives a
            // factor of 0.5.
            const V3 c = mix(straight(p), straight(m), softness) * (1 - 0.5 * clamp01(edges * im.edge(x, y)));
            out.words[std::size_t(y) * std::size_t(im.width) + std::size_t(x)] = word(withAlpha(c, p.a));
        }
    return out;
}

class QKAquarellTest : public EffectTest {
protected:
    std::shared_ptr<QKAquarellProcessor> aquarell() {
        auto p = neb::NEBObject::create<QKAquarellProcessor>();
        p->set_shaderID("aquarellShader");
        manager->setProcessorList({p});
        // The parameters are set on the shader object found by name, not on the processor. 0.6 and
        // 2 are the softness and edge strength that the formula test passes to watercolor().
        auto r = shaders->getShaderObjectForName("aquarellShader");
        r->params[0]->value = 0.6;
        r->params[1]->value = 2;
        return p;
    }
};

TEST_F(QKAquarellTest, LumsizeIsThePowerOfTwoOfTheMapTimesTwoOrFour) {
    const struct {
        double scale;
        bool bigPreview;
        aeris::Point size;
    } cases[] = {
        {1, false, {1024, 1024}},
        {1, true, {2048, 2048}},
        {0.25, false, {256, 256}},
        {0.25, true, {512, 512}},
    };
    // 500 and 400 both round up to 512. Doubled that is 1024, with a big preview 2048, and a scale
    // of 0.25 brings these to 256 and 512.
    for (const auto& c : cases)
        EXPECT_EQ(QKAquarellProcessor::lumSizeFor(500, 400, c.scale, c.bigPreview), c.size)
            << c.scale << (c.bigPreview ? " big preview" : "");
    // 150 rounds up to 256 and doubles to 512. 20 would fit in 32, but the expected 128 is twice
    // 64.
    EXPECT_EQ(QKAquarellProcessor::lumSizeFor(150, 20, 1, false), aeris::Point(512, 128))
        << "the engine keeps the 20 rows in 64";

    // A document of 1001 x 801 gets a 500 x 400 map and sends (1024, 1024) at full size.
    auto model = document(fixture(1001, 801));
    auto p = aquarell();
    manager->startUIFilter(model, p, nullptr);
    ASSERT_TRUE(p->get_blurMap());
    EXPECT_EQ(p->get_blurMap()->width(), 500);
    EXPECT_EQ(p->get_blurMap()->height(), 400);
    // Collects the uniforms in a command sequence, so the value sent can be read without drawing.
    extension::QKGLCommandSequence seq;
    p->setParamsToShader(seq, QKShaderProcessor::kPhaseCommands);
    EXPECT_EQ(uniformOf(seq, "lumsize"), std::vector<float>({1024, 1024}));
    neb::NEBControlMessage::send(p, "CancelFilter", p);
    EXPECT_FALSE(p->get_blurMap()) << "cancel frees the map";
    EXPECT_TRUE(log.empty()) << log.front();
}

TEST_F(QKAquarellTest, TheColorMapWithAndWithoutTheEngine) {
    auto source = fixture(300, 40);
    auto model = document(source->clone());
    auto p = aquarell();
    // Builds the map directly, without starting the filter.
    p->setupMaps(*model);
    int most = 0;
    std::string where = worst(imageOf(*p->get_blurMap()), colorMap(*source, true), &most);
    EXPECT_LE(most, 2) << where;
    EXPECT_TRUE(log.empty()) << log.front();

    // Replaces the extension until the end of the test, so the second setupMaps finds no engine
    // and has to leave out the palette step.
    extension::QKExtensionWrapper::InstanceScope none{std::make_shared<NoExtension>()};
    p->setupMaps(*model);
    where = worst(imageOf(*p->get_blurMap()), colorMap(*source, false), &most);
    // Both sides now run the same draw and blur, so no difference is allowed, unlike the 2 steps
    // granted to the shader.
    EXPECT_EQ(most, 0) << "the blurred copy " << where;
    // Each failed call logs one line, in the order of the calls. rfind(prefix, 0) returns 0 only
    // if the line starts with the prefix.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].rfind("createContext(): ", 0), 0u) << log[0];
    EXPECT_EQ(log[1].rfind("destroyFilter(): ", 0), 0u) << log[1];
    EXPECT_EQ(log[2].rfind("destroyContext(): ", 0), 0u) << log[2];
}

TEST_F(QKAquarellTest, WholeAndTiledMatchTheFormulaOverTheMap) {
    for (const auto& [width, height] : {std::pair{300, 40}, std::pair{2100, 64}}) {
        auto source = fixture(width, height);
        const Image original = imageOf(*source);
        auto model = document(source->clone());
        auto p = aquarell();
        Image result;
        Image map;
        // The model decides which path a size takes: big mode goes through the panel and the tiled
        // apply, otherwise process runs once over the whole bitmap.
        if (model->isBigMode()) {
            manager->startUIFilter(model, p, nullptr);
            // Copied now, because the map is freed when the apply ends and the formula still needs
            // it.
            map = imageOf(*p->get_blurMap());
            p->setupPanel(nullptr);
            neb::NEBControlMessage::send(p, "ApplyFilter", p);
            // The apply has only begun here; its tiles are finished frame by frame in the line
            // below.
            ASSERT_TRUE(manager->tiling());
            runFrames([&] { return !manager->tiling(); });
            EXPECT_FALSE(p->get_blurMap()) << "the end of the apply frees the map";
            result = layerImage(*model);
        } else {
            p->setupMaps(*model);
            map = imageOf(*p->get_blurMap());
            auto target = std::make_shared<aeris::BitmapData>(width, height, true, 0);
            ASSERT_TRUE(p->process(*model, source, target));
            result = imageOf(*target);
        }
        int most = 0;
        // `original` was taken before the run, so the formula never reads pixels the effect has
        // already changed.
        const std::string where = worst(result, watercolor(original, map, 0.6, 2), &most);
        EXPECT_LE(most, 2) << width << " x " << height << " " << where;
    }
    EXPECT_TRUE(log.empty()) << log.front();
}

}  // namespace
}  // namespace editor::processor::test
