#pragma once

#include <memory>
#include <string>

#include "extension/pressure/QKDevicePressureProvider.h"

namespace extension::pressure {

// The pen that sends its pressure and two buttons as tones into the audio input
// ("pressure.jaja"). Each native start makes a new pen id; the sources are made here.
class QKPressureProviderJaja final : public QKDevicePressureProvider {
public:
    static const std::shared_ptr<QKPressureProviderJaja>& instance();
    QKPressureProviderJaja();

    std::string getId() const override { return "JaJa"; }
    std::string getDisplayName() const override { return "JaJa Stylus"; }
    std::string getDisplayNameZString() const override { return "$$$/QKPressureProvider/JaJa/DisplayName=JaJa Stylus"; }

    static void resetForTesting();
    std::string className() const override { return "QKPressureProviderJaja"; }

private:
    std::shared_ptr<QKPressureSource> createPressureSource(const std::string& id, const std::string& state) override;

    static inline int cInstanceCounter = 0;
    static inline std::shared_ptr<QKPressureProviderJaja> cInstance;
};

// Its pen: the queries carry no id, so they answer for the provider's current native pen.
// Stops its provider while the application is in the background.
class QKPressureSourceJaja final : public QKDevicePressureSourceOf<QKPressureProviderJaja> {
public:
    using QKDevicePressureSourceOf::QKDevicePressureSourceOf;

    void connect() override {}
    void disconnect() override {}
    unsigned getButtonStateBitmask(double time) override;
    double getPressure(double time) override;
    void onWillEnterBackground() override;
    void onDidEnterForeground() override;
    std::string className() const override { return "QKPressureSourceJaja"; }
};

}  // namespace extension::pressure
