#pragma once

#include <optional>
#include <string>
#include <vector>

#include "editor/processor/QKImageProcessor.h"

namespace editor::processor {

// The one-tap correction of tone and saturation ("autoFixProcessor"): measures the layer
// on the GL engine (darkest and brightest luminance present, mean luminance, highest
// saturation) and corrects every pixel with the "autoFixShader" program. On big documents
// it runs tile by tile with one measurement of the whole layer for all tiles. Registered as
// "qkautofixprocessor".
//
// A GL step that fails is written to the debug console; a run that cannot produce its
// result (no context, no filter, a failed draw or read-back) answers false, so that the
// layer keeps its pixels.
class QKAutoFixProcessor : public QKImageProcessor {
public:
    // The measurement record.
    struct Values {
        double minLum = 0;
        double maxLum = 1;
        // 1 when every pixel has saturation 0.
        double maxSat = 1;
        // 1 when the mean sits in the middle of the occupied range (or there is no mean),
        // below 1 when it is darker, above 1 when it is brighter.
        double centerLum = 1;
        double amount = 1;
    };

    QKAutoFixProcessor();

    // Both notifications of a tiled run are taken (and need nothing more).
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    bool startTilingProcess(QKTilingInfo& info) override;
    bool processTile(QKTilingInfo& info) override;
    void endTilingProcess(QKTilingInfo& info) override;
    // Corrects the whole of source into destination (into source when destination is
    // null); rect is not used.
    bool process(app::QKModel& model, const std::shared_ptr<aeris::BitmapData>& source,
                 const std::shared_ptr<aeris::BitmapData>& destination,
                 const std::optional<aeris::Rectangle>& rect = std::nullopt,
                 const std::vector<aeris::Value>& args = {}) override;
    std::string getUndoTitle() override { return "Auto Fix"; }

    // Measures a half-size copy of the bitmap; amount is args[0] as a number, else 1.
    // Nothing when the GL measurement failed.
    std::optional<Values> aquireBitmap(const std::shared_ptr<aeris::BitmapData>& bitmap,
                                       const std::vector<aeris::Value>& args = {});
    // The record from the luminance (H0) and saturation (H1) histograms of 256 counts.
    static Values valuesFromHistograms(const std::vector<double>& luminance, const std::vector<double>& saturation,
                                       double amount);
    // The last tiled run's measurement.
    const std::optional<Values>& aquireValues() const { return iAquireValues; }

    std::string className() const override { return "QKAutoFixProcessor"; }

private:
    bool createCorrectionFilter(int width, int height);

    std::optional<Values> iAquireValues;
};

}  // namespace editor::processor
