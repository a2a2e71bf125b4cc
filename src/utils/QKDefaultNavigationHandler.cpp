/*
 * Browses a tree through a history stack whose last entry is the level shown. Each change of the
 * stack empties that level, sends the delegate a new request and then announces the title path.
 * The answer returns through stateMessage, which fills the level and reloads the table. The table
 * asks for its cells by index and reports taps through controlMessage; a tap either pushes a level
 * or goes to the delegate. Delegate and table are held weakly, so every use locks them first and
 * copes with their absence.
 */
#include "utils/QKDefaultNavigationHandler.h"

#include <cmath>

#include "aeris/artwork/MovieClip.h"
#include "aeris/text/TextField.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/core/NEBTextFieldInterface.h"
#include "utils/QKImageCache.h"
#include "utils/QKTableControlHelper.h"

namespace utils {

// The order matters: resetData copies iRootRefObject into the root node, and the cache must exist
// before historyFore, because a delegate that answers at once can make the table fill cells, and
// no rendition is made without a cache.
void QKDefaultNavigationHandler::setup(const aeris::Value& rootRefObject) {
    iRootRefObject = rootRefObject;
    if (const auto table = iTableControl.lock())
        table->setCellSize(static_cast<std::int32_t>(QKTableControlHelper::cellSize().width()),
                           static_cast<std::int32_t>(QKTableControlHelper::cellSize().height()));
    resetData();
    iCache = QKImageCache::acquire();
    historyFore(nullptr, getNameForRefObject(iRootRefObject));
}

// Dropping the pending request makes a late answer count as stale. A second close releases
// nothing, as iCache is already empty.
void QKDefaultNavigationHandler::close() {
    iClipCache.clear();
    if (iCache) QKImageCache::release(iCache);
    iCache.reset();
    iPendingRequest.reset();
}

aeris::Value QKDefaultNavigationHandler::getRefObjectForCurrentHierarchy() const {
    return iCurrentNode ? iCurrentNode->refObject : iRootRefObject;
}

std::vector<aeris::Value> QKDefaultNavigationHandler::getRefObjectsForCurrentHierarchy() const {
    std::vector<aeris::Value> refs;
    for (const auto& item : getFilesForNode()) refs.push_back(item->refObject);
    return refs;
}

// Clears silently: no request is sent and no HIERARCHY_CHANGED goes out until a level is pushed.
void QKDefaultNavigationHandler::resetData() {
    iRootNode = Item{};
    iRootNode.refObject = iRootRefObject;
    iCurrentNode.reset();
    iHistory.clear();
    iHistoryTitleList.clear();
}

void QKDefaultNavigationHandler::loadHistory() { historyFore(nullptr, getNameForRefObject(iRootRefObject)); }

void QKDefaultNavigationHandler::updateData() {
    if (const auto table = iTableControl.lock()) table->updateData();
}

void QKDefaultNavigationHandler::historyFore(const ItemPtr& node, const std::string& title) {
    iHistory.push_back({node, node ? HISTORY_NODE : HISTORY_ROOT, title});
    historyChanged();
}

// With four entries, -1 leaves three and index 1 leaves two, entries 0 and 1. Index 3 is the level
// already shown, so it changes nothing and requests nothing; the same goes for -1 with a single
// entry left.
void QKDefaultNavigationHandler::historyBack(std::int32_t index) {
    const auto count = static_cast<std::int64_t>(iHistory.size());
    if (index == -1 && count > 1) {
        iHistory.pop_back();
    } else if (count >= 2 && index >= 0 && index + 1 < count) {
        iHistory.resize(static_cast<std::size_t>(index) + 1);
    } else {
        return;
    }
    historyChanged();
}

// Judged by the top entry, not by depth: after loadHistory this is true even with folder levels
// beneath.
bool QKDefaultNavigationHandler::isHistoryRoot() const {
    return iHistory.empty() || iHistory.back().type == HISTORY_ROOT;
}

// Rebuilt on each call into one member, so the returned reference shows the new content after the
// next call.
const std::vector<std::string>& QKDefaultNavigationHandler::getHistoryTitleList() {
    iHistoryTitleList.clear();
    for (const auto& item : iHistory) iHistoryTitleList.push_back(item.title);
    return iHistoryTitleList;
}

void QKDefaultNavigationHandler::historyChanged() {
    if (iHistory.empty()) return;
    // A copy, because applyHistory calls the delegate, which may push or pop levels and so
    // invalidate a reference into iHistory.
    const HistoryItem item = iHistory.back();
    // The request goes out before the announcement, so a delegate that answers at once has filled
    // the level by the time it receives HIERARCHY_CHANGED.
    applyHistory(item);
    auto message = neb::NEBControlMessage::createMessage(HIERARCHY_CHANGED, sharedAs<neb::NEBObject>(), false);
    auto titles = aeris::Value::array();
    for (const auto& title : getHistoryTitleList()) titles.push(title);
    message->set_data(aeris::Value::map({{"title", item.title}, {"titles", titles}}));
    if (const auto object = std::dynamic_pointer_cast<neb::NEBObject>(delegate())) object->takeMessage(message);
}

void QKDefaultNavigationHandler::applyHistory(const HistoryItem& item) {
    if (const auto table = iTableControl.lock()) table->resetVerticalScroll();
    const auto owner = delegate();
    if (item.type == HISTORY_ROOT) {
        iCurrentNode.reset();
        // Emptied first because answers append: returning to a level would otherwise list its
        // items twice.
        iRootNode.nodes.clear();
        auto request = std::make_shared<neb::NEBStateMessage>("getRootNodes", sharedAs<neb::NEBObject>());
        // Stored before the delegate is called, since the answer may come within that call and
        // stateMessage accepts only the pending request. The member is weak, so a delegate that
        // answers later has to keep the request alive itself.
        iPendingRequest = request;
        if (owner) owner->navigationGetRootNodes(*this, request);
    } else if (item.type == HISTORY_NODE) {
        iCurrentNode = item.node;
        iCurrentNode->nodes.clear();
        auto request = std::make_shared<neb::NEBStateMessage>("getNodes", sharedAs<neb::NEBObject>());
        iPendingRequest = request;
        if (owner) owner->navigationGetNodes(*this, iCurrentNode->refObject, request);
    }
}

// True means the message was one of the two node requests, even if it was then ignored; other
// selectors return false.
bool QKDefaultNavigationHandler::stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) {
    const std::string& selector = message->get_selector();
    if (selector != "getRootNodes" && selector != "getNodes") return false;
    if (message != iPendingRequest.lock()) return true;  // a level no longer shown, or answered
    // Any other state, STATE_ERROR included, adds nothing and leaves the request pending, so the
    // same request can still be completed.
    if (message->get_state() != STATE_COMPLETE) return true;
    // Cleared before the items are added, so a second answer no longer matches and cannot add them
    // again.
    iPendingRequest.reset();
    const aeris::Value nodes = message->get_data().get("nodes");
    for (const auto& refObject : nodes.items()) addItem(refObject);
    updateData();
    return true;
}

bool QKDefaultNavigationHandler::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    if (message->get_selector() != "tableControl") return false;
    const aeris::Value data = message->get_data();
    std::optional<aeris::Point> point;
    // Without a map under this key the point stays empty, and the delegate is told of the tap
    // without a position.
    if (const auto& p = data.get("globalTouchPoint"); p.isMap())
        point = aeris::Point(p["x"].asNumber(), p["y"].asNumber());
    trackItem(data.get("cellIndex").asInt(), point);
    return true;
}

std::vector<QKDefaultNavigationHandler::ItemPtr>& QKDefaultNavigationHandler::currentNodes() {
    return iCurrentNode ? iCurrentNode->nodes : iRootNode.nodes;
}

const std::vector<QKDefaultNavigationHandler::ItemPtr>& QKDefaultNavigationHandler::getFilesForNode() const {
    return iCurrentNode ? iCurrentNode->nodes : iRootNode.nodes;
}

QKDefaultNavigationHandler::ItemPtr QKDefaultNavigationHandler::getItemForIndex(std::uint32_t index) const {
    const auto& items = getFilesForNode();
    return index < items.size() ? items[index] : nullptr;
}

// Searches the level shown only, and returns the first strict match or null.
QKDefaultNavigationHandler::ItemPtr QKDefaultNavigationHandler::getItemForRefObject(
    const aeris::Value& refObject) const {
    for (const auto& item : getFilesForNode())
        if (aeris::strictEquals(item->refObject, refObject)) return item;
    return nullptr;
}

// Does not reload the table, so a caller can add many items and then call updateData once, as
// stateMessage does.
QKDefaultNavigationHandler::ItemPtr QKDefaultNavigationHandler::addItem(const aeris::Value& refObject) {
    auto item = std::make_shared<Item>();
    item->id = getIdForRefObject(refObject);
    item->name = getNameForRefObject(refObject);
    item->refObject = refObject;
    currentNodes().push_back(item);
    return item;
}

// Changes the shared item in place. Titles already in the history stay as they were pushed, and
// the clip cache is keyed by id, so a changed id leads to a new clip.
void QKDefaultNavigationHandler::updateItem(const aeris::Value& refObject) {
    if (const auto item = getItemForRefObject(refObject)) {
        item->id = getIdForRefObject(refObject);
        item->name = getNameForRefObject(refObject);
        item->refObject = refObject;
    }
}

void QKDefaultNavigationHandler::removeItem(const ItemPtr& item) { std::erase(currentNodes(), item); }

void QKDefaultNavigationHandler::trackItem(std::int32_t index, const std::optional<aeris::Point>& point) {
    if (index < 0) return;
    const auto item = getItemForIndex(static_cast<std::uint32_t>(index));
    const auto owner = delegate();
    // Disabled items stop here, folders as well as files.
    if (!item || !owner || !owner->navigationIsEnabled(*this, item->refObject)) return;
    if (owner->navigationIsFolder(*this, item->refObject))
        historyFore(item, getNameForRefObject(item->refObject));
    else
        owner->navigationTrackItem(*this, item->refObject, point);
}

std::string QKDefaultNavigationHandler::getIdForRefObject(const aeris::Value& refObject) {
    const auto owner = delegate();
    return owner ? owner->navigationGetId(*this, refObject) : "";
}

std::string QKDefaultNavigationHandler::getNameForRefObject(const aeris::Value& refObject) {
    const auto owner = delegate();
    return owner ? owner->navigationGetName(*this, refObject) : "";
}

namespace {

// Taken off each dimension of the image box as a whole: a box of 100 by 80 leaves 94 by 74 for the
// rendition.
constexpr double kRenditionInset = 6;
constexpr double kDisabledCellAlpha = 0.3;

// The runtime's text field as the text helpers see it.
class CellTextField : public neb::NEBTextFieldInterface {
public:
    // Keeps a bare reference, so the adapter must not outlive the field; setCellName uses it only
    // locally.
    explicit CellTextField(aeris::TextField& field) : field_(field) {}
    std::string get_text() const override { return field_.text(); }
    void set_text(const std::string& text) override { field_.setText(text); }
    double get_textWidth() const override { return field_.textWidth(); }

private:
    aeris::TextField& field_;
};

// The full name is written first, then shortened to the field's width. The comparison sees the
// text as displayed, so a name that was shortened differs from the full one and is written and
// shortened again.
void setCellName(const aeris::MovieClip& clip, const std::string& name, bool onlyWhenChanged) {
    auto field = std::dynamic_pointer_cast<aeris::TextField>(clip.getChildByName("itemText"));
    if (!field || (onlyWhenChanged && field->text() == name)) return;
    field->setText(name);
    CellTextField adapter(*field);
    neb::NEBCoreUtils::truncateText(adapter, field->width());
}

}  // namespace

std::shared_ptr<aeris::MovieClip> QKDefaultNavigationHandler::createClip() {
    return QKTableControlHelper::createClip();
}

std::shared_ptr<aeris::MovieClip> QKDefaultNavigationHandler::ensureClipForId(const std::string& id,
                                                                              const ItemPtr& item) {
    // A cached clip is returned untouched; position and name are set here only for a new one.
    if (auto it = iClipCache.find(id); it != iClipCache.end()) return it->second;
    auto clip = createClip();
    const auto& cell = QKTableControlHelper::cellSize();
    const auto& image = QKTableControlHelper::imageSize();
    // Centres the image box on whole units: a cell 120 wide with an image 101 wide gives
    // floor(9.5) = 9.
    clip->setX(std::floor((cell.width() - image.width()) / 2));
    clip->setY(std::floor((cell.height() - image.height()) / 2));
    if (item) setCellName(*clip, getNameForRefObject(item->refObject), false);
    iClipCache[id] = clip;
    return clip;
}

std::shared_ptr<aeris::MovieClip> QKDefaultNavigationHandler::ensureClip(const ItemPtr& item) {
    return ensureClipForId(getIdForRefObject(item->refObject), item);
}

// Passes no item, so a new clip has no name set until tableControlCellForRowAtIndex fills it in.
std::shared_ptr<aeris::MovieClip> QKDefaultNavigationHandler::getClipForRefObject(const aeris::Value& refObject) {
    return ensureClipForId(getIdForRefObject(refObject), nullptr);
}

void QKDefaultNavigationHandler::createRenditionForItem(const ItemPtr& item,
                                                        const std::shared_ptr<aeris::MovieClip>& clip, bool force) {
    if (!iCache || !item) return;
    const std::string id = getIdForRefObject(item->refObject);
    // Without force a cached rendition ends the work: it was attached to its clip when it was
    // made, and nothing is attached again here.
    if (iCache->get(id)) {
        if (!force) return;
        iCache->remove(id, true);
    }
    // With no factory or no image nothing is cached, so the next call tries again.
    if (!renditionFactory) return;
    auto image = renditionFactory();
    if (!image) return;
    const auto& size = QKTableControlHelper::imageSize();
    image->setConstrainedSize(size.width() - kRenditionInset, size.height() - kRenditionInset);
    image->setShowLoading(false);
    image->setNoTransition();
    image->setPosition(0, 0);
    // Has to come before load, since this is where the delegate supplies the source.
    if (auto owner = delegate()) owner->navigationInitRendition(*this, *image, item->refObject);
    image->load();
    iCache->put(id, image);
    if (clip) {
        if (auto layer = std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(clip->getChildByName("layer")))
            layer->addChild(image->displayObject());
    }
}

void QKDefaultNavigationHandler::tableControlCellForRowAtIndex(
    std::int32_t index, const std::shared_ptr<aeris::DisplayObjectContainer>& cell) {
    // Tested before the cast, which would turn -1 into 4294967295.
    if (index < 0) return;
    const auto item = getItemForIndex(static_cast<std::uint32_t>(index));
    const auto owner = delegate();
    if (!item || !owner || !cell) return;
    auto clip = ensureClipForId(getIdForRefObject(item->refObject), item);
    createRenditionForItem(item, clip, false);
    setCellName(*clip, getNameForRefObject(item->refObject), true);
    if (auto badge = clip->getChildByName("folderClip")) {
        const bool folder = owner->navigationIsFolder(*this, item->refObject);
        badge->setVisible(folder);
        if (auto back = clip->getChildByName("back"); folder && back) {
            // Centred over the background whenever a folder is shown: a back 100 wide and a badge
            // 30 wide give x = 35.
            badge->setX((back->width() - badge->width()) / 2);
            badge->setY((back->height() - badge->height()) / 2);
        }
    }
    // Written for enabled items too, so a cell that was greyed for an earlier item returns to full
    // opacity.
    cell->setAlpha(owner->navigationIsEnabled(*this, item->refObject) ? 1.0 : kDisabledCellAlpha);
    cell->addChild(clip);
}

}  // namespace utils
