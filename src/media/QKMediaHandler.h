#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aeris/core/Value.h"
#include "aeris/display/Point.h"
#include "neb/core/NEBMessageHandler.h"
#include "ui/QKTableControl.h"

namespace aeris {
class BitmapData;
class ByteArray;
class DisplayObject;
class MovieClip;
}  // namespace aeris

namespace neb {
class NEBControlMessage;
class NEBEventMessage;
class NEBFile;
class NEBHTTPMethod;
class NEBModule;
class NEBReferenceDispatcher;
class NEBStateMessage;
class NEBView;
}  // namespace neb

namespace ui {
class QKACanvasView;
class QKAImage;
class QKBasePanelModule;
class QKImage;
class QKNavigationController;
class QKNavigationView;
}  // namespace ui

namespace utils {
class QKDragMessage;
class QKImageCache;
}  // namespace utils

namespace media {

class QKMediaSourceViewController;
class QKMediaViewController;

// One folder the user went through: `node` is the source's folder item (null at the
// root), `type` HISTORY_ROOT or HISTORY_NODE, `title` the folder's title (the source's
// uiName at the root) and the table's scroll offset when the user left it.
struct QKMediaHistoryItem {
    aeris::Value node = aeris::Value::null();
    std::string type;
    std::string title;
    std::optional<aeris::Point> scrollOffset;
};

// The history of one source, root first. Shared: the saved record of a source type holds
// the same list, so a source reopened in the same run finds it as it was left.
using QKMediaHistory = std::shared_ptr<std::vector<QKMediaHistoryItem>>;

// The base of every media source of the media browser. Items and folders are plain
// values (maps) that each source fills as it likes; the base reads only their "id" (the
// file id) and hands them to the hooks below (isFolder, getTitleForFile,
// getContentTypeForFile, getURLForObject, initRendition). A source reports to its
// target (the media manager) only by control messages with the selectors below; the
// manager calls the operations directly.
//
// Life: constructed (and listed in mediaHandlers for the rest of the run), setup in the
// manager's content view (module loaded, root table, history restored or started at the
// root), browsing, close (history, items and current folder kept per type for the run,
// views and module deleted). Main thread only.
class QKMediaHandler : public neb::NEBMessageHandler, public ui::QKTableControlDelegate {
public:
    static constexpr const char* NEEDS_AUTHENTICATION = "QKMediaHandlerNeedsAuthentication";
    static constexpr const char* AUTHENTICATED = "QKMediaHandlerAuthenticated";
    static constexpr const char* BYTEARRAY_LOADED = "QKMediaHandlerByteArrayLoaded";
    static constexpr const char* IMAGE_LOADED = "QKMediaHandlerImageLoaded";
    static constexpr const char* IMAGE_ERROR = "QKMediaHandlerImageError";
    static constexpr const char* IMAGE_PROGRESS = "QKMediaHandlerImageProgress";
    static constexpr const char* HIERARCHY_CHANGED = "QKMediaHandlerHierarchyChanged";
    static constexpr const char* IMPORT_STATE_CHANGED = "QKMediaHandlerImportStateChanged";
    static constexpr const char* ERROR = "QKMediaHandlerError";
    static constexpr const char* ALERT_ERROR = "QKMediaHandlerAlertError";
    static constexpr const char* FOLDER_SELECTED = "QKMediaHandlerFolderSelected";
    static constexpr const char* PROGRESS_START = "QKMediaHandlerProgressStart";
    static constexpr const char* PROGRESS_END = "QKMediaHandlerProgressEnd";
    static constexpr const char* IMPORT_START = "QKMediaHandlerImportStart";
    static constexpr const char* DRAG_ACCEPT_TOKEN = "QKMediaHandlerDragAcceptToken";
    static const std::vector<std::string>& FILE_FILTERS();
    static const std::vector<std::string>& FILE_FILTERS_EXTENSION();
    static constexpr int TRACK_MODE_ALL = 0;
    static constexpr int TRACK_MODE_FOLDER = 1;
    static constexpr const char* IMAGE_ERROR_TEXT =
        "$$$/QKMediaHandler/Image cannot be loaded. Please try again.=Image cannot be loaded. Please try again.";

    QKMediaHandler();
    ~QKMediaHandler() override;

    // The registry: every source ever constructed, in order; the first of a type wins.
    static const std::vector<std::shared_ptr<QKMediaHandler>>& mediaHandlers();
    static std::shared_ptr<QKMediaHandler> getMediaHandlerForType(const std::string& type);
    // Empties the registry and the saved states (ClassState resets them too).
    static void resetForTesting();

    const std::string& get_type() const { return iType; }
    std::shared_ptr<neb::NEBObject> get_target() const { return iTarget.lock(); }
    void set_target(const std::shared_ptr<neb::NEBObject>& target) { iTarget = target; }
    const std::string& get_uiName() const { return iUIName; }
    const std::string& get_name() const { return iName; }
    bool get_wantsGallery() const { return iWantsGallery; }
    const std::string& get_imageID() const { return iImageID; }
    virtual bool get_available() const { return true; }
    int get_trackMode() const { return iTrackMode; }
    void set_trackMode(int mode) { iTrackMode = mode; }
    bool get_newDocumentMode() const { return iNewDocumentMode; }
    void set_newDocumentMode(bool mode) { iNewDocumentMode = mode; }
    std::shared_ptr<ui::QKBasePanelModule> get_parentPanelModule() const { return iParentPanelModule.lock(); }
    void set_parentPanelModule(const std::shared_ptr<ui::QKBasePanelModule>& panel) { iParentPanelModule = panel; }
    const std::vector<aeris::Value>& get_selection() const { return iSelection; }
    const QKMediaHistory& get_history() const { return iHistory; }
    int get_lastHistoryStep() const { return iLastHistoryStep; }

    virtual bool supportsFolderSelection() { return false; }
    // True for a source that shows its folders on the GPU grid: one view controller per
    // folder of its history on the navigation controller (its module's
    // "navigationController", else the manager's), in the manager's canvas.
    virtual bool usesViewControllers() const { return false; }
    // True for such a source whose module holds its own canvas (and navigation
    // controller) for part of its content: the manager's canvas stays hidden for it.
    virtual bool hasCanvasOfItsOwn() const { return false; }
    // That canvas (the module's "canvasView"), else null.
    std::shared_ptr<ui::QKACanvasView> ownCanvas() const;
    std::shared_ptr<ui::QKNavigationController> navigationController() const;
    std::shared_ptr<QKMediaViewController> currentViewController() const;

    // Lifecycle (the manager's calls).
    virtual void setParentView(const std::shared_ptr<neb::NEBView>& view);
    virtual void setup(const std::shared_ptr<neb::NEBView>& parentView,
                       const std::shared_ptr<neb::NEBReferenceDispatcher>& parentRefDispatcher = nullptr);
    virtual void close();
    // Stops the running picture load (URL, method or bytes) and any sign-in, then
    // progressEnd. A stopped load answers nothing.
    virtual void cancel();
    virtual void handlerWillCancel() {}
    virtual void handlerWillClose();
    virtual void handlerDidSetup();
    virtual void refreshContent() {}
    virtual void invokeAgain();
    virtual void loadData() {}
    virtual bool canImport();
    virtual bool canCancelImport() { return true; }
    virtual double getMinimumUIWidth() { return 470; }
    virtual void sizeChanged() {}
    // With view controllers: every controller drops its cells and the grid on show sets
    // them up again from the manager's new textures.
    virtual void onContextLost();
    // Asks whether the source may be shown; the base answers AUTHENTICATED at once.
    virtual void needsAuthentication(const std::shared_ptr<neb::NEBStateMessage>& msg);
    virtual void sendMessageToManager(const std::string& selector);
    virtual void historyBack(int index = -1);
    virtual bool isHistoryRoot() const;
    virtual std::string getURLForObject(const aeris::Value& item) { (void)item; return ""; }
    virtual bool isSupportedFile(const aeris::Value& item);
    // Loads the item's picture (getURLForObject); the answer goes to superMsg's target.
    virtual void loadImageFromObject(const aeris::Value& item, const std::shared_ptr<neb::NEBStateMessage>& superMsg);

    // A drag of one picture out of the folder on show, for the media collector: the
    // clipboard carries its token, the item and this source; `image` (width by height)
    // follows the pointer. Never for a folder, an unsupported file or a new document's
    // choice (false then). Global points. The grids offer drags only while the collector
    // is on screen (collectorShown).
    static bool collectorShown();
    bool beginItemDrag(const aeris::Value& item, const std::shared_ptr<aeris::DisplayObject>& image, double width,
                       double height, const aeris::Point& globalPoint,
                       const std::shared_ptr<neb::NEBEventMessage>& eventMsg);
    void moveItemDrag(const aeris::Point& globalPoint, const std::shared_ptr<neb::NEBEventMessage>& eventMsg);
    // Ends the drag; a drop taken by another target than the collector imports the item.
    void endItemDrag(const aeris::Point& globalPoint, const std::shared_ptr<neb::NEBEventMessage>& eventMsg);
    virtual void trackCellIndex(int index);

    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& msg) override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& msg) override;
    void readXML() override;

    int tableControlNumberOfCells(ui::QKTableControl& table) override;
    void tableControlCellForRowAtIndex(ui::QKTableControl& table, int index, int count,
                                       const ui::QKTableControlCellPtr& cell) override;
    void tableControlClearCellAtIndex(ui::QKTableControl&, int, int, const ui::QKTableControlCellPtr&) override {}

    std::string className() const override { return "QKMediaHandler"; }

protected:
    friend class QKMediaViewController;
    friend class QKMediaSourceViewController;

    // View controllers (usesViewControllers): one per history item, made by
    // createController and given the manager's textures, clip and this source.
    virtual std::shared_ptr<QKMediaViewController> createController(const aeris::Value& node);
    std::shared_ptr<QKMediaViewController> newController(const aeris::Value& node);
    void pushViewController(const aeris::Value& node);
    void pushViewControllerToNavigationController(const std::shared_ptr<QKMediaViewController>& controller,
                                                  bool animated = true);
    // The navigation stack follows the history: levels left are popped, new ones pushed.
    void syncViewControllers();
    // The items of a folder (null: the root), as getChildNodes gives them there.
    std::vector<aeris::Value> childNodesOf(const aeris::Value& node);
    // The current controller shows getChildNodes again (a page that came in).
    void refreshViewController();
    // The folder on show lists its items again: its view controller's grid, else its table.
    void refreshFolderView();
    // Points a GPU cell's thumbnail at the item's picture before the cell loads it.
    virtual void initGPURendition(const aeris::Value& item, const std::shared_ptr<ui::QKAImage>& image) {
        (void)item;
        (void)image;
    }
    // A controller's selection, mirrored for loadData.
    void viewControllerSelectionChanged(const aeris::Value& selected);

    static constexpr int IMAGE_WIDTH = 85;
    static constexpr int IMAGE_HEIGHT = 85;
    static constexpr const char* HISTORY_ROOT = "ROOT";
    static constexpr const char* HISTORY_NODE = "NODE";
    static constexpr int HISTORY_STEP_NONE = 0;
    static constexpr int HISTORY_STEP_FORE = 1;
    static constexpr int HISTORY_STEP_BACK = 2;
    static constexpr const char* CLIP_POOL_ID = "QKMediaClip";

    // The saved state of one source type for the rest of the run (never written out).
    struct SavedState {
        std::optional<std::string> dataset;
        std::optional<std::string> currentNode;
        QKMediaHistory history;
    };
    static std::map<std::string, SavedState>& globalState();

    void construct(const aeris::XML& xml) override;
    // Lists the object in the registry; a source that must stay out overrides it.
    virtual void addHandler();

    double rowHeight() const { return IMAGE_HEIGHT + iItemTextMargin + iItemTextHeight; }
    double colWidth() const { return IMAGE_WIDTH; }
    std::shared_ptr<ui::QKTableControl> tableControl() const;
    std::shared_ptr<ui::QKNavigationView> navigationView() const;
    std::shared_ptr<neb::NEBObject> moduleReference(const std::string& name) const;
    // Where the source's message shows: for a source whose folders are drawn on the
    // browser's GPU grid, the browser's "messageText" over that grid (the module's own
    // views lie under it); else the module's "messageText", or the browser's when the
    // module has none.
    std::shared_ptr<neb::NEBObject> messageTextReference() const;
    // Writes the text into that view and shows it, or hides the view for an empty text;
    // without such a view nothing happens. The sources' showMessage overrides call it.
    void putMessageText(const std::string& text) const;

    // Folder history.
    QKMediaHistoryItem createHistoryItem() const { return {}; }
    virtual void addHistoryItem(const QKMediaHistoryItem& item);
    virtual void historyWillFore();
    virtual void historyWillBack(int index = -1);
    virtual void historyFore(const aeris::Value& node = aeris::Value::null(), const std::string& title = "");
    virtual void historyChanged();
    const std::vector<aeris::Value>& getHistoryTitleList();
    // Shows the folder of the item (loads its items, pushes or pops tables).
    virtual void applyHistory(const QKMediaHistoryItem& item) { (void)item; }
    virtual void pushViewControllerFromHistory(const QKMediaHistoryItem& item, std::size_t index) {
        (void)item;
        (void)index;
    }
    void saveScrollOffset();
    void loadScrollOffsetFromHistory(const QKMediaHistoryItem* item, ui::QKTableControl& table);

    // Saved state.
    void ensureGlobalState();
    void storeData();
    void restoreData();
    void saveHistory();
    void loadHistory();

    // Table stack and views.
    std::shared_ptr<ui::QKTableControl> newTableControl();
    virtual void initTableControl(const std::shared_ptr<ui::QKTableControl>& table);
    virtual void pushTableControl(bool animated = true);
    virtual void popTableControl(int count = 1);
    virtual void willTravelIntoFolder() { pushTableControl(true); }
    void clearTableControlStack();
    virtual void attachView(const std::shared_ptr<neb::NEBView>& view);
    virtual void detachView();
    virtual void loadResourceModule();
    virtual void deleteResourceModule();
    void deleteMessageText();
    virtual void showMessage(const std::string& text) { (void)text; }
    virtual void clearData();

    // Items of the current folder, in display order.
    virtual std::vector<aeris::Value> getChildNodes() { return {}; }
    void setRootNodes(const aeris::Value& nodes) { iRootNodes = nodes; }
    virtual bool isFolder(const aeris::Value& item) { (void)item; return false; }
    virtual std::string getTitleForFile(const aeris::Value& item) { (void)item; return ""; }
    virtual std::string getContentTypeForFile(const aeris::Value& item) { (void)item; return ""; }
    // Points `image` at the item's thumbnail before the cell loads it.
    virtual void initRendition(const aeris::Value& item, const std::shared_ptr<ui::QKImage>& image,
                               const std::shared_ptr<neb::NEBStateMessage>& msg = nullptr) {
        (void)item;
        (void)image;
        (void)msg;
    }
    virtual void loadPagedContent() {}
    bool isSupportedFileForIndex(int index);
    aeris::Value getItemForIndex(int index);
    // The item's "id" as text; empty (one shared key) when it has none.
    std::string getFileID(const aeris::Value& item) const;

    // Selection (at most one item; a second tap deselects).
    virtual void clearSelection();
    bool isSelected(const aeris::Value& item) const;
    bool isSelectedIndex(int index);
    void selectIndex(int index);

    // Item clips.
    virtual std::shared_ptr<aeris::MovieClip> createClip();
    void resetClip(const std::shared_ptr<aeris::MovieClip>& clip);
    std::shared_ptr<aeris::MovieClip> ensureClip(const aeris::Value& item);
    void updateSelectionForItem(const aeris::Value& item, bool selected);
    void putImage(const std::string& key, const std::shared_ptr<ui::QKImage>& image);
    std::shared_ptr<ui::QKImage> getImage(const std::string& key) const;
    void removeImage(const std::string& key);

    // Messages to the manager.
    std::shared_ptr<neb::NEBControlMessage> createMessage(const std::string& selector = "");
    void sendMessageToTarget(const std::shared_ptr<neb::NEBControlMessage>& msg);
    virtual void progressStart();
    virtual void progressEnd();
    void loadBitmapData(const std::shared_ptr<aeris::BitmapData>& bitmap);
    void loadBinaryDataWithContentType(const std::string& contentType, const std::shared_ptr<aeris::ByteArray>& bytes);
    void error(const std::string& text);
    void progress(double bytesLoaded, double bytesTotal);

    // Picture loaders: each new load ends the one before it, so only the newest answers.
    void loadImageFromURL(const std::string& url, const std::shared_ptr<neb::NEBStateMessage>& superMsg = nullptr);
    void loadImageFromMethod(const std::shared_ptr<neb::NEBHTTPMethod>& method,
                             const std::shared_ptr<neb::NEBStateMessage>& superMsg = nullptr);
    // Decodes the bytes; the picture goes to superMsg (IMAGE_LOADED, "bitmapData") when
    // given, else to the target.
    void loadBinaryData(const std::shared_ptr<aeris::ByteArray>& bytes,
                        const std::shared_ptr<neb::NEBStateMessage>& superMsg = nullptr);

    std::string iType = "noname";
    std::weak_ptr<neb::NEBObject> iTarget;
    std::shared_ptr<neb::NEBReferenceDispatcher> iRefDispatcher;
    std::shared_ptr<neb::NEBModule> iResourceModule;
    std::string iModuleID;
    std::string iName = "noname";
    std::string iUIName;
    bool iWantsGallery = false;
    std::string iImageID;
    // The holder of the running load (URL, method or bytes): the only one whose answers
    // count; a new load or cancel releases it.
    std::shared_ptr<ui::QKImage> iLoadImage;
    // The file the picture being loaded came from, where it can be saved back to.
    std::shared_ptr<neb::NEBFile> iLoadSource;
    std::weak_ptr<neb::NEBReferenceDispatcher> iParentRefDispatcher;
    std::shared_ptr<neb::NEBView> iParentView;
    double iItemTextMargin = 12;
    double iItemTextHeight = 0;
    std::vector<aeris::Value> iSelection;
    int iTrackMode = TRACK_MODE_ALL;
    bool iNewDocumentMode = false;
    aeris::Value iRootNodes = aeris::Value::null();
    aeris::Value iCurrentNode = aeris::Value::null();
    std::map<std::string, std::shared_ptr<aeris::MovieClip>> iClipCache;
    std::shared_ptr<utils::QKImageCache> iCache;
    QKMediaHistory iHistory = std::make_shared<std::vector<QKMediaHistoryItem>>();
    std::vector<aeris::Value> iHistoryTitleList;
    int iLastHistoryStep = HISTORY_STEP_NONE;
    std::weak_ptr<ui::QKBasePanelModule> iParentPanelModule;
    std::vector<std::shared_ptr<ui::QKTableControl>> iTableControlStack;
    int iTableControlStackIndex = -1;
    std::optional<aeris::Point> iParentViewSize;
    std::shared_ptr<utils::QKDragMessage> iDragMessage;
    std::shared_ptr<aeris::MovieClip> iDefaultItemClip;

private:
    bool startDrag(const aeris::Value& data, int index);
    bool handleLoaderState(const std::shared_ptr<neb::NEBStateMessage>& msg);
    void startLoad(const std::shared_ptr<ui::QKImage>& image, const std::shared_ptr<neb::NEBStateMessage>& msg);
    // The running load's message: its answers are the only ones that count (a holder's
    // network error leaves the message's sender as it was).
    std::shared_ptr<neb::NEBStateMessage> iLoadMessage;
};

}  // namespace media
