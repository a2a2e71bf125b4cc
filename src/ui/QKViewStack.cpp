/*
 * Switches between subviews, at once or by slides. switchToView resolves the chapter, stores the
 * old one's focus view in that chapter's own data, moves both views and then tells the target. A
 * slide ends later, through messages that come back to controlMessage, where iSlides decides
 * whether they still count. No field holds the current chapter: it is read from the subviews'
 * visibility.
 */
#include "ui/QKViewStack.h"

#include <algorithm>
#include <cmath>

#include "aeris/core/XML.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/view/NEBWindow.h"
#include "ui/QKBaseContainerView.h"

namespace ui {

void QKViewStack::readXML() {
    QKAView::readXML();
    // Just the exact text "true" enables the view; without the attribute the present value stays.
    if (iXML.hasAttribute("enabled")) iEnabled = iXML.attribute("enabled") == "true";
}

void QKViewStack::postCreate() {
    NEBView::postCreate();
    iTarget = neb::NEBCoreUtils::getObjectForID(iXML.attribute("target"));
    // The first chapter is shown only when the XML left none visible, so a chapter marked visible
    // there wins.
    if (!iSubviews.empty() && get_currentChapterIndex() == -1) iSubviews.front()->set_visible(true);
}

// While a slide runs both chapters are visible, and the lower index is the one reported. With no
// visible subview, or none at all, the result is -1.
int QKViewStack::get_currentChapterIndex() const {
    for (std::size_t i = 0; i < iSubviews.size(); ++i)
        if (iSubviews[i]->get_visible()) return int(i);
    return -1;
}

neb::NEBViewPtr QKViewStack::get_currentChapterView() const {
    const int i = get_currentChapterIndex();
    return i < 0 ? nullptr : iSubviews[std::size_t(i)];
}

neb::NEBViewPtr QKViewStack::getChapter(const aeris::Value& chapter) const {
    if (chapter.isString())
        return std::dynamic_pointer_cast<neb::NEBView>(
            const_cast<QKViewStack*>(this)->findViewByID(chapter.asString()));
    if (chapter.isNumber()) {
        const double n = chapter.asNumber();
        // With three chapters, 2 is accepted, while 3, -1 and 1.5 give null. NaN also gives null,
        // as it never equals its own floor.
        if (n < 0 || n != std::floor(n) || n >= double(iSubviews.size())) return nullptr;
        return iSubviews[std::size_t(n)];
    }
    auto view = chapter.asObject<neb::NEBView>();
    return view && std::find(iSubviews.begin(), iSubviews.end(), view) != iSubviews.end() ? view : nullptr;
}

void QKViewStack::switchToView(const aeris::Value& chapter, bool notify) {
    auto old = get_currentChapterView();
    auto next = getChapter(chapter);
    // An unknown chapter or the one already current ends here, with no message to the target.
    if (!next || next == old) return;
    auto window = getWindow();
    auto focus = window ? window->get_focusView() : nullptr;
    if (old) {
        // The focus is noted before the old chapter is switched off, and only if it lies inside
        // that chapter. Data that is not a map is replaced by a fresh one to hold the key.
        if (focus && old->contains(focus)) {
            neb::Value data = old->get_data();
            if (!data.isMap()) data = neb::Value::map();
            data.set(FORMER_FOCUS, neb::Value(focus));
            old->set_data(data);
        }
        switchViewOff(old);
    }
    if (next->get_width() != iWidth || next->get_height() != iHeight) next->sizeTo(iWidth, iHeight);
    switchViewOn(next);
    neb::Value data = next->get_data();
    if (data.isMap()) {
        if (auto former = data.get(FORMER_FOCUS).asObject<neb::NEBView>()) {
            // The former focus view may have been moved elsewhere since, so it must still lie
            // inside the chapter to get the focus back.
            if (window && next->contains(former)) window->setFocusView(former);
            data.set(FORMER_FOCUS, neb::Value::null());
        }
    }
    // Sent as soon as the switch has begun; with a direction set, the slides are still running
    // then.
    if (notify) sendMessage(VIEWSTACK_VIEWSWITCHED, false);
}

void QKViewStack::switchViewOff(const neb::NEBViewPtr& view) {
    view->set_x(0);
    view->set_y(0);
    if (iDirection == DIRECTION_NONE) {
        view->set_visible(false);
    } else if (iDirection == DIRECTION_LEFT || iDirection == DIRECTION_RIGHT) {
        view->set_visible(true);
        // The view stays visible while it moves and is hidden when its SLIDE_OFF message arrives.
        // At width 300 and "left" it goes from x 0 to -300.
        iSlides.start(SLIDE_OFF, view, sharedAs<neb::NEBObject>(),
                      aeris::Point(iDirection == DIRECTION_LEFT ? -iWidth : iWidth, 0), neb::Value(view),
                      SLIDE_DURATION, false, false);
    }
}

void QKViewStack::switchViewOn(const neb::NEBViewPtr& view) {
    if (iDirection == DIRECTION_NONE) {
        view->set_x(0);
        view->set_y(0);
        view->set_visible(true);
    } else if (iDirection == DIRECTION_LEFT || iDirection == DIRECTION_RIGHT) {
        // Placed just outside the edge before it is shown: at width 300 and "left" it starts at
        // 300 and slides to 0, keeping pace with the old chapter.
        view->set_x(iDirection == DIRECTION_LEFT ? iWidth : -iWidth);
        view->set_y(0);
        view->set_visible(true);
        iSlides.start(SLIDE_ON, view, sharedAs<neb::NEBObject>(), aeris::Point(0, 0), neb::Value(view),
                      SLIDE_DURATION, true, false);
    }
}

// Returns false without a target, which is held weakly and may be gone; otherwise returns the
// target's own answer.
bool QKViewStack::sendMessage(const std::string& selector, bool isTest) {
    auto target = get_target();
    if (!target) return false;
    auto message = std::make_shared<neb::NEBControlMessage>(selector, sharedAs<neb::NEBObject>(), isTest);
    neb::Value data = neb::Value::map();
    data.set("value", 0);
    message->set_data(data);
    return target->takeMessage(message);
}

bool QKViewStack::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    const bool fromTarget = message->get_sender() && message->get_sender() == get_target();
    if (selector == SELECTOR_NEXT_CHAPTER || selector == VIEWSTACK_SWITCHTOVIEW) {
        if (iSubviews.empty()) return false;
        // A test message learns that the request can be taken, and nothing is switched.
        if (message->get_isTestMessage()) return true;
        if (selector == SELECTOR_NEXT_CHAPTER) {
            switchToView(neb::Value(0), !fromTarget);
        } else {
            const neb::Value value = message->get_data().isMap() ? message->get_data().get("value") : neb::Value();
            // getChapter refuses fractions, so a value such as 2.7 is cut to chapter 2 first.
            switchToView(neb::Value(std::trunc(value.asNumber())), !fromTarget);
        }
        return true;
    }
    if (selector == SLIDE_OFF || selector == SLIDE_ON) {
        auto record = message->get_data().get("info").asObject<QKTransitionRecord>();
        auto view = record ? record->view : nullptr;
        // A slide given back already (replaced, the stack deleted) changes nothing more.
        if (!view || !iSlides.end(selector, view)) return true;
        if (selector == SLIDE_OFF) {
            if (!message->get_isTestMessage()) view->set_visible(false);
        } else {
            sendMessage(VIEWSTACK_VIEWSWITCHED_ANIMATED, false);
        }
        return true;
    }
    return QKAView::controlMessage(message);
}

void QKViewStack::deleteView() {
    // Slides are given back before the base deletes the view; an end message arriving later then
    // finds nothing held and is ignored.
    iSlides.releaseAll();
    QKAView::deleteView();
}

}  // namespace ui
