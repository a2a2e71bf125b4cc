#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BigDataFixture.h"
#include "aeris/core/ClassState.h"
#include "aeris/display/ColorTransform.h"
#include "aeris/display/Stage.h"
#include "editor/app/QKLayerBigData.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKSelection.h"
#include "neb/resource/NEBLocale.h"

using namespace editor::app;

namespace {

class BigModeTest : public test::BigDataTest {
public:
    void SetUp() override { BigDataTest::SetUp(); }

    // A document with layers of pattern pixels, inserted bottom up.
    QKModelPtr document(int width, int height, int count) {
        auto model = QKModel::create();
        model->setSize(width, height);
        model->setupModel();
        for (int i = 0; i < count; ++i) {
            auto layer = QKLayer::createLayerWithSize(width, height, pattern(width, height, 11 + i));
            model->layerManager()->insertLayer(layer, i);
        }
        return model;
    }

    // The layer's pixels as its buffer's file holds them (nothing may keep it locked).
    static std::vector<std::uint8_t> filePixels(QKLayer& layer) {
        EXPECT_EQ(layer.bigDataLockCount(), 0);
        auto bytes = layer.bigDataGetPixels(aeris::Rectangle(0, 0, layer.bigDataWidth(), layer.bigDataHeight()));
        return std::vector<std::uint8_t>(bytes->data(), bytes->data() + bytes->length());
    }
    static std::vector<std::uint8_t> bytesOf(const BitmapDataPtr& bitmap) {
        auto bytes = bitmap->getPixels(aeris::Rectangle(0, 0, bitmap->width(), bitmap->height()));
        return std::vector<std::uint8_t>(bytes->data(), bytes->data() + bytes->length());
    }

    // An Apply as a filter's takes it: the result in the working bitmap, its pixels swapped
    // into the current layer, the working bitmap left with fresh memory.
    static void applyWorkingBitmap(QKModel& model) {
        auto manager = model.layerManager();
        auto working = manager->workingBitmapData();
        working->fillRect(working->rect(), 0xFF405060);
        auto group = model.undoManager()->createGroup("Apply");
        ASSERT_TRUE(model.takeSimpleLayerBitmap(manager->currentLayer(), working, working->rect(), group));
        group->submit();
        manager->endPreviewBitmap(model.workingRect());
    }

    aeris::ClassState::Scope classState;
    std::shared_ptr<neb::NEBLocale> locale = neb::NEBObject::create<neb::NEBLocale>();
};

}  // namespace

TEST_F(BigModeTest, BigModeFollowsTheSizeAndMovesThePixelsBothWays) {
    const struct {
        int width, height;
        bool big;
    } sizes[] = {{2048, 2048, false}, {2049, 10, true}, {10, 2049, true}, {1, 1, false}};
    for (const auto& s : sizes) {
        auto model = QKModel::create();
        model->setSize(s.width, s.height);
        EXPECT_EQ(model->isBigMode(), s.big) << s.width << " x " << s.height;
        EXPECT_EQ(model->layerManager()->letLayerLinger(), s.big);
        EXPECT_FALSE(model->bigModeForSize());  // unchanged: nothing moves
    }

    auto model = document(300, 40, 2);
    auto layer = model->layerList()[0];
    const auto original = bytesOf(layer->bitmapData());
    ASSERT_FALSE(layer->bigData());
    EXPECT_EQ(layer->bigDataLockCount(), -1);

    // Into big mode: every layer's pixels go into its buffer's file, none lingers.
    model->setSize(2100, 40);
    ASSERT_TRUE(model->isBigMode());
    for (const auto& l : model->layerList()) {
        ASSERT_TRUE(l->bigData());
        EXPECT_FALSE(l->bitmapData());  // no view yet, so no display bitmap
        EXPECT_EQ(l->bigDataWidth(), 300);
    }
    EXPECT_EQ(model->layerManager()->lingering(), nullptr);
    EXPECT_EQ(filePixels(*layer), original);
    EXPECT_EQ(layer->getBigDataColorBounds(), aeris::Rectangle(0, 0, 300, 40));

    // And back: the layer's own bitmap again, the same pixels, no buffer.
    model->setSize(300, 40);
    ASSERT_FALSE(model->isBigMode());
    EXPECT_FALSE(layer->bigData());
    ASSERT_TRUE(layer->bitmapData());
    EXPECT_EQ(bytesOf(layer->bitmapData()), original);
    EXPECT_EQ(layer->bitmap()->scaleX(), 1);
}

TEST_F(BigModeTest, TheLastUsedLayerLingersUntilAnotherDoesOrLingeringStops) {
    auto model = document(2100, 30, 2);
    auto manager = model->layerManager();
    auto a = model->layerList()[0];
    auto b = model->layerList()[1];
    ASSERT_TRUE(manager->letLayerLinger());
    // The last layer moved in lingers from its creation on: let it go first.
    manager->setLingerLayer(false);
    manager->setLingerLayer(true);
    EXPECT_EQ(a->bigDataLockCount(), 0);

    auto pixels = a->lockBigBitmapData();
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->width(), 2100);
    EXPECT_EQ(a->bigDataLockCount(), 1);
    pixels->fillRect(aeris::Rectangle(5, 5, 10, 10), 0xFF00FF00);
    EXPECT_FALSE(a->unlockBigBitmapData(true));  // kept: the stack holds the last lock
    EXPECT_EQ(a->bigDataLockCount(), 1);
    EXPECT_EQ(manager->lingering(), a.get());

    // Another layer lingers: the first one's change goes to its file.
    b->lockBigBitmapData();
    b->unlockBigBitmapData(false);
    EXPECT_EQ(manager->lingering(), b.get());
    EXPECT_EQ(a->bigDataLockCount(), 0);
    const auto stored = filePixels(*a);
    const std::size_t at = (std::size_t(7) * 2100 + 7) * 4;
    EXPECT_EQ(stored[at], 0xFF);
    EXPECT_EQ(stored[at + 2], 0xFF);

    // Without lingering the unlock releases at once.
    manager->setLingerLayer(false);
    EXPECT_EQ(b->bigDataLockCount(), 0);
    a->lockBigBitmapData();
    EXPECT_TRUE(a->unlockBigBitmapData(false));
    EXPECT_EQ(a->bigDataLockCount(), 0);
    EXPECT_EQ(manager->lingering(), nullptr);

    // An unbalanced unlock is reported and carried out; it writes nothing.
    EXPECT_FALSE(a->unlockBigBitmapData(false));
    a->lockBigBitmapData();

    // A released layer is let go by the stack without a write-back.
    manager->setLingerLayer(true);
    b->lockBigBitmapData();
    b->unlockBigBitmapData(true);
    ASSERT_EQ(manager->lingering(), b.get());
    model->removeLayer(b);
    b->releaseLayer();
    EXPECT_EQ(manager->lingering(), nullptr);
    EXPECT_FALSE(b->bigData());
}

TEST_F(BigModeTest, DisplayBitmapsShowTheMappedPartOfTheDocument) {
    // A 4000 × 300 document in a 1000 × 150 view, zoomed out until it fits.
    auto model = document(4000, 300, 1);
    auto layer = model->layerList()[0];
    const auto full = bytesOf(pattern(4000, 300, 11));
    auto pixelAt = [&](int x, int y) {
        const std::size_t i = (std::size_t(y) * 4000 + std::size_t(x)) * 4;
        return std::vector<std::uint8_t>(full.begin() + long(i), full.begin() + long(i) + 4);
    };
    auto shown = [&](int x, int y) {
        auto bytes = layer->bitmapData()->getPixels(aeris::Rectangle(x, y, 1, 1));
        return std::vector<std::uint8_t>(bytes->data(), bytes->data() + 4);
    };

    auto view = std::make_shared<QKEditorViewState>();
    view->width = 1000;
    view->height = 150;
    view->layerSprite = std::make_shared<aeris::Sprite>();
    view->zoomFactor = 0.25;
    model->setEditorView(view);
    auto manager = model->layerManager();
    // The whole image fits at zoom 0.25: u = min(1000 / 4000, 150 / 300) = 0.25.
    EXPECT_EQ(manager->bigRect(), aeris::Rectangle(0, 0, 4000, 300));
    EXPECT_EQ(manager->displayRect(), aeris::Rectangle(0, 0, 1000, 75));
    ASSERT_TRUE(layer->bitmapData());
    EXPECT_EQ(layer->bitmapData()->width(), 1000);
    EXPECT_EQ(layer->bitmapData()->height(), 150);
    // Its first and last pixels hold the image's first and last columns.
    EXPECT_DOUBLE_EQ(layer->bitmap()->scaleX(), 3999.0 / 999);
    EXPECT_TRUE(view->layerSprite->contains(layer->sprite()));
    EXPECT_EQ(shown(10, 10), pixelAt(40, 40));
    EXPECT_EQ(shown(10, 100), std::vector<std::uint8_t>(4, 0));  // below the image: clear

    // Zoom 1, scrolled by (-1000, -100): one display pixel per document pixel.
    view->zoomFactor = 1;
    view->scrollOffset = aeris::Point(-1000, -100);
    model->panZoomChanged();
    EXPECT_EQ(manager->bigRect(), aeris::Rectangle(1000, 100, 1000, 150));
    EXPECT_DOUBLE_EQ(layer->bitmap()->scaleX(), 1);
    EXPECT_DOUBLE_EQ(layer->bitmap()->x(), 1000);
    EXPECT_DOUBLE_EQ(layer->bitmap()->y(), 100);
    EXPECT_EQ(shown(0, 0), pixelAt(1000, 100));
    EXPECT_EQ(shown(999, 149), pixelAt(1999, 249));

    // A new view size: new display bitmaps of that size.
    view->width = 400;
    view->height = 100;
    model->containerSizeChanged();
    EXPECT_EQ(layer->bitmapData()->width(), 400);
    EXPECT_EQ(manager->bigRect(), aeris::Rectangle(1000, 100, 400, 100));

    // A change of the pixels shows at once.
    auto pixels = layer->lockBigBitmapData();
    pixels->fillRect(aeris::Rectangle(1000, 100, 1, 1), 0xFF123456);
    layer->bitmapDataDidChange();
    layer->unlockBigBitmapData(true);
    EXPECT_EQ(shown(0, 0), (std::vector<std::uint8_t>{0xFF, 0x12, 0x34, 0x56}));

    // The big preview: the whole image with its longer side 400, working bitmap alike.
    model->setBigPreviewMode(true, 400);
    EXPECT_EQ(layer->bitmapData()->width(), 400);
    EXPECT_EQ(layer->bitmapData()->height(), 30);
    EXPECT_DOUBLE_EQ(layer->bitmap()->scaleX(), 10);
    EXPECT_EQ(layer->bitmap()->x(), 0);
    ASSERT_TRUE(manager->workingBitmapData());
    EXPECT_EQ(manager->workingBitmapData()->width(), 400);
    EXPECT_EQ(manager->workingBitmapData()->height(), 30);
    EXPECT_DOUBLE_EQ(manager->workingScale(), 10);
    model->setBigPreviewMode(false);
    EXPECT_EQ(layer->bitmapData()->width(), 400);
    EXPECT_EQ(layer->bitmapData()->height(), 100);
    EXPECT_DOUBLE_EQ(layer->bitmap()->x(), 1000);
    EXPECT_EQ(manager->workingBitmapData()->width(), 4000);
}

// A big preview works in a working bitmap of its own size; at its end the full-size one is
// back with the memory it had before (made ready since the open) and all clear, whatever
// was drawn in it before the preview (a stroke, also after an earlier preview's end or an
// Apply had swapped its pixels into the layer) and in the preview's own.
TEST_F(BigModeTest, APreviewsEndGivesTheWorkingBitmapBackClearInItsOwnMemory) {
    using Before = std::function<void(QKModel&)>;
    const auto preview = [](QKModel& model) {
        auto manager = model.layerManager();
        model.setBigPreviewMode(true, 400);
        manager->workingBitmapData()->fillRect(aeris::Rectangle(0, 0, 400, 30), 0x80FFFFFF);
        manager->endPreviewBitmap(model.workingRect());
    };
    const auto stroke = [](QKModel& model) {
        model.layerManager()->workingBitmapData()->fillRect(aeris::Rectangle(3990, 290, 10, 10), 0xFF102030);
    };
    const struct {
        const char* name;
        Before before;
    } cases[] = {
        {"fresh", [](QKModel&) {}},
        {"a stroke", stroke},
        {"a preview, then a stroke",
         [&](QKModel& model) {
             preview(model);
             stroke(model);
         }},
        {"an apply",
         [&](QKModel& model) {
             model.setBigPreviewMode(true, 400);
             model.layerManager()->endPreviewBitmap(model.workingRect());
             applyWorkingBitmap(model);
         }},
    };
    for (const auto& c : cases) {
        auto model = document(4000, 300, 1);
        auto manager = model->layerManager();
        manager->doSelectLayer(model->layerList()[0]);
        manager->setupWorkingBitmap();
        ASSERT_TRUE(manager->workingBitmapData());
        c.before(*model);
        const std::uint32_t* memory = manager->workingBitmapData()->row(0);
        preview(*model);
        const auto& working = manager->workingBitmapData();
        ASSERT_EQ(working->width(), 4000) << c.name;
        ASSERT_EQ(working->height(), 300) << c.name;
        EXPECT_EQ(working->row(0), memory) << c.name;
        EXPECT_TRUE(working->getColorBoundsRect(0xFFFFFFFF, 0x00000000, false).isEmpty()) << c.name;
    }
}

// The canvas readies the working bitmap's memory once its picture is taken, again after an
// Apply left it fresh memory: else the next Apply faulted 64 MB in as it wrote its result
// (hundreds of milliseconds where the kernel compacts for huge pages).
TEST_F(BigModeTest, TheWorkingBitmapsMemoryIsReadiedAgainAfterAnApply) {
    const auto resident = [](aeris::BitmapData& b) {
        const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
        const auto data = reinterpret_cast<std::uintptr_t>(b.row(0));
        const std::uintptr_t start = (data + page - 1) & ~(page - 1);
        const std::uintptr_t end = (data + std::size_t(b.stride()) * std::size_t(b.height())) & ~(page - 1);
        std::vector<unsigned char> in((end - start) / page);
        if (in.empty() || mincore(reinterpret_cast<void*>(start), end - start, in.data()) != 0) return false;
        return std::all_of(in.begin(), in.end(), [](unsigned char c) { return (c & 1) != 0; });
    };
    const auto readied = [&](aeris::BitmapData& b) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!resident(b) && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return resident(b);
    };
    auto model = document(4000, 300, 1);
    auto manager = model->layerManager();
    manager->doSelectLayer(model->layerList()[0]);
    manager->setupWorkingBitmap();
    manager->readyWorkingBitmap();
    ASSERT_TRUE(readied(*manager->workingBitmapData()));
    for (int apply = 1; apply <= 2; ++apply) {
        applyWorkingBitmap(*model);
        model->finishUndoFiles();
        manager->readyWorkingBitmap();
        EXPECT_TRUE(readied(*manager->workingBitmapData())) << "after apply " << apply;
    }
}

// Each display pixel shows the document's pixel beneath it, wherever the pan puts the
// rounding of the part in view (here cut by the document's edge). Shown at the bare zoom,
// the far side stood up to a display pixel out, by an amount that changed with the pan: a
// picture of the screen, moved, disagreed with the screen at rest. The mapping the previews
// and the edge map take puts each document point on the display pixel drawn over it.
TEST_F(BigModeTest, DisplayPixelsShowTheDocumentPixelsBeneathThem) {
    constexpr int kSide = 2400;
    auto model = QKModel::create();
    model->setSize(kSide, kSide);
    model->setupModel();
    auto layer = QKLayer::createLayerWithSize(kSide, kSide);
    model->layerManager()->insertLayer(layer, 0);
    auto view = std::make_shared<QKEditorViewState>();
    view->width = 1000;
    view->height = 600;
    view->layerSprite = std::make_shared<aeris::Sprite>();
    model->setEditorView(view);
    // Each pixel's colour its column or its row.
    auto number = [&](bool columns) {
        auto pixels = layer->lockBigBitmapData();
        for (int i = 0; i < kSide; ++i)
            pixels->fillRect(columns ? aeris::Rectangle(i, 0, 1, kSide) : aeris::Rectangle(0, i, kSide, 1),
                             0xFF000000u | std::uint32_t(i));
        layer->bitmapDataDidChange();
        layer->unlockBigBitmapData(true);
    };
    struct Case {
        double zoom, x, y;  // the view's offset
    };
    for (const Case c : {Case{0.31, -599, -700}, Case{0.45, -599, -613}, Case{0.33, -700, -599}}) {
        SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << " at " << c.x << ", " << c.y);
        view->zoomFactor = c.zoom;
        view->scrollOffset = aeris::Point(c.x, c.y);
        for (bool columns : {true, false}) {
            number(columns);
            model->panZoomChanged();
            const aeris::Rectangle display = model->layerManager()->displayRect();
            const auto& bitmap = layer->bitmap();
            const double at = columns ? bitmap->x() : bitmap->y();
            const double step = columns ? bitmap->scaleX() : bitmap->scaleY();
            // The previews and the edge map find a document point's display pixel by this.
            const aeris::Matrix toDisplay = model->layerManager()->bigToDisplayMatrix();
            int off = 0, elsewhere = 0;
            for (int i = 0; i < (columns ? display.width : display.height); ++i) {
                const double held = bitmap->bitmapData()->getPixel32(columns ? i : 2, columns ? 2 : i) & 0xFFFFFF;
                off += held < at + i * step - 1 || held >= at + (i + 1) * step + 1;
                for (double f : {0.02, 0.5, 0.98}) {
                    const double p = at + (i + f) * step;
                    const aeris::Point d = toDisplay.transformPoint(aeris::Point(p, p));
                    elsewhere += std::floor(columns ? d.x : d.y) != i;
                }
            }
            EXPECT_EQ(off, 0) << (columns ? "columns" : "rows") << " shown away from the pixels they hold";
            EXPECT_EQ(elsewhere, 0) << "points beneath a display pixel mapped onto another";
        }
    }
}

// A band of a stroke's commit shows again over its part of the display alone, with the
// pixels a whole update makes (each band redrew the whole canvas of 20 layers, 10 ms).
TEST_F(BigModeTest, AChangedRectangleIsShownAgainOverItsPartAlone) {
    auto model = document(4000, 300, 1);
    auto layer = model->layerList()[0];
    auto view = std::make_shared<QKEditorViewState>();
    view->width = 1000;
    view->height = 150;
    view->layerSprite = std::make_shared<aeris::Sprite>();
    view->layerSprite->setScaleX(0.25);
    view->layerSprite->setScaleY(0.25);
    view->zoomFactor = 0.25;
    model->setEditorView(view);
    auto stage = aeris::Stage::create(1000, 150);
    stage->addChild(view->layerSprite);
    ASSERT_TRUE(stage->renderFrame());

    const aeris::Rectangle band(2000, 40, 400, 40);
    {
        auto pixels = layer->lockBigBitmapData();
        pixels->fillRect(band, 0xFF123456);
        layer->bitmapDataDidChange(band);
        layer->unlockBigBitmapData(true);
    }
    ASSERT_TRUE(stage->renderFrame());
    aeris::Rectangle redrawn;
    for (const auto& r : stage->lastRedraw()) redrawn = redrawn.isEmpty() ? r : redrawn.union_(r);
    EXPECT_TRUE(aeris::Rectangle(494, 4, 112, 22).containsRect(redrawn)) << redrawn.toString();
    EXPECT_TRUE(redrawn.containsRect(aeris::Rectangle(500, 10, 100, 10))) << redrawn.toString();
    const auto shown = bytesOf(layer->bitmapData());
    layer->updatePanZoom();
    EXPECT_EQ(shown, bytesOf(layer->bitmapData())) << "not the pixels a whole update shows";
    auto px = layer->bitmapData()->getPixels(aeris::Rectangle(550, 15, 1, 1));
    EXPECT_EQ(std::vector<std::uint8_t>(px->data(), px->data() + 4),
              (std::vector<std::uint8_t>{0xFF, 0x12, 0x34, 0x56}));
}

// A layer shown again shows its pixels as its file holds them now, whatever changed
// between (a view shown again unchanged need not read the file again).
TEST_F(BigModeTest, ALayerShownAgainShowsItsPixelsAsTheyAreNow) {
    auto model = document(4000, 300, 1);
    auto layer = model->layerList()[0];
    auto manager = model->layerManager();
    manager->setLingerLayer(false);  // the pixels only in their file between the shows
    auto view = std::make_shared<QKEditorViewState>();
    view->width = 1000;
    view->height = 150;
    view->layerSprite = std::make_shared<aeris::Sprite>();
    view->zoomFactor = 0.25;
    model->setEditorView(view);
    const auto transform = [&](const char* kind) {
        auto group = model->undoManager()->createGroup("Rotate");
        model->transformImage(kind, group);
        model->undoManager()->addGroup(group);
    };
    auto fromFile = [&] {
        auto bitmap = std::make_shared<aeris::BitmapData>(int(view->width), int(view->height), true, 0x00000000);
        EXPECT_EQ(layer->bigDataLockCount(), 0);
        EXPECT_TRUE(layer->bigData()->getPixelsResampled(bitmap, manager->bigRect(), manager->displayRect()));
        return bytesOf(bitmap);
    };
    const struct {
        const char* change;
        std::function<void()> make;
        bool showsItself = false;  // the step draws the display itself, as the user sees it
    } cases[] = {
        {"nothing", [] {}},
        {"the pixels, locked and given back changed",
         [&] {
             layer->lockBigBitmapData()->fillRect(aeris::Rectangle(0, 0, 2000, 150), 0xFF336699);
             layer->unlockBigBitmapData(true);
         }},
        {"the display bitmap, drawn over",
         [&] { layer->bitmapData()->fillRect(aeris::Rectangle(0, 0, 500, 75), 0xFF00FF00); }},
        {"a piece stored in the file",
         [&] {
             auto piece = pattern(300, 100, 5);
             ASSERT_TRUE(layer->bigData()->storePiece(piece, aeris::Point(3000, 100)));
             piece->dispose();
         }},
        {"the pan",
         [&] {
             view->zoomFactor = 1;
             view->scrollOffset = aeris::Point(-2900, -50);
             model->panZoomChanged();
         }},
        {"the view's size, told again", [&] { model->containerSizeChanged(); }},
        {"the view's size",
         [&] {
             view->height = 120;
             model->containerSizeChanged();
         }},
        {"a mirror in the file",
         [&] {
             ASSERT_TRUE(layer->rearrangeStoredPixels(4000, 300, aeris::BitmapData::WholeSteps{3999, 0, -1, 0, 0, 1}));
         }},
        {"a crop with a turn",
         [&] {
             aeris::Matrix turn(1, 0, 0, 1, -2000, -150);
             turn.rotate(0.02);
             turn.translate(2000, 150);
             auto group = model->undoManager()->createGroup("Apply Crop");
             ASSERT_TRUE(model->crop(aeris::Rectangle(60.5, 50, 3850, 200), false, group, turn));
             model->undoManager()->addGroup(group);
         },
         true},
        {"the crop undone", [&] { model->undoManager()->undoGroup(); }, true},
        {"the crop redone", [&] { model->undoManager()->redoGroup(); }, true},
        {"a flip of the document", [&] { transform("FlipVertical"); }, true},
        {"the flip undone", [&] { model->undoManager()->undoGroup(); }, true},
        {"the flip redone", [&] { model->undoManager()->redoGroup(); }, true},
        {"a quarter turn of the document", [&] { transform("Rotate90CW"); }, true},
        {"the turn undone", [&] { model->undoManager()->undoGroup(); }, true},
    };
    layer->updatePanZoom();
    for (const auto& c : cases) {
        c.make();
        if (!c.showsItself) layer->updatePanZoom();
        ASSERT_TRUE(layer->bitmapData());
        EXPECT_EQ(bytesOf(layer->bitmapData()), fromFile()) << "after " << c.change;
    }
    // The mirror's thumbnail, read beside its display, is the one the whole file gives.
    ASSERT_TRUE(layer->thumbnailBitmapData());
    const auto thumbnail = bytesOf(layer->thumbnailBitmapData());
    layer->createThumbnail();
    EXPECT_EQ(bytesOf(layer->thumbnailBitmapData()), thumbnail);
}

TEST_F(BigModeTest, AStepInTheLayersFilesShowsNothingOfWhereTheirPixelsWere) {
    // A square document (the view's layout stays, so the displays read beside the step are
    // kept) whose layer is inked in one corner only: each step moves the ink elsewhere.
    auto model = QKModel::create();
    model->setSize(2400, 2400);
    model->setupModel();
    auto pixels = pattern(2400, 2400, 11);
    pixels->fillRect(aeris::Rectangle(900, 0, 1500, 2400), 0);
    pixels->fillRect(aeris::Rectangle(0, 900, 900, 1500), 0);
    auto layer = QKLayer::createLayerWithSize(2400, 2400, pixels);
    auto manager = model->layerManager();
    manager->insertLayer(layer, 0);
    manager->setLingerLayer(false);
    auto view = std::make_shared<QKEditorViewState>();
    view->width = view->height = 600;
    view->layerSprite = std::make_shared<aeris::Sprite>();
    view->zoomFactor = 0.25;
    model->setEditorView(view);
    layer->updatePanZoom();
    for (const char* kind : {"Rotate90CW", "Rotate90CCW", "Rotate180", "FlipHorizontal", "FlipVertical"}) {
        auto group = model->undoManager()->createGroup(kind);
        model->transformImage(kind, group);
        model->undoManager()->addGroup(group);
        auto fromFile = std::make_shared<aeris::BitmapData>(600, 600, true, 0x00000000);
        ASSERT_TRUE(layer->bigData()->getPixelsResampled(fromFile, manager->bigRect(), manager->displayRect()));
        ASSERT_TRUE(layer->bitmapData());
        EXPECT_EQ(bytesOf(layer->bitmapData()), bytesOf(fromFile)) << "after " << kind;
    }
}

TEST_F(BigModeTest, EachStepInTheLayersFilesAndItsUndoShowEveryLayerAsItsFileHoldsIt) {
    // Two layers inked in different corners, each step and its undo in turn, with the
    // document shown whole, shown in part (zoomed in and scrolled), and of a shape the turn
    // changes the view's layout for.
    const struct {
        const char* shown;
        int width, height;
        double zoom;
        aeris::Point scroll;
    } documents[] = {
        {"whole", 2400, 2400, 0.25, aeris::Point(0, 0)},
        {"in part", 2400, 2400, 1, aeris::Point(-700, -300)},
        {"in part, at its edge", 2400, 2400, 0.5, aeris::Point(-900, -1000)},
        {"wide", 2400, 1600, 0.25, aeris::Point(0, 0)},
    };
    for (const auto& d : documents) {
        auto model = QKModel::create();
        model->setSize(d.width, d.height);
        model->setupModel();
        auto manager = model->layerManager();
        std::vector<std::shared_ptr<QKLayer>> layers;
        for (int i = 0; i < 2; ++i) {
            auto pixels = pattern(d.width, d.height, 11 + i);
            if (i == 0) pixels->fillRect(aeris::Rectangle(900, 0, d.width - 900, d.height), 0);
            if (i == 1) pixels->fillRect(aeris::Rectangle(0, 0, d.width, d.height - 700), 0);
            layers.push_back(QKLayer::createLayerWithSize(d.width, d.height, pixels));
            manager->insertLayer(layers.back(), i);
        }
        manager->setLingerLayer(false);
        auto view = std::make_shared<QKEditorViewState>();
        view->width = view->height = 600;
        view->layerSprite = std::make_shared<aeris::Sprite>();
        view->zoomFactor = d.zoom;
        view->scrollOffset = d.scroll;
        model->setEditorView(view);
        for (auto& layer : layers) layer->updatePanZoom();
        for (const char* kind : {"Rotate90CW", "Rotate90CCW", "Rotate180", "FlipHorizontal", "FlipVertical"}) {
            for (const char* when : {"", " undone"}) {
                if (*when) {
                    model->undoManager()->undoGroup();
                } else {
                    auto group = model->undoManager()->createGroup(kind);
                    model->transformImage(kind, group);
                    model->undoManager()->addGroup(group);
                }
                for (std::size_t i = 0; i < layers.size(); ++i) {
                    auto& layer = layers[i];
                    const std::string name = std::string(d.shown) + ", layer " + std::to_string(i) + ", " + kind + when;
                    ASSERT_TRUE(layer->bitmapData()) << name;
                    auto fromFile = std::make_shared<aeris::BitmapData>(layer->bitmapData()->width(),
                                                                        layer->bitmapData()->height(), true, 0u);
                    ASSERT_TRUE(
                        layer->bigData()->getPixelsResampled(fromFile, manager->bigRect(), manager->displayRect()));
                    EXPECT_EQ(bytesOf(layer->bitmapData()), bytesOf(fromFile)) << name << ": the display";
                    // The thumbnail: the layer's pixels resampled, from its file or in memory.
                    ASSERT_TRUE(layer->thumbnailBitmapData()) << name;
                    const auto thumbnail = bytesOf(layer->thumbnailBitmapData());
                    auto pixels =
                        layer->bigDataGetPixels(aeris::Rectangle(0, 0, layer->bigDataWidth(), layer->bigDataHeight()));
                    ASSERT_TRUE(pixels) << name;
                    auto whole = std::make_shared<aeris::BitmapData>(int(layer->bigDataWidth()),
                                                                     int(layer->bigDataHeight()), true, 0u);
                    pixels->setPosition(0);
                    whole->setPixels(whole->rect(), *pixels);
                    auto inMemory = std::make_shared<aeris::BitmapData>(
                        layer->thumbnailBitmapData()->width(), layer->thumbnailBitmapData()->height(), true, 0u);
                    ASSERT_TRUE(extension::QKExtensionWrapper::get_instance()->bitmapDataResample(
                        whole, inMemory, whole->rect(), inMemory->rect()));
                    layer->createThumbnail();
                    EXPECT_TRUE(thumbnail == bytesOf(layer->thumbnailBitmapData()) || thumbnail == bytesOf(inMemory))
                        << name << ": the thumbnail";
                }
            }
        }
    }
}

TEST_F(BigModeTest, TheBigPreviewOutsideBigModeChangesNoLayer) {
    auto model = document(400, 300, 1);
    auto layer = model->layerList()[0];
    auto before = layer->bitmapData();
    model->setBigPreviewMode(true, 100);
    EXPECT_TRUE(model->bigPreviewMode());
    EXPECT_EQ(layer->bitmapData(), before);
    EXPECT_EQ(layer->bitmapData()->width(), 400);
    model->setBigPreviewMode(false);
    EXPECT_EQ(layer->bitmapData(), before);
}

TEST_F(BigModeTest, ASaveWritesTheLingeringLayerBackAndStopsLingering) {
    auto model = document(2100, 20, 2);
    auto manager = model->layerManager();
    auto top = model->layerList()[1];
    auto pixels = top->lockBigBitmapData();
    pixels->fillRect(aeris::Rectangle(0, 0, 2100, 20), 0xFF0000FF);
    top->unlockBigBitmapData(true);
    ASSERT_EQ(manager->lingering(), top.get());
    model->modelWillSave();
    EXPECT_EQ(manager->lingering(), nullptr);
    EXPECT_FALSE(manager->letLayerLinger());
    EXPECT_EQ(filePixels(*top)[3], 0xFF);
    // The project form comes from the buffers.
    auto data = model->toProjectData();
    ASSERT_EQ(data.layers.size(), 2u);
    EXPECT_EQ(data.layers[1].width, 2100);
    EXPECT_EQ(data.layers[1].pixels.size(), std::size_t(2100) * 20 * 4);
    EXPECT_EQ(data.layers[1].pixels[3], 0xFF);
    EXPECT_EQ(data.layers[0].pixels, filePixels(*model->layerList()[0]));
}

// Outside big mode a layer that leaves the stack but stays undoable has its pixels parked
// in a file (only their colour bounds), and undo takes them back exactly.
TEST_F(BigModeTest, RemovedLayersParkTheirPixelsInFilesUntilUndoBringsThemBack) {
    auto model = document(300, 40, 3);
    auto manager = model->layerManager();
    auto undo = model->undoManager();
    auto files = [this] {
        long count = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path()))
            count += entry.is_regular_file() ? 1 : 0;
        return count;
    };
    auto layer = model->layerList()[1];
    // A few pixels only: the parked rectangle is their bounds.
    layer->bitmapData()->fillRect(aeris::Rectangle(0, 0, 300, 40), 0);
    layer->bitmapData()->fillRect(aeris::Rectangle(5, 7, 20, 3), 0x80402010);
    const auto original = bytesOf(layer->bitmapData());
    const auto before = files();

    manager->doSelectLayer(layer);
    ASSERT_TRUE(manager->deleteLayer());
    ASSERT_EQ(model->layerList().size(), 2u);
    EXPECT_TRUE(layer->isParked());
    EXPECT_EQ(layer->bitmapData(), nullptr);
    EXPECT_EQ(layer->bigData()->getSystemMemoryUsage(), 0u);
    EXPECT_EQ(layer->bigData()->swapRect(), aeris::Rectangle(5, 7, 20, 3));
    EXPECT_EQ(files(), before + 1);

    for (int round = 0; round < 2; ++round) {
        undo->undoGroup();
        ASSERT_EQ(model->layerList().size(), 3u) << round;
        EXPECT_FALSE(layer->isParked());
        ASSERT_TRUE(layer->bitmapData());
        EXPECT_EQ(bytesOf(layer->bitmapData()), original) << round;
        EXPECT_EQ(files(), before) << round;  // the file went with the parking
        undo->redoGroup();
        EXPECT_TRUE(layer->isParked()) << round;
    }

    // A merge parks both layers it replaced; undo restores both.
    undo->undoGroup();
    auto lower = model->layerList()[0];
    const auto lowerPixels = bytesOf(lower->bitmapData());
    manager->doSelectLayer(layer);
    ASSERT_TRUE(manager->mergeDownLayer());
    EXPECT_TRUE(layer->isParked());
    EXPECT_TRUE(lower->isParked());
    undo->undoGroup();
    EXPECT_EQ(bytesOf(layer->bitmapData()), original);
    EXPECT_EQ(bytesOf(lower->bitmapData()), lowerPixels);

    // Dropped from the history, parked layers are released with their files.
    undo->redoGroup();
    ASSERT_TRUE(layer->isParked());
    EXPECT_EQ(files(), before + 2);
    undo->set_maxUndos(1);
    manager->showLayer(model->layerList()[0], false);  // the merge falls off the history
    EXPECT_FALSE(layer->bigData());
    EXPECT_FALSE(lower->bigData());
    EXPECT_EQ(files(), before);
}

// Without a file to park in, the pixels stay in memory; a parked file that cannot be
// read keeps the layer parked until it can.
TEST_F(BigModeTest, ParkingThatFailsLosesNoPixels) {
    auto model = document(120, 30, 2);
    auto manager = model->layerManager();
    auto layer = model->layerList()[1];
    const auto original = bytesOf(layer->bitmapData());
    manager->doSelectLayer(layer);
    {
        extension::QKExtensionWrapper::InstanceScope faulty(
            test::FaultyFacade<extension::QKDeviceExtensionWrapper>::make(1));  // no file
        ASSERT_TRUE(manager->deleteLayer());
        EXPECT_FALSE(layer->isParked());
        ASSERT_TRUE(layer->bitmapData());
        model->undoManager()->undoGroup();
        EXPECT_EQ(bytesOf(layer->bitmapData()), original);
    }
    manager->doSelectLayer(layer);
    ASSERT_TRUE(manager->deleteLayer());
    ASSERT_TRUE(layer->isParked());
    {
        extension::QKExtensionWrapper::InstanceScope faulty(
            test::FaultyFacade<extension::QKDeviceExtensionWrapper>::make(1));  // the read back
        layer->uncacheBitmapFromFile();
        EXPECT_TRUE(layer->isParked());
        EXPECT_EQ(layer->bitmapData(), nullptr);
    }
    // Undo inserts it and tries again.
    model->undoManager()->undoGroup();
    EXPECT_FALSE(layer->isParked());
    ASSERT_TRUE(layer->bitmapData());
    EXPECT_EQ(bytesOf(layer->bitmapData()), original);
}

// Every merge and the merged picture go through one flatten; in a small document and in a
// big one (its layers in their files, the current one lingering in memory, a merge written
// to its new file band by band) they give what drawing each layer in turn gives, over every
// blend mode the layers can have, at full, part and no opacity, hidden layers left out or
// merged as each step says. A duplicate (in a big document a copy of the layer's file) is
// the layer again; undo of either leaves the layers exactly as they were.
TEST_F(BigModeTest, MergesAndTheMergedPictureDrawEveryBlendModeAndOpacity) {
    const double opacities[] = {1, 0.6, 0.25, 0};
    const std::size_t modes = QKLayer::cBlendModeIds.size();
    for (const int width : {300, 2100}) {
        SCOPED_TRACE(width);
        const int height = 24;
        auto model = QKModel::create();
        model->setSize(width, height);
        model->setupModel();
        auto manager = model->layerManager();
        std::vector<BitmapDataPtr> pixels;
        for (std::size_t i = 0; i < modes + 2; ++i) {
            auto p = pattern(width, height, unsigned(40 + i));
            // Opaque on the left: the runs a normal layer hides go unread below it.
            if (i % 3 == 0)
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width / 2; ++x) p->row(y)[x] |= 0xFF000000u;
            auto layer = QKLayer::createLayerWithSize(width, height, p->clone());
            layer->setBlendMode(int(i % modes));
            layer->setAlpha(opacities[i % 4]);
            layer->setVisible(i != 4);
            manager->insertLayer(layer, int(i));
            pixels.push_back(p);
        }
        manager->doSelectLayer(model->layerList()[3]);
        ASSERT_EQ(model->isBigMode(), width > 2048);

        const auto drawn = [&](std::size_t from, std::size_t to, bool hiddenToo) {
            auto out = std::make_shared<aeris::BitmapData>(width, height, true, 0);
            for (std::size_t i = from; i < to; ++i) {
                const auto& layer = model->layerList()[i];
                if (!hiddenToo && !layer->visible()) continue;
                out->draw(pixels[i], std::nullopt, aeris::ColorTransform(1, 1, 1, layer->alpha()),
                          QKLayer::blendModeFlarion(layer->blendMode()));
            }
            return out;
        };
        const auto layerWords = [](const QKLayerPtr& layer) {
            auto p = layer->lockBigBitmapData();
            auto out = words(*p);
            layer->unlockBigBitmapData(false);
            return out;
        };
        auto undo = model->undoManager();

        auto merged = model->createMergedBitmapData();
        ASSERT_TRUE(merged);
        EXPECT_EQ(words(*merged), words(*drawn(0, modes + 2, false)));
        auto white = std::make_shared<aeris::BitmapData>(width, height, false, 0xFFFFFFFF);
        white->draw(drawn(0, modes + 2, false));
        auto saved = model->createMergedBitmapData(0xFFFFFF);
        ASSERT_TRUE(saved);
        EXPECT_FALSE(saved->transparent());
        EXPECT_EQ(words(*saved), words(*white));

        const struct {
            const char* what;
            std::function<bool()> step;
            std::size_t from, to;
            bool hiddenToo;
        } steps[] = {
            {"flatten image", [&] { return manager->flattenImage(); }, 0, modes + 2, false},
            {"merge visible", [&] { return manager->mergeVisibleLayers(); }, 0, modes + 2, false},
            {"merge down onto the hidden layer",
             [&] {
                 manager->doSelectLayer(model->layerList()[5]);
                 return manager->mergeDownLayer();
             },
             4, 6, true},
        };
        for (const auto& s : steps) {
            SCOPED_TRACE(s.what);
            const auto expected = words(*drawn(s.from, s.to, s.hiddenToo));
            ASSERT_TRUE(s.step());
            EXPECT_EQ(layerWords(manager->currentLayer()), expected);
            undo->undoGroup();
        }

        // Merge Down of each layer onto the one below, and Duplicate of each layer (in a big
        // document both made in the layers' files): the merge draws the pair, the copy has
        // the layer's pixels, mode and opacity; undo leaves every layer as it was and redo
        // brings the step back.
        const auto before = model->layerList();
        const auto everyLayersWords = [&] {
            std::vector<std::vector<std::uint32_t>> all;
            for (const auto& layer : model->layerList()) all.push_back(layerWords(layer));
            return all;
        };
        const auto beforeWords = everyLayersWords();
        for (std::size_t i = 0; i < before.size(); ++i) {
            SCOPED_TRACE(i);
            if (i > 0) {
                const auto expected = words(*drawn(i - 1, i + 1, true));
                manager->doSelectLayer(before[i]);
                ASSERT_TRUE(manager->mergeDownLayer());
                EXPECT_EQ(layerWords(manager->currentLayer()), expected);
                EXPECT_EQ(manager->currentLayer()->blendMode(), before[i - 1]->blendMode());
                undo->undoGroup();
                EXPECT_EQ(model->layerList(), before);
                EXPECT_EQ(everyLayersWords(), beforeWords);
                undo->redoGroup();
                ASSERT_EQ(model->layerList().size(), before.size() - 1);
                EXPECT_EQ(layerWords(model->layerList()[i - 1]), expected);
                undo->undoGroup();
            }
            manager->doSelectLayer(before[i]);
            ASSERT_TRUE(manager->duplicateLayer());
            const auto copy = manager->currentLayer();
            ASSERT_EQ(model->layerList().size(), before.size() + 1);
            EXPECT_NE(copy, before[i]);
            EXPECT_EQ(model->layerList()[i + 1], copy);
            EXPECT_EQ(layerWords(copy), beforeWords[i]);
            EXPECT_EQ(copy->blendMode(), before[i]->blendMode());
            EXPECT_EQ(copy->alpha(), before[i]->alpha());
            undo->undoGroup();
            EXPECT_EQ(model->layerList(), before);
            EXPECT_EQ(everyLayersWords(), beforeWords);
            undo->redoGroup();
            ASSERT_EQ(model->layerList().size(), before.size() + 1);
            EXPECT_EQ(layerWords(model->layerList()[i + 1]), beforeWords[i]);
            undo->undoGroup();
        }

        // A layer whose file cannot be read stops the merge with nothing changed.
        if (model->isBigMode()) {
            const auto& top = model->layerList().back();
            const auto stored = top->bigData()->storedFile();
            ASSERT_TRUE(stored);
            std::filesystem::remove(stored->path);
            const std::size_t count = model->layerList().size();
            EXPECT_FALSE(manager->flattenImage());
            EXPECT_EQ(model->layerList().size(), count);
            EXPECT_FALSE(model->createMergedBitmapData());
        }
    }
}

// Beside the table above, through the device and through the plain facade: documents of
// several bands, of widths off the vector width, of one pixel and one column, each as made, flipped, turned and with its flip undone, the
// current layer holding a stroke only in memory. The merged picture and Flatten Image give
// what locking each layer and drawing it in turn gives, and undo and redo of the flatten
// bring back each side exactly.
TEST_F(BigModeTest, TheFlattenDrawsWhatEachLayerDrawnInTurnGivesOnEveryDocument) {
    const struct { int width, height; } documents[] = {{300, 24}, {2100, 150}, {1, 1}, {10, 4096}, {2103, 37}};
    const char* const states[] = {"as made", "FlipHorizontal", "Rotate90CW", "flip undone"};
    for (const bool plain : {false, true}) {
        extension::QKExtensionWrapper::InstanceScope facade(
            plain ? std::shared_ptr<extension::QKExtensionWrapper>(extension::QKExtensionWrapper::create()) : device_);
        for (const auto& d : documents) {
            for (const char* state : states) {
                SCOPED_TRACE(std::string(plain ? "plain, " : "device, ") + std::to_string(d.width) + " x " +
                             std::to_string(d.height) + ", " + state);
                auto model = QKModel::create();
                model->setSize(d.width, d.height);
                model->setupModel();
                auto manager = model->layerManager();
                auto undo = model->undoManager();
                for (int i = 0; i < 5; ++i) {
                    auto layer = QKLayer::createLayerWithSize(d.width, d.height, pattern(d.width, d.height, 70u + i));
                    layer->setBlendMode(i * 2 % int(QKLayer::cBlendModeIds.size()));
                    layer->setAlpha(i == 3 ? 0.6 : 1);
                    layer->setVisible(i != 2);
                    manager->insertLayer(layer, i);
                }
                const auto transform = [&](const char* kind) {
                    auto group = undo->createGroup("Rotate");
                    model->transformImage(kind, group);
                    undo->addGroup(group);
                };
                if (std::string(state) == "flip undone") {
                    transform("FlipVertical");
                    undo->undoGroup();
                } else if (std::string(state) != "as made") {
                    transform(state);
                }
                // A stroke on the current layer, kept in memory while it lingers.
                manager->doSelectLayer(model->layerList()[1]);
                {
                    const auto& current = model->layerList()[1];
                    auto p = current->lockBigBitmapData();
                    p->fillRect(aeris::Rectangle(0, 0, std::max(1, p->width() / 2), std::max(1, p->height() / 2)),
                                0xC0336699u);
                    current->bitmapDataDidChange();
                    current->unlockBigBitmapData(true);
                }
                const int width = model->width(), height = model->height();
                const auto layerWords = [](const QKLayerPtr& layer) {
                    auto p = layer->lockBigBitmapData();
                    auto out = words(*p);
                    layer->unlockBigBitmapData(false);
                    return out;
                };
                const auto everyLayer = [&] {
                    std::vector<std::vector<std::uint32_t>> all;
                    for (const auto& layer : model->layerList()) all.push_back(layerWords(layer));
                    return all;
                };
                const auto inTurn = [&](std::size_t from, std::size_t to, bool hiddenToo) {
                    return test::layersDrawnInTurn(*model, from, to, hiddenToo);
                };
                const auto expected = inTurn(0, 5, false);
                auto white = std::make_shared<aeris::BitmapData>(width, height, false, 0xFFFFFFFF);
                white->draw(expected);

                auto merged = model->createMergedBitmapData();
                ASSERT_TRUE(merged);
                EXPECT_EQ(words(*merged), words(*expected));
                auto saved = model->createMergedBitmapData(0xFFFFFF);
                ASSERT_TRUE(saved);
                EXPECT_EQ(words(*saved), words(*white));

                const auto before = everyLayer();
                const struct {
                    const char* what;
                    std::function<bool()> step;
                    std::size_t from, to, left;
                    bool hiddenToo;
                } steps[] = {
                    {"flatten image", [&] { return manager->flattenImage(); }, 0, 5, 1, false},
                    {"merge visible", [&] { return manager->mergeVisibleLayers(); }, 0, 5, 2, false},
                    {"merge down", [&] { return manager->mergeDownLayer(); }, 0, 2, 4, true},
                };
                for (const auto& s : steps) {
                    SCOPED_TRACE(s.what);
                    const auto stepped = words(*inTurn(s.from, s.to, s.hiddenToo));
                    ASSERT_TRUE(s.step());
                    ASSERT_EQ(model->layerList().size(), s.left);
                    EXPECT_EQ(layerWords(manager->currentLayer()), stepped);
                    undo->undoGroup();
                    EXPECT_EQ(everyLayer(), before) << "undone";
                    undo->redoGroup();
                    ASSERT_EQ(model->layerList().size(), s.left);
                    EXPECT_EQ(layerWords(manager->currentLayer()), stepped) << "redone";
                    undo->undoGroup();
                    EXPECT_EQ(everyLayer(), before) << "undone again";
                    manager->doSelectLayer(model->layerList()[1]);
                }
                // A layer whose file cannot be read stops the merge with nothing changed.
                if (model->isBigMode()) {
                    std::optional<QKLayerBigData::StoredFile> stored;
                    for (const auto& layer : model->layerList())
                        if (layer->visible() && !stored) stored = layer->bigData()->storedFile();
                    ASSERT_TRUE(stored);
                    std::filesystem::remove(stored->path);
                    EXPECT_FALSE(manager->flattenImage());
                    EXPECT_EQ(model->layerList().size(), 5u);
                    EXPECT_FALSE(model->createMergedBitmapData());
                }
            }
        }
    }
}

namespace {

// Counts the reads of a layer's file into a display bitmap.
class DisplayReadFacade : public extension::QKDeviceExtensionWrapper {
public:
    static std::shared_ptr<DisplayReadFacade> make() {
        return std::shared_ptr<DisplayReadFacade>(new DisplayReadFacade());
    }
    bool bitmapFileResample(const std::string& path, const extension::BitmapDataPtr& bitmap,
                            const aeris::Rectangle& fileRect, const aeris::Rectangle& bitmapRect) override {
        ++reads;
        return extension::QKDeviceExtensionWrapper::bitmapFileResample(path, bitmap, fileRect, bitmapRect);
    }
    int reads = 0;

private:
    DisplayReadFacade() = default;
};

}  // namespace

// A preview's end shows every layer as before it, in a view or without one (the pan and zoom
// from before the preview then): a layer whose pixels did not change meanwhile keeps the
// display it had, not read from its file again; one that changed is read again. After the
// window turned during the preview every layer shows at the new size.
TEST_F(BigModeTest, APreviewsEndReadsAgainOnlyTheLayersThatChanged) {
    const struct {
        const char* what;
        bool inView;
        int changed;  // the layer changed during the preview, or -1
        bool turned = false;
    } cases[] = {{"in a view, nothing changed", true, -1},
                 {"in a view, the middle layer changed", true, 1},
                 {"without a view, nothing changed", false, -1},
                 {"without a view, the top layer changed", false, 2},
                 {"in a view turned during the preview, the middle layer changed", true, 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto model = document(2400, 300, 3);
        ASSERT_TRUE(model->isBigMode());
        auto manager = model->layerManager();
        manager->lingeringLayer(nullptr);
        if (c.inView) {
            auto view = std::make_shared<QKEditorViewState>();
            view->width = 1000;
            view->height = 150;
            view->layerSprite = std::make_shared<aeris::Sprite>();
            view->zoomFactor = 0.25;
            model->setEditorView(view);
        } else {
            manager->setDisplaySize(1000, 150);
            manager->setPanZoomParams(aeris::Point(0, 0), 0.25);
            manager->updateLayerPanZoom();
        }
        const auto rect = manager->displayRect();
        std::vector<std::vector<std::uint8_t>> before;
        for (const auto& layer : model->layerList()) before.push_back(bytesOf(layer->bitmapData()));
        auto facade = DisplayReadFacade::make();
        extension::QKExtensionWrapper::InstanceScope counting(facade);
        model->setBigPreviewMode(true, 400);
        if (c.turned) {
            model->editorView()->width = 150;
            model->editorView()->height = 1000;
            model->sizeChanged();
        }
        if (c.changed >= 0) {
            auto layer = model->layerList()[std::size_t(c.changed)];
            layer->lockBigBitmapData()->fillRect(aeris::Rectangle(0, 0, 2400, 300), 0xFF204060);
            layer->bitmapDataDidChange();
            layer->unlockBigBitmapData(true);
            manager->lingeringLayer(nullptr);
        }
        facade->reads = 0;
        model->setBigPreviewMode(false);
        if (!c.turned) {
            EXPECT_EQ(manager->displayRect(), rect);
            EXPECT_EQ(facade->reads, c.changed >= 0 ? 1 : 0);
        }
        for (std::size_t i = 0; i < before.size(); ++i) {
            const auto shown = bytesOf(model->layerList()[i]->bitmapData());
            if (c.turned) {
                const auto display = model->layerList()[i]->bitmapData();
                EXPECT_EQ(display->width(), 150) << "layer " << i;
                EXPECT_EQ(display->height(), 1000) << "layer " << i;
            }
            if (int(i) != c.changed && !c.turned) {
                EXPECT_TRUE(shown == before[i]) << "layer " << i;
                continue;
            }
            // The changed layer as a display made afresh shows it.
            model->layerList()[i]->disposeDisBitmapData();
            model->layerList()[i]->updatePanZoom();
            EXPECT_TRUE(shown == bytesOf(model->layerList()[i]->bitmapData())) << "layer " << i;
            if (int(i) == c.changed) EXPECT_FALSE(shown == before[i]) << "layer " << i;
        }
    }
}

// The lingering layer's display made from its pixels in memory is kept while they stay as
// they were (Flatten Image's result made it twice, once as it went in and again for the
// picture), and made again after any change to them, whoever made it.
TEST_F(BigModeTest, ALingeringLayersDisplayIsKeptUntilItsPixelsChange) {
    const struct {
        const char* what;
        // Given the layer and its pixels as the lock that left it lingering had them.
        std::function<void(QKLayer&, aeris::BitmapData&)> change;  // null: nothing changes
    } cases[] = {
        {"nothing changed", nullptr},
        {"a lock, a fill and a dirty unlock",
         [](QKLayer& layer, aeris::BitmapData&) {
             layer.lockBigBitmapData()->fillRect(aeris::Rectangle(0, 0, 2400, 300), 0xFF204060);
             layer.unlockBigBitmapData(true);
         }},
        {"a fill by a holder still holding its lock",
         [](QKLayer& layer, aeris::BitmapData&) {
             layer.lockBigBitmapData()->fillRect(aeris::Rectangle(100, 0, 800, 300), 0xFF806040);
         }},
        {"the pixels written in place after their lock was let go",
         [](QKLayer&, aeris::BitmapData& pixels) { pixels.fillRect(aeris::Rectangle(0, 100, 2400, 100), 0xFF10F010); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto model = document(2400, 300, 2);
        auto manager = model->layerManager();
        manager->setDisplaySize(1000, 150);
        manager->setPanZoomParams(aeris::Point(0, 0), 0.25);
        auto layer = model->layerList()[1];
        const auto pixels = layer->lockBigBitmapData();
        layer->unlockBigBitmapData(false);
        ASSERT_EQ(manager->lingering(), layer.get());
        ASSERT_EQ(layer->bigDataLockCount(), 1);
        manager->updateLayerPanZoom();
        const auto display = layer->bitmapData();
        ASSERT_TRUE(display);
        const auto version = display->version();
        const auto before = bytesOf(display);

        if (c.change) c.change(*layer, *pixels);
        manager->updateLayerPanZoom();
        const auto shown = bytesOf(layer->bitmapData());
        if (!c.change) {
            EXPECT_EQ(layer->bitmapData(), display);
            EXPECT_EQ(layer->bitmapData()->version(), version);  // not made again
        } else {
            EXPECT_FALSE(shown == before);
        }
        // As a display made afresh from the pixels as they now are.
        layer->disposeDisBitmapData();
        layer->updatePanZoom();
        EXPECT_TRUE(shown == bytesOf(layer->bitmapData()));
    }
}

// After a merge its lingering result shows, at every pan and zoom that follows, the pixels
// each change a user can make leaves, never the display made before the change.
TEST_F(BigModeTest, AMergedLayerShowsEveryChangeToItsPixelsAtTheNextPanAndZoom) {
    const struct {
        const char* what;
        std::function<bool(QKLayerManager&)> merge;
    } merges[] = {
        {"flatten image", [](QKLayerManager& m) { return m.flattenImage(); }},
        {"merge visible", [](QKLayerManager& m) { return m.mergeVisibleLayers(); }},
        {"merge down", [](QKLayerManager& m) { return m.mergeDownLayer(); }},
    };
    for (const auto& merge : merges) {
        SCOPED_TRACE(merge.what);
        auto model = document(4000, 300, 3);
        auto manager = model->layerManager();
        auto undo = model->undoManager();
        manager->setDisplaySize(1000, 150);
        manager->setPanZoomParams(aeris::Point(0, 0), 0.25);
        manager->doSelectLayer(model->layerList()[2]);
        // A stroke first: the merge takes the memory it let go.
        {
            const auto& top = model->layerList()[2];
            top->lockBigBitmapData()->fillRect(aeris::Rectangle(0, 0, 1200, 150), 0x80402010);
            top->unlockBigBitmapData(true);
        }
        ASSERT_TRUE(merge.merge(*manager));
        manager->updateLayerPanZoom();
        const auto transform = [&](const char* kind) {
            auto group = undo->createGroup("Rotate");
            model->transformImage(kind, group);
            undo->addGroup(group);
        };
        // As an Apply takes a filter's or an adjustment's result.
        const auto apply = [&](const aeris::Rectangle& area, std::uint32_t colour) {
            auto result = std::make_shared<aeris::BitmapData>(int(area.width), int(area.height), true, colour);
            auto group = undo->createGroup("Apply");
            model->takeSimpleLayerBitmap(manager->currentLayer(), result, area, group);
            group->submit();
        };
        const auto select = [&](const aeris::Rectangle& area) {
            model->selection()->bitmapData()->fillRect(area, 0xFFFFFFFF);
            model->selection()->update();
        };
        const struct {
            const char* change;
            std::function<void()> make;
        } changes[] = {
            {"a brush stroke",
             [&] {
                 const auto layer = manager->currentLayer();
                 layer->lockBigBitmapData()->fillRect(aeris::Rectangle(100, 40, 900, 60), 0xFF2080C0);
                 layer->unlockBigBitmapData(true);
             }},
            {"an eraser stroke",
             [&] {
                 const auto layer = manager->currentLayer();
                 layer->lockBigBitmapData()->fillRect(aeris::Rectangle(300, 0, 200, 300), 0x00000000);
                 layer->unlockBigBitmapData(true);
             }},
            {"the stroke undone", [&] { undo->undoGroup(); }},
            {"a filter's Apply", [&] { apply(aeris::Rectangle(0, 0, model->width(), model->height()), 0xFF405060); }},
            {"an adjustment over a part", [&] { apply(aeris::Rectangle(200, 10, 700, 120), 0xC0603000); }},
            {"the Apply undone", [&] { undo->undoGroup(); }},
            {"the Apply redone", [&] { undo->redoGroup(); }},
            {"a selection cleared",
             [&] {
                 select(aeris::Rectangle(0, 0, 1800, 200));
                 model->clearCommand();
             }},
            {"the clear undone", [&] { undo->undoGroup(); }},
            {"a flip", [&] { transform("FlipHorizontal"); }},
            {"a quarter turn", [&] { transform("Rotate90CW"); }},
            {"the turn undone", [&] { undo->undoGroup(); }},
            {"a crop",
             [&] {
                 auto group = undo->createGroup("Apply Crop");
                 ASSERT_TRUE(model->crop(aeris::Rectangle(50, 20, 3850, 250), false, group));
                 undo->addGroup(group);
             }},
            {"an image size",
             [&] {
                 auto group = undo->createGroup("Image Size");
                 ASSERT_TRUE(model->crop(aeris::Rectangle(0, 0, 3901, 243), true, group));
                 undo->addGroup(group);
             }},
            {"the image size undone", [&] { undo->undoGroup(); }},
            {"the crop undone", [&] { undo->undoGroup(); }},
        };
        const auto view = [&](double x, double zoom) {
            manager->setPanZoomParams(aeris::Point(x, 0), zoom);
            manager->updateLayerPanZoom();
        };
        // Each layer as a display made afresh shows it.
        const auto showsItsPixels = [&] {
            for (const auto& layer : model->layerList()) {
                ASSERT_TRUE(layer->bitmapData());
                const auto shown = bytesOf(layer->bitmapData());
                layer->disposeDisBitmapData();
                layer->updatePanZoom();
                ASSERT_TRUE(layer->bitmapData());
                EXPECT_TRUE(shown == bytesOf(layer->bitmapData())) << layer->name();
            }
        };
        for (const auto& c : changes) {
            SCOPED_TRACE(c.change);
            view(0, 0.25);
            c.make();
            ASSERT_TRUE(model->isBigMode());
            // The next pan and zoom update, where the view still is, then away and back.
            view(0, 0.25);
            showsItsPixels();
            view(-37, 0.5);
            view(0, 0.25);
            showsItsPixels();
        }
    }
}

// A flatten into kept memory draws what fresh memory would: the old pixels of the bitmap an
// unlock let go show nowhere, whatever the layers leave clear.
TEST_F(BigModeTest, AFlattenIntoKeptMemoryShowsNothingOfItsOldPixels) {
    const struct {
        const char* what;
        int width, height;
        std::function<void(QKModel&)> before;  // after the stroke that keeps a spare
    } cases[] = {
        {"every layer hidden", 2103, 157,
         [](QKModel& m) {
             for (const auto& layer : m.layerList()) layer->setVisible(false);
         }},
        {"the top layer clear over a hidden one", 2100, 150,
         [](QKModel& m) {
             m.layerList()[0]->setVisible(false);
             auto top = m.layerList()[2];
             top->lockBigBitmapData()->fillRect(aeris::Rectangle(0, 0, 2100, 150), 0x00000000);
             top->unlockBigBitmapData(true);
             m.layerList()[1]->setAlpha(0.3);
         }},
        {"a spare of another size kept", 2100, 150,
         [this](QKModel&) {
             auto other = document(2200, 151, 1);
             auto layer = other->layerList()[0];
             layer->lockBigBitmapData();
             layer->unlockBigBitmapData(true);
             other->layerManager()->setLingerLayer(false);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto model = document(c.width, c.height, 3);
        auto manager = model->layerManager();
        ASSERT_TRUE(model->isBigMode());
        const auto stroke = [&] {
            manager->doSelectLayer(model->layerList()[1]);
            const auto layer = model->layerList()[1];
            layer->lockBigBitmapData()->fillRect(aeris::Rectangle(0, 0, 700, 90), 0xFF3366CC);
            layer->unlockBigBitmapData(true);
            // The lingering pixels go back to their file: their memory is kept.
            manager->setLingerLayer(false);
            manager->setLingerLayer(true);
        };
        stroke();
        c.before(*model);
        const auto expected = test::layersDrawnInTurn(*model);
        manager->setLingerLayer(false);
        manager->setLingerLayer(true);
        auto merged = model->createMergedBitmapData();
        ASSERT_TRUE(merged);
        EXPECT_EQ(words(*merged), words(*expected)) << "the merged picture";
        merged->dispose();
        // Twice in a row: the second takes the memory the first let go.
        for (int flatten = 1; flatten <= 2; ++flatten) {
            stroke();
            ASSERT_TRUE(manager->flattenImage());
            auto p = manager->currentLayer()->lockBigBitmapData();
            EXPECT_EQ(words(*p), words(*expected)) << "flatten " << flatten;
            manager->currentLayer()->unlockBigBitmapData(false);
            model->undoManager()->undoGroup();
        }
    }
}
