/*
 * Runs a page load in a native web view from the request to the caller's state message, with a
 * timer bounding the load. loadURL arms the timer and starts the load; native events arrive in
 * doHTMLEvent, which settles the timer first and then has sendState turn the event into the
 * message. An expired timer takes the same path with an error event of its own. A nonzero
 * iAnswerTimer means that a load is being timed. The native view is placed in global coordinates,
 * so updateWebView has to follow changes of geometry.
 */
#include "ui/QKHTMLView.h"

#include <cmath>
#include <cstdlib>

#include "aeris/core/ErrorEvent.h"
#include "aeris/core/Event.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/Sprite.h"
#include "aeris/display/Stage.h"
#include "aeris/io/Warnings.h"
#include "aeris/window/LocationChangeEvent.h"
#include "aeris/window/StageWebView.h"
#include "neb/core/NEBConfiguration.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBStateMessage.h"
#include "ui/QKBaseContainerView.h"
#include "utils/QKRuntime.h"

namespace ui {

namespace {

// One list serves both loadURL, which adds the listeners, and deleteView, which removes them, so
// the two stay matched.
const char* const kWebViewEvents[] = {aeris::Event::COMPLETE,        aeris::Event::LOCATION_CHANGE,
                                      aeris::ErrorEvent::ERROR,      QKHTMLView::LOCATION_CHANGING,
                                      aeris::StageWebView::ANSWERED, aeris::StageWebView::STAYED,
                                      aeris::StageWebView::ASKED};

// Text that is no number reads as 0 and gives the default, as do negatives and a day or more: "45"
// gives 45, "abc" and "86400" give 20.
double answerSeconds() {
    const double seconds =
        std::strtod(neb::NEBConfiguration::valueOr(QKHTMLView::SETTING_ANSWER_SECONDS).c_str(), nullptr);
    return seconds > 0 && seconds < 24 * 3600 ? seconds : QKHTMLView::DEFAULT_ANSWER_SECONDS;
}

}  // namespace

// Covers a view destroyed without deleteView; after deleteView both steps find nothing left to do.
QKHTMLView::~QKHTMLView() {
    stopWaitingForAnswer();
    if (iStageWebView) iStageWebView->dispose();
}

// Zero stands for no timer, so repeated calls do nothing. Without a main loop only the id is
// dropped.
void QKHTMLView::stopWaitingForAnswer() {
    if (iAnswerTimer)
        if (auto loop = aeris::MainLoop::instance()) loop->cancel(iAnswerTimer);
    iAnswerTimer = 0;
}

void QKHTMLView::loadURL(const std::string& url, const std::shared_ptr<neb::NEBStateMessage>& message) {
    if (iIsCancelled) return;
    if (!iStageWebView) {
        iStageWebView = std::make_shared<aeris::StageWebView>();
        for (const char* type : kWebViewEvents)
            iStageWebView->addEventListener(type, sharedAs<QKHTMLView>(), &QKHTMLView::doHTMLEvent);
        iStageWebView->setViewPort(aeris::Rectangle(1, 1, 1, 1));
        iStageWebView->setStage(utils::QKRuntime::stage());
    }
    iStageMsg = message;
    if (iStageMsg) iStageMsg->set_sender(sharedAs<neb::NEBObject>());
    // waitForAnswer overwrites the id, so an earlier load's timer must go first, or it would stop
    // the new load at the old deadline.
    stopWaitingForAnswer();
    waitForAnswer();
    iStageWebView->loadURL(url);
}

// A host that takes the connection and never answers, or sends part of the page and then
// nothing, would keep the page blank for ever (nothing is shown before the load ends): past
// the time limit the load is stopped and reported as failed.
void QKHTMLView::waitForAnswer() {
    iHostAnswered = false;
    const double seconds = answerSeconds();
    // A shared pointer here would keep a discarded view alive until the time limit.
    std::weak_ptr<QKHTMLView> weak = sharedAs<QKHTMLView>();
    if (auto loop = aeris::MainLoop::instance())
        iAnswerTimer = loop->schedule(seconds * 1000, [weak, seconds] {
            auto self = weak.lock();
            if (!self) return;
            self->iAnswerTimer = 0;
            if (self->iIsCancelled || !self->iStageWebView) return;
            // The load is stopped before the report, because the requester may answer the error
            // with a new loadURL, which a later stop would end.
            self->iStageWebView->stop();
            // The fraction is cut off: a limit of 2.5 reads "in 2 s".
            const std::string text = std::string(self->iHostAnswered ? ERROR_STOPPED_ANSWERING : ERROR_NO_ANSWER) +
                                     " in " + std::to_string(int(seconds)) + " s";
            aeris::logDebug("web view: " + text);
            self->doHTMLEvent(std::make_shared<aeris::ErrorEvent>(aeris::ErrorEvent::ERROR, false, false, text));
        });
}

// The flag is set first, so that an event raised while stopping is not reported. The native view
// stays allocated until deleteView or the destructor.
void QKHTMLView::cancel() {
    iIsCancelled = true;
    stopWaitingForAnswer();
    if (!iStageWebView) return;
    iStageWebView->setStage(nullptr);
    iStageWebView->stop();
}

void QKHTMLView::deleteView() {
    stopWaitingForAnswer();
    if (iStageWebView) {
        iStageWebView->setStage(nullptr);
        for (const char* type : kWebViewEvents)
            iStageWebView->removeEventListener(type, sharedAs<QKHTMLView>(), &QKHTMLView::doHTMLEvent);
        iStageWebView->dispose();
        iStageWebView = nullptr;
    }
    iStageMsg = nullptr;  // its target may own this view
    NEBView::deleteView();
}

// Converting both corners takes in the scale of the parents as well as their position. Corners at
// (10.6, 20.2) and (330.9, 260.4) give x 10, y 20, width 320, height 240.
void QKHTMLView::updateWebView() {
    if (!iStageWebView) return;
    const aeris::Point g0 = iDisplayObject->localToGlobal(aeris::Point(0, 0));
    const aeris::Point g1 = iDisplayObject->localToGlobal(aeris::Point(iWidth, iHeight));
    iStageWebView->setViewPort(
        aeris::Rectangle(std::floor(g0.x), std::floor(g0.y), std::floor(g1.x - g0.x), std::floor(g1.y - g0.y)));
}

void QKHTMLView::set_visible(bool visible) {
    NEBView::set_visible(visible);
    if (!iStageWebView) return;
    if (visible) {
        iStageWebView->setStage(utils::QKRuntime::stage());
        updateWebView();
    } else {
        iStageWebView->setStage(nullptr);
    }
}

void QKHTMLView::resizeView(double width, double height) {
    NEBView::resizeView(width, height);
    updateWebView();
}

void QKHTMLView::moveTo(double x, double y) {
    NEBView::moveTo(x, y);
    updateWebView();
}

// A transition can move a parent without a moveTo on this view, so the global position is read
// again at its end.
bool QKHTMLView::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    if (message->get_selector() != QKBaseContainerView::SELECTOR_TRANSITION_ENDED)
        return NEBView::controlMessage(message);
    updateWebView();
    return true;
}

// Reports the native view port, in whole global units, rather than iWidth and iHeight; before the
// first loadURL it is 0 x 0.
void QKHTMLView::getContentSize(aeris::Value& size) {
    if (!iStageWebView) {
        size.set("width", 0);
        size.set("height", 0);
        return;
    }
    size.set("width", iStageWebView->viewPort().width);
    size.set("height", iStageWebView->viewPort().height);
}

void QKHTMLView::doHTMLEvent(const std::shared_ptr<aeris::Event>& event) {
    if (iIsCancelled) {
        cancel();
        return;
    }
    if (!event) return;
    const std::string& type = event->type();
    // The load has ended; a move the page makes is a load of its own, bounded the same.
    if (type == aeris::Event::COMPLETE || type == aeris::ErrorEvent::ERROR || type == aeris::StageWebView::STAYED)
        stopWaitingForAnswer();
    if (type == aeris::Event::LOCATION_CHANGE || type == aeris::StageWebView::ANSWERED) iHostAnswered = true;
    // The host's time runs from the engine's request: a first page waits for the engine's
    // processes to start, many seconds on a loaded device, and that host was not yet asked.
    if (type == aeris::StageWebView::ASKED && iAnswerTimer && !iHostAnswered) {
        // With a limit of 20, a request sent 9 s after loadURL moves the deadline from 20 s to 29
        // s.
        stopWaitingForAnswer();
        waitForAnswer();
    }
    auto self = sharedAs<QKHTMLView>();  // the requester may delete the view
    sendState(event);
    // Checked after sendState, since the requester may have refused the move, cancelled or deleted
    // the view while handling the message. A running timer already covers this load.
    if (type == LOCATION_CHANGING && !event->isDefaultPrevented() && !iIsCancelled && iStageWebView && !iAnswerTimer)
        waitForAnswer();
}

void QKHTMLView::sendState(const std::shared_ptr<aeris::Event>& event) {
    const std::string& type = event->type();
    if (!iStageMsg) return;
    auto data = iStageMsg->get_data();
    if (!data.isMap()) {
        data = aeris::Value::map();
        iStageMsg->set_data(data);
    }
    if (type == aeris::Event::COMPLETE) {
        // The native view may still have its initial 1 x 1 port, so it gets its real place before
        // the requester hears of the page.
        updateWebView();
        iStageMsg->set_state(STATE_COMPLETE);
        data.set("location", iStageWebView ? iStageWebView->location() : std::string());
    } else if (type == aeris::Event::LOCATION_CHANGE || type == LOCATION_CHANGING) {
        // A changing location is not the view's yet: the event's address is the one.
        auto change = std::dynamic_pointer_cast<aeris::LocationChangeEvent>(event);
        iStageMsg->set_state(type == LOCATION_CHANGING ? STATE_LOCATION_CHANGING : STATE_LOCATION_CHANGE);
        data.set("location", change ? change->location() : iStageWebView ? iStageWebView->location() : std::string());
    } else if (type == aeris::ErrorEvent::ERROR) {
        auto error = std::dynamic_pointer_cast<aeris::ErrorEvent>(event);
        const std::string text = error ? error->text() : std::string();
        // Code -999 in this domain is a cancelled request, for instance one replaced by a newer
        // load, and not a failure of the page.
        if (text.find("NSURLErrorDomain") != std::string::npos && text.find("-999") != std::string::npos) return;
        iStageMsg->set_state(STATE_ERROR);
        data.set("error", text);
    } else {
        // ASKED, ANSWERED and STAYED matter only to the timer in doHTMLEvent.
        return;
    }
    iStageMsg->send();
}

}  // namespace ui
