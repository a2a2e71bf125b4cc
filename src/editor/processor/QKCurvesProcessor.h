#pragma once

#include <optional>
#include <string>

#include "editor/processor/QKAdjustmentViews.h"
#include "editor/processor/QKPaletteAdjustment.h"
#include "editor/processor/QKPanelImageProcessor.h"

namespace neb {
class NEBRadioGroup;
}

namespace editor::processor {

// The tone-curve adjustment ("curvesProcessor"): a master curve and one curve for each of
// red, green and blue, edited in the panel "curvesModule" (item "curvesView", and
// "rgbRadio" when the panel has a channel radio group), turned into palette tables of master(channel(v)) and previewed through the
// selection. The curves and the channel shown are kept from one opening to the next.
// Registered as "qkcurvesprocessor".
class QKCurvesProcessor : public QKPanelImageProcessor {
public:
    static constexpr const char* MODULE_ID = "curvesModule";

    QKCurvesProcessor();

    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    // Palette-maps with the tables of the last preview; args ignored.
    bool process(app::QKModel& model, const std::shared_ptr<aeris::BitmapData>& source,
                 const std::shared_ptr<aeris::BitmapData>& destination,
                 const std::optional<aeris::Rectangle>& rect = std::nullopt,
                 const std::vector<aeris::Value>& args = {}) override;
    // Localised "Apply Curves".
    std::string getUndoTitle() override;
    // Stores the model, builds the inverted-selection map and opens the panel.
    void startUI(const std::shared_ptr<app::QKModel>& model,
                 const std::shared_ptr<::ui::QKBasePanelModule>& module) override;
    // True until the first preview built the tables.
    bool hasNeutralSettings() override;

    // The panel is set up: the kept curves and channel go into its view, the model turns
    // modal, the first preview is made. The view is the module's "curvesView" unless given.
    void setupPanel(const std::shared_ptr<::ui::QKBasePanelModule>& module,
                    std::shared_ptr<QKCurvesViewInterface> view = nullptr);
    // The panel closes: its curves and channel are kept; the map goes; the model leaves
    // its modal state.
    void closePanel();
    // New tables from the view, then the preview.
    void previewCurves();

    const QKPaletteTables& tables() const { return iTables; }
    std::string className() const override { return "QKCurvesProcessor"; }

private:
    void apply();
    void cancel();

    QKPaletteTables iTables;
    std::optional<QKCurvesViewInterface::Curves> iPoints;
    int iCurveMode = QKCurvesViewInterface::MODE_CURVE;
    // The panel's view: held weakly, the panel owns it.
    std::weak_ptr<QKCurvesViewInterface> iView;
};

// The levels adjustment ("levelsProcessor"): input and output black and white points and
// a gamma for the composite and each channel, set in the panel "levelsModule" (item
// "levelView") over the layer's histogram. Every opening starts neutral; each preview and
// each apply asks the view for fresh tables. Registered as "qklevelsprocessor".
class QKLevelsProcessor : public QKPanelImageProcessor {
public:
    static constexpr const char* MODULE_ID = "levelsModule";
    // Working rectangles whose width plus height pass this preview only at rest.
    static constexpr double LIVE_LIMIT = 1500;

    QKLevelsProcessor();

    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    bool process(app::QKModel& model, const std::shared_ptr<aeris::BitmapData>& source,
                 const std::shared_ptr<aeris::BitmapData>& destination,
                 const std::optional<aeris::Rectangle>& rect = std::nullopt,
                 const std::vector<aeris::Value>& args = {}) override;
    // "Apply Levels" in every language.
    std::string getUndoTitle() override { return "Apply Levels"; }
    void startUI(const std::shared_ptr<app::QKModel>& model,
                 const std::shared_ptr<::ui::QKBasePanelModule>& module) override;

    // Neutral values, the layer's histogram, live changes off for large areas; no preview.
    void setupPanel(const std::shared_ptr<::ui::QKBasePanelModule>& module,
                    std::shared_ptr<QKLevelViewInterface> view = nullptr);
    void closePanel();
    void previewLevels();

    std::string className() const override { return "QKLevelsProcessor"; }

private:
    QKPaletteTables freshTables() const;

    std::weak_ptr<QKLevelViewInterface> iView;
};

}  // namespace editor::processor
