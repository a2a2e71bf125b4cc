#pragma once

#include <memory>
#include <string>

#include "aeris/core/Event.h"

namespace aeris {

class InteractiveObject;

// MENU_SELECT goes to a ContextMenu just before it is shown, MENU_ITEM_SELECT to the
// ContextMenuItem the user chose. mouseTarget is the object under the pointer when the
// menu was asked for, contextMenuOwner the object the menu belongs to (it or an
// ancestor).
class ContextMenuEvent : public Event {
public:
    static constexpr const char* MENU_ITEM_SELECT = "menuItemSelect";
    static constexpr const char* MENU_SELECT = "menuSelect";

    explicit ContextMenuEvent(std::string type, bool bubbles = false, bool cancelable = false,
                              std::shared_ptr<InteractiveObject> mouseTarget = nullptr,
                              std::shared_ptr<InteractiveObject> contextMenuOwner = nullptr);
    ContextMenuEvent(const ContextMenuEvent&) = default;

    std::shared_ptr<InteractiveObject> mouseTarget() const { return mouseTarget_.lock(); }
    std::shared_ptr<InteractiveObject> contextMenuOwner() const { return owner_.lock(); }
    // Always false here: every object of the display list is reachable.
    bool isMouseTargetInaccessible = false;

    std::shared_ptr<Event> clone() const override;
    std::string className() const override { return "ContextMenuEvent"; }

private:
    std::weak_ptr<InteractiveObject> mouseTarget_;
    std::weak_ptr<InteractiveObject> owner_;
};

}  // namespace aeris
