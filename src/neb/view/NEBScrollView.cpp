/*
 * Feeds the base view's scrolling with the size and position of the first subview.
 */
#include "neb/view/NEBScrollView.h"

namespace neb {

void NEBScrollView::construct(const aeris::XML& xml) {
    NEBView::construct(xml);
    // Set after the base construct, so nothing read there can undo it.
    iHasMask = true;
}

void NEBScrollView::getContentSize(Value& size) {
    if (iSubviews.empty()) return;
    size.set("width", iSubviews.front()->get_width());
    size.set("height", iSubviews.front()->get_height());
}

void NEBScrollView::scrollContent() {
    if (iSubviews.empty()) return;
    iSubviews.front()->moveTo(-iScrollOffset.x, -iScrollOffset.y);
}

void NEBScrollView::subviewChangedSize(const NEBViewPtr& view) {
    NEBView::subviewChangedSize(view);
    // Only the first subview is content; other subviews leave the scroll alone.
    if (!iSubviews.empty() && view == iSubviews.front()) updateScroll();
}

}  // namespace neb
