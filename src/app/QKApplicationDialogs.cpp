// The application's start-up dialogs (agreement, analytics opt-in), the one-time device
// description, the welcome panel and the debug console.

#include <algorithm>
#include <cstdio>
#include <string>

#include "aeris/core/Conversions.h"
#include "aeris/display/Point.h"
#include "app/QKApplication.h"
#include "app/QKPressureManager.h"
#include "app/QKWelcomePanelView.h"
#include "editor/app/QKModel.h"
#include "extension/QKExtensionWrapper.h"
#include "extension/QKNEUtils.h"
#include "gallery/QKGallery.h"
#include "media/sync/QKSyncEngine.h"
#include "neb/application/NEBFramework.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBMessage.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/gpustage/NEBDisplayObject3D.h"
#include "neb/resource/NEBLocale.h"
#include "neb/resource/NEBPrefs.h"
#include "neb/view/NEBText.h"
#include "neb/view/NEBView.h"
#include "neb/view/NEBWindow.h"
#include "tutorial/QKCoachMarkView.h"
#include "ui/QKAlertPanelModule.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKBasePanelModule.h"
#include "ui/QKContainerDialogHost.h"
#include "ui/QKMediaHostInterfaces.h"
#include "ui/QKPanelView.h"
#include "utils/QKEulaMessageHandler.h"
#include "utils/QKMetrionWrapper.h"
#include "utils/QKOrientationLock.h"
#include "utils/QKUtils.h"

namespace app {

namespace {

using utils::QKMetrionWrapper;

// Selector of the welcome panel's slide-in. onWelcomePanelTransition shows the panel for this one
// and closes the open panels for any other, so both sides must use this constant.
constexpr const char* kWelcomeTransition = "welcomePanelTransition";

// Builds the message that a dialog or transition sends back to the application. The selector tells
// the application which question was answered, and "None" is the state until the sender sets one.
std::shared_ptr<neb::NEBStateMessage> answerTo(const std::shared_ptr<QKApplication>& app, const char* selector) {
    return std::make_shared<neb::NEBStateMessage>(selector, app, "None");
}

// The topmost container view in the tree under `view`, in drawing order.
std::shared_ptr<ui::QKBaseContainerView> topContainer(const std::shared_ptr<neb::NEBView>& view) {
    // A hidden view rules out its whole subtree, even if containers below it are marked visible.
    if (!view || !view->get_visible()) return nullptr;
    const auto& subviews = view->get_subviews();
    // Later subviews are drawn over earlier ones, so the search runs backwards: of two sibling
    // containers the second wins. The view itself is tested only after its children, so a nested
    // container wins over the one around it.
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it)
        if (auto found = topContainer(*it)) return found;
    return std::dynamic_pointer_cast<ui::QKBaseContainerView>(view);
}

// A count or size the device reports, or "N/A" when it reports none (or 0).
std::string systemFigure(int key) {
    auto extension = extension::QKExtensionWrapper::get_instance();
    const aeris::Value value = extension ? extension->getSystemInfo(key) : aeris::Value();
    if (!value.isNumber() || value.asNumber() == 0) return "N/A";
    // The cast drops any fraction before formatting, so 7.9 is reported as 7.
    return aeris::numberToString(static_cast<double>(static_cast<std::int64_t>(value.asNumber())));
}

}  // namespace

// Each source is skipped when it yields no container, so an open document without one falls
// through to the gallery. Once there is a main window its result is final, even if null, and
// iContentView is not tried. Callers must handle null.
std::shared_ptr<ui::QKBaseContainerView> QKApplication::getCurrentContainerView() const {
    // The open document's, else the project screen's, else whichever the window shows.
    if (iModel)
        if (auto container = std::dynamic_pointer_cast<ui::QKBaseContainerView>(iModel->containerView()))
            return container;
    if (iGallery)
        if (auto container = iGallery->get_containerView()) return container;
    if (iMainWindow) return topContainer(iMainWindow);
    return topContainer(iContentView);
}

// Starts the chain of start-up questions: agreement, then analytics opt-in, then allDialogsPassed.
// A step with nothing to ask calls the next one directly; a step that shows a dialog ends here,
// and the chain goes on when the answer message arrives under its selector.
void QKApplication::applicationWillRun() {
    if (auto lock = utils::QKOrientationLock::instance()) lock->acquire(utils::QKOrientationLock::LOCK_ASPECT_RATIO_ANY);
    // The failure function is held by the preferences class and not by this object, so it must not
    // keep the application alive or use it after its end.
    std::weak_ptr<neb::NEBObject> weak = sharedAs<neb::NEBObject>();
    neb::NEBPrefs::set_failureFunction([weak](const std::string& text) {
        if (auto self = std::dynamic_pointer_cast<QKApplication>(weak.lock())) self->showPrefsFailure(text);
    });
    // iEulaAndOptInNew gathers the answers given in this run, while iEulaAndOptInState holds the
    // stored state that decides which questions are asked.
    iEulaAndOptInNew = aeris::Value::map();
    iEulaAndOptInState = QKMetrionWrapper::getEulaAndOptInState();
    auto metrion = QKMetrionWrapper::instance();
    metrion->setup();
    auto framework = neb::NEBFramework::get_instance();
    // On iOS the agreement counts as accepted for the run; it is not stored, since the
    // user has not answered it here.
    if (framework && framework->get_os() == "NEBOSIOS") iEulaAndOptInState.set("eulaEnabled", false);
    // A true "eulaEnabled" means that the agreement still has to be asked.
    if (iEulaAndOptInState.get("eulaEnabled").asBool()) {
        auto self = std::static_pointer_cast<QKApplication>(sharedAs<neb::NEBObject>());
        auto container = getCurrentContainerView();
        if (container) {
            utils::QKEulaMessageHandler::instance()->showDialog(std::make_shared<ui::QKContainerDialogHost>(container),
                                                                answerTo(self, SELECTOR_EULA));
        } else {
            // Without a screen the agreement cannot be asked, and start-up stays here.
            std::fprintf(stderr, "lumora: no container view to show the end-user agreement on\n");
        }
    } else {
        eulaPassed();
    }
    // Reached from each branch above, so the opt-in value read from the stored state is applied
    // even when the agreement has not been answered yet.
    metrion->setOptin(static_cast<std::int32_t>(iEulaAndOptInState.get("optInValue").asNumber()), false);
}

// Returns the result of the save, so the caller can tell whether the answer was stored.
bool QKApplication::saveEulaState(bool accepted) {
    iEulaAndOptInNew.set("wasEulaAccepted", accepted);
    // Changed before the save so that it is written along with the answer; eulaPassed reads this
    // flag to decide whether to ask the analytics question.
    iEulaAndOptInState.set("optInEnabled", false);
    const bool result = QKMetrionWrapper::saveEulaAndOptInState(iEulaAndOptInState, iEulaAndOptInNew);
    // Read back rather than trusted from memory, so the steps that follow decide on what the store
    // now holds.
    iEulaAndOptInState = QKMetrionWrapper::getEulaAndOptInState();
    return result;
}

// Second step of the chain. With no opt-in question due it moves on at once; otherwise the next
// step waits for the SELECTOR_METRION answer. Without a container the chain stops here, so
// allDialogsPassed is not reached and files handed over keep waiting.
void QKApplication::eulaPassed() {
    if (!iEulaAndOptInState.get("optInEnabled").asBool()) {
        metrionPassed();
        return;
    }
    auto container = getCurrentContainerView();
    if (!container) {
        std::fprintf(stderr, "lumora: no container view to show the analytics question on\n");
        return;
    }
    auto self = std::static_pointer_cast<QKApplication>(sharedAs<neb::NEBObject>());
    QKMetrionWrapper::instance()->showOptinDialog(std::make_shared<ui::QKContainerDialogHost>(container),
                                                  answerTo(self, SELECTOR_METRION));
}

// iEulaAndOptInNew still holds an agreement answer given earlier in this run, so both answers are
// saved together. The state is then re-read as in saveEulaState.
void QKApplication::saveOptInState(bool accepted) {
    iEulaAndOptInNew.set("wasOptInAccepted", accepted);
    QKMetrionWrapper::saveEulaAndOptInState(iEulaAndOptInState, iEulaAndOptInNew);
    iEulaAndOptInState = QKMetrionWrapper::getEulaAndOptInState();
}

// The launch is tracked at this point of the chain, after the agreement and the opt-in question
// have been dealt with, and not in applicationWillRun.
void QKApplication::metrionPassed() {
    QKMetrionWrapper::instance()->trackLaunch();
    allDialogsPassed();
}

void QKApplication::allDialogsPassed() {
    // Must be set before the calls below: checkInvokeArguments returns at once while it is false,
    // and checkOpenExternalPossible would turn down each file.
    iStartupDialogsPassed = true;
    tutorial::QKCoachMarkView::setupCoachMarks();
    // Opens the files that arrived while the dialogs were up.
    checkInvokeArguments();
    showSettingsProblems();
    trackDeviceInfo();
    // The message is created, broadcast and released in this order; it must not be used after the
    // release.
    auto passed = neb::NEBControlMessage::createMessage(SELECTOR_STARTUP_DIALOGS_PASSED, sharedAs<neb::NEBObject>(),
                                                        false, neb::NEBControlMessage::STATE_NONE);
    neb::NEBMessage::broadcast(passed);
    neb::NEBControlMessage::releaseMessage(passed);
    openNextTestTutorial();
}

// Gathers the problems found by the framework and by the sync engine into one alert. Without a
// framework or a container nothing is shown here.
void QKApplication::showSettingsProblems() {
    auto framework = neb::NEBFramework::get_instance();
    auto container = getCurrentContainerView();
    if (!framework || !container) return;
    auto problems = framework->get_settingsProblems();
    if (const std::string sync = media::QKSyncEngine::settingsProblem(); !sync.empty()) problems.push_back(sync);
    if (problems.empty()) return;
    // As many as an alert shows whole, each file named once above its problems; stderr has
    // them all.
    constexpr std::size_t kShownProblems = 6;
    std::string message, file;
    for (std::size_t i = 0; i < problems.size() && i < kShownProblems; ++i) {
        const std::string& problem = problems[i];
        // A problem that starts with a path reads "/path: text". For "/a/x.json: bad value" the
        // colon is at 9, which gives the heading "/a/x.json:" and the line "- bad value". Anything
        // else is printed whole.
        const auto colon = problem.starts_with('/') ? problem.find(": ") : std::string::npos;
        if (colon == std::string::npos) {
            message += problem + "\n";
            // A plain line ends the group, so a later problem of the same file gets its heading
            // again instead of seeming to belong to this line.
            file.clear();
            continue;
        }
        // Only neighbouring problems share a heading. On the first pass file is empty and cannot
        // equal a path, so the heading is written.
        if (problem.compare(0, colon, file) != 0) {
            file = problem.substr(0, colon);
            message += file + ":\n";
        }
        // Skips the two characters of ": ", which the search has already matched, so the index
        // stays in range.
        message += "- " + problem.substr(colon + 2) + "\n";
    }
    // With 8 problems, 6 are listed and %1 becomes 2.
    if (problems.size() > kShownProblems) {
        std::string more = neb::NEBLocale::getStringForKey(
            "$$$/QKApplication/SettingsMore=and %1 more, on the program's error output.");
        // A translation without %1 is shown as it stands, just without the count.
        if (const auto at = more.find("%1"); at != std::string::npos)
            more.replace(at, 2, std::to_string(problems.size() - kShownProblems));
        message += more + "\n";
    }
    message +=
        neb::NEBLocale::getStringForKey("$$$/QKApplication/SettingsLeftOut=Lumora started without what is named here.");
    ui::QKAlertPanelModule::showAlert(
        sharedAs<neb::NEBObject>(), container, nullptr,
        neb::NEBLocale::getStringForKey("$$$/QKApplication/SettingsDamaged=A Settings File Is Damaged"), message, "",
        ui::QKAlertPanelModule::OK_TITLE);
}

// Shows each distinct failure text once for the life of the application, so a save that keeps
// failing does not stack up alerts.
void QKApplication::showPrefsFailure(const std::string& text) {
    auto container = getCurrentContainerView();
    // Checked before the text is recorded: a failure that comes when there is no screen can still
    // be shown the next time it occurs.
    if (!container) return;
    if (std::find(iPrefsFailuresShown.begin(), iPrefsFailuresShown.end(), text) != iPrefsFailuresShown.end()) return;
    iPrefsFailuresShown.push_back(text);
    ui::QKAlertPanelModule::showAlert(
        sharedAs<neb::NEBObject>(), container, nullptr,
        neb::NEBLocale::getStringForKey("$$$/QKApplication/PrefsNotSaved=Settings Not Saved"),
        text + "\n" +
            neb::NEBLocale::getStringForKey("$$$/QKApplication/PrefsKept=The settings saved before are kept."),
        "", ui::QKAlertPanelModule::OK_TITLE);
}

// Sends the device description once per installation's preferences, with "trackedDeviceInfo" as
// the mark that it has been done.
void QKApplication::trackDeviceInfo() {
    aeris::Value prefs = neb::NEBPrefs::prefs("mainPrefs");
    // Without a preferences map there is nowhere to keep the mark, so nothing is sent; otherwise
    // the pages would go out at each start.
    if (!prefs.isMap() || prefs.get("trackedDeviceInfo").asBool()) return;
    auto metrion = QKMetrionWrapper::instance();
    auto extension = extension::QKExtensionWrapper::get_instance();
    const std::string pages[][2] = {
        {"Device Info: Model: ", extension ? extension->getDeviceName() : std::string()},
        {"Device Info: Platform: ", metrion->platform()},
        {"Device Info: Density: ", metrion->density()},
        {"Device Info: Screen Res: ", metrion->screenRes()},
        {"Device Info: Inches: ", metrion->inches()},
        {"Device Info: CPU Cores: ", systemFigure(extension::QKNEUtils::SYSINFO_HW_CPU_CORES)},
        {"Device Info: Memory: ", systemFigure(extension::QKNEUtils::SYSINFO_HW_MEMORY)},
    };
    for (const auto& page : pages) metrion->trackAppSpecific(page[0] + page[1]);
    // The mark is set after the pages are sent, so a start cut short before this point sends them
    // again.
    prefs.set("trackedDeviceInfo", true);
    neb::NEBPrefs::savePrefs("mainPrefs");
}

// Opens the welcome panel either at once or with a slide-in. In the second case the real view is
// hidden while a picture of it moves, and onWelcomePanelTransition brings it back at the end.
void QKApplication::showWelcomePanel(bool noTransition) {
    auto container = getCurrentContainerView();
    if (!container) return;
    aeris::Point origin(0, 0);
    auto panel = container->openPanel(nullptr, "welcomePanelModule", sharedAs<neb::NEBObject>(),
                                      noTransition ? ui::QKBasePanelModule::POSITION_MODE_PLAIN
                                                   : ui::QKBasePanelModule::POSITION_MODE_FULLSCREEN,
                                      &origin, true, "welcomePanelModule");
    if (!panel) return;
    auto view = panel->get_view();
    // Fits the panel to the content area before its contents are set up and before a transition
    // picture is made of it.
    if (view && iContentView) view->sizeTo(iContentView->get_width(), iContentView->get_height());
    if (auto refs = panel->get_refDispatcher()) {
        if (auto welcome = refs->get_objects().get("welcomeView").asObject<QKWelcomePanelView>()) welcome->setup();
    }
    if (noTransition) return;
    auto self = std::static_pointer_cast<QKApplication>(sharedAs<neb::NEBObject>());
    auto done = answerTo(self, kWelcomeTransition);
    aeris::Value data = aeris::Value::map();
    // The panel travels in the message because the finish handler has no other record of which
    // panel to show.
    data.set("panel", aeris::Value(std::static_pointer_cast<neb::NEBObject>(panel)));
    done->set_data(data);
    // The panel slides in as a picture on the gallery's canvas; without the canvas it
    // shows at once.
    auto& hooks = ui::QKMediaHostServices::hooks();
    // Either hook may be unset. A null at any stage leads to the return below, with the panel
    // still visible.
    auto root = hooks.galleryCanvasRoot ? hooks.galleryCanvasRoot() : nullptr;
    auto sprite = root && hooks.createPanelTransitionSprite ? hooks.createPanelTransitionSprite(panel) : nullptr;
    auto transition = std::dynamic_pointer_cast<ui::QKPanelTransitionSpriteInterface>(sprite);
    if (!transition) return;
    // Hidden only once the picture is known to exist; hiding it earlier would leave an invisible
    // panel whenever no transition can run.
    if (view) view->set_visible(false);
    root->addChild(sprite);
    transition->beginTransitionAs(ui::QKPanelTransitionSpriteInterface::TRANSITION_FROM_RIGHT, done);
}

// Handles the end of panel transitions: the welcome panel's arrival shows the real view, and any
// other one closes the container's panels.
bool QKApplication::onWelcomePanelTransition(const std::shared_ptr<neb::NEBStateMessage>& message) {
    // Intermediate states are accepted without action, so the view is not shown before the slide
    // has finished.
    if (message->get_state() != ui::QKPanelTransitionSpriteInterface::STATE_COMPLETE) return true;
    if (message->get_selector() == kWelcomeTransition) {
        auto panel = message->get_data().get("panel").asObject<ui::QKBasePanelModule>();
        if (panel && panel->get_view()) panel->get_view()->set_visible(true);
        // The buttons stand where they stay only now.
        auto refs = panel ? panel->get_refDispatcher() : nullptr;
        if (auto welcome = refs ? refs->get_objects().get("welcomeView").asObject<QKWelcomePanelView>() : nullptr)
            welcome->setupTouchRects();
    } else if (auto container = getCurrentContainerView()) {
        container->closeChildren(nullptr);
    }
    return true;
}

void QKApplication::applicationWillTerminate() {
    QKPressureManager::instance().shutdown();
    QKMetrionWrapper::instance()->trackExit();
    keepDocumentAtExit();
}

bool QKApplication::debugConsoleEnabled() { return utils::QKUtils::developmentSwitch("debugConsole", "true"); }

// The member is kept under another type, so it is cast at each use; the result is null until
// debugStr has opened the panel.
std::shared_ptr<ui::QKBasePanelModule> QKApplication::get_debugPanel() const {
    return std::dynamic_pointer_cast<ui::QKBasePanelModule>(iDebugPanel);
}

// Text goes to the on-screen console when it can be reached and to stderr otherwise: with the
// switch off, without a container, or when the panel has no console field.
void QKApplication::debugStr(const std::string& text, bool newline) {
    if (!debugConsoleEnabled()) {
        std::fprintf(stderr, "lumora: %s\n", text.c_str());
        return;
    }
    // Opened on first use and then kept. If openPanel gives nothing, the next call tries again.
    if (!iDebugPanel) {
        auto container = getCurrentContainerView();
        if (!container) {
            std::fprintf(stderr, "lumora: %s\n", text.c_str());
            return;
        }
        aeris::Point at(200, 0);
        iDebugPanel = container->openPanel(nullptr, "debugConsole", sharedAs<neb::NEBObject>(),
                                           ui::QKBasePanelModule::POSITION_MODE_CENTER, &at, false, "debugModule");
    }
    auto panel = get_debugPanel();
    auto refs = panel ? panel->get_refDispatcher() : nullptr;
    auto console = refs ? refs->get_objects().get("console").asObject<neb::NEBText>() : nullptr;
    if (!console) {
        std::fprintf(stderr, "lumora: %s\n", text.c_str());
        return;
    }
    std::string shown = console->get_text();
    // The break goes before the new text and not into an empty console: "a" followed by "b" gives
    // "a", a line break, then "b", with no blank line at either end.
    if (newline && !shown.empty()) shown += '\n';
    shown += text;
    console->set_text(shown);
    console->refreshGraphics(neb::NEBView::REFRESH_ALL);
}

}  // namespace app
