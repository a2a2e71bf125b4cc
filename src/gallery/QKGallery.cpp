#include "gallery/QKGallery.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <system_error>

#include "aeris/core/ByteArray.h"
#include "aeris/core/Conversions.h"
#include "aeris/core/Errors.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/PercentEncoding.h"
#include "aeris/core/PostSignal.h"
#include "aeris/core/XML.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Matrix.h"
#include "aeris/display/Sprite.h"
#include "aeris/display/Stage.h"
#include "aeris/gpu/Context3D.h"
#include "aeris/gpu/Context3DConstants.h"
#include "aeris/gpu/GpuObjects.h"
#include "aeris/image/ImageDecoder.h"
#include "aeris/io/AtomicFile.h"
#include "aeris/io/File.h"
#include "aeris/io/FileErrors.h"
#include "aeris/io/FileFilter.h"
#include "aeris/io/FileOps.h"
#include "aeris/io/WorkQueue.h"
#include "aeris/window/Screen.h"
#include "convert/QKStoreFile.h"
#include "convert/exif/ExifInfo.h"
#include "extension/QKCamera.h"
#include "extension/native/PictureFolder.h"
#include "gallery/QKCommand.h"
#include "gallery/QKCommandModel.h"
#include "gallery/QKDocumentCommands.h"
#include "gallery/QKGalleryGrid.h"
#include "gallery/QKGallerySyncEvents.h"
#include "gallery/QKGalleryTracking.h"
#include "gallery/QKProjectStore.h"
#include "gallery/QKSyncProjectStore.h"
#include "gallery/QKSyncResourceHandler.h"
#include "media/QKMediaHandler.h"
#include "media/device/QKExifHandler.h"
#include "media/publish/QKPublishTarget.h"
#include "media/publish/QKPublishTargetObject.h"
#include "media/sync/QKSyncEngine.h"
#include "neb/controls/NEBButton.h"
#include "neb/controls/NEBTextField.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBConfiguration.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/filesystem/NEBFile.h"
#include "neb/filesystem/NEBFileSystem.h"
#include "neb/io/borealis/NEBBorealisAccount.h"
#include "neb/io/borealis/NEBBorealisCore.h"
#include "neb/resource/NEBLocale.h"
#include "neb/view/NEBText.h"
#include "neb/view/NEBView.h"
#include "neb/view/NEBWindow.h"
#include "projectfile/QKProjectFile.h"
#include "sync/SyncEngine.h"
#include "ui/QKATableControl.h"
#include "ui/QKAlertPanelModule.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKMediaManagerPanelModule.h"
#include "ui/QKNavigationController.h"
#include "ui/QKNavigationView.h"
#include "ui/theme/QKWindowTheme.h"
#include "utils/QKContext3D.h"
#include "utils/QKRuntime.h"
#include "utils/QKTempFileBag.h"
#include "utils/QKUtils.h"

namespace gallery {

namespace fs = std::filesystem;

namespace {

// The image web search's source type (the media browser's registry knows it by that).
constexpr const char* kSearchSourceType = "google";
// Enough of a file's head for every signature the sniffer knows.
constexpr std::size_t kProjectHeadBytes = 16;

std::string localPathOf(const std::string& url) {
    constexpr std::string_view scheme = "file://";
    if (url.rfind(scheme, 0) != 0) return url;
    std::string rest = url.substr(scheme.size());
    // "file://host/path": only the local host is ours.
    if (!rest.empty() && rest[0] != '/') {
        const auto slash = rest.find('/');
        const std::string host = rest.substr(0, slash);
        if (host != "localhost" || slash == std::string::npos) return {};
        rest = rest.substr(slash);
    }
    return rest;
}


}  // namespace

int QKGallery::exifOrientationOf(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return 1;
    convert::exif::ExifInfo info(bytes);
    const auto& ifds = info.ifds();
    if (!ifds || !ifds->primary) return 1;
    const aeris::Value value = ifds->primary->value("Orientation");
    const double orientation = value.isNumber() ? value.asNumber() : value.isArray() && value.size() > 0 && value.at(0).isNumber() ? value.at(0).asNumber() : 1;
    return orientation >= 1 && orientation <= 8 ? static_cast<int>(orientation) : 1;
}

std::shared_ptr<aeris::BitmapData> QKGallery::orientBitmap(const std::shared_ptr<aeris::BitmapData>& bitmap,
                                                           int orientation) {
    return media::QKExifHandler::orient(bitmap, media::QKExifHandler::symbolFromNumericOrientation(orientation), false);
}

// One save on its way into the store.
struct QKGallery::Stream : aeris::Object {
    std::unique_ptr<QKStoreWrite> write;
    std::string path;
    bool ok = true;
    bool ofCurrent = false;  // saves the project open here
    std::string changedElsewhere;  // the project's path, when another window saved over it
    // What went of the project's place since it was opened: its folder ("folder", which the
    // save made again, or "folder-top" when it went to the top level) or its own file ("file").
    std::string removed;
    std::string removedFrom;  // the project's path when it was opened
    std::string className() const override { return "QKGalleryStream"; }
};

QKGallery::QKGallery()
    : iHandler(std::make_shared<QKSyncResourceHandler>(std::make_shared<QKSyncProjectStore>(std::function<std::string()>(&QKGallery::storeFolder)),
                                                       &QKGallery::readThumbnail)),
      iGrid(neb::NEBObject::create<QKGalleryGrid>()),
      iTracking(std::make_unique<QKGalleryTracking>(*iHandler)) {}

QKGallery::~QKGallery() {
    if (auto stage = iResizeStage.lock(); stage && iResizeListener) stage->removeEventListener(iResizeListener);
    iGrid->stopListening();
    // The folder depths' grids outside the navigation view (the top level's is the module's).
    for (std::size_t level = 1; level < iPageGrids.size(); ++level)
        if (!iPageGrids[level]->get_superview()) iPageGrids[level]->deleteView();
    stopSync();
}

void QKGallery::defineClass() { neb::NEBClass::define<QKGallery, neb::NEBModule>("app::QKGallery"); }

std::string QKGallery::storeFolder() {
    const fs::path folder = aeris::File::applicationStoragePath() / "sync" / "files";
    std::error_code error;
    fs::create_directories(folder, error);
    return folder.string();
}

void QKGallery::postCreate() {
    neb::NEBModule::postCreate();
    // The cloud client first: the sync wrapper takes its sign-in from it, and, made here,
    // switches sync back on when it was on at the last run.
    QKLocalProjectStore(storeFolder()).sweepKilledWrites([](const std::string& name) {
        return sv::sync::SyncEngine::isEngineFolderName(name);
    });
    cloudClient();
    media::QKSyncEngine::get_instance();
    listenToSync();
    setupSync();
    setupImportSources();
    std::weak_ptr<QKGallery> self = sharedAs<QKGallery>();
    iGrid->attach(std::dynamic_pointer_cast<ui::QKATableControl>(neb::NEBCoreUtils::getObjectForID("galleryGrid")));
    iGrid->listenForContextLoss();
    iGrid->onSelect = [self](std::size_t index, bool onTitle) {
        if (auto gallery = self.lock()) gallery->openCell(index, onTitle);
    };
    iGrid->knownThumbnail = [self](const QKGalleryCell& cell) -> std::optional<std::shared_ptr<aeris::BitmapData>> {
        auto gallery = self.lock();
        if (!gallery || !cell.item) return std::shared_ptr<aeris::BitmapData>();
        return gallery->iHandler->knownThumbnailForItem(*cell.item);
    };
    iGrid->thumbnailFile = [self](const QKGalleryCell& cell) -> std::string {
        auto gallery = self.lock();
        return gallery && cell.item ? gallery->iHandler->thumbnailPathForItem(*cell.item) : "";
    };
    iGrid->keepThumbnail = [self](const QKGalleryCell& cell, const std::shared_ptr<aeris::BitmapData>& bitmap) {
        auto gallery = self.lock();
        if (gallery && cell.item) gallery->iHandler->keepThumbnailForItem(*cell.item, bitmap);
    };
    iGrid->onSwipeBack = [self] {
        auto gallery = self.lock();
        if (gallery && !gallery->iPublishManager && !gallery->iHandler->isHistoryRoot()) gallery->iHandler->onNavigationBack();
    };
    iHandler->set_uiName(neb::NEBLocale::getStringForKey("$$$/QKGallery/Projects=Projects"));
    iHandler->onListed = [self] {
        if (auto gallery = self.lock()) gallery->listed();
    };
    iHandler->onError = [self](const std::string&) {
        if (auto gallery = self.lock())
            gallery->alert(neb::NEBLocale::getStringForKey("$$$/QKSyncResourceHandler/Folder Browsing=Folder Browsing"),
                           neb::NEBLocale::getStringForKey(
                               "$$$/QKSyncResourceHandler/Folder doesn't exist.=Folder doesn't exist."));
    };
    setupStorageAccount();
    setupSettings();
    // A new project from a camera is offered where a camera is found.
    if (auto view = get_containerView())
        if (auto button = std::dynamic_pointer_cast<neb::NEBView>(view->findViewByID("galleryFromCameraButton"))) {
            const auto cameras = extension::QKCamera::enumerateCameras();
            button->set_visible(cameras && !cameras->empty());
        }
}

namespace {

constexpr const char* kStorageServerSetting = "storageServer";
constexpr const char* kStorageClientIdSetting = "storageClientId";
constexpr const char* kAccountSelector = "galleryAccount";
constexpr const char* kFetchImageSelector = "galleryFetchImage";

std::string configured(const char* name) {
    auto config = neb::NEBConfiguration::getConfig(name);
    return config ? config->get_value() : std::string();
}

std::string accountTitle() { return neb::NEBLocale::getStringForKey("$$$/QKGallery/StorageAccount=Storage Account"); }

}  // namespace

void QKGallery::setupStorageAccount() {
    // Settings already made (by the installation or a test) win over empty entries.
    if (const std::string server = configured(kStorageServerSetting); !server.empty())
        neb::NEBBorealisCore::setServerSetting(server);
    if (const std::string id = configured(kStorageClientIdSetting); !id.empty())
        neb::NEBBorealisCore::setClientIdSetting(id);
    const bool shown = !neb::NEBBorealisCore::serverSetting().empty();
    auto view = get_containerView();
    auto bar = view ? std::dynamic_pointer_cast<neb::NEBView>(view->findViewByID("galleryTopBar")) : nullptr;
    if (!bar) return;
    const struct {
        const char* id;
        const char* selector;
        const char* title;
        double y;
    } buttons[] = {
        {"galleryAccountNewButton", "galleryAccountNew", "$$$/QKGallery/NewAccount=New Account", 2},
        {"galleryAccountDeleteButton", "galleryAccountDelete", "$$$/QKGallery/DeleteAccount=Delete Account", 26},
    };
    for (const auto& b : buttons) {
        auto button = std::dynamic_pointer_cast<neb::NEBView>(view->findViewByID(b.id));
        // Made only when needed; `layoutTopBar` places them.
        if (!button && shown) {
            aeris::XML xml = aeris::XML::parse("<button x=\"0\" width=\"132\" height=\"22\"/>");
            xml.setAttribute("id", b.id);
            xml.setAttribute("y", aeris::numberToString(b.y));
            xml.setAttribute("selector", b.selector);
            xml.setAttribute("title", neb::NEBLocale::getStringForKey(b.title));
            button = addBarButton(bar, xml);
            if (!button) continue;
        }
        if (button) button->set_visible(shown);
    }
    layoutTopBar();
}

void QKGallery::layoutTopBar() { fitBars(); }

void QKGallery::layoutDrawnTopBar() {
    auto view = get_containerView();
    auto bar = view ? std::dynamic_pointer_cast<neb::NEBView>(view->findViewByID("galleryTopBar")) : nullptr;
    if (!bar) return;
    constexpr double kMargin = 8;
    // Each column: its buttons (one, or the two account buttons stacked) and its width.
    std::vector<std::vector<std::shared_ptr<neb::NEBView>>> columns;
    for (const auto& ids : std::vector<std::vector<const char*>>{{"galleryExportButton"},
                                                                 {"galleryFromSearchButton"},
                                                                 {"galleryNewButton"},
                                                                 {"galleryOpenImageButton"},
                                                                 {"galleryOpenProjectButton"},
                                                                 {"galleryCloudButton"},
                                                                 {"galleryAccountNewButton", "galleryAccountDeleteButton"}}) {
        std::vector<std::shared_ptr<neb::NEBView>> column;
        for (const char* id : ids)
            if (auto button = std::dynamic_pointer_cast<neb::NEBView>(view->findViewByID(id)); button && button->get_visible())
                column.push_back(button);
        if (!column.empty()) columns.push_back(std::move(column));
    }
    if (columns.empty()) return;
    auto widthOf = [](const std::vector<std::shared_ptr<neb::NEBView>>& column) {
        double width = 0;
        for (const auto& button : column) width = std::max(width, button->get_width());
        return width;
    };
    double taken = 0;
    for (const auto& column : columns) taken += widthOf(column);
    const double gap =
        columns.size() > 1 ? std::max(0.0, (bar->get_width() - 2 * kMargin - taken) / double(columns.size() - 1)) : 0;
    double x = kMargin;
    for (const auto& column : columns) {
        // A move marks the screen's least size for a new count: only where one is due.
        for (const auto& button : column)
            if (button->get_x() != std::round(x)) button->moveTo(std::round(x), button->get_y());
        x += widthOf(column) + gap;
    }
}

void QKGallery::runAccountDialog(bool create) {
    auto answer = std::make_shared<neb::NEBStateMessage>(kAccountSelector, sharedAs<neb::NEBObject>());
    try {
        if (create) {
            neb::NEBBorealisAccount::runCreateAccountDialog(answer, "accountCreated", "accountProgress", "accountError",
                                                            "accountCancelled");
        } else {
            neb::NEBBorealisAccount::runDeleteAccountDialog(answer, "accountDeleted", "accountProgress", "accountError",
                                                            "accountCancelled");
        }
    } catch (const aeris::Error& error) {
        alert(accountTitle(), error.what());
    }
}

void QKGallery::accountAnswered(const std::shared_ptr<neb::NEBStateMessage>& message) {
    const std::string& state = message->get_state();
    const aeris::Value data = message->get_data();
    if (state == "accountCreated") {
        alert(accountTitle(), neb::NEBLocale::getStringForKey("$$$/QKGallery/AccountCreated=The account is made: ") +
                                  data.get("email").asString());
    } else if (state == "accountDeleted") {
        alert(accountTitle(), neb::NEBLocale::getStringForKey("$$$/QKGallery/AccountDeleted=The account is deleted."));
    } else if (state == "accountError") {
        const aeris::Value why = data.get("errorDescription");
        alert(accountTitle(), why.isString() && !why.asString().empty()
                                  ? why.asString()
                                  : neb::NEBLocale::getStringForKey(
                                        "$$$/QKGallery/AccountFailed=The storage service did not answer."));
    }
}

void QKGallery::setupGallery(const std::shared_ptr<neb::NEBView>& contentView,
                             const std::shared_ptr<neb::NEBStateMessage>& message) {
    iContentView = contentView;
    iMessage = message;
    // The message would hold its target (the application, which holds this screen) for
    // good: the target is lent to it only while it is sent.
    iAnswerTarget = message ? message->get_target() : nullptr;
    if (message) message->set_target(nullptr);
}

void QKGallery::show() {
    auto content = iContentView.lock();
    auto view = get_containerView();
    if (!content || !view) return;
    view->removeFromSuperview();
    content->addSubview(view);
    view->moveTo(0, 0);
    fitToContent();
    view->set_sizeBehaveX(neb::NEBView::SIZE_BEHAVIOUR_SCALE);
    view->set_sizeBehaveY(neb::NEBView::SIZE_BEHAVIOUR_SCALE);
    showGPUPicture(true);
    refresh();
    // A resized window (a rotation) fits the bars again, after the views took the new size.
    auto stage = view->get_displayObject() ? view->get_displayObject()->stage() : nullptr;
    if (stage && !iResizeListener) {
        std::weak_ptr<QKGallery> weak = sharedAs<QKGallery>();
        iResizeStage = stage;
        iResizeListener = stage->addEventListener(
            aeris::Event::RESIZE,
            [weak](const aeris::EventPtr&) {
                if (auto self = weak.lock()) self->fitToContent();
            },
            false, std::numeric_limits<int>::min());
    }
}

void QKGallery::fitToContent() {
    auto content = iContentView.lock();
    auto view = get_containerView();
    if (!content || !view || view->get_superview() != content) return;
    // Fitted before the size is set: a bar wider than the window would hold the screen wider.
    fitBars(content->get_width());
    view->sizeTo(content->get_width(), content->get_height());
    fitBars();
}

std::shared_ptr<ui::QKBaseContainerView> QKGallery::get_containerView() const {
    return std::dynamic_pointer_cast<ui::QKBaseContainerView>(get_mainObject());
}

std::shared_ptr<neb::NEBView> QKGallery::get_canvasView() const { return get_containerView(); }

neb::NEBObjectPtr QKGallery::get_rootResourceHandler() const {
    return std::const_pointer_cast<QKGallery>(std::static_pointer_cast<const QKGallery>(shared_from_this()));
}

bool QKGallery::isActive() const {
    auto view = get_containerView();
    return view && view->get_superview() && view->get_visible();
}

void QKGallery::applicationDidSetupEditor() { throttleSyncEngine(true); }

void QKGallery::applicationWillStartEditorTransition() {
    if (auto view = get_containerView()) view->forceCloseChildren(nullptr);
}

void QKGallery::applicationDidEndEditorTransition() { showGPUPicture(false); }

void QKGallery::showGPUPicture(bool show) {
    // Out of sight behind the editor the grid's canvas and the bars' stop drawing.
    auto view = get_containerView();
    if (auto canvas = view ? std::dynamic_pointer_cast<neb::NEBView>(view->findViewByID("galleryCanvas")) : nullptr)
        canvas->set_visible(show);
    drawBarCanvases();
    // The GPU picture lies under the display list: the window's own ground would hide it.
    auto content = iContentView.lock();
    auto window = content ? content->getWindow() : nullptr;
    if (!window) return;
    aeris::Value data = window->get_data();
    if (!data.isMap()) data = aeris::Value::map();
    data.set(ui::QKWindowTheme::GROUND_HIDDEN, show);
    window->set_data(data);
    window->refreshGraphics();
    // Where neither the picture nor a view draws (the window's edges in a slide), the
    // stage shows: in the ground's colour.
    if (show)
        if (auto stage = window->get_displayObject()->stage()) stage->setColor(GROUND_COLOR);
}

void QKGallery::applicationDidCloseEditor() {
    // The project stays the save target only while its editor is open; saves already
    // started keep their own path.
    iCurrentPath.clear();
    iCurrentTitle.clear();
    throttleSyncEngine(false);
    showGPUPicture(true);
    refresh();
}

void QKGallery::willShow() { refresh(); }

std::shared_ptr<aeris::BitmapData> QKGallery::screenPicture() const {
    auto holder = utils::QKContext3D::get_instance();
    auto context = holder ? holder->get_context3D() : nullptr;
    auto view = get_containerView();
    auto stage = view ? view->get_displayObject()->stage() : nullptr;
    if (!stage) stage = utils::QKRuntime::stage();
    if (!context || context->isDisposed() || !view || !stage) return nullptr;
    auto picture = std::make_shared<aeris::BitmapData>(stage->stageWidth(), stage->stageHeight(), true, 0);
    // The grid as last drawn, then the screen's display list over it, as the window shows them.
    context->drawToBitmapData(picture);
    const double zoom = utils::QKRuntime::zoomFactor();
    const aeris::Point corner = view->get_displayObject()->localToGlobal(aeris::Point(0, 0));
    picture->draw(view->get_displayObject(), aeris::Matrix(zoom, 0, 0, zoom, corner.x, corner.y), std::nullopt, "",
                  std::nullopt, true);
    return picture;
}

std::shared_ptr<aeris::Texture> QKGallery::createScreenShotTexture() {
    auto screen = screenPicture();
    if (!screen) return nullptr;
    auto context = utils::QKContext3D::get_instance()->get_context3D();
    // The slide's own snapshot sizes: powers of two, halved on a wide screen.
    const int width = screen->width(), height = screen->height();
    int textureWidth = 1, textureHeight = 1;
    while (textureWidth < width) textureWidth *= 2;
    while (textureHeight < height) textureHeight *= 2;
    double factor = 1;
    if (width > ui::QKBaseContainerView::WIDE_SCREEN) {
        factor = 0.5;
        textureWidth /= 2;
        textureHeight /= 2;
    }
    auto scaled = std::make_shared<aeris::BitmapData>(textureWidth, textureHeight, true, 0);
    scaled->draw(std::make_shared<aeris::Bitmap>(screen), aeris::Matrix(factor, 0, 0, factor, 0, 0), std::nullopt, "",
                 std::nullopt, true);
    try {
        auto texture = context->createTexture(textureWidth, textureHeight, aeris::Context3DTextureFormat::BGRA, false);
        texture->uploadFromBitmapData(scaled, 0);
        return texture;
    } catch (const aeris::Error& error) {
        std::fprintf(stderr, "lumora: the gallery's picture for the slide is not made: %s\n", error.what());
        return nullptr;
    }
}

aeris::Value QKGallery::startSaveModelStream(bool createDuplicate, bool, const std::optional<std::string>& baseName) {
    auto stream = std::make_shared<Stream>();
    iLastSaveError.clear();
    // Where a name free at the start was chosen, and from which base.
    std::string freeFolder, freeBase;
    if (!createDuplicate && !iCurrentPath.empty()) {
        stream->path = iCurrentPath;
        stream->ofCurrent = true;
        // Another window (a second session on this account) saved over the project since
        // it was opened here: this version goes beside it rather than over that one.
        if (const std::string removed = placeWhereRemoved(iCurrentPath, iCurrentTitle, stream->path, freeFolder);
            !removed.empty()) {
            stream->removed = removed;
            stream->removedFrom = iCurrentPath;
            freeBase = iCurrentTitle;
        } else if (const auto now = editor::app::QKFileIdentity::of(iCurrentPath);
                   now && iKnownPath == iCurrentPath && iKnownFile && *now != *iKnownFile) {
            stream->changedElsewhere = iCurrentPath;
            freeFolder = fs::path(iCurrentPath).parent_path().string();
            freeBase = iCurrentTitle;
            stream->path = freeProjectPathIn(freeFolder, freeBase);
        }
    } else {
        std::string base = baseName && !baseName->empty() ? *baseName : getCurrentItemTitle(true);
        // A copy goes beside its project; a new project into the folder on show.
        const std::string folder = !iCurrentPath.empty() ? fs::path(iCurrentPath).parent_path().string()
                                                         : iHandler->store().nativePath(iHandler->getCurrentFolder());
        freeFolder = folder.empty() ? storeFolder() : folder;
        freeBase = base;
        stream->path = freeProjectPathIn(freeFolder, freeBase);
    }
    stream->write = iHandler->store().newWrite();
    if (!stream->write->open(stream->path)) {
        iLastSaveError = stream->write->error();
        std::fprintf(stderr, "lumora: the project cannot be saved: %s\n", iLastSaveError.c_str());
        return aeris::Value::null();
    }
    // The same question once more at the commit, when the writing took its time.
    if (stream->ofCurrent && stream->changedElsewhere.empty() && stream->removed.empty() &&
        iKnownPath == iCurrentPath && iKnownFile) {
        const std::string folder = fs::path(iCurrentPath).parent_path().string(), title = iCurrentTitle;
        Stream* const saving = stream.get();
        stream->write->guard(*iKnownFile, [this, saving, folder, title] {
            std::error_code error;
            if (fs::is_directory(folder, error)) return freeProjectPathIn(folder, title);
            // The folder went while the save was written: where a save started then goes.
            std::string path, at;
            saving->removed = placeWhereRemoved(iCurrentPath, title, path, at);
            saving->removedFrom = iCurrentPath;
            return path;
        });
    } else if (!freeFolder.empty()) {
        // A name that was free at the start (a new project, a copy, a version beside one
        // saved elsewhere) may be taken by another window's save meanwhile: no file has the
        // empty identity, so such a file stays and this save takes the next free name.
        Stream* const saving = stream.get();
        const std::string was = (fs::path(freeFolder) / (freeBase + ".kldx")).string();
        stream->write->guard(editor::app::QKFileIdentity{}, [this, saving, freeFolder, freeBase, was] {
            std::error_code error;
            if (fs::is_directory(freeFolder, error)) return freeProjectPathIn(freeFolder, freeBase);
            // Its folder went while the save was written.
            std::string path, at;
            saving->removed = placeWhereRemoved(was, freeBase, path, at);
            saving->removedFrom = was;
            return path;
        });
    }
    iStreams.push_back(stream);
    return aeris::Value::map({{"stream", aeris::Value(stream)}});
}

bool QKGallery::progressSaveModelStream(const std::shared_ptr<aeris::ByteArray>& bytes, const aeris::Value& ref) {
    auto stream = ref.isMap() ? ref.get("stream").asObject<Stream>() : nullptr;
    if (!stream || std::find(iStreams.begin(), iStreams.end(), stream) == iStreams.end() || !stream->ok) return false;
    if (!bytes) return true;
    if (!stream->write->append(std::span<const std::uint8_t>(bytes->data(), bytes->length()))) {
        iLastSaveError = stream->write->error();
        std::fprintf(stderr, "lumora: the project cannot be saved: %s\n", iLastSaveError.c_str());
        stream->ok = false;
    }
    return stream->ok;
}

bool QKGallery::completeSaveModelStream(const aeris::Value& ref) {
    auto stream = ref.isMap() ? ref.get("stream").asObject<Stream>() : nullptr;
    auto it = stream ? std::find(iStreams.begin(), iStreams.end(), stream) : iStreams.end();
    if (it == iStreams.end()) return false;
    iStreams.erase(it);
    bool ok = stream->ok && stream->write->commit();
    if (!ok) {
        if (stream->ok) iLastSaveError = stream->write->error();
        std::fprintf(stderr, "lumora: the project cannot be saved: %s\n", stream->write->error().c_str());
        stream->write->abort();
        return false;
    }
    const std::string diverted = stream->write->committedPath();
    const std::string saved = diverted.empty() ? stream->path : diverted;
    // A new project or a copy that found its name taken is simply saved under the next one.
    if (!diverted.empty() && stream->changedElsewhere.empty() && stream->removed.empty() && stream->ofCurrent)
        stream->changedElsewhere = stream->path;
    if (stream->ofCurrent) {
        // Later saves of this window go to its own version.
        iCurrentPath = saved;
        iKnownPath = saved;
        iKnownFile = stream->write->committedIdentity();
        if (!iKnownFile) iKnownFile = editor::app::QKFileIdentity::of(saved);
    }
    // Saved at the top level, its folder gone: the grid goes there too.
    if (stream->removed == "folder-top" && !iHandler->isHistoryRoot())
        iHandler->historyBack(0);
    else
        refresh();
    if (!stream->removed.empty()) {
        if (stream->ofCurrent) iCurrentTitle = fs::path(saved).stem().string();
        alert(neb::NEBLocale::getStringForKey("$$$/QKGallery/SavedElsewhere=Saved in a New Place"),
              removedText(stream->removed, stream->removedFrom, saved));
    } else if (!stream->changedElsewhere.empty()) {
        const std::string was = fs::path(stream->changedElsewhere).stem().string();
        const std::string now = fs::path(saved).stem().string();
        iCurrentTitle = now;
        std::string text = neb::NEBLocale::getStringForKey(
            "$$$/QKGallery/ChangedElsewhere=\"^1\" was saved in another window after you opened it. Both are "
            "kept: your version is \"^2\".");
        for (const auto& [mark, name] : {std::pair<std::string, std::string>{"^1", was}, {"^2", now}})
            if (const auto at = text.find(mark); at != std::string::npos) text.replace(at, mark.size(), name);
        alert(neb::NEBLocale::getStringForKey("$$$/QKGallery/SavedAsCopy=Saved as a Copy"), text);
    }
    return true;
}

std::string QKGallery::placeWhereRemoved(const std::string& project, const std::string& title, std::string& path,
                                         std::string& folder) const {
    std::error_code error;
    const fs::path was = project, parent = was.parent_path();
    if (fs::is_regular_file(was, error)) return {};
    const std::string top = storeFolder();
    if (fs::is_directory(parent, error)) {
        // The file went, or a folder took its name: saved beside, under the first free name.
        folder = parent.string();
        path = freeProjectPathIn(folder, title);
        return "file";
    }
    // The folder went (with its parents, maybe): made again inside the store, else the
    // project goes to the store's top level.
    const std::string storePath = QKLocalProjectStore(top).storePath(parent.string());
    if (!storePath.empty() && storePath != "/" && fs::create_directories(parent, error) && !error) {
        folder = parent.string();
        path = freeProjectPathIn(folder, title);
        return "folder";
    }
    folder = top;
    path = freeProjectPathIn(folder, title);
    return "folder-top";
}

std::string QKGallery::removedText(const std::string& removed, const std::string& from, const std::string& saved) {
    const std::string project = fs::path(from).stem().string(), now = fs::path(saved).stem().string();
    const std::string folder = fs::path(from).parent_path().filename().string();
    std::string text;
    if (removed == "file")
        text = neb::NEBLocale::getStringForKey(
            "$$$/QKGallery/RemovedFile=\"^1\" was removed or replaced after you opened it. Your version is saved as "
            "\"^2\" in its folder.");
    else if (removed == "folder")
        text = neb::NEBLocale::getStringForKey(
            "$$$/QKGallery/RemovedFolder=The folder \"^3\" was removed after you opened \"^1\". It is made again, "
            "and your version is saved in it as \"^2\".");
    else
        text = neb::NEBLocale::getStringForKey(
            "$$$/QKGallery/RemovedFolderTop=The folder \"^3\" was removed after you opened \"^1\". Your version is "
            "saved at the top level of your projects as \"^2\".");
    for (const auto& [mark, name] : {std::pair<std::string, std::string>{"^1", project}, {"^2", now}, {"^3", folder}})
        if (const auto at = text.find(mark); at != std::string::npos) text.replace(at, mark.size(), name);
    return text;
}

void QKGallery::cancelModel() {
    for (const auto& stream : iStreams) stream->write->abort();
    iStreams.clear();
}

struct QKGallery::FileRead {
    std::shared_ptr<aeris::BitmapData> bitmap;
    std::vector<std::uint8_t> bytes;
    std::string failure;
};

namespace {

// "\"name\": why", the words an alert gives for a file that did not open.
std::string namedFailure(const std::string& path, const std::string& why) {
    std::string name = fs::path(path).filename().string();
    if (name.empty()) name = path;
    return "\"" + name + "\": " + why;
}

}  // namespace

void QKGallery::readThen(std::function<FileRead()> read, std::function<void(FileRead&)> answer) {
    if (!iReads) iReads = std::make_shared<aeris::WorkQueue>();
    ++iReadsAsked;
    std::weak_ptr<QKGallery> weak = sharedAs<QKGallery>();
    std::weak_ptr<aeris::MainLoop> loop = aeris::MainLoop::instance();
    iReads->post([read = std::move(read), answer = std::move(answer), weak, loop]() mutable {
        auto got = std::make_shared<FileRead>(read());
        aeris::PostSignal::post(loop, [got, answer = std::move(answer), weak] {
            auto self = weak.lock();
            if (!self) return;
            --self->iReadsAsked;
            answer(*got);
        });
    });
}

void QKGallery::readPicture(const std::string& path, PictureRead done) {
    readThen(
        [path] {
            FileRead got;
            auto read = aeris::fileOps::readRegularFile(path, MOST_PICTURE_BYTES);
            if (!read.ok()) {
                got.failure = namedFailure(path, read.failure);
                return got;
            }
            try {
                got.bitmap = aeris::ImageDecoder::decode(std::span<const std::uint8_t>(read.bytes));
                got.bytes = std::move(read.bytes);
            } catch (const aeris::Error& error) {
                got.failure = namedFailure(path, error.what());
            }
            return got;
        },
        [done = std::move(done)](FileRead& got) {
            // Shown as the camera was held.
            if (got.bitmap) got.bitmap = orientBitmap(got.bitmap, exifOrientationOf(got.bytes));
            done(got.bitmap, got.failure);
        });
}

bool QKGallery::closeTopBar() {
    // The bar that stands in the top bar's place, closed as its own Cancel or Close does.
    const char* cancel = isChoosingMoveFolder()                 ? "galleryMoveCancel"
                         : iTrackMode == TRACK_PUBLISH          ? "galleryPublishCancel"
                         : !iPublishChannels.empty()            ? "galleryChannelCancel"
                         : iTracking->trackMode() != TRACK_NONE ? "gallerySelectCancel"
                         : iCloudBarShown                       ? "galleryCloudClose"
                                                                : nullptr;
    if (!cancel) return false;
    controlMessage(std::make_shared<neb::NEBControlMessage>(cancel, sharedAs<neb::NEBObject>(), false));
    return true;
}

void QKGallery::loadFile(const std::shared_ptr<neb::NEBFile>& file) {
    if (!file) return;
    const std::string path = file->getNativePath();
    // Only the head is read to tell a project: the project then opens from its file, a layer
    // at a time, as a tap on its cell does. A copy of the whole file would stand beside the
    // decoded layers and be read through once more.
    // The head's few bytes come at once from a regular file; anything else is refused
    // before a byte is read, so this open never waits.
    const auto head = aeris::fileOps::readRegularFile(path, kProjectHeadBytes, true);
    if (!head.ok()) {
        alert(neb::NEBLocale::getStringForKey("$$$/QKGallery/cantOpenDocument=Can't Open Document"),
              namedFailure(path, head.failure));
        return;
    }
    auto bytes = std::make_shared<aeris::ByteArray>(std::span<const std::uint8_t>(head.bytes));
    if (utils::QKUtils::sniffKnownFormats(*bytes) != "prvl") {
        openFileBytes(path, bytes);
        return;
    }
    openProjectAt(path);
}

void QKGallery::loadImageFromURL(const std::string& url) {
    const std::string path = localPathOf(url);
    if (path.empty()) {
        iPictureSource = nullptr;
        alert(neb::NEBLocale::getStringForKey("$$$/QKGallery/CannotOpenImage=Cannot Open Image"),
              "\"" + url +
                  "\": " + neb::NEBLocale::getStringForKey("$$$/QKGallery/NotLocal=Not a file of this computer."));
        return;
    }
    // The file chosen in the dialog (not the private copy), so a save can go back to it.
    auto source = std::move(iPictureSource);
    std::weak_ptr<QKGallery> weak = sharedAs<QKGallery>();
    readPicture(path, [weak, path, source](const std::shared_ptr<aeris::BitmapData>& bitmap, const std::string& why) {
        auto self = weak.lock();
        if (!self) return;
        if (!bitmap) {
            self->alert(neb::NEBLocale::getStringForKey("$$$/QKGallery/CannotOpenImage=Cannot Open Image"), why);
            return;
        }
        self->iCurrentPath.clear();
        self->iCurrentTitle = fs::path(path).stem().string();
        self->answer(STATE_IMAGE_SELECTED,
                     aeris::Value::map({{"bitmapData", aeris::Value(bitmap)},
                                        {"isBlankDocument", false},
                                        {"sourceFile", source ? aeris::Value(source) : aeris::Value()}}));
    });
}

std::string QKGallery::getCurrentItemTitle(bool newlyCreated) const {
    if (newlyCreated && iCurrentTitle.empty()) return DEFAULT_NAME;
    return iCurrentTitle.empty() ? std::string(DEFAULT_NAME) : iCurrentTitle;
}

void QKGallery::refresh() {
    if (iHandler->history().empty()) {
        iHandler->loadHistory();
    } else {
        iHandler->historyInvokeAgain();
    }
}

std::string QKGallery::storeSignature() {
    // Each entry's name, size and time, to a bound: a store larger than that is still
    // noticed changing within its first entries. Only what the grid lists: the sync
    // engine's own files changing during a download must not list the store again, which
    // drops the cell of the project still arriving.
    constexpr int kMostEntries = 4096;
    std::string signature;
    std::error_code error;
    fs::recursive_directory_iterator it(storeFolder(), fs::directory_options::skip_permission_denied, error), end;
    for (int n = 0; !error && it != end && n < kMostEntries; it.increment(error), ++n) {
        std::error_code ignored;
        const bool folder = it->is_directory(ignored);
        const std::string name = it->path().filename().string();
        if (name.front() == '.' || (folder && sv::sync::SyncEngine::isEngineFolderName(name)) ||
            (!folder && it->path().extension() != QKLocalProjectStore::EXTENSION)) {
            if (folder) it.disable_recursion_pending();
            continue;
        }
        // A folder's own time changes with a hidden temporary made in it: its listed
        // entries stand for it.
        signature += it->path().string();
        if (!folder)
            signature += '|' + std::to_string(fs::file_size(it->path(), ignored)) + '|' +
                         std::to_string(fs::last_write_time(it->path(), ignored).time_since_epoch().count());
        signature += '\n';
    }
    return signature;
}

void QKGallery::watchStore() {
    auto loop = aeris::MainLoop::instance();
    if (!loop || (iStoreWatch && loop->isScheduled(iStoreWatch))) return;
    std::weak_ptr<QKGallery> weak = sharedAs<QKGallery>();
    iStoreWatch = loop->schedule(1000, [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->iStoreWatch = 0;
        // Hidden, the screen lists the store again when it shows.
        if (!self->isActive()) return;
        if (self->iTrackMode == TRACK_NONE) {
            std::string now = storeSignature();
            if (now != self->iStoreSeen) {
                self->iStoreSeen = std::move(now);
                self->refresh();
            }
        }
        self->watchStore();
    });
}

void QKGallery::listed() {
    iStoreSeen = storeSignature();
    watchStore();
    iProjectNames.clear();
    for (const auto& item : iHandler->getFilesForNode())
        if (item->type == "file" && !item->file.isDirectory) iProjectNames.push_back(fs::path(item->file.path).filename().string());
    prepareCells();
    layOutItems();
    verifyEmptyFolder();
    updateManageBars();
}

namespace {

// A folder level's page: the grid of its depth, served by the gallery's grid while it is on
// top. Unloaded, it leaves the grid to the next folder entered at that depth.
class QKGalleryFolderPage : public ui::QKViewController {
public:
    void unload() override { iView = nullptr; }
    std::string className() const override { return "QKGalleryFolderPage"; }
};

std::shared_ptr<ui::QKATableControl> asGrid(const std::shared_ptr<neb::NEBObject>& view) {
    return std::dynamic_pointer_cast<ui::QKATableControl>(view);
}

}  // namespace

std::shared_ptr<ui::QKNavigationView> QKGallery::navigationView() const {
    auto view = get_containerView();
    return view ? std::dynamic_pointer_cast<ui::QKNavigationView>(view->findViewByID("galleryNavigationView"))
                : nullptr;
}

void QKGallery::followHistoryPages() {
    auto navigation = navigationView();
    if (!navigation || navigation->get_numberOfViews() == 0) return;
    auto root = asGrid(navigation->viewStack().front());
    if (!root) return;
    if (iPageGrids.empty() || iPageGrids.front() != root) iPageGrids.assign(1, root);
    auto view = get_containerView();
    auto bar = std::dynamic_pointer_cast<ui::QKANavigationBar>(view->findViewByID("galleryNavigationBar"));
    if (bar) {
        bar->set_navigationItem(navigation);
        bar->set_target(sharedAs<neb::NEBObject>());
        navigation->set_navigationBar(bar);
    }
    // The ends of its slides; the history went back before a page is popped.
    navigation->set_target(sharedAs<neb::NEBObject>());
    const auto& history = iHandler->history();
    const std::size_t depth = history.empty() ? 1 : history.size();
    const bool entering = iHandler->lastHistoryStep() == QKGalleryResourceHandler::HISTORY_STEP_FORE;
    auto top = [&navigation] { return asGrid(navigation->viewStack().back()); };
    // The page going keeps what it shows for its slide; the one revealed is served.
    while (navigation->get_numberOfViews() > depth) {
        const auto stack = navigation->viewStack();
        iGrid->attach(asGrid(stack[stack.size() - 2]), true);
        navigation->popView(true);
    }
    while (navigation->get_numberOfViews() < depth) {
        const std::size_t level = navigation->get_numberOfViews();
        while (iPageGrids.size() <= level) {
            auto table = asGrid(neb::NEBCoreUtils::createObjectTree(root->get_xml()));
            if (!table) return;
            table->set_id(neb::NEBCoreUtils::createGUID());
            iPageGrids.push_back(table);
        }
        const auto& table = iPageGrids[level];
        auto page = neb::NEBObject::create<QKGalleryFolderPage>();
        page->set_view(table);
        page->set_title(history[level].title);
        const bool animated = entering && level + 1 == depth;
        // The page covered takes no taps until the slide has ended.
        if (animated) top()->set_enabled(false);
        iGrid->attach(table, animated);
        navigation->pushViewController(page, animated);
    }
    if (auto shown = top(); shown && iGrid->table() != shown) iGrid->attach(shown);
    if (auto shown = top(); shown && navigation->runningSlides() == 0) shown->set_enabled(true);
    // The bar inside folders only: the top level's page keeps the canvas whole.
    const bool inFolder = navigation->get_numberOfViews() > 1;
    if (bar && bar->get_visible() != inFolder) {
        bar->set_visible(inFolder);
        const double top = inFolder ? bar->get_height() : 0, bottom = navigation->get_y() + navigation->get_height();
        navigation->moveTo(navigation->get_x(), top);
        navigation->sizeTo(navigation->get_width(), bottom - top);
    }
    navigation->updateNavigationBar();
}

bool QKGallery::navigationMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    auto navigation = navigationView();
    if (!navigation || message->get_sender() != navigation) return false;
    const std::string& selector = message->get_selector();
    const neb::Value data = message->get_data();
    if (selector == ui::QKNavigationView::SELECTOR_VIEW_DISAPPEARED) {
        // Out of sight: its cells are given back.
        if (auto gone = data.isMap() ? asGrid(data.get("view").asObject<neb::NEBView>()) : nullptr)
            iGrid->release(gone);
    } else if (selector == ui::QKNavigationView::SELECTOR_NAVIGATION_ENDED) {
        if (navigation->get_numberOfViews() > 0)
            if (auto shown = asGrid(navigation->viewStack().back())) shown->set_enabled(true);
    }
    // The rest ("QKNavigationBack" among them) changes nothing here.
    return true;
}

void QKGallery::layOutItems() {
    followHistoryPages();
    std::vector<QKGalleryCell> cells;
    // Inside a folder the first cell leads back out.
    if (!iHandler->isHistoryRoot()) {
        QKGalleryCell back;
        back.kind = QKGalleryCell::Kind::Back;
        back.title = neb::NEBLocale::getStringForKey("$$$/QKGallery/Back=Back");
        cells.push_back(std::move(back));
    }
    for (const auto& item : iHandler->getFilesForNode()) {
        QKGalleryCell cell;
        cell.item = item;
        cell.title = item->name;
        cell.path = iHandler->store().nativePath(item->file.path);
        if (item->isFolder()) {
            cell.kind = QKGalleryCell::Kind::Folder;
        } else {
            cell.kind = QKGalleryCell::Kind::Project;
        }
        cells.push_back(std::move(cell));
    }
    // Another level starts at its top.
    iGrid->show(std::move(cells), iHandler->getCurrentFolder() != iShownFolder);
    iShownFolder = iHandler->getCurrentFolder();
    updatePublishBar();
    applyCellStates();
    updateSyncStatusForCurrentFiles();
}

void QKGallery::openCell(std::size_t index, bool onTitle) {
    const auto& cells = iGrid->cells();
    if (index >= cells.size()) return;
    const QKGalleryCell cell = cells[index];
    if (cell.kind == QKGalleryCell::Kind::Back) {
        if (iTrackMode != TRACK_PUBLISH || !iPublishManager) iHandler->onNavigationBack();
        return;
    }
    if (iTrackMode != TRACK_PUBLISH) {
        // Browsing and the managing modes: open, rename, pick.
        if (!isNaming()) tapItem(cell.item, onTitle);
        return;
    }
    if (cell.kind == QKGalleryCell::Kind::Folder) {
        // Choosing for export goes on inside the folder; not while a run is on.
        if (!iPublishManager) iHandler->enterFolder(cell.item);
    } else {
        togglePublishItem(cell.path);
    }
}

void QKGallery::updatePublishBar() {
    const bool publishing = iTrackMode == TRACK_PUBLISH;
    auto view = get_containerView();
    if (view) {
        if (auto bar = std::dynamic_pointer_cast<neb::NEBView>(view->findViewByID("galleryTopBar")))
            bar->set_visible(topBarShown());
        if (auto bar = std::dynamic_pointer_cast<neb::NEBView>(view->findViewByID("galleryImportBar")))
            bar->set_visible(!publishing);
        // A new project from the image web search, once that source is set up.
        if (auto button = std::dynamic_pointer_cast<neb::NEBView>(view->findViewByID("galleryFromSearchButton"))) {
            auto search = media::QKMediaHandler::getMediaHandlerForType(kSearchSourceType);
            const bool offered = search && search->get_available();
            if (button->get_visible() != offered) {
                button->set_visible(offered);
                layoutTopBar();
            }
        }
        if (auto bar = std::dynamic_pointer_cast<neb::NEBView>(view->findViewByID("galleryPublishBar")))
            bar->set_visible(publishing);
        drawBarCanvases();
        for (int i = 0; i < 4; ++i) {
            auto format = std::dynamic_pointer_cast<neb::NEBButton>(view->findViewByID("galleryPublishType" + std::to_string(i)));
            if (!format || format->get_selected() == (i == iPublishFormat)) continue;
            format->set_selected(i == iPublishFormat);
            format->refreshGraphics();
        }
        if (auto ok = std::dynamic_pointer_cast<neb::NEBButton>(view->findViewByID("galleryPublishOK"))) {
            ok->set_enabled(publishing && !iPublishManager && !iPublishSelection.empty());
            ok->refreshGraphics();
        }
    }
    applyCellStates();
    updateManageBars();
}

std::shared_ptr<aeris::BitmapData> QKGallery::readThumbnail(const std::string& path) {
    auto thumbnail = projectfile::QKProjectFile::readThumbnailFile(path);
    if (!thumbnail) return nullptr;
    aeris::ByteArray argb(std::span<const std::uint8_t>(thumbnail->pixels.data(), thumbnail->pixels.size()));
    auto bitmap = std::make_shared<aeris::BitmapData>(thumbnail->sides.width, thumbnail->sides.height, true, 0);
    bitmap->setPixels(aeris::Rectangle(0, 0, thumbnail->sides.width, thumbnail->sides.height), argb);
    return bitmap;
}

std::string QKGallery::freeProjectPath(const std::string& base) { return freeProjectPathIn(storeFolder(), base); }

std::string QKGallery::freeProjectPathIn(const std::string& storeFolderPath, const std::string& base) {
    const fs::path folder = storeFolderPath;
    std::string clean;
    for (char c : base) clean += (c == '/' || c == '\0') ? '_' : c;
    if (clean.empty() || clean == "." || clean == "..") clean = DEFAULT_NAME;
    // base, base1, base2, ...: the free-name sequence of the gallery's names.
    for (int n = 0;; ++n) {
        const std::string name = n == 0 ? clean : clean + std::to_string(n);
        const fs::path path = folder / (name + EXTENSION);
        std::error_code error;
        if (!fs::exists(fs::symlink_status(path, error)) && !fs::exists(fs::symlink_status(folder / name, error)))
            return path.string();
    }
}

void QKGallery::newDocument(int width, int height) {
    width = std::clamp(width, MIN_SIDE, MAX_SIDE);
    height = std::clamp(height, MIN_SIDE, MAX_SIDE);
    iCurrentPath.clear();
    iCurrentTitle.clear();
    auto bitmap = std::make_shared<aeris::BitmapData>(width, height, true, 0xFFFFFFFF);
    answer(STATE_IMAGE_SELECTED, aeris::Value::map({{"bitmapData", aeris::Value(bitmap)}, {"isBlankDocument", true}}));
}

void QKGallery::openProjectAt(const std::string& path) {
    // The document reads the file a piece at a time: a copy of the whole file (more than
    // half the pixels of a big project) would stand beside the decoded layers.
    // A named pipe in its place is refused, never waited on.
    if (const std::string why = aeris::fileOps::regularFileFailure(path); !why.empty()) {
        alert(neb::NEBLocale::getStringForKey("$$$/QKGallery/CannotOpen=Cannot Open Project"), namedFailure(path, why));
        return;
    }
    rememberProject(path);
    answer(STATE_PROJECT_PATH_SELECTED, aeris::Value::map({{"path", aeris::Value(path)}}));
}

void QKGallery::openProjectBytes(const std::string& path, const std::shared_ptr<aeris::ByteArray>& bytes) {
    rememberProject(path);
    answer(STATE_BYTEARRAY_SELECTED, aeris::Value::map({{"byteArray", aeris::Value(bytes)}}));
}

void QKGallery::rememberProject(const std::string& path) {
    // Projects of the store are saved back in place; others become new projects.
    std::error_code error;
    const fs::path canonical = fs::weakly_canonical(path, error);
    iCurrentPath = path.empty() || QKLocalProjectStore(storeFolder()).storePath(canonical.string()).empty()
                       ? std::string()
                       : canonical.string();
    iKnownPath = iCurrentPath;
    iKnownFile = iCurrentPath.empty() ? std::nullopt : editor::app::QKFileIdentity::of(iCurrentPath);
    iCurrentTitle = fs::path(path).stem().string();
}

bool QKGallery::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    if (navigationMessage(message)) return true;
    if (newDocumentMessage(message)) return true;
    if (commandMessage(message)) return true;
    if (importMessage(message)) return true;
    if (manageMessage(message)) return true;
    if (mediaManagerNotice(selector)) return true;
    if (cloudMessage(selector)) return true;
    if (settingsMessage(selector)) return true;
    if (sharingMessage(selector)) return true;
    if (introMessage(selector)) return true;
    if (selector == "galleryBack") {
        if (iTrackMode != TRACK_PUBLISH || !iPublishManager) iHandler->onNavigationBack();
        return true;
    }
    if (selector == kHardwareBackSelector) return closeTopBar();
    if (publishMessage(selector, message)) return true;
    if (selector == "galleryAccountNew" || selector == "galleryAccountDelete") {
        runAccountDialog(selector == "galleryAccountNew");
        return true;
    }
    if (selector == "galleryOpenImage" || selector == "galleryOpenProject") {
        const bool project = selector == "galleryOpenProject";
        neb::NEBFile::BrowseOptions options;
        // Pictures may also come from the online file systems (a copy is fetched).
        options.localOnly = project;
        if (project) {
            options.filters.emplace_back(neb::NEBLocale::getStringForKey("$$$/QKGallery/Projects=Projects"), "*.kldx");
        } else {
            options.filters.emplace_back(neb::NEBLocale::getStringForKey("$$$/QKGallery/Images=Images"),
                                         "*.png;*.jpg;*.jpeg;*.gif;*.bmp");
        }
        auto request = neb::NEBFileRequest::to(sharedAs<neb::NEBObject>(), selector);
        // Pictures are looked for first where the desktop keeps them.
        if (auto start = project ? nullptr : picturesFolder()) {
            start->fileBrowseForOpen(request, options);
        } else {
            neb::NEBFile::browseForOpen(request, options);
        }
        return true;
    }
    return neb::NEBModule::controlMessage(message);
}

std::shared_ptr<neb::NEBFile> QKGallery::picturesFolder() {
    std::shared_ptr<neb::NEBFileSystem> local;
    for (const auto& fileSystem : neb::NEBFileSystem::fileSystems())
        if (fileSystem && fileSystem->get_id() == "localFS") local = fileSystem;
    const fs::path pictures = extension::native::PictureFolder::picturesRoot();
    std::error_code error;
    if (!local || !fs::is_directory(pictures, error)) return nullptr;
    auto folder = local->getNewFileObject();
    folder->set_pathname(local->fromNativePath(pictures.string()));
    folder->set_isDirectory(true);
    return folder;
}

bool QKGallery::commandMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    const aeris::Value data = message->get_data();
    // A new project from a picture: the document model's commands, this screen told of the end.
    if (selector == "newFromCameraRoll" || selector == "newFromClipboard" || selector == "newFromCamera") {
        auto commands = QKDocumentModel::get_instance();
        if (!commands || iTrackMode == TRACK_PUBLISH) return true;
        const char* key = selector == "newFromCameraRoll" ? QKDocumentModel::DOCUMENT_OPEN_FROM_CAMERAROLL
                          : selector == "newFromCamera"   ? QKDocumentModel::DOCUMENT_OPEN_FROM_CAMERA
                                                          : QKDocumentModel::DOCUMENT_OPEN_FROM_CLIPBOARD;
        iCurrentPath.clear();
        iCurrentTitle.clear();
        auto command = std::make_shared<QKCommandMessage>(key, sharedAs<neb::NEBObject>());
        // The picker opens by the button that asked for it, not at a corner of the window.
        if (auto button = std::dynamic_pointer_cast<neb::NEBView>(message->get_sender()))
            if (auto sprite = button->get_displayObject(); sprite && sprite->stage()) {
                const aeris::Point from = sprite->localToGlobal({0, 0}),
                                   to = sprite->localToGlobal({button->get_width(), button->get_height()});
                command->setValue(QKDocumentFromCameraRollCommand::VALUE_PICKER_ANCHOR,
                                  aeris::Value::map({{"x", std::min(from.x, to.x)},
                                                     {"y", std::min(from.y, to.y)},
                                                     {"width", std::abs(to.x - from.x)},
                                                     {"height", std::abs(to.y - from.y)}}));
            }
        commands->executeByCommandMessage(command);
        return true;
    }
    if (selector == "QKMediaHandlerImageLoaded") {
        if (auto bitmap = data.isMap() ? data.get("bitmapData").asObject<aeris::BitmapData>() : nullptr) {
            iCurrentPath.clear();
            iCurrentTitle.clear();
            answer(STATE_IMAGE_SELECTED, aeris::Value::map({{"bitmapData", aeris::Value(bitmap)}, {"isBlankDocument", false}}));
        }
        return true;
    }
    if (selector == "QKGalleryOpenFromByteArray") {
        if (auto bytes = data.isMap() ? data.get("byteArray").asObject<aeris::ByteArray>() : nullptr) {
            // Bytes from elsewhere: the next save makes a new project.
            iCurrentPath.clear();
            iCurrentTitle.clear();
            answer(STATE_BYTEARRAY_SELECTED, aeris::Value::map({{"byteArray", aeris::Value(bytes)}}));
        }
        return true;
    }
    if (selector == "updatePath1" || selector == "QKANavigationBack" || selector == "QKNavigationBack") {
        // A level of the path: its index counts the gallery's own level first.
        const double index = data.isMap() && data.get("index").isNumber() ? data.get("index").asNumber() : 0;
        if (selector == "updatePath1" && index > 1 && index - 2 < double(iHandler->history().size())) {
            iHandler->historyBack(static_cast<int>(index) - 2);
        } else {
            iHandler->onNavigationBack();
        }
        return true;
    }
    return false;
}

bool QKGallery::stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) {
    const std::string& selector = message->get_selector();
    if (cloudAnswer(message)) return true;
    if (selector == ui::QKMediaManagerPanelModule::TRANSITION_SELECTOR) return onMediaManagerTransition(message);
    if (selector == "mediaPublishManager") {
        publishAnswer(message);
        return true;
    }
    if (selector == kAccountSelector) {
        accountAnswered(message);
        return true;
    }
    if (manageState(message)) return true;
    if (replyMessage(message)) return true;
    if (selector == kFetchImageSelector) {
        fetchedImage(message);
        return true;
    }
    if (selector != "galleryOpenImage" && selector != "galleryOpenProject") return neb::NEBModule::stateMessage(message);
    if (message->get_state() != neb::NEBFile::STATE_COMPLETE) return true;
    auto file = message->get_data().get("file").asObject<neb::NEBFile>();
    if (!file) return true;
    iPictureSource = selector == "galleryOpenImage" ? file : nullptr;
    if (selector == "galleryOpenImage" && file->get_fileSystem() && !file->get_fileSystem()->get_isLocal()) {
        iFetchingImage = file;
        file->loadFile(neb::NEBFileRequest::to(sharedAs<neb::NEBObject>(), kFetchImageSelector));
        return true;
    }
    const std::string path = file->getNativePath();
    if (selector == "galleryOpenProject") {
        openProjectAt(path);
    } else {
        loadImageFromURL(path);
    }
    return true;
}

void QKGallery::fetchedImage(const std::shared_ptr<neb::NEBStateMessage>& message) {
    auto file = std::move(iFetchingImage);
    auto bytes = file ? file->get_filedata() : nullptr;
    const std::string title = neb::NEBLocale::getStringForKey("$$$/QKGallery/OpenImage=Open Image");
    if (message->get_state() != neb::NEBFile::STATE_COMPLETE || !bytes) {
        const aeris::Value why = message->get_data()["errorDescription"];
        alert(title, why.stringOr());
        return;
    }
    // The runtime opens a private copy; its name keeps the extension that names the format.
    std::string copy, cause;
    try {
        const std::string name = neb::isSafeEntryName(file->get_name()) ? file->get_name() : "picture";
        copy = utils::QKTempFileBag::get_instance()->createTempDirectory()->nativePath() + "/" + name;
        aeris::atomicFile::write(copy, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->length()));
    } catch (const aeris::Error& error) {
        copy.clear();
        if (error.errorID() != 0) cause = std::string(" ") + aeris::fileErrors::textForId(error.errorID());
    } catch (const std::exception&) {
        copy.clear();
    }
    file->set_filedata(nullptr);
    if (copy.empty()) {
        alert(title,
              neb::NEBLocale::getStringForKey("$$$/QKGallery/NoCopy=The picture could not be copied to this device.") +
                  cause);
        return;
    }
    loadImageFromURL(copy);
}

void QKGallery::answer(const char* state, const aeris::Value& data) {
    auto target = iAnswerTarget.lock();
    if (!iMessage || !target) return;
    iMessage->set_state(state);
    iMessage->set_data(data);
    iMessage->set_sender(sharedAs<neb::NEBObject>());
    iMessage->set_target(target);
    iMessage->send();
    iMessage->set_target(nullptr);
    iMessage->set_data(aeris::Value::map());
}

void QKGallery::alert(const std::string& title, const std::string& text) {
    ui::QKAlertPanelModule::showAlert(sharedAs<neb::NEBObject>(), get_containerView(), nullptr, title, text);
}

}  // namespace gallery
