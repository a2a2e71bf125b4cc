#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "aeris/core/Value.h"
#include "aeris/ext/NativeStatus.h"

namespace aeris {
class ExtensionContext;
class MainLoop;
}  // namespace aeris

namespace aeris::ext {

class NativeValue;

// The native side's handle on one extension context. Native functions receive it;
// worker threads may keep a std::shared_ptr to it for as long as they like and send
// status events through it, from any thread, even after the context is gone (the
// dispatch then fails with IllegalState).
class NativeContext : public std::enable_shared_from_this<NativeContext> {
public:
    NativeContext(std::string extensionID, std::string contextType);

    const std::string& extensionID() const { return extensionID_; }
    const std::string& contextType() const { return contextType_; }

    // Any thread. Queues a StatusEvent(code, level) for the context, delivered on the
    // main thread in the order of dispatch (per thread; across threads in the order the
    // calls happened). IllegalState once the context is disposed. `wanted`, when given, is
    // asked on the main thread at delivery: an event it refuses is dropped.
    NativeStatus dispatchStatusEvent(std::string code, std::string level, std::function<bool()> wanted = {});
    bool disposed() const { return disposed_.load(std::memory_order_acquire); }

    // The native data of the context, dropped when the context is disposed. Any thread.
    void setNativeData(std::shared_ptr<void> data);
    std::shared_ptr<void> nativeData() const;
    template <class T>
    std::shared_ptr<T> nativeDataAs() const {
        return std::static_pointer_cast<T>(nativeData());
    }

    // Main thread: the context's script data object, shared with the script side.
    NativeStatus getScriptData(NativeValue& out) const;
    NativeStatus setScriptData(const NativeValue& value);

private:
    friend class aeris::ExtensionContext;

    const std::string extensionID_;
    const std::string contextType_;
    std::atomic<bool> disposed_{false};

    mutable std::mutex mutex_;  // guards what workers may reach: loop and native data
    std::weak_ptr<aeris::MainLoop> loop_;
    std::weak_ptr<aeris::ExtensionContext> target_;  // main thread
    std::shared_ptr<void> nativeData_;
    Value scriptData_;  // main thread
};

}  // namespace aeris::ext
