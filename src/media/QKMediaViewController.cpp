/*
 * Backs one folder level of a media source on a GPU grid: it holds the folder's items, acts as the
 * grid's delegate and turns cell callbacks into sprites, thumbnails, selection and drags.
 * showItems compares the new list with the old and either appends cells or rebuilds the grid,
 * which then calls back to set up, fill and clear single cells. Items, selection and
 * representations are all tied together by the item's index, so replacing the list has to reset
 * the other two. The handler is held weakly, so calls that need the source lock it first and do
 * nothing once it has gone. The source's own controller at the end routes the hooks to that
 * handler.
 */
#include "media/QKMediaViewController.h"

#include <algorithm>
#include <cmath>

#include "aeris/artwork/MovieClip.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Rectangle.h"
#include "aeris/display/Sprite.h"
#include "aeris/text/TextField.h"
#include "media/QKMediaHandler.h"
#include "media/QKMediaManager.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/gpustage/NEBSprite3D.h"
#include "neb/gpustage/NEBTexture.h"
#include "ui/QKACanvasView.h"
#include "ui/QKADisplayObjectRepresentation.h"
#include "ui/QKAImage.h"
#include "ui/QKFieldText.h"
#include "utils/QKImageCache.h"
#include "utils/QKRuntime.h"
#include "utils/QKTableControlHelper.h"

namespace media {

// An undefined node is stored as null because isRoot tests for null alone; without this, a
// controller built from an undefined value would not count as the root level.
QKMediaViewController::QKMediaViewController(aeris::Value node) : iNode(node.isUndefined() ? aeris::Value::null() : node) {
    iModuleId = MODULE_ID;
}

QKMediaViewController::~QKMediaViewController() = default;

// The module's grid wins over the one given to setTableControl, which serves only while the
// dispatcher is absent or holds no "tableControl". Callers must still expect null when neither is
// there.
std::shared_ptr<ui::QKATableControl> QKMediaViewController::tableControl() const {
    if (iRefDispatcher)
        if (auto table = iRefDispatcher->get_objects().get("tableControl").asObject<ui::QKATableControl>()) return table;
    return iTableControl;
}

aeris::Value QKMediaViewController::itemAt(int index) const {
    // Any index outside the list yields null instead of failing. getSelectedNode relies on this:
    // with nothing selected it passes -1 and gets null.
    if (index < 0 || std::size_t(index) >= iItems.size()) return aeris::Value::null();
    return iItems[std::size_t(index)];
}

// Search is linear and the first match wins, so in a list A, B, A the value A resolves to index 0.
// Null, undefined and unlisted values give -1.
int QKMediaViewController::indexOfItem(const aeris::Value& item) const {
    if (item.isNullOrUndefined()) return -1;
    for (std::size_t i = 0; i < iItems.size(); ++i)
        if (aeris::strictEquals(iItems[i], item)) return int(i);
    return -1;
}

aeris::Value QKMediaViewController::getSelectedNode() const { return itemAt(iSelection); }

std::shared_ptr<ui::QKADisplayObjectRepresentation> QKMediaViewController::getRepresentation(
    const aeris::Value& item) const {
    // An item that is not in the list becomes -1 here and so ends as a null result, the same
    // answer as for an item whose cell is not set up.
    auto found = iRepresentations.find(indexOfItem(item));
    return found == iRepresentations.end() ? nullptr : found->second;
}

void QKMediaViewController::dropRepresentation(int index) {
    auto found = iRepresentations.find(index);
    if (found == iRepresentations.end()) return;
    auto representation = found->second;
    // The entry leaves the map before dispose runs, so code that dispose calls back into finds no
    // half-disposed representation; the local pointer keeps the object alive until then.
    iRepresentations.erase(found);
    if (representation) representation->dispose();
}

bool QKMediaViewController::releaseRepresentation(int index) {
    if (iRepresentations.find(index) == iRepresentations.end()) return false;
    dropRepresentation(index);
    return true;
}

// ---- life ------------------------------------------------------------------------------

void QKMediaViewController::load() {
    // The base loads first, since the grid may come from the module. The delegate is made with
    // shared_from_this, so the controller must already be owned by a shared_ptr when load is
    // called.
    ui::QKViewController::load();
    if (auto table = tableControl())
        table->set_delegate(std::dynamic_pointer_cast<ui::QKATableControlDelegate>(shared_from_this()));
}

void QKMediaViewController::unload() {
    iTextureCache = nullptr;
    iDefaultItemClip = nullptr;
    if (auto table = tableControl()) {
        // The grid is cleared while this object is still its delegate, so clear callbacks made
        // during the call still arrive here. disposeDataModel below then releases whatever
        // representations remain.
        table->clearItems();
        table->set_delegate(nullptr);
    }
    disposeDataModel();
    ui::QKViewController::unload();
    // Dropped last, because tableControl falls back on this pointer and may be asked for the grid
    // during the steps above.
    iTableControl = nullptr;
}

void QKMediaViewController::viewDidAppear() {
    if (auto table = tableControl()) table->refreshItems(false, false);
}

void QKMediaViewController::disposeDataModel() {
    // A copy: dispose may reach back into the grid.
    auto representations = std::move(iRepresentations);
    // A moved-from map is valid but has unspecified contents, so it is emptied explicitly before
    // any dispose can look into it.
    iRepresentations.clear();
    for (auto& [index, representation] : representations)
        if (representation) representation->dispose();
}

// With A, B on show, the list A, B, C counts as appended and adds one cell, while A, C or a
// shorter list rebuilds everything. An unchanged list adds nothing and only refreshes.
void QKMediaViewController::showItems(std::vector<aeris::Value> items) {
    auto table = tableControl();
    const std::size_t before = iItems.size();
    bool appended = items.size() >= before;
    for (std::size_t i = 0; appended && i < before; ++i) appended = aeris::strictEquals(items[i], iItems[i]);
    iItems = std::move(items);
    // The selection is an index, so it holds only while the earlier items keep their places. After
    // an append it stays; after any other change it could point at a different item.
    if (!appended && iSelection != NO_SELECTION) iSelection = NO_SELECTION;
    if (!table) return;
    // Even an appended list needs a rebuild when the grid's cell count differs from the old list,
    // for example after set_items changed the list without telling the grid.
    if (!appended || table->get_itemCount() != before) {
        table->clearItems();
        disposeDataModel();
        table->addItems(int(iItems.size()));
    } else if (iItems.size() > before) {
        table->addItems(int(iItems.size() - before));
    }
    table->refreshItems(false, false);
}

// ---- selection -------------------------------------------------------------------------

void QKMediaViewController::updateSelectionForNode(const aeris::Value& item, bool selected) {
    // A cell that is not set up has no mark to switch, and nothing is lost: its next set-up reads
    // iSelection and shows the mark accordingly.
    auto representation = getRepresentation(item);
    auto mark = representation ? representation->getDisplayState(STATE_SELECTION) : nullptr;
    if (mark) mark->set_visible(selected);
}

void QKMediaViewController::selectIndex(int index) {
    // The old mark goes off before iSelection changes, as the old item can only be found through
    // it. Selecting index 4 twice therefore sets 4, then NO_SELECTION; going from 4 to 7 moves the
    // mark.
    if (iSelection != NO_SELECTION) updateSelectionForNode(itemAt(iSelection), false);
    if (index == iSelection) {
        iSelection = NO_SELECTION;
        return;
    }
    iSelection = index;
    updateSelectionForNode(itemAt(index), true);
}

void QKMediaViewController::clearSelection() {
    if (iSelection != NO_SELECTION) updateSelectionForNode(itemAt(iSelection), false);
    iSelection = NO_SELECTION;
}

// Folders are tested before support, so a folder navigates and never becomes the selection. The
// state message goes out after a deselecting tap too, so it means "changed", not "something is
// chosen".
void QKMediaViewController::trackIndex(int index) {
    const aeris::Value item = itemAt(index);
    auto handler = get_mediaHandler();
    if (isFolder(item)) {
        if (handler) handler->pushViewControllerToNavigationController(handler->newController(item), true);
        return;
    }
    if (!isSupported(item)) return;
    selectIndex(index);
    sendMessageToManager(QKMediaHandler::IMPORT_STATE_CHANGED);
}

// ---- what goes to the source -----------------------------------------------------------

bool QKMediaViewController::isSupported(const aeris::Value& item) {
    auto handler = get_mediaHandler();
    return handler && !item.isNullOrUndefined() && handler->isSupportedFile(item);
}

void QKMediaViewController::sendMessageToManager(const std::string& selector) {
    if (auto handler = get_mediaHandler()) handler->sendMessageToManager(selector);
}

void QKMediaViewController::progressStart() {
    // The hook is optional; when none is set the call does nothing. It is reached statically, so
    // it works without a live handler.
    if (auto& progress = QKMediaManager::hooks().progress) progress(true);
}

void QKMediaViewController::progressEnd() {
    if (auto& progress = QKMediaManager::hooks().progress) progress(false);
}

void QKMediaViewController::error(const std::string& text) {
    if (auto handler = get_mediaHandler()) handler->error(text);
}

void QKMediaViewController::showMessage(const std::string& text) {
    if (auto handler = get_mediaHandler()) handler->showMessage(text);
}

// ---- cells -----------------------------------------------------------------------------

namespace {

// Makes a new sprite on each call, so cells never share a display object even when they show the
// same texture. A missing cache or texture gives null, and callers then leave that state out.
std::shared_ptr<neb::NEBSprite3D> spriteOf(const std::shared_ptr<utils::QKTextureCache>& cache, const char* key) {
    auto texture = cache ? cache->getTexture(key) : nullptr;
    return texture ? neb::NEBObject::create<neb::NEBSprite3D>(texture) : nullptr;
}

}  // namespace

void QKMediaViewController::tableControlSetupItemAtIndex(ui::QKATableControl&, int index, int,
                                                         const neb::NEBDisplayObject3DPtr& node) {
    const aeris::Value item = itemAt(index);
    // A cell may be set up again without a clear in between, so the earlier representation is
    // disposed first; otherwise overwriting the map entry would drop it undisposed.
    dropRepresentation(index);
    auto representation = neb::NEBObject::create<ui::QKADisplayObjectRepresentation>();
    representation->attachToDisplayObject(node);
    // The cell artwork's frame is a plate under the back (as the 2D clip draws it): it
    // goes first, the thumbnail above the back.
    if (auto stroke = spriteOf(iTextureCache, STATE_STROKE)) representation->addDisplayState(STATE_STROKE, stroke);
    if (auto background = spriteOf(iTextureCache, STATE_BACKGROUND))
        representation->addDisplayState(STATE_BACKGROUND, background);
    // One text field of the default clip serves every cell in turn: it gets this item's name, is
    // shortened to its width and is then drawn into a texture for this cell. Text and truncation
    // must therefore come before the texture.
    auto text = iDefaultItemClip ? std::dynamic_pointer_cast<aeris::TextField>(iDefaultItemClip->getChildByName("itemText"))
                                 : nullptr;
    if (text) {
        text->setText(getNameForItem(item));
        ui::QKFieldText field(*text);
        neb::NEBCoreUtils::truncateText(field, text->width());
        auto title = neb::NEBObject::create<neb::NEBSprite3D>(neb::NEBTexture::createTextureFromDisplayObjectWithZoom(text, utils::QKRuntime::zoomFactor()));
        const double zoom = utils::QKRuntime::zoomFactor();
        // The texture is drawn at the zoom factor, so its position is scaled likewise: a field at
        // x 6 with zoom 2 puts the title at 12.
        title->set_x(text->x() * zoom);
        title->set_y(text->y() * zoom);
        representation->addDisplayState(STATE_TITLE, title);
    }
    if (auto mark = spriteOf(iTextureCache, STATE_SELECTION)) {
        representation->addDisplayState(STATE_SELECTION, mark);
        // A cell set up again (scrolled back, a lost context) shows the selection it has.
        mark->set_visible(index == iSelection);
    }
    // Stored before the hook below runs, so an override can already reach the cell through
    // getRepresentation; filling the cell depends on this entry too.
    iRepresentations[index] = representation;
    onTableControlDidSetupItem(item);
}

void QKMediaViewController::tableControlFillItemAtIndex(ui::QKATableControl& table, int index, int count,
                                                        const neb::NEBDisplayObject3DPtr&) {
    const aeris::Value item = itemAt(index);
    if (isFolder(item)) {
        auto representation = getRepresentation(item);
        auto folder = spriteOf(iTextureCache, STATE_FOLDER);
        if (representation && folder) representation->addDisplayState(STATE_FOLDER, folder);
    } else {
        requestThumbnail(item);
    }
    onTableControlDidFillItem(item);
    // Three rows before the end; a level shorter than that asks at its first cell (else a
    // first page of fewer than three rows never got its next).
    const int columns = columnsOf(table);
    // With 50 cells in 4 columns the request goes out at index 38; with 10 cells, 10 - 12 is
    // negative and index 0 asks. The test is for equality, so filling that same cell again asks
    // again. Zero columns never asks.
    if (columns > 0 && index == std::max(0, count - 3 * columns)) loadNextPage();
}

// Counts up while one more column still fits, with a margin on both sides and gaps only between
// columns. For width 320, margin 10, item 90 and space 10, three columns need 310 and fit, four
// need 410, so the result is 3. Item width plus space must be positive for the loop to end.
int QKMediaViewController::columnsOf(const ui::QKATableControl& table) {
    int n = 0;
    const double width = table.get_width();
    const auto fits = [&](int k) {
        return 2 * table.get_itemLeftOffset() + (k + 1) * table.get_itemWidth() + k * table.get_itemSpace() <= width;
    };
    while (fits(n)) ++n;
    return n;
}

void QKMediaViewController::initRendition(const std::shared_ptr<ui::QKAImage>& image, const aeris::Value& item) {
    image->initFromURL(getRenditionURL(item));
}

// Needs the representation made at set-up and does nothing without it. The image goes in at
// position 2, behind the plate and the back at 0 and 1, which moves the title and mark up.
void QKMediaViewController::requestThumbnail(const aeris::Value& item) {
    auto representation = getRepresentation(item);
    if (!representation) return;
    auto image = neb::NEBObject::create<ui::QKAImage>();
    image->set_type(ui::QKAImage::TYPE_FILL);
    image->set_transitionMode(neb::NEBTransitionSprite3D::TRANSITION_MODE_ALPHA);
    image->set_transitionDuration(THUMBNAIL_FADE_MS);
    const auto& side = utils::QKTableControlHelper::imageSize();
    image->setSize(side.width(), side.height());
    // No mask: the fill already keeps to the back's square (the shared clip's back is
    // left hidden once its textures are drawn, and a hidden mask shows nothing).
    const double zoom = utils::QKRuntime::zoomFactor();
    // The inset of 2 is in unzoomed units, so at zoom 2 the thumbnail starts 4 pixels in from the
    // cell's corner.
    image->set_x(2 * zoom);
    image->set_y(2 * zoom);
    // The image gets its source here, before load is called; an override of initRendition only has
    // to supply the source, not start the loading.
    initRendition(image, item);
    image->load();
    // Above the frame's plate and the back, under the title and the mark.
    representation->addDisplayState(STATE_THUMBNAIL, image, 2);
}

void QKMediaViewController::tableControlClearItemAtIndex(ui::QKATableControl&, int index, int,
                                                         const neb::NEBDisplayObject3DPtr&) {
    dropRepresentation(index);
    // The hook gets null when the index lies outside the current list, which showItems has already
    // replaced by the time it clears the grid. Overrides must accept that.
    disposeObject(itemAt(index));
}

void QKMediaViewController::tableControlSelectItemAtIndex(ui::QKATableControl&, int index,
                                                          const neb::NEBDisplayObject3DPtr&, const aeris::Point&) {
    trackIndex(index);
}

void QKMediaViewController::tableControlSwipeLeft(ui::QKATableControl&) {}

namespace {
// The cell as the canvas last drew it into the display list (its own pixels, shown at
// the zoom factor); none while the canvas draws straight to the screen or before it drew.
std::shared_ptr<aeris::DisplayObject> drawnCell(const ui::QKATableControl& table, int index,
                                                const QKMediaHandler& source) {
    // A source with a canvas of its own draws its grid there, not on the browser's.
    std::shared_ptr<ui::QKACanvasView> canvas;
    if (source.hasCanvasOfItsOwn())
        canvas = source.ownCanvas();
    else if (auto browser = std::dynamic_pointer_cast<QKMediaManager>(source.get_target()))
        canvas = browser->canvasView();
    const auto picture = canvas ? canvas->picture() : nullptr;
    const auto at = table.getPositionForIndex(index);
    if (!picture || !at || !table.get_displayObject() || !canvas->get_displayObject()) return nullptr;
    const double zoom = utils::QKRuntime::zoomFactor();
    // The cell's corner is given in the grid's coordinates, so it passes through global space into
    // the canvas's own before it can address the picture.
    const aeris::Point corner =
        canvas->get_displayObject()->globalToLocal(table.get_displayObject()->localToGlobal(*at));
    // Picture pixels are units times zoom, rounded up so that a partial pixel at the edge is kept:
    // 90.5 wide at zoom 1.5 is 135.75, hence 136. The minimum of 1 avoids an empty bitmap.
    const int width = std::max(1, int(std::ceil(table.get_itemWidth() * zoom)));
    const int height = std::max(1, int(std::ceil(table.get_itemHeight() * zoom)));
    auto cell = std::make_shared<aeris::BitmapData>(width, height, false, 0xFF000000u);
    cell->copyPixels(picture, aeris::Rectangle(std::floor(corner.x * zoom), std::floor(corner.y * zoom), width, height),
                     aeris::Point(0, 0));
    auto shown = std::make_shared<aeris::Bitmap>(cell);
    // Scaling by the inverse zoom brings the pixel copy back to the cell's size in units, so it
    // matches the item width and height passed along with the drag.
    shown->setScaleX(1 / zoom);
    shown->setScaleY(1 / zoom);
    return shown;
}
}  // namespace

// Returning false leaves the gesture an ordinary press. Folders and unsupported items are turned
// away before trackIndex is called, so here it can only select, never navigate.
bool QKMediaViewController::tableControlDragStartAtIndex(ui::QKATableControl& table, int index,
                                                         const aeris::Point& globalPoint,
                                                         const std::shared_ptr<neb::NEBEventMessage>& msg) {
    auto handler = get_mediaHandler();
    const aeris::Value item = itemAt(index);
    // A new document's choice drags nothing: the press stays a press and chooses nothing.
    if (!handler || handler->get_newDocumentMode() || !QKMediaHandler::collectorShown() || isFolder(item) ||
        !isSupported(item))
        return false;
    // Chosen first, as a tap would (a second tap would take the choice away).
    if (iSelection != index) trackIndex(index);
    // The cell as drawn follows the pointer; else its artwork.
    if (auto cell = drawnCell(table, index, *handler))
        return handler->beginItemDrag(item, cell, table.get_itemWidth(), table.get_itemHeight(), globalPoint, msg);
    // Without a drawn cell the default clip itself is dragged, with its own size. Without a clip,
    // an empty sprite stands in and takes the thumbnail's size, so the drag still has dimensions.
    std::shared_ptr<aeris::DisplayObject> image = iDefaultItemClip;
    const auto& side = utils::QKTableControlHelper::imageSize();
    if (!image) image = std::make_shared<aeris::Sprite>();
    return handler->beginItemDrag(item, image, iDefaultItemClip ? iDefaultItemClip->width() : side.width(),
                                  iDefaultItemClip ? iDefaultItemClip->height() : side.height(), globalPoint, msg);
}

void QKMediaViewController::tableControlDragMove(ui::QKATableControl&, const aeris::Point& globalPoint,
                                                 const std::shared_ptr<neb::NEBEventMessage>& msg) {
    if (auto handler = get_mediaHandler()) handler->moveItemDrag(globalPoint, msg);
}

void QKMediaViewController::tableControlDragEnd(ui::QKATableControl&, const aeris::Point& globalPoint,
                                                const std::shared_ptr<neb::NEBEventMessage>& msg) {
    if (auto handler = get_mediaHandler()) handler->endItemDrag(globalPoint, msg);
}

void QKMediaNavigationController::set_currentViewController(const std::shared_ptr<ui::QKViewController>& controller) {
    setCurrentDirectly(controller);
}

// ---- the source's own controller --------------------------------------------------------

void QKMediaSourceViewController::loadData() {
    // Runs each time the view is about to appear, so coming back to a level goes through showItems
    // again, and an unchanged list keeps its cells and selection. Without a handler the items on
    // show stay.
    if (auto handler = get_mediaHandler()) showItems(handler->childNodesOf(iNode));
}

void QKMediaSourceViewController::loadNextPage() {
    if (auto handler = get_mediaHandler()) handler->loadPagedContent();
}

std::string QKMediaSourceViewController::getNameForItem(const aeris::Value& item) {
    auto handler = get_mediaHandler();
    return handler && !item.isNullOrUndefined() ? handler->getTitleForFile(item) : "";
}

bool QKMediaSourceViewController::isFolder(const aeris::Value& item) {
    auto handler = get_mediaHandler();
    return handler && !item.isNullOrUndefined() && handler->isFolder(item);
}

void QKMediaSourceViewController::initRendition(const std::shared_ptr<ui::QKAImage>& image, const aeris::Value& item) {
    // The source fills the image itself, so getRenditionURL is not consulted on this path.
    if (auto handler = get_mediaHandler()) handler->initGPURendition(item, image);
}

void QKMediaSourceViewController::trackIndex(int index) {
    auto handler = get_mediaHandler();
    const aeris::Value item = itemAt(index);
    // Stricter than the base: a null item stops here, before the folder branch could hand it to
    // the source's history.
    if (!handler || item.isNullOrUndefined()) return;
    if (isFolder(item)) {
        handler->cancel();
        handler->historyFore(item, handler->getTitleForFile(item));
        return;
    }
    if (!isSupported(item)) return;
    selectIndex(index);
    // Must follow selectIndex, as it reports the outcome of the toggle: the first tap on an item
    // passes that item, a second tap passes null. The message comes last, so its receivers find
    // the source already informed.
    handler->viewControllerSelectionChanged(getSelectedNode());
    sendMessageToManager(QKMediaHandler::IMPORT_STATE_CHANGED);
}

void QKMediaSourceViewController::tableControlSwipeLeft(ui::QKATableControl&) {
    if (auto handler = get_mediaHandler()) handler->historyBack(-1);
}

}  // namespace media
