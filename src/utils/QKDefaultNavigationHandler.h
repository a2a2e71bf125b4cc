#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aeris/core/Value.h"
#include "aeris/display/Point.h"
#include "neb/core/NEBMessageHandler.h"
#include "utils/QKImageCache.h"

namespace aeris {
class DisplayObjectContainer;
class MovieClip;
}  // namespace aeris

namespace neb {
class NEBStateMessage;
}

namespace utils {

class QKDefaultNavigationHandler;
class QKImageCache;

// A thumbnail rendition of a cell as the handler sets it up (the common touch controls'
// QKImage implements it once built): fitted inside its box, without loading indicator or
// transition; the navigation delegate gives it its source before it loads.
class QKRenditionImage : public QKCacheImage {
public:
    virtual void setConstrainedSize(double width, double height) = 0;
    virtual void setShowLoading(bool show) = 0;
    virtual void setNoTransition() = 0;
    virtual void setPosition(double x, double y) = 0;
    virtual void load() = 0;
};

// The owner of a navigation: it fetches the children of a level and describes reference
// objects. A node request carries the selector "getRootNodes" or "getNodes" and the
// handler as target; the delegate answers (now or later) by putting the children's
// reference objects under "nodes" in its data, setting the state STATE_COMPLETE (or
// STATE_ERROR) and sending it.
class QKNavigationDelegate {
public:
    virtual ~QKNavigationDelegate() = default;
    virtual void navigationGetRootNodes(QKDefaultNavigationHandler& handler,
                                        const std::shared_ptr<neb::NEBStateMessage>& request) = 0;
    virtual void navigationGetNodes(QKDefaultNavigationHandler& handler, const aeris::Value& refObject,
                                    const std::shared_ptr<neb::NEBStateMessage>& request) = 0;
    virtual std::string navigationGetId(QKDefaultNavigationHandler& handler, const aeris::Value& refObject) = 0;
    virtual std::string navigationGetName(QKDefaultNavigationHandler& handler, const aeris::Value& refObject) = 0;
    virtual bool navigationIsFolder(QKDefaultNavigationHandler& handler, const aeris::Value& refObject) = 0;
    virtual bool navigationIsEnabled(QKDefaultNavigationHandler& handler, const aeris::Value& refObject) = 0;
    virtual void navigationTrackItem(QKDefaultNavigationHandler& handler, const aeris::Value& refObject,
                                     const std::optional<aeris::Point>& point) = 0;
    // Gives a new thumbnail its source before it loads.
    virtual void navigationInitRendition(QKDefaultNavigationHandler&, QKRenditionImage&, const aeris::Value&) {}
};

// What the handler needs of the table control that shows a level (the common touch
// controls' QKTableControl implements it once built).
class QKNavigationTable {
public:
    virtual ~QKNavigationTable() = default;
    virtual void setCellSize(std::int32_t width, std::int32_t height) = 0;
    // Asks the handler for the number of cells and reloads every cell.
    virtual void updateData() = 0;
    // Scrolls back to the top; the horizontal offset stays.
    virtual void resetVerticalScroll() = 0;
};

// Browses a tree of reference objects one level at a time: a history from the root to
// the level shown, the level's items as the delegate's answer brings them, taps that walk
// into folders or go to the delegate, and after every change of level a control message
// HIERARCHY_CHANGED to the delegate (when it is a framework object) with the level's
// "title" and the path's "titles".
//
// Each level's request is answered into that level only: an answer that arrives after
// the user has moved on (or a second answer) is ignored. The cell clips and thumbnail
// renditions come with the table control and the artwork. Main thread only.
class QKDefaultNavigationHandler : public neb::NEBMessageHandler {
public:
    static constexpr const char* HISTORY_ROOT = "ROOT";
    static constexpr const char* HISTORY_NODE = "NODE";
    static constexpr const char* STATE_COMPLETE = "QKDefaultNavigationHandlerStateComplete";
    static constexpr const char* STATE_ERROR = "QKDefaultNavigationHandlerStateError";
    static constexpr const char* HIERARCHY_CHANGED = "QKDefaultNavigationHandlerHierarchyChanged";

    struct Item {
        std::string id;
        std::string name;
        aeris::Value refObject;
        bool enabled = true;
        std::vector<std::shared_ptr<Item>> nodes;
    };
    using ItemPtr = std::shared_ptr<Item>;
    struct HistoryItem {
        ItemPtr node;  // null for the root
        std::string type;
        std::string title;
    };

    void set_delegate(const std::shared_ptr<QKNavigationDelegate>& delegate) { iDelegate = delegate; }
    std::shared_ptr<QKNavigationDelegate> delegate() const { return iDelegate.lock(); }
    void set_tableControl(const std::shared_ptr<QKNavigationTable>& table) { iTableControl = table; }

    // Pairs with one close: a new image cache and the root level requested.
    void setup(const aeris::Value& rootRefObject = nullptr);
    void close();

    aeris::Value getRefObjectForCurrentHierarchy() const;
    std::vector<aeris::Value> getRefObjectsForCurrentHierarchy() const;
    void resetData();
    // Pushes another root level.
    void loadHistory();
    void updateData();
    void historyFore(const ItemPtr& node = nullptr, const std::string& title = "");
    // Pops the last level (-1) or every level above `index`; the root level stays.
    void historyBack(std::int32_t index = -1);
    void historyInvokeAgain() { historyChanged(); }
    bool isHistoryRoot() const;
    const std::vector<std::string>& getHistoryTitleList();
    const std::vector<HistoryItem>& history() const { return iHistory; }

    ItemPtr getItemForRefObject(const aeris::Value& refObject) const;
    ItemPtr addItem(const aeris::Value& refObject);
    void updateItem(const aeris::Value& refObject);
    void removeItem(const ItemPtr& item);
    const std::vector<ItemPtr>& getFilesForNode() const;
    ItemPtr getItemForIndex(std::uint32_t index) const;
    // A tap on a cell: walks into an enabled folder, hands an enabled file to the delegate.
    void trackItem(std::int32_t index, const std::optional<aeris::Point>& point = std::nullopt);
    std::int32_t tableControlNumberOfCells() const { return static_cast<std::int32_t>(getFilesForNode().size()); }
    const std::shared_ptr<QKImageCache>& imageCache() const { return iCache; }

    // --- cells: one clip and one thumbnail rendition per item id, reused until close ---
    // Makes thumbnail renditions (the table controls' image class sets it).
    std::function<std::shared_ptr<QKRenditionImage>()> renditionFactory;
    std::shared_ptr<aeris::MovieClip> createClip();
    // The cached clip of the id, else a new one placed in the cell (with the item's name,
    // shortened to the field, when an item is given).
    std::shared_ptr<aeris::MovieClip> ensureClipForId(const std::string& id, const ItemPtr& item = nullptr);
    std::shared_ptr<aeris::MovieClip> ensureClip(const ItemPtr& item);
    std::shared_ptr<aeris::MovieClip> getClipForRefObject(const aeris::Value& refObject);
    // The item's thumbnail, made and loaded once (again with force) and put in the clip.
    void createRenditionForItem(const ItemPtr& item, const std::shared_ptr<aeris::MovieClip>& clip, bool force = false);
    // Fills the table's cell: the item's clip with its name, folder badge and rendition,
    // greyed when disabled. An index outside the level does nothing.
    void tableControlCellForRowAtIndex(std::int32_t index, const std::shared_ptr<aeris::DisplayObjectContainer>& cell);

    // The table's tap ("tableControl" with "cellIndex" and "globalTouchPoint").
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    // Answers of node requests.
    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) override;

    std::string className() const override { return "QKDefaultNavigationHandler"; }

private:
    void historyChanged();
    void applyHistory(const HistoryItem& item);
    std::vector<ItemPtr>& currentNodes();
    std::string getIdForRefObject(const aeris::Value& refObject);
    std::string getNameForRefObject(const aeris::Value& refObject);

    std::weak_ptr<QKNavigationTable> iTableControl;
    std::weak_ptr<QKNavigationDelegate> iDelegate;
    aeris::Value iRootRefObject;
    Item iRootNode;
    ItemPtr iCurrentNode;
    std::vector<HistoryItem> iHistory;
    std::vector<std::string> iHistoryTitleList;
    std::shared_ptr<QKImageCache> iCache;
    std::map<std::string, std::shared_ptr<aeris::MovieClip>> iClipCache;
    // The request of the level shown; answers to any other are stale.
    // Weak: the request's target is this handler.
    std::weak_ptr<neb::NEBStateMessage> iPendingRequest;
};

}  // namespace utils
