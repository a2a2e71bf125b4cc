#pragma once

#include <memory>
#include <string>

#include "neb/view/NEBView.h"
#include "ui/QKProgressSprite.h"

namespace aeris {
class DisplayObject;
class MovieClip;
}  // namespace aeris

namespace ui {

// What shows that something is busy: a back, a state text, a progress bar and the busy
// indicator, driven by calls or by the "startBusy", "progressBusy", "endBusy" and
// "endNativeSpinner" messages sent down a view tree. Main thread only.
class QKProgressView : public neb::NEBView {
public:
    static constexpr const char* SELECTOR_START_BUSY = "startBusy";
    static constexpr const char* SELECTOR_END_BUSY = "endBusy";
    static constexpr const char* SELECTOR_PROGRESS_BUSY = "progressBusy";
    static constexpr const char* SELECTOR_END_NATIVE_SPINNER = "endNativeSpinner";

    static void sendStartBusyMessage(const std::shared_ptr<neb::NEBView>& view);
    static void sendEndBusyMessage(const std::shared_ptr<neb::NEBView>& view);
    static void sendEndNativeSpinnerMessage(const std::shared_ptr<neb::NEBView>& view);
    static void sendProgressBusyMessage(const std::shared_ptr<neb::NEBView>& view, double loaded, double total);

    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    void deleteView() override;
    void initGraphics() override;
    void deleteGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;
    // Starts the indicator; readyToBlock runs once it shows (at once when it is drawn or
    // the artwork is missing). A running indicator is neither restarted nor calls a new one.
    virtual void startBusy(QKProgressSprite::ReadyToBlock readyToBlock = nullptr);
    // The bar's share is loaded / total (0 when total is not above 0); shown once loaded > 0.
    virtual void progressBusy(double loaded, double total);
    virtual void endBusy();
    virtual void setBusyState(const std::string& state);
    virtual void endNativeSpinner();
    const std::string& get_busyState() const { return iState; }
    double get_barShare() const { return iBarShare; }
    bool get_barVisible() const { return iBarVisible; }
    bool get_isBusy() const { return iIsBusy; }
    std::shared_ptr<QKProgressSprite> progressSprite() const { return iProgressSprite; }
    std::shared_ptr<aeris::MovieClip> clip() const;
    void set_drawOwnBack(bool flag) { iDrawOwnBack = flag; }
    void set_drawSpinnerBack(bool flag) { iDrawSpinnerBack = flag; }
    std::string className() const override { return "QKProgressView"; }

private:
    std::shared_ptr<aeris::DisplayObject> part(const char* name) const;
    void hideBar();

    std::shared_ptr<QKProgressSprite> iProgressSprite;
    std::string iState;
    double iBarShare = 0;
    bool iBarVisible = false;
    bool iIsBusy = false;
    bool iDrawOwnBack = true;
    bool iDrawSpinnerBack = false;
};

}  // namespace ui
