#pragma once

#include <functional>
#include <memory>
#include <string>

#include "gallery/QKCommand.h"

namespace tutorial {
class QKTutorialInfo;
}

namespace aeris {
class Event;
}

namespace ui {
class QKBasePanelModule;
}

namespace app {

// The tutorials ("QKTutorialsShow"): the open panels closed, then the list of the
// shipped tutorials in the screen's orientation (panel "tutorialListPanelModule": one
// row per catalogue entry in its order, title and description, then Cancel), where the
// runtime has no web view to show the hosted page in. A tap on a row opens that tutorial
// as openTutorial does, once; Cancel opens nothing. With a web view (hostedPageAnswers)
// the screen is turned to portrait instead (a desktop window, which cannot turn, keeps its
// shape) and, one frame later (at once on iOS), the
// web panel "websitePanelModule" opened busy, its web view loading the tutorials page in
// the user's language; the busy display ends when the page has loaded (or the panel says
// why it could not be); its close button ends the command. A move inside the page once
// shown that fails (a link to a host that is down, a phone number) keeps the page, the
// panel's top row saying what failed. A page that could not be had, or whose web process
// ended, gives way to the shipped list, which says why and offers to try again. There, on a mobile device
// without a network, an alert says so instead. The orientation lock is taken once and
// released once. Main thread only.
class QKTutorialShowHostedCommand : public gallery::QKCommand {
public:
    static constexpr const char* PANEL_ID = "websitePanelModule";
    // The scheme and host of the tutorials' address (NEBConfig.xml), and its default.
    static constexpr const char* HOST_SETTING = "hostedTutorialsHost";
    static constexpr const char* DEFAULT_HOST = "https://www.orvane.com";
    static constexpr const char* TUTORIALS_PATH = "/resources/parvel/tutorials/";
    static constexpr const char* LIST_PANEL_ID = "tutorialListPanelModule";
    static constexpr const char* SELECTOR_LIST_CHOSEN = "tutorialListChosen";
    static constexpr const char* SELECTOR_LIST_CANCEL = "tutorialListCancel";
    // The list's row that asks for the hosted page again, offered under a reason.
    static constexpr const char* SELECTOR_LIST_RETRY = "tutorialListRetry";

    // What the command asks of the device; tests set them.
    struct Environment {
        std::function<bool()> runningOnMobile;
        std::function<std::string()> networkState;
        std::function<std::string()> language;
        // Whether the hosted page is shown (in a web view); unset: when the runtime has one.
        std::function<bool()> hostedPageAnswers;
        // Opens a chosen tutorial; unset: the application's openTutorial.
        std::function<void(const std::shared_ptr<tutorial::QKTutorialInfo>&)> openTutorial;
    };
    static Environment& environment();

    static std::string getLocaleForLanguage(const std::string& language);
    static std::string getTutorialsURL(const std::string& language);

    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) override;
    void execute() override;
    void finished() override;
    void dispose() override;

    void tutorialsShow();
    // Whether the hosted page is shown rather than the list.
    static bool hostedPageAnswers();
    void tutorialsOrientationEnterFrame(const std::shared_ptr<aeris::Event>& event);
    std::shared_ptr<ui::QKBasePanelModule> get_websiteModule() const { return iWebsiteModule; }
    std::string className() const override { return "QKTutorialShowHostedCommand"; }

private:
    static bool runningOnMobile();
    void onTutorialsOrientation();
    void startProgress();
    void stopProgress();
    void showStatus(const std::string& text);
    void showNote(const std::string& text);
    bool onPageFailed(const std::string& error);
    bool onMoveFailed(const std::string& error);
    bool onPanelSetup(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool onHTMLView(const std::shared_ptr<neb::NEBStateMessage>& message);
    void stopListening();
    void showList();
    void fillList(const std::shared_ptr<neb::NEBObject>& module);
    void chooseTutorial(int index);

    std::shared_ptr<ui::QKBasePanelModule> iWebsiteModule;
    int iOrientationDelay = -1;  // frames before the page opens; -1 none
    std::uint64_t iLock = 0;
    // Why the shipped list stands in for the hosted page; empty when it was asked for.
    std::string iListReason;
    // The page has been shown: a later failure is of a move inside it.
    bool iPageShown = false;
    int iFirstTutorialRow = 0;
};

}  // namespace app
