/*
 * Runs a media browser as a message-driven coordinator: opening a source leads through
 * loadHandler, an authentication round trip and setupHandler, and later events come back through
 * controlMessage and stateMessage. startSetup must run before finishSetup, because it stores the
 * caller's message and fills the list of offered sources that loadHistory chooses from. The
 * current source, the importing flag and the caller's message are the state that most steps share,
 * and many of them do nothing when one of these is null. Views are looked up by name through the
 * reference dispatcher at each use, so lookups work only between postCreate and the end of
 * deleteModule.
 */
#include "media/QKMediaManager.h"

#include <algorithm>
#include <cmath>

#include "aeris/artwork/MovieClip.h"
#include "aeris/core/ByteArray.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/Errors.h"
#include "aeris/display/BitmapData.h"
#include "media/QKMediaCollector.h"
#include "media/QKMediaHandler.h"
#include "media/QKMediaListControl.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/controls/NEBButton.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/gpustage/NEBTexture.h"
#include "neb/view/NEBText.h"
#include "neb/view/NEBView.h"
#include "neb/view/NEBViewStack.h"
#include "ui/QKACanvasView.h"
#include "ui/QKAView.h"
#include "ui/QKAlertPanelModule.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKBasePanelModule.h"
#include "ui/QKGalleryPathControl.h"
#include "ui/QKNavigationController.h"
#include "ui/QKProgressView.h"
#include "utils/QKImageCache.h"
#include "utils/QKRuntime.h"
#include "utils/QKTableControlHelper.h"
#include "utils/QKUtils.h"

namespace media {

namespace {

// The type shown last in this run ("handlerType").
std::string& lastHandlerType() {
    // Function-local, so it is built on first use and outlives each manager; this is how a newly
    // created browser can reopen the source that an earlier one showed.
    static std::string type;
    return type;
}

// Kept behind a function for the same reason as the type above: code that installs hooks during
// static initialisation still finds a constructed object.
QKMediaManager::Hooks& hookStore() {
    static QKMediaManager::Hooks hooks;
    return hooks;
}

// Hands resetForTesting to ClassState during static initialisation. The reset reaches its data
// through the two functions above, so it does not depend on the order in which globals are built.
const aeris::ClassState::Entry kQKMediaManagerState(&QKMediaManager::resetForTesting);

std::string localized(const char* key) { return utils::QKUtils::localized(key); }

// Does nothing for a null or already detached view, so callers can use it without tracking whether
// the overlay or the main view is attached at the moment.
void removeFromSuperview(const std::shared_ptr<neb::NEBView>& view) {
    if (view && view->get_superview()) view->removeFromSuperview();
}

}  // namespace

QKMediaManager::Hooks& QKMediaManager::hooks() { return hookStore(); }

void QKMediaManager::resetForTesting() {
    lastHandlerType().clear();
    hookStore() = {};
}

// ---- layout ---------------------------------------------------------------------------

std::shared_ptr<neb::NEBObject> QKMediaManager::layout(const std::string& name) const {
    // Gives null before postCreate has found a dispatcher. The typed lookups built on this also
    // give null when the object has another type, which is why each caller tests its result before
    // use.
    return iRefDispatcher ? iRefDispatcher->getReference(aeris::Value(name)) : nullptr;
}

std::shared_ptr<neb::NEBView> QKMediaManager::layoutView(const std::string& name) const {
    return std::dynamic_pointer_cast<neb::NEBView>(layout(name));
}

std::shared_ptr<neb::NEBView> QKMediaManager::mainView() const { return layoutView("mainView"); }

std::shared_ptr<ui::QKACanvasView> QKMediaManager::canvasView() const {
    return std::dynamic_pointer_cast<ui::QKACanvasView>(layout("canvasView"));
}

std::shared_ptr<ui::QKCanvasViewInterface> QKMediaManager::get_mainView() const {
    // What the panel turns on after its opening slide: the canvas of the GPU grids.
    if (auto canvas = canvasView()) return canvas;
    // Reached when the layout has no canvas; the result is null if the main view does not
    // implement the canvas interface.
    return std::dynamic_pointer_cast<ui::QKCanvasViewInterface>(mainView());
}

// ---- the cells' textures ----------------------------------------------------------------

std::shared_ptr<aeris::MovieClip> QKMediaManager::createClip() const {
    auto clip = utils::QKTableControlHelper::createClip();
    const auto& cell = utils::QKTableControlHelper::cellSize();
    const auto& image = utils::QKTableControlHelper::imageSize();
    // Centres the image area in the cell and rounds down to whole pixels: a cell 100 wide with an
    // image 85 wide leaves 15, half of that is 7.5, and the clip goes to x 7.
    clip->setX(std::floor((cell.width() - image.width()) / 2));
    clip->setY(std::floor((cell.height() - image.height()) / 2));
    return clip;
}

// Draws one clip several times with different parts visible and stores each picture under its
// state's key. Every part is hidden first and each step hides what it showed before the next draw,
// since a part left visible would end up in the following texture too. The cache object is created
// once and then kept, so holders of the pointer from get_textureCache see the redrawn textures
// after a lost context.
void QKMediaManager::setupTextures() {
    if (!iTextureCache) iTextureCache = std::make_shared<utils::QKTextureCache>();
    try {
        iDefaultItemClip = createClip();
    } catch (const aeris::Error&) {
        // Without the cell artwork (or the application theme) the GPU cells go without
        // these states; the browser and its 2D sources work on.
        iDefaultItemClip = nullptr;
        return;
    }
    auto& clip = *iDefaultItemClip;
    auto part = [&](const char* name) { return clip.getChildByName(name); };
    // Captures whatever is visible at the moment of the call, so visibility and position must be
    // set before it. It runs even if the clip lacks the part concerned, and the key is then still
    // added.
    auto draw = [&](const char* key) {
        iTextureCache->addTexture(key, neb::NEBTexture::createTextureFromDisplayObjectWithZoom(iDefaultItemClip, utils::QKRuntime::zoomFactor(), true));
    };
    auto back = part("back"), stroke = part("stroke"), selection = part("selection"), icon = part("selectionIcon"),
         folder = part("folderClip"), text = part("itemText");
    // Titles are drawn per cell: the states hold none.
    if (text) text->setVisible(false);
    for (const auto& each : {back, stroke, selection, icon, folder})
        if (each) each->setVisible(false);
    // The offset of 2 by 2 holds for the background picture only. It is taken back right after the
    // draw, so the clip keeps its back part at 0, 0.
    if (back) {
        back->setVisible(true);
        back->setX(2);
        back->setY(2);
    }
    draw(DISPLAY_STATE_BACKGROUND);
    if (back) {
        back->setX(0);
        back->setY(0);
        back->setVisible(false);
    }
    if (stroke) stroke->setVisible(true);
    draw(DISPLAY_STATE_STROKE);
    if (stroke) stroke->setVisible(false);
    if (selection) selection->setVisible(true);
    if (icon) icon->setVisible(true);
    draw(DISPLAY_STATE_SELECTION);
    if (selection) selection->setVisible(false);
    if (icon) icon->setVisible(false);
    // Centres the folder on the back part: with a back 200 wide and a folder 80 wide, x becomes
    // 60. The back is hidden by now and serves only for its measurements.
    if (folder && back) {
        folder->setVisible(true);
        folder->setX((back->width() - folder->width()) / 2);
        folder->setY((back->height() - folder->height()) / 2);
    }
    draw(DISPLAY_STATE_FOLDER);
    // The title was hidden only for the drawing; the clip is handed out by get_defaultItemClip
    // with its text visible again.
    if (text) text->setVisible(true);
}

void QKMediaManager::showCanvas(bool show) {
    if (auto canvas = canvasView()) canvas->set_visible(show);
}

std::shared_ptr<ui::QKGalleryPathControl> QKMediaManager::pathControl() const {
    return std::dynamic_pointer_cast<ui::QKGalleryPathControl>(layout("pathControl"));
}

std::shared_ptr<ui::QKBaseContainerView> QKMediaManager::containerView() const {
    // The container the browser's panel is in: the overlay must cover what the user sees.
    if (auto panel = iPanelModule.lock()) {
        if (auto container = panel->get_containerView()) return container;
    }
    // Null when there is neither a panel container nor an installed hook; startImportUI then
    // leaves the overlay out while the import itself goes on.
    return hookStore().currentContainerView ? hookStore().currentContainerView() : nullptr;
}

// ---- set-up ---------------------------------------------------------------------------

void QKMediaManager::postCreate() {
    neb::NEBModule::postCreate();
    // The layout's XML names its dispatcher by ID. Without that attribute, or if the ID belongs to
    // another type, every later lookup by name returns null and the steps that depend on it are
    // skipped.
    if (!iXML.isNull() && iXML.hasAttribute("refDispatcher"))
        iRefDispatcher = std::dynamic_pointer_cast<neb::NEBReferenceDispatcher>(
            neb::NEBCoreUtils::getObjectForID(iXML.attribute("refDispatcher")));
    if (iRefDispatcher) iRefDispatcher->set_delegate(sharedAs<neb::NEBObject>());
}

// Prepares everything that does not depend on the caller: targets, overlay views, buttons,
// textures and navigation. No source is opened here; that waits for finishSetup.
void QKMediaManager::moduleDidInit() {
    neb::NEBModule::moduleDidInit();
    // Paired with the unregistration in deleteModule; the broadcast arrives in controlMessage
    // under the CONTEXT_LOST selector.
    neb::NEBMessage::registerForBroadcast(CONTEXT_LOST, sharedAs<neb::NEBObject>());
    for (const auto& handler : QKMediaHandler::mediaHandlers()) handler->set_target(sharedAs<neb::NEBObject>());
    iInfoView = layoutView("infoView");
    iBackgroundView = layoutView("backgroundView");
    // Both overlay views leave the layout's tree at once and are kept alive by the members;
    // startImportUI puts them into the container when an import begins.
    removeFromSuperview(iInfoView);
    removeFromSuperview(iBackgroundView);
    enableOkButton(false);
    // Must follow enableOkButton, which turns Cancel on whatever its argument is. In the other
    // order Cancel would start out enabled.
    enableCancelButton(false);
    setupTextures();
    iNavigationController = neb::NEBObject::create<ui::QKNavigationController>();
    if (auto canvas = canvasView()) {
        // Sources push their view controllers into the canvas content, so the controller gets that
        // view before a source can be set up. The canvas stays hidden until setupHandler finds a
        // source that needs it.
        iNavigationController->set_navigationView(canvas->get_contentView());
        canvas->set_visible(false);
    }
    if (auto strip = layoutView("collectorView")) {
        iCollector = neb::NEBModule::createFromResource("mediaCollector");
        if (auto collector = std::dynamic_pointer_cast<QKMediaCollector>(iCollector)) collector->attach(strip);
    }
}

void QKMediaManager::setup(const std::shared_ptr<neb::NEBView>& view, const std::shared_ptr<neb::NEBStateMessage>& message,
                           int mode) {
    startSetup(view, message, mode);
    finishSetup();
}

// First half of the opening: announces the browser, stores the caller's mode and reply message,
// and fills the source list. Keeping this apart from finishSetup lets a caller do work of its own,
// such as an opening animation, before a source starts loading.
void QKMediaManager::startSetup(const std::shared_ptr<neb::NEBView>& view,
                                const std::shared_ptr<neb::NEBStateMessage>& message, int mode) {
    neb::NEBMessage::broadcast(
        std::make_shared<neb::NEBControlMessage>(SELECTOR_WILL_SHOW_UP, sharedAs<neb::NEBObject>(), false));
    iTrackMode = mode;
    iStateMsg = message;
    if (mode == QKMediaHandler::TRACK_MODE_FOLDER) {
        // Folder mode picks a destination, so OK reads as an upload. It starts disabled and is
        // turned on by a source's IMPORT_STATE_CHANGED message.
        if (auto ok = std::dynamic_pointer_cast<neb::NEBButton>(layout("okButton"))) {
            ok->set_title(localized("$$$/QKMediaManager/Upload=Upload"));
            ok->set_enabled(false);
            ok->refreshGraphics();
        }
    }
    attachView(view);
    initHandler(mode);
}

void QKMediaManager::finishSetup() {
    loadHistory();
    if (iTrackMode == QKMediaHandler::TRACK_MODE_FOLDER) {
        if (auto& show = ui::QKMediaHostServices::hooks().showCoachMarks) show("coachMarksUploadToCloud");
    }
}

// Moves the browser's main view out of its present parent into the caller's view and fits it to
// that size. If either view is null, nothing is moved.
void QKMediaManager::attachView(const std::shared_ptr<neb::NEBView>& view) {
    auto main = mainView();
    if (!main || !view) return;
    removeFromSuperview(main);
    view->addSubview(main);
    main->moveTo(0, 0);
    main->sizeTo(view->get_width(), view->get_height());
}

// Adds the registered sources that fit the mode: all of them for TRACK_MODE_ALL, those that
// support folder selection for TRACK_MODE_FOLDER, none for another value. The panel, the
// new-document mode and the start type must therefore be set beforehand, as a source receives the
// first two here and finishSetup reads the third.
void QKMediaManager::initHandler(int trackMode) {
    for (const auto& handler : QKMediaHandler::mediaHandlers()) {
        const bool offered = trackMode == QKMediaHandler::TRACK_MODE_ALL ||
                             (trackMode == QKMediaHandler::TRACK_MODE_FOLDER && handler->supportsFolderSelection());
        // A source already in the list is passed over, so a repeated call makes no duplicate rows
        // and leaves the settings given to that source as they were.
        if (!offered || isOffered(handler)) continue;
        handler->set_trackMode(trackMode);
        handler->set_newDocumentMode(iNewDocumentMode);
        handler->set_parentPanelModule(iPanelModule.lock());
        handler->set_target(sharedAs<neb::NEBObject>());
        iMediaHandlerList.push_back(handler);
    }
    updateCategories();
}

// The source list shows the offered sources; the shown one is highlighted.
void QKMediaManager::updateCategories() {
    auto list = std::dynamic_pointer_cast<QKMediaListControl>(layout("mediaListControl"));
    if (!list) return;
    list->removeAllItems();
    // Each row carries its source as reference object. The selection below finds its row by that
    // object, and the "changeCategory" branch reads the same object back to learn what the user
    // picked.
    for (const auto& handler : iMediaHandlerList)
        list->addItem(handler->get_type(), handler->get_uiName(), handler->get_imageID(), "", nullptr,
                      aeris::Value(std::static_pointer_cast<aeris::Object>(handler)), !handler->get_available());
    if (iMediaHandler)
        list->selectItem(list->getItemForRefObject(aeris::Value(std::static_pointer_cast<aeris::Object>(iMediaHandler))));
    list->setupView();
}

bool QKMediaManager::isOffered(const std::shared_ptr<QKMediaHandler>& handler) const {
    return handler && std::find(iMediaHandlerList.begin(), iMediaHandlerList.end(), handler) != iMediaHandlerList.end();
}

// Called from unloadHandler while the source is still set, so the type is recorded when a source
// is left, including when the browser is deleted.
void QKMediaManager::saveHistory() {
    if (iMediaHandler) lastHandlerType() = iMediaHandler->get_type();
}

void QKMediaManager::loadHistory() {
    // The caller's choice first (a device import must not open another source), then
    // the source shown last; loadHandler falls back to the first one offered.
    for (const std::string& type : {iMediaHandlerToStartWith, lastHandlerType()}) {
        // The list in the loop holds copies of both strings, so it is unaffected when loadHandler
        // records a new last type on the way. An empty entry means no preference, and a type that
        // is unknown or not offered in this mode falls through to the next one.
        if (type.empty()) continue;
        auto handler = QKMediaHandler::getMediaHandlerForType(type);
        if (isOffered(handler)) {
            loadHandler(handler);
            return;
        }
    }
    loadHandler(nullptr);
}

void QKMediaManager::loadHandlerByType(const std::string& type) {
    loadHandler(QKMediaHandler::getMediaHandlerForType(type));
}

// Switches to the given source, or to a default when it is null or not offered. The old source is
// closed before the new one gets the content view, so the two never share it. The new source is
// not set up here; that happens when the authentication answer reaches stateMessage.
void QKMediaManager::loadHandler(const std::shared_ptr<QKMediaHandler>& handler) {
    // Choosing the current source again must not close and reopen it, so this test comes before
    // unloadHandler. The source decides for itself what a repeated choice means.
    if (handler && handler == iMediaHandler) {
        handler->invokeAgain();
        return;
    }
    enableOkButton(false);
    unloadHandler();
    // Without a choice, the first source that can be shown (a disabled row is no choice).
    auto next = isOffered(handler) ? handler : nullptr;
    for (const auto& offered : iMediaHandlerList)
        if (!next && offered->get_available()) next = offered;
    if (!next && !iMediaHandlerList.empty()) next = iMediaHandlerList.front();
    if (!next) return;
    iMediaHandler = next;
    iMediaHandler->setParentView(layoutView("contentView"));
    // Runs after the new source is stored, because the highlighted row follows iMediaHandler. The
    // null message on the next line empties the path bar until the source reports its own folders.
    updateCategories();
    updatePath(nullptr);
    requestAuthentication();
}

// Asks the source whether it is ready to be used. The answer comes back in stateMessage under the
// same selector, and its state decides between setting the source up, asking again and showing an
// error.
void QKMediaManager::requestAuthentication() {
    if (!iMediaHandler) return;
    iMediaHandler->needsAuthentication(
        std::make_shared<neb::NEBStateMessage>("needsAuthentication", sharedAs<neb::NEBObject>(), "None"));
}

// Runs once the source has reported AUTHENTICATED. The canvas is shown or hidden before the source
// builds its views, and the panel is told last, so it finds the new source already set up.
void QKMediaManager::setupHandler() {
    if (!iMediaHandler) return;
    // A source that uses view controllers but brings its own canvas must not have the shared one
    // showing as well.
    showCanvas(iMediaHandler->usesViewControllers() && !iMediaHandler->hasCanvasOfItsOwn());
    iMediaHandler->setup(layoutView("contentView"), iRefDispatcher);
    if (auto panel = iPanelModule.lock())
        neb::NEBControlMessage::send(panel, HANDLER_CHANGED, sharedAs<neb::NEBObject>());
}

// Closes the current source and clears what it left in the shared controls. It can be called
// repeatedly: without a source it returns at once.
void QKMediaManager::unloadHandler() {
    if (!iMediaHandler) return;
    saveHistory();
    if (auto path = pathControl()) {
        path->removeAllItems();
        path->refreshGraphics("");
    }
    // The member is cleared before close, so anything that calls back into the manager while the
    // source closes finds no current source. The local pointer keeps the object alive until close
    // has returned.
    auto handler = std::exchange(iMediaHandler, nullptr);
    handler->close();
    showCanvas(false);
    // The message over the grids was the source's: the next one starts without it.
    if (auto message = std::dynamic_pointer_cast<neb::NEBText>(layout("messageText"))) {
        message->set_visible(false);
        message->set_text("");
    }
}

// Rebuilds the path bar from the "titles" array of a HIERARCHY_CHANGED message. A null message,
// data that is not a map or titles that are not an array leave the bar empty.
void QKMediaManager::updatePath(const std::shared_ptr<neb::NEBControlMessage>& msg) {
    auto path = pathControl();
    if (!path) return;
    path->removeAllItems();
    const aeris::Value titles = msg && msg->get_data().isMap() ? msg->get_data().get("titles") : aeris::Value();
    for (std::size_t i = 0; titles.isArray() && i < titles.size(); ++i) path->addItem(titles.at(i).asString(), false);
    path->refreshGraphics("");
}

void QKMediaManager::enableOkButton(bool enabled) {
    if (auto ok = std::dynamic_pointer_cast<neb::NEBControl>(layout("okButton"))) {
        ok->set_enabled(enabled);
        ok->refreshGraphics();
    }
    // Cancel is enabled for both values of the argument: a browser that cannot import yet must
    // still be possible to leave. Callers that want Cancel off have to call
    // enableCancelButton(false) afterwards.
    enableCancelButton(true);
}

void QKMediaManager::enableCancelButton(bool enabled) {
    if (auto cancel = std::dynamic_pointer_cast<neb::NEBControl>(layout("cancelButton"))) {
        cancel->set_enabled(enabled);
        cancel->refreshGraphics();
    }
}

// Zero when no source is loaded, so the browser itself sets no minimum.
double QKMediaManager::getMinimumUIWidth() const { return iMediaHandler ? iMediaHandler->getMinimumUIWidth() : 0; }

void QKMediaManager::sizeChanged() {
    if (iMediaHandler) iMediaHandler->sizeChanged();
}

bool QKMediaManager::onContextLost() {
    // The textures went with the context: the same keys get new ones.
    if (iTextureCache) iTextureCache->dispose();
    // The cell states are redrawn before the source hears of the loss, so that it finds the shared
    // textures in the cache when it rebuilds its own.
    setupTextures();
    if (iMediaHandler) iMediaHandler->onContextLost();
    return true;
}

// Takes the browser apart from the outside in. The source is unloaded and the views are deleted
// while the dispatcher is still held, since those steps look up their controls by name. Dropping
// the caller's message also means that a reply arriving later is discarded.
void QKMediaManager::deleteModule() {
    neb::NEBMessage::unregisterForBroadcast(CONTEXT_LOST, sharedAs<neb::NEBObject>());
    neb::NEBMessage::broadcast(
        std::make_shared<neb::NEBControlMessage>(SELECTOR_WILL_CLOSE, sharedAs<neb::NEBObject>(), false));
    unloadHandler();
    if (auto collector = std::exchange(iCollector, nullptr)) collector->deleteModule();
    if (iNavigationController) iNavigationController->unloadViewController();
    if (iTextureCache) iTextureCache->dispose();
    // The caller's message holds the caller, which holds this module; the source list's
    // rows hold the sources.
    iStateMsg = nullptr;
    if (auto list = std::dynamic_pointer_cast<QKMediaListControl>(layout("mediaListControl"))) list->removeAllItems();
    if (iInfoView) iInfoView->deleteView();
    if (iBackgroundView) {
        removeFromSuperview(iBackgroundView);
        iBackgroundView->deleteView();
    }
    if (auto main = mainView()) {
        removeFromSuperview(main);
        main->deleteView();
    }
    // The dispatcher must not go on pointing at this module as its delegate once the module is
    // gone.
    if (iRefDispatcher) iRefDispatcher->set_delegate(nullptr);
    iInfoView = iBackgroundView = nullptr;
    iMediaHandlerList.clear();
    neb::NEBModule::deleteModule();
}

// ---- replies --------------------------------------------------------------------------

void QKMediaManager::reply(const std::string& state, aeris::Value data) {
    if (!iStateMsg) return;
    // A reply of its own: no key of an earlier reply through the same message stays.
    iStateMsg->set_data(data);
    iStateMsg->set_state(state);
    // The caller may react to the message by deleting this module, which clears iStateMsg. The
    // local copy keeps the message alive until send has returned.
    auto msg = iStateMsg;
    msg->send();
}

void QKMediaManager::loadImageData(const std::shared_ptr<aeris::BitmapData>& bitmap) {
    reply(MEDIA_SELECTED, aeris::Value::map({{"contentType", "bitmapdata"}, {"bitmapData", aeris::Value(bitmap)}}));
}

void QKMediaManager::loadByteData(const std::string& contentType, const std::shared_ptr<aeris::ByteArray>& bytes) {
    reply(MEDIA_SELECTED, aeris::Value::map({{"contentType", contentType}, {"byteArray", aeris::Value(bytes)}}));
}

// Closes the source before answering, so it is no longer active when the caller acts on the
// folder. An undefined folder is passed on as null, which gives the caller a single value to test
// for.
void QKMediaManager::selectFolder(const aeris::Value& folder, const aeris::Value& files) {
    unloadHandler();
    reply(FOLDER_SELECTED,
          aeris::Value::map({{"folder", folder.isUndefined() ? aeris::Value::null() : folder}, {"files", files}}));
}

// ---- the import overlay ---------------------------------------------------------------

void QKMediaManager::startImportUI() {
    iIsImporting = true;
    if (iMediaHandler && !iMediaHandler->canCancelImport()) {
        progressStart();
        return;
    }
    // Returns to the progress page, because an earlier failed import may have left the stack on
    // its error page.
    if (auto stack = std::dynamic_pointer_cast<neb::NEBViewStack>(layout("downloadStateViewstack")))
        stack->switchToView(aeris::Value(0), false);
    auto container = containerView();
    if (!container || !iInfoView) return;
    // The background is added before the info view so that it lies underneath. Both are sized to
    // the container anew each time, as it may have changed since the last import.
    if (iBackgroundView) {
        removeFromSuperview(iBackgroundView);
        iBackgroundView->moveTo(0, 0);
        iBackgroundView->sizeTo(container->get_width(), container->get_height());
        container->addSubview(iBackgroundView);
    }
    container->addSubview(iInfoView);
    iInfoView->moveTo(0, 0);
    iInfoView->sizeTo(container->get_width(), container->get_height());
    if (auto stack = layoutView("downloadStateViewstack"))
        stack->moveTo((iInfoView->get_width() - stack->get_width()) / 2,
                      iInfoView->get_height() - stack->get_height() - 10);
    ui::QKProgressView::sendStartBusyMessage(iInfoView);
}

void QKMediaManager::endImportUI() {
    iIsImporting = false;
    if (iMediaHandler && !iMediaHandler->canCancelImport()) {
        progressEnd();
        return;
    }
    if (iInfoView) ui::QKProgressView::sendEndBusyMessage(iInfoView);
    removeFromSuperview(iInfoView);
    removeFromSuperview(iBackgroundView);
}

void QKMediaManager::cancelMediaHandler() {
    // The source is told to stop before the overlay goes, so the browser is not open to input
    // while the fetch is still running.
    if (iMediaHandler) iMediaHandler->cancel();
    endImportUI();
}

void QKMediaManager::progressStart() {
    if (auto path = pathControl()) {
        path->set_enabled(false);
        path->refreshGraphics("");
    }
    if (hookStore().progress) hookStore().progress(true);
}

void QKMediaManager::progressEnd() {
    if (auto path = pathControl()) {
        path->set_enabled(true);
        path->refreshGraphics("");
    }
    if (hookStore().progress) hookStore().progress(false);
}

// Reports a failure in one of two places: on the overlay's error page during an import, or in an
// alert otherwise. Either way the running indicator is stopped first.
void QKMediaManager::showMessage(const std::string& text, const std::string& title) {
    if (iMediaHandler && iMediaHandler->canCancelImport()) {
        if (iInfoView) ui::QKProgressView::sendEndBusyMessage(iInfoView);
    } else {
        progressEnd();
    }
    // The importing flag stays set here; the "dismissErrorDialog" message leads to endImportUI,
    // which clears it and takes the overlay away.
    if (iIsImporting) {
        if (auto stack = std::dynamic_pointer_cast<neb::NEBViewStack>(layout("downloadStateViewstack")))
            stack->switchToView(aeris::Value(1), false);
        if (auto errorText = std::dynamic_pointer_cast<neb::NEBText>(layout("errorText"))) {
            errorText->set_text(text);
            errorText->refreshGraphics();
        }
        return;
    }
    ui::QKAlertPanelModule::showAlert(sharedAs<neb::NEBObject>(), containerView(), iPanelModule.lock(),
                                      title.empty() ? localized(LOST_CONNECTION) : title, text, "",
                                      ui::QKAlertPanelModule::OK_TITLE);
}

// Shows an alert whose answer returns to this module as ALERT_ERROR. The follow-up travels inside
// that answer under "remsg", and stateMessage sends it once the alert has been answered.
void QKMediaManager::showAlertError(const std::string& title, const std::string& text,
                                    const std::shared_ptr<neb::NEBStateMessage>& followUp) {
    if (iInfoView) ui::QKProgressView::sendEndNativeSpinnerMessage(iInfoView);
    auto answer = std::make_shared<neb::NEBStateMessage>(QKMediaHandler::ALERT_ERROR, sharedAs<neb::NEBObject>(), "None");
    answer->set_data(aeris::Value::map({{"remsg", followUp ? aeris::Value(followUp) : aeris::Value::null()}}));
    ui::QKAlertPanelModule::showAlert(sharedAs<neb::NEBObject>(), containerView(), iPanelModule.lock(), title, text, "",
                                      ui::QKAlertPanelModule::OK_TITLE, answer);
    enableOkButton(false);
    // After enableOkButton, which has just enabled Cancel. Both buttons stay off until the
    // ALERT_ERROR answer arrives, where another enableOkButton(false) turns Cancel back on.
    enableCancelButton(false);
}

// ---- messages -------------------------------------------------------------------------

bool QKMediaManager::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    // Data that is not a map is replaced by an empty one, so the branches below can read their
    // keys without testing the type each time.
    const aeris::Value data = message->get_data().isMap() ? message->get_data() : aeris::Value::map();
    if (selector == CONTEXT_LOST) return onContextLost();
    if (selector == "dismissErrorDialog") {
        endImportUI();
        return true;
    }
    if (selector == "cancelDownload") {
        cancelMediaHandler();
        return true;
    }
    if (selector == QKMediaHandler::IMAGE_PROGRESS) {
        // Progress that arrives after the import has ended, or before one began, is accepted and
        // ignored.
        if (iIsImporting && iInfoView)
            ui::QKProgressView::sendProgressBusyMessage(iInfoView, data.get("bytesLoaded").asNumber(),
                                                        data.get("bytesTotal").asNumber());
        return true;
    }
    if (selector == QKMediaHandler::NEEDS_AUTHENTICATION) {
        requestAuthentication();
        return true;
    }
    if (selector == QKMediaHandler::IMAGE_LOADED || selector == QKMediaHandler::BYTEARRAY_LOADED) {
        // The page is recorded while the source is still current, as the reply further down may
        // lead the caller to close the browser. The reply comes last for the same reason.
        if (hookStore().trackPage && iMediaHandler) hookStore().trackPage("Load Media: " + iMediaHandler->get_name());
        endImportUI();
        if (selector == QKMediaHandler::IMAGE_LOADED && data.get("sourceFile").isObject())
            // The picture's own file, where its source has one to save back to.
            reply(MEDIA_SELECTED, aeris::Value::map({{"contentType", "bitmapdata"},
                                                     {"bitmapData", data.get("bitmapData")},
                                                     {"sourceFile", data.get("sourceFile")}}));
        else if (selector == QKMediaHandler::IMAGE_LOADED)
            loadImageData(data.get("bitmapData").asObject<aeris::BitmapData>());
        else
            loadByteData(data.get("contentType").asString(), data.get("byteArray").asObject<aeris::ByteArray>());
        return true;
    }
    if (selector == QKMediaHandler::FOLDER_SELECTED) {
        selectFolder(data.get("folder"), data.get("files"));
        return true;
    }
    if (selector == QKMediaHandler::IMAGE_ERROR) {
        const aeris::Value& error = data.get("error");
        // The source's own text is shown if it is a non-empty string, else the general connection
        // message. The empty title makes showMessage use its default.
        showMessage(error.isString() && !error.asString().empty() ? error.asString() : localized(LOST_CONNECTION), "");
        enableOkButton(false);
        return true;
    }
    if (selector == QKMediaHandler::HIERARCHY_CHANGED) {
        updatePath(message);
        return true;
    }
    if (selector == QKMediaHandler::IMPORT_STATE_CHANGED) {
        if (iMediaHandler) enableOkButton(iMediaHandler->canImport());
        return true;
    }
    if (selector == QKMediaHandler::PROGRESS_START) {
        progressStart();
        return true;
    }
    if (selector == QKMediaHandler::PROGRESS_END) {
        progressEnd();
        return true;
    }
    if (selector == "cancel") {
        if (auto content = layoutView("contentView")) content->set_visible(false);
        reply(CANCELED, aeris::Value::map());
        return true;
    }
    if (selector == QKMediaHandler::IMPORT_START || selector == "ok") {
        if (!iMediaHandler) return true;
        // OK goes off first so that a second press cannot start the same import again. The overlay
        // is put up before loadData because a source may answer at once, and endImportUI must then
        // find an overlay to remove.
        enableOkButton(false);
        if (iTrackMode == QKMediaHandler::TRACK_MODE_ALL) startImportUI();
        iMediaHandler->loadData();
        return true;
    }
    if (selector == "pathControl") {
        // The index of the pressed path item arrives as a number and is cut to a whole one, so 2.7
        // would go back to item 2.
        if (iMediaHandler) iMediaHandler->historyBack(static_cast<int>(std::trunc(data.get("index").asNumber())));
        return true;
    }
    if (selector == "refreshContent") {
        if (iMediaHandler) iMediaHandler->refreshContent();
        return true;
    }
    if (selector == "changeCategory") {
        auto list = std::dynamic_pointer_cast<QKMediaListControl>(layout("mediaListControl"));
        // A null selection makes loadHandler pick its default, and the row already on show ends in
        // invokeAgain.
        loadHandler(list ? list->get_selectedRefObject().asObject<QKMediaHandler>() : nullptr);
        return true;
    }
    if (selector == ui::QKBasePanelModule::SELECTOR_REQUEST_CLOSE) {
        // The source on show may claim the close request, for instance to step back inside itself.
        // If it does not, or if there is no source, false reports the request as unhandled.
        return iMediaHandler && iMediaHandler->takeMessage(message);
    }
    return false;
}

bool QKMediaManager::stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) {
    const std::string& selector = message->get_selector();
    if (selector == "needsAuthentication") {
        const std::string& state = message->get_state();
        if (state == QKMediaHandler::AUTHENTICATED) {
            // The only call of setupHandler: a source builds its content after it has confirmed
            // access, never directly from loadHandler.
            setupHandler();
        } else if (state == QKMediaHandler::NEEDS_AUTHENTICATION) {
            requestAuthentication();
        } else if (state == QKMediaHandler::ERROR) {
            showMessage(localized("$$$/QKMediaManager/CheckNetwork=Please check your connection and try again."),
                        localized("$$$/QKMediaManager/LoginFailed=Login failed"));
        }
        return true;
    }
    if (selector == QKMediaHandler::ALERT_ERROR) {
        const aeris::Value data = message->get_data();
        // An alert raised without a follow-up has nothing to send, and the buttons are still reset
        // below.
        if (auto followUp = data.isMap() ? data.get("remsg").asObject<neb::NEBStateMessage>() : nullptr) followUp->send();
        enableOkButton(false);
        return true;
    }
    return false;
}

}  // namespace media
