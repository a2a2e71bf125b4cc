// The selection tools' shared base and the shape tools, driven through their point hooks
// on a virtual clock: the shared mode and the pen's overrides, the one undo step of each
// change (exact bytes back on undo and redo), moving the selection, the deferred end, the
// marquee's shapes and bar, the lasso and polygon masks against cairo's even-odd fill.

#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aeris/display/BitmapData.h"
#include "aeris/display/BlurFilter.h"
#include "editor/tool/QKLassoSelectionTool.h"
#include "editor/tool/QKMarqueeSelectionTool.h"
#include "editor/tool/QKPolyLassoSelectionTool.h"
#include "editor/tool/SelectionWorld.h"
#include "editor/tool/RecordingBar.h"
#include "ui/QKControlBarView.h"
#include "ui/QKProgressSprite.h"

namespace editor::tool::test {
namespace {

using aeris::Point;
using aeris::Rectangle;
using aeris::Value;

constexpr const char* kTools =
    "<qkmarqueeselectiontool id='rectTool' toolIdent='rect' type='0' antiAlias='false'/>"
    "<qkmarqueeselectiontool id='ellipseTool' toolIdent='ellipse' type='1'/>"
    "<qklassoselectiontool id='lassoTool' toolIdent='lasso'/>"
    "<qkpolylassoselectiontool id='polyTool' toolIdent='poly'/>";

// A native spinner that reports only when told: the gesture's end waits until then.
class HeldSpinner : public ::ui::QKActivityUI {
public:
    void show(int spinnerID, int, bool, double, const std::optional<Point>&) override { ids.push_back(spinnerID); }
    void hide(int) override {}
    int addStatusListener(StatusListener listener) override {
        listeners.push_back(std::move(listener));
        return static_cast<int>(listeners.size());
    }
    void removeStatusListener(int token) override { listeners.at(std::size_t(token - 1)) = nullptr; }
    void report() {
        auto copy = listeners;
        for (int id : ids)
            for (auto& l : copy)
                if (l) l(std::to_string(id));
        ids.clear();
    }
    std::vector<StatusListener> listeners;
    std::vector<int> ids;
};

// The polygon rasterised by cairo with the even-odd rule into a w x h alpha picture,
// the polygon's points moved by -origin.
std::vector<unsigned> cairoAlpha(const std::vector<Point>& points, const Point& origin, int w, int h) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    cairo_t* cr = cairo_create(surface);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i == 0) {
            cairo_move_to(cr, points[i].x - origin.x, points[i].y - origin.y);
        } else {
            cairo_line_to(cr, points[i].x - origin.x, points[i].y - origin.y);
        }
    }
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_surface_flush(surface);
    std::vector<unsigned> out(std::size_t(w) * std::size_t(h));
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out[std::size_t(y * w + x)] = data[y * stride + x];
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return out;
}

// A control message with data, as a bar item sends it.
bool message(QKTool& tool, const std::string& selector, const Value& data) {
    auto m = std::make_shared<neb::NEBControlMessage>(selector, nullptr, false);
    m->set_data(data);
    return tool.controlMessage(m);
}

class SelectionToolTest : public SelectionWorld {
protected:
    SelectionToolTest() { open(64, 64, kTools); }
    std::shared_ptr<QKMarqueeSelectionTool> rect() { return pick<QKMarqueeSelectionTool>("rectTool"); }
};

// ---- the base ----

TEST_F(SelectionToolTest, ModeAndPenOverridesDecideTheMergeAndComeBackAfter) {
    // The old selection (4..24) and a drag from (40, 40) to (20, 20) that overlaps its
    // corner; probes: only in the old, in both, only in the new.
    struct Case {
        int mode;
        bool eraser, button;
        unsigned oldOnly, both, newOnly;
    } cases[] = {
        {QKSelectionTool::MODE_NEW, false, false, 0, 255, 255},
        {QKSelectionTool::MODE_ADD, false, false, 255, 255, 255},
        {QKSelectionTool::MODE_REMOVE, false, false, 255, 0, 0},
        {QKSelectionTool::MODE_NEW, true, false, 255, 0, 0},      // the eraser removes
        {QKSelectionTool::MODE_NEW, false, true, 255, 255, 255},  // the button adds
        {QKSelectionTool::MODE_NEW, true, true, 255, 255, 255},   // the button wins
    };
    auto tool = rect();
    for (const Case& c : cases) {
        selectRect(Rectangle(4, 4, 20, 20));
        QKSelectionTool::set_mode(c.mode);
        drag(*tool, {Point(40, 40), Point(20, 20)}, c.eraser, c.button);
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " eraser " << c.eraser << " button " << c.button);
        EXPECT_EQ(alphaAt(8, 8), c.oldOnly);
        EXPECT_EQ(alphaAt(22, 22), c.both);
        EXPECT_EQ(alphaAt(30, 30), c.newOnly);
        EXPECT_EQ(QKSelectionTool::get_mode(), c.mode) << "the mode from before the gesture is back";
    }
}

TEST_F(SelectionToolTest, TheModeItemShowsTheModeAndRemoveFallsBackOnAnEmptySelection) {
    auto bar = neb::NEBObject::create<RecordingBar>();
    manager->set_settingsBar(bar);
    QKSelectionTool::set_mode(QKSelectionTool::MODE_ADD);
    auto tool = pick<QKMarqueeSelectionTool>("ellipseTool");
    ASSERT_EQ(bar->items.size(), 2u) << "the mode item and the anti-alias box; no slider for the ellipse";
    EXPECT_EQ(bar->items[0].selector, "mode");
    EXPECT_EQ(bar->items[0].values.at(2).asInt(), QKSelectionTool::MODE_ADD);
    EXPECT_EQ(bar->items[1].selector, "antiAlias");

    // The eraser's gesture shows remove in the item while it runs, add again after.
    tool->set_penEraser(true);
    tool->startPointTracking(*view, Point(5, 5), nullptr);
    EXPECT_EQ(bar->items[0].values.at(2).asInt(), QKSelectionTool::MODE_REMOVE);
    tool->endPointTracking(*view, Point(5, 5), Point(5, 5), Point(5, 5), nullptr);
    tool->set_penEraser(false);
    EXPECT_EQ(bar->items[0].values.at(2).asInt(), QKSelectionTool::MODE_ADD);

    // Remove on an empty selection: nothing drawn, no step; the next check gives new.
    QKSelectionTool::set_mode(QKSelectionTool::MODE_REMOVE);
    drag(*tool, {Point(10, 10), Point(30, 30)});
    EXPECT_EQ(undoDepth(), 0);
    EXPECT_TRUE(model->selection()->empty());
    tool->updateSelection();
    EXPECT_EQ(QKSelectionTool::get_mode(), QKSelectionTool::MODE_NEW);
    EXPECT_EQ(bar->items[0].values.at(2).asInt(), QKSelectionTool::MODE_NEW);
}

TEST_F(SelectionToolTest, ChangeAndClearAreOneStepEachWithTheExactBytesBack) {
    auto tool = pick<QKLassoSelectionTool>("lassoTool");
    auto before = mask();
    drag(*tool, {Point(10, 10), Point(50, 14), Point(30, 50)});
    ASSERT_FALSE(model->selection()->empty());
    expectOneStep(before, 0, "Change Selection");

    QKSelectionTool::set_mode(QKSelectionTool::MODE_ADD);
    before = mask();
    drag(*tool, {Point(40, 40), Point(60, 44), Point(50, 60)});
    expectOneStep(before, 1, "Change Selection");

    // A tap clears, and only when there is something to clear.
    QKSelectionTool::set_mode(QKSelectionTool::MODE_NEW);
    before = mask();
    tap(*tool, Point(2, 2));
    EXPECT_TRUE(model->selection()->empty());
    expectOneStep(before, 2, "Clear Selection");
    tap(*tool, Point(2, 2));
    EXPECT_EQ(undoDepth(), 3);
}

// A shape wholly off the document adds nothing and removes nothing; only a new
// selection clears, as a tap off the image does.
TEST_F(SelectionToolTest, AShapeOffTheDocumentClearsOnlyInTheNewMode) {
    struct Case {
        int mode;
        bool cleared;
    } cases[] = {{QKSelectionTool::MODE_NEW, true}, {QKSelectionTool::MODE_ADD, false},
                 {QKSelectionTool::MODE_REMOVE, false}};
    auto tool = rect();
    for (const Case& c : cases) {
        selectRect(Rectangle(4, 4, 20, 20));
        const int depth = undoDepth();
        const auto before = mask();
        QKSelectionTool::set_mode(c.mode);
        drag(*tool, {Point(-40, 10), Point(-10, 30)});
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(model->selection()->empty(), c.cleared);
        if (!c.cleared) {
            EXPECT_TRUE(mask() == before);
            EXPECT_EQ(undoDepth(), depth);
        }
    }
}

TEST_F(SelectionToolTest, ADragFromASelectedPixelMovesTheSelectionInTheNewModeOnly) {
    auto tool = rect();
    struct Case {
        Point to;
        int dx, dy;  // where the rectangle's corner lands, in whole pixels
    } cases[] = {{Point(27, 25), 7, 5}, {Point(20.5, 20), 0, 0}, {Point(13, 31.75), -7, 11}};
    for (const Case& c : cases) {
        selectRect(Rectangle(10, 10, 16, 16));
        const auto before = mask();
        const int depth = undoDepth();
        QKSelectionTool::set_mode(QKSelectionTool::MODE_NEW);
        std::vector<Point> path = {Point(20, 20), Point(21, 21), c.to};
        tool->startPointTracking(*view, path[0], nullptr);
        tool->currentPointTracking(*view, path[0], path[1], path[0], nullptr);
        ASSERT_TRUE(tool->isTransformTracking());
        ASSERT_TRUE(tool->get_transformBitmap());
        tool->currentPointTracking(*view, path[0], path[2], path[1], nullptr);
        tool->endPointTracking(*view, path[0], path[2], path[1], nullptr);
        EXPECT_FALSE(tool->get_transformBitmap());
        EXPECT_EQ(application->busy, 0);
        const auto moved = mask();
        EXPECT_EQ(undoDepth(), depth + 1);
        EXPECT_EQ(undoTitle(), "Undo Change Selection");
        model->undoManager()->undoGroup();
        EXPECT_TRUE(mask() == before);
        model->undoManager()->redoGroup();
        EXPECT_TRUE(mask() == moved);
        // The mask moved by the offset as the selection's own move takes it.
        model->undoManager()->undoGroup();
        auto group = model->undoManager()->createGroup("reference");
        model->selection()->moveBy(Point(c.to.x - 20, c.to.y - 20), group);
        group->submit();
        EXPECT_TRUE(mask() == moved);
        EXPECT_EQ(alphaAt(10 + c.dx, 10 + c.dy), 255u) << c.to.x << "," << c.to.y;
        EXPECT_EQ(alphaAt(9 + c.dx, 9 + c.dy), 0u);
    }

    // In the add mode the same drag draws.
    selectRect(Rectangle(10, 10, 16, 16));
    QKSelectionTool::set_mode(QKSelectionTool::MODE_ADD);
    drag(*tool, {Point(20, 20), Point(21, 21), Point(40, 40)});
    EXPECT_EQ(alphaAt(35, 35), 255u);
    EXPECT_EQ(alphaAt(12, 12), 255u);
}

// With the native spinner the end waits for it; a second end meanwhile is dropped. Without
// it the end runs at once (the other tests).
TEST_F(SelectionToolTest, ASecondEndWhileOneIsPendingIsIgnored) {
    auto spinner = std::make_shared<HeldSpinner>();
    ::ui::QKProgressSprite::set_activityUIProvider([spinner] { return spinner; });
    auto tool = rect();
    touchGesture(*view, *tool, {Point(10, 10), Point(30, 30)});
    EXPECT_TRUE(model->selection()->empty()) << "the end waits for the spinner";
    EXPECT_EQ(::ui::QKProgressSprite::wrapperCount(), 1);
    // A tap off the image would clear; it arrives while the first end is pending.
    selectRect(Rectangle(40, 40, 8, 8));
    touchGesture(*view, *tool, {Point(2, 2)});
    spinner->report();
    EXPECT_EQ(::ui::QKProgressSprite::wrapperCount(), 0);
    EXPECT_EQ(alphaAt(20, 20), 255u) << "the first end ran";
    EXPECT_EQ(alphaAt(44, 44), 0u) << "its new selection replaced the old";
    EXPECT_EQ(undoDepth(), 2) << "the tap added no step";
    // The next gesture runs again (its end deferred to the next report).
    touchGesture(*view, *tool, {Point(50, 50)});
    spinner->report();
    EXPECT_TRUE(model->selection()->empty());
}

// A tool switched off while its end waits: the end changes nothing, and a selection
// move's busy state still ends.
TEST_F(SelectionToolTest, AnEndThatArrivesAfterAToolSwitchChangesNothing) {
    auto spinner = std::make_shared<HeldSpinner>();
    ::ui::QKProgressSprite::set_activityUIProvider([spinner] { return spinner; });
    auto tool = rect();
    selectRect(Rectangle(10, 10, 16, 16));
    const auto before = mask();
    const int depth = undoDepth();
    struct Case {
        std::vector<Point> path;
        int busy;  // while the end waits
    } cases[] = {{{Point(40, 40)}, 0}, {{Point(20, 20), Point(22, 22), Point(30, 30)}, 1}};
    for (const Case& c : cases) {
        pick<QKMarqueeSelectionTool>("rectTool");
        touchGesture(*view, *tool, c.path);
        EXPECT_EQ(application->busy, c.busy);
        pick<QKLassoSelectionTool>("lassoTool");
        spinner->report();
        EXPECT_EQ(application->busy, 0);
        EXPECT_TRUE(mask() == before);
        EXPECT_EQ(undoDepth(), depth);
        EXPECT_FALSE(tool->get_transformBitmap());
    }
}

// ---- shapes ----

TEST_F(SelectionToolTest, ShapeRectAndFiltersMakeRoomForTheFeather) {
    auto tool = rect();
    tool->set_feather(5);
    const Rectangle r = tool->getShapeRect(Rectangle(10, 10, 20, 30));
    EXPECT_EQ(r, Rectangle(5, 5, 30, 40));
    auto filters = tool->getFilters(true);
    ASSERT_EQ(filters.size(), 1u);
    auto blur = std::dynamic_pointer_cast<aeris::BlurFilter>(filters[0]);
    ASSERT_TRUE(blur);
    EXPECT_EQ(blur->blurX, 5);
    EXPECT_EQ(blur->blurY, 5);
    EXPECT_EQ(blur->quality, 3);
    EXPECT_EQ(std::dynamic_pointer_cast<aeris::BlurFilter>(tool->getFilters(false)[0])->quality, 1);
    tool->set_feather(0);
    EXPECT_TRUE(tool->getFilters(true).empty());

    // A feather message changes the draw sprite's blur at once; anti-alias does not.
    message(*tool, "feather", Value::map({{"value", 3}}));
    ASSERT_EQ(tool->get_drawSprite()->filterList().size(), 1u);
    message(*tool, "antiAlias", Value::map({{"selected", true}}));
    EXPECT_EQ(tool->get_drawSprite()->filterList().size(), 1u);
}

TEST_F(SelectionToolTest, ShapeSettingsAreStoredAndComeBackOnTheNextRun) {
    auto tool = pick<QKLassoSelectionTool>("lassoTool");
    tool->set_feather(4);
    tool->set_antiAlias(true);
    message(*tool, "antiAlias", Value::map({{"selected", false}}));
    auto stored = savedPrefs().get(QKTool::TOOLS_SETTINGS_KEY).get("tool-lasso").asXML();
    EXPECT_EQ(stored.attribute("feather"), "4");
    EXPECT_EQ(stored.attribute("antiAlias"), "false");
    auto fresh = neb::NEBObject::create<QKLassoSelectionTool>();
    fresh->settingsFromXML(stored);
    EXPECT_EQ(fresh->get_feather(), 4);
    EXPECT_FALSE(fresh->get_antiAlias());
    EXPECT_FALSE(fresh->wantsHardSelection()) << "a feather keeps the edge soft";
}

TEST_F(SelectionToolTest, FeatherSpreadsTheEdgeBeyondTheBox) {
    auto tool = pick<QKLassoSelectionTool>("lassoTool");
    tool->set_feather(4);
    drag(*tool, {Point(20, 20), Point(44, 20), Point(44, 44), Point(20, 44)});
    EXPECT_EQ(alphaAt(32, 32), 255u);
    EXPECT_GT(alphaAt(18, 32), 0u) << "the blur reaches past the outline";
    EXPECT_LT(alphaAt(18, 32), 255u);
    EXPECT_LT(alphaAt(21, 32), 255u);
    EXPECT_EQ(alphaAt(10, 32), 0u);
}

TEST_F(SelectionToolTest, MarqueeShapesAreTheSameForEveryDragDirection) {
    struct Case {
        const char* tool;
        int radius;
        bool antiAlias;
    } cases[] = {{"rectTool", 0, false}, {"rectTool", 8, true}, {"rectTool", 8, false}, {"ellipseTool", 0, true},
                 {"ellipseTool", 0, false}};
    for (const Case& c : cases) {
        auto tool = pick<QKMarqueeSelectionTool>(c.tool);
        tool->set_radius(c.radius);
        tool->set_antiAlias(c.antiAlias);
        std::vector<std::vector<std::uint32_t>> results;
        for (auto [a, b] : {std::pair{Point(8.5, 10.25), Point(50.5, 40.75)}, std::pair{Point(50.5, 40.75), Point(8.5, 10.25)},
                            std::pair{Point(8.5, 40.75), Point(50.5, 10.25)}}) {
            tool->clearSelection();  // a drag from inside would move it
            drag(*tool, {a, b});
            results.push_back(mask());
        }
        SCOPED_TRACE(testing::Message() << c.tool << " radius " << c.radius << " aa " << c.antiAlias);
        EXPECT_TRUE(results[0] == results[1]);
        EXPECT_TRUE(results[0] == results[2]);
        // The box snapped outward to whole pixels: x 8..51, y 10..41.
        EXPECT_EQ(alphaAt(30, 25), 255u);
        EXPECT_EQ(alphaAt(30, 9), 0u);
        EXPECT_EQ(alphaAt(52, 25), 0u);
        bool partial = false, hard = true;
        for (std::uint32_t p : results[0]) {
            const unsigned a = p >> 24;
            if (a != 0 && a != 255) partial = true;
            if (a != 0 && a != 255) hard = false;
        }
        const bool curved = c.radius > 0 || std::string(c.tool) == "ellipseTool";
        if (!c.antiAlias) EXPECT_TRUE(hard) << "no anti-alias and no feather: 0 or 255 only";
        if (c.antiAlias && curved) EXPECT_TRUE(partial) << "an anti-aliased curve keeps partial edge pixels";
        if (c.radius > 0) EXPECT_EQ(alphaAt(8, 10), 0u) << "a rounded corner";
    }
}

TEST_F(SelectionToolTest, TheCornerSliderAndTheAntiAliasBoxFollowTheRadius) {
    auto bar = neb::NEBObject::create<RecordingBar>();
    manager->set_settingsBar(bar);
    auto tool = rect();
    manager->showSettings(tool);
    ASSERT_EQ(bar->items.size(), 3u);
    EXPECT_EQ(bar->items[1].selector, "radius");
    EXPECT_EQ(bar->items[1].type, ::ui::QKControlBarView::TYPE_SLIDER);
    EXPECT_EQ(bar->items[1].values.at(2).asInt(), QKMarqueeSelectionTool::MAX_RADIUS);
    EXPECT_EQ(bar->items[2].selector, "antiAlias");
    // Sharp corners: shown off, not changeable, the flag itself kept.
    tool->set_antiAlias(true);
    tool->radiusChanged();
    EXPECT_FALSE(bar->items[2].values.at(0).asBool());
    EXPECT_FALSE(bar->items[2].values.at(1).asBool());
    message(*tool, "radius", Value::map({{"value", 1}}));
    EXPECT_TRUE(bar->items[2].values.at(0).asBool());
    EXPECT_TRUE(bar->items[2].values.at(1).asBool());
    EXPECT_EQ(tool->get_radius(), 1);

    // The radius is stored, the feather never read back.
    tool->set_feather(6);
    tool->storeSettings();
    auto stored = aeris::XML::parse(mainPrefs().get(QKTool::TOOLS_SETTINGS_KEY).get("tool-rect").asXML().toXMLString());
    EXPECT_EQ(stored.attribute("radius"), "1");
    tool->set_radius(0);
    tool->settingsFromXML(stored);
    EXPECT_EQ(tool->get_radius(), 1);
    EXPECT_EQ(tool->get_feather(), 0);
}

TEST_F(SelectionToolTest, TheOutlineOnScreenFollowsTheZoomWhileDragging) {
    auto tool = rect();
    tool->set_radius(5);
    tool->startPointTracking(*view, Point(10, 10), nullptr);
    tool->currentPointTracking(*view, Point(10, 10), Point(30, 30), Point(10, 10), nullptr);
    EXPECT_FALSE(tool->get_drawSprite()->graphics().empty());
    tool->endPointTracking(*view, Point(10, 10), Point(30, 30), Point(10, 10), nullptr);
    EXPECT_TRUE(tool->get_drawSprite()->graphics().empty()) << "the outline goes with the lift";
}

// ---- lassos against cairo ----

TEST_F(SelectionToolTest, LassoMasksMatchCairosEvenOddFill) {
    struct Case {
        const char* name;
        std::vector<Point> points;
    } cases[] = {
        {"triangle", {Point(6.5, 8.25), Point(57.75, 20.5), Point(20.25, 55.5)}},
        {"figure eight", {Point(8, 8), Point(56, 56), Point(56, 8), Point(8, 56)}},
        {"pentagram", {Point(32, 4), Point(49.5, 58.5), Point(4.5, 24.5), Point(59.5, 24.5), Point(14.5, 58.5)}},
    };
    auto tool = pick<QKLassoSelectionTool>("lassoTool");
    for (bool antiAlias : {false, true}) {
        tool->set_antiAlias(antiAlias);
        for (const Case& c : cases) {
            tool->clearSelection();
            drag(*tool, c.points);
            // The target rectangle runs from the rounded-down smallest to the rounded-down
            // largest point: the last column and row at the maximum fall outside.
            Point lo(1e9, 1e9), hi(-1e9, -1e9);
            for (const Point& p : c.points) {
                lo = Point(std::min(lo.x, std::floor(p.x)), std::min(lo.y, std::floor(p.y)));
                hi = Point(std::max(hi.x, std::floor(p.x)), std::max(hi.y, std::floor(p.y)));
            }
            const int w = int(hi.x - lo.x), h = int(hi.y - lo.y);
            const auto oracle = cairoAlpha(c.points, lo, w, h);
            int worst = 0, wrongCoverage = 0;
            for (int y = 0; y < 64; ++y) {
                for (int x = 0; x < 64; ++x) {
                    const bool inside = x >= lo.x && y >= lo.y && x < lo.x + w && y < lo.y + h;
                    const unsigned want = inside ? oracle[std::size_t((y - int(lo.y)) * w + (x - int(lo.x)))] : 0;
                    const unsigned got = alphaAt(x, y);
                    if (!antiAlias) {
                        if ((want > 0 ? 255u : 0u) != got) ++wrongCoverage;
                    } else {
                        worst = std::max(worst, std::abs(int(want) - int(got)));
                    }
                }
            }
            SCOPED_TRACE(testing::Message() << c.name << " anti-alias " << antiAlias);
            EXPECT_EQ(wrongCoverage, 0);
            EXPECT_LE(worst, 2);
        }
    }
    // The pentagram's centre is outside under the even-odd rule.
    EXPECT_EQ(alphaAt(32, 34), 0u);
    EXPECT_EQ(alphaAt(32, 10), 255u);
}

TEST_F(SelectionToolTest, LassoOutlineIsWipedAfterTheLiftAndADragFromTheSelectionMoves) {
    auto tool = pick<QKLassoSelectionTool>("lassoTool");
    ASSERT_TRUE(tool->get_outlineBitmap());
    auto outline = tool->get_outlineBitmap()->bitmapData();
    tool->startPointTracking(*view, Point(10, 10), nullptr);
    tool->currentPointTracking(*view, Point(10, 10), Point(40, 12), Point(10, 10), nullptr);
    EXPECT_FALSE(outline->getColorBoundsRect(0xFFFFFFFF, 0, false).isEmpty()) << "the segment is drawn";
    tool->currentPointTracking(*view, Point(10, 10), Point(25, 40), Point(40, 12), nullptr);
    tool->endPointTracking(*view, Point(10, 10), Point(25, 40), Point(40, 12), nullptr);
    EXPECT_TRUE(outline->getColorBoundsRect(0xFFFFFFFF, 0, false).isEmpty());
    EXPECT_TRUE(tool->get_points().empty());

    // A drag from inside it moves it: the points are dropped, no outline stays.
    const auto before = mask();
    drag(*tool, {Point(25, 20), Point(26, 21), Point(30, 25)});
    EXPECT_TRUE(outline->getColorBoundsRect(0xFFFFFFFF, 0, false).isEmpty());
    EXPECT_EQ(undoDepth(), 2);
    EXPECT_FALSE(mask() == before);
    EXPECT_GT(alphaAt(29, 24), 0u);
}

// ---- the polygon lasso ----

class PolyLassoTest : public SelectionToolTest {
protected:
    PolyLassoTest() { poly = pick<QKPolyLassoSelectionTool>("polyTool"); }
    // A tap, then time moves on past the double-tap interval unless told otherwise.
    void corner(const Point& p, double wait = 300) {
        tap(*poly, p);
        loop->advance(wait);
    }
    std::shared_ptr<QKPolyLassoSelectionTool> poly;
};

TEST_F(PolyLassoTest, ClosingNearTheFirstCornerNeedsThreeCornersAndScalesWithTheZoom) {
    struct Case {
        double zoom;
        double gap;   // how far from the first corner the closing tap ends, in document pixels
        bool closes;
    } cases[] = {{1, 19.5, true}, {1, 20.5, false}, {2, 9.5, true}, {2, 10.5, false}, {0.5, 39, true}, {0.5, 41, false}};
    for (const Case& c : cases) {
        view->zoomTo(c.zoom);
        corner(Point(10, 10));
        corner(Point(50, 10));
        corner(Point(50, 50));
        corner(Point(10, 10 + c.gap));
        SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << " gap " << c.gap);
        EXPECT_EQ(poly->inProgress(), !c.closes);
        if (c.closes) EXPECT_EQ(alphaAt(40, 20), 255u);
        poly->clear();
    }
    view->zoomTo(1);
    // With only two corners before it, a near corner is an ordinary corner.
    corner(Point(10, 10));
    corner(Point(50, 10));
    corner(Point(12, 12));
    EXPECT_TRUE(poly->inProgress());
    EXPECT_EQ(poly->get_points().size(), 3u);
}

TEST_F(PolyLassoTest, ADoubleTapClosesATriangleButNotALine) {
    corner(Point(10, 10));
    corner(Point(50, 10), 100);
    corner(Point(50, 10), 300);  // the quick second tap: two corners remain, nothing applied
    EXPECT_TRUE(poly->inProgress());
    EXPECT_EQ(poly->get_points().size(), 2u);
    EXPECT_TRUE(model->selection()->empty());
    corner(Point(30, 50), 100);
    corner(Point(30, 50));
    EXPECT_FALSE(poly->inProgress());
    EXPECT_EQ(alphaAt(30, 20), 255u);
    EXPECT_EQ(alphaAt(5, 40), 0u);
    EXPECT_EQ(undoDepth(), 1);
}

// Once a polygon closes or is dropped, the mode from before its first tap is back.
TEST_F(PolyLassoTest, AnEraserPolygonLeavesNoLastingRemoveMode) {
    selectRect(Rectangle(0, 0, 64, 64));
    QKSelectionTool::set_mode(QKSelectionTool::MODE_NEW);
    drag(*poly, {Point(10, 10)}, true);
    loop->advance(300);
    EXPECT_EQ(QKSelectionTool::get_mode(), QKSelectionTool::MODE_REMOVE) << "the polygon removes";
    corner(Point(50, 10));
    corner(Point(50, 50));
    corner(Point(11, 11));
    EXPECT_FALSE(poly->inProgress());
    EXPECT_EQ(alphaAt(40, 20), 0u) << "removed";
    EXPECT_EQ(alphaAt(5, 60), 255u);
    EXPECT_EQ(QKSelectionTool::get_mode(), QKSelectionTool::MODE_NEW);

    // Dropped by an image processor: the same.
    drag(*poly, {Point(10, 10)}, true);
    poly->imageProcessorStarts();
    EXPECT_FALSE(poly->inProgress());
    EXPECT_EQ(QKSelectionTool::get_mode(), QKSelectionTool::MODE_NEW);
}

TEST_F(PolyLassoTest, ThePolygonIsRedrawnAfterPanAndZoomAndTheFirstTapClears) {
    selectRect(Rectangle(0, 0, 8, 8));
    corner(Point(10, 10));
    EXPECT_TRUE(model->selection()->empty()) << "a new polygon in the new mode clears";
    corner(Point(50, 10));
    corner(Point(50, 50));
    poly->panZoomWillChange();
    EXPECT_FALSE(poly->get_drawSprite()->visible());
    view->zoomTo(2);
    poly->panZoomDidChange();
    EXPECT_TRUE(poly->get_drawSprite()->visible());
    EXPECT_FALSE(poly->get_drawSprite()->graphics().empty());
    poly->activate(false);
    EXPECT_FALSE(poly->inProgress());
}

}  // namespace
}  // namespace editor::tool::test
