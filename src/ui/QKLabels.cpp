/*
 * Gives a set of small views their drawing and touch behaviour. Labels, buttons and the paged view
 * look up artwork or text fields by name and pass over parts that are missing, while the plain
 * coloured view draws straight into its container. Setters and readXML only store values;
 * refreshGraphics turns them into pixels, so a change shows after the next refresh. In the paged
 * view, a drag and an arrow tap both end up moving the first subview and updating iPageIdx, from
 * which the page dots are drawn; iScrolls keeps the two from running at once.
 */
#include "ui/QKLabels.h"

#include <cmath>
#include <cstdlib>

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/core/TimeFunctions.h"
#include "aeris/core/Timer.h"
#include "aeris/core/TimerEvent.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Sprite.h"
#include "aeris/text/TextField.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NEBTextFieldInterface.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/theme/NEBDecorTheme.h"
#include "neb/theme/NEBTheme.h"
#include "ui/QKFieldText.h"
#include "ui/theme/QKTheme.h"
#include "utils/QKImageUtils.h"
#include "utils/QKScrollObject.h"
#include "utils/QKUtils.h"

namespace ui {

AERIS_ARTWORK_USES("searchColorButton", "back", "selected", "color");
AERIS_ARTWORK_USES("galleryNumberedButtonClip", "itemText");
AERIS_ARTWORK_USES("swipeScrollClip", "back", "upArrow", "downArrow", "dot1", "dot2", "dot3", "dot4", "dot1.select",
                   "dot1.back");

namespace {

// Gives null when the image cannot be loaded; callers check for it and go on without the artwork.
std::shared_ptr<aeris::MovieClip> labelClip(const char* id) {
    auto image = neb::NEBImageResource::loadImage(id);
    return image ? image->getMovieClip() : nullptr;
}

// Walks from the theme's clip to the child named by size and on to its "textField"; null as soon
// as one step is missing, so callers need a single test.
std::shared_ptr<aeris::TextField> textFieldOf(const aeris::Value& themeData, const char* size) {
    auto clip = themeData.isMap() ? themeData.get("clip").asObject<aeris::MovieClip>() : nullptr;
    auto holder = clip ? std::dynamic_pointer_cast<aeris::MovieClip>(clip->getChildByName(size)) : nullptr;
    return holder ? std::dynamic_pointer_cast<aeris::TextField>(holder->getChildByName("textField")) : nullptr;
}

// Base 0 lets the prefix choose the notation: "0x10" gives 16, "16" gives 16 and "010" is octal,
// giving 8. Text that does not start with a number gives 0.
double number(const std::string& text) { return static_cast<double>(std::strtoll(text.c_str(), nullptr, 0)); }

}  // namespace

// ---- labels ----

void QKText::readXML() {
    NEBText::readXML();
    // An empty mode becomes "end", so reading the XML also replaces a mode set earlier through
    // set_truncate.
    const std::string mode = iXML.isNull() ? std::string() : iXML.attribute("truncate");
    iTruncate = mode.empty() ? "end" : mode;
}

void QKText::initGraphics() {
    NEBText::initGraphics();
    // Both sizes are prepared because the theme decides later which field is shown.
    for (const char* size : {"small", "large"})
        if (auto field = textFieldOf(iThemeData, size)) {
            field->setMultiline(false);
            field->setWordWrap(false);
        }
}

// The theme picks the field; null without a theme. The cast is needed because this method is const
// while the theme is handed a pointer to a non-const label.
std::shared_ptr<aeris::TextField> QKText::shownField() const {
    auto theme = neb::NEBDecorTheme::get_instance();
    return theme ? theme->textGetTextField(const_cast<QKText*>(this)->sharedAs<QKText>()) : nullptr;
}

void QKText::refreshGraphics(const std::string& kind) {
    // The base refresh has to come first: the shortening below works on the field as that call
    // leaves it. A mode other than "end" or "middle" leaves the text alone.
    NEBText::refreshGraphics(kind);
    auto field = shownField();
    if (!field || (iTruncate != "end" && iTruncate != "middle")) return;
    QKFieldText label(*field);
    utils::QKUtils::truncateText(label, get_width(), iTruncate == "end");
}

void QKActionText::readXML() {
    QKText::readXML();
    if (iXML.isNull()) return;
    // An attribute that is absent leaves the present value as it is. For "enabled", just the exact
    // word "true" enables; other text disables.
    if (auto v = iXML.attributeIfPresent("selector")) iSelector = *v;
    if (auto v = iXML.attributeIfPresent("enabled")) iEnabled = *v == "true";
    if (auto v = iXML.attributeIfPresent("color")) iColor = static_cast<std::int32_t>(number(*v));
}

void QKActionText::postCreate() {
    QKText::postCreate();
    // Without a "target" attribute, a target set in code stays in place.
    if (auto id = iXML.isNull() ? std::nullopt : iXML.attributeIfPresent("target"))
        iTarget = neb::NEBCoreUtils::getObjectForID(*id);
}

void QKActionText::deleteView() {
    // With the target gone, a touch that ends after this sends nothing.
    iTarget = nullptr;
    QKText::deleteView();
}

void QKActionText::initGraphics() {
    QKText::initGraphics();
    for (const char* size : {"small", "large"})
        if (auto field = textFieldOf(iThemeData, size)) field->setAlpha(1);
}

void QKActionText::refreshGraphics(const std::string& kind) {
    QKText::refreshGraphics(kind);
    // -1 marks a colour nobody has set. The first refresh replaces it for good, so get_color
    // answers -1 before that refresh and DEFAULT_COLOR after it.
    if (iColor == -1) iColor = DEFAULT_COLOR;
    for (const char* size : {"small", "large"})
        if (auto field = textFieldOf(iThemeData, size)) field->setTextColor(static_cast<std::uint32_t>(iColor));
}

// The points are ignored, so where the touch ends makes no difference.
void QKActionText::endMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&,
                                    const std::shared_ptr<neb::NEBEventMessage>&) {
    if (iEnabled && iTarget)
        neb::NEBControlMessage::send(iTarget, iSelector, sharedAs<QKActionText>(), neb::NEBControlMessage::STATE_NONE);
}

void QKColoredView::readXML() {
    NEBView::readXML();
    if (auto v = iXML.isNull() ? std::nullopt : iXML.attributeIfPresent("color"))
        iColor = static_cast<std::uint32_t>(number(*v));
}

void QKColoredView::refreshGraphics(const std::string& kind) {
    NEBView::refreshGraphics(kind);
    auto& g = iDrawContainer->graphics();
    // Clearing first keeps repeated refreshes from piling rectangles on top of each other, and
    // lets the view shrink.
    g.clear();
    // The mask keeps the low 24 bits, so 0xFF102030 is filled as 0x102030; opacity comes from the
    // separate alpha of 1.
    g.beginFill(iColor & 0xFFFFFF, 1);
    g.drawRect(0, 0, get_width(), get_height());
    g.endFill();
}

// ---- buttons ----

void QKColorButton::readXML() {
    NEBButtonBase::readXML();
    if (auto v = iXML.isNull() ? std::nullopt : iXML.attributeIfPresent("color"))
        iColor = static_cast<std::uint32_t>(number(*v));
}

std::shared_ptr<aeris::MovieClip> QKColorButton::clip() const {
    return iThemeData.isMap() ? iThemeData.get("clip").asObject<aeris::MovieClip>() : nullptr;
}

void QKColorButton::initGraphics() {
    iThemeData = aeris::Value::map();
    auto c = labelClip("searchColorButton");
    if (!c) return;
    c->setMouseChildren(false);
    iThemeData.set("clip", aeris::Value(c));
    iDrawContainer->addChild(c);
}

void QKColorButton::deleteGraphics() {
    if (auto c = clip()) iDrawContainer->removeChild(c);
    // From here clip() answers null, which makes a late refresh return early.
    iThemeData = aeris::Value::null();
}

void QKColorButton::refreshGraphics(const std::string&) {
    // Calls NEBView directly, passing over the button base's own refresh; the kind given by the
    // caller is not used.
    NEBView::refreshGraphics("");
    auto c = clip();
    if (!c) return;
    const double w = get_width(), h = get_height();
    if (auto back = c->getChildByName("back")) {
        back->setWidth(w);
        back->setHeight(h);
    }
    if (auto mark = c->getChildByName("selected")) {
        mark->setVisible(get_selected());
        mark->setX((w - mark->width()) / 2);
        mark->setY((h - mark->height()) / 2);
    }
    if (auto patch = std::dynamic_pointer_cast<aeris::Sprite>(c->getChildByName("color"))) {
        // The patch's x in the artwork serves as the margin on all sides: in a 60 by 40 button
        // with x at 5, the ellipse is 50 by 30.
        const double m = patch->x();
        patch->removeChildren();  // the artwork's own stand-in oval
        auto& g = patch->graphics();
        g.clear();
        g.beginFill(iColor & 0xFFFFFF, 1);
        g.drawEllipse(0, 0, w - 2 * m, h - 2 * m);
        g.endFill();
    }
}

std::shared_ptr<aeris::MovieClip> QKNumberedButton::buttonClip() const {
    return iThemeData.isMap() ? iThemeData.get("clip").asObject<aeris::MovieClip>() : nullptr;
}

// Disabled wins over held: a button that is not enabled shows "disabled" whatever its click state.
// Null when the clip or that child is missing.
std::shared_ptr<aeris::MovieClip> QKNumberedButton::face() const {
    auto c = buttonClip();
    if (!c) return nullptr;
    const char* name = get_enabled() ? (get_clickHilited() ? "selected" : "hilite") : "disabled";
    return std::dynamic_pointer_cast<aeris::MovieClip>(c->getChildByName(name));
}

void QKNumberedButton::initGraphics() {
    NEBButton::initGraphics();
    auto f = face();
    auto title = f ? f->getChildByName("title") : nullptr;
    // Remembered because refreshGraphics moves the title to make room for the count;
    // deleteGraphics puts it back.
    if (title) iOriginalXPos = title->x();
    iNumberedClip = labelClip("galleryNumberedButtonClip");
    if (!iNumberedClip) return;
    if (auto text = std::dynamic_pointer_cast<aeris::TextField>(iNumberedClip->getChildByName("itemText")))
        if (auto theme = neb::NEBTheme::get_instance())
            theme->setStandardFont(*text, theme->get_smallFontSize(), theme->get_hiliteFontAlpha());
    // Hidden until a refresh finds a count above zero. It is added to the button clip rather than
    // to a face, so one count clip serves all three faces.
    iNumberedClip->setVisible(false);
    if (auto c = buttonClip()) c->addChild(iNumberedClip);
}

void QKNumberedButton::refreshGraphics(const std::string& kind) {
    NEBButton::refreshGraphics(kind);
    auto f = face();
    if (!iNumberedClip || !f) return;
    if (iNumberValue <= 0) {
        iNumberedClip->setVisible(false);
        return;
    }
    auto title = std::dynamic_pointer_cast<aeris::TextField>(f->getChildByName("title"));
    auto text = std::dynamic_pointer_cast<aeris::TextField>(iNumberedClip->getChildByName("itemText"));
    if (!title || !text) return;
    const double w = get_width();
    // Centres the title field and the count clip as one group: in a button 200 wide, a field of
    // 100 and a clip of 30 put the title at 35. The floor keeps it on a whole pixel.
    title->setX(std::floor((w - (title->width() + iNumberedClip->width())) / 2));
    iNumberedClip->setVisible(true);
    char buffer[32];
    // %g prints a whole count without a decimal point (3, not 3.000000) and keeps six significant
    // digits.
    std::snprintf(buffer, sizeof buffer, "%g", iNumberValue);
    text->setText(buffer);
    iNumberedClip->setY(std::floor((f->height() - text->textHeight()) / 2) + 3);
    // Measured from the width of the title's text, not of its field: with a width of 200 and text
    // 60 wide, x is 100 + 30 + 2 = 132.
    iNumberedClip->setX(w / 2 + title->textWidth() / 2 + 2);
}

void QKNumberedButton::deleteGraphics() {
    if (auto c = buttonClip()) {
        // Any of the three faces may have been moved, since each refresh shifts the title of the
        // face in use at that moment.
        for (const char* name : {"disabled", "selected", "hilite"})
            if (auto f = std::dynamic_pointer_cast<aeris::MovieClip>(c->getChildByName(name)))
                if (auto title = f->getChildByName("title")) title->setX(iOriginalXPos);
        if (iNumberedClip && iNumberedClip->parent() == c) c->removeChild(iNumberedClip);
    }
    iNumberedClip = nullptr;
    // Last, because the steps above still need the clip held in iThemeData.
    NEBButton::deleteGraphics();
}

// ---- swipe view ----

neb::NEBView::ViewPtr QKSwipeView::content() const { return iSubviews.empty() ? nullptr : iSubviews.front(); }

std::shared_ptr<aeris::MovieClip> QKSwipeView::clip() const {
    return iThemeData.isMap() ? iThemeData.get("clip").asObject<aeris::MovieClip>() : nullptr;
}

// Chooses the direction by comparing the first subview with this view, so the subview must be
// present and sized by now. When it is larger both ways, vertical wins, as it is tested second.
// Pages are rounded to the nearest whole: content 1000 high in a view of 400 gives 3, content of
// 900 gives 2. The tests for a size above zero prevent a division by zero.
void QKSwipeView::postCreate() {
    iScrollType = SCROLL_TYPE_NONE;
    if (auto c = content()) {
        if (c->get_width() > iWidth && iWidth > 0) {
            iScrollType = SCROLL_TYPE_HORIZONTAL;
            iPageCount = static_cast<int>(std::floor(c->get_width() / iWidth + 0.5));
        }
        if (c->get_height() > iHeight && iHeight > 0) {
            iScrollType = SCROLL_TYPE_VERTICAL;
            iPageCount = static_cast<int>(std::floor(c->get_height() / iHeight + 0.5));
        }
    }
    iPageIdx = 0;
    NEBView::postCreate();
}

void QKSwipeView::deleteView() {
    // The timer is stopped and its listener removed first, so no animation tick reaches a view
    // being taken down.
    if (iAnimTimer) {
        iAnimTimer->stop();
        iAnimTimer->removeEventListener(iAnimListener);
        iAnimTimer = nullptr;
    }
    NEBView::deleteView();
}

void QKSwipeView::initGraphics() {
    iThemeData = aeris::Value::map();
    auto c = labelClip("swipeScrollClip");
    // Without the artwork there is no strip to see, but dragging and the tap zones still work, as
    // they depend on sizes alone.
    if (!c) return;
    c->setMouseChildren(false);
    iThemeData.set("clip", aeris::Value(c));
    iDrawContainer->addChild(c);
}

void QKSwipeView::deleteGraphics() {
    if (auto c = clip()) iDrawContainer->removeChild(c);
}

void QKSwipeView::refreshGraphics(const std::string& kind) {
    NEBView::refreshGraphics(kind);
    auto c = clip();
    if (!c) return;
    auto back = c->getChildByName("back");
    auto up = c->getChildByName("upArrow");
    auto down = c->getChildByName("downArrow");
    if (iScrollType == SCROLL_TYPE_NONE) {
        c->setVisible(false);
        return;
    }
    c->setVisible(true);
    // The horizontal strip lies along the top edge and reuses the two arrows, turned a quarter. It
    // returns before the arrow fading and the page dots, which belong to the vertical layout.
    if (iScrollType == SCROLL_TYPE_HORIZONTAL) {
        c->setX(0);
        c->setY(0);
        if (back) {
            back->setWidth(iWidth);
            back->setHeight(iScrollMargin);
        }
        if (up) {
            up->setRotation(-90);
            up->setX(2);
            up->setY(2);
        }
        if (down) {
            down->setRotation(-90);
            down->setX(iWidth - 12);
            down->setY(2);
        }
        return;
    }
    auto body = content();
    // The content's y is 0 at the top and goes negative as it scrolls: content 1200 high in a view
    // of 400 runs from 0 to -800. An arrow is visible only while there is more content its way.
    const double y = body ? body->get_y() : 0;
    const double contentHeight = body ? body->get_height() : 0;
    c->setX(iWidth - iScrollMargin);
    c->setY(0);
    if (back) {
        back->setVisible(false);
        back->setWidth(iScrollMargin);
        back->setHeight(iHeight);
    }
    const double arrowWidth = up ? up->width() : 0;
    if (up) {
        up->setX((iScrollMargin - arrowWidth) / 2);
        up->setY(8);
        up->setAlpha(y < 0 ? 0.2 : 0);
    }
    if (down) {
        down->setX((iScrollMargin - arrowWidth) / 2);
        down->setY(iHeight - down->height() - 8);
        down->setAlpha(y > iHeight - contentHeight ? 0.2 : 0);
    }
    auto dot1 = c->getChildByName("dot1");
    const double h = dot1 ? dot1->height() : 0;
    for (int k = 1; k <= 4; ++k) {
        auto dot = std::dynamic_pointer_cast<aeris::MovieClip>(c->getChildByName("dot" + std::to_string(k)));
        if (!dot) continue;
        // The first dot also needs two pages, so a single page shows none; 3 pages show three dots
        // and 6 pages show four.
        dot->setVisible(iPageCount >= std::max(k, 2));
        dot->setX(std::floor((iScrollMargin - (dot1 ? dot1->width() : 0)) / 2 + 0.5));
        // Dots are spaced by twice their height and the column is centred. With a height of 400,
        // dots of 10 and 3 pages, the column is 50 high and the dots stand at 175, 195 and 215.
        dot->setY((iHeight - (iPageCount * 2 * h - h)) / 2 + (k - 1) * 2 * h);
        if (iPageIdx >= 0 && iPageIdx <= 3) {
            const bool current = k - 1 == iPageIdx;
            if (auto select = dot->getChildByName("select")) select->setVisible(current);
            if (auto dotBack = dot->getChildByName("back")) dotBack->setVisible(!current);
        }
    }
}

void QKSwipeView::startMouseTracking(const aeris::Point&, const std::shared_ptr<neb::NEBEventMessage>&) {
    iSwiped = false;
}

void QKSwipeView::currentMouseTracking(const aeris::Point& start, const aeris::Point& current, const aeris::Point&,
                                       bool, const std::shared_ptr<neb::NEBEventMessage>&) {
    // Drags are ignored while an arrow's page animation runs, as both would move the content.
    if (iScrolls) return;
    auto body = content();
    if (!body) return;
    // The distance counts in every direction: a move of 6 and 6 is about 8.5 and starts the drag,
    // 5 and 6 is about 7.8 and does not. Until then the touch can still end as a tap on an arrow.
    if (!iSwiped && std::hypot(current.x - start.x, current.y - start.y) > TAP_DISTANCE &&
        iScrollType == SCROLL_TYPE_VERTICAL) {
        iStartViewPos = {body->get_x(), body->get_y()};
        // The callback holds the view weakly, so it neither keeps the view alive nor touches it
        // once it is gone.
        std::weak_ptr<QKSwipeView> self = sharedAs<QKSwipeView>();
        utils::QKScrollObject::startPageScroll(SCROLL_ID, iStartViewPos.y, current.y, body->get_height(), iHeight,
                                               [self](double position, const std::string&) {
                                                   if (auto view = self.lock()) view->scrollVertFunc(position);
                                               });
        iSwiped = true;
    }
    if (iSwiped) utils::QKScrollObject::currentScroll(SCROLL_ID, current.y);
}

void QKSwipeView::endMouseTracking(const aeris::Point&, const aeris::Point& end, const aeris::Point&,
                                   const std::shared_ptr<neb::NEBEventMessage>&) {
    if (iScrolls) return;
    // A touch that became a drag is finished by the scroll object and never counts as an arrow
    // tap, even if it ends on one.
    if (iSwiped) {
        utils::QKScrollObject::endScroll(SCROLL_ID, end.y);
        return;
    }
    auto body = content();
    if (!body || iScrollType != SCROLL_TYPE_VERTICAL) return;
    // The tap zones are squares with sides of iScrollMargin, larger than the arrows themselves. In
    // a view of 300 by 400 with a margin of 45, both start at x 255; the upper covers y from 0 up
    // to 45, the lower from 355 up to 400.
    const bool rightStrip = end.x >= iWidth - iScrollMargin && end.x < iWidth;
    if (body->get_y() < 0 && rightStrip && end.y >= 0 && end.y < iScrollMargin) {
        iScrolls = true;
        startScroll(-1);
    } else if (body->get_y() > iHeight - body->get_height() && rightStrip && end.y >= iHeight - iScrollMargin &&
               end.y < iHeight) {
        iScrolls = true;
        startScroll(1);
    }
}

// A direction of -1 goes to the previous page and 1 to the next. The timer is made once and
// reused; resetting the start time is what begins a new animation. The caller sets iScrolls, and
// animEvent clears it at the end.
void QKSwipeView::startScroll(int direction) {
    iScrollDirection = direction;
    iAnimStartTime = aeris::getTimer();
    if (!iAnimTimer) {
        iAnimTimer = std::make_shared<aeris::Timer>(10, 0);
        std::weak_ptr<QKSwipeView> self = sharedAs<QKSwipeView>();
        iAnimListener = iAnimTimer->addEventListener(aeris::TimerEvent::TIMER, self, &QKSwipeView::animEvent);
    }
    if (!iAnimTimer->running()) iAnimTimer->start();
}

void QKSwipeView::animEvent() {
    auto body = content();
    if (!body) return;
    // Progress comes from the clock, not from counting ticks, so late ticks make the motion
    // coarser but hardly longer: 100 ms in, t is 0.5.
    const double t = (aeris::getTimer() - iAnimStartTime) / PAGE_TIME;
    bool final = t >= 1;
    double s = 1;
    if (!final) {
        s = utils::QKImageUtils::smoothstep(0, 1, t);
        if (s >= 1) final = true;
    }
    if (final) s = 1;
    // Both ends follow from the page index: on page 1 with a height of 400, going forward runs
    // from -400 to -800 and going back from -400 to 0.
    const double from = -iPageIdx * iHeight;
    const double to = iScrollDirection < 1 ? iHeight * (-iPageIdx + 1) : iHeight * (-iPageIdx - 1);
    body->moveTo(body->get_x(), (1 - s) * from + s * to);
    if (final) {
        // The index may change only now, since each tick works out both ends from it. The refresh
        // comes after it so that the dots and arrows show the new page.
        iPageIdx += iScrollDirection;
        iAnimTimer->stop();
        iScrolls = false;
        refreshGraphics("");
    }
}

void QKSwipeView::scrollVertFunc(double position) {
    auto body = content();
    if (!body) return;
    const double before = body->get_y();
    body->moveTo(body->get_x(), position);
    // Picks the nearest page: with a height of 400, position -190 gives 0, -200 gives 1 and -610
    // gives 2. Pulling the content far below its top can give -1, which refreshGraphics allows for
    // by leaving the dots' marks alone.
    iPageIdx = static_cast<int>(std::floor(0.5 - position / iHeight));
    if (position != before) refreshGraphics("");
}

void QKSwipeView::scrollHorizFunc(double position) {
    auto body = content();
    if (!body) return;
    const double before = body->get_x();
    body->moveTo(position, body->get_y());
    if (position != before) refreshGraphics("");
}

}  // namespace ui
