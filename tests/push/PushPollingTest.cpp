// The long-polling notifier and the facade's cloud registration against the loopback
// stand-in of the cloud notification service (orvane_server.py), on the virtual clock:
// the subscription and its header, held polls, the last notification sent back, refused
// tokens, a table of hostile replies, the stand-in stopped and started again, and failed
// registrations sent again after a pause.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/net/NetworkSettings.h"
#include "push/LongPollingNotifier.h"
#include "push/PushEvents.h"
#include "push/PushNotificationExtension.h"
#include "push/PushNotificationLogger.h"
#include "push/native/PushContext.h"
#include "support/ControlFile.h"
#include "support/LoopPump.h"
#include "support/TempDir.h"
#include "support/engine/NetTestServers.h"

namespace {

using namespace sv::push;
constexpr const char* kToken = "plain token+1";
// Bearer tokens with every character besides letters and digits that a token may hold.
const std::vector<std::string> kWireTokens = {"dG9rZW4=", "Zm9v==", "tok~en", "a+b/c", "v1.x-y", "A-._~+/9=="};

using ::lumora::test::readWholeFile;

class PushPolling : public ::testing::Test {
protected:
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope classes;
    lumora::test::TempDir dir;
    ts::test::ChildProcess server;
    int port = ts::test::FreePort();
    std::shared_ptr<PushNotificationExtension> facade = PushNotificationExtension::instance();
    std::vector<std::string> lines, events;
    int notified = 0;

    void SetUp() override {
        std::ofstream(dir.path() / "config.json")
            << R"({"client_id": "c", "client_secret": "s", "accounts": {}, "plain_tokens": ["plain token+1", "second")"
            <<
            [] {
                std::string more;
                for (const auto& t : kWireTokens) more += ", \"" + t + "\"";
                return more;
            }()
            << "]}";
        ASSERT_TRUE(startServer());
        aeris::NetworkSettings::setCertificateAuthorityFile(ts::test::Pki().caPem.string());
        native::resetForTesting();
        native::registerPushContext();
        native::setLogSinkForTesting([this](int, const std::string& line) { lines.push_back(line); });
        facade->setDebug(true);
        facade->setServerEndpoint("localhost:" + std::to_string(port));
        facade->setAccessToken(std::string(kToken));
        facade->addEventListener(PushNotificationEvent::NOTIFIED, [this](const auto&) { ++notified; });
        facade->addEventListener(PushNotificationErrorEvent::ERROR, [this](const aeris::EventPtr& e) {
            events.push_back("error " +
                             std::to_string(std::static_pointer_cast<PushNotificationErrorEvent>(e)->code()));
        });
        control("{}");
    }
    void TearDown() override {
        PushNotificationExtension::resetForTesting();
        native::setLogSinkForTesting(nullptr);
        aeris::NetworkSettings::setCertificateAuthorityFile("");
    }
    bool startServer() {
        const char* src = std::getenv("LUMORA_SOURCE_DIR");
        const auto& pki = ts::test::Pki();
        return server.Start(
                   {"/usr/bin/python3", std::string(src ? src : ".") + "/tests/engine/fs/orvane_server.py",
                    std::to_string(port), dir.path().string(), pki.Crt("good").string(), pki.Key("good").string()},
                   dir.path() / "server.log") &&
               ts::test::WaitForPort(server, port);
    }
    // Polls without news are held briefly: the tests wait on real replies.
    void control(const std::string& json) {
        std::string j = json;
        j.insert(1, std::string("\"hold\": 0.2") + (j == "{}" ? "" : ", "));
        lumora::test::writeControlFile(dir.path() / "control.json", j);
    }
    std::shared_ptr<LongPollingNotifier> notifier() {
        return std::dynamic_pointer_cast<LongPollingNotifier>(facade->nativePushImpl());
    }
    // Real replies and, while none is awaited, the virtual clock five seconds at a time (a
    // registration still in flight is answered first, however slow the machine).
    bool waitFor(const std::function<bool()>& done, double virtualLimitMs = 180000) {
        const auto realLimit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (double t = 0; t <= virtualLimitMs;) {
            if (lumora::test::pumpUntil(*loop.loop(), done, 50)) return true;
            if (facade->requestsInFlight() > 0 && std::chrono::steady_clock::now() < realLimit) continue;
            loop->advance(5000);
            t += 5000;
        }
        // A starved machine may not have sent the request the clock's last step asked for.
        while (std::chrono::steady_clock::now() < realLimit)
            if (lumora::test::pumpUntil(*loop.loop(), done, 50)) return true;
        return done();
    }
    std::vector<std::string> requests() const {
        std::vector<std::string> out;
        std::istringstream in(readWholeFile(dir.path() / "requests.log"));
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    int count(const std::string& prefix) const {
        int n = 0;
        for (const auto& r : requests()) n += r.rfind(prefix, 0) == 0;
        return n;
    }
    bool logged(const std::string& text) const {
        for (const auto& l : lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    void registerAndPoll() {
        facade->registerDevice();
        ASSERT_TRUE(waitFor([&] { return facade->isRegistered() && count("GET /api/notification?") > 1; }))
            << ::testing::PrintToString(lines) << readWholeFile(dir.path() / "server.log");
        // The first reply names the service's current notification: a baseline.
        notified = 0;
    }
};

TEST_F(PushPolling, RegistersPollsAndSendsTheLastNotificationBack) {
    std::vector<std::string> statuses;
    facade->addEventListener("status", [&](const aeris::EventPtr& e) { statuses.push_back(e->toString()); });
    ASSERT_NO_FATAL_FAILURE(registerAndPoll());
    EXPECT_EQ(readWholeFile(dir.path() / "push-subscriptions.log"), "ok timeout=50\n");
    const auto first = requests();
    ASSERT_GE(first.size(), 2u);
    EXPECT_EQ(first[0], "POST /api/notification|noevents=0|ius=-|type=application/json|auth=plain token+1")
        << "the token as it is, in the header only";
    EXPECT_EQ(facade->registrationId(), "reg 1&x");
    EXPECT_EQ(first[1].substr(0, first[1].find('|')), "GET /api/notification?registration_id=reg%201%26x")
        << "the first poll carries only the registration id";
    ASSERT_EQ(statuses.size(), 1u);

    // Another client's change answers the held poll; its uid comes back with the next.
    control(R"({"other": [["mkdir", "/elsewhere"]]})");
    ASSERT_TRUE(waitFor([&] { return notified == 1; }));
    const std::string uid = notifier()->lastNotification().value_or("");
    ASSERT_FALSE(uid.empty());
    ASSERT_TRUE(waitFor(
        [&] { return count("GET /api/notification?registration_id=reg%201%26x&last_notification=" + uid) > 0; }));
    // Held polls without news name nothing new.
    const int polls = count("GET /api/notification?");
    ASSERT_TRUE(waitFor([&] { return count("GET /api/notification?") >= polls + 3; }));
    EXPECT_EQ(notified, 1);
    for (const auto& l : lines) EXPECT_EQ(l.find("token+1"), std::string::npos) << "no token in a log line: " << l;

    // Unregistering sends one DELETE and stops the polls.
    facade->unregister();
    ASSERT_TRUE(waitFor([&] { return !facade->isRegistered() && !notifier()->isPolling(); }));
    EXPECT_EQ(count("DELETE /api/notification"), 1);
    const int after = count("GET ");
    loop->advance(300000);
    lumora::test::pumpUntil(
        *loop.loop(), [] { return false; }, 300);
    EXPECT_EQ(count("GET "), after);
}

// The stand-in logs the header's token as it came and accepts only the issued bytes.
TEST_F(PushPolling, TheTokenTravelsUnchangedInEveryRequest) {
    for (const auto& token : kWireTokens) {
        SCOPED_TRACE(token);
        std::filesystem::remove(dir.path() / "requests.log");
        facade->setAccessToken(token);
        facade->registerDevice();
        ASSERT_TRUE(waitFor([&] { return facade->isRegistered() && count("GET /api/notification?") > 0; }))
            << ::testing::PrintToString(requests());
        facade->unregister();
        ASSERT_TRUE(waitFor([&] { return !facade->isRegistered() && !notifier()->isPolling(); }));
        const auto sent = requests();
        ASSERT_GE(sent.size(), 3u);
        for (const auto& r : sent) EXPECT_EQ(r.substr(r.rfind("|auth=") + 6), token) << r;
        EXPECT_EQ(count("POST "), 1);
        EXPECT_EQ(count("DELETE "), 1);
        EXPECT_TRUE(events.empty()) << ::testing::PrintToString(events);
    }
}

TEST_F(PushPolling, RefusedTokensReportOnceAndWaitForTheNext) {
    // On the registration.
    facade->setAccessToken(std::string("stale"));
    facade->registerDevice();
    ASSERT_TRUE(waitFor([&] { return !events.empty(); }));
    EXPECT_EQ(events, std::vector<std::string>{"error 6"});
    loop->advance(600000);
    lumora::test::pumpUntil(
        *loop.loop(), [] { return false; }, 300);
    EXPECT_EQ(count("POST "), 1) << "a refused token is not sent again";
    facade->setAccessToken(std::string(kToken));
    ASSERT_TRUE(waitFor([&] { return facade->isRegistered() && notifier()->isPolling(); }));
    EXPECT_EQ(count("POST "), 2);

    // On a poll.
    events.clear();
    control(R"({"poll_reply": {"status": 401, "body": "{}"}})");
    ASSERT_TRUE(waitFor([&] { return !events.empty(); }));
    EXPECT_EQ(events, std::vector<std::string>{"error 6"});
    EXPECT_TRUE(notifier()->awaitingToken());
    const int polls = count("GET ");
    loop->advance(600000);
    lumora::test::pumpUntil(
        *loop.loop(), [] { return false; }, 300);
    EXPECT_EQ(count("GET "), polls) << "no poll until a new token";
    facade->setAccessToken(std::string("second"));
    ASSERT_TRUE(waitFor([&] { return count("GET ") > polls; }));
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(PushPolling, HostileRepliesTable) {
    ASSERT_NO_FATAL_FAILURE(registerAndPoll());
    const struct {
        const char* name;
        std::string control;
        const char* line;  // a log line that shows the outcome
        bool staysRegistered;
    } table[] = {
        {"400", R"({"poll_reply": {"status": 400, "body": "{}"}})", "polling failed: 400", true},
        {"404", R"({"poll_reply": {"status": 404, "body": "{}"}})", "polling failed: 404", false},
        {"500", R"({"poll_reply": {"status": 500, "body": "oops"}})", "polling failed: 500", true},
        {"204", R"({"poll_reply": {"status": 204}})", "polling failed: 204", true},
        {"no JSON", R"({"poll_reply": {"body": "<html>"}})", "JSON Parse Error: <html>", true},
        {"null", R"({"poll_reply": {"body": "null"}})", "Nothing to do", true},
        {"{}", R"({"poll_reply": {"body": "{}"}})", "Nothing to do", true},
        {"nesting 100000", R"({"poll_reply": {"deep": 100000}})", "JSON Parse Error", true},
        {"10 MB", R"({"poll_reply": {"big": 10000000}})", "Notification id refused", true},
        {"dropped", R"({"poll_drop": 1})", "Unable to poll with Orvane Sky Vault", true},
        {"held for ever", R"({"poll_hang": [600]})", "poll unanswered: sent again", true},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        // A quiet start: the poll out answered (one closed on its way could still take the
        // fault's control at the stand-in), polling stopped, then one poll that meets the fault.
        ASSERT_TRUE(lumora::test::pumpUntil(
            *loop.loop(), [&] { return !notifier()->isPolling(); }, 30000));
        notifier()->stopPolling();
        lines.clear();
        control(row.control);
        const int before = count("GET ");
        notifier()->startPolling();
        ASSERT_TRUE(waitFor([&] { return logged(row.line); }));
        EXPECT_EQ(notified, 0);
        EXPECT_EQ(facade->isRegistered(), row.staysRegistered);
        control("{}");
        // Polling resumes (registering again where the service forgot the device), at a
        // bounded pace: a few requests a minute, not a loop.
        ASSERT_TRUE(waitFor([&] { return facade->isRegistered() && count("GET ") > before + 1; }));
        EXPECT_LE(count("GET "), before + 60) << "requests bounded";
    }
    EXPECT_TRUE(facade->isRegistered());
}

TEST_F(PushPolling, StandInStoppedAndStartedRegistersAgain) {
    ASSERT_NO_FATAL_FAILURE(registerAndPoll());
    server.Stop();
    const int posts = count("POST ");
    // Failed polls wait for the 60 s timer; failed registrations for their doubling pauses.
    loop->advance(5 * 60000);
    ASSERT_TRUE(waitFor([&] { return !notifier()->isPolling(); }, 10000));
    ASSERT_TRUE(startServer());
    ASSERT_TRUE(waitFor([&] { return facade->isRegistered() && count("POST ") > posts; }));
    control(R"({"other": [["mkdir", "/after"]]})");
    ASSERT_TRUE(waitFor([&] { return notified == 1; }));
}

// A registration the service refuses (503) or that cannot reach it is sent again after a
// pause that doubles; the third failure in a row is reported (the client polls meanwhile),
// and a network that comes back sends the waiting one at once.
TEST_F(PushPolling, FailedRegistrationsAreSentAgainAfterADoublingPause) {
    const double first = PushNotificationExtension::REGISTRATION_RETRY_FIRST_DELAY_MS;
    auto real = [&](const std::function<bool()>& done) { return lumora::test::pumpUntil(*loop.loop(), done, 30000); };
    // The clock to just before `ms` from now, then to it: true when the POST went out at the
    // second step and not before.
    auto postAfter = [&](double ms) {
        const int before = count("POST ");
        loop->advance(ms - 1);
        lumora::test::pumpUntil(
            *loop.loop(), [] { return false; }, 200);
        const bool early = count("POST ") != before || facade->requestsInFlight() > 0;
        loop->advance(1);
        return !early && real([&] { return count("POST ") == before + 1; });
    };

    control(R"({"answer": [503, "busy", "text/plain"]})");
    facade->registerDevice();
    ASSERT_TRUE(real([&] { return logged("registration refused: 503") && logged("again in 5 s"); }))
        << ::testing::PrintToString(lines);
    EXPECT_FALSE(facade->isRegistered());
    ASSERT_TRUE(postAfter(first));
    ASSERT_TRUE(real([&] { return facade->isRegistered() && notifier()->isPolling(); }));
    EXPECT_TRUE(events.empty()) << "one failure is not reported";

    // The service down: failures at 0, 5 and 15 s, the third reported.
    facade->unregister();
    ASSERT_TRUE(real([&] { return !facade->isRegistered() && facade->requestsInFlight() == 0; }));
    server.Stop();
    lines.clear();
    const int posts = count("POST ");
    facade->registerDevice();
    ASSERT_TRUE(real([&] { return logged("again in 5 s"); }));
    loop->advance(first);
    ASSERT_TRUE(real([&] { return logged("again in 10 s"); }));
    EXPECT_TRUE(events.empty());
    loop->advance(2 * first);
    ASSERT_TRUE(real([&] { return logged("again in 20 s"); }));
    EXPECT_EQ(events, std::vector<std::string>{"error 20"});
    // Back: the next pause's end registers.
    ASSERT_TRUE(startServer());
    ASSERT_TRUE(postAfter(4 * first));
    ASSERT_TRUE(real([&] { return facade->isRegistered(); }));
    EXPECT_EQ(count("POST "), posts + 1) << "the failed ones never reached it";

    // The network back while a registration waits: it goes at once.
    facade->unregister();
    ASSERT_TRUE(real([&] { return !facade->isRegistered() && facade->requestsInFlight() == 0; }));
    control(R"({"answer": [500, "oops", "text/plain"]})");
    lines.clear();
    facade->registerDevice();
    ASSERT_TRUE(real([&] { return logged("again in 5 s"); }));
    facade->registerAgain();
    ASSERT_TRUE(real([&] { return facade->isRegistered(); })) << "without the clock";
    facade->registerAgain();
    EXPECT_EQ(count("POST "), posts + 3) << "a registered device sends nothing more";
}

TEST_F(PushPolling, AnUntrustedCertificateSendsNothing) {
    aeris::NetworkSettings::setCertificateAuthorityFile("");
    facade->registerDevice();
    ASSERT_TRUE(waitFor([&] { return !events.empty(); }));
    EXPECT_EQ(events, std::vector<std::string>{"error 20"}) << "three attempts, then the error";
    int attempts = 0;
    for (const auto& l : lines) attempts += l.find("Unable to register with Orvane Sky Vault: ") != std::string::npos;
    EXPECT_EQ(attempts, 3);
    EXPECT_TRUE(requests().empty()) << "no request reached the service";
    EXPECT_FALSE(facade->isRegistered());
}

}  // namespace
