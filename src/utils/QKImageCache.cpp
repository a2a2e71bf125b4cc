/*
 * Stores images and textures by key under two kinds of ownership: image caches live through a
 * shared list until released, while a texture cache counts its holders. Both dispose methods move
 * the contents out of the map before releasing them, so code that reaches back into the cache
 * meanwhile finds it empty.
 */
#include "utils/QKImageCache.h"

#include "aeris/core/ClassState.h"
#include "aeris/core/TimeFunctions.h"
#include "aeris/display/DisplayObject.h"
#include "aeris/display/DisplayObjectContainer.h"
#include "neb/gpustage/NEBTexture.h"

namespace utils {

namespace {
const aeris::ClassState::Entry kQKImageCacheState(&QKImageCache::resetForTesting);
}

QKCacheEntry::QKCacheEntry(const std::shared_ptr<QKImageCache>& listed)
    : creationDate(aeris::getTimer()), cache(listed) {}

std::shared_ptr<QKImageCache> QKImageCache::acquire() {
    auto cache = std::make_shared<QKImageCache>();
    // The entry owns the cache and the cache points back weakly, so they form no cycle and leaving
    // the list can free both.
    auto entry = std::make_shared<QKCacheEntry>(cache);
    cache->set_cacheEntry(entry);
    cActiveCaches.push_back(entry);
    return cache;
}

void QKImageCache::release(const std::shared_ptr<QKImageCache>& cache) {
    if (!cache) return;
    // This strong copy keeps the entry alive past the erase. For a cache already released the weak
    // link gives null, and the method returns before disposing again.
    const auto entry = cache->cacheEntry();
    const auto it = std::find(cActiveCaches.begin(), cActiveCaches.end(), entry);
    if (!entry || it == cActiveCaches.end()) return;
    cActiveCaches.erase(it);
    cache->dispose();
}

void QKImageCache::releaseImage(const std::shared_ptr<QKCacheImage>& image) {
    if (!image) return;
    if (const auto sprite = image->displayObject())
        if (const auto parent = sprite->parent()) parent->removeChild(sprite);
    image->releaseImage();
}

void QKImageCache::put(const std::string& key, const std::shared_ptr<QKCacheImage>& image) {
    iImages[key] = QKCachedImage{key, image};
}

std::shared_ptr<QKCacheImage> QKImageCache::get(const std::string& key) const {
    const auto it = iImages.find(key);
    return it == iImages.end() ? nullptr : it->second.image;
}

void QKImageCache::remove(const std::string& key, bool releaseIt) {
    const auto it = iImages.find(key);
    if (it == iImages.end()) return;
    // Taken out first because the erase destroys the record; the key is already gone when the
    // image is released.
    const auto image = std::move(it->second.image);
    iImages.erase(it);
    if (releaseIt) releaseImage(image);
}

void QKImageCache::dispose() {
    auto held = std::move(iImages);
    // A moved-from map has no guaranteed contents, so it is cleared explicitly.
    iImages.clear();
    for (auto& [key, record] : held) releaseImage(record.image);
}

QKTextureCache& QKTextureCache::retain() {
    ++iRefCount;
    return *this;
}

void QKTextureCache::release() {
    // Compares the count before the decrement: 2 becomes 1 and keeps the textures, 1 becomes 0 and
    // drops them.
    if (iRefCount-- == 1) dispose();
}

void QKTextureCache::addTexture(const std::string& key, const std::shared_ptr<neb::NEBTexture>& texture) {
    if (!texture) return;
    // With the same texture at count 1, this order goes 1, 2, 1; releasing first would touch 0.
    texture->retain();
    auto& slot = iCache[key];
    const auto old = std::exchange(slot, texture);
    if (old) old->release();
}

std::shared_ptr<neb::NEBTexture> QKTextureCache::getTexture(const std::string& key) const {
    const auto it = iCache.find(key);
    return it == iCache.end() ? nullptr : it->second;
}

void QKTextureCache::dispose() {
    auto held = std::move(iCache);
    iCache.clear();
    // No null check is needed, since addTexture refuses null and fills the slot it creates.
    for (auto& [key, texture] : held) texture->release();
}

}  // namespace utils
