#pragma once

#include <cstdint>
#include <string>

#include "neb/core/NEBMessage.h"

namespace neb {

// The framework's drag-and-drop transaction. Drop targets see it through
// NEBMessageHandler::handleDragMessage; its selector changes during the drag to the step
// being offered. The transaction itself (images, operations, drop delivery) comes with
// the drag support built on the display list.
class NEBDragMessage : public NEBMessage {
public:
    static constexpr const char* TYPE_DRAG = "NEBDragMessage";
    static constexpr std::uint32_t DRAG_OPERATION_NONE = 0;
    static constexpr std::uint32_t DRAG_OPERATION_MOVE = 1;
    static constexpr std::uint32_t DRAG_OPERATION_COPY = 2;
    static constexpr std::uint32_t DRAG_OPERATION_LINK = 4;
    static constexpr std::uint32_t DRAG_OPERATION_ALL = 65535;
    static constexpr const char* SELECTOR_DRAG_ACCEPT = "NEBDragAccept";
    static constexpr const char* SELECTOR_DRAG_ENTER = "NEBDragEnter";
    static constexpr const char* SELECTOR_DRAG_CONTINUE = "NEBDragContinue";
    static constexpr const char* SELECTOR_DRAG_EXIT = "NEBDragExit";
    static constexpr const char* SELECTOR_DRAG_DROP = "NEBDragDrop";

    explicit NEBDragMessage(const NEBObjectPtr& sender);

    std::string className() const override { return "NEBDragMessage"; }
};

}  // namespace neb
