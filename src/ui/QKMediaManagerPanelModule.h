#pragma once

#include <memory>
#include <string>

#include "aeris/display/Rectangle.h"
#include "ui/QKPanelModule.h"

namespace neb {
class NEBModule;
class NEBStateMessage;
}  // namespace neb

namespace ui {

class QKMediaManagerInterface;

// The panel the media browser runs in (module id "mediaManagerPanelModule"). setup
// creates the browser from the module resource "mediaManager" (a NEBModule that is a
// QKMediaManagerInterface), hands it the start source and the mode of that moment and
// starts it in the dispatcher's "contentView" with its canvas not rendering; the panel
// stays open on taps outside (dontClose). The first end of an opening transition
// ("QKBaseContainerViewSelectorTransitionEnded", or the opener calling
// finishSetupForManager) hides the frame artwork, turns the canvas on, lets the browser
// load its first source and shows the coach marks of the mode; later ones do nothing.
//
// The browser's reports (state messages "mediaManager") close the panels above this one
// at once and go on to the target as control messages sent by the browser: a chosen
// image as "QKMediaManagerMediaSelected" with the report's data, a cancel as
// "QKMediaManagerCancled" (in new-document mode after the panel's picture has started to
// slide down on the gallery's GPU canvas). A close request the browser does not handle is
// reported as a cancel. close deletes the browser.
//
// Sound where a part is missing: without a browser (no resource, or one of another
// class) or without "contentView" the panel opens empty and logs it, and every later step
// that needs the browser does nothing; without a target nothing is sent (logged); without
// a gallery canvas or transition sprite a new-document cancel skips the slide.
class QKMediaManagerPanelModule : public QKBasePanelModule {
public:
    static constexpr const char* SELECTOR_DID_SHOW_UP = "QKMediaManagerPanelModuleDidShowUp";
    static constexpr const char* MEDIA_SELECTED = "QKMediaManagerMediaSelected";
    static constexpr const char* CANCELED = "QKMediaManagerCancled";
    static constexpr const char* MANAGER_SELECTOR = "mediaManager";
    static constexpr const char* TRANSITION_SELECTOR = "mediaManagerTransition";
    static constexpr const char* COACH_MARKS_NEW_DOCUMENT = "coachMarksAddImage";
    static constexpr const char* COACH_MARKS_EDITOR = "coachMarksAddImageFromEditor";

    QKMediaManagerPanelModule();
    ~QKMediaManagerPanelModule() override;

    virtual void set_mediaHandlerToStartWith(const std::string& type) { iStartMediaHandler = type; }
    virtual void enableDocumentMode(bool newDocumentMode) { iNewDocumentMode = newDocumentMode; }
    virtual bool get_newDocumentMode() const { return iNewDocumentMode; }
    // Accepted and ignored.
    virtual void curtainEnabled(bool) {}
    virtual std::shared_ptr<neb::NEBModule> get_mediaManager() const { return iMediaManager; }
    virtual void finishSetupForManager();
    // Kept inside `area` (container coordinates), centred there: drawn smaller where its own
    // size does not fit, at that size where it does (a window turned back).
    void fitInto(const aeris::Rectangle& area);

    // The base's, then the dispatcher named by "refDispatcher" (the base's "refdispatcher"
    // one stays when that attribute is absent).
    void postCreate() override;
    void setup() override;
    void didSetup() override;
    void close() override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) override;
    std::string className() const override { return "QKMediaManagerPanelModule"; }

private:
    std::shared_ptr<QKMediaManagerInterface> manager() const;
    void showFrameArtwork(bool visible);
    void slideDown();
    bool reportToTarget(const char* selector, const aeris::Value& data);

    std::shared_ptr<neb::NEBModule> iMediaManager;
    bool iManagerDoesSetup = false;
    bool iNewDocumentMode = false;
    std::string iStartMediaHandler;
};

// A panel bound to the document model that hosts a publish run: when the publish manager
// reports "QKMediaPublishingManagerPublishingComplete" (selector "mediaPublishManager")
// every panel of the model's container view closes. close deletes an attached publish
// manager once; without one it does nothing.
class QKMediaPublishManagerPanelModule : public QKPanelModule {
public:
    static constexpr const char* MANAGER_SELECTOR = "mediaPublishManager";
    static constexpr const char* PUBLISHING_COMPLETE = "QKMediaPublishingManagerPublishingComplete";

    virtual std::shared_ptr<neb::NEBModule> get_mediaPublishManager() const { return iMediaPublishManager; }
    virtual void set_mediaPublishManager(const std::shared_ptr<neb::NEBModule>& manager) {
        iMediaPublishManager = manager;
    }

    void setup() override {}
    void close() override;
    // True for every state of "mediaPublishManager", false for any other selector.
    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) override;
    std::string className() const override { return "QKMediaPublishManagerPanelModule"; }

private:
    std::shared_ptr<neb::NEBModule> iMediaPublishManager;
};

}  // namespace ui
