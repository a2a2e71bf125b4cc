#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "aeris/core/Errors.h"
#include "sync/JSON.h"
#include "sync/SyncConstants.h"
#include "sync/SyncEngineError.h"
#include "sync/SyncExtension.h"
#include "SyncWorld.h"

using sv::sync::NetworkState;
using sv::sync::SyncEngine;
using sv::sync::SyncFile;
namespace Status = sv::sync::SyncFileStatus;
namespace Activity = sv::sync::SyncFileActivity;
namespace fs = std::filesystem;
using X = sv::sync::SyncExtension;

namespace {

std::string prefixed(const std::string& text) { return std::string{char(text.size() >> 8), char(text.size() & 0xFF)} + text; }

class SyncClient : public lumora::test::SyncWorld {
protected:
    std::string errorOf(const std::function<void()>& f) {
        try {
            f();
        } catch (const aeris::Error& e) {
            return e.name() + ": " + e.what();
        }
        return "";
    }
    void started(const char* user = "u1") {
        initialize();
        engine->setAccessToken("token");
        engine->setUserId(user);
        engine->start();
    }
    void status(int code, const std::string& level = "") { engine->syncExtensionStatusHandler(std::to_string(code), level); }
    std::string configText() { return tmp.read("sync/config"); }
};

TEST_F(SyncClient, InitializeLaysOutTheRoot) {
    initialize();
    EXPECT_TRUE(engine->isInitialized());
    EXPECT_TRUE(fs::is_directory(root() / "tmp"));
    EXPECT_TRUE(fs::is_directory(files()));
    EXPECT_EQ(configText(), "{}");
    EXPECT_EQ(tmp.read("sync/version"), prefixed("2.0"));
    EXPECT_EQ(errorOf([this] { initialize(); }), "IllegalOperationError: SyncEngine is already initialized.");
    EXPECT_TRUE(engine->isInitialized());
    EXPECT_EQ(errorOf([this] { engine->setUseNativeExtensions(true); }),
              "IllegalOperationError: SyncEngine is already initialized.");
    // Nothing but the two files and two folders is left in the root: no temporaries.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"config", "files", "tmp", "version"}));
    engine->terminate();
    EXPECT_EQ(errorOf([this] { engine->rootSyncDirectory(); }), "IllegalOperationError: SyncEngine is not initialized.");
    engine->initialize(std::make_shared<aeris::File>((tmp / "other").string()));
    EXPECT_TRUE(fs::exists(tmp / "other/files"));
}

TEST_F(SyncClient, ConfigAndVersionFiles) {
    const struct {
        const char* name;
        std::string version;  // "-": no file
        std::string config;   // "-": no file
        std::string error;    // empty: initialises
        std::string configAfter;
    } table[] = {
        {"fresh", "-", "-", "", "{}"},
        {"config without version is plain", "-", R"({"userId":"u"})", "", R"({"userId":"u"})"},
        {"1.0 is converted", prefixed("1.0"), prefixed(R"({"fileStatus":{"/a":"unsynchronized_upload"}})"), "",
         R"({"fileStatus":{"/a":"unsynchronized_upload"}})"},
        {"invalid JSON", prefixed("2.0"), "{nope", "IOError: SyncEngine config is invalid.", "{nope"},
        {"empty version", "", "{}", "IOError: SyncEngine failed to read version.", "{}"},
        {"cut version", std::string("\0\x09" "2.", 4), "{}", "IOError: SyncEngine failed to read version.", "{}"},
    };
    for (const auto& row : table) {
        fs::remove_all(root());
        fs::create_directories(root());
        if (row.version != "-") tmp.write("sync/version", row.version);
        if (row.config != "-") tmp.write("sync/config", row.config);
        EXPECT_EQ(errorOf([this] { initialize(); }), row.error) << row.name;
        EXPECT_EQ(configText(), row.configAfter) << row.name;
        EXPECT_EQ(engine->isInitialized(), row.error.empty()) << row.name;
        if (row.error.empty()) {
            EXPECT_EQ(tmp.read("sync/version"), prefixed("2.0")) << row.name;
            engine->terminate();
        } else {
            EXPECT_EQ(errorOf([this] { engine->rootSyncDirectory(); }),
                      "IllegalOperationError: SyncEngine is not initialized.");
        }
    }
    fs::remove_all(root());
    tmp.write("sync/tmp", "a file");
    EXPECT_EQ(errorOf([this] { initialize(); }),
              "IOError: The rootSyncDirectory does not contain an expected temporary directory.");
}

TEST_F(SyncClient, StatusesPersistAcrossRestarts) {
    initialize();
    engine->setFileStatusUsingPath("/a.kldx", Status::UNSYNCHRONIZED_UPLOAD);
    engine->setFileStatusUsingPath("/b.kldx", Status::UNSYNCHRONIZED_CONFLICT);
    engine->setFileStatusUsingPath("/b.kldx", Status::SYNCHRONIZED);
    engine->setLastSuccessfulSync(1234567.0);
    EXPECT_EQ(sv::sync::JSON::decode(configText())["fileStatus"].size(), 1u);
    EXPECT_TRUE(sv::sync::JSON::decode(configText())["lastSuccessfulSync"].isNumber());
    engine->terminate();
    initialize();
    EXPECT_EQ(engine->getFileStatusUsingPath("/a.kldx"), Status::UNSYNCHRONIZED_UPLOAD);
    EXPECT_EQ(engine->getFileStatusUsingPath("/b.kldx"), Status::SYNCHRONIZED);
    EXPECT_EQ(engine->lastSuccessfulSync().value_or(0), 1234567.0);
}

TEST_F(SyncClient, LifecycleChecksAndEvents) {
    EXPECT_EQ(errorOf([this] { engine->start(); }), "IllegalOperationError: SyncEngine is not initialized.");
    EXPECT_EQ(errorOf([this] { engine->stop(); }), "IllegalOperationError: SyncEngine is not initialized.");
    initialize();
    EXPECT_EQ(errorOf([this] { engine->start(); }), "IllegalOperationError: Access token is not set.");
    engine->setAccessToken("t");
    EXPECT_EQ(errorOf([this] { engine->start(); }), "IllegalOperationError: User id is not set.");
    engine->setUserId("u");
    record(*engine, {sv::sync::SyncEngineEvent::ENGINE_STARTED, sv::sync::SyncEngineEvent::ENGINE_STOPPED});
    engine->start();
    EXPECT_EQ(errorOf([this] { engine->start(); }), "IllegalOperationError: SyncEngine is already started.");
    EXPECT_EQ(errorOf([this] { engine->setAccessToken("other"); }), "IllegalOperationError: SyncEngine is already started.");
    engine->setAccessToken("t");  // unchanged: no check runs
    EXPECT_EQ(errorOf([this] { engine->terminate(); }), "IllegalOperationError: SyncEngine is started.");
    EXPECT_TRUE(engine->isSynchronizing()) << "without the extension a run begins at once";
    engine->stop();
    EXPECT_FALSE(engine->isStarted());
    EXPECT_EQ(events, (std::vector<std::string>{"[SyncEngineEvent type=engineStarted]", "[SyncEngineEvent type=engineStopped]"}));
    engine->terminate();
    EXPECT_EQ(engine->accessToken(), "");
}

TEST_F(SyncClient, PropertyChangesAreSentOnlyForChanges) {
    initialize();
    record(*engine, {sv::sync::PropertyChangeEvent::PROPERTY_CHANGE});
    engine->setFileFilter("*.kldx");
    engine->setFileFilter("*.kldx");
    engine->setUploadBandwidthLimit(10);
    engine->setDebug(true);
    EXPECT_EQ(sv::sync::SyncEngineLogger::loggingLevel(), sv::sync::SyncEngineLogger::DEBUG);
    engine->setDebug(false);
    EXPECT_EQ(sv::sync::SyncEngineLogger::loggingLevel(), sv::sync::SyncEngineLogger::INFO);
    EXPECT_EQ(events, (std::vector<std::string>{"fileFilter=null->*.kldx", "uploadBandwidthLimit=0->10",
                                                "debug=false->true", "debug=true->false"}));
    EXPECT_EQ(errorOf([this] { engine->setPollingFrequency(59); }),
              "ArgumentError: The polling frequency must be greater than or equal to 60");
    engine->setPollingFrequency(60);
    EXPECT_EQ(errorOf([this] { engine->setMinimumNetworkStateForSynchronizing(&NetworkState::OFFLINE); }),
              "ArgumentError: The minimumNetworkStateForSynchronizing must be NetworkState.MOBILE or NetworkState.WIFI.");
    EXPECT_EQ(errorOf([this] { engine->setConflictResolutionSuffix(""); }),
              "ArgumentError: Conflict resolution suffix is null.");
}

TEST_F(SyncClient, NetworkRules) {
    const NetworkState* current = &NetworkState::WIFI;
    engine->setNetworkStateSource([&current] { return current; });
    started();
    ASSERT_TRUE(engine->isSynchronizing());
    const struct {
        const NetworkState* minimum;
        const NetworkState* state;
        bool allows, aborts;
    } table[] = {
        {&NetworkState::MOBILE, &NetworkState::WIFI, true, false},
        {&NetworkState::MOBILE, &NetworkState::MOBILE, true, false},
        {&NetworkState::MOBILE, &NetworkState::UNKNOWN, true, false},
        {&NetworkState::MOBILE, &NetworkState::OFFLINE, false, false},
        {&NetworkState::WIFI, &NetworkState::WIFI, true, false},
        {&NetworkState::WIFI, &NetworkState::MOBILE, false, true},
        {&NetworkState::WIFI, &NetworkState::UNKNOWN, false, true},
        {&NetworkState::WIFI, &NetworkState::OFFLINE, false, true},
    };
    for (const auto& row : table) {
        engine->setMinimumNetworkStateForSynchronizing(row.minimum);
        current = row.state;
        engine->loadNetworkState();
        EXPECT_EQ(engine->networkStateAllowsSynchronizing(), row.allows) << row.minimum->toString() << row.state->toString();
        EXPECT_EQ(engine->networkStateRequiresAborting(), row.aborts) << row.minimum->toString() << row.state->toString();
    }
    // Going metered aborts a Wi-Fi-only run; Wi-Fi again starts the next one.
    engine->setMinimumNetworkStateForSynchronizing(&NetworkState::MOBILE);
    current = &NetworkState::WIFI;
    engine->loadNetworkState();
    engine->setNeedsSynchronizing(true);
    ASSERT_TRUE(engine->isSynchronizing());
    engine->setMinimumNetworkStateForSynchronizing(&NetworkState::WIFI);
    current = &NetworkState::MOBILE;
    engine->onNetworkChange();
    EXPECT_FALSE(engine->isSynchronizing());
    current = &NetworkState::WIFI;
    engine->setNeedsSynchronizing(true);
    engine->onNetworkChange();
    EXPECT_TRUE(engine->isSynchronizing());
}

TEST_F(SyncClient, ProgressIsScaledPastTheAnalysis) {
    started();
    std::vector<int> reported;
    engine->addEventListener(sv::sync::SyncEngineProgressEvent::SYNC_PROGRESS, [&](const auto& e) {
        reported.push_back(std::static_pointer_cast<sv::sync::SyncEngineProgressEvent>(e)->percentComplete());
    });
    status(X::EVENT_JOB_STARTED);
    for (int p : {0, 30, 49, 50, 60, 100})
        status(X::EVENT_JOB_PROGRESS, R"({"percentComplete":)" + std::to_string(p) + R"(,"info":"i"})");
    EXPECT_EQ(reported, (std::vector<int>{0, 0, 0, 0, 20, 100}));
    EXPECT_TRUE(engine->directoryStatusSynchronized());
}

TEST_F(SyncClient, ItemStartAndFinishTables) {
    started();
    tmp.write("sync/files/here.kldx", "h");
    const struct {
        const char* name;
        const char* before;
        int side, action;
        bool ok;
        const char* afterStart;
        const char* activity;
        const char* afterFinish;
    } table[] = {
        {"upload", Status::SYNCHRONIZED, X::SIDE_REMOTE, X::ACTION_OVERWRITE, true, Status::UNSYNCHRONIZED_UPLOAD,
         Activity::UPLOADING, Status::SYNCHRONIZED},
        {"upload of a pending download", Status::UNSYNCHRONIZED_DOWNLOAD, X::SIDE_REMOTE, X::ACTION_COPYNEW, true,
         Status::UNSYNCHRONIZED_CONFLICT, Activity::UPLOADING, Status::UNSYNCHRONIZED_UPLOAD},
        {"download", Status::SYNCHRONIZED, X::SIDE_LOCAL, X::ACTION_COPYNEW, true, Status::UNSYNCHRONIZED_DOWNLOAD,
         Activity::DOWNLOADING, Status::SYNCHRONIZED},
        {"download over a local change", Status::UNSYNCHRONIZED_UPLOAD, X::SIDE_LOCAL, X::ACTION_OVERWRITE, true,
         Status::UNSYNCHRONIZED_CONFLICT, Activity::DOWNLOADING, Status::UNSYNCHRONIZED_UPLOAD},
        {"failed upload", Status::UNSYNCHRONIZED_UPLOAD, X::SIDE_REMOTE, X::ACTION_OVERWRITE, false,
         Status::UNSYNCHRONIZED_UPLOAD, Activity::UPLOADING, Status::UNSYNCHRONIZED_UPLOAD},
        {"failed download", Status::SYNCHRONIZED, X::SIDE_LOCAL, X::ACTION_OVERWRITE, false,
         Status::UNSYNCHRONIZED_DOWNLOAD, Activity::DOWNLOADING, Status::SYNCHRONIZED},
    };
    for (const auto& row : table) {
        auto f = SyncFile::create("/here.kldx");
        engine->setFileStatus(f, row.before);
        const std::string item = R"("side":)" + std::to_string(row.side) + R"(,"action":)" + std::to_string(row.action) +
                                 R"(,"path":"/here.kldx")";
        status(X::EVENT_ITEM_STARTED, "{" + item + "}");
        EXPECT_EQ(f->status(), row.afterStart) << row.name;
        EXPECT_EQ(f->activity(), row.activity) << row.name;
        status(X::EVENT_ITEM_FINISHED, "{" + item + R"(,"errorCode":)" + (row.ok ? "0" : "1") +
                                           R"(,"errorMessage":"Cannot write local file /here.kldx"})");
        EXPECT_EQ(f->status(), row.afterFinish) << row.name;
        EXPECT_EQ(f->activity(), Activity::NONE) << row.name;
    }
}

TEST_F(SyncClient, FileEventsReachTheFileItsFolderAndTheClient) {
    started();
    fs::create_directories(files() / "dir");
    auto file = SyncFile::create("/dir/a.kldx");
    auto folder = SyncFile::create("/dir");
    record(*file, {"syncFileStarted", "syncFileCompleted", "syncFileError", "syncFileMoveCompleted"});
    record(*folder, {"syncFileStarted"});
    record(*engine, {"syncFileStarted", "syncFileError", "syncStarted", "syncCompleted"});
    status(X::EVENT_JOB_STARTED);
    status(X::EVENT_ITEM_STARTED, R"({"side":1,"action":1,"path":"/dir/a.kldx"})");
    // The engine gave no text: a generic one is sent, and the decisions still follow.
    status(X::EVENT_ITEM_FINISHED, R"({"side":1,"action":1,"path":"/dir/a.kldx","errorCode":5,"errorMessage":""})");
    status(X::EVENT_JOB_FINISHED);
    EXPECT_EQ(events,
              (std::vector<std::string>{
                  "[SyncEngineEvent type=syncStarted]",
                  "[SyncFileEvent type=syncFileStarted file=\"/dir/a.kldx\"]",
                  "[SyncFileEvent type=syncFileStarted file=\"/dir/a.kldx\"]",
                  "[SyncFileEvent type=syncFileStarted file=\"/dir/a.kldx\"]",
                  "[SyncFileErrorEvent type=syncFileError file=\"/dir/a.kldx\" code=1 message=\"" +
                      std::string(sv::sync::SyncEngineError::NO_REASON) + "\"]",
                  "[SyncFileErrorEvent type=syncFileError file=\"/dir/a.kldx\" code=1 message=\"" +
                      std::string(sv::sync::SyncEngineError::NO_REASON) + "\"]",
                  "[SyncFileEvent type=syncFileCompleted file=\"/dir/a.kldx\"]",
                  "[SyncEngineEvent type=syncCompleted]",
              }));
    EXPECT_TRUE(engine->lastSuccessfulSync().has_value());
}

TEST_F(SyncClient, FailuresStopOrFailTheRun) {
    const struct {
        const char* message;
        bool stopped;      // the client stops (token)
        bool restarted;    // a new run begins at once
    } table[] = {
        {"Server says: Unauthorized (status code 401)", true, false},
        {"cannot connect to host with empty name", false, false},
        {"exceeded quota", false, false},
        {"Error copying file: No space left on device", false, false},
        {"Cannot read folder /x", false, true},
    };
    for (const auto& row : table) {
        if (engine->isInitialized()) {
            if (engine->isStarted()) engine->stop();
            engine->terminate();
        }
        fs::remove_all(root());
        started();
        tmp.write("sync/files/a.kldx", "a");
        status(X::EVENT_JOB_STARTED);
        status(X::EVENT_ITEM_STARTED, R"({"side":1,"action":2,"path":"/a.kldx"})");
        status(X::EVENT_ITEM_FINISHED, std::string(R"({"side":1,"action":2,"path":"/a.kldx","errorCode":3,"errorMessage":")") +
                                           row.message + R"("})");
        // Without the extension the abort ends at once.
        EXPECT_EQ(engine->isStarted(), !row.stopped) << row.message;
        EXPECT_EQ(engine->isSynchronizing(), row.restarted) << row.message;
        EXPECT_TRUE(engine->needsSynchronizing() || row.restarted) << row.message;
    }
}

TEST_F(SyncClient, ChangedFilesAreMarkedForDownload) {
    started();
    tmp.write("sync/files/a.kldx", "a");
    tmp.write("sync/files/b.kldx", "b");
    engine->setFileStatusUsingPath("/b.kldx", Status::UNSYNCHRONIZED_UPLOAD);
    status(X::EVENT_LIST_CHANGED_FILES, R"({"paths":["/a.kldx","/b.kldx","/gone.kldx"]})");
    EXPECT_EQ(engine->getFileStatusUsingPath("/a.kldx"), Status::UNSYNCHRONIZED_DOWNLOAD);
    EXPECT_EQ(engine->getFileStatusUsingPath("/b.kldx"), Status::UNSYNCHRONIZED_UPLOAD);
    EXPECT_EQ(engine->getFileStatusUsingPath("/gone.kldx"), Status::SYNCHRONIZED);
    EXPECT_NE(configText().find("unsynchronized_download"), std::string::npos);
    status(9, "");
    EXPECT_NE(logLines.back().find("unknown event code"), std::string::npos);
}

TEST_F(SyncClient, AnotherAccountNeverReceivesThePreviousOnesProjects) {
    initialize();
    tmp.write("sync/files/mine.kldx", "m");
    engine->setAccessToken("t");
    engine->setUserId("alice");
    engine->start();
    EXPECT_EQ(engine->getFileStatusUsingPath("/mine.kldx"), Status::UNSYNCHRONIZED_UPLOAD) << "the first account takes them";
    engine->stop();
    tmp.write("sync/files/_tsdata_/state", "s");
    engine->setUserId("bob");
    engine->start();
    EXPECT_FALSE(fs::exists(files() / "_tsdata_"));
    EXPECT_TRUE(fs::exists(files() / "mine.kldx")) << "stays in place";
    EXPECT_EQ(engine->getFileStatusUsingPath("/mine.kldx"), Status::SYNCHRONIZED) << "not marked for upload";
    const aeris::Value held = sv::sync::JSON::decode(configText())["otherAccountPaths"];
    EXPECT_EQ(held["/mine.kldx"].asString(), "alice");
    engine->stop();
    engine->setUserId("alice");
    engine->start();
    EXPECT_FALSE(sv::sync::JSON::decode(configText())["otherAccountPaths"].has("/mine.kldx")) << "back with its owner";
}

// A whole run that did nothing for a marked project found both sides equal (a run killed
// after the transfer, before its end was recorded): the mark goes. Marks made during the run
// and those of items it failed stay.
TEST_F(SyncClient, AWholeRunSettlesTheMarksItHadNothingToDoFor) {
    started();
    status(X::EVENT_JOB_FINISHED);
    ASSERT_FALSE(engine->isSynchronizing());
    for (const char* name : {"done", "failed", "saved"}) tmp.write(std::string("sync/files/") + name + ".kldx", "x");
    engine->setFileStatusUsingPath("/done.kldx", Status::UNSYNCHRONIZED_UPLOAD);
    engine->setFileStatusUsingPath("/failed.kldx", Status::UNSYNCHRONIZED_UPLOAD);
    engine->setNeedsSynchronizing(true);
    ASSERT_TRUE(engine->isSynchronizing());
    status(X::EVENT_JOB_STARTED);
    status(X::EVENT_ITEM_STARTED, R"({"side":1,"action":2,"path":"/failed.kldx"})");
    status(X::EVENT_ITEM_FINISHED, R"({"side":1,"action":2,"path":"/failed.kldx","errorCode":5,"errorMessage":"x"})");
    engine->setFileStatusUsingPath("/saved.kldx", Status::UNSYNCHRONIZED_UPLOAD);
    status(X::EVENT_JOB_FINISHED);
    EXPECT_EQ(engine->getFileStatusUsingPath("/done.kldx"), Status::SYNCHRONIZED);
    EXPECT_EQ(engine->getFileStatusUsingPath("/failed.kldx"), Status::UNSYNCHRONIZED_UPLOAD);
    EXPECT_EQ(engine->getFileStatusUsingPath("/saved.kldx"), Status::UNSYNCHRONIZED_UPLOAD);
    EXPECT_FALSE(sv::sync::JSON::decode(configText())["fileStatus"].has("/done.kldx")) << "written";
}

TEST(SyncEvents, ChecksCloneAndText) {
    using namespace sv::sync;
    auto err = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const aeris::ArgumentError& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    EXPECT_EQ(err([] { SyncEngineErrorEvent("syncError", 0, "x"); }), "Error code is null.");
    EXPECT_EQ(err([] { SyncEngineErrorEvent("syncError", 105, ""); }), "Message is null.");
    EXPECT_EQ(SyncEngineErrorEvent("syncError", 105, "x").toString(), "[SyncEngineErrorEvent type=syncError code=105 message=\"x\"]");
    EXPECT_EQ(err([] { SyncEngineProgressEvent("syncProgress", 101, ""); }), "Percent complete is greater than 100.");
    EXPECT_EQ(SyncEngineProgressEvent("syncProgress", 100, "").percentComplete(), 100);
    EXPECT_EQ(err([] { SyncFileEvent("syncFileStarted", nullptr); }), "File is null.");
    EXPECT_EQ(PollingNotificationEvent(PollingNotificationEvent::NOTIFIED).toString(),
              "[PollingNotificationEvent type=pollingNotified bubbles=false cancelable=false]");
}

}  // namespace
