// The open document: made from the resource "model", opened from a bitmap or a project's
// bytes, saved as a stream of blocks into the gallery's store, and every reply of the
// project reader and writer answered.

#include <cstdio>
#include <utility>

#include "aeris/core/ByteArray.h"
#include "aeris/core/Heap.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Renderer.h"
#include "aeris/display/Stage.h"
#include "aeris/gpu/Context3D.h"
#include "app/QKApplication.h"
#include "app/QKSavePictureCommand.h"
#include "editor/app/QKEditorView.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKModelImpex.h"
#include "editor/processor/QKImageProcessorManager.h"
#include "gallery/QKCommand.h"
#include "gallery/QKCommandModel.h"
#include "gallery/QKGallery.h"
#include "neb/application/NEBModule.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NEBMessage.h"
#include "neb/core/NEBMessageHandler.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/filesystem/NEBFile.h"
#include "neb/filesystem/NEBFileSystem.h"
#include "neb/resource/NEBLocale.h"
#include "neb/view/NEBView.h"
#include "ui/QKAlertPanelModule.h"
#include "ui/QKBaseContainerView.h"
#include "utils/QKContext3D.h"
#include "utils/QKOrientationLock.h"

namespace app {

namespace {

// About one displayed frame: a tiled apply does one tile per frame.
constexpr double kExitApplyCheckMs = 16;

constexpr const char* SELECTOR_MODEL_IMPEX = "modelImpex";

bool contextDisposed() {
    auto holder = utils::QKContext3D::get_instance();
    auto context = holder ? holder->get_context3D() : nullptr;
    // Without a GPU canvas in this build there is no context to wait for.
    return context && context->driverInfo() == aeris::Context3D::DISPOSED;
}

std::shared_ptr<neb::NEBStateMessage> impexMessage(const std::shared_ptr<QKApplication>& application) {
    return std::make_shared<neb::NEBStateMessage>(SELECTOR_MODEL_IMPEX, application, "None");
}

}  // namespace

void QKApplication::mapProjectMessages() {
    // Fallbacks: the application's own state handling answers these first where it has them.
    std::weak_ptr<QKApplication> weak = std::static_pointer_cast<QKApplication>(sharedAs<neb::NEBObject>());
    mapMessageToFunction(neb::NEBStateMessage::TYPE_STATE, SELECTOR_MODEL_IMPEX, [weak](const neb::NEBMessagePtr& m) {
        auto self = weak.lock();
        auto message = std::dynamic_pointer_cast<neb::NEBStateMessage>(m);
        if (!self || !message) return false;
        self->handleModelImpex(message);
        return true;
    });
    mapMessageToFunction(neb::NEBStateMessage::TYPE_STATE, "gallery", [weak](const neb::NEBMessagePtr& m) {
        auto self = weak.lock();
        auto message = std::dynamic_pointer_cast<neb::NEBStateMessage>(m);
        if (!self || !message) return false;
        const std::string& state = message->get_state();
        const aeris::Value data = message->get_data();
        if (state == gallery::QKGallery::STATE_IMAGE_SELECTED) {
            self->openModelWithBitmap(data.get("bitmapData"), data.get("isBlankDocument").asBool());
            // A picture's own file, offered back by Save As Picture while this document is open.
            QKSavePictureCommand::rememberSource(self->get_model(), data.get("sourceFile").asObject<neb::NEBFile>());
        } else if (state == gallery::QKGallery::STATE_BYTEARRAY_SELECTED) {
            self->openModelWithByteArray(data.get("byteArray"));
        } else if (state == gallery::QKGallery::STATE_PROJECT_PATH_SELECTED) {
            self->openModelWithPath(data.get("path").isString() ? data.get("path").asString() : std::string());
        } else if (state == gallery::QKGallery::STATE_BYTEARRAY_NEW_SELECTED) {
            const aeris::Value type = data.get("contentType");
            self->openModelWithNewByteArray(type.stringOr(), data.get("byteArray"));
        }
        return true;
    });
    mapMessageToFunction(neb::NEBStateMessage::TYPE_STATE, "addLayerFromExternalImage",
                         [weak](const neb::NEBMessagePtr& m) {
                             auto self = weak.lock();
                             auto message = std::dynamic_pointer_cast<neb::NEBStateMessage>(m);
                             return self && message && self->onAddLayerFromExternalImage(message);
                         });
}

void QKApplication::createModel() {
    iShowMode = SHOW_MODE_EDITOR;
    iModel = std::dynamic_pointer_cast<editor::app::QKModel>(neb::NEBModule::createFromResource("model"));
    if (!iModel) {
        std::fprintf(stderr, "lumora: the resource \"model\" builds no document\n");
        return;
    }
    if (auto view = std::dynamic_pointer_cast<neb::NEBView>(iModel->containerView())) {
        view->removeFromSuperview();
        view->moveTo(0, 0);
        if (iContentView) view->sizeTo(iContentView->get_width(), iContentView->get_height());
    }
    iModel->deleteWindows();
    watchModelCoachMarks(*iModel);
}

void QKApplication::deleteModel() {
    if (!iModel) return;
    auto model = std::move(iModel);
    iModel = nullptr;
    // Released while its views are whole: letting its canvas go redraws its bars.
    auto view = std::dynamic_pointer_cast<neb::NEBView>(model->containerView());
    model->releaseModel();
    if (view) {
        view->removeFromSuperview();
        view->deleteView();
    }
    model->deleteModule();
    view.reset();
    model.reset();
    // The views' pictures (of the document's size, or the screen's) went after the layers:
    // kept for a bitmap of their size, they would wait for a document that is not coming.
    aeris::BitmapData::dropKept();
    // So the renderer's pool of the editor's surfaces (a 2048 x 2048 document's groups, the
    // screen's): 26 to 38 MB waited there; the project screen's frames take what they need.
    aeris::Renderer::dropPooled();
    // What the document let go of stays resident as free heap otherwise (up to the heap's
    // top threshold, and between the blocks still in use): 50 to 110 MB after a closed
    // 4096 x 4096 or 2048 x 2048 document.
    aeris::giveFreeHeapBack();
}

void QKApplication::openModelWithBitmap(const std::shared_ptr<aeris::BitmapData>& bitmap, bool isBlankDocument) {
    if (contextDisposed()) {
        // The recovery command holds the picture until the context is back.
        auto commands = gallery::QKDocumentModel::get_instance();
        if (!commands) commands = gallery::QKDocumentModel::createModel();
        auto message = gallery::QKCommandMessage::create(gallery::QKDocumentModel::BITMAPDATA_RECOVERING);
        message->setValue("bitmapData", aeris::Value(bitmap));
        message->setValue("isBlankDocument", isBlankDocument);
        commands->executeByCommandMessage(message);
        return;
    }
    iIsNewlyCreatedFile = true;
    createModel();
    startBusy();
    ++iImpexRunning;
    progressStart();
    auto message = impexMessage(std::static_pointer_cast<QKApplication>(sharedAs<neb::NEBObject>()));
    if (!iModel) {
        message->set_state(editor::app::QKModelImpex::STATE_INVALID_MODEL);
        handleModelImpex(message);
        return;
    }
    auto impex = editor::app::QKModelImpex::create(iModel, message);
    impex->openModelWithBitmapData(bitmap, isBlankDocument);
}

void QKApplication::openModelWithByteArray(const std::shared_ptr<aeris::ByteArray>& bytes) {
    iIsNewlyCreatedFile = false;
    createModel();
    startBusy();
    ++iImpexRunning;
    progressStart();
    auto message = impexMessage(std::static_pointer_cast<QKApplication>(sharedAs<neb::NEBObject>()));
    if (!iModel || !bytes) {
        message->set_state(editor::app::QKModelImpex::STATE_INVALID_MODEL);
        handleModelImpex(message);
        return;
    }
    editor::app::QKModelImpex::create(iModel, message)->openModelWithByteArray(bytes);
}

void QKApplication::openModelWithPath(const std::string& path) {
    iIsNewlyCreatedFile = false;
    createModel();
    startBusy();
    ++iImpexRunning;
    progressStart();
    auto message = impexMessage(std::static_pointer_cast<QKApplication>(sharedAs<neb::NEBObject>()));
    if (!iModel || path.empty()) {
        message->set_state(editor::app::QKModelImpex::STATE_INVALID_MODEL);
        handleModelImpex(message);
        return;
    }
    editor::app::QKModelImpex::create(iModel, message)->openModelWithPath(path);
    // The layers decode on their threads meanwhile: the slide need not wait for them.
    slideAheadOfOpen();
}

void QKApplication::openModelWithNewByteArray(const std::string&, const std::shared_ptr<aeris::ByteArray>& bytes) {
    iIsNewlyCreatedFile = true;
    createModel();
    startBusy();
    ++iImpexRunning;
    progressStart();
    auto message = impexMessage(std::static_pointer_cast<QKApplication>(sharedAs<neb::NEBObject>()));
    if (!iModel || !bytes) {
        message->set_state(editor::app::QKModelImpex::STATE_INVALID_MODEL);
        handleModelImpex(message);
        return;
    }
    iModel->setDirty(true);
    editor::app::QKModelImpex::create(iModel, message)->openModelWithByteArray(bytes);
}

void QKApplication::openModelWithBitmap(const aeris::Value& bitmapData, bool isBlankDocument) {
    openModelWithBitmap(bitmapData.asObject<aeris::BitmapData>(), isBlankDocument);
}

void QKApplication::openModelWithByteArray(const aeris::Value& bytes) {
    openModelWithByteArray(bytes.asObject<aeris::ByteArray>());
}

void QKApplication::openModelWithNewByteArray(const std::string& contentType, const aeris::Value& bytes) {
    openModelWithNewByteArray(contentType, bytes.asObject<aeris::ByteArray>());
}

void QKApplication::saveModel(bool createDuplicate, bool, const std::string& baseName) {
    startBusy();
    ++iImpexRunning;
    if (auto lock = utils::QKOrientationLock::instance())
        iImpExLocks.push_back(lock->acquire(utils::QKOrientationLock::LOCK_ORIENTATION_CURRENT));
    ++iImpExBusyLock;
    auto message = impexMessage(std::static_pointer_cast<QKApplication>(sharedAs<neb::NEBObject>()));
    aeris::Value data = message->get_data();
    if (!data.isMap()) data = aeris::Value::map();
    data.set("baseName", baseName);
    data.set("createDuplicate", createDuplicate);
    message->set_data(data);
    if (!iModel) {
        message->set_state(editor::app::QKModelImpex::STATE_SAVE_FAILED);
        handleModelImpex(message);
        return;
    }
    auto impex = editor::app::QKModelImpex::create(iModel, message);
    std::weak_ptr<editor::app::QKModel> model = iModel;
    auto start = [impex, model] {
        impex->saveModel();
        (void)model;  // the model's save figures go to analytics with the tracker
    };
    // A progress display already running calls no new completion: the save starts anyway.
    if (progressRunning()) {
        progressStart();
        start();
    } else {
        progressStart(nullptr, start);
    }
}

aeris::Value QKApplication::startWriteModelToFile(bool createDuplicate, bool isTutorial,
                                                  const std::optional<std::string>& baseName) {
    if (!iGallery) return aeris::Value::null();
    aeris::Value ref = iGallery->startSaveModelStream(createDuplicate, isTutorial, baseName);
    if (!ref.isMap()) return aeris::Value::null();
    ref.set("kind", 1);
    return ref;
}

bool QKApplication::progressWriteModelToFile(const std::shared_ptr<aeris::ByteArray>& bytes, const aeris::Value& ref) {
    if (!iGallery || !ref.isMap() || ref.get("kind").asNumber() != 1) return false;
    return iGallery->progressSaveModelStream(bytes, ref);
}

bool QKApplication::completeWriteModelToFile(const std::shared_ptr<neb::NEBObject>&, const aeris::Value& ref) {
    if (!iGallery || !ref.isMap() || ref.get("kind").asNumber() != 1) return false;
    return iGallery->completeSaveModelStream(ref);
}

void QKApplication::handleModelImpex(const std::shared_ptr<neb::NEBStateMessage>& message) {
    using Impex = editor::app::QKModelImpex;
    const std::string& state = message->get_state();
    aeris::Value data = message->get_data();
    if (!data.isMap()) data = aeris::Value::map();
    if (state == Impex::STATE_SAVE_START) {
        const aeris::Value base = data.get("baseName");
        const std::optional<std::string> baseName =
            base.isString() ? std::optional<std::string>(base.asString()) : std::nullopt;
        aeris::Value ref = startWriteModelToFile(data.get("createDuplicate").asBool(), data.get("isTutorial").asBool(),
                                                 baseName);
        data.set("ref", ref);
        message->set_data(data);
        if (ref.isNull()) {
            // No store to write to: the writer stops and the document stays open.
            if (auto writer = std::dynamic_pointer_cast<Impex>(message->get_sender())) writer->cancel();
            const std::string why = iGallery ? iGallery->get_lastSaveError() : std::string();
            saveFailed(!why.empty() ? why
                                    : neb::NEBLocale::getStringForKey(
                                          "$$$/QKApplication/NoStore=There is no place to store the project."));
        }
        return;
    }
    if (state == Impex::STATE_SAVE_PROGRESS) {
        if (progressWriteModelToFile(data.get("byteArray").asObject<aeris::ByteArray>(), data.get("ref"))) return;
        if (auto writer = std::dynamic_pointer_cast<Impex>(message->get_sender())) writer->cancel();
        if (iGallery) iGallery->cancelModel();
        saveFailed(storeSaveError());
        return;
    }
    if (state == Impex::STATE_SAVE_COMPLETE) {
        if (!completeWriteModelToFile(message->get_sender(), data.get("ref"))) {
            saveFailed(storeSaveError());
            return;
        }
        iShowMode = SHOW_MODE_GALLERY;
        updateShowMode();
        endImpex();
        return;
    }
    if (state == Impex::STATE_SAVE_FAILED) {
        if (iGallery) iGallery->cancelModel();
        saveFailed(data.get("error").stringOr());
        return;
    }
    if (state == Impex::STATE_SAVE_NOT_NEEDED) {
        if (iGallery) iGallery->cancelModel();
        iShowMode = SHOW_MODE_GALLERY;
        updateShowMode();
        endImpex();
        return;
    }
    if (state == Impex::STATE_OPEN_COMPLETE) {
        iShowMode = SHOW_MODE_EDITOR;
        if (iSlideAhead)
            slideAheadOpened();
        else
            updateShowMode();
        endImpex();
        return;
    }
    if (state == Impex::STATE_INVALID_MODEL) {
        iOpenWithoutSlide = false;
        if (std::exchange(iSlideAhead, false)) returnToGalleryAtOnce();
        deleteModel();
        iShowMode = SHOW_MODE_GALLERY;
        if (iGallery) {
            iGallery->cancelModel();
            if (auto canvas = iGallery->get_canvasView(); canvas && !canvas->get_visible()) canvas->set_visible(true);
        }
        ui::QKAlertPanelModule::showAlert(
            sharedAs<neb::NEBObject>(), getCurrentContainerView(), nullptr,
            neb::NEBLocale::getStringForKey("$$$/QKApplication/CannotOpenFile=Cannot Open Project"),
            // The reader says what it refused.
            data.get("error").isString() && !data.get("error").asString().empty()
                ? data.get("error").asString()
                : neb::NEBLocale::getStringForKey(
                      "$$$/QKApplication/This is not a valid Pictorix Go project.=This is not a valid Pictorix Go "
                      "project."),
            "", ui::QKAlertPanelModule::OK_TITLE);
        endImpex();
        return;
    }
    endImpex();
}

std::string QKApplication::storeSaveError() const {
    // The store's own reason (a full disk says so), else the general one.
    const std::string why = iGallery ? iGallery->get_lastSaveError() : std::string();
    return !why.empty() ? why
                        : neb::NEBLocale::getStringForKey(
                              "$$$/QKApplication/SaveWriteFailed=The project could not be written to the store.");
}

void QKApplication::saveFailed(const std::string& detail) {
    // The document stays open and dirty: nothing of it was stored.
    if (iModel) iModel->setDirty(true);
    iShowMode = SHOW_MODE_EDITOR;
    endImpex();
    ui::QKAlertPanelModule::showAlert(
        sharedAs<neb::NEBObject>(), getCurrentContainerView(), nullptr,
        neb::NEBLocale::getStringForKey("$$$/QKApplication/CannotSave=Cannot Save Project"),
        detail.empty() ? neb::NEBLocale::getStringForKey(
                             "$$$/QKApplication/SaveWriteFailed=The project could not be written to the store.")
                       : detail,
        "", ui::QKAlertPanelModule::OK_TITLE);
}

void QKApplication::endImpex() {
    if (iImpExBusyLock > 0) {
        --iImpExBusyLock;
        std::uint64_t token = 0;
        if (!iImpExLocks.empty()) {
            token = iImpExLocks.back();
            iImpExLocks.pop_back();
        }
        if (auto lock = utils::QKOrientationLock::instance()) lock->release(nullptr, token);
    }
    endBusy();
    progressEnd();
    if (iImpexRunning > 0) --iImpexRunning;
    continueExitSave();
}

void QKApplication::keepDocumentAtExit() {
    // A stroke under a finger or the pen when the end comes is the user's too: lifted, it is
    // committed as a release commits it.
    auto canvas = iModel && iShowMode == SHOW_MODE_EDITOR ? iModel->canvasView() : nullptr;
    if (auto stage = get_stage(); stage && canvas && canvas->get_displayObject() && !iExitHold) {
        const auto drawnOn = canvas->get_displayObject();
        stage->liftPresses([&](const std::shared_ptr<aeris::InteractiveObject>& target) {
            return target == drawnOn || drawnOn->contains(target);
        });
    }
    if (!iExitHold)
        iExitHold = aeris::NativeApplication::nativeApplication()->holdExit(
            "the open project's changes since its last save are not kept");
    continueExitSave();
}

void QKApplication::continueExitSave() {
    if (!iExitHold) return;
    // The run has ended (its limit passed, or a second signal gave the wait up): a save begun
    // now would write the project after the end that said its changes were not kept.
    if (aeris::NativeApplication::nativeApplication()->runEnded()) {
        if (iExitApplyCheck != 0) aeris::MainLoop::instance()->cancel(std::exchange(iExitApplyCheck, 0));
        iExitHold.release();
        return;
    }
    // The document is whole only once its open or save has ended.
    if (iImpexRunning > 0) return;
    // Only a document still in the editor: a save that ended closed it.
    if (!iExitSaveStarted && iModel && iShowMode == SHOW_MODE_EDITOR) {
        // An apply on a big picture still writes its tiles into the working bitmap the save
        // would take down: the user pressed Apply, so its result is what is kept. Looked at
        // again on the clock until it ends, within the end's own limit.
        if (auto processors = editor::processor::QKImageProcessorManager::get_instance();
            processors && processors->tiling()) {
            if (iExitApplyCheck == 0) {
                std::weak_ptr<QKApplication> weak = std::static_pointer_cast<QKApplication>(sharedAs<neb::NEBObject>());
                iExitApplyCheck = aeris::MainLoop::instance()->schedule(kExitApplyCheckMs, [weak] {
                    if (auto self = weak.lock()) {
                        self->iExitApplyCheck = 0;
                        self->continueExitSave();
                    }
                });
            }
            return;
        }
        // A stroke still committing is part of the change.
        iModel->finishPendingWork();
        if (iModel->dirty()) {
            iExitSaveStarted = true;
            saveModel(false, false, "");
            return;
        }
    }
    iExitHold.release();
}

std::shared_ptr<neb::NEBFile> QKApplication::getThumbnailForFilename(const std::string& name) const {
    return iThumbnailStoragePath ? iThumbnailStoragePath->appendFile(name) : nullptr;
}

std::shared_ptr<neb::NEBFile> QKApplication::getThumbnailForFile(const std::shared_ptr<neb::NEBFile>& file) const {
    if (!file) return nullptr;
    auto fileSystem = file->get_fileSystem();
    return getThumbnailForFilename(fileSystem ? fileSystem->getFilename(*file) : file->get_name());
}

}  // namespace app
