/*
 * Listens on its own thread for NetworkManager's property notices and turns each burst of them
 * into one call of the changed callback. The constructor starts the thread, whose run() connects
 * to the bus, subscribes, reports ready and then loops on a private GLib context. The signal
 * handler merely raises burst_, which the loop reads and clears on the same thread. To end it, the
 * destructor sets stopping_, wakes the loop and joins, and releases the context last because the
 * thread uses it until it returns.
 */
#include "aeris/io/NetworkManagerWatch.h"

#include <gio/gio.h>

#include <cstring>
#include <memory>
#include <string>

#include "aeris/io/SystemBus.h"
#include "aeris/io/Warnings.h"

namespace aeris {

namespace {

constexpr const char* kName = "org.freedesktop.NetworkManager";
constexpr const char* kPath = "/org/freedesktop/NetworkManager";
constexpr int kTimeoutMs = 500;

// Closing the connection before dropping the reference is right here because it was opened by
// address for this watch alone and is not the process-wide shared one.
struct Unref {
    void operator()(GDBusConnection* c) const {
        g_dbus_connection_close_sync(c, nullptr, nullptr);
        g_object_unref(c);
    }
    void operator()(GVariant* v) const { g_variant_unref(v); }
    void operator()(GError* e) const { g_error_free(e); }
};

bool watchedProperty(const char* name) {
    for (const char* p : {"Metered", "State", "Connectivity"})
        if (std::strcmp(name, p) == 0) return true;
    return false;
}

// PropertiesChanged (s a{sv} as): true when a watched property changed or went stale.
bool touchesWatched(GVariant* parameters) {
    // g_variant_get needs a value that matches its format string, so a notice of another shape is
    // dropped first.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return false;
    GVariantIter* changed = nullptr;
    GVariantIter* invalidated = nullptr;
    g_variant_get(parameters, "(&sa{sv}as)", nullptr, &changed, &invalidated);
    bool hit = false;
    const char* name = nullptr;
    GVariant* value = nullptr;
    // Each step frees the previous value, and the last step frees the final one, so the loop runs
    // on after a hit; a break would leak value.
    while (g_variant_iter_loop(changed, "{&sv}", &name, &value))
        if (watchedProperty(name)) hit = true;
    while (g_variant_iter_loop(invalidated, "&s", &name))
        if (watchedProperty(name)) hit = true;
    g_variant_iter_free(changed);
    g_variant_iter_free(invalidated);
    return hit;
}

}  // namespace

NetworkManagerWatch::NetworkManagerWatch(std::function<void()> changed, std::function<void()> ready)
    : changed_(std::move(changed)), ready_(std::move(ready)), context_(g_main_context_new()) {
    // Started in the body, once every member is initialised, because run() uses them at once.
    thread_ = std::thread([this] { run(); });
}

NetworkManagerWatch::~NetworkManagerWatch() {
    stopping_ = true;
    // A wake-up with no one waiting is kept for the next wait.
    g_main_context_wakeup(context_);
    thread_.join();
    g_main_context_unref(context_);
}

void NetworkManagerWatch::run() {
    // GDBus delivers a signal in the context that was thread-default at subscription, so the push
    // comes first, and both ways out of run() pop it.
    g_main_context_push_thread_default(context_);
    GError* error = nullptr;
    std::unique_ptr<GDBusConnection, Unref> bus(g_dbus_connection_new_for_address_sync(
        systemBusAddress().c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error));
    std::unique_ptr<GError, Unref> connectError(error);
    if (!bus) {
        logDebug("NetworkManager's changes are not watched: no system bus");
        g_main_context_pop_thread_default(context_);
        return;
    }
    const guint subscription = g_dbus_connection_signal_subscribe(
        bus.get(), kName, "org.freedesktop.DBus.Properties", "PropertiesChanged", kPath, kName,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
           gpointer self) {
            if (touchesWatched(parameters)) static_cast<NetworkManagerWatch*>(self)->burst_ = true;
        },
        this, nullptr);
    // One round trip on the same connection: the bus has the subscription once it answers.
    error = nullptr;
    std::unique_ptr<GVariant, Unref> owner(g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", kName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr, &error));
    std::unique_ptr<GError, Unref> callError(error);
    // Stays FALSE when the call fails or times out. That costs a debug line and no more: the
    // subscription stands, so a NetworkManager started later is still heard.
    gboolean running = FALSE;
    if (owner) g_variant_get(owner.get(), "(b)", &running);
    if (!running) logDebug("NetworkManager's changes are watched for, but it is not running");
    ready_();
    while (!stopping_) {
        // Sleeps until something arrives. Three notices queued together are all dispatched by this
        // call and the drain below, then give a single changed_().
        g_main_context_iteration(context_, TRUE);
        // Drain the burst, then report it once.
        while (!stopping_ && g_main_context_iteration(context_, FALSE)) {
        }
        if (burst_ && !stopping_) changed_();
        burst_ = false;
    }
    g_dbus_connection_signal_unsubscribe(bus.get(), subscription);
    bus.reset();
    // Whatever the connection left queued here goes with the context.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
}

}  // namespace aeris
