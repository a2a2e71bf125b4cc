// Blur, drop shadow, glow and bevel: each type's defaults and filter, the preview's
// scaling in big mode against the full-resolution apply, the blur through a feathered
// selection against three box passes, the undo titles and Cancel.
#include "EffectFixture.h"

#include "aeris/display/BevelFilter.h"
#include "aeris/display/BlurFilter.h"
#include "aeris/display/DropShadowFilter.h"
#include "aeris/display/GlowFilter.h"
#include "editor/processor/QKDropShadowGlowBevelProcessor.h"
#include "neb/application/NEBUndoManager.h"
#include "neb/core/NEBControlMessage.h"
#include "ui/QKBasePanelModule.h"

namespace editor::processor::test {
namespace {

using Effect = QKDropShadowGlowBevelProcessor;

// Builds a processor from one XML element whose type attribute alone picks the behaviour. It is
// tied to no manager or model, so defaults and makeFilter can be read without a session. A type
// with no filter of its own still gives an object, as "emboss" shows below.
std::shared_ptr<Effect> effect(const std::string& type) {
    return neb::NEBObject::createWithXML<Effect>(
        aeris::XML::parse("<qkdropshadowglowbevelprocessor type=\"" + type + "\"/>"));
}

// Three passes of an odd box along x, then three along y over the image on a transparent
// plane: the passes spread into the margin and read back from it.
Image threeBoxes(const Image& image, int width) {
    // The width must be odd: a box takes 2 * reach + 1 samples but is divided by width. For width
    // 11 the reach is 5 and the margin 15, exactly as far as three passes along one axis can carry
    // a pixel, so nothing is cut off at the plane's border.
    const int reach = width / 2, margin = 3 * reach;
    Image in{image.width + 2 * margin, image.height + 2 * margin, {}};
    in.words.assign(std::size_t(in.width) * std::size_t(in.height), 0);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            in.words[std::size_t((y + margin) * in.width + x + margin)] = image.words[std::size_t(y * image.width + x)];
    // The channels stay doubles through all six passes, so rounding happens once, at the end, and
    // does not build up from pass to pass.
    std::vector<std::array<double, 4>> v(in.words.size());
    for (std::size_t i = 0; i < v.size(); ++i)
        for (int c = 0; c < 4; ++c) v[i][std::size_t(c)] = (in.words[i] >> (8 * c)) & 255;
    auto pass = [&](bool alongX) {
        // Each pass reads v and writes a separate copy. Writing in place would let a pixel's new
        // value leak into the sums of the neighbours that come after it.
        auto out = v;
        for (int y = 0; y < in.height; ++y)
            for (int x = 0; x < in.width; ++x) {
                std::array<double, 4> sum{};
                for (int k = -reach; k <= reach; ++k) {
                    const int sx = alongX ? x + k : x, sy = alongX ? y : y + k;
                    // A sample beyond the plane adds nothing, yet the divisor stays width, so it
                    // counts as a transparent pixel and does not brighten the border.
                    if (sx < 0 || sy < 0 || sx >= in.width || sy >= in.height) continue;
                    for (int c = 0; c < 4; ++c)
                        sum[std::size_t(c)] += v[std::size_t(sy * in.width + sx)][std::size_t(c)];
                }
                for (int c = 0; c < 4; ++c)
                    out[std::size_t(y * in.width + x)][std::size_t(c)] = sum[std::size_t(c)] / width;
            }
        v = out;
    };
    for (bool alongX : {true, false})
        for (int i = 0; i < 3; ++i) pass(alongX);
    Image out = image;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            // Only the original area is read back; what the blur spread into the margin is
            // dropped. The values are averages of bytes, so lround cannot take them above 255 and
            // into the next channel's bits.
            const auto& p = v[std::size_t((y + margin) * in.width + x + margin)];
            std::uint32_t w = 0;
            for (int c = 0; c < 4; ++c) w |= std::uint32_t(std::lround(p[std::size_t(c)])) << (8 * c);
            out.words[std::size_t(y * image.width + x)] = w;
        }
    return out;
}

// Premultiplied `above`, its alpha weighted by the mask, over `below`.
Image over(const Image& below, const Image& above, const Image& mask) {
    Image out = below;
    for (std::size_t i = 0; i < out.words.size(); ++i) {
        const double m = (mask.words[i] >> 24) / 255.0;
        // The weight of the lower picture follows from the upper alpha after masking. With a mask
        // of 128, an opaque upper channel of 200 over 100 gives 200 * 0.502 + 100 * 0.498, about
        // 150.
        const double a = (above.words[i] >> 24) * m;
        std::uint32_t w = 0;
        for (int s = 0; s < 32; s += 8) {
            const double c = ((above.words[i] >> s) & 255) * m + ((below.words[i] >> s) & 255) * (1 - a / 255);
            // The cap keeps a sum slightly above 255 from carrying into the neighbouring channel
            // when it is shifted into the word.
            w |= std::uint32_t(std::lround(std::min(255.0, c))) << s;
        }
        out.words[i] = w;
    }
    return out;
}

// Helpers that run a whole filter session: open one on a model, send it the panel's messages and
// build the pictures it works on.
class QKDropShadowGlowBevelTest : public EffectTest {
protected:
    // Opens a session in the order the tests rely on: the processor is listed with the manager and
    // given its pointer, then started on the model, then its panel is set up. Each call makes a
    // new processor, so settings from an earlier session never carry over.
    std::shared_ptr<Effect> started(const std::shared_ptr<app::QKModel>& model, const std::string& type) {
        auto p = effect(type);
        manager->setProcessorList({p});
        p->set_processormanager(manager);
        manager->startUIFilter(model, p, nullptr);
        p->setupPanel(nullptr);
        return p;
    }
    // Fails the test, naming the selector, if the processor does not handle the message. The
    // message is released only after controlMessage has returned and its result has been checked.
    static void send(const std::shared_ptr<Effect>& p, const std::string& selector, aeris::Value data = nullptr) {
        auto message = neb::NEBControlMessage::createMessage(selector, p, false);
        message->set_data(data);
        EXPECT_TRUE(p->controlMessage(message)) << selector;
        neb::NEBControlMessage::releaseMessage(message);
    }
    static aeris::Value value(double v) {
        aeris::Value data = aeris::Value::map();
        data.set("value", aeris::Value(v));
        return data;
    }
    // The layer of a document: a transparent margin around an opaque block of the fixture.
    static std::shared_ptr<aeris::BitmapData> shape(int w, int h) {
        auto b = fixture(w, h);
        // For 120 by 40 this clears the top 10 rows and the right 24 columns. The opaque block
        // left over is 96 by 30 and touches the left and bottom borders, so a filter meets both a
        // free edge and a cut one.
        b->fillRect(aeris::Rectangle(0, 0, w, h / 4), 0);
        b->fillRect(aeris::Rectangle(w - w / 5, 0, w / 5, h), 0);
        return b;
    }
};

TEST_F(QKDropShadowGlowBevelTest, EachTypeStartsWithItsDefaultsAndBuildsItsFilter) {
    const struct {
        const char* type;
        double blur;
        std::uint32_t color;
        const char* undo;
    } cases[] = {
        {"blur", 10, 0x000000, "Apply Gaussian Blur"},
        {"dropshadow", 8, 0x000000, "Apply Drop Shadow"},
        {"glow", 8, 0xFF0000, "Apply Glow"},
        {"bevel", 8, 0xFFFFFF, "Apply Bevel"},
    };
    for (const auto& c : cases) {
        auto p = effect(c.type);
        EXPECT_EQ(p->get_type(), c.type);
        EXPECT_EQ(p->get_blurAmount(), c.blur) << c.type;
        EXPECT_EQ(p->get_color1(), c.color) << c.type;
        EXPECT_EQ(p->get_intensity(), 1.0) << c.type;
        EXPECT_EQ(p->get_angle(), 90.0) << c.type;
        EXPECT_EQ(p->get_distance(), 4.0) << c.type;
        EXPECT_EQ(p->getUndoTitle(), c.undo);
    }
    auto blur = std::dynamic_pointer_cast<aeris::BlurFilter>(effect("blur")->makeFilter(1));
    // The cast gives null for any other filter class, so the assertion both checks the type and
    // guards the reads that follow.
    ASSERT_TRUE(blur);
    // The filter's blur is the amount plus one: 10 becomes 11 here, and the default 8 of the other
    // types becomes 9.
    EXPECT_EQ(blur->blurX, 11);
    EXPECT_EQ(blur->blurY, 11);
    EXPECT_EQ(blur->quality, 3);
    auto shadow = std::dynamic_pointer_cast<aeris::DropShadowFilter>(effect("dropshadow")->makeFilter(1));
    ASSERT_TRUE(shadow);
    EXPECT_EQ(std::tuple(shadow->distance, shadow->angle, shadow->color, shadow->alpha, shadow->blurX, shadow->strength,
                         shadow->quality, shadow->inner, shadow->knockout, shadow->hideObject),
              std::tuple(4.0, 90.0, 0u, 1.0, 9.0, 1.0, 3, false, false, false));
    auto glow = std::dynamic_pointer_cast<aeris::GlowFilter>(effect("glow")->makeFilter(1));
    ASSERT_TRUE(glow);
    // Strength 2 comes from the default intensity of 1, because the glow doubles it; the shadow
    // and the bevel pass it on as 1.
    EXPECT_EQ(
        std::tuple(glow->color, glow->alpha, glow->blurX, glow->blurY, glow->strength, glow->quality, glow->inner),
        std::tuple(0xFF0000u, 1.0, 9.0, 9.0, 2.0, 3, false));
    auto bevel = std::dynamic_pointer_cast<aeris::BevelFilter>(effect("bevel")->makeFilter(1));
    ASSERT_TRUE(bevel);
    EXPECT_EQ(std::tuple(bevel->distance, bevel->angle, bevel->highlightColor, bevel->shadowColor, bevel->blurX,
                         bevel->strength, bevel->quality),
              std::tuple(4.0, 90.0, 0xFFFFFFu, 0u, 9.0, 1.0, 3));
    // An unknown type has no filter, and makeFilter returns null for it instead of falling back to
    // one of the four. The title falls back to a general one.
    auto other = effect("emboss");
    EXPECT_FALSE(other->makeFilter(1));
    EXPECT_EQ(other->getUndoTitle(), "Apply Filter");
}

// Blur 0 still blurs by one pixel; the shadow's and glow's strength follow the slider,
// the glow's twice over; the colour ignores any opacity sent with it.
TEST_F(QKDropShadowGlowBevelTest, SliderMessagesSetTheFilterAndPreview) {
    auto model = document(shape(120, 40));
    auto p = started(model, "glow");
    send(p, "blurLive", value(0));
    send(p, "intensity", value(0.25));
    aeris::Value color = aeris::Value::map();
    // The top byte 0x80 plays the part of an opacity. The value travels as a double, which holds
    // all 32 bits exactly.
    color.set("color", aeris::Value(double(0x8000FF00u)));
    send(p, "color1", color);
    auto glow = std::dynamic_pointer_cast<aeris::GlowFilter>(p->makeFilter(1));
    ASSERT_TRUE(glow);
    // Blur 0 gives 0 + 1 = 1, and intensity 0.25 gives strength 0.25 * 2 = 0.5.
    EXPECT_EQ(std::tuple(glow->blurX, glow->blurY, glow->strength), std::tuple(1.0, 1.0, 0.5));
    EXPECT_EQ(p->get_color1() & 0xFFFFFF, 0x00FF00u);
    // The expected preview is the processor's own filter run over the layer's bitmap. This checks
    // that the messages led to a redraw with the current settings; the settings themselves were
    // checked just above.
    auto expected = std::make_shared<aeris::BitmapData>(120, 40, true, 0);
    expected->applyFilter(model->layerManager()->currentLayer()->bitmapData(), expected->rect(), aeris::Point(0, 0),
                          *glow);
    EXPECT_EQ(imageOf(*model->layerManager()->workingBitmapData()).words, imageOf(*expected).words)
        << "the last message's preview is in the working bitmap";
    send(p, "intensityLive", value(0));
    // With intensity 0 the glow has no strength left, which counts as neutral although the colour
    // has been changed.
    EXPECT_TRUE(p->hasNeutralSettings());
    send(p, "CancelFilter");
    // The layer is compared with a freshly built shape, so a preview that had written into the
    // layer itself would show up here.
    EXPECT_EQ(layerImage(*model).words, imageOf(*shape(120, 40)).words);
    EXPECT_FALSE(model->undoManager()->canUndo());
}

// A document in big mode previews at half size with distance 10 as 5 and blur 8 as 5, and
// applies 10 and 9 at full resolution.
TEST_F(QKDropShadowGlowBevelTest, BigModePreviewsScaledAndAppliesAtFullSize) {
    // The document gets a clone, so the source stays untouched and can feed the full-size
    // reference after Apply.
    auto source = shape(4096, 32);
    auto model = document(source->clone());
    ASSERT_TRUE(model->isBigMode());
    auto p = started(model, "dropshadow");
    ASSERT_EQ(model->bigPreviewScale(), 0.5);
    send(p, "distanceLive", value(10));
    // The extra pixel of blur is added after scaling: 8 * 0.5 + 1 = 5 at half size and 8 + 1 = 9
    // at full size. Scaling the finished 9 would give 4.5 instead. The distance is only scaled,
    // from 10 to 5.
    const aeris::DropShadowFilter half(5, 90, 0, 1, 5, 5, 1, 3), full(10, 90, 0, 1, 9, 9, 1, 3);
    // During the session the current layer hands out the reduced picture, so the reference preview
    // takes both its pixels and its size from there.
    auto shrunk = model->layerManager()->currentLayer()->bitmapData();
    auto preview = std::make_shared<aeris::BitmapData>(shrunk->width(), shrunk->height(), true, 0);
    preview->applyFilter(shrunk, preview->rect(), aeris::Point(0, 0), half);
    const Image working = imageOf(*model->layerManager()->workingBitmapData());
    ASSERT_EQ(working.width, preview->width());
    EXPECT_EQ(working.words, imageOf(*preview).words);
    send(p, "ApplyFilter");
    auto expected = std::make_shared<aeris::BitmapData>(4096, 32, true, 0);
    expected->applyFilter(source, expected->rect(), aeris::Point(0, 0), full);
    int most = 0;
    const std::string where = worst(layerImage(*model), imageOf(*expected), &most);
    // No tolerance is needed, as both sides run the same filter over the same full-size pixels. A
    // difference would mean that Apply used the reduced picture or the scaled settings.
    EXPECT_EQ(most, 0) << where;
    EXPECT_EQ(model->undoManager()->getUndoString(), "Undo Apply Drop Shadow");
    // The streamed log.front() is evaluated only when the expectation fails, so it is never called
    // on an empty log.
    EXPECT_TRUE(log.empty()) << log.front();
}

// The blur through a feathered selection: three box passes of 11 over the working
// rectangle, weighted by the selection over the layer, and one undo step.
TEST_F(QKDropShadowGlowBevelTest, BlurThroughAFeatheredSelectionMatchesThreeBoxPasses) {
    auto source = fixture(257, 33);
    const Image original = imageOf(*source);
    auto model = document(source->clone());
    featheredSelection(*model);
    auto p = started(model, "blur");
    // Read once the session is open. The reference blurs only this rectangle, so pixels of the
    // layer beyond it count as transparent and do not bleed in.
    const aeris::Rectangle r = model->workingRect();
    Image crop{int(r.width), int(r.height), {}};
    for (int y = 0; y < crop.height; ++y)
        for (int x = 0; x < crop.width; ++x)
            crop.words.push_back(original.words[std::size_t((y + int(r.y)) * 257 + x + int(r.x))]);
    // The width of 11 is the default amount 10 plus one.
    const Image blurred = threeBoxes(crop, 11);
    // The blurred crop goes back to its place on a transparent plane of the layer's size, so
    // layer, blur and mask share one index.
    Image placed{257, 33, std::vector<std::uint32_t>(original.words.size(), 0)};
    for (int y = 0; y < crop.height; ++y)
        for (int x = 0; x < crop.width; ++x)
            placed.words[std::size_t((y + int(r.y)) * 257 + x + int(r.x))] =
                blurred.words[std::size_t(y * crop.width + x)];
    const Image mask = imageOf(*model->selection()->bitmapData());
    Image outside = original;
    // Where the selection is full, the blur replaces the layer instead of lying over it. Without
    // this step a blurred pixel of alpha 200 would let 55/255 of the original show through.
    for (std::size_t i = 0; i < outside.words.size(); ++i)
        if ((mask.words[i] >> 24) == 255) outside.words[i] = 0;
    const Image reference = over(outside, placed, mask);
    send(p, "ApplyFilter");
    int most = 0;
    const std::string where = worst(layerImage(*model), reference, &most);
    // The reference is computed in doubles, so a small rounding difference of up to 2 per channel
    // is accepted.
    EXPECT_LE(most, 2) << where;
    EXPECT_EQ(model->undoManager()->getUndoString(), "Undo Apply Gaussian Blur");
    model->undoManager()->undoGroup();
    // Undoing the single group must bring back the exact words, with no tolerance.
    EXPECT_EQ(layerImage(*model).words, original.words);
    // The panel's close, as the module sends it, ends the session.
    EXPECT_TRUE(p->get_invertSelectionMap());
    send(p, ::ui::QKBasePanelModule::SELECTOR_CLOSE);
    // The flag was still set after Apply and undo, so it is the close message that resets it.
    EXPECT_FALSE(p->get_invertSelectionMap());
    EXPECT_FALSE(model->modal());
}

}  // namespace
}  // namespace editor::processor::test
