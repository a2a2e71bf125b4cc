#pragma once

#include <cstdint>
#include <memory>

#include "aeris/core/Event.h"
#include "aeris/display/Point.h"

namespace neb {

class NEBView;
class NEBWorkspace;

// Helpers shared by the mouse, key and touch routing of the view tree.
namespace viewinput {

// The event's stage position (mouse and touch events); (0, 0) for other events.
aeris::Point stagePoint(const aeris::EventPtr& event);
// Asks the runtime to redraw right after the event while the framework wants it.
void updateAfterEvent(const aeris::EventPtr& event);
// The application's workspace, or null.
std::shared_ptr<NEBWorkspace> applicationWorkspace();
// For a window other than the workspace: true when a modal dialog keeps input from it
// (it is no menu and not the active dialog) or the on-screen keyboard is up elsewhere.
bool windowRefusesInput(NEBView& view);
// Whether the view takes part in over calls while a dialog is modal: the workspace, a
// view of a menu window or of the active dialog.
bool passesModalFilter(NEBView& view);
// The releases the view tree has dispatched, tracked or not (one held back while busy
// counts once it goes on): the screen walk judges a tap after its release was handled.
std::uint64_t releaseCount();
void countRelease();

}  // namespace viewinput
}  // namespace neb
