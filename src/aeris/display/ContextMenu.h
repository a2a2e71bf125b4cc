#pragma once

#include <memory>
#include <string>
#include <vector>

#include "aeris/core/EventDispatcher.h"

namespace aeris {

// Which of the standard editing entries a context menu with clipboardMenu on offers.
struct ContextMenuClipboardItems {
    bool cut = false;
    bool copy = false;
    bool paste = false;
    bool clear = false;
    bool selectAll = true;
};

// One custom entry of a context menu. Choosing it sends ContextMenuEvent.MENU_ITEM_SELECT
// to it. A disabled entry is shown greyed and cannot be chosen; an invisible one is not
// shown at all. separatorBefore draws a line above it.
class ContextMenuItem : public EventDispatcher {
public:
    explicit ContextMenuItem(std::string caption, bool separatorBefore = false, bool enabled = true,
                             bool visible = true)
        : caption(std::move(caption)), separatorBefore(separatorBefore), enabled(enabled), visible(visible) {}

    std::string caption;
    bool separatorBefore;
    bool enabled;
    bool visible;

    std::shared_ptr<ContextMenuItem> clone() const {
        return std::make_shared<ContextMenuItem>(caption, separatorBefore, enabled, visible);
    }
    std::string className() const override { return "ContextMenuItem"; }
};

// The menu shown when the user asks for the context of an InteractiveObject (right
// button); assigned with InteractiveObject::setContextMenu. Before it is shown it
// receives ContextMenuEvent.MENU_SELECT, whose listeners may still change its entries.
// This runtime has no built-in entries of its own, so hideBuiltInItems changes nothing
// that is shown. With clipboardMenu on, the editing entries of clipboardItems come first;
// choosing one sends the matching Event (CUT, COPY, PASTE, CLEAR, SELECT_ALL) to the
// object with the keyboard focus, or to the object under the pointer when none has it.
class ContextMenu : public EventDispatcher {
public:
    ContextMenu() = default;

    std::vector<std::shared_ptr<ContextMenuItem>> customItems;
    bool clipboardMenu = false;
    ContextMenuClipboardItems clipboardItems;

    void hideBuiltInItems() { builtInsHidden_ = true; }
    bool builtInItemsHidden() const { return builtInsHidden_; }

    std::shared_ptr<ContextMenu> clone() const;
    std::string className() const override { return "ContextMenu"; }

private:
    bool builtInsHidden_ = false;
};

}  // namespace aeris
