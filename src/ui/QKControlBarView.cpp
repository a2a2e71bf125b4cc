/*
 * Lays out a row of equally wide item cells, tests touches against it and turns them into
 * selections, clicks or a horizontal scroll. Order, position and selection belong to the bar,
 * while values, icons and message contents are left to the handler found for the item's type. A
 * touch runs from startMouseTracking to endMouseTracking, which ends in selectItem or clickItem,
 * and results leave through sendMessage. Layout, hit testing and scrolling all work from
 * iScrollPos and iRealItemWidth, so these two must match what is drawn. An item has no clip until
 * calcLayout has run, and code that touches one has to allow for that.
 */
#include "ui/QKControlBarView.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/core/Errors.h"
#include "aeris/core/Timer.h"
#include "aeris/core/TimerEvent.h"
#include "aeris/display/Sprite.h"
#include "aeris/text/TextField.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NullReference.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/resource/NEBLocale.h"
#include "neb/theme/NEBTheme.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKBasePanelModule.h"
#include "ui/QKControlBarHandler.h"
#include "ui/theme/QKTheme.h"
#include "utils/QKScrollObject.h"

namespace ui {

// The code below finds these children by name and skips a part it can't find, so a misspelt name
// shows up as a missing part and not as an error.
AERIS_ARTWORK_USES("controlBarItemClip", "back", "select", "title");
AERIS_ARTWORK_USES("controlBarBackground", "leftfade", "rightfade");

namespace {

// Null when the image can't be loaded. calcLayout treats that as fatal for a cell, while
// initGraphics carries on without the background.
std::shared_ptr<aeris::MovieClip> barItemArtwork(const char* id) {
    auto image = neb::NEBImageResource::loadImage(id);
    return image ? image->getMovieClip() : nullptr;
}

// A negative height, the default, leaves the child's own height alone. The title relies on this:
// its width follows the cell but its height stays.
void setChildWidth(aeris::MovieClip& clip, const char* name, double width, double height = -1) {
    if (auto child = clip.getChildByName(name)) {
        child->setWidth(width);
        if (height >= 0) child->setHeight(height);
    }
}

// Null when the child is missing and also when it is not a text field, so callers test the result.
std::shared_ptr<aeris::TextField> titleOf(const aeris::MovieClip& clip) {
    return std::dynamic_pointer_cast<aeris::TextField>(clip.getChildByName("title"));
}

// The look of the selection: highlight, title and dimming.
void markSelection(aeris::MovieClip& clip, bool selected, bool enabled) {
    // Selection changes the highlight and the title, while disabling dims the whole clip, so
    // either can change without disturbing the other.
    if (auto select = clip.getChildByName("select")) select->setVisible(selected);
    if (auto title = clip.getChildByName("title")) title->setAlpha(selected ? 1 : 0.45);
    clip.setAlpha(enabled ? 1 : 0.45);
}

}  // namespace

QKControlBarView::QKControlBarView() = default;

// The listener refers to the bar weakly, so a late event would find nothing; stopping here keeps
// the timer from running on for a bar that is gone.
QKControlBarView::~QKControlBarView() {
    if (iDeselectTimer) {
        iDeselectTimer->stop();
        iDeselectTimer->removeEventListener(iDeselectListener);
    }
}

// The result refers into the list itself, so it holds only until the list changes. A caller that
// needs the item beyond that takes a copy of the pointer.
const QKControlBarItemPtr& QKControlBarView::itemAt(int index, const char* operation) const {
    if (index < 0 || index >= static_cast<int>(iControlItemList.size()))
        throw aeris::RangeError(std::string("Error #1125: The index ") + std::to_string(index) +
                                    " is out of range " + std::to_string(iControlItemList.size()) + " (" + operation +
                                    ").",
                                1125);
    return iControlItemList[static_cast<std::size_t>(index)];
}

QKControlBarItemPtr QKControlBarView::getContolItemAt(int index) const { return itemAt(index, "getContolItemAt"); }

// The range test is for an index that no longer fits the list when the timer fires.
void QKControlBarView::onDeselectTimerComplete() {
    stopDeselectTimer();
    if (iSelectedItemIdx != -1 && iSelectedItemIdx < static_cast<int>(iControlItemList.size()))
        deselectItem(iControlItemList[static_cast<std::size_t>(iSelectedItemIdx)]);
}

// Clearing the pointer matters: retriggerDeselectTimer takes a non-null timer as the sign that a
// timeout applies.
void QKControlBarView::stopDeselectTimer() {
    if (!iDeselectTimer) return;
    iDeselectTimer->stop();
    iDeselectTimer->removeEventListener(iDeselectListener);
    iDeselectTimer = nullptr;
}

// Replaces a running timer, so the bar has at most one. A timeout of 0 means the selection stays
// until something else ends it.
void QKControlBarView::startDeselectTimer(std::uint32_t timeout) {
    stopDeselectTimer();
    if (timeout == 0) return;
    iDeselectTimer = std::make_shared<aeris::Timer>(static_cast<double>(timeout), 1);
    // A shared pointer here would make a cycle of bar, timer and listener, and the destructor
    // would not run while the timer is held.
    std::weak_ptr<QKControlBarView> self = sharedAs<QKControlBarView>();
    iDeselectListener = iDeselectTimer->addEventListener(aeris::TimerEvent::TIMER_COMPLETE, [self](const aeris::EventPtr&) {
        if (auto bar = self.lock()) bar->onDeselectTimerComplete();
    });
    iDeselectTimer->start();
}

// Makes the timeout count from the latest use. It does not create a timer, so an item selected
// without a timeout stays without one.
void QKControlBarView::retriggerDeselectTimer() {
    if (!iDeselectTimer) return;
    iDeselectTimer->reset();
    iDeselectTimer->start();
}

// The position is the x offset of the whole row: 0 shows its start, and negative values move it
// left. An unchanged position is dropped to avoid a needless refresh.
void QKControlBarView::scrollHorizFunc(double position, const std::string&) {
    if (position == iScrollPos) return;
    iScrollPos = position;
    refreshGraphics();
}

// Each attribute is optional, and an id that names an object of another type gives null through
// the cast. Handlers have to be created before items are added, because makeItem throws for a type
// without one.
void QKControlBarView::postCreate() {
    NEBView::postCreate();
    if (iXML.hasAttribute("handlers")) QKControlBarHandler::createHandlers(iXML.attribute("handlers"));
    if (iXML.hasAttribute("module"))
        iModule = std::dynamic_pointer_cast<QKBasePanelModule>(neb::NEBCoreUtils::getObjectForID(iXML.attribute("module")));
    if (iXML.hasAttribute("target"))
        iTarget = std::dynamic_pointer_cast<neb::NEBMessageHandler>(neb::NEBCoreUtils::getObjectForID(iXML.attribute("target")));
    if (iXML.hasAttribute("containerView"))
        iContainerView = std::dynamic_pointer_cast<QKBaseContainerView>(
            neb::NEBCoreUtils::getObjectForID(iXML.attribute("containerView")));
}

// The first match wins. The list is static, so one handler object serves the items of its type in
// different bars; that is why per-item state lives in QKControlBarItem and is passed in with each
// call.
std::shared_ptr<QKControlBarHandler> QKControlBarView::getHandlerForType(const std::string& type) {
    for (const auto& handler : QKControlBarHandler::get_handlerList())
        if (handler->get_controlType() == type) return handler;
    return nullptr;
}

// Builds the item completely before the caller touches the list, so an unknown type throws and
// leaves the bar unchanged. The title is a locale key here. initControl comes before initGraphics
// so that the values are read before artwork is built from them. During both calls the item is not
// in the list yet, and indexOf returns -1 for it.
QKControlBarItemPtr QKControlBarView::makeItem(const aeris::Value& refObject, const std::string& type,
                                               const std::string& selector, const std::string& title,
                                               const std::shared_ptr<neb::NEBImage>& icon, const aeris::Value& values,
                                               std::uint32_t deselectTimeout) {
    auto handler = getHandlerForType(type);
    if (!handler) neb::throwNullReference("no control-bar handler for the item type \"" + type + "\"");
    auto item = std::make_shared<QKControlBarItem>();
    item->refObject = refObject;
    item->type = type;
    item->selector = selector;
    item->title = neb::NEBLocale::getStringForKey(title);
    // The bar owns its items, so the link back is weak. It is set before the handler calls below,
    // which receive only the item and the values.
    item->view = sharedAs<QKControlBarView>();
    item->handler = handler;
    item->icon = icon;
    item->values = values;
    item->deselectTimeout = deselectTimeout;
    handler->initControl(item, values);
    handler->initGraphics(item);
    return item;
}

// The returned index is a position, not a lasting id: an insertion in front of the item moves it.
// The new item gets its cell at the next layout.
int QKControlBarView::addControl(const aeris::Value& refObject, const std::string& type, const std::string& selector,
                                 const std::string& title, const std::shared_ptr<neb::NEBImage>& icon,
                                 const aeris::Value& values, std::uint32_t deselectTimeout) {
    iControlItemList.push_back(makeItem(refObject, type, selector, title, icon, values, deselectTimeout));
    return static_cast<int>(iControlItemList.size()) - 1;
}

int QKControlBarView::insertControlAt(int index, const aeris::Value& refObject, const std::string& type,
                                      const std::string& selector, const std::string& title,
                                      const std::shared_ptr<neb::NEBImage>& icon, const aeris::Value& values,
                                      std::uint32_t deselectTimeout) {
    // Called only for its RangeError, before an item is built.
    if (index < 0) itemAt(index, "insertControlAt");
    auto item = makeItem(refObject, type, selector, title, icon, values, deselectTimeout);
    // An index past the end appends: with 3 items, index 7 becomes 3, and 3 is what the caller
    // gets back.
    const int at = std::min(index, static_cast<int>(iControlItemList.size()));
    iControlItemList.insert(iControlItemList.begin() + at, item);
    // The selection follows its item.
    if (iSelectedItemIdx >= at) ++iSelectedItemIdx;
    return at;
}

void QKControlBarView::setControlValues(int index, const aeris::Value& values) {
    const auto& item = itemAt(index, "setControlValues");
    item->handler->setControlValues(item, values);
}

// Hit testing and getItemPosition read the flag at once, but the drawn cells change only at the
// next layout, so one should follow.
void QKControlBarView::setControlVisible(int index, bool visible) { itemAt(index, "setControlVisible")->visible = visible; }

void QKControlBarView::setControlEnabled(int index, bool enabled) {
    // A copy of the pointer, which keeps the item alive while the handler is called.
    auto item = itemAt(index, "setControlEnabled");
    item->enabled = enabled;
    // The flag is already false here, so the redraw inside deselectItem shows the dimmed look too.
    if (!enabled) deselectItem(item);
    updateItem(index);
}

// Takes effect when the icon is next placed; recalcLayout passes the flag to placeInCell.
void QKControlBarView::setControlIconCentered(int index, bool centered) {
    itemAt(index, "setControlIconCentered")->iconCentered = centered;
}

// Unlike the title given to makeItem, this one is shown as it stands, with no locale lookup.
// Without a clip the text waits in the item until layout.
void QKControlBarView::setControlTitle(int index, const std::string& title) {
    const auto& item = itemAt(index, "setControlTitle");
    item->title = title;
    if (item->clip)
        if (auto field = titleOf(*item->clip)) field->setText(title);
}

// Returns the first exact match. Test for -1 before passing the result on, since the methods that
// take an index throw for it.
int QKControlBarView::getItemFromSelector(const std::string& selector) const {
    for (std::size_t i = 0; i < iControlItemList.size(); ++i)
        if (iControlItemList[i] && iControlItemList[i]->selector == selector) return static_cast<int>(i);
    return -1;
}

void QKControlBarView::removeAllItems() {
    // The handlers see each item while it still exists, so that they can take out what their
    // initGraphics built.
    for (const auto& item : iControlItemList) item->handler->deleteGraphics(item);
    iControlItemList.clear();
}

// Tells the handler and runs the timeout, but leaves iSelectedItemIdx and the look of the cell
// alone. Callers set the index themselves and call updateItem afterwards.
void QKControlBarView::selectItem(int index, bool select) {
    const auto& item = itemAt(index, "selectItem");
    item->handler->selectControl(item, select);
    if (select)
        startDeselectTimer(item->deselectTimeout);
    else
        stopDeselectTimer();
}

// For items that can't hold the focus, so the selected index is not changed here. The redraw shows
// whatever state the click changed.
void QKControlBarView::clickItem(int index) {
    const auto& item = itemAt(index, "clickItem");
    item->handler->clickControl(item);
    updateItem(index);
}

int QKControlBarView::indexOf(const QKControlBarItemPtr& item) const {
    auto it = std::find(iControlItemList.begin(), iControlItemList.end(), item);
    return it == iControlItemList.end() ? -1 : static_cast<int>(it - iControlItemList.begin());
}

// An item that is not in this bar is ignored. The index is cleared before the handler is told, so
// code running inside the deselection no longer finds the item selected, and updateItem then draws
// it that way.
void QKControlBarView::deselectItem(const QKControlBarItemPtr& item) {
    const int index = indexOf(item);
    if (index == -1) return;
    if (index == iSelectedItemIdx) iSelectedItemIdx = -1;
    selectItem(index, false);
    updateItem(index);
}

// Press feedback uses the same "select" child as the selection, so switching it off hides the
// selection's highlight as well; updateItem sets it from the selected index again.
void QKControlBarView::hiliteItem(int index, bool on) {
    const auto& item = itemAt(index, "hiliteItem");
    if (!item->clip) return;
    if (auto select = item->clip->getChildByName("select")) select->setVisible(on);
    if (on)
        iHilitedIdx = index;
    else if (iHilitedIdx == index)
        iHilitedIdx = -1;
}

// The rectangles include the scroll offset, so a cell scrolled out on the left has a negative x. A
// disabled item keeps its rectangle and is marked only by the last value.
std::vector<neb::NEBView::DrawnItem> QKControlBarView::drawnItems() const {
    std::vector<DrawnItem> out;
    for (const auto& item : iControlItemList) {
        // Only the shown ones: the indices of the others are kept as gaps.
        const double x = getItemPosition(item).x;
        out.push_back({item->title,
                       item->visible ? aeris::Rectangle(x, 0, iRealItemWidth, iHeight) : aeris::Rectangle(),
                       item->visible && item->enabled});
    }
    return out;
}

// getIdxForPoint looks at x alone, so the height is tested here. The lower edge is outside: in a
// bar 80 high, y = 79.9 can hit and y = 80 can't.
int QKControlBarView::drawnItemAt(const aeris::Point& point) const {
    if (point.y < 0 || point.y >= iHeight) return -1;
    const int index = getIdxForPoint(point);
    return index >= 0 && iControlItemList[static_cast<std::size_t>(index)]->enabled ? index : -1;
}

// markSelection runs after the handler, so the bar has the last word on the highlight and on the
// alpha of title and cell.
void QKControlBarView::updateItem(int index) {
    const auto& item = itemAt(index, "updateItem");
    const bool selected = index == iSelectedItemIdx;
    item->handler->updateControl(item, selected);
    if (item->clip) markSelection(*item->clip, selected, item->enabled);
}

// Adds one cell width for each visible item in front. With iScrollPos 20, cells 100 wide and the
// second of three items hidden, the third starts at 120. An item not in the list gives the x just
// past the last visible cell.
aeris::Point QKControlBarView::getItemPosition(const QKControlBarItemPtr& item) const {
    double x = iScrollPos;
    for (const auto& entry : iControlItemList) {
        if (entry == item) break;
        if (entry->visible) x += iRealItemWidth;
    }
    return aeris::Point(x, 0);
}

// The inverse of getItemPosition, and it must skip hidden items in the same way. In the same
// example x = 130 gives d = 110: the first cell covers 0 to 100, the hidden item takes no room,
// and the third covers 100 to 200, so the result is 2. A shared edge belongs to the cell on its
// right; points before or after the row give -1.
int QKControlBarView::getIdxForPoint(const aeris::Point& point) const {
    const double d = point.x - iScrollPos;
    if (d < 0) return -1;
    double lo = 0, hi = iRealItemWidth;
    for (std::size_t i = 0; i < iControlItemList.size(); ++i) {
        if (!iControlItemList[i]->visible) continue;
        if (lo <= d && d < hi) return static_cast<int>(i);
        lo = hi;
        hi += iRealItemWidth;
    }
    return -1;
}

// An existing selection is kept and its handler told again. Otherwise the first visible, enabled
// slider or angle item is taken, and without one nothing is selected.
void QKControlBarView::selectFirstItem() {
    int index = iSelectedItemIdx;
    if (index == -1) {
        for (std::size_t i = 0; i < iControlItemList.size(); ++i) {
            const auto& item = iControlItemList[i];
            if (item->visible && item->enabled &&
                (item->type == TYPE_SLIDER || item->type == TYPE_ANGLE)) {
                index = static_cast<int>(i);
                break;
            }
        }
    }
    if (index == -1) return;
    iSelectedItemIdx = index;
    selectItem(index, true);
    updateItem(index);
}

// Leaves both fades hidden; the callers then show those they need, so this has to run before they
// do. A cell of 75 gives a fade of 38, placed at x = 282 in a bar 320 wide.
void QKControlBarView::layoutFades() {
    if (!iScrollClip) return;
    const double fadeWidth = std::floor(iRealItemWidth / 2 + 0.5);
    auto left = iScrollClip->getChildByName("leftfade");
    auto right = iScrollClip->getChildByName("rightfade");
    for (const auto& fade : {left, right}) {
        if (!fade) continue;
        fade->setWidth(fadeWidth);
        fade->setHeight(iHeight);
        fade->setVisible(false);
    }
    if (left) left->setX(0);
    if (right) right->setX(iWidth - fadeWidth);
}

// With a width of 320 and cells of 100, three fit. Four visible items then need scrolling and
// start at 0 with the right fade shown, while two are centred at (320 - 200) / 2 = 60.
void QKControlBarView::placeRow(int visibleCount) {
    const double quotient = std::floor(iWidth / iRealItemWidth);
    // A cell width of 0 makes the quotient infinite or NaN, and converting that to int is
    // undefined, so it counts as no cells.
    iVisibleItems = std::isfinite(quotient) ? static_cast<int>(quotient) : 0;
    iNeedsScroll = iVisibleItems < visibleCount;
    layoutFades();
    if (iNeedsScroll) {
        // Each layout returns a scrolling row to its start.
        iScrollPos = 0;
        if (iItemsClip) iItemsClip->setX(0);
        if (iScrollClip)
            if (auto right = iScrollClip->getChildByName("rightfade")) right->setVisible(true);
    } else if (visibleCount * iRealItemWidth <= iWidth) {
        iScrollPos = std::floor((iWidth - visibleCount * iRealItemWidth) / 2);
        if (iItemsClip) iItemsClip->setX(iScrollPos);
    }
}

// Builds a new clip for each item and drops the old ones, whereas recalcLayout keeps and resizes
// them.
void QKControlBarView::calcLayout() {
    if (!iItemsClip) initGraphics();
    iItemsClip->removeChildren();
    iRealItemWidth = iItemWidth;
    const double n = static_cast<double>(iControlItemList.size());
    // Spare width is shared out up to the cap: three items of 80 in a width of 400 become
    // floor(133.3) = 133 unless the cap is lower. Hidden items count in n as well. With no items
    // the division gives infinity, and min picks the cap.
    if (n * iItemWidth < iWidth)
        iRealItemWidth = std::min(std::floor(iWidth / n), static_cast<double>(QK_CONTROLBAR_MAXITEMWIDTH));
    auto theme = neb::NEBTheme::get_instance();
    double x = 0;
    int count = 0;
    for (std::size_t i = 0; i < iControlItemList.size(); ++i) {
        const auto& item = iControlItemList[i];
        auto clip = barItemArtwork("controlBarItemClip");
        if (!clip) neb::throwNullReference("the artwork \"controlBarItemClip\"");
        item->clip = clip;
        setChildWidth(*clip, "back", iRealItemWidth, iHeight);
        setChildWidth(*clip, "select", iRealItemWidth, iHeight);
        setChildWidth(*clip, "title", iRealItemWidth);
        if (auto title = titleOf(*clip)) {
            // The application theme's bold face; another theme leaves the artwork's.
            if (auto applicationTheme = std::dynamic_pointer_cast<QKTheme>(theme))
                applicationTheme->setStandardBoldFont(*title, theme->get_smallFontSize(), theme->get_hiliteFontAlpha());
            // Fetched again after the styling, so the text goes to the field the clip holds now.
            if (auto styled = titleOf(*clip)) {
                styled->setText(item->title);
                styled->setY(std::floor(iHeight - 27));
            }
        }
        // Passed as enabled for the moment; the real dimming is set once the handler has made the
        // icon.
        markSelection(*clip, static_cast<int>(i) == iSelectedItemIdx, true);
        // The handler receives only the item, so the clip must already be stored in it and sized.
        item->handler->initIcon(item);
        clip->setAlpha(item->enabled ? 1 : 0.45);
        clip->setX(x);
        iItemsClip->addChild(clip);
        // A hidden item gets a clip too but takes no room, so recalcLayout can show it later
        // without a rebuild.
        if (item->visible) {
            ++count;
            x += iRealItemWidth;
        } else {
            clip->setVisible(false);
        }
    }
    placeRow(count);
    iLaidOut = true;
}

// Adapts the existing cells to a new size or changed visibility, leaving the icons the handlers
// made in place.
void QKControlBarView::recalcLayout() {
    // Items without a cell (a bar never laid out, or items added since) need the full
    // layout; resizing them in place would leave them undrawn.
    bool whole = !iLaidOut;
    for (const auto& item : iControlItemList) whole = whole || !item->clip;
    if (whole) {
        calcLayout();
        return;
    }
    // This has to stay the same calculation as in calcLayout, or cells would change width between
    // a rebuild and a resize.
    iRealItemWidth = iItemWidth;
    const double n = static_cast<double>(iControlItemList.size());
    if (iWidth > n * iItemWidth)
        iRealItemWidth = std::min(std::floor(iWidth / n), static_cast<double>(QK_CONTROLBAR_MAXITEMWIDTH));
    double x = 0;
    int count = 0;
    for (std::size_t i = 0; i < iControlItemList.size(); ++i) {
        const auto& item = iControlItemList[i];
        auto& clip = *item->clip;
        // A hidden cell keeps its old size and place; it is brought up to date by the first pass
        // that finds it visible.
        if (!item->visible) {
            clip.setVisible(false);
            continue;
        }
        clip.setVisible(true);
        setChildWidth(clip, "back", iRealItemWidth, iHeight);
        setChildWidth(clip, "select", iRealItemWidth, iHeight);
        setChildWidth(clip, "title", iRealItemWidth);
        if (auto title = titleOf(clip)) {
            title->setText(item->title);
            title->setY(std::floor(iHeight - 27));
        }
        markSelection(clip, static_cast<int>(i) == iSelectedItemIdx, item->enabled);
        clip.setX(x);
        // initIcon is not called on this path, so the existing icon has to be moved to suit the
        // new cell size.
        if (item->iconSprite) QKControlBarHandler::placeInCell(*item, *item->iconSprite, item->iconCentered);
        x += iRealItemWidth;
        ++count;
    }
    placeRow(count);
}

// The base class goes first because the layout works from iWidth and iHeight.
void QKControlBarView::resizeView(double width, double height) {
    NEBView::resizeView(width, height);
    recalcLayout();
}

// The item comes from the handler's current control, not from the selected index, so an item that
// never takes the focus can report too. A live message differs in its selector: "size" becomes
// "sizeLive". Without a target or a current control nothing is sent.
void QKControlBarView::sendMessage(QKControlBarHandler& handler, bool live) {
    auto target = get_target();
    if (!target) return;
    auto item = handler.get_currentControl();
    if (!item) return;
    auto message = std::make_shared<neb::NEBControlMessage>(item->selector + (live ? "Live" : ""),
                                                            sharedAs<neb::NEBObject>(), false,
                                                            neb::NEBControlMessage::STATE_NONE);
    aeris::Value data = aeris::Value::map();
    data.set("refObject", item->refObject);
    // The map is attached before setMessageData, so the handler receives a message that already
    // has its data.
    message->set_data(data);
    handler.setMessageData(*message);
    target->takeMessage(message);
}

// The end of the container's transition is consumed whether or not a first selection is due, and
// the flag makes that selection happen once. Other messages go to the selected item's handler
// first, and reach the base class if it declines them.
bool QKControlBarView::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    if (message->get_selector() == QKBaseContainerView::SELECTOR_TRANSITION_ENDED) {
        if (iSelectFirstItem) {
            selectFirstItem();
            iSelectFirstItem = false;
        }
        return true;
    }
    if (iSelectedItemIdx != -1 && iSelectedItemIdx < static_cast<int>(iControlItemList.size()))
        if (iControlItemList[static_cast<std::size_t>(iSelectedItemIdx)]->handler->takeMessage(message)) return true;
    return NEBView::controlMessage(message);
}

// Only gives press feedback; what is chosen is decided when the finger lifts.
void QKControlBarView::startMouseTracking(const aeris::Point& start, const std::shared_ptr<neb::NEBEventMessage>&) {
    iSwiped = false;
    const int index = getIdxForPoint(start);
    if (index != -1) hiliteItem(index, true);
}

void QKControlBarView::currentMouseTracking(const aeris::Point& start, const aeris::Point& current,
                                            const aeris::Point&, bool, const std::shared_ptr<neb::NEBEventMessage>&) {
    if (!iNeedsScroll) return;
    if (!iSwiped) {
        // Measured from where the press began, so a slow drag counts as well: from x = 100, 110 is
        // still a tap and 111 starts the scroll.
        if (std::abs(start.x - current.x) <= 10) return;
        const int index = getIdxForPoint(start);
        if (index != -1) hiliteItem(index, false);
        if (iSelectedItemIdx != -1 && iSelectedItemIdx < static_cast<int>(iControlItemList.size()))
            deselectItem(iControlItemList[static_cast<std::size_t>(iSelectedItemIdx)]);
        // The scroll helper is not owned by the bar, so its callback holds the bar weakly and does
        // nothing once the bar is gone.
        std::weak_ptr<QKControlBarView> self = sharedAs<QKControlBarView>();
        // The drag is handed over at current.x, not start.x, so the distance used up by the
        // threshold is not passed on as scrolling.
        utils::QKScrollObject::startItemScroll(
            SCROLL_ID, iScrollPos, current.x, iItemsClip ? iItemsClip->width() : 0, iWidth,
            [self](double position, const std::string& id) {
                if (auto bar = self.lock()) bar->scrollHorizFunc(position, id);
            },
            iRealItemWidth);
        iSwiped = true;
        return;
    }
    utils::QKScrollObject::currentScroll(SCROLL_ID, current.x);
}

void QKControlBarView::endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point&,
                                        const std::shared_ptr<neb::NEBEventMessage>&) {
    // A swipe chooses nothing, wherever it ends.
    if (iSwiped) {
        utils::QKScrollObject::endScroll(SCROLL_ID, end.x);
        return;
    }
    const int a = getIdxForPoint(start);
    if (a != -1) hiliteItem(a, false);
    // A press that slid off its item and lifted elsewhere chooses nothing.
    if (a != -1 && (end.y < 0 || end.y >= iHeight || getIdxForPoint(end) != a)) return;
    const int b = iSelectedItemIdx;
    // Empty space and a disabled item both give -1, so a tap there ends the current selection.
    const int c = (a == -1 || !iControlItemList[static_cast<std::size_t>(a)]->enabled) ? -1 : a;
    // Handled before the selection is compared, so clicking such an item leaves another item
    // selected.
    if (c != -1 && !iControlItemList[static_cast<std::size_t>(c)]->handler->get_canHaveFocus()) {
        clickItem(c);
        return;
    }
    if (b != c) {
        // Set first so that updateItem draws the old item as unselected. The old item is closed
        // before the new one opens: with item 0 selected, a tap on 2 runs selectItem(0, false) and
        // then selectItem(2, true).
        iSelectedItemIdx = c;
        if (b != -1) {
            selectItem(b, false);
            updateItem(b);
        }
        if (c != -1) {
            selectItem(c, true);
            updateItem(c);
        }
    } else if (c != -1) {
        // A second tap on the selected item closes it. The index is cleared before updateItem,
        // which would otherwise draw it as still selected.
        selectItem(c, false);
        iSelectedItemIdx = -1;
        updateItem(c);
    }
}

// The background is added after the items so that its fades lie over them.
void QKControlBarView::initGraphics() {
    iItemsClip = std::make_shared<aeris::Sprite>();
    iDrawContainer->addChild(iItemsClip);
    iScrollClip = barItemArtwork("controlBarBackground");
    if (iScrollClip) iDrawContainer->addChild(iScrollClip);
}

// With iItemsClip null, the next calcLayout builds it again through initGraphics.
void QKControlBarView::deleteGraphics() {
    if (iItemsClip && iItemsClip->parent()) iItemsClip->parent()->removeChild(iItemsClip);
    iItemsClip = nullptr;
}

// Applies the scroll position without rebuilding cells. The width is 0 until a layout has run,
// hence the first test.
void QKControlBarView::refreshGraphics(const std::string&) {
    if (iRealItemWidth > 0) {
        const double quotient = std::floor(iWidth / iRealItemWidth);
        iVisibleItems = std::isfinite(quotient) ? static_cast<int>(quotient) : 0;
    }
    iNeedsScroll = static_cast<int>(iControlItemList.size()) > iVisibleItems;
    layoutFades();
    if (iItemsClip) iItemsClip->setX(iScrollPos);
    if (iNeedsScroll && iScrollClip) {
        // The fades mark hidden content on their side. For a row 500 wide in a bar of 320,
        // position 0 shows the right one, -100 shows both, and -180 shows the left one, since the
        // row then ends exactly at 320.
        if (auto left = iScrollClip->getChildByName("leftfade")) left->setVisible(iScrollPos < 0);
        if (auto right = iScrollClip->getChildByName("rightfade"))
            right->setVisible(iWidth < iScrollPos + (iItemsClip ? iItemsClip->width() : 0));
    }
}

}  // namespace ui
