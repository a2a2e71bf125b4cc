#pragma once

#include <memory>
#include <string>

#include "neb/controls/NEBSlider.h"

namespace aeris {
class Timer;
}

namespace editor::ui {

// The framework slider ("qkliveslider") with a live message: during a drag it sends its
// live selector (default "live") to its target each time the finger has rested more than
// 150 ms after moving, beside the ordinary messages. An id containing "qkzerosnap" snaps
// values within a fortieth of the range around zero to zero. powValue/setPowValue read
// and write the value on a power curve (finer steps near the lower end for powers above 1).
class QKLiveSlider : public neb::NEBSlider {
public:
    static constexpr const char* ZERO_SNAP_MARK = "qkzerosnap";
    static constexpr int CHECK_MS = 5;
    static constexpr int REST_MS = 150;

    const std::string& get_liveSelector() const { return iLiveSelector; }
    void set_liveSelector(const std::string& selector) { iLiveSelector = selector; }
    bool get_snapToZero() const { return iSnapToZero; }

    void readXML() override;
    double quantizeSliderValue(double value) override;
    // A slider without a range answers its minimum; values below the minimum count as it.
    double powValue(double power = 2) const;
    void setPowValue(double value, double power = 2);
    void checkDirty();

    void startMouseTracking(const aeris::Point& start, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void currentMouseTracking(const aeris::Point& start, const aeris::Point& current, const aeris::Point& previous,
                              bool moved, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                          const std::shared_ptr<neb::NEBEventMessage>& msg) override;

    std::string className() const override { return "QKLiveSlider"; }

private:
    std::string iLiveSelector = "live";
    bool iActionDirty = false;
    int iActionDirtyCounter = 0;
    bool iSnapToZero = false;
    std::shared_ptr<aeris::Timer> iTimer;
};

}  // namespace editor::ui
