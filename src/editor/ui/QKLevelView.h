#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor/processor/QKAdjustmentViews.h"
#include "neb/view/NEBView.h"

namespace aeris {
class Graphics;
class Shape;
class Sprite;
}  // namespace aeris

namespace editor::ui {

// The levels panel's editor ("qklevelview", the panel's "levelView"): the layer's red,
// green and blue histograms (straight values, one shared scale, blended additively) under
// an input slider (black point, gamma, white point) in the upper half and an output slider
// (black and white points) in the lower half, five values for each of the composite,
// red, green and blue channels. Every touch picks the nearest handle. "LevelsChanged" goes
// to the target (attribute "target") on each move, or with live action off once per rest
// of two hold ticks; "LevelsFinalChanged" at each release and after "ResetLevels".
// "RGBMode" (the channel radio group) picks the channel shown.
class QKLevelView : public neb::NEBView, public processor::QKLevelViewInterface {
public:
    static constexpr double HANDLE_MARGIN = 30;
    static constexpr const char* LEVELS_CHANGE_SELECTOR = "LevelsChanged";
    static constexpr const char* LEVELS_FINALCHANGE_SELECTOR = "LevelsFinalChanged";
    static constexpr int EDIT_MODE_RGB = 0, EDIT_MODE_R = 1, EDIT_MODE_G = 2, EDIT_MODE_B = 3;
    static constexpr int TRACK_MODE_NONE = 0, TRACK_MODE_START = 1, TRACK_MODE_END = 2, TRACK_MODE_GAMMA = 3,
                         TRACK_MODE_OUTSTART = 4, TRACK_MODE_OUTEND = 5;

    QKLevelView();

    neb::NEBObjectPtr get_target() const { return iTarget.lock(); }
    // The layout's "target" attribute sets it; an owner building the view may too.
    void set_target(const neb::NEBObjectPtr& target) { iTarget = target; }
    int get_editMode() const { return iEditMode; }
    int get_trackMode() const { return iTrackMode; }
    // Input black, gamma, white and output black, white handle positions (view pixels).
    std::array<double, 5> handlePositions() const {
        return {iStartPos, iGammaPos, iEndPos, iOutStartPos, iOutEndPos};
    }
    int get_maxCount() const { return iMaxCount; }
    const std::vector<double>& counts(int channel) const { return iCounts[std::size_t(channel)]; }
    std::shared_ptr<aeris::Sprite> histogramLayer(int channel) const { return iShapes[std::size_t(channel)]; }
    std::shared_ptr<aeris::Shape> selectionLayer() const { return iSelectionLayer; }

    // ---- the processor's side ----
    void getMapValues(std::vector<std::uint32_t>& red, std::vector<std::uint32_t>& green,
                      std::vector<std::uint32_t>& blue) const override;
    void setValues(const std::optional<Values>& values) override;
    Values getValues() const override { return iValues; }
    // The bitmap's straight-value histograms; an empty bitmap gives no scale (nothing
    // drawn above the base line) rather than a division by zero.
    void setHistogram(const std::shared_ptr<aeris::BitmapData>& bitmap) override;
    void set_liveAction(bool live) override { iLiveAction = live; }
    bool get_liveAction() const override { return iLiveAction; }

    static double levelFunc(double min, double max, double gamma, double v, double outMin, double outMax);
    void setEditMode(int mode);
    // All twenty values to their defaults; no redraw, no message.
    void reset();
    void updateValues();
    void recalcPositions();

    // ---- view ----
    void postCreate() override;
    void resizeView(double width, double height) override;
    void initGraphics() override;
    void deleteGraphics() override {}
    // "handles" redraws the sliders only; any other kind also the bar and the histograms.
    void refreshGraphics(const std::string& kind = "") override;
    void startMouseTracking(const aeris::Point& start, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void currentMouseTracking(const aeris::Point& start, const aeris::Point& current, const aeris::Point& previous,
                              bool moved, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                          const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;

    std::string className() const override { return "QKLevelView"; }

private:
    double* group() { return iValues.data() + 5 * iEditMode; }
    void moveHandle(double x);
    void drawBackground(aeris::Graphics& g) const;
    void drawHistogram(aeris::Sprite& layer, std::uint32_t colour, const std::vector<double>& counts) const;
    void send(const char* selector);

    std::weak_ptr<neb::NEBObject> iTarget;
    int iEditMode = EDIT_MODE_RGB;
    int iTrackMode = TRACK_MODE_NONE;
    double iStartPos = 0, iEndPos = 0, iGammaPos = 0, iGammaValue = 0.5, iOutStartPos = 0, iOutEndPos = 0;
    Values iValues = NEUTRAL;
    std::array<std::vector<double>, 3> iCounts;
    int iMaxCount = 0;
    std::array<std::shared_ptr<aeris::Sprite>, 3> iShapes;
    bool iLiveAction = true;
    bool iActionDirty = false;
    int iActionDirtyCounter = 0;
    bool iTracking = false;
    bool iUpdateAfterEventBefore = true;
    std::shared_ptr<aeris::Shape> iSelectionLayer;
    std::shared_ptr<aeris::Sprite> iHintLayer;
};

}  // namespace editor::ui
