// Sign-in through the service-client manager's name and password panel (the shipped
// layout), with a client that posts the typed credentials to a python3 sign-in stand-in
// on loopback: a wrong password and an account without the service show their texts and
// keep the panel, the right one answers the requester once; close and cancel orders; a
// second authenticate; offline on a mobile device; the masked field; a client that signs
// in in the browser (its own panel, the browser's answer, cancel); the panel's own ground
// over the screen that asked for it.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>

#include "MediaTestSource.h"
#include "aeris/core/Event.h"
#include "aeris/core/IOErrorEvent.h"
#include "aeris/core/PercentEncoding.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Shape.h"
#include "aeris/net/URLLoader.h"
#include "aeris/net/URLRequest.h"
#include "media/QKMediaClasses.h"
#include "media/QKServiceClient.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/controls/NEBTextField.h"
#include "neb/view/NEBText.h"
#include "support/LoopPump.h"
#include "ui/PanelTestSupport.h"
#include "ui/theme/QKApplicationTheme.h"
#include "utils/QKRuntime.h"

namespace media::test {
namespace {

// Accounts {"ann": "s3cret"}; "nocloud" has an account but not the service.
constexpr const char* kStandIn = R"(import http.server, json, sys, urllib.parse
class H(http.server.BaseHTTPRequestHandler):
    def log_message(self, *a): pass
    def do_GET(self):
        self.send_response(200); self.end_headers()
        if self.path == '/quit': raise SystemExit
    def do_POST(self):
        f = urllib.parse.parse_qs(self.rfile.read(int(self.headers['Content-Length'])).decode())
        user, password = f.get('user', [''])[0], f.get('password', [''])[0]
        if user == 'ann' and password == 's3cret': code, body = 200, {'token': 't1'}
        elif user == 'nocloud': code, body = 400, {'error': 'RIDE_OrvaneID_required'}
        else: code, body = 400, {'error': 'invalid_grant'}
        data = json.dumps(body).encode()
        self.send_response(code); self.send_header('Content-Length', str(len(data))); self.end_headers()
        self.wfile.write(data)
s = http.server.HTTPServer(('127.0.0.1', 0), H)
print(s.server_address[1], flush=True)
try: s.serve_forever()
except SystemExit: pass
)";

class StandInClient : public QKServiceClient {
public:
    void loginWithCredentials(const std::string& user, const std::string& password,
                              const neb::NEBStateMessagePtr& reply) override {
        aeris::URLRequest request(url);
        request.setMethod("POST");
        request.setContentType("application/x-www-form-urlencoded");
        auto plain = +[](unsigned char c) { return std::isalnum(c) != 0; };
        request.setData("user=" + aeris::percentEncode(user, plain) + "&password=" + aeris::percentEncode(password, plain));
        auto loader = std::make_shared<aeris::URLLoader>();
        auto self = sharedAs<StandInClient>();
        loader->addEventListener(aeris::Event::COMPLETE, [self, reply](const aeris::EventPtr&) {
            self->signedIn = true;
            self->sendComplete(reply);
        });
        std::weak_ptr<aeris::URLLoader> weakLoader = loader;
        loader->addEventListener(aeris::IOErrorEvent::IO_ERROR, [self, reply, weakLoader](const aeris::EventPtr&) {
            auto loader = weakLoader.lock();
            const auto* body = loader ? std::get_if<std::string>(&loader->data()) : nullptr;
            reply->set_data(aeris::Value::map({{"payload", body ? *body : ""}}));
            self->sendError(reply, "refused");
        });
        ++attempts;
        loader->load(request);
    }
    bool isServiceClientAuthenticated() const override { return signedIn; }
    std::string url;
    bool signedIn = false;
    int attempts = 0;
};

class Requester : public neb::NEBMessageHandler {
public:
    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& msg) override {
        states.push_back(msg->get_state());
        return true;
    }
    std::shared_ptr<neb::NEBStateMessage> message() {
        return std::make_shared<neb::NEBStateMessage>("authentication", sharedAs<neb::NEBObject>());
    }
    std::vector<std::string> states;
};

class SignInTest : public ui::test::PanelWorld {
protected:
    SignInTest() {
        QKMediaClasses::define();
        ui::test::buildApplicationTheme();
        for (const char* file : {"artwork-editor.xml", "artwork-media.xml", "panels.xml", "media.xml"})
            neb::NEBResource::loadResource(ui::test::readResourceFile(ui::test::uiResource(file)));
        std::ofstream(dir.path() / "signin.py") << kStandIn;
        server = popen(("/usr/bin/python3 " + (dir.path() / "signin.py").string()).c_str(), "r");
        char line[32] = {};
        if (server && std::fgets(line, sizeof line, server)) port = std::atoi(line);
        client = neb::NEBObject::create<StandInClient>();
        client->url = "http://127.0.0.1:" + std::to_string(port) + "/signin";
        manager = QKServiceClientManager::get_instance();
        QKServiceClientManager::hooks().currentContainerView = [this] { return container; };
    }
    ~SignInTest() override {
        if (!server) return;
        auto loader = std::make_shared<aeris::URLLoader>();
        bool done = false;
        loader->addEventListener(aeris::Event::COMPLETE, [&](const aeris::EventPtr&) { done = true; });
        loader->addEventListener(aeris::IOErrorEvent::IO_ERROR, [&](const aeris::EventPtr&) { done = true; });
        loader->load(aeris::URLRequest("http://127.0.0.1:" + std::to_string(port) + "/quit"));
        lumora::test::pumpUntil(*loop.loop(), [&] { return done; }, 5000);
        pclose(server);
    }
    template <class T>
    std::shared_ptr<T> field(const char* name) {
        auto refs = manager->get_refDispatcher();
        return refs ? std::dynamic_pointer_cast<T>(refs->getReference(aeris::Value(std::string(name)))) : nullptr;
    }
    void type(const std::string& user, const std::string& password) {
        field<neb::NEBTextField>("usernameText")->set_text(user);
        field<neb::NEBTextField>("passwordText")->set_text(password);
    }
    bool press(const char* selector) {
        return manager->takeMessage(std::make_shared<neb::NEBControlMessage>(selector, nullptr, false));
    }
    std::string errorText() { return field<neb::NEBText>("errorText")->get_text(); }
    bool wait(const std::function<bool()>& done) { return lumora::test::pumpUntil(*loop.loop(), done, 10000); }

    lumora::test::TempDir dir;
    FILE* server = nullptr;
    int port = 0;
    std::shared_ptr<StandInClient> client;
    std::shared_ptr<QKServiceClientManager> manager;
    std::shared_ptr<Requester> requester = neb::NEBObject::create<Requester>();
};

TEST_F(SignInTest, AWrongPasswordKeepsThePanelAndTheRightOneAnswersOnce) {
    ASSERT_GT(port, 0) << "the python3 stand-in did not start";
    manager->authenticate(client, requester->message());
    ASSERT_TRUE(manager->get_isActive());
    EXPECT_TRUE(field<neb::NEBTextField>("passwordText")->get_displayAsPassword()) << "the field is masked";
    EXPECT_FALSE(field<neb::NEBView>("errorView")->get_visible());

    struct Case {
        const char* user;
        const char* password;
        const char* error;
    } cases[] = {
        {"ann", "wrong", "The Orvane ID and password do not match. Please try again."},
        {"nocloud", "any", "Sorry, we are unable to sign you in. Make sure you're signed up for Sky Vault."},
    };
    for (const auto& c : cases) {
        type(c.user, c.password);
        const int before = client->attempts;
        EXPECT_TRUE(press("signIn"));
        EXPECT_EQ(client->attempts, before + 1);
        ASSERT_TRUE(wait([&] { return !errorText().empty() && errorText() == c.error; })) << c.user;
        EXPECT_TRUE(field<neb::NEBView>("errorView")->get_visible());
        EXPECT_TRUE(manager->get_isActive()) << "the panel stays for another try";
        EXPECT_TRUE(requester->states.empty());
    }
    type("ann", "s3cret");
    press("signIn");
    ASSERT_TRUE(wait([&] { return !requester->states.empty(); }));
    EXPECT_EQ(requester->states, std::vector<std::string>{QKServiceClient::STATE_COMPLETE});
    EXPECT_FALSE(manager->get_isActive());
    EXPECT_FALSE(field<neb::NEBTextField>("passwordText") && field<neb::NEBTextField>("passwordText")->get_superview())
        << "the typed password left with the panel";
}

TEST_F(SignInTest, CloseCancelASecondRequestAndOfflineEachAnswerOnce) {
    struct Case {
        const char* selector;
    } cases[] = {{"closeButton"}, {"cancelAuthentication"}};
    for (const auto& c : cases) {
        requester->states.clear();
        manager->authenticate(client, requester->message());
        EXPECT_TRUE(press(c.selector));
        EXPECT_EQ(requester->states, std::vector<std::string>{QKServiceClient::STATE_CANCELED}) << c.selector;
        EXPECT_FALSE(manager->get_isActive()) << c.selector;
    }

    auto second = neb::NEBObject::create<Requester>();
    requester->states.clear();
    manager->authenticate(client, requester->message());
    manager->authenticate(client, second->message());
    EXPECT_EQ(requester->states, std::vector<std::string>{QKServiceClient::STATE_CANCELED}) << "the first gives way";
    EXPECT_TRUE(manager->get_isActive());
    QKServiceClientManager::cancelAuthentication();
    EXPECT_TRUE(second->states.empty()) << "a source's cancel closes the panel and answers nothing";
    EXPECT_FALSE(manager->get_isActive());

    utils::QKRuntime::hooks().os = [] { return std::string(neb::NEBFramework::OS_IOS); };
    QKServiceClientManager::hooks().networkState = [] { return std::string("NetworkStateOffline"); };
    requester->states.clear();
    manager->authenticate(client, requester->message());
    EXPECT_EQ(requester->states, std::vector<std::string>{QKServiceClient::STATE_ERROR});
    EXPECT_FALSE(manager->get_isActive()) << "no panel offline";
    settle();
    EXPECT_FALSE(container->get_panelStack().empty()) << "the alert";
    container->forceCloseChildren(nullptr);
    QKServiceClientManager::hooks().networkState = [] { return std::string("NetworkStateWifi"); };
    manager->authenticate(client, requester->message());
    EXPECT_TRUE(manager->get_isActive()) << "online the panel opens";
}

// The panel lies over the screen that asked for it (the project grid behind Upload to Sky
// Vault): whatever that screen shows, none of it comes through the panel's own ground.
TEST_F(SignInTest, ThePanelsGroundHidesTheScreenBehindIt) {
    auto behind = std::make_shared<aeris::Shape>();
    mainView->get_drawContainer()->addChild(behind);
    const auto paintBehind = [&](std::uint32_t rgb) {
        behind->graphics().clear();
        behind->graphics().beginFill(rgb, 1);
        behind->graphics().drawRect(0, 0, W, H);
        behind->graphics().endFill();
    };
    const auto shot = [&] {
        settle();
        auto bitmap = std::make_shared<aeris::BitmapData>(int(W), int(H), false, 0xFF000000u);
        bitmap->draw(container->get_displayObject());
        return bitmap;
    };
    const auto pixelsOf = [](const aeris::BitmapData& bitmap, std::uint32_t rgb) {
        int n = 0;
        for (int y = 0; y < bitmap.height(); ++y)
            for (int x = 0; x < bitmap.width(); ++x) n += (bitmap.getPixel(x, y) & 0xFFFFFF) == rgb;
        return n;
    };
    constexpr std::uint32_t kMagenta = 0xFF00FF, kGreen = 0x00FF00;
    paintBehind(kMagenta);
    ASSERT_EQ(pixelsOf(*shot(), kMagenta), int(W * H)) << "the probe sees the screen behind";

    manager->authenticate(client, requester->message());
    ASSERT_TRUE(manager->get_isActive());
    ASSERT_TRUE(field<neb::NEBTextField>("usernameText")->get_superview()) << "the panel's fields are on show";
    const auto overMagenta = shot();
    EXPECT_EQ(pixelsOf(*overMagenta, kMagenta), 0);
    paintBehind(kGreen);
    const auto overGreen = shot();
    EXPECT_EQ(pixelsOf(*overGreen, kGreen), 0);
    int differing = 0;
    for (int y = 0; y < overGreen->height(); ++y)
        for (int x = 0; x < overGreen->width(); ++x) differing += overGreen->getPixel(x, y) != overMagenta->getPixel(x, y);
    EXPECT_EQ(differing, 0) << "the panel looks the same over any screen";
    // Beyond its fields the panel shows the media browser's ground.
    EXPECT_EQ(overGreen->getPixel(int(W) - 20, int(H) - 20) & 0xFFFFFF, 0x232323u) << std::hex
        << overGreen->getPixel(int(W) - 20, int(H) - 20);
    press("closeButton");
    EXPECT_EQ(pixelsOf(*shot(), kGreen), int(W * H)) << "closed, the screen is back";
}

// A client that signs in in the browser: it records its login and cancelLogin calls and
// answers the login it was given when told.
class BrowserClient : public QKServiceClient {
public:
    bool signsInInBrowser() const override { return true; }
    void login(const neb::NEBStateMessagePtr& reply, const std::shared_ptr<ui::QKHTMLView>& = nullptr) override {
        cancelLogin();
        pending = reply;
        ++logins;
    }
    void cancelLogin() override {
        if (!pending) return;
        ++cancels;
        auto reply = std::exchange(pending, nullptr);
        reply->set_sender(sharedAs<neb::NEBObject>());
        reply->set_state(STATE_CANCELED);
        reply->send();
    }
    void finish(const char* state) {
        auto reply = std::exchange(pending, nullptr);
        reply->set_sender(sharedAs<neb::NEBObject>());
        reply->set_state(state);
        reply->send();
    }
    neb::NEBStateMessagePtr pending;
    int logins = 0;
    int cancels = 0;
};

TEST_F(SignInTest, ABrowserSignInShowsItsPanelAndEndsWithTheBrowsersAnswer) {
    auto browser = neb::NEBObject::create<BrowserClient>();
    const struct {
        const char* ending;
        std::string expect;
        int cancels;
    } cases[] = {
        {QKServiceClient::STATE_COMPLETE, QKServiceClient::STATE_COMPLETE, 0},
        {QKServiceClient::STATE_ERROR, QKServiceClient::STATE_ERROR, 0},
        {"cancelAuthentication", QKServiceClient::STATE_CANCELED, 1},
    };
    for (const auto& c : cases) {
        requester->states.clear();
        const int cancelsBefore = browser->cancels;
        manager->authenticate(browser, requester->message(), nullptr, false, "facebookLoginPanelModule");
        ASSERT_TRUE(manager->get_isActive()) << c.ending;
        EXPECT_TRUE(field<neb::NEBView>("cancelButton")) << "the panel that says to go on in the browser";
        EXPECT_FALSE(field<neb::NEBView>("passwordText")) << "no password is asked here";
        ASSERT_TRUE(browser->pending) << "the browser's sign-in started at once";
        if (std::string(c.ending) == "cancelAuthentication") press(c.ending);
        else browser->finish(c.ending);
        EXPECT_EQ(requester->states, std::vector<std::string>{c.expect}) << c.ending;
        EXPECT_FALSE(manager->get_isActive()) << c.ending;
        EXPECT_EQ(browser->cancels - cancelsBefore, c.cancels) << c.ending;
    }
    // A source's cancel ends the browser's sign-in too.
    manager->authenticate(browser, requester->message(), nullptr, false, "facebookLoginPanelModule");
    QKServiceClientManager::cancelAuthentication();
    EXPECT_FALSE(browser->pending);
}

}  // namespace
}  // namespace media::test
