#pragma once

// The photo-library object behind a "cameraroll" context: the access check, the browse
// requests answered one page each from the node tree it fills while listing, and the two
// read queues (thumbnails and full images) that read single photos newest request first.
//
// Threads: requests arrive on the script's thread; listings run on one listing thread,
// reads on one thread per queue. Answers go out through the callbacks, from those
// threads. A finished read waits in its queue until it is fetched once; a fetch before
// the read has ended answers null and leaves the read alone.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "extension/native/PhotoNodes.h"
#include "extension/native/PhotoReader.h"
#include "extension/native/PictureFolder.h"
#include "extension/native/SerialQueue.h"

namespace extension::native {

// One read's facts and pixels.
struct PhotoAsset {
    std::string id;
    int orientation = -1;
    std::uint32_t dstWidth = 0, dstHeight = 0;
    PhotoPixels pixels;  // empty for a read that failed
    bool finished = false;
};

class AssetGetter {
public:
    using Reader = std::function<std::optional<PhotoRead>(const std::filesystem::path&, const std::string& url,
                                                           int limit, PhotoFailure&)>;
    AssetGetter(std::shared_ptr<const PictureFolder> folder, Reader reader, int limit,
                std::function<void(const std::string&)> report);
    ~AssetGetter();

    // `limit` above 0 reads at most that longer side (never beyond the getter's own).
    void requestAsset(const std::string& url, int limit = 0);
    // Drops the pending requests without a word; the read in progress still reports.
    void cancelPendingRequests();
    // The finished read of the URL, taken out; null when there is none or it is still
    // being read (then it stays).
    std::shared_ptr<PhotoAsset> removeAvailableAsset(const std::string& url);

private:
    void nextAssetRequest();
    void doAssetRequest(const std::string& url, int limit);

    const std::shared_ptr<const PictureFolder> folder_;
    const Reader reader_;
    const int limit_;
    const std::function<void(const std::string&)> report_;
    std::mutex mutex_;
    std::vector<std::pair<std::string, int>> requests_;
    std::map<std::string, std::shared_ptr<PhotoAsset>> assets_;
    int running_ = 0;
    const int maximum_ = 1;
    std::unique_ptr<SerialQueue> queue_;  // last: goes first
};

class AssetsLibraryHelper {
public:
    struct Callbacks {
        std::function<void(const std::string&)> browse, thumbnail, image, access;
    };
    AssetsLibraryHelper(Callbacks callbacks, int imageLimit, int thumbnailSize);
    ~AssetsLibraryHelper();

    void quickAccessCheck();
    // An empty path browses the root, from index 0, over a freshly opened library.
    void requestNodesForPath(const std::vector<std::string>& path, int index);
    void cancelPendingRequests();
    void requestThumbnail(const std::string& url);
    void requestImage(const std::string& url, int limit = 0);
    std::shared_ptr<PhotoAsset> takeThumbnail(const std::string& url);
    std::shared_ptr<PhotoAsset> takeImage(const std::string& url);

    // Tests: called on the listing thread after each entry a listing adds.
    static std::function<void(const std::string& nodeId, std::size_t count)>& listingProbe();
    // Tests: called on a read queue's thread before it reads a URL.
    static std::function<void(const std::string& url)>& readProbe();

private:
    struct Library;
    void reopen();
    void requestRootNodes(const std::shared_ptr<Library>& library);
    void requestGroupNodes(const std::shared_ptr<Library>& library, const std::shared_ptr<PhotoNode>& node);
    void requestPhotoNodes(const std::shared_ptr<Library>& library, const std::shared_ptr<PhotoNode>& node);
    // Adds the groups of the types to the node; false when the listing failed (answered).
    bool addGroups(const Library& library, PhotoNode& node, int types);
    bool stopped(const PhotoNode& node) const;
    bool sendAvailableNodes(const Library& library);
    std::shared_ptr<Library> library() const;

    const Callbacks callbacks_;
    const int imageLimit_;
    const int thumbnailSize_;
    std::atomic<bool> browsingStop_{false};

    mutable std::mutex mutex_;  // the library, the current request
    std::shared_ptr<Library> library_;
    std::shared_ptr<PhotoNode> currentNode_;
    long long currentIndex_ = -1;
    std::unique_ptr<SerialQueue> listing_;  // last: joined first
};

}  // namespace extension::native
