#include "gallery/QKGallerySyncPanelModule.h"

#include <cmath>

#include "aeris/core/MainLoop.h"
#include "aeris/core/Timer.h"
#include "aeris/core/TimerEvent.h"
#include "aeris/display/DisplayObject.h"
#include "gallery/QKGallerySettingsServices.h"
#include "gallery/QKGallerySyncStatus.h"
#include "media/QKServiceClient.h"
#include "media/skyvault/QKSkyvaultFilesystem.h"
#include "media/sync/QKSyncEngine.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/controls/NEBButton.h"
#include "neb/controls/NEBTimeBar.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/resource/NEBLocale.h"
#include "neb/view/NEBText.h"
#include "neb/view/NEBViewStack.h"
#include "ui/QKBaseContainerView.h"
#include "utils/QKMetrionWrapper.h"

namespace gallery {

namespace {

constexpr const char* kQuotaComplete = "ServiceClientHandler_complete";
constexpr const char* kQuotaError = "ServiceClientHandler_error";
const char* const kIcons[] = {"gallerySyncProcessOffClip", "gallerySyncProcessCompleteClip",
                              "gallerySyncProcessProgressClip", "gallerySyncProcessErrorClip"};

// The wrapper as the panel sees it.
class WrapperEngine : public QKSyncPanelEngine {
public:
    static std::shared_ptr<media::QKSyncEngine> w() { return media::QKSyncEngine::get_instance(); }
    bool isStarted() const override { return w()->get_isStarted(); }
    bool isSynchronizing() const override { return w()->get_isSynchronizing(); }
    bool isAuthenticated() const override { return w()->get_isAuthenticated(); }
    bool isOutOfCloudStorage() const override { return w()->isOutOfCloudStorage(); }
    std::string networkState() const override { return w()->get_networkState(); }
    bool wifiOnly() const override { return w()->get_wifiOnly(); }
    void setWifiOnly(bool wifiOnly) override { w()->set_wifiOnly(wifiOnly); }
    void start() override { w()->start(); }
    void stop() override { w()->stop(); }
    void requestAuthentication(const std::shared_ptr<neb::NEBStateMessage>& reply,
                               const std::shared_ptr<ui::QKBasePanelModule>& panel) override {
        w()->requestAuthentication(reply, panel, true);
    }
    double retryPendingMs(int& code) const override { return w()->retryPendingMs(code); }
    void addTarget(const neb::NEBObjectPtr& target) override { w()->addTarget(target); }
    void removeTarget(const neb::NEBObjectPtr& target) override { w()->removeTarget(target); }
};

std::shared_ptr<QKSyncPanelEngine>& engineSlot() {
    static std::shared_ptr<QKSyncPanelEngine> cEngine;
    return cEngine;
}

std::string local(const char* key) { return neb::NEBLocale::getStringForKey(key); }

void redrawPart(const std::shared_ptr<neb::NEBView>& view) {
    if (view) view->refreshGraphics("");
}

std::shared_ptr<media::QKSkyvaultFilesystem> cloudClient() {
    return std::dynamic_pointer_cast<media::QKSkyvaultFilesystem>(
        media::QKServiceClientManager::getServiceClient("skyvault"));
}

}  // namespace

std::shared_ptr<QKSyncPanelEngine> QKSyncPanelEngine::get() {
    if (!engineSlot()) engineSlot() = std::make_shared<WrapperEngine>();
    return engineSlot();
}

void QKSyncPanelEngine::set(std::shared_ptr<QKSyncPanelEngine> engine) { engineSlot() = std::move(engine); }

void QKGallerySyncPanelModule::defineClass() {
    neb::NEBClass::define<QKGallerySyncPanelModule, ui::QKBasePanelModule>("app::QKGallerySyncPanelModule");
}

template <class T>
std::shared_ptr<T> QKGallerySyncPanelModule::part(const std::string& name) const {
    auto refs = get_refDispatcher();
    return refs ? refs->get_objects().get(name).asObject<T>() : nullptr;
}

void QKGallerySyncPanelModule::track(const std::string& page) const {
    utils::QKMetrionWrapper::instance()->trackAppSpecific(page);
}

void QKGallerySyncPanelModule::loadIcons() {
    iProcessIconList.clear();
    for (const char* id : kIcons) {
        auto icon = neb::NEBImageResource::loadImage(id);
        iProcessIconList.push_back(icon);
    }
}

void QKGallerySyncPanelModule::setup() {
    loadIcons();
    iLastPercentComplete = -1;
    requestQuota();
    QKSyncPanelEngine::get()->addTarget(sharedAs<neb::NEBObject>());
    updateSyncOnButton();
    if (auto stack = part<neb::NEBViewStack>("viewStack")) stack->switchToView(aeris::Value(CHAPTER_STATUS), false);
    updateSyncStatus();
    updateWifiOnlyButton();
}

void QKGallerySyncPanelModule::close() {
    stopRetryCountdown();
    media::QKServiceClientManager::cancelAuthentication();
    iProcessIconList.clear();
    iQuotaRequest = nullptr;  // a late quota reply finds nobody waiting
    QKSyncPanelEngine::get()->removeTarget(sharedAs<neb::NEBObject>());
}

void QKGallerySyncPanelModule::requestQuota() {
    auto client = cloudClient();
    if (!client || !client->isServiceClientAuthenticated()) return;
    iQuotaRequest = std::make_shared<neb::NEBStateMessage>("getQuotas", sharedAs<neb::NEBObject>());
    client->getQuotas(iQuotaRequest);
}

void QKGallerySyncPanelModule::updateSyncOnButton() {
    if (auto button = part<neb::NEBButton>("syncOnButton")) {
        button->set_selected(QKSyncPanelEngine::get()->isStarted());
        redrawPart(button);
    }
}

void QKGallerySyncPanelModule::updateWifiOnlyButton() {
    if (auto button = part<neb::NEBButton>("wifiOnlyButton")) {
        auto engine = QKSyncPanelEngine::get();
        button->set_selected(engine->wifiOnly());
        button->set_enabled(engine->isStarted());
        redrawPart(button);
    }
}

void QKGallerySyncPanelModule::setSyncStatusText(const std::string& text) {
    if (auto status = part<neb::NEBText>("syncStatusText")) {
        status->set_text(text);
        redrawPart(status);
    }
}

void QKGallerySyncPanelModule::updateProcessImageView(int state) {
    if (state < 0 || state >= static_cast<int>(iProcessIconList.size())) return;
    iIconState = state;
    if (auto view = part<neb::NEBImageView>("processImageView")) {
        view->set_image(iProcessIconList[static_cast<std::size_t>(state)]);
        redrawPart(view);
    }
}

void QKGallerySyncPanelModule::updateSyncStatus() {
    stopRetryCountdown();
    auto stack = part<neb::NEBViewStack>("viewStack");
    if (stack) stack->switchToView(aeris::Value(CHAPTER_STATUS), false);
    auto engine = QKSyncPanelEngine::get();
    const char* key;
    int icon;
    if (!engine->isStarted()) {
        key = "$$$/QKGallerySyncPanelModule/Off=Off";
        icon = ICON_STATE_OFF;
    } else if (engine->isSynchronizing()) {
        icon = ICON_STATE_PROGRESS;
        key = engine->networkState() == media::QKSyncEngine::NETWORK_STATE_OFFLINE
                  ? "$$$/QKGallerySyncPanelModule/Pending=Pending"
                  : "$$$/QKGallerySyncPanelModule/In progress=In progress";
    } else if (engine->isOutOfCloudStorage()) {
        if (stack) stack->switchToView(aeris::Value(CHAPTER_FULL), false);
        return;
    } else {
        // A panel opened while a refused run waits to be tried again (another device's
        // run holds the cloud) shows the wait, as the one that heard the refusal did.
        int code = 0;
        const double retryInMs = engine->retryPendingMs(code);
        if (retryInMs > 0 && !QKGallerySyncStatus::syncPanelRetryLine(code, 1).text.empty()) {
            startRetryCountdown(code, retryInMs);
            return;
        }
        // Idle while the Wi-Fi rule holds runs back is no completion: the line says why.
        const bool waiting = QKGallerySyncStatus::wifiWait(engine->networkState(), engine->wifiOnly()) !=
                             QKGallerySyncStatus::WifiWait::NONE;
        setSyncStatusText(QKGallerySyncStatus::syncPanelIdleText(engine->networkState(), engine->wifiOnly()));
        updateProcessImageView(waiting ? ICON_STATE_OFF : ICON_STATE_COMPLETE);
        return;
    }
    setSyncStatusText(local(key));
    updateProcessImageView(icon);
}

void QKGallerySyncPanelModule::showSyncError(const std::string& text, int code, double retryInMs) {
    stopRetryCountdown();
    if (auto stack = part<neb::NEBViewStack>("viewStack")) stack->switchToView(aeris::Value(CHAPTER_STATUS), false);
    if (retryInMs > 0 && !QKGallerySyncStatus::syncPanelRetryLine(code, 1).text.empty()) {
        startRetryCountdown(code, retryInMs);
        return;
    }
    setSyncStatusText(text.empty() ? local("$$$/QKGallerySyncPanelModule/Failed=Sync failed") : text);
    updateProcessImageView(ICON_STATE_ERROR);
    // A run refused for a full storage ends without a completion: its page shows now.
    auto engine = QKSyncPanelEngine::get();
    if (engine->isStarted() && !engine->isSynchronizing() && engine->isOutOfCloudStorage())
        if (auto stack = part<neb::NEBViewStack>("viewStack")) stack->switchToView(aeris::Value(CHAPTER_FULL), false);
}

// The engine's text names its internals and offers controls this program has not: the
// line says what goes on and when the next try comes, to the second.
void QKGallerySyncPanelModule::startRetryCountdown(int code, double retryInMs) {
    stopRetryCountdown();
    iRetryCode = code;
    iRetryDueAt = aeris::MainLoop::instance()->now() + retryInMs;
    iRetryCountdown = std::make_shared<aeris::Timer>(1000, 0);
    std::weak_ptr<QKGallerySyncPanelModule> weak = sharedAs<QKGallerySyncPanelModule>();
    iRetryCountdown->addEventListener(aeris::TimerEvent::TIMER, [weak](const aeris::EventPtr&) {
        if (auto self = weak.lock()) self->showRetryLine();
    });
    iRetryCountdown->start();
    showRetryLine();
}

void QKGallerySyncPanelModule::showRetryLine() {
    const double left = iRetryDueAt - aeris::MainLoop::instance()->now();
    const int seconds = left > 0 ? int(std::ceil(left / 1000)) : 0;
    const auto line = QKGallerySyncStatus::syncPanelRetryLine(iRetryCode, seconds);
    setSyncStatusText(line.text);
    updateProcessImageView(line.waitingTurn ? ICON_STATE_PROGRESS : ICON_STATE_ERROR);
    if (seconds == 0 && iRetryCountdown) iRetryCountdown->stop();
}

void QKGallerySyncPanelModule::stopRetryCountdown() {
    if (iRetryCountdown) iRetryCountdown->stop();
    iRetryCountdown = nullptr;
}

void QKGallerySyncPanelModule::updatePercentComplete(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const aeris::Value value = message->get_data().isMap() ? message->get_data().get("percentComplete") : aeris::Value();
    const double raw = value.isNumber() ? value.asNumber() : 0;
    const int percent = std::isfinite(raw) && raw > 0 && raw < 1e9 ? static_cast<int>(raw) : 0;
    if (percent == iLastPercentComplete) return;
    iLastPercentComplete = percent;
    std::string text = local("$$$/QKGallerySyncPanelModule/Progress=%1% complete");
    if (const auto at = text.find("%1"); at != std::string::npos) text.replace(at, 2, std::to_string(percent));
    setSyncStatusText(text);
}

void QKGallerySyncPanelModule::updateQuota(double used, double quota) {
    const auto figures = QKStorageFigures::of(used, quota);
    if (auto share = part<neb::NEBText>("accountStorageTotalText")) {
        share->set_text(QKStorageFigures::fill(local("$$$/QKGallerySyncPanelModule/{FULL}% full={FULL}% full"), "{FULL}",
                                               figures.percent));
        redrawPart(share);
    }
    if (auto bar = part<neb::NEBTimeBar>("quotaTimeBar")) {
        bar->set_maxValue(figures.totalGB);
        bar->set_timeBarValue(figures.usedGB);
        redrawPart(bar);
    }
    std::string amount = figures.inMegabytes
                             ? local("$$$/QKGallerySyncPanelModule/{USED}MB of {TOTAL}GB={USED}MB of {TOTAL}GB")
                             : local("$$$/QKGallerySyncPanelModule/{USED}GB of {TOTAL}GB={USED}GB of {TOTAL}GB");
    amount = QKStorageFigures::fill(QKStorageFigures::fill(amount, "{USED}", figures.used), "{TOTAL}", figures.total);
    if (auto text = part<neb::NEBText>("quotaTimeBarText")) {
        text->set_text(amount);
        text->set_alpha(0.5);
        redrawPart(text);
    }
}

void QKGallerySyncPanelModule::toggleSync() {
    auto engine = QKSyncPanelEngine::get();
    if (engine->isAuthenticated()) {
        if (engine->isStarted()) {
            track("Sync: Off");
            engine->stop();
        } else {
            track("Sync: On");
            engine->start();
        }
    }
    updateWifiOnlyButton();
}

bool QKGallerySyncPanelModule::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    auto engine = QKSyncPanelEngine::get();
    if (selector == "wifiOnlySync") {
        if (auto button = part<neb::NEBButton>("wifiOnlyButton")) engine->setWifiOnly(button->get_selected());
        // A run the change lets start tells the panel; one it still holds back does not.
        updateSyncStatus();
    } else if (selector == "goToPermanentlyDelete") {
        // No page for deleting cloud files for good is offered.
    } else if (selector == "enableSync") {
        if (engine->isAuthenticated()) {
            toggleSync();
        } else {
            engine->requestAuthentication(
                std::make_shared<neb::NEBStateMessage>("authentication", sharedAs<neb::NEBObject>()),
                sharedAs<ui::QKBasePanelModule>());
        }
    } else if (selector == media::QKSyncEngine::SELECTOR_ENGINE_STOPPED ||
               selector == media::QKSyncEngine::SELECTOR_ENGINE_SYNC_STARTED ||
               selector == media::QKSyncEngine::SELECTOR_ENGINE_STARTED) {
        updateSyncOnButton();
        updateSyncStatus();
        updateWifiOnlyButton();
    } else if (selector == media::QKSyncEngine::SELECTOR_PROGRESS) {
        updatePercentComplete(message);
    } else if (selector == media::QKSyncEngine::SELECTOR_ENGINE_SYNC_COMPLETED) {
        iLastPercentComplete = -1;
        updateSyncStatus();
    } else if (selector == media::QKSyncEngine::SELECTOR_ERROR) {
        const aeris::Value data = message->get_data();
        const auto field = [&](const char* key) { return data.isMap() ? data.get(key) : aeris::Value(); };
        const aeris::Value code = field("code"), retryIn = field("retryIn");
        showSyncError(field("error").stringOr(), code.isNumber() ? int(code.asNumber()) : 0,
                      retryIn.isNumber() ? retryIn.asNumber() : 0);
    } else if (selector == "move") {
        neb::NEBControlMessage::send(get_target(), "move", sharedAs<neb::NEBObject>());
    } else if (selector == "closeSyncPanel") {
        if (auto container = get_containerView()) container->closePanel(sharedAs<ui::QKBasePanelModule>());
    } else if (selector == "openWebsite") {
        track("Sync: Website");
        if (auto client = cloudClient())
            client->goToWeb(std::make_shared<neb::NEBStateMessage>("goToSVWeb", sharedAs<neb::NEBObject>()));
    } else {
        return QKBasePanelModule::controlMessage(message);
    }
    return true;
}

bool QKGallerySyncPanelModule::stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) {
    const std::string& selector = message->get_selector();
    const std::string& state = message->get_state();
    if (selector == "goToSVWeb") {
        if (state == kQuotaComplete || state == kQuotaError) {
            auto& current = QKGallerySettingsServices::hooks().currentContainerView;
            if (auto container = current ? current() : get_containerView()) container->closeChildren(nullptr);
        }
        return true;
    }
    if (selector == "authentication") {
        if (state == media::QKSyncEngine::STATE_COMPLETE) {
            requestQuota();
            toggleSync();
        } else if (state == media::QKSyncEngine::STATE_CANCELED || state == media::QKSyncEngine::STATE_ERROR) {
            updateSyncOnButton();
        }
        return true;
    }
    if (selector == "getQuotas") {
        if (message != iQuotaRequest) return state != kQuotaComplete && state != kQuotaError;
        if (state == kQuotaComplete) {
            iQuotaRequest = nullptr;
            const aeris::Value result = message->get_data().isMap() ? message->get_data().get("result") : aeris::Value();
            const auto number = [&](const char* key) {
                const aeris::Value v = result.isMap() ? result.get(key) : aeris::Value();
                return v.isNumber() ? v.asNumber() : 0.0;
            };
            updateQuota(number("storage_used"), number("storage_quota"));
            return false;
        }
        if (state == kQuotaError) {
            iQuotaRequest = nullptr;
            return false;
        }
        return true;
    }
    return false;
}

}  // namespace gallery
