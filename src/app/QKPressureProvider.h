#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "aeris/core/Event.h"
#include "aeris/core/EventDispatcher.h"

namespace app {

class QKPressureProvider;

// A pressure pen, as its provider found it. Dispatches QKPressureSourceEvent::NOTIFY
// whenever its state changes.
class QKPressureSource : public aeris::EventDispatcher {
public:
    static constexpr int TYPE_UNKNOWN = 0;
    static constexpr int TYPE_FINGER = 1;
    static constexpr int TYPE_ERASER = 2;
    static constexpr int TYPE_PEN = 3;

    static constexpr const char* STATE_DISCOVERED = "discovered";
    static constexpr const char* STATE_UPDATED = "updated";
    static constexpr const char* STATE_CONNECTING = "connecting";
    static constexpr const char* STATE_CONNECTED = "connected";
    static constexpr const char* STATE_DISCONNECTING = "disconnecting";
    static constexpr const char* STATE_DISCONNECTED = "disconnected";
    static constexpr const char* STATE_SOURCE_FAILURE = "sourceFailure";

    QKPressureSource(std::string id, int type, std::weak_ptr<QKPressureProvider> provider)
        : id_(std::move(id)), type_(type), provider_(std::move(provider)) {}

    const std::string& id() const { return id_; }
    int type() const { return type_; }
    const std::string& state() const { return state_; }
    // The provider that found this pen.
    std::shared_ptr<QKPressureProvider> provider() const { return provider_.lock(); }

    virtual void connect() = 0;
    virtual void disconnect() = 0;
    virtual void dispose() {}
    virtual void onWillEnterBackground() {}
    virtual void onDidEnterForeground() {}
    // The raw pressure at a native time (ms).
    virtual double getPressure(double time) = 0;
    // Whether the button was down at a native time; raises ArgumentError "illegal button"
    // for a button the pen does not have.
    virtual bool getButtonState(unsigned button, double time) = 0;

    std::string className() const override { return "QKPressureSource"; }

protected:
    // Sets the state and tells the listeners.
    void changeState(const std::string& state);

private:
    std::string id_;
    int type_;
    std::string state_;
    std::weak_ptr<QKPressureProvider> provider_;
};

class QKPressureSourceEvent : public aeris::Event {
public:
    static constexpr const char* NOTIFY = "QKPressureSourceEvent_notify";
    explicit QKPressureSourceEvent(std::shared_ptr<QKPressureSource> source)
        : aeris::Event(NOTIFY), pressureSource(std::move(source)) {}
    std::shared_ptr<QKPressureSource> pressureSource;
    std::shared_ptr<aeris::Event> clone() const override { return std::make_shared<QKPressureSourceEvent>(*this); }
    std::string className() const override { return "QKPressureSourceEvent"; }
};

// A kind of pressure pen: finds its pens once started. Dispatches QKPressureSourceEvent
// for its pens and QKPressureProviderEvent for itself.
class QKPressureProvider : public aeris::EventDispatcher {
public:
    static constexpr int PLATFORM_NONE = 0;
    static constexpr int PLATFORM_IOS = 1;
    static constexpr int PLATFORM_ANDROID = 2;
    static constexpr int PLATFORM_LINUX = 4;
    static constexpr int PLATFORM_ALL = PLATFORM_IOS | PLATFORM_ANDROID | PLATFORM_LINUX;

    virtual std::string getId() const = 0;
    virtual std::string getDisplayName() const = 0;
    // A mask of PLATFORM_ codes.
    virtual int getSupportedPlatforms() const = 0;
    virtual bool supportedOnDevice() = 0;
    virtual void start() = 0;
    virtual void stop() = 0;

    std::string className() const override { return "QKPressureProvider"; }
};

class QKPressureProviderEvent : public aeris::Event {
public:
    static constexpr const char* NOTIFY = "QKPressureProviderEvent_notify";
    explicit QKPressureProviderEvent(std::shared_ptr<QKPressureProvider> provider)
        : aeris::Event(NOTIFY), pressureProvider(std::move(provider)) {}
    std::shared_ptr<QKPressureProvider> pressureProvider;
    std::shared_ptr<aeris::Event> clone() const override { return std::make_shared<QKPressureProviderEvent>(*this); }
    std::string className() const override { return "QKPressureProviderEvent"; }
};

// The registry of pressure providers, in registration order. The pen drivers register
// theirs; until they do, the runtime's own tablet pen (XInput2) is the one provider.
class QKPressureProviderManager {
public:
    static QKPressureProviderManager& get_instance();

    void registerProvider(std::shared_ptr<QKPressureProvider> provider);
    // Those whose platform mask holds `platform` and, with `supportedOnly`, that report
    // themselves supported on this device.
    std::vector<std::shared_ptr<QKPressureProvider>> getProvidersForPlatform(int platform, bool supportedOnly = true);

    // Tests: the registry as a fresh run has it (with `withDefaults`, the runtime's pen).
    static void resetForTesting(bool withDefaults);

private:
    std::vector<std::shared_ptr<QKPressureProvider>> providers_;
};

}  // namespace app
