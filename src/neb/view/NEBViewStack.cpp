/*
 * Keeps one chapter of a set of subviews on show and passes the focus along when it changes. The
 * current chapter is not stored but found by looking for the first visible subview, so visibility
 * is the state that counts. Requests arrive through controlMessage, which turns them into an index
 * for switchToView; that method hides the old chapter, sizes and shows the new one, restores its
 * focus and then informs the target.
 */
#include "neb/view/NEBViewStack.h"

#include <algorithm>

#include "aeris/core/Conversions.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/transition/NEBAnimationManager.h"
#include "neb/transition/NEBTransition.h"
#include "neb/view/NEBWindow.h"

namespace neb {

NEBViewStack::NEBViewStack() = default;
NEBViewStack::~NEBViewStack() = default;

void NEBViewStack::readXML() {
    NEBView::readXML();
    // Without the attribute iEnabled keeps its value; with it, any text other than exactly "true"
    // gives false.
    if (iXML.hasAttribute("enabled")) iEnabled = iXML.attribute("enabled") == "true";
}

void NEBViewStack::postCreate() {
    NEBView::postCreate();
    iTarget = NEBCoreUtils::getObjectForID(iXML.attribute("target"));
    // When the subviews so far are all hidden the first one is shown, and the flag makes
    // addSubview hide those added later.
    if (get_currentChapterIndex() < 0 && !iSubviews.empty()) {
        iSubviews.front()->set_visible(true);
        iHasOneVisibleChapter = true;
    }
}

void NEBViewStack::addSubview(const ViewPtr& view) {
    // Runs before the base class adds the view, so a surplus chapter is already hidden when it
    // joins. The first visible view added sets the flag; hidden ones before it leave it false.
    if (iHasOneVisibleChapter) {
        view->set_visible(false);
    } else {
        iHasOneVisibleChapter = view->get_visible();
    }
    NEBView::addSubview(view);
}

void NEBViewStack::resizeView(double width, double height) { NEBView::resizeView(width, height); }

std::int32_t NEBViewStack::get_chapterCount() const { return static_cast<std::int32_t>(iSubviews.size()); }

std::int32_t NEBViewStack::indexOf(const NEBViewPtr& view) const {
    auto it = std::find(iSubviews.begin(), iSubviews.end(), view);
    return it == iSubviews.end() ? -1 : static_cast<std::int32_t>(it - iSubviews.begin());
}

std::int32_t NEBViewStack::get_currentChapterIndex() const {
    for (std::size_t i = 0; i < iSubviews.size(); ++i) {
        if (iSubviews[i]->get_visible()) return static_cast<std::int32_t>(i);
    }
    return -1;
}

NEBViewPtr NEBViewStack::get_currentChapterView() const {
    const std::int32_t index = get_currentChapterIndex();
    return index < 0 ? nullptr : iSubviews[static_cast<std::size_t>(index)];
}

// With 3 chapters the numbers 0 to 2 are valid, while -1, 3 and 1.5 give null. A view reference
// counts only if it is a direct subview.
NEBViewPtr NEBViewStack::getChapter(const Value& chapter) {
    if (chapter.isString()) return std::dynamic_pointer_cast<NEBView>(findViewByID(chapter.asString()));
    if (chapter.isNumber()) {
        if (!chapter.isInt()) return nullptr;
        const std::int32_t index = chapter.asInt();
        if (index < 0 || index >= get_chapterCount()) return nullptr;
        return iSubviews[static_cast<std::size_t>(index)];
    }
    if (auto view = chapter.asObject<NEBView>()) return indexOf(view) >= 0 ? view : nullptr;
    return nullptr;
}

void NEBViewStack::switchToView(const Value& chapter, bool notifyTarget) {
    const NEBViewPtr current = get_currentChapterView();
    const NEBViewPtr next = getChapter(chapter);
    // An unknown chapter or the one already shown ends here, with no focus change and no message
    // to the target.
    if (!next || next == current) return;
    const auto window = getWindow();
    // The focus is read before the old chapter is hidden, so that hiding it cannot affect what is
    // remembered.
    const NEBViewPtr former = window ? window->get_focusView() : nullptr;
    const std::int32_t fromIndex = indexOf(current);
    const std::int32_t toIndex = indexOf(next);
    if (current) {
        if (former && current->contains(former)) current->get_data().set(FORMER_FOCUS_KEY, Value(former));
        switchViewOff(current, fromIndex, toIndex);
    }
    // A chapter can have missed size changes of the stack while hidden, so it is brought to the
    // stack's size before it appears.
    if (next->get_width() != iWidth || next->get_height() != iHeight) next->sizeTo(iWidth, iHeight);
    switchViewOn(next, fromIndex, toIndex);
    Value data = next->get_data();
    const Value remembered = data.get(FORMER_FOCUS_KEY);
    if (!remembered.isNullOrUndefined()) {
        auto view = remembered.asObject<NEBView>();
        // The remembered view gets the focus only if it still lies within the chapter. The entry
        // is cleared either way, so it serves one return.
        if (window && view && next->contains(view)) window->setFocusView(view);
        data.set(FORMER_FOCUS_KEY, Value(nullptr));
    }
    if (notifyTarget) sendMessage(VIEWSTACK_VIEWSWITCHED, false);
}

void NEBViewStack::switchViewOff(const NEBViewPtr& view, std::int32_t, std::int32_t) {
    // Transitions are stopped by the view's id, the same value switchViewOn sets as the group, so
    // a fade-in still running for this chapter does not go on after it is hidden.
    NEBAnimationManager::get_instance()->stopTransitions(view->get_id());
    view->set_visible(false);
}

void NEBViewStack::switchViewOn(const NEBViewPtr& view, std::int32_t, std::int32_t) {
    auto manager = NEBAnimationManager::get_instance();
    if (auto registered = manager->getTransitionObject(TRANSITION_NAME)) {
        // A copy is configured, so the registered transition stays free of this view's id and
        // trigger and can serve the next switch.
        auto transition = registered->copyTransition();
        transition->set_mode(NEBTransition::MODE_FADEIN);
        transition->set_group(view->get_id());
        transition->set_trigger(view);
        manager->addTransition(transition);
    }
    view->set_visible(true);
}

bool NEBViewStack::controlMessage(const std::shared_ptr<NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    const bool isSwitch = selector == VIEWSTACK_SWITCHTOVIEW;
    if (!isSwitch && selector != VIEWSTACK_NEXTCHAPTER) return NEBView::controlMessage(message);
    // Besides refusing the request, this keeps the modulo below from dividing by zero.
    if (iSubviews.empty()) return false;
    // A test message only asks whether the stack would handle the selector, so it is answered
    // without switching.
    if (message->get_isTestMessage()) return true;
    std::int32_t index;
    if (isSwitch) {
        index = aeris::toInt32(message->get_data().get("value").asNumber());
    } else {
        // The chapter after the current one, round to the first after the last.
        index = (get_currentChapterIndex() + 1) % get_chapterCount();
    }
    const auto target = iTarget.lock();
    // A target that sent the request itself is not told about the switch, which avoids sending its
    // own change back to it.
    switchToView(Value(index), !target || message->get_sender() != target);
    return true;
}

// The value is always 0 and not the chapter index; the receiver has to ask the sender for that.
void NEBViewStack::setupMessage(const std::shared_ptr<NEBControlMessage>& message) {
    message->get_data().set("value", 0);
}

bool NEBViewStack::sendMessage(const std::string& selector, bool isTest) {
    const auto target = iTarget.lock();
    if (!target) return false;
    auto message =
        std::make_shared<NEBControlMessage>(selector, sharedAs<NEBObject>(), isTest, NEBControlMessage::STATE_NONE);
    setupMessage(message);
    return target->takeMessage(message);
}

}  // namespace neb
