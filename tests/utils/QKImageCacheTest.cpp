/*
 * Checks who owns what in the two caches. Image caches are kept in one shared list from acquire to
 * release, and a released cache releases its images and takes their sprites off the display. A
 * texture cache counts its own users and holds one reference on a texture for each key. Release
 * counters, sprite parents and texture reference counts show the effects.
 */
#include <gtest/gtest.h>

#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Sprite.h"
#include "neb/gpustage/NEBTexture.h"
#include "utils/QKImageCache.h"

using utils::QKImageCache;
using utils::QKTextureCache;

namespace {

// A thumbnail: its sprite and whether its picture was released.
class Thumbnail : public utils::QKCacheImage {
public:
    std::shared_ptr<aeris::DisplayObject> displayObject() const override { return sprite; }
    // Counting, rather than setting a flag, lets a test tell one release from two.
    void releaseImage() override { ++releases; }
    std::shared_ptr<aeris::Sprite> sprite = std::make_shared<aeris::Sprite>();
    int releases = 0;
};

struct CacheFixture : ::testing::Test {
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope state;
    std::shared_ptr<aeris::Sprite> cell = std::make_shared<aeris::Sprite>();

    // The sprite gets a parent so that a test can see whether the cache took it off the display.
    std::shared_ptr<Thumbnail> shown() {
        auto image = std::make_shared<Thumbnail>();
        cell->addChild(image->sprite);
        return image;
    }
};

std::shared_ptr<neb::NEBTexture> texture() {
    return neb::NEBTexture::createTextureFromBitmapData(std::make_shared<aeris::BitmapData>(4, 4, true, 0));
}

}  // namespace

TEST_F(CacheFixture, CachesAreListedFromAcquireToTheirOneRelease) {
    auto first = QKImageCache::acquire();
    loop->advance(25);
    auto second = QKImageCache::acquire();
    ASSERT_EQ(QKImageCache::activeCaches().size(), 2u);
    EXPECT_NE(first, second);
    // The list keeps the order of acquiring, and the date is the loop's virtual time, here exactly
    // 25.
    EXPECT_EQ(QKImageCache::activeCaches()[1]->creationDate, 25);
    EXPECT_EQ(second->cacheEntry()->cache, second);
    auto a = shown(), b = shown();
    first->put("a", a);
    second->put("b", b);

    QKImageCache::release(first);
    EXPECT_EQ(a->releases, 1);
    EXPECT_FALSE(a->sprite->parent());
    EXPECT_EQ(b->releases, 0);
    EXPECT_EQ(b->sprite->parent(), cell);
    EXPECT_EQ(second->get("b"), b);
    // A second release of the same cache and a release of null both change nothing.
    QKImageCache::release(first);
    QKImageCache::release(nullptr);
    EXPECT_EQ(a->releases, 1);
    EXPECT_EQ(QKImageCache::activeCaches().size(), 1u);
    QKImageCache::release(second);
    EXPECT_TRUE(QKImageCache::activeCaches().empty());
}

TEST_F(CacheFixture, PutRemoveAndDispose) {
    auto cache = QKImageCache::acquire();
    auto old = shown(), fresh = shown(), kept = shown();
    cache->put("k", old);
    cache->put("k", fresh);
    EXPECT_EQ(cache->get("k"), fresh);
    // Replacing a key only drops the old image from the cache: it is neither released nor taken
    // off the display.
    EXPECT_EQ(old->releases, 0);
    EXPECT_EQ(old->sprite->parent(), cell);
    EXPECT_EQ(cache->get("missing"), nullptr);

    cache->put("kept", kept);
    // With false the image leaves the cache but keeps its picture and its parent.
    cache->remove("kept", false);
    EXPECT_EQ(cache->get("kept"), nullptr);
    EXPECT_EQ(kept->releases, 0);
    EXPECT_EQ(kept->sprite->parent(), cell);
    cache->remove("missing");

    cache->dispose();
    EXPECT_EQ(fresh->releases, 1);
    EXPECT_TRUE(cache->images().empty());
    // A disposed cache can be filled again, and releasing it then releases the new image.
    cache->put("again", kept);
    EXPECT_EQ(cache->get("again"), kept);
    QKImageCache::release(cache);
    EXPECT_EQ(kept->releases, 1);
}

TEST_F(CacheFixture, TextureCacheIsSharedByCount) {
    auto cache = std::make_unique<QKTextureCache>();
    auto t = texture(), u = texture();
    t->retain();  // a sprite shows it too
    cache->retain().retain();
    cache->addTexture("t", t);
    cache->addTexture("t", t);
    // One reference is the sprite's and one the cache's; adding the same texture under the same
    // key again does not count twice.
    EXPECT_EQ(t->get_refCount(), 2);
    cache->addTexture("u", u);
    cache->addTexture("none", nullptr);
    EXPECT_EQ(cache->getTexture("none"), nullptr);
    cache->addTexture("u", t);  // replaces: the cache's reference on u goes
    EXPECT_EQ(u->get_refCount(), 0);
    EXPECT_FALSE(u->get_bitmapData());
    // The sprite, key "t" and key "u" hold one reference each.
    EXPECT_EQ(t->get_refCount(), 3);

    cache->release();
    EXPECT_EQ(cache->getTexture("t"), t);
    // Two retains need two releases: the first leaves the textures in place, the second empties
    // the cache and takes t from 3 to 1.
    cache->release();
    EXPECT_EQ(cache->getTexture("t"), nullptr);
    EXPECT_EQ(t->get_refCount(), 1);  // the sprite's own reference stays
    EXPECT_TRUE(t->get_bitmapData());
    cache->release();
    EXPECT_EQ(cache->refCount(), -1);
}
