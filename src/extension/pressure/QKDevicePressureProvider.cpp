/*
 * Ties pressure pens to a native extension through one context per provider, made when first asked
 * for. Commands go down as named calls on that context, and answers come back as status events
 * whose level is a state and whose code, for pens, is the source's id. The provider turns these
 * events into its own state or into new sources, while each source listens to the same context and
 * picks out the events with its id. Button and pressure queries skip the events and call the
 * context directly.
 */
#include "extension/pressure/QKDevicePressureProvider.h"

#include <cmath>

#include "aeris/core/Errors.h"
#include "aeris/ext/ExtensionContext.h"
#include "aeris/ext/Reflectable.h"
#include "aeris/ext/StatusEvent.h"
#include "extension/pressure/QKPressureProviderManager.h"

namespace extension::pressure {

namespace {

// What the context's script data shows the native side: the provider's state. A weak
// reference, as the provider holds the context.
class ProviderScriptData final : public aeris::Object, public aeris::ext::Reflectable {
public:
    explicit ProviderScriptData(std::weak_ptr<QKPressureProvider> provider) : provider_(std::move(provider)) {}
    // The state is read at the moment of the call, not copied earlier. Once the provider is gone,
    // or for any other name, the property is reported as missing and `out` is left alone.
    bool getProperty(std::string_view name, aeris::Value& out) const override {
        const auto provider = provider_.lock();
        if (name != "state" || !provider) return false;
        out = aeris::Value(provider->state());
        return true;
    }
    bool setProperty(std::string_view, const aeris::Value&) override { return false; }
    std::string className() const override { return "QKPressureProvider"; }

private:
    std::weak_ptr<QKPressureProvider> provider_;
};

bool isProviderLevel(const std::string& level) {
    for (const char* state : {QKPressureProvider::STATE_PROVIDER_FAILURE, QKPressureProvider::STATE_STARTED,
                              QKPressureProvider::STATE_STARTING, QKPressureProvider::STATE_STOPPED,
                              QKPressureProvider::STATE_STOPPING})
        if (level == state) return true;
    return false;
}

// "discovered" is not in this list: it makes the provider look for a new source but changes no
// existing source's state.
bool isSourceLevel(const std::string& level) {
    for (const char* state : {QKPressureSource::STATE_CONNECTED, QKPressureSource::STATE_CONNECTING,
                              QKPressureSource::STATE_DISCONNECTED, QKPressureSource::STATE_DISCONNECTING,
                              QKPressureSource::STATE_SOURCE_FAILURE})
        if (level == state) return true;
    return false;
}

}  // namespace

QKDevicePressureProvider::~QKDevicePressureProvider() = default;

// Only a context that was made is kept, so a failure is tried again on the next call. The
// reference is to the member itself and shows null after disposeContextForTesting().
const std::shared_ptr<aeris::ExtensionContext>& QKDevicePressureProvider::extensionContext() {
    if (iExtensionContext) return iExtensionContext;
    try {
        iExtensionContext = aeris::ExtensionContext::createExtensionContext(cExtensionId, cContextType);
    } catch (const aeris::Error&) {
        iExtensionContext = nullptr;
    }
    if (iExtensionContext) {
        auto self = sharedAs<QKDevicePressureProvider>();
        // Script data and listener are set up once, when the context is made; later calls return
        // at the top.
        iExtensionContext->setScriptData(aeris::Value(std::make_shared<ProviderScriptData>(self)));
        iExtensionContext->addEventListener(aeris::StatusEvent::STATUS, self,
                                            &QKDevicePressureProvider::onExtensionContextStatusEvent);
    }
    return iExtensionContext;
}

// Does not change the state itself: that follows when the native side reports a level such as
// "starting". Without a context nothing happens.
void QKDevicePressureProvider::start() {
    if (const auto& context = extensionContext()) context->call("provider_start");
}

void QKDevicePressureProvider::stop() {
    if (const auto& context = extensionContext()) context->call("provider_stop");
}

unsigned QKDevicePressureProvider::getSupportedPlatforms() const { return QKPressureProviderManager::PLATFORM_IOS; }

void QKDevicePressureProvider::disposeContextForTesting() {
    // Reads the member rather than extensionContext(), which would make a context just to dispose
    // of it.
    if (iExtensionContext) iExtensionContext->dispose();
    iExtensionContext = nullptr;
}

void QKDevicePressureProvider::onExtensionContextStatusEvent(const std::shared_ptr<aeris::StatusEvent>& event) {
    const std::string& level = event->level();
    // "connected" matters on both sides: here it may bring a new source, and a listening source
    // with that id takes it as its state.
    if (level == QKPressureSource::STATE_CONNECTED || level == QKPressureSource::STATE_DISCOVERED) {
        if (auto source = createPressureSource(event->code(), level)) discoveredSource(source);
    } else if (isProviderLevel(level)) {
        changeState(level);
    }
}

void QKDevicePressureProvider::countInstance(int& counter) {
    // The first call sees 0 and passes, the second sees 1 and throws. The count rises even when it
    // throws, and resetForTesting() sets it back to 0.
    if (counter++ >= 1) throw aeris::IllegalOperationError("singleton pattern violation");
}

void QKDevicePressureSource::setProvider(std::shared_ptr<QKPressureProvider> provider) {
    // Both are worked out before the base call, which replaces the stored provider and takes the
    // argument by move.
    const auto old = providerOfKind(this->provider());
    const auto next = providerOfKind(provider);
    // Setting the same provider again leaves the listener in place, so it is neither dropped nor
    // added twice. extensionContext() may make the context here if there is none yet.
    if (old && old != next && old->extensionContext())
        old->extensionContext()->removeEventListener(aeris::StatusEvent::STATUS, this,
                                                     &QKDevicePressureSource::onExtensionContextStatusEvent);
    QKPressureSource::setProvider(std::move(provider));
    if (next && next != old && next->extensionContext())
        next->extensionContext()->addEventListener(aeris::StatusEvent::STATUS, sharedAs<QKDevicePressureSource>(),
                                                   &QKDevicePressureSource::onExtensionContextStatusEvent);
}

// Only the status listener is removed; the provider is not changed here.
void QKDevicePressureSource::dispose() {
    if (const auto context = kindContext())
        context->removeEventListener(aeris::StatusEvent::STATUS, this,
                                     &QKDevicePressureSource::onExtensionContextStatusEvent);
}

std::shared_ptr<aeris::ExtensionContext> QKDevicePressureSource::kindContext() const {
    const auto provider = providerOfKind(this->provider());
    return provider ? provider->extensionContext() : nullptr;
}

void QKDevicePressureSource::onExtensionContextStatusEvent(const std::shared_ptr<aeris::StatusEvent>& event) {
    // All sources of a provider hear the same context, so each one drops the events of other pens.
    if (event->code() != id()) return;
    if (isSourceLevel(event->level())) changeState(event->level());
}

unsigned QKDevicePressureSource::nativeButtonMask(const std::vector<aeris::Value>& args) const {
    const auto context = kindContext();
    if (!context) return 0;
    const aeris::Value answer = context->callWithArguments("provider_getButtonState", args);
    if (!answer.isNumber()) return 0;
    const double n = answer.asNumber();
    // 3 passes as it is; 2.5, -1, 4294967296 and NaN give 0. The range is checked before the cast,
    // which is undefined for values that do not fit.
    return n >= 0 && n <= 4294967295.0 && std::floor(n) == n ? static_cast<unsigned>(n) : 0;
}

double QKDevicePressureSource::nativePressure(const std::vector<aeris::Value>& args) const {
    const auto context = kindContext();
    // Without a native side the pen draws at full pressure, while a native side that answers null
    // gives 0.
    if (!context) return 1;
    const aeris::Value answer = context->callWithArguments("provider_getPressure", args);
    return answer.isNullOrUndefined() ? 0 : answer.asNumber();
}

}  // namespace extension::pressure
