// The pictures of the cells' sync states at the zoom factors the screen may have: the busy
// folder's strip fills its whole texture, the badges come out at their artwork's size.

#include <gtest/gtest.h>

#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/display/BitmapData.h"
#include "gallery/QKGalleryBadges.h"
#include "support/VirtualScreen.h"

namespace app::test {
namespace {

class GalleryBadgesTest : public ::testing::Test {
protected:
    GalleryBadgesTest() {
        aeris::ArtworkLibrary::setInstance(
            std::make_shared<aeris::ArtworkLibrary>(lumora::test::sourceDir() / "resource" / "artwork"));
    }
    ~GalleryBadgesTest() override { aeris::ArtworkLibrary::setInstance(nullptr); }
};

TEST_F(GalleryBadgesTest, TheFolderStripFillsItsTextureAtEveryZoom) {
    const auto once = gallery::QKGalleryBadges::folderProgressStrip(1);
    const struct {
        double zoom;
        int width, height, scale;
    } cases[] = {{1, 256, 12, 1}, {1.5, 256, 12, 1}, {2, 512, 24, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zoom);
        const auto strip = gallery::QKGalleryBadges::folderProgressStrip(c.zoom);
        ASSERT_EQ(strip->width(), c.width);
        ASSERT_EQ(strip->height(), c.height);
        int blank = 0, unlike = 0;
        for (int y = 0; y < strip->height(); ++y)
            for (int x = 0; x < strip->width(); ++x) {
                blank += (strip->getPixel32(x, y) >> 24) != 0xFF;
                unlike += strip->getPixel32(x, y) != once->getPixel32(x / c.scale, y / c.scale);
            }
        EXPECT_EQ(blank, 0) << "every row and column is drawn";
        EXPECT_EQ(unlike, 0) << "the strip at its own size, enlarged";
    }
    // The artwork's stripes, not plain white.
    EXPECT_NE(once->getPixel32(4, 6), 0xFFFFFFFFu);
}

TEST_F(GalleryBadgesTest, BadgesComeOutAtTheirArtworksSize) {
    for (const char* state : {gallery::QKGalleryBadges::STATE_SYNCED, gallery::QKGalleryBadges::STATE_ERROR,
                              gallery::QKGalleryBadges::STATE_PROGRESS}) {
        SCOPED_TRACE(state);
        const auto one = gallery::QKGalleryBadges::badge(state, 1);
        const auto two = gallery::QKGalleryBadges::badge(state, 2);
        ASSERT_TRUE(one && two);
        EXPECT_EQ(two->width(), 2 * one->width());
        int drawn = 0;
        for (int y = 0; y < one->height(); ++y)
            for (int x = 0; x < one->width(); ++x) drawn += (one->getPixel32(x, y) >> 24) != 0;
        EXPECT_GT(drawn, 0);
    }
    EXPECT_EQ(gallery::QKGalleryBadges::badge("titleClip", 1), nullptr);
}

}  // namespace
}  // namespace app::test
