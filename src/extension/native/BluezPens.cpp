#include "extension/native/BluezPens.h"

#include <gio/gio.h>

#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace extension::native {

namespace {

constexpr const char* kBluez = "org.bluez";
constexpr const char* kDevice = "org.bluez.Device1";
constexpr const char* kAdapter = "org.bluez.Adapter1";
constexpr const char* kCharacteristic = "org.bluez.GattCharacteristic1";
constexpr int kTimeoutMs = 5000;

class BluezPen : public PogoPen {
public:
    explicit BluezPen(std::string path) : path(std::move(path)) {}
    int type() const override { return type_.load(); }
    unsigned numberOfButtons() const override { return buttons_.load(); }

    const std::string path;
    std::string dataPath;  // the kit's thread only
    std::uint8_t lastButtons = 0;
    std::atomic<int> type_{3};
    std::atomic<unsigned> buttons_{1};
};

bool hasPenService(GVariant* uuids) {
    if (!uuids) return false;
    GVariantIter iter;
    const char* uuid = nullptr;
    g_variant_iter_init(&iter, uuids);
    while (g_variant_iter_next(&iter, "&s", &uuid))
        if (g_ascii_strcasecmp(uuid, kPenServiceUUID) == 0) return true;
    return false;
}

std::string textOf(GVariant* properties, const char* name) {
    const char* text = nullptr;
    if (properties && g_variant_lookup(properties, name, "&s", &text)) return text;
    return "";
}

// A connection to the system bus (DBUS_SYSTEM_BUS_ADDRESS where set) whose signals come on
// `context`; null without a bus.
GDBusConnection* openSystemBus(GMainContext* context) {
    const char* env = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    const std::string address = env && *env ? env : "unix:path=/run/dbus/system_bus_socket";
    g_main_context_push_thread_default(context);
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_main_context_pop_thread_default(context);
    if (error) g_error_free(error);
    return bus;
}

class BluezKit : public PogoManager, public std::enable_shared_from_this<BluezKit> {
public:
    explicit BluezKit(PogoManagerDelegate* delegate) : delegate_(delegate) {}
    ~BluezKit() override { shutDown(); }

    // Connects, finds a powered adapter; false when there is none.
    bool open() {
        context_ = g_main_context_new();
        bus_ = openSystemBus(context_);
        if (!bus_) return false;
        GVariant* objects = managedObjects();
        if (!objects) return false;
        adapter_ = poweredAdapter(objects);
        if (adapter_.empty()) {
            g_variant_unref(objects);
            return false;
        }
        g_main_context_push_thread_default(context_);
        subscriptions_[0] = g_dbus_connection_signal_subscribe(bus_, kBluez, "org.freedesktop.DBus.ObjectManager",
                                                                "InterfacesAdded", nullptr, nullptr,
                                                                G_DBUS_SIGNAL_FLAGS_NONE, &BluezKit::onSignal, this, nullptr);
        subscriptions_[1] = g_dbus_connection_signal_subscribe(bus_, kBluez, "org.freedesktop.DBus.Properties",
                                                                "PropertiesChanged", nullptr, nullptr,
                                                                G_DBUS_SIGNAL_FLAGS_NONE, &BluezKit::onSignal, this, nullptr);
        g_main_context_pop_thread_default(context_);
        startDiscovery();
        loop_ = g_main_loop_new(context_, FALSE);
        thread_ = std::thread([this, objects] {
            g_main_context_push_thread_default(context_);
            foundDevices(objects);
            g_variant_unref(objects);
            g_main_loop_run(loop_);
            g_main_context_pop_thread_default(context_);
        });
        return true;
    }

    void connectPogoPen(const std::shared_ptr<PogoPen>& pen) override { deviceCall(pen, "Connect"); }
    void disconnectPogoPen(const std::shared_ptr<PogoPen>& pen) override { deviceCall(pen, "Disconnect"); }
    void removeAllDelegates() override {
        {
            std::lock_guard lock(mutex_);
            delegate_ = nullptr;
        }
        shutDown();
    }

private:
    PogoManagerDelegate* delegate() {
        std::lock_guard lock(mutex_);
        return delegate_;
    }

    GVariant* managedObjects() {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(bus_, kBluez, "/", "org.freedesktop.DBus.ObjectManager",
                                                      "GetManagedObjects", nullptr,
                                                      G_VARIANT_TYPE("(a{oa{sa{sv}}})"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                      kTimeoutMs, nullptr, &error);
        if (error) g_error_free(error);
        if (!reply) return nullptr;
        GVariant* objects = g_variant_get_child_value(reply, 0);
        g_variant_unref(reply);
        return objects;
    }

    static std::string poweredAdapter(GVariant* objects) {
        GVariantIter iter;
        const char* path = nullptr;
        GVariant* interfaces = nullptr;
        g_variant_iter_init(&iter, objects);
        std::string found;
        while (g_variant_iter_next(&iter, "{&o@a{sa{sv}}}", &path, &interfaces)) {
            GVariant* adapter = g_variant_lookup_value(interfaces, kAdapter, G_VARIANT_TYPE("a{sv}"));
            gboolean powered = FALSE;
            if (adapter && g_variant_lookup(adapter, "Powered", "b", &powered) && powered && found.empty()) found = path;
            if (adapter) g_variant_unref(adapter);
            g_variant_unref(interfaces);
        }
        return found;
    }

    void startDiscovery() {
        GVariantBuilder filter;
        g_variant_builder_init(&filter, G_VARIANT_TYPE("a{sv}"));
        const char* uuids[] = {kPenServiceUUID, nullptr};
        g_variant_builder_add(&filter, "{sv}", "UUIDs", g_variant_new_strv(uuids, -1));
        g_variant_builder_add(&filter, "{sv}", "Transport", g_variant_new_string("le"));
        for (auto [method, args] : {std::pair<const char*, GVariant*>{"SetDiscoveryFilter", g_variant_new("(a{sv})", &filter)},
                                    {"StartDiscovery", nullptr}}) {
            GVariant* reply = g_dbus_connection_call_sync(bus_, kBluez, adapter_.c_str(), kAdapter, method, args, nullptr,
                                                          G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr, nullptr);
            if (reply) g_variant_unref(reply);
        }
    }

    // The devices there at the start that offer the pen service.
    void foundDevices(GVariant* objects) {
        GVariantIter iter;
        const char* path = nullptr;
        GVariant* interfaces = nullptr;
        g_variant_iter_init(&iter, objects);
        while (g_variant_iter_next(&iter, "{&o@a{sa{sv}}}", &path, &interfaces)) {
            GVariant* device = g_variant_lookup_value(interfaces, kDevice, G_VARIANT_TYPE("a{sv}"));
            if (device) {
                deviceSeen(path, device);
                g_variant_unref(device);
            }
            g_variant_unref(interfaces);
        }
    }

    void deviceSeen(const std::string& path, GVariant* properties) {
        GVariant* uuids = g_variant_lookup_value(properties, "UUIDs", G_VARIANT_TYPE("as"));
        const bool pen = hasPenService(uuids);
        if (uuids) g_variant_unref(uuids);
        if (!pen || pens_.count(path)) return;
        auto found = std::make_shared<BluezPen>(path);
        pens_[path] = found;
        std::string name = textOf(properties, "Alias");
        if (name.empty()) name = textOf(properties, "Name");
        if (auto* d = delegate()) d->didDiscoverNewPen(found, name);
        gboolean connected = FALSE;
        if (g_variant_lookup(properties, "Connected", "b", &connected) && connected) penConnected(found);
    }

    static void onSignal(GDBusConnection*, const char*, const char* path, const char*, const char* signal,
                         GVariant* parameters, gpointer self) {
        auto* kit = static_cast<BluezKit*>(self);
        if (g_strcmp0(signal, "InterfacesAdded") == 0) {
            const char* object = nullptr;
            GVariant* interfaces = nullptr;
            g_variant_get(parameters, "(&o@a{sa{sv}})", &object, &interfaces);
            if (GVariant* device = g_variant_lookup_value(interfaces, kDevice, G_VARIANT_TYPE("a{sv}"))) {
                kit->deviceSeen(object, device);
                g_variant_unref(device);
            }
            g_variant_unref(interfaces);
            return;
        }
        const char* interface = nullptr;
        GVariant* changed = nullptr;
        g_variant_get(parameters, "(&s@a{sv}@as)", &interface, &changed, nullptr);
        if (g_strcmp0(interface, kDevice) == 0) kit->deviceChanged(path, changed);
        else if (g_strcmp0(interface, kCharacteristic) == 0) kit->valueChanged(path, changed);
        g_variant_unref(changed);
    }

    void deviceChanged(const std::string& path, GVariant* changed) {
        const auto known = pens_.find(path);
        if (known == pens_.end()) {
            // A device whose services became known may be a pen now.
            GVariant* uuids = g_variant_lookup_value(changed, "UUIDs", G_VARIANT_TYPE("as"));
            if (uuids && hasPenService(uuids)) {
                GVariant* all = deviceProperties(path);
                if (all) {
                    deviceSeen(path, all);
                    g_variant_unref(all);
                }
            }
            if (uuids) g_variant_unref(uuids);
            return;
        }
        const auto pen = known->second;
        gboolean connected = FALSE;
        if (g_variant_lookup(changed, "Connected", "b", &connected)) {
            if (connected) penConnected(pen);
            else if (auto* d = delegate()) d->didDisconnectPen(pen);
        }
        if (g_variant_lookup_value(changed, "Alias", nullptr) || g_variant_lookup_value(changed, "Name", nullptr)) {
            readDescription(*pen);
            if (auto* d = delegate()) d->didUpdatePen(pen);
        }
    }

    GVariant* deviceProperties(const std::string& path) {
        GVariant* reply = g_dbus_connection_call_sync(bus_, kBluez, path.c_str(), "org.freedesktop.DBus.Properties",
                                                      "GetAll", g_variant_new("(s)", kDevice),
                                                      G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE, kTimeoutMs,
                                                      nullptr, nullptr);
        if (!reply) return nullptr;
        GVariant* all = g_variant_get_child_value(reply, 0);
        g_variant_unref(reply);
        return all;
    }

    // The pen's characteristic of that kind, below its device.
    std::string characteristic(const BluezPen& pen, const char* uuid) {
        GVariant* objects = managedObjects();
        if (!objects) return "";
        std::string found;
        GVariantIter iter;
        const char* path = nullptr;
        GVariant* interfaces = nullptr;
        g_variant_iter_init(&iter, objects);
        while (g_variant_iter_next(&iter, "{&o@a{sa{sv}}}", &path, &interfaces)) {
            if (g_str_has_prefix(path, (pen.path + "/").c_str()))
                if (GVariant* c = g_variant_lookup_value(interfaces, kCharacteristic, G_VARIANT_TYPE("a{sv}"))) {
                    if (g_ascii_strcasecmp(textOf(c, "UUID").c_str(), uuid) == 0 && found.empty()) found = path;
                    g_variant_unref(c);
                }
            g_variant_unref(interfaces);
        }
        g_variant_unref(objects);
        return found;
    }

    void readDescription(BluezPen& pen) {
        const std::string path = characteristic(pen, kPenDescriptionUUID);
        if (path.empty()) return;
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
        GVariant* reply = g_dbus_connection_call_sync(bus_, kBluez, path.c_str(), kCharacteristic, "ReadValue",
                                                      g_variant_new("(a{sv})", &options), G_VARIANT_TYPE("(ay)"),
                                                      G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr, nullptr);
        if (!reply) return;
        gsize length = 0;
        GVariant* bytes = g_variant_get_child_value(reply, 0);
        const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &length, 1));
        if (length >= 2) {
            pen.type_ = data[0];
            pen.buttons_ = data[1];
        }
        g_variant_unref(bytes);
        g_variant_unref(reply);
    }

    void penConnected(const std::shared_ptr<BluezPen>& pen) {
        readDescription(*pen);
        pen->dataPath = characteristic(*pen, kPenDataUUID);
        GError* error = nullptr;
        GVariant* reply = pen->dataPath.empty()
                              ? nullptr
                              : g_dbus_connection_call_sync(bus_, kBluez, pen->dataPath.c_str(), kCharacteristic,
                                                            "StartNotify", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                            kTimeoutMs, nullptr, &error);
        const bool notifying = reply != nullptr;
        if (reply) g_variant_unref(reply);
        if (error) g_error_free(error);
        auto* d = delegate();
        if (!d) return;
        d->didConnectPen(pen);
        if (!notifying) d->didDetectHardwareErrorForPen(pen);
    }

    void valueChanged(const std::string& path, GVariant* changed) {
        std::shared_ptr<BluezPen> pen;
        for (const auto& [device, candidate] : pens_)
            if (candidate->dataPath == path) pen = candidate;
        if (!pen) return;  // not a pen of ours: nothing is read
        GVariant* value = g_variant_lookup_value(changed, "Value", G_VARIANT_TYPE("ay"));
        if (!value) return;
        gsize length = 0;
        const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(value, &length, 1));
        if (length >= 3) {
            auto* d = delegate();
            // The buttons before the pressure: whoever sees a reading's pressure sees its
            // buttons too.
            const std::uint8_t buttons = data[2];
            // The changed bits as one mask: g++ 12's -O2 compiled a comparison of two bit
            // tests here (now == before) as a test of the old bit alone, losing every press.
            const unsigned toggled = buttons ^ pen->lastButtons;
            for (unsigned b = 0; b < 8 && d; ++b) {
                if (!(toggled >> b & 1u)) continue;
                PogoEvent event;
                event.button = b;
                if (buttons >> b & 1u) d->didDetectButtonDown(event, pen);
                else d->didDetectButtonUp(event, pen);
            }
            pen->lastButtons = buttons;
            const unsigned thousandths = data[0] | (unsigned(data[1]) << 8);
            PogoEvent reading;
            reading.pressure = static_cast<float>(thousandths) / 1000.0f;
            if (d) d->didChangePressure(reading, pen);
        }
        g_variant_unref(value);
    }

    // The call is made on the bus thread: its context belongs to that thread's loop, so its
    // reply is dispatched there (another thread cannot make it its default).
    void deviceCall(const std::shared_ptr<PogoPen>& pen, const char* method) {
        const auto bluez = std::dynamic_pointer_cast<BluezPen>(pen);
        if (!bluez || !bus_) return;
        struct Call {
            std::weak_ptr<BluezKit> kit;
            std::shared_ptr<BluezPen> pen;
            const char* method;
        };
        g_main_context_invoke_full(
            context_, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                auto* call = static_cast<Call*>(data);
                const auto kit = call->kit.lock();
                if (!kit || !kit->bus_) return G_SOURCE_REMOVE;
                g_dbus_connection_call(
                    kit->bus_, kBluez, call->pen->path.c_str(), kDevice, call->method, nullptr, nullptr,
                    G_DBUS_CALL_FLAGS_NONE, 30000, nullptr,
                    [](GObject* source, GAsyncResult* result, gpointer data) {
                        std::unique_ptr<Call> call(static_cast<Call*>(data));
                        GError* error = nullptr;
                        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                        if (reply) g_variant_unref(reply);
                        if (!error) return;
                        g_error_free(error);
                        if (const auto kit = call->kit.lock())
                            if (auto* d = kit->delegate()) d->didDetectHardwareErrorForPen(call->pen);
                    },
                    new Call{call->kit, call->pen, call->method});
                return G_SOURCE_REMOVE;
            },
            new Call{weak_from_this(), bluez, method}, [](gpointer data) { delete static_cast<Call*>(data); });
    }

    void shutDown() {
        if (loop_) {
            g_main_loop_quit(loop_);
            if (thread_.joinable()) thread_.join();
            g_main_loop_unref(loop_);
            loop_ = nullptr;
        }
        if (bus_) {
            for (guint& id : subscriptions_)
                if (id) g_dbus_connection_signal_unsubscribe(bus_, id), id = 0;
            GVariant* reply = adapter_.empty() ? nullptr
                                               : g_dbus_connection_call_sync(bus_, kBluez, adapter_.c_str(), kAdapter,
                                                                             "StopDiscovery", nullptr, nullptr,
                                                                             G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr,
                                                                             nullptr);
            if (reply) g_variant_unref(reply);
            g_dbus_connection_close_sync(bus_, nullptr, nullptr);
            g_object_unref(bus_);
            bus_ = nullptr;
        }
        if (context_) {
            // Calls still queued on the context end here, their callbacks not run.
            while (g_main_context_iteration(context_, FALSE)) {
            }
            g_main_context_unref(context_);
            context_ = nullptr;
        }
    }

    std::mutex mutex_;
    PogoManagerDelegate* delegate_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* bus_ = nullptr;
    guint subscriptions_[2] = {0, 0};
    std::string adapter_;
    std::thread thread_;
    std::map<std::string, std::shared_ptr<BluezPen>> pens_;  // the kit's thread only
};

}  // namespace

std::shared_ptr<PogoManager> makeBluezPogoManager(PogoManagerDelegate* delegate) {
    auto kit = std::make_shared<BluezKit>(delegate);
    if (!kit->open()) return nullptr;
    return kit;
}

namespace {

bool isHeadset(GVariant* uuids) {
    // Headset, hands-free and their audio-gateway sides.
    static const char* kProfiles[] = {"00001108-0000-1000-8000-00805f9b34fb", "0000111e-0000-1000-8000-00805f9b34fb",
                                      "00001131-0000-1000-8000-00805f9b34fb"};
    if (!uuids) return false;
    GVariantIter iter;
    const char* uuid = nullptr;
    g_variant_iter_init(&iter, uuids);
    while (g_variant_iter_next(&iter, "&s", &uuid))
        for (const char* profile : kProfiles)
            if (g_ascii_strcasecmp(uuid, profile) == 0) return true;
    return false;
}

class BluezRouteWatcher : public BluezAudioRoute {
public:
    explicit BluezRouteWatcher(Changed changed) : changed_(std::move(changed)) {}
    ~BluezRouteWatcher() override {
        if (loop_) {
            g_main_loop_quit(loop_);
            if (thread_.joinable()) thread_.join();
            g_main_loop_unref(loop_);
        }
        if (bus_) {
            for (guint id : subscriptions_)
                if (id) g_dbus_connection_signal_unsubscribe(bus_, id);
            g_dbus_connection_close_sync(bus_, nullptr, nullptr);
            g_object_unref(bus_);
        }
        if (context_) {
            while (g_main_context_iteration(context_, FALSE)) {
            }
            g_main_context_unref(context_);
        }
    }

    bool open() {
        context_ = g_main_context_new();
        bus_ = openSystemBus(context_);
        g_main_context_push_thread_default(context_);
        if (bus_) {
            const char* signals[][2] = {{"org.freedesktop.DBus.ObjectManager", "InterfacesAdded"},
                                        {"org.freedesktop.DBus.ObjectManager", "InterfacesRemoved"},
                                        {"org.freedesktop.DBus.Properties", "PropertiesChanged"}};
            for (int i = 0; i < 3; ++i)
                subscriptions_[i] = g_dbus_connection_signal_subscribe(
                    bus_, kBluez, signals[i][0], signals[i][1], nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                    [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*, gpointer self) {
                        static_cast<BluezRouteWatcher*>(self)->recompute();
                    },
                    this, nullptr);
        }
        g_main_context_pop_thread_default(context_);
        if (!bus_ || !headsetConnected().has_value()) return false;
        loop_ = g_main_loop_new(context_, FALSE);
        thread_ = std::thread([this] {
            g_main_context_push_thread_default(context_);
            recompute();
            g_main_loop_run(loop_);
            g_main_context_pop_thread_default(context_);
        });
        return true;
    }

private:
    // Whether a headset is connected; nothing when the service cannot be asked.
    std::optional<bool> headsetConnected() {
        GVariant* reply = g_dbus_connection_call_sync(bus_, kBluez, "/", "org.freedesktop.DBus.ObjectManager",
                                                      "GetManagedObjects", nullptr,
                                                      G_VARIANT_TYPE("(a{oa{sa{sv}}})"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                      kTimeoutMs, nullptr, nullptr);
        if (!reply) return std::nullopt;
        GVariant* objects = g_variant_get_child_value(reply, 0);
        bool connected = false;
        GVariantIter iter;
        const char* path = nullptr;
        GVariant* interfaces = nullptr;
        g_variant_iter_init(&iter, objects);
        while (g_variant_iter_next(&iter, "{&o@a{sa{sv}}}", &path, &interfaces)) {
            if (GVariant* device = g_variant_lookup_value(interfaces, kDevice, G_VARIANT_TYPE("a{sv}"))) {
                gboolean on = FALSE;
                GVariant* uuids = g_variant_lookup_value(device, "UUIDs", G_VARIANT_TYPE("as"));
                if (g_variant_lookup(device, "Connected", "b", &on) && on && isHeadset(uuids)) connected = true;
                if (uuids) g_variant_unref(uuids);
                g_variant_unref(device);
            }
            g_variant_unref(interfaces);
        }
        g_variant_unref(objects);
        g_variant_unref(reply);
        return connected;
    }

    void recompute() {
        const auto connected = headsetConnected();
        const std::string route = connected.value_or(false) ? "HeadsetBT" : "Speaker";
        if (route == route_) return;
        route_ = route;
        changed_(route);
    }

    Changed changed_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* bus_ = nullptr;
    guint subscriptions_[3] = {0, 0, 0};
    std::thread thread_;
    std::string route_;
};

}  // namespace

std::unique_ptr<BluezAudioRoute> BluezAudioRoute::watch(Changed changed) {
    auto watcher = std::make_unique<BluezRouteWatcher>(std::move(changed));
    if (!watcher->open()) return nullptr;
    return watcher;
}

}  // namespace extension::native
