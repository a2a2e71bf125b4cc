#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "neb/view/NEBWorkspace.h"

namespace ui {

// The application's workspace. While a modal view is set (an alert or another overlay),
// every touch and mouse message goes to that view's hierarchy only, and the application
// counts as modal; those that miss it are held (taken and dropped), so nothing beneath
// answers until the overlay clears the view.
//
// While a pressure pen is in use, every touch message gets the pen's pressure and buttons:
// the event's own (its sizes set to 0, its tool buttons the pen's at the event's time) and, under "pressureSourceSamples" in the message's data, a
// copy of its coalesced samples whose pressures are looked up at times spread evenly from
// the previous touch event's time to this one's (all at the event's pressure for a touch
// begin or a single sample). Main thread only.
class QKWorkspace : public neb::NEBWorkspace {
public:
    static constexpr const char* KEY_PRESSURE_SAMPLES = "pressureSourceSamples";

    // What the workspace reads of the pressure pen (the application fills it).
    struct PressureSource {
        std::function<bool()> inUse;
        // The pen's pressure, 0..1, at a wall-clock time in ms.
        std::function<double(double)> pressureAt;
        // The pen's buttons (bit n: button n held) at a wall-clock time in ms.
        std::function<std::uint32_t(double)> buttonsAt;
        // The wall-clock time of the runtime clock's zero, in ms.
        std::function<double()> startupTime;
    };
    static PressureSource& pressureSource();
    // Analytics' foreground and background events and the GPU's rendering follow the
    // application's activation; the application fills it.
    static std::function<void(bool active)>& activationHook();
    // Runs at the start of every press, before the press is routed (the application
    // closes its coach marks there).
    static std::function<void()>& pressStartsHook();
    // Runs as a dialog opens (the application takes its coach marks away: a tip beneath a
    // dialog would end unseen at the next press).
    static std::function<void()>& dialogOpensHook();
    void openDialog(const std::shared_ptr<neb::NEBDialog>& dialog) override;

    QKWorkspace();

    virtual neb::NEBViewPtr get_modalView() const { return iModalView.lock(); }
    virtual void set_modalView(const neb::NEBViewPtr& view) { iModalView = view; }
    // A modal view makes the application modal, as do the framework's own dialogs.
    bool get_isModal() const override { return get_modalView() != nullptr || neb::NEBWorkspace::get_isModal(); }

    bool dispatchTouchBeginMessage(const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    bool dispatchTouchUpdateMessage(const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    bool dispatchTouchEndMessage(const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    bool dispatchMouseDownMessage(const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    neb::NEBViewPtr findPressTargetForGlobalPoint(const aeris::Point& global) override;
    bool dispatchMouseMoveMessage(const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    bool dispatchMouseUpMessage(const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void setActive(bool active) override;
    void injectPressureData(const std::shared_ptr<neb::NEBEventMessage>& msg);
    std::string className() const override { return "QKWorkspace"; }

    // A mouse button is down; the last mouse move was taken by a view.
    static bool isMouseDown() { return cIsMouseDown; }
    static bool isCurrentMouseTracking() { return cIsCurrentMouseTracking; }
    static void resetForTesting();

    // The application's workspace when it is a QKWorkspace, else null.
    static std::shared_ptr<QKWorkspace> instance();

private:
    std::weak_ptr<neb::NEBView> iModalView;
    double iPreviousTimestamp;

    static inline bool cIsMouseDown = false;
    static inline bool cIsCurrentMouseTracking = false;
};

}  // namespace ui
