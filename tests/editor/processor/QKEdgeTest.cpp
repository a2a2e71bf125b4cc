// The edges: the threshold and colour tables, the rendering against a re-derivation of the
// edge strengths (four shifted differences, luma, threshold, the runtime's glow, colours),
// the selection blend, Apply, Cancel and the end of the session.
#include "EffectFixture.h"

#include "aeris/display/GlowFilter.h"
#include "editor/processor/QKEdgeProcessor.h"
#include "neb/application/NEBUndoManager.h"
#include "neb/core/NEBControlMessage.h"
#include "ui/QKBasePanelModule.h"

namespace editor::processor::test {
namespace {

// Opaque gradients at different rates per channel and axis, and a hard striped band.
std::shared_ptr<aeris::BitmapData> opaque(int w, int h) {
    auto b = std::make_shared<aeris::BitmapData>(w, h, true, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint32_t r = std::uint32_t((x * 3 + y * 5) % 256), g = std::uint32_t((x / 4 + y * 3) % 256);
            std::uint32_t bl = std::uint32_t(255 - (x * 7 / 3 + y) % 256);
            if (x >= w / 3 && x < w / 3 + 40) r = g = bl = (y % 8 < 4) ? 20 : 235;
            b->row(y)[x] = 0xFF000000u | r << 16 | g << 8 | bl;
        }
    b->markChanged();
    return b;
}

struct Settings {
    double threshold, width;
    std::uint32_t edge, back;
};

// The threshold entry's alpha for an edge strength.
int thresholded(double t, int strength) {
    const double x = strength / 255.0;
    if (x >= t + 0.25) return 255;
    if (x <= t) return 0;
    const double u = (x - t) / 0.25;
    return int((3 * u * u - 2 * u * u * u) * 255);
}

std::uint32_t colourAt(const Settings& s, int coverage) {
    std::uint32_t w = 0;
    for (int shift : {24, 16, 8, 0}) {
        const int b = int((s.back >> shift) & 255), e = int((s.edge >> shift) & 255);
        w |= std::uint32_t(int(b + (e - b) * (coverage / 255.0))) << shift;
    }
    return w;
}

// The edges of an opaque picture: per channel the saturated sum of |p - p moved| for the
// four moves (a pixel with nothing moved onto it keeps its own value), luma, threshold,
// the runtime's glow of that alpha, then the colour of each coverage.
Image edgesOf(const Image& in, const Settings& s) {
    const int w = in.width, h = in.height;
    std::vector<int> strength(in.words.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int sum[3] = {0, 0, 0};
            const std::uint32_t p = in.words[std::size_t(y * w + x)];
            for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                const int qx = x - dx, qy = y - dy;
                const bool covered = qx >= 0 && qy >= 0 && qx < w && qy < h;
                const std::uint32_t q = covered ? in.words[std::size_t(qy * w + qx)] : 0;
                for (int c = 0; c < 3; ++c) {
                    const int a = int((p >> (16 - 8 * c)) & 255), b = int((q >> (16 - 8 * c)) & 255);
                    sum[c] = std::min(255, sum[c] + (covered ? std::abs(a - b) : a));
                }
            }
            strength[std::size_t(y * w + x)] =
                std::clamp(int(std::lround(0.299 * sum[0] + 0.587 * sum[1] + 0.114 * sum[2])), 0, 255);
        }
    auto cover = std::make_shared<aeris::BitmapData>(w, h, true, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            cover->row(y)[x] = std::uint32_t(thresholded(s.threshold, strength[std::size_t(y * w + x)])) << 24;
    cover->markChanged();
    cover->applyFilter(cover, cover->rect(), aeris::Point(0, 0),
                       aeris::GlowFilter(0, 1, s.width, s.width, s.width * 4, 3, false, false));
    Image out = imageOf(*cover);
    for (auto& word : out.words) word = colourAt(s, int(word >> 24));
    return out;
}

// A straight colour as the runtime stores it.
Image premultiplied(const Image& in) {
    Image out = in;
    for (auto& word : out.words) {
        const std::uint32_t a = word >> 24;
        std::uint32_t w = a << 24;
        for (int s = 0; s < 24; s += 8) w |= (((word >> s) & 255) * a + 127) / 255 << s;
        word = w;
    }
    return out;
}

class QKEdgeTest : public EffectTest {
protected:
    std::shared_ptr<QKEdgeProcessor> started(const std::shared_ptr<app::QKModel>& model) {
        if (!edges) {
            edges = neb::NEBObject::create<QKEdgeProcessor>();
            manager->setProcessorList({edges});
            edges->set_processormanager(manager);
        }
        manager->startUIFilter(model, edges, nullptr);
        edges->setupPanel(nullptr);
        return edges;
    }
    void send(const std::string& selector, aeris::Value data = nullptr) {
        auto message = neb::NEBControlMessage::createMessage(selector, edges, false);
        message->set_data(data);
        EXPECT_TRUE(edges->controlMessage(message)) << selector;
        neb::NEBControlMessage::releaseMessage(message);
    }
    void set(const Settings& s) {
        send("thresholdLive", aeris::Value::map({{"value", s.threshold}}));
        send("edgeWidth", aeris::Value::map({{"value", s.width}}));
        send("color1",
             aeris::Value::map({{"color", double(s.edge & 0xFFFFFF)}, {"alphaValue", (s.edge >> 24) / 255.0}}));
        send("color2",
             aeris::Value::map({{"color", double(s.back & 0xFFFFFF)}, {"alphaValue", (s.back >> 24) / 255.0}}));
    }
    std::shared_ptr<QKEdgeProcessor> edges;
};

TEST_F(QKEdgeTest, TheThresholdAndColourTablesFollowTheirFormulas) {
    auto p = neb::NEBObject::create<QKEdgeProcessor>();
    p->calcThreshold();
    p->buildColorLUT();
    const struct {
        double threshold;
        int entry;
        std::uint32_t alpha;
    } cases[] = {
        {0.2, 53, 0}, {0.2, 54, 1},    {0.2, 60, 13},   {0.2, 114, 254}, {0.2, 115, 255},
        {0.01, 4, 0}, {0.01, 66, 254}, {0.01, 67, 255}, {1, 255, 0},
    };
    for (const auto& c : cases) {
        auto q = neb::NEBObject::create<QKEdgeProcessor>();
        auto model = document(opaque(8, 8));
        edges = q;
        manager->setProcessorList({q});
        manager->startUIFilter(model, q, nullptr);
        send("threshold", aeris::Value::map({{"value", c.threshold}}));
        ASSERT_EQ(q->get_thresholdArray().size(), 256u);
        EXPECT_EQ(q->get_thresholdArray()[std::size_t(c.entry)], c.alpha << 24) << c.threshold << " at " << c.entry;
        send("CancelFilter");
    }
    ASSERT_EQ(p->get_thresholdArray().size(), 256u);
    EXPECT_EQ(p->get_thresholdArray()[54], 1u << 24) << "0.2 is the default";
    ASSERT_EQ(p->get_colorArray().size(), 256u);
    EXPECT_EQ(p->get_colorArray()[0], 0xFFFFFFFFu);
    EXPECT_EQ(p->get_colorArray()[1], 0xFFFEFEFEu);
    EXPECT_EQ(p->get_colorArray()[128], 0xFF7F7F7Fu);
    EXPECT_EQ(p->get_colorArray()[255], 0xFF000000u);
    EXPECT_EQ(p->getUndoTitle(), "Apply Edges");
}

// The preview against the re-derivation, for the defaults, a low threshold with wide
// half-transparent red lines on a transparent back, threshold 1 (no edges) and equal
// colours (a flat fill).
TEST_F(QKEdgeTest, ThePreviewMatchesTheEdgesOfThePicture) {
    const Settings cases[] = {
        {0.2, 1, 0xFF000000, 0xFFFFFFFF},
        {0.01, 8, 0x80FF0000, 0x00000000},
        {1, 1, 0xFF000000, 0xFF336699},
        {0.2, 3, 0xFF20A040, 0xFF20A040},
    };
    // The wide picture is in big mode: the effect still works at full resolution.
    for (const auto& [width, height, count] : {std::tuple{257, 33, 4}, std::tuple{2100, 64, 1}}) {
        auto source = opaque(width, height);
        const Image original = imageOf(*source);
        auto model = document(source->clone());
        EXPECT_EQ(model->isBigMode(), width > 2048);
        for (int i = 0; i < count; ++i) {
            const Settings& s = cases[i];
            started(model);
            set(s);
            const Image want = premultiplied(edgesOf(original, s));
            int most = 0;
            const std::string where = worst(imageOf(*model->layerManager()->workingBitmapData()), want, &most);
            EXPECT_LE(most, 2) << s.threshold << " " << s.width << " " << where;
            send("CancelFilter");
            send(::ui::QKBasePanelModule::SELECTOR_CLOSE);
            EXPECT_FALSE(edges->get_edgeMap()) << "freed and forgotten at the session's end";
            EXPECT_EQ(layerImage(*model).words, original.words) << "Cancel keeps the layer";
            EXPECT_FALSE(model->undoManager()->canUndo());
        }
    }
}

// Apply through a feathered selection: the layer's own pixels outside it, the edges
// inside, blended between; one step; the next session measures the new layer and keeps
// the last settings.
TEST_F(QKEdgeTest, ApplyBlendsThroughTheSelectionAndTheNextSessionMeasuresAgain) {
    auto source = opaque(257, 33);
    const Image original = imageOf(*source);
    auto model = document(source->clone());
    featheredSelection(*model);
    const Settings s{0.1, 2, 0xFF000000, 0xFFFFFFFF};
    started(model);
    set(s);
    const Image mask = imageOf(*model->selection()->bitmapData());
    const Image want = blend(original, premultiplied(edgesOf(original, s)), mask);
    send("ApplyFilter");
    send(::ui::QKBasePanelModule::SELECTOR_CLOSE);
    int most = 0;
    const Image applied = layerImage(*model);
    std::string where = worst(applied, want, &most);
    EXPECT_LE(most, 2) << where;
    EXPECT_EQ(model->undoManager()->getUndoString(), "Undo Apply Edges");
    EXPECT_FALSE(model->modal());

    model->selection()->bitmapData()->fillRect(model->selection()->bitmapData()->rect(), 0);
    model->selection()->update();
    started(model);
    EXPECT_EQ(edges->get_threshold(), 0.1);
    EXPECT_EQ(edges->get_edgeWidth(), 2);
    const Image again = premultiplied(edgesOf(applied, s));
    where = worst(imageOf(*model->layerManager()->workingBitmapData()), again, &most);
    EXPECT_LE(most, 2) << "the edges of the applied layer " << where;
    send("CancelFilter");
    EXPECT_TRUE(log.empty()) << log.front();
}

}  // namespace
}  // namespace editor::processor::test
