#pragma once

#include <memory>
#include <string>
#include <vector>

#include "aeris/core/Value.h"
#include "extension/pressure/QKPressureProvider.h"
#include "extension/pressure/QKPressureSource.h"

namespace aeris {
class ExtensionContext;
class StatusEvent;
}  // namespace aeris

namespace extension::pressure {

// A pen kind driven through a native context of its own, made on first use: its status
// events become provider states ("starting", "started", "stopping", "stopped",
// "providerFailure") and new sources ("discovered", "connected"); the sources follow the
// events that carry their id. The native side reads the provider's `state` through the
// context's script data. One instance per kind (a second construction throws
// "singleton pattern violation").
class QKDevicePressureProvider : public QKPressureProvider {
public:
    static constexpr const char* cExtensionId = "com.orvane.lumora.extension";

    // Null while the extension cannot make the context; asked again on the next read.
    const std::shared_ptr<aeris::ExtensionContext>& extensionContext();
    void start() override;
    void stop() override;
    unsigned getSupportedPlatforms() const override;

    // Tests: the context is disposed and forgotten.
    void disposeContextForTesting();

protected:
    explicit QKDevicePressureProvider(std::string contextType) : cContextType(std::move(contextType)) {}
    ~QKDevicePressureProvider() override;

    virtual void onExtensionContextStatusEvent(const std::shared_ptr<aeris::StatusEvent>& event);
    // Null for no source.
    virtual std::shared_ptr<QKPressureSource> createPressureSource(const std::string& id, const std::string& state) = 0;
    // Counts a construction; throws from the second one on.
    static void countInstance(int& counter);

private:
    std::string cContextType;
    std::shared_ptr<aeris::ExtensionContext> iExtensionContext;
};

// The one instance of a device kind `Derived`, made on first use.
template <class Derived>
class QKDevicePressureProviderOf : public QKDevicePressureProvider {
public:
    static const std::shared_ptr<Derived>& instance() {
        if (!cInstance) cInstance = std::make_shared<Derived>();
        return cInstance;
    }
    static void resetForTesting() {
        if (cInstance) cInstance->disposeContextForTesting();
        cInstance = nullptr;
        cInstanceCounter = 0;
    }

protected:
    explicit QKDevicePressureProviderOf(std::string contextType) : QKDevicePressureProvider(std::move(contextType)) {
        countInstance(cInstanceCounter);
    }

private:
    static inline int cInstanceCounter = 0;
    static inline std::shared_ptr<Derived> cInstance;
};

// A source of a device kind: listens to the context of its provider while that provider
// is of its kind (`Provider`); with a provider of another kind or none it answers full
// pressure and no buttons and listens to nothing.
class QKDevicePressureSource : public QKPressureSource {
public:
    using QKPressureSource::QKPressureSource;

    // Moves the status listener to the new provider's context.
    void setProvider(std::shared_ptr<QKPressureProvider> provider) override;
    void dispose() override;

protected:
    virtual std::shared_ptr<QKDevicePressureProvider> providerOfKind(
        const std::shared_ptr<QKPressureProvider>& provider) const = 0;
    // The context of a provider of this kind, else null.
    std::shared_ptr<aeris::ExtensionContext> kindContext() const;
    virtual void onExtensionContextStatusEvent(const std::shared_ptr<aeris::StatusEvent>& event);
    // "provider_getButtonState" and "provider_getPressure" with `args` on the kind's
    // context: a mask (a whole number in uint range, else 0) and a pressure (0 for none);
    // without that context no buttons and full pressure.
    unsigned nativeButtonMask(const std::vector<aeris::Value>& args) const;
    double nativePressure(const std::vector<aeris::Value>& args) const;
};

template <class Provider>
class QKDevicePressureSourceOf : public QKDevicePressureSource {
public:
    using QKDevicePressureSource::QKDevicePressureSource;

protected:
    std::shared_ptr<QKDevicePressureProvider> providerOfKind(
        const std::shared_ptr<QKPressureProvider>& provider) const override {
        return std::dynamic_pointer_cast<Provider>(provider);
    }
};

// A pen of a kind with one native pen at a time: its queries carry only the time, and
// the native side connects and disconnects it without being asked.
template <class Provider>
class QKTimedPressureSourceOf : public QKDevicePressureSourceOf<Provider> {
public:
    using QKDevicePressureSourceOf<Provider>::QKDevicePressureSourceOf;

    void connect() override {}
    void disconnect() override {}
    unsigned getButtonStateBitmask(double time) override { return this->nativeButtonMask({aeris::Value(time)}); }
    double getPressure(double time) override { return this->nativePressure({aeris::Value(time)}); }
};

}  // namespace extension::pressure
