/*
 * Runs the tutorials command along one of two paths, chosen in execute(): a hosted web page or a
 * list of the shipped tutorials. The page path takes an orientation lock, waits for its follow-up,
 * then opens a panel in tutorialsShow(). That panel's set-up message returns through
 * controlMessage() and starts the load, whose states return through stateMessage(). A first load
 * that fails crosses over to the list by way of onPageFailed(), and the list's retry row calls
 * execute() again. Both paths end in finished(), which gives back the lock and closes the panels;
 * dispose() then cuts the remaining links to the stage and the panel.
 */
#include "app/QKTutorialShowHostedCommand.h"

#include <algorithm>

#include "aeris/core/Event.h"
#include "aeris/display/Stage.h"
#include "aeris/io/Capabilities.h"
#include "aeris/window/StageWebView.h"
#include "app/QKApplication.h"
#include "extension/QKNEUtils.h"
#include "neb/application/NEBFramework.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/core/NEBConfiguration.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/resource/NEBLocale.h"
#include "neb/view/NEBText.h"
#include "tutorial/QKTutorialInfo.h"
#include "ui/QKAlertPanelModule.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKBaseListPanelView.h"
#include "ui/QKBasePanelModule.h"
#include "ui/QKColumnListPanel.h"
#include "ui/QKHTMLView.h"
#include "ui/QKProgressView.h"
#include "utils/QKOrientationLock.h"
#include "utils/QKRuntime.h"

namespace app {
namespace {

std::shared_ptr<ui::QKBaseContainerView> currentContainer() {
    auto app = QKApplication::get_instance();
    return app ? app->getCurrentContainerView() : nullptr;
}

// Finds a named object of the panel through its reference dispatcher. A missing panel or
// dispatcher gives null, which is why every caller tests the result before using it.
template <class T>
std::shared_ptr<T> panelObject(const std::shared_ptr<ui::QKBasePanelModule>& panel, const char* name) {
    auto refs = panel ? panel->get_refDispatcher() : nullptr;
    return refs ? refs->get_objects().get(name).asObject<T>() : nullptr;
}

std::shared_ptr<aeris::Stage> frameStage() { return utils::QKRuntime::stage(); }

}  // namespace

// One instance serves every command and lasts as long as the process, so a function set here stays
// in force until it is replaced. A function left empty falls back to the real device or
// application.
QKTutorialShowHostedCommand::Environment& QKTutorialShowHostedCommand::environment() {
    static Environment env;
    return env;
}

// Only an exact two-letter match counts: "de" gives "de", while "de-DE" and "zh" both give "en".
std::string QKTutorialShowHostedCommand::getLocaleForLanguage(const std::string& language) {
    for (const char* known : {"en", "de", "fr", "ja", "ru", "it", "es", "pt"})
        if (language == known) return known;
    return "en";
}

// A configured host replaces the default only when it is not empty. Its trailing slashes are
// dropped because the path begins with one: a host ending in "//", asked for "fr", still yields a
// single slash before the path, which then ends in "fr/index.html".
std::string QKTutorialShowHostedCommand::getTutorialsURL(const std::string& language) {
    std::string host = DEFAULT_HOST;
    if (neb::NEBConfiguration::hasConfig(HOST_SETTING)) {
        const std::string set = neb::NEBConfiguration::getConfig(HOST_SETTING)->get_value();
        if (!set.empty()) host = set;
    }
    while (!host.empty() && host.back() == '/') host.pop_back();
    return host + TUTORIALS_PATH + getLocaleForLanguage(language) + "/index.html";
}

// Also the entry point for a retry, so it starts by clearing what an earlier run may have left:
// the frame counter, the stage listener and any open panels.
void QKTutorialShowHostedCommand::execute() {
    iOrientationDelay = 1;
    stopListening();
    if (auto container = currentContainer()) container->forceCloseChildren(nullptr);
    // The list suits any orientation, and the tutorial it opens runs in the screen's own.
    if (!hostedPageAnswers()) return showList();
    auto framework = neb::NEBFramework::get_instance();
    const bool iOS = framework && framework->get_os() == "NEBOSIOS";
    // The follow-up may run after the command has gone. A weak pointer lets it do nothing then,
    // and avoids keeping the command alive just for the wait.
    std::weak_ptr<QKTutorialShowHostedCommand> weak = sharedAs<QKTutorialShowHostedCommand>();
    auto followUp = [weak, iOS] {
        auto self = weak.lock();
        if (!self) return;
        if (iOS)
            self->tutorialsShow();
        else
            self->onTutorialsOrientation();
    };
    // A device's screen turns to portrait for the page. A desktop window cannot turn: a
    // portrait stage in a landscape window lays the page out past the window's bottom edge
    // and leaves its right part undrawn, so the window's shape is held instead.
    const char* shape = runningOnMobile() ? utils::QKOrientationLock::LOCK_ASPECT_RATIO_PORTRAIT
                                          : utils::QKOrientationLock::LOCK_ASPECT_RATIO_CURRENT;
    // The token is kept so that the lock can be given back later; zero means none is held. Where
    // there is no lock service the follow-up is called directly, otherwise the page would never
    // open.
    if (auto lock = utils::QKOrientationLock::instance())
        iLock = lock->acquire(shape, followUp);
    else
        followUp();
}

void QKTutorialShowHostedCommand::onTutorialsOrientation() {
    if (auto stage = frameStage())
        stage->addEventListener(aeris::Event::ENTER_FRAME, this, &QKTutorialShowHostedCommand::tutorialsOrientationEnterFrame);
}

// The listener is registered with the bare this pointer, so it has to come off before the command
// goes away. It is also called when nothing may be registered, from execute() and dispose().
void QKTutorialShowHostedCommand::stopListening() {
    if (auto stage = frameStage())
        stage->removeEventListener(aeris::Event::ENTER_FRAME, this,
                                   &QKTutorialShowHostedCommand::tutorialsOrientationEnterFrame);
}

void QKTutorialShowHostedCommand::tutorialsOrientationEnterFrame(const std::shared_ptr<aeris::Event>&) {
    // Counts frames down. With the delay of 1 set by execute(), the first frame brings it to 0 and
    // goes on; a delay of 2 would return once and go on at the second frame. A delay of -1 is not
    // counted and goes straight through.
    if (iOrientationDelay >= 0 && --iOrientationDelay > 0) return;
    // The listener comes off before the panel opens; left on, it would open another panel at each
    // following frame.
    stopListening();
    tutorialsShow();
}

bool QKTutorialShowHostedCommand::hostedPageAnswers() {
    // Without a web view the page would go to the desktop's browser, which can never hand
    // a chosen tutorial back: the shipped tutorials are listed instead.
    // Like every online service, the hosted page is offered once its host is set.
    auto& env = environment();
    // When set, this override decides alone: neither the web view nor the host setting is looked
    // at.
    if (env.hostedPageAnswers) return env.hostedPageAnswers();
    // The built-in default host does not count here. Without a non-empty setting the list is
    // shown, even though getTutorialsURL() could still build an address. hasConfig() must be asked
    // first because the result of getConfig() is dereferenced.
    return aeris::StageWebView::isSupported() && neb::NEBConfiguration::hasConfig(HOST_SETTING) &&
           !neb::NEBConfiguration::getConfig(HOST_SETTING)->get_value().empty();
}

bool QKTutorialShowHostedCommand::runningOnMobile() {
    auto& env = environment();
    auto framework = neb::NEBFramework::get_instance();
    // The conditional binds more loosely than the && after it: an override's answer is taken as it
    // is, and otherwise a framework must exist and report a mobile device. No framework therefore
    // means desktop.
    return env.runningOnMobile ? env.runningOnMobile() : framework && framework->get_runningOnMobile();
}

void QKTutorialShowHostedCommand::tutorialsShow() {
    auto& env = environment();
    const bool mobile = runningOnMobile();
    auto state = [&] { return env.networkState ? env.networkState() : extension::QKNEUtils::getNetworkState(); };
    auto container = currentContainer();
    // The network is asked about on mobile only. A desktop goes on to load the page and learns of
    // a failure through onHTMLView().
    if (mobile && (state() == extension::QKNEUtils::NETWORK_STATE_OFFLINE ||
                   state() == extension::QKNEUtils::NETWORK_STATE_UNKNOWN)) {
        // The name "alertPanel" is what stateMessage() looks for when the alert is answered. The
        // command stays unfinished until then, which is why this branch returns without calling
        // finished().
        auto reply = std::make_shared<neb::NEBStateMessage>("alertPanel", sharedAs<neb::NEBObject>(), "None");
        ui::QKAlertPanelModule::showAlert(
            nullptr, container, nullptr, neb::NEBLocale::getStringForKey("$$$/QKMediaManager/LostConnection=Lost Connection"),
            neb::NEBLocale::getStringForKey(
                "$$$/QKServiceClientManager/Cannot connect to server=Please check your connection and try again."),
            ui::QKAlertPanelModule::CANCEL_TITLE, ui::QKAlertPanelModule::OK_TITLE, reply);
        return;
    }
    // With no container or no panel there is nothing the user could close, so the command has to
    // end itself here.
    if (!container) return finished();
    aeris::Point origin(0, 0);
    iWebsiteModule = container->openPanel(nullptr, PANEL_ID, sharedAs<neb::NEBObject>(), 12, &origin, true, "", 0, 200);
    if (!iWebsiteModule) return finished();
    // Makes the command the panel's delegate; dispose() takes this link away again.
    if (auto refs = iWebsiteModule->get_refDispatcher()) refs->set_delegate(sharedAs<neb::NEBObject>());
    startProgress();
    iOrientationDelay = -1;
}

// Reached from execute() when no hosted page is offered, and from onPageFailed() when one could
// not be shown. It takes no orientation lock.
void QKTutorialShowHostedCommand::showList() {
    auto container = currentContainer();
    if (!container) return finished();
    iOrientationDelay = -1;
    // Rows are added at the panel's set-up (fillList), before it builds them.
    iWebsiteModule = container->openPanel(nullptr, LIST_PANEL_ID, sharedAs<neb::NEBObject>(),
                                          ui::QKBasePanelModule::POSITION_MODE_CENTER, nullptr, true, "", 0, 200);
    if (!iWebsiteModule) finished();
}

// Fills the list when its set-up message arrives; a module of another kind is ignored. Text width
// is the container's less 20, but at least 100: a container 320 wide gives 300, and one 110 wide
// gives 100 rather than 90.
void QKTutorialShowHostedCommand::fillList(const std::shared_ptr<neb::NEBObject>& module) {
    auto list = std::dynamic_pointer_cast<ui::QKBaseListPanelModule>(module);
    if (!list) return;
    // Set here too, so the field is right from set-up on, whether or not openPanel() has returned
    // to showList() yet.
    iWebsiteModule = list;
    // Long descriptions stay on a narrow screen.
    if (auto view = list->get_listView(); view && list->get_containerView())
        view->set_maximumWidth(std::max(100.0, list->get_containerView()->get_width() - 20));
    list->removeAllItems();
    neb::NEBObjectPtr self = sharedAs<neb::NEBObject>();
    // A reason adds two rows at the top. The first is plain text with no selector or target; the
    // second asks for the page again.
    if (!iListReason.empty()) {
        list->addItem("reason", iListReason, "", "", nullptr, aeris::Value::null(), true, false);
        list->addItem("retry", neb::NEBLocale::getStringForKey("$$$/QKTutorial/ListRetry=Try Again"), "",
                      SELECTOR_LIST_RETRY, self, nullptr, false, false);
    }
    // The rows above the tutorials, which a chosen row's place counts.
    iFirstTutorialRow = iListReason.empty() ? 0 : 2;
    // The rows must keep the order of infos(), since chooseTutorial() uses a row's place as the
    // index into it. Cancel is added after them so that it shifts nothing.
    for (const auto& info : tutorial::QKTutorialInfo::infos()) {
        // An entry without a title shows its id, and a description follows after a colon.
        std::string text = info->title().empty() ? info->get_id() : info->title();
        if (!info->description().empty()) text += ": " + info->description();
        list->addItem(info->get_id(), text, "", SELECTOR_LIST_CHOSEN, self, nullptr, false, false);
    }
    list->addItem("cancel", neb::NEBLocale::getStringForKey("$$$/QKTutorial/ListCancel=Cancel"), "",
                  SELECTOR_LIST_CANCEL, self, nullptr, false, false);
}

// Takes an index into infos(), not a row number. Out-of-range values are ignored, as is a second
// tap after the first has finished the command.
void QKTutorialShowHostedCommand::chooseTutorial(int index) {
    const auto& infos = tutorial::QKTutorialInfo::infos();
    if (hasFinished() || index < 0 || index >= static_cast<int>(infos.size())) return;
    auto info = infos[static_cast<std::size_t>(index)];
    auto self = sharedAs<QKTutorialShowHostedCommand>();  // finishing may drop the last reference
    // Finishing comes first so that the panels are told to close and the lock is given back before
    // the tutorial opens; the other way round, closeChildren() would run with the tutorial already
    // opened.
    finished();
    auto& env = environment();
    if (env.openTutorial) {
        env.openTutorial(info);
    } else if (auto app = QKApplication::get_instance()) {
        app->openTutorial(info);
    }
}

void QKTutorialShowHostedCommand::startProgress() {
    if (auto progress = panelObject<ui::QKProgressView>(iWebsiteModule, "progressView")) progress->startBusy();
}

// Ends the busy display that tutorialsShow() began, on success and on failure alike.
void QKTutorialShowHostedCommand::stopProgress() {
    if (auto progress = panelObject<ui::QKProgressView>(iWebsiteModule, "progressView")) progress->endBusy();
}

// Used for a failed move inside a page that stays up; an empty text clears the note.
void QKTutorialShowHostedCommand::showNote(const std::string& text) {
    if (auto note = panelObject<neb::NEBText>(iWebsiteModule, "noteText")) {
        note->set_text(text);
        note->refreshGraphics();
    }
}

void QKTutorialShowHostedCommand::showStatus(const std::string& text) {
    if (auto status = panelObject<neb::NEBText>(iWebsiteModule, "statusText")) {
        status->set_text(text);
        status->refreshGraphics();
    }
}

// The sender has to be stored first, because the web view is looked up through iWebsiteModule. The
// message counts as handled even if the panel has no such view.
bool QKTutorialShowHostedCommand::onPanelSetup(const std::shared_ptr<neb::NEBControlMessage>& message) {
    iWebsiteModule = std::dynamic_pointer_cast<ui::QKBasePanelModule>(message->get_sender());
    // The name "htmlView" brings each load state back through stateMessage() to onHTMLView().
    auto reply = std::make_shared<neb::NEBStateMessage>("htmlView", sharedAs<neb::NEBObject>(), "None");
    auto& env = environment();
    const std::string language = env.language ? env.language() : aeris::Capabilities::language();
    if (auto html = panelObject<ui::QKHTMLView>(iWebsiteModule, "htmlView")) html->loadURL(getTutorialsURL(language), reply);
    return true;
}

bool QKTutorialShowHostedCommand::onHTMLView(const std::shared_ptr<neb::NEBStateMessage>& message) {
    const std::string& state = message->get_state();
    // Handed to the desktop's browser, the panel says where the page went.
    const bool inBrowser = !aeris::StageWebView::isSupported();
    if (state == ui::QKHTMLView::STATE_COMPLETE) {
        stopProgress();
        // From here on, an error is first treated as a failed move within the page, not as a
        // failed first load. The note is cleared as well, so an earlier failure does not linger
        // over a page that did load.
        iPageShown = true;
        showNote("");
        showStatus(inBrowser ? neb::NEBLocale::getStringForKey(
                                   "$$$/QKTutorial/HostedOpened=The tutorials have opened in your web browser.")
                             : "");
        return true;
    }
    if (state == ui::QKHTMLView::STATE_ERROR) {
        stopProgress();
        const std::string error = message->get_data().get("error").asString();
        if (inBrowser) {
            // The busy display ends and the panel says why, so Close is all that is left.
            showStatus(
                neb::NEBLocale::getStringForKey(
                    "$$$/QKTutorial/HostedFailedBrowser=The tutorials could not be opened in your web browser: ") +
                error);
            return true;
        }
        // The order matters: onMoveFailed() returns false when there is no page worth keeping, and
        // only then does onPageFailed() run. An unreachable site before the first complete load
        // leads to the list; the same error afterwards only sets the note.
        return onMoveFailed(error) || onPageFailed(error);
    }
    return false;
}

bool QKTutorialShowHostedCommand::onMoveFailed(const std::string& error) {
    // Matches at position 0 only, so an error may carry further detail after the known text, but
    // the same words later in it do not count.
    const auto begins = [&](const char* start) { return error.rfind(start, 0) == 0; };
    // A dead page is no page to keep.
    if (!iPageShown || begins(aeris::StageWebView::PROCESS_ENDED) || begins(aeris::StageWebView::TOO_LARGE))
        return false;
    showNote(neb::NEBLocale::getStringForKey(
        begins(aeris::StageWebView::CANNOT_FOLLOW)
            ? "$$$/QKTutorial/MoveCannotFollow=That link cannot be followed here."
        : begins(aeris::StageWebView::UNREACHABLE)
            ? "$$$/QKTutorial/MoveUnreachable=That link's site cannot be reached."
        : begins(ui::QKHTMLView::ERROR_NO_ANSWER) || begins(ui::QKHTMLView::ERROR_STOPPED_ANSWERING)
            ? "$$$/QKTutorial/MoveNoAnswer=That link's site does not answer."
        : begins(aeris::StageWebView::UNTRUSTED) ? "$$$/QKTutorial/MoveUntrusted=That link's site is not trusted."
                                                 : "$$$/QKTutorial/MoveFailed=That link could not be loaded."));
    return true;
}

bool QKTutorialShowHostedCommand::onPageFailed(const std::string& error) {
    // Offline, or the site down: the tutorials that came with the program are still there.
    const auto begins = [&](const char* start) { return error.rfind(start, 0) == 0; };
    // The text doubles as a flag: when it is not empty, fillList() adds the reason and retry rows.
    // It therefore has to be set before showList() runs.
    iListReason = neb::NEBLocale::getStringForKey(
        begins(ui::QKHTMLView::ERROR_NO_ANSWER)
            ? "$$$/QKTutorial/HostedNoAnswer=The tutorials site does not answer. These came with the program:"
        : begins(ui::QKHTMLView::ERROR_STOPPED_ANSWERING)
            ? "$$$/QKTutorial/HostedStopped=The tutorials site stopped answering. These came with the program:"
        : begins(aeris::StageWebView::UNREACHABLE)
            ? "$$$/QKTutorial/HostedUnreachable=The tutorials site cannot be reached. These came with the program:"
        : begins(aeris::StageWebView::UNTRUSTED)
            ? "$$$/QKTutorial/HostedUntrusted=The tutorials site is not trusted (its certificate). These came with the "
              "program:"
        : begins(aeris::StageWebView::PROCESS_ENDED)
            ? "$$$/QKTutorial/HostedEnded=The tutorials page stopped working. These came with the program:"
        : begins(aeris::StageWebView::TOO_LARGE)
            ? "$$$/QKTutorial/HostedTooLarge=The tutorials page is too large to show. These came with the program:"
            : "$$$/QKTutorial/HostedUnavailable=The tutorials site could not be shown. These came with the program:");
    // The page's window goes at once, not when its panel has slid away.
    if (auto html = panelObject<ui::QKHTMLView>(iWebsiteModule, "htmlView")) html->cancel();
    if (auto container = currentContainer()) container->forceCloseChildren(nullptr);
    // The page's portrait lock goes with it, and the list comes once the screen has
    // turned back: it suits the screen as it is.
    if (auto lock = utils::QKOrientationLock::instance(); lock && iLock) {
        // The command may finish or be dropped while the screen turns back. The weak pointer
        // covers the one and hasFinished() the other, so no list opens for a command that is over.
        std::weak_ptr<QKTutorialShowHostedCommand> weak = sharedAs<QKTutorialShowHostedCommand>();
        const auto token = iLock;
        // Cleared before the release, with the token kept in a local, so that a finished()
        // arriving meanwhile cannot release the same token twice.
        iLock = 0;
        lock->release(
            [weak] {
                if (auto self = weak.lock(); self && !self->hasFinished()) self->showList();
            },
            token);
        return true;
    }
    // No lock is held, so there is no turn to wait for.
    showList();
    return true;
}

bool QKTutorialShowHostedCommand::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    if (selector == "closeButton") {
        finished();
        return true;
    }
    // Both panels send the same set-up selector; the sender's type tells the list from the web
    // panel.
    if (selector == ui::QKBasePanelModule::SELECTOR_SETUP) {
        if (std::dynamic_pointer_cast<ui::QKBaseListPanelModule>(message->get_sender())) {
            fillList(message->get_sender());
            return true;
        }
        return onPanelSetup(message);
    }
    if (selector == SELECTOR_LIST_RETRY) {
        // Both fields return to their first-run values: no stale reason is shown, and a new
        // failure is again treated as one of the first load.
        iListReason.clear();
        iPageShown = false;
        execute();
        return true;
    }
    if (selector == SELECTOR_LIST_CHOSEN) {
        auto view = std::dynamic_pointer_cast<ui::QKBaseListPanelView>(message->get_sender());
        // Turns the row into an index. Under a reason the tutorials begin at row 2, so row 3 is
        // index 1, the second tutorial; without one, row 3 is index 3.
        if (view) chooseTutorial(view->get_selectedIdx() - iFirstTutorialRow);
        return true;
    }
    // Back (or Escape) on the list is its Cancel.
    if (selector == SELECTOR_LIST_CANCEL ||
        (selector == ui::QKBasePanelModule::SELECTOR_REQUEST_CLOSE && iWebsiteModule &&
         iWebsiteModule->get_id() == LIST_PANEL_ID)) {
        finished();
        return true;
    }
    return false;
}

bool QKTutorialShowHostedCommand::stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) {
    const std::string& selector = message->get_selector();
    // The state is not examined, so whichever button answers the alert, the command ends.
    if (selector == "alertPanel") {
        finished();
        return true;
    }
    if (selector == "htmlView") return onHTMLView(message);
    return false;
}

void QKTutorialShowHostedCommand::finished() {
    // Several paths can end the command, so repeated calls must do nothing after the first.
    if (hasFinished()) return;
    if (auto lock = utils::QKOrientationLock::instance(); lock && iLock) {
        // No follow-up is passed, as nothing waits for the screen this time. Zeroing the token
        // marks the lock as given back.
        lock->release(nullptr, iLock);
        iLock = 0;
    }
    if (auto container = currentContainer()) container->closeChildren(nullptr);
    gallery::QKCommand::finished();
}

void QKTutorialShowHostedCommand::dispose() {
    stopListening();
    if (iWebsiteModule) {
        // The panel may outlast the command, for instance while it closes, so its link back is cut
        // before the pointer is dropped.
        if (auto refs = iWebsiteModule->get_refDispatcher()) refs->set_delegate(nullptr);
    }
    iWebsiteModule = nullptr;
    iOrientationDelay = -1;
    gallery::QKCommand::dispose();
}

}  // namespace app
