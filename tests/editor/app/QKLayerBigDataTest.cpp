/*
 * Checks how a layer's pixels travel between a working bitmap in memory and the layer's store. A
 * QKLayerBigData starts out locked on the bitmap it is given; the last unlock writes the colour
 * bounds and disposes the bitmap, and the next lock builds one from the store. The tests therefore
 * copy the expected words before unlocking and compare them after locking again. Around that cycle
 * they put reused memory, rows read ahead, a failed write, and resampling from either place, which
 * must give the same pixels.
 */
#include <gtest/gtest.h>

#include <memory>

#include "BigDataFixture.h"
#include "editor/app/QKLayerBigData.h"

using namespace editor::app;
using namespace editor::app::test;
using aeris::BitmapData;
using aeris::Point;
using aeris::Rectangle;

namespace {

// A 100 × 100 layer whose only visible pixels lie in (10, 20, 30, 40).
std::shared_ptr<BitmapData> layerPixels() {
    auto b = std::make_shared<BitmapData>(100, 100, true, 0);
    // Each pixel's colour encodes its place, so a shifted row or column shows up: (10, 20) gives
    // 0xFF000A14. The largest sum, 39 * 256 + 59, stays far below the alpha byte.
    for (int y = 20; y < 60; ++y)
        for (int x = 10; x < 40; ++x) b->setPixel32(x, y, 0xFF000000u | std::uint32_t(x * 256 + y));
    return b;
}

}  // namespace

TEST_F(BigDataTest, LastUnlockWritesTheColourBoundsAndLockReadsThemBack) {
    auto pixels = layerPixels();
    const auto original = words(*pixels);
    QKLayerBigData layer(pixels);
    EXPECT_EQ(layer.lockCount(), 1);
    EXPECT_TRUE(layer.unlock());
    EXPECT_EQ(layer.lockCount(), 0);
    EXPECT_TRUE(pixels->disposed());
    EXPECT_EQ(layer.swapRect(), Rectangle(10, 20, 30, 40));
    auto locked = layer.lock();
    EXPECT_EQ(words(*locked), original);

    // The count is now 2, and both holders share one bitmap, so the first unlock returns false and
    // must leave it usable for the other.
    EXPECT_EQ(layer.lock(), locked);  // twice locked, once unlocked: stays
    EXPECT_FALSE(layer.unlock());
    EXPECT_FALSE(locked->disposed());
    EXPECT_TRUE(layer.unlock());  // clean: nothing written
    EXPECT_TRUE(locked->disposed());

    auto again = layer.lock();
    // The fill goes straight to the bitmap; dirty() reports it to the layer ahead of the last
    // unlock, where the write-back happens.
    again->fillRect(again->rect(), 0);
    layer.dirty();
    EXPECT_TRUE(layer.unlock());
    // A stored layer without visible pixels has an empty rectangle, unlike one never stored, which
    // has no rectangle at all.
    EXPECT_TRUE(layer.swapRect()->isEmpty());
    EXPECT_EQ(words(*layer.lock()), std::vector<std::uint32_t>(100 * 100, 0));
}

// Another layer, unlocked: its memory, full of its own pixels, is left for the next lock.
static std::unique_ptr<QKLayerBigData> staleSpare() {
    auto other = std::make_shared<BitmapData>(100, 100, true, 0);
    // None of the cases contains this colour, so any leftover pixel shows as a mismatch.
    other->fillRect(other->rect(), 0x80FF00FF);
    auto stale = std::make_unique<QKLayerBigData>(other);
    EXPECT_TRUE(stale->unlock());
    return stale;
}

// A lock may get the memory another layer's unlock left: none of that layer's pixels show.
TEST_F(BigDataTest, ALockShowsOnlyItsOwnPixelsInReusedMemory) {
    auto whole = std::make_shared<BitmapData>(100, 100, true, 0);
    whole->fillRect(whole->rect(), 0xFF102030);
    // "part" fills only 1200 of the 10000 pixels from the store, so the other 8800 must be
    // cleared; "whole" overwrites everything; "clear" has nothing to read, so all of it must be
    // cleared.
    struct Case {
        const char* name;
        std::shared_ptr<BitmapData> pixels;
    } cases[] = {{"part", layerPixels()}, {"whole", whole}, {"clear", std::make_shared<BitmapData>(100, 100, true, 0)}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto expected = words(*c.pixels);
        QKLayerBigData layer(c.pixels);
        ASSERT_TRUE(layer.unlock());
        // Made after the layer's own unlock, so that the memory left last is the other layer's.
        const auto stale = staleSpare();
        EXPECT_EQ(words(*layer.lock()), expected);
        EXPECT_TRUE(layer.unlock());
        EXPECT_EQ(words(*layer.lock()), expected);  // its own memory back
        EXPECT_TRUE(layer.unlock());
    }
}

// A lock after rows read ahead (none, some, all of them, over another layer's spare memory)
// shows the store as a lock without them would; a change to the store in between drops them.
TEST_F(BigDataTest, RowsReadAheadGoToTheNextLockAndAStoreChangeDropsThem) {
    auto whole = std::make_shared<BitmapData>(100, 100, true, 0);
    whole->fillRect(whole->rect(), 0xFF102030);
    // Unlocking disposes the bitmap a case brings, which is why the two "whole" cases each get a
    // clone.
    struct Case {
        const char* name;
        std::shared_ptr<BitmapData> pixels;
        std::uint32_t rows;
    } cases[] = {{"part, none", layerPixels(), 0},    {"part, some", layerPixels(), 33},
                 {"part, all", layerPixels(), 100},   {"whole, some", whole->clone(), 7},
                 {"whole, all", whole->clone(), 500}, {"clear", std::make_shared<BitmapData>(100, 100, true, 0), 50}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto expected = words(*c.pixels);
        QKLayerBigData layer(c.pixels);
        ASSERT_TRUE(layer.unlock());
        const auto stale = staleSpare();
        const bool clear = !layer.swapRect() || layer.swapRect()->isEmpty();
        // Two calls check that reading resumes where it stopped: 33 rows go as 16 and 17. A
        // request for 500 ends at the layer's 100 rows.
        layer.readAhead(c.rows / 2);
        EXPECT_EQ(layer.readAhead(c.rows - c.rows / 2), clear || c.rows >= 100);
        EXPECT_EQ(layer.rowsReadAhead(), clear ? 0u : std::min(c.rows, 100u));
        EXPECT_EQ(words(*layer.lock()), expected);
        EXPECT_EQ(layer.rowsReadAhead(), 0u);
        EXPECT_EQ(layer.readAhead(10), true);  // locked: nothing to read
        EXPECT_EQ(layer.rowsReadAhead(), 0u);
        EXPECT_TRUE(layer.unlock());
        EXPECT_EQ(words(*layer.lock()), expected);
        EXPECT_TRUE(layer.unlock());
    }

    QKLayerBigData layer(layerPixels());
    ASSERT_TRUE(layer.unlock());
    // Rows count over the layer's full height, not its 40 inked rows, so 60 of 100 is still
    // unfinished.
    EXPECT_FALSE(layer.readAhead(60));
    ASSERT_EQ(layer.rowsReadAhead(), 60u);
    auto piece = std::make_shared<BitmapData>(5, 5, true, 0);
    piece->fillRect(piece->rect(), 0xFFABCDEF);
    // The piece covers rows 22 to 26, inside both the ink and the rows already read. Had those
    // rows been kept, the lock would show the old pixels there.
    ASSERT_TRUE(layer.storePiece(piece, Point(12, 22)));
    EXPECT_EQ(layer.rowsReadAhead(), 0u);
    auto expected = layerPixels();
    expected->fillRect(Rectangle(12, 22, 5, 5), 0xFFABCDEF);
    EXPECT_EQ(words(*layer.lock()), words(*expected));
    EXPECT_TRUE(layer.unlock());
}

TEST_F(BigDataTest, ExchangingTheWorkingBitmapHandsItOver) {
    auto pixels = layerPixels();
    QKLayerBigData layer(pixels);
    // The caller gets the bitmap back undisposed and the layer keeps none, so the unlock that
    // follows has nothing to write and returns false.
    auto old = layer.exchangeBitmapData(nullptr);
    EXPECT_EQ(old, pixels);
    EXPECT_FALSE(pixels->disposed());
    EXPECT_FALSE(layer.unlock());
}

TEST_F(BigDataTest, AFailedWriteBackKeepsTheWorkingBitmap) {
    auto pixels = layerPixels();
    const auto original = words(*pixels);
    QKLayerBigData layer(pixels);
    {
        // The faulty facade lasts for this one unlock only; the retry below runs with the
        // fixture's own again.
        extension::QKExtensionWrapper::InstanceScope faulty(FaultyFacade<extension::QKDeviceExtensionWrapper>::make(1));
        EXPECT_FALSE(layer.unlock());
    }
    EXPECT_FALSE(pixels->disposed());
    EXPECT_FALSE(layer.swapRect());
    // The bitmap is still the only copy of the pixels, so the lock must return that same one. The
    // failed unlock did give up its lock: one lock and one unlock are enough to reach the last
    // release.
    EXPECT_EQ(layer.lock(), pixels);
    EXPECT_TRUE(layer.unlock());
    EXPECT_EQ(words(*layer.lock()), original);
}

TEST_F(BigDataTest, ResampledCopiesReadOnlyTheSwapRectangle) {
    auto pixels = std::make_shared<BitmapData>(400, 300, true, 0);
    pixels->fillRect(Rectangle(100, 50, 20, 10), 0xFF336699);
    QKLayerBigData layer(pixels);
    auto fromBitmap = std::make_shared<BitmapData>(80, 60, true, 0);
    // Still locked here, so this copy comes from memory; the same call after the unlock comes from
    // the file.
    ASSERT_TRUE(layer.getPixelsResampled(fromBitmap, Rectangle(0, 0, 400, 300), Rectangle(0, 0, 80, 60)));
    ASSERT_TRUE(layer.unlock());
    ASSERT_EQ(layer.swapRect(), Rectangle(100, 50, 20, 10));
    // sx = 0.2: srcR = (100, 50, 20, 10) lands at dstR = (20, 10, 4, 2).
    auto fromFile = std::make_shared<BitmapData>(80, 60, true, 0);
    ASSERT_TRUE(layer.getPixelsResampled(fromFile, Rectangle(0, 0, 400, 300), Rectangle(0, 0, 80, 60)));
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80; ++x) {
            const bool inside = x >= 20 && x < 24 && y >= 10 && y < 12;
            ASSERT_EQ(fromFile->getPixel32(x, y), inside ? 0xFF336699u : 0u) << x << "," << y;
        }
    EXPECT_EQ(fromBitmap->getPixel32(21, 11), 0xFF336699u);
    auto nothing = std::make_shared<BitmapData>(10, 10, true, 0);
    // The source misses the ink entirely, which counts as success with nothing to draw. After
    // dispose() the same kind of request fails.
    EXPECT_TRUE(layer.getPixelsResampled(nothing, Rectangle(300, 200, 50, 50), Rectangle(0, 0, 10, 10)));
    layer.dispose();
    EXPECT_FALSE(layer.getPixelsResampled(nothing, Rectangle(0, 0, 50, 50), Rectangle(0, 0, 10, 10)));
}

// A commit's band redoes only the display rows its rows land on: they must come out as a
// whole resample of the changed layer makes them, from a file and from memory alike, at
// odd places and scales where a part resampled alone would sample rows a pixel aside.
TEST_F(BigDataTest, RowsResampledEqualAWholeResampleOfTheChangedLayer) {
    struct Case {
        const char* name;
        Rectangle ink, source, target, band;
    };
    // Bands are in layer coordinates. In the first case, rows 37 to 50 at 61 / 200 land on 11.285
    // to 15.25, so display rows 11 to 15 are touched, the outer ones only in part.
    const Case cases[] = {
        {"whole layer, odd scale", Rectangle(0, 0, 300, 200), Rectangle(0, 0, 300, 200), Rectangle(0, 0, 97, 61),
         Rectangle(0, 37, 300, 13)},
        {"view inside the layer at fractions", Rectangle(0, 0, 300, 200), Rectangle(13.5, 7.25, 211, 150),
         Rectangle(3, 5, 64, 47), Rectangle(20, 100, 50, 3)},
        {"ink part, one row band", Rectangle(41, 29, 173, 111), Rectangle(0, 0, 300, 200), Rectangle(2, 1, 100, 66),
         Rectangle(60, 77, 90, 1)},
        {"band past the view's bottom", Rectangle(0, 0, 300, 200), Rectangle(0, 10, 290, 170), Rectangle(0, 0, 71, 53),
         Rectangle(0, 150, 300, 50)},
        {"same size rows", Rectangle(0, 0, 300, 200), Rectangle(0, 0, 300, 60), Rectangle(1, 2, 100, 60),
         Rectangle(0, 11, 300, 7)},
    };
    // The fixed seed makes a failure repeatable, and noise makes neighbouring rows differ, so
    // sampling one row aside is noticed.
    std::mt19937 random(7);
    for (const Case& c : cases) {
        for (const bool fromFile : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (fromFile ? ", from the file" : ", in memory"));
            auto pixels = std::make_shared<BitmapData>(300, 200, true, 0);
            for (int y = int(c.ink.y); y < int(c.ink.bottom()); ++y)
                for (int x = int(c.ink.x); x < int(c.ink.right()); ++x)
                    pixels->setPixel32(x, y, 0xFF000000u | (random() & 0xFFFFFFu));
            QKLayerBigData layer(pixels);
            if (fromFile) ASSERT_TRUE(layer.unlock());
            auto shown = std::make_shared<BitmapData>(110, 70, true, 0);
            ASSERT_TRUE(layer.getPixelsResampled(shown, c.source, c.target));
            const auto before = layer.resampledRects(c.source, c.target);
            ASSERT_TRUE(before);

            auto changed = fromFile ? layer.lock() : pixels;
            // Painting stays inside the ink and is opaque, so the colour bounds can't move.
            const Rectangle painted = c.band.intersection(c.ink);
            for (int y = int(painted.y); y < int(painted.bottom()); ++y)
                for (int x = int(painted.x); x < int(painted.right()); ++x)
                    changed->setPixel32(x, y, 0xFF000000u | (random() & 0xFFFFFFu));
            if (fromFile) ASSERT_TRUE(layer.unlock());
            // The rectangles taken before the change must still hold, as the partial resample
            // below is given the old ones.
            ASSERT_EQ(layer.resampledRects(c.source, c.target), before);

            auto whole = std::make_shared<BitmapData>(110, 70, true, 0);
            ASSERT_TRUE(layer.getPixelsResampled(whole, c.source, c.target));
            // Redraws over the earlier picture in shown. A display row that depends on the band
            // but is left out would keep old pixels and differ from the whole resample.
            ASSERT_TRUE(layer.getRowsResampled(shown, *before, c.band.y, c.band.bottom()));
            EXPECT_EQ(words(*shown), words(*whole));
        }
    }
}
