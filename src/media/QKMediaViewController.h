#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "aeris/core/Value.h"
#include "ui/QKATableControl.h"
#include "ui/QKNavigationController.h"

namespace aeris {
class MovieClip;
}

namespace ui {
class QKADisplayObjectRepresentation;
class QKAImage;
}  // namespace ui

namespace utils {
class QKTextureCache;
}

namespace media {

class QKMediaHandler;

// One folder level of a media source on the GPU grid: it holds the folder's node and its
// items (plain values of the source), loads the grid module (MODULE_ID, a "mainView" and
// a grid "tableControl"; an empty module id keeps the grid set with setTableControl) and
// serves the grid as its delegate. A cell is set up from the shared textures of the
// manager's cache (frame plate, background, the selection mark shown for the selected
// item) and a title drawn from the default item clip's "itemText"; filled with the folder
// mark or a thumbnail (`QKAImage` on getRenditionURL); the next page is asked for when the
// cell three rows before the end is filled (a level shorter than that: its first cell).
// At most one item is selected; a tap on a
// folder pushes a controller for it, on a supported item toggles its selection.
//
// The cell's representation is kept per item (getRepresentation) from set-up to clear,
// disposeDataModel or a lost context (onContextLost), after which the grid sets the cells
// up again at its next forced refresh. The cache and the clip are the manager's: unload
// only drops them. Main thread only.
class QKMediaViewController : public ui::QKViewController,
                              public ui::QKATableControlDelegate,
                              public ui::QKATableControlDragDelegate {
public:
    static constexpr int NO_SELECTION = -1;
    static constexpr const char* MODULE_ID = "mediaFacebookViewController";
    static constexpr const char* REPRESENTATION = "orvaneRepresentation";
    static constexpr const char* STATE_BACKGROUND = "defaultBackground";
    static constexpr const char* STATE_THUMBNAIL = "thumbnail";
    static constexpr const char* STATE_STROKE = "stroke";
    static constexpr const char* STATE_TITLE = "titleClip";
    static constexpr const char* STATE_SELECTION = "selectionClip";
    static constexpr const char* STATE_FOLDER = "folderClip";
    static constexpr double THUMBNAIL_FADE_MS = 100;

    explicit QKMediaViewController(aeris::Value node = aeris::Value::null());
    ~QKMediaViewController() override;

    const aeris::Value& node() const { return iNode; }
    const std::vector<aeris::Value>& get_items() const { return iItems; }
    void set_items(std::vector<aeris::Value> items) { iItems = std::move(items); }
    bool get_isLoaded() const { return iIsLoaded; }
    void set_isLoaded(bool loaded) { iIsLoaded = loaded; }
    const std::shared_ptr<utils::QKTextureCache>& get_textureCache() const { return iTextureCache; }
    void set_textureCache(const std::shared_ptr<utils::QKTextureCache>& cache) { iTextureCache = cache; }
    const std::shared_ptr<aeris::MovieClip>& get_defaultItemClip() const { return iDefaultItemClip; }
    void set_defaultItemClip(const std::shared_ptr<aeris::MovieClip>& clip) { iDefaultItemClip = clip; }
    std::shared_ptr<QKMediaHandler> get_mediaHandler() const { return iMediaHandler.lock(); }
    void set_mediaHandler(const std::shared_ptr<QKMediaHandler>& handler) { iMediaHandler = handler; }
    int get_selection() const { return iSelection; }

    // The module's grid ("tableControl"), else the one set here (a controller without a
    // module of its own).
    virtual std::shared_ptr<ui::QKATableControl> tableControl() const;
    void setTableControl(const std::shared_ptr<ui::QKATableControl>& table) { iTableControl = table; }

    bool canImport() const { return iSelection != NO_SELECTION; }
    bool isRoot() const { return iNode.isNull(); }
    aeris::Value getSelectedNode() const;
    std::shared_ptr<ui::QKADisplayObjectRepresentation> getRepresentation(const aeris::Value& item) const;

    void load() override;
    void unload() override;
    void viewWillAppear() override { loadData(); }
    void viewDidAppear() override;
    void disposeDataModel();
    void onContextLost() { disposeDataModel(); }
    // Gives the grid these items: appended ones join the cells on show, any other change
    // builds the cells anew.
    void showItems(std::vector<aeris::Value> items);

    virtual void trackIndex(int index);
    void selectIndex(int index);
    void clearSelection();

    // Hooks of the sources' controllers.
    virtual void loadData() {}
    virtual void loadNextPage() {}
    virtual std::string getNameForItem(const aeris::Value& item) { (void)item; return ""; }
    virtual bool isFolder(const aeris::Value& item) { (void)item; return true; }
    virtual std::string getRenditionURL(const aeris::Value& item) { (void)item; return ""; }
    virtual void initRendition(const std::shared_ptr<ui::QKAImage>& image, const aeris::Value& item);
    virtual void requestThumbnail(const aeris::Value& item);
    virtual void onTableControlDidSetupItem(const aeris::Value& item) { (void)item; }
    virtual void onTableControlDidFillItem(const aeris::Value& item) { (void)item; }
    virtual void disposeObject(const aeris::Value& item) { (void)item; }

    void tableControlSetupItemAtIndex(ui::QKATableControl& table, int index, int count,
                                      const neb::NEBDisplayObject3DPtr& node) override;
    void tableControlFillItemAtIndex(ui::QKATableControl& table, int index, int count,
                                     const neb::NEBDisplayObject3DPtr& node) override;
    void tableControlClearItemAtIndex(ui::QKATableControl& table, int index, int count,
                                      const neb::NEBDisplayObject3DPtr& node) override;
    void tableControlSelectItemAtIndex(ui::QKATableControl& table, int index, const neb::NEBDisplayObject3DPtr& node,
                                       const aeris::Point& localPoint) override;
    void tableControlSwipeLeft(ui::QKATableControl& table) override;
    void tableControlSwipeRight(ui::QKATableControl&) override {}
    // A picture held on its cell is chosen and dragged (to the media collector, which
    // must be on screen; the cell as the canvas drew it follows the pointer); folders,
    // unsupported files and a new document's choice stay put.
    bool tableControlDragStartAtIndex(ui::QKATableControl& table, int index, const aeris::Point& globalPoint,
                                      const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void tableControlDragMove(ui::QKATableControl& table, const aeris::Point& globalPoint,
                              const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void tableControlDragEnd(ui::QKATableControl& table, const aeris::Point& globalPoint,
                             const std::shared_ptr<neb::NEBEventMessage>& msg) override;

    std::string className() const override { return "QKMediaViewController"; }

protected:
    bool isSupported(const aeris::Value& item);
    void sendMessageToManager(const std::string& selector);
    void progressStart();
    void progressEnd();
    void error(const std::string& text);
    void showMessage(const std::string& text);
    void updateSelectionForNode(const aeris::Value& item, bool selected);
    aeris::Value itemAt(int index) const;
    // Disposes the item's representation (its sprites and textures); false when it had none.
    bool releaseRepresentation(int index);
    // The grid's columns by its metrics (0 when not even one fits).
    static int columnsOf(const ui::QKATableControl& table);

    aeris::Value iNode;
    std::vector<aeris::Value> iItems;
    bool iIsLoaded = false;
    std::shared_ptr<utils::QKTextureCache> iTextureCache;
    std::shared_ptr<aeris::MovieClip> iDefaultItemClip;
    int iSelection = NO_SELECTION;
    std::weak_ptr<QKMediaHandler> iMediaHandler;
    std::shared_ptr<ui::QKATableControl> iTableControl;

private:
    int indexOfItem(const aeris::Value& item) const;
    void dropRepresentation(int index);
    // The representation of each item whose cell is set up, by the item's index.
    std::map<int, std::shared_ptr<ui::QKADisplayObjectRepresentation>> iRepresentations;
};

// A navigation controller whose current controller can be set without a push, a slide or
// a delegate message ("qkmedianavigationcontroller" for layouts).
class QKMediaNavigationController : public ui::QKNavigationController {
public:
    void set_currentViewController(const std::shared_ptr<ui::QKViewController>& controller);
    std::string className() const override { return "QKMediaNavigationController"; }
};

// The controller a source gets unless it makes its own: its items, titles, folders,
// thumbnails and pages are the source's hooks (getChildNodes at its folder,
// getTitleForFile, isFolder, initGPURendition, loadPagedContent); a tap on a folder goes
// through the source's history (which pushes the next controller), a chosen item is
// mirrored into the source's selection, and a swipe to the left goes one folder up.
class QKMediaSourceViewController : public QKMediaViewController {
public:
    using QKMediaViewController::QKMediaViewController;

    void loadData() override;
    void loadNextPage() override;
    std::string getNameForItem(const aeris::Value& item) override;
    bool isFolder(const aeris::Value& item) override;
    void initRendition(const std::shared_ptr<ui::QKAImage>& image, const aeris::Value& item) override;
    void trackIndex(int index) override;
    void tableControlSwipeLeft(ui::QKATableControl& table) override;

    std::string className() const override { return "QKMediaSourceViewController"; }
};

}  // namespace media
