// Fill, stroke, noise and clouds: the previews against numpy through a feathered
// selection, the amounts and colours at their edges, the stroke on both sides of the
// selection's edge and its grown commit, the seed of a session, Apply as one step, and the
// direct road giving the panel's picture.
#include "ProcessorFixture.h"

#include <stdexcept>

#include "editor/processor/QKRenderProcessor.h"
#include "neb/application/NEBUndoManager.h"
#include "neb/core/NEBControlMessage.h"
#include "support/PythonOracle.h"
#include "support/TempDir.h"
#include "ui/QKBasePanelModule.h"

namespace editor::processor::test {
namespace {

// Draws the seeds it is given, one per session.
class SeededRender : public QKRenderProcessor {
public:
    // Sessions take these in order: the first start() of a test gets 0.1, which shows up as seed
    // 25, and the second gets 0.6, which gives 153.
    std::vector<double> seeds = {0.1, 0.6, 0.35};
    bool failApply = false;
    // With failApply set, asking for the title throws, which is how the last test makes an apply
    // break off partway. The exception has to travel out through controlMessage().
    std::string getUndoTitle() override {
        if (failApply) throw std::runtime_error("no step");
        return QKRenderProcessor::getUndoTitle();
    }

protected:
    // The index only grows and the modulo wraps it, so a fourth draw returns 0.1 again. The list
    // must not be empty.
    double drawRandom() override {
        const double s = seeds[next_ % seeds.size()];
        ++next_;
        return s;
    }

private:
    std::size_t next_ = 0;
};

// Holds one render processor for the whole test, so what one session leaves behind is there when
// the next start() opens another on the same object.
class QKRenderTest : public ProcessorFixture {
protected:
    void SetUp() override {
        ProcessorFixture::SetUp();
        render = neb::NEBObject::create<SeededRender>();
        // The direct apply looks the processor up by this id, so it has to match the string passed
        // to applyFilterDirect().
        render->set_id("renderProcessor");
        manager->setProcessorList({render});
        render->set_processormanager(manager);
    }
    // Opens a session the way the tests need it: the working rectangle is set up first and then
    // narrowed to the selection's bounds if there is one. Without a selection it stays the whole
    // document. Both must be settled before startUIFilter(), because the preview is made at that
    // rectangle.
    void start() {
        model->setupWorkingRect();
        if (!model->selection()->empty()) model->setWorkingRect(model->selection()->getRect());
        manager->startUIFilter(model, render, nullptr);
        render->setupPanel(nullptr);
    }
    // Delivers the message straight to the processor and expects it to be handled; an unknown
    // selector fails the test with its name. The message is given back only after the call, so a
    // throwing handler would skip the release.
    void send(const std::string& selector, aeris::Value data = nullptr) {
        auto message = neb::NEBControlMessage::createMessage(selector, render, false);
        message->set_data(data);
        EXPECT_TRUE(render->controlMessage(message)) << selector;
        neb::NEBControlMessage::releaseMessage(message);
    }
    void kind(int type) { send("renderType", aeris::Value::map({{"selectedItem", double(type)}})); }
    void colour(std::uint32_t rgb, double alpha) {
        send("color1", aeris::Value::map({{"color", double(rgb)}, {"alphaValue", alpha}}));
    }
    // Ends a session in two steps, the apply or cancel and then the panel's close. Checks on what
    // goes with the session, such as the help map, belong after this call.
    void finish(const char* selector) {
        send(selector);
        send(::ui::QKBasePanelModule::SELECTOR_CLOSE);
    }
    std::vector<std::uint32_t> working() { return lumora::test::wordsOf(*model->layerManager()->workingBitmapData()); }
    // A selection fully on inside (40, 30)-(150, 90) that fades out over 20 pixels.
    void selectFeathered() {
        auto mask = model->selection()->bitmapData();
        for (int y = 0; y < mask->height(); ++y)
            for (int x = 0; x < mask->width(); ++x) {
                // The smallest distance to the four sides, over 20, is the cover. At (30, 60) the
                // distances are 10, 140, 50 and 50, so the cover is 0.5 and the alpha 127. At x =
                // 20 it is 0, and further out the clamp keeps negative values from reaching the
                // cast.
                const double in = std::min({x - 20.0, 170.0 - x, y - 10.0, 110.0 - y}) / 20;
                mask->setPixel32(x, y, std::uint32_t(std::clamp(in, 0.0, 1.0) * 255) << 24 | 0xFFFFFF);
            }
        // The mask was written pixel by pixel, so the selection has to be told before start() asks
        // it for empty() and getRect().
        model->selection()->update();
    }
    void selectBox(const aeris::Rectangle& box) {
        auto mask = model->selection()->bitmapData();
        // Wipes the mask first, so the box replaces an earlier selection instead of adding to it.
        mask->fillRect(mask->rect(), 0);
        mask->fillRect(box, 0xFFFFFFFF);
        model->selection()->update();
    }
    // numpy's picture of `effect` (premultiplied, at the working rectangle) laid over the layer
    // through the selection's alpha.
    std::vector<std::uint8_t> numpyOver(const aeris::BitmapData& effect) {
        // The effect bitmap must have exactly the size of this rectangle, as numpy assigns it to
        // that slice of a zeroed, document-sized E. The mask keeps its last axis (3:4) so that one
        // alpha scales all four channels. Worked for one channel: effect 200 with alpha 255, mask
        // 0.5 and layer 100 give S = 100 and a remaining layer share of 0.5, so 100 + 50 = 150.
        const aeris::Rectangle r = model->workingRect();
        const std::string w = std::to_string(model->width()), h = std::to_string(model->height());
        const std::string script =
            "L = load(0).reshape(" + h + ", " + w + ", 4).astype(np.float64)\n"
            "M = load(1).reshape(" + h + ", " + w + ", 4)[:, :, 3:4].astype(np.float64) / 255\n"
            "E = np.zeros_like(L)\n"
            "E[" + std::to_string(int(r.y)) + ":" + std::to_string(int(r.y + r.height)) + ", " +
            std::to_string(int(r.x)) + ":" + std::to_string(int(r.x + r.width)) + "] = load(2).reshape(" +
            std::to_string(effect.height()) + ", " + std::to_string(effect.width()) + ", 4)\n"
            "S = E * M\n"
            "save(0, np.clip(np.rint(S + L * (1 - S[:, :, 3:4] / 255)), 0, 255))\n";
        // The order of the inputs is that of load(0) to load(2): layer, mask, effect. The layer is
        // read as it stands at the call, so a test that applies the filter must compute its
        // expectation beforehand.
        return lumora::test::PythonOracle::run(dir.path(), script,
                                               {lumora::test::bytesOf(*layerCopy()),
                                                lumora::test::bytesOf(*model->selection()->bitmapData()),
                                                lumora::test::bytesOf(effect)},
                                               1)[0];
    }
    std::vector<std::uint8_t> workingBytes() { return lumora::test::bytesOf(*model->layerManager()->workingBitmapData()); }

    std::shared_ptr<SeededRender> render;
};

TEST_F(QKRenderTest, AFreshProcessorFillsInOpaqueWhiteAndKeepsKindAndColourAcrossSessions) {
    makeDocument(64, 48);
    // A plain processor that never enters a session, so these are the values it is built with.
    auto fresh = neb::NEBObject::create<QKRenderProcessor>();
    EXPECT_EQ(fresh->get_type(), QKRenderProcessor::RENDER_TYPE_FILL);
    EXPECT_EQ(fresh->get_color1(), 0xFFFFFFFFu);
    EXPECT_EQ(fresh->getUndoTitle(), "Apply Render");
    start();
    colour(0x336699, 0.5);
    EXPECT_EQ(render->get_color1(), 0x7F336699u) << "alpha 0.5 truncates to 0x7F";
    // Each kind is paired with the amount it must bring along when chosen.
    for (const auto& [type, amount] : {std::pair{QKRenderProcessor::RENDER_TYPE_STROKE, 0.04},
                                       {QKRenderProcessor::RENDER_TYPE_NOISE, 0.5},
                                       {QKRenderProcessor::RENDER_TYPE_CLOUDS, 1.0}}) {
        kind(type);
        EXPECT_EQ(render->get_amount(), amount);
        // Moves the amount away from the default, without which the check after the restart could
        // not tell a reset from a value that was merely kept.
        send("amountLive", aeris::Value::map({{"value", 0.3}}));
        finish("CancelFilter");
        start();
        EXPECT_EQ(render->get_type(), type) << "the kind stays for the next session";
        EXPECT_EQ(render->get_amount(), amount) << "the amount is the kind's default again";
        EXPECT_EQ(render->get_color1(), 0x7F336699u);
    }
    // The loop ends with an open session showing clouds, so choosing clouds again is the repeated
    // choice tested here.
    const auto before = working();
    kind(QKRenderProcessor::RENDER_TYPE_CLOUDS);
    EXPECT_EQ(working(), before) << "the kind already shown changes nothing";
    finish("CancelFilter");
    EXPECT_FALSE(render->get_helpMap()) << "the cloud map goes with the session";
    EXPECT_FALSE(model->undoManager()->canUndo());
}

// Fill and noise through a feathered selection against numpy; opaque and translucent
// colours.
TEST_F(QKRenderTest, FillAndNoiseThroughAFeatheredSelectionEqualNumpy) {
    makeDocument(192, 120);
    selectFeathered();
    start();
    const aeris::Rectangle r = model->workingRect();
    // The mask's alpha is above 0 from x = 21 to 169 and from y = 11 to 109, which makes 149 by 99
    // pixels. The outermost ring at x = 20 or y = 10 has alpha 0 and does not count.
    ASSERT_EQ(r, aeris::Rectangle(21, 11, 149, 99));
    for (const auto& [rgb, alpha] : {std::pair{0x20C040u, 1.0}, {0xFF8000u, 0.6}}) {
        colour(rgb, alpha);
        aeris::BitmapData fill(int(r.width), int(r.height), true, 0);
        fill.fillRect(fill.rect(), render->get_color1());
        // A gap of 1 leaves room for rounding, since numpy works in floating point and rounds once
        // at the end.
        EXPECT_LE(lumora::test::worstGap(workingBytes(), numpyOver(fill)), 1) << std::hex << rgb;
    }
    kind(QKRenderProcessor::RENDER_TYPE_NOISE);
    send("amount", aeris::Value::map({{"value", 0.3}}));
    auto dots = std::make_shared<aeris::BitmapData>(int(r.width), int(r.height), true, 0);
    // The same seed, count and colour as the preview must give the same dots. The count is 149 *
    // 0.3 * 99 = 4425.3, cut to 4425. The colour is still the translucent orange from the loop's
    // last pass.
    dots->pixelDissolve(dots, dots->rect(), aeris::Point(0, 0), render->seed(), int(r.width * 0.3 * r.height),
                        render->get_color1());
    // Computed before Apply, because numpyOver() blends over the current layer and would otherwise
    // count the noise twice.
    const auto want = numpyOver(*dots);
    EXPECT_LE(lumora::test::worstGap(workingBytes(), want), 1);
    const auto layerBefore = layerWords();
    finish("ApplyFilter");
    EXPECT_EQ(model->undoManager()->getUndoString(), "Undo Apply Render");
    EXPECT_FALSE(model->selection()->empty()) << "the selection is kept";
    EXPECT_LE(lumora::test::worstGap(lumora::test::bytesOf(*layerCopy()), want), 1)
        << "Apply commits the preview, not blended through the selection a second time";
    model->undoManager()->undoGroup();
    EXPECT_EQ(layerWords(), layerBefore);
}

// Amount 0 and 1, a clear colour and black under full cover.
TEST_F(QKRenderTest, TheEdgesOfAmountAndColour) {
    makeDocument(80, 60);
    const auto layer = layerWords();
    start();
    kind(QKRenderProcessor::RENDER_TYPE_NOISE);
    colour(0x123456, 1);
    send("amount", aeris::Value::map({{"value", 0.0}}));
    EXPECT_EQ(working(), layer) << "noise 0 sets no pixel";
    // There is no selection, so the amount 1 has to reach all 80 * 60 = 4800 pixels; a single one
    // left out fails the loop below.
    send("amount", aeris::Value::map({{"value", 1.0}}));
    for (auto w : working()) ASSERT_EQ(w, 0xFF123456u) << "noise 1 sets every pixel";
    colour(0x123456, 0);
    // The clear colour is set once and stays while the kinds 0 to 3 are gone through by number, so
    // each preview must fall back to the untouched layer.
    for (int type = 0; type < 4; ++type) {
        kind(type);
        EXPECT_EQ(working(), layer) << "a clear colour changes nothing, kind " << type;
    }
    finish("CancelFilter");

    // Opaque black where a stroke covers fully gives 1 in each colour channel.
    auto clear = model->layerManager()->currentLayer();
    // The layer is emptied so that the pixel read below holds the stroke alone, with no picture
    // showing through.
    clear->lockBigBitmapData()->fillRect(aeris::Rectangle(0, 0, 80, 60), 0);
    clear->unlockBigBitmapData(true);
    selectBox(aeris::Rectangle(20, 15, 40, 30));
    start();
    kind(QKRenderProcessor::RENDER_TYPE_STROKE);
    colour(0x000000, 1);
    send("amount", aeris::Value::map({{"value", 0.2}}));
    // The box covers x 20 to 59 and y 15 to 44, so this pixel lies on its left edge, halfway down
    // and away from the corners.
    const std::uint32_t edge = model->layerManager()->workingBitmapData()->getPixel32(20, 30);

    EXPECT_EQ(edge, 0xFF010101u) << std::hex << edge;
    finish("CancelFilter");
}

// The stroke lies on both sides of the selection's edge, not clipped to it, nothing far from
// it; Apply commits the selection's bounds grown by 100 pixels.
TEST_F(QKRenderTest, TheStrokeIsCentredOnTheEdgeAndCommitsTheGrownBounds) {
    makeDocument(400, 300);
    auto layer = model->layerManager()->currentLayer();
    // An even grey makes every change readable: red starts at 0x80, and a red stroke can only
    // raise it.
    layer->lockBigBitmapData()->fillRect(aeris::Rectangle(0, 0, 400, 300), 0xFF808080);
    layer->unlockBigBitmapData(true);
    selectBox(aeris::Rectangle(150, 100, 100, 100));
    start();
    kind(QKRenderProcessor::RENDER_TYPE_STROKE);
    colour(0xFF0000, 1);
    send("amount", aeris::Value::map({{"value", 0.1}}));
    auto w = model->layerManager()->workingBitmapData();
    auto red = [&](int x, int y) { return int((w->getPixel32(x, y) >> 16) & 255); };
    // The edge runs between x = 149 and x = 150. A distance of 1 compares pixels 149 and 150, a
    // distance of 3 compares 147 and 152, so a centred stroke gives nearly equal values.
    for (int d : {1, 3}) {
        EXPECT_GT(red(150 - d, 150), 0x90) << "outside, " << d << " px";
        EXPECT_GT(red(150 + d - 1, 150), 0x90) << "inside, " << d << " px";
        EXPECT_LE(std::abs(red(150 - d, 150) - red(150 + d - 1, 150)), 12) << "centred, " << d << " px";
    }
    // Both points are 50 pixels from the left edge, one in the box and one outside it.
    EXPECT_EQ(w->getPixel32(200, 150), 0xFF808080u) << "the middle stays";
    EXPECT_EQ(w->getPixel32(100, 150), 0xFF808080u) << "far outside stays";
    send("amount", aeris::Value::map({{"value", 1.0}}));
    EXPECT_NE(w->getPixel32(120, 150), 0xFF808080u) << "a wide stroke reaches 30 px out";
    // A copy of the words, taken before Apply ends the session, to compare with the layer
    // afterwards.
    const auto preview = lumora::test::wordsOf(*w);
    finish("ApplyFilter");
    const auto applied = layerWords();
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x) {
            // The box spans x 150 to 250 and y 100 to 200. Grown by 100 it spans x 50 to 350 and y
            // 0 to 300, the full height, so only the columns left and right of it must keep the
            // plain grey.
            const bool inGrown = x >= 50 && x < 350 && y >= 0 && y < 300;
            const std::uint32_t want = inGrown ? preview[std::size_t(y * 400 + x)] : 0xFF808080u;
            ASSERT_EQ(applied[std::size_t(y * 400 + x)], want) << x << ", " << y;
        }
    EXPECT_FALSE(model->selection()->empty());
    EXPECT_FALSE(render->get_helpMap()) << "the stroke map goes with the session";
}

// Without a selection the stroke follows the outline of the layer's visible pixels.
TEST_F(QKRenderTest, WithoutASelectionTheStrokeFollowsTheLayersOutline) {
    makeDocument(120, 80);
    auto layer = model->layerManager()->currentLayer();
    auto pixels = layer->lockBigBitmapData();
    pixels->fillRect(pixels->rect(), 0);
    pixels->fillRect(aeris::Rectangle(40, 20, 40, 40), 0xFF204060);
    layer->unlockBigBitmapData(true);
    start();
    EXPECT_EQ(model->workingRect(), aeris::Rectangle(0, 0, 120, 80));
    kind(QKRenderProcessor::RENDER_TYPE_STROKE);
    auto w = model->layerManager()->workingBitmapData();
    // The visible square begins at x = 40, so this pixel is 2 outside it and can only get its
    // alpha from the stroke. The kind's default amount of 0.04 is in force; x = 10 is too far out
    // for it and x = 60 too far in.
    EXPECT_GT(w->getPixel32(38, 40) >> 24, 0x40u) << "outside the visible pixels";
    EXPECT_EQ(w->getPixel32(10, 40), 0u);
    EXPECT_EQ(w->getPixel32(60, 40), 0xFF204060u);
    finish("CancelFilter");
}

// The dots stay within a session whatever the colour or amount; a new session draws new ones.
TEST_F(QKRenderTest, ASessionKeepsItsSeedAndTheNextDrawsAnother) {
    makeDocument(64, 64);
    auto clear = model->layerManager()->currentLayer();
    clear->lockBigBitmapData()->fillRect(aeris::Rectangle(0, 0, 64, 64), 0);
    clear->unlockBigBitmapData(true);
    // Records only whether a pixel is set. On the cleared layer that is where the dots lie,
    // whatever their colour.
    auto dotsOf = [&] {
        std::vector<bool> set;
        for (auto w : working()) set.push_back(w != 0);
        return set;
    };
    start();
    EXPECT_EQ(render->seed(), 25);
    kind(QKRenderProcessor::RENDER_TYPE_NOISE);
    const auto first = dotsOf();
    colour(0x00FF00, 1);
    EXPECT_EQ(dotsOf(), first) << "a colour change keeps the dots";
    finish("CancelFilter");
    // No kind is sent here, because noise is kept from the session before.
    start();
    EXPECT_EQ(render->seed(), 153);
    EXPECT_NE(dotsOf(), first) << "a new session, new dots";
    finish("CancelFilter");
}

// The direct road gives the panel's fill and clouds (the manager blends through the selection).
TEST_F(QKRenderTest, TheDirectRoadGivesThePanelsFillAndClouds) {
    makeDocument(96, 64);
    for (int type : {QKRenderProcessor::RENDER_TYPE_FILL, QKRenderProcessor::RENDER_TYPE_CLOUDS}) {
        const auto before = layerWords();
        start();
        kind(type);
        colour(0x4080C0, 0.75);
        finish("ApplyFilter");
        const auto panel = layerWords();
        // Guards the comparison below, which would also hold if neither road changed anything.
        EXPECT_NE(panel, before);
        model->undoManager()->undoGroup();
        // The direct apply has to start from the same pixels as the panel did, so the undo must
        // have restored them fully.
        ASSERT_EQ(layerWords(), before);
        manager->applyFilterDirect(model, "renderProcessor", {}, true);
        EXPECT_EQ(layerWords(), panel) << "kind " << type;
        EXPECT_FALSE(render->get_helpMap());
        model->undoManager()->undoGroup();
    }
}

// A big document is filled at full size.
TEST_F(QKRenderTest, ABigDocumentIsFilledAtFullSize) {
    makeDocument(2100, 40);
    ASSERT_TRUE(model->isBigMode());
    start();
    colour(0x204080, 1);
    finish("ApplyFilter");
    // With no selection and an opaque colour, each pixel of the layer must hold exactly the fill,
    // which a scaled-up or partial result would miss.
    for (auto w : layerWords()) ASSERT_EQ(w, 0xFF204080u);
    EXPECT_EQ(model->undoManager()->getUndoString(), "Undo Apply Render");
}

// A failing apply still gives the selection back its own empty flag.
TEST_F(QKRenderTest, TheSelectionsFlagComesBackWhenApplyFails) {
    makeDocument(64, 48);
    selectBox(aeris::Rectangle(10, 10, 20, 20));
    start();
    kind(QKRenderProcessor::RENDER_TYPE_STROKE);
    render->failApply = true;
    // Built by hand instead of through send(), so that the exception is caught around the handler
    // alone and the message is still released after it.
    auto message = neb::NEBControlMessage::createMessage("ApplyFilter", render, false);
    EXPECT_THROW(render->controlMessage(message), std::runtime_error);
    neb::NEBControlMessage::releaseMessage(message);
    EXPECT_FALSE(model->selection()->empty());
    // Switched off before the session is closed, so that only the apply meets the exception.
    render->failApply = false;
    finish("CancelFilter");
}

}  // namespace
}  // namespace editor::processor::test
