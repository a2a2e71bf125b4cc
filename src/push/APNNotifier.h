#pragma once

#include "push/PushNotifier.h"

namespace sv::push {

// The device's own remote notifications through the native push context. Nothing selects
// it (the facade never does); it is kept for builds that would.
class APNNotifier : public PushNotifier {
public:
    static constexpr int APN_EVENT_REGISTERED = 1;
    static constexpr int APN_EVENT_UNREGISTERED = 2;
    static constexpr int APN_EVENT_NOTIFIED = 3;
    static constexpr const char* PREFS_ACCESS_TOKEN_KEY = "accessTokenKey";
    static constexpr const char* PREFS_REGISTRATION_KEY = "registrationKey";

    static std::shared_ptr<APNNotifier> create(const std::shared_ptr<PushNotificationExtension>& extension,
                                               const std::shared_ptr<aeris::ExtensionContext>& context);
    APNNotifier(const std::shared_ptr<PushNotificationExtension>& extension,
                const std::shared_ptr<aeris::ExtensionContext>& context);

    void registerDevice(int sleepTime = 0) override;
    void unregister() override;
    std::string className() const override { return "APNNotifier"; }

protected:
    void extensionStatusHandler(const std::string& level) override;
};

}  // namespace sv::push
