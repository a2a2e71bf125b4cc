#pragma once

#include <string>

namespace aeris {

// The system bus: $DBUS_SYSTEM_BUS_ADDRESS where set, else the system's socket.
std::string systemBusAddress();

}  // namespace aeris
