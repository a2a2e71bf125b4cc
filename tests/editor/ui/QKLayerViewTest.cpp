// The layers panel's list in the running editor: rows of a 20-layer document in a
// 600-pixel view, thumbnails over the checker, and the gestures through the tracking calls
// on the virtual clock (drag to reorder, visibility tap, tap to select, scroll, double tap);
// a thumbnail against numpy's nearest reduction over the checker.

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "EditorScreen.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/Sprite.h"
#include "editor/app/QKEditorView.h"
#include "editor/ui/QKLayerView.h"
#include "neb/application/NEBUndoManager.h"
#include "neb/core/NEBCoreUtils.h"
#include "support/TempDir.h"
#include "utils/QKScrollObject.h"

namespace editor::ui::test {
namespace {

using aeris::Point;

constexpr int kLayers = 20;
constexpr double kViewHeight = 600;

// Layer i filled with its own grey, so that rows can be told apart.
std::uint32_t layerColour(int i) { return 0xFF000000u | static_cast<std::uint32_t>(i * 10) * 0x010101u; }

class LayerViewTest : public EditorScreen {
protected:
    void SetUp() override {
        ASSERT_TRUE(start(480, 800));
        openEditor();
        ASSERT_TRUE(model_);
        ASSERT_TRUE(object<QKLayerView>("editorLayerList")) << "the layers panel's layout has the list";
        EXPECT_EQ(model_->layerManager()->layerView(), object<QKLayerView>("editorLayerList"))
            << "the model hands it to the layer manager";
        auto manager = model_->layerManager();
        for (int i = 1; i < kLayers; ++i) {
            auto layer = app::QKLayer::createLayerWithSize(200, 300);
            layer->bitmapData()->fillRect(aeris::Rectangle(0, 0, 200, 300), layerColour(i));
            manager->insertLayer(layer, i);
        }
        // A list of its own, 600 high, that first sees the whole stack.
        view_ = std::dynamic_pointer_cast<QKLayerView>(neb::NEBCoreUtils::createObjectTree(
            aeris::XML::parse("<qklayerview id='testLayerList' x='10' y='60' width='200' height='600'/>")));
        ASSERT_TRUE(view_);
        model_->containerView()->addSubview(view_);
        manager->setLayerView(view_);
        manager->doSelectLayer(model_->layerList().front());  // the bottom layer, last row
        manager->setup();
        model_->undoManager()->reset();
        // Clear of the double-click time since the clock started.
        loop()->advance(400);
    }
    app::QKLayerPtr layer(int stackIndex) { return model_->layerList()[static_cast<std::size_t>(stackIndex)]; }
    int frameOf(int row) {
        auto clip = view_->get_itemList()[static_cast<std::size_t>(row)]->clip;
        return std::dynamic_pointer_cast<aeris::MovieClip>(clip->getChildByName("showButton"))->currentFrame();
    }
    // A point of row `row` in view coordinates, `dy` into the row.
    Point rowPoint(int row, double x, double dy) { return {x, view_->get_itemSprite()->y() + row * 80 + dy}; }
    void tap(const Point& p) {
        view_->startMouseTracking(p, nullptr);
        view_->endMouseTracking(p, p, p, nullptr);
    }

    std::shared_ptr<QKLayerView> view_;
};

TEST_F(LayerViewTest, TwentyRowsBottomLayerAtTheBottomThumbnails) {
    ASSERT_EQ(view_->get_itemList().size(), static_cast<std::size_t>(kLayers));
    EXPECT_EQ(view_->get_scrollOffset().y, kViewHeight - kLayers * 80) << "-1000: the bottom of the list shows";
    EXPECT_EQ(view_->get_itemSprite()->y(), -1000);
    for (int row = 0; row < kLayers; ++row) {
        SCOPED_TRACE(row);
        const auto& item = view_->get_itemList()[static_cast<std::size_t>(row)];
        EXPECT_EQ(item->pos, row * 80);
        EXPECT_EQ(item->clip->y(), row * 80);
        EXPECT_EQ(item->layer, layer(kLayers - 1 - row)) << "the top layer first";
        const bool current = row == kLayers - 1;
        EXPECT_EQ(frameOf(row), current ? 1 : 3);
        EXPECT_EQ(item->clip->getChildByName("backSelect")->visible(), current);
        EXPECT_EQ(item->clip->getChildByName("back")->visible(), !current);
        // The thumbnail: 70 x 50 cell, the layer's pixels reduced, centred.
        auto holder = std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(item->clip->getChildByName("thumbnail"));
        ASSERT_TRUE(holder && holder->numChildren() == 1);
        auto outer = std::dynamic_pointer_cast<aeris::Sprite>(holder->getChildAt(0));
        auto inner = std::dynamic_pointer_cast<aeris::Sprite>(outer->getChildAt(0));
        auto bitmap = std::dynamic_pointer_cast<aeris::Bitmap>(inner->getChildAt(0));
        ASSERT_TRUE(bitmap && bitmap->bitmapData());
        const int w = bitmap->bitmapData()->width(), h = bitmap->bitmapData()->height();
        EXPECT_EQ(h, 50) << "a 200 x 300 layer is reduced into the 70 x 50 cell";
        EXPECT_EQ(inner->x(), std::floor((70 - w) / 2.0));
        EXPECT_EQ(inner->y(), std::floor((50 - h) / 2.0));
        const int stack = kLayers - 1 - row;
        if (stack > 0) EXPECT_EQ(bitmap->bitmapData()->getPixel32(w / 2, h / 2), layerColour(stack));
    }
    // Hit rows by floor; rectangles clamp to the view.
    EXPECT_EQ(view_->getItemForPoint(Point(100, 520)), view_->get_itemList()[19]);
    EXPECT_EQ(view_->getItemForPoint(Point(100, 519.5)), view_->get_itemList()[18]);
    EXPECT_EQ(view_->getItemRect(0).y, 0) << "a row above the view";
    EXPECT_EQ(view_->getItemRect(19).y, 520);
}

// A layer of sharp columns and rows, opaque, half and clear in thirds, drawn as its row's
// thumbnail (without the light over it) against numpy: the nearest reduction over the
// 5-pixel checker.
TEST_F(LayerViewTest, AThumbnailIsTheNearestReductionOverTheChecker) {
    const int stack = 6, row = kLayers - 1 - stack;
    auto pixels = layer(stack)->bitmapData();
    const int W = pixels->width(), H = pixels->height();
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const std::uint32_t a = y < H / 3 ? 255 : y < 2 * H / 3 ? 128 : 0;
            auto pre = [a](std::uint32_t c) { return (c * a + 127) / 255; };
            pixels->row(y)[x] = a << 24 | pre((x * 37) % 256) << 16 | pre((y * 53) % 256) << 8 | pre((x + y) % 256);
        }
    }
    pixels->markChanged();
    layer(stack)->updateThumbnail();
    auto clip = view_->get_itemList()[static_cast<std::size_t>(row)]->clip;
    auto holder = std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(clip->getChildByName("thumbnail"));
    auto outer = std::dynamic_pointer_cast<aeris::Sprite>(holder->getChildAt(0));
    auto inner = std::dynamic_pointer_cast<aeris::Sprite>(outer->getChildAt(0));
    auto bitmap = std::dynamic_pointer_cast<aeris::Bitmap>(inner->getChildAt(0));
    ASSERT_TRUE(bitmap && bitmap->bitmapData());
    const int tw = bitmap->bitmapData()->width(), th = bitmap->bitmapData()->height();
    ASSERT_EQ(th, 50);
    inner->getChildAt(1)->setVisible(false);  // the light
    aeris::BitmapData drawn(tw, th, true, 0);
    drawn.draw(inner);
    inner->getChildAt(1)->setVisible(true);

    lumora::test::TempDir dir;
    std::string words(reinterpret_cast<const char*>(pixels->row(0)), static_cast<std::size_t>(W * H * 4));
    if (pixels->stride() != W * 4) {
        words.clear();
        for (int y = 0; y < H; ++y) words.append(reinterpret_cast<const char*>(pixels->row(y)), W * 4);
    }
    dir.write("layer.raw", words);
    const std::string script = (lumora::test::sourceDir() / "tests/editor/ui/thumbnail_reference.py").string();
    const std::string command = "/usr/bin/python3 " + script + " " + (dir.path() / "layer.raw").string() + " " +
                                std::to_string(W) + " " + std::to_string(H) + " " + std::to_string(tw) + " " +
                                std::to_string(th) + " " + (dir.path() / "want.raw").string() + " 2>" +
                                (dir.path() / "err.txt").string();
    ASSERT_EQ(std::system(command.c_str()), 0) << dir.read("err.txt");
    const std::string want = dir.read("want.raw");
    ASSERT_EQ(want.size(), static_cast<std::size_t>(tw * th * 4));
    int wrong = 0;
    for (int y = 0; y < th; ++y) {
        for (int x = 0; x < tw; ++x) {
            // The rounded corners cut 3 pixels off each corner.
            if ((x < 3 || x >= tw - 3) && (y < 3 || y >= th - 3)) continue;
            std::uint32_t expected;
            std::memcpy(&expected, want.data() + (y * tw + x) * 4, 4);
            const std::uint32_t got = drawn.getPixel32(x, y);
            int most = 0;
            for (int shift : {24, 16, 8, 0})
                most = std::max(most, std::abs(static_cast<int>((got >> shift) & 0xFF) -
                                               static_cast<int>((expected >> shift) & 0xFF)));
            if (most > 1 && ++wrong <= 5)
                ADD_FAILURE() << "at " << x << "," << y << ": " << std::hex << got << " instead of " << expected;
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(LayerViewTest, DraggingTheCurrentRowFortyOnePixelsSwapsThirtyNineKeeps) {
    struct Case {
        double dy;
        bool swaps;
    };
    for (const Case& c : {Case{-39, false}, Case{-41, true}}) {
        SCOPED_TRACE(c.dy);
        loop()->advance(400);  // no double tap
        const auto dragged = view_->get_itemList()[19];
        const auto neighbour = view_->get_itemList()[18];
        const Point from = rowPoint(19, 120, 40);
        view_->startMouseTracking(from, nullptr);
        EXPECT_EQ(view_->get_trackMode(), QKLayerView::TRACK_MODE_SORT);
        const Point to(from.x, from.y + c.dy);
        view_->currentMouseTracking(from, to, from, true, nullptr);
        EXPECT_EQ(dragged->clip->y(), 19 * 80 + c.dy) << "the row follows the finger";
        EXPECT_EQ(view_->get_itemList()[18] == dragged, c.swaps);
        if (c.swaps) {
            loop()->advance(50);
            // sqrt(50 / 200) = 0.5 of the way from 1440 to 1520, whole pixels.
            EXPECT_NEAR(neighbour->clip->y(), 1480, 4) << "mid-shuffle";
            loop()->advance(200);
            EXPECT_EQ(neighbour->clip->y(), 1520) << "the neighbour took the free row";
            EXPECT_EQ(dragged->clip->y(), 19 * 80 + c.dy) << "the shuffle never moves the finger's row";
        }
        view_->endMouseTracking(from, to, to, nullptr);
        EXPECT_EQ(model_->undoManager()->canUndo(), c.swaps) << "one step only for a change of place";
        if (c.swaps) {
            EXPECT_NE(model_->undoManager()->getUndoString().find("Move Layer"), std::string::npos);
            EXPECT_EQ(model_->layerList()[1], dragged->layer) << "one up in the stack";
            EXPECT_EQ(view_->get_itemList()[18]->layer, dragged->layer) << "the rebuilt list";
            model_->undoManager()->undoGroup();
            EXPECT_FALSE(model_->undoManager()->canUndo()) << "a single step";
            EXPECT_EQ(model_->layerList()[0], dragged->layer);
        } else {
            EXPECT_EQ(dragged->clip->y(), 19 * 80) << "snapped back";
        }
    }
}

TEST_F(LayerViewTest, VisibilityTapSelectTapScrollAndDoubleTap) {
    // The 40 x 40 corner of a row that is not current hides its layer, nothing else.
    const auto other = view_->get_itemList()[17]->layer;
    tap(rowPoint(17, 10, 20));
    EXPECT_FALSE(other->visible());
    EXPECT_EQ(frameOf(17), 4);
    EXPECT_NE(model_->layerManager()->currentLayer(), other) << "a visibility tap does not select";
    EXPECT_NE(model_->undoManager()->getUndoString().find("Show Layer"), std::string::npos);
    // x 10 in the lower half is outside the corner: a tap that selects.
    tap(rowPoint(17, 10, 50));
    EXPECT_EQ(model_->layerManager()->currentLayer(), other);
    EXPECT_TRUE(!other->visible()) << "still hidden";
    EXPECT_EQ(frameOf(17), 2) << "current and hidden";

    // A drag on another row scrolls the list with the finger and runs out after release;
    // more than 50 pixels selects nothing.
    loop()->advance(400);
    const double before = view_->get_scrollOffset().y;
    const Point from = rowPoint(12, 120, 40);
    view_->startMouseTracking(from, nullptr);
    EXPECT_EQ(view_->get_trackMode(), QKLayerView::TRACK_MODE_SCROLL);
    for (int step = 1; step <= 6; ++step) {
        loop()->advance(16);
        view_->currentMouseTracking(from, Point(from.x, from.y + 30 * step), from, true, nullptr);
    }
    const double atRelease = view_->get_scrollOffset().y;
    EXPECT_GT(atRelease, before + 100) << "the list followed the finger";
    view_->endMouseTracking(from, Point(from.x, from.y + 180), from, nullptr);
    loop()->advance(100);
    EXPECT_GT(view_->get_scrollOffset().y, atRelease) << "a fling runs on";
    for (int i = 0; i < 300 && utils::QKScrollObject::isScrolling(QKLayerView::SCROLL_ID); ++i) loop()->advance(33);
    EXPECT_FALSE(utils::QKScrollObject::isScrolling(QKLayerView::SCROLL_ID)) << "and runs out";
    EXPECT_LE(view_->get_scrollOffset().y, 0);
    EXPECT_EQ(view_->get_itemSprite()->y(), view_->get_scrollOffset().y);
    EXPECT_EQ(model_->layerManager()->currentLayer(), other);

    // The same drag held still before the lift: the list rests where the finger left it.
    loop()->advance(400);
    const Point back = rowPoint(4, 120, 40);
    view_->startMouseTracking(back, nullptr);
    for (int step = 1; step <= 6; ++step) {
        loop()->advance(16);
        view_->currentMouseTracking(back, Point(back.x, back.y - 30 * step), back, true, nullptr);
    }
    const double held = view_->get_scrollOffset().y;
    loop()->advance(300);
    view_->endMouseTracking(back, Point(back.x, back.y - 180), back, nullptr);
    for (int i = 0; i < 300 && utils::QKScrollObject::isScrolling(QKLayerView::SCROLL_ID); ++i) loop()->advance(33);
    EXPECT_NEAR(view_->get_scrollOffset().y, held, 1) << "a held drag ran on after the lift";

    // Two touches on the current row 200 ms apart open the 3D layer view.
    auto canvas = model_->canvasView();
    ASSERT_TRUE(canvas);
    loop()->advance(400);
    const int row = 17;
    tap(rowPoint(row, 120, 40));
    EXPECT_FALSE(canvas->get_zLayerMode());
    loop()->advance(200);
    tap(rowPoint(row, 120, 40));
    EXPECT_TRUE(canvas->get_zLayerMode());
    EXPECT_EQ(view_->get_trackMode(), QKLayerView::TRACK_MODE_NONE);
    canvas->endZLayers();
}

// The list cut to its own box; resized, its rows stay down to its bottom; a press that
// slides off the list and lifts there chooses nothing; a quick tap on another row and then
// on the current one is no double tap.
TEST_F(LayerViewTest, CutToItsBoxKeptFullWhenResizedAndPressesThatChooseNothing) {
    EXPECT_TRUE(view_->get_hasMask()) << "rows scrolled past the list's edges show outside it";
    // From the bottom of the list in view (offset -1000): taller, shorter than the rows, and
    // back, the rows never leave a gap below them.
    struct Case {
        double height, offset, spriteY;
    };
    for (const Case& c : {Case{900, -700, -700}, Case{1800, 0, 200}, Case{600, 0, 0}}) {
        SCOPED_TRACE(c.height);
        view_->sizeTo(200, c.height);
        EXPECT_EQ(view_->get_scrollOffset().y, c.offset);
        EXPECT_EQ(view_->get_itemSprite()->y(), c.spriteY);
    }
    const auto current = model_->layerManager()->currentLayer();
    const Point on = rowPoint(15, 120, 40);
    view_->startMouseTracking(on, nullptr);
    view_->endMouseTracking(on, Point(-300, on.y), on, nullptr);
    EXPECT_EQ(model_->layerManager()->currentLayer(), current) << "a press lifted off the list chose its row";

    // A drag on another row, then at once a tap on the current one: no double tap.
    auto canvas = model_->canvasView();
    ASSERT_TRUE(canvas);
    loop()->advance(400);
    const Point from = rowPoint(15, 120, 40), to(from.x, from.y + 60);
    view_->startMouseTracking(from, nullptr);
    view_->currentMouseTracking(from, to, from, true, nullptr);
    view_->endMouseTracking(from, to, to, nullptr);
    loop()->advance(100);
    tap(rowPoint(19, 120, 40));
    EXPECT_FALSE(canvas->get_zLayerMode()) << "a press on another row and one on the current opened the 3D view";
    if (canvas->get_zLayerMode()) canvas->endZLayers();
}

}  // namespace
}  // namespace editor::ui::test
