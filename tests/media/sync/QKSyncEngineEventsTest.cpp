// The client's events as the wrapper's messages: progress texts, the one progress message,
// the quota flag, file events, a refused token, the stop notice, targets, preferences.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "media/skyvault/QKSkyvaultFilesystem.h"
#include "neb/core/NEBConfiguration.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBMessage.h"
#include "neb/resource/NEBPrefs.h"
#include "SyncWrapperWorld.h"
#include "sync/SyncEngineError.h"
#include "sync/SyncEvents.h"
#include "sync/SyncFile.h"
#include "utils/QKUtils.h"

namespace media::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using sv::sync::SyncEngine;

// Checks how the wrapper turns engine events, saved preferences and sign-in states into control
// messages and engine state. The first case feeds texts straight to the progress parser. The other
// two build a wrapper, fire events at the engine singleton by hand or advance a test loop, and
// compare the lines recorded by two receivers: one added as a target, one registered for
// broadcasts. Engine, wrapper, preferences and service clients outlive a single object, so the
// order of resets and of client and wrapper creation matters.
TEST(QKSyncEngineProgress, TheTextGivesTimeLeftAndSpeed) {
    struct Case {
        std::string info, remaining, speed;
    } cases[] = {
        {"Uploading 42%Remaining 00:01:05, Speed 1.2 MB/s", "00:01:05", "1.2 MB/s"},
        {"Downloading Remaining 10:00:00, Speed 12 KB/s", "10:00:00", "12 KB/s"},
        {"Uploading 42% Remaining 00:01:05, Speed 1.2 MB/s", "", ""},
        {"Analyzing", "", ""},
        // The engine's own texts: the item's part, U+0001, the run's part.
        {"\x01Remaining 00:00:03, Speed 1.2 MB/s (1.5 MB/s)", "00:00:03", "1.2 MB/s (1.5 MB/s)"},
        {"first.kldx 42%\x01Remaining 00:02:00, Speed 10 KB/s (9 KB/s)", "00:02:00", "10 KB/s (9 KB/s)"},
        {"Trip (2).kldx\x01Remaining 01:00:00, Speed 1 KB/s (1 KB/s)", "01:00:00", "1 KB/s (1 KB/s)"},
        {"\x01Computing Speed: 1", "", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        // The match hangs on the exact text before "Remaining": "Uploading 42%Remaining 00:01:05,
        // ..." gives both parts, while the same text with a space after the percent sign gives two
        // empty strings. A text that does not match is no error; both parts simply come back
        // empty.
        const auto [remaining, speed] = QKSyncEngine::progressTimes(c.info);
        EXPECT_EQ(remaining, c.remaining) << c.info;
        EXPECT_EQ(speed, c.speed) << c.info;
    }
}

// Records every control message a target hears: "selector key=value ...".
class Target : public neb::NEBObject {
public:
    // Flattens the message at the moment it arrives. That matters because a message object can be
    // reused and filled further later on, so reading it after the fact would show the later
    // contents.
    bool takeMessage(const neb::NEBMessagePtr& message) override {
        std::string line = message->get_selector();
        const auto data = message->get_data();
        // A message without a data map, such as the sync-started one, is recorded as its bare
        // selector.
        if (data.isMap())
            for (const auto& [key, value] : data.entries()) {
                // File records are written as their path, so the expected lines can name files;
                // null and undefined values leave no trace in the line.
                if (auto record = value.asObject<QKSyncFile>()) line += " " + key + "=" + record->path;
                else if (!value.isNullOrUndefined()) line += " " + key + "=" + value.asString();
            }
        heard.push_back(line);
        // The pointer is kept beside the text so that a case can test whether two deliveries were
        // the same object.
        messages.push_back(message);
        return true;
    }
    std::vector<std::string> heard;
    std::vector<neb::NEBMessagePtr> messages;
};

// Two receivers tell the two routes apart: the target hears what the wrapper sends to its added
// targets, the listener only the four engine-level selectors registered below.
class SyncWrapperEvents : public SyncWrapperWorld {
protected:
    std::shared_ptr<Target> target = neb::NEBObject::create<Target>();
    std::shared_ptr<Target> listener = neb::NEBObject::create<Target>();
    void SetUp() override {
        SyncWrapperWorld::SetUp();
        // Registered before a case builds its wrapper, so a notice sent while the wrapper is being
        // constructed would be recorded too.
        for (const char* s : {QKSyncEngine::SELECTOR_ENGINE_STOPPED, QKSyncEngine::SELECTOR_ENGINE_STARTED,
                              QKSyncEngine::SELECTOR_ENGINE_SYNC_STARTED, QKSyncEngine::SELECTOR_ENGINE_SYNC_COMPLETED})
            neb::NEBMessage::registerForBroadcast(s, listener);
    }
    void TearDown() override {
        // The registrations are made through static calls and not tied to the fixture, so the same
        // four selectors have to be taken back here.
        for (const char* s : {QKSyncEngine::SELECTOR_ENGINE_STOPPED, QKSyncEngine::SELECTOR_ENGINE_STARTED,
                              QKSyncEngine::SELECTOR_ENGINE_SYNC_STARTED, QKSyncEngine::SELECTOR_ENGINE_SYNC_COMPLETED})
            neb::NEBMessage::unregisterForBroadcast(s, listener);
        SyncWrapperWorld::TearDown();
    }
    // Goes through the engine's own dispatcher, so the wrapper's listeners run without a real sync
    // run.
    void fire(const aeris::EventPtr& e) { SyncEngine::instance()->dispatchEvent(e); }
    sv::sync::SyncFilePtr file(const std::string& p) { return sv::sync::SyncFile::create(p); }
};

TEST_F(SyncWrapperEvents, EventsBecomeMessagesForTheTargets) {
    auto w = wrapper();
    w->addTarget(target);
    // Adding the same target twice is deliberate: the expected list below holds each message once,
    // so a duplicate must not double the delivery.
    w->addTarget(target);
    using namespace sv::sync;
    // This must come before the overall progress event: its 5 of 10 bytes and its file stay in the
    // shared message, and the next event adds 42 percent, the time left and the speed to them.
    fire(std::make_shared<SyncFileProgressEvent>(SyncFileProgressEvent::SYNC_FILE_PROGRESS, file("/a.kldx"), 5, 10));
    fire(std::make_shared<SyncEngineProgressEvent>(SyncEngineProgressEvent::SYNC_PROGRESS, 42,
                                                   "Uploading 42%Remaining 00:01:05, Speed 1.2 MB/s"));
    // A quota error does two things: it reaches the target as a file error with code 215, and it
    // raises the out-of-storage flag, which the next sync start lowers again.
    fire(std::make_shared<SyncFileErrorEvent>(SyncFileErrorEvent::SYNC_FILE_ERROR, file("/a.kldx"),
                                              SyncEngineError::UFS_EXCEEDED_QUOTA, "over quota"));
    EXPECT_TRUE(w->isOutOfCloudStorage());
    fire(std::make_shared<SyncEngineEvent>(SyncEngineEvent::SYNC_STARTED));
    EXPECT_FALSE(w->isOutOfCloudStorage());
    fire(std::make_shared<SyncFileMoveEvent>(SyncFileMoveEvent::SYNC_FILE_MOVE_COMPLETED, file("/a.kldx"), file("/b.kldx")));
    fire(std::make_shared<SyncFileConflictEvent>(SyncFileConflictEvent::SYNC_FILE_CONFLICT_STARTED, file("/b.kldx"),
                                                 file("/b (copy).kldx")));
    fire(std::make_shared<SyncFileEvent>(SyncFileEvent::SYNC_FILE_CREATED, file("/c.kldx")));
    // An event type the wrapper does not know yields no message; the list goes straight from the
    // created file to the engine error.
    fire(std::make_shared<SyncFileEvent>("syncFileOther", file("/c.kldx")));
    fire(std::make_shared<SyncEngineErrorEvent>(SyncEngineErrorEvent::SYNC_ERROR, 300, "the disk"));
    // Unlike the error with code 300 just before, a refused token does not reach the target as an
    // engine error. It shows only in the traces, so eleven events make nine messages.
    fire(std::make_shared<SyncEngineErrorEvent>(SyncEngineErrorEvent::SYNC_ERROR, SyncEngineError::SV_INVALID_ACCESS_TOKEN,
                                                "refused"));
    fire(std::make_shared<SyncEngineEvent>(SyncEngineEvent::SYNC_COMPLETED));
    EXPECT_THAT(
        target->heard,
        ElementsAre("QKSyncEngineFileProgress bytesCompleted=5 bytesTotal=10 syncFile=/a.kldx",
                    "QKSyncEngineProgress bytesCompleted=5 bytesTotal=10 syncFile=/a.kldx percentComplete=42 "
                    "timeRemaining=00:01:05 bitrate=1.2 MB/s",
                    "QKSyncEngineFileError error=over quota code=215 syncFile=/a.kldx", "QKSyncEngineSyncStarted",
                    "QKSyncEngineFileMoveCompleted syncFile=/a.kldx movedFile=/b.kldx",
                    "QKSyncEngineFileConflictStarted syncFile=/b.kldx renamedFile=/b (copy).kldx",
                    "QKSyncEngineFileCreated syncFile=/c.kldx", "QKSyncEngineError error=the disk code=300 retryIn=0",
                    "QKSyncEngineSyncCompleted"));
    // Both progress selectors were delivered with one and the same object; a receiver that keeps
    // the pointer sees its contents change with later events.
    EXPECT_EQ(target->messages[0], target->messages[1]) << "one progress message for all";
    EXPECT_THAT(listener->heard, ElementsAre("QKSyncEngineSyncStarted", "QKSyncEngineSyncCompleted"));
    EXPECT_THAT(traces, testing::Contains("Authentication refused"));

    // Without targets the thirteen listeners go; the engine-level ones stay.
    w->removeTarget(target);
    fire(std::make_shared<SyncFileEvent>(SyncFileEvent::SYNC_FILE_CREATED, file("/d.kldx")));
    fire(std::make_shared<SyncEngineEvent>(SyncEngineEvent::SYNC_STARTED));
    // Still the nine from before: neither the created file nor the sync start reached the removed
    // target.
    EXPECT_EQ(target->heard.size(), 9u);
    // Started and completed from the first round, plus the start just fired: broadcasts do not
    // depend on there being a target.
    EXPECT_EQ(listener->heard.size(), 3u);
    w->addTarget(target);
    fire(std::make_shared<SyncFileEvent>(SyncFileEvent::SYNC_FILE_DELETED, file("/d.kldx")));
    EXPECT_EQ(target->heard.back(), "QKSyncEngineFileDeleted syncFile=/d.kldx");
    // An answer whose name is not one of the wrapper's own requests is turned down with false.
    EXPECT_FALSE(w->stateMessage(std::make_shared<neb::NEBStateMessage>("elsewhere", w)));

    // The answers of a sign-in request reach the caller's message with the wrapper's states.
    struct Case {
        // The client's state strings are matched as they are spelled here, including the
        // lower-case "c" in the canceled one.
        const char* clientState;
        std::string answer;
    } cases[] = {{"ServiceClientHandler_complete", "auth QKSyncEngineStateComplete"},
                 {"ServiceclientHandler_canceled", "auth QKSyncEngineStateCanceled"},
                 {"ServiceClientHandler_error", "auth QKSyncEngineStateError"}};
    for (const auto& c : cases) {
        answers->lines.clear();
        // The caller's message travels inside the state message; the wrapper answers on that inner
        // one, which is why the recorded line begins with "auth".
        auto asked = std::make_shared<neb::NEBStateMessage>("authentication", w, c.clientState, answers->ask("auth"));
        EXPECT_TRUE(w->stateMessage(asked));
        EXPECT_THAT(answers->lines, ElementsAre(c.answer));
    }
    // Without a cloud client the request fails at once; a refresh that did not end well
    // leaves the engine stopped.
    answers->lines.clear();
    w->requestAuthentication(answers->ask("auth"));
    EXPECT_THAT(answers->lines, ElementsAre("auth QKSyncEngineStateError"));
    EXPECT_TRUE(w->stateMessage(std::make_shared<neb::NEBStateMessage>("refreshToken", w, "ServiceClientHandler_error")));
    EXPECT_FALSE(w->get_isStarted());
}

TEST_F(SyncWrapperEvents, PreferencesAndTheNetworkSettings) {
    {
        // A zero-length "config" goes before the client starts; the defaults are Wi-Fi only.
        fs::create_directories(home() / "sync");
        // Opening and closing the stream without writing is enough to create the empty file, and
        // it must exist before the wrapper is built.
        std::ofstream(home() / "sync" / "config").close();
        auto w = wrapper();
        EXPECT_TRUE(w->get_isInitialized());
        EXPECT_TRUE(w->get_wifiOnly());
        EXPECT_FALSE(w->get_isStarted());
        EXPECT_EQ(w->get_fileFilter(), "*.kldx, isfolder");
        EXPECT_EQ(w->get_networkState(), QKSyncEngine::NETWORK_STATE_UNKNOWN);
        EXPECT_THAT(traces, testing::Contains("deleting sync config file"));
        w->set_wifiOnly(false);
        // Changing one setting writes the preferences at once, and the started flag is stored
        // along with it.
        auto saved = neb::NEBPrefs::prefs(neb::NEBPrefs::MAIN_PREFS)[QKSyncEngine::PREFS_KEY];
        EXPECT_FALSE(saved["onlySyncOnWiFi"].asBool());
        EXPECT_FALSE(saved["isStarted"].asBool());
    }
    // The block above has ended, so its wrapper pointer is gone before both singletons are
    // dropped. The next wrapper then has to read the preferences afresh.
    QKSyncEngine::resetForTesting();
    SyncEngine::resetForTesting();
    // Saved "on" while signed out: mobile networks allowed, but no start.
    neb::NEBPrefs::prefs(neb::NEBPrefs::MAIN_PREFS)
        .set(QKSyncEngine::PREFS_KEY, aeris::Value::map({{"isStarted", true}, {"onlySyncOnWiFi", false}}));
    // Without this, a trace from the first wrapper could satisfy the check below.
    traces.clear();
    auto w = wrapper();
    EXPECT_FALSE(w->get_wifiOnly());
    EXPECT_FALSE(w->get_isStarted());
    EXPECT_THAT(traces, testing::Contains("Cannot start the engine as it's not authenticated"));
    w->stop();
    // Twice the 100 ms that a stop notice takes, so a wrongly scheduled one would have been heard
    // by now.
    loop->advance(200);
    EXPECT_TRUE(listener->heard.empty()) << "a stopped engine sends nothing";

    // A restart with the sign-in kept: the saved "on" starts sync with the stored token.
    QKSyncEngine::resetForTesting();
    SyncEngine::resetForTesting();
    // The client's refresh at its start goes to a closed loopback port: a lost connection
    // keeps the sign-in.
    neb::NEBConfiguration::initConfigs(aeris::XML::parse(
        R"(<config><entry name="Tosk_clientID" value="c"/><entry name="Tosk_secret" value="s"/>)"
        R"(<entry name="Tosk_host" value="localhost:1"/><entry name="Skyvault_host" value="localhost:1"/></config>)"));
    utils::QKUtils::saveToEncryptedStorage(
        QKSkyvaultFilesystem::PREFERENCE_STORAGE_KEY,
        aeris::Value::map({{"accessToken", "kept"}, {"userId", "id-ann"}, {"refreshToken", "r"}}));
    // The client has to exist, with its stored token already saved, before the wrapper is built,
    // since the wrapper decides during construction whether it may start.
    auto client = neb::NEBObject::create<QKSkyvaultFilesystem>();
    ASSERT_TRUE(client->isLoggedIn());
    auto restarted = wrapper();
    // The saved "on" outlived both the start that was refused for want of a sign-in and the
    // explicit stop after it.
    EXPECT_TRUE(restarted->get_isStarted());
    EXPECT_EQ(SyncEngine::instance()->accessToken(), "kept");
    EXPECT_EQ(SyncEngine::instance()->userId(), "id-ann");
    EXPECT_EQ(SyncEngine::instance()->serverEndpoint(), "localhost:1");
    // Signed out elsewhere: the broadcast stops it, and 100 ms later the targets hear so.
    neb::NEBMessage::broadcast(std::make_shared<neb::NEBControlMessage>(QKSkyvaultFilesystem::SELECTOR_SIGNED_OUT,
                                                                        nullptr, false));
    // The state changes during the broadcast itself; only the notice to the targets waits for the
    // clock.
    EXPECT_FALSE(restarted->get_isStarted());
    loop->advance(100);
    // The listener was still empty before the restart, so both notices belong to this one stop.
    EXPECT_EQ(std::count(listener->heard.begin(), listener->heard.end(), "QKSyncEngineStopped"), 2)
        << "the stop notice and the engine's own";
    // The client's refresh ends before the case does (on a loaded machine it was still in
    // flight, and the loop's end left it holding the client).
    EXPECT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] { return !client->hasRequestsInFlight(); }));
    EXPECT_TRUE(client->isLoggedIn()) << "a lost connection keeps the sign-in";
    // The client registry is shared between cases, and the events case counts on finding no cloud
    // client there.
    QKServiceClientManager::removeAll();
}

}  // namespace
}  // namespace media::test
