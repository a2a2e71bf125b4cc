// Feathering and growing or shrinking the selection: the panels' messages as their module
// sends them, the masks against a numpy triple box blur and OpenCV's cross dilation and
// erosion, one undo step each with exact undo and redo, Cancel and failures changing
// nothing.

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <opencv2/imgproc.hpp>

#include "ProcessorFixture.h"
#include "ShaderTestSupport.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/Sprite.h"
#include "editor/processor/QKFeatherSelectionProcessor.h"
#include "editor/processor/QKShaderManager.h"
#include "editor/processor/QKSizeSelectionProcessor.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/application/NEBUndoManager.h"
#include "neb/controls/NEBSlider.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/theme/NEBSliderTheme.h"
#include "neb/theme/default/NEBDefaultTheme.h"
#include "ui/QKBasePanelModule.h"
#include "ui/QKNumberFieldInterface.h"

namespace editor::processor::test {
namespace {

// Masks are kept row by row, pixel (x, y) at index y * W + x. The sides differ, so swapped axes
// would show in the comparisons.
constexpr int W = 64;
constexpr int H = 48;

// The panel's number field as the processor reads and writes it.
class TypedField : public neb::NEBObject, public ::ui::QKNumberFieldInterface {
public:
    std::string get_text() const override { return text; }
    // What the processor writes lands in the same text the tests type into, so after a message the
    // field holds what the user would see.
    void set_text(const std::string& t) override { text = t; }
    void set_unitString(const std::string&) override {}
    void set_minValue(double) override {}
    void set_maxValue(double) override {}
    void set_clampDigits(int) override {}
    void set_containerView(const std::shared_ptr<::ui::QKBaseContainerView>&) override {}
    // Left without effect so that a limited value is the processor's own work: a typed "75" turns
    // into "50" without help from the field.
    void clamp() override {}
    std::string text;
};

// Drives a processor purely by panel messages. A run is startSize(), typeAmount(), then "apply" or
// "cancel", then close(). The feather tests build on the same document, slider and field.
class SelectionSizeTest : public ProcessorFixture {
protected:
    void SetUp() override {
        ProcessorFixture::SetUp();
        view->layerSprite = std::make_shared<aeris::Sprite>();
        makeDocument(W, H);
        // The two programs the grow and shrink filter is built from.
        for (const char* file : {"genericvertex.glsl", "size.glsl"})
            neb::NEBObject::createWithXML<TextSource>(aeris::XML::parse("<shaderSource/>"))
                ->setText(readFile(shaderFolder() / file));
        // Created once both program sources exist, so they can be found when the manager sets
        // itself up.
        shaders = neb::NEBObject::create<QKShaderManager>();
        shaders->postCreate();
    }
    void TearDown() override {
        // The shader manager has static state; it is reset here so that the next test begins with
        // a new one.
        QKShaderManager::resetForTesting();
        ProcessorFixture::TearDown();
    }

    // Two blobs, one with a soft rim, one hard, clear of the border but for one corner.
    void selectBlobs() {
        // The bitmap's pixels are written directly, bypassing the selection, which is why update()
        // must follow.
        auto mask = model->selection()->bitmapData();
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const double d = std::hypot(x - 20.0, y - 22.0);
                // Full inside radius 9, then falling to 0 at radius 13: at distance 11 the alpha
                // is 255 * 2 / 4, cut to 127. In-between values make the comparison cover more
                // than on and off.
                std::uint32_t a = d < 9 ? 255 : d < 13 ? std::uint32_t(255 * (13 - d) / 4) : 0;
                // Columns 41 to 55, rows 11 to 29. The soft blob ends at about column 33, so the
                // two do not touch at the start.
                if (x > 40 && x < 56 && y > 10 && y < 30) a = 255;
                // Nine pixels in the corner bring the treatment of the image border into the test.
                if (x < 3 && y < 3) a = 255;
                mask->setPixel32(x, y, a << 24 | 0xFFFFFF);
            }
        model->selection()->update();
    }
    // Returns a copy, so a result stays valid for comparison after later applies and undos have
    // changed the mask.
    std::vector<std::uint8_t> maskAlpha() {
        auto mask = model->selection()->bitmapData();
        std::vector<std::uint8_t> a(std::size_t(W) * H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) a[std::size_t(y) * W + x] = std::uint8_t(mask->getPixel32(x, y) >> 24);
        return a;
    }
    // The reference id tells the processor which panel is speaking, and the dispatcher hands out
    // the controls by name. All panels share one slider and one field, so their last values carry
    // over into the next panel until the processor sets them.
    std::shared_ptr<::ui::QKBasePanelModule> panel(const char* refID) {
        auto module = neb::NEBObject::create<::ui::QKBasePanelModule>();
        module->set_refID(refID);
        auto dispatcher = neb::NEBObject::create<neb::NEBReferenceDispatcher>();
        dispatcher->addReference(slider, "valueSlider");
        dispatcher->addReference(field, "valueField");
        module->set_refDispatcher(dispatcher);
        return module;
    }
    // The data is attached before the message is handed over, and the message is released once the
    // handler has returned. The target must be a QKPanelImageProcessor; the result tells whether
    // it took the message.
    bool send(const neb::NEBObjectPtr& target, const std::string& selector, const neb::NEBObjectPtr& sender,
              aeris::Value data = nullptr) {
        auto message = neb::NEBControlMessage::createMessage(selector, sender, false);
        message->set_data(data);
        const bool handled = std::dynamic_pointer_cast<QKPanelImageProcessor>(target)->controlMessage(message);
        neb::NEBControlMessage::releaseMessage(message);
        return handled;
    }
    // What the panel module sends around the processor's life.
    void open(const neb::NEBObjectPtr& p, const std::shared_ptr<::ui::QKBasePanelModule>& module) {
        // Setup comes before did-setup; the processor must already be started on a document.
        send(p, ::ui::QKBasePanelModule::SELECTOR_SETUP, module);
        send(p, ::ui::QKBasePanelModule::SELECTOR_DID_SETUP, module);
    }
    void close(const neb::NEBObjectPtr& p, const std::shared_ptr<::ui::QKBasePanelModule>& module) {
        // Sent after "apply" or "cancel", will-close first, as the second half of the sequence
        // that open() begins.
        send(p, ::ui::QKBasePanelModule::SELECTOR_WILL_CLOSE, module);
        send(p, ::ui::QKBasePanelModule::SELECTOR_CLOSE, module);
    }
    int steps() { return model->undoManager()->get_stackCounter(); }

    // Each call makes a new processor, so the amount starts afresh. The filter is started on the
    // model before the panel's setup messages arrive.
    std::shared_ptr<QKSizeSelectionProcessor> startSize() {
        auto p = neb::NEBObject::create<QKSizeSelectionProcessor>();
        manager->setProcessorList({p});
        manager->startUIFilter(model, p, nullptr);
        sizePanel = panel(QKSizeSelectionProcessor::REF_ID);
        open(p, sizePanel);
        return p;
    }
    void typeAmount(const std::shared_ptr<QKSizeSelectionProcessor>& p, const std::string& text) {
        // The message carries no value: the processor reads the field, so the text has to be there
        // first.
        field->text = text;
        send(p, "valueField", field);
    }

    std::shared_ptr<QKShaderManager> shaders;
    // The panel's slider draws through the framework's look.
    std::shared_ptr<neb::NEBDefaultTheme> theme = neb::NEBObject::create<neb::NEBDefaultTheme>();
    std::shared_ptr<neb::NEBSliderTheme> sliderTheme = neb::NEBObject::create<neb::NEBSliderTheme>();
    // Members are created in the order declared, so both looks exist before the slider. The range
    // of -50 to 50 is set at once, ahead of any panel that uses it.
    std::shared_ptr<neb::NEBSlider> slider = [] {
        auto s = neb::NEBObject::create<neb::NEBSlider>();
        s->set_minValue(-50);
        s->set_maxValue(50);
        return s;
    }();
    std::shared_ptr<TypedField> field = neb::NEBObject::create<TypedField>();
    std::shared_ptr<::ui::QKBasePanelModule> sizePanel;
};

TEST_F(SelectionSizeTest, GrowAndShrinkEqualCrossDilationAndErosion) {
    selectBlobs();
    const auto before = maskAlpha();
    // The matrix wraps the vector without copying it, so before must outlive it and keep its size.
    // OpenCV merely reads from it, which makes the const_cast harmless.
    const cv::Mat source(H, W, CV_8U, const_cast<std::uint8_t*>(before.data()));
    // One pass spreads a pixel to its four direct neighbours, so n passes form a diamond. By 2,
    // the corner block's pixel (2,2) reaches (4,2) and (3,3) but not (4,3).
    const cv::Mat cross = cv::getStructuringElement(cv::MORPH_CROSS, cv::Size(3, 3));
    for (int amount : {1, 2, 5, 20, -1, -3, -20}) {
        SCOPED_TRACE(amount);
        auto p = startSize();
        typeAmount(p, std::to_string(amount));
        EXPECT_EQ(field->text, std::to_string(amount));
        send(p, "apply", field);
        close(p, sizePanel);
        cv::Mat expected;
        // The size of the amount is the number of passes, its sign picks the operation. By default
        // OpenCV lets the area beyond the border neither grow in nor eat in, so -1 leaves 2 x 2
        // pixels of the 3 x 3 corner block.
        if (amount > 0) cv::dilate(source, expected, cross, cv::Point(-1, -1), amount);
        else cv::erode(source, expected, cross, cv::Point(-1, -1), -amount);
        const auto after = maskAlpha();
        int worst = 0;
        for (int i = 0; i < W * H; ++i) worst = std::max(worst, std::abs(int(after[i]) - int(expected.data[i])));
        std::string log;
        // The host's lines are gathered for the failure message, where a shader error would show.
        for (const auto& line : host->lines) log += line + "\n";
        // Both sides work in whole alpha levels with plain minima and maxima, so no tolerance is
        // needed.
        EXPECT_EQ(worst, 0) << log << "at (2,2) " << int(after[2 * W + 2]) << " vs " << int(expected.data[2 * W + 2])
                            << "; (20,22) " << int(after[22 * W + 20]) << " vs " << int(expected.data[22 * W + 20])
                            << "; (0,47) " << int(after[47 * W]) << " vs " << int(expected.data[47 * W]);
        EXPECT_NE(model->undoManager()->getUndoString().find("Size Selection"), std::string::npos);
        EXPECT_FALSE(model->layerManager()->currentLayer()->bitmap() &&
                     !model->layerManager()->currentLayer()->bitmap()->visible())
            << "no layer stays hidden behind the working copy";
        model->undoManager()->undoGroup();
        EXPECT_EQ(maskAlpha(), before) << "undo";
        model->undoManager()->redoGroup();
        EXPECT_EQ(maskAlpha(), after) << "redo";
        // Puts the starting mask back, since every amount is compared with the result from the
        // same source.
        model->undoManager()->undoGroup();
    }
}

TEST_F(SelectionSizeTest, AmountsTypedSlidAndReset) {
    selectBlobs();
    const auto before = maskAlpha();
    auto p = startSize();
    // The bitmap is fetched once and read after each change, so the overlay has to be redrawn into
    // the same object.
    auto preview = p->get_previewBitmap()->bitmapData();
    // Just right of the hard blob: unselected, so red under the overlay.
    const int px = 57, py = 20;
    // The hard blob ends at column 55, two short of this pixel. Growing by 3 or 4 therefore covers
    // it. The overlay's alpha is 255 where nothing is selected and 0 where it is.
    EXPECT_EQ(preview->getPixel32(px, py) >> 24, 255u);
    struct Case {
        std::string typed;
        double value;
        std::string shown;
    };
    // The order matters. Out of range input is limited to 50 either way, a fraction is kept in the
    // value but cut off in the field, and "abc" leaves the 0.5 of the case before it while the
    // field is rewritten to "0".
    for (const Case& c : std::vector<Case>{{"75", 50, "50"}, {"-80", -50, "-50"}, {"-7.8", -7.8, "-7"},
                                           {"0.5", 0.5, "0"}, {"abc", 0.5, "0"}, {"3", 3, "3"}}) {
        SCOPED_TRACE(c.typed);
        typeAmount(p, c.typed);
        EXPECT_EQ(p->get_value(), c.value);
        EXPECT_EQ(field->text, c.shown);
        EXPECT_EQ(slider->get_sliderValue(), c.value);
    }
    EXPECT_EQ(preview->getPixel32(px, py) >> 24, 0u) << "grown by 3 the pixel is selected";
    // Reset has to redraw the overlay as well as clear the number, hence the pixel check after it.
    send(p, "reset", sizePanel);
    EXPECT_EQ(p->get_value(), 0);
    EXPECT_EQ(field->text, "0");
    EXPECT_EQ(preview->getPixel32(px, py) >> 24, 255u);
    // A drag shows each value in the field; the overlay follows on release only.
    slider->set_sliderValue(4);
    // The drag message updates the number alone; the final one runs the filter. A handler that
    // treated both alike would fail on the pixel below.
    send(p, "valueSlider", slider);
    EXPECT_EQ(field->text, "4");
    EXPECT_EQ(preview->getPixel32(px, py) >> 24, 255u) << "no preview while dragging";
    send(p, "valueSliderFinal", slider);
    EXPECT_EQ(preview->getPixel32(px, py) >> 24, 0u);
    // Cancel: the selection and the history as they were.
    send(p, "cancel", sizePanel);
    close(p, sizePanel);
    EXPECT_EQ(maskAlpha(), before);
    // None of the typed, slid or reset amounts may have reached the document's history.
    EXPECT_EQ(steps(), 0);
    EXPECT_TRUE(model->layerManager()->currentLayer()->bitmap()->visible());
    // Once closed, the view must have let go of the processor.
    EXPECT_FALSE(model->editorView()->currentProcessor());
}

TEST_F(SelectionSizeTest, AmountsBelowOneAndFailedRuns) {
    selectBlobs();
    const auto before = maskAlpha();
    // The amount is cut to whole passes, so all three mean none, just as the field shows "0" for
    // 0.5. Apply still records a step, which gives three steps in total.
    for (const char* typed : {"0", "0.5", "-0.9"}) {
        SCOPED_TRACE(typed);
        auto p = startSize();
        typeAmount(p, typed);
        send(p, "apply", sizePanel);
        close(p, sizePanel);
        EXPECT_EQ(maskAlpha(), before) << "as 0: unchanged";
    }
    EXPECT_EQ(steps(), 3) << "each still one step";
    // The GL run fails (its filter is gone): the selection stays, Apply records nothing.
    auto p = startSize();
    // Destroyed before the amount is typed, so the preview run and the run behind Apply both lack
    // their filter.
    p->destroyFilter();
    typeAmount(p, "4");
    send(p, "apply", sizePanel);
    close(p, sizePanel);
    EXPECT_EQ(maskAlpha(), before);
    EXPECT_EQ(steps(), 3);
    // Shrunk to nothing: an empty selection, as one step.
    p = startSize();
    // Twenty passes outlast each shape: the hard blob, 15 pixels wide, is gone after 8 and the
    // corner block after 3.
    typeAmount(p, "-20");
    send(p, "apply", sizePanel);
    close(p, sizePanel);
    EXPECT_TRUE(model->selection()->empty());
    EXPECT_EQ(steps(), 4);
}

// ---- feather ----

class FeatherSelectionTest : public SelectionSizeTest {
protected:
    // Unlike startSize(), this keeps one processor for the whole test, because the radius of the
    // last run must survive into the next. The panel is new each time.
    std::shared_ptr<QKFeatherSelectionProcessor> startFeather() {
        if (!feather) {
            feather = neb::NEBObject::create<QKFeatherSelectionProcessor>();
            manager->setProcessorList({feather});
        }
        feather->startUI(model, nullptr);
        featherPanel = panel(QKFeatherSelectionProcessor::REF_ID);
        open(feather, featherPanel);
        return feather;
    }
    // Here the value travels in the message's data and there is no sender, so neither slider nor
    // field is involved.
    void slide(double radius) { send(feather, QKFeatherSelectionProcessor::VALUE_SELECTOR, nullptr, aeris::Value::map({{"value", radius}})); }
    void selectRect() {
        // Selects columns 20 to 43 and rows 14 to 33, 24 x 20 pixels with hard edges.
        auto mask = model->selection()->bitmapData();
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) mask->setPixel32(x, y, (x >= 20 && x < 44 && y >= 14 && y < 34) ? 0xFFFFFFFF : 0);
        model->selection()->update();
    }
    // Passes the alpha through files to the reference script and reads its answer back. Both files
    // hold one byte per pixel, row by row, without a header, so the size goes on the command line.
    std::vector<std::uint8_t> reference(const std::vector<std::uint8_t>& alpha, double radius) {
        const auto in = dir.path() / "mask.raw";
        const auto out = dir.path() / "feathered.raw";
        // The stream is a temporary, so the file is flushed and closed at the end of the
        // statement, before the script opens it.
        std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(alpha.data()), std::streamsize(alpha.size()));
        const std::string script = (lumora::test::sourceDir() / "tests/editor/processor/feather_reference.py").string();
        const std::string command = "/usr/bin/python3 " + script + " " + in.string() + " " + std::to_string(W) + " " +
                                    std::to_string(H) + " " + std::to_string(radius) + " " + out.string();
        // If the script fails, this check reports it and the result stays all zeros, as long as no
        // output was written.
        EXPECT_EQ(std::system(command.c_str()), 0);
        std::vector<std::uint8_t> result(alpha.size());
        std::ifstream(out, std::ios::binary).read(reinterpret_cast<char*>(result.data()), std::streamsize(result.size()));
        return result;
    }
    std::shared_ptr<QKFeatherSelectionProcessor> feather;
    std::shared_ptr<::ui::QKBasePanelModule> featherPanel;
};

TEST_F(FeatherSelectionTest, ApplyBlursTheMaskAsOneStepThatUndoesExactly) {
    selectRect();
    const auto hard = maskAlpha();
    for (double radius : {5.0, 10.0}) {
        SCOPED_TRACE(radius);
        startFeather();
        slide(radius);
        send(feather, "ApplyFilter", featherPanel);
        loop.loop()->advance(1);  // the apply runs under the spinner, a loop turn later
        close(feather, featherPanel);
        const auto soft = maskAlpha();
        // Computed from the hard mask and not from the last result, which fits because every round
        // ends with an undo.
        const auto expected = reference(hard, radius);
        int worst = 0;
        for (std::size_t i = 0; i < soft.size(); ++i) worst = std::max(worst, std::abs(int(soft[i]) - int(expected[i])));
        // One level of difference is allowed for rounding between the two computations.
        EXPECT_LE(worst, 1);
        // Row 11 lies three rows above the rectangle's first row, 14. A blur confined to the old
        // bounds would leave it at 0.
        EXPECT_GT(soft[std::size_t(14 - 3) * W + 30], 0) << "the bounds reach beyond the rectangle";
        EXPECT_NE(model->undoManager()->getUndoString().find("Feather Selection"), std::string::npos);
        model->undoManager()->undoGroup();
        EXPECT_EQ(maskAlpha(), hard);
        model->undoManager()->redoGroup();
        EXPECT_EQ(maskAlpha(), soft);
        // Back to the hard mask, so that radius 10 does not blur what radius 5 left.
        model->undoManager()->undoGroup();
    }
}

TEST_F(FeatherSelectionTest, PreviewCancelZeroAndTheKeptRadius) {
    selectRect();
    const auto hard = maskAlpha();
    startFeather();
    EXPECT_EQ(feather->get_value(), 10) << "the first radius";
    // The pointer is kept past Cancel, so the test can see that the container has been taken off
    // its parent.
    auto container = feather->get_previewContainer();
    ASSERT_TRUE(container);
    EXPECT_EQ(container->parent(), view->layerSprite) << "over the layers, in image coordinates";
    // Drawn as the canvas draws it: red at half opacity outside, clear inside, a ramp
    // across the edge.
    slide(3);
    aeris::BitmapData shown(W, H, true, 0);
    shown.draw(container);
    EXPECT_EQ(shown.getPixel32(32, 24) >> 24, 0u) << "selected: no tint";
    // The bottom left corner, far from the rectangle, shows the plain tint. Green and blue must be
    // 0 there, which leaves pure red.
    const std::uint32_t corner = shown.getPixel32(0, H - 1);
    EXPECT_NEAR(double(corner >> 24), 128, 2) << "unselected: half-opaque red";
    EXPECT_EQ(corner & 0xFFFF, 0u);
    // Column 20 is the first selected one, right on the edge, so its tint must lie clearly between
    // clear and the 128 of the outside.
    const std::uint32_t edge = shown.getPixel32(20, 24) >> 24;
    EXPECT_GT(edge, 10u);
    EXPECT_LT(edge, 118u);
    slide(20);
    // Drawing composes over what is there, so the tint of radius 3 is wiped first.
    shown.fillRect(shown.rect(), 0);
    shown.draw(container);
    // The pixel is about 10 rows from the top and bottom edges, so a radius of 20 reaches it where
    // 3 did not.
    EXPECT_GT(shown.getPixel32(32, 24) >> 24, 0u) << "a wide band: the small rectangle's middle is tinted too";
    send(feather, "CancelFilter", featherPanel);
    close(feather, featherPanel);
    EXPECT_EQ(maskAlpha(), hard);
    EXPECT_EQ(steps(), 0);
    EXPECT_FALSE(container->parent()) << "the preview is gone";
    // The radius is kept even though the last run was cancelled.
    startFeather();
    EXPECT_EQ(feather->get_value(), 20) << "the radius of the last run";
    slide(0);
    send(feather, "ApplyFilter", featherPanel);
    loop.loop()->advance(1);
    close(feather, featherPanel);
    EXPECT_EQ(maskAlpha(), hard);
    // This differs from growing by 0, where Apply records a step although the mask is unchanged.
    EXPECT_EQ(steps(), 0) << "radius 0 closes without a step";
}

// In big mode the preview is a display-sized mask over the layers' display pixels: each of
// its pixels holds the middle of the document columns the layer's pixel beneath it spans,
// half a step past the first, which the layer shows (the smoothing within a column or so).
// Shown at the bare zoom, the preview drifted onto the layers' neighbouring pixels.
TEST_F(FeatherSelectionTest, BigModePreviewPixelsLieOverTheLayersPixels) {
    constexpr int kWidth = 2400, kHeight = 2000;
    // The fixture's small document is released before the large one takes its place.
    model->releaseModel();
    makeDocument(kWidth, kHeight);
    // A display wider than the fixture's container.
    view->width = 1000;
    view->height = 600;
    // The view's size was changed directly, so the layers are told to fit their display pixels to
    // it.
    model->layerManager()->sizeChanged();
    ASSERT_TRUE(model->isBigMode());
    auto layer = model->layerManager()->currentLayer();
    {
        auto pixels = layer->lockBigBitmapData();
        // Each column's colour is its own number, up to 2399, so a displayed pixel tells which
        // document column it was taken from.
        for (int x = 0; x < kWidth; ++x)
            pixels->fillRect(aeris::Rectangle(x, 0, 1, kHeight), 0xFF000000u | std::uint32_t(x));
        // The change is reported while the pixels are still locked; the lock is given back after
        // that.
        layer->bitmapDataDidChange();
        layer->unlockBigBitmapData(true);
    }
    // The selection's alpha the column, modulo 256.
    auto mask = model->selection()->bitmapData();
    // Alpha has 8 bits, so the column number wraps: column 300 gets alpha 44.
    for (int x = 0; x < kWidth; ++x)
        mask->fillRect(aeris::Rectangle(x, 0, 1, kHeight), std::uint32_t(x & 0xFF) << 24 | 0xFFFFFF);
    model->selection()->update();
    struct Case {
        double zoom, x, y;  // the view's offset
    };
    for (const Case c : {Case{0.29, -305, -400}, Case{0.4, -500, -350}, Case{0.35, -420, -330}}) {
        SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << " at " << c.x << ", " << c.y);
        view->zoomFactor = c.zoom;
        view->scrollOffset = aeris::Point(c.x, c.y);
        // Pan and zoom are settled before the feather starts, so that its preview is laid out for
        // this view.
        model->panZoomChanged();
        startFeather();
        slide(1);  // no blur: the mask as the preview samples it
        const auto shown = layer->bitmap();
        const auto preview = feather->get_previewBitmap();
        const int width = int(model->layerManager()->displayRect().width);
        const double step = shown->scaleX();
        int apart = 0;
        double worst = 0;
        for (int j = 0; j < preview->bitmapData()->width(); ++j) {
            // The layer's pixel beneath the preview pixel's middle.
            const double middle = preview->x() + (j + 0.5) * preview->scaleX();
            const int i = int(std::floor((middle - shown->x()) / step));
            // Preview pixels beside the displayed layer or beyond the document have nothing to be
            // compared with.
            if (i < 0 || i >= width || middle >= kWidth) continue;
            // The colours do not change down a column, so one row, here row 2, stands for all.
            const int held = int(shown->bitmapData()->getPixel32(i, 2) & 0xFFFFFF);
            if ((held & 0xFF) < 8 || (held & 0xFF) > 247) continue;  // the mask's alpha wraps there
            const int sampled = int(preview->bitmapData()->getPixel32(j, 2) >> 24);
            const int d = sampled - (held & 0xFF);
            worst = std::max(worst, std::abs(d - step / 2));
            // With a step of 3 and a layer pixel holding column 300, the low byte is 44 and the
            // expected alpha 45.5, so 44 to 47 pass. The next layer pixel would call for 48.5 and
            // is told apart.
            apart += std::abs(d - step / 2) > 2;
        }
        EXPECT_EQ(apart, 0) << "preview pixels over the layers' neighbours; " << worst
                            << " columns from the middles at the most";
        // Each view ends with Cancel and close, so the next one gets a preview of its own.
        send(feather, "CancelFilter", featherPanel);
        close(feather, featherPanel);
    }
}

}  // namespace
}  // namespace editor::processor::test
