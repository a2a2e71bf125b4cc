/*
 * Turns a press, its moves and its release into vertical scrolling of the first subview, while the
 * items under the press get the same calls. Drag positions go to iScrollObject, whose callback
 * returns an offset; scrollFunction stores it in iScrollOffset.y and scrollContent moves the
 * content. The scroller counts in content positions and the view in scroll offsets, so the sign
 * flips on the way in and on the way out. iIsScrolling covers the drag alone and is already false
 * during the glide after it.
 */
#include "gallery/ui/QKGalleryScrollView.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "aeris/core/Conversions.h"
#include "aeris/display/DisplayObject.h"
#include "aeris/display/Sprite.h"

namespace ui {

QKGalleryScrollView::QKGalleryScrollView() : iScrollObject(std::make_shared<QKAScrollObject>(150)) {}

void QKGalleryScrollView::postCreate() {
    QKAView::postCreate();
    if (iXML.hasAttribute("bottomPadding")) {
        // A value that does not convert to a finite number leaves the default padding in place.
        const double padding = aeris::toNumber(iXML.attribute("bottomPadding"));
        if (std::isfinite(padding)) iBottomPadding = padding;
    }
}

void QKGalleryScrollView::deleteView() {
    // Stopped before the base teardown, so a running glide does not go on moving a view that is
    // being deleted.
    if (iScrollObject) iScrollObject->stopTimer();
    QKAView::deleteView();
}

QKGalleryScrollView::Size QKGalleryScrollView::contentExtent() const {
    Size size;
    if (iSubviews.empty()) return size;
    const auto& content = iSubviews.front();
    double height = content->get_height();
    // Items may reach below the content's own height: content 300 high with an item at y 280 and
    // 60 high gives 340, and 365 with a padding of 25. The width is not extended this way.
    for (const auto& item : content->get_subviews())
        height = std::max(height, item->get_y() + item->get_height());
    size.width = content->get_width();
    size.height = height + iBottomPadding;
    return size;
}

void QKGalleryScrollView::getContentSize(aeris::Value& size) {
    const Size extent = contentExtent();
    // A map passed in keeps its other keys; anything else is replaced by a new map.
    if (!size.isMap()) size = aeris::Value::map();
    size.set("width", extent.width);
    size.set("height", extent.height);
}

void QKGalleryScrollView::scrollContent() {
    if (iSubviews.empty()) return;
    iSubviews.front()->moveTo(-iScrollOffset.x, -iScrollOffset.y);
}

bool QKGalleryScrollView::viewPointInView(const neb::NEBView& view, const aeris::Point& p) {
    // The right and bottom edges are excluded, so two items that touch do not both claim a press
    // on their common edge.
    return view.get_x() <= p.x && p.x < view.get_x() + view.get_width() && view.get_y() <= p.y &&
           p.y < view.get_y() + view.get_height();
}

void QKGalleryScrollView::scrollFunction(double offset, QKAScrollObject& scroller) {
    if (&scroller != iScrollObject.get()) return;
    // An offset of -30.4 becomes floor(30.4) = 30, and the content then moves to y = -30.
    iScrollOffset.y = std::floor(-offset);
    scrollContent();
}

// Goes through global coordinates; if either display object is missing, the point comes back
// unchanged.
aeris::Point QKGalleryScrollView::into(const neb::NEBView& item, const aeris::Point& point) const {
    auto own = get_displayObject();
    auto theirs = item.get_displayObject();
    if (!own || !theirs) return point;
    return theirs->globalToLocal(own->localToGlobal(point));
}

template <class Call>
void QKGalleryScrollView::forward(const aeris::Point& start, Call call) {
    if (iSubviews.empty()) return;
    auto content = iSubviews.front();
    auto own = get_displayObject();
    auto inside = content->get_displayObject();
    const aeris::Point pressed = own && inside ? inside->globalToLocal(own->localToGlobal(start)) : start;
    // A copy: an item may change the content while it handles the call.
    const std::vector<neb::NEBViewPtr> items(content->get_subviews().begin(), content->get_subviews().end());
    // The loop does not stop at the first hit, so overlapping items are both called.
    // get_acceptsMouse is asked just before the call and so sees changes made by an earlier item.
    for (const auto& item : items)
        if (viewPointInView(*item, pressed) && item->get_acceptsMouse()) call(*item);
}

void QKGalleryScrollView::startMouseTracking(const aeris::Point& start, const std::shared_ptr<neb::NEBEventMessage>& msg) {
    iIsScrolling = false;
    forward(start, [&](neb::NEBView& item) { item.startMouseTracking(into(item, start), msg); });
}

void QKGalleryScrollView::currentMouseTracking(const aeris::Point& start, const aeris::Point& current,
                                               const aeris::Point& previous, bool inView,
                                               const std::shared_ptr<neb::NEBEventMessage>& msg) {
    const Size content = contentExtent();
    // content.height already includes the padding, so this compares the view with the bare
    // content: in a view 400 high, content of 400 gives 425 < 425 and stays put, while 410 gives
    // 425 < 435 and scrolls.
    if (iHeight + iBottomPadding < content.height && !iIsScrolling) {
        // Weak, because the callback goes to a scroller this view owns and may be called during
        // the glide, when the view could be gone.
        std::weak_ptr<QKGalleryScrollView> self = sharedAs<QKGalleryScrollView>();
        iScrollObject->startScroll(-iScrollOffset.y, start.y, content.height, iHeight,
                                   [self](double offset, QKAScrollObject& scroller) {
                                       if (auto view = self.lock()) view->scrollFunction(offset, scroller);
                                   });
        iIsScrolling = true;
    }
    // Moves outside the view do not advance the drag, but the release still ends it.
    if (iIsScrolling && inView) iScrollObject->currentScroll(current.y);
    forward(start, [&](neb::NEBView& item) {
        item.currentMouseTracking(into(item, start), into(item, current), into(item, previous), inView, msg);
    });
}

void QKGalleryScrollView::endMouseTracking(const aeris::Point& start, const aeris::Point& end,
                                           const aeris::Point& previous, const std::shared_ptr<neb::NEBEventMessage>& msg) {
    if (iIsScrolling && iScrollObject) iScrollObject->endScroll(end.y);
    iIsScrolling = false;
    forward(start, [&](neb::NEBView& item) {
        item.endMouseTracking(into(item, start), into(item, end), into(item, previous), msg);
    });
}

}  // namespace ui
