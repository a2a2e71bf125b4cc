/*
 * Runs one media source inside the browser: its path of folder levels, the cells of the level on
 * show, the selection, picture loading and cell drags. `setup` builds the views and replays the
 * kept history, and `close` takes the views down and keeps the history for the next `setup`.
 * Moving between folders edits iHistory and ends in historyChanged, which sets iCurrentNode, calls
 * applyHistory and reports to the target. Levels are shown by view controllers or by a stack of
 * table controls, and many methods branch on which. Results leave as messages to iTarget. The
 * registry and the saved states are statics without a lock.
 */
#include "media/QKMediaHandler.h"

#include <algorithm>
#include <utility>

#include "aeris/artwork/MovieClip.h"
#include "aeris/core/ByteArray.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/Event.h"
#include "aeris/display/BitmapData.h"
#include "aeris/net/URLRequest.h"
#include "aeris/text/TextField.h"
#include "media/QKMediaCollector.h"
#include "media/QKMediaManager.h"
#include "media/QKMediaViewController.h"
#include "media/QKServiceClient.h"
#include "neb/application/NEBModule.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/core/NEBClipboard.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NEBDragMessage.h"
#include "neb/core/NEBEventMessage.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/filesystem/NEBFile.h"
#include "neb/net/NEBHTTPMethod.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/theme/NEBTheme.h"
#include "neb/view/NEBText.h"
#include "neb/view/NEBView.h"
#include "ui/QKACanvasView.h"
#include "ui/QKATableControl.h"
#include "ui/QKImage.h"
#include "ui/QKNavigationController.h"
#include "ui/QKNavigationView.h"
#include "ui/theme/QKTheme.h"
#include "utils/QKDragMessage.h"
#include "utils/QKImageCache.h"
#include "utils/QKImageUtils.h"
#include "utils/QKUtils.h"

namespace media {

namespace {

// A function-local static is built on the first call, so a handler can be added whatever order the
// program's other statics are built in. The pointers own: a registered handler lives at least
// until the registry is cleared.
std::vector<std::shared_ptr<QKMediaHandler>>& registry() {
    static std::vector<std::shared_ptr<QKMediaHandler>> handlers;
    return handlers;
}

const aeris::ClassState::Entry kQKMediaHandlerState(&QKMediaHandler::resetForTesting);

// A null clip and a child of another type both come back as null, so callers test one pointer.
template <class T>
std::shared_ptr<T> childAs(const std::shared_ptr<aeris::MovieClip>& clip, const char* name) {
    return clip ? std::dynamic_pointer_cast<T>(clip->getChildByName(name)) : nullptr;
}

// Half the difference of the sizes becomes the position: a 40 wide object on a 200 wide back goes
// to x = 80, and one wider than the back gets a negative x. The back's own position is not added,
// so the result is centred where the back sits at the origin of the parent they share.
void centreOn(const aeris::DisplayObjectPtr& object, const aeris::DisplayObjectPtr& back) {
    if (!object || !back) return;
    object->setX((back->width() - object->width()) / 2);
    object->setY((back->height() - object->height()) / 2);
}

std::shared_ptr<aeris::DisplayObjectContainer> layerOf(const std::shared_ptr<aeris::MovieClip>& clip) {
    return childAs<aeris::DisplayObjectContainer>(clip, "layer");
}

// A thumbnail holder as the image cache keeps it.
class CachedHolder : public utils::QKCacheImage {
public:
    explicit CachedHolder(std::shared_ptr<ui::QKImage> image) : image(std::move(image)) {}
    std::shared_ptr<aeris::DisplayObject> displayObject() const override { return image->get_displayObject(); }
    void releaseImage() override { image->releaseImage(); }
    // Kept as the QKImage itself, because getImage hands this holder back and not just its display
    // object.
    std::shared_ptr<ui::QKImage> image;
};

}  // namespace

// isSupportedFile compares these by exact string match, so getContentTypeForFile has to answer in
// lower case and without parameters such as a charset.
const std::vector<std::string>& QKMediaHandler::FILE_FILTERS() {
    static const std::vector<std::string> filters{"image/jpeg", "image/png", "image/gif", "image/bmp"};
    return filters;
}

// Upper case and without the dot. JPG and JPEG both belong to image/jpeg, hence five extensions
// for four types.
const std::vector<std::string>& QKMediaHandler::FILE_FILTERS_EXTENSION() {
    static const std::vector<std::string> extensions{"JPG", "JPEG", "PNG", "GIF", "BMP"};
    return extensions;
}

// The text height is taken here once, so the theme has to be in place before the handler is made.
// Without a QKTheme the member is left as it was, and resetClip sets a text height only when the
// value is above zero.
QKMediaHandler::QKMediaHandler() : iUIName(utils::QKUtils::localized("$$$/QKMediaHandler/Unknown Handler=Unknown Handler")) {
    if (auto theme = neb::NEBTheme::get_instance()) {
        if (auto app = std::dynamic_pointer_cast<ui::QKTheme>(theme)) iItemTextHeight = app->get_fontHeight();
    }
}

QKMediaHandler::~QKMediaHandler() = default;

const std::vector<std::shared_ptr<QKMediaHandler>>& QKMediaHandler::mediaHandlers() { return registry(); }

// The first registered match wins when two handlers have the same type; an unknown type gives
// null.
std::shared_ptr<QKMediaHandler> QKMediaHandler::getMediaHandlerForType(const std::string& type) {
    for (const auto& handler : registry()) {
        if (handler->get_type() == type) return handler;
    }
    return nullptr;
}

void QKMediaHandler::resetForTesting() {
    registry().clear();
    globalState().clear();
}

// Keyed by iType and held outside the handlers, so a source's place survives `close` and the next
// `setup`. Two handlers of one type would share a record.
std::map<std::string, QKMediaHandler::SavedState>& QKMediaHandler::globalState() {
    static std::map<std::string, SavedState> state;
    return state;
}

// Registration comes last, so the handler enters the registry after the base class has done its
// part.
void QKMediaHandler::construct(const aeris::XML& xml) {
    iDefaultItemClip = createClip();
    neb::NEBMessageHandler::construct(xml);
    addHandler();
}

void QKMediaHandler::addHandler() { registry().push_back(sharedAs<QKMediaHandler>()); }

// An absent attribute leaves its member unchanged. iType is the key for both
// getMediaHandlerForType and the saved state, and with an empty iModuleID loadResourceModule makes
// no module.
void QKMediaHandler::readXML() {
    neb::NEBMessageHandler::readXML();
    if (auto moduleID = iXML.attributeIfPresent("moduleID")) iModuleID = *moduleID;
    if (auto type = iXML.attributeIfPresent("type")) iType = *type;
}

// ---- lifecycle ------------------------------------------------------------------------

void QKMediaHandler::setParentView(const std::shared_ptr<neb::NEBView>& view) { iParentView = view; }

// The order matters. The parent dispatcher is set before the first message, since
// messageTextReference looks in it. The module has to be loaded before attachView and
// handlerDidSetup look up its views, and attachView notes the size that the root table is given.
// loadHistory comes last because it shows levels and reports to the target, which needs the views
// and table stack to be ready.
void QKMediaHandler::setup(const std::shared_ptr<neb::NEBView>& parentView,
                           const std::shared_ptr<neb::NEBReferenceDispatcher>& parentRefDispatcher) {
    iCache = utils::QKImageCache::acquire();
    iTableControlStack.clear();
    iTableControlStackIndex = -1;
    iParentRefDispatcher = parentRefDispatcher;
    loadResourceModule();
    showMessage("");
    restoreData();
    attachView(parentView);
    handlerDidSetup();
    loadHistory();
}

// The scroll offset is read from the table or grid on show, so it is saved before the table stack
// is cleared and the controllers are unloaded. The message text is found through the module's
// dispatcher, so it goes before deleteResourceModule drops that.
void QKMediaHandler::close() {
    handlerWillClose();
    saveScrollOffset();
    clearTableControlStack();
    if (usesViewControllers())
        if (auto nav = navigationController()) nav->unloadViewController();
    clearData();
    storeData();
    saveHistory();
    clearSelection();
    detachView();
    deleteMessageText();
    deleteResourceModule();
    iParentView = nullptr;
    // Balances the cache acquired in `setup`, or the one clearData put in its place.
    if (iCache) utils::QKImageCache::release(iCache);
}

// With no load running this still reports PROGRESS_END and enables the table again, so it can be
// called at any point between `setup` and `close`.
void QKMediaHandler::cancel() {
    // Released and dropped: a stopped load must not answer later.
    iLoadMessage = nullptr;
    // The member is emptied before the release, so an answer sent during releaseImage finds no
    // running load and handleLoaderState drops it.
    if (auto image = std::exchange(iLoadImage, nullptr)) image->releaseImage();
    QKServiceClientManager::cancelAuthentication();
    progressEnd();
}

void QKMediaHandler::handlerWillClose() { cancel(); }

// The module's own table becomes level 0. It is initialised before it is pushed, while
// tableControl() is still null, so it takes its size from iParentViewSize. Without such a table
// the index stays -1 and the table stack methods return at once.
void QKMediaHandler::handlerDidSetup() {
    sendMessageToManager(IMPORT_STATE_CHANGED);
    if (auto table = std::dynamic_pointer_cast<ui::QKTableControl>(moduleReference("tableControl"))) {
        initTableControl(table);
        iTableControlStack.push_back(table);
        iTableControlStackIndex = 0;
    }
}

// Starts over from the root. The history is replaced by a new vector and not emptied, because
// saveHistory shares the old one with the saved state. An index of -1 means no root table was set
// up, and then nothing happens.
void QKMediaHandler::invokeAgain() {
    if (iTableControlStackIndex == -1) return;
    clearData();
    iRootNodes = aeris::Value::null();
    iCurrentNode = aeris::Value::null();
    iHistory = std::make_shared<std::vector<QKMediaHistoryItem>>();
    historyFore();
}

// While a view controller is on show it decides; iSelection answers for the table grids.
bool QKMediaHandler::canImport() {
    if (auto controller = currentViewController()) return controller->canImport();
    return !iSelection.empty();
}

// ---- view controllers -----------------------------------------------------------------

std::shared_ptr<ui::QKNavigationController> QKMediaHandler::navigationController() const {
    // A navigation controller in the source's own module wins over the browser's. Null when there
    // is neither, for example once the weakly held target is gone.
    if (auto own = std::dynamic_pointer_cast<ui::QKNavigationController>(moduleReference("navigationController")))
        return own;
    auto manager = std::dynamic_pointer_cast<QKMediaManager>(iTarget.lock());
    return manager ? manager->get_navigationController() : nullptr;
}

// Null is how callers such as trackCellIndex, clearSelection and saveScrollOffset learn that they
// must work on the table control instead. It is also null when the controller on show is not a
// media one.
std::shared_ptr<QKMediaViewController> QKMediaHandler::currentViewController() const {
    if (!usesViewControllers()) return nullptr;
    auto nav = navigationController();
    return nav ? std::dynamic_pointer_cast<QKMediaViewController>(nav->get_currentViewController()) : nullptr;
}

std::shared_ptr<QKMediaViewController> QKMediaHandler::createController(const aeris::Value& node) {
    return neb::NEBObject::create<QKMediaSourceViewController>(node);
}

// Without a QKMediaManager as target the controller is still made, but is given neither a texture
// cache nor a default clip.
std::shared_ptr<QKMediaViewController> QKMediaHandler::newController(const aeris::Value& node) {
    auto controller = createController(node);
    if (auto manager = std::dynamic_pointer_cast<QKMediaManager>(iTarget.lock())) {
        controller->set_textureCache(manager->get_textureCache());
        controller->set_defaultItemClip(manager->get_defaultItemClip());
    }
    controller->set_mediaHandler(sharedAs<QKMediaHandler>());
    return controller;
}

// Adds no history entry, while syncViewControllers counts controllers against entries: with 3
// controllers and a history of 2 it pops back to the second.
void QKMediaHandler::pushViewController(const aeris::Value& node) {
    pushViewControllerToNavigationController(newController(node), true);
}

void QKMediaHandler::pushViewControllerToNavigationController(const std::shared_ptr<QKMediaViewController>& controller,
                                                              bool animated) {
    auto nav = navigationController();
    if (!nav || !controller) return;
    // Must precede the push: clearSelection asks for the controller on show, which is still the
    // level being left.
    clearSelection();
    sendMessageToManager(IMPORT_STATE_CHANGED);
    showMessage("");
    nav->pushViewController(controller, animated);
}

// Lends iCurrentNode to getChildNodes for the length of the call and then puts it back, so another
// folder can be listed without moving the level on show. An undefined node is passed on as null,
// as historyFore does for the root.
std::vector<aeris::Value> QKMediaHandler::childNodesOf(const aeris::Value& node) {
    const aeris::Value current = iCurrentNode;
    iCurrentNode = node.isUndefined() ? aeris::Value::null() : node;
    auto items = getChildNodes();
    iCurrentNode = current;
    return items;
}

// Brings the controller stack to the length of the history. With 4 controllers and 2 entries it
// pops to stack[1]; with 2 controllers and 3 entries it makes one for entry 2. Controllers already
// there are matched by position and not compared with their nodes.
void QKMediaHandler::syncViewControllers() {
    auto nav = navigationController();
    if (!nav) return;
    const std::size_t want = iHistory->size();
    const auto& stack = nav->get_viewControllers();
    // The test for zero keeps `want - 1` from wrapping round, since the type is unsigned.
    if (stack.size() > want && want > 0) {
        nav->popToViewController(stack[want - 1], true);
    } else {
        // A single new level reached by a step forward slides in. Several levels made at once, or
        // levels of a restored history, appear without animation.
        const bool animated = stack.size() + 1 == want && iLastHistoryStep == HISTORY_STEP_FORE;
        for (std::size_t i = stack.size(); i < want; ++i) {
            auto controller = newController((*iHistory)[i].node);
            controller->set_title((*iHistory)[i].title);
            pushViewControllerToNavigationController(controller, animated);
            // A level made again from a restored history is where the user left it.
            auto grid = controller->tableControl();
            const auto& offset = (*iHistory)[i].scrollOffset;
            if (grid && offset && iLastHistoryStep == HISTORY_STEP_NONE && !iNewDocumentMode) {
                grid->set_scrollOffset(*offset);
                grid->refreshItems(false, false);
            }
        }
    }
    // The level on show lists what its folder holds now (applyHistory may have fetched it).
    refreshViewController();
}

void QKMediaHandler::refreshViewController() {
    if (auto controller = currentViewController()) controller->loadData();
}

void QKMediaHandler::refreshFolderView() {
    if (usesViewControllers()) return refreshViewController();
    if (auto table = tableControl()) table->updateData();
}

// Mirrors the controller's selection, at most one item, into iSelection, which isSelected and
// startDrag read. A null or undefined value leaves it empty.
void QKMediaHandler::viewControllerSelectionChanged(const aeris::Value& selected) {
    iSelection.clear();
    if (!selected.isNullOrUndefined()) iSelection.push_back(selected);
}

// Every media controller on the stack is told, the hidden ones too, because each may be shown
// again later. A forced redraw is asked for just the grid on show. Handlers that use table grids
// have nothing to do here.
void QKMediaHandler::onContextLost() {
    auto nav = usesViewControllers() ? navigationController() : nullptr;
    if (!nav) return;
    for (const auto& controller : nav->get_viewControllers())
        if (auto media = std::dynamic_pointer_cast<QKMediaViewController>(controller)) media->onContextLost();
    auto current = currentViewController();
    auto table = current ? current->tableControl() : nullptr;
    if (!table) return;
    auto& options = table->acquireDefaultRefreshOptions();
    options.forceRefresh = true;
    table->refreshItemsWithOptions(options);
}

// Reports AUTHENTICATED at once, without a request, so whoever waits on the message can go on as
// after a real sign-in.
void QKMediaHandler::needsAuthentication(const std::shared_ptr<neb::NEBStateMessage>& msg) {
    if (!msg) return;
    msg->set_state(AUTHENTICATED);
    msg->send();
}

// Returns the clips to the shared pool and swaps the image cache for a newly acquired one.
// iRootNodes, iCurrentNode and the history are untouched, which is why `close` can call this
// before storeData.
void QKMediaHandler::clearData() {
    for (auto& [id, clip] : iClipCache) {
        // The thumbnail has to come out before the clip is pooled: tableControlCellForRowAtIndex
        // takes a layer with a child as done, so the next item to use the clip would show this
        // picture.
        if (auto layer = layerOf(clip)) {
            while (layer->numChildren() > 0) layer->removeChildAt(0);
        }
        if (clip && clip->parent()) clip->parent()->removeChild(clip);
        ui::QKTheme::releaseClip(clip, CLIP_POOL_ID);
    }
    if (iCache) {
        utils::QKImageCache::release(iCache);
        iCache = utils::QKImageCache::acquire();
    }
    // The clips now belong to the pool. An entry left here would let ensureClip hand out a clip
    // that another item may have taken.
    iClipCache.clear();
}

// ---- module and views -----------------------------------------------------------------

std::shared_ptr<neb::NEBObject> QKMediaHandler::moduleReference(const std::string& name) const {
    // Null before loadResourceModule and after deleteResourceModule; the casts around the calls
    // pass that null on.
    return iRefDispatcher ? iRefDispatcher->getReference(name) : nullptr;
}

std::shared_ptr<ui::QKACanvasView> QKMediaHandler::ownCanvas() const {
    return hasCanvasOfItsOwn() ? std::dynamic_pointer_cast<ui::QKACanvasView>(moduleReference("canvasView")) : nullptr;
}

std::shared_ptr<neb::NEBObject> QKMediaHandler::messageTextReference() const {
    // Three choices in order: the browser's text for a handler that uses view controllers and has
    // no canvas of its own, then the module's own text, then the browser's again as a fallback. A
    // handler with its own canvas is not given the browser's text in either case.
    auto browser = iParentRefDispatcher.lock();
    if (usesViewControllers() && !hasCanvasOfItsOwn())
        if (auto overGrid = browser ? browser->getReference("messageText") : nullptr) return overGrid;
    if (auto own = moduleReference("messageText")) return own;
    // A module of table grids without a text of its own: the browser's lies over them.
    if (browser && !hasCanvasOfItsOwn()) return browser->getReference("messageText");
    return nullptr;
}

// An empty text hides the view. Visibility is set before the comparison, so showing the same text
// again still makes it visible; just the setting and redrawing are skipped.
void QKMediaHandler::putMessageText(const std::string& text) const {
    auto view = std::dynamic_pointer_cast<neb::NEBText>(messageTextReference());
    if (!view) return;
    view->set_visible(!text.empty());
    if (view->get_text() == text) return;
    view->set_text(text);
    view->refreshGraphics("");
}

// The index may lie below the top of the stack, because popTableControl lowers it and keeps the
// tables for reuse. Null when there is no root table.
std::shared_ptr<ui::QKTableControl> QKMediaHandler::tableControl() const {
    if (iTableControlStackIndex < 0 || iTableControlStackIndex >= static_cast<int>(iTableControlStack.size()))
        return nullptr;
    return iTableControlStack[static_cast<std::size_t>(iTableControlStackIndex)];
}

std::shared_ptr<ui::QKNavigationView> QKMediaHandler::navigationView() const {
    return std::dynamic_pointer_cast<ui::QKNavigationView>(moduleReference("navigationView"));
}

void QKMediaHandler::loadResourceModule() {
    if (iModuleID.empty()) return;
    iResourceModule = neb::NEBModule::createFromResource(iModuleID);
    if (!iResourceModule) return;
    iRefDispatcher = std::dynamic_pointer_cast<neb::NEBReferenceDispatcher>(iResourceModule->get_mainObject());
    if (iRefDispatcher) iRefDispatcher->set_delegate(sharedAs<neb::NEBObject>());
}

void QKMediaHandler::deleteResourceModule() {
    if (!iRefDispatcher) return;
    // The view is looked up through iRefDispatcher, so it has to be deleted before that pointer is
    // reset below.
    if (auto main = std::dynamic_pointer_cast<neb::NEBView>(moduleReference("mainView"))) main->deleteView();
    iRefDispatcher->set_delegate(nullptr);
    if (iResourceModule) iResourceModule->deleteModule();
    iRefDispatcher = nullptr;
    iResourceModule = nullptr;
}

// A text lying in no view would not go with the main view's tree, so it is deleted by itself.
// moduleReference finds the module's own text, so the browser's shared one is left alone.
void QKMediaHandler::deleteMessageText() {
    auto text = std::dynamic_pointer_cast<neb::NEBView>(moduleReference("messageText"));
    if (text && !text->get_superview()) text->deleteView();
}

void QKMediaHandler::attachView(const std::shared_ptr<neb::NEBView>& view) {
    if (!iRefDispatcher || !view) return;
    // Noted before the main view is looked up, as initTableControl needs this size for the root
    // table even when the module has no main view.
    iParentViewSize = aeris::Point(view->get_width(), view->get_height());
    auto main = std::dynamic_pointer_cast<neb::NEBView>(moduleReference("mainView"));
    if (!main) return;
    main->removeFromSuperview();
    view->addSubview(main);
    main->moveTo(0, 0);
    main->sizeTo(view->get_width(), view->get_height());
}

void QKMediaHandler::detachView() {
    if (!iRefDispatcher) return;
    if (auto main = std::dynamic_pointer_cast<neb::NEBView>(moduleReference("mainView"))) main->removeFromSuperview();
}

// Built from the root table's XML, so deeper levels look like the root. The new GUID replaces
// whatever id that XML gives, so the copies can be told apart.
std::shared_ptr<ui::QKTableControl> QKMediaHandler::newTableControl() {
    auto root = std::dynamic_pointer_cast<ui::QKTableControl>(moduleReference("tableControl"));
    if (!root) return nullptr;
    auto table = std::dynamic_pointer_cast<ui::QKTableControl>(neb::NEBCoreUtils::createObjectTree(root->get_xml()));
    if (table) table->set_id(neb::NEBCoreUtils::createGUID());
    return table;
}

// Cells are dragged only while the collector is on screen to take them.
bool QKMediaHandler::collectorShown() {
    auto collector = QKMediaCollector::instance();
    auto main = collector ? collector->get_mainView() : nullptr;
    return main && main->get_superview();
}

void QKMediaHandler::initTableControl(const std::shared_ptr<ui::QKTableControl>& table) {
    if (!table) return;
    table->set_delegate(std::dynamic_pointer_cast<ui::QKTableControlDelegate>(sharedAs<QKMediaHandler>()));
    table->setCellSize(206, 230);
    table->set_canDrag(collectorShown());
    if (!iParentViewSize) return;
    table->set_sizeBehaveX("scale");
    table->set_sizeBehaveY("scale");
    // tableControl() is the level being left when a deeper table is set up, so the new one takes
    // over its present size. For the root there is none yet and the parent's size is used.
    if (auto current = tableControl()) table->sizeTo(current->get_width(), current->get_height());
    else table->sizeTo(iParentViewSize->x, iParentViewSize->y);
    table->set_target(iRefDispatcher);
}

// Goes one level deeper and builds a table just when none is left over. With 3 tables and the
// index at 1 after a step back, the third table is reused; with the index at 2, a fourth is built.
void QKMediaHandler::pushTableControl(bool animated) {
    if (iTableControlStackIndex == -1) return;
    std::shared_ptr<ui::QKTableControl> table;
    if (iTableControlStackIndex >= static_cast<int>(iTableControlStack.size()) - 1) {
        table = newTableControl();
        if (!table) return;
        iTableControlStack.push_back(table);
        // Called before the index moves on, so initTableControl still sees the old level and
        // copies its size.
        initTableControl(table);
        ++iTableControlStackIndex;
    } else {
        ++iTableControlStackIndex;
        table = tableControl();
        // A reused table is still scrolled to where its last folder was left. The vertical offset
        // goes back to the top and the horizontal one is kept.
        aeris::Point offset = table->get_scrollOffset();
        offset.y = 0;
        table->set_scrollOffset(offset);
        table->set_canDrag(collectorShown());
        // While the delegate is off, updateData cannot reach tableControlNumberOfCells, which
        // would set the scroll offset of the last history entry on this table.
        table->set_delegate(nullptr);
        table->updateData();
        table->set_delegate(std::dynamic_pointer_cast<ui::QKTableControlDelegate>(sharedAs<QKMediaHandler>()));
    }
    if (auto nav = navigationView()) nav->pushView(table, animated);
}

// The root table stays: with the index at 2 and a count of 5, two levels go. A count of zero or
// less does nothing. Popped tables remain in the stack for pushTableControl.
void QKMediaHandler::popTableControl(int count) {
    if (iTableControlStackIndex < 1) return;
    count = std::min(count, iTableControlStackIndex);
    for (int i = 0; i < count; ++i) {
        if (auto nav = navigationView()) nav->popView(true);
        --iTableControlStackIndex;
    }
}

void QKMediaHandler::clearTableControlStack() {
    if (iTableControlStackIndex == -1) return;
    // Starts at 1, as table 0 came with the module and goes with it in deleteResourceModule.
    for (std::size_t i = 1; i < iTableControlStack.size(); ++i) {
        auto& table = iTableControlStack[i];
        table->set_target(nullptr);
        table->removeFromSuperview();
        table->deleteView();
    }
    iTableControlStack.clear();
    iTableControlStackIndex = -1;
}

// ---- history --------------------------------------------------------------------------

void QKMediaHandler::addHistoryItem(const QKMediaHistoryItem& item) {
    // Set before historyChanged, because syncViewControllers reads it to choose the animation.
    iLastHistoryStep = HISTORY_STEP_FORE;
    iHistory->push_back(item);
    historyChanged();
}

// Must run before the new entry is added: saveScrollOffset writes to the last entry, which has to
// be the level being left.
void QKMediaHandler::historyWillFore() { saveScrollOffset(); }

// `index` is the entry to return to. With 4 entries and index 1, 4 - 1 - 1 = 2 tables are popped.
// This needs the old length, so it runs before the entries are erased. For -1, one level up,
// historyBack pops the table itself.
void QKMediaHandler::historyWillBack(int index) {
    if (index == -1) return;
    popTableControl(static_cast<int>(iHistory->size()) - 1 - index);
}

void QKMediaHandler::historyFore(const aeris::Value& node, const std::string& title) {
    historyWillFore();
    QKMediaHistoryItem item = createHistoryItem();
    item.node = node.isUndefined() ? aeris::Value::null() : node;
    // A null or undefined node makes a root entry, which is titled iUIName whatever title was
    // passed.
    item.type = node.isNullOrUndefined() ? HISTORY_ROOT : HISTORY_NODE;
    item.title = item.type == HISTORY_ROOT ? iUIName : title;
    addHistoryItem(item);
}

void QKMediaHandler::historyChanged() {
    if (iHistory->empty()) return;
    // A copy: applyHistory may change the history.
    const QKMediaHistoryItem item = iHistory->back();
    // Set before applyHistory, so that a listing made or fetched there is for the new level. The
    // controllers follow once the history is settled, and the target is told last.
    iCurrentNode = item.node;
    applyHistory(item);
    if (usesViewControllers()) syncViewControllers();
    auto msg = createMessage(HIERARCHY_CHANGED);
    msg->get_data().set("title", item.title);
    msg->get_data().set("titles", aeris::Value::array(getHistoryTitleList()));
    sendMessageToTarget(msg);
}

// `index` names the entry that becomes the last, and -1 means one level up. With 3 entries, index
// 0 leaves the root, -1 leaves two, and 2 is the level already on show, so nothing moves. The
// selection is cleared even when no step is taken.
void QKMediaHandler::historyBack(int index) {
    iLastHistoryStep = HISTORY_STEP_BACK;
    clearSelection();
    sendMessageToManager(IMPORT_STATE_CHANGED);
    const int length = static_cast<int>(iHistory->size());
    const bool oneUp = index == -1 && length > 1;
    const bool toIndex = length >= 2 && index >= 0 && index + 1 < length;
    if (!oneUp && !toIndex) return;
    // The message was the level left's: the one shown again sets its own, if any.
    showMessage("");
    historyWillBack(index);
    if (oneUp) {
        popTableControl(1);
        iHistory->pop_back();
    } else {
        iHistory->erase(iHistory->begin() + index + 1, iHistory->end());
    }
    historyChanged();
}

// The list is a member filled again on each call, so the returned reference changes with the next
// one.
const std::vector<aeris::Value>& QKMediaHandler::getHistoryTitleList() {
    iHistoryTitleList.clear();
    for (const auto& item : *iHistory) iHistoryTitleList.emplace_back(item.title);
    return iHistoryTitleList;
}

// An empty history counts as the root too.
bool QKMediaHandler::isHistoryRoot() const { return iHistory->empty() || iHistory->back().type == HISTORY_ROOT; }

// Writes to the last history entry, so it has to be called while that entry is still the level on
// show. A controller's grid goes before the table control.
void QKMediaHandler::saveScrollOffset() {
    if (iHistory->empty()) return;
    auto controller = currentViewController();
    auto grid = controller ? controller->tableControl() : nullptr;
    if (grid) {
        iHistory->back().scrollOffset = grid->get_scrollOffset();
        return;
    }
    auto table = tableControl();
    if (table) iHistory->back().scrollOffset = table->get_scrollOffset();
}

// An entry without a saved offset leaves the table where it is.
void QKMediaHandler::loadScrollOffsetFromHistory(const QKMediaHistoryItem* item, ui::QKTableControl& table) {
    if (!item || !item->scrollOffset) return;
    table.set_scrollOffset(*item->scrollOffset);
}

// try_emplace keeps a record that exists, so the history and the node data, written by separate
// methods, end up side by side.
void QKMediaHandler::ensureGlobalState() { globalState().try_emplace(iType); }

// Kept as JSON text, a snapshot that later changes to the nodes do not reach, unlike the history,
// which is shared.
void QKMediaHandler::storeData() {
    ensureGlobalState();
    auto& record = globalState()[iType];
    record.dataset = utils::QKUtils::encodeJSON(iRootNodes);
    record.currentNode = utils::QKUtils::encodeJSON(iCurrentNode);
}

void QKMediaHandler::restoreData() {
    auto found = globalState().find(iType);
    if (found == globalState().end()) return;
    aeris::Value roots = found->second.dataset ? utils::QKUtils::decodeJSON(*found->second.dataset) : aeris::Value();
    // Anything but an array, a missing dataset included, counts as not loaded and becomes null.
    iRootNodes = roots.isArray() ? roots : aeris::Value::null();
    iCurrentNode = found->second.currentNode ? utils::QKUtils::decodeJSON(*found->second.currentNode)
                                             : aeris::Value::null();
}

// Stores the pointer and not a copy: later changes to this vector show in the saved record until
// invokeAgain starts a new one.
void QKMediaHandler::saveHistory() {
    ensureGlobalState();
    globalState()[iType].history = iHistory;
}

// Without a saved record, or with an empty history, the source opens at its root through
// historyFore. Otherwise the saved levels are built again and the last one is shown.
void QKMediaHandler::loadHistory() {
    auto found = globalState().find(iType);
    if (found == globalState().end()) {
        historyFore();
        return;
    }
    iHistory = found->second.history ? found->second.history : std::make_shared<std::vector<QKMediaHistoryItem>>();
    if (iHistory->empty()) {
        historyFore();
        return;
    }
    for (std::size_t i = 0; i < iHistory->size(); ++i) pushViewControllerFromHistory((*iHistory)[i], i);
    // Tells syncViewControllers that these levels are restored, so they appear without animation
    // and get their saved scroll offsets. historyChanged then replaces the restored iCurrentNode
    // with the last entry's node.
    iLastHistoryStep = HISTORY_STEP_NONE;
    historyChanged();
}

// ---- items and selection --------------------------------------------------------------

std::string QKMediaHandler::getFileID(const aeris::Value& item) const {
    const aeris::Value& id = item.isMap() ? item.get("id") : aeris::Value::undefined();
    // The id is the key in both iClipCache and the image cache, so items need ids of their own:
    // two with the same id would share one clip.
    if (id.isNullOrUndefined()) return "";
    return id.asString();
}

// Asks getChildNodes anew on each call, so the index refers to the list as it is now. An index out
// of range gives null, which callers take as no cell.
aeris::Value QKMediaHandler::getItemForIndex(int index) {
    auto items = getChildNodes();
    if (index < 0 || index >= static_cast<int>(items.size())) return aeris::Value::null();
    return items[static_cast<std::size_t>(index)];
}

bool QKMediaHandler::isSelected(const aeris::Value& item) const {
    return std::find(iSelection.begin(), iSelection.end(), item) != iSelection.end();
}

bool QKMediaHandler::isSelectedIndex(int index) {
    aeris::Value item = getItemForIndex(index);
    return !item.isNull() && isSelected(item);
}

// One item at most is selected, and picking it again lets go of it. With A selected, picking B
// unmarks A and marks B; picking B once more leaves nothing selected. The old state is read before
// the list is cleared, as the choice depends on it.
void QKMediaHandler::selectIndex(int index) {
    aeris::Value item = getItemForIndex(index);
    if (item.isNull()) return;
    const bool wasSelected = isSelected(item);
    for (const auto& other : iSelection) {
        if (!(other == item)) updateSelectionForItem(other, false);
    }
    iSelection.clear();
    if (!wasSelected) iSelection.push_back(item);
    updateSelectionForItem(item, !wasSelected);
}

void QKMediaHandler::clearSelection() {
    // Moved out first, so that code called below already finds an empty selection. The explicit
    // clear is needed because a moved-from vector is not guaranteed to be empty.
    auto selection = std::move(iSelection);
    iSelection.clear();
    if (auto controller = currentViewController()) {
        controller->clearSelection();
        return;
    }
    for (const auto& item : selection) updateSelectionForItem(item, false);
}

bool QKMediaHandler::isSupportedFile(const aeris::Value& item) {
    const std::string type = getContentTypeForFile(item);
    const auto& filters = FILE_FILTERS();
    return std::find(filters.begin(), filters.end(), type) != filters.end();
}

bool QKMediaHandler::isSupportedFileForIndex(int index) {
    aeris::Value item = getItemForIndex(index);
    return !item.isNull() && isSupportedFile(item);
}

void QKMediaHandler::trackCellIndex(int index) {
    // On the GPU grid the level's controller holds the selection.
    if (auto controller = currentViewController()) return controller->trackIndex(index);
    aeris::Value item = getItemForIndex(index);
    if (item.isNull()) return;
    // A folder is entered, after stopping a load that belongs to the level being left. A supported
    // file toggles its selection, and other files do not react.
    if (isFolder(item)) {
        cancel();
        historyFore(item, getTitleForFile(item));
    } else if (isSupportedFile(item)) {
        selectIndex(index);
        sendMessageToManager(IMPORT_STATE_CHANGED);
    }
}

// ---- item clips -----------------------------------------------------------------------

std::shared_ptr<aeris::MovieClip> QKMediaHandler::createClip() {
    auto image = neb::NEBImageResource::loadImage("multiImageClip");
    auto clip = image ? image->getMovieClip() : nullptr;
    if (!clip) return nullptr;
    auto text = childAs<aeris::TextField>(clip, "itemText");
    auto theme = std::dynamic_pointer_cast<ui::QKTheme>(neb::NEBTheme::get_instance());
    if (text && theme && text->parent()) theme->setStandardBoldFont(*text, theme->get_smallFontSize(), 0.9);
    // The artwork's placeholder goes: a layer with a child is a cell with its thumbnail.
    if (auto layer = layerOf(clip)) {
        while (layer->numChildren() > 0) layer->removeChildAt(0);
    }
    resetClip(clip);
    return clip;
}

// Brings a new clip and one from the pool to the same state. Layer and mask are inset by 3 on
// every side, hence the 6 taken off the width and height, and thumbnails are made to that size.
// The layer's children are not touched here: createClip and clearData empty it.
void QKMediaHandler::resetClip(const std::shared_ptr<aeris::MovieClip>& clip) {
    if (!clip) return;
    auto back = clip->getChildByName("back");
    auto layer = clip->getChildByName("layer");
    auto layerMask = clip->getChildByName("layerMask");
    if (layerMask) {
        layerMask->setX(3);
        layerMask->setY(3);
        layerMask->setWidth(IMAGE_WIDTH - 6);
        layerMask->setHeight(IMAGE_HEIGHT - 6);
    }
    if (layer) {
        layer->setMask(layerMask);
        layer->setX(3);
        layer->setY(3);
        layer->setAlpha(0.9);
    }
    // Sized before the folder and the selection icon are placed, since centreOn reads the back's
    // size.
    if (back) {
        back->setWidth(IMAGE_WIDTH);
        back->setHeight(IMAGE_HEIGHT);
    }
    if (auto folder = clip->getChildByName("folderClip")) {
        folder->setVisible(false);
        centreOn(folder, back);
    }
    if (auto border = clip->getChildByName("selectionBorder")) {
        border->setWidth(IMAGE_WIDTH);
        border->setHeight(IMAGE_HEIGHT);
        border->setVisible(false);
    }
    if (auto icon = clip->getChildByName("selectionIcon")) {
        centreOn(icon, back);
        icon->setVisible(false);
    }
    if (auto text = clip->getChildByName("itemText")) {
        text->setX(3);
        text->setY(IMAGE_HEIGHT + iItemTextMargin);
        if (iItemTextHeight > 0) text->setHeight(iItemTextHeight);
        text->setWidth(colWidth() - 26);
        text->setAlpha(0.9);
    }
    clip->setCacheAsBitmap(true);
    clip->setMouseChildren(false);
}

// Looks in this handler's clips first, then in the shared pool, and creates one last. A pooled
// clip may still show its former item's folder icon, selection marks or dimmed layer, so it is
// reset; createClip resets its own.
std::shared_ptr<aeris::MovieClip> QKMediaHandler::ensureClip(const aeris::Value& item) {
    const std::string id = getFileID(item);
    auto found = iClipCache.find(id);
    if (found != iClipCache.end()) return found->second;
    std::shared_ptr<aeris::MovieClip> clip;
    if (ui::QKTheme::hasClip(CLIP_POOL_ID)) {
        clip = ui::QKTheme::loadClip(CLIP_POOL_ID);
        resetClip(clip);
    } else {
        clip = createClip();
    }
    iClipCache[id] = clip;
    return clip;
}

// Makes the clip if there is none yet, so a mark set before the cell is drawn is there when the
// cell takes the clip.
void QKMediaHandler::updateSelectionForItem(const aeris::Value& item, bool selected) {
    auto clip = ensureClip(item);
    if (!clip) return;
    if (auto border = clip->getChildByName("selectionBorder")) border->setVisible(selected);
    if (auto icon = clip->getChildByName("selectionIcon")) icon->setVisible(selected);
}

void QKMediaHandler::putImage(const std::string& key, const std::shared_ptr<ui::QKImage>& image) {
    if (iCache && image) iCache->put(key, std::make_shared<CachedHolder>(image));
}

// Null when there is no cache, or when the key holds something other than a CachedHolder.
std::shared_ptr<ui::QKImage> QKMediaHandler::getImage(const std::string& key) const {
    auto held = iCache ? std::dynamic_pointer_cast<CachedHolder>(iCache->get(key)) : nullptr;
    return held ? held->image : nullptr;
}

void QKMediaHandler::removeImage(const std::string& key) {
    if (iCache) iCache->remove(key, true);
}

int QKMediaHandler::tableControlNumberOfCells(ui::QKTableControl& table) {
    // Asking for the count is the moment the saved offset is put back on the table. New document
    // mode skips this and leaves the table's offset as it is.
    if (!iNewDocumentMode && !iHistory->empty()) loadScrollOffsetFromHistory(&iHistory->back(), table);
    return static_cast<int>(getChildNodes().size());
}

// Fills one cell from the item's cached clip, which takes the folder icon or the thumbnail, and
// hands the item to the cell. An index without an item leaves the cell untouched.
void QKMediaHandler::tableControlCellForRowAtIndex(ui::QKTableControl&, int index, int count,
                                                   const ui::QKTableControlCellPtr& cell) {
    aeris::Value item = getItemForIndex(index);
    if (item.isNull()) return;
    auto clip = ensureClip(item);
    if (clip) {
        auto text = childAs<aeris::TextField>(clip, "itemText");
        auto layer = layerOf(clip);
        if (isFolder(item)) {
            if (auto folder = clip->getChildByName("folderClip")) {
                folder->setVisible(true);
                centreOn(folder, clip->getChildByName("back"));
            }
            if (text) text->setText(getTitleForFile(item));
        } else if (layer && layer->numChildren() == 0) {
            // Reached while the layer is still empty, so a cell drawn again keeps its thumbnail
            // and starts no second load. The holder joins the layer before loading, which marks
            // the clip as done from here on.
            auto image = neb::NEBObject::create<ui::QKImage>();
            image->set_type(ui::QKImage::TYPE_CONSTRAIN);
            image->set_width(IMAGE_WIDTH - 6);
            image->set_height(IMAGE_HEIGHT - 6);
            image->set_showLoading(false);
            image->set_x(0);
            image->set_y(0);
            image->refresh();
            layer->addChild(image->get_displayObject());
            initRendition(item, image);
            image->load();
            // Unsupported files stay listed but dimmed to 0.3, matching trackCellIndex, which does
            // not select them.
            const double alpha = isSupportedFile(item) ? 1 : 0.3;
            layer->setAlpha(alpha);
            if (text) text->setAlpha(alpha);
            putImage(getFileID(item), image);
            if (text) text->setText(getTitleForFile(item));
        }
    }
    // Drawing the last cell asks for the next page: with 40 cells, that is index 39.
    if (index == count - 1) loadPagedContent();
    if (clip && cell && cell->get_displayObject()) cell->get_displayObject()->addChild(clip);
    // The item goes along with the cell; controlMessage refuses a drag whose data has no
    // refObject.
    if (cell) cell->set_refObject(item);
}

// ---- messages -------------------------------------------------------------------------

std::shared_ptr<neb::NEBControlMessage> QKMediaHandler::createMessage(const std::string& selector) {
    // A message of its own: the manager may keep it past the next one.
    auto msg = std::make_shared<neb::NEBControlMessage>(selector, sharedAs<neb::NEBObject>(), false);
    // Callers add their values by key straight away, so the data has to be a map from the start.
    msg->set_data(aeris::Value::map());
    return msg;
}

// The target is held weakly; once it is gone the message is dropped without notice.
void QKMediaHandler::sendMessageToTarget(const std::shared_ptr<neb::NEBControlMessage>& msg) {
    if (auto target = iTarget.lock()) target->takeMessage(msg);
}

void QKMediaHandler::sendMessageToManager(const std::string& selector) {
    auto target = iTarget.lock();
    if (!target) return;
    neb::NEBControlMessage::send(target, selector, sharedAs<neb::NEBObject>());
}

// Disables the table until progressEnd, so a load has to finish with progressEnd or `cancel`
// before the cells react again.
void QKMediaHandler::progressStart() {
    sendMessageToManager(PROGRESS_START);
    if (auto table = tableControl()) table->set_enabled(false);
}

void QKMediaHandler::progressEnd() {
    sendMessageToManager(PROGRESS_END);
    if (auto table = tableControl()) table->set_enabled(true);
}

void QKMediaHandler::loadBitmapData(const std::shared_ptr<aeris::BitmapData>& bitmap) {
    auto msg = createMessage(IMAGE_LOADED);
    msg->get_data().set("bitmapData", aeris::Value(bitmap));
    // Handed over once and emptied, so a later picture is not sent with this one's source file.
    if (auto source = std::exchange(iLoadSource, nullptr)) msg->get_data().set("sourceFile", aeris::Value(source));
    sendMessageToTarget(msg);
}

void QKMediaHandler::loadBinaryDataWithContentType(const std::string& contentType,
                                                   const std::shared_ptr<aeris::ByteArray>& bytes) {
    auto msg = createMessage(BYTEARRAY_LOADED);
    msg->get_data().set("byteArray", aeris::Value(bytes));
    msg->get_data().set("contentType", contentType);
    sendMessageToTarget(msg);
}

void QKMediaHandler::error(const std::string& text) {
    auto msg = createMessage(IMAGE_ERROR);
    msg->get_data().set("error", text);
    sendMessageToTarget(msg);
}

void QKMediaHandler::progress(double bytesLoaded, double bytesTotal) {
    auto msg = createMessage(IMAGE_PROGRESS);
    msg->get_data().set("bytesLoaded", bytesLoaded);
    msg->get_data().set("bytesTotal", bytesTotal);
    sendMessageToTarget(msg);
}

// Makes this the one running load. The message is replaced first, so whatever the former image
// still sends, even during its release, no longer matches in handleLoaderState.
void QKMediaHandler::startLoad(const std::shared_ptr<ui::QKImage>& image, const std::shared_ptr<neb::NEBStateMessage>& msg) {
    iLoadMessage = msg;
    if (auto previous = std::exchange(iLoadImage, image)) previous->releaseImage();
}

// With a superMsg the finished picture is put into that message; without one it goes to the target
// through loadBitmapData.
void QKMediaHandler::loadImageFromURL(const std::string& url, const std::shared_ptr<neb::NEBStateMessage>& superMsg) {
    auto msg = std::make_shared<neb::NEBStateMessage>("loadImage", sharedAs<neb::NEBObject>(), "None", superMsg);
    auto image = neb::NEBObject::create<ui::QKImage>();
    // Has to come before load(): an image that answers at once would otherwise be taken for a
    // stale one and ignored.
    startLoad(image, msg);
    image->initFromURL(url, nullptr, msg);
    image->set_type(ui::QKImage::TYPE_ORIGINAL);
    image->load();
}

void QKMediaHandler::loadImageFromMethod(const std::shared_ptr<neb::NEBHTTPMethod>& method,
                                         const std::shared_ptr<neb::NEBStateMessage>& superMsg) {
    if (!method) return;
    if (auto request = method->get_urlRequest()) request->setIdleTimeout(600000);
    auto msg = std::make_shared<neb::NEBStateMessage>("loadImage", sharedAs<neb::NEBObject>(), "None", superMsg);
    auto image = neb::NEBObject::create<ui::QKImage>();
    startLoad(image, msg);
    image->initFromMethod(method, msg);
    image->set_type(ui::QKImage::TYPE_ORIGINAL);
    image->load();
}

void QKMediaHandler::loadImageFromObject(const aeris::Value& item, const std::shared_ptr<neb::NEBStateMessage>& superMsg) {
    loadImageFromURL(getURLForObject(item), superMsg);
}

void QKMediaHandler::loadBinaryData(const std::shared_ptr<aeris::ByteArray>& bytes,
                                    const std::shared_ptr<neb::NEBStateMessage>& superMsg) {
    auto image = neb::NEBObject::create<ui::QKImage>();
    image->set_type(ui::QKImage::TYPE_ORIGINAL);
    auto msg = std::make_shared<neb::NEBStateMessage>("loadBinaryData", sharedAs<neb::NEBObject>(), "None", superMsg);
    msg->set_data(aeris::Value::map());
    // The bytes travel with the message so that handleLoaderState can empty them once the picture
    // is decoded. The array is shared with the caller, who must not count on its content
    // afterwards.
    msg->get_data().set("bytearray", aeris::Value(bytes));
    // Registered before initFromByteArray, the call that sets the image going here, so that a
    // prompt answer is recognised.
    startLoad(image, msg);
    image->initFromByteArray(bytes, msg);
}

// Returns true for stale messages as well: they are dealt with by being dropped, and no other
// handler should take them.
bool QKMediaHandler::handleLoaderState(const std::shared_ptr<neb::NEBStateMessage>& msg) {
    // Only the running load answers: one replaced or cancelled is stale.
    if (!iLoadMessage || msg != iLoadMessage || !iLoadImage) return true;
    auto image = iLoadImage;
    const std::string& state = msg->get_state();
    if (state == ui::QKImage::STATE_LOADED) {
        // Both members are emptied before the result is sent, because a receiver may start the
        // next load at once and that one must not be wiped. The local pointer keeps this image
        // alive until then.
        iLoadImage = nullptr;
        iLoadMessage = nullptr;
        if (auto bytes = msg->get_data().get("bytearray").asObject<aeris::ByteArray>()) bytes->clear();
        // The pixels are copied before releaseImage, after which the display object can no longer
        // be relied on.
        auto bitmap = utils::QKImageUtils::copyImageDataFromDisplayObject(image->get_image(), 0);
        image->releaseImage();
        if (auto super = msg->get_superMsg()) {
            if (!super->get_data().isMap()) super->set_data(aeris::Value::map());
            super->get_data().set("bitmapData", aeris::Value(bitmap));
            msg->sendSuperMsg(IMAGE_LOADED);
        } else {
            loadBitmapData(bitmap);
        }
    } else if (state == ui::QKImage::STATE_ERROR) {
        iLoadImage = nullptr;
        iLoadMessage = nullptr;
        // A failed load must not leave its source file for the next picture.
        iLoadSource = nullptr;
        error(utils::QKUtils::localized(IMAGE_ERROR_TEXT));
    } else if (state == ui::QKImage::STATE_PROGRESS) {
        progress(msg->get_data().get("bytesLoaded").asNumber(), msg->get_data().get("bytesTotal").asNumber());
    }
    return true;
}

// True means the message was dealt with. Sign-in states other than complete and error are taken
// without effect, and selectors not known here give false.
bool QKMediaHandler::stateMessage(const std::shared_ptr<neb::NEBStateMessage>& msg) {
    const std::string& selector = msg->get_selector();
    if (selector == "authentication") {
        const std::string& state = msg->get_state();
        if (state == QKServiceClient::STATE_COMPLETE) msg->sendSuperMsg(AUTHENTICATED);
        else if (state == QKServiceClient::STATE_ERROR) msg->sendSuperMsg(ERROR);
        return true;
    }
    if (selector == "loadBinaryData" || selector == "loadImage") return handleLoaderState(msg);
    return false;
}

namespace {
aeris::Point pointOf(const aeris::Value& value) {
    return aeris::Point(value.get("x").asNumber(), value.get("y").asNumber());
}
std::shared_ptr<neb::NEBEventMessage> eventOf(const aeris::Value& data) {
    return data.get("eventMsg").asObject<neb::NEBEventMessage>();
}
}  // namespace

namespace {
// A drag needs the pointer's event; a grid drawn on the GPU may hand on none.
std::shared_ptr<neb::NEBEventMessage> orPointerEvent(const std::shared_ptr<neb::NEBEventMessage>& msg,
                                                     const std::shared_ptr<neb::NEBObject>& sender) {
    return msg ? msg : std::make_shared<neb::NEBEventMessage>(sender, std::make_shared<aeris::Event>("mouseMove"));
}
}  // namespace

bool QKMediaHandler::startDrag(const aeris::Value& data, int index) {
    // A drag selects its cell first, as a drop outside the collector asks the manager to import.
    // The check is needed because trackCellIndex toggles: calling it on a selected cell would
    // deselect it.
    if (!isSelectedIndex(index)) trackCellIndex(index);
    auto clip = ensureClip(data.get("refObject"));
    auto layer = layerOf(clip);
    if (!clip || !layer) return true;
    // The thumbnail if there is one, otherwise the bare layer. The size passed on is the layer's
    // in both cases.
    aeris::DisplayObjectPtr image = layer->numChildren() > 0 ? layer->getChildAt(0) : layer;
    beginItemDrag(data.get("refObject"), image, layer->width(), layer->height(),
                  pointOf(data.get("globalCurrentPoint")), eventOf(data));
    return true;
}

bool QKMediaHandler::beginItemDrag(const aeris::Value& item, const std::shared_ptr<aeris::DisplayObject>& image,
                                   double width, double height, const aeris::Point& at,
                                   const std::shared_ptr<neb::NEBEventMessage>& eventMsg) {
    // The conditions are checked again here because this can be called without passing through
    // controlMessage. False means that no drag was begun and iDragMessage is unchanged.
    if (item.isNullOrUndefined() || isFolder(item) || iNewDocumentMode || !isSupportedFile(item) || !image)
        return false;
    auto drag = std::make_shared<utils::QKDragMessage>(sharedAs<neb::NEBObject>());
    drag->set_wantsScale(true);
    drag->set_dragOperations(neb::NEBDragMessage::DRAG_OPERATION_COPY);
    if (!drag->get_data().isMap()) drag->set_data(aeris::Value::map());
    drag->get_data().set("token", DRAG_ACCEPT_TOKEN);
    // What the media collector takes: its token, the item and the source that loads it.
    if (auto clipboard = drag->get_clipboard()) {
        clipboard->setData(neb::NEBClipboard::FORMAT_TEXT, "token", neb::NEBClipboard::CORE_TYPE_TEXT);
        clipboard->setData("imageInfo", item);
        clipboard->setData("target", aeris::Value(sharedAs<neb::NEBObject>()));
    }
    drag->addDragImage(image, width, height, false, at);
    // Kept until endItemDrag, and set before the drag starts so that a move arriving during the
    // start finds it.
    iDragMessage = drag;
    drag->startDragging(at, orPointerEvent(eventMsg, sharedAs<neb::NEBObject>()));
    return true;
}

void QKMediaHandler::moveItemDrag(const aeris::Point& at, const std::shared_ptr<neb::NEBEventMessage>& eventMsg) {
    if (iDragMessage) iDragMessage->currentDragging(at, orPointerEvent(eventMsg, sharedAs<neb::NEBObject>()));
}

void QKMediaHandler::endItemDrag(const aeris::Point& at, const std::shared_ptr<neb::NEBEventMessage>& eventMsg) {
    // Taken out before the drop is answered, so a second end or a late move finds no drag and does
    // nothing.
    auto drag = std::exchange(iDragMessage, nullptr);
    if (!drag) return;
    // The collector fetches what it takes itself; the browser imports only the rest.
    if (drag->endDragging(at, orPointerEvent(eventMsg, sharedAs<neb::NEBObject>())) &&
        !std::dynamic_pointer_cast<QKMediaCollectorView>(drag->dragTarget()))
        neb::NEBControlMessage::send(iTarget.lock(), IMPORT_START, sharedAs<neb::NEBObject>());
}

// True tells the sender that the message was dealt with, which includes drags refused for folders,
// unsupported files or new document mode.
bool QKMediaHandler::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& msg) {
    const std::string& selector = msg->get_selector();
    const aeris::Value data = msg->get_data();
    if (selector == ui::QKTableControl::SELECTOR_DRAG_START) {
        if (!data.isMap() || data.get("refObject").isNullOrUndefined()) return false;
        const int index = static_cast<int>(data.get("cellIndex").asNumber());
        aeris::Value item = getItemForIndex(index);
        if (isFolder(item) || iNewDocumentMode || !isSupportedFileForIndex(index)) return true;
        return startDrag(data, index);
    }
    if (selector == ui::QKTableControl::SELECTOR_DRAG_CURRENT) {
        moveItemDrag(pointOf(data.get("globalCurrentPoint")), eventOf(data));
        return true;
    }
    if (selector == ui::QKTableControl::SELECTOR_DRAG_END) {
        endItemDrag(pointOf(data.get("globalCurrentPoint")), eventOf(data));
        return true;
    }
    if (selector == ui::QKTableControl::SELECTOR_SWIPE_LEFT) {
        // Length minus 2 is the entry just above: with 3 levels that is index 1. With one level it
        // gives -1, which historyBack acts on only when there is more than one entry, so the root
        // stays.
        historyBack(static_cast<int>(iHistory->size()) - 2);
        return true;
    }
    if (selector == "tableControl") {
        // Data that is no map gives -1, for which trackCellIndex finds no item on a table grid.
        trackCellIndex(static_cast<int>(data.isMap() ? data.get("cellIndex").asNumber() : -1));
        return true;
    }
    if (selector == "QKPanelModuleRequestClose") {
        // At the root the request is left to others by answering false; deeper down it becomes one
        // step back.
        if (isHistoryRoot()) return false;
        historyBack(static_cast<int>(iHistory->size()) - 2);
        return true;
    }
    return false;
}

}  // namespace media
