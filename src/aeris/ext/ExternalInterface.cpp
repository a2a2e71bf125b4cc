/*
 * Keeps one process-wide host function and a table of named callbacks behind a single mutex. Calls
 * go to the host, while the host's side fetches callbacks by name. Both are copied out under the
 * lock and run after it is released.
 */
#include "aeris/ext/ExternalInterface.h"

#include <map>
#include <mutex>

#include "aeris/core/Errors.h"

namespace aeris {

namespace {

struct State {
    std::mutex mutex;
    ExternalInterface::Host host;
    std::map<std::string, ExternalInterface::Callback, std::less<>> callbacks;
};

State& state() {
    static State s;
    return s;
}

}  // namespace

bool ExternalInterface::available() {
    std::lock_guard lock(state().mutex);
    return static_cast<bool>(state().host);
}

Value ExternalInterface::call(const std::string& function, std::span<const Value> args) {
    Host host;
    {
        std::lock_guard lock(state().mutex);
        // The mutex is not recursive: a host that used addCallback() or callback() during the call
        // would deadlock if the lock were still held.
        host = state().host;
    }
    if (!host) throw IllegalOperationError("No page hosts this application.", 2067);
    return host(function, args);
}

void ExternalInterface::addCallback(const std::string& name, Callback callback) {
    std::lock_guard lock(state().mutex);
    state().callbacks[name] = std::move(callback);
}

ExternalInterface::Callback ExternalInterface::callback(const std::string& name) {
    std::lock_guard lock(state().mutex);
    const auto found = state().callbacks.find(name);
    // A copy, so it stays usable after clearCallbacks() or a replacement.
    return found == state().callbacks.end() ? Callback() : found->second;
}

void ExternalInterface::setHost(Host host) {
    std::lock_guard lock(state().mutex);
    state().host = std::move(host);
}

void ExternalInterface::clearCallbacks() {
    std::lock_guard lock(state().mutex);
    state().callbacks.clear();
}

}  // namespace aeris
