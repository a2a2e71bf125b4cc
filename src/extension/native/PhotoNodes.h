#pragma once

// The photo library as far as it has been browsed: a root, three fixed group nodes
// (albums, events, faces), one group node per group of the library and one photo node per
// photo, and the JSON texts the library side hands to the script side.
//
// Nodes are filled by the listing thread while the script's thread resolves paths and
// builds pages, so every node guards its children with its own lock.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace extension::native {

// Group kinds are the library's group types; photos have kind -1.
inline constexpr int kPhotoKindLibrary = 1;  // also the root's kind
inline constexpr int kPhotoKindAlbum = 2;
inline constexpr int kPhotoKindEvent = 4;
inline constexpr int kPhotoKindFaces = 8;
inline constexpr int kPhotoKindSaved = 16;
inline constexpr int kPhotoKindStream = 32;
inline constexpr int kPhotoKindPhoto = -1;

inline constexpr const char* kPhotoNameSpace = "com.orvane.lumora.cameraroll";
inline constexpr std::size_t kPhotoPageSize = 64;

// The text as the inside of a JSON string ("\"", "\\", control characters escaped).
std::string jsonEscaped(std::string_view text);

class PhotoNode {
public:
    enum class LoadState { NotLoaded = 0, Loading = 1, Loaded = 2 };

    PhotoNode(std::string id, std::string title, int kind, bool holdsAssets = false);

    const std::string& id() const { return id_; }
    const std::string& title() const { return title_; }
    int kind() const { return kind_; }
    // A node made from a group of the library: its children are photos.
    bool holdsAssets() const { return holdsAssets_; }

    // Appends a child; a later child with an id already present replaces the earlier one
    // in the lookup only (both stay in the list).
    void addNode(std::shared_ptr<PhotoNode> child);
    std::shared_ptr<PhotoNode> getNodeForId(const std::string& id) const;
    // Follows the ids from `from` one level at a time; null as soon as one is missing,
    // `from` itself for an empty list.
    static std::shared_ptr<PhotoNode> getNodeForPath(const std::vector<std::string>& path,
                                                     std::shared_ptr<PhotoNode> from);
    std::size_t numberOfChildren() const;

    // False (and nothing changes) when the node was loaded or is loading already.
    bool startLoading();
    void finishLoading();
    bool isLoading() const;
    bool isDoneLoading() const;
    bool hasChildList() const;
    // Marks a node that is loading; its loader stops adding to it.
    void cancel();
    bool isCanceled() const;

    // {attributes children}: a group's children array is cut at `limit` levels.
    std::string getJSON(int depth, int limit, std::size_t index, std::size_t size) const;
    // The children from `index` up to index + size (cut to the number of children).
    std::string getJSONChildren(int depth, int limit, std::size_t index, std::size_t size) const;
    std::string getJSONFirstChildren(std::size_t index, std::size_t size) const;

private:
    std::string getJSONAttributes() const;

    const std::string id_;
    const std::string title_;
    const int kind_;
    const bool holdsAssets_;

    mutable std::mutex mutex_;
    bool hasList_ = false;
    std::vector<std::shared_ptr<PhotoNode>> children_;
    std::unordered_map<std::string, std::shared_ptr<PhotoNode>> byId_;
    LoadState state_ = LoadState::NotLoaded;
    bool cancelled_ = false;
};

// The texts of the library side.
std::string photoPageJSON(const PhotoNode& node, bool isRoot, std::size_t index, std::size_t size, bool more);
std::string photoResultJSON(const std::string& id, std::uint32_t width, std::uint32_t height, int orientation);
std::string photoErrorJSON(int code, std::string_view description);
inline constexpr const char* kPhotoNotFoundJSON = "{\"error\":{\"code\":-1,\"description\":\"Not Found\"}}";
inline constexpr const char* kPhotoAccessJSON = "{\"access\":\"ok\"}";

// The root with the three fixed nodes, as a new library shows it.
std::shared_ptr<PhotoNode> newPhotoRoot();
void addFixedPhotoNodes(PhotoNode& root);

}  // namespace extension::native
