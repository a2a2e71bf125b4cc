#include "app/QKPressureManager.h"

#include <exception>
#include <optional>

#include "aeris/core/Errors.h"
#include "aeris/core/Event.h"
#include "aeris/display/TouchEvent.h"
#include "aeris/io/NativeApplication.h"
#include "extension/pressure/QKPressureProviderManager.h"
#include "neb/resource/NEBPrefs.h"

namespace app {

namespace {

std::unique_ptr<QKPressureManager>& holder() {
    static std::unique_ptr<QKPressureManager> manager;
    return manager;
}

using extension::pressure::QKPressureProviderManager;

// The registry's platform bits for the system; none for one it has no providers for.
std::optional<unsigned> platformOf(const std::string& os) {
    if (os == "NEBOSIOS") return QKPressureProviderManager::PLATFORM_IOS;
    if (os == "NEBOSAndroid") return QKPressureProviderManager::PLATFORM_ANDROID;
    // The desktop's pens are not tied to a platform of their own: every provider is offered.
    if (os == "NEBOSLinux") return QKPressureProviderManager::PLATFORM_NONE;
    return std::nullopt;
}

}  // namespace

QKPressureManager& QKPressureManager::instance() {
    if (!holder()) holder().reset(new QKPressureManager());
    return *holder();
}

QKPressureManager::QKPressureManager() {
    if (cInstanceCounter++ >= 1) throw aeris::IllegalOperationError("singleton pattern violation");
    registerEventHandler();
}

QKPressureManager::~QKPressureManager() = default;

void QKPressureManager::resetForTesting() {
    if (holder()) holder()->dispose();
    holder().reset();
    cInstanceCounter = 0;
    cOS = "NEBOSLinux";
    cStartupTime = 0;
}

const std::vector<std::shared_ptr<QKPressureProvider>>& QKPressureManager::pressureProviders() {
    if (!iProvidersBuilt) {
        iProvidersBuilt = true;
        if (const auto platform = platformOf(cOS))
            iPressureProviders = QKPressureProviderManager::instance()->getProvidersForPlatform(*platform, true);
    }
    return iPressureProviders;
}

void QKPressureManager::setPressureSource(std::shared_ptr<QKPressureSource> source) {
    if (iPressureSource) {
        iPressureSource->removeEventListener(iSourceListener);
        iSourceListener = {};
        iPressureSource->dispose();
    }
    iPressureSource = std::move(source);
    if (iPressureSource)
        iSourceListener = iPressureSource->addEventListener(
            QKPressureSourceEvent::NOTIFY, [this](const std::shared_ptr<aeris::Event>& e) { onPressureSourceEvent(e); });
}

void QKPressureManager::setPressureProvider(std::shared_ptr<QKPressureProvider> provider) {
    if (iPressureProvider) {
        iPressureProvider->removeEventListener(iProviderSourceListener);
        iPressureProvider->removeEventListener(iProviderListener);
        iProviderSourceListener = iProviderListener = {};
    }
    iPressureProvider = std::move(provider);
    if (iPressureProvider) {
        iProviderSourceListener = iPressureProvider->addEventListener(
            QKPressureSourceEvent::NOTIFY, [this](const std::shared_ptr<aeris::Event>& e) { onPressureSourceEvent(e); });
        iProviderListener = iPressureProvider->addEventListener(
            QKPressureProviderEvent::NOTIFY,
            [this](const std::shared_ptr<aeris::Event>& e) { onPressureProviderEvent(e); });
    }
}

bool QKPressureManager::isInUse() const {
    return iPressureSource && iPressureSource->state() == QKPressureSource::STATE_CONNECTED;
}

double QKPressureManager::pressureAt(double time) const {
    return iPressureSource ? iPressureSource->getUnbiasedPressure(iPressureSource->getPressure(time)) : 0.0;
}

std::uint32_t QKPressureManager::buttonsAt(double time) const {
    if (!iPressureSource) return 0;
    const unsigned count = iPressureSource->buttonCount();
    const std::uint32_t buttons = count >= 32 ? ~0u : (1u << count) - 1;
    try {
        return iPressureSource->getButtonStateBitmask(time) & buttons;
    } catch (const std::exception&) {
        return 0;
    }
}

bool QKPressureManager::isToolButtonDown(const aeris::TouchEvent& event, unsigned button) {
    try {
        if (isInUse()) return iPressureSource->getButtonState(button, cStartupTime + event.timestamp);
        return event.isToolButtonDown(static_cast<int>(button));
    } catch (const std::exception&) {
        return false;
    }
}

void QKPressureManager::initialize() {
    shutdownPressureSource();
    shutdownPressureProvider();
    if (auto provider = getPrefedPressureProvider()) {
        setPressureProvider(provider);
        provider->start();
    }
}

void QKPressureManager::shutdown() {
    shutdownPressureSource();
    shutdownPressureProvider();
}

void QKPressureManager::shutdownPressureSource() {
    if (!iPressureSource) return;
    iPressureSource->disconnect();
    setPressureSource(nullptr);
}

void QKPressureManager::shutdownPressureProvider() {
    if (!iPressureProvider) return;
    iPressureProvider->stop();
    setPressureProvider(nullptr);
}

int QKPressureManager::getPrefedPressureProviderIndex() {
    const aeris::Value id = neb::NEBPrefs::prefs(neb::NEBPrefs::MAIN_PREFS).get(PREFS_KEY);
    if (id.isNullOrUndefined()) return -1;
    const std::string wanted = id.asString();
    const auto& providers = pressureProviders();
    for (size_t i = 0; i < providers.size(); ++i)
        if (providers[i]->getId() == wanted) return static_cast<int>(i);
    return -1;
}

std::shared_ptr<QKPressureProvider> QKPressureManager::getPrefedPressureProvider() {
    int index = getPrefedPressureProviderIndex();
    return index < 0 ? nullptr : pressureProviders()[static_cast<size_t>(index)];
}

void QKPressureManager::setPrefedPressureProviderIndex(int index) {
    const auto& providers = pressureProviders();
    setPrefedPressureProvider(index < 0 || static_cast<size_t>(index) >= providers.size()
                                  ? nullptr
                                  : providers[static_cast<size_t>(index)]);
}

void QKPressureManager::setPrefedPressureProvider(const std::shared_ptr<QKPressureProvider>& provider) {
    aeris::Value prefs = neb::NEBPrefs::prefs(neb::NEBPrefs::MAIN_PREFS);
    if (provider)
        prefs.set(PREFS_KEY, aeris::Value(provider->getId()));
    else
        prefs.remove(PREFS_KEY);
    neb::NEBPrefs::savePrefs(neb::NEBPrefs::MAIN_PREFS);
}

void QKPressureManager::onPressureSourceEvent(const std::shared_ptr<aeris::Event>& event) {
    auto notify = std::dynamic_pointer_cast<QKPressureSourceEvent>(event);
    if (!notify || !notify->pressureSource()) return;
    const auto& e = notify->pressureSource();
    // A pen of another provider (one stopped, or one that was never started) is not ours
    // to take, whichever object passed its news on.
    if (!iPressureProvider || e->provider() != iPressureProvider) return;
    const bool same = iPressureSource && iPressureSource->id() == e->id();
    if (e->state() == QKPressureSource::STATE_CONNECTED) {
        if (!same) setPressureSource(e);
    } else if (e->state() == QKPressureSource::STATE_DISCOVERED) {
        if (!same && e->type() == QKPressureSource::TYPE_PEN) {
            setPressureSource(e);
            e->connect();
        }
    }
}

void QKPressureManager::onPressureProviderEvent(const std::shared_ptr<aeris::Event>&) {}

void QKPressureManager::onActivate() {
    if (iPressureSource) iPressureSource->onDidEnterForeground();
}

void QKPressureManager::onDeactivate() {
    if (iPressureSource) iPressureSource->onWillEnterBackground();
}

void QKPressureManager::registerEventHandler() {
    auto app = aeris::NativeApplication::nativeApplication();
    iActivateListener =
        app->addEventListener(aeris::Event::ACTIVATE, [this](const std::shared_ptr<aeris::Event>&) { onActivate(); });
    iDeactivateListener = app->addEventListener(aeris::Event::DEACTIVATE,
                                                [this](const std::shared_ptr<aeris::Event>&) { onDeactivate(); });
}

void QKPressureManager::unregisterEventHandler() {
    auto app = aeris::NativeApplication::nativeApplication();
    app->removeEventListener(iActivateListener);
    app->removeEventListener(iDeactivateListener);
    iActivateListener = iDeactivateListener = {};
}

void QKPressureManager::dispose() {
    shutdown();
    unregisterEventHandler();
}

}  // namespace app
