/*
 * Shows a registered display object in place of the system pointer. Each change of cursor first
 * takes down the old clip with removeCursorDisplay(), then lets setCursorDisplay() look up the new
 * id and switch the system pointer on or off. The layer must be set before a registered cursor is
 * shown. push() and pop() also place the clip at the pointer through updateCursor().
 */
#include "neb/cursor/NEBCursor.h"

#include "aeris/artwork/MovieClip.h"
#include "aeris/core/ClassState.h"
#include "aeris/display/DisplayObjectContainer.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NullReference.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"

namespace neb {

void NEBCursor::registerCursor(const std::string& id, const std::string& resourceId) {
    auto image = NEBImageResource::loadImage(resourceId);
    if (!image) throwNullReference("cursor image '" + resourceId + "'");
    DisplayPtr display = image->getMovieClip();
    if (!display) display = image->get_displayObject();
    if (!display) throwNullReference("display object of cursor image '" + resourceId + "'");
    registerCursorImage(id, display);
}

void NEBCursor::registerCursorImage(const std::string& id, const DisplayPtr& display) {
    if (!display) throwNullReference("cursor display object");
    cCursorList[id] = display;
    // The cursor lies under the pointer, so it and its children must not take the mouse events
    // meant for what is below.
    if (auto interactive = std::dynamic_pointer_cast<aeris::InteractiveObject>(display)) {
        interactive->setMouseEnabled(false);
    }
    if (auto container = std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(display)) {
        container->setMouseChildren(false);
    }
    display->setVisible(false);
}

// Keeps the id with a null object, which setCursorDisplay() treats like an unknown id. A clip
// already on show stays until the next change.
void NEBCursor::unregisterCursor(const std::string& id) { cCursorList[id] = nullptr; }

// Does not take down an earlier clip: removeCursorDisplay() must run first, while cCursorClip
// still points to it.
void NEBCursor::setCursorDisplay(const std::string& id) {
    if (id.empty()) {
        cCursorClip = nullptr;
        NEBCoreUtils::showMouse(true);
        return;
    }
    auto it = cCursorList.find(id);
    cCursorClip = it == cCursorList.end() ? nullptr : it->second;
    if (!cCursorClip) {
        NEBCoreUtils::showMouse(true);
        return;
    }
    if (!cCursorLayer) throwNullReference("NEBCursor.cursorLayer");
    cCursorLayer->addChild(cCursorClip);
    cCursorClip->setVisible(true);
    NEBCoreUtils::showMouse(false);
}

void NEBCursor::removeCursorDisplay() {
    if (!cCursorClip) return;
    // The layer may have been replaced since the clip was added, so the clip is removed only if
    // this layer is still its parent.
    if (cCursorLayer && cCursorClip->parent() == cCursorLayer) cCursorLayer->removeChild(cCursorClip);
    cCursorClip->setVisible(false);
    cCursorClip = nullptr;
}

// While the stack has entries only the id is recorded; pop() shows it once the stack is empty.
void NEBCursor::setCursor(const std::string& id, bool) {
    if (id == cCurrentCursorID) return;
    if (cCursorStack.empty()) removeCursorDisplay();
    cCurrentCursorID = id;
    if (cCursorStack.empty()) setCursorDisplay(id);
}

void NEBCursor::push(const std::string& id) {
    removeCursorDisplay();
    cCursorStack.push_back(id);
    setCursorDisplay(id);
    updateCursor();
}

void NEBCursor::pop() {
    if (!cCursorStack.empty()) cCursorStack.pop_back();
    removeCursorDisplay();
    // With current cursor A and B, then C pushed, the first pop() shows B and the second A.
    setCursorDisplay(cCursorStack.empty() ? cCurrentCursorID : cCursorStack.back());
    updateCursor();
}

void NEBCursor::updateCursor() {
    if (!cCursorClip) return;
    if (!cCursorLayer) throwNullReference("NEBCursor.cursorLayer");
    // The position is taken relative to the layer because the clip is the layer's child.
    const aeris::Point point = NEBCoreUtils::getMousePos(*cCursorLayer);
    cCursorClip->setX(point.x);
    cCursorClip->setY(point.y);
}

// Exists for its constructor, which is given the reset function; nothing here reads the object.
const aeris::ClassState::Entry kNEBCursorState(&NEBCursor::resetForTesting);

// Only drops the references: a clip on show is not taken out of its layer, and the system pointer
// is not switched.
void NEBCursor::resetForTesting() {
    cCursorList.clear();
    cCursorLayer = nullptr;
    cCurrentCursorID.clear();
    cCursorClip = nullptr;
    cCursorStack.clear();
}

}  // namespace neb
