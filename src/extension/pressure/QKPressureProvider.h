#pragma once

#include <memory>
#include <string>

#include "aeris/core/Event.h"
#include "aeris/core/EventDispatcher.h"
#include "aeris/display/Rectangle.h"

namespace extension::pressure {

class QKPressureSource;

// One kind of pressure pen with its native support: started and stopped, it moves through
// the STATE_ values and announces the pens it finds (QKPressureSourceEvent::NOTIFY on the
// provider). Every change of state is announced (QKPressureProviderEvent::NOTIFY), the
// same state again included. The operations a kind must give throw "method needs
// overridden implementation" here. Main thread only.
class QKPressureProvider : public aeris::EventDispatcher {
public:
    static constexpr const char* STATE_STOPPED = "stopped";
    static constexpr const char* STATE_STARTING = "starting";
    static constexpr const char* STATE_STARTED = "started";
    static constexpr const char* STATE_STOPPING = "stopping";
    static constexpr const char* STATE_PROVIDER_FAILURE = "providerFailure";

    QKPressureProvider();

    const std::string& state() const { return iState; }

    virtual void start();
    virtual void stop();
    // PLATFORM_ bits of QKPressureProviderManager.
    virtual unsigned getSupportedPlatforms() const;
    // Fixed; the preferred provider is stored by it.
    virtual std::string getId() const;
    virtual std::string getDisplayName() const;
    virtual bool hasConfigureUI() const { return false; }
    // Shows the provider's own settings at `anchor` (stage coordinates); without any,
    // IllegalOperationError "provider has no configure UI".
    virtual void invokeConfigureUI(const aeris::Rectangle& anchor);
    // "$$$/path=default text".
    virtual std::string getDisplayNameZString() const;
    // What the pen needs, as a localisation key; empty for nothing.
    virtual std::string getRequirementsZString() const { return ""; }
    virtual bool supportedOnDevice() { return true; }

    std::string className() const override { return "QKPressureProvider"; }

protected:
    virtual void onStateWillChange(const std::string&) {}
    virtual void onStateDidChange(const std::string&) {}
    // Makes this the source's provider and announces the source.
    void discoveredSource(const std::shared_ptr<QKPressureSource>& source);
    void changeState(const std::string& state);
    [[noreturn]] void throwNeedsOverrideException() const;

    std::string iState;
};

class QKPressureProviderEvent : public aeris::Event {
public:
    static constexpr const char* NOTIFY = "QKPressureProviderEvent_notify";

    QKPressureProviderEvent(std::string type, std::shared_ptr<QKPressureProvider> provider, bool bubbles = false,
                            bool cancelable = false)
        : aeris::Event(std::move(type), bubbles, cancelable), iPressureProvider(std::move(provider)) {}

    const std::shared_ptr<QKPressureProvider>& pressureProvider() const { return iPressureProvider; }
    std::shared_ptr<aeris::Event> clone() const override {
        return std::make_shared<QKPressureProviderEvent>(type(), iPressureProvider, bubbles(), cancelable());
    }
    std::string className() const override { return "QKPressureProviderEvent"; }

private:
    std::shared_ptr<QKPressureProvider> iPressureProvider;
};

}  // namespace extension::pressure
