/*
 * Keeps the browsed photo library as a tree of nodes and turns pages of it into JSON. A node is
 * filled in the order startLoading, addNode, finishLoading, while another thread may look up ids
 * and build pages. Methods that touch changing state lock their own node and release it before
 * another node is entered, so node locks are never nested. The JSON is put together by hand, so
 * ids and titles have to pass through jsonEscaped.
 */
#include "extension/native/PhotoNodes.h"

#include <algorithm>
#include <cstdio>

namespace extension::native {

std::string jsonEscaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Plain char may be signed, and UTF-8 bytes from 0x80 up would then compare below 0x20 and
        // be escaped. As unsigned values they pass through unchanged.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", u);
            out += buffer;
        } else {
            out += c;
        }
    }
    return out;
}

PhotoNode::PhotoNode(std::string id, std::string title, int kind, bool holdsAssets)
    : id_(std::move(id)), title_(std::move(title)), kind_(kind), holdsAssets_(holdsAssets) {}

void PhotoNode::addNode(std::shared_ptr<PhotoNode> child) {
    std::lock_guard lock(mutex_);
    // A child added by hand counts as a list too, so startLoading refuses this node from then on.
    hasList_ = true;
    // Comes before the push, which moves `child` away. The child must not be null, as its id is
    // read here.
    byId_[child->id()] = child;
    children_.push_back(std::move(child));
}

std::shared_ptr<PhotoNode> PhotoNode::getNodeForId(const std::string& id) const {
    std::lock_guard lock(mutex_);
    const auto found = byId_.find(id);
    return found == byId_.end() ? nullptr : found->second;
}

std::shared_ptr<PhotoNode> PhotoNode::getNodeForPath(const std::vector<std::string>& path,
                                                     std::shared_ptr<PhotoNode> from) {
    for (const auto& id : path) {
        if (!from) return nullptr;
        from = from->getNodeForId(id);
    }
    return from;
}

std::size_t PhotoNode::numberOfChildren() const {
    std::lock_guard lock(mutex_);
    return children_.size();
}

bool PhotoNode::startLoading() {
    std::lock_guard lock(mutex_);
    // Test and change happen under one lock, so of two threads asking at once one gets true and
    // does the loading.
    if (hasList_ || state_ != LoadState::NotLoaded) return false;
    hasList_ = true;
    cancelled_ = false;
    state_ = LoadState::Loading;
    return true;
}

void PhotoNode::finishLoading() {
    std::lock_guard lock(mutex_);
    hasList_ = true;
    // Ends a cancelled load as well: the mark is cleared and the children added so far stay.
    state_ = LoadState::Loaded;
    cancelled_ = false;
}

bool PhotoNode::isLoading() const {
    std::lock_guard lock(mutex_);
    return state_ == LoadState::Loading;
}

bool PhotoNode::isDoneLoading() const {
    std::lock_guard lock(mutex_);
    return state_ == LoadState::Loaded;
}

bool PhotoNode::hasChildList() const {
    std::lock_guard lock(mutex_);
    return hasList_;
}

void PhotoNode::cancel() {
    std::lock_guard lock(mutex_);
    if (state_ == LoadState::Loading) cancelled_ = true;
}

bool PhotoNode::isCanceled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

std::string PhotoNode::getJSONAttributes() const {
    const std::string id = jsonEscaped(id_);
    // A photo's id serves as its url too, and its title is written empty whatever title_ holds.
    if (kind_ == kPhotoKindPhoto) return "\"id\":\"" + id + "\",\"url\":\"" + id + "\",\"title\":\"\",\"type\":\"photo\"";
    // Ends in an open "children" key, so getJSON has to append an array right after it.
    return "\"id\":\"" + id + "\",\"title\":\"" + jsonEscaped(title_) + "\",\"kind\":" + std::to_string(kind_) +
           ",\"type\":\"album\",\"children\":";
}

std::string PhotoNode::getJSON(int depth, int limit, std::size_t index, std::size_t size) const {
    std::string out(1, '{');
    out += getJSONAttributes();
    if (kind_ != kPhotoKindPhoto) out += getJSONChildren(depth, limit, index, size);
    out += '}';
    return out;
}

std::string PhotoNode::getJSONChildren(int depth, int limit, std::size_t index, std::size_t size) const {
    if (depth >= limit) return "[]";
    std::vector<std::shared_ptr<PhotoNode>> page;
    {
        // The pointers are copied under the lock and written out after it, so a listing thread is
        // not held up while the text is built.
        std::lock_guard lock(mutex_);
        // With 70 children, index 64 and size 64 give an end of 70 and a page of 6. An index past
        // the end gives an empty page.
        const std::size_t end = std::min(children_.size(), index + size);
        for (std::size_t i = index; i < end; ++i) page.push_back(children_[i]);
    }
    std::string out = "[";
    bool first = true;
    for (const auto& child : page) {
        if (!child) continue;
        if (!first) out += ',';
        first = false;
        out += child->getJSON(depth + 1, limit, 0, 0);
    }
    return out + "]";
}

std::string PhotoNode::getJSONFirstChildren(std::size_t index, std::size_t size) const {
    // With a limit of 1 the node's own children are written, while a group among them is already
    // at depth 1 and shows "[]".
    return getJSONChildren(0, 1, index, size);
}

std::string photoPageJSON(const PhotoNode& node, bool isRoot, std::size_t index, std::size_t size, bool more) {
    return "{\"parent\":\"" + jsonEscaped(node.id()) + "\",\"kind\":" + std::to_string(node.kind()) +
           ",\"index\":" + std::to_string(index) + ",\"" + (isRoot ? "root" : "children") +
           "\":" + node.getJSONFirstChildren(index, size) + (more ? ",\"more\":true" : "") + "}";
}

std::string photoResultJSON(const std::string& id, std::uint32_t width, std::uint32_t height, int orientation) {
    return "{\"id\":\"" + jsonEscaped(id) + "\",\"width\":" + std::to_string(width) +
           ",\"height\":" + std::to_string(height) + ",\"orientation\":" + std::to_string(orientation) + "}";
}

std::string photoErrorJSON(int code, std::string_view description) {
    return "{\"error\":{\"code\":" + std::to_string(code) + ",\"description\":\"" + jsonEscaped(description) + "\"}}";
}

// Makes the bare root; the three groups come with addFixedPhotoNodes.
std::shared_ptr<PhotoNode> newPhotoRoot() { return std::make_shared<PhotoNode>("root", "root", kPhotoKindLibrary); }

// To be called once per root: a second call would append the groups to the list again.
void addFixedPhotoNodes(PhotoNode& root) {
    const std::string space = kPhotoNameSpace;
    root.addNode(std::make_shared<PhotoNode>(space + ".album", "$$$/QKCameraRollMediaHandler/rootnode/Albums=Albums",
                                             kPhotoKindAlbum));
    root.addNode(std::make_shared<PhotoNode>(space + ".event", "$$$/QKCameraRollMediaHandler/rootnode/Events=Events",
                                             kPhotoKindEvent));
    root.addNode(std::make_shared<PhotoNode>(space + ".faces", "$$$/QKCameraRollMediaHandler/rootnode/Faces=Faces",
                                             kPhotoKindFaces));
}

}  // namespace extension::native
