/*
 * Two simple views that stand in for fuller controls behind shared interfaces. The number field
 * keeps its value as text: callers clamp or commit it, and a commit redraws the field and reports
 * to the target. The grid rebuilds all its cells on updateItems, sending the target one message
 * per cell so that it can fill the sprite, and turns the end of a touch back into a cell. Both
 * hold their target weakly, so its owner must keep it alive.
 */
#include "ui/QKPlainControls.h"

#include <algorithm>
#include <cmath>

#include "aeris/core/Conversions.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Sprite.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/view/NEBText.h"

namespace ui {

void QKPlainNumberField::defineClass() {
    neb::NEBClasses::registerClass(
        "qkplainnumberfield", neb::NEBClass::define<QKPlainNumberField, neb::NEBView>("ui::QKPlainNumberField"));
}

// Text that is not a number stays untouched. The range is applied first, then surplus decimals are
// cut toward zero, not rounded: with clampDigits 1, 2.79 becomes 27.9, then 27, then 2.7. Negative
// clampDigits, the default, keep all decimals.
void QKPlainNumberField::clamp() {
    double v = aeris::toNumber(iNumber);
    if (std::isnan(v)) return;
    v = std::max(iMin, std::min(iMax, v));
    if (iClampDigits >= 0) {
        const double scale = std::pow(10.0, iClampDigits);
        v = std::trunc(v * scale) / scale;
    }
    iNumber = aeris::numberToString(v);
}

void QKPlainNumberField::commit(const std::string& text) {
    // Stored before the message goes out, so a target that asks for the text gets the new one. The
    // range is not applied here.
    iNumber = text;
    refreshGraphics("text");
    neb::NEBControlMessage::send(get_target(), iSelector, sharedAs<neb::NEBObject>(),
                                 neb::NEBControlMessage::STATE_COMMIT);
}

void QKPlainNumberField::readXML() {
    NEBView::readXML();
    iSelector = iXML.attribute("selector");
    iTargetId = iXML.attribute("target");
}

void QKPlainNumberField::postCreate() {
    NEBView::postCreate();
    // An empty id leaves a target given through set_target in place.
    if (!iTargetId.empty()) iTarget = neb::NEBCoreUtils::getObjectForID(iTargetId);
}

void QKPlainNumberField::initGraphics() {
    NEBView::initGraphics();
    if (!iDisplay) {
        iDisplay = neb::NEBObject::create<neb::NEBText>();
        iDisplay->set_align(neb::NEBText::TEXT_ALIGN_CENTER);
        iDisplay->sizeTo(iWidth, iHeight);
        addSubview(iDisplay);
    }
}

void QKPlainNumberField::refreshGraphics(const std::string& kind) {
    NEBView::refreshGraphics(kind);
    if (!iDrawContainer) return;
    aeris::Graphics& g = iDrawContainer->graphics();
    g.clear();
    g.lineStyle(1, 0x7A7A7A, 1);
    g.beginFill(0x232323, 1);
    // The half-unit offset keeps the 1-wide outline inside the view: at width 100 its centre runs
    // from 0.5 to 99.5.
    g.drawRoundRect(0.5, 0.5, iWidth - 1, iHeight - 1, 6, 6);
    g.endFill();
    g.lineStyle();
    if (iDisplay) {
        iDisplay->sizeTo(iWidth, iHeight);
        iDisplay->set_text(iNumber + iUnit);
        iDisplay->refreshGraphics();
    }
}

void QKPlainItemGrid::defineClass() {
    neb::NEBClasses::registerClass("qkplainitemgrid",
                                   neb::NEBClass::define<QKPlainItemGrid, neb::NEBView>("ui::QKPlainItemGrid"));
}

void QKPlainItemGrid::setup(int count) { updateItems(count); }

void QKPlainItemGrid::updateItems(int count) {
    if (!iCells) {
        iCells = std::make_shared<aeris::Sprite>();
        if (iDrawContainer) iDrawContainer->addChild(iCells);
    }
    while (iCells->numChildren() > 0) iCells->removeChildAt(0);
    iItems.clear();
    // At least one column, since the count divides the index below. Width 170 with cells of 50
    // gives 3 columns, so item 4 lands in column 1, row 1, at (50, 50).
    const int columns = std::max(1, static_cast<int>(std::floor(iWidth / iItemSize)));
    for (int i = 0; i < std::max(0, count); ++i) {
        auto item = std::make_shared<QKItemViewItem>();
        item->sprite = std::make_shared<aeris::Sprite>();
        item->index = i;
        item->size = iItemSize;
        item->sprite->setX((i % columns) * iItemSize);
        item->sprite->setY((i / columns) * iItemSize);
        iCells->addChild(item->sprite);
        iItems.push_back(item);
        // Sent last, when the item has its index, size, position and parent, so the target can
        // draw into the sprite at once.
        sendItem(SELECTOR_UPDATE, item);
    }
}

int QKPlainItemGrid::itemAt(const aeris::Point& point) const {
    if (point.x < 0 || point.y < 0 || point.x >= iWidth) return -1;
    const int columns = std::max(1, static_cast<int>(std::floor(iWidth / iItemSize)));
    const int column = static_cast<int>(std::floor(point.x / iItemSize));
    // The strip right of the last full column belongs to no cell. At width 170 with cells of 50, x
    // 160 gives column 3 of 3; without this test it would count as the first cell of the next row.
    if (column >= columns) return -1;
    const int index = static_cast<int>(std::floor(point.y / iItemSize)) * columns + column;
    return index < static_cast<int>(iItems.size()) ? index : -1;
}

void QKPlainItemGrid::endMouseTracking(const aeris::Point&, const aeris::Point& end, const aeris::Point&,
                                       const std::shared_ptr<neb::NEBEventMessage>&) {
    // Where the touch ends decides; its start is not looked at.
    const int index = itemAt(end);
    if (index >= 0) sendItem(SELECTOR_CLICK, iItems[static_cast<std::size_t>(index)]);
}

void QKPlainItemGrid::sendItem(const char* selector, const std::shared_ptr<QKItemViewItem>& item) {
    auto message = std::make_shared<neb::NEBControlMessage>(selector, sharedAs<neb::NEBObject>(), false);
    message->get_data().set("item", neb::Value(std::static_pointer_cast<aeris::Object>(item)));
    if (auto target = get_target()) target->takeMessage(message);
}

}  // namespace ui
