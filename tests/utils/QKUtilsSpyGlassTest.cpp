#include <gtest/gtest.h>

#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/XML.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Sprite.h"
#include "neb/resource/NEBResource.h"
#include "neb/view/NEBView.h"
#include "support/ErrorId.h"
#include "support/TempDir.h"
#include "utils/QKRuntime.h"
#include "utils/QKUtils.h"

using utils::QKUtils;

namespace {

// A 100 x 80 view: red left half, blue right half; the interface zoom is 2.
class SpyGlassTest : public ::testing::Test {
protected:
    void SetUp() override {
        aeris::ArtworkLibrary::setInstance(
            std::make_shared<aeris::ArtworkLibrary>(lumora::test::sourceDir() / "resource" / "artwork"));
        utils::QKRuntime::hooks().zoomFactor = [] { return 2.0; };
        view = neb::NEBObject::create<neb::NEBView>();
        view->sizeTo(100, 80);
        auto& g = view->get_displayObject()->graphics();
        g.beginFill(0xFF0000);
        g.drawRect(0, 0, 50, 80);
        g.beginFill(0x0000FF);
        g.drawRect(50, 0, 50, 80);
        g.endFill();
    }
    void TearDown() override { aeris::ArtworkLibrary::setInstance(nullptr); }

    void loadArtwork() {
        neb::NEBResource::loadResource(aeris::XML::parse(
            R"(<resource><imageResource id="colorPickerSpyGlass" className="colorPickerSpyGlass"/></resource>)"));
    }

    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope state;
    std::shared_ptr<neb::NEBView> view;
};

}  // namespace

TEST_F(SpyGlassTest, ColoursComeFromTheSnapshotAndTheLoupeMagnifiesThePickedPixel) {
    loadArtwork();
    auto glass = QKUtils::setupSpyGlass(view);
    ASSERT_TRUE(glass);
    EXPECT_EQ(glass->mainSprite->parent(), view->get_displayObject());
    EXPECT_EQ(QKUtils::getSpyGlassColor(*glass, {10, 10}), 0xFF0000u);
    EXPECT_EQ(QKUtils::getSpyGlassColor(*glass, {60.7, 10}), 0x0000FFu);

    // The live view changing later does not change what is picked.
    view->get_displayObject()->graphics().clear();
    EXPECT_EQ(QKUtils::getSpyGlassColor(*glass, {60, 10}), 0x0000FFu);

    QKUtils::moveSpyGlass(*glass, {200, 400});
    EXPECT_EQ(glass->mainSprite->x(), 55);
    EXPECT_EQ(glass->mainSprite->y(), 45);

    // Picking at (50, 40): the picked pixel is six times larger near the middle, its left
    // neighbour on its left, and outside the view there is black.
    QKUtils::moveSpyGlass(*glass, {50, 40});
    EXPECT_EQ(glass->map->getPixel32(34, 34), 0xFF0000FFu);
    EXPECT_EQ(glass->map->getPixel32(28, 34), 0xFFFF0000u);
    QKUtils::moveSpyGlass(*glass, {0, 0});
    EXPECT_EQ(glass->map->getPixel32(10, 10), 0xFF000000u);

    QKUtils::removeSpyGlass(*glass);
    EXPECT_FALSE(glass->mainSprite->parent());
    EXPECT_FALSE(glass->map);
    EXPECT_FALSE(glass->pickMap);
}

TEST_F(SpyGlassTest, WithoutItsArtworkTheLoupeIsNotShown) {
    const int children = view->get_displayObject()->numChildren();
    EXPECT_THROWS_ERROR_ID(QKUtils::setupSpyGlass(view), aeris::TypeError, aeris::errorIds::NULL_REFERENCE);
    EXPECT_EQ(view->get_displayObject()->numChildren(), children);
}

// At zoom 1 the loupe's origin lies 45 left of and 155 above the picked point; its picture
// sits at the origin of the artwork's layer, the picked pixel from 32 to 38.
TEST_F(SpyGlassTest, TheLoupeHangsAboveThePointWithThePickedPixelInItsMiddle) {
    utils::QKRuntime::hooks().zoomFactor = [] { return 1.0; };
    loadArtwork();
    auto glass = QKUtils::setupSpyGlass(view);
    ASSERT_TRUE(glass);
    QKUtils::moveSpyGlass(*glass, {100, 300});
    EXPECT_EQ(glass->mainSprite->x(), 55);
    EXPECT_EQ(glass->mainSprite->y(), 145);

    auto clip = std::dynamic_pointer_cast<aeris::MovieClip>(glass->mainSprite->getChildAt(0));
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->artworkId(), "colorPickerSpyGlass");
    auto layer = std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(clip->getChildByName("layer"));
    // The picture and the round mask that keeps it inside the ring.
    ASSERT_TRUE(layer && layer->numChildren() == 2);
    auto picture = std::dynamic_pointer_cast<aeris::Bitmap>(layer->getChildAt(0));
    ASSERT_TRUE(picture);
    ASSERT_TRUE(layer->mask());
    const auto round = layer->mask()->getBounds(layer);
    EXPECT_NEAR(round.x + round.width / 2, 35, 0.5);
    EXPECT_NEAR(round.width, 74, 1) << "the ring's inside, a radius of 37";
    EXPECT_EQ(picture->x(), 0);
    EXPECT_EQ(picture->y(), 0);

    // The last red column: red up to 37, its blue neighbour from 38.
    QKUtils::moveSpyGlass(*glass, {49, 40});
    for (int x : {26, 32, 37}) EXPECT_EQ(glass->map->getPixel32(x, 35), 0xFFFF0000u) << x;
    for (int x : {38, 43}) EXPECT_EQ(glass->map->getPixel32(x, 35), 0xFF0000FFu) << x;
    QKUtils::removeSpyGlass(*glass);
}

namespace utils::test {
namespace {

// The loupe 45 left of and 155 above the finger, held inside the window (here 640 x 480)
// by its 90 x 90 ring near the window's sides and top.
TEST(SpyGlassPlaceTest, TheLoupeStaysWholeInTheWindow) {
    const aeris::Rectangle window(0, 0, 640, 480);
    const struct {
        aeris::Point finger, at;
    } cases[] = {
        {{300, 300}, {255, 145}}, {{300, 100}, {255, 0}}, {{20, 300}, {0, 145}},
        {{630, 200}, {550, 45}},  {{10, 10}, {0, 0}},
    };
    for (const auto& c : cases) {
        const aeris::Point at = QKUtils::spyGlassPlace(c.finger, window);
        EXPECT_EQ(at.x, c.at.x) << c.finger.x << ", " << c.finger.y;
        EXPECT_EQ(at.y, c.at.y) << c.finger.x << ", " << c.finger.y;
    }
}

}  // namespace
}  // namespace utils::test
