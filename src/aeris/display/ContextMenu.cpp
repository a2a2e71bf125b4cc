/*
 * Copies context menus and builds the event that reports their use. A copied menu gets its own
 * entry objects, so changing an entry in one leaves the other alone; the event holds its two
 * objects weakly and does not keep them alive.
 */
#include "aeris/display/ContextMenu.h"

#include "aeris/display/ContextMenuEvent.h"
#include "aeris/display/InteractiveObject.h"

namespace aeris {

std::shared_ptr<ContextMenu> ContextMenu::clone() const {
    // Starts from a fresh menu, so listeners on the original are not carried over.
    auto copy = std::make_shared<ContextMenu>();
    // Null entries are dropped, which can shift the indexes of those after them.
    for (const auto& item : customItems)
        if (item) copy->customItems.push_back(item->clone());
    copy->clipboardMenu = clipboardMenu;
    copy->clipboardItems = clipboardItems;
    copy->builtInsHidden_ = builtInsHidden_;
    return copy;
}

ContextMenuEvent::ContextMenuEvent(std::string type, bool bubbles, bool cancelable,
                                   std::shared_ptr<InteractiveObject> mouseTarget,
                                   std::shared_ptr<InteractiveObject> contextMenuOwner)
    : Event(std::move(type), bubbles, cancelable), mouseTarget_(mouseTarget), owner_(contextMenuOwner) {}

std::shared_ptr<Event> ContextMenuEvent::clone() const { return std::make_shared<ContextMenuEvent>(*this); }

}  // namespace aeris
