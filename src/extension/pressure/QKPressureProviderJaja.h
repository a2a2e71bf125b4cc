#pragma once

#include <memory>
#include <string>

#include "extension/pressure/QKDevicePressureProvider.h"

namespace extension::pressure {

// The pen that sends its pressure and two buttons as tones into the audio input
// ("pressure.jaja"). Each native start makes a new pen id; the sources are made here.
class QKPressureProviderJaja final : public QKDevicePressureProviderOf<QKPressureProviderJaja> {
public:
    QKPressureProviderJaja();

    std::string getId() const override { return "JaJa"; }
    std::string getDisplayName() const override { return "JaJa Stylus"; }
    std::string getDisplayNameZString() const override { return "$$$/QKPressureProvider/JaJa/DisplayName=JaJa Stylus"; }

    std::string className() const override { return "QKPressureProviderJaja"; }

private:
    std::shared_ptr<QKPressureSource> createPressureSource(const std::string& id, const std::string& state) override;
};

// Its pen: the queries carry no id, so they answer for the provider's current native pen.
// Stops its provider while the application is in the background.
class QKPressureSourceJaja final : public QKTimedPressureSourceOf<QKPressureProviderJaja> {
public:
    using QKTimedPressureSourceOf::QKTimedPressureSourceOf;

    void onWillEnterBackground() override;
    void onDidEnterForeground() override;
    std::string className() const override { return "QKPressureSourceJaja"; }
};

}  // namespace extension::pressure
