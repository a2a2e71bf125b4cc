/*
 * Routes touch and mouse messages to the modal view if there is one, else to the base workspace,
 * asking for it anew at each message. Touch messages first pass through injectPressureData, which
 * adds the pen's readings and keeps the event's time in iPreviousTimestamp for the next one. The
 * pressure source and the hooks are static slots that the application fills, and an empty slot is
 * skipped. The mouse flags are static too, so they are shared by all instances.
 */
#include "ui/QKWorkspace.h"

#include <cmath>
#include <limits>

#include "aeris/core/ByteArray.h"
#include "aeris/core/ClassState.h"
#include "aeris/display/TouchEvent.h"
#include "neb/core/NEBApplicationInterface.h"
#include "neb/core/NEBEventMessage.h"

namespace ui {

namespace {

const aeris::ClassState::Entry kQKWorkspaceState(&QKWorkspace::resetForTesting);

}  // namespace

QKWorkspace::PressureSource& QKWorkspace::pressureSource() {
    // Built at the first call, so it can be used during static initialisation as well. The
    // reference lets the caller fill the fields in place.
    static PressureSource source;
    return source;
}

std::function<void(bool)>& QKWorkspace::activationHook() {
    static std::function<void(bool)> hook;
    return hook;
}

void QKWorkspace::resetForTesting() {
    cIsMouseDown = false;
    cIsCurrentMouseTracking = false;
    pressureSource() = {};
    activationHook() = nullptr;
}

// NaN stands for "no earlier touch event in this press".
QKWorkspace::QKWorkspace() : iPreviousTimestamp(std::numeric_limits<double>::quiet_NaN()) {}

void QKWorkspace::injectPressureData(const std::shared_ptr<neb::NEBEventMessage>& msg) {
    const PressureSource& source = pressureSource();
    // Calling an empty std::function throws, so both functions are tested before use. startupTime
    // and buttonsAt are optional.
    if (!source.inUse || !source.pressureAt || !source.inUse()) return;
    auto touch = std::dynamic_pointer_cast<aeris::TouchEvent>(msg->get_event());
    if (!touch) return;
    // Touch times count from the runtime clock's zero, the source's from the wall clock. With a
    // startup time of 1000000 and a timestamp of 250, the pen is read at 1000250.
    const double base = source.startupTime ? source.startupTime() : 0;
    const double now = touch->timestamp;
    const double pressure = source.pressureAt(base + now);
    touch->pressure = pressure;
    touch->sizeX = 0;
    touch->sizeY = 0;
    // The pen's barrel buttons travel beside its pressure, not through the touch screen.
    if (source.buttonsAt) touch->toolButtons = source.buttonsAt(base + now);
    auto samples = std::make_shared<aeris::ByteArray>();
    const std::size_t count = touch->getSamples(*samples, false);
    if (count > 0) {
        samples->setPosition(0);
        auto out = std::make_shared<aeris::ByteArray>();
        out->setEndian(samples->endian());
        // Spreading needs an earlier time and at least two samples; the second condition also
        // keeps count - 1 from being zero below.
        const bool interpolate = !std::isnan(iPreviousTimestamp) && count > 1;
        for (std::size_t i = 0; i < count; ++i) {
            out->writeFloat(samples->readFloat());
            out->writeFloat(samples->readFloat());
            // A sample is three floats. The first two are copied; the third is read only to step
            // past it, and the pen's pressure takes its place.
            samples->readFloat();
            double at = pressure;
            if (interpolate) {
                // From a previous time of 100 to 110 with four samples, the steps are 0, 3, 6 and
                // 10, so pressures are read at 100, 103, 106 and 110.
                const double step = std::floor(static_cast<double>(i) * (now - iPreviousTimestamp) /
                                               static_cast<double>(count - 1));
                at = source.pressureAt(base + iPreviousTimestamp + step);
            }
            out->writeFloat(at);
        }
        // Rewound so that whoever reads the copy starts at its first sample.
        out->setPosition(0);
        samples->setPosition(0);
        aeris::Value data = msg->get_data();
        if (!data.isMap()) data = aeris::Value::map();
        data.set(KEY_PRESSURE_SAMPLES, aeris::Value(out));
        msg->set_data(data);
    }
    iPreviousTimestamp = now;
}

std::function<void()>& QKWorkspace::pressStartsHook() {
    static std::function<void()> hook;
    return hook;
}

std::function<void()>& QKWorkspace::dialogOpensHook() {
    static std::function<void()> hook;
    return hook;
}

void QKWorkspace::openDialog(const std::shared_ptr<neb::NEBDialog>& dialog) {
    // The hook runs before the base opens the dialog; a null dialog skips the hook but still
    // reaches the base.
    if (dialog && dialogOpensHook()) dialogOpensHook()();
    neb::NEBWorkspace::openDialog(dialog);
}

bool QKWorkspace::dispatchTouchBeginMessage(const std::shared_ptr<neb::NEBEventMessage>& msg) {
    if (pressStartsHook()) pressStartsHook()();
    // Cleared before the injection, or the samples of this press would be spread back to the end
    // of the last one.
    iPreviousTimestamp = std::numeric_limits<double>::quiet_NaN();
    injectPressureData(msg);
    // Read after the hook, so a modal view that the hook sets or clears counts for this press. The
    // view is held weakly: once it is gone, messages go to the base again.
    auto modal = get_modalView();
    if (!modal) return neb::NEBWorkspace::dispatchTouchBeginMessage(msg);
    modal->dispatchTouchBeginMessage(msg);
    return true;
}

bool QKWorkspace::dispatchTouchUpdateMessage(const std::shared_ptr<neb::NEBEventMessage>& msg) {
    injectPressureData(msg);
    if (auto modal = get_modalView())
        modal->dispatchTouchUpdateMessage(msg);
    else
        neb::NEBWorkspace::dispatchTouchUpdateMessage(msg);
    return true;
}

bool QKWorkspace::dispatchTouchEndMessage(const std::shared_ptr<neb::NEBEventMessage>& msg) {
    injectPressureData(msg);
    if (auto modal = get_modalView()) {
        modal->dispatchTouchEndMessage(msg);
        return true;
    }
    neb::NEBWorkspace::dispatchTouchEndMessage(msg);
    return false;
}

bool QKWorkspace::dispatchMouseDownMessage(const std::shared_ptr<neb::NEBEventMessage>& msg) {
    // Set before the hook, which therefore already sees isMouseDown() as true.
    cIsMouseDown = true;
    if (pressStartsHook()) pressStartsHook()();
    auto modal = get_modalView();
    if (!modal) return neb::NEBWorkspace::dispatchMouseDownMessage(msg);
    modal->dispatchMouseDownMessage(msg);
    return true;
}

// Follows the same choice as dispatchMouseDownMessage, so the target found is in the hierarchy
// that gets the press.
neb::NEBViewPtr QKWorkspace::findPressTargetForGlobalPoint(const aeris::Point& global) {
    auto modal = get_modalView();
    return modal ? modal->findPressTargetForGlobalPoint(global)
                 : neb::NEBWorkspace::findPressTargetForGlobalPoint(global);
}

bool QKWorkspace::dispatchMouseMoveMessage(const std::shared_ptr<neb::NEBEventMessage>& msg) {
    if (auto modal = get_modalView()) {
        // The flag records whether the modal view took the move, while the answer is true either
        // way, since a missed move is held.
        cIsCurrentMouseTracking = modal->dispatchMouseMoveMessage(msg);
        return true;
    }
    cIsCurrentMouseTracking = neb::NEBWorkspace::dispatchMouseMoveMessage(msg);
    return cIsCurrentMouseTracking;
}

bool QKWorkspace::dispatchMouseUpMessage(const std::shared_ptr<neb::NEBEventMessage>& msg) {
    cIsMouseDown = false;
    bool taken = true;
    if (auto modal = get_modalView())
        modal->dispatchMouseUpMessage(msg);
    else
        taken = neb::NEBWorkspace::dispatchMouseUpMessage(msg);
    // Cleared after the dispatch: views handling the release still see the last move's tracking
    // state, but isMouseDown() is already false.
    cIsCurrentMouseTracking = false;
    return taken;
}

void QKWorkspace::setActive(bool active) {
    // The desktop's windows keep their own activation look as well.
    neb::NEBWorkspace::setActive(active);
    if (const auto& hook = activationHook()) hook(active);
}

std::shared_ptr<QKWorkspace> QKWorkspace::instance() {
    auto app = neb::NEBApplicationInterface::get_instance();
    // Null without an application, and also when its workspace is of another class.
    return app ? std::dynamic_pointer_cast<QKWorkspace>(app->get_workspace()) : nullptr;
}

}  // namespace ui
