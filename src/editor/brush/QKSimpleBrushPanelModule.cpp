/*
 * Connects a brush panel that offers only size to the brush of its owner. Set-up pushes the
 * brush's state into the preview, the number field and the slider; edits then come back through
 * controlMessage, which hands them to the inherited entry and slider handlers.
 */
#include "editor/brush/QKSimpleBrushPanelModule.h"

#include "editor/brush/QKBrush.h"
#include "editor/brush/QKBrushOwner.h"
#include "editor/brush/QKBrushView.h"
#include "neb/controls/NEBSlider.h"
#include "neb/core/NEBControlMessage.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKNumberFieldInterface.h"

namespace editor::brush {

bool QKSimpleBrushPanelModule::get_hasSoftness() const {
    auto view = get_brushView();
    return view && view->get_hasSoftness();
}

void QKSimpleBrushPanelModule::set_hasSoftness(bool on) {
    if (auto view = get_brushView()) view->set_hasSoftness(on);
}

bool QKSimpleBrushPanelModule::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    // The comma runs the handler and then answers true, so the message counts as handled. Other
    // selectors go straight to QKPanelModule, bypassing any handling in QKBrushPanelModule.
    if (selector == "sizeField") return numberEntry(Kind::Size, message), true;
    if (selector == "sizeSlider") return sliderMove(Kind::Size, message), true;
    return ::ui::QKPanelModule::controlMessage(message);
}

void QKSimpleBrushPanelModule::setup() {
    auto owner = iOwner.lock();
    auto brush = owner ? owner->getBrush() : nullptr;
    // Without a live owner and its brush nothing is touched, so the owner must be set before
    // set-up.
    if (!brush) return;
    brush->buildBrush();
    // The preview's softness display stays as the opener set it.
    if (auto view = get_brushView()) {
        view->set_owner(owner);
        view->refreshGraphics("");
    }
    auto model = get_model();
    auto container = model ? model->get_containerView() : nullptr;
    // The panel's own container is only the fallback, for a missing model or a model without a
    // container.
    if (!container) container = get_containerView();  // as the full panel does
    if (auto f = field(Kind::Size)) {
        if (container) f->set_containerView(container);
        showValue(Kind::Size, *brush);
    }
    if (auto s = slider(Kind::Size)) {
        s->set_sliderValue(brush->get_size());
        s->refreshGraphics("");
    }
}

}  // namespace editor::brush
