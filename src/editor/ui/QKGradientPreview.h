#pragma once

#include <memory>
#include <string>

#include "neb/view/NEBView.h"
#include "ui/QKProcessorViewInterface.h"

namespace editor::processor {
class QKGradientProcessor;
}

namespace editor::ui {

// The swatch of the gradient panel ("qkgradientpreview", panel object "preview"): the
// processor's current gradient laid over the view in a 3-pixel translucent rounded frame
// over the checker, drawn into the clip "gradientPreviewClip"'s "layer"; while the panel
// shows its presets, an add symbol ("addGradient") at the right end, and a press sends
// "addGradient" to the processor at touch-down.
class QKGradientPreview : public neb::NEBView, public ::ui::QKProcessorViewInterface {
public:
    static constexpr const char* CLIP = "gradientPreviewClip";

    std::shared_ptr<processor::QKGradientProcessor> get_processor() const { return iProcessor.lock(); }
    virtual void setup(const std::shared_ptr<processor::QKGradientProcessor>& processor);
    void setupWithProcessor(const neb::NEBObjectPtr& processor) override;

    void startMouseTracking(const aeris::Point& point, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void currentMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&, bool,
                              const std::shared_ptr<neb::NEBEventMessage>&) override {}
    void endMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&,
                          const std::shared_ptr<neb::NEBEventMessage>&) override {}
    void initGraphics() override;
    void deleteGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;

    std::string className() const override { return "QKGradientPreview"; }

private:
    std::weak_ptr<processor::QKGradientProcessor> iProcessor;
};

}  // namespace editor::ui
