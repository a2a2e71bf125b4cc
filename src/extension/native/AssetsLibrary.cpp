#include "extension/native/AssetsLibrary.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace extension::native {

// ---- read queues ----

AssetGetter::AssetGetter(std::shared_ptr<const PictureFolder> folder, Reader reader, int limit,
                         std::function<void(const std::string&)> report)
    : folder_(std::move(folder)), reader_(std::move(reader)), limit_(limit), report_(std::move(report)),
      queue_(std::make_unique<SerialQueue>()) {}

AssetGetter::~AssetGetter() { queue_.reset(); }

void AssetGetter::requestAsset(const std::string& url, int limit) {
    {
        std::lock_guard lock(mutex_);
        requests_.emplace_back(url, limit > 0 && limit < limit_ ? limit : limit_);
    }
    nextAssetRequest();
}

void AssetGetter::cancelPendingRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

std::shared_ptr<PhotoAsset> AssetGetter::removeAvailableAsset(const std::string& url) {
    std::lock_guard lock(mutex_);
    const auto found = assets_.find(url);
    if (found == assets_.end() || !found->second->finished) return nullptr;
    auto asset = std::move(found->second);
    assets_.erase(found);
    return asset;
}

void AssetGetter::nextAssetRequest() {
    std::string url;
    int limit = limit_;
    {
        std::lock_guard lock(mutex_);
        if (running_ >= maximum_ || requests_.empty()) return;
        std::tie(url, limit) = std::move(requests_.back());  // the most recent request first
        requests_.pop_back();
        ++running_;
    }
    queue_->post([this, url, limit] { doAssetRequest(url, limit); });
}

void AssetGetter::doAssetRequest(const std::string& url, int limit) {
    if (auto& probe = AssetsLibraryHelper::readProbe()) probe(url);
    auto asset = std::make_shared<PhotoAsset>();
    asset->id = url;
    {
        std::lock_guard lock(mutex_);
        assets_[url] = asset;  // replaces an earlier read of the URL
    }
    std::string answer;
    if (const auto file = folder_->fileForId(url)) {
        PhotoFailure failure;
        if (auto read = reader_(*file, url, limit, failure)) {
            std::lock_guard lock(mutex_);
            asset->orientation = read->orientation;
            asset->dstWidth = read->pixels.width;
            asset->dstHeight = read->pixels.height;
            asset->pixels = std::move(read->pixels);
            answer = photoResultJSON(url, asset->dstWidth, asset->dstHeight, asset->orientation);
        } else {
            answer = photoErrorJSON(failure.code, failure.description);
        }
    } else {
        answer = kPhotoNotFoundJSON;  // outside the pictures folder too: never read
    }
    {
        std::lock_guard lock(mutex_);
        asset->finished = true;
        --running_;
    }
    report_(answer);
    nextAssetRequest();
}

// ---- the library ----

struct AssetsLibraryHelper::Library {
    std::shared_ptr<PictureFolder> folder;
    std::shared_ptr<PhotoNode> root;
    std::unique_ptr<AssetGetter> thumbnails, images;
};

std::function<void(const std::string&, std::size_t)>& AssetsLibraryHelper::listingProbe() {
    static std::function<void(const std::string&, std::size_t)> probe;
    return probe;
}

std::function<void(const std::string&)>& AssetsLibraryHelper::readProbe() {
    static std::function<void(const std::string&)> probe;
    return probe;
}

AssetsLibraryHelper::AssetsLibraryHelper(Callbacks callbacks, int imageLimit, int thumbnailSize)
    : callbacks_(std::move(callbacks)), imageLimit_(imageLimit), thumbnailSize_(thumbnailSize),
      listing_(std::make_unique<SerialQueue>()) {}

AssetsLibraryHelper::~AssetsLibraryHelper() {
    cancelPendingRequests();
    listing_.reset();
    std::lock_guard lock(mutex_);
    library_.reset();
}

std::shared_ptr<AssetsLibraryHelper::Library> AssetsLibraryHelper::library() const {
    std::lock_guard lock(mutex_);
    return library_;
}

void AssetsLibraryHelper::quickAccessCheck() {
    listing_->post([this] {
        const PictureFolder folder(PictureFolder::picturesRoot());
        const auto failure = folder.listGroups(kPhotoGroupLibrary, [](const PhotoGroup&) { return false; });
        callbacks_.access(failure ? photoErrorJSON(failure->code, failure->description) : kPhotoAccessJSON);
    });
}

void AssetsLibraryHelper::reopen() {
    cancelPendingRequests();
    auto library = std::make_shared<Library>();
    library->folder = std::make_shared<PictureFolder>(PictureFolder::picturesRoot());
    library->root = newPhotoRoot();
    library->thumbnails = std::make_unique<AssetGetter>(library->folder, readThumbnail, thumbnailSize_, callbacks_.thumbnail);
    library->images = std::make_unique<AssetGetter>(
        library->folder,
        [](const std::filesystem::path& file, const std::string&, int limit, PhotoFailure& failure) {
            return readPhoto(file, limit, failure);
        },
        imageLimit_, callbacks_.image);
    std::shared_ptr<Library> old;
    {
        std::lock_guard lock(mutex_);
        old = std::move(library_);
        library_ = library;
    }
    // The old queues are joined on the listing thread, not here.
    listing_->post([this, library, old]() mutable {
        old.reset();
        browsingStop_ = false;
        if (const auto failure = library->folder->checkAccess()) {
            callbacks_.browse(photoErrorJSON(failure->code, failure->description));
            return;
        }
        requestRootNodes(library);
    });
}

void AssetsLibraryHelper::requestNodesForPath(const std::vector<std::string>& path, int index) {
    browsingStop_ = false;
    const auto library = this->library();
    if (path.empty() || !library) {
        if (!path.empty()) {  // nothing opened yet: no path resolves
            callbacks_.browse("");
            return;
        }
        reopen();
        return;
    }
    const auto node = PhotoNode::getNodeForPath(path, library->root);
    if (!node) {
        {
            std::lock_guard lock(mutex_);
            if (currentNode_) currentNode_->cancel();
            currentNode_.reset();
        }
        callbacks_.browse("");
        return;
    }
    {
        std::lock_guard lock(mutex_);
        if (currentNode_ != node) {
            if (currentNode_) currentNode_->cancel();
            currentNode_ = node;
        }
        currentIndex_ = std::max(index, 0);
    }
    listing_->post([this, library, node] {
        if (node->holdsAssets()) requestPhotoNodes(library, node);
        else requestGroupNodes(library, node);
    });
}

void AssetsLibraryHelper::cancelPendingRequests() {
    browsingStop_ = true;
    {
        std::lock_guard lock(mutex_);
        if (currentNode_) currentNode_->cancel();
        currentNode_.reset();
        currentIndex_ = 0;
    }
    if (const auto library = this->library()) {
        library->thumbnails->cancelPendingRequests();
        library->images->cancelPendingRequests();
    }
}

void AssetsLibraryHelper::requestThumbnail(const std::string& url) {
    if (const auto library = this->library()) library->thumbnails->requestAsset(url);
    else callbacks_.thumbnail(kPhotoNotFoundJSON);
}

void AssetsLibraryHelper::requestImage(const std::string& url, int limit) {
    if (const auto library = this->library()) library->images->requestAsset(url, limit);
    else callbacks_.image(kPhotoNotFoundJSON);
}

std::shared_ptr<PhotoAsset> AssetsLibraryHelper::takeThumbnail(const std::string& url) {
    const auto library = this->library();
    return library ? library->thumbnails->removeAvailableAsset(url) : nullptr;
}

std::shared_ptr<PhotoAsset> AssetsLibraryHelper::takeImage(const std::string& url) {
    const auto library = this->library();
    return library ? library->images->removeAvailableAsset(url) : nullptr;
}

bool AssetsLibraryHelper::stopped(const PhotoNode& node) const { return browsingStop_ || node.isCanceled(); }

bool AssetsLibraryHelper::addGroups(const Library& library, PhotoNode& node, int types) {
    const auto failure = library.folder->listGroups(types, [&](const PhotoGroup& group) {
        if (stopped(node)) return false;
        node.addNode(std::make_shared<PhotoNode>(group.id, group.name, group.type, true));
        if (auto& probe = listingProbe()) probe(node.id(), node.numberOfChildren());
        sendAvailableNodes(library);
        return true;
    });
    if (!failure) return true;
    callbacks_.browse(photoErrorJSON(failure->code, failure->description));
    node.finishLoading();
    sendAvailableNodes(library);
    return false;
}

void AssetsLibraryHelper::requestRootNodes(const std::shared_ptr<Library>& library) {
    {
        std::lock_guard lock(mutex_);
        currentNode_ = library->root;
        currentIndex_ = 0;
    }
    PhotoNode& root = *library->root;
    if (sendAvailableNodes(*library) || root.isLoading() || !root.startLoading()) return;
    addFixedPhotoNodes(root);
    // Photo streams, the library, the saved photos: each listing goes on from the last.
    for (int type : {kPhotoGroupStream, kPhotoGroupLibrary, kPhotoGroupSaved})
        if (!addGroups(*library, root, type)) return;
    root.finishLoading();
    sendAvailableNodes(*library);
}

void AssetsLibraryHelper::requestGroupNodes(const std::shared_ptr<Library>& library,
                                            const std::shared_ptr<PhotoNode>& node) {
    if (sendAvailableNodes(*library) || node->isLoading() || !node->startLoading()) return;
    if (!addGroups(*library, *node, node->kind())) return;
    node->finishLoading();
    sendAvailableNodes(*library);
}

void AssetsLibraryHelper::requestPhotoNodes(const std::shared_ptr<Library>& library,
                                            const std::shared_ptr<PhotoNode>& node) {
    if (sendAvailableNodes(*library) || node->isLoading() || !node->startLoading()) return;
    std::optional<PhotoGroup> found;
    const auto failure = library->folder->listGroups(node->kind(), [&](const PhotoGroup& group) {
        if (stopped(*node)) return false;
        if (group.id != node->id()) return true;
        found = group;
        return false;
    });
    if (failure) callbacks_.browse(photoErrorJSON(failure->code, failure->description));
    if (found) {
        for (const auto& id : library->folder->listPhotos(*found)) {
            if (stopped(*node)) break;
            node->addNode(std::make_shared<PhotoNode>(id, "", kPhotoKindPhoto));
            if (auto& probe = listingProbe()) probe(node->id(), node->numberOfChildren());
            sendAvailableNodes(*library);
        }
    }
    node->finishLoading();
    sendAvailableNodes(*library);
}

bool AssetsLibraryHelper::sendAvailableNodes(const Library& library) {
    std::shared_ptr<PhotoNode> node;
    long long index;
    {
        std::lock_guard lock(mutex_);
        node = currentNode_;
        index = currentIndex_;
    }
    if (!node || index < 0 || node->isCanceled()) return false;
    const long long available = static_cast<long long>(node->numberOfChildren()) - index;
    const long long size = static_cast<long long>(kPhotoPageSize);
    const bool loaded = node->isDoneLoading();
    if (available < size && !loaded) return false;
    const std::string page =
        photoPageJSON(*node, node == library.root, std::size_t(index), kPhotoPageSize, available > size || !loaded);
    bool claimed = false;
    {
        std::lock_guard lock(mutex_);
        if (currentNode_ == node && currentIndex_ == index) {
            currentIndex_ = -1;
            claimed = true;
        }
    }
    if (claimed) callbacks_.browse(page);
    return true;
}

}  // namespace extension::native
