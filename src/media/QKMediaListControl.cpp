/*
 * Draws three touch controls and forwards touches from an image view. List rows and tabs are kept
 * as map values in an item array, and each map also carries the display clip built for it.
 * Building is lazy: ensureClip makes a missing clip, and the redraw that calls it then sets size,
 * place and highlight, so adding an item shows nothing until a redraw. Touch handlers change the
 * selection or scroll offset first and redraw afterwards. Choices and drags leave as messages to
 * the control's target.
 */
#include "media/QKMediaListControl.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/display/Rectangle.h"
#include "aeris/display/Sprite.h"
#include "aeris/text/TextField.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NEBEventMessage.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/theme/NEBTheme.h"
#include "ui/QKFieldText.h"
#include "ui/QKImage.h"
#include "ui/theme/QKTheme.h"

namespace media {

// These paths match the strings that ensureClip and refreshGraphics look up. The compiler does not
// check them: a child that is renamed in the artwork comes back null, and the code then leaves out
// that part of the row.
AERIS_ARTWORK_USES("mediaListItemClip", "subClip", "subClip.title", "subClip.imageLayer", "subClip.back");
AERIS_ARTWORK_USES("mediaTabBarControlClip", "back", "itemText");

namespace {

template <class T = aeris::DisplayObject>
std::shared_ptr<T> child(const std::shared_ptr<aeris::DisplayObject>& parent, const char* name) {
    // A null parent, a parent that is no container and a child of another type all end in null, so
    // lookups can be chained with only the last result tested.
    auto container = std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(parent);
    return container ? std::dynamic_pointer_cast<T>(container->getChildByName(name)) : nullptr;
}

std::shared_ptr<aeris::MovieClip> clipIn(const aeris::Value& item, const char* key) {
    return item.get(key).asObject<aeris::MovieClip>();
}

// Loose equality of reference objects: the same thing, or equal plain values.
bool sameRef(const aeris::Value& a, const aeris::Value& b) {
    // Null and undefined count as the same reference, and neither matches a real value. This is
    // settled before the comparison below is reached.
    if (a.isNullOrUndefined() || b.isNullOrUndefined()) return a.isNullOrUndefined() && b.isNullOrUndefined();
    return a == b;
}

void removeFromParent(const std::shared_ptr<aeris::DisplayObject>& object) {
    if (object && object->parent()) object->parent()->removeChild(object);
}

}  // namespace

// ---- list control ---------------------------------------------------------------------

double QKMediaListControl::get_rowHeight() const {
    // The space counts twice, above and below the row: 70 + 2 * 2 = 74.
    const double pitch = ITEM_HEIGHT + 2 * iRowSpace;
    const auto rows = static_cast<double>(iItemList.size());
    // With a height of 400, five rows need 370 and keep the pitch of 74. Six need 444, so a fitted
    // list uses floor(400 / 6) = 66. Ten would get 40, are held at 48 and total 480, which leaves
    // 80 to scroll. An empty list leaves here too, before the division by its row count.
    if (!iFitRows || rows * pitch <= iHeight) return pitch;
    return std::max(MIN_FIT_PITCH, std::floor(iHeight / rows));
}

aeris::Value QKMediaListControl::get_selectedRefObject() const {
    // The index can outlive its row, since set_selectedIdx takes any number and removeAllItems
    // leaves the index alone.
    if (iSelectedIdx < 0 || iSelectedIdx >= static_cast<int>(iItemList.size())) return aeris::Value::null();
    return iItemList.at(static_cast<std::size_t>(iSelectedIdx)).get("refObject");
}

void QKMediaListControl::addItem(const std::string& id, const std::string& title, const std::string& imageID,
                                 const std::string& actionSelector, const neb::NEBObjectPtr& target,
                                 const aeris::Value& refObject, bool disabled) {
    iItemList.push(aeris::Value::map({{"id", id},
                                      {"title", title},
                                      {"imageID", imageID},
                                      {"imageObj", aeris::Value::null()},
                                      {"actionSelector", actionSelector},
                                      {"target", target ? aeris::Value(target) : aeris::Value::null()},
                                      {"refObject", refObject},
                                      {"disabled", disabled}}));
}

// An item that is not in the list clears the selection. If several rows compare equal, the last
// one wins, because the loop does not stop at a match.
void QKMediaListControl::selectItem(const aeris::Value& item) {
    iSelectedIdx = -1;
    for (std::size_t i = 0; i < iItemList.size(); ++i)
        if (iItemList.at(i) == item) iSelectedIdx = static_cast<int>(i);
}

// Returns the first match. Because of sameRef, asking for null finds the first row that was added
// without a reference object.
aeris::Value QKMediaListControl::getItemForRefObject(const aeris::Value& refObject) const {
    for (std::size_t i = 0; i < iItemList.size(); ++i)
        if (sameRef(iItemList.at(i).get("refObject"), refObject)) return iItemList.at(i);
    return aeris::Value::null();
}

// Rebuilds each row from its data. The container is emptied directly because removeAllItems swaps
// the array without taking the old clips off display, so call this after the set of rows changes.
void QKMediaListControl::setupView() {
    if (iScrollContainer) {
        while (iScrollContainer->numChildren() > 0) iScrollContainer->removeChildAt(0);
    }
    // ensureClip returns early for a row that still has a "clip", so the stored display objects
    // must go before it runs. "titleColor" stays, as it holds the artwork's ink and not a display
    // object.
    for (std::size_t i = 0; i < iItemList.size(); ++i) {
        aeris::Value item = iItemList.at(i);
        item.remove("clip");
        item.remove("mainClip");
        item.remove("image");
    }
    for (std::size_t i = 0; i < iItemList.size(); ++i) ensureClip(iItemList.at(i), static_cast<int>(i));
    refreshGraphics("");
}

// Builds a row's display objects once and stores them in its map. Callers read "clip" back from
// their own Value afterwards, so this relies on copies of a Value sharing one map.
void QKMediaListControl::ensureClip(aeris::Value item, int index) {
    if (item.get("clip").isObject() || !iScrollContainer) return;
    auto clip = std::make_shared<aeris::Sprite>();
    clip->setY(VERT_MARGIN + index * ITEM_HEIGHT);
    item.set("clip", aeris::Value(clip));
    auto main = neb::NEBImageResource::loadClip("mediaListItemClip");
    // The empty sprite stays stored as the row's "clip", so the load is not tried again until
    // setupView clears it. Such a row has no "mainClip", and refreshGraphics passes over it.
    if (!main) {
        iScrollContainer->addChild(clip);
        return;
    }
    item.set("mainClip", aeris::Value(main));
    main->setMouseChildren(false);
    auto sub = child<aeris::MovieClip>(main, "subClip");
    auto theme = std::dynamic_pointer_cast<ui::QKTheme>(neb::NEBTheme::get_instance());
    if (auto title = child<aeris::TextField>(sub, "title"); title && theme)
        theme->setStandardBoldFont(*title, theme->get_largeFontSize(), 1);
    auto title = child<aeris::TextField>(sub, "title");
    auto layer = child<aeris::DisplayObjectContainer>(sub, "imageLayer");
    if (layer) layer->setX(15);
    if (title) title->setY((main->height() - title->height()) / 2);
    std::shared_ptr<aeris::DisplayObject> image;
    // A ready image object takes precedence over an image ID. addItem sets "imageObj" to null, so
    // a row uses its ID unless someone fills that key before the clip is built.
    if (auto holder = item.get("imageObj").asObject<ui::QKImage>()) {
        image = holder->get_displayObject();
    } else if (!item.get("imageID").asString().empty() && item.get("imageID").isString()) {
        image = neb::NEBImageResource::loadClip(item.get("imageID").asString());
    }
    if (image && layer) {
        if (auto container = std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(image))
            container->setMouseChildren(false);
        layer->addChild(image);
        item.set("image", aeris::Value(image));
    }
    if (title) {
        // Adds to the artwork's own x, so it may run only once per clip; the early return at the
        // top ensures that. In a redraw the title would creep right by iLeftOffset each time.
        title->setX(title->x() + iLeftOffset);
        title->setText(item.get("title").asString());
    }
    clip->addChild(main);
    iScrollContainer->addChild(clip);
}

void QKMediaListControl::readXML() {
    neb::NEBControl::readXML();
    // Only the exact text "true" turns fitting on.
    iFitRows = iXML.attribute("fitRows") == "true";
}

void QKMediaListControl::postCreate() {
    neb::NEBControl::postCreate();
    iHasMask = true;
    updateMask();
}

void QKMediaListControl::initGraphics() {
    iScrollContainer = std::make_shared<aeris::Sprite>();
    iDrawContainer->addChild(iScrollContainer);
}

void QKMediaListControl::deleteGraphics() {
    removeFromParent(iScrollContainer);
}

// Lays out all rows from the current selection, scroll offset and size, and builds missing clips
// on the way. The touch handlers call it after each change, so it must give the same result when
// run repeatedly.
void QKMediaListControl::refreshGraphics(const std::string& kind) {
    neb::NEBControl::refreshGraphics(kind);
    auto theme = neb::NEBTheme::get_instance();
    // The pitch includes the space around a row and the drawn height does not: 74 gives 70, and a
    // fitted 66 gives 62.
    const double rowHeight = get_rowHeight(), itemHeight = rowHeight - 2 * iRowSpace;
    for (std::size_t i = 0; i < iItemList.size(); ++i) {
        aeris::Value item = iItemList.at(i);
        ensureClip(item, static_cast<int>(i));
        auto clip = item.get("clip").asObject<aeris::Sprite>();
        auto main = clipIn(item, "mainClip");
        if (!clip || !main) continue;
        auto sub = child<aeris::MovieClip>(main, "subClip");
        if (!sub) continue;
        auto title = child<aeris::TextField>(sub, "title");
        auto back = child<aeris::MovieClip>(sub, "back");
        auto layer = child(sub, "imageLayer");
        if (title) {
            // The chosen row's title is white and whole over its blue ground: the theme's
            // dimmed light ink read at 3.4:1 there.
            if (!item.has("titleColor")) item.set("titleColor", aeris::Value(double(title->textColor())));
            // selectItem and set_selectedIdx do not look at the disabled flag, so it is tested
            // here: a disabled row keeps its dimmed title even at the selected index.
            const bool disabled = item.get("disabled").asBool(),
                       chosen = !disabled && static_cast<int>(i) == iSelectedIdx;
            // The artwork's colour was saved on the first redraw, before white could overwrite it.
            // Reading it from the field each time would pick up the white, and a row would stay
            // white after losing the selection.
            title->setTextColor(chosen ? 0xFFFFFFu : static_cast<std::uint32_t>(item.get("titleColor").asNumber()));
            if (theme)
                title->setAlpha(disabled ? theme->get_disabledFontAlpha()
                                : chosen ? 1.0
                                         : theme->get_hiliteFontAlpha());
            fitTitle(*title, item.get("title").asString(), sub->x());
        }
        if (back) {
            back->setWidth(iWidth);
            back->setHeight(itemHeight);
            back->setX(0);
            back->gotoAndStop(static_cast<int>(i) == iSelectedIdx ? 2 : 1);
        }
        if (auto image = item.get("image").asObject<aeris::DisplayObject>(); image && layer)
            layer->setY(std::floor((itemHeight - image->height()) / 2));
        // Placed last because fitTitle may have changed the font size and the ground has just been
        // resized; both heights are read as they now stand.
        if (title) title->setY(std::floor((sub->height() - title->height()) / 2) + 4);
        clip->setX(0);
        // The offset is taken off each row and not off the container, so the clipping rectangle
        // can stay at the origin. Row 2 at pitch 74 with an offset of 100 lands at 2 * 74 - 100 +
        // 2 = 50.
        clip->setY(static_cast<double>(i) * rowHeight - iScrollOffset.y + iRowSpace);
    }
    // Rows scrolled past an edge show only within the list.
    if (iScrollContainer) iScrollContainer->setScrollRect(aeris::Rectangle(0, 0, iWidth, iHeight));
}

// The title ends inside the list: from the field's place to the list's right edge, less a
// margin. A title too long for that is set in a smaller size of the theme's bold font, down
// to its small size, and only then cut with an ellipsis.
void QKMediaListControl::fitTitle(aeris::TextField& title, const std::string& text, double rowX) const {
    // The title's x is relative to its parent clip, so that clip's own x is subtracted as well. In
    // a list 300 wide with rowX 0 and the title at 80, the room is 300 - 80 - 6 = 214. A list too
    // narrow for any title gives 0, not a negative width.
    const double room = std::max(0.0, iWidth - rowX - title.x() - TITLE_MARGIN);
    title.setWidth(room);
    auto theme = std::dynamic_pointer_cast<ui::QKTheme>(neb::NEBTheme::get_instance());
    const double largest = theme ? theme->get_largeFontSize() : 0, smallest = theme ? theme->get_smallFontSize() : 0;
    // Each call starts again from the large size and the full text, so a title that was shrunk or
    // cut earlier recovers when the list gets wider. Sizes drop by one: from 18 to 14 there are at
    // most five tries. Without a theme there is a single pass in the field's present font.
    for (double size = largest; ; --size) {
        if (theme) theme->setStandardBoldFont(title, size);
        title.setText(text);
        if (!theme || size <= smallest || title.textWidth() + TEXT_GUTTER <= room) break;
    }
    // The loop also ends at the smallest size or without a theme, so the fit has to be tested
    // again before cutting.
    if (title.textWidth() + TEXT_GUTTER <= room) return;
    ui::QKFieldText field(title);
    neb::NEBCoreUtils::truncateText(field, room);
}

void QKMediaListControl::startMouseTracking(const aeris::Point& point, const std::shared_ptr<neb::NEBEventMessage>&) {
    // All touch state is reset before the early returns below. A press on no row or on a disabled
    // one therefore sends nothing on release, yet can still begin a scroll from the saved offset.
    iTouchSelected = false;
    iTouchScrolls = false;
    iTouchStartOffset = iScrollOffset.y;
    iTouchStartSelection = iSelectedIdx;
    // Each row's pitch is its own: the row drawn there, and the space above and below it.
    const int index = static_cast<int>(std::floor((point.y + iScrollOffset.y) / get_rowHeight()));
    // The floor comes before the cast so that a touch above the first row is rejected: -10 / 74
    // floors to -1, where a bare cast would give 0 and choose the first row.
    if (index < 0 || index >= static_cast<int>(iItemList.size())) return;
    if (iItemList.at(static_cast<std::size_t>(index)).get("disabled").asBool()) return;
    iSelectedIdx = index;
    iTouchSelected = true;
    // Shows the highlight at the press; the action waits for the release.
    refreshGraphics("");
}

void QKMediaListControl::currentMouseTracking(const aeris::Point& start, const aeris::Point& current,
                                              const aeris::Point&, bool, const std::shared_ptr<neb::NEBEventMessage>&) {
    // The slop applies only until scrolling starts. After that, a finger that returns close to its
    // starting point still moves the rows.
    if (!iTouchScrolls && std::abs(current.y - start.y) <= DRAG_SLOP) return;
    iTouchScrolls = true;
    // A scroll is no choice: the row the touch lit goes back to the one chosen before.
    if (std::exchange(iTouchSelected, false)) iSelectedIdx = iTouchStartSelection;
    const double content = static_cast<double>(iItemList.size()) * get_rowHeight();
    // Rows that fit give 0, so nothing moves, but a drag past the slop still cancels the choice.
    const double most = std::max(0.0, content - iHeight);
    // Works from the offset at the press and the whole displacement, so rounding or skipped moves
    // do not add up. With ten rows of 74 in a height of 400 the limit is 340: from 100, dragging
    // up 60 gives 160, and dragging down 150 gives -50, held at 0.
    iScrollOffset.y = std::clamp(iTouchStartOffset - (current.y - start.y), 0.0, most);
    refreshGraphics("");
}

// Acts on the selection as it stands at the release, so a change made by the owner during the
// touch decides which row's action is sent.
void QKMediaListControl::endMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&,
                                          const std::shared_ptr<neb::NEBEventMessage>&) {
    // A touch that selected nothing (disabled row, margin, below the rows) is no choice.
    if (std::exchange(iTouchSelected, false)) sendAction();
}

bool QKMediaListControl::stateMessage(const std::shared_ptr<neb::NEBStateMessage>& msg) {
    if (msg->get_selector() != "sendAction") return false;
    sendAction();
    return true;
}

void QKMediaListControl::sendAction() {
    // With no valid row selected nothing is sent, not even the control's own selector.
    if (iSelectedIdx < 0 || iSelectedIdx >= static_cast<int>(iItemList.size())) return;
    const std::string action = iItemList.at(static_cast<std::size_t>(iSelectedIdx)).get("actionSelector").asString();
    // The message goes to the control's iTarget, whatever "target" the row carries.
    neb::NEBControlMessage::send(iTarget, action.empty() ? iSelector : action, sharedAs<neb::NEBObject>());
}

// ---- delegate image view --------------------------------------------------------------

void QKDelegateImageView::postCreate() {
    neb::NEBImageView::postCreate();
    // A view made without XML keeps the target given through set_target.
    if (iXML.isNull()) return;
    // An ID that does not lead to a message handler casts to null and leaves the view without a
    // target, replacing one set earlier.
    iTarget = std::dynamic_pointer_cast<neb::NEBMessageHandler>(neb::NEBCoreUtils::getObjectForID(iXML.attribute("target")));
}

void QKDelegateImageView::forward(const std::shared_ptr<neb::NEBEventMessage>& msg) {
    // The target is held weakly, so the view does not keep it alive; once it is gone, messages are
    // dropped here. The lock keeps it alive for the length of the call.
    auto target = iTarget.lock();
    if (!target || !msg) return;
    // Set before delivery, so the target sees this view as the sender. The same message object is
    // passed on, not a copy.
    msg->set_sender(sharedAs<neb::NEBObject>());
    target->takeMessage(msg);
}

void QKDelegateImageView::startMouseTracking(const aeris::Point&, const std::shared_ptr<neb::NEBEventMessage>& msg) {
    forward(msg);
}

void QKDelegateImageView::currentMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&, bool,
                                               const std::shared_ptr<neb::NEBEventMessage>& msg) {
    forward(msg);
}

void QKDelegateImageView::endMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&,
                                           const std::shared_ptr<neb::NEBEventMessage>& msg) {
    forward(msg);
}

// ---- tab bar --------------------------------------------------------------------------

void QKMediaTabBarControl::addItem(const std::string& title, const aeris::Value& refObject) {
    // The clip starts as null and is made by ensureClip at the next refreshClips.
    iItemList.push(aeris::Value::map({{"clip", aeris::Value::null()}, {"title", title}, {"refObject", refObject}}));
}

aeris::Value QKMediaTabBarControl::getItemForRefObject(const aeris::Value& refObject) const {
    for (std::size_t i = 0; i < iItemList.size(); ++i)
        if (sameRef(iItemList.at(i).get("refObject"), refObject)) return iItemList.at(i);
    return aeris::Value::null();
}

void QKMediaTabBarControl::removeAllItems() {
    // The clips are reached through the items, so they must leave the display before the array is
    // replaced.
    for (std::size_t i = 0; i < iItemList.size(); ++i) removeFromParent(clipIn(iItemList.at(i), "clip"));
    iItemList = aeris::Value::array();
    iCurrentItem = aeris::Value::null();
}

void QKMediaTabBarControl::ensureClip(aeris::Value item) {
    if (item.get("clip").isObject()) return;
    auto clip = neb::NEBImageResource::loadClip("mediaTabBarControlClip");
    // Nothing is stored after a failed load, so each later redraw tries again.
    if (!clip) return;
    if (auto back = child(clip, "back")) back->setVisible(true);
    auto theme = neb::NEBTheme::get_instance();
    if (auto text = child<aeris::TextField>(clip, "itemText"); text && theme)
        theme->setStandardFont(*text, theme->get_normalFontSize(), 0.8);
    if (auto text = child<aeris::TextField>(clip, "itemText")) text->setText(item.get("title").asString());
    item.set("clip", aeris::Value(clip));
    iDrawContainer->addChild(clip);
}

void QKMediaTabBarControl::refreshClips() {
    double x = 0;
    for (std::size_t i = 0; i < iItemList.size(); ++i) {
        aeris::Value item = iItemList.at(i);
        ensureClip(item);
        auto clip = clipIn(item, "clip");
        // A tab without a clip does not advance x, so the tabs after it close up and leave no gap.
        if (!clip) continue;
        if (auto back = child<aeris::MovieClip>(clip, "back")) {
            back->gotoAndStop(item == iCurrentItem ? 2 : 1);
            back->setWidth(iItemWidth);
            back->setHeight(iHeight);
        }
        if (auto text = child<aeris::TextField>(clip, "itemText")) {
            // Leaves 5 on each side: a tab of 150 gives a text width of 140 at x = 5.
            text->setWidth(iItemWidth - 10);
            text->setX((iItemWidth - text->width()) / 2);
            text->setY((iHeight - text->height()) / 2);
            // Cuts the text now in the field, not the item's title. The full title is written only
            // when the clip is built, so a tab that could grow wider would need its text set again
            // first.
            ui::QKFieldText field(*text);
            neb::NEBCoreUtils::truncateText(field, text->width());
        }
        clip->setX(x);
        clip->setY(0);
        x += iItemWidth;
    }
}

// Only the release point counts: a press on one tab that is released on another chooses the
// second. The bounds are taken in iDrawContainer's coordinates to match that point.
void QKMediaTabBarControl::endMouseTracking(const aeris::Point&, const aeris::Point& end, const aeris::Point&,
                                            const std::shared_ptr<neb::NEBEventMessage>&) {
    for (std::size_t i = 0; i < iItemList.size(); ++i) {
        aeris::Value item = iItemList.at(i);
        auto clip = clipIn(item, "clip");
        auto back = clip ? child(clip, "back") : nullptr;
        if (!back || !back->getBounds(iDrawContainer).contains(end.x, end.y)) continue;
        if (!(item == iCurrentItem)) {
            // Set before the message goes out, so a target that asks for currentItem() while
            // handling it gets the new tab.
            iCurrentItem = item;
            internalSendMessage(false, neb::NEBControlMessage::STATE_NONE);
        }
        // Leaves the loop right after the message, so a target that empties or refills the tabs
        // while handling it does not upset the iteration.
        break;
    }
    refreshGraphics("");
}

void QKMediaTabBarControl::initGraphics() {
    // Added to the container before any tab clip is built, which puts the background behind the
    // tabs. A failed load is stored as null and the tabs work without it.
    auto clip = neb::NEBImageResource::loadClip("mediaTabBarControlBackground");
    iThemeData = aeris::Value::map({{"clip", clip ? aeris::Value(clip) : aeris::Value::null()}});
    if (clip) iDrawContainer->addChild(clip);
}

void QKMediaTabBarControl::deleteGraphics() {
    if (iThemeData.isMap()) removeFromParent(clipIn(iThemeData, "clip"));
    iThemeData = aeris::Value::null();
}

void QKMediaTabBarControl::refreshGraphics(const std::string& kind) {
    neb::NEBControl::refreshGraphics(kind);
    if (auto clip = iThemeData.isMap() ? clipIn(iThemeData, "clip") : nullptr) {
        clip->setWidth(iWidth);
        clip->setHeight(iHeight);
    }
    refreshClips();
}

// ---- curtain --------------------------------------------------------------------------

void QKMediaCurtainControl::currentMouseTracking(const aeris::Point& start, const aeris::Point& current,
                                                 const aeris::Point&, bool inView,
                                                 const std::shared_ptr<neb::NEBEventMessage>&) {
    // Moves with inView false are skipped without loss, since the next one sent carries the full
    // displacement from the press point.
    if (!iTarget || !iEnabled || !inView) return;
    auto msg = neb::NEBControlMessage::createMessage(iSelector, sharedAs<neb::NEBObject>(), false);
    msg->set_data(aeris::Value::map());
    // The floor rounds towards negative infinity: a move of 2.7 gives 2 and one of -2.7 gives -3.
    // Values are totals since the press, so the target must not add them up.
    msg->get_data().set("delta", aeris::Value::map({{"x", std::floor(current.x - start.x)},
                                                    {"y", std::floor(current.y - start.y)}}));
    iTarget->takeMessage(msg);
    // Must stay the last use of msg, after the target has taken it.
    neb::NEBControlMessage::releaseMessage(msg);
}

void QKMediaCurtainControl::initGraphics() {
    auto clip = neb::NEBImageResource::loadClip("mediaCurtainClip");
    iThemeData = aeris::Value::map({{"clip", clip ? aeris::Value(clip) : aeris::Value::null()}});
    if (clip) iDrawContainer->addChild(clip);
}

void QKMediaCurtainControl::deleteGraphics() {
    if (!iThemeData.isMap()) return;
    removeFromParent(clipIn(iThemeData, "clip"));
    // The map stays and only its clip is cleared, which is enough for refreshGraphics to return
    // early.
    iThemeData.set("clip", aeris::Value::null());
}

void QKMediaCurtainControl::refreshGraphics(const std::string& kind) {
    neb::NEBControl::refreshGraphics(kind);
    auto clip = iThemeData.isMap() ? clipIn(iThemeData, "clip") : nullptr;
    if (!clip) return;
    // Artwork wider than the control gets a negative x and overhangs evenly: 100 wide with a clip
    // of 140 gives -20.
    clip->setX((iWidth - clip->width()) / 2);
    clip->setY((iHeight - clip->height()) / 2);
}

}  // namespace media
