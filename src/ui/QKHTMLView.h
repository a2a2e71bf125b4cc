#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "neb/view/NEBView.h"

namespace aeris {
class Event;
class StageWebView;
}  // namespace aeris

namespace neb {
class NEBStateMessage;
}

namespace ui {

// A web page over the view's rectangle, shown by the runtime's StageWebView (where it has
// no web engine it hands pages to the desktop browser and reports complete or error,
// never a location change). The first loadURL makes the native view at a 1 x 1 view port on the stage;
// it then follows the view's moves, resizes, visibility and the end of container
// transitions. Each native event sets the caller's state message (sender: this view)
// and sends it: STATE_COMPLETE and the location changes with "location" in its data,
// STATE_ERROR with "error" (a cancelled request's error is dropped). A cancelled view
// loads nothing more and stops the native view again on any late event. A load (the first,
// or a later move of the page's) that has not ended within the framework's
// "htmlViewAnswerSeconds" (20 by default; counted again from the engine's request for it, once
// the engine says it sent one) is stopped and reported as STATE_ERROR whose
// "error" begins with ERROR_NO_ANSWER when its host gave no answer, ERROR_STOPPED_ANSWERING
// when it began to answer (the page committed, or part of it came) and then went silent.
class QKHTMLView : public neb::NEBView {
public:
    static constexpr const char* SETTING_ANSWER_SECONDS = "htmlViewAnswerSeconds";
    static constexpr double DEFAULT_ANSWER_SECONDS = 20;
    static constexpr const char* ERROR_NO_ANSWER = "the page's host gave no answer";
    static constexpr const char* ERROR_STOPPED_ANSWERING = "the page's host stopped answering";

    static constexpr const char* STATE_COMPLETE = "QKHTMLViewStateComplete";
    static constexpr const char* STATE_LOCATION_CHANGE = "QKHTMLViewStateLocationChange";
    static constexpr const char* STATE_LOCATION_CHANGING = "QKHTMLViewStateLocationChanging";
    static constexpr const char* STATE_ERROR = "QKHTMLViewStateError";
    static constexpr const char* LOCATION_CHANGING = "locationChanging";  // LocationChangeEvent's

    ~QKHTMLView() override;

    void set_visible(bool visible) override;
    virtual void loadURL(const std::string& url, const std::shared_ptr<neb::NEBStateMessage>& message);
    virtual void cancel();
    virtual void updateWebView();
    virtual void doHTMLEvent(const std::shared_ptr<aeris::Event>& event);
    const std::shared_ptr<aeris::StageWebView>& stageWebView() const { return iStageWebView; }

    void deleteView() override;
    void getContentSize(aeris::Value& size) override;
    void resizeView(double width, double height) override;
    void moveTo(double x, double y) override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    void startMouseTracking(const aeris::Point&, const std::shared_ptr<neb::NEBEventMessage>&) override {}
    void currentMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&, bool,
                              const std::shared_ptr<neb::NEBEventMessage>&) override {}
    void endMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&,
                          const std::shared_ptr<neb::NEBEventMessage>&) override {}
    void mouseEnter() override {}
    void mouseMove(const aeris::Point&) override {}
    void mouseExit() override {}
    void initGraphics() override {}
    void deleteGraphics() override {}
    std::string className() const override { return "QKHTMLView"; }

protected:
    void detachWebView();
    void stopWaitingForAnswer();
    void waitForAnswer();
    void sendState(const std::shared_ptr<aeris::Event>& event);

    std::shared_ptr<aeris::StageWebView> iStageWebView;
    std::shared_ptr<neb::NEBStateMessage> iStageMsg;
    bool iIsCancelled = false;
    std::uint64_t iAnswerTimer = 0;
    bool iHostAnswered = false;
};

}  // namespace ui
