// The messages the application answers itself: its panels' notices and the close-document
// flow, the replies of the start-up dialogs and long operations, the device keys and the
// network change.

#include <algorithm>
#include <string>

#include "aeris/core/Event.h"
#include "aeris/display/Keyboard.h"
#include "aeris/io/NativeApplication.h"
#include "app/QKApplication.h"
#include "app/QKSavePictureCommand.h"
#include "editor/app/QKModel.h"
#include "gallery/QKGallery.h"
#include "media/QKServiceClient.h"
#include "neb/application/NEBFramework.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/controls/NEBTextField.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBEventMessage.h"
#include "neb/core/NEBMessage.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/filesystem/NEBFile.h"
#include "neb/net/NEBHTTPClient.h"
#include "neb/resource/NEBLocale.h"
#include "tutorial/QKCoachMarkView.h"
#include "tutorial/QKTutorial.h"
#include "ui/QKAlertPanelModule.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKBasePanelModule.h"
#include "ui/QKWorkspace.h"
#include "utils/QKEulaMessageHandler.h"
#include "utils/QKMetrionWrapper.h"
#include "utils/QKUtils.h"

namespace app {

namespace {

using utils::QKMetrionWrapper;

// Routes the application's control, state, key and network messages. Leaving the editor starts
// with backToGallery: a running tutorial takes it over, an unchanged document goes straight to
// saveModel, and a dirty one opens the close panel, whose buttons come back here as further
// control messages. Renaming and signing in are not waited for: a state message goes out with the
// request, and its reply arrives in stateMessage under the same selector. What the project store
// and sync client can do is reached through the shared hooks, each tested before it is called.
constexpr const char* kClosePanelRef = "galleryCloseModelPanelModule";
constexpr const char* kRenameSave = "renameSave";
// The project store's and the sync client's completion states.
constexpr const char* kStoreComplete = "QKSyncEngineStateComplete";
constexpr const char* kSignInComplete = "ServiceClientHandler_complete";

void track(const std::string& page) { QKMetrionWrapper::instance()->trackAppSpecific(page); }

// The close panel's title field (a text field, or a text), or null.
std::shared_ptr<neb::NEBTextField> projectNameField(const aeris::Value& objects) {
    return objects.get("projectName").asObject<neb::NEBTextField>();
}

aeris::Value panelObjects(const std::shared_ptr<ui::QKBasePanelModule>& panel) {
    // A missing panel or dispatcher gives an empty Value, so callers test isMap() or the object
    // they looked up before they use it.
    auto refs = panel ? panel->get_refDispatcher() : nullptr;
    return refs ? refs->get_objects() : aeris::Value();
}

// Whether the sign-in page lies over the panel on top (it is added to its container's views
// after the panels opened before it); true without such a panel beside it.
bool coversTopPanel(const std::shared_ptr<neb::NEBView>& page, const std::shared_ptr<ui::QKBasePanelModule>& top) {
    auto view = top ? top->get_view() : nullptr;
    auto holder = page->get_superview();
    // Positions compare only between siblings. Without a panel view, or with the two in different
    // superviews, the page counts as covering. The page itself must not be null; keyEvent tests it
    // first.
    if (!view || !holder || view->get_superview() != holder) return true;
    const auto& views = holder->get_subviews();
    const auto at = [&](const neb::NEBView* v) {
        return std::find_if(views.begin(), views.end(), [&](const auto& s) { return s.get() == v; });
    };
    // Later in the list lies in front. For [panel, page] the test is 1 > 0 and the page takes the
    // back key; for [page, panel] it is 0 > 1, so the panel opened from it is asked instead.
    return at(page.get()) > at(view.get());
}

}  // namespace

QKApplication::StoreHooks& QKApplication::storeHooks() {
    // One set for the whole process, made at the first call and handed out by reference, so that
    // what is assigned through it is seen by later calls.
    static StoreHooks hooks;
    return hooks;
}

bool QKApplication::sendToScreen(const char* selector) {
    // An open document takes precedence over the gallery. With neither, the result is false and
    // keyEvent leaves the key unused.
    neb::NEBObjectPtr target = iModel ? std::static_pointer_cast<neb::NEBObject>(iModel) : iGallery;
    if (!target) return false;
    return neb::NEBControlMessage::send(target, selector, sharedAs<neb::NEBObject>());
}

bool QKApplication::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    const bool setup = selector == ui::QKBasePanelModule::SELECTOR_SETUP;
    // Setup and close notices end here whichever panel sent them. A sender that is no panel gives
    // an empty refID, which matches neither name below.
    if (setup || selector == ui::QKBasePanelModule::SELECTOR_CLOSE) {
        auto panel = std::dynamic_pointer_cast<ui::QKBasePanelModule>(message->get_sender());
        const std::string refID = panel ? panel->get_refID() : std::string();
        if (refID == "debugModule") {
            if (!setup) iDebugPanel = nullptr;
        } else if (refID == kClosePanelRef) {
            aeris::Value data = get_data();
            // The application's data may not be a map yet, and the flag needs one to be set in.
            if (!data.isMap()) data = aeris::Value::map();
            if (setup) {
                // The flag stands from the panel's setup to its close. backToGallery reads it, so
                // a second press while the question is up opens no second panel.
                data.set("closeModelPanelModule", true);
            } else {
                data.remove("closeModelPanelModule");
            }
            set_data(data);
        }
        return true;
    }
    if (selector == ui::QKBasePanelModule::SELECTOR_REQUEST_CLOSE) {
        // The welcome page asked to close (back pressed): as its Close does, sliding out.
        auto panel = std::dynamic_pointer_cast<ui::QKBasePanelModule>(message->get_sender());
        if (!panel || panel->get_refID() != "welcomePanelModule") return false;
        auto welcome = panelObjects(panel).get("welcomeView").asObject<neb::NEBObject>();
        return welcome && neb::NEBControlMessage::send(welcome, "closeWelcome", sharedAs<neb::NEBObject>());
    }
    if (selector == "tutorialShown") return true;
    if (selector == "backToGallery") {
        track("Editor Toolbar: Back To Gallery");
        if (!iModel) return true;
        if (iTutorial) {
            // The tutorial asks first; its end saves the document.
            tutorial::QKTutorial::closeTutorial(iTutorial);
            return true;
        }
        // A stroke still committing counts: the question comes for it.
        iModel->finishPendingWork();
        if (!iModel->dirty()) {
            // An unchanged document takes the save route too, because the reply to the save,
            // complete or not needed, is what switches the screen to the gallery.
            saveModel(false, false, "");
            return true;
        }
        if (get_data().get("closeModelPanelModule").asBool()) return true;
        auto container = getCurrentContainerView();
        if (!container) return true;
        aeris::Point origin(0, 0);
        // Both resources are opened with the same kClosePanelRef, so one refID test in the notices
        // above covers the new and the existing document.
        auto panel = container->openPanel(
            nullptr, iIsNewlyCreatedFile ? "galleryCloseNewlyModelPanelModule" : "galleryCloseModelPanelModule",
            sharedAs<neb::NEBObject>(), ui::QKBasePanelModule::POSITION_MODE_CENTER, &origin, false, kClosePanelRef);
        const auto& hooks = storeHooks();
        // The project's own name (a new one's default) unless the store tells another.
        std::string title = hooks.currentItemTitle ? hooks.currentItemTitle(iIsNewlyCreatedFile) : "";
        if (title.empty() && iGallery) title = iGallery->getCurrentItemTitle(iIsNewlyCreatedFile);
        aeris::Value objects = panelObjects(panel);
        if (objects.isMap()) {
            // These two values wait with the panel for closeDocumentPanelAnswer: the typed name is
            // compared with originalText, and newlyCreated rules out a rename.
            objects.set("originalText", title);
            objects.set("newlyCreated", iIsNewlyCreatedFile);
            if (auto field = projectNameField(objects)) {
                field->set_text(title);
                field->refreshGraphics(neb::NEBView::REFRESH_ALL);
            }
        }
        return true;
    }
    if (selector == "autoSyncYes" || selector == "autoSyncNo") {
        const bool yes = selector == "autoSyncYes";
        if (auto container = getCurrentContainerView()) container->closeChildren(nullptr);
        // The offer's view was made the workspace's modal view when it was opened, so it is
        // cleared along with the panel.
        if (auto workspace = ui::QKWorkspace::instance()) workspace->set_modalView(nullptr);
        const auto& hooks = storeHooks();
        if (yes) {
            // Signed out, the sync has to wait: the loginToSync reply starts it in stateMessage.
            // Without a syncSignedIn hook the sign-in is skipped and the sync starts directly.
            if (hooks.syncSignedIn && !hooks.syncSignedIn()) {
                auto self = std::static_pointer_cast<QKApplication>(sharedAs<neb::NEBObject>());
                if (hooks.signInToSync)
                    hooks.signInToSync(std::make_shared<neb::NEBStateMessage>("loginToSync", self, "None"));
            } else if (hooks.startSync) {
                hooks.startSync();
            }
        }
        track(yes ? "Sync: On" : "Sync: Off");
        track(yes ? "Sync Ad: Yes" : "Sync Ad: No");
        return true;
    }
    if (selector == "saveModel" || selector == "saveACopyModel") {
        closeDocumentPanelAnswer(message, selector);
        return true;
    }
    if (selector == "dontSaveModel") {
        if (auto container = getCurrentContainerView()) container->forceCloseChildren(nullptr);
        // Cleared before the save begins, so that saveModel meets the document as an unchanged one
        // and only the way back to the gallery remains.
        if (iModel) iModel->setDirty(false);
        saveModel(false, false, "");
        track("Project: Dont Save");
        return true;
    }
    return neb::NEBApplication::controlMessage(message);
}

// Checks the name first, while the panel is still open, since a refusal must leave it there. Only
// an accepted name closes the panel; then a copy is saved at once, while a plain save may first
// offer sync and then either saves or asks for a rename.
void QKApplication::closeDocumentPanelAnswer(const std::shared_ptr<neb::NEBControlMessage>& message,
                                             const std::string& selector) {
    const bool copy = selector == "saveACopyModel";
    auto panel = message->get_data().get("qkModule").asObject<ui::QKBasePanelModule>();
    aeris::Value objects = panelObjects(panel);
    const std::string original = objects.get("originalText").stringOr();
    // A panel without a title field keeps this value, so the project is saved under the title it
    // was opened with.
    std::string name = original;
    bool rename = false;
    if (auto field = projectNameField(objects)) {
        const auto& hooks = storeHooks();
        // No project goes without a name: an empty or blank one is refused and the question
        // stays for a correction.
        const std::string& typed = field->get_text();
        // The search finds nothing for "" and for "   " alike, so one test covers both.
        if (typed.find_first_not_of(" \t\r\n") == std::string::npos) {
            ui::QKAlertPanelModule::showAlert(
                sharedAs<neb::NEBObject>(), getCurrentContainerView(), panel,
                neb::NEBLocale::getStringForKey(
                    "$$$/QKGalleryEditTextPanelModule/Empty Project Name=Empty Project Name"),
                neb::NEBLocale::getStringForKey(
                    "$$$/QKGalleryEditTextPanelModule/The project name must not be empty.=The project name must not be "
                    "empty."));
            return;
        }
        // Without a verifying hook the typed text stands as it is. With one, the name it returns
        // is used, which may differ from the typed one.
        std::optional<std::string> accepted = typed;
        if (hooks.verifyProjectName) accepted = hooks.verifyProjectName(panel, field->get_text(), original);
        // A refused name: its alert is up and the panel stays for a correction.
        if (!accepted) return;
        if (*accepted != original) {
            name = *accepted;
            // Take "Sketch" changed to "Harbour". An existing project is renamed before its save;
            // a copy or a new project has no stored item to rename, so "Harbour" just goes along
            // to saveModel.
            rename = !copy && !objects.get("newlyCreated").asBool();
        }
    }
    auto container = getCurrentContainerView();
    if (container) container->forceCloseChildren(nullptr);
    if (copy) {
        saveModel(true, false, name);
        track("Project: Save Copy");
        return;
    }
    const auto& hooks = storeHooks();
    // The offer comes at most once, and the save below goes on without waiting for its answer.
    // Without a sync client the flag stays unset, so the offer can still come later.
    if (!iHasShownSyncPanel && hooks.hasSyncClient && hooks.hasSyncClient()) {
        // A missing syncStarted hook counts as not started.
        if (!(hooks.syncStarted && hooks.syncStarted()) && container) {
            aeris::Point origin(0, 0);
            auto offer = container->openPanel(nullptr, "galleryAutoSyncPanelModule", sharedAs<neb::NEBObject>(),
                                              ui::QKBasePanelModule::POSITION_MODE_FULLSCREEN, &origin, true, "");
            if (auto workspace = ui::QKWorkspace::instance(); workspace && offer)
                workspace->set_modalView(offer->get_view());
        }
        // Set and written even if no offer was opened, as when sync is already running.
        iHasShownSyncPanel = true;
        writePrefs();
    }
    if (!rename) {
        saveModel(false, false, name);
        track("Project: Save");
        return;
    }
    auto self = std::static_pointer_cast<QKApplication>(sharedAs<neb::NEBObject>());
    auto renamed = std::make_shared<neb::NEBStateMessage>(kRenameSave, self, "None");
    aeris::Value data = aeris::Value::map();
    // The new name travels in the message, because the save happens only in the reply, where
    // stateMessage reads dstname back.
    data.set("dstname", name);
    renamed->set_data(data);
    if (hooks.renameCurrentItem) {
        hooks.renameCurrentItem(name, renamed);
    } else {
        // With no store to rename in, the failure is sent as a reply, so the user gets the same
        // alert as for a refused rename and the document stays open.
        renamed->set_state("QKSyncEngineStateError");
        renamed->send();
    }
}

// The selector names the operation and the state its outcome. A known selector is mostly consumed
// even when its state calls for no action; the rest goes to the base class.
bool QKApplication::stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) {
    const std::string& selector = message->get_selector();
    const std::string& state = message->get_state();
    const aeris::Value data = message->get_data();
    if (selector == "addLayerFromExternalImage") {
        onAddLayerFromExternalImage(message);
        return true;
    }
    if (selector == SELECTOR_EULA) {
        // The result of saveEulaState decides, not the state alone: false ends the application.
        if (saveEulaState(state == utils::QKEulaMessageHandler::STATE_ACCEPTED)) {
            eulaPassed();
        } else {
            aeris::NativeApplication::nativeApplication()->exit(-1);
        }
        return true;
    }
    if (selector == SELECTOR_METRION) {
        // The choice is read from the tracker, not from the message's state.
        saveOptInState(QKMetrionWrapper::instance()->getOptin() == QKMetrionWrapper::OPT_IN);
        metrionPassed();
        return true;
    }
    if (selector == "welcomePanelTransition") return onWelcomePanelTransition(message);
    if (selector == "switchViews") {
        updateShowMode();
        return true;
    }
    // Replies of other downloads carry this selector too; one that onProjectDownload declines goes
    // on to the base class.
    if (selector == neb::NEBHTTPClient::SELECTOR_CLIENT && onProjectDownload(message)) return true;
    if (selector == "modelImpex") {
        handleModelImpex(message);
        return true;
    }
    if (selector == "gallery") {
        if (state == "QKGalleryImageSelected") {
            // This call makes iModel, so it has to come before rememberSource, which is given the
            // new document.
            openModelWithBitmap(data.get("bitmapData"), data.get("isBlankDocument").asBool());
            // A picture's own file, offered back by Save As Picture while this document is open.
            QKSavePictureCommand::rememberSource(iModel, data.get("sourceFile").asObject<neb::NEBFile>());
        } else if (state == "QKGalleryDocumentSelected") {
            auto file = data.get("file").asObject<neb::NEBFile>();
            // Opened as a new project, so closing it asks with the panel for new documents and a
            // changed name causes no rename.
            if (file && file->get_filedata())
                openModelWithNewByteArray("application/vnd.orvane.pictorix", aeris::Value(file->get_filedata()));
        } else if (state == "QKGalleryByteArraySelected") {
            openModelWithByteArray(data.get("byteArray"));
        } else if (state == "QKGalleryProjectPathSelected") {
            // Anything but a string becomes an empty path, which openModelWithPath answers with
            // the invalid-project alert.
            openModelWithPath(data.get("path").isString() ? data.get("path").asString() : std::string());
        } else if (state == "QKGalleryByteArrayNewSelected") {
            openModelWithNewByteArray(data.get("contentType").stringOr(), data.get("byteArray"));
        }
        return true;
    }
    if (selector == "openDocument") {
        if (state == neb::NEBFile::STATE_COMPLETE) {
            auto file = std::dynamic_pointer_cast<neb::NEBFile>(message->get_sender());
            if (file && file->get_filedata()) openModelWithByteArray(aeris::Value(file->get_filedata()));
        }
        return true;
    }
    if (selector == "loginToSync") {
        // A sign-in that ends in another state is consumed without starting the sync.
        if (state == kSignInComplete && storeHooks().startSync) storeHooks().startSync();
        return true;
    }
    if (selector == kRenameSave) {
        if (state == kStoreComplete) {
            saveModel(false, false, data.get("dstname").stringOr());
            track("Project: Rename Save");
            return true;
        }
        // The document stays open and unsaved; the user is told.
        if (auto container = getCurrentContainerView()) {
            ui::QKAlertPanelModule::showAlert(
                sharedAs<neb::NEBObject>(), container, nullptr,
                utils::QKUtils::localized("$$$/Lumora/Rename/FailedTitle=The project could not be renamed"),
                utils::QKUtils::localized(
                    "$$$/Lumora/Rename/FailedText=It was not saved. Try another name, or save a copy."));
        }
        return true;
    }
    return neb::NEBApplication::stateMessage(message);
}

// True means the key was used and its default action prevented. Key releases are ignored, so one
// press acts once.
bool QKApplication::keyEvent(const std::shared_ptr<neb::NEBEventMessage>& message) {
    if (!message->get_isKeyDown()) return false;
    auto framework = neb::NEBFramework::get_instance();
    const bool mobile = framework && framework->get_runningOnMobile();
    const std::uint32_t code = message->get_keyCode();
    // Escape stands in for back only off mobile; a missing framework counts as not mobile.
    const bool back = code == aeris::Keyboard::BACK || (!mobile && code == aeris::Keyboard::ESCAPE);
    bool used = false;
    const char* page = nullptr;
    if (back) {
        auto container = getCurrentContainerView();
        std::shared_ptr<ui::QKBasePanelModule> top;
        if (container && !container->get_panelStack().empty()) top = container->get_panelStack().back();
        // The order follows what lies in front: coach mark, sign-in page, top panel, then the
        // screen. Until the start-up dialogs have passed, none of them gets the back key.
        if (iStartupDialogsPassed && tutorial::QKCoachMarkView::currentView()) {
            // Back closes the coach mark up, a modal one too, and goes no further.
            tutorial::QKCoachMarkView::closeCoachMarks(true);
            used = true;
        } else if (auto page = media::QKServiceClientManager::signInPage();
                   iStartupDialogsPassed && page && coversTopPanel(page, top)) {
            // The sign-in page covers the screen and what it opened from: back closes it first.
            media::QKServiceClientManager::closeSignInPage();
            used = true;
        } else if (iStartupDialogsPassed) {
            // While the application is busy, a transition runs or the mouse is down, back is
            // swallowed. The tests stop at the first that holds, so the panel is asked to close
            // only when none does.
            used = neb::NEBApplication::get_isBusy() || ui::QKBaseContainerView::get_transitionRunning() ||
                   ui::QKWorkspace::isMouseDown() || (top && top->requestClose());
            if (!used) used = sendToScreen(SELECTOR_HARDWARE_BACK);
        }
        page = "Android: System: Back";
    } else if (code == aeris::Keyboard::MENU) {
        used = sendToScreen(SELECTOR_HARDWARE_MENU);
        page = "Android: System: Menu";
    } else if (code == aeris::Keyboard::SEARCH) {
        used = sendToScreen(SELECTOR_HARDWARE_SEARCH);
        page = "Android: System: Search";
    }
    if (!page) return false;
    // Counted even when nothing used the key.
    track(page);
    // Left unprevented, the key keeps the platform's default action.
    if (!used) return false;
    if (auto event = message->get_event()) event->preventDefault();
    return true;
}

bool QKApplication::eventMessage(const std::shared_ptr<neb::NEBEventMessage>& message) {
    auto event = message->get_event();
    if (!event || event->type() != aeris::Event::NETWORK_CHANGE) return false;
    auto change = neb::NEBControlMessage::createMessage(SELECTOR_NETWORK_CHANGE, sharedAs<neb::NEBObject>(), false,
                                                        neb::NEBControlMessage::STATE_NONE);
    neb::NEBMessage::broadcast(change);
    // Given back only after the broadcast; the message must not be touched past this point.
    neb::NEBControlMessage::releaseMessage(change);
    return true;
}

}  // namespace app
