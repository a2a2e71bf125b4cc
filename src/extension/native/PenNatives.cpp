// The "pressure.jaja" and "pressure.jottouch" contexts: start and stop of the pen kit, and
// the pen's pressure and buttons at a touch's time.

#include <cmath>
#include <mutex>
#include <optional>

#include "aeris/ext/NativeContext.h"
#include "aeris/ext/NativeValue.h"
#include "extension/native/BluezPens.h"
#include "extension/native/LumoraExtension.h"
#include "extension/native/PenControllers.h"
#include "extension/native/PogoConnect.h"

namespace extension::native {

using aeris::ext::NativeContext;
using aeris::ext::NativeStatus;
using aeris::ext::NativeValue;
using Args = std::span<const NativeValue>;

namespace {

// Native data of a pen context. The finalizers empty `controller` but leave the struct in place,
// so code that reads it has to expect null.
struct PenData {
    std::shared_ptr<QKPenController> controller;
};

// Hands out a counted reference, so a controller in use by a call lives until that call ends, even
// if the finalizer drops the context's own.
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

// Runs the switch when the script's state is `from`; in another state, or without a controller,
// the call is ignored and no event is sent. The returned value is empty either way, so the script
// learns the outcome from the events: a start from "stopped" sends "starting", then "started", or
// "providerFailure" when start() answers false.
NativeValue providerSwitch(NativeContext& context, const char* from, const char* during, const char* to, bool starting) {
    const auto controller = controllerOf(context);
    if (!controller || scriptState(context) != from) return {};
    // Sent before the controller is touched, so the script sees "starting" or "stopping" ahead of
    // whatever the controller reports while it switches.
    context.dispatchStatusEvent("", during);
    const bool ok = starting ? controller->start() : controller->stop();
    context.dispatchStatusEvent("", ok ? to : "providerFailure");
    return {};
}

// Reads the first argument as a time: 12.9 becomes 12, and a missing, unreadable or negative one
// becomes 0. Written as !(time >= 0), the test also catches NaN, which `time < 0` would let
// through to the cast.
std::uint64_t timeArgument(Args args) {
    double time = 0;
    if (args.empty() || args[0].toDouble(time) != NativeStatus::Ok || !(time >= 0)) return 0;
    return static_cast<std::uint64_t>(time);
}

// Takes no lock itself: sharedStylusAudioInput holds its mutex while it tests and fills the
// pointer through this reference.
std::shared_ptr<BlueToothStylusInput>& audioRouteInput() {
    static std::shared_ptr<BlueToothStylusInput> input;
    return input;
}

// Null also when the context's controller is one of the audio pens, so the functions below need
// one test for both cases.
std::shared_ptr<QKPogoConnectController> pogoOf(NativeContext& context) {
    return std::dynamic_pointer_cast<QKPogoConnectController>(controllerOf(context));
}

// An absent or unconvertible argument gives nullopt, which keeps it apart from an argument that is
// an empty text.
std::optional<std::string> textArgument(Args args, std::size_t index) {
    std::string text;
    if (index >= args.size() || args[index].toUTF8(text) != NativeStatus::Ok) return std::nullopt;
    return text;
}

// A whole number read from a rectangle's member.
std::optional<double> wholeMember(const NativeValue& object, const char* name) {
    NativeValue member;
    double value = 0;
    if (object.getProperty(name, member) != NativeStatus::Ok || member.toDouble(value) != NativeStatus::Ok) return std::nullopt;
    // floor leaves an infinity equal to itself, so the finite test is needed beside it. 40 passes;
    // 40.5, NaN and the infinities do not.
    if (!std::isfinite(value) || std::floor(value) != value) return std::nullopt;
    return value;
}

// Unlike providerSwitch, this does not look at the script's state and answers a bool. Without an
// id or a Pogo controller it answers false and sends nothing. Otherwise the event carries the
// source's id as its code and goes out before the controller acts, so it is seen even when the
// answer is then false.
NativeValue pogoSwitch(NativeContext& c, bool connect, Args args) {
    const auto id = textArgument(args, 0);
    const auto pogo = pogoOf(c);
    if (!id || !pogo) return NativeValue::fromBool(false);
    c.dispatchStatusEvent(*id, connect ? "connecting" : "disconnecting");
    return NativeValue::fromBool(connect ? pogo->connectSourceWithId(*id) : pogo->disconnectSourceWithId(*id));
}

}  // namespace

std::vector<aeris::ext::NativeFunctionEntry> pogoConnectFunctions() {
    auto common = audioPenFunctions();
    // Taken by position: entries 0 and 1 are provider_start and provider_stop. The button and
    // pressure functions are defined anew below because here they take a source id ahead of the
    // time.
    std::vector<aeris::ext::NativeFunctionEntry> functions = {common[0], common[1]};
    functions.push_back({"provider_invokeConfigureUI", [](NativeContext& c, Args args) {
        const auto pogo = pogoOf(c);
        if (!pogo || args.empty()) return NativeValue();
        const auto x = wholeMember(args[0], "x"), y = wholeMember(args[0], "y");
        const auto w = wholeMember(args[0], "width"), h = wholeMember(args[0], "height");
        // One member that is missing or not whole drops the request without an answer to the
        // script.
        if (x && y && w && h)
            pogo->invokeConfigureUIWithOrigin(static_cast<float>(*x), static_cast<float>(*y), static_cast<float>(*w),
                                              static_cast<float>(*h));
        return NativeValue();
    }});
    // Builds the script's object for one source from its id, its name and the state text the
    // script passed; an empty name goes over as null. The answer is null when the id finds no
    // source or the object cannot be made.
    functions.push_back({"provider_createPressureSource", [](NativeContext& c, Args args) {
        const auto pogo = pogoOf(c);
        const auto id = textArgument(args, 0), state = textArgument(args, 1);
        if (!pogo || !id || !state) return NativeValue::null();
        const auto source = pogo->pressureSourceCopyForId(*id);
        if (!source) return NativeValue::null();
        const std::string name = source->name();
        const NativeValue arguments[] = {NativeValue::fromUTF8(source->id()), NativeValue::fromUint32(3),
                                         NativeValue::fromUint32(1), NativeValue::fromUTF8(*state),
                                         name.empty() ? NativeValue::null() : NativeValue::fromUTF8(name)};
        NativeValue object;
        if (NativeValue::newObject("com.orvane.lumora.extension.pressure.QKPressureSourcePogo", arguments, object) !=
            NativeStatus::Ok)
            return NativeValue::null();
        return object;
    }});
    // Works on the script's own object: reads its `id`, finds the pen behind that source and
    // writes two properties back. If a step finds nothing, the object stays as it was.
    functions.push_back({"provider_updatePressureSource", [](NativeContext& c, Args args) {
        const auto pogo = pogoOf(c);
        if (!pogo || args.empty()) return NativeValue();
        NativeValue idValue;
        std::string id;
        if (args[0].getProperty("id", idValue) != NativeStatus::Ok || idValue.toUTF8(id) != NativeStatus::Ok) return NativeValue();
        const auto source = pogo->pressureSourceCopyForId(id);
        const auto pen = source ? pogo->penOf(*source) : nullptr;
        if (!pen) return NativeValue();
        // Types above 3 are reported as 3: a pen of type 5 is written as 3.
        args[0].setProperty("type", NativeValue::fromInt32(std::min(pen->type(), 3)));
        args[0].setProperty("buttonCount", NativeValue::fromUint32(pen->numberOfButtons()));
        return NativeValue();
    }});
    functions.push_back({"provider_connect", [](NativeContext& c, Args args) { return pogoSwitch(c, true, args); }});
    functions.push_back({"provider_disconnect", [](NativeContext& c, Args args) { return pogoSwitch(c, false, args); }});
    functions.push_back({"provider_getButtonState", [](NativeContext& c, Args args) {
        const auto pogo = pogoOf(c);
        const auto id = textArgument(args, 0);
        double time = 0;
        // The time is tested before the cast below, because turning a negative or NaN double into
        // an unsigned integer is undefined. A call that fails the test reads as 0.
        if (!pogo || !id || args.size() < 2 || args[1].toDouble(time) != NativeStatus::Ok || !(time >= 0))
            return NativeValue::fromUint32(0);
        return NativeValue::fromUint32(pogo->buttonStateForTimestamp(*id, static_cast<std::uint64_t>(time)));
    }});
    functions.push_back({"provider_getPressure", [](NativeContext& c, Args args) {
        const auto pogo = pogoOf(c);
        const auto id = textArgument(args, 0);
        double time = 0;
        // Same arguments as for the buttons: the id first, then the time.
        if (!pogo || !id || args.size() < 2 || args[1].toDouble(time) != NativeStatus::Ok || !(time >= 0))
            return NativeValue::fromDouble(0);
        return NativeValue::fromDouble(pogo->pressureForTimestamp(*id, static_cast<std::uint64_t>(time)));
    }});
    return functions;
}

void setUpPogoConnectContext(NativeContext& context, aeris::ext::ContextSetup& setup, PogoManagerFactory factory) {
    // Weak because the context's data owns the controller and the controller holds this callback:
    // a strong pointer would close the ring and keep the context alive. A status sent after the
    // context is gone is dropped.
    const std::weak_ptr<NativeContext> weak = context.weak_from_this();
    PenStatus status = [weak](const std::string& code, const std::string& level) {
        if (const auto target = weak.lock()) target->dispatchStatusEvent(code, level);
    };
    auto data = std::make_shared<PenData>();
    data->controller = std::make_shared<QKPogoConnectController>(std::move(status), std::move(factory));
    context.setNativeData(data);
    setup.functions = pogoConnectFunctions();
    setup.finalizer = [](NativeContext& context) {
        if (const auto data = context.nativeDataAs<PenData>()) data->controller.reset();
    };
}

// One input serves the whole process: the first call makes it and later calls get the same one.
// The lock keeps two contexts that are set up at once from making two.
std::shared_ptr<BlueToothStylusInput> sharedStylusAudioInput() {
    static std::mutex mutex;
    static std::unique_ptr<BluezAudioRoute> route;
    std::lock_guard lock(mutex);
    auto& input = audioRouteInput();
    if (!input) {
        input = std::make_shared<BlueToothStylusInput>(makeSDLStylusCapture());
        const std::weak_ptr<BlueToothStylusInput> weak = input;
        // Kept in a static so that the watch outlasts this call. Its callback holds the input
        // weakly and does nothing once the input is gone.
        route = BluezAudioRoute::watch([weak](const std::string& name) {
            if (const auto target = weak.lock()) target->routeChanged(name);
        });
    }
    return input;
}

// Start and stop have to stay the first two entries, since pogoConnectFunctions picks them by
// index.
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

// Ties the context to one of the two audio pens. A given `capture` replaces the SDL one for the
// signal pen; with `jotTouch` it is not used, and the controller listens through the input shared
// by the process.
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
