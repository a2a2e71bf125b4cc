#include "media/QKServiceClient.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <vector>

#include "aeris/core/ClassState.h"
#include "aeris/window/StageWebView.h"
#include "extension/QKNEUtils.h"
#include "neb/application/NEBFramework.h"
#include "neb/application/NEBModule.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/controls/NEBTextField.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/view/NEBText.h"
#include "neb/view/NEBView.h"
#include "ui/QKAlertPanelModule.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKHTMLView.h"
#include "ui/QKMediaHostInterfaces.h"
#include "utils/QKRuntime.h"
#include "utils/QKUtils.h"

namespace media {

namespace {
std::vector<std::weak_ptr<QKServiceClient>>& clients() {
    static std::vector<std::weak_ptr<QKServiceClient>> list;
    return list;
}

}  // namespace

QKServiceClient::~QKServiceClient() {
    if (iHTTPClient) iHTTPClient->release();
}

void QKServiceClient::construct(const aeris::XML& xml) {
    neb::NEBMessageHandler::construct(xml);
    iUser = aeris::Value::map();
    iClientID = "None";
    QKServiceClientManager::addServiceClient(sharedAs<QKServiceClient>());
}

QKServiceClient::Outcome QKServiceClient::outcomeOf(int status, bool transportFailed) {
    if (status == 401) return Outcome::Refused;
    if (status == 429) return Outcome::Busy;
    if (transportFailed || (status != 0 && (status < 200 || status > 299))) return Outcome::Failed;
    return Outcome::Answered;
}

aeris::Value QKServiceClient::answerData(const neb::NEBStateMessagePtr& msg) {
    aeris::Value data = msg->get_data();
    if (!data.isMap()) {
        data = aeris::Value::map();
        msg->set_data(data);
    }
    return data;
}

void QKServiceClient::answer(const neb::NEBStateMessagePtr& msg, const char* state, const char* key,
                             const aeris::Value& value) {
    if (!msg) return;
    answerData(msg).set(key, value);
    msg->set_sender(sharedAs<neb::NEBObject>());
    msg->set_state(state);
    msg->send();
}

void QKServiceClient::sendComplete(const neb::NEBStateMessagePtr& msg, const aeris::Value& result) {
    answer(msg, STATE_COMPLETE, "result", result);
}

void QKServiceClient::sendError(const neb::NEBStateMessagePtr& msg, const std::string& text) {
    answer(msg, STATE_ERROR, "error", text);
}

std::string QKServiceClient::pageFailure(const std::string& viewError) {
    const auto begins = [&](const char* start) { return viewError.rfind(start, 0) == 0; };
    if (begins(aeris::StageWebView::UNREACHABLE)) return utils::QKUtils::localized(PAGE_UNREACHABLE);
    if (begins(ui::QKHTMLView::ERROR_NO_ANSWER)) return utils::QKUtils::localized(PAGE_NO_ANSWER);
    if (begins(aeris::StageWebView::UNTRUSTED)) return utils::QKUtils::localized(PAGE_UNTRUSTED);
    if (begins(ui::QKHTMLView::ERROR_STOPPED_ANSWERING)) return utils::QKUtils::localized(PAGE_STOPPED);
    if (begins(aeris::StageWebView::PROCESS_ENDED)) return utils::QKUtils::localized(PAGE_ENDED);
    if (begins(aeris::StageWebView::TOO_LARGE)) return utils::QKUtils::localized(PAGE_TOO_LARGE);
    if (begins(aeris::StageWebView::CANNOT_FOLLOW)) return utils::QKUtils::localized(PAGE_CANNOT_FOLLOW);
    return utils::QKUtils::localized(PAGE_FAILED);
}

void QKServiceClient::sendPageFailure(const neb::NEBStateMessagePtr& msg, const neb::NEBStateMessage& viewMessage) {
    const aeris::Value data = viewMessage.get_data();
    sendError(msg, pageFailure(data.isMap() && data.get("error").isString() ? data.get("error").asString() : ""));
}

void QKServiceClient::sendProgress(const neb::NEBStateMessagePtr& msg, double bytesLoaded, double bytesTotal) {
    if (!msg) return;
    answerData(msg).set("bytesLoaded", bytesLoaded);
    answer(msg, STATE_PROGRESS, "bytesTotal", bytesTotal);
}

std::string QKServiceClient::errorText(Outcome outcome) const {
    const ErrorTexts texts = errorTexts();
    const char* key = outcome == Outcome::Busy      ? texts.busy
                      : outcome == Outcome::Refused ? texts.refused
                                                    : texts.failed;
    return utils::QKUtils::localized(key);
}

neb::NEBAerisHTTPClient& QKServiceClient::http() {
    if (!iHTTPClient) {
        iHTTPClient = neb::NEBObject::create<neb::NEBAerisHTTPClient>();
        iHTTPClient->set_delegate(std::dynamic_pointer_cast<neb::NEBHTTPDelegate>(shared_from_this()));
    }
    return *iHTTPClient;
}

void QKServiceClient::execute(const std::shared_ptr<neb::NEBHTTPMethod>& method, const std::string& selector,
                              const neb::NEBStateMessagePtr& msg, double maxBytes) {
    auto data = method->dataMap();
    data.set("msg", msg ? aeris::Value(msg) : aeris::Value::null());
    data.set("selector", selector);
    if (maxBytes > 0) method->set_maxBytes(maxBytes);
    http().executeMethod(method);
}

neb::NEBStateMessagePtr QKServiceClient::requesterOf(const std::shared_ptr<neb::NEBHTTPMethod>& method) {
    return method->dataMap()["msg"].asObject<neb::NEBStateMessage>();
}

std::string QKServiceClient::selectorOf(const std::shared_ptr<neb::NEBHTTPMethod>& method) {
    return method->dataMap()["selector"].stringOr();
}

void QKServiceClient::cancelRequests() {
    if (iHTTPClient) iHTTPClient->cancel();
}

bool QKServiceClient::requestsInFlight() const { return iHTTPClient && iHTTPClient->get_isWorking(); }

void QKServiceClient::onHTTPClientComplete(const std::shared_ptr<neb::NEBHTTPMethod>& method,
                                           const std::string& dataFormat, const aeris::Value& data, std::uint32_t) {
    onReply({method, requesterOf(method), selectorOf(method), outcomeOf(method->get_httpStatus(), false), true, data,
             dataFormat, nullptr});
}

void QKServiceClient::onHTTPClientError(const std::shared_ptr<neb::NEBHTTPMethod>& method,
                                        const std::shared_ptr<aeris::ErrorEvent>& event) {
    onReply({method, requesterOf(method), selectorOf(method), outcomeOf(method->get_httpStatus(), true), false,
             aeris::Value::undefined(), "", event});
}

void QKServiceClientManager::addServiceClient(const std::shared_ptr<QKServiceClient>& client) {
    clients().push_back(client);
}

std::shared_ptr<QKServiceClient> QKServiceClientManager::getServiceClient(const std::string& id) {
    for (auto it = clients().rbegin(); it != clients().rend(); ++it) {
        auto client = it->lock();
        if (client && client->getClientID() == id) return client;
    }
    return nullptr;
}

void QKServiceClientManager::removeAll() { clients().clear(); }

namespace {

std::shared_ptr<QKServiceClientManager>& managerInstance() {
    static std::shared_ptr<QKServiceClientManager> manager;
    return manager;
}

QKServiceClientManager::Hooks& managerHooks() {
    static QKServiceClientManager::Hooks hooks;
    return hooks;
}

const aeris::ClassState::Entry kQKServiceClientManagerState(&QKServiceClientManager::resetForTesting);

bool onMobile() {
    const std::string os = utils::QKRuntime::os();
    return os == neb::NEBFramework::OS_IOS || os == neb::NEBFramework::OS_ANDROID;
}

template <class T>
std::shared_ptr<T> as(const std::shared_ptr<neb::NEBObject>& object) {
    return std::dynamic_pointer_cast<T>(object);
}

}  // namespace

QKServiceClientManager::Hooks& QKServiceClientManager::hooks() { return managerHooks(); }

void QKServiceClientManager::resetForTesting() {
    if (auto& manager = managerInstance()) manager->closePanel();
    managerInstance() = nullptr;
    managerHooks() = {};
}

std::shared_ptr<QKServiceClientManager> QKServiceClientManager::get_instance() {
    auto& manager = managerInstance();
    if (!manager) manager = neb::NEBObject::create<QKServiceClientManager>();
    return manager;
}

void QKServiceClientManager::cancelAuthentication() {
    if (auto& manager = managerInstance()) manager->closePanel();
}

std::shared_ptr<neb::NEBView> QKServiceClientManager::signInPage() {
    auto& manager = managerInstance();
    return manager && manager->get_isActive() ? as<neb::NEBView>(manager->panelObject("mainView")) : nullptr;
}

void QKServiceClientManager::closeSignInPage() {
    auto manager = managerInstance();
    if (!manager || !manager->get_isActive()) return;
    manager->answer(QKServiceClient::STATE_CANCELED);
    manager->closePanel();
}

void QKServiceClientManager::endBrowserLogin() {
    if (!iBrowserLogin) return;
    iBrowserLogin = false;
    iBrowserLoginReply = nullptr;
    if (iCurrentServiceClient) iCurrentServiceClient->cancelLogin();
}

std::shared_ptr<neb::NEBObject> QKServiceClientManager::panelObject(const std::string& name) const {
    return iRefDispatcher ? iRefDispatcher->getReference(aeris::Value(name)) : nullptr;
}

void QKServiceClientManager::answer(const std::string& state) {
    auto reply = std::exchange(iStateMsg, nullptr);
    if (!reply) return;
    reply->set_state(state);
    reply->send();
}

void QKServiceClientManager::busy(bool running) {
    if (iBusy == running) return;
    iBusy = running;
    if (managerHooks().busy) managerHooks().busy(running);
}

void QKServiceClientManager::authenticate(const std::shared_ptr<QKServiceClient>& client,
                                          const neb::NEBStateMessagePtr& reply,
                                          const std::shared_ptr<ui::QKBasePanelModule>& opener, bool,
                                          const std::string& panelName,
                                          const std::shared_ptr<ui::QKBaseContainerView>& container) {
    iNativeLogin = false;
    auto host = container;
    if (!host && managerHooks().currentContainerView) host = managerHooks().currentContainerView();
    if (onMobile()) {
        const std::string state = managerHooks().networkState ? managerHooks().networkState()
                                                              : extension::QKNEUtils::getNetworkState();
        if (state == extension::QKNEUtils::NETWORK_STATE_OFFLINE || state == extension::QKNEUtils::NETWORK_STATE_UNKNOWN) {
            ui::QKAlertPanelModule::showAlert(nullptr, host, opener, utils::QKUtils::localized(LOST_CONNECTION),
                                              utils::QKUtils::localized(CANNOT_CONNECT), "",
                                              ui::QKAlertPanelModule::OK_TITLE);
            if (reply) {
                reply->set_state(QKServiceClient::STATE_ERROR);
                reply->send();
            }
            return;
        }
    }
    const bool browser = client && client->signsInInBrowser();
    // Where pages can be shown the sign-in's page shows in the web panel; elsewhere the
    // panel asked for says to go on in the system browser.
    if (browser && authenticateInWebPanel(client, reply, host)) return;
    // One sign-in at a time: the one under way gives way, and its requester hears so.
    closePanel();
    answer(QKServiceClient::STATE_CANCELED);
    iCurrentServiceClient = client;
    iStateMsg = reply;
    auto module = neb::NEBModule::createFromResource(browser ? panelName : PANEL_MODULE);
    iRefDispatcher = module ? as<neb::NEBReferenceDispatcher>(module->get_mainObject()) : nullptr;
    if (!iRefDispatcher) {
        if (module) module->deleteModule();
        // The browser's sign-in goes on without its panel.
        if (!browser) return;
    } else {
        showPanel(host, module, browser);
    }
    if (browser) startPageLogin(nullptr);
}

bool QKServiceClientManager::authenticateInWebPanel(const std::shared_ptr<QKServiceClient>& client,
                                                    const neb::NEBStateMessagePtr& reply,
                                                    const std::shared_ptr<ui::QKBaseContainerView>& container) {
    if (!client || !aeris::StageWebView::isSupported()) return false;
    auto host = container;
    if (!host && managerHooks().currentContainerView) host = managerHooks().currentContainerView();
    iNativeLogin = false;
    closePanel();
    answer(QKServiceClient::STATE_CANCELED);
    iCurrentServiceClient = client;
    iStateMsg = reply;
    auto module = neb::NEBModule::createFromResource(WEB_PANEL_MODULE);
    iRefDispatcher = module ? as<neb::NEBReferenceDispatcher>(module->get_mainObject()) : nullptr;
    auto webView = as<ui::QKHTMLView>(panelObject("htmlView"));
    if (iRefDispatcher && webView) {
        showPanel(host, module, true);
        iWebPanel = true;
        iPanelHost = host;
    } else {
        // Without its panel the page goes to the system browser.
        if (module) module->deleteModule();
        iRefDispatcher = nullptr;
        webView = nullptr;
    }
    startPageLogin(webView);
    return true;
}

void QKServiceClientManager::startPageLogin(const std::shared_ptr<ui::QKHTMLView>& webView) {
    iBrowserLogin = true;
    busy(true);
    iBrowserLoginReply = std::make_shared<neb::NEBStateMessage>("login", sharedAs<neb::NEBObject>());
    iCurrentServiceClient->login(iBrowserLoginReply, webView);
}

void QKServiceClientManager::showPanel(const std::shared_ptr<ui::QKBaseContainerView>& host,
                                       const std::shared_ptr<neb::NEBModule>& module, bool browser) {
    iRefDispatcher->set_delegate(sharedAs<neb::NEBObject>());
    iNativeLogin = !browser;
    if (auto password = as<neb::NEBTextField>(panelObject("passwordText"))) password->set_displayAsPassword(true);
    showLoginError("");
    auto main = as<neb::NEBView>(panelObject("mainView"));
    if (main && host) {
        if (main->get_superview()) main->removeFromSuperview();
        host->addSubview(main);
        main->moveTo(0, 0);
        main->sizeTo(host->get_width(), host->get_height());
    }
    if (auto content = as<neb::NEBView>(panelObject("contentView")); content && main)
        content->moveTo(std::max(0.0, std::floor((main->get_width() - content->get_width()) / 2)),
                        std::max(0.0, std::floor((main->get_height() - content->get_height()) / 2)));
    for (const char* field : {"usernameText", "passwordText"})
        if (auto view = as<neb::NEBView>(panelObject(field))) view->refreshGraphics();
    // The panel's views live on in the container and through the dispatcher.
    module->deleteModule();
}

void QKServiceClientManager::closePanel() {
    endBrowserLogin();
    if (!iRefDispatcher) return;
    if (auto main = as<neb::NEBView>(panelObject("mainView"))) {
        if (main->get_superview()) main->removeFromSuperview();
        main->deleteView();
    }
    busy(false);
    iWebPanel = false;
    iPanelHost.reset();
    iRefDispatcher->set_delegate(nullptr);
    iRefDispatcher = nullptr;
}

void QKServiceClientManager::showPageFailure(const std::string& text) {
    if (auto page = as<ui::QKHTMLView>(panelObject("htmlView"))) page->set_visible(false);
    if (auto field = as<neb::NEBText>(panelObject("failureText"))) {
        field->set_text(text);
        field->refreshGraphics();
    }
    if (auto view = as<neb::NEBView>(panelObject("failureView"))) view->set_visible(true);
    // The media browser's first tip would lie over the words.
    if (auto& hide = ui::QKMediaHostServices::hooks().hideCoachMarks) hide();
}

bool QKServiceClientManager::showsPageFailure() const {
    auto view = iWebPanel && iRefDispatcher ? as<neb::NEBView>(panelObject("failureView")) : nullptr;
    return view && view->get_visible();
}

void QKServiceClientManager::retryPageLogin() {
    auto client = iCurrentServiceClient;
    auto reply = std::exchange(iStateMsg, nullptr);
    auto host = iPanelHost.lock();
    closePanel();
    if (client) authenticateInWebPanel(client, reply, host);
}

void QKServiceClientManager::showLoginError(const std::string& text) {
    if (!iNativeLogin) return;
    if (auto view = as<neb::NEBView>(panelObject("errorView"))) view->set_visible(!text.empty());
    if (auto field = as<neb::NEBText>(panelObject("errorText"))) {
        field->set_text(text);
        field->refreshGraphics();
    }
}

void QKServiceClientManager::onNativeSignIn() {
    if (!iCurrentServiceClient) return;
    busy(true);
    auto user = as<neb::NEBTextField>(panelObject("usernameText"));
    auto password = as<neb::NEBTextField>(panelObject("passwordText"));
    iCurrentServiceClient->loginWithCredentials(user ? user->get_text() : "", password ? password->get_text() : "",
                                                std::make_shared<neb::NEBStateMessage>("login", sharedAs<neb::NEBObject>()));
}

void QKServiceClientManager::handleNativeLoginError(const std::shared_ptr<neb::NEBStateMessage>& msg) {
    if (!iNativeLogin) return;
    const aeris::Value data = msg->get_data();
    const std::string payload = data.isMap() && data.get("payload").isString() ? data.get("payload").asString() : "";
    if (!payload.empty()) {
        const aeris::Value decoded = utils::QKUtils::decodeJSON(payload);
        std::string code = decoded.isMap() ? decoded.get("error").asString() : "";
        for (char& c : code) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (code.find("ride_orvaneid") != std::string::npos) {
            showLoginError(utils::QKUtils::localized(NOT_SIGNED_UP));
            return;
        }
    }
    showLoginError(utils::QKUtils::localized(NO_MATCH));
}

bool QKServiceClientManager::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& msg) {
    const std::string& selector = msg->get_selector();
    if (selector == "signIn") {
        onNativeSignIn();
        return true;
    }
    if (selector == "cancelAuthentication") {
        closePanel();
        answer(QKServiceClient::STATE_CANCELED);
        return true;
    }
    if (selector == "retry") {
        if (iWebPanel && !iBrowserLogin) retryPageLogin();
        return true;
    }
    if (selector == "closeButton") {
        answer(QKServiceClient::STATE_CANCELED);
        closePanel();
        return true;
    }
    return selector == "QKPanelModuleClose" || selector == "QKPanelModuleWillClose";
}

bool QKServiceClientManager::stateMessage(const std::shared_ptr<neb::NEBStateMessage>& msg) {
    if (msg->get_selector() != "login") return false;
    // A reply of a sign-in that has since been replaced or closed changes nothing.
    if (msg->get_sender() && iCurrentServiceClient && msg->get_sender() != iCurrentServiceClient) return true;
    // Only the answer of the browser's sign-in under way counts.
    if (iBrowserLogin && msg != iBrowserLoginReply) return true;
    const std::string& state = msg->get_state();
    if (state == QKServiceClient::STATE_COMPLETE) {
        iBrowserLogin = false;
        iBrowserLoginReply = nullptr;
        busy(false);
        closePanel();
        answer(state);
    } else if (iBrowserLogin && iWebPanel && state == QKServiceClient::STATE_ERROR) {
        // A try that failed inside the panel: it says what failed and stays for another.
        iBrowserLogin = false;
        iBrowserLoginReply = nullptr;
        busy(false);
        const aeris::Value data = msg->get_data();
        showPageFailure(data.isMap() && data.get("error").isString()
                            ? data.get("error").asString()
                            : utils::QKUtils::localized(QKServiceClient::PAGE_FAILED));
    } else if (iBrowserLogin && (state == QKServiceClient::STATE_ERROR || state == QKServiceClient::STATE_CANCELED)) {
        // The browser's sign-in has ended: the panel has nothing more to offer.
        iBrowserLogin = false;
        iBrowserLoginReply = nullptr;
        closePanel();
        answer(state);
    } else if (state == QKServiceClient::STATE_ERROR || state == QKServiceClient::STATE_NOT_AUTHENTICATED) {
        if (state == QKServiceClient::STATE_ERROR) handleNativeLoginError(msg);
        busy(false);
    }
    return true;
}

}  // namespace media
