/*
 * Serves the store's files folder over the local network for as long as the panel is open. setup()
 * subscribes to the status events, starts the server and then listens for the application's
 * deactivation and exit; close() undoes all of that. startServer() needs an address, a new
 * password file and a free port, in that order, and both success and failure end in showTexts().
 * Server events run through onServerChange() to the sync engine and, merged, to the iStoreChanged
 * hook. Callbacks hold the panel weakly, so a listener or a queued call does not keep it alive.
 */
#include "gallery/QKGalleryHttpdPanelModule.h"

#include <sys/random.h>

#include <filesystem>

#include "aeris/core/Event.h"
#include "aeris/core/MainLoop.h"
#include "aeris/ext/ExtensionContext.h"
#include "aeris/ext/StatusEvent.h"
#include "aeris/io/File.h"
#include "aeris/io/NativeApplication.h"
#include "extension/QKBonjour.h"
#include "extension/QKNEUtils.h"
#include "extension/QKWebServer.h"
#include "neb/core/NEBApplicationInterface.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/resource/NEBLocale.h"
#include "neb/view/NEBText.h"
#include "sync/SyncEngine.h"
#include "sync/SyncFile.h"
#include "ui/QKWorkspace.h"

namespace gallery {

namespace {

namespace fs = std::filesystem;
using extension::QKBonjour;
using extension::QKNEUtils;
using extension::QKWebServer;

// Must match the marker in the ServiceName text letter for letter, since startServer() searches
// for exactly this string.
constexpr const char* kPlaceholder = "{PLACEHOLDER_DEVICENAME}";

std::shared_ptr<QKGalleryHttpdPanelModule>& classInstance() {
    static std::shared_ptr<QKGalleryHttpdPanelModule> instance;
    return instance;
}

// A whole number below `bound` from the system's random source, without modulo bias.
unsigned secureIndex(unsigned bound) {
    // Bytes at or above the largest multiple of `bound` are thrown away. For 10, 256 % 10 is 6 and
    // the limit 250, so each digit comes from 25 byte values; a plain remainder would favour 0 to
    // 5. `bound` must be 1 to 256: zero would divide by zero, and a larger one makes the limit 0,
    // which no byte passes.
    const unsigned limit = 256 - 256 % bound;
    for (;;) {
        unsigned char byte = 0;
        // A failed or interrupted read is retried just like a rejected byte, so the function
        // returns only with a real random value.
        if (getrandom(&byte, 1, 0) == 1 && byte < limit) return byte % bound;
    }
}

}  // namespace

void QKGalleryHttpdPanelModule::defineClass() {
    neb::NEBClass::define<QKGalleryHttpdPanelModule, ui::QKBasePanelModule>("app::QKGalleryHttpdPanelModule");
}

std::shared_ptr<QKGalleryHttpdPanelModule> QKGalleryHttpdPanelModule::instance() {
    auto& instance = classInstance();
    if (!instance) instance = std::make_shared<QKGalleryHttpdPanelModule>();
    return instance;
}

std::string QKGalleryHttpdPanelModule::DEFAULT_ROOT_DIR() {
    return (aeris::File::applicationStoragePath() / "sync" / "files").string();
}

std::string QKGalleryHttpdPanelModule::DEFAULT_CONFIG_DIR() {
    return (aeris::File::applicationStoragePath() / "httpd" / "config").string();
}

// Null when there is no application or its workspace is of another type, so callers test the
// result.
std::shared_ptr<ui::QKWorkspace> QKGalleryHttpdPanelModule::getWorkspace() const {
    auto application = neb::NEBApplicationInterface::get_instance();
    return application ? std::dynamic_pointer_cast<ui::QKWorkspace>(application->get_workspace()) : nullptr;
}

void QKGalleryHttpdPanelModule::setup() {
    // shared_from_this() needs a panel already owned by a shared pointer, so this cannot run from
    // a constructor.
    std::weak_ptr<QKGalleryHttpdPanelModule> self = std::static_pointer_cast<QKGalleryHttpdPanelModule>(shared_from_this());
    if (auto bonjour = QKBonjour::getExtensionContext())
        iBonjour = bonjour->addEventListener(aeris::StatusEvent::STATUS, [self](const std::shared_ptr<aeris::Event>& e) {
            if (auto panel = self.lock()) panel->onBonjourActivity(e);
        });
    if (auto server = QKWebServer::getExtensionContext())
        iServer = server->addEventListener(aeris::StatusEvent::STATUS, [self](const std::shared_ptr<aeris::Event>& e) {
            if (auto panel = self.lock()) panel->onServerChange(e);
        });
    // The server's listener is attached by now, so a status sent during the start already has a
    // receiver.
    startServer();
    auto application = aeris::NativeApplication::nativeApplication();
    const auto close = [self](const std::shared_ptr<aeris::Event>& e) {
        if (auto panel = self.lock()) panel->onRequestClose(e);
    };
    iDeactivate = application->addEventListener(aeris::Event::DEACTIVATE, close);
    iExiting = application->addEventListener(aeris::Event::EXITING, close);
}

void QKGalleryHttpdPanelModule::close() {
    // The application's listeners go first, so a deactivation arriving during the teardown does
    // not request a second close.
    auto application = aeris::NativeApplication::nativeApplication();
    application->removeEventListener(iDeactivate);
    application->removeEventListener(iExiting);
    stopServer();
    if (auto bonjour = QKBonjour::getExtensionContext()) bonjour->removeEventListener(iBonjour);
    if (auto server = QKWebServer::getExtensionContext()) server->removeEventListener(iServer);
    iDeactivate = iExiting = iBonjour = iServer = {};
    // Comes last, when the server is stopped and the listeners are removed.
    if (auto workspace = getWorkspace()) workspace->set_modalView(nullptr);
}

bool QKGalleryHttpdPanelModule::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    if (message && message->get_selector() == SELECTOR_FINISH) {
        requestClose();
        return true;
    }
    return ui::QKBasePanelModule::controlMessage(message);
}

void QKGalleryHttpdPanelModule::onRequestClose(const std::shared_ptr<aeris::Event>&) { requestClose(); }

void QKGalleryHttpdPanelModule::onBonjourActivity(const std::shared_ptr<aeris::Event>& event) {
    // The events are only traced; one that is not a status event is ignored.
    if (auto status = std::dynamic_pointer_cast<aeris::StatusEvent>(event))
        QKNEUtils::traceMessage(status->code() + " : " + status->level());
}

// A client changed the store: the sync client marks it for upload, the gallery lists
// again (once for a burst of changes).
void QKGalleryHttpdPanelModule::onServerChange(const std::shared_ptr<aeris::Event>& event) {
    auto status = std::dynamic_pointer_cast<aeris::StatusEvent>(event);
    if (!status) return;
    // The event's level is taken as the path of the changed file. With the engine not initialized,
    // or the path refused, only the upload mark is skipped: the gallery's refresh below still
    // happens.
    if (auto engine = sv::sync::SyncEngine::instance(); engine->isInitialized()) {
        try {
            engine->createFile(status->level())->notifyChanged();
        } catch (const std::exception&) {
            // A path the client library refuses is not one of its files.
        }
    }
    // Of three changes in one loop turn the first queues the call and the other two return here.
    // Without a hook nothing is queued and the flag stays clear.
    if (iRefreshPending || !iStoreChanged) return;
    iRefreshPending = true;
    std::weak_ptr<QKGalleryHttpdPanelModule> self = std::static_pointer_cast<QKGalleryHttpdPanelModule>(shared_from_this());
    aeris::MainLoop::instance()->callLater([self] {
        if (auto panel = self.lock()) {
            // Cleared before the hook runs, so a change reported during the refresh queues another
            // one. The hook is tested again because it may have been replaced since the call was
            // queued.
            panel->iRefreshPending = false;
            if (panel->iStoreChanged) panel->iStoreChanged();
        }
    });
}

std::string QKGalleryHttpdPanelModule::createPasswdFile(const std::string& file, const std::string& realm) {
    std::error_code error;
    // The old file goes first so that its entries do not survive into the new one. A missing file,
    // as on the first start, is no error here.
    fs::remove(file, error);
    fs::create_directories(fs::path(file).parent_path(), error);
    std::string password;
    const std::string digits = DIGITS;
    // Built as text, so leading zeros stay: six draws from ten digits give a million equally
    // likely passwords.
    for (unsigned i = 0; i < PASSWD_NUM_DIGITS; ++i) password += digits[secureIndex(unsigned(digits.size()))];
    // Digest hashes cover the realm as well as the user and password, so `realm` must equal the
    // authentication domain given to the server; startServer() passes DEFAULT_DOMAIN to both.
    QKWebServer::modifyPasswdFile(file, realm, std::string(USER_NAME), password);
    return password;
}

void QKGalleryHttpdPanelModule::showTexts(const std::string& url, const std::string& service, const std::string& user,
                                          const std::string& password, const std::string& problem) {
    // Gives null without a dispatcher or when the id is not a text view; such lines are skipped.
    const auto text = [this](const char* id) {
        return std::dynamic_pointer_cast<neb::NEBText>(iRefDispatcher ? iRefDispatcher->getReference(id) : nullptr);
    };
    const std::pair<const char*, const std::string*> lines[] = {{"textUrl", &url},
                                                                {"textBonjour", &service},
                                                                {"textUsername", &user},
                                                                {"textPassword", &password},
                                                                {"textProblem", &problem}};
    for (const auto& [id, value] : lines)
        if (auto view = text(id)) view->set_text(*value);
    // A problem takes the rows' place: its words whole, no labels beside empty lines.
    for (const char* label : {"galleryHttpdUrlLabel", "galleryHttpdServiceLabel", "galleryHttpdUserLabel",
                              "galleryHttpdPasswordLabel", "textUrl", "textBonjour", "textUsername", "textPassword"})
        if (auto view = text(label)) view->set_visible(problem.empty());
    if (auto view = text("textProblem")) view->set_visible(!problem.empty());
    // Redraws after both the words and the visibility are set.
    for (const auto& [id, value] : lines)
        if (auto view = text(id)) view->refreshGraphics("");
}

void QKGalleryHttpdPanelModule::startServer() {
    const auto address = QKNEUtils::getNetworkLocalIP(true, true);
    // What failed and what to do, where the address would stand; nothing else is shown.
    const auto failed = [this](const char* why) { showTexts("", "", "", "", neb::NEBLocale::getStringForKey(why)); };
    // Leaves before the password file or the folders are touched, so there is nothing to undo.
    if (!address || address->empty())
        return failed(
            "$$$/QKGalleryHttpdPanelModule/NoAddress=Sharing could not start: this device has no network "
            "address. Connect it to Wi-Fi and open Wi-Fi Sharing again.");
    std::string service =
        neb::NEBLocale::getStringForKey("$$$/QKGalleryHttpdPanelModule/ServiceName=Pictogo on {PLACEHOLDER_DEVICENAME}");
    const aeris::Value deviceName = QKNEUtils::getSystemInfo(QKNEUtils::SYSINFO_DEVICE_NAME);
    // A translation without the marker is used as it stands.
    if (const auto at = service.find(kPlaceholder); at != std::string::npos)
        service.replace(at, std::string(kPlaceholder).size(), deviceName.stringOr());
    const std::string passwords = (fs::path(DEFAULT_CONFIG_DIR()) / ".htpasswd").string();
    // Each start that gets this far replaces the password, so one noted from an earlier session no
    // longer works.
    const std::string password = createPasswdFile(passwords, DEFAULT_DOMAIN);
    std::error_code error;
    fs::create_directories(DEFAULT_ROOT_DIR(), error);
    // The port another program holds is passed for the next free one, which the address
    // then shows: the user types what the panel says.
    int served = 0;
    // Zero means no port yet. From 8080 the candidates are 8080 to 8089; if the first two are
    // refused and 8082 starts, `served` becomes 8082 and the loop ends.
    for (int candidate = port(); candidate < port() + PORTS_TRIED && !served; ++candidate) {
        const aeris::Value options = aeris::Value::map({
            {QKWebServer::CONFIG_DOCUMENT_ROOT, aeris::Value(DEFAULT_ROOT_DIR())},
            {QKWebServer::CONFIG_LISTENING_PORTS, aeris::Value(*address + ":" + std::to_string(candidate))},
            {QKWebServer::CONFIG_GLOBAL_PASSWORDS_FILE, aeris::Value(passwords)},
            {QKWebServer::CONFIG_AUTHENTICATION_DOMAIN, aeris::Value(DEFAULT_DOMAIN)},
            {QKWebServer::CONFIG_EXTRA_MIME_TYPES, aeris::Value(".kldx=application/vnd.orvane.pictogo")},
        });
        if (QKWebServer::start(options)) served = candidate;
    }
    // A server that did not start announces nothing and keeps nobody awake.
    if (!served) {
        std::string why = neb::NEBLocale::getStringForKey(
            "$$$/QKGalleryHttpdPanelModule/PortsTaken=Sharing could not start: ports {FIRST} to {LAST} are in use by "
            "other programs. Close the program that serves on port {FIRST} and open Wi-Fi Sharing again.");
        // {FIRST} stands twice in the text, so each marker is replaced until none is found. The
        // search ends because the digits put in cannot form a marker again. From 8080 the text
        // names 8080 and 8089.
        for (const auto& [placeholder, value] : {std::pair<std::string, int>{"{FIRST}", port()},
                                                 std::pair<std::string, int>{"{LAST}", port() + PORTS_TRIED - 1}})
            for (auto at = why.find(placeholder); at != std::string::npos; at = why.find(placeholder))
                why.replace(at, placeholder.size(), std::to_string(value));
        showTexts("", "", "", "", why);
        return;
    }
    // Taken only once a server runs, so the failed starts above have no lock to give back;
    // stopServer() releases it.
    QKNEUtils::setWakeLock(QKNEUtils::WAKE_LOCK_CPU);
    // Sharing does not depend on the announcement: if it cannot open, the server keeps running and
    // the address is still shown.
    if (QKBonjour::open()) {
        const aeris::Value txt = aeris::Value::map({{"path", aeris::Value("/")}});
        // Both services carry the port actually served, which can differ from port().
        QKBonjour::publishService(service, QKBonjour::TYPE_HTTP, served, aeris::Value(), txt);
        QKBonjour::publishService(service, QKBonjour::TYPE_WEBDAV, served, aeris::Value(), txt);
    }
    showTexts("http://" + *address + ":" + std::to_string(served), service, USER_NAME, password);
}

void QKGalleryHttpdPanelModule::stopServer() {
    // The announcement is withdrawn before the server stops, so clients are not pointed to a
    // server already gone. close() comes here after a failed start too, hence the test for an open
    // announcer.
    if (QKBonjour::isOpen()) QKBonjour::close(false);
    QKWebServer::stop();
    QKNEUtils::setWakeLock(QKNEUtils::WAKE_LOCK_NONE);
}

}  // namespace gallery
