#pragma once

#include <functional>
#include <memory>
#include <string>

#include "aeris/core/Value.h"
#include "extension/pressure/QKDevicePressureProvider.h"

namespace extension::pressure {

// The Bluetooth pens ("pressure.pogoconnect"): several at once, each found ("discovered")
// before it is connected on request; the native side builds their source objects by the
// class name kQualifiedSourceName. Its configure UI is the sheet of found pens.
class QKPressureProviderPogo final : public QKDevicePressureProviderOf<QKPressureProviderPogo> {
public:
    static constexpr const char* kQualifiedSourceName = "com.orvane.lumora.extension.pressure.QKPressureSourcePogo";

    QKPressureProviderPogo();

    std::string getId() const override { return "PogoConnect"; }
    std::string getDisplayName() const override { return "Pogo Connect Stylus"; }
    std::string getDisplayNameZString() const override {
        return "$$$/QKPressureProvider/PogoConnect/DisplayName=Pogo Connect Stylus";
    }
    std::string getRequirementsZString() const override {
        return "$$$/QKPressureProvider/PogoConnect/Requirements=Please ensure that Bluetooth is enabled.";
    }
    bool hasConfigureUI() const override { return true; }
    // Nothing before the provider runs.
    void invokeConfigureUI(const aeris::Rectangle& anchor) override;
    // False on the first tablets (model "iPad1,..." and "iPad2,1" to "iPad2,4").
    bool supportedOnDevice() override;
    static bool supportedOnModel(const aeris::Value& model);
    // The device's model identifier (the system information's); tests set another.
    static std::function<aeris::Value()>& deviceModel();

    // Lets the native side build sources by name.
    static void registerNativeClass();
    // The instance forgotten and the system's model read again.
    static void resetForTesting();
    std::string className() const override { return "QKPressureProviderPogo"; }

private:
    std::shared_ptr<QKPressureSource> createPressureSource(const std::string& id, const std::string& state) override;
};

// One Bluetooth pen: its queries name its id. An "updated" notice re-reads its type and
// buttons from the pen.
class QKPressureSourcePogo final : public QKDevicePressureSourceOf<QKPressureProviderPogo> {
public:
    using QKDevicePressureSourceOf::QKDevicePressureSourceOf;

    void connect() override;
    void disconnect() override;
    unsigned getButtonStateBitmask(double time) override;
    double getPressure(double time) override;
    std::string className() const override { return "QKPressureSourcePogo"; }

protected:
    void updatePressureSource();
    void onExtensionContextStatusEvent(const std::shared_ptr<aeris::StatusEvent>& event) override;
};

}  // namespace extension::pressure
