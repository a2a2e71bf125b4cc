// The coach marks and tip placement reach the application through their host hooks; the
// places of other modules that ask for coach marks are pointed at them here.

#include "app/QKApplication.h"
#include "editor/app/QKModel.h"
#include "editor/tool/QKScribbleSelectionTool.h"
#include "gallery/QKGallery.h"
#include "gallery/QKGalleryTracking.h"
#include "neb/view/NEBWindow.h"
#include "tutorial/QKCoachMarkView.h"
#include "tutorial/QKTutorialHost.h"
#include "tutorial/QKTutorialInfo.h"
#include "ui/QKMediaHostInterfaces.h"
#include "ui/QKWorkspace.h"

namespace app {

void QKApplication::installCoachMarkHooks() {
    using tutorial::QKCoachMarkView;
    auto& host = tutorial::QKTutorialHost::hooks();
    host.contentView = []() -> neb::NEBViewPtr {
        auto app = get_instance();
        return app ? app->get_contentView() : nullptr;
    };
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
    // No tutorial runs over a document yet.
    host.modelRunsTutorial = [] { return false; };

    ui::QKMediaHostServices::hooks().showCoachMarks = [](const std::string& id) { QKCoachMarkView::showCoachMarks(id); };
    editor::QKScribbleSelectionTool::hooks().showCoachMarks = [](const std::string& id) {
        QKCoachMarkView::showCoachMarks(id);
    };
    // The destination choosers show theirs every time.
    QKGalleryTracking::coachMarkStandIn = [](const std::string& id) {
        QKCoachMarkView::showCoachMarks(id, false, false, true);
    };
    ui::QKWorkspace::pressStartsHook() = [] { QKCoachMarkView::closeCoachMarks(false); };
    QKGallery::introHooks().showWelcome = [] {
        if (auto app = get_instance()) app->showWelcomePanel(false);
    };
}

void QKApplication::watchModelCoachMarks(editor::app::QKModel& model) {
    // The document's warnings: modal and shown every time.
    model.onShowCoachMark = [](const std::string& id) { tutorial::QKCoachMarkView::showCoachMarks(id, true, false, true); };
}

}  // namespace app
