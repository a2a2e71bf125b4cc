// The long-poll client against the cloud stand-in's notification service: registration
// answers and their retries, polls with and without news, the ids encoded in the query,
// and the polling period.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "aeris/core/ClassState.h"
#include "aeris/core/Errors.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/Timer.h"
#include "aeris/io/File.h"
#include "aeris/net/NetworkSettings.h"
#include "support/ControlFile.h"
#include "support/LoopPump.h"
#include "support/TempDir.h"
#include "support/engine/NetTestServers.h"
#include "sync/EventPoller.h"
#include "sync/SyncEngine.h"
#include "sync/SyncEngineLogger.h"
#include "sync/SyncEvents.h"

namespace sv::sync::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using ::lumora::test::readWholeFile;

// The fixture starts a server process on a loopback port and holds a poller driven by the
// fixture's own loop. The temporary folder links the two: tests steer the server through
// control.json and read what reached it from requests.log. Members are destroyed in reverse order,
// so the poller goes first and the loop outlives everything that was created under it.
class EventPollerTest : public ::testing::Test {
protected:
    EventPollerTest() {
        // The temporary stream closes at the end of this statement, so the settings are complete
        // on disk before the server starts. The plain token must stay equal to the one the poller
        // is built with.
        std::ofstream(dir.path() / "config.json")
            << R"({"client_id": "c", "client_secret": "s", "accounts": {}, "plain_tokens": ["plain token+1"]})";
        port = ts::test::FreePort();
        const auto& pki = ts::test::Pki();
        // Without the variable the script path is relative, so the tests must then run from the
        // source root.
        const char* src = std::getenv("LUMORA_SOURCE_DIR");
        // A constructor cannot end the test with an ASSERT, so the result is kept and the tests
        // that talk to the server assert it first.
        started = server.Start(
                      {"/usr/bin/python3", std::string(src ? src : ".") + "/tests/engine/fs/orvane_server.py",
                       std::to_string(port), dir.path().string(), pki.Crt("good").string(), pki.Key("good").string()},
                      dir.path() / "server.log") &&
                  ts::test::WaitForPort(server, port);
        aeris::NetworkSettings::setCertificateAuthorityFile(pki.caPem.string());
        SyncEngineLogger::setLoggingLevel(5);
        // The sink captures this fixture, so the destructor has to remove it before logLines goes.
        SyncEngineLogger::setOutput([this](int, const std::string& text) { logLines.push_back(text); });
        poller->addEventListener(PollingNotificationEvent::NOTIFIED, [this](const aeris::EventPtr&) { ++notified; });
    }
    ~EventPollerTest() override {
        SyncEngineLogger::setOutput(nullptr);
        aeris::NetworkSettings::setCertificateAuthorityFile("");
    }
    void control(const std::string& json) { lumora::test::writeControlFile(dir.path() / "control.json", json); }
    // Runs one poll to its end, then drains the loop so that queued follow-up work is done before
    // the caller checks results. The ASSERT leaves only this helper: on a timeout the calling test
    // carries on with a recorded failure.
    void pollOnce() {
        poller->poll();
        ASSERT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] { return !poller->isPolling(); }));
        loop->runUntilIdle();
    }
    // Counts matching lines, not occurrences within a line. The total runs from the start of the
    // test unless logLines is cleared.
    int linesWith(const std::string& text) const {
        int n = 0;
        for (const auto& l : logLines) n += l.find(text) != std::string::npos;
        return n;
    }
    // Takes the text between the last two newlines, so a line still being written is ignored. For
    // "A\nB\n", end is 3 and begin is 1, which gives substr(2, 1), "B". With a single line begin
    // is npos and the text starts at 0.
    std::string lastRequest() const {
        const std::string log = readWholeFile(dir.path() / "requests.log");
        const auto end = log.rfind('\n');
        const auto begin = log.rfind('\n', end - 1);
        return log.substr(begin == std::string::npos ? 0 : begin + 1, end - (begin == std::string::npos ? 0 : begin + 1));
    }

    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope classes;
    lumora::test::TempDir dir;
    ts::test::ChildProcess server;
    int port = 0;
    bool started = false;
    std::vector<std::string> logLines;
    int notified = 0;
    // This initializer runs before the constructor body, so the server's port is not known yet.
    // The poller starts on a port of its own, and tests that want the server call
    // setServerEndpoint.
    std::shared_ptr<EventPoller> poller =
        std::make_shared<EventPoller>("localhost:" + std::to_string(ts::test::FreePort()), "plain token+1");
};

TEST_F(EventPollerTest, RegistersPollsForNewsAndEncodesTheIds) {
    ASSERT_TRUE(started);
    poller->setServerEndpoint("localhost:" + std::to_string(port));
    // Refusals leave it unregistered; 201 gives the id, which needs encoding in a query.
    for (int status : {400, 401}) {
        control("{\"answer\": [" + std::to_string(status) + ", \"{}\", \"application/json\"]}");
        poller->registerPolling();
        // The log is not cleared between the two refusals, so the expected count is 1 after the
        // 400 and 2 after the 401.
        ASSERT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] {
            return linesWith("Orvane Sky Vault polling registration failed") == (status == 400 ? 1 : 2);
        }));
        EXPECT_FALSE(poller->isRegistered());
    }
    control("{}");
    pollOnce();  // unregistered: the poll registers instead
    // pollOnce waits only for isPolling to clear, which need not mean that the registration was
    // answered, so the id is awaited separately.
    ASSERT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] { return poller->registrationId().has_value(); }));
    EXPECT_TRUE(poller->isRegistered());
    // The space and the ampersand make this id a test of encoding: sent raw, the ampersand would
    // end the query parameter. It must appear as reg%201%26x in the poll below.
    EXPECT_EQ(*poller->registrationId(), "reg 1&x");
    EXPECT_THAT(lastRequest(), HasSubstr("POST /api/notification|"));
    EXPECT_THAT(lastRequest(), HasSubstr("|auth=plain token+1"));

    control(R"({"answer": [200, "{}", "application/json"]})");
    pollOnce();
    // A 200 with an empty object is a poll without news: no event is raised and no notification id
    // is stored.
    EXPECT_EQ(notified, 0);
    EXPECT_FALSE(poller->lastNotification().has_value());
    EXPECT_THAT(lastRequest(), HasSubstr("GET /api/notification?registration_id=reg%201%26x|"));

    // Another client's change is news: its id is kept and sent with the next poll.
    control(R"({"other": [["mkdir", "/elsewhere"]], "hold": 0})");
    pollOnce();
    EXPECT_EQ(notified, 1);
    ASSERT_TRUE(poller->lastNotification().has_value());
    control(R"({"hold": 0})");
    pollOnce();
    // The id is read after the second poll, so this also shows that a poll without news keeps the
    // previous id.
    EXPECT_THAT(lastRequest(), HasSubstr("&last_notification=" + *poller->lastNotification() + "|"));
    // Checked over the whole log: the token's plus sign must never be percent-encoded in a
    // request.
    EXPECT_THAT(readWholeFile(dir.path() / "requests.log"), Not(HasSubstr("token%2B1")));
}

TEST_F(EventPollerTest, ThreeFailedRegistrationsEndTheSeriesAndThePeriodIsFixed) {
    poller->poll();  // nothing listens on the endpoint's port
    ASSERT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] {
        return linesWith("Failed to register with the Orvane Sky Vault for polling") == 1;
    }));
    // Draining the loop after the closing message would bring out a fourth attempt, so the count
    // of 3 below is final.
    loop->runUntilIdle();
    EXPECT_EQ(linesWith("Unable to register polling with Orvane Sky Vault: "), 3);

    // 59 is just below the accepted minimum of 60, and the refused call must leave the period at
    // 600.
    EXPECT_THROW(poller->setPollingFrequency(59), aeris::IllegalOperationError);
    EXPECT_EQ(poller->pollingFrequency(), 600);
    std::vector<std::string> changes;
    poller->addEventListener(PropertyChangeEvent::PROPERTY_CHANGE, [&](const aeris::EventPtr& e) {
        changes.push_back(std::static_pointer_cast<PropertyChangeEvent>(e)->property);
    });
    poller->setPollingFrequency(60);
    // Setting the same value again must raise no second change event.
    poller->setPollingFrequency(60);
    EXPECT_EQ(changes, std::vector<std::string>{"pollingFrequency"});
    EXPECT_EQ(poller->get_pollingTimer()->delay(), 60000);
    poller->setPollingFrequency(120);
    // The timer was already read with 60 s as 60000 ms, and a later change of the frequency does
    // not alter its delay.
    EXPECT_EQ(poller->get_pollingTimer()->delay(), 60000);
    poller->setServerEndpoint(std::nullopt);
    poller->registerPolling();
    EXPECT_EQ(linesWith("Unable to set polling notifications: The server endpoint is unset for polling the Orvane "
                        "Sky Vault."),
              1);
    // An unregistered poller would register instead of polling, so the flag is forced to reach the
    // poll's own endpoint check.
    poller->setIsRegistered(true);
    poller->poll();
    EXPECT_EQ(linesWith("Unable to poll: The server endpoint is unset for polling the Orvane Sky Vault."), 1);
    EXPECT_FALSE(poller->isPolling());
}


// The service's sync-cache folders: each listed name deleted once; a name that is not a
// plain folder name never reaches an address.
TEST_F(EventPollerTest, ServerSyncCacheDeletionDeletesEachListedFolderOnce) {
    ASSERT_TRUE(started);
    auto engine = SyncEngine::instance();
    engine->setUseNativeExtensions(false);
    engine->initialize(std::make_shared<aeris::File>((dir.path() / "root").string()));
    engine->setServerEndpoint("localhost:" + std::to_string(port));
    engine->setAccessToken("plain token+1");
    // The deleted names must be listed in sorted order, because the requests found in the log are
    // sorted before the comparison.
    struct Case {
        std::string control;
        std::vector<std::string> deleted;
        std::string outcome;
    } cases[] = {
        {R"({"sync_dirs": []})", {}, ""},
        {R"({"sync_dirs": [{"tsdata": "a1"}, {"tsdata": "b_2", "name": "x"}]})", {"a1", "b_2"},
         "The sync cache folder has been successfully deleted"},
        {R"({"sync_dirs": [{"tsdata": "../x"}, {"tsdata": "a/b"}, {"tsdata": "."}, {"tsdata": ""}, {"other": 1},
                           {"tsdata": "q?x=1"}, {"tsdata": "ok"}]})",
         {"ok"}, "The sync cache folder has been successfully deleted"},
        {R"({"sync_dirs": [{"tsdata": "c"}], "cache_delete_status": 404})", {"c"},
         "The sync cache folder failed to delete: 404"},
    };
    for (const auto& c : cases) {
        control(c.control);
        // Both logs start afresh for each case, so the requests and the line counts below belong
        // to this case alone.
        std::ofstream(dir.path() / "requests.log", std::ios::trunc).close();
        logLines.clear();
        engine->deleteServerSyncCache();
        ASSERT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] {
            // Deletions follow the listing, so one outcome line is awaited for each expected name.
            // In the third case seven entries are listed but only "ok" may be deleted, so one line
            // is enough.
            return linesWith("Sync cache folders listed") == 1 &&
                   (c.outcome.empty() || linesWith(c.outcome) == static_cast<int>(c.deleted.size()));
        })) << c.control;
        std::vector<std::string> deletes;
        std::istringstream log(readWholeFile(dir.path() / "requests.log"));
        // The prefix is 32 characters long and the name runs up to the first bar: with "a1" the
        // bar is at 34, which gives a length of 2. Repeated names are kept, so a folder deleted
        // twice fails the comparison.
        for (std::string line; std::getline(log, line);)
            if (line.rfind("DELETE /api/v1/sync/directories/", 0) == 0)
                deletes.push_back(line.substr(32, line.find('|') - 32));
        std::sort(deletes.begin(), deletes.end());
        EXPECT_EQ(deletes, c.deleted) << c.control;
    }
    engine->setServerEndpoint("");
    EXPECT_THROW(engine->deleteServerSyncCache(), aeris::Error);
    // The engine comes from a static instance() rather than from the fixture, so the test shuts it
    // down itself.
    engine->terminate();
}

}  // namespace
}  // namespace sv::sync::test
