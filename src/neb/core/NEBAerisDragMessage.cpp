#include "neb/core/NEBAerisDragMessage.h"

#include "aeris/core/ClassState.h"
#include "aeris/window/NativeDragEvent.h"
#include "aeris/window/NativeDragManager.h"
#include "neb/core/NEBClipboard.h"
#include "neb/core/NEBWorkspaceInterface.h"
#include "neb/core/NullReference.h"

namespace neb {

namespace {

const aeris::ClassState::Entry kNEBAerisDragMessageState(&NEBAerisDragMessage::resetForTesting);

}  // namespace

NEBAerisDragMessage::NEBAerisDragMessage(const NEBObjectPtr& sender) : NEBDragMessage(sender) {
    iClipboard = NEBObject::create<NEBAerisClipboard>();
}

void NEBAerisDragMessage::resetForTesting() { cCurrentMsg = nullptr; }

bool NEBAerisDragMessage::handleNativeDragEvent(const std::shared_ptr<aeris::NativeDragEvent>& event) {
    if (!event) throwNullReference("native drag event");
    if (!cCurrentMsg) cCurrentMsg = std::make_shared<NEBAerisDragMessage>(nullptr);
    auto message = cCurrentMsg;
    const std::string& type = event->type();
    if (type == aeris::NativeDragEvent::NATIVE_DRAG_ENTER) {
        message->startEventDragging(event);
        return message->dragTarget() != nullptr;
    }
    if (type == aeris::NativeDragEvent::NATIVE_DRAG_OVER) {
        message->currentEventDragging(event);
        return message->dragTarget() != nullptr;
    }
    if (type == aeris::NativeDragEvent::NATIVE_DRAG_EXIT || type == aeris::NativeDragEvent::NATIVE_DRAG_DROP) {
        return message->endEventDragging(event);
    }
    return false;
}

aeris::Point NEBAerisDragMessage::takeEvent(const std::shared_ptr<aeris::NativeDragEvent>& event) {
    std::static_pointer_cast<NEBAerisClipboard>(iClipboard)->set_clipboard(event->clipboard);
    return aeris::Point(event->stageX, event->stageY);
}

void NEBAerisDragMessage::updateOperations(const std::shared_ptr<aeris::NativeDragEvent>& event) {
    if (!event->allowedActions) throwNullReference("NativeDragEvent.allowedActions");
    setDragOperations(0, 0, 0);
    if (event->allowedActions->allowCopy) iFirstOp = DRAG_OPERATION_COPY;
    if (iFirstOp & iDragOperations) iFinalOperation = iFirstOp;
    switch (iFinalOperation) {
        case DRAG_OPERATION_NONE: aeris::NativeDragManager::setDropAction(aeris::NativeDragActions::NONE); break;
        case DRAG_OPERATION_MOVE: aeris::NativeDragManager::setDropAction(aeris::NativeDragActions::MOVE); break;
        case DRAG_OPERATION_COPY: aeris::NativeDragManager::setDropAction(aeris::NativeDragActions::COPY); break;
        case DRAG_OPERATION_LINK: aeris::NativeDragManager::setDropAction(aeris::NativeDragActions::LINK); break;
        default: break;
    }
}

void NEBAerisDragMessage::startEventDragging(const std::shared_ptr<aeris::NativeDragEvent>& event) {
    const aeris::Point point = takeEvent(event);
    iStartPoint = point;
    iDragTarget.reset();
    drag(point);
    updateDragCursor();
    updateOperations(event);
    iLastDragTarget = iDragTarget;
    iLastMouse = point;
}

void NEBAerisDragMessage::currentEventDragging(const std::shared_ptr<aeris::NativeDragEvent>& event) {
    const aeris::Point point = takeEvent(event);
    drag(point);
    updateOperations(event);
    if (!stepChanged(point)) return;
    workspace()->popCursor();
    updateDragCursor();
    rememberStep(point);
}

bool NEBAerisDragMessage::endEventDragging(const std::shared_ptr<aeris::NativeDragEvent>& event) {
    const aeris::Point point = takeEvent(event);
    drag(point);
    updateOperations(event);
    workspace()->popCursor();
    auto target = dragTarget();
    if (!target || event->type() != aeris::NativeDragEvent::NATIVE_DRAG_DROP) return false;
    return sendTo(target, SELECTOR_DRAG_DROP);
}

}  // namespace neb
