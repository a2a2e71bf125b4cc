/*
 * Carries status events from any thread to the script-side context and holds the data both sides
 * share. An event is posted to the main loop as a closure that owns this handle, and the target is
 * resolved when the closure runs. The mutex covers the loop and the native data; the script data
 * goes without it and must stay on the main thread.
 */
#include "aeris/ext/NativeContext.h"

#include "aeris/core/MainLoop.h"
#include "aeris/core/PostSignal.h"
#include "aeris/ext/ExtensionContext.h"
#include "aeris/ext/NativeValue.h"
#include "aeris/ext/StatusEvent.h"

namespace aeris::ext {

NativeContext::NativeContext(std::string extensionID, std::string contextType)
    : extensionID_(std::move(extensionID)), contextType_(std::move(contextType)) {}

NativeStatus NativeContext::dispatchStatusEvent(std::string code, std::string level, std::function<bool()> wanted) {
    if (disposed()) return NativeStatus::IllegalState;
    std::weak_ptr<MainLoop> loop;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        loop = loop_;
    }
    if (loop.expired()) return NativeStatus::IllegalState;
    // The target is looked up on delivery, so events sent while the context is still
    // being set up reach it too.
    PostSignal::post(loop, [self = shared_from_this(), code = std::move(code), level = std::move(level),
                            wanted = std::move(wanted)]() mutable {
        // Disposal can come between posting and delivery, so the flag is tested again here; wanted
        // is not asked for a disposed context.
        if (self->disposed() || (wanted && !wanted())) return;
        auto target = self->target_.lock();
        if (!target) return;
        target->dispatchEvent(
            std::make_shared<StatusEvent>(StatusEvent::STATUS, false, false, std::move(code), std::move(level)));
    });
    return NativeStatus::Ok;
}

void NativeContext::setNativeData(std::shared_ptr<void> data) {
    std::lock_guard<std::mutex> lock(mutex_);
    nativeData_ = std::move(data);
}

std::shared_ptr<void> NativeContext::nativeData() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The copy keeps the data alive for the caller even if dispose() drops it meanwhile.
    return nativeData_;
}

NativeStatus NativeContext::getScriptData(NativeValue& out) const {
    if (disposed()) return NativeStatus::IllegalState;
    out = NativeValue(scriptData_);
    return NativeStatus::Ok;
}

NativeStatus NativeContext::setScriptData(const NativeValue& value) {
    if (disposed()) return NativeStatus::IllegalState;
    scriptData_ = value.value();
    return NativeStatus::Ok;
}

}  // namespace aeris::ext
