/*
 * Opens its own system bus connection for one call, reads all of NetworkManager's properties and
 * folds three of them into a NetworkKind. Nothing is cached or watched, so each call pays for a
 * connection and reports that moment only. No bus or no reply gives Unknown.
 */
#include "aeris/net/NetworkMonitor.h"

#include <gio/gio.h>

#include <memory>

#include "aeris/io/SystemBus.h"

namespace aeris::net {

namespace {

constexpr int kTimeoutMs = 500;
// NetworkManager's values (its D-Bus interface's NMConnectivityState, NMMetered, NMState).
constexpr guint32 NM_CONNECTIVITY_NONE = 1;
constexpr guint32 NM_METERED_YES = 1, NM_METERED_GUESS_YES = 3;
constexpr guint32 NM_STATE_ASLEEP = 10, NM_STATE_DISCONNECTED = 20;

struct Unref {
    void operator()(GDBusConnection* c) const { g_object_unref(c); }
    void operator()(GVariant* v) const { g_variant_unref(v); }
    void operator()(GError* e) const { g_error_free(e); }
};

// The lookup fails both for a missing key and for a value that is not a uint32, so either case
// gives the fallback.
guint32 uintOf(GVariant* all, const char* name, guint32 fallback) {
    guint32 v = fallback;
    if (!g_variant_lookup(all, name, "u", &v)) return fallback;
    return v;
}

}  // namespace

NetworkKind currentNetworkKind() {
    const std::string address = systemBusAddress();
    GError* error = nullptr;
    std::unique_ptr<GDBusConnection, Unref> bus(g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error));
    // Owned before the early return, so a connect error is freed on both paths.
    std::unique_ptr<GError, Unref> connectError(error);
    if (!bus) return NetworkKind::Unknown;
    error = nullptr;
    std::unique_ptr<GVariant, Unref> reply(g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.NetworkManager", "/org/freedesktop/NetworkManager", "org.freedesktop.DBus.Properties",
        "GetAll", g_variant_new("(s)", "org.freedesktop.NetworkManager"), G_VARIANT_TYPE("(a{sv})"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, kTimeoutMs, nullptr, &error));
    std::unique_ptr<GError, Unref> callError(error);
    g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
    if (!reply) return NetworkKind::Unknown;
    std::unique_ptr<GVariant, Unref> all(g_variant_get_child_value(reply.get(), 0));
    const guint32 connectivity = uintOf(all.get(), "Connectivity", 0);
    const guint32 state = uintOf(all.get(), "State", 0);
    const guint32 metered = uintOf(all.get(), "Metered", 0);
    // Offline is tested before metered: State 20 with Metered 1 is Offline. A property the reply
    // lacks reads as 0, which matches none of these values, so a reply without all three ends as
    // Unmetered.
    if (connectivity == NM_CONNECTIVITY_NONE || state == NM_STATE_ASLEEP || state == NM_STATE_DISCONNECTED)
        return NetworkKind::Offline;
    if (metered == NM_METERED_YES || metered == NM_METERED_GUESS_YES) return NetworkKind::Metered;
    return NetworkKind::Unmetered;
}

const char* networkKindName(NetworkKind kind) {
    switch (kind) {
    case NetworkKind::Offline: return "offline";
    case NetworkKind::Metered: return "metered";
    case NetworkKind::Unmetered: return "unmetered";
    default: return "unknown";
    }
}

}  // namespace aeris::net
