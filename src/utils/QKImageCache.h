#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "neb/core/NEBMessageHandler.h"

namespace aeris {
class DisplayObject;
}

namespace neb {
class NEBTexture;
}

namespace utils {

// What the image cache needs of a display-list image (the common touch controls' QKImage,
// which implements it once it is built): its sprite and the release of its picture
// (stops a load in progress, drops what was loaded).
class QKCacheImage {
public:
    virtual ~QKCacheImage() = default;
    virtual std::shared_ptr<aeris::DisplayObject> displayObject() const = 0;
    virtual void releaseImage() = 0;
};

class QKImageCache;

// A listed cache and when it was made (the runtime's millisecond clock).
struct QKCacheEntry {
    explicit QKCacheEntry(const std::shared_ptr<QKImageCache>& cache);
    std::int32_t creationDate;
    std::shared_ptr<QKImageCache> cache;
};

struct QKCachedImage {
    std::string key;
    std::shared_ptr<QKCacheImage> image;
};

// Thumbnails of one browser by key. A browser acquires one when it starts and releases
// it when it closes, which releases every image still in it. No reference count: a
// cache is listed from acquire to its one release. Main thread only.
class QKImageCache : public neb::NEBMessageHandler {
public:
    static std::shared_ptr<QKImageCache> acquire();
    // Unlists the cache and disposes it; null, or a cache already released, is left alone.
    static void release(const std::shared_ptr<QKImageCache>& cache);
    // Detaches the image's sprite from its parent, then releases the picture.
    static void releaseImage(const std::shared_ptr<QKCacheImage>& image);
    static const std::vector<std::shared_ptr<QKCacheEntry>>& activeCaches() { return cActiveCaches; }

    std::shared_ptr<QKCacheEntry> cacheEntry() const { return iCacheEntry.lock(); }
    void set_cacheEntry(const std::shared_ptr<QKCacheEntry>& entry) { iCacheEntry = entry; }
    const std::map<std::string, QKCachedImage>& images() const { return iImages; }

    // A key already used gets the new image; the old one is neither released nor detached.
    void put(const std::string& key, const std::shared_ptr<QKCacheImage>& image);
    std::shared_ptr<QKCacheImage> get(const std::string& key) const;
    // Forgets the key, releasing its image first when asked.
    void remove(const std::string& key, bool releaseIt = true);
    // Releases every image and empties the cache, which stays usable.
    void dispose();

    std::string className() const override { return "QKImageCache"; }
    static void resetForTesting() { cActiveCaches.clear(); }

private:
    std::map<std::string, QKCachedImage> iImages;
    std::weak_ptr<QKCacheEntry> iCacheEntry;

    static inline std::vector<std::shared_ptr<QKCacheEntry>> cActiveCaches;
};

// GPU textures by key, shared by its holders through a count: each holder retains it
// and releases it, and the release that brings the count from 1 to 0 disposes it. The
// cache holds one reference on every texture it stores. Main thread only.
class QKTextureCache {
public:
    QKTextureCache() = default;
    QKTextureCache(const QKTextureCache&) = delete;
    QKTextureCache& operator=(const QKTextureCache&) = delete;

    QKTextureCache& retain();
    void release();
    // Null does nothing; a texture already stored under the key is released after the new
    // one is retained (the same texture again keeps its count).
    void addTexture(const std::string& key, const std::shared_ptr<neb::NEBTexture>& texture);
    std::shared_ptr<neb::NEBTexture> getTexture(const std::string& key) const;
    void dispose();
    std::int32_t refCount() const { return iRefCount; }

private:
    std::map<std::string, std::shared_ptr<neb::NEBTexture>> iCache;
    std::int32_t iRefCount = 0;
};

}  // namespace utils
