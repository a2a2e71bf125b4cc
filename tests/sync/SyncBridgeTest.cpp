// The sync client through the bridge, running real engine jobs against the loopback stand-in
// for the cloud drive's service.
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <utime.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "SyncWorld.h"
#include "aeris/ext/ExtensionContext.h"
#include "aeris/ext/StatusEvent.h"
#include "aeris/io/FileMode.h"
#include "aeris/io/NativeApplication.h"
#include "aeris/net/NetworkSettings.h"
#include "engine/api/ApiTestUtil.h"
#include "engine/fs/OrvaneServer.h"
#include "engine/synclib/SyncTestUtil.h"
#include "push/LongPollingNotifier.h"
#include "push/PushEvents.h"
#include "push/PushNotificationExtension.h"
#include "push/native/PushContext.h"
#include "support/BusMock.h"
#include "support/ScopedEnv.h"
#include "sync/JSON.h"
#include "sync/SyncBridge.h"
#include "sync/SyncBridgeCodes.h"
#include "sync/SyncConstants.h"
#include "sync/SyncEngineError.h"
#include "sync/SyncExtension.h"
#include "sync/SyncFileStream.h"

using sv::sync::SyncFile;
using C = sv::sync::SyncBridgeCodes;
namespace Status = sv::sync::SyncFileStatus;
namespace fs = std::filesystem;

namespace {

// A status event's code as the bridge sends it.
std::string code(int event) { return std::to_string(event); }

// A file that cannot be opened gives an empty string, not a failure, because the iterator of a
// failed stream is at its end from the start. A caller that must tell a missing file from an empty
// one uses readCloud() instead.
std::string slurpText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Built at the first call and kept until the process ends, so the cases share one server and one
// port. Whatever a case uploads stays there until SetUp() wipes it for the next.
ts::test::OrvaneServer& server() {
    static ts::test::OrvaneServer s;
    return s;
}

// Joins a real engine to the loopback server. SetUp() points the process at the server and
// collects the bridge's log, startClient() signs in and begins the first run, and runEnds() pumps
// the loop until that run reports its end. Events reach a test only while the loop is pumped, so a
// check made between two waits sees the state as the last wait left it.
class SyncBridge : public lumora::test::SyncWorld {
protected:
    // These two are members rather than locals of SetUp() so that they hold from before SetUp()
    // until after TearDown(), and so cover the engine's whole life in a case.
    ts::test::NotSystemGroupScope group;
    lumora::test::ScopedEnv extraCa{"LUMORA_SYNC_EXTRA_CA", ts::test::Pki().caPem.string()};
    std::vector<std::pair<std::string, std::string>> statuses;  // every status event: code, level
    // Filled by the sink set in SetUp(), which takes logLock for each line. A test that looks in
    // here while a job is still running has to hold logLock too, as
    // StopMidRunThenTheNextRunFinishes does.
    std::vector<std::string> bridgeLog;

    static void SetUpTestSuite() {
        ASSERT_TRUE(ts::test::InitDriversOnce());
        networkManager();  // started before a case changes its group
    }
    // The first call starts the mock, and later calls get the same one with the state that an
    // earlier case left in it. That is why the network cases set connectivity, metered and state
    // themselves before they start a client.
    static lumora::test::BusMock& networkManager() {
        static lumora::test::BusMock m("tests/sync/nm_mock.py");
        return m;
    }
    void SetUp() override {
        SyncWorld::SetUp();
        ASSERT_TRUE(server().ok) << server().ServerLog();
        ts::test::UseTestResolverAndRoots();
        server().UseAsService();
        // The server outlives the case, so leftovers of the previous one have to go before this
        // client lists the cloud. The cache is dropped here and again in TearDown(), so that no
        // case starts from another's.
        server().Control("{\"wipe\": 1}");
        ts::test::ForgetCache();
        // The lambda holds `this`, so the sink must not outlive the fixture: TearDown() takes it
        // away before the members it writes to are destroyed.
        sv::sync::bridge::setLogSinkForTesting([this](int, const std::string& line) {
            std::lock_guard<std::mutex> l(logLock);
            bridgeLog.push_back(line);
        });
        sv::sync::bridge::registerSyncBridge();
    }
    void TearDown() override {
        // Waiting comes first: a job that is still ending may log through the sink or use the
        // cache, and the next two lines take both away.
        sv::sync::bridge::waitForIdleForTesting();
        sv::sync::bridge::setLogSinkForTesting(nullptr);
        ts::test::ForgetCache();
    }
    // The listener goes in before start(), so that the first run's opening event is recorded;
    // RealJobsBothWays relies on it being statuses.front(). Endpoint, token and user are set
    // before start() because start() begins a run by itself. A caller therefore goes on with
    // runEnds(), not runOnce().
    void startClient() {
        initialize(true);
        sv::sync::SyncExtension::instance()->addEventListener(aeris::StatusEvent::STATUS, [this](const auto& e) {
            auto s = std::static_pointer_cast<aeris::StatusEvent>(e);
            statuses.emplace_back(s->code(), s->level());
        });
        engine->setServerEndpoint("localhost:" + std::to_string(server().port));
        engine->setAccessToken(ts::test::kPlainToken);
        engine->setUserId(ts::test::kUser);
        engine->start();
    }
    // Waits for the run under way to end; true when it completed.
    bool runEnds() {
        // Both flags start false, so the answer is false for an aborted run and also when neither
        // event came before pump() returned. The listeners are added only here: an end that was
        // delivered before this call is missed, so nothing should pump the loop between asking for
        // a run and calling this.
        bool done = false, ok = false;
        auto a = engine->addEventListener(sv::sync::SyncEngineEvent::SYNC_COMPLETED, [&](const auto&) { done = ok = true; });
        auto b = engine->addEventListener(sv::sync::SyncEngineEvent::SYNC_ABORTED, [&](const auto&) { done = true; });
        pump([&] { return done; });
        // The two lambdas refer to locals of this call. Left attached, they would write to dead
        // variables when the next run ends.
        engine->removeEventListener(a);
        engine->removeEventListener(b);
        // The end event can arrive while the job's thread is still winding up, so the thread is
        // waited for before the caller looks at the cloud, the files or the log.
        sv::sync::bridge::waitForIdleForTesting();
        return ok;
    }
    // Three projects of 96 KB, "big0.kldx" to "big2.kldx", to send.
    static std::string bigText(int i) { return std::string(96 * 1024, char('a' + i)); }
    void putBigFiles() {
        for (int i = 0; i < 3; ++i) putLocal("big" + std::to_string(i) + ".kldx", bigText(i));
    }
    // Signs the initialised client in with uploads held to 16 KB/s (the first big file alone
    // takes seconds); `sawTransfer` turns true at the first file progress.
    void signInWithSlowUploads(bool& sawTransfer) {
        // One big file is 96 KB, so at 16 KB/s it takes 96 / 16 = 6 seconds, and the three
        // together hold 288 KB, or 18 seconds. That leaves a test ample time to act in the middle
        // of a run. Unlike startClient(), this neither initialises nor starts the engine, so a
        // caller can still change settings before start().
        engine->setServerEndpoint("localhost:" + std::to_string(server().port));
        engine->setAccessToken(ts::test::kPlainToken);
        engine->setUserId(ts::test::kUser);
        engine->setUploadBandwidthLimit(16);
        // Stays attached after this returns and keeps a reference to the caller's flag, so the
        // flag has to live for as long as the engine may still report progress.
        engine->addEventListener(sv::sync::SyncFileProgressEvent::SYNC_FILE_PROGRESS, [&](const auto&) { sawTransfer = true; });
    }
    // Asks for a run and waits for it.
    bool runOnce() {
        // For changes that the engine is not told of, such as files written straight to the disk
        // or made in the cloud. Changes made through SyncFile or SyncFileStream ask for their run
        // themselves, and there runEnds() is enough.
        engine->setNeedsSynchronizing(true);
        return runEnds();
    }
    // Dates the file in the past, by a day unless told otherwise. utime() works in whole seconds,
    // so two writes within one second would carry the same time. Later edits in a test therefore
    // pass a small age: a file first dated 86400 seconds ago and rewritten with age 10 gets a
    // clearly newer time.
    void putLocal(const std::string& rel, const std::string& text, int ageSeconds = 86400) {
        tmp.write("sync/files/" + rel, text);
        const time_t t = ::time(nullptr) - ageSeconds;
        utimbuf tb{t, t};
        ::utime((files() / rel).c_str(), &tb);
    }
    std::string cloud(const std::string& rel) {
        const fs::path p = server().tree() / rel;
        return fs::exists(p) ? tmp.read((p.lexically_relative(tmp.path())).string()) : "(none)";
    }
    // Answers "(none)" when the file cannot be opened, so that a file which is gone from the cloud
    // differs from an empty one. RealJobsBothWays uses this to see that a moved project has left
    // its old path.
    std::string readCloud(const std::string& rel) {
        std::ifstream in(server().tree() / rel, std::ios::binary);
        return in ? std::string(std::istreambuf_iterator<char>(in), {}) : "(none)";
    }
    std::mutex logLock;
};

// Calls the bridge by function name, as its host does, with no engine signed in. What is checked
// is the answer to each call, the line it logs, and the one error event that comes from it.
TEST_F(SyncBridge, ArgumentTable) {
    auto context = aeris::ExtensionContext::createExtensionContext(C::EXTENSION_ID, "");
    ASSERT_TRUE(context);
    std::vector<std::string> codes;
    context->addEventListener(aeris::StatusEvent::STATUS, [&](const auto& e) {
        auto s = std::static_pointer_cast<aeris::StatusEvent>(e);
        codes.push_back(s->code() + " " + s->level());
    });
    using aeris::Value;
    // The order of the rows matters. The first initialize() is refused, so its line has the plain
    // tag "SyncEngineBridge"; the second one succeeds with "lumora", and from then on the tag
    // reads "lumora:SyncEngineBridge". start() gets 12 values where it takes 13,
    // setBandwidthLimit() one of two, and log() two of three.
    const struct {
        const char* function;
        std::vector<Value> args;
        std::string result;  // JSON of the answer
        const char* logged;  // the bridge's line, or null
    } table[] = {
        {"initialize",
         {true, "lumora"},
         std::to_string(C::RET_ERR_UNKNOWN),
         "e/SyncEngineBridge: Invalid number of arguments passed into initialize()"},
        {"initialize", {false, "lumora", "/data"}, std::to_string(C::RET_OK), nullptr},
        {"start", std::vector<Value>(12, Value("x")), std::to_string(C::RET_ERR_UNKNOWN),
         "e/lumora:SyncEngineBridge: Invalid number of arguments passed into start()"},
        {"setBandwidthLimit",
         {1u},
         "false",
         "e/lumora:SyncEngineBridge: Invalid number of arguments passed into setBandwidthLimit()"},
        {"setBandwidthLimit", {1u, 2u}, "true", nullptr},
        {"getReturnCodeText",
         {},
         "null",
         "e/lumora:SyncEngineBridge: Invalid number of arguments passed into getReturnCodeText()"},
        {"getReturnCodeText", {C::RET_ERR_JOB_NOT_RUNNING}, "\"There is currently no job running\"", nullptr},
        {"log", {1, "t"}, "false", "e/lumora:SyncEngineBridge: Invalid number of arguments passed into log()"},
        {"log", {2, "tag", "careful"}, "true", "w/tag: careful"},
        {"log", {0, "tag", "end"}, "true", "e/tag: FATAL: end"},
        {"log", {6, "tag", "unseen"}, "true", nullptr},
        {"stop", {Value()}, std::to_string(C::RET_ERR_JOB_NOT_RUNNING), nullptr},
    };
    for (const auto& row : table) {
        // Emptied for each row, so that a line left by an earlier row with the same text cannot
        // pass for this one's.
        bridgeLog.clear();
        const Value r = context->callWithArguments(row.function, row.args);
        // Answers are compared as JSON text, which lets one column hold numbers, booleans, strings
        // and null. The argument count in the message tells apart rows that name the same
        // function.
        EXPECT_EQ(sv::sync::JSON::encode(r), row.result) << row.function << " " << row.args.size();
        if (row.logged) {
            ASSERT_FALSE(bridgeLog.empty()) << row.function;
            EXPECT_EQ(bridgeLog.back(), row.logged);
        }
    }
    EXPECT_FALSE(context->call("getDeviceManufacturer", Value()).asString().empty());
    EXPECT_FALSE(context->call("getDeviceModel", Value()).asString().empty());
    // The status event is delivered by the loop and not within the call, so it has to be pumped
    // for.
    pump([&] { return !codes.empty(); });
    // Several rows pass a wrong number of arguments, but the one event expected is that of
    // start(); the others show their failure in the answer and the log. The blank before the brace
    // is the one that the listener above puts between code and level.
    EXPECT_EQ(codes,
              (std::vector<std::string>{code(C::EVENT_ERROR) + R"x( {"code": )x" +
                                        std::to_string(sv::sync::SyncEngineError::OSE_INTERNAL_ERROR) +
                                        R"x(, "message": "Invalid number of arguments passed into start()"})x"}));
}

// A run one of whose files fails is no completed run: the job ends in the error that
// counts its failed items, the other file goes up and the failed one stays unsynchronised.
TEST_F(SyncBridge, ARunWithAFailedFileEndsInAnError) {
    // Set before startClient(), because the first run begins there, and kept to the end of the
    // case. It names mine.kldx alone, so other.kldx in the same run shows that one failing file
    // does not hold back the rest.
    lumora::test::ScopedEnv failing{"TANDEMSYNC_FAIL_COPY", "mine.kldx"};
    putLocal("mine.kldx", "local project");
    putLocal("other.kldx", "other project");
    startClient();
    EXPECT_FALSE(runEnds()) << "the run was taken for completed";
    EXPECT_EQ(readCloud("other.kldx"), "other project");
    ASSERT_FALSE(statuses.empty());
    // The error has to be the last event: a job-finished event after it would tell the host that
    // the run had completed.
    EXPECT_EQ(statuses.back().first, code(C::EVENT_ERROR));
    EXPECT_NE(statuses.back().second.find("1 item was not synchronised"), std::string::npos) << statuses.back().second;
    EXPECT_NE(SyncFile::create("/mine.kldx")->status(), Status::SYNCHRONIZED);
}

// One client goes through a chain of runs, and each step builds on the files the last one left.
// Steps that go through a stream or a move wait with runEnds(), since the engine asks for those
// runs itself; steps that write to the disk or the cloud directly use runOnce().
TEST_F(SyncBridge, RealJobsBothWays) {
    putLocal("mine.kldx", "local project");
    // Put in the cloud before the client starts, so that the very first run has one file to send
    // and one to fetch.
    server().Control(R"({"other": [["new", "/theirs.kldx", "cloud project"]]})");
    startClient();
    ASSERT_TRUE(runEnds()) << server().ServerLog();
    EXPECT_EQ(readCloud("mine.kldx"), "local project");
    EXPECT_EQ(tmp.read("sync/files/theirs.kldx"), "cloud project");
    EXPECT_EQ(SyncFile::create("/mine.kldx")->status(), Status::SYNCHRONIZED);
    EXPECT_EQ(SyncFile::create("/theirs.kldx")->status(), Status::SYNCHRONIZED);
    EXPECT_EQ(statuses.front().first, code(C::EVENT_JOB_STARTED));
    EXPECT_EQ(statuses.back().first, code(C::EVENT_JOB_FINISHED));

    // A project written through a stream goes up.
    auto project = SyncFile::create("/new.kldx");
    auto stream = std::make_shared<sv::sync::SyncFileStream>();
    stream->openSyncFile(project, aeris::FileMode::WRITE);
    stream->writeUTFBytes("written here");
    stream->close();
    // Checked before the loop is pumped again: closing the stream has already marked the project
    // for upload, and the run that clears the mark has not been waited for yet.
    EXPECT_EQ(project->status(), Status::UNSYNCHRONIZED_UPLOAD);
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(readCloud("new.kldx"), "written here");
    EXPECT_EQ(project->status(), Status::SYNCHRONIZED);

    // Another client's change comes down.
    server().Control(R"({"other": [["write", "/theirs.kldx", "cloud project, edited"]]})");
    std::vector<std::string> changed;
    auto theirs = SyncFile::create("/theirs.kldx");
    // Listening for both types and comparing the whole list catches an edit that is reported as a
    // new file, as well as one that is reported twice.
    for (const char* type : {sv::sync::SyncFileEvent::SYNC_FILE_UPDATED, sv::sync::SyncFileEvent::SYNC_FILE_CREATED})
        theirs->addEventListener(type, [&](const auto& e) { changed.push_back(e->type()); });
    ASSERT_TRUE(runOnce());
    EXPECT_EQ(tmp.read("sync/files/theirs.kldx"), "cloud project, edited");
    EXPECT_EQ(changed, (std::vector<std::string>{"syncFileUpdated"}));

    // Both sides change one project: both are kept, the copy named with the filled suffix.
    putLocal("mine.kldx", "local edit", 10);
    // At this point both sides differ from the last synchronised text "local project": the disk
    // holds "local edit" and the cloud "cloud edit". The cloud's version keeps the name, and the
    // local one moves to the copy.
    server().Control(R"({"other": [["write", "/mine.kldx", "cloud edit"]]})");
    ASSERT_TRUE(runOnce());
    std::string copyName;
    // The copy's full name is not known beforehand, so it is found by its content: "local edit"
    // may now be only in the copy, as mine.kldx has taken the cloud's text.
    for (const auto& e : fs::directory_iterator(files()))
        if (tmp.read("sync/files/" + e.path().filename().string()) == "local edit") copyName = e.path().filename();
    ASSERT_FALSE(copyName.empty());
    EXPECT_NE(copyName.find(" (Conflicted copy from " + sv::sync::bridge::deviceManufacturer() + " " +
                            sv::sync::bridge::deviceModel() + " on "),
              std::string::npos)
        << copyName;
    EXPECT_EQ(tmp.read("sync/files/mine.kldx"), "cloud edit");
    // The host hears of the rename (so it marks the copy for upload and runs again).
    const auto told = [&](int event, const std::string& path) {
        // Looks for fragments of the payload text rather than a whole string, since the other
        // fields do not matter here. For the rename the start event carries the old path and the
        // finish event the new one, both with the same side and action.
        return std::any_of(statuses.begin(), statuses.end(), [&](const auto& s) {
            return s.first == code(event) && s.second.find("\"side\": 0, \"action\": 4") != std::string::npos &&
                   s.second.find("\"path\": \"" + path + "\"") != std::string::npos;
        });
    };
    EXPECT_TRUE(told(C::EVENT_ITEM_STARTED, "/mine.kldx"));
    EXPECT_TRUE(told(C::EVENT_ITEM_FINISHED, "/" + copyName));
    EXPECT_EQ(SyncFile::create("/" + copyName)->status(), Status::UNSYNCHRONIZED_UPLOAD);

    // A move is a move: nothing is uploaded again.
    fs::create_directories(files() / "folder");
    SyncFile::create("/new.kldx")->moveToSyncFile(SyncFile::create("/folder/new.kldx"));
    // new.kldx was uploaded earlier in this case, so the request log is emptied first. Without
    // that, the old upload would be taken for a second one caused by the move.
    server().ClearLog();
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(readCloud("folder/new.kldx"), "written here");
    EXPECT_EQ(readCloud("new.kldx"), "(none)");
    for (const auto& r : server().Requests()) EXPECT_EQ(r.find("POST /api/sync/files?name=new.kldx"), std::string::npos) << r;

    // Every event's payload is JSON as python reads it.
    std::ofstream out(tmp / "levels.txt");
    // Events without a payload are left out, as an empty line is not JSON. The script parses line
    // by line, so a payload with an unescaped line break would be cut in two and fail as well.
    for (const auto& [code, level] : statuses)
        if (!level.empty()) out << level << '\n';
    // Closed by hand, because python reads the file while this stream is still in scope and
    // buffered text would be missing. The script below is written through a temporary, which
    // closes at the end of its statement.
    out.close();
    std::ofstream(tmp / "check.py") << "import json, sys\nfor line in open(sys.argv[1]): json.loads(line)\n";
    EXPECT_EQ(std::system(("/usr/bin/python3 " + (tmp / "check.py").string() + " " + (tmp / "levels.txt").string()).c_str()), 0);
    engine->stop();
}

// Runs that follow each other at once each run on a job thread of their own; their events
// arrive as the engine made them: a run opens with its start and closes with its finish, never inside
// another, and each path's start, progress and finish come in that order.
TEST_F(SyncBridge, EventsKeepTheirOrderAcrossJobThreads) {
    for (int i = 0; i < 4; ++i) putLocal("p" + std::to_string(i) + ".kldx", std::string(8 * 1024, char('a' + i)));
    int runs = 0;
    startClient();
    engine->addEventListener(sv::sync::SyncEngineEvent::SYNC_COMPLETED, [&](const auto&) {
        // The next run is asked for while the finished one's thread is still ending.
        if (++runs >= 3) return;
        // Traced through: after run 1, p1 and p2 are rewritten with "run 1", 4101 bytes, dated 9
        // seconds ago; after run 2, p2 and p3 with "run 2", 8197 bytes, dated 8 seconds ago. Size
        // and time thus both differ from the version before, and p2 goes up in all three runs.
        for (int i = runs; i < runs + 2; ++i)
            putLocal("p" + std::to_string(i) + ".kldx", "run " + std::to_string(runs) + std::string(4096 * runs, 'x'),
                     10 - runs);
        engine->setNeedsSynchronizing(true);
    });
    ASSERT_TRUE(pump([&] { return runs >= 3; })) << server().ServerLog();
    // First the job threads have to end, so that nothing more is queued, and then the loop is
    // drained so that the last queued events reach `statuses`. In the other order an event could
    // be queued after the drain and be missing below.
    sv::sync::bridge::waitForIdleForTesting();
    loop->runUntilIdle();

    // The recorded events are replayed through a small state machine: `inRun` says whether a run
    // is open, and `stage` how far each path has come in it. Only the order is judged, so how many
    // progress events a file gets does not matter.
    int opened = 0, items = 0;
    bool inRun = false;
    enum Stage { NONE, STARTED, FINISHED };
    std::map<std::string, Stage> stage;  // per path in the current run
    for (const auto& [text, level] : statuses) {
        SCOPED_TRACE(text + " " + level);
        const int event = std::stoi(text);
        if (event == C::EVENT_JOB_STARTED) {
            EXPECT_FALSE(inRun) << "a run opened inside another";
            inRun = true;
            ++opened;
            // Stages count per run. p2 is sent in each of the three runs, and without this its
            // second start would be taken for a start in the middle of a transfer.
            stage.clear();
            continue;
        }
        EXPECT_TRUE(inRun) << "an event outside a run";
        // A run may close with a finish or with an error; either way, a path that was started in
        // it must have been finished by then.
        if (event == C::EVENT_JOB_FINISHED || event == C::EVENT_ERROR) {
            for (const auto& [path, at] : stage) EXPECT_EQ(at, FINISHED) << path << " never finished";
            inRun = false;
            continue;
        }
        if (event != C::EVENT_ITEM_STARTED && event != C::EVENT_ITEM_PROGRESS && event != C::EVENT_ITEM_FINISHED)
            continue;
        const std::string path = sv::sync::JSON::decode(level)["path"].asString();
        // A path seen for the first time enters as NONE, and one already known keeps its stage. A
        // progress or finish event that comes before any start therefore finds NONE and fails its
        // check.
        Stage& at = stage.try_emplace(path, NONE).first->second;
        if (event == C::EVENT_ITEM_STARTED) {
            ++items;
            EXPECT_EQ(at, NONE) << path << " started twice";
            at = STARTED;
        } else if (event == C::EVENT_ITEM_PROGRESS) {
            EXPECT_EQ(at, STARTED) << path << " progress outside its transfer";
        } else {
            EXPECT_EQ(at, STARTED) << path << " finished without a start";
            at = FINISHED;
        }
    }
    EXPECT_EQ(opened, 3);
    // 4 + 2 + 2 = 8 is the least number of starts; more are allowed, so the test does not depend
    // on whether other items are reported too.
    EXPECT_GE(items, 8) << "four uploads, then two and two";
    EXPECT_FALSE(inRun);
    // p0 is left out, as it is never rewritten. p1 was last written after run 1, and p2 and p3
    // after run 2, hence the two expected texts, each five characters long.
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(readCloud("p" + std::to_string(i) + ".kldx").substr(0, 5), i == 1 ? "run 1" : "run 2") << i;
    engine->stop();
}

// A good run comes first, so that each row starts from a client in step with the cloud and the one
// thing to meet is the arranged fault. `started` tells whether the engine is still started after
// the failure: the expired token stops it, the other two leave it going.
TEST_F(SyncBridge, EngineFailuresMapToTheirCodes) {
    putLocal("a.kldx", "a");
    startClient();
    ASSERT_TRUE(runEnds());
    engine->stop();
    struct Row {
        const char* name;
        std::function<void()> arrange;
        int code;
        bool started;
    };
    std::vector<int> codes;
    std::string message;
    // Added after the good run, so `codes` holds nothing but the failures of the rows.
    engine->addEventListener(sv::sync::SyncEngineErrorEvent::SYNC_ERROR, [&](const auto& e) {
        codes.push_back(std::static_pointer_cast<sv::sync::SyncEngineErrorEvent>(e)->code());
        message = std::static_pointer_cast<sv::sync::SyncEngineErrorEvent>(e)->message();
    });
    const std::vector<Row> table = {
        {"expired token", [] { server().Control(R"({"answer": [401, "{\"error\": \"expired\"}", "application/json"]})"); },
         105, false},
        {"unreachable host", [this] { engine->setServerEndpoint("localhost:1"); }, 111, true},
        {"quota", [] { server().Control(R"({"answer": [403, "exceeded quota", "text/plain"]})"); }, 215, true},
    };
    for (const auto& row : table) {
        codes.clear();
        // Restored before arrange(), because the unreachable row points the engine at another port
        // and the row after it needs the real server again.
        engine->setServerEndpoint("localhost:" + std::to_string(server().port));
        row.arrange();
        // New text in each row gives the run something to upload, and the age of 5 seconds sets it
        // apart from the day-old file of the first run.
        putLocal("a.kldx", std::string("changed for ") + row.name, 5);
        engine->start();
        runEnds();
        ASSERT_FALSE(codes.empty()) << row.name;
        EXPECT_EQ(codes.back(), row.code) << row.name << ": " << message;
        EXPECT_EQ(engine->isStarted(), row.started) << row.name;
        EXPECT_FALSE(engine->isSynchronizing()) << row.name << ": not restarted at once";
        // After the expired token the engine has stopped by itself. In the other rows it is
        // stopped here, so that the next start() is a real one.
        if (engine->isStarted()) engine->stop();
    }
}

// A change notified while a run is under way, the run then failing on the full cloud, starts
// the next run when the failed one ends: else the change waited for another notification.
TEST_F(SyncBridge, AChangeNotifiedDuringARunThatFailsIsSyncedByTheNextRun) {
    putLocal("a.kldx", "a");
    startClient();
    ASSERT_TRUE(runEnds());
    engine->stop();
    bool notified = false;
    engine->addEventListener(sv::sync::SyncEngineEvent::SYNC_STARTED, [&](const auto&) {
        // std::exchange() gives the old value, so only the first run is notified of a change. If
        // the second run were notified too, it would again be followed by another, and the runs
        // would not come to an end.
        if (!std::exchange(notified, true)) engine->pollingNotificationHandler();
    });
    // Set before start(), so that the first run is the one that meets the refusal. The test does
    // not take it back, and the run that follows is expected to complete.
    server().Control(R"({"answer": [403, "exceeded quota", "text/plain"]})");
    putLocal("b.kldx", "made while the cloud was full", 5);
    engine->start();
    EXPECT_FALSE(runEnds()) << "the full cloud did not fail the run";
    ASSERT_TRUE(notified);
    // Asked straight after the failed run's end, with no new change and no step of the clock: the
    // next run must already be under way because of the notification alone.
    ASSERT_TRUE(engine->isSynchronizing()) << "no run followed the change notified meanwhile";
    EXPECT_TRUE(runEnds());
    EXPECT_EQ(readCloud("b.kldx"), "made while the cloud was full");
}

// Listens on a loopback port only once opened, then hands each connection to `to`: until
// then a client's connection to the port is refused, as by a host that is down.
class LateRelay {
public:
    // Creates no socket; that is left to open(), so until then the system itself refuses
    // connections to the port.
    LateRelay(int port, int to) : m_port(port), m_to(to) {}
    int port() const { return m_port; }
    // The order matters: the flag ends the threads, the join waits for them, and only then is the
    // listening socket closed. Closed earlier, its number could be reused while serve() still
    // polls it. If open() was never called, there is no thread to join and no socket to close.
    ~LateRelay() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        if (m_listen >= 0) ::close(m_listen);
    }
    // Binding and listening are done on the caller's thread, so a client may connect as soon as
    // this returns, even before serve() has come to its first accept. If either step fails, no
    // thread is started, and the destructor has just the socket to close.
    void open() {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // With SO_REUSEADDR the bind also succeeds when earlier connections on this port are still
        // in their closing wait.
        const int one = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(m_port));
        ASSERT_EQ(::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(::listen(m_listen, 16), 0);
        m_thread = std::thread([this] { serve(); });
    }

private:
    // The 50 ms limit on poll() is what lets the loop notice m_stop; without it the thread would
    // sleep until the next connection, and the destructor would hang. The pipes watch the same
    // flag, so the joins at the end return soon after.
    void serve() {
        std::vector<std::thread> pipes;
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int in = ::accept(m_listen, nullptr, nullptr);
            if (in < 0) continue;
            pipes.emplace_back([this, in] { pipe(in); });
        }
        for (auto& t : pipes) t.join();
    }
    // Owns `in` from here on and closes both sockets on each way out. If the server cannot be
    // reached, the client just sees its connection close.
    void pipe(int in) {
        const int out = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(m_to));
        if (::connect(out, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            pollfd p[2] = {{in, POLLIN, 0}, {out, POLLIN, 0}};
            char buf[16384];
            for (bool open = true; open && !m_stop;) {
                if (::poll(p, 2, 50) <= 0) continue;
                // p[0] is the client and p[1] the server, so what is read from p[i] goes to p[1 -
                // i]. An end of input, an error or an incomplete send on either side ends the
                // whole connection, not just one direction.
                for (int i = 0; i < 2 && open; ++i) {
                    if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                    // Called only when poll() has reported something for this socket, so it does
                    // not block and hold up the other direction. MSG_NOSIGNAL in the send below
                    // turns a vanished peer into an error return, where SIGPIPE would end the test
                    // process.
                    const ssize_t n = ::read(p[i].fd, buf, sizeof buf);
                    open = n > 0 && ::send(p[1 - i].fd, buf, std::size_t(n), MSG_NOSIGNAL) == n;
                }
            }
        }
        ::close(out);
        ::close(in);
    }
    int m_port, m_to, m_listen = -1;
    // Set by the destroying thread and read by serve() and by each pipe, hence atomic.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A run that meets the cloud's lock, held by another device's run, or a cloud it cannot
// reach, is run again after a pause that doubles, until the fault passes and a run brings
// the other device's project; the pause is on the client's clock, so nothing runs before it.
TEST_F(SyncBridge, ABusyOrUnreachableCloudIsTriedAgainUntilARunCompletes) {
    using sv::sync::SyncEngine;
    putLocal("a.kldx", "a");
    startClient();
    ASSERT_TRUE(runEnds()) << server().ServerLog();
    std::vector<int> codes;
    int ended = 0, completed = 0;
    engine->addEventListener(sv::sync::SyncEngineErrorEvent::SYNC_ERROR, [&](const auto& e) {
        codes.push_back(std::static_pointer_cast<sv::sync::SyncEngineErrorEvent>(e)->code());
    });
    engine->addEventListener(sv::sync::SyncEngineEvent::SYNC_COMPLETED, [&](const auto&) { ++ended, ++completed; });
    engine->addEventListener(sv::sync::SyncEngineEvent::SYNC_ABORTED, [&](const auto&) { ++ended; });
    // Waits for the `n`-th run's end from here on.
    auto endOfRun = [&](int n) {
        const bool done = pump([&] { return ended >= n; });
        sv::sync::bridge::waitForIdleForTesting();
        return done;
    };
    // Steps the clock to just before `ms` from now, then to it: true when a run started at
    // the second step and not before.
    auto runsAfter = [&](double ms) {
        // For a pause of D the clock goes forward by D - 1 and then by 1. A run counts as early if
        // it is in progress or has already ended after the first step, which is why `ended` is
        // compared as well as the engine's state.
        const int before = ended;
        loop->advance(ms - 1);
        const bool early = engine->isSynchronizing() || ended != before;
        loop->advance(1);
        // A run against a closed port can end within that step.
        return !early && (engine->isSynchronizing() || ended != before);
    };

    // Made here but opened only by the last row's clear(). Until then the port has no listener,
    // which is the fault that row needs.
    LateRelay relay(ts::test::FreePort(), server().port);
    const struct {
        const char* fault;
        // make() sets the fault up before a run is asked for, and clear() lifts it after the first
        // retry has failed too.
        std::function<void()> make, clear;
        // The failed run's code, and the first retry's.
        int code, again;
        // The file that the other device adds along with the fault. Finding it on the disk at the
        // end shows that the last run really fetched something and did not just end without an
        // error.
        const char* theirs;
    } faults[] = {
        {"the cloud's lock held by another device's run",
         [] {
             server().Control(R"({"other": [["new", "/_tsdata_/lock.tsl", "By: their-phone.ann [c0ffee] at: )"
                              R"(2026.12.28 10:00:00 +0000 (process 7, run 1)\n"], ["new", "/theirs.kldx", "theirs"]]})");
         },
         [] { server().Control(R"({"other": [["delete", "/_tsdata_/lock.tsl"]]})"); },
         sv::sync::SyncEngineError::SV_LOCKED_BY_ANOTHER_JOB, sv::sync::SyncEngineError::SV_LOCKED_BY_ANOTHER_JOB,
         "theirs.kldx"},
        {"the other device's lock put up between this run's look for it and its own",
         [] {
             // The lock appears just before the client's own lock is uploaded, after its look for
             // one found nothing, so this run fails with another code. The retry finds the lock at
             // its first look, which is why `code` and `again` differ in this row.
             server().Control(R"({"other_before_upload_of": ["lock.tsl", [["new", "/_tsdata_/lock.tsl", "By: )"
                              R"(their-tablet.ann [c0ffee] at: 2026.12.28 10:00:00 +0000 (process 8, run 1)\n"], )"
                              R"(["new", "/raced.kldx", "raced"]]]})");
         },
         [] { server().Control(R"({"other": [["delete", "/_tsdata_/lock.tsl"]]})"); },
         sv::sync::SyncEngineError::SV_ITEM_CACHE_EMPTIED, sv::sync::SyncEngineError::SV_LOCKED_BY_ANOTHER_JOB,
         "raced.kldx"},
        {"the cloud out of reach (connections refused)",
         [&] {
             // The engine is stopped, and seen to be stopped, before the endpoint changes, so no
             // run is left that talks to the old one. The new file goes into the cloud by way of
             // the server itself, which can still be reached.
             engine->stop();
             ASSERT_TRUE(pump([&] { return !engine->isStarted(); }));
             server().Control(R"({"other": [["new", "/later.kldx", "later"]]})");
             engine->setServerEndpoint("localhost:" + std::to_string(relay.port()));
             engine->start();
         },
         [&] { relay.open(); }, sv::sync::SyncEngineError::SV_CANNOT_CONNECT_TO_HOST,
         sv::sync::SyncEngineError::SV_CANNOT_CONNECT_TO_HOST, "later.kldx"},
    };
    for (const auto& f : faults) {
        SCOPED_TRACE(f.fault);
        codes.clear();
        ended = completed = 0;
        f.make();
        engine->setNeedsSynchronizing(true);
        ASSERT_TRUE(endOfRun(1));
        // Comparing the whole list also shows that the failed run reported its error just once.
        ASSERT_EQ(codes, std::vector<int>{f.code}) << server().ServerLog();
        EXPECT_FALSE(engine->isSynchronizing()) << "not at once";
        // Still there at the first retry: the next pause is twice as long.
        ASSERT_TRUE(runsAfter(SyncEngine::RETRY_FIRST_DELAY_MS));
        ASSERT_TRUE(endOfRun(2));
        EXPECT_EQ(codes, (std::vector<int>{f.code, f.again}));
        // Lifted only now, after two failures, so that the pause before the third run is the
        // doubled one. With a first pause of D the series reads: fail, D, fail, 2D, complete.
        f.clear();
        ASSERT_TRUE(runsAfter(2 * SyncEngine::RETRY_FIRST_DELAY_MS));
        ASSERT_TRUE(endOfRun(3));
        EXPECT_EQ(completed, 1) << ::testing::PrintToString(codes);
        EXPECT_TRUE(fs::exists(files() / f.theirs));
        EXPECT_EQ(SyncFile::create(std::string("/") + f.theirs)->status(), Status::SYNCHRONIZED);
        // The series ended with the run: nothing more is run.
        loop->advance(4 * SyncEngine::RETRY_FIRST_DELAY_MS);
        // The clock has just gone forward by 4D, the pause that would come next after D and 2D, so
        // a series that had not ended would show here.
        EXPECT_FALSE(engine->isSynchronizing());
        EXPECT_EQ(ended, 3);
    }
}

}  // namespace

namespace {

// Checks the functions that build the payload texts, with no engine or server. Python reads the
// results back, so the escaping is judged by another parser than the bridge's own.
TEST(SyncBridgeLevels, PathsCountsAndBatches) {
    namespace L = sv::sync::bridge::levels;
    std::string list;
    // 250 names, with an additional empty line after p7. The empty line must not become a path, so
    // the batches hold 100, 100 and 50.
    for (int i = 0; i < 250; ++i) list += "p" + std::to_string(i) + (i == 7 ? "\n\n" : "\n");
    const auto batches = L::changedFiles(list.c_str());
    ASSERT_EQ(batches.size(), 3u);
    std::vector<std::size_t> sizes;
    for (const auto& b : batches) sizes.push_back(sv::sync::JSON::decode(b)["paths"].size());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{100, 100, 50}));
    // Index 49 of the third batch is 100 + 100 + 49 = 249, so neither the batch limits nor the
    // empty line lost or shifted a name. The slash in front is added by changedFiles().
    EXPECT_EQ(sv::sync::JSON::decode(batches[2])["paths"][49].asString(), "/p249");

    // The literal is split because \x takes in as many hex digits as follow: unsplit, the "e" of
    // "e.kldx" would become part of the number. The name brings together a quote, a backslash, a
    // tab and a control byte.
    const std::string odd = "a\"b\\c\td\x01" "e.kldx";
    // Five thousand million does not fit in 32 bits, and the total is the largest 64-bit value.
    // Python keeps integers exact, so a payload that had passed through a double would read
    // 18446744073709551616 and fail.
    const std::string progress = L::itemProgress(5000000000ull, 18446744073709551615ull, odd.c_str());
    const std::string finish = L::itemFinish(1, 2, odd.c_str(), 1, "");
    EXPECT_NE(progress.find("\"bytesCompleted\": 5000000000, "), std::string::npos) << progress;
    EXPECT_NE(progress.find("\\u0001"), std::string::npos) << "control bytes are escaped, not dropped";
    lumora::test::TempDir tmp;
    tmp.write("levels.txt", progress + "\n" + finish + "\n" + batches[0] + "\n");
    // Unpacking into exactly three names fails if a payload brings a line break of its own and so
    // makes a fourth line.
    tmp.write("check.py", R"(import json, sys
lines = open(sys.argv[1], encoding='utf-8').read().splitlines()
p, f, b = [json.loads(l) for l in lines]
assert p['bytesCompleted'] == 5000000000, p
assert p['bytesTotal'] == 18446744073709551615, p
assert p['path'] == '/a"b\\c\td\x01e.kldx', p['path']
assert f['path'] == p['path'] and f['errorMessage'] == '' and f['errorCode'] == 1
assert len(b['paths']) == 100
)");
    EXPECT_EQ(std::system(("/usr/bin/python3 " + (tmp / "check.py").string() + " " + (tmp / "levels.txt").string()).c_str()), 0);
}

// Push on this platform: the started client registers through the push library, a change
// made through the stand-in answers the held poll and reaches the local folder by the run
// the notification started, long before any timer of the client, and the network state
// read through the push extension follows NetworkManager.
TEST_F(SyncBridge, PushWakesTheClientAndReadsTheNetworkState) {
    auto& nm = networkManager();
    ASSERT_FALSE(nm.address.empty());
    // Points the process at the mock bus before the push context and the client are set up, so
    // that they read the mock's state and not that of the machine the test runs on.
    lumora::test::ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", nm.address);
    ASSERT_TRUE(nm.command("connectivity 4") && nm.command("metered 2") && nm.command("state 70"));
    sv::push::native::registerPushContext();
    sv::push::native::setLogSinkForTesting([](int, const std::string&) {});
    // The script side's requests trust the deployment's authority, as the application does.
    aeris::NetworkSettings::setCertificateAuthorityFile(ts::test::Pki().caPem.string());
    server().ClearLog();
    // Removed so that the first line read from it below is this client's subscription and not one
    // from an earlier case.
    std::filesystem::remove(server().state() / "push-subscriptions.log");
    startClient();
    ASSERT_TRUE(engine->usesPush());
    EXPECT_EQ(engine->networkState(), &sv::sync::NetworkState::WIFI);
    auto facade = sv::push::PushNotificationExtension::instance();
    auto notifier = std::dynamic_pointer_cast<sv::push::LongPollingNotifier>(facade->nativePushImpl());
    ASSERT_TRUE(notifier);
    int notified = 0;
    facade->addEventListener(sv::push::PushNotificationEvent::NOTIFIED, [&](const auto&) { ++notified; });
    double elapsed = 0;
    // Switches between a short pump for real network traffic and a 500 ms step of the client's
    // clock, for at most 60000 / 500 = 120 steps. `elapsed` lives outside, so successive waits
    // share that limit until it is set back to 0.
    auto waitFor = [&](const std::function<bool()>& done) {
        for (; elapsed < 60000; elapsed += 500) {
            if (lumora::test::pumpUntil(*loop.loop(), done, 50)) return true;
            loop->advance(500);
        }
        return done();
    };
    ASSERT_TRUE(runEnds());
    // The first poll's reply is the service's baseline; quiet afterwards.
    ASSERT_TRUE(waitFor([&] { return notifier->lastNotification() && !engine->isSynchronizing(); }))
        << ::testing::PrintToString(server().Requests()) << facade->isRegistered();
    sv::sync::bridge::waitForIdleForTesting();
    ASSERT_TRUE(waitFor([&] { return !engine->isSynchronizing(); }));
    const std::string subscriptions = slurpText(server().state() / "push-subscriptions.log");
    EXPECT_EQ(subscriptions.substr(0, subscriptions.find('\n')), "ok timeout=50");
    const auto posts = server().Log(true);
    ASSERT_FALSE(posts.empty());
    EXPECT_NE(std::find(posts.begin(), posts.end(),
                        std::string("POST /api/notification|noevents=0|ius=-|type=application/json|auth=") + ts::test::kPlainToken),
              posts.end());

    // Taken once the client is quiet after the first reply, so that a rise of exactly one, and an
    // id other than `seen`, can come only from the change made next.
    const int before = notified;
    const std::string seen = *notifier->lastNotification();
    elapsed = 0;
    server().Control(R"({"other": [["new", "/theirs.kldx", "cloud project"]]})");
    ASSERT_TRUE(waitFor([&] { return fs::exists(files() / "theirs.kldx") && !engine->isSynchronizing(); }));
    EXPECT_EQ(notified, before + 1) << "the run came from the notification";
    EXPECT_LT(elapsed, 60000) << "well before the client's own timers";
    EXPECT_EQ(slurpText(files() / "theirs.kldx"), "cloud project");
    // The next poll has to carry the id of the new notification and not the old one; otherwise the
    // service would be asked again from the old point.
    ASSERT_TRUE(waitFor([&] {
        for (const auto& r : server().Requests())
            if (r.find("&last_notification=" + *notifier->lastNotification()) != std::string::npos &&
                *notifier->lastNotification() != seen)
                return true;
        return false;
    }));

    ASSERT_TRUE(nm.command("connectivity 1"));
    // Called by hand, so that the state is read again at once and the check does not wait for a
    // signal from the bus. Both the engine and the push extension must then give the new state,
    // which is compared by address.
    engine->onNetworkChange();
    EXPECT_EQ(engine->networkState(), &sv::sync::NetworkState::OFFLINE);
    EXPECT_EQ(&facade->networkState(), &sv::push::PushNetworkState::OFFLINE);
    ASSERT_TRUE(nm.command("connectivity 4"));
    engine->onNetworkChange();
    EXPECT_EQ(engine->networkState(), &sv::sync::NetworkState::WIFI);
    engine->stop();
    // The registration is taken back over the network, so it is not gone when stop() returns. The
    // wait also makes sure that the DELETE request counted below has been sent.
    ASSERT_TRUE(waitFor([&] { return !facade->isRegistered(); }));
    const auto requests = server().Requests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "DELETE /api/notification"), 1);
    // Both settings belong to the process and not to this fixture, so they are put back for the
    // cases that follow.
    sv::push::native::setLogSinkForTesting(nullptr);
    aeris::NetworkSettings::setCertificateAuthorityFile("");
}

// A push registration the service keeps refusing: after the third refusal the client polls
// for changes meanwhile; when the network comes back the waiting registration goes at
// once, and with push registered the poller stops.
TEST_F(SyncBridge, APushRegistrationRefusedFallsBackToPollingAndRegistersWhenTheNetworkReturns) {
    auto& nm = networkManager();
    ASSERT_FALSE(nm.address.empty());
    lumora::test::ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", nm.address);
    ASSERT_TRUE(nm.command("connectivity 4") && nm.command("metered 2") && nm.command("state 70"));
    sv::push::native::registerPushContext();
    sv::push::native::setLogSinkForTesting([](int, const std::string&) {});
    aeris::NetworkSettings::setCertificateAuthorityFile(ts::test::Pki().caPem.string());
    // Given to the server before the client starts, as the first registration goes out soon after
    // that.
    server().Control(R"({"refuse_registrations": 3})");
    startClient();
    ASSERT_TRUE(engine->usesPush());
    auto facade = sv::push::PushNotificationExtension::instance();
    ASSERT_TRUE(runEnds());
    double elapsed = 0;
    auto waitFor = [&](const std::function<bool()>& done) {
        for (; elapsed < 60000; elapsed += 500) {
            if (lumora::test::pumpUntil(*loop.loop(), done, 50)) return true;
            loop->advance(500);
        }
        return done();
    };
    // Push counts as unavailable while the poller does its work, so this tells the fallback has
    // begun. Getting there takes waitFor(), which steps the clock over the pauses between the
    // attempts.
    ASSERT_TRUE(waitFor([&] { return !engine->pushIsAvailable(); })) << "the poller took over";
    EXPECT_FALSE(facade->isRegistered());
    auto posts = [] {
        const auto r = server().Requests();
        return std::count(r.begin(), r.end(), "POST /api/notification");
    };
    EXPECT_GE(posts(), 3) << "three refused (and the poller's own registration)";

    // Offline first and then online, since it is the change back to a working network that sends
    // the waiting registration. The mark alone, already at 4, would be no change.
    ASSERT_TRUE(nm.command("connectivity 1"));
    engine->onNetworkChange();
    ASSERT_TRUE(nm.command("connectivity 4"));
    engine->onNetworkChange();
    // Uses pump() and not waitFor(): the latter steps the clock by 500 ms at a time and could let
    // the pause run out, and then the registration would prove nothing about the network's return.
    ASSERT_TRUE(pump([&] { return facade->isRegistered(); })) << "at once, not at the pause's end";
    EXPECT_TRUE(engine->pushIsAvailable()) << "the poller stopped";
    engine->stop();
    ASSERT_TRUE(waitFor([&] { return !facade->isRegistered() && !engine->isStarted(); }));
    sv::push::native::setLogSinkForTesting(nullptr);
    aeris::NetworkSettings::setCertificateAuthorityFile("");
}

TEST_F(SyncBridge, StopMidRunThenTheNextRunFinishes) {
    putBigFiles();
    engine->setDebug(true);
    initialize(true);
    bool sawTransfer = false;
    signInWithSlowUploads(sawTransfer);
    engine->start();
    ASSERT_TRUE(pump([&] { return sawTransfer; }));
    // A second start while the job runs starts nothing.
    auto context = aeris::ExtensionContext::createExtensionContext(C::EXTENSION_ID, "");
    // Thirteen values are the number start() takes, so the call gets past the argument check that
    // refuses twelve in ArgumentTable, and its answer is that of a start during a running job.
    EXPECT_EQ(context->callWithArguments("start", std::vector<aeris::Value>(13, aeris::Value(""))).asInt(), C::RET_OK);
    // Limits changed mid-run reach the job.
    engine->setDownloadBandwidthLimit(64);
    {
        // The job is still running and can log at any moment, so the search must not go on while
        // the sink appends to the list.
        std::lock_guard<std::mutex> l(logLock);
        EXPECT_NE(std::find(bridgeLog.begin(), bridgeLog.end(),
                            "d/com.orvane.lumora:SyncEngineBridge: Bandwidth limits: upload 16, download 64"),
                  bridgeLog.end());
    }
    engine->abort();
    EXPECT_FALSE(runEnds()) << "stopped";
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print two texts of 96 KB on a failure.
    // The checks at the end give the size instead.
    EXPECT_TRUE(readCloud("big2.kldx") != bigText(2)) << "the stop came before the last upload";
    engine->stop();
    // At 16 KB/s the 288 KB would take up to 18 seconds; with the limit at 0 the second run need
    // not be waited for that long.
    engine->setUploadBandwidthLimit(0);
    engine->start();
    ASSERT_TRUE(runEnds());
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(readCloud("big" + std::to_string(i) + ".kldx") == bigText(i))
            << i << ": " << readCloud("big" + std::to_string(i) + ".kldx").size() << " bytes";
    engine->stop();
}

// Wi-Fi only, heard from NetworkManager alone (no routing change): a run waits while the
// link is metered and starts by itself once the same link is marked unmetered; a run under
// way stops when the link turns metered, and goes on to the end once it is unmetered again.
TEST_F(SyncBridge, WifiOnlyFollowsTheLinksMeteredMark) {
    using sv::sync::NetworkState;
    auto& nm = networkManager();
    ASSERT_FALSE(nm.address.empty());
    lumora::test::ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", nm.address);
    // In this test metered 1 reads as MOBILE and metered 2 as WIFI. The link starts out metered,
    // so the first run is held back.
    ASSERT_TRUE(nm.command("connectivity 4") && nm.command("state 70") && nm.command("metered 1"));
    putBigFiles();
    initialize(true);
    // Set before start(), as start() would otherwise begin a run on the metered link.
    engine->setMinimumNetworkStateForSynchronizing(&NetworkState::WIFI);
    bool sawTransfer = false;
    signInWithSlowUploads(sawTransfer);
    engine->start();
    EXPECT_EQ(engine->networkState(), &NetworkState::MOBILE);
    EXPECT_FALSE(engine->isSynchronizing()) << "held on a metered link";
    auto app = aeris::NativeApplication::nativeApplication();
    // Waited for before the mark changes: a change announced before the client listens would be
    // missed, and the held run would stay held.
    ASSERT_TRUE(pump([&] { return app->isWatchingNetworkManager(); })) << "the client listens for network changes";

    ASSERT_TRUE(nm.command("metered 2"));
    // Nothing in the test asks for this run, so the first progress event shows that the change of
    // the mark alone released it.
    ASSERT_TRUE(pump([&] { return sawTransfer; })) << "the held run started";
    EXPECT_EQ(engine->networkState(), &NetworkState::WIFI);

    ASSERT_TRUE(nm.command("metered 1"));
    EXPECT_FALSE(runEnds()) << "stopped on the metered link";
    EXPECT_EQ(engine->networkState(), &NetworkState::MOBILE);
    EXPECT_FALSE(engine->isSynchronizing());

    engine->setUploadBandwidthLimit(0);
    ASSERT_TRUE(nm.command("metered 2"));
    ASSERT_TRUE(runEnds()) << "unmetered again: the run goes on to the end";
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(readCloud("big" + std::to_string(i) + ".kldx"), bigText(i)) << i;
    engine->stop();
    engine->terminate();
    // The watch is checked after terminate() and not after stop(), so the test says nothing about
    // whether a client that is merely stopped still listens.
    EXPECT_FALSE(app->isWatchingNetworkManager()) << "the client stopped listening";
}

TEST_F(SyncBridge, AWipedFolderStopsTheJobAndTheCloudKeepsItsProjects) {
    for (int i = 0; i < 8; ++i) putLocal("p" + std::to_string(i) + ".kldx", "project " + std::to_string(i));
    startClient();
    ASSERT_TRUE(runEnds());
    // Removed directly on the disk, without the engine hearing of it, so the run has to be asked
    // for with runOnce(). To that run it looks as if the user had deleted all eight projects.
    for (int i = 0; i < 8; ++i) fs::remove(files() / ("p" + std::to_string(i) + ".kldx"));
    EXPECT_FALSE(runOnce()) << "the run refuses to delete every project";
    // Each project is read back with its text, so that a run which deleted some of them before it
    // refused would be caught too.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(readCloud("p" + std::to_string(i) + ".kldx"), "project " + std::to_string(i)) << i;
    engine->stop();
}

}  // namespace

namespace {

TEST_F(SyncBridge, AStaleTrustStoreIsRewritten) {
    // Written before initialize(), which must replace a file that is already there and has the
    // outer form of a certificate, not just fill in a missing one.
    tmp.write("sync/cacert.pem", "-----BEGIN CERTIFICATE-----\nstale\n-----END CERTIFICATE-----\n");
    initialize(true);
    const std::string written = tmp.read("sync/cacert.pem");
    EXPECT_EQ(written, sv::sync::SyncExtension::trustBundle());
    EXPECT_EQ(written.find("stale"), std::string::npos);
    EXPECT_NE(written.find(slurpText(ts::test::Pki().caPem)), std::string::npos) << "the deployment CA is in it";
    EXPECT_GT(written.size(), 100000u) << "the system bundle is in it";
}

TEST(SyncEngineLogger, Thresholds) {
    namespace Log = sv::sync::SyncEngineLogger;
    aeris::ClassState::Scope classes;
    std::vector<std::string> lines;
    // A line passes when its number is not above the level. At the starting level info (3) passes
    // and debug (4) does not; level 4 lets debug through; at 0 only fatal (0) is left, so error is
    // dropped; and at -1 even fatal is. Several arguments are joined with commas, hence "3 a,b".
    Log::setOutput([&](int level, const std::string& text) { lines.push_back(std::to_string(level) + " " + text); });
    Log::debug({"hidden"});
    Log::info({"a", "b"});
    Log::setLoggingLevel(4);
    Log::debug({"shown"});
    Log::setLoggingLevel(0);
    Log::error({"hidden"});
    Log::fatal({"end"});
    Log::setLoggingLevel(-1);
    Log::fatal({"hidden"});
    EXPECT_EQ(lines, (std::vector<std::string>{"3 a,b", "4 shown", "0 end"}));
}

}  // namespace
