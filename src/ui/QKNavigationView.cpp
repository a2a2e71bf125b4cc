/*
 * Shows a stack of views, one covering the next, and a title bar with a back button that follows
 * it. A pushed controller is stored in its view's data, so the stack holds plain views and looks
 * the controller up when there is something to tell it. Pushes and pops start slides in iSlides;
 * their ends come back through controlMessage to slideEnded, which makes the closing controller
 * calls and informs the target. A popped view waits in iClosing until its slide ends. The bar
 * keeps no copy of the stack: updateNavigationBar makes it read the current controller and the
 * number of views.
 */
#include "ui/QKNavigationView.h"

#include <algorithm>

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/core/Conversions.h"
#include "aeris/core/XML.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Sprite.h"
#include "aeris/text/TextField.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NEBTextFieldInterface.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/resource/NEBLocale.h"
#include "ui/QKFieldText.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKNavigationController.h"
#include "ui/theme/QKTheme.h"

namespace ui {

// navigationItemText looks up the same child name, so a rename has to be made in both places.
AERIS_ARTWORK_USES("galleryPathControlItemClip", "itemText");

namespace {

// Null for a missing clip, a missing child or a child that is no text field; callers treat all
// three as having no title to show.
std::shared_ptr<aeris::TextField> navigationItemText(const std::shared_ptr<aeris::MovieClip>& clip) {
    return clip ? std::dynamic_pointer_cast<aeris::TextField>(clip->getChildByName("itemText")) : nullptr;
}

}  // namespace

// ---- QKNavigationView ----

void QKNavigationView::readXML() {
    QKAView::readXML();
    // Length of every slide this view starts. Without the attribute the member keeps its value; a
    // fraction is cut off, so 250.7 becomes 250.
    if (iXML.hasAttribute("duration")) iDuration = int(aeris::toNumber(iXML.attribute("duration")));
}

void QKNavigationView::postCreate() {
    NEBView::postCreate();
    iTarget = neb::NEBCoreUtils::getObjectForID(iXML.attribute("target"));
    iNavigationBar =
        std::dynamic_pointer_cast<QKANavigationBar>(neb::NEBCoreUtils::getObjectForID(iXML.attribute("navigationBar")));
}

// Null for views pushed without a controller, so callers have to check the result.
std::shared_ptr<QKViewController> QKNavigationView::getViewControllerForView(const neb::NEBViewPtr& view) {
    if (!view) return nullptr;
    const neb::Value data = view->get_data();
    return data.isMap() ? data.get("viewController").asObject<QKViewController>() : nullptr;
}

std::shared_ptr<QKViewController> QKNavigationView::getCurrentViewController() const {
    return iViewStack.empty() ? nullptr : getViewControllerForView(iViewStack.back());
}

void QKNavigationView::updateNavigationBar() {
    if (auto bar = get_navigationBar()) bar->refreshGraphics(REFRESH_ALL);
}

// The view concerned travels in the data under "view". The message is released after the target
// has answered, and without a target the answer is false.
bool QKNavigationView::sendSelector(const std::string& selector, const neb::NEBViewPtr& view) {
    auto target = get_target();
    if (!target) return false;
    auto message = neb::NEBControlMessage::createMessage(selector, sharedAs<neb::NEBObject>(), false);
    neb::Value data = neb::Value::map();
    data.set("view", neb::Value(view));
    message->set_data(data);
    const bool answer = target->takeMessage(message);
    neb::NEBControlMessage::releaseMessage(message);
    return answer;
}

// Adding a subview the ordinary way is a push without animation, so such views join the stack too.
void QKNavigationView::addSubview(const neb::NEBViewPtr& view) { pushView(view, false); }

// Reaches the base's addSubview past the override above; calling addSubview from pushView would
// recurse without end.
void QKNavigationView::addSubviewInternal(const neb::NEBViewPtr& view) { QKAView::addSubview(view); }

// The first view is placed at once even when animated is set. The controller calls are shared with
// pushViewController: here both controllers are told only when a view is covered without
// animation, while slideEnded finishes the animated case.
void QKNavigationView::pushView(const neb::NEBViewPtr& view, bool animated) {
    auto self = sharedAs<neb::NEBObject>();
    const bool covering = !iViewStack.empty();
    if (covering) {
        auto top = iViewStack.back();
        if (animated) {
            // The covered view stays visible while it moves; slideEnded hides it.
            iSlides.start(SLIDE_OUT, top, self, aeris::Point(-iWidth, 0), nullptr, iDuration, false, false);
        } else {
            if (auto c = getViewControllerForView(top)) {
                c->viewWillDisappear();
                c->viewDidDisappear();
            }
            // Leaves the covered view where a finished slide would, at -iWidth and hidden, so
            // popView can slide it back in from there whichever way it was covered.
            top->set_x(-iWidth);
            top->set_y(0);
            top->set_visible(false);
        }
        if (animated) {
            view->moveTo(iWidth, 0);
        } else {
            if (auto c = getViewControllerForView(view)) c->viewWillAppear();
            view->moveTo(0, 0);
        }
    } else {
        view->moveTo(0, 0);
    }
    view->sizeTo(iWidth, iHeight);
    // Pushed again while it slid out: its slide in replaces the closing one.
    std::erase(iClosing, view);
    iViewStack.push_back(view);
    addSubviewInternal(view);
    // Started after the view has been added, from its position at iWidth.
    if (covering && animated)
        iSlides.start(SLIDE_IN, view, self, aeris::Point(0, 0), nullptr, iDuration, false, true);
    if (covering && !animated) {
        if (auto c = getViewControllerForView(view)) c->viewDidAppear();
    }
}

// Each case gets its appear calls once: an animated push from here and slideEnded, a covering push
// without animation from pushView, and the first view wholly from here.
void QKNavigationView::pushViewController(const std::shared_ptr<QKViewController>& controller, bool animated) {
    const bool first = iViewStack.empty();
    // Without animation pushView tells both controllers itself.
    if (animated) {
        if (auto current = getCurrentViewController()) current->viewWillDisappear();
    }
    controller->load();
    if (animated || first) controller->viewWillAppear();
    auto view = controller->get_view();
    if (!view) return;
    neb::Value data = view->get_data();
    // Existing entries of a map are kept; data of any other kind gives way to a new map.
    if (!data.isMap()) data = neb::Value::map();
    data.set("viewController", neb::Value(controller));
    // Must precede pushView, which finds the controller through this data.
    view->set_data(data);
    pushView(view, animated);
    // The first view has no slide whose end could report that it appeared.
    if (iViewStack.size() == 1) controller->viewDidAppear();
    updateNavigationBar();
}

// Slides whatever the argument says. An empty stack is left alone, and popping the last view
// leaves the stack empty.
void QKNavigationView::popView(bool) {
    if (iViewStack.empty()) return;
    auto popped = iViewStack.back();
    iViewStack.pop_back();
    // Off the stack but still a subview: kept here so that deleteView can reach it if the slide
    // does not finish.
    iClosing.push_back(popped);
    if (auto c = getViewControllerForView(popped)) c->viewWillDisappear();
    auto self = sharedAs<neb::NEBObject>();
    iSlides.start(SLIDE_CLOSE, popped, self, aeris::Point(iWidth, 0), nullptr, iDuration, false, true);
    if (!iViewStack.empty()) {
        auto revealed = iViewStack.back();
        if (auto c = getViewControllerForView(revealed)) c->viewWillAppear();
        // It was hidden when it was covered, so it must be visible again before sliding from
        // -iWidth back to 0.
        revealed->set_visible(true);
        iSlides.start(SLIDE_BACK_IN, revealed, self, aeris::Point(0, 0), nullptr, iDuration, false, false);
    }
    // The bar changes as the slides begin, since the stack already has its new top.
    updateNavigationBar();
}

bool QKNavigationView::slideEnded(const std::string& selector, const neb::NEBViewPtr& v) {
    // A slide given back already (replaced, or the view deleted) changes nothing more.
    if (!v || !iSlides.end(selector, v)) return true;
    auto controller = getViewControllerForView(v);
    if (selector == SLIDE_OUT) {
        if (controller) controller->viewDidDisappear();
        // Hidden but still on the stack and still a subview, ready for popView.
        v->set_visible(false);
        sendSelector(SELECTOR_VIEW_DISAPPEARED, v);
    } else if (selector == SLIDE_CLOSE) {
        std::erase(iClosing, v);
        if (controller) {
            controller->viewDidDisappear();
            // Unloaded after the controller has been told. The view pointer stays valid for the
            // calls below because the slide's record holds it.
            controller->unload();
        }
        v->removeFromSuperview();
        sendSelector(SELECTOR_VIEW_DISAPPEARED, v);
        sendSelector(NAVIGATION_BACK, v);
        // Each animated push or pop that runs to its end sends this once, from the view that
        // slides in or closes; the covered or revealed view sends its own selector instead.
        sendSelector(SELECTOR_NAVIGATION_ENDED, v);
    } else if (selector == SLIDE_IN) {
        if (controller) controller->viewDidAppear();
        sendSelector(SELECTOR_NAVIGATION_ENDED, v);
    } else {
        // What remains is SLIDE_BACK_IN, as controlMessage passes on four selectors and three are
        // handled above.
        if (controller) controller->viewDidAppear();
        sendSelector(SELECTOR_VIEW_DIDAPPEAR, v);
    }
    return true;
}

bool QKNavigationView::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    if (selector == SLIDE_OUT || selector == SLIDE_IN || selector == SLIDE_CLOSE || selector == SLIDE_BACK_IN) {
        auto record = message->get_data().get("info").asObject<QKTransitionRecord>();
        return slideEnded(selector, record ? record->view : nullptr);
    }
    if (QKAView::controlMessage(message)) return true;
    // Iterates over a copy, because a controller may push or pop while handling the message. The
    // bottom controller is asked first, and the first to accept ends the search.
    const auto stack = iViewStack;
    for (const auto& view : stack) {
        if (auto c = getViewControllerForView(view); c && c->takeMessage(message)) return true;
    }
    return false;
}

bool QKNavigationView::onContextLost(const std::shared_ptr<neb::NEBControlMessage>& message) {
    QKAView::onContextLost(message);
    // Stacked views are subviews and heard it already; only one outside them would not.
    for (const auto& view : iViewStack)
        if (view->get_superview().get() != this) view->takeMessage(message);
    return true;
}

void QKNavigationView::deleteView() {
    // Given back first, so a slide end arriving during or after the deletion is ignored by
    // slideEnded.
    iSlides.releaseAll();
    auto stack = std::move(iViewStack);
    iViewStack.clear();
    // Views still sliding out are no longer on the stack, but their controllers need unloading as
    // well. Views without a controller are left to the base.
    stack.insert(stack.end(), iClosing.begin(), iClosing.end());
    iClosing.clear();
    for (const auto& view : stack) {
        if (auto c = getViewControllerForView(view)) {
            c->unload();
            // Deleted by its controller: not again with the subviews.
            if (view->get_superview().get() == this) view->removeFromSuperview();
        }
    }
    iTarget.reset();
    iNavigationBar.reset();
    QKAView::deleteView();
}

// ---- QKANavigationBar ----

QKANavigationBar::QKANavigationBar() : iContainerSprite(std::make_shared<aeris::Sprite>()) {
    auto& g = iContainerSprite->graphics();
    // Alpha 0 makes the fill invisible while still giving the sprite an area of 32 by 32.
    g.beginFill(0x000000, 0);
    g.drawRect(0, 0, 32, 32);
    g.endFill();
}

void QKANavigationBar::readXML() {
    QKAControl::readXML();
    // The attribute is a locale key, not the text itself. The result is shown when the top view
    // has no controller or the stack is empty.
    if (iXML.hasAttribute("title")) iTitle = neb::NEBLocale::getStringForKey(iXML.attribute("title"));
}

void QKANavigationBar::postCreate() {
    QKAControl::postCreate();
    iNavigationView =
        std::dynamic_pointer_cast<QKNavigationView>(neb::NEBCoreUtils::getObjectForID(iXML.attribute("navigationView")));
}

// Only the title field follows the new width; positions are worked out again in setNavigationItem.
void QKANavigationBar::sizeViewTo(double width, double) {
    if (auto field = navigationItemText(iClip)) field->setWidth(width);
}

void QKANavigationBar::initGraphics() { createClips(); }

void QKANavigationBar::createClips() {
    iClip = neb::NEBImageResource::loadClip("galleryPathControlItemClip");
    iBackButtonClip = neb::NEBImageResource::loadClip("backButton");
    // Both clips are needed: if either is missing neither is added, and setNavigationItem does
    // nothing.
    if (!iClip || !iBackButtonClip) return;
    if (auto field = navigationItemText(iClip)) {
        auto theme = QKTheme::instance();
        if (theme) theme->setStandardBoldFont(*field, TITLE_SIZE, theme->get_hiliteFontAlpha());
        field->setWidth(iWidth);
        field->setMultiline(false);
    }
    // Both stay hidden until setNavigationItem has a title to show.
    iClip->setVisible(false);
    iBackButtonClip->setVisible(false);
    iBackButtonClip->setX(18);
    iBackButtonClip->setY((iHeight - iBackButtonClip->height()) / 2 + 3);
    iContainerSprite->addChild(iClip);
    iContainerSprite->addChild(iBackButtonClip);
}

void QKANavigationBar::deleteGraphics() {
    if (iClip) iContainerSprite->removeChild(iClip);
    if (iBackButtonClip) iContainerSprite->removeChild(iBackButtonClip);
    iClip = nullptr;
    iBackButtonClip = nullptr;
    iNavigationView.reset();
    QKAControl::deleteGraphics();
}

// Returns the text as displayed, so a long title comes back truncated; empty when there is no
// field.
std::string QKANavigationBar::shownTitle() const {
    auto field = navigationItemText(iClip);
    return field ? field->text() : std::string();
}

void QKANavigationBar::setNavigationItem(const std::string& title, bool isRoot) {
    auto field = navigationItemText(iClip);
    if (!iBackButtonClip || !field) return;
    iBackButtonClip->setY((iHeight - iBackButtonClip->height()) / 2);
    iClip->setVisible(true);
    // Wraps the title field for truncateText, so the shortening works on the text just set.
    QKFieldText text(*field);
    if (isRoot) {
        iBackButtonClip->setVisible(false);
        field->setText(title);
        // At the root the title is cut to the width the field has at this moment.
        neb::NEBCoreUtils::truncateText(text, field->width());
        iClip->setX(ROOT_TITLE_X);
    } else {
        iBackButtonClip->setVisible(true);
        // Made very wide first, so the whole title fits while it is measured; it is then cut to
        // the bar's width and the field is set back to that width.
        field->setWidth(5000);
        field->setText(title);
        neb::NEBCoreUtils::truncateText(text, iWidth);
        field->setWidth(iWidth);
        iClip->setX(iBackButtonClip->width() + TITLE_AFTER_BACK);
    }
    // Centres the title vertically: a bar 44 high with a clip of 20 gives y = 12.
    iClip->setY((iHeight - iClip->height()) / 2);
}

void QKANavigationBar::refreshGraphics(const std::string& kind) {
    QKAView::refreshGraphics(kind);
    auto navigation = get_navigationItem();
    if (!navigation) return;
    auto controller = navigation->getCurrentViewController();
    const std::size_t n = navigation->get_numberOfViews();
    // One view or none counts as the root, which hides the back button; with two or more it shows.
    if (controller)
        setNavigationItem(controller->get_title(), n <= 1);
    else
        setNavigationItem(iTitle, n <= 1);
    // Runs after the title and button are in place, as the theme is taken from the sprite that
    // holds them.
    setThemeFromDisplayObject(iContainerSprite);
}

void QKANavigationBar::endMouseTracking(const aeris::Point&, const aeris::Point& end, const aeris::Point&,
                                        const std::shared_ptr<neb::NEBEventMessage>&) {
    // Only a release on the bar, and only while there is something to go back to.
    if (!iEnabled || !pointInView(end) || !iBackButtonClip || !iBackButtonClip->visible()) return;
    // Merely asks the target to go back; the bar does not pop the stack itself. The whole bar
    // reacts, not just the button, whose visibility tells whether a view lies beneath.
    if (auto target = get_target())
        neb::NEBControlMessage::send(target, SELECTOR_NAVIGATION_BACK, sharedAs<neb::NEBObject>());
}

}  // namespace ui
