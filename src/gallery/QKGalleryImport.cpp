// The gallery's ways into a new project through the media browser: the cloud's pictures
// and projects after a sign-in ("newFromCloud"), the browser on its own ("newMedia"), and
// what the browser hands back.
#include <algorithm>

#include "aeris/core/ByteArray.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Point.h"
#include "gallery/QKCommand.h"
#include "gallery/QKCommandModel.h"
#include "gallery/QKGallery.h"
#include "media/QKMediaManager.h"
#include "media/device/QKCameraMediaHandler.h"
#include "media/device/QKCameraRollMediaHandler.h"
#include "media/skyvault/QKSkyvaultFilesystem.h"
#include "media/skyvault/QKSkyvaultMediaHandler.h"
#include "neb/application/NEBModule.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/gpustage/NEBCanvas3D.h"
#include "neb/gpustage/NEBDisplayObject3D.h"
#include "ui/QKACanvasView.h"
#include "ui/QKAPanelTransitionSprite.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKBasePanelModule.h"
#include "ui/QKMediaManagerPanelModule.h"
#include "ui/QKPanelView.h"
#include "utils/QKMetrionWrapper.h"

namespace gallery {

namespace {

constexpr const char* kMediaPanel = "mediaManagerPanelModule";
constexpr const char* kCameraSource = "mediaCameraSource";

}  // namespace

void QKGallery::setupImportSources() {
    // The cloud source is made once for the run, after the cloud client it stands on.
    cloudClient();
    if (!media::QKMediaHandler::getMediaHandlerForType(media::QKSkyvaultMediaHandler::TYPE))
        iCloudSource = neb::NEBObject::create<media::QKSkyvaultMediaHandler>();
    // The device's photos after it (the registry keeps the source for the run).
    media::QKCameraRollMediaHandler::install();
    // Then its camera, made from its layout only where there is one to show: a source that
    // could only end at once is not offered.
    if (!media::QKMediaHandler::getMediaHandlerForType(media::QKCameraMediaHandler::TYPE) &&
        media::QKCameraMediaHandler::cameraToShow())
        neb::NEBModule::createFromResource(kCameraSource);
}

bool QKGallery::importMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    if (auto panel = std::dynamic_pointer_cast<ui::QKMediaManagerPanelModule>(message->get_sender())) {
        // Before its set-up the browser takes the mode and the source of this opening.
        if (selector == ui::QKBasePanelModule::SELECTOR_SETUP) {
            panel->enableDocumentMode(true);
            panel->set_mediaHandlerToStartWith(iMediaHandlerToStartWith);
            return true;
        }
        // However it closes, the screen's own picture comes back.
        if (selector == ui::QKBasePanelModule::SELECTOR_CLOSE) {
            showGPUPicture(true);
            return true;
        }
    }
    if (selector == "newFromCloud") {
        if (iTrackMode == TRACK_PUBLISH) return true;
        if (auto view = get_containerView()) view->forceCloseChildren(nullptr);
        // No service to sign in to: the cloud bar says so, as its own sign-in does, instead
        // of a tap that shows nothing.
        if (!cloudClient()->isConfigured()) {
            iCloudNotice = media::QKSkyvaultFilesystem::TEXT_NOT_CONFIGURED;
            iCloudBarShown = true;
            updateCloudBar();
            return true;
        }
        // Signed in already, the command ends at once and the browser opens on the cloud.
        if (auto commands = QKDocumentModel::get_instance())
            commands->executeByCommandMessage(
                std::make_shared<QKCommandMessage>(QKDocumentModel::DOCUMENT_CLOUD_SIGNIN, sharedAs<neb::NEBObject>()));
        return true;
    }
    // The browser itself, or on an online source's type (its sources are not built: the
    // browser then opens on the first one offered).
    const char* start = selector == "newMedia" || selector == "newMediaFromWelcome" ? ""
                        : selector == "newFromGoogle"                               ? "google"
                        : selector == "newFromFacebook"                             ? "facebook"
                                                                                    : nullptr;
    if (start) {
        if (iTrackMode != TRACK_PUBLISH) openMediaManager(start, selector != "newMediaFromWelcome");
        return true;
    }
    const bool chosen = selector == ui::QKMediaManagerPanelModule::MEDIA_SELECTED;
    if (!chosen && selector != ui::QKMediaManagerPanelModule::CANCELED) return false;
    if (auto view = get_containerView()) view->forceCloseChildren(nullptr);
    if (!chosen) return true;
    const aeris::Value data = message->get_data();
    if (!data.isMap()) return true;
    iCurrentPath.clear();
    iCurrentTitle.clear();
    if (auto bitmap = data.get("bitmapData").asObject<aeris::BitmapData>())
        answer(STATE_IMAGE_SELECTED, aeris::Value::map({{"bitmapData", aeris::Value(bitmap)},
                                                        {"isBlankDocument", false},
                                                        {"sourceFile", data.get("sourceFile")}}));
    else if (auto bytes = data.get("byteArray").asObject<aeris::ByteArray>())
        answer(STATE_BYTEARRAY_SELECTED, aeris::Value::map({{"byteArray", aeris::Value(bytes)}}));
    return true;
}

bool QKGallery::takeMessage(const neb::NEBMessagePtr& message) {
    if (message && message->get_type() == QKCommandMessage::TYPE_COMMAND &&
        message->get_selector() == QKDocumentModel::DOCUMENT_CLOUD_SIGNIN) {
        beginCloudImport();
        return true;
    }
    return neb::NEBModule::takeMessage(message);
}

void QKGallery::beginCloudImport() {
    auto client = media::QKServiceClientManager::getServiceClient(media::QKSkyvaultFilesystem::CLIENT_ID);
    if (!client || !client->isServiceClientAuthenticated()) return;
    openMediaManager(media::QKSkyvaultMediaHandler::TYPE);
}

void QKGallery::openMediaManager(const std::string& startType, bool slide) {
    auto container = get_containerView();
    if (!container) return;
    if (slide) container->closeChildren(nullptr);
    // A new project: the sources offer what opens as one (projects too).
    for (const auto& source : media::QKMediaHandler::mediaHandlers()) source->set_newDocumentMode(true);
    iMediaHandlerToStartWith = startType;
    aeris::Point origin(0, 0);
    auto panel = std::dynamic_pointer_cast<ui::QKMediaManagerPanelModule>(
        container->openPanel(nullptr, kMediaPanel, sharedAs<neb::NEBObject>(),
                             ui::QKBasePanelModule::POSITION_MODE_FULLSCREEN, &origin, false, "", 0, 200));
    iMediaHandlerToStartWith.clear();
    if (!panel) return;
    if (auto analytics = utils::QKMetrionWrapper::instance()) analytics->trackAppSpecific("New Project: Media");
    auto done = std::make_shared<neb::NEBStateMessage>(ui::QKMediaManagerPanelModule::TRANSITION_SELECTOR,
                                                       sharedAs<neb::NEBObject>(), "None");
    done->set_data(aeris::Value::map({{"panel", aeris::Value(std::static_pointer_cast<neb::NEBObject>(panel))}}));
    auto canvas = std::dynamic_pointer_cast<ui::QKACanvasView>(container->findViewByID("galleryCanvas"));
    auto root = slide && canvas && canvas->get_visible() && canvas->get_canvas() ? canvas->get_canvas()->get_displayObject()
                                                                                 : nullptr;
    if (!root || !panel->get_view()) {
        onMediaManagerTransition(done);
        return;
    }
    auto sprite = neb::NEBObject::create<ui::QKAPanelTransitionSprite>(panel);
    root->addChild(sprite);
    if (!sprite->get_canvas3D()) {
        // A canvas not on the GPU (no context): nothing to slide on.
        root->removeChild(sprite);
        onMediaManagerTransition(done);
        return;
    }
    sprite->beginTransitionAs(ui::QKPanelTransitionSpriteInterface::TRANSITION_FROM_BOTTOM, done);
}

bool QKGallery::onMediaManagerTransition(const std::shared_ptr<neb::NEBStateMessage>& message) {
    const aeris::Value data = message->get_data();
    auto panel = data.isMap() ? data.get("panel").asObject<ui::QKMediaManagerPanelModule>() : nullptr;
    // A browser closed during its slide stays closed.
    auto container = get_containerView();
    if (!panel || !container) return true;
    const auto& open = container->get_panelStack();
    if (std::find(open.begin(), open.end(), panel) == open.end()) return true;
    showGPUPicture(false);
    if (panel->get_view()) panel->get_view()->set_visible(true);
    panel->finishSetupForManager();
    return true;
}

}  // namespace gallery
