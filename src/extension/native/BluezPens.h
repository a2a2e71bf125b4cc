#pragma once

#include <memory>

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

}  // namespace extension::native
