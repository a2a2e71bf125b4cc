/*
 * Turns the window's drop reports into drag events on the stage, with the class-wide statics
 * carrying a drag from one call to the next. dropBegin() opens it, dropFile() and dropText()
 * gather data, and dropComplete() sends an over event before it chooses between drop and exit.
 * Handlers answer through acceptDragDrop() and setDropAction().
 */
#include "aeris/window/NativeDragManager.h"

#include "aeris/core/ClassState.h"
#include "aeris/core/Value.h"
#include "aeris/display/Stage.h"
#include "aeris/io/Clipboard.h"
#include "aeris/io/ClipboardFormats.h"
#include "aeris/io/File.h"
#include "aeris/window/NativeDragEvent.h"

namespace aeris {

namespace {

const ClassState::Entry kNativeDragManagerState(&NativeDragManager::resetForTesting);

}  // namespace

void NativeDragManager::acceptDragDrop(const std::shared_ptr<InteractiveObject>& target) {
    if (cDragging && target) cAccepted = true;
}

void NativeDragManager::send(const std::shared_ptr<Stage>& stage, const char* type) {
    auto event = std::make_shared<NativeDragEvent>(type, cClipboard, std::make_shared<NativeDragOptions>(),
                                                   stage->pointerX(), stage->pointerY());
    // Copied at each send, so an action chosen in an over handler is on the drop event that
    // follows.
    event->dropAction = cDropAction;
    stage->dispatchEvent(event);
}

void NativeDragManager::dropBegin(const std::shared_ptr<Stage>& stage) {
    cDragging = true;
    cAccepted = false;
    cDropAction = NativeDragActions::NONE;
    cClipboard = std::make_shared<Clipboard>();
    send(stage, NativeDragEvent::NATIVE_DRAG_ENTER);
}

void NativeDragManager::dropFile(const std::shared_ptr<Stage>& stage, const std::string& path) {
    if (!cDragging) dropBegin(stage);
    // The first file finds no array and starts one; later files extend it, and the list is stored
    // again.
    Value files = cClipboard->getData(ClipboardFormats::FILE_LIST_FORMAT);
    if (!files.isArray()) files = Value::array();
    files.push(Value(std::make_shared<File>(path)));
    cClipboard->setData(ClipboardFormats::FILE_LIST_FORMAT, files);
}

void NativeDragManager::dropText(const std::shared_ptr<Stage>& stage, const std::string& text) {
    if (!cDragging) dropBegin(stage);
    const Value earlier = cClipboard->getData(ClipboardFormats::TEXT_FORMAT);
    // Several texts are joined by newlines: "a" then "b" gives "a\nb".
    cClipboard->setData(ClipboardFormats::TEXT_FORMAT, earlier.isString() ? earlier.asString() + "\n" + text : text);
}

void NativeDragManager::dropComplete(const std::shared_ptr<Stage>& stage) {
    if (!cDragging) return;
    send(stage, NativeDragEvent::NATIVE_DRAG_OVER);
    // cAccepted is read after the over event went out, so a handler of that event still counts.
    send(stage, cAccepted ? NativeDragEvent::NATIVE_DRAG_DROP : NativeDragEvent::NATIVE_DRAG_EXIT);
    cDragging = false;
    cAccepted = false;
    cClipboard = nullptr;
}

void NativeDragManager::resetForTesting() {
    cDragging = false;
    cAccepted = false;
    cDropAction = NativeDragActions::NONE;
    cClipboard = nullptr;
}

}  // namespace aeris
