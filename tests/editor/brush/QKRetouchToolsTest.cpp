/*
 * Drives the retouching brush tools with scripted strokes and checks the pixels, the undo steps
 * and the tool state they leave behind. Most tests open a fresh document, pick a tool, set its tip
 * and stroke over layer 2, then compare snapshots of that layer taken before and after. The smudge
 * and heal formulas are checked another way: inputs and results are dumped to a text file, which
 * an external reference then recomputes. A last test needs no document and compares the stamp copy
 * with the runtime's own copyPixels. Order matters throughout, because clone and heal must be
 * given a source before a stroke of theirs paints.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "aeris/display/BitmapData.h"
#include "aeris/display/Sprite.h"
#include "aeris/core/ClassState.h"
#include "editor/brush/QKBrushStamp.h"
#include "editor/brush/RetouchWorld.h"
#include "editor/tool/RecordingBar.h"
#include "neb/application/NEBUndoManager.h"
#include "neb/core/NEBControlMessage.h"
#include "support/TempDir.h"
#include "ui/QKControlBarView.h"

namespace editor::brush::test {
namespace {

using aeris::Point;
using aeris::Rectangle;
using aeris::Value;

// Adds to the shared document fixture the means to talk to a tool as its settings bar would, and
// to read back what bar and view show.
class RetouchToolsTest : public RetouchWorld {
protected:
    // Delivers one control message synchronously and returns whether the tool took it. The message
    // is released here after takeMessage returns, so the result is held in a local first.
    bool send(const std::shared_ptr<editor::tool::QKTool>& tool, const std::string& selector, const Value& data,
              bool test = false) {
        auto message = neb::NEBControlMessage::createMessage(selector, nullptr, test);
        message->set_data(data);
        bool handled = tool->takeMessage(message);
        neb::NEBControlMessage::releaseMessage(message);
        return handled;
    }
    // Puts a recording bar in place of the real one. The eraser is made current so that picking
    // the tool under test is a real change of tool.
    std::shared_ptr<editor::tool::test::RecordingBar> withBar() {
        auto bar = neb::NEBObject::create<editor::tool::test::RecordingBar>();
        manager->set_settingsBar(bar);
        manager->setCurrentTool("eraserTool");  // the next pick fills the bar
        return bar;
    }
    // Item 1 is the offset button and its value 2 the selected state. The at() calls throw if the
    // bar was not filled, so a test checks the item count first.
    bool buttonSelected(const editor::tool::test::RecordingBar& bar) { return bar.items.at(1).values.at(2).asBool(); }
    // The cross is drawn into the view's temporary tracking sprite, so an empty sprite, with width
    // 0, means no cross.
    bool crossShown() { return view->get_tempTrackSprite()->width() > 0; }
    std::vector<std::uint32_t> top() { return pixels(2); }
};

// Walks one clone tool through its modes in sequence: SET takes the source point, GO waits for the
// stroke that fixes the offset, and NONE keeps that offset. Later steps rely on the pixels and the
// offset left by earlier ones.
TEST_F(RetouchToolsTest, CloneMarksTheSourceThenKeepsTheOffset) {
    openRetouch(96, 64);
    auto bar = withBar();
    auto clone = pick<QKCloneTool>("cloneTool");
    tip(*clone, 12, 0);
    ASSERT_EQ(bar->items.size(), 2u);
    EXPECT_EQ(bar->items[1].selector, QKCloneTool::SELECTOR_OFFSET_BUTTON);
    EXPECT_EQ(bar->items[1].values.at(0).asString(), "QKBarButtonTypeToggle");
    EXPECT_TRUE(buttonSelected(*bar));
    EXPECT_EQ(clone->offsetSetMode(), QKCloneTool::OFFSET_SET_MODE_SET);
    EXPECT_EQ(clone->getCursorForPoint(*view, Point()), app::QKEditorView::CURSOR_NAME_CROSS);
    // Later probes index this copy by hand: pixel (x, y) lies at y * 96 + x.
    const auto original = top();

    // A stroke in SET paints nothing; its release point is the source, marked by a cross.
    stroke(clone, {Point(10, 10), Point(16, 11), Point(20, 12)});
    EXPECT_EQ(top(), original);
    EXPECT_EQ(undoDepth(), 0);
    EXPECT_EQ(clone->offsetSetMode(), QKCloneTool::OFFSET_SET_MODE_GO);
    // While the mode is GO, offset() holds the absolute source point. It turns into a difference
    // when the next stroke starts.
    EXPECT_EQ(clone->offset(), Point(20, 12));
    EXPECT_FALSE(buttonSelected(*bar));
    EXPECT_TRUE(crossShown());
    EXPECT_EQ(clone->getCursorForPoint(*view, Point()), "cloneCursor");
    // Scrolled, the cross stays over the same bitmap point.
    auto crossCentre = [&] {
        const Rectangle b = view->get_tempTrackSprite()->getBounds(view->get_tempTrackSprite());
        return Point(b.x + b.width / 2, b.y + b.height / 2);
    };
    const Point was = crossCentre();
    const Point scroll = view->get_scrollOffset();
    view->set_scrollOffset(Point(scroll.x + 10, scroll.y - 4));
    view->updatePanZoom(true);
    // The scroll moved by (10, -4), so the centre of the cross must move by the same amount. Half
    // a pixel is allowed because the centre comes from the sprite's bounds.
    EXPECT_NEAR(crossCentre().x, was.x + 10, 0.51);
    EXPECT_NEAR(crossCentre().y, was.y - 4, 0.51);
    view->set_scrollOffset(scroll);
    view->updatePanZoom(true);

    // The next stroke fixes the offset at its start and copies the layer from there.
    stroke(clone, {Point(50, 40), Point(52, 40), Point(54, 40), Point(56, 40), Point(58, 40), Point(60, 40)});
    // Source minus stroke start: (20, 12) - (50, 40) = (-30, -28).
    EXPECT_EQ(clone->offset(), Point(-30, -28));
    EXPECT_FALSE(crossShown());
    EXPECT_EQ(undoDepth(), 1);
    struct Probe {
        int x, y;
    };
    // The probes lie under the 12-pixel tip. (53, 42), for instance, must hold the old pixel at
    // (23, 14), which is index 14 * 96 + 23. The source area is clear of the painted one, so the
    // original snapshot is still the right reference.
    for (Probe p : {Probe{50, 40}, Probe{53, 42}, Probe{56, 38}})
        EXPECT_EQ(pixel(2, p.x, p.y), original[std::size_t((p.y - 28) * 96 + p.x - 30)]) << p.x << "," << p.y;
    // Ten pixels past the end of the stroke, outside the tip's radius of 6, the layer keeps its
    // own pixel.
    EXPECT_EQ(pixel(2, 70, 40), original[std::size_t(40 * 96 + 70)]);
    const auto afterFirst = top();

    // A later stroke elsewhere keeps the offset.
    stroke(clone, {Point(40, 55), Point(42, 55), Point(44, 55)});
    EXPECT_EQ(clone->offset(), Point(-30, -28));
    // With the offset kept, (41, 55) reads from (11, 27). The first stroke did not reach that
    // spot, so the original still applies.
    EXPECT_EQ(pixel(2, 41, 55), original[std::size_t(27 * 96 + 11)]);
    EXPECT_EQ(undoDepth(), 2);

    // One undo step a stroke, back and forth to the same bytes.
    const auto afterSecond = top();
    // This takes back the second stroke alone, so the result is the state after the first one and
    // not the original.
    model->undoManager()->undoGroup();
    EXPECT_EQ(top(), afterFirst);
    model->undoManager()->redoGroup();
    EXPECT_EQ(top(), afterSecond);

    // The pen's side button marks a new source; the button off keeps the offset.
    clone->set_penButtonDown(true);
    // The mode is NONE by now, yet with the side button down the stroke marks a source instead of
    // painting, and the release point (72, 22) replaces the offset.
    stroke(clone, {Point(70, 20), Point(72, 22)});
    clone->set_penButtonDown(false);
    EXPECT_EQ(top(), afterSecond);
    EXPECT_EQ(clone->offsetSetMode(), QKCloneTool::OFFSET_SET_MODE_GO);
    EXPECT_EQ(clone->offset(), Point(72, 22));
    EXPECT_TRUE(send(clone, QKCloneTool::SELECTOR_OFFSET_BUTTON, Value::map({{"selected", false}})));
    EXPECT_EQ(clone->offsetSetMode(), QKCloneTool::OFFSET_SET_MODE_NONE);
    EXPECT_EQ(clone->offset(), Point(72, 22));
    EXPECT_TRUE(send(clone, QKCloneTool::SELECTOR_OFFSET_BUTTON, Value::map({{"selected", true}}), true));
    EXPECT_EQ(clone->offsetSetMode(), QKCloneTool::OFFSET_SET_MODE_NONE);  // a test message changes nothing
    EXPECT_TRUE(send(clone, QKCloneTool::SELECTOR_OFFSET_BUTTON, Value::map({{"selected", true}})));
    EXPECT_EQ(clone->offsetSetMode(), QKCloneTool::OFFSET_SET_MODE_SET);

    // Clone and heal keep separate sources.
    auto heal = pick<QKHealingTool>("healingTool");
    EXPECT_EQ(heal->offsetSetMode(), QKCloneTool::OFFSET_SET_MODE_SET);
    // Clone last reported (72, 22), so a zero here shows that heal does not share its offset.
    EXPECT_EQ(heal->offset(), Point(0, 0));
}

TEST_F(RetouchToolsTest, CloneFromBeyondTheLayerPaintsNothingThere) {
    openRetouch(64, 48);
    auto clone = pick<QKCloneTool>("cloneTool");
    tip(*clone, 6, 0);
    const auto original = pixels(2);
    // The tap is the source and the next stroke starts at (50, 30), which makes the offset (-45,
    // 0).
    stroke(clone, {Point(5, 30)});
    stroke(clone, {Point(50, 30), Point(40, 30)});  // the source runs off the left edge below x 45
    EXPECT_EQ(pixel(2, 50, 30), original[std::size_t(30 * 64 + 5)]);
    // Destination column 45 reads source column 0, the last one that exists. Column 42 would need
    // column -3, so it keeps its own pixel although the tip passes over it.
    EXPECT_EQ(pixel(2, 45, 30), original[std::size_t(30 * 64 + 0)]);
    EXPECT_EQ(pixel(2, 42, 30), original[std::size_t(30 * 64 + 42)]);
}

// The pen's eraser end erases with the tip whatever the tool's own stamp is.
TEST_F(RetouchToolsTest, EraserEndErasesForEveryTool) {
    for (const char* id : {"cloneTool", "healingTool", "blurTool", "smudgeTool", "pixelDrawTool"}) {
        // A new document for each tool also starts a new undo history, so the depth is 1 at the
        // end of each round.
        openRetouch(64, 48);
        auto tool = pick<QKBrushTool>(id);
        tip(*tool, 10, 0);
        // Takes a clone-type tool out of SET, where a stroke marks a source and paints nothing.
        if (auto clone = std::dynamic_pointer_cast<QKCloneTool>(tool))
            send(clone, QKCloneTool::SELECTOR_OFFSET_BUTTON, Value::map({{"selected", false}}));
        tool->set_penEraser(true);
        stroke(tool, {Point(20, 20), Point(25, 20), Point(30, 20), Point(35, 20), Point(40, 20)});
        tool->set_penEraser(false);
        // On the path the pixel must be wholly cleared, colour and alpha alike. (30, 30) lies 10
        // below the path, past the tip's radius of 5, and must stay opaque.
        EXPECT_EQ(pixel(2, 26, 20), 0u) << id;
        EXPECT_EQ(pixel(2, 30, 30) >> 24, 0xFFu) << id;
        EXPECT_EQ(undoDepth(), 1) << id;
    }
}

TEST_F(RetouchToolsTest, BlurOfZeroChangesNothingAndAStrokeBlursOnce) {
    openRetouch(80, 48);
    auto blur = pick<QKBlurTool>("blurTool");
    tip(*blur, 20, 0.5);
    EXPECT_TRUE(send(blur, QKBlurTool::SELECTOR_BLUR, Value::map({{"value", 0}})));
    const auto original = top();
    stroke(blur, {Point(20, 24), Point(60, 24)});
    // A stroke at blur 0 still commits an undo step, which has to be undone before the next
    // comparison.
    EXPECT_EQ(undoDepth(), 1);
    const auto zero = top();
    int most = 0;
    // Finds the largest difference in any one channel over the whole layer, alpha included.
    for (std::size_t i = 0; i < zero.size(); ++i)
        for (int s : {0, 8, 16, 24}) most = std::max(most, std::abs(int(zero[i] >> s & 255) - int(original[i] >> s & 255)));
    EXPECT_LE(most, 2);  // the stroke's own compositing rounds

    // Forth and back within one stroke blurs as much as forth alone; a second stroke more.
    send(blur, QKBlurTool::SELECTOR_BLUR, Value::map({{"value", 6}}));
    // Back to the unblurred layer, so that the single pass and the repeated pass below start from
    // the same pixels.
    model->undoManager()->undoGroup();
    stroke(blur, {Point(20, 24), Point(60, 24)});
    const auto once = top();
    EXPECT_NE(once, original);
    model->undoManager()->undoGroup();
    EXPECT_EQ(top(), original);
    QKBrushTool::setRandomSeed(7);
    stroke(blur, {Point(20, 24), Point(60, 24), Point(20, 24), Point(60, 24)});
    int worst = 0;
    const auto twice = top();
    // Compares the middle of the path on row 24. The columns near the turning points are left out,
    // since the strokes begin and end there.
    for (int x = 30; x < 50; ++x)
        for (int s : {0, 8, 16})
            worst = std::max(worst, std::abs(int(twice[24 * 80 + x] >> s & 255) - int(once[24 * 80 + x] >> s & 255)));
    EXPECT_LE(worst, 2);
    stroke(blur, {Point(20, 24), Point(60, 24)});
    // A separate stroke takes the already blurred layer as its input, so it has to change the
    // pixels further.
    EXPECT_NE(top(), twice);
    // The undone strokes no longer count: the forth-and-back stroke and the one after it make two.
    EXPECT_EQ(undoDepth(), 2);
}

TEST_F(RetouchToolsTest, SlidersAndStoredSettings) {
    openRetouch(32, 32);
    auto bar = withBar();
    // One row per slider tool. The value is both what the bar must show at first and what is then
    // sent, and the stored text is that number with two decimals, so 2 becomes "2.00".
    struct Case {
        const char* id;
        const char* selector;
        double value;
        const char* attribute;
        const char* stored;
        double max;
    } cases[] = {{"blurTool", QKBlurTool::SELECTOR_BLUR, 2, "blur", "2.00", 40},
                 {"smudgeTool", QKSmudgeTool::SELECTOR_STRENGTH, 0.5, "strength", "0.50", 1}};
    for (const Case& c : cases) {
        auto tool = pick<QKFilterTool>(c.id);
        ASSERT_EQ(bar->items.size(), 2u) << c.id;
        EXPECT_EQ(bar->items[1].type, ::ui::QKControlBarView::TYPE_SLIDER);
        EXPECT_EQ(bar->items[1].selector, c.selector);
        // In a slider's values, index 0 is the current value and index 2 the maximum.
        EXPECT_EQ(bar->items[1].values.at(0).asNumber(), c.value);
        EXPECT_EQ(bar->items[1].values.at(2).asNumber(), c.max);
        // The selector "none" with an empty value is reported as handled too.
        EXPECT_TRUE(send(tool, "none", Value()));
        EXPECT_TRUE(send(tool, c.selector, Value::map({{"value", c.value}})));
        // Settings are kept under toolsSettings in an element named after the tool's ident, not
        // after the id it is picked by.
        EXPECT_EQ(savedPrefs().get("toolsSettings").get(std::string("tool-") + tool->get_toolIdent()).asXML().attribute(c.attribute),
                  c.stored);
    }
    // A new run reads them back.
    openRetouch(32, 32);
    EXPECT_EQ(pick<QKBlurTool>("blurTool")->get_blur(), 2);
    EXPECT_EQ(pick<QKSmudgeTool>("smudgeTool")->get_strength(), 0.5);
}

// One smudge stamp after the first, against the displacement formula.
TEST_F(RetouchToolsTest, SmudgeStampMovesColourAsTheDisplacementSays) {
    openRetouch(96, 64);
    lumora::test::TempDir dir(std::filesystem::temp_directory_path());
    std::ofstream out(dir / "cases.txt");
    // The displacements cover one axis, the other and both. Two rows are limits: strength 0, and a
    // stamp that has not moved at all.
    struct Case {
        double dx, dy, strength, softness;
    } cases[] = {{12, 0, 0.5, 1}, {0, -9, 1, 0.5}, {7, 7, 0.8, 1}, {3, 0, 0, 1}, {0, 0, 0.5, 0}};
    auto smudge = pick<QKSmudgeTool>("smudgeTool");
    for (const Case& c : cases) {
        send(smudge, QKSmudgeTool::SELECTOR_STRENGTH, Value::map({{"value", c.strength}}));
        tip(*smudge, 20, c.softness);
        // Starting the stroke lays the first stamp, which gives the next one a position to measure
        // its displacement from.
        smudge->startPointTracking(*view, Point(40, 30), nullptr);
        auto work = model->layerManager()->workingBitmapData();
        const Rectangle rect = smudge->getBrush()->get_bitmapRect();
        // The bitmap position is the tip's corner for a stamp at (40, 30). Adding (dx, dy) places
        // the second stamp without going through the drawing queue and its spacing.
        const Point first = smudge->getBrush()->getBitmapPos(Point(40, 30));
        const Point pos(first.x + c.dx, first.y + c.dy);
        const Rectangle area(pos.x, pos.y, rect.width, rect.height);
        out << "smudge " << rect.width << ' ' << rect.height << ' ' << c.dx << ' ' << c.dy << ' ' << c.strength << '\n';
        writeWords(out, *model->layerList()[2]->bitmapData(), area);
        // The working bitmap has to be written before compositeBrush changes it in place. It is
        // written again afterwards as the result to check, so the order of these blocks is part of
        // the file format.
        writeWords(out, *work, area);
        writeWords(out, *smudge->getBrush()->get_bitmapData(), rect, true);
        smudge->compositeBrush(work, pos, rect);
        // The tool works out its displacement from the last two stamp positions, so it must equal
        // the offset added above.
        EXPECT_EQ(smudge->trackDelta(), Point(c.dx, c.dy));
        writeWords(out, *work, area);
        // Ends the stroke so that the next case starts again with a first stamp.
        smudge->endPointTracking(*view, Point(40, 30), Point(40, 30), Point(40, 30), nullptr);
    }
    // Closing flushes the stream, so the reference finds the complete file.
    out.close();
    EXPECT_EQ(runReference(dir), "");
}

TEST_F(RetouchToolsTest, SmudgePushesColourAlongTheStroke) {
    openRetouch(96, 32);
    auto layer = model->layerList()[2]->bitmapData();
    // Two opaque halves meeting at x 48 make any carried colour easy to see in the red channel.
    layer->fillRect(Rectangle(0, 0, 48, 32), 0xFFFF0000);
    layer->fillRect(Rectangle(48, 0, 48, 32), 0xFF0000FF);
    auto smudge = pick<QKSmudgeTool>("smudgeTool");
    tip(*smudge, 16, 0);
    send(smudge, QKSmudgeTool::SELECTOR_STRENGTH, Value::map({{"value", 1}}));
    std::vector<Point> points;
    for (int x = 30; x <= 60; x += 6) points.emplace_back(x, 16);
    stroke(smudge, points);
    // Red carried into the blue, up to where the finger lifted.
    EXPECT_GT(pixel(2, 56, 16) >> 16 & 255, 0x80u);
    // The last point is x 60 and the radius 8, so 62 is still under the tip and 70 is past it. At
    // the other end the tip reaches back to 22, which leaves 20 untouched.
    EXPECT_GT(pixel(2, 62, 16) >> 16 & 255, 0x80u);
    EXPECT_EQ(pixel(2, 70, 16), 0xFF0000FFu);
    EXPECT_EQ(pixel(2, 20, 16), 0xFFFF0000u);
}

// The stroke's heal against numpy's formula, and the mask it keeps to.
class HealRecorder : public QKHealingTool {
public:
    // Records the stroke before the base class finalises it. The mask is cloned because the
    // working bitmap belongs to the tool, and a stroke with neither bitmap nor rectangle leaves
    // the former record in place.
    void finalizeWork() override {
        if (auto work = workingBitmapData()) mask = work->clone();
        if (changedRect()) rect = *changedRect();
        QKHealingTool::finalizeWork();
    }
    // The working bitmap of the recorded stroke; its alpha says where the heal may change the
    // layer.
    std::shared_ptr<aeris::BitmapData> mask;
    // The area touched by the recorded stroke, in document pixels.
    Rectangle rect;
};

TEST_F(RetouchToolsTest, HealFollowsTheFormulaWithinTheSoftMask) {
    // The class registry outlives a single test, so a function-local static registers the recorder
    // once per process, even when the test is repeated.
    static const bool defined = [] {
        neb::NEBClasses::registerClass("testhealrecorder",
                                       neb::NEBClass::define<HealRecorder, QKHealingTool>("editor::test::HealRecorder"));
        neb::NEBClasses::consolidateClasses();
        return true;
    }();
    (void)defined;
    // The tag is the name registered above. Giving it the id healingTool makes pick() return the
    // recorder.
    openRetouch(128, 80, "<testhealrecorder id='healingTool' toolIdent='heal' mode='paint'/>");
    // A smooth gradient as the destination, detail on another gradient as the source.
    auto layer = model->layerList()[2]->bitmapData();
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 128; ++x) {
            // The formulas stay within 0 to 255, so the channels can be packed without clamping:
            // red peaks at 120 + 63 + 30 = 213 and green at 60 + 158 = 218.
            std::uint32_t r = x < 64 ? 40 + x * 2 : 120 + (x - 64) + ((x / 3 + y / 2) % 2) * 30;
            std::uint32_t g = 60 + y * 2, b = x < 64 ? 200 - x : 90 + ((x + y) % 5) * 8;
            layer->setPixel32(x, y, 0xFF000000u | r << 16 | g << 8 | b);
        }
    const auto before = pixels(2);
    auto heal = pick<HealRecorder>("healingTool");
    tip(*heal, 16, 1);  // side 27: a level stroke's rectangle is 27 high, blur 9
    // The tap marks the source at (90, 40) and the stroke starts at (20, 40), so the offset is
    // (70, 0). The source area therefore stays in the detailed right half.
    stroke(heal, {Point(90, 40)});
    stroke(heal, {Point(20, 40), Point(30, 40), Point(40, 40)});
    ASSERT_EQ(heal->rect.height, 27);
    // A width above one tip side shows that the rectangle grew along the stroke and that the
    // record is not of a single stamp.
    ASSERT_GT(heal->rect.width, 27);
    const Rectangle r = heal->rect;
    EXPECT_EQ(undoDepth(), 1);

    lumora::test::TempDir dir(std::filesystem::temp_directory_path());
    std::ofstream out(dir / "cases.txt");
    // The layer is healed by now, so source and destination inputs are taken from a bitmap rebuilt
    // out of the earlier snapshot.
    auto beforeBitmap = std::make_shared<aeris::BitmapData>(128, 80, true, 0);
    beforeBitmap->setVector(beforeBitmap->rect(), before);
    out << "heal " << r.width << ' ' << r.height << " 9\n";
    const Point off = heal->offset();
    // The blocks go out as source, destination, mask and result, all the size of r.
    writeWords(out, *beforeBitmap, Rectangle(r.x + off.x, r.y + off.y, r.width, r.height));
    writeWords(out, *beforeBitmap, r);
    writeWords(out, *heal->mask, r, true);
    writeWords(out, *layer, r);
    out.close();
    EXPECT_EQ(runReference(dir), "");

    // Beyond the stroke's soft mask nothing changed.
    const auto after = pixels(2);
    int changedOutside = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 128; ++x) {
            // The rectangle alone would be too generous: a pixel inside it with mask alpha 0 also
            // has to stay as it was.
            const bool masked = r.contains(x, y) && (heal->mask->getPixel32(x, y) >> 24) > 0;
            if (!masked && after[std::size_t(y * 128 + x)] != before[std::size_t(y * 128 + x)]) ++changedOutside;
        }
    EXPECT_EQ(changedOutside, 0);
    model->undoManager()->undoGroup();
    EXPECT_EQ(pixels(2), before);
    model->undoManager()->redoGroup();
    EXPECT_EQ(pixels(2), after);
}

TEST_F(RetouchToolsTest, HealStrokeStopsGrowingAtAMillionPixels) {
    // The canvas leaves room for the rectangle to pass a million pixels and still grow, so it is
    // the limit that stops it and not the canvas edge.
    openRetouch(1400, 1300);
    auto heal = pick<QKHealingTool>("healingTool");
    tip(*heal, 200, 0);  // side 202
    // Marks the source; without it the long stroke would itself be taken as the source mark.
    stroke(heal, {Point(300, 300)});
    heal->startPointTracking(*view, Point(150, 150), nullptr);
    // Sends one pointer move, works the queue and returns the stroke's rectangle so far. It may be
    // used only once the stroke has a rectangle, since the result is dereferenced.
    auto move = [&](Point p) {
        heal->currentPointTracking(*view, Point(150, 150), p, p, nullptr);
        heal->workOnDrawingQueue(true);
        return *heal->changedRect();
    };
    for (int x = 200; x <= 1000; x += 40) move(Point(x, 150));
    Rectangle full;
    for (int y = 190; y <= 1000; y += 40) full = move(Point(1000, y));
    for (int i = 0; i < 4; ++i) full = move(Point(1000, 1000));
    // The path spans 150 to 1000 both ways. With the tip's side of 202 that gives about 1052 by
    // 1052, or 1.1 million pixels.
    ASSERT_GE(full.width * full.height, 1000000);
    EXPECT_EQ(move(Point(1300, 600)), full);  // outside: dropped
    EXPECT_TRUE(heal->drawingQueue().empty());
    // (600, 600) is far from the path but within the rectangle, which is what decides.
    heal->currentPointTracking(*view, Point(150, 150), Point(600, 600), Point(600, 600), nullptr);
    EXPECT_FALSE(heal->drawingQueue().empty());  // inside: still paints
    heal->set_penEraser(true);  // no heal of this size in a unit test: the stroke ends as an erase
    heal->workOnDrawingQueue(true);
}

TEST_F(RetouchToolsTest, PixelDrawPicksUpAndMixesColour) {
    openRetouch(64, 48);
    auto bottom = model->layerList()[0]->bitmapData();
    // The tool samples this bottom layer while it paints on layer 2. The small patch at (0, 40) is
    // left fully transparent to test a start without colour.
    bottom->fillRect(Rectangle(0, 0, 32, 48), 0xFF804020);
    bottom->fillRect(Rectangle(32, 0, 32, 48), 0xFF2040C0);
    bottom->fillRect(Rectangle(0, 40, 8, 8), 0x00000000);
    auto draw = pick<QKPixelDrawTool>("pixelDrawTool");
    tip(*draw, 6, 0);
    // The start colour and flow, read from the first layer whatever the current one is.
    struct Start {
        // Points off the canvas are clamped to the nearest pixel: (-5, -9) reads (0, 0) and (80,
        // 60) reads (63, 47). On the transparent patch the flow is 0, so nothing is laid down.
        Point at;
        std::uint32_t colour;
        double flow;
    } starts[] = {{Point(10, 10), 0xFF804020, 1}, {Point(3, 44), 0, 0}, {Point(-5, -9), 0xFF804020, 1},
                  {Point(80, 60), 0xFF2040C0, 1}};
    for (const Start& s : starts) {
        draw->startPointTracking(*view, s.at, nullptr);
        EXPECT_EQ(draw->getDrawingColor(), s.colour) << s.at.x;
        EXPECT_EQ(draw->getBrush()->get_flow(), s.flow) << s.at.x;
        draw->endPointTracking(*view, s.at, s.at, s.at, nullptr);
    }
    EXPECT_EQ(pixel(2, 10, 10) & 0xFFFFFF, 0x804020u);  // the first stamp paints the start colour

    // Weights: 1 / ((d / 2)² + 1), d capped at 4; each channel truncated.
    struct Move {
        // The distance is taken from the fourth argument, held at (31, 20). Moving to x 33 gives d
        // = 2 and weight 0.5, so red 0x80 and 0x20 mix to 0x50. At x 39 the cap gives weight 0.2.
        // At x 34, d = 3 gives about 0.31, and blue comes to 147.7, cut to 147 or 0x93.
        Point to;
        std::uint32_t colour;
    } moves[] = {{Point(33, 20), 0xFF504070}, {Point(39, 20), 0xFF464080}, {Point(34, 20), 0xFF3A4093}};
    draw->startPointTracking(*view, Point(31, 20), nullptr);
    for (const Move& m : moves) {
        draw->currentPointTracking(*view, Point(31, 20), m.to, Point(31, 20), nullptr);
        EXPECT_EQ(draw->getDrawingColor(), m.colour) << m.to.x;
    }
    draw->endPointTracking(*view, Point(31, 20), Point(34, 20), Point(34, 20), nullptr);
}

}  // namespace
}  // namespace editor::brush::test

namespace editor::brush::test {
namespace {

TEST_F(RetouchToolsTest, PixelDrawReadsFullResolutionPixelsInBigMode) {
    openRetouch(2100, 16);
    // Without big mode the test would read an ordinary layer bitmap and prove nothing about the
    // full-resolution one.
    ASSERT_TRUE(model->isBigMode());
    auto& layers = *model->layerManager();
    auto bottom = model->layerList()[0];
    // The strip is painted into the full-resolution bitmap between lock and unlock, in the last 20
    // columns, 2080 to 2099.
    auto big = layers.lockLayerBigBitmapData(*bottom);
    big->fillRect(Rectangle(2080, 0, 20, 16), 0xFF10A0E0);
    layers.unlockLayerBigBitmapData(*bottom, true);
    auto draw = pick<QKPixelDrawTool>("pixelDrawTool");
    EXPECT_EQ(draw->sample(Point(2090, 8)), 0xFF10A0E0u);
    EXPECT_EQ(draw->sample(Point(5000, 8)), 0xFF10A0E0u);  // clamped to the last column
    EXPECT_EQ(draw->sample(Point(2000, 8)), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace editor::brush::test

namespace editor::brush::test {
namespace {

// The retouching stamps' copy through the tip against the runtime's copyPixels with the
// tip as alpha bitmap, clipped at every edge.
TEST(StampThroughTip, MatchesTheMaskedMergedCopy) {
    // This test has no fixture, so it opens the class state itself, before the first object is
    // created.
    aeris::ClassState::Scope classState;
    auto brush = neb::NEBObject::create<QKBrush>();
    brush->set_size(21);
    brush->set_softness(0.7);
    brush->set_flow(0.8);
    // Built after size, softness and flow are set, so that the bitmap and rectangle read next
    // reflect them.
    brush->buildBrush();
    auto tip = brush->get_bitmapData();
    const Rectangle rect = brush->get_bitmapRect();
    auto source = std::make_shared<aeris::BitmapData>(60, 50, true, 0);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 60; ++x) {
            // Colours are capped at alpha to keep the pixels validly premultiplied. At x 10, y 0
            // alpha is 70, so red is cut from 110 to 70 and blue is half of that, 35.
            const std::uint32_t a = (x * 7 + y * 3) % 256, c = std::min<std::uint32_t>(a, (x * 11) % 256);
            source->row(y)[x] = a << 24 | c << 16 | std::min<std::uint32_t>(a, y * 5 % 256) << 8 | c / 2;
        }
    // One case lies inside; the others push the stamp over an edge of the 50 by 40 target or of
    // the 60 by 50 source, or over both.
    struct Case {
        Point pos, from;
    } cases[] = {{Point(10, 10), Point(20, 15)}, {Point(-8, 5), Point(3, 3)}, {Point(40, 35), Point(10, 10)},
                 {Point(12, 12), Point(-10, 40)}, {Point(30, -12), Point(45, 2)}};
    for (const Case& c : cases) {
        // Both copies start from the same half-transparent colour, so the blending of alpha is
        // compared as well as that of colour.
        auto ours = std::make_shared<aeris::BitmapData>(50, 40, true, 0x80402010);
        auto theirs = ours->clone();
        stampThroughTip(*ours, c.pos, *source, c.from, *tip, rect);
        theirs->copyPixels(source, Rectangle(c.from.x, c.from.y, rect.width, rect.height), c.pos, tip, Point(0, 0), true);
        int most = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 50; ++x)
                for (int s : {0, 8, 16, 24})
                    most = std::max(most, std::abs(int(ours->row(y)[x] >> s & 255) - int(theirs->row(y)[x] >> s & 255)));
        EXPECT_LE(most, 1) << c.pos.x << "," << c.pos.y << " from " << c.from.x << "," << c.from.y;
    }
}

}  // namespace
}  // namespace editor::brush::test
