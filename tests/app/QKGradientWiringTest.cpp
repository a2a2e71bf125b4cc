// The gradient and fade in the running application, without a window: the command opens
// the gradient panel; a preset tapped, the radial type and Apply give a layer that equals
// numpy's gradient through a feathered selection, as one "Draw Gradient" step; the fade
// scales the layer's opacity along the gradient and keeps its colours; Cancel keeps the
// pixels.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "EditorWindowlessFixture.h"
#include "aeris/artwork/MovieClip.h"
#include "editor/app/QKEditorView.h"
#include "editor/app/QKSelection.h"
#include "editor/processor/QKGradientProcessor.h"
#include "editor/processor/QKImageProcessorManager.h"
#include "editor/ui/QKGradientEditorView.h"
#include "editor/ui/QKGradientPreview.h"
#include "neb/view/NEBViewStack.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/application/NEBUndoManager.h"
#include "support/PixelWords.h"
#include "ui/QKItemViewInterface.h"

namespace {

using editor::processor::QKColorStop;
using editor::processor::QKGradientObject;
using editor::processor::QKGradientProcessor;

// Each test sets the document's size, calls start(), opens the gradient's panel by a command and
// compares pixels with those a Python script computes from the same inputs. Tests differ in what
// they drive: the panel's messages, the processor itself or touches on the canvas.
class GradientWiringTest : public app::test::EditorWindowlessFixture {
protected:
    void fillLayer(aeris::BitmapData& bitmap) override {
        // Pixels carry their position, so a shifted or swapped one shows: red is x, green is three
        // times y, both modulo 256, blue is fixed. The pixel at (60, 30) is 0xFF3C5A60. All are
        // opaque, so any lower alpha later comes from the fade.
        for (int y = 0; y < bitmap.height(); ++y)
            for (int x = 0; x < bitmap.width(); ++x)
                bitmap.row(y)[x] = 0xFF000000u | std::uint32_t(x % 256) << 16 | std::uint32_t((y * 3) % 256) << 8 | 0x60;
        bitmap.markChanged();
    }
    // Null when the cast finds no gradient processor. The gradient and the fade are two objects of
    // this one class, told apart by get_isAlpha().
    std::shared_ptr<QKGradientProcessor> processor(const char* id) {
        return std::dynamic_pointer_cast<QKGradientProcessor>(
            editor::processor::QKImageProcessorManager::get_instance()->getProcessorForID(id));
    }
    // layer() gives the document's stored pixels and working() the preview's. Until Apply, edits
    // may show only in the second, and the tests compare both to prove it.
    std::shared_ptr<aeris::BitmapData> layer() { return model_->layerManager()->currentLayer()->bitmapData(); }
    std::shared_ptr<aeris::BitmapData> working() { return model_->layerManager()->workingBitmapData(); }
    // A selection fully on inside (60, 40)-(340, 160) that fades out over 30 pixels.
    void selectFeathered() {
        auto mask = model_->selection()->bitmapData();
        for (int y = 0; y < mask->height(); ++y)
            for (int x = 0; x < mask->width(); ++x) {
                // The smallest distance to the four outer edges, over 30, is the coverage. At (45,
                // 100) the distances are 15, 325, 90 and 90, so it is 0.5 and the mask gets 127.
                // At x = 30 it is 0, and at x = 31 it is 8, the first column that counts as
                // selected.
                const double in = std::min({x - 30.0, 370.0 - x, y - 10.0, 190.0 - y}) / 30;
                // The clamp must come before the cast: outside the outer edges the value is
                // negative, and converting a negative double to an unsigned integer is undefined.
                const auto m = static_cast<std::uint32_t>(std::clamp(in, 0.0, 1.0) * 255);
                mask->setPixel32(x, y, m << 24 | 0xFFFFFF);
            }
        model_->selection()->update();
    }
    // The words go out in memory order, four bytes each, which on a little-endian machine is blue,
    // green, red, alpha. oracle() reads the results back the same way.
    static std::string bytes(const std::vector<std::uint32_t>& words) {
        return std::string(reinterpret_cast<const char*>(words.data()), words.size() * 4);
    }
    // Both lists stay empty when the script fails, so worst() answers 256 and the comparisons fail
    // as well.
    struct Want {
        std::vector<std::uint32_t> preview, applied;
    };
    // numpy's preview and applied layer for the processor's current gradient.
    Want oracle(const QKGradientProcessor& p, const std::vector<std::uint32_t>& before, bool selected) {
        std::ostringstream json;
        // 17 significant digits bring a double back exactly. The stream's default of 6 would give
        // the script slightly different points and scales from those the processor uses.
        json.precision(17);
        json << "{\"width\":" << docWidth_ << ",\"height\":" << docHeight_ << ",\"mode\":\""
             << (p.get_isAlpha() ? "fade" : "gradient") << "\",\"type\":\""
             << (p.get_type() == QKGradientProcessor::TYPE_LINEAR ? "linear" : "radial") << "\",\"start\":["
             << p.get_startPoint().x << "," << p.get_startPoint().y << "],\"end\":[" << p.get_endPoint().x << ","
             << p.get_endPoint().y << "],\"yScale\":" << p.get_yScale() << ",\"rect\":[" << p.get_startRect().x << ","
             << p.get_startRect().y << "," << p.get_startRect().width << "," << p.get_startRect().height << "],\"stops\":[";
        // The cast serves only to read the list; the stops are not changed here.
        const auto& stops = const_cast<QKGradientProcessor&>(p).get_stopList();
        // Stops keep the list's order, with a comma before each but the first. The colour is
        // written as a decimal number, so an opaque red at the start becomes [16711680,1,0].
        for (std::size_t i = 0; i < stops.size(); ++i)
            json << (i ? "," : "") << "[" << stops[i]->color << "," << stops[i]->alpha << "," << stops[i]->position << "]";
        json << "]}";
        dir_.write("params.json", json.str());
        dir_.write("layer.raw", bytes(before));
        // Without a selection no mask is written and the script gets "-" in its place, so a mask
        // left by an earlier call is not picked up.
        if (selected) dir_.write("mask.raw", bytes(lumora::test::wordsOf(*model_->selection()->bitmapData())));
        const std::string script = (lumora::test::sourceDir() / "tests/app/gradient_reference.py").string();
        const auto at = [&](const char* name) { return (dir_.path() / name).string(); };
        // The script's error output goes to err.txt, whose text becomes the failure message below.
        const std::string command = "/usr/bin/python3 " + script + " " + at("params.json") + " " + at("layer.raw") + " " +
                                    (selected ? at("mask.raw") : std::string("-")) + " " + at("preview.raw") + " " +
                                    at("applied.raw") + " 2>" + at("err.txt");
        Want want;
        if (std::system(command.c_str()) != 0) {
            // ADD_FAILURE records the failure and goes on to the return. An ASSERT macro would not
            // compile here, because it returns without a value.
            ADD_FAILURE() << dir_.read("err.txt");
            return want;
        }
        for (auto [name, into] : {std::pair{"preview.raw", &want.preview}, std::pair{"applied.raw", &want.applied}}) {
            const std::string raw = dir_.read(name);
            // Four bytes make one word, so a 400 by 200 layer of 320000 bytes gives 80000 words.
            into->resize(raw.size() / 4);
            std::memcpy(into->data(), raw.data(), raw.size());
        }
        return want;
    }
    // The largest difference of one premultiplied channel; 256 when the sizes differ.
    static int worst(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
        // 256 is more than two 8-bit channels can differ by, so no tolerance lets a size mismatch
        // through.
        if (a.size() != b.size()) return 256;
        int most = 0;
        // Channels are compared one by one as signed ints, since an unsigned subtraction would
        // wrap. 0x80402010 against 0x80412210 differs by 0, 1, 2 and 0, so the answer is 2.
        for (std::size_t i = 0; i < a.size(); ++i)
            for (int s = 0; s < 32; s += 8)
                most = std::max(most, std::abs(int((a[i] >> s) & 255) - int((b[i] >> s) & 255)));
        return most;
    }
    bool send(const std::shared_ptr<neb::NEBObject>& to, const std::string& selector) {
        return neb::NEBControlMessage::send(to, selector, nullptr);
    }

    // A second oracle() call in a test overwrites the files of the first. That does no harm,
    // because the results have already been read into memory.
    lumora::test::TempDir dir_;
};

TEST_F(GradientWiringTest, APresetTheRadialTypeAndApplyThroughAFeatheredSelection) {
    docWidth_ = 400;
    docHeight_ = 200;
    start();
    selectFeathered();
    // This copy is the script's input for both previews, and also what the layer must equal before
    // Apply and after undo.
    const auto original = lumora::test::wordsOf(*layer());
    auto gradient = processor("gradientProcessor");
    ASSERT_TRUE(gradient) << "the processor manager holds the gradient";
    command("gradient");
    auto module = panel(QKGradientProcessor::MODULE_ID);
    ASSERT_TRUE(module) << "the gradient's panel opens";
    EXPECT_TRUE(model_->modal());
    // The mask is 0 at x = 30 and 8 at x = 31, so even the faintest part of the feather belongs to
    // the bounds.
    EXPECT_EQ(gradient->get_startRect().x, 31) << "the selection's bounds";
    auto list = std::dynamic_pointer_cast<ui::QKItemViewInterface>(
        module->get_refDispatcher()->getReference(aeris::Value("listView")));
    ASSERT_TRUE(list) << "the preset row";
    auto swatch = std::dynamic_pointer_cast<editor::ui::QKGradientPreview>(
        module->get_refDispatcher()->getReference(aeris::Value("preview")));
    ASSERT_TRUE(swatch) << "the current gradient's swatch";
    EXPECT_EQ(swatch->get_processor(), gradient);
    // The switch shows the stop editor, with the current stops, and back.
    auto stack = std::dynamic_pointer_cast<neb::NEBViewStack>(
        module->get_refDispatcher()->getReference(aeris::Value("viewStack")));
    ASSERT_TRUE(stack);
    // The same message switches both ways: chapter 0 holds the presets and chapter 1 the stop
    // editor, and the processor's view mode has to follow.
    EXPECT_TRUE(send(module, "viewGroup"));
    EXPECT_EQ(stack->get_currentChapterIndex(), 1);
    EXPECT_EQ(gradient->get_viewMode(), QKGradientProcessor::VIEW_MODE_EDITOR);
    auto stops = std::dynamic_pointer_cast<editor::ui::QKGradientEditorView>(
        module->get_refDispatcher()->getReference(aeris::Value("editorView")));
    ASSERT_TRUE(stops);
    EXPECT_EQ(stops->get_processor(), gradient);
    EXPECT_TRUE(send(module, "viewGroup"));
    EXPECT_EQ(stack->get_currentChapterIndex(), 0);

    // A preset tapped: red, green, blue from the left edge to the right.
    auto preset = std::make_shared<QKGradientObject>();
    preset->type = QKGradientProcessor::TYPE_LINEAR;
    // A preset's points are fractions of the working rectangle, not pixels, so one preset fits any
    // selection. From (0, 0.5) to (1, 0.5) runs across its full width at half height.
    preset->startPoint = aeris::Point(0, 0.5);
    preset->endPoint = aeris::Point(1, 0.5);
    preset->yScale = 1;
    preset->stops = {QKGradientProcessor::createStop(0xFF0000, 1, 0), QKGradientProcessor::createStop(0x00FF00, 1, 0.4),
                     QKGradientProcessor::createStop(0x0000FF, 1, 1)};
    gradient->insertGradientUser(preset, 0);
    auto item = std::make_shared<ui::QKItemViewItem>();
    item->refObject = preset;
    // The message of a click on the list is built by hand and given straight to the processor, so
    // the test depends on neither the list's layout nor its touch handling. The clicked item
    // travels under the key "item", and its refObject is the preset.
    auto tap = std::make_shared<neb::NEBControlMessage>(ui::QKItemViewInterface::SELECTOR_CLICK, nullptr, false);
    tap->get_data().set("item", aeris::Value(std::static_pointer_cast<aeris::Object>(item)));
    EXPECT_TRUE(gradient->controlMessage(tap));
    EXPECT_EQ(gradient->get_undoManager()->getUndoString(), "Undo Set Gradient");
    Want want = oracle(*gradient, original, true);
    // A difference of 2 in 255 per channel leaves room for rounding in two separate
    // implementations. Checks that pixels are untouched or restored use exact equality instead.
    EXPECT_LE(worst(lumora::test::wordsOf(*working()), want.preview), 2) << "the linear preview";
    EXPECT_EQ(lumora::test::wordsOf(*layer()), original) << "the layer waits for Apply";

    EXPECT_TRUE(send(module, "gradientRadialSelector"));
    EXPECT_EQ(gradient->get_type(), QKGradientProcessor::TYPE_RADIAL);
    // With the mask's nonzero pixels at x 31 to 369 and y 11 to 189, the bounds are 339 by 179 and
    // the scale is about 0.528.
    EXPECT_DOUBLE_EQ(gradient->get_yScale(), gradient->get_startRect().height / gradient->get_startRect().width)
        << "an ellipse touching the working rectangle's edges";
    // The reference is computed again because the type and scale have changed. Its input is still
    // the original, as nothing has reached the layer, and its applied part is what Apply is held
    // to below.
    want = oracle(*gradient, original, true);
    EXPECT_LE(worst(lumora::test::wordsOf(*working()), want.preview), 2) << "the radial preview";

    // The count is taken just before Apply, so steps recorded earlier do not matter.
    const std::size_t steps = model_->undoManager()->get_groupStack().size();
    EXPECT_TRUE(send(module, "ApplyGradient"));
    settle();
    EXPECT_FALSE(panel(QKGradientProcessor::MODULE_ID));
    EXPECT_FALSE(model_->modal());
    EXPECT_EQ(model_->undoManager()->get_groupStack().size(), steps + 1) << "one step";
    EXPECT_EQ(model_->undoManager()->getUndoString(), "Undo Draw Gradient");
    EXPECT_LE(worst(lumora::test::wordsOf(*layer()), want.applied), 2);
    model_->undoManager()->undoGroup();
    EXPECT_EQ(lumora::test::wordsOf(*layer()), original);
}

TEST_F(GradientWiringTest, TheFadeScalesOpacityKeepsColoursAndCancelKeepsPixels) {
    docWidth_ = 120;
    docHeight_ = 60;
    start();
    const auto original = lumora::test::wordsOf(*layer());
    auto fade = processor("alphaMaskProcessor");
    ASSERT_TRUE(fade);
    EXPECT_TRUE(fade->get_isAlpha());
    command("alphaMask");
    auto module = panel(QKGradientProcessor::MODULE_ID);
    ASSERT_TRUE(module) << "the fade's panel";
    // With the layer itself still drawn, its opaque pixels would show through the faded parts of
    // the copy. Both Apply and Cancel must turn it on again.
    EXPECT_FALSE(model_->layerManager()->currentLayer()->bitmapVisible()) << "the faded copy shows instead";
    auto preset = std::make_shared<QKGradientObject>();
    preset->type = QKGradientProcessor::TYPE_LINEAR;
    // On a layer 120 wide, 0.25 and 0.75 put the start at x = 30 and the end at x = 90.
    preset->startPoint = aeris::Point(0.25, 0);
    preset->endPoint = aeris::Point(0.75, 0);
    // Both stops are black and differ only in alpha. Had their colour been used, the layer would
    // darken, which the check of the red channel below would show.
    preset->stops = {QKGradientProcessor::createStop(0, 1, 0), QKGradientProcessor::createStop(0, 0, 1)};
    fade->setFromGradient(preset);
    const Want want = oracle(*fade, original, false);
    EXPECT_LE(worst(lumora::test::wordsOf(*working()), want.preview), 2);
    EXPECT_TRUE(send(module, "ApplyGradient"));
    settle();
    const auto faded = lumora::test::wordsOf(*layer());
    EXPECT_LE(worst(faded, want.applied), 2);
    // 1 before the start, 0 past the end; the colours stay where some opacity is left.
    EXPECT_EQ(layer()->getPixel32(5, 30), original[30 * 120 + 5]);
    // Only alpha is checked here, because a premultiplied pixel of no opacity keeps no colour.
    EXPECT_EQ(layer()->getPixel32(110, 30) >> 24, 0u);
    // x = 60 lies halfway between 30 and 90, so about half the opacity is left. Its red of 60 is
    // held premultiplied as 30 and comes back as 30 * 255 / 127, about 60.2, hence the tolerance
    // of 2.
    const std::uint32_t middle = layer()->getPixel32(60, 30);
    EXPECT_NEAR(double(middle >> 24), 127.5, 3);
    EXPECT_NEAR(double((middle >> 16) & 255), double((original[30 * 120 + 60] >> 16) & 255), 2);
    EXPECT_TRUE(model_->layerManager()->currentLayer()->bitmapVisible());

    // Cancel keeps the pixels.
    command("alphaMask");
    // The panel is looked up again, since Apply closed the one that module pointed to.
    module = panel(QKGradientProcessor::MODULE_ID);
    ASSERT_TRUE(module);
    // Reversing gives Cancel a change to throw away. The layer must then equal the applied fade,
    // not the original, as this second session began from it.
    fade->reverse();
    EXPECT_TRUE(send(module, "CancelGradient"));
    settle();
    EXPECT_FALSE(panel(QKGradientProcessor::MODULE_ID));
    EXPECT_EQ(lumora::test::wordsOf(*layer()), faded);
    EXPECT_TRUE(model_->layerManager()->currentLayer()->bitmapVisible());
}

TEST_F(GradientWiringTest, CanvasSpotsDragAsOneStepEach) {
    docWidth_ = 400;
    docHeight_ = 200;
    start();
    auto gradient = processor("gradientProcessor");
    command("gradient");
    ASSERT_TRUE(panel(QKGradientProcessor::MODULE_ID));
    auto view = model_->canvasView();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->get_currentProcessor(), gradient) << "canvas touches go to the gradient";
    // The radial type brings in the third spot, the one for the scale, which must be visible
    // below.
    gradient->setType(QKGradientProcessor::TYPE_RADIAL);
    // The spots on the canvas at the view points of start and end.
    for (int which : {QKGradientProcessor::TRACK_START, QKGradientProcessor::TRACK_END}) {
        auto clip = gradient->spotClip(which);
        ASSERT_TRUE(clip && clip->parent() == view->get_tempTrackSprite());
        // The processor keeps its points in bitmap coordinates while the spots sit in the view's,
        // so they agree only after conversion.
        const aeris::Point at = view->bitmapToViewPoint(which == QKGradientProcessor::TRACK_START
                                                            ? gradient->get_startPoint()
                                                            : gradient->get_endPoint());
        EXPECT_NEAR(clip->x(), at.x, 1e-9);
        EXPECT_NEAR(clip->y(), at.y, 1e-9);
    }
    EXPECT_TRUE(gradient->spotClip(QKGradientProcessor::TRACK_YSCALE)->visible());

    auto undo = gradient->get_undoManager();
    // Taken once, in bitmap coordinates. The taps must move nothing, and the end's drag is undone,
    // so s and e still hold in the later drags.
    const aeris::Point s = gradient->get_startPoint(), e = gradient->get_endPoint(), c = gradient->scalePoint();
    struct Hit {
        aeris::Point at;
        int mode;
    };
    // (300, 150) is clear of the three spots, and a touch there takes hold of the whole gradient.
    for (const Hit& hit : {Hit{s, QKGradientProcessor::TRACK_START}, Hit{e, QKGradientProcessor::TRACK_END},
                           Hit{c, QKGradientProcessor::TRACK_YSCALE}, Hit{{300, 150}, QKGradientProcessor::TRACK_MOVE}}) {
        SCOPED_TRACE(hit.mode);
        // Half a pixel off the spot shows that a touch need only be near it, not exactly on it.
        const aeris::Point at(hit.at.x + 0.5, hit.at.y);
        gradient->startPointTracking(*view, at, nullptr);
        EXPECT_EQ(gradient->get_trackMode(), hit.mode);
        gradient->endPointTracking(*view, at, at, at, nullptr);
    }
    // The one group was there before the taps. A touch that ends where it began must not add an
    // empty step.
    EXPECT_EQ(undo->get_groupStack().size(), 1u) << "taps record nothing";

    // The end dragged 40 left, live, then one step; undo puts it back.
    gradient->startPointTracking(*view, e, nullptr);
    // The end point follows each move at once, but the step is recorded only when the drag ends,
    // so a drag of many moves is undone in one go, back to where it began.
    gradient->currentPointTracking(*view, e, aeris::Point(e.x - 40, e.y), e, nullptr);
    EXPECT_EQ(gradient->get_endPoint().x, e.x - 40) << "live";
    EXPECT_EQ(undo->get_groupStack().size(), 1u);
    gradient->endPointTracking(*view, e, aeris::Point(e.x - 40, e.y), e, nullptr);
    EXPECT_EQ(undo->getUndoString(), "Undo Set Positions");
    EXPECT_EQ(gradient->get_endPoint().x, e.x - 40);
    undo->undoGroup();
    EXPECT_EQ(gradient->get_endPoint().x, e.x);

    // A scale drag ending twice as far from the start doubles the scale.
    const double before = gradient->get_yScale();
    const aeris::Point spot = gradient->scalePoint();
    // The target lies on the line from the start through the spot: with the spot 50 below the
    // start, it is 100 below. The scale follows the ratio of the two distances, here 2.
    const aeris::Point twice(s.x + 2 * (spot.x - s.x), s.y + 2 * (spot.y - s.y));
    gradient->startPointTracking(*view, spot, nullptr);
    ASSERT_EQ(gradient->get_trackMode(), QKGradientProcessor::TRACK_YSCALE);
    gradient->currentPointTracking(*view, spot, twice, spot, nullptr);
    gradient->endPointTracking(*view, spot, twice, twice, nullptr);
    EXPECT_NEAR(gradient->get_yScale(), 2 * before, 1e-9);

    // A scale spot lying on the start point: a drag from there keeps the scale.
    gradient->setPositions(s, e, 1e-6);
    gradient->startPointTracking(*view, s, nullptr);
    // Where the two spots coincide, the scale's wins over the start's. The earlier tap on the
    // start found the start because the scale's spot lay farther away.
    ASSERT_EQ(gradient->get_trackMode(), QKGradientProcessor::TRACK_YSCALE);
    gradient->currentPointTracking(*view, s, aeris::Point(s.x, s.y + 30), s, nullptr);
    gradient->endPointTracking(*view, s, aeris::Point(s.x, s.y + 30), s, nullptr);
    EXPECT_TRUE(std::isfinite(gradient->get_yScale()));
    EXPECT_EQ(gradient->get_yScale(), 1e-6);
    EXPECT_TRUE(send(panel(QKGradientProcessor::MODULE_ID), "CancelGradient"));
    settle();
    // The processor outlives its panel and still holds the clip, so it is the missing parent that
    // shows the canvas is clear.
    EXPECT_EQ(gradient->spotClip(QKGradientProcessor::TRACK_START)->parent(), nullptr) << "the spots leave the canvas";
}

}  // namespace
