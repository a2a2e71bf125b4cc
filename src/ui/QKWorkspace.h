#pragma once

#include <memory>

#include "neb/view/NEBWorkspace.h"

namespace ui {

// The application's workspace. While a modal view is set (an alert or another overlay),
// touches and mouse presses go to that view's hierarchy only; those that miss it are held
// (taken and dropped), so nothing beneath answers until the overlay clears the view.
class QKWorkspace : public neb::NEBWorkspace {
public:
    virtual neb::NEBViewPtr get_modalView() const { return iModalView.lock(); }
    virtual void set_modalView(const neb::NEBViewPtr& view) { iModalView = view; }

    bool dispatchTouchBeginMessage(const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    bool dispatchMouseDownMessage(const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    std::string className() const override { return "QKWorkspace"; }

    // The application's workspace when it is a QKWorkspace, else null.
    static std::shared_ptr<QKWorkspace> instance();

private:
    std::weak_ptr<neb::NEBView> iModalView;
};

}  // namespace ui
