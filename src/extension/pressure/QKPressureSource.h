#pragma once

#include <memory>
#include <string>

#include "aeris/core/Event.h"
#include "aeris/core/EventDispatcher.h"
#include "aeris/ext/Reflectable.h"

namespace extension::pressure {

class QKPressureProvider;

// One pen as its provider announced it: for a time (ms since 1970) its raw pressure
// (0..1) and its button mask (bit i: button i down). Every change of state is announced
// (QKPressureSourceEvent::NOTIFY on the source), the same state again included. The native
// side reads `id` and writes `type` and `buttonCount` by name. The operations a kind must
// give throw "method needs overridden implementation" here. Main thread only.
class QKPressureSource : public aeris::EventDispatcher, public aeris::ext::Reflectable {
public:
    static constexpr const char* STATE_DISCOVERED = "discovered";
    // Only a native notice: the pen's description changed. Never a source's state.
    static constexpr const char* STATE_UPDATED = "updated";
    static constexpr const char* STATE_CONNECTING = "connecting";
    static constexpr const char* STATE_CONNECTED = "connected";
    static constexpr const char* STATE_DISCONNECTING = "disconnecting";
    static constexpr const char* STATE_DISCONNECTED = "disconnected";
    static constexpr const char* STATE_SOURCE_FAILURE = "sourceFailure";

    static constexpr unsigned TYPE_UNKNOWN = 0;
    static constexpr unsigned TYPE_FINGER = 1;
    static constexpr unsigned TYPE_ERASER = 2;
    static constexpr unsigned TYPE_PEN = 3;

    // An empty display name stands for none.
    QKPressureSource(std::string id, unsigned type, unsigned buttonCount, std::string state = STATE_DISCOVERED,
                     std::string displayName = "");

    const std::string& id() const { return iId; }
    const std::string& displayName() const { return iDisplayName; }
    void setDisplayName(std::string name) { iDisplayName = std::move(name); }
    unsigned type() const { return iType; }
    void setType(unsigned type) { iType = type; }
    unsigned buttonCount() const { return iButtonCount; }
    void setButtonCount(unsigned count) { iButtonCount = count; }
    const std::shared_ptr<QKPressureProvider>& provider() const { return iProvider; }
    virtual void setProvider(std::shared_ptr<QKPressureProvider> provider) { iProvider = std::move(provider); }
    const std::string& state() const { return iState; }
    double biasOffset() const { return iBiasOffset; }
    void setBiasOffset(double v) { iBiasOffset = v; }
    double biasScale() const { return iBiasScale; }
    void setBiasScale(double v) { iBiasScale = v; }
    double biasExponent() const { return iBiasExponent; }
    void setBiasExponent(double v) { iBiasExponent = v; }

    // "id (name)".
    std::string toString() const override;
    // The display name, else the provider's, else "Unnamed".
    std::string getDisplayNameSafe() const;
    // IllegalOperationError "illegal button" for a button the pen does not have.
    bool getButtonState(unsigned button, double time);
    virtual unsigned getButtonStateBitmask(double time);
    virtual double getPressure(double time);
    virtual void disconnect();
    virtual void connect();
    virtual void dispose() {}
    // ((p - offset) x scale) ^ exponent within 0..1; 0 for a raw pressure below the offset.
    double getUnbiasedPressure(double pressure) const;
    virtual void onWillEnterBackground() {}
    virtual void onDidEnterForeground() {}

    bool getProperty(std::string_view name, aeris::Value& out) const override;
    bool setProperty(std::string_view name, const aeris::Value& value) override;

    std::string className() const override { return "QKPressureSource"; }

protected:
    virtual void onStateWillChange(const std::string&) {}
    virtual void onStateDidChange(const std::string&) {}
    void changeState(const std::string& state);
    [[noreturn]] void throwNeedsOverrideException() const;

private:
    std::string iId;
    std::string iDisplayName;
    unsigned iType;
    unsigned iButtonCount;
    std::string iState;
    double iBiasOffset = 0;
    double iBiasScale = 1;
    double iBiasExponent = 1.5;
    std::shared_ptr<QKPressureProvider> iProvider;
};

class QKPressureSourceEvent : public aeris::Event {
public:
    static constexpr const char* NOTIFY = "QKPressureSourceEvent_notify";

    QKPressureSourceEvent(std::string type, std::shared_ptr<QKPressureSource> source, bool bubbles = false,
                          bool cancelable = false)
        : aeris::Event(std::move(type), bubbles, cancelable), iPressureSource(std::move(source)) {}

    const std::shared_ptr<QKPressureSource>& pressureSource() const { return iPressureSource; }
    std::shared_ptr<aeris::Event> clone() const override {
        return std::make_shared<QKPressureSourceEvent>(type(), iPressureSource, bubbles(), cancelable());
    }
    std::string className() const override { return "QKPressureSourceEvent"; }

private:
    std::shared_ptr<QKPressureSource> iPressureSource;
};

}  // namespace extension::pressure
