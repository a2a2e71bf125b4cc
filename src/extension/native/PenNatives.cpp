// The "pressure.jaja" and "pressure.jottouch" contexts: start and stop of the pen kit, and
// the pen's pressure and buttons at a touch's time.

#include <mutex>

#include "aeris/ext/NativeContext.h"
#include "aeris/ext/NativeValue.h"
#include "extension/native/LumoraExtension.h"
#include "extension/native/PenControllers.h"

namespace extension::native {

using aeris::ext::NativeContext;
using aeris::ext::NativeStatus;
using aeris::ext::NativeValue;
using Args = std::span<const NativeValue>;

namespace {

struct PenData {
    std::shared_ptr<QKPenController> controller;
};

std::shared_ptr<QKPenController> controllerOf(NativeContext& context) {
    const auto data = context.nativeDataAs<PenData>();
    return data ? data->controller : nullptr;
}

// The provider object's "state", as the script side keeps it.
std::string scriptState(NativeContext& context) {
    NativeValue provider, state;
    std::string text;
    if (context.getScriptData(provider) != NativeStatus::Ok) return "";
    if (provider.getProperty("state", state) != NativeStatus::Ok || state.toUTF8(text) != NativeStatus::Ok) return "";
    return text;
}

NativeValue providerSwitch(NativeContext& context, const char* from, const char* during, const char* to, bool starting) {
    const auto controller = controllerOf(context);
    if (!controller || scriptState(context) != from) return {};
    context.dispatchStatusEvent("", during);
    const bool ok = starting ? controller->start() : controller->stop();
    context.dispatchStatusEvent("", ok ? to : "providerFailure");
    return {};
}

std::uint64_t timeArgument(Args args) {
    double time = 0;
    if (args.empty() || args[0].toDouble(time) != NativeStatus::Ok || !(time >= 0)) return 0;
    return static_cast<std::uint64_t>(time);
}

std::shared_ptr<BlueToothStylusInput>& audioRouteInput() {
    static std::shared_ptr<BlueToothStylusInput> input;
    return input;
}

}  // namespace

std::shared_ptr<BlueToothStylusInput> sharedStylusAudioInput() {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    auto& input = audioRouteInput();
    if (!input) input = std::make_shared<BlueToothStylusInput>(makeSDLStylusCapture());
    return input;
}

std::vector<aeris::ext::NativeFunctionEntry> audioPenFunctions() {
    return {{"provider_start",
             [](NativeContext& c, Args) { return providerSwitch(c, "stopped", "starting", "started", true); }},
            {"provider_stop",
             [](NativeContext& c, Args) { return providerSwitch(c, "started", "stopping", "stopped", false); }},
            {"provider_getButtonState",
             [](NativeContext& c, Args args) {
                 const auto controller = controllerOf(c);
                 return NativeValue::fromUint32(controller ? controller->buttonStateForTimestamp(timeArgument(args)) : 0);
             }},
            {"provider_getPressure", [](NativeContext& c, Args args) {
                 const auto controller = controllerOf(c);
                 return NativeValue::fromDouble(controller ? controller->pressureForTimestamp(timeArgument(args)) : 0.0);
             }}};
}

void setUpAudioPenContext(NativeContext& context, aeris::ext::ContextSetup& setup, bool jotTouch,
                          std::unique_ptr<StylusAudioCapture> capture) {
    const std::weak_ptr<NativeContext> weak = context.weak_from_this();
    PenStatus status = [weak](const std::string& code, const std::string& level) {
        if (const auto target = weak.lock()) target->dispatchStatusEvent(code, level);
    };
    auto data = std::make_shared<PenData>();
    if (jotTouch) data->controller = std::make_shared<QKJotTouchController>(std::move(status), sharedStylusAudioInput());
    else data->controller = std::make_shared<QKJaJaController>(std::move(status), capture ? std::move(capture) : makeSDLStylusCapture());
    context.setNativeData(data);
    setup.functions = audioPenFunctions();
    // The capture and the polling thread end with the context.
    setup.finalizer = [](NativeContext& context) {
        if (const auto data = context.nativeDataAs<PenData>()) data->controller.reset();
    };
}

}  // namespace extension::native
