// The coach marks and tip placement reach the application through their host hooks; the
// places of other modules that ask for coach marks are pointed at them here.

#include <algorithm>
#include <cstdlib>

#include "aeris/core/Event.h"
#include "aeris/core/IOErrorEvent.h"
#include "aeris/core/SecurityErrorEvent.h"
#include "aeris/display/BitmapData.h"
#include "aeris/net/URLLoader.h"
#include "aeris/net/URLRequest.h"
#include "app/QKApplication.h"
#include "editor/app/QKEditorView.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/tool/QKScribbleSelectionTool.h"
#include "editor/ui/QKLayerView.h"
#include "extension/native/sheets/Pickers.h"
#include "gallery/QKGallery.h"
#include "gallery/QKGalleryTracking.h"
#include "media/QKServiceClient.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/resource/NEBLocale.h"
#include "neb/view/NEBWindow.h"
#include "tutorial/QKCoachMarkView.h"
#include "tutorial/QKTutorial.h"
#include "tutorial/QKTutorialHost.h"
#include "tutorial/QKTutorialInfo.h"
#include "ui/QKAlertPanelModule.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKMediaHostInterfaces.h"
#include "ui/QKWorkspace.h"
#include "utils/QKMetrionWrapper.h"

namespace app {

// Connects the tutorial module, gallery, workspace and scribble tool to the running application
// through callback hooks, and carries a tutorial from loading to closing. A tutorial opens in two
// stages: openTutorial loads and builds the steps, stores them in iTutorial, sets iTutorialPending
// and opens a blank document, and showPendingTutorial later puts the steps on screen. The
// tutorialClosed hook leads back to the method of that name, which drops iTutorial and saves the
// model. Test tutorials named in the environment go through the same openTutorial path.
void QKApplication::installCoachMarkHooks() {
    using tutorial::QKCoachMarkView;
    auto& host = tutorial::QKTutorialHost::hooks();
    // The hooks that need the application look it up on every call instead of capturing this, so
    // they give null, false or nothing when there is no instance.
    host.contentView = []() -> neb::NEBViewPtr {
        auto app = get_instance();
        return app ? app->get_contentView() : nullptr;
    };
    // Prefers the main window's content view and falls back to the application's own when there is
    // no window or the window has no content.
    host.mainContentView = []() -> neb::NEBViewPtr {
        auto app = get_instance();
        auto window = app ? app->get_mainWindow() : nullptr;
        if (window && window->get_contentView()) return window->get_contentView();
        return app ? app->get_contentView() : nullptr;
    };
    host.model = []() -> std::shared_ptr<editor::app::QKModel> {
        auto app = get_instance();
        return app ? app->get_model() : nullptr;
    };
    host.modelRunsTutorial = [] {
        auto app = get_instance();
        return app && app->get_model() && app->get_tutorial();
    };
    // Gives the layer view with a point at the left edge of the current layer's row, half an item
    // height down. An empty pair means there is nothing to point at: no model, no manager, a layer
    // view of another type, or an empty row rectangle.
    host.currentLayerRow = []() -> std::pair<neb::NEBViewPtr, aeris::Point> {
        auto app = get_instance();
        auto model = app ? app->get_model() : nullptr;
        auto manager = model ? model->layerManager() : nullptr;
        auto view = manager ? std::dynamic_pointer_cast<editor::ui::QKLayerView>(manager->layerView()) : nullptr;
        if (!view) return {};
        const int current = manager->getLayerIndex(manager->currentLayer().get());
        // Rows run opposite to layer indices: with 5 layers, index 4 is row 0 and index 0 is row
        // 4.
        const int row = static_cast<int>(model->layerList().size()) - current - 1;
        const aeris::Rectangle rect = view->getItemRect(row);
        if (rect.isEmpty()) return {};
        return {view, {rect.x, rect.y + editor::ui::QKLayerView::ITEM_HEIGHT / 2}};
    };
    host.currentContainerView = []() -> std::shared_ptr<ui::QKBaseContainerView> {
        auto app = get_instance();
        return app ? app->getCurrentContainerView() : nullptr;
    };
    host.tutorialClosed = [](bool save) {
        if (auto app = get_instance()) app->tutorialClosed(save);
    };
    host.overlayShown = [] { return !extension::native::shownPickers().empty(); };

    // Not over a sign-in that says what failed: the tip waits for the browser's next showing.
    ui::QKMediaHostServices::hooks().showCoachMarks = [](const std::string& id) {
        auto signIn = media::QKServiceClientManager::get_instance();
        if (signIn && signIn->showsPageFailure()) return;
        QKCoachMarkView::showCoachMarks(id);
    };
    ui::QKMediaHostServices::hooks().hideCoachMarks = [] { QKCoachMarkView::hideCoachMarks(); };
    editor::tool::QKScribbleSelectionTool::hooks().showCoachMarks = [](const std::string& id) {
        QKCoachMarkView::showCoachMarks(id);
    };
    // The destination choosers show theirs every time.
    gallery::QKGalleryTracking::coachMarkHook = [](const std::string& id) {
        // The three flags after the id stand for modal, dark and shown every time, in that order,
        // as the other calls here bear out.
        QKCoachMarkView::showCoachMarks(id, false, false, true);
    };
    ui::QKWorkspace::pressStartsHook() = [] { QKCoachMarkView::closeCoachMarks(false); };
    ui::QKWorkspace::dialogOpensHook() = [] { QKCoachMarkView::hideCoachMarks(); };
    gallery::QKGallery::introHooks().showWelcome = [] {
        if (auto app = get_instance()) app->showWelcomePanel(false);
    };
}

// The handler is set on the model passed in, so this has to run for every model whose warnings
// should appear.
void QKApplication::watchModelCoachMarks(editor::app::QKModel& model) {
    // The document's warnings: modal and shown every time.
    model.onShowCoachMark = [](const std::string& id) { tutorial::QKCoachMarkView::showCoachMarks(id, true, false, true); };
}

}  // namespace app

namespace app {

void QKApplication::openTutorial(const std::shared_ptr<tutorial::QKTutorialInfo>& info,
                                 const std::shared_ptr<neb::NEBStateMessage>& reply) {
    // A null entry is a valid argument and ends in the same alert and "error" reply as a failed
    // load.
    if (!info) return tutorialOpenFailed(reply);
    auto metrion = utils::QKMetrionWrapper::instance();
    if (metrion) {
        metrion->trackAppSpecific("Open Tutorial: " + info->get_id());
        metrion->trackAppSpecific("Start Tutorial: " + info->metrionId());
    }
    auto loader = std::make_shared<aeris::URLLoader>();
    // Held weakly so that a load still under way does not keep the application alive; done gives
    // up quietly if it has gone, without answering the reply.
    std::weak_ptr<QKApplication> weak = std::static_pointer_cast<QKApplication>(sharedAs<neb::NEBObject>());
    // Shared because done is copied into three listeners before all the ids are known; each copy
    // sees the ids added later.
    auto keep = std::make_shared<std::vector<aeris::ListenerId>>();
    auto done = [weak, info, reply, loader, keep](bool loaded) {
        // Whichever outcome comes first removes all three listeners, so only one is handled. It
        // also lets go of the copies of done, which hold the loader that holds them.
        for (auto id : *keep) loader->removeEventListener(id);
        auto self = weak.lock();
        if (!self) return;
        // A failed load, unreadable steps and a null from createTutorial all meet in the one
        // failure check below.
        const aeris::XML steps = loaded ? aeris::XML::parse(loader->text()) : aeris::XML();
        auto running = steps.isNull() ? nullptr : tutorial::QKTutorial::createTutorial(*info, steps);
        if (!running) return self->tutorialOpenFailed(reply);
        // Set before the document opens, so that the modelRunsTutorial hook already answers true
        // once the model exists.
        self->iTutorial = running;
        self->iTutorialPending = true;
        // No start documents are shipped: a new document of the entry's size.
        const int width = info->documentWidth() > 0 ? static_cast<int>(info->documentWidth()) : 1024;
        // Width and height fall back separately: an entry of 800 by 0 gives a document of 800 by
        // 768.
        const int height = info->documentHeight() > 0 ? static_cast<int>(info->documentHeight()) : 768;
        // The bitmap starts out as opaque white.
        self->openModelWithBitmap(std::make_shared<aeris::BitmapData>(width, height, true, 0xFFFFFFFF), true);
        if (reply) {
            // "complete" tells the sender that the document was opened, not that the tutorial has
            // been shown or finished.
            reply->set_state("complete");
            reply->send();
        }
    };
    keep->push_back(loader->addEventListener(aeris::Event::COMPLETE, [done](const aeris::EventPtr&) { done(true); }));
    keep->push_back(loader->addEventListener(aeris::IOErrorEvent::IO_ERROR, [done](const aeris::EventPtr&) { done(false); }));
    keep->push_back(
        loader->addEventListener(aeris::SecurityErrorEvent::SECURITY_ERROR, [done](const aeris::EventPtr&) { done(false); }));
    // Loading starts only after the listeners are in place, so no outcome can be missed.
    loader->load(aeris::URLRequest(info->tutorialURL()));
}

void QKApplication::tutorialOpenFailed(const std::shared_ptr<neb::NEBStateMessage>& reply) {
    ui::QKAlertPanelModule::showAlert(
        sharedAs<neb::NEBObject>(), getCurrentContainerView(), nullptr,
        neb::NEBLocale::getStringForKey("$$$/QKApplication/TutorialMissing=Tutorial Not Available"),
        neb::NEBLocale::getStringForKey("$$$/QKApplication/TutorialMissingText=This tutorial could not be opened."),
        "", ui::QKAlertPanelModule::OK_TITLE);
    if (reply) {
        reply->set_state("error");
        reply->send();
    }
}

// Opens at most one tutorial per call, taking the ids in the order they are listed. The
// environment is read only on the first call.
void QKApplication::openNextTestTutorial() {
    if (!iTestTutorialsRead) {
        iTestTutorialsRead = true;
        const char* named = std::getenv("LUMORA_TEST_TUTORIALS");
        std::string id;
        for (const char* c = named ? named : ""; ; ++c) {
            // The end of the string counts as a separator, so the last id needs no comma after it.
            // Empty entries are dropped but spaces are kept: "a,,b" gives "a" and "b".
            if (*c == ',' || *c == '\0') {
                if (!id.empty()) iTestTutorials.push_back(id);
                id.clear();
                if (*c == '\0') break;
            } else {
                id += *c;
            }
        }
        // Reversed so that pop_back hands the ids out in their listed order.
        std::reverse(iTestTutorials.begin(), iTestTutorials.end());
    }
    // While a document is open the list is left untouched, and a later call carries on from the
    // same id.
    if (iTestTutorials.empty() || iModel) return;
    const std::string id = iTestTutorials.back();
    // Removed before the lookup, so an id that is unknown or fails to open is not tried again.
    iTestTutorials.pop_back();
    const auto& infos = tutorial::QKTutorialInfo::infos();
    auto entry = std::find_if(infos.begin(), infos.end(), [&id](const auto& info) { return info->get_id() == id; });
    openTutorial(entry == infos.end() ? nullptr : *entry);
}

void QKApplication::showPendingTutorial() {
    if (!iTutorial || !iTutorialPending) return;
    // Cleared before showing, so a repeated call does nothing; iTutorial itself stays set until
    // the tutorial closes.
    iTutorialPending = false;
    tutorial::QKTutorial::showTutorial(iTutorial);
}

void QKApplication::showModelCoachMarks() {
    // Modal and dark; a document that runs a tutorial shows its steps instead (the coach
    // marks look at that themselves).
    tutorial::QKCoachMarkView::showCoachMarks("coachMarksModel", true, true, false);
}

void QKApplication::tutorialClosed(bool save) {
    // Dropped even when no model is open, and before the save, so modelRunsTutorial is already
    // false while the rest runs.
    iTutorial = nullptr;
    if (!iModel) return;
    // The save argument only decides the dirty flag; saveModel is called either way, after the
    // flag is set and the canvas has ended its z layers.
    iModel->setDirty(save);
    if (auto canvas = iModel->canvasView()) canvas->endZLayers();
    saveModel(false, false, "");
}

}  // namespace app
