#pragma once

#include <memory>

#include "aeris/display/Point.h"

namespace neb {
class NEBEventMessage;
}

namespace ui {

// What a heads-up panel needs of the control-bar item handler that drives it: the
// handler's own touch tracking, with points in the coordinates of the panel view that
// took the touch. The control bar's handlers fill it in; tests use a stand-in.
class QKControlBarHandlerInterface {
public:
    virtual ~QKControlBarHandlerInterface() = default;
    virtual void startMouseTracking(const aeris::Point& point, const std::shared_ptr<neb::NEBEventMessage>& msg) = 0;
    virtual void currentMouseTracking(const aeris::Point& start, const aeris::Point& current,
                                      const aeris::Point& previous, bool moved,
                                      const std::shared_ptr<neb::NEBEventMessage>& msg) = 0;
    virtual void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                                  const std::shared_ptr<neb::NEBEventMessage>& msg) = 0;
};

}  // namespace ui
