/*
 * Links the Bluetooth pens with their native side in both directions. The provider registers a
 * factory under a class name and later asks the native context for a source; the sources pass
 * their connect, button and pressure requests on with their id. Status notices come back to a
 * source, which handles the update notice for its own id and leaves the others to its base class.
 * Device support is decided separately, from the model text alone.
 */
#include "extension/pressure/QKPressureProviderPogo.h"

#include <regex>

#include "aeris/core/ClassState.h"
#include "aeris/core/Errors.h"
#include "aeris/ext/ExtensionContext.h"
#include "aeris/ext/NativeClasses.h"
#include "aeris/ext/StatusEvent.h"
#include "extension/QKNEUtils.h"

namespace extension::pressure {

namespace {
const aeris::ClassState::Entry kPogoClassState(&QKPressureProviderPogo::resetForTesting);

aeris::Value systemDeviceModel() { return QKNEUtils::getSystemInfo(QKNEUtils::SYSINFO_DEVICE_MODEL); }
}  // namespace

QKPressureProviderPogo::QKPressureProviderPogo() : QKDevicePressureProviderOf("pressure.pogoconnect") {
    // Done at construction, so the factory is in place before createPressureSource can ask the
    // native side for a source.
    registerNativeClass();
}

std::function<aeris::Value()>& QKPressureProviderPogo::deviceModel() {
    // Set up on the first call and handed out by reference, so assigning through it changes what
    // supportedOnDevice reads from then on.
    static std::function<aeris::Value()> model = systemDeviceModel;
    return model;
}

void QKPressureProviderPogo::resetForTesting() {
    QKDevicePressureProviderOf::resetForTesting();
    deviceModel() = systemDeviceModel;
}

void QKPressureProviderPogo::registerNativeClass() {
    aeris::ext::NativeClasses::registerClass(kQualifiedSourceName, [](std::span<const aeris::Value> args) {
        if (args.size() < 3) throw aeris::ArgumentError("a pen source takes an id, a type and a button count");
        // Serves the two optional arguments, state and display name. One that is absent, null or
        // undefined takes the fallback, so a call with three arguments gives a discovered pen
        // without a name of its own.
        const auto text = [&](std::size_t i, const char* fallback) {
            return i < args.size() && !args[i].isNullOrUndefined() ? args[i].asString() : std::string(fallback);
        };
        return aeris::Value(std::make_shared<QKPressureSourcePogo>(args[0].asString(), args[1].asUInt(),
                                                                   args[2].asUInt(),
                                                                   text(3, QKPressureSource::STATE_DISCOVERED),
                                                                   text(4, "")));
    });
}

void QKPressureProviderPogo::invokeConfigureUI(const aeris::Rectangle& anchor) {
    if (const auto& context = extensionContext())
        context->call("provider_invokeConfigureUI", aeris::Value::map({{"x", anchor.x},
                                                                      {"y", anchor.y},
                                                                      {"width", anchor.width},
                                                                      {"height", anchor.height}}));
}

bool QKPressureProviderPogo::supportedOnDevice() { return supportedOnModel(deviceModel()()); }

bool QKPressureProviderPogo::supportedOnModel(const aeris::Value& model) {
    // Without a model to read there is nothing to exclude.
    if (model.isNullOrUndefined()) return true;
    const std::string text = model.asString();
    // The group captures the number after the comma: "iPad2,4" yields 4 and is refused below,
    // while "iPad2,5" yields 5 and goes on to the last check.
    static const std::regex early("iPad2,(\\d+)", std::regex::icase | std::regex::ECMAScript);
    std::smatch match;
    if (std::regex_search(text, match, early)) {
        // Digits beyond an int's range are no early tablet.
        const std::string digits = match[1].str();
        // The length is tested first because std::stoi throws for a number too large for an int;
        // eight digits, at most 99999999, still fit.
        if (digits.size() < 9 && std::stoi(digits) < 5) return false;
    }
    // rfind from position 0 can match only at the start, which makes this a prefix test. The comma
    // matters: "iPad1,1" is refused, but "iPad13,4" is not.
    return text.rfind("iPad1,", 0) != 0;
}

std::shared_ptr<QKPressureSource> QKPressureProviderPogo::createPressureSource(const std::string& id,
                                                                               const std::string& state) {
    // Null comes back in two cases: no id, or no native context to ask.
    if (id.empty()) return nullptr;
    const auto& context = extensionContext();
    if (!context) return nullptr;
    return context->call("provider_createPressureSource", id, state).asObject<QKPressureSourcePogo>();
}

void QKPressureSourcePogo::connect() {
    if (const auto context = kindContext()) context->call("provider_connect", id());
}

void QKPressureSourcePogo::disconnect() {
    if (const auto context = kindContext()) context->call("provider_disconnect", id());
}

unsigned QKPressureSourcePogo::getButtonStateBitmask(double time) {
    // Several pens can share the one context, so the id goes first to say which of them is asked.
    return nativeButtonMask({aeris::Value(id()), aeris::Value(time)});
}

double QKPressureSourcePogo::getPressure(double time) {
    return nativePressure({aeris::Value(id()), aeris::Value(time)});
}

void QKPressureSourcePogo::updatePressureSource() {
    // Passes the source object itself rather than its id, so the native side can write the new
    // type and button count into it through setProperty.
    if (const auto context = kindContext())
        context->call("provider_updatePressureSource", aeris::Value(sharedAs<QKPressureSourcePogo>()));
}

void QKPressureSourcePogo::onExtensionContextStatusEvent(const std::shared_ptr<aeris::StatusEvent>& event) {
    // The event's code is compared as a pen id and its level as a state name. Taking "updated"
    // here keeps this pen's update notice from reaching the base handler, where the other levels
    // go.
    if (event->code() == id() && event->level() == STATE_UPDATED) updatePressureSource();
    else QKDevicePressureSource::onExtensionContextStatusEvent(event);
}

}  // namespace extension::pressure
