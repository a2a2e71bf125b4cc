#pragma once

#include <functional>
#include <memory>
#include <string>

#include "extension/native/PogoConnect.h"

namespace extension::native {

// The Bluetooth pen profile (docs/pen-profile.md): the pen's service, its data
// characteristic (notified: pressure in thousandths, uint16 little-endian, then a byte of
// buttons down) and its description (read: type, number of buttons).
inline constexpr const char* kPenServiceUUID = "6c8a0001-3f1e-4b8e-9d5a-4c756d6f7261";
inline constexpr const char* kPenDataUUID = "6c8a0002-3f1e-4b8e-9d5a-4c756d6f7261";
inline constexpr const char* kPenDescriptionUUID = "6c8a0003-3f1e-4b8e-9d5a-4c756d6f7261";

// The pen kit over the system's Bluetooth service (BlueZ on the system D-Bus): pens are the
// devices offering the pen service, found while the kit runs (LE discovery on the service);
// a connected pen's data characteristic notifies. Callbacks come on the kit's own thread.
// Null when no powered adapter is there.
std::shared_ptr<PogoManager> makeBluezPogoManager(PogoManagerDelegate* delegate);

// The audio route as the system's Bluetooth devices show it: "HeadsetBT" while a headset or
// hands-free device is connected, "Speaker" otherwise (wired headsets cannot be seen here).
// `changed` hears the route at the start and at each change, on the watcher's own thread.
class BluezAudioRoute {
public:
    using Changed = std::function<void(const std::string& route)>;
    // Null without a system bus or Bluetooth service.
    static std::unique_ptr<BluezAudioRoute> watch(Changed changed);
    virtual ~BluezAudioRoute() = default;
};

}  // namespace extension::native
