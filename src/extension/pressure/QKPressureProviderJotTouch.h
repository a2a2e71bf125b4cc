#pragma once

#include <memory>
#include <string>

#include "extension/pressure/QKDevicePressureProvider.h"

namespace extension::pressure {

// The pen whose pressure is polled over the audio route ("pressure.jottouch"). Each native
// start makes a new pen id; the sources are made here.
class QKPressureProviderJotTouch final : public QKDevicePressureProviderOf<QKPressureProviderJotTouch> {
public:
    QKPressureProviderJotTouch();

    std::string getId() const override { return "JotTouch"; }
    std::string getDisplayName() const override { return "Jot Touch Stylus"; }
    std::string getDisplayNameZString() const override {
        return "$$$/QKPressureProvider/JotTouch/DisplayName=Jot Touch Stylus";
    }
    std::string getRequirementsZString() const override {
        return "$$$/QKPressureProvider/JotTouch/Requirements=Please ensure that Bluetooth is enabled and the stylus is "
               "paired with the iPad.";
    }

    std::string className() const override { return "QKPressureProviderJotTouch"; }

private:
    std::shared_ptr<QKPressureSource> createPressureSource(const std::string& id, const std::string& state) override;
};

class QKPressureSourceJotTouch final : public QKTimedPressureSourceOf<QKPressureProviderJotTouch> {
public:
    using QKTimedPressureSourceOf::QKTimedPressureSourceOf;

    std::string className() const override { return "QKPressureSourceJotTouch"; }
};

}  // namespace extension::pressure
