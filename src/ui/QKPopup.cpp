/*
 * A field that keeps a list of titles and the index of the chosen one, and borrows a list panel
 * from the container to change it. Touch-down opens the panel, the panel's setup message has it
 * filled with the titles, and the rest of the touch is passed on to its list view. The choice
 * comes back as a control message, which stores the index, informs the target and asks for the
 * list to be closed. The weak reference to the list module doubles as the open/closed state.
 */
#include "ui/QKPopup.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/display/Sprite.h"
#include "aeris/io/Warnings.h"
#include "aeris/text/TextField.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/theme/NEBTheme.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKBaseListPanelView.h"
#include "ui/QKBasePanelModule.h"
#include "ui/QKColumnListPanel.h"

namespace ui {

AERIS_ARTWORK_USES("popup", "hilite", "disabled", "hilite.title", "hilite.back", "disabled.title", "disabled.back");
AERIS_ARTWORK_USES("popupWhite", "hilite", "disabled", "hilite.title", "hilite.back", "disabled.title",
                   "disabled.back");
AERIS_ARTWORK_USES("qkCheckMarkIcon");

void QKPopup::addItem(const std::string& title) { iItemList.push_back(title); }

void QKPopup::insertItemAt(const std::string& title, int index) {
    // An index outside the list goes to the nearest end. With entry 2 chosen, inserting at 1 makes
    // the choice 3; a choice of -1 stays, as the position is never negative.
    const int at = std::clamp(index, 0, get_itemCount());
    iItemList.insert(iItemList.begin() + at, title);
    if (iSelectedItem >= at) ++iSelectedItem;
}

void QKPopup::removeItemAt(int index) {
    if (index < 0 || index >= get_itemCount()) return;
    iItemList.erase(iItemList.begin() + index);
    if (iSelectedItem >= get_itemCount()) iSelectedItem = get_itemCount() - 1;
}

void QKPopup::removeAllItems() {
    iItemList.clear();
    iSelectedItem = -1;
}

std::string QKPopup::getItemTitleAt(int index) const {
    return index >= 0 && index < get_itemCount() ? iItemList[static_cast<std::size_t>(index)] : std::string();
}

void QKPopup::readXML() { NEBControl::readXML(); }

void QKPopup::postCreate() {
    NEBControl::postCreate();
    if (!iXML.isNull() && iXML.hasAttribute("panelModule"))
        iPanelModule = std::dynamic_pointer_cast<QKBasePanelModule>(
            neb::NEBCoreUtils::getObjectForID(iXML.attribute("panelModule")));
    // Read once here; an id changed later does not alter the direction.
    iForceDown = get_id().find("qkdown") != std::string::npos;
}

void QKPopup::initGraphics() {
    // Calls NEBView directly, passing over NEBControl, as deleteGraphics does; keep the two
    // paired.
    NEBView::initGraphics();
    iThemeData = aeris::Value::map();
    const bool white = get_id().find("qkwhite") != std::string::npos;
    auto image = neb::NEBImageResource::loadImage(white ? "popupWhite" : "popup");
    auto clip = image ? image->getMovieClip() : nullptr;
    if (!clip) return;
    clip->setMouseChildren(false);
    if (auto theme = neb::NEBTheme::get_instance()) {
        const std::pair<const char*, double> faces[] = {{"hilite", theme->get_hiliteFontAlpha()},
                                                        {"disabled", theme->get_disabledFontAlpha()}};
        // Both faces get their font now, so refreshGraphics can switch between them without
        // styling. A missing face or title is skipped.
        for (const auto& [name, alpha] : faces) {
            auto face = std::dynamic_pointer_cast<aeris::MovieClip>(clip->getChildByName(name));
            auto title = face ? std::dynamic_pointer_cast<aeris::TextField>(face->getChildByName("title")) : nullptr;
            if (title) theme->setStandardFont(*title, theme->get_largeFontSize(), alpha);
        }
    }
    iThemeData.set("clip", aeris::Value(clip));
    iDrawContainer->addChild(clip);
}

void QKPopup::deleteGraphics() {
    if (iThemeData.isMap()) {
        if (auto clip = iThemeData.get("clip").asObject<aeris::DisplayObject>()) iDrawContainer->removeChild(clip);
    }
    // Without the map, a later refreshGraphics returns early instead of drawing into the removed
    // clip.
    iThemeData = nullptr;
    NEBView::deleteGraphics();
}

void QKPopup::refreshGraphics(const std::string& kind) {
    auto clip = iThemeData.isMap() ? iThemeData.get("clip").asObject<aeris::MovieClip>() : nullptr;
    if (!clip) return;
    auto hilite = std::dynamic_pointer_cast<aeris::MovieClip>(clip->getChildByName("hilite"));
    auto disabled = std::dynamic_pointer_cast<aeris::MovieClip>(clip->getChildByName("disabled"));
    if (hilite) hilite->setVisible(iEnabled);
    if (disabled) disabled->setVisible(!iEnabled);
    // Only the visible face is given text and size, so a change of the enabled state needs another
    // refresh to bring the other face up to date.
    auto face = iEnabled ? hilite : disabled;
    if (!face) return;
    if (auto title = std::dynamic_pointer_cast<aeris::TextField>(face->getChildByName("title"))) {
        title->setText(getItemTitleAt(iSelectedItem));
        title->setWidth(iWidth);
        // Measured after text and width are set, as both can change the text height. Height 40
        // with text 25 high gives 7.5, floored to 7.
        title->setY(std::floor((iHeight - title->textHeight()) / 2));
        if (kind == REFRESH_RESIZE) title->setFilters(title->filters());
    }
    if (auto back = face->getChildByName("back")) {
        back->setWidth(iWidth);
        back->setHeight(iHeight);
    }
}

void QKPopup::setupPanel(const std::shared_ptr<QKBasePanelModule>& module) {
    auto list = std::dynamic_pointer_cast<QKBaseListPanelModule>(module);
    // A panel of another kind clears the reference and gets no entries.
    iMenuPanelModule = list;
    if (!list) return;
    if (auto view = list->get_listView()) view->set_minWidth(iWidth - LIST_WIDTH_INSET);
    neb::NEBObjectPtr self = sharedAs<QKPopup>();
    // Each entry names this popup as target with SELECTOR_LIST_SELECT, which brings the choice
    // back to controlMessage.
    for (int i = 0; i < get_itemCount(); ++i)
        list->addItem("none", iItemList[static_cast<std::size_t>(i)], i == iSelectedItem ? CHECK_MARK_ID : "",
                      SELECTOR_LIST_SELECT, self, nullptr, false, false);
}

void QKPopup::closePanel(const std::shared_ptr<QKBasePanelModule>&) {
    // The module may outlive this message, so the reference is dropped by hand; otherwise the next
    // touch-down would take the list for open. The redraw then shows a newly chosen title.
    iMenuPanelModule.reset();
    refreshGraphics(REFRESH_ALL);
}

void QKPopup::closeList() {
    auto holder = get_panelModule();
    // The reference to the list stays until the will-close message reaches closePanel.
    if (auto container = holder ? holder->get_containerView() : nullptr) container->closeChildren(holder);
}

int QKPopup::chosenIndex(const std::shared_ptr<neb::NEBControlMessage>& message) const {
    double index = -1;
    if (auto view = openListView()) {
        index = view->get_selectedIdx();
    } else {
        const aeris::Value data = message->get_data();
        if (data.isMap() && data.get("selectedIdx").isNumber()) index = data.get("selectedIdx").asNumber();
    }
    // Tested as a double before the cast, because converting NaN or infinity to int is undefined.
    // With 3 entries, 2 passes and 3 gives -1.
    return std::isfinite(index) && index >= 0 && index < get_itemCount() ? static_cast<int>(index) : -1;
}

bool QKPopup::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    auto sender = std::dynamic_pointer_cast<QKBasePanelModule>(message->get_sender());
    if (selector == QKBasePanelModule::SELECTOR_SETUP) {
        // Filled before the target hears of the opening, so the target finds the entries in place.
        setupPanel(sender);
        if (auto target = get_target()) neb::NEBControlMessage::send(target, SELECTOR_OPEN_MENU, sharedAs<QKPopup>());
        return true;
    }
    if (selector == QKBasePanelModule::SELECTOR_WILL_CLOSE) {
        closePanel(sender);
        return true;
    }
    // Ignored while a tap is being released or no list is open; the message still goes on to
    // NEBControl.
    if (selector == SELECTOR_LIST_SELECT && !iIgnoreListSelect && get_menuPanelModule()) {
        const int index = chosenIndex(message);
        if (index != -1) {
            // Set before sending, so a receiver that reads the selected item gets the new one. An
            // invalid index sends nothing, yet the list is closed all the same.
            iSelectedItem = index;
            internalSendMessage(false, neb::NEBControlMessage::STATE_NONE);
        }
        closeList();
    }
    return NEBControl::controlMessage(message);
}

std::shared_ptr<QKBaseListPanelView> QKPopup::openListView() const {
    auto list = get_menuPanelModule();
    return list ? list->get_listView() : nullptr;
}

aeris::Point QKPopup::toListView(const aeris::Point& point) const {
    auto view = openListView();
    if (!view) return point;
    return view->get_displayObject()->globalToLocal(iDisplayObject->localToGlobal(point));
}

void QKPopup::startMouseTracking(const aeris::Point& start, const std::shared_ptr<neb::NEBEventMessage>& msg) {
    iTrackDelta = 0;
    // A touch on the popup with its list open ends here, without reopening it.
    if (get_menuPanelModule()) {
        closeList();
        return;
    }
    aeris::Point at = iDisplayObject->localToGlobal({0, 0});
    // One row up for each entry before the chosen one: with the popup at 300 and entry 2 chosen,
    // the list opens at 180. Entry 6 would give -60, which the next step raises to 0.
    if (!iForceDown && !iIsLongList && iSelectedItem != -1) at.y -= ROW_PITCH * iSelectedItem;
    // Never above the stage: entries there could not be reached.
    at.y = std::max(at.y, 0.0);
    auto holder = get_panelModule();
    auto container = holder ? holder->get_containerView() : nullptr;
    if (!container) {
        std::string warning = "popup '";
        warning += get_id();
        warning += "' is not inside an open panel: its list has nowhere to open";
        aeris::logWarning(warning);
        return;
    }
    auto opened = container->openPanel(holder, LIST_MODULE_ID, sharedAs<QKPopup>(),
                                       QKBasePanelModule::POSITION_MODE_ABSOLUT, &at, false, LIST_REF_ID, 0, 200);
    iMenuPanelModule = std::dynamic_pointer_cast<QKBaseListPanelModule>(opened);
    auto view = openListView();
    if (!view) return;
    // Scrolled before the touch reaches the list, so that a drag scrolls on from there.
    if (iIsLongList && iSelectedItem != -1 && view->get_height() > 0) {
        // Whole view heights, so that the page holding the chosen entry shows.
        const double pages = std::trunc(iSelectedItem * view->get_itemHeight() / view->get_height());
        // With a view 300 high, rows of 60 and entry 7 chosen, 420 / 300 is cut to 1 page, so the
        // list starts scrolled by 300.
        view->setPreScroll(pages * view->get_height());
    }
    // The list view gets its own touch-down, so the moves and the release passed on later complete
    // a touch it knows.
    view->startMouseTracking(toListView(start), msg);
    // Nothing is highlighted at touch-down.
    view->set_selectedIdx(-1);
    view->refreshGraphics(REFRESH_ALL);
}

void QKPopup::currentMouseTracking(const aeris::Point& start, const aeris::Point& current, const aeris::Point& previous,
                                   bool moved, const std::shared_ptr<neb::NEBEventMessage>& msg) {
    if (auto view = openListView())
        view->currentMouseTracking(toListView(start), toListView(current), toListView(previous), moved, msg);
    // Keeps the largest vertical distance from the start, not the last one: a finger that moves 30
    // down and returns still counts as a drag. Sideways travel does not count.
    iTrackDelta = std::max(iTrackDelta, std::abs(current.y - start.y));
}

void QKPopup::endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                               const std::shared_ptr<neb::NEBEventMessage>& msg) {
    // Also covers a touch that has just closed the list, or could not open one.
    if (!get_menuPanelModule()) return;
    auto self = sharedAs<QKPopup>();  // a choice closes the list and may end the last reference
    const bool tap = iTrackDelta < DRAG_THRESHOLD;
    // The list view may report a choice from inside the endMouseTracking call below; for a tap,
    // controlMessage must not act on it. A travel of 19 is a tap, 20 a drag.
    iIgnoreListSelect = tap;
    auto view = openListView();
    // The list reports a choice at once, and the choice closes the list.
    if (view) view->endMouseTracking(toListView(start), toListView(end), toListView(previous), msg);
    // Cleared right after the call, since the second tap's choice arrives later and has to count.
    iIgnoreListSelect = false;
    // A tap leaves the list open, without a highlight, for a second tap on an entry.
    if (tap && view) {
        view->set_selectedIdx(-1);
        view->refreshGraphics(REFRESH_ALL);
    }
}

}  // namespace ui
