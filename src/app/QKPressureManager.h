#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "aeris/core/ListenerId.h"
#include "extension/pressure/QKPressureProvider.h"
#include "extension/pressure/QKPressureSource.h"

namespace aeris {
class Event;
class TouchEvent;
}  // namespace aeris

namespace app {

using extension::pressure::QKPressureProvider;
using extension::pressure::QKPressureProviderEvent;
using extension::pressure::QKPressureSource;
using extension::pressure::QKPressureSourceEvent;

// Decides which pressure pen the application listens to: the device's providers, the
// preferred one (kept in "mainPrefs" under "selectedPressureProviderId"; none by
// default), the provider that runs and the pen it found. A pen is adopted only from the
// provider that runs. Main thread only.
class QKPressureManager {
public:
    static constexpr const char* PREFS_KEY = "selectedPressureProviderId";

    static QKPressureManager& instance();

    // The registry's providers for the platform of `os()` that this device supports, built
    // on first use: on "NEBOSLinux" every one (PLATFORM_NONE), none for an unknown system.
    // Without a current pen, touches keep the pressure the window read (XInput2).
    const std::vector<std::shared_ptr<QKPressureProvider>>& pressureProviders();

    std::shared_ptr<QKPressureProvider> pressureProvider() const { return iPressureProvider; }
    // Moves the listeners; does not stop the old provider.
    void setPressureProvider(std::shared_ptr<QKPressureProvider> provider);
    std::shared_ptr<QKPressureSource> pressureSource() const { return iPressureSource; }
    // Moves the listener and disposes the old pen.
    void setPressureSource(std::shared_ptr<QKPressureSource> source);

    // A pen is there and connected.
    bool isInUse() const;
    // The pen's pressure on its curve (getUnbiasedPressure) at a wall-clock time in ms;
    // 0 without a pen.
    double pressureAt(double time) const;
    // The pen's buttons (bit n: button n, of its buttonCount) at a wall-clock time in ms;
    // 0 without a pen.
    std::uint32_t buttonsAt(double time) const;
    // Whether the pen's button (else the touch's own) was down at the touch's time.
    bool isToolButtonDown(const aeris::TouchEvent& event, unsigned button);

    // Stops the pen and provider that run, then starts the preferred provider.
    void initialize();
    void shutdown();
    void shutdownPressureSource();
    void shutdownPressureProvider();

    int getPrefedPressureProviderIndex();
    std::shared_ptr<QKPressureProvider> getPrefedPressureProvider();
    void setPrefedPressureProviderIndex(int index);
    void setPrefedPressureProvider(const std::shared_ptr<QKPressureProvider>& provider);

    void onPressureSourceEvent(const std::shared_ptr<aeris::Event>& event);
    void onPressureProviderEvent(const std::shared_ptr<aeris::Event>& event);
    void onActivate();
    void onDeactivate();
    void registerEventHandler();
    void unregisterEventHandler();
    // shutdown, then unregisterEventHandler.
    void dispose();

    // The framework's operating-system name ("NEBOSLinux" unless set) and the wall-clock
    // time of the runtime clock's zero (touch timestamps count from it); the application
    // sets both at start-up.
    static void setOS(std::string os) { cOS = std::move(os); }
    static const std::string& os() { return cOS; }
    static void setStartupTime(double ms) { cStartupTime = ms; }
    static double startupTime() { return cStartupTime; }

    // Tests: forgets the instance (disposing it) as a new run would.
    static void resetForTesting();

    QKPressureManager(const QKPressureManager&) = delete;
    QKPressureManager& operator=(const QKPressureManager&) = delete;
    ~QKPressureManager();

private:
    QKPressureManager();

    bool iProvidersBuilt = false;
    std::vector<std::shared_ptr<QKPressureProvider>> iPressureProviders;
    std::shared_ptr<QKPressureProvider> iPressureProvider;
    std::shared_ptr<QKPressureSource> iPressureSource;
    aeris::ListenerId iSourceListener;
    aeris::ListenerId iProviderSourceListener;
    aeris::ListenerId iProviderListener;
    aeris::ListenerId iActivateListener;
    aeris::ListenerId iDeactivateListener;

    static inline int cInstanceCounter = 0;
    static inline std::string cOS = "NEBOSLinux";
    static inline double cStartupTime = 0;
};

}  // namespace app
