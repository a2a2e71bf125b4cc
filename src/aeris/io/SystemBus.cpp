/*
 * Picks the bus address; a variable set but empty counts as unset.
 */
#include "aeris/io/SystemBus.h"

#include <cstdlib>

namespace aeris {

std::string systemBusAddress() {
    const char* env = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    return env && *env ? env : "unix:path=/run/dbus/system_bus_socket";
}

}  // namespace aeris
