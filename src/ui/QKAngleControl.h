#pragma once

#include <memory>
#include <string>

#include "aeris/core/ListenerId.h"
#include "neb/controls/NEBControl.h"

namespace aeris {
class MovieClip;
class Timer;
}  // namespace aeris

namespace ui {

class QKPanelModule;

// A dial on which a finger sets an angle in degrees: single degrees near the dial, steps
// of 10 and 45 farther out, clamped to the range. While the finger is down tick marks lie
// over the interface, and a "live" message follows once the finger has rested 150 ms
// after a move, so that previews need not follow every step. Reports start, current (each
// followed by a plain message), end and commit to its target.
class QKAngleControl : public neb::NEBControl {
public:
    static constexpr int FLAG_SHIFT = 1;
    static constexpr double DEAD_ZONE = 50;
    static constexpr int LIVE_DELAY = 150;
    static constexpr int LIVE_CHECK = 5;

    virtual std::shared_ptr<QKPanelModule> get_module() const { return iModule.lock(); }
    virtual void set_module(const std::shared_ptr<QKPanelModule>& module) { iModule = module; }
    virtual double get_angle() const { return iAngle; }
    virtual void set_angle(double angle) { iAngle = angle; }
    virtual double get_minAngle() const { return iMinAngle; }
    virtual void set_minAngle(double angle) { iMinAngle = angle; }
    virtual double get_maxAngle() const { return iMaxAngle; }
    virtual void set_maxAngle(double angle) { iMaxAngle = angle; }
    // Disabling mid-press ends the press: the ticks go and the live timer stops.
    void set_enabled(bool enabled) override;
    bool get_trackingActive() const { return iTrackingActive; }
    bool get_pressed() const { return iTimer != nullptr; }
    std::shared_ptr<aeris::MovieClip> ticks() const;
    std::shared_ptr<aeris::MovieClip> clip() const;

    // The angle for a point relative to the dial's centre, turned by diffAngle first.
    virtual double calculateAngle(const aeris::Point& point, double diffAngle = 0);
    virtual void checkDirty();

    void readXML() override;
    void postCreate() override;
    void deleteView() override;
    void initGraphics() override;
    void deleteGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;
    void startMouseTracking(const aeris::Point& start, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void currentMouseTracking(const aeris::Point& start, const aeris::Point& current, const aeris::Point& previous,
                              bool moved, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                          const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    std::string className() const override { return "QKAngleControl"; }

protected:
    // Takes the ticks off the interface and stops the live timer.
    void endPress();

    std::weak_ptr<QKPanelModule> iModule;
    double iDiffAngle = 0;
    double iAngle = 0;
    double iMinAngle = -180;
    double iMaxAngle = 180;
    bool iTrackingActive = true;
    bool iActionDirty = false;
    int iActionDirtyCounter = 0;
    std::shared_ptr<aeris::Timer> iTimer;
    aeris::ListenerId iTimerListener;
    std::string iLiveSelector = "live";
};

}  // namespace ui
