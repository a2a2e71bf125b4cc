#pragma once

#include <memory>
#include <optional>
#include <string>

#include "editor/brush/QKBrushOwner.h"
#include "ui/QKPanelModule.h"

namespace neb {
class NEBSlider;
class NEBView;
}  // namespace neb

namespace ui {
class QKNumberFieldInterface;
class QKPanelButton;
}  // namespace ui

namespace editor::brush {

class QKBrush;
class QKBrushView;

namespace brushpanel {
// A field's text as a whole decimal number: leading whitespace and a sign allowed, the
// digits up to the first other character ("12.5" gives 12); none when no digit starts it.
std::optional<double> parseWhole(const std::string& text);
// The integer part in decimal.
std::string wholeText(double value);
}  // namespace brushpanel

// The brush panel of the brush-using tools: size, hardness, opacity ("alpha") and flow,
// each a number field and a slider, above a preview of the tip. It changes the owner's
// brush as the user drags or types and tells the owner when a change is final
// (brushChanged, then settingsChanged): at the end of a drag, or at a typed entry. A
// typed text that is no number changes nothing and puts the brush's value back in the
// field. Controls are found by reference name ("sizeField", "sizeSlider", ...,
// "brushView", "controlContainer"); class id "qkbrushpanelmodule", resource
// "brushPanelModule" (resource/ui/brushpanels.xml).
class QKBrushPanelModule : public ::ui::QKPanelModule, public QKBrushOwnerPanel {
public:
    std::shared_ptr<QKBrushOwner> get_owner() const { return iOwner.lock(); }
    void set_owner(const std::shared_ptr<QKBrushOwner>& owner) override { iOwner = owner; }

    std::shared_ptr<QKBrushView> get_brushView() const;
    std::shared_ptr<::ui::QKNumberFieldInterface> get_sizeField() const;
    std::shared_ptr<neb::NEBSlider> get_sizeSlider() const;
    std::shared_ptr<::ui::QKNumberFieldInterface> get_hardnessField() const;
    std::shared_ptr<neb::NEBSlider> get_hardnessSlider() const;
    std::shared_ptr<::ui::QKNumberFieldInterface> get_alphaField() const;
    std::shared_ptr<neb::NEBSlider> get_alphaSlider() const;
    std::shared_ptr<::ui::QKNumberFieldInterface> get_flowField() const;
    std::shared_ptr<neb::NEBSlider> get_flowSlider() const;
    std::shared_ptr<::ui::QKPanelButton> get_pressureSettingsButton() const;

    virtual void setupPanel(const std::shared_ptr<::ui::QKBasePanelModule>&) {}
    virtual void willClosePanel(const std::shared_ptr<::ui::QKBasePanelModule>&) {}
    virtual void closePanel(const std::shared_ptr<::ui::QKBasePanelModule>&) {}

    void postCreate() override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    void setup() override;
    // The controls let go of the panel (their target), so that a closed panel can go.
    void close() override;

    std::string className() const override { return "QKBrushPanelModule"; }

    enum class Kind { Size, Hardness, Flow, Opacity };

protected:
    neb::NEBObjectPtr control(const std::string& name) const;
    std::shared_ptr<::ui::QKNumberFieldInterface> field(Kind kind) const;
    std::shared_ptr<neb::NEBSlider> slider(Kind kind) const;
    void numberEntry(Kind kind, const std::shared_ptr<neb::NEBControlMessage>& message);
    void sliderMove(Kind kind, const std::shared_ptr<neb::NEBControlMessage>& message);
    void showValue(Kind kind, const QKBrush& brush);
    void finalChange();

    std::weak_ptr<QKBrushOwner> iOwner;
};

}  // namespace editor::brush
