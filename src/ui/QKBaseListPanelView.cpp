/*
 * Builds the rows of a list panel from the module's entries, sizes the panel to them, and turns
 * touches into a highlight, a scroll or a message to the module. setupView does the full build;
 * refreshGraphics then checks the built rows against the entries and either builds again or lays
 * out the rows in place. The entries themselves carry the link to the display, since buildRow
 * stores the row sprite and its artwork in them under "clip" and "mainClip". Tracking runs from
 * start through current to end, with iTrackMode telling whether the touch still selects or has
 * become a scroll.
 */
#include "ui/QKBaseListPanelView.h"

#include <algorithm>
#include <cmath>

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/display/BlendMode.h"
#include "aeris/display/Sprite.h"
#include "aeris/text/StyleSheet.h"
#include "aeris/text/TextField.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/theme/NEBTheme.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKColumnListPanel.h"
#include "ui/theme/QKTheme.h"
#include "utils/QKScrollObject.h"

namespace ui {

// Both artworks declare the same child names, so one set of lookups serves either; a name changed
// here must change in the getChildByName calls below too.
AERIS_ARTWORK_USES("panelListItemClip", "subClip", "subClip.title", "subClip.imageLayer", "subClip.back");
AERIS_ARTWORK_USES("panelListItemClipBlack", "subClip", "subClip.title", "subClip.imageLayer", "subClip.back");

namespace {

// Null for an entry that is not a map, has no artwork or lacks a "subClip" movie clip. Callers
// take null as a row with nothing to lay out.
std::shared_ptr<aeris::MovieClip> rowPart(const aeris::Value& entry) {
    auto clip = entry.isMap() ? entry.get("mainClip").asObject<aeris::MovieClip>() : nullptr;
    return clip ? std::dynamic_pointer_cast<aeris::MovieClip>(clip->getChildByName("subClip")) : nullptr;
}

std::shared_ptr<aeris::TextField> rowTitle(const std::shared_ptr<aeris::MovieClip>& part) {
    return part ? std::dynamic_pointer_cast<aeris::TextField>(part->getChildByName("title")) : nullptr;
}

std::string textOf(const aeris::Value& entry, const char* key) {
    const aeris::Value& v = entry.get(key);
    return v.stringOr();
}

// Shared by buildRow and updateGraphics, so the text measured for the panel's width is set the
// same way as the text drawn later.
void setRowTitle(aeris::TextField& title, const aeris::Value& entry) {
    if (listEntryFlag(entry, "isHtml"))
        title.setHtmlText(textOf(entry, "title"));
    else
        title.setText(textOf(entry, "title"));
}

}  // namespace

QKBaseListPanelView::QKBaseListPanelView() { iWantsOverEvents = true; }

std::shared_ptr<QKBaseListPanelModule> QKBaseListPanelView::get_listModule() const {
    return std::dynamic_pointer_cast<QKBaseListPanelModule>(get_module());
}

// Without a list module this is an empty array, so the loops over it run zero times and no caller
// needs a null check.
aeris::Value QKBaseListPanelView::entries() const {
    auto module = get_listModule();
    return module ? module->get_itemList() : aeris::Value::array();
}

void QKBaseListPanelView::initGraphics() {
    QKPanelView::initGraphics();
    iScrollContainer = std::make_shared<aeris::Sprite>();
    iDrawContainer->addChild(iScrollContainer);
}

// The mask goes first, while the scroll container it is attached to still exists. iDidSetup stays
// true: after a new initGraphics, a refresh finds no built rows for a non-empty list and calls
// setupView.
void QKBaseListPanelView::deleteGraphics() {
    removeScrollMask();
    if (iScrollContainer) iDrawContainer->removeChild(iScrollContainer);
    iScrollContainer = nullptr;
    // The rows went with the container: the next drawing builds them again.
    iBuiltRows.clear();
    QKPanelView::deleteGraphics();
}

// Does nothing when there is no mask, so setupView and deleteGraphics can call it unconditionally.
// The container lets go of the mask before the mask sprite is dropped.
void QKBaseListPanelView::removeScrollMask() {
    if (!iScrollContainerMask) return;
    if (iScrollContainer) iScrollContainer->setMask(nullptr);
    iDrawContainer->removeChild(iScrollContainerMask);
    iScrollContainerMask = nullptr;
}

// Adds one row and raises widest when this title needs more room. The entry comes by value, yet
// the keys set on it must reach the list's own entry, because setupView, updateGraphics and
// rowsMatchEntries read them back from the list.
void QKBaseListPanelView::buildRow(aeris::Value entry, int index, double& widest) {
    auto row = std::make_shared<aeris::Sprite>();
    row->setX(0);
    row->setY(iVertMargin + index * iItemHeight);
    auto clip = listArtworkClip(iWhiteBackground ? ROW_ARTWORK_ON_WHITE : ROW_ARTWORK);
    entry.set("clip", aeris::Value(row));
    // Null is stored when the artwork is not found, replacing the clip of an earlier build, so
    // rowPart cannot return a part that no longer belongs to this row.
    entry.set("mainClip", clip ? aeris::Value(clip) : aeris::Value(nullptr));
    // Recorded even for a row without artwork: rowsMatchEntries compares counts first, and a
    // skipped row would make the list look stale.
    iBuiltRows.push_back({row, entry.get("imageID"), entry.get("imageObj"), listEntryFlag(entry, "isHtml")});
    iScrollContainer->addChild(row);
    // The empty row sprite stays and keeps its place in the pitch, so the rows after it do not
    // move up.
    if (!clip) return;
    clip->setMouseChildren(false);
    auto part = rowPart(entry);
    const bool html = listEntryFlag(entry, "isHtml");
    if (auto theme = neb::NEBTheme::get_instance(); theme && rowTitle(part)) {
        auto bold = std::dynamic_pointer_cast<QKTheme>(theme);
        // The bold font is for plain titles under a QKTheme; HTML titles and other themes take the
        // standard font.
        if (bold && !html)
            bold->setStandardBoldFont(*rowTitle(part), theme->get_largeFontSize(), theme->get_hiliteFontAlpha());
        else
            theme->setStandardFont(*rowTitle(part), theme->get_largeFontSize(), theme->get_hiliteFontAlpha());
    }
    auto layer =
        part ? std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(part->getChildByName("imageLayer")) : nullptr;
    if (layer) layer->setX(15);
    if (auto picture = listEntryPicture(entry); picture && layer) {
        if (iWhiteBackground && iAllowImageInvert) picture->setBlendMode(aeris::BlendMode::INVERT);
        if (auto container = std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(picture))
            container->setMouseChildren(false);
        layer->addChild(picture);
        entry.set("image", aeris::Value(picture));
    } else if (entry.get("image").isObject()) {
        // Drops the picture an earlier build left in the entry when there is none to show now.
        entry.set("image", nullptr);
    }
    // The standard font may have put a copy of the field in place: look it up again.
    auto title = rowTitle(part);
    row->addChild(clip);
    if (!title) return;
    title->setX(title->x() + iLeftOffset + 10);
    // The style sheet is set before the text, so the width measured below is that of the text laid
    // out under it.
    if (html) title->setStyleSheet(std::make_shared<aeris::StyleSheet>());
    setRowTitle(*title, entry);
    // A text 200 wide with iLeftOffset 0 asks for a panel 272 wide.
    widest = std::max(widest, title->textWidth() + 40 + 12 + iLeftOffset + 20);
}

void QKBaseListPanelView::setupView() {
    // Set before the early return: if there is no container yet, the refresh after initGraphics
    // knows that it may build the rows.
    iDidSetup = true;
    iBuiltRows.clear();
    if (!iScrollContainer) return;
    iScrollContainer->setY(0);
    while (iScrollContainer->numChildren() > 0) iScrollContainer->removeChildAt(0);
    const aeris::Value list = entries();
    const int count = static_cast<int>(list.size());
    double widest = 0;
    // Widths need two passes, because the widest title is not known until the last row is built.
    for (int i = 0; i < count; ++i) buildRow(list[i], i, widest);
    for (int i = 0; i < count; ++i) {
        // A first width from the widest title; the refresh at the end sets it again from the
        // panel's final width.
        if (auto title = rowTitle(rowPart(list[i]))) title->setWidth(widest - title->x());
    }

    // The change in size is rounded down, not the size itself. From iWidth 100 and widest 272.6
    // this gives 100 + 172 = 272; from 100.5 it gives 272.5.
    double width = iWidth + std::floor(std::max(widest, get_minWidth()) - iWidth);
    double height = iHeight + std::floor(count * iItemHeight + 2 * iVertMargin - iHeight);
    if (iMaximumWidth != 0 && !std::isnan(iMaximumWidth)) width = std::min(width, iMaximumWidth);
    if (iMaximumHeight != 0 && !std::isnan(iMaximumHeight)) height = std::min(height, iMaximumHeight);
    auto module = get_module();
    if (auto container = module ? module->get_containerView() : nullptr) {
        // With a container 320 high, ten rows of 60 ask for 600 and get 300, so the list scrolls
        // under a mask.
        const double room = container->get_height() - 20;
        if (height > room) height = room;
    }
    // Must come before the mask, which is tested and drawn with iWidth and iHeight.
    sizeTo(width, height);

    // Judged by the rows' pitch, as the scroll is, not by the artwork's drawn bounds.
    removeScrollMask();
    if (count * iItemHeight + 2 * iVertMargin > iHeight) {
        iScrollContainerMask = std::make_shared<aeris::Sprite>();
        auto& g = iScrollContainerMask->graphics();
        g.beginFill(0xFFFFFF, 1);
        g.drawRect(0, 0, iWidth, iHeight);
        g.endFill();
        // The mask is added beside the scroll container, not inside it, so it stays in place while
        // the rows move.
        iDrawContainer->addChild(iScrollContainerMask);
        iScrollContainer->setMask(iScrollContainerMask);
    }
    // The rows now match the entries, so this call goes on to updateGraphics instead of building
    // again.
    refreshGraphics(REFRESH_ALL);
}

// Compares by position, so entries put in another order count as changed too. Title and disabled
// state are left out because updateGraphics reads them afresh at each redraw.
bool QKBaseListPanelView::rowsMatchEntries() const {
    const aeris::Value list = entries();
    if (list.size() != iBuiltRows.size()) return false;
    for (std::size_t i = 0; i < iBuiltRows.size(); ++i) {
        const aeris::Value& entry = list[static_cast<int>(i)];
        const BuiltRow& row = iBuiltRows[i];
        // An entry put in since the build does not hold this row's sprite under "clip", and that
        // is how a replacement is noticed when the count is the same.
        if (!entry.isMap() || entry.get("clip").asObject<aeris::Sprite>() != row.clip) return false;
        if (!(entry.get("imageID") == row.imageID) || !(entry.get("imageObj") == row.imageObj)) return false;
        if (listEntryFlag(entry, "isHtml") != row.isHtml) return false;
    }
    return true;
}

void QKBaseListPanelView::rebuildIfStale() {
    if (iDidSetup && !rowsMatchEntries()) setupView();
}

void QKBaseListPanelView::refreshGraphics(const std::string& kind) {
    QKPanelView::refreshGraphics(kind);
    if (!iDidSetup) return;
    if (!rowsMatchEntries()) {
        setupView();  // draws the new rows
        // setupView ends with its own full refresh, so going on would draw the rows twice.
        return;
    }
    updateGraphics(kind);
}

void QKBaseListPanelView::updateGraphics(const std::string&) {
    auto theme = neb::NEBTheme::get_instance();
    const double dimmed = theme ? theme->get_disabledFontAlpha() : 0.3;
    const double shown = theme ? theme->get_hiliteFontAlpha() : 0.8;
    const aeris::Value list = entries();
    const int count = static_cast<int>(list.size());
    for (int i = 0; i < count; ++i) {
        const aeris::Value& entry = list[i];
        auto part = rowPart(entry);
        if (!part) continue;
        const double alpha = listEntryFlag(entry, "disabled") ? dimmed : shown;
        auto title = rowTitle(part);
        if (title) {
            setRowTitle(*title, entry);
            title->setAlpha(alpha);
            // The box ends at the panel's edge, so a limited width clips the title there.
            title->setWidth(iWidth - part->x() - title->x());
            // Measured after the text and the box width are set, as both can change the height. A
            // text 24 high in a row of 60 sits at y 18.
            title->setY(std::floor((iItemHeight - title->textHeight()) / 2));
        }
        if (auto layer = part->getChildByName("imageLayer")) {
            layer->setAlpha(alpha);
            layer->setY(std::floor((iItemHeight - layer->height()) / 2));
        }
        if (auto back = part->getChildByName("back")) {
            back->setWidth(iWidth);
            back->setHeight(iItemHeight);
            back->setVisible(i < count - 1);
        }
        auto& g = part->graphics();
        // Cleared for each row with artwork, so the row that had the highlight before loses it
        // when iSelectedIdx moves.
        g.clear();
        if (i == iSelectedIdx) {
            g.beginFill(0x000000, 0.3);
            g.drawRect(0, 0, iWidth, iItemHeight);
            g.endFill();
        }
        if (auto row = entry.get("clip").asObject<aeris::Sprite>()) {
            row->setX(0);
            // Uses the current iItemHeight, so a new height moves the rows at the next redraw,
            // while the panel's own size waits for setupView.
            row->setY(iVertMargin + i * iItemHeight);
        }
    }
}

std::vector<neb::NEBView::DrawnItem> QKBaseListPanelView::drawnItems() const {
    std::vector<DrawnItem> out;
    const aeris::Value list = entries();
    const double offset = iScrollContainer ? iScrollContainer->y() : 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        aeris::Rectangle row(0, offset + iVertMargin + static_cast<double>(i) * iItemHeight, iWidth, iItemHeight);
        // What the view's own bounds show of it.
        row = row.intersection(aeris::Rectangle(0, 0, iWidth, iHeight));
        // Scrolled by -90 with rows of 60, row 0 spans -90 to -30 and is left out; row 1 spans -30
        // to 30 and is reported as 0 to 30.
        if (row.isEmpty()) continue;
        out.push_back({textOf(list[i], "title"), row, !listEntryFlag(list[i], "disabled")});
    }
    return out;
}

// The index in the list of the enabled row under the point, or -1. It uses the same arithmetic as
// checkMousePosition but leaves the highlight alone.
int QKBaseListPanelView::drawnItemAt(const aeris::Point& p) const {
    if (p.x < 0 || p.x >= iWidth || p.y < 0 || p.y >= iHeight) return -1;
    const double offset = iScrollContainer ? iScrollContainer->y() : 0;
    const aeris::Value list = entries();
    const double row = std::floor((p.y - offset - iVertMargin) / iItemHeight);
    // The range is tested on the double, before the cast: an iItemHeight of 0 gives infinity or
    // NaN, which has no int value. With pitch 60, no margin and offset -90, y 130 gives floor(220
    // / 60) = 3.
    if (!std::isfinite(row) || row < 0 || row >= static_cast<double>(list.size())) return -1;
    return listEntryFlag(list[static_cast<std::size_t>(row)], "disabled") ? -1 : static_cast<int>(row);
}

bool QKBaseListPanelView::checkMousePosition(const aeris::Point& p) {
    if (p.x >= 0 && p.x < iWidth && p.y >= 0 && p.y < iHeight) {
        const double offset = iScrollContainer ? iScrollContainer->y() : 0;
        const aeris::Value list = entries();
        const double row = std::floor((p.y - offset - iVertMargin) / iItemHeight);
        if (!std::isfinite(row) || row < 0 || row >= static_cast<double>(list.size())) return false;
        int k = static_cast<int>(row);
        if (k == iSelectedIdx) return false;
        // A disabled row counts as no row. With row 1 highlighted, a move to disabled row 2 sets
        // iSelectedIdx to -1 and returns true, so the highlight is redrawn away.
        if (listEntryFlag(list[k], "disabled")) k = -1;
        // A move from a disabled row to another disabled row changes nothing.
        if (k == iSelectedIdx) return false;
        iSelectedIdx = k;
        return true;
    }
    if (iSelectedIdx == -1) return false;
    iSelectedIdx = -1;
    return true;
}

void QKBaseListPanelView::redrawIfChanged(bool changed) {
    if (changed) refreshGraphics(REFRESH_ALL);
}

void QKBaseListPanelView::startMouseTracking(const aeris::Point& start, const std::shared_ptr<neb::NEBEventMessage>&) {
    // Goes first, because a rebuild puts the scroll position back to 0 and replaces the rows that
    // the lines below read.
    rebuildIfStale();
    iTrackMode = TRACK_MODE_SELECT;
    iTrackScrollOffsetY = iScrollContainer ? iScrollContainer->y() : 0;
    redrawIfChanged(checkMousePosition(start));
}

void QKBaseListPanelView::currentMouseTracking(const aeris::Point& start, const aeris::Point& current,
                                               const aeris::Point&, bool moved,
                                               const std::shared_ptr<neb::NEBEventMessage>&) {
    if (!moved) return;
    // Once a touch scrolls it stays a scroll, even if the finger returns to its start; the next
    // startMouseTracking sets select mode again.
    if (iTrackMode == TRACK_MODE_SCROLL) {
        utils::QKScrollObject::currentScroll(SCROLL_ID, current.y);
        return;
    }
    if (iTrackMode != TRACK_MODE_SELECT) return;
    const double content = static_cast<double>(entries().size()) * iItemHeight;
    // A move of exactly SCROLL_START_DISTANCE still selects; the scroll starts beyond it.
    if (iScrollContainer && content > iHeight && std::abs(current.y - start.y) > SCROLL_START_DISTANCE) {
        iScrollContainer->setCacheAsBitmap(true);
        iTrackMode = TRACK_MODE_SCROLL;
        // The callback holds the container weakly, so a scroll that outlives the graphics neither
        // keeps the container alive nor moves a deleted one.
        std::weak_ptr<aeris::Sprite> rows = iScrollContainer;
        utils::QKScrollObject::startScroll(SCROLL_ID, iTrackScrollOffsetY, start.y, content, iHeight,
                                           [rows](double offset, const std::string&) {
                                               if (auto shown = rows.lock()) shown->setY(std::floor(offset));
                                           });
        // Takes away the highlight made at touch down, so no row looks chosen while the list
        // moves.
        if (iSelectedIdx != -1) {
            iSelectedIdx = -1;
            refreshGraphics(REFRESH_ALL);
        }
        return;
    }
    redrawIfChanged(checkMousePosition(current));
}

void QKBaseListPanelView::endMouseTracking(const aeris::Point&, const aeris::Point& end, const aeris::Point&,
                                           const std::shared_ptr<neb::NEBEventMessage>&) {
    if (iTrackMode == TRACK_MODE_SCROLL) {
        utils::QKScrollObject::endScroll(SCROLL_ID, end.y);
        return;
    }
    redrawIfChanged(checkMousePosition(end));
    const aeris::Value list = entries();
    // setupView does not reset iSelectedIdx, so after the list gets shorter the index can lie past
    // its end.
    if (iSelectedIdx < 0 || iSelectedIdx >= static_cast<int>(list.size())) return;
    const aeris::Value& entry = list[iSelectedIdx];
    auto module = get_listModule();
    // checkMousePosition returns before its disabled test when the row is already highlighted, so
    // a row disabled during the touch is stopped here.
    if (!module || listEntryFlag(entry, "disabled")) return;
    std::string selector = textOf(entry, "actionSelector");
    if (selector.empty()) selector = MODULE_CLICKED_SELECTOR;
    // The receiver may close the panel: keep this view alive through the send.
    auto self = sharedAs<QKBaseListPanelView>();
    neb::NEBControlMessage::send(module, selector, self);
}

void QKBaseListPanelView::setPreScroll(double amount) {
    // From y 0, an amount of 120 puts the rows at -120, so with a pitch of 60 and no margin row 2
    // is at the top. The amount is not limited to the content's height here.
    if (iScrollContainer) iScrollContainer->setY(iScrollContainer->y() - amount);
}

}  // namespace ui
