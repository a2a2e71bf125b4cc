#pragma once

#include <string>

namespace aeris::net {

// What the device's network allows, from NetworkManager on the system bus
// ($DBUS_SYSTEM_BUS_ADDRESS, else the system's socket).
enum class NetworkKind {
    Unknown,    // no NetworkManager answers
    Offline,    // no connectivity
    Metered,    // connected, metered (a mobile link, a tethered phone)
    Unmetered,  // connected, not metered
};

// Reads the state now (a short synchronous call; 500 ms at most). Main thread or any.
NetworkKind currentNetworkKind();
const char* networkKindName(NetworkKind kind);

}  // namespace aeris::net
