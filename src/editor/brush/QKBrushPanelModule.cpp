/*
 * Keeps four pairs of number field and slider in step with the owner's brush. The table
 * kBrushPanelKinds ties each value to its two control names, so one path serves all four:
 * controlMessage matches the selector, then numberEntry or sliderMove converts and limits the
 * value, writes it to the brush and refreshes the paired control. setup fills the controls from
 * the brush and needs the owner set beforehand, since it returns early without one. The owner is
 * held weakly and locked for each action; once it is gone, entries and drags do nothing.
 */
#include "editor/brush/QKBrushPanelModule.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "editor/brush/QKBrush.h"
#include "editor/brush/QKBrushOwner.h"
#include "editor/brush/QKBrushView.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/controls/NEBControl.h"
#include "neb/controls/NEBSlider.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/view/NEBView.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKNumberFieldInterface.h"
#include "ui/QKPanelButton.h"
#include "ui/QKPanelView.h"

namespace editor::brush {

namespace brushpanel {

// A sign without a digit after it, an empty text or one of only whitespace gives no number, which
// numberEntry treats differently from a typed 0.
std::optional<double> parseWhole(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    // Reads the sign and steps past it in one go; a plus sign leaves the number positive.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
    double value = 0;
    // Sums in a double, so a long row of digits grows large instead of overflowing an integer; the
    // callers' limits bring it back into range. "305" runs through 3, 30 and 305.
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) value = value * 10 + (text[i] - '0');
    return negative ? -value : value;
}

// Cuts towards zero and does not round: 74.9 gives "74". The test for a finite value comes before
// the cast because NaN and infinity have no integer value to convert to.
std::string wholeText(double value) {
    const double whole = std::trunc(value);
    if (!std::isfinite(whole)) return "0";
    return std::to_string(static_cast<long long>(whole));
}

}  // namespace brushpanel

namespace {

using Kind = QKBrushPanelModule::Kind;

// One row per brush value. The names serve twice: as reference names to find the controls and as
// the selectors their messages carry, so a layout must use the same word for both.
struct BrushPanelKind {
    Kind kind;
    const char* field;
    const char* slider;
};
constexpr BrushPanelKind kBrushPanelKinds[] = {
    {Kind::Size, "sizeField", "sizeSlider"},
    {Kind::Hardness, "hardnessField", "hardnessSlider"},
    {Kind::Flow, "flowField", "flowSlider"},
    {Kind::Opacity, "alphaField", "alphaSlider"},
};

const BrushPanelKind& brushPanelKind(Kind kind) {
    for (const auto& k : kBrushPanelKinds)
        if (k.kind == kind) return k;
    // Reached only by a Kind without a row; a new Kind needs its row here or it would drive the
    // size controls.
    return kBrushPanelKinds[0];
}

// Reads through the brush's getters, so a spray brush gives a hardness of 0 whatever softness is
// stored.
double brushProperty(const QKBrush& brush, Kind kind) {
    switch (kind) {
        case Kind::Size: return brush.get_size();
        case Kind::Hardness: return brush.get_hardness();
        case Kind::Flow: return brush.get_flow();
        case Kind::Opacity: return brush.get_opacity();
    }
    return 0;
}

// The setters for hardness, flow and opacity take the value as it comes, so limits must be applied
// before this call. set_size alone refuses values, those above its maximum.
void setBrushProperty(QKBrush& brush, Kind kind, double v) {
    switch (kind) {
        case Kind::Size: brush.set_size(v); break;
        case Kind::Hardness: brush.set_hardness(v); break;
        case Kind::Flow: brush.set_flow(v); break;
        case Kind::Opacity: brush.set_opacity(v); break;
    }
}

// What the field shows of a brush value: the size, or a fraction in percent.
double panelShown(Kind kind, double v) { return kind == Kind::Size ? v : v * 100; }

// Turns a typed number into a brush value within its limits: a size of 250 becomes 200 and 0
// becomes 1, while a flow of 35 becomes 0.35 and 150 becomes 1.
double panelFromText(Kind kind, double number) {
    if (kind == Kind::Size) return std::min(200.0, std::max(1.0, number));
    return std::min(1.0, std::max(0.0, number / 100));
}

// Slider values are already in brush units, so nothing is divided by 100. The lowest fraction is
// 0.01 here, whereas a typed 0 is accepted as 0. No upper limit is applied.
double panelFromSlider(Kind kind, double value) { return kind == Kind::Size ? std::max(1.0, value) : std::max(0.01, value); }

// Redrawing belongs to NEBView and not to the field interface, hence the cast; a field that is no
// view gets its text without a redraw.
void redrawPanelField(const std::shared_ptr<::ui::QKNumberFieldInterface>& field) {
    if (auto view = std::dynamic_pointer_cast<neb::NEBView>(field)) view->refreshGraphics("");
}

// A sender of another type gives an empty text, which parseWhole rejects, so the brush stays
// unchanged.
std::string panelSenderText(const std::shared_ptr<neb::NEBControlMessage>& message) {
    auto field = std::dynamic_pointer_cast<::ui::QKNumberFieldInterface>(message->get_sender());
    return field ? field->get_text() : std::string();
}

// A sender that is no slider reads as 0, which panelFromSlider then lifts to the lowest allowed
// value.
double panelSenderSliderValue(const std::shared_ptr<neb::NEBControlMessage>& message) {
    auto slider = std::dynamic_pointer_cast<neb::NEBSlider>(message->get_sender());
    return slider ? slider->get_sliderValue() : 0;
}

}  // namespace

// Looks the name up afresh each time. The result is null before there is a dispatcher or when the
// layout has no such control, so every user of field(), slider() and the getters tests it.
neb::NEBObjectPtr QKBrushPanelModule::control(const std::string& name) const {
    return iRefDispatcher ? iRefDispatcher->getReference(aeris::Value(name)) : nullptr;
}

std::shared_ptr<QKBrushView> QKBrushPanelModule::get_brushView() const {
    return std::dynamic_pointer_cast<QKBrushView>(control("brushView"));
}
std::shared_ptr<::ui::QKNumberFieldInterface> QKBrushPanelModule::get_sizeField() const { return field(Kind::Size); }
std::shared_ptr<neb::NEBSlider> QKBrushPanelModule::get_sizeSlider() const { return slider(Kind::Size); }
std::shared_ptr<::ui::QKNumberFieldInterface> QKBrushPanelModule::get_hardnessField() const {
    return field(Kind::Hardness);
}
std::shared_ptr<neb::NEBSlider> QKBrushPanelModule::get_hardnessSlider() const { return slider(Kind::Hardness); }
std::shared_ptr<::ui::QKNumberFieldInterface> QKBrushPanelModule::get_alphaField() const {
    return field(Kind::Opacity);
}
std::shared_ptr<neb::NEBSlider> QKBrushPanelModule::get_alphaSlider() const { return slider(Kind::Opacity); }
std::shared_ptr<::ui::QKNumberFieldInterface> QKBrushPanelModule::get_flowField() const { return field(Kind::Flow); }
std::shared_ptr<neb::NEBSlider> QKBrushPanelModule::get_flowSlider() const { return slider(Kind::Flow); }
std::shared_ptr<::ui::QKPanelButton> QKBrushPanelModule::get_pressureSettingsButton() const {
    return std::dynamic_pointer_cast<::ui::QKPanelButton>(control("pressureSettingsButton"));
}

std::shared_ptr<::ui::QKNumberFieldInterface> QKBrushPanelModule::field(Kind kind) const {
    return std::dynamic_pointer_cast<::ui::QKNumberFieldInterface>(control(brushPanelKind(kind).field));
}

std::shared_ptr<neb::NEBSlider> QKBrushPanelModule::slider(Kind kind) const {
    return std::dynamic_pointer_cast<neb::NEBSlider>(control(brushPanelKind(kind).slider));
}

void QKBrushPanelModule::postCreate() {
    ::ui::QKPanelModule::postCreate();
    if (iRefDispatcher) iRefDispatcher->set_delegate(sharedAs<neb::NEBObject>());
}

// Shows what the brush holds, not what was typed, which is how a rejected entry is put back.
void QKBrushPanelModule::showValue(Kind kind, const QKBrush& brush) {
    if (auto f = field(kind)) {
        f->set_text(brushpanel::wholeText(panelShown(kind, brushProperty(brush, kind))));
        redrawPanelField(f);
    }
}

void QKBrushPanelModule::finalChange() {
    if (auto owner = iOwner.lock()) {
        owner->brushChanged();
        owner->settingsChanged();
    }
}

// Takes a typed entry from text to brush: parse, limit, compare with the current value, then
// update field, brush, slider and tip, and report the change once at the end.
void QKBrushPanelModule::numberEntry(Kind kind, const std::shared_ptr<neb::NEBControlMessage>& message) {
    auto owner = iOwner.lock();
    auto brush = owner ? owner->getBrush() : nullptr;
    if (!brush) return;
    const auto number = brushpanel::parseWhole(panelSenderText(message));
    // No number: the brush and the stored settings stay; the field shows the brush again.
    if (!number) {
        showValue(kind, *brush);
        return;
    }
    const double v = panelFromText(kind, *number);
    // The keypad's field hands back its last number for a text that is no number; an
    // unchanged value is no change to store.
    if (v == brushProperty(*brush, kind)) {
        showValue(kind, *brush);
        return;
    }
    // The limited value is written back, so a typed 250 for the size turns into 200 in the field.
    if (auto f = field(kind)) {
        f->set_text(brushpanel::wholeText(panelShown(kind, v)));
        redrawPanelField(f);
    }
    setBrushProperty(*brush, kind, v);
    if (auto s = slider(kind)) {
        // Reads back from the brush after the setter, so the slider stands where the brush really
        // is, even if the setter kept its old value.
        s->set_sliderValue(brushProperty(*brush, kind));
        s->refreshGraphics("");
    }
    // Opacity is not part of the tip bitmap but applied when the tip is composited, so neither tip
    // nor preview needs work. The tip must be built before the view redraws.
    if (kind != Kind::Opacity) {
        brush->buildBrush();
        if (auto view = get_brushView()) view->refreshGraphics(kind == Kind::Flow ? "" : QKBrushView::REFRESH_BRUSHONLY);
    }
    finalChange();
}

// Handles each message of a drag. Every one writes the brush, but the owner hears of it only at
// the end, so settings are not stored for each step.
void QKBrushPanelModule::sliderMove(Kind kind, const std::shared_ptr<neb::NEBControlMessage>& message) {
    auto owner = iOwner.lock();
    auto brush = owner ? owner->getBrush() : nullptr;
    if (!brush) return;
    const double v = panelFromSlider(kind, panelSenderSliderValue(message));
    setBrushProperty(*brush, kind, v);
    // The tip is not built here at the end of a drag; that falls to the owner's brushChanged, as
    // QKBrushSelectionTool does it.
    if (message->get_controlState() == neb::NEBControlMessage::STATE_END) {
        finalChange();
        return;
    }
    if (auto f = field(kind)) {
        f->set_text(brushpanel::wholeText(panelShown(kind, v)));
        redrawPanelField(f);
    }
    if (kind != Kind::Opacity) {
        brush->buildBrush();
        if (auto view = get_brushView()) view->refreshGraphics(QKBrushView::REFRESH_BRUSHONLY);
    }
}

bool QKBrushPanelModule::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    auto panel = std::dynamic_pointer_cast<::ui::QKBasePanelModule>(message->get_sender());
    // Only panels that name this module as their target reach the three hooks; messages of other
    // panels go on to the selectors and the base class.
    if (panel && panel->get_target().get() == this) {
        // The comma runs the hook and then returns true, which marks the message as handled.
        if (selector == "QKPanelModuleSetup") return setupPanel(panel), true;
        if (selector == "QKPanelModuleClose") return closePanel(panel), true;
        if (selector == "QKPanelModuleWillClose") return willClosePanel(panel), true;
    }
    for (const auto& k : kBrushPanelKinds) {
        if (selector == k.field) return numberEntry(k.kind, message), true;
        if (selector == k.slider) return sliderMove(k.kind, message), true;
    }
    return ::ui::QKPanelModule::controlMessage(message);
}

// Brings the whole panel in line with the brush. Each control is optional, and a layout without
// one is filled as far as it goes.
void QKBrushPanelModule::setup() {
    auto owner = iOwner.lock();
    auto brush = owner ? owner->getBrush() : nullptr;
    if (!brush) return;
    // Comes before the preview is refreshed, so that the view finds a tip that matches the current
    // settings.
    brush->buildBrush();
    auto view = get_brushView();
    if (view) {
        view->set_owner(owner);
        // A spray brush has no adjustable softness, and the preview is told so before it draws.
        view->set_hasSoftness(brush->get_supportsSoftness());
        view->refreshGraphics("");
    }
    auto model = get_model();
    auto container = model ? model->get_containerView() : nullptr;
    // Opened before its model is known: the keypads open in the panel's own container.
    if (!container) container = get_containerView();
    for (Kind kind : {Kind::Size, Kind::Hardness, Kind::Opacity, Kind::Flow}) {
        if (auto f = field(kind)) {
            if (container) f->set_containerView(container);
            showValue(kind, *brush);
        }
        if (auto s = slider(kind)) {
            s->set_sliderValue(brushProperty(*brush, kind));
            s->refreshGraphics("");
        }
    }
    // Landscape: the controls stand to the right of the preview.
    auto own = get_containerView();
    auto controls = std::dynamic_pointer_cast<neb::NEBView>(control("controlContainer"));
    // Done only when all views are there and the panel's container is wider than tall. With a
    // preview 200 wide and controls 240 wide, the controls move to x = 220 and the panel becomes
    // 200 + 20 + 240 + 10 = 470 wide.
    if (own && view && controls && iView && own->get_width() > own->get_height()) {
        controls->moveTo(view->get_width() + 20, 10);
        iView->sizeTo(view->get_width() + 20 + controls->get_width() + 10, view->get_height() + 20);
    }
}

void QKBrushPanelModule::close() {
    if (iRefDispatcher) {
        // Only the eight fields and sliders of the table are released here; a name the layout
        // lacks gives null and is passed over.
        for (const auto& k : kBrushPanelKinds)
            for (const char* name : {k.field, k.slider})
                if (auto c = std::dynamic_pointer_cast<neb::NEBControl>(control(name))) c->set_target(nullptr);
    }
    ::ui::QKPanelModule::close();
}

}  // namespace editor::brush
