#pragma once

#include <functional>
#include <string>

#include "neb/view/NEBView.h"

namespace ui {

// The centred progress display of long operations: a bar (done of total, hidden while
// nothing is done), a busy indicator and a state text. Shown by adding it to a view,
// hidden by taking it out. Main thread only.
class QKProgressView : public neb::NEBView {
public:
    static constexpr double BAR_HEIGHT = 6;
    static constexpr double MARGIN = 12;
    static constexpr std::uint32_t BACK_COLOUR = 0x2A2E36;
    static constexpr std::uint32_t TRACK_COLOUR = 0x45484F;
    static constexpr std::uint32_t BAR_COLOUR = 0x2F6FB8;

    // The bar's share is done / total of its track (0 when total is not above 0).
    virtual void progressBusy(double done, double total);
    virtual void setBusyState(const std::string& text);
    const std::string& get_busyState() const { return iBusyState; }
    double get_barShare() const { return iBarShare; }
    bool get_barVisible() const { return iBarVisible; }
    // Starts the indicator, and the completion runs once it shows (at once: the view draws
    // it itself). A running indicator is neither restarted nor calls a new completion.
    virtual void startBusy(const std::function<void()>& completion = nullptr);
    virtual void endBusy();
    bool get_isBusy() const { return iIsBusy; }

    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;
    std::string className() const override { return "QKProgressView"; }

private:
    std::string iBusyState;
    double iBarShare = 0;
    bool iBarVisible = false;
    bool iIsBusy = false;
};

}  // namespace ui
