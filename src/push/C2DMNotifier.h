#pragma once

#include "push/PushNotifier.h"

namespace aeris {
class Timer;
}

namespace sv::push {

// The Android push service through the same native function names (the Android build of
// the extension answers them). The registration wait doubles from 60 s up to an hour; one
// availability timer, restarted by each registration call. The access token stored after
// a cloud registration ("accessTokenKey") is kept in the encrypted local store, never in
// the native preferences.
class C2DMNotifier : public PushNotifier {
public:
    static constexpr int C2DM_EVENT_REGISTERED = 1;
    static constexpr int C2DM_EVENT_UNREGISTERED = 2;
    static constexpr int C2DM_EVENT_NOTIFIED = 3;
    static constexpr int C2DM_EVENT_SERVICE_NOT_AVAILABLE = 4;
    static constexpr int C2DM_EVENT_ACCOUNT_MISSING = 5;
    static constexpr int C2DM_EVENT_AUTHENTICATION_FAILED = 6;
    static constexpr int C2DM_EVENT_TOO_MANY_REGISTRATIONS = 7;
    static constexpr int C2DM_EVENT_INVALID_SENDER = 8;
    static constexpr int C2DM_EVENT_PHONE_REGISTRATION_ERROR = 9;
    static constexpr int C2DM_EVENT_NETWORK_NOT_AVAILABLE = 10;
    static constexpr int C2DM_EVENT_C2DM_AVAILABLE = 11;
    static constexpr int C2DM_EVENT_C2DM_NOT_AVAILABLE = 12;
    static constexpr int REGISTRATION_ERROR = 0;
    static constexpr int REGISTERED_WITH_GOOGLE = 1;
    static constexpr const char* PREFS_ACCESS_TOKEN_KEY = "accessTokenKey";
    static constexpr const char* PREFS_REGISTRATION_KEY = "registrationKey";
    static constexpr int MAX_REGISTRATION_WAIT = 3600;

    static std::shared_ptr<C2DMNotifier> create(const std::shared_ptr<PushNotificationExtension>& extension,
                                                const std::shared_ptr<aeris::ExtensionContext>& context);
    C2DMNotifier(const std::shared_ptr<PushNotificationExtension>& extension,
                 const std::shared_ptr<aeris::ExtensionContext>& context);
    ~C2DMNotifier() override;

    void registerDevice(int sleepTime = 0) override;
    void unregister() override;
    std::string getPreference(const std::string& key) override;
    void setPreference(const std::string& key, const std::string& value) override;
    void checkAvailability() override;
    void stop() override;
    std::string deviceId() override;
    int registrationWait() const { return m_regSleepTime; }
    const std::shared_ptr<aeris::Timer>& availabilityTimer() const { return m_availabilityTimer; }
    std::string className() const override { return "C2DMNotifier"; }

protected:
    void extensionStatusHandler(const std::string& level) override;

private:
    int m_regSleepTime = 0;
    std::shared_ptr<aeris::Timer> m_availabilityTimer;
};

}  // namespace sv::push
