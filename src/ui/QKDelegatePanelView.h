#pragma once

#include <memory>
#include <string>

#include "ui/QKPanelView.h"

namespace ui {

class QKControlBarHandlerInterface;

// The frame of a heads-up panel whose touches belong to a control-bar item handler: its
// three tracking calls go to the delegate unchanged, the points in this view's
// coordinates (the view system takes them from the stage). The handler makes itself the
// delegate while it sets the panel up; a touch that arrives before has no one to go to
// and is dropped with a note in the debug output. Hover calls do nothing.
class QKDelegatePanelView : public QKPanelView {
public:
    virtual std::shared_ptr<QKControlBarHandlerInterface> get_delegate() const { return iDelegate.lock(); }
    virtual void set_delegate(const std::shared_ptr<QKControlBarHandlerInterface>& delegate) { iDelegate = delegate; }

    void startMouseTracking(const aeris::Point& point, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void currentMouseTracking(const aeris::Point& start, const aeris::Point& current, const aeris::Point& previous,
                              bool moved, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                          const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void mouseEnter() override {}
    void mouseMove(const aeris::Point&) override {}
    void mouseExit() override {}
    std::string className() const override { return "QKDelegatePanelView"; }

protected:
    std::weak_ptr<QKControlBarHandlerInterface> iDelegate;
};

}  // namespace ui
