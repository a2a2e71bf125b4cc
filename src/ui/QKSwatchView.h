#pragma once

#include <memory>
#include <string>

#include "aeris/core/EventDispatcher.h"
#include "neb/view/NEBView.h"

namespace aeris {
class MovieClip;
class Sprite;
class Timer;
}  // namespace aeris

namespace ui {

class QKColorModule;

// The colour module's swatch strip as an endless row of 40-pixel squares that the
// finger swipes with kinetic scrolling, the middle slot under a marker, with a bar of
// 8-pixel squares for the whole strip underneath. A tap on a square sends
// "QKSwatchPickedSelector" to the module named by "colorModule" (trackedIndex says
// which). The strip's position and a changed colour are saved at once.
class QKSwatchView : public neb::NEBView {
public:
    static constexpr const char* SWATCHPICKED_SELECTOR = "QKSwatchPickedSelector";
    static constexpr int COLOR_SQUARE_SIZE = 40;
    static constexpr int NAVI_SQUARE_SIZE = 8;
    static constexpr double SPEED_WEIGHT = 25;

    static void defineClass();

    virtual std::shared_ptr<QKColorModule> get_colorModule() const { return iColorModule.lock(); }
    virtual void set_colorModule(const std::shared_ptr<QKColorModule>& module) { iColorModule = module; }
    virtual int get_trackedIndex() const { return iTrackIndex; }
    int get_colorIndex() const { return iColorIndex; }
    double get_scrollPos() const { return iScrollPos; }
    int get_colorCount() const { return iColorCount; }
    int get_displayCount() const { return iColorDisplayCount; }
    double get_speed() const { return iSpeed; }
    bool get_isFlinging() const { return iWipeTimer != nullptr; }

    void postCreate() override;
    virtual double getScrollDisplayPos() const;
    virtual void setScrollDisplayPos(double position);
    // Writes the colour into the strip's middle slot and saves the strip.
    virtual void setTrackedColor(std::uint32_t color);
    virtual void scrollTimer();
    void startMouseTracking(const aeris::Point& start, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void currentMouseTracking(const aeris::Point& start, const aeris::Point& current, const aeris::Point& previous,
                              bool inside, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                          const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    virtual void buildNavi();
    void initGraphics() override;
    void deleteGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;

    std::string className() const override { return "QKSwatchView"; }

protected:
    void stopFling();
    void savePosition();

    std::weak_ptr<QKColorModule> iColorModule;
    int iColorDisplayCount = 0;
    int iColorCount = 0;
    int iColorIndex = 0;
    int iTrackIndex = 0;
    double iStartScrollPos = 0;
    double iScrollPos = 0;
    double iSpeed = 0;
    bool iTrackWipe = false;
    std::shared_ptr<aeris::Timer> iWipeTimer;
    aeris::ListenerId iWipeListener;
    int iLastTime = 0;
    std::shared_ptr<aeris::Sprite> iNaviSprite;
    std::shared_ptr<aeris::MovieClip> iClip;
};

}  // namespace ui
