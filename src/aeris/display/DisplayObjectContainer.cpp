/*
 * Keeps an ordered child list in which later entries lie in front, and keeps each child's parent
 * and stage links in step with it. Adding and removing run listeners part-way through, and these
 * may edit the same tree, so indices and parents are checked again after a dispatch before the
 * list is touched. Adding a child that has another parent first goes through that parent's
 * removal. Stage links are set before the added-to-stage broadcast and cleared after the
 * removed-from-stage one, so listeners find the stage in both. Hit tests walk the same list,
 * converting the point into each child's space.
 */
#include "aeris/display/DisplayObjectContainer.h"

#include <algorithm>

#include "aeris/core/Errors.h"
#include "aeris/core/Event.h"
#include "aeris/display/Stage.h"

namespace aeris {

namespace {

void collectSubtree(const DisplayObjectPtr& obj, std::vector<DisplayObjectPtr>& out) {
    out.push_back(obj);
    if (auto c = std::dynamic_pointer_cast<DisplayObjectContainer>(obj))
        for (const auto& child : c->children()) collectSubtree(child, out);
}

// Sends a stage event to an object and all its descendants, parents first; objects that
// listeners moved off (or onto) the stage meanwhile are skipped.
void broadcastStageEvent(const DisplayObjectPtr& obj, const char* type, bool expectOnStage) {
    // The subtree is copied before any dispatch, since a listener may edit the child lists being
    // walked; the shared pointers also keep each object alive until its turn.
    std::vector<DisplayObjectPtr> all;
    collectSubtree(obj, all);
    for (const auto& o : all) {
        if (bool(o->stage()) != expectOnStage) continue;
        o->dispatchEvent(std::make_shared<Event>(type));
    }
}

}  // namespace

void DisplayObjectContainer::checkChild(const DisplayObjectPtr& child) const {
    if (!child) throw TypeError("child must not be null.", errorIds::NULL_PARAMETER);
}

// The weak parent link expires by itself, but the raw parentObject_ would be left dangling.
DisplayObjectContainer::~DisplayObjectContainer() {
    // A child held elsewhere outlives its parent.
    for (const DisplayObjectPtr& child : children_) child->parentObject_ = nullptr;
}

DisplayObjectPtr DisplayObjectContainer::addChild(const DisplayObjectPtr& child) {
    checkChild(child);
    // A present child moves to the front. The list does not grow, so the last valid index is
    // numChildren() - 1, not numChildren().
    if (child->parent().get() == this) return addChildAt(child, numChildren() - 1);
    return addChildAt(child, numChildren());
}

DisplayObjectPtr DisplayObjectContainer::addChildAt(const DisplayObjectPtr& child, int index) {
    checkChild(child);
    if (child.get() == this)
        throw ArgumentError("An object cannot be added as a child of itself.", errorIds::CHILD_OF_ITSELF);
    if (std::dynamic_pointer_cast<Stage>(child))
        throw IllegalOperationError("The stage cannot be added as a child.", errorIds::STAGE_AS_CHILD);
    if (auto c = std::dynamic_pointer_cast<DisplayObjectContainer>(child)) {
        // The cycle check walks up from this container: if the child is met among its ancestors,
        // adding it would close a loop in the tree.
        auto self = std::static_pointer_cast<DisplayObject>(std::const_pointer_cast<Object>(shared_from_this()));
        if (c->contains(self))
            throw ArgumentError(
                "An object cannot be added as a child to one of its children (or children's "
                "children, etc.).",
                errorIds::CHILD_OF_DESCENDANT);
    }
    // Within the same parent this is only a reorder: no ADDED or REMOVED is sent, and index
    // numChildren() is out of range.
    if (child->parent().get() == this) {
        if (index < 0 || index >= numChildren()) throw RangeError("Index out of range.", errorIds::OUT_OF_BOUNDS);
        setChildIndex(child, index);
        return child;
    }
    // Here index may equal numChildren(), which appends. Checking before the removal below means a
    // bad index leaves the child with its old parent.
    if (index < 0 || index > numChildren()) throw RangeError("Index out of range.", errorIds::OUT_OF_BOUNDS);
    if (auto old = child->parent()) old->removeChild(child);
    // Listeners of the removal may have changed this list.
    index = std::min(index, numChildren());
    if (child->parent()) return child;  // a listener put it somewhere else

    auto self = std::static_pointer_cast<DisplayObjectContainer>(shared_from_this());
    children_.insert(children_.begin() + index, child);
    child->setParentInternal(self);
    // Being put somewhere is no change of the object itself (its container's stamps move).
    const uint64_t own = child->selfStamp_;
    child->markDirty();
    child->selfStamp_ = own;
    child->dispatchEvent(std::make_shared<Event>(Event::ADDED, true));
    // A listener of ADDED may have taken the child away again, so the parent is compared before
    // the stage is handed down.
    if (auto s = stage(); s && child->parent() == self) {
        child->setStageInternal(s);
        broadcastStageEvent(child, Event::ADDED_TO_STAGE, true);
    }
    return child;
}

DisplayObjectPtr DisplayObjectContainer::removeChild(const DisplayObjectPtr& child) {
    checkChild(child);
    int i = getChildIndex(child);
    return removeChildAt(i);
}

DisplayObjectPtr DisplayObjectContainer::removeChildAt(int index) {
    if (index < 0 || index >= numChildren()) throw RangeError("Index out of range.", errorIds::OUT_OF_BOUNDS);
    DisplayObjectPtr child = children_[size_t(index)];
    if (!child->removing_) {
        // A listener of the removal may take the child elsewhere; that inner removal
        // happens silently instead of announcing the removal again.
        struct Guard {
            DisplayObject& o;
            ~Guard() { o.removing_ = false; }
        } guard{*child};
        child->removing_ = true;
        child->dispatchEvent(std::make_shared<Event>(Event::REMOVED, true));
        // Sent while the child is still in the list and on the stage; skipped if a REMOVED
        // listener has already moved it elsewhere.
        if (child->parent().get() == this && stage()) broadcastStageEvent(child, Event::REMOVED_FROM_STAGE, true);
    }
    // Searched for again because listeners may have shifted the list, making index stale, or
    // removed the child already, in which case nothing is left to do.
    auto it = std::find(children_.begin(), children_.end(), child);
    if (it == children_.end()) return child;
    children_.erase(it);
    child->setParentInternal(nullptr);
    if (auto s = stage()) {
        // Called before the stage links of the child and its descendants are cleared.
        s->childLeftStage(child, *this);
        child->setStageInternal(nullptr);
    }
    markChildrenChanged();
    return child;
}

void DisplayObjectContainer::removeChildren(int beginIndex, int endIndex) {
    // Without this, the INT_MAX end on an empty list would become -1 and fail the range check
    // below.
    if (numChildren() == 0 && beginIndex == 0) return;
    if (endIndex == INT_MAX) endIndex = numChildren() - 1;
    if (beginIndex < 0 || endIndex < beginIndex || endIndex >= numChildren())
        throw RangeError("Index out of range.", errorIds::OUT_OF_BOUNDS);
    // Both ends are inclusive: 1 and 2 copy two children. A copy is needed because each removal
    // shifts the list, and children that listeners have moved out meanwhile are skipped.
    std::vector<DisplayObjectPtr> doomed(children_.begin() + beginIndex, children_.begin() + endIndex + 1);
    for (const auto& c : doomed)
        if (c->parent().get() == this) removeChild(c);
}

DisplayObjectPtr DisplayObjectContainer::getChildAt(int index) const {
    if (index < 0 || index >= numChildren()) throw RangeError("Index out of range.", errorIds::OUT_OF_BOUNDS);
    return children_[size_t(index)];
}

// Looks at direct children only; with duplicate names the rearmost wins, and no match gives null.
DisplayObjectPtr DisplayObjectContainer::getChildByName(const std::string& name) const {
    for (const auto& c : children_)
        if (c->name() == name) return c;
    return nullptr;
}

int DisplayObjectContainer::getChildIndex(const DisplayObjectPtr& child) const {
    checkChild(child);
    auto it = std::find(children_.begin(), children_.end(), child);
    if (it == children_.end())
        throw ArgumentError("The display object is not a child of this container.", errorIds::NOT_A_CHILD);
    return static_cast<int>(it - children_.begin());
}

void DisplayObjectContainer::setChildIndex(const DisplayObjectPtr& child, int index) {
    int from = getChildIndex(child);
    if (index < 0 || index >= numChildren()) throw RangeError("Index out of range.", errorIds::OUT_OF_BOUNDS);
    if (from == index) return;
    // The index is the final position, counted after the erase: moving A to 2 in A, B, C, D leaves
    // B, C, D, then gives B, C, A, D.
    children_.erase(children_.begin() + from);
    children_.insert(children_.begin() + index, child);
    child->markDirty();
}

void DisplayObjectContainer::swapChildren(const DisplayObjectPtr& a, const DisplayObjectPtr& b) {
    swapChildrenAt(getChildIndex(a), getChildIndex(b));
}

void DisplayObjectContainer::swapChildrenAt(int a, int b) {
    if (a < 0 || b < 0 || a >= numChildren() || b >= numChildren())
        throw RangeError("Index out of range.", errorIds::OUT_OF_BOUNDS);
    if (a == b) return;
    std::swap(children_[size_t(a)], children_[size_t(b)]);
    children_[size_t(a)]->markDirty();
    children_[size_t(b)]->markDirty();
}

// Climbs from the child through its parents, so an object contains itself, and null gives false.
bool DisplayObjectContainer::contains(const DisplayObjectPtr& child) const {
    for (const DisplayObject* o = child.get(); o; o = o->parent().get())
        if (o == this) return true;
    return false;
}

void DisplayObjectContainer::setStageInternal(const std::shared_ptr<Stage>& s) {
    DisplayObject::setStageInternal(s);
    for (const auto& c : children_) c->setStageInternal(s);
}

bool DisplayObjectContainer::hitSubtree(const Point& local, const Point& global, bool shape, bool forInput) const {
    if (forInput && !visible()) return false;
    if (!passesClip(local, global)) return false;
    Point c = contentPoint(local);
    // The container's own drawing is tried before its children; without shape, its bounds with
    // strokes are enough.
    if (shape ? contentHitTest(c.x, c.y) : contentBounds(Matrix(), true).contains(c.x, c.y)) return true;
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
        const DisplayObjectPtr& child = *it;
        if (child->isMaskOf()) continue;
        // The inverse takes the point into the child's space: with the child at x 10 and scaleX 2,
        // 30 becomes 10.
        Matrix inv = child->matrix();
        inv.invert();
        if (child->hitSubtree(inv.transformPoint(c), global, shape, forInput)) return true;
    }
    return false;
}

// Adds objects back to front, each parent before its descendants. The container it is called on is
// not tested itself, and a child that is invisible, a mask or clipped at the point drops out with
// its whole subtree.
void DisplayObjectContainer::collectUnder(const Point& global, std::vector<DisplayObjectPtr>& out) const {
    for (const auto& child : children_) {
        if (!child->visible() || child->isMaskOf()) continue;
        Point local = child->objectPoint(global);
        if (!child->passesClip(local, global)) continue;
        Point c = child->contentPoint(local);
        if (child->contentHitTest(c.x, c.y)) out.push_back(child);
        if (auto cc = std::dynamic_pointer_cast<DisplayObjectContainer>(child)) cc->collectUnder(global, out);
    }
}

std::vector<DisplayObjectPtr> DisplayObjectContainer::getObjectsUnderPoint(const Point& stagePoint) const {
    std::vector<DisplayObjectPtr> out;
    collectUnder(stagePoint, out);
    return out;
}

}  // namespace aeris
