// The layer transform in the running editor, in a real window: the editor's "transform"
// command opens the panel over a feathered selection of a patterned layer; xdotool drags a
// corner, the rotation handle, the skew handle and the body, and nudges; Apply is one
// document step equal to OpenCV's affine warp of the selected pixels over the rest; undo
// and redo are exact and Cancel changes nothing.
// Then the crop command's frame, dragged by a handle, cuts the document in one step, and a
// photo pasted from another client (xclip) is placed, kept as one "New Layer" step or dropped.

#include <chrono>
#include <cmath>
#include <thread>

#include "EditorScreen.h"
#include "editor/app/QKEditorView.h"
#include "editor/app/QKSelection.h"
#include "editor/processor/QKCropProcessor.h"
#include "editor/processor/QKImageProcessorManager.h"
#include "editor/processor/QKTransformProcessor.h"
#include "neb/application/NEBUndoManager.h"
#include "neb/core/NEBControlMessage.h"
#include "support/PixelWords.h"
#include "support/PythonOracle.h"

namespace editor::ui::test {
namespace {

using aeris::Point;

class TransformScreenTest : public EditorScreen {
protected:
    std::shared_ptr<processor::QKTransformProcessor> transform() {
        auto manager = processor::QKImageProcessorManager::get_instance();
        return std::dynamic_pointer_cast<processor::QKTransformProcessor>(
            manager ? manager->getProcessorForID("transformProcessor") : nullptr);
    }
    // A document point on the stage.
    Point onStage(const Point& p) {
        auto canvas = model_->canvasView();
        const Point v = canvas->bitmapToViewPoint(p);
        return stagePoint(canvas, v.x, v.y);
    }
    // A mouse drag between document points in a few moves; true once it made a step.
    bool dragDoc(const Point& from, const Point& to) {
        auto p = transform();
        const int before = p->undoManager()->get_stackCounter();
        const Point a = onStage(from), b = onStage(to);
        // Apart from the last touch, so that no double tap is seen.
        settle();
        loop()->advance(400);
        if (!moveTo(a) || !xdo("mousedown 1")) return false;
        pumpUntil([] { return false; }, 30);
        for (int i = 1; i <= 4; ++i) {
            moveTo(Point(a.x + (b.x - a.x) * i / 4, a.y + (b.y - a.y) * i / 4));
            pumpUntil([] { return false; }, 20);
        }
        xdo("mouseup 1");
        return pumpUntil([&] { return p->undoManager()->get_stackCounter() > before; });
    }
    // A synchronous pointer move, left out when the pointer is there already (it would wait
    // for a motion that never comes).
    bool moveTo(const Point& p) {
        const Point at(std::floor(p.x), std::floor(p.y));
        if (pointer_ && *pointer_ == at) return true;
        pointer_ = at;
        return pointerTo(at);
    }
    bool click(const std::string& id) {
        auto view = object(id);
        if (!view) return false;
        return moveTo(stagePoint(view, view->get_width() / 2, view->get_height() / 2)) && xdo("click 1");
    }
    // Turns of the virtual clock; then, for what waits on other processes (the X server,
    // xclip owning the clipboard), which a loaded machine may not have run yet, up to ten
    // seconds more without the clock moving.
    bool pumpUntil(const std::function<bool()>& done, int turns = 20000) {
        for (int turn = 0; turn < turns && !done(); ++turn) {
            shown_->pumpEvents();
            loop()->advance(1);
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (turns >= 20000 && !done() && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            shown_->pumpEvents();
            loop()->runUntilIdle();
        }
        return done();
    }
    std::shared_ptr<aeris::BitmapData> layerCopy() {
        auto layer = model_->layerManager()->currentLayer();
        auto copy = layer->lockBigBitmapData()->clone();
        layer->unlockBigBitmapData(false);
        return copy;
    }
    std::string undoTitle() { return model_->undoManager()->getUndoString(); }
    lumora::test::TempDir work_;
    std::optional<Point> pointer_;
};

TEST_F(TransformScreenTest, TransformThenCropByRealDragsOnAFeatheredSelection) {
    if (!screenTools()) GTEST_SKIP() << "Xvfb, xdotool or xwd is not installed (scripts/setup installs them)";
    ASSERT_TRUE(start(480, 640));
    ASSERT_TRUE(showWindow());
    openEditor();
    ASSERT_TRUE(model_);
    // Smooth waves of colour and opacity; a selection feathered over 8 pixels.
    auto layer = model_->layerManager()->currentLayer();
    auto pixels = layer->lockBigBitmapData();
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 200; ++x) {
            const double a = std::min(1.0, 0.75 + 0.4 * std::cos(x / 13.0) * std::cos(y / 17.0));
            auto wave = [&](double phase) { return std::uint32_t(std::lround(a * (127 + 120 * std::sin(phase)))); };
            pixels->row(y)[x] = std::uint32_t(std::lround(a * 255)) << 24 | wave(x / 9.0) << 16 |
                                wave(y / 7.0 + 1) << 8 | wave((x + y) / 11.0 + 2);
        }
    pixels->markChanged();
    layer->unlockBigBitmapData(true);
    layer->bitmapDataDidChange();
    auto mask = model_->selection()->bitmapData();
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 200; ++x) {
            auto ramp = [](int v, int lo, int hi) { return std::clamp(std::min(v - lo, hi - v) * 255 / 8, 0, 255); };
            mask->setPixel32(x, y, std::uint32_t(std::min(ramp(x, 50, 150), ramp(y, 60, 160))) << 24 | 0xFFFFFF);
        }
    model_->selection()->update();
    model_->undoManager()->reset();
    auto original = layerCopy();
    auto maskBefore = mask->clone();
    settle();

    // The menu command starts the transform on the selection's pixels.
    neb::NEBControlMessage::send(model_, "transform", nullptr);
    ASSERT_TRUE(pumpUntil([&] { return model_->modal() && transform() && transform()->get_module(); }));
    settle();
    auto p = transform();
    EXPECT_EQ(p->startRect(), aeris::Rectangle(51, 61, 99, 99));
    const Point centreBefore = onStage(p->getCenter());
    const auto before = capture("transform-start");

    // A skew, a corner outwards (the lock keeps the proportions), a turn and a move.
    const Point k = p->getSkewXSpot();
    ASSERT_TRUE(dragDoc(k, Point(k.x + 30, k.y))) << "skew drag";
    EXPECT_NE(p->skew().x, 0);
    const Point corner = p->getScaleSpot(4).spot;
    ASSERT_TRUE(dragDoc(corner, Point(corner.x + 40, corner.y + 55))) << "corner drag";
    EXPECT_GT(p->scale().x, 1.2);
    EXPECT_EQ(p->scale().x, p->scale().y);
    const Point c = p->getCenter(), r = p->getRotationSpot();
    Point arm(r.x - c.x, r.y - c.y);
    processor::QKBaseTransformProcessor::rotatePoint(arm, 0.35);
    ASSERT_TRUE(dragDoc(r, Point(c.x + arm.x, c.y + arm.y))) << "rotation drag";
    EXPECT_NEAR(p->rotation(), 0.35, 0.03);
    const Point body = p->getCenter();
    ASSERT_TRUE(dragDoc(body, Point(body.x - 25, body.y + 18))) << "body drag";
    // Two nudges to the right: a press in the east zone each.
    neb::NEBControlMessage::send(p, "commandNudge", nullptr);
    auto canvas = model_->canvasView();
    const Point east = stagePoint(canvas, canvas->get_width() - 30, canvas->get_height() / 3);
    ASSERT_TRUE(moveTo(east));
    for (int i = 0; i < 2; ++i) {
        const Point at = p->position();
        loop()->advance(400);
        ASSERT_TRUE(xdo("click 1"));
        ASSERT_TRUE(pumpUntil([&] { return p->position().x == at.x + 1; })) << "nudge " << i;
    }
    neb::NEBControlMessage::send(p, "commandNudge", nullptr);
    EXPECT_EQ(p->undoManager()->get_stackCounter(), 6);
    settle();
    {
        // The preview shows the content's centre where the transform puts it.
        const auto shot = capture("transform-dragged");
        EXPECT_LE(gap(at(shot, onStage(p->getCenter())), at(before, centreBefore)), 24);
    }

    // Apply: one document step, the pixels and the mask moved as OpenCV moves them.
    aeris::Matrix m(1, 0, 0, 1, -p->startRect().x, -p->startRect().y);
    m.concat(p->getTransformMatrix());
    ASSERT_TRUE(click("transformApplyButton"));
    ASSERT_TRUE(pumpUntil([&] { return !model_->modal() && model_->undoManager()->canUndo(); }));
    settle();
    EXPECT_EQ(undoTitle(), "Undo Apply Transform");
    EXPECT_EQ(model_->undoManager()->get_stackCounter(), 1);
    auto expected = lumora::test::PythonOracle::movedSelection(work_.path(), *original, *maskBefore, m);
    auto applied = layerCopy();
    EXPECT_LE(lumora::test::worstGap(lumora::test::bytesOf(*applied), expected[0]), 2);
    EXPECT_LE(lumora::test::worstGap(lumora::test::alphaOf(*model_->selection()->bitmapData()), expected[1]), 2);
    model_->undoManager()->undoGroup();
    EXPECT_EQ(lumora::test::wordsOf(*layerCopy()), lumora::test::wordsOf(*original));
    EXPECT_EQ(lumora::test::wordsOf(*model_->selection()->bitmapData()), lumora::test::wordsOf(*maskBefore));
    model_->undoManager()->redoGroup();
    EXPECT_EQ(lumora::test::wordsOf(*layerCopy()), lumora::test::wordsOf(*applied));

    // Cancel after a drag changes nothing.
    neb::NEBControlMessage::send(model_, "transform", nullptr);
    ASSERT_TRUE(pumpUntil([&] { return model_->modal() && p->get_module(); }));
    settle();
    const Point again = p->getCenter();
    ASSERT_TRUE(dragDoc(again, Point(again.x + 30, again.y + 10)));
    ASSERT_TRUE(click("transformCancelButton"));
    ASSERT_TRUE(pumpUntil([&] { return !model_->modal(); }));
    settle();
    EXPECT_EQ(lumora::test::wordsOf(*layerCopy()), lumora::test::wordsOf(*applied));
    EXPECT_EQ(model_->undoManager()->get_stackCounter(), 1);

    // Crop from the menu: the frame starts on the selection's bounds; a real drag of its
    // bottom-right handle, then Apply cuts the document to it in one step, undone exactly.
    auto manager = processor::QKImageProcessorManager::get_instance();
    auto crop = std::dynamic_pointer_cast<processor::QKCropProcessor>(manager->getProcessorForID("cropProcessor"));
    ASSERT_TRUE(crop);
    neb::NEBControlMessage::send(model_, "crop", nullptr);
    ASSERT_TRUE(pumpUntil([&] { return model_->modal() && crop->get_module(); }));
    settle();
    const aeris::Rectangle bounds = model_->selection()->getRect();
    EXPECT_EQ(crop->position(), Point(bounds.x, bounds.y));
    const Point handle = crop->getScaleSpot(4).spot;
    const int cropSteps = crop->undoManager()->get_stackCounter();
    const Point a = onStage(handle), b = onStage(Point(handle.x - 30, handle.y - 24));
    ASSERT_TRUE(moveTo(a) && xdo("mousedown 1"));
    for (int i = 1; i <= 4; ++i) {
        pumpUntil([] { return false; }, 20);
        moveTo(Point(a.x + (b.x - a.x) * i / 4, a.y + (b.y - a.y) * i / 4));
    }
    xdo("mouseup 1");
    ASSERT_TRUE(pumpUntil([&] { return crop->undoManager()->get_stackCounter() > cropSteps; })) << "size drag";
    const Point size = crop->size(), origin = crop->position();
    EXPECT_NEAR(size.x, bounds.width - 30, 1.5);
    settle();
    ASSERT_TRUE(click("cropApplyButton"));
    ASSERT_TRUE(pumpUntil([&] { return !model_->modal() && model_->width() != 200; })) << "apply";
    settle();
    EXPECT_EQ(undoTitle(), "Undo Apply Crop");
    EXPECT_EQ(model_->width(), int(size.x));
    auto cut = layerCopy();
    EXPECT_EQ(cut->getPixel32(3, 4), applied->getPixel32(int(origin.x) + 3, int(origin.y) + 4));
    model_->undoManager()->undoGroup();
    EXPECT_EQ(model_->width(), 200);
    EXPECT_EQ(lumora::test::wordsOf(*layerCopy()), lumora::test::wordsOf(*applied));

    // A 400 x 200 photo offered by another client (xclip) pasted into the 200 x 300
    // document starts at half size, centred: (0, 100). Apply keeps it as one "New Layer"
    // step; a second paste, cancelled, leaves nothing.
    const auto xclip = lumora::test::findProgram("xclip");
    if (!xclip) GTEST_SKIP() << "xclip is not installed (scripts/setup installs it)";
    const auto png = work_.path() / "photo.png";
    ASSERT_EQ(std::system(("/usr/bin/python3 -c \"from PIL import Image; Image.new('RGBA', (400, 200), (200, 40, 30, 255))"
                           ".save('" + png.string() + "')\"").c_str()), 0);
    // xclip's parent returns before its child owns the selection; on a loaded machine a
    // paste right after it found the clipboard empty. Offered once the owner lists the picture
    // (polled, bounded).
    auto offer = [&] {
        if (std::system((*xclip + " -selection clipboard -t image/png -i " + png.string()).c_str()) != 0) return false;
        const std::string offered = *xclip + " -selection clipboard -t TARGETS -o 2>/dev/null | grep -q image/png";
        for (int tries = 0; tries < 200; ++tries)
            if (std::system(offered.c_str()) == 0) return true;
        return false;
    };
    ASSERT_TRUE(offer());
    const int depth = model_->undoManager()->get_stackCounter();
    const std::size_t layers = model_->layerList().size();
    neb::NEBControlMessage::send(model_, "actionPaste", nullptr);
    ASSERT_TRUE(pumpUntil([&] { return model_->modal() && p->get_module(); })) << "the paste starts the transform";
    settle();
    EXPECT_EQ(p->scale(), Point(0.5, 0.5));
    EXPECT_EQ(p->position(), Point(0, 100));
    EXPECT_EQ(model_->layerList().size(), layers + 1);
    ASSERT_TRUE(click("transformApplyButton"));
    ASSERT_TRUE(pumpUntil([&] { return !model_->modal() && model_->undoManager()->get_stackCounter() == depth + 1; }));
    settle();
    EXPECT_EQ(undoTitle(), "Undo New Layer");
    EXPECT_EQ(model_->layerList().size(), layers + 1);
    EXPECT_EQ(model_->layerList().back()->bitmapData()->getPixel32(100, 150), 0xFFC8281Eu);
    EXPECT_EQ(model_->layerList().back()->bitmapData()->getPixel32(100, 50), 0u);
    ASSERT_TRUE(offer());
    neb::NEBControlMessage::send(model_, "actionPaste", nullptr);
    ASSERT_TRUE(pumpUntil([&] { return model_->modal() && p->get_module(); }));
    settle();
    ASSERT_TRUE(click("transformCancelButton"));
    ASSERT_TRUE(pumpUntil([&] { return !model_->modal(); }));
    settle();
    EXPECT_EQ(model_->layerList().size(), layers + 1);
    EXPECT_EQ(model_->undoManager()->get_stackCounter(), depth + 1);
}

}  // namespace
}  // namespace editor::ui::test
