#include "app/QKWelcomePanelView.h"

#include "neb/core/NEBClass.h"

namespace app {

void QKWelcomePanelView::defineClass() {
    neb::NEBClass::define<QKWelcomePanelView, neb::NEBView>("app::QKWelcomePanelView");
}

void QKWelcomePanelView::setup() {
    constexpr double kMargin = 24;
    double y = kMargin;
    for (const auto& part : get_subviews()) {
        part->moveTo(kMargin, y);
        part->sizeTo(get_width() - 2 * kMargin, part->get_height());
        y += part->get_height() + kMargin / 2;
    }
    iIsSetup = true;
}

}  // namespace app
