/*
 * Places the grid's item nodes around an insertion or removal, either at once or by animation. The
 * grid calls updatePositionForItem for an item, and the type set beforehand picks the step that
 * handles it. Jumps and slides share one rounding of positions and first cancel the node's earlier
 * slide, so two layouts don't pull at the same node. Type, current index and closure must be set
 * before the layout starts, since the steps read them as they run.
 */
#include "utils/QKTableControlHelper.h"

#include <cmath>

#include "neb/animation/NEBAnimation.h"
#include "neb/gpustage/NEBDisplayObject3D.h"
#include "utils/QKRuntime.h"

namespace utils {

namespace {

constexpr double kInsertPivot = 75;
constexpr double kInsertStartScale = 0.0001;
// The id of a node's x/y animation: one at a time, the newest layout's.
constexpr const char* kSlideId = "tableSlide";

// On the pixels the grid places its nodes on without a strategy.
aeris::Point slot(const aeris::Point& position, double zoom) {
    // For example, x 151 at zoom 1.5 is 226.5 and becomes 226.
    return {std::floor(position.x * zoom), std::floor(position.y * zoom)};
}

// Cancels by id, so other animations of the node are not asked to stop; the grow-in group of an
// insertion is not given this id.
void stopSlide(neb::NEBDisplayObject3D& node) {
    neb::NEBCoreAnimationManager::instance()->cancelAnimationsForSubject(&node, kSlideId);
}

// A slide of an earlier layout would end on that layout's slot.
void placeAt(neb::NEBDisplayObject3D& node, const aeris::Point& position, double zoom) {
    stopSlide(node);
    const aeris::Point at = slot(position, zoom);
    node.set_x(at.x);
    node.set_y(at.y);
}

bool isLastItem(const QKATableControlGrid& table, std::int32_t index) {
    // The count is unsigned; widened first, an empty grid gives -1, which no index from 0 up
    // matches, instead of wrapping to a huge number.
    return static_cast<std::int64_t>(index) == static_cast<std::int64_t>(table.get_itemCount()) - 1;
}

}  // namespace

void QKATableControlAnimatedPositioningStrategy::internalCompleteClosure() {
    if (iCompleteClosure) iCompleteClosure();
}

void QKATableControlAnimatedPositioningStrategy::animateTo(const std::shared_ptr<neb::NEBDisplayObject3D>& node,
                                                           const aeris::Point& target, bool last) {
    // Comes before the reads of x and y below, so the new slide starts from where the node stands
    // once the old one is cancelled.
    stopSlide(*node);
    auto group = neb::NEBAnimationGroup::animationGroupFromArray({
        neb::NEBBasicAnimation::animationWithPropertyAndValues("x", node->get_x(), target.x),
        neb::NEBBasicAnimation::animationWithPropertyAndValues("y", node->get_y(), target.y),
    });
    // Without this id a later layout could not find the slide to cancel it.
    group->set_id(kSlideId);
    // The strategy is dropped once the grid is laid out; the closure is what must last.
    if (last)
        group->set_completeClosure([closure = iCompleteClosure](const auto&) {
            if (closure) closure();
        });
    node->addAnimation(group);
}

void QKATableControlAnimatedPositioningStrategy::updatePositionForItem(
    const QKATableControlGrid& table, std::int32_t index, const std::shared_ptr<neb::NEBDisplayObject3D>& node,
    const aeris::Point& position) {
    // A type other than these three leaves the node where it is.
    if (iType == DELETE) updateDeletePosition(table, index, node, position);
    if (iType == MOVE_AFTER_INSERT) updateMoveAfterInsertPosition(table, index, node, position);
    if (iType == INSERT) updateInsertPosition(table, index, node, position);
}

void QKATableControlAnimatedPositioningStrategy::updateDeletePosition(
    const QKATableControlGrid& table, std::int32_t index, const std::shared_ptr<neb::NEBDisplayObject3D>& node,
    const aeris::Point& position) {
    const double z = QKRuntime::zoomFactor();
    // With current index 2 and five items left, items 0 and 1 are put in place at once, 2 to 4
    // slide, and item 4's slide carries the closure.
    if (index < iCurrentIndex) {
        placeAt(*node, position, z);
        return;
    }
    animateTo(node, slot(position, z), isLastItem(table, index));
}

void QKATableControlAnimatedPositioningStrategy::updateMoveAfterInsertPosition(
    const QKATableControlGrid& table, std::int32_t index, const std::shared_ptr<neb::NEBDisplayObject3D>& node,
    const aeris::Point& position) {
    const double z = QKRuntime::zoomFactor();
    if (index < iCurrentIndex) {
        placeAt(*node, position, z);
        // Reached when the new item goes in at the end: with five items and current index 5 they
        // all jump, no slide is left to report the end, and the closure runs inside this call.
        if (isLastItem(table, index)) internalCompleteClosure();
        return;
    }
    // The passed position is the item's own slot, so the next one is asked for. With four columns,
    // item 3 slides to the first column of the row below; the last item's target is a slot that
    // holds no item yet.
    const aeris::Point next = table.getPosition(static_cast<std::int32_t>(table.get_itemCount()), index + 1);
    animateTo(node, slot(next, z), isLastItem(table, index));
}

void QKATableControlAnimatedPositioningStrategy::updateInsertPosition(
    const QKATableControlGrid& table, std::int32_t index, const std::shared_ptr<neb::NEBDisplayObject3D>& node,
    const aeris::Point& position) {
    (void)table;
    const double z = QKRuntime::zoomFactor();
    placeAt(*node, position, z);
    // The pivot is set on the nodes of the other items too, before the test below singles out the
    // new one.
    node->set_pivotX(kInsertPivot * z);
    node->set_pivotY(kInsertPivot * z);
    if (index != iCurrentIndex) return;
    // These start values must be set before the group is built, because it reads its from values
    // off the node.
    node->set_scaleX(kInsertStartScale);
    node->set_scaleY(kInsertStartScale);
    node->set_alpha(0);
    auto group = neb::NEBAnimationGroup::animationGroupFromArray({
        neb::NEBBasicAnimation::animationWithPropertyAndValues("scaleX", node->get_scaleX(), 1),
        neb::NEBBasicAnimation::animationWithPropertyAndValues("scaleY", node->get_scaleY(), 1),
        neb::NEBBasicAnimation::animationWithPropertyAndValues("alpha", node->get_alpha(), 1),
    });
    // Only the node at the current index gets this group, so no test for the last item is needed.
    group->set_completeClosure([closure = iCompleteClosure](const auto&) {
        if (closure) closure();
    });
    node->addAnimation(group);
}

}  // namespace utils
