// Presses on window frames, dock lines and tabs, and dragging and sizing windows. These
// are the simplest forms the rest of the workspace relies on: the workspace takes no
// press for itself and sets no cursor of its own.

#include "neb/view/NEBWorkspace.h"

namespace neb {

bool NEBWorkspace::mouseEvent(const std::shared_ptr<NEBEventMessage>& message) {
    return NEBWindow::mouseEvent(message);
}

bool NEBWorkspace::captureMouse(const aeris::Point&) {
    return false;
}

void NEBWorkspace::startMouseTracking(const aeris::Point&, const std::shared_ptr<NEBEventMessage>&) {}

void NEBWorkspace::currentMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&, bool,
                                        const std::shared_ptr<NEBEventMessage>&) {}

void NEBWorkspace::endMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&,
                                    const std::shared_ptr<NEBEventMessage>&) {}

void NEBWorkspace::mouseEnter() {}

void NEBWorkspace::mouseMove(const aeris::Point&) {}

void NEBWorkspace::mouseExit() {}

std::string NEBWorkspace::getCursorForPoint(const aeris::Point&) {
    return "";
}

void NEBWorkspace::startWindowDragging(const NEBWindowPtr&, const aeris::Point&,
                                       const std::shared_ptr<NEBEventMessage>&) {}

bool NEBWorkspace::currentWindowDragging(const aeris::Point&, const aeris::Point&, const aeris::Point&, bool,
                                         const std::shared_ptr<NEBEventMessage>&) {
    return false;
}

bool NEBWorkspace::endWindowDragging(const aeris::Point&, const aeris::Point&, const aeris::Point&,
                                     const std::shared_ptr<NEBEventMessage>&) {
    return false;
}

void NEBWorkspace::startWindowSizing(const NEBWindowPtr&, const aeris::Point&,
                                     const std::shared_ptr<NEBEventMessage>&) {}

void NEBWorkspace::currentWindowSizing(const aeris::Point&, const aeris::Point&, const aeris::Point&, bool,
                                       const std::shared_ptr<NEBEventMessage>&) {}

void NEBWorkspace::endWindowSizing(const aeris::Point&, const aeris::Point&, const aeris::Point&,
                                   const std::shared_ptr<NEBEventMessage>&) {}

}  // namespace neb
