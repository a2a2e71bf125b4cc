#pragma once

#include <functional>
#include <span>
#include <string>

#include "aeris/core/Value.h"

namespace aeris {

// The bridge to a page that hosts the application. No page hosts Lumora, so the bridge
// is unavailable unless a host is installed (tests stand one in): `call` then raises
// IllegalOperationError and callbacks are only remembered.
class ExternalInterface {
public:
    using Host = std::function<Value(const std::string& function, std::span<const Value> args)>;
    using Callback = std::function<Value(std::span<const Value> args)>;

    static bool available();
    // The host's answer; IllegalOperationError (#2067) while no host is there.
    static Value call(const std::string& function, std::span<const Value> args = {});
    // A function the host page may call by name; a later one of the same name replaces it.
    static void addCallback(const std::string& name, Callback callback);
    // The callback registered under `name`, empty when none.
    static Callback callback(const std::string& name);

    // Installs (or, with an empty host, removes) the page; callbacks stay.
    static void setHost(Host host);
    static void clearCallbacks();
};

}  // namespace aeris
