// The "utils" context's wake lock: while the level is not 0 the application holds one
// logind inhibitor of idle and sleep; the inhibitor is the descriptor logind hands back,
// and closing it lets the machine rest again.

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <mutex>

#include "aeris/ext/NativeContext.h"
#include "extension/native/LumoraExtension.h"
#include "extension/native/NativeArgs.h"
#include "extension/native/ServiceNatives.h"

namespace extension::native {

namespace {

// Limits only the Inhibit call, in milliseconds; making the connection is not covered by it.
constexpr int kCallTimeoutMs = 2000;

// fd is −1 while no inhibitor is held; the mutex guards every use of it.
struct WakeLockState {
    std::mutex mutex;
    int fd = -1;
};
WakeLockState& wakeLock() {
    static WakeLockState s;
    return s;
}

// A connection of our own: the bus the environment names now.
int takeInhibitor() {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (!address) {
        g_clear_error(&error);
        return -1;
    }
    // The message bus flag makes GLib say hello to the bus, without which calls would not be
    // routed.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address, GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                      G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (!bus) {
        g_clear_error(&error);
        return -1;
    }
    GUnixFDList* fds = nullptr;
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
        g_variant_new("(ssss)", "idle:sleep", "Lumora", "Working on a picture", "block"), G_VARIANT_TYPE("(h)"),
        G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &fds, nullptr, &error);
    int fd = -1;
    if (reply && fds) {
        gint32 index = -1;
        g_variant_get(reply, "(h)", &index);
        // The reply carries an index into the descriptor list, not a descriptor. The getter
        // returns a duplicate, so fd stays open when the list is released below.
        fd = g_unix_fd_list_get(fds, index, nullptr);
    }
    g_clear_error(&error);
    if (reply) g_variant_unref(reply);
    if (fds) g_object_unref(fds);
    // Closing the connection does not end the inhibitor, which lasts as long as fd is open.
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return fd;
}

aeris::ext::NativeValue setWakeLock(aeris::ext::NativeContext&, std::span<const aeris::ext::NativeValue> args) {
    std::int32_t level = 0;
    if (!readInt32(argument(args, 0), level)) return aeris::ext::NativeValue::fromBool(false);
    setWakeLockLevel(level);
    return aeris::ext::NativeValue::fromBool(true);
}

}  // namespace

// Levels do not add up: after 1, 2 and 0, the first call takes the inhibitor, the second keeps it
// and the 0 closes it. True means the requested state was reached.
bool setWakeLockLevel(int level) {
    auto& s = wakeLock();
    std::lock_guard lock(s.mutex);
    if (level == 0) {
        if (s.fd >= 0) close(s.fd);
        s.fd = -1;
        return true;
    }
    // A failed attempt leaves −1, so the next call with a level other than 0 tries again.
    if (s.fd < 0) s.fd = takeInhibitor();
    return s.fd >= 0;
}

std::vector<aeris::ext::NativeFunctionEntry> wakeLockFunctions() { return {{"setWakeLock", setWakeLock}}; }

}  // namespace extension::native
