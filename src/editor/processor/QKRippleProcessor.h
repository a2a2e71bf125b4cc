#pragma once

#include <memory>
#include <optional>

#include "aeris/display/Point.h"
#include "editor/processor/QKShaderProcessor.h"

namespace aeris {
class Timer;
}
namespace neb {
class NEBImage;
}

namespace editor::processor {

// The ripple ("qkrippleprocessor"): a shader effect whose centre the user places with a
// touch while the panel is up. The shader gets it as "center", x / width × 2 − 1 and
// y / height × 2 − 1 of the document. A cross-hair marks it during the touch and for two
// seconds after; each opening of the panel starts at (width / 2, height / 5).
class QKRippleProcessor : public QKShaderProcessor {
public:
    static constexpr double kCrossHairDelay = 2000;

    QKRippleProcessor();
    ~QKRippleProcessor() override;

    // Base, then the cross-hair image (a drawn cross when the artwork is missing).
    void postCreate() override;
    std::string getUndoTitle() override;
    // Keeps the model, so that the document size is known when the centre is written.
    void setupMaps(app::QKModel& model) override;
    void disposeMaps(app::QKModel&) override {}
    void endUI() override;
    void startPointTracking(app::QKEditorView& view, const aeris::Point& point,
                            const std::shared_ptr<neb::NEBEventMessage>& message) override;
    void currentPointTracking(app::QKEditorView& view, const aeris::Point& start, const aeris::Point& current,
                              const aeris::Point& previous, const std::shared_ptr<neb::NEBEventMessage>& message) override;
    void endPointTracking(app::QKEditorView& view, const aeris::Point& start, const aeris::Point& current,
                          const aeris::Point& previous, const std::shared_ptr<neb::NEBEventMessage>& message) override;
    // Base, then "center" in every phase.
    void setParamsToShader(extension::QKGLCommandSequence& sequence, const std::string& phase) override;
    // Base, then "center": a direct apply places the ripple where the panel left it.
    void setArrayParamsToShader(const std::vector<QKShaderParamPtr>& params) override;
    void setupPanel(const std::shared_ptr<::ui::QKBasePanelModule>& module) override;
    void endFilterSession() override;

    void crossHairInit();
    void crossHairDispose();
    void crossHairTimer();
    void crossHairTrigger(const aeris::Point& point);

    // The centre in document pixels; none before the panel first opened.
    std::optional<aeris::Point> get_centerPoint() const { return iCenterPoint; }
    // The two values "center" carries, (0, 0) without a centre.
    std::vector<double> centerUniform() const;
    const std::shared_ptr<neb::NEBImage>& get_crossHair() const { return iCrossHair; }
    bool get_trackingEnabled() const { return iTrackingEnabled; }

    std::string className() const override { return "QKRippleProcessor"; }

private:
    std::shared_ptr<neb::NEBImage> iCrossHair;
    std::optional<aeris::Point> iCenterPoint;
    std::shared_ptr<aeris::Timer> iCrossHairTimer;
    bool iCrossHairTracking = false;
    bool iTrackingEnabled = false;
};

}  // namespace editor::processor
