#pragma once

#include <memory>
#include <string>
#include <vector>

#include "aeris/core/Value.h"
#include "editor/brush/QKEdgeAwareBrushTool.h"

namespace aeris {
class Timer;
}

namespace editor::brush {

// Paints an image effect with the brush (class id "qkeffectpainttool"): the chosen
// effect of the resource "fxbrushing" is applied to a copy of the whole current layer by
// its processor, and each stamp copies that processed image through the tip at the same
// place. Effects with settings open their processor's panel 100 ms after a touch; its
// result becomes the source. The source starts as a copy of the layer (an effect that
// writes nothing paints the layer's own pixels), layers over the processor's tile size
// are processed tile by tile, an entry's `values` are its run's arguments, and an effect
// marked restartOnStroke is recomputed at every stroke start and then painted. Undoing or
// redoing a stroke of this source keeps it; any other undo, a layer or size change
// recomputes it. Script thread only.
class QKEffectPaintTool : public QKEdgeBrushTool {
public:
    static constexpr int MAX_EDGE_CHECK_PIXELS = 16;
    static constexpr double SETTINGS_DELAY_MS = 100;
    static constexpr const char* FX_RESOURCE = "fxbrushing";
    static constexpr const char* PICK_COLOR_CURSOR = "PickColorCursor";

    // One entry of the effect table.
    struct EffectInfo {
        std::string id, uiname, icon, processorID, panelModuleID;
        bool isNative = false;
        std::vector<aeris::Value> values;
        bool restartOnStroke = false;
        bool doSettings = true;
    };

    QKEffectPaintTool();

    void activate(bool on) override;
    void releaseSelectionDisplayHandler() override;
    void setup() override;
    std::string getCursorForPoint(app::QKEditorView& view, const aeris::Point& point) override;
    void layerChanged() override;
    void modelSizeChanged() override;
    void startPointTracking(app::QKEditorView& view, const aeris::Point& point,
                            const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void currentPointTracking(app::QKEditorView& view, const aeris::Point& start, const aeris::Point& current,
                              const aeris::Point& previous, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void endPointTracking(app::QKEditorView& view, const aeris::Point& start, const aeris::Point& current,
                          const aeris::Point& previous, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void compositeBrush(const std::shared_ptr<aeris::BitmapData>& target, const aeris::Point& pos,
                        const aeris::Rectangle& rect) override;
    void setupPanel(const std::shared_ptr<::ui::QKBasePanelModule>& panel) override;
    void closePanel(const std::shared_ptr<::ui::QKBasePanelModule>& panel) override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    std::shared_ptr<neb::NEBUndoGroup> doWork(app::QKModel& model) override;
    bool commitsInBands() const override { return false; }
    void setupSettingsBar(::ui::QKControlBarView& bar) override;
    void settingsFromXML(const aeris::XML& xml) override;
    void settingsToXML(aeris::XML& xml) override;

    // Computes the source unless it is valid; false while it waits for the settings panel.
    virtual bool effect_PrepareBitmaps();
    virtual void effectsMessage(const std::shared_ptr<neb::NEBControlMessage>& message);
    virtual void effectsSettings();
    virtual void setNeedNewFilterRun(bool flag) { iEffectNeedsPrepare = flag; }
    // The record of the id; the table's first when none has it (empty table: none).
    static const EffectInfo* getEffectsInfoForIdent(const std::string& ident);
    static void loadEffectsInfos();
    static const std::vector<EffectInfo>& effectsInfos();
    // Tests and a new resource: the table is read again on next use.
    static void resetEffectsInfos();

    const std::string& get_effectsIdent() const { return iEffectsIdent; }
    bool needsPrepare() const { return iEffectNeedsPrepare; }
    int paintCounter() const { return iPaintCounter; }
    const std::shared_ptr<aeris::BitmapData>& effectSource() const { return iEffectSourceBitmap; }
    bool settingsPending() const { return static_cast<bool>(iDelayTimer); }

    std::string className() const override { return "QKEffectPaintTool"; }

private:
    void disposeSource();
    void listenToUndo(bool on);
    void restoreProcessorManager();
    // The effect over the whole layer, tile by tile where the layer exceeds a tile.
    void runEffect(const EffectInfo& info, const std::shared_ptr<aeris::BitmapData>& layer);

    std::string iEffectsIdent = "dodgeBurn";
    bool iEffectNeedsPrepare = true;
    std::shared_ptr<aeris::BitmapData> iEffectSourceBitmap;
    int iOwnUndo = 0;
    int iPaintCounter = 0;
    std::shared_ptr<aeris::Timer> iDelayTimer;
    // The stroke began (the source was ready at its touch).
    bool iStroking = false;
};

}  // namespace editor::brush
