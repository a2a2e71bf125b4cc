#pragma once

#include <memory>
#include <string>
#include <vector>

#include "editor/processor/QKGradientObjects.h"
#include "neb/view/NEBView.h"
#include "ui/QKGradientEditorInterface.h"
#include "ui/QKProcessorViewInterface.h"

namespace aeris {
class MovieClip;
class Rectangle;
class Sprite;
}  // namespace aeris

namespace neb {
class NEBSlider;
}

namespace ui {
class QKColorModule;
class QKPanelModule;
}  // namespace ui

namespace editor::processor {
class QKGradientProcessor;
}  // namespace editor::processor

namespace editor::ui {

// The gradient panel's stop editor ("qkgradienteditorview", panel object "editorView"):
// the processor's stops as a bar over the checker between margins of the touch distance,
// one "gradientStop" clip per stop above it. A press on a free place inserts a stop with
// the gradient's colour there; a stop follows the finger sideways, and leaves the list
// while the finger is above the view (only with more than two stops, or when the press
// made it); the release makes one step of the processor's history, or none for a move of
// 8 pixels or less. A tap opens the colour panel (the opacity panel for a fade mask) for
// the selected stop; a tap on the same stop closes it. Opacity typed that is no number
// puts the field back and changes nothing. A bar without room between its margins draws
// nothing.
class QKGradientEditorView : public neb::NEBView,
                             public ::ui::QKGradientEditorInterface,
                             public ::ui::QKProcessorViewInterface {
public:
    static constexpr const char* STOP_CLIP = "gradientStop";
    static constexpr double STOP_YPOS = 10;
    static constexpr double BAR_HEIGHT = 30;
    static constexpr double MOVE_SLOP = 8;

    QKGradientEditorView();

    using StopPtr = processor::QKColorStopPtr;
    const StopPtr& get_selectedStop() const { return iSelectedStop; }
    std::shared_ptr<processor::QKGradientProcessor> get_processor() const { return iProcessor.lock(); }
    const std::shared_ptr<::ui::QKColorModule>& get_colorModule() const { return iColorModule; }
    const std::shared_ptr<::ui::QKPanelModule>& get_opacityModule() const { return iOpacityModule; }
    // The clip showing stop i of the list.
    std::shared_ptr<aeris::MovieClip> stopClip(std::size_t i) const;
    static double margin();

    virtual void setup(const std::shared_ptr<processor::QKGradientProcessor>& processor);
    void setupWithProcessor(const neb::NEBObjectPtr& processor) override;
    void updateStops() override;
    void fixSelection() override;
    void updateColorField() override {}
    void updateStopSelection();
    void selectSpot(const StopPtr& stop) { iSelectedStop = stop; }
    StopPtr getStopForPos(double x) const;
    double stopPosToViewPos(double position) const;
    double viewPosToStopPos(double x) const;
    void drawAlphaSliderBackground(const std::shared_ptr<neb::NEBSlider>& slider,
                                   const std::shared_ptr<aeris::Sprite>& sprite, const aeris::Rectangle& rect) const;
    virtual void setupPanel(const std::shared_ptr<::ui::QKPanelModule>& module);
    virtual void closePanel(const std::shared_ptr<::ui::QKPanelModule>& module);

    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    void startMouseTracking(const aeris::Point& point, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void currentMouseTracking(const aeris::Point& start, const aeris::Point& current, const aeris::Point& previous,
                              bool moved, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                          const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void initGraphics() override {}
    void deleteGraphics() override {}
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;

    std::string className() const override { return "QKGradientEditorView"; }

private:
    // The open panels show the selected stop.
    void showSelectedStop();
    neb::NEBObjectPtr opacityObject(const char* name) const;
    void showOpacity(double alpha);
    void showFieldText(const std::string& text);

    std::shared_ptr<::ui::QKColorModule> iColorModule;
    std::shared_ptr<::ui::QKPanelModule> iOpacityModule;
    std::weak_ptr<processor::QKGradientProcessor> iProcessor;
    StopPtr iSelectedStop;
    std::shared_ptr<aeris::Sprite> iBarSprite;
    std::shared_ptr<aeris::Sprite> iClipSprite;
    std::vector<std::shared_ptr<aeris::MovieClip>> iStopClips;
    std::vector<std::pair<StopPtr, std::shared_ptr<aeris::MovieClip>>> iClipOfStop;
    StopPtr iTrackedStop;
    bool iTrackInsert = false;
    bool iTrackInside = false;
    bool iTrackAllowRemove = false;
    double iMaxDelta = 0;
    StopPtr iLastSelectedStop;
    double iOldStopPos = 0;
};

}  // namespace editor::ui
