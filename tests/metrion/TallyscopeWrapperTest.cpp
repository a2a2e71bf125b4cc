/*
 * Runs the wrapper, its offline queue and the online monitor against a local collector that
 * records what it receives. An answer given through restartOptInWorkflowWithValue() opens the way;
 * from then on pages and events are written as batch files, sent when the queue is online, and
 * deleted after delivery. Time is a virtual clock moved by loop->advance(), while network traffic
 * is real and has to be awaited with settle() or awaitHits(). Most checks therefore compare three
 * places: the collector's hits, the files on disk and the queue's own state.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "ClientFixture.h"
#include "aeris/ext/StatusEvent.h"
#include "aeris/io/AtomicFile.h"
#include "aeris/io/File.h"
#include "aeris/io/SharedObject.h"
#include "aeris/net/URLMonitor.h"
#include "metrion/Tallyscope.h"
#include "aeris/core/XML.h"
#include "neb/core/NEBConfiguration.h"

namespace metrion::test {
namespace {

using Client = ClientFixture;

// The answer is -1 while open, 0 for a refusal and 1 for agreement. Tracking before agreement must
// leave neither a hit nor a file, since anything stored could be sent later.
TEST_F(Client, NothingBeforeConsentNothingAfterRefusalOneOptInHitAfterAgreement) {
    start();
    EXPECT_EQ(wrapper->optIn(), -1);
    wrapper->track(utils::TallyscopeClient::EVENT_LAUNCH, nullptr, false);
    page("Home");
    ASSERT_TRUE(settle());
    EXPECT_FALSE(std::filesystem::exists(queueFolder())) << "no queue file before the answer";
    EXPECT_FALSE(TallyscopeSettings::exists(TallyscopeWrapper::OPT_IN_PREFS_FILE)) << "no launch version either";

    wrapper->restartOptInWorkflowWithValue(0, false, -1);
    page("Home");
    // Covers three of the queue's 5000 ms ticks, so a hit that was wrongly kept would have had its
    // chance to go out.
    loop->advance(15000);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(collector().hits().empty()) << "a refusal is not sent";
    EXPECT_FALSE(std::filesystem::exists(queueFolder()));
    EXPECT_EQ(TallyscopeWrapper::getEulaAndOptInState().get("optInValue").asNumber(), 0);

    // The next start: the user changes the answer in the settings.
    start();
    // The refusal is read back from storage by a new start.
    EXPECT_EQ(wrapper->optIn(), 0);
    wrapper->restartOptInWorkflowWithValue(1, false, -1);
    // Waiting here fixes the order: the opt-in record is in before the page hit is made.
    ASSERT_TRUE(awaitHits(1));
    page("Home", aeris::Value::map({{"prop1", "a b"}, {"prop2", "x+y"}}));
    ASSERT_TRUE(awaitHits(2));
    const auto hits = parsed(collector().hits());
    ASSERT_EQ(hits.size(), 2u);
    // rfind() with position 0 tests for a prefix; the changing cache buster after the s is left
    // out of the comparison.
    EXPECT_EQ(hits[0].path.rfind("/b/ss/anonymous-suite/0/QAS-3.4.4-AS3/s", 0), 0u) << hits[0].path;
    EXPECT_EQ(hits[0].get("pageName"), "opt-in");
    EXPECT_EQ(hits[0].get("vid"), "<none>") << "the anonymous record carries no visitor id";
    EXPECT_EQ(hits[0].get("c22"), "Linux");
    EXPECT_EQ(hits[1].path.rfind("/b/ss/app-suite/0/QAS-3.4.4-AS3/s", 0), 0u) << hits[1].path;
    EXPECT_EQ(hits[1].get("pageName"), "Home");
    EXPECT_EQ(hits[1].get("c1"), "a b");
    EXPECT_EQ(hits[1].get("c2"), "x+y");
    // The application suite gets a visitor id in hashed form, unlike the anonymous suite above.
    EXPECT_EQ(hits[1].get("vid"), TallyscopeSettings::hash("abc"));
    EXPECT_EQ(hits[1].get("ns"), "lumora");
    // The clock stands at 1766140000123 ms; ts carries whole seconds and drops the 123.
    EXPECT_EQ(hits[1].get("ts"), "1766140000");
    EXPECT_EQ(hits[1].pairs.front().first, "AQB");
    EXPECT_EQ(hits[1].pairs.back().first, "AQE");
    // The raw request is checked too, because the parsed values are already decoded and no longer
    // show how a space or a plus was sent.
    EXPECT_NE(collector().hits()[1].find("&c1=a%20b"), std::string::npos);
    EXPECT_NE(collector().hits()[1].find("&c2=x%2By"), std::string::npos);

    // The same answer again records nothing; switching off deletes what waits and sends nothing after.
    wrapper->restartOptInWorkflowWithValue(1, false, -1);
    // Held back on purpose, so that there is a waiting file for the switch-off to delete. One file
    // also shows that the repeated answer added no record.
    wrapper->queue().isOnline = false;
    page("Waiting");
    EXPECT_EQ(filesOnDisk(), 1u);
    wrapper->restartOptInWorkflowWithValue(0, true, -1);
    EXPECT_FALSE(std::filesystem::exists(queueFolder()));
    // Going online and flushing gives any leftover every chance to be sent before the count is
    // compared.
    wrapper->queue().isOnline = true;
    page("After");
    wrapper->queue().flushEvents(true);
    loop->advance(15000);
    ASSERT_TRUE(settle());
    EXPECT_EQ(collector().hits().size(), 2u);
}

// An empty tracking server turns the client off even with the user's agreement: there is no host
// to send to, so hits must not pile up on disk.
TEST_F(Client, UnsetDeploymentSettingsQueueNothing) {
    auto c = config();
    c.trackingServer.clear();
    wrapper = std::make_shared<TallyscopeWrapper>("Lumora", "prod", c);
    wrapper->setupMetrion();
    wrapper->restartOptInWorkflowWithValue(1, false, -1);
    page("Home");
    ASSERT_TRUE(settle());
    EXPECT_FALSE(std::filesystem::exists(queueFolder()));
}

TEST_F(Client, TheDeploymentSettingsAndTheShippedConfigurationWithoutValues) {
    // Saved values go to the store under the storage folder: this case's own.
    aeris::File::setApplicationStoragePath(dir.path() / "app");
    std::ifstream in(lumora::test::sourceDir() / "NEBConfig.xml");
    // The stream iterators copy the file unchanged, with its white space, which operator>> would
    // skip.
    neb::NEBConfiguration::initConfigs(aeris::XML::parse(std::string(std::istreambuf_iterator<char>(in), {})));
    // Each setting must exist in the shipped file and be empty there, so that no deployment's host
    // or suite is built in.
    for (const char* name : {TallyscopeWrapper::SETTING_TRACKING_SERVER, TallyscopeWrapper::SETTING_VISITOR_NAMESPACE,
                             TallyscopeWrapper::SETTING_GLOBAL_RSID, TallyscopeWrapper::SETTING_ANONYMOUS_RSID,
                             TallyscopeWrapper::SETTING_APP_RSID, TallyscopeWrapper::SETTING_GLOBAL_QA_RSID,
                             TallyscopeWrapper::SETTING_ANONYMOUS_QA_RSID, TallyscopeWrapper::SETTING_APP_QA_RSID}) {
        const auto entry = neb::NEBConfiguration::getConfig(name);
        ASSERT_NE(entry, nullptr) << name << " is a setting of the application";
        EXPECT_EQ(entry->get_value(), "") << name << " has no built-in value";
        // Every setting gets a value made from its own name, so a field filled from the wrong
        // setting shows up below.
        entry->setValue(std::string("v-") + name);
    }
    const auto c = TallyscopeWrapper::Config::fromSettings();
    EXPECT_EQ(c.trackingServer, "v-metrionTrackingServer");
    EXPECT_EQ(c.anonymousQaRsid, "v-metrionAnonymousQASuite");
    EXPECT_EQ(c.appRsid, "v-metrionAppSuite");
    // Shared objects and the storage path are static and would otherwise carry these values into
    // the next test.
    aeris::SharedObject::resetForTesting();
    aeris::File::setApplicationStoragePath({});
}

TEST_F(Client, OfflinePagesLandInBatchesThatAnOutsideReaderDecodesAndGoOutOldestFirst) {
    start();
    // With 0 as the last argument the agreement makes no opt-in record, unlike -1 in the consent
    // test. The four files expected below are thus the three pages and the launch.
    wrapper->restartOptInWorkflowWithValue(1, false, 0);
    wrapper->queue().isOnline = false;
    for (int i = 0; i < 3; ++i) {
        page("Page " + std::to_string(i));
        // One second apart, so each page has its own ts and the order of sending can be checked.
        nowMs += 1000;
    }
    wrapper->track(utils::TallyscopeClient::EVENT_LAUNCH, nullptr, false);
    const auto files = batchFiles();
    ASSERT_EQ(files.size(), 4u);
    for (const auto& f : files) EXPECT_EQ(f.filename().string().rfind("1_", 0), 0u) << f;
    const auto values = readBatches(files);
    ASSERT_EQ(values.size(), 4u);
    // Times are stored as dates in milliseconds; they become seconds when the request is built.
    EXPECT_EQ(values[0].rfind("{\"timestamp\": {\"$date\": 1766140000123.0}, \"account\": \"app-suite\", "
                              "\"extraData\": {\"pageName\": \"Page 0\"",
                              0),
              0u)
        << values[0];
    // The launch goes to the global suite, while pages go to the application's.
    EXPECT_NE(values[3].find("\"account\": \"global-suite\""), std::string::npos) << values[3];
    EXPECT_NE(values[3].find("\"pageName\": \"Lumora:Linux:First Launch: New\""), std::string::npos);
    EXPECT_NE(values[3].find("\"events\": \"event21\""), std::string::npos);

    wrapper->queue().isOnline = true;
    // All four hits come from files, so this also shows that a stored batch can be read back and
    // sent.
    wrapper->queue().flushEvents(false);
    ASSERT_TRUE(awaitHits(4));
    const auto hits = parsed(collector().hits());
    ASSERT_EQ(hits.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(hits[i].get("pageName"), "Page " + std::to_string(i));
        EXPECT_EQ(hits[i].get("ts"), std::to_string(1766140000 + i)) << "recorded 123 ms past the second";
    }
    EXPECT_EQ(hits[3].get("events"), "event21");
    // A batch file is removed once its hits are delivered; otherwise they would be counted twice.
    EXPECT_EQ(filesOnDisk(), 0u);
}

// The kind of launch comes from comparing the stored version with the running one, 2.1. Nothing
// stored means New with event21, the same version means a plain Launch with event23, and another
// one means Update with event22.
TEST_F(Client, LaunchKinds) {
    start();
    wrapper->restartOptInWorkflowWithValue(1, false, 0);
    wrapper->queue().isOnline = false;
    const struct {
        const char* stored;  // nullptr: nothing stored
        const char* page;
        const char* events;
        const char* storedAfter;
    } cases[] = {{nullptr, "First Launch: New", "event21", "2.1"},
                 {"2.1", "Launch", "event23", "2.1"},
                 {"1.9", "First Launch: Update", "event22", "2.1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        // Each case starts without batches and without a stored version, or the previous case
        // would decide its result.
        wrapper->queue().removeAnalyticsData();
        TallyscopeSettings::remove(TallyscopeWrapper::OPT_IN_PREFS_FILE);
        if (c.stored) TallyscopeSettings::writeProp(TallyscopeWrapper::OPT_IN_PREFS_FILE,
                                                    TallyscopeWrapper::STARTUP_VERSIONS_PREFS_KEY, c.stored);
        // The caller's own events stay in front and the launch event is joined to them with a
        // comma.
        wrapper->track(utils::TallyscopeClient::EVENT_LAUNCH, aeris::Value::map({{"events", "event5"}}), false);
        const auto values = readBatches(batchFiles());
        ASSERT_EQ(values.size(), 1u);
        EXPECT_NE(values[0].find(std::string("\"pageName\": \"Lumora:Linux:") + c.page + "\""), std::string::npos)
            << values[0];
        EXPECT_NE(values[0].find(std::string("\"events\": \"event5,") + c.events + "\""), std::string::npos);
        // The launch stores the running version, so the next start counts as a plain launch.
        EXPECT_EQ(TallyscopeSettings::readProp(TallyscopeWrapper::OPT_IN_PREFS_FILE,
                                               TallyscopeWrapper::STARTUP_VERSIONS_PREFS_KEY, "")
                      .asString(),
                  c.storedAfter);
    }
    // Events that need a member are refused before anything is queued.
    wrapper->queue().removeAnalyticsData();
    // prop25 is missing here and the upload below has no members at all; both are dropped without
    // a file.
    wrapper->track(utils::TallyscopeClient::EVENT_ASSET_SHARE_SERVICE, aeris::Value::map({{"prop24", "Mail"}}), false);
    wrapper->track(utils::TallyscopeClient::EVENT_ASSET_UPLOAD, aeris::Value::map(), false);
    EXPECT_FALSE(std::filesystem::exists(queueFolder()));
    // With both members present the page name ends in the two values joined without a separator,
    // and prop24 is copied to eVar24.
    wrapper->track(utils::TallyscopeClient::EVENT_ASSET_SHARE_SERVICE,
                   aeris::Value::map({{"prop24", "Mail"}, {"prop25", "photo"}}), false);
    const auto values = readBatches(batchFiles());
    ASSERT_EQ(values.size(), 1u);
    EXPECT_NE(values[0].find("\"pageName\": \"Lumora:Linux:Asset Shared: Service:Mailphoto\""), std::string::npos);
    EXPECT_NE(values[0].find("\"eVar24\": \"Mail\""), std::string::npos);
    EXPECT_NE(values[0].find("\"events\": \"event25\""), std::string::npos);
}

// Covers an error answer, no answer and a certificate that does not match. In each case the hit
// must stay on disk, be tried again on the next tick and arrive exactly once.
TEST_F(Client, CollectorFaultsKeepHitsUntilItRecovers) {
    start();
    wrapper->restartOptInWorkflowWithValue(1, false, 0);
    const struct {
        const char* fault;
    } faults[] = {{"fail"}, {"hang"}, {"untrusted"}};
    // Shortened to 300 ms so that the hanging collector counts as failed soon.
    aeris::URLRequest::setDefaultIdleTimeout(300);
    const Certificate other = Certificate::create(dir.path(), "other");
    std::size_t expected = 0;
    for (const auto& f : faults) {
        SCOPED_TRACE(f.fault);
        const std::string fault = f.fault;
        // Trusting another certificate makes the collector's own one fail the check. The collector
        // still records, so an empty result shows that nothing passed the handshake.
        if (fault == "untrusted") aeris::NetworkSettings::setCertificateAuthorityFile(other.cert.string());
        else collector().setMode(fault);
        page(std::string("During ") + fault);
        ASSERT_TRUE(settle());
        loop->advance(5000);  // one more try per tick, no more
        ASSERT_TRUE(settle());
        EXPECT_EQ(collector().hits().size(), expected);
        EXPECT_EQ(filesOnDisk(), 1u) << "kept";
        // Both are reset whatever the fault was, so the next round starts from a working
        // collector.
        collector().setMode("record");
        aeris::NetworkSettings::setCertificateAuthorityFile(gTrusted->cert.string());
        loop->advance(5000);
        // Raised by one per fault: a lost hit would run into the wait, and a duplicate would break
        // the next round's count.
        ASSERT_TRUE(awaitHits(++expected));
        EXPECT_EQ(parsed(collector().hits()).back().get("pageName"), std::string("During ") + fault);
        EXPECT_EQ(filesOnDisk(), 0u);
    }
}

// The monitor probes the tracking host and sets the queue's isOnline. Listeners hear of changes
// and not of each probe.
TEST_F(Client, TheOnlineMonitorSwitchesSendingWithOneEventPerChange) {
    auto c = config();
    c.onlineMonitor = true;
    wrapper = std::make_shared<TallyscopeWrapper>("Lumora", "prod", c);
    wrapper->setupMetrion();
    ASSERT_NE(wrapper->onlineMonitor(), nullptr);
    // Even a probe is a contact with the host, so none may start before the agreement.
    EXPECT_FALSE(wrapper->onlineMonitor()->running()) << "not before the user agrees";
    EXPECT_EQ(wrapper->onlineMonitor()->url(), "https://" + collector().host() + "/");
    std::vector<std::string> codes;
    wrapper->onlineMonitor()->addEventListener(aeris::StatusEvent::STATUS, [&](const aeris::EventPtr& e) {
        // Listeners receive the base event type; STATUS events are StatusEvent objects, which
        // makes the cast valid.
        codes.push_back(std::static_pointer_cast<aeris::StatusEvent>(e)->code());
    });
    // Probes use real sockets, so the loop is pumped until the condition holds or 20000 ms have
    // passed.
    auto pumpFor = [&](const std::function<bool()>& done) { return lumora::test::pumpUntil(*loop.loop(), done, 20000); };
    wrapper->restartOptInWorkflowWithValue(1, false, 0);
    // The first probe already reports a change, from unknown to available.
    ASSERT_TRUE(pumpFor([&] { return codes.size() == 1; }));
    EXPECT_TRUE(wrapper->queue().isOnline);

    // The next probe, 5000 ms later, gets an error answer and puts the queue offline.
    collector().setMode("fail");
    loop->advance(5000);
    ASSERT_TRUE(pumpFor([&] { return codes.size() == 2; }));
    EXPECT_FALSE(wrapper->queue().isOnline);
    page("Offline");
    EXPECT_FALSE(wrapper->queue().isSending()) << "nothing tried while the host does not answer";
    EXPECT_EQ(filesOnDisk(), 1u);
    // The next probe fails too and is over before the host comes back: it must neither
    // repeat the event nor send.
    // (Its answer may already be in by the time the clock's step returns.)
    loop->advance(5000);
    ASSERT_TRUE(pumpFor([&] { return !wrapper->onlineMonitor()->checking(); }));
    EXPECT_EQ(codes.size(), 2u);
    EXPECT_FALSE(wrapper->queue().isSending());
    // Recovery needs no new page: the available event alone makes the queue send the stored one.
    collector().setMode("record");
    loop->advance(5000);
    ASSERT_TRUE(awaitHits(1));
    EXPECT_EQ(codes, (std::vector<std::string>{aeris::URLMonitor::AVAILABLE, aeris::URLMonitor::UNAVAILABLE,
                                               aeris::URLMonitor::AVAILABLE}));
    EXPECT_EQ(parsed(collector().hits()).front().get("pageName"), "Offline");
    wrapper->restartOptInWorkflowWithValue(0, true, -1);
    EXPECT_FALSE(wrapper->onlineMonitor()->running()) << "a switch-off stops the probes";
}

// With a limit of three files, a write that fails must harm neither the batches on disk nor the
// event being written.
TEST_F(Client, AFailedWriteKeepsTheBatchInMemoryAndTheFullFolderEvictsTheOldest) {
    start();
    wrapper->restartOptInWorkflowWithValue(1, false, 0);
    wrapper->queue().isOnline = false;
    wrapper->queue().maxFiles = 3;
    page("First");
    // Makes the next write break off, so Second stays in memory and First remains the one file.
    aeris::atomicFile::failNextWriteAfterForTesting(5);
    page("Second");
    EXPECT_EQ(wrapper->queue().memoryEvents(), 1u);
    EXPECT_EQ(batchFiles().size(), 1u);
    EXPECT_EQ(readBatches(batchFiles()).size(), 1u) << "the first batch is intact";
    // Second and Third are written together in one batch, which empties the memory.
    page("Third");
    EXPECT_EQ(wrapper->queue().memoryEvents(), 0u);
    ASSERT_EQ(batchFiles().size(), 2u);
    EXPECT_EQ(readBatches({batchFiles()[1]}).size(), 2u) << "the kept event goes with the next batch";
    page("Fourth");
    nowMs += 1;
    // The fourth file would pass the limit of three, so the file holding First goes. Four events
    // remain in three files, because one of them holds two.
    page("Fifth");
    const auto values = readBatches(batchFiles());
    ASSERT_EQ(batchFiles().size(), 3u);
    ASSERT_EQ(values.size(), 4u);
    for (const auto& v : values) EXPECT_EQ(v.find("First"), std::string::npos) << "the oldest was evicted";
    EXPECT_NE(values[1].find("Second"), std::string::npos);
}

// If batches cannot be written, events stay in memory, with a limit equal to a full folder:
// maxFiles times the events per batch.
TEST_F(Client, WithNoWritableFolderMemoryKeepsTheNewestAFullFolderWould) {
    std::filesystem::create_directories(storage());
    // A plain file under the folder's name makes creating the folder fail.
    std::ofstream(queueFolder()) << "not a folder";
    start();
    wrapper->restartOptInWorkflowWithValue(1, false, 0);
    wrapper->queue().isOnline = false;
    wrapper->queue().maxFiles = 2;
    const std::size_t limit = 2 * TallyscopeOfflineQueue::MAX_UPLOAD_THROTTLE_EVENTS;
    // Fifty more than the limit, so the count below holds only if events are dropped.
    for (std::size_t i = 0; i < limit + 50; ++i) page("Page " + std::to_string(i));
    EXPECT_EQ(wrapper->queue().memoryEvents(), limit);
    EXPECT_TRUE(std::filesystem::is_regular_file(queueFolder()));
}

// The list of batches is a separate file. If it cannot be read, the batches in the folder must
// still be found and sent in their old order.
TEST_F(Client, ALostListIsRebuiltFromTheFolder) {
    start();
    wrapper->restartOptInWorkflowWithValue(1, false, 0);
    wrapper->queue().isOnline = false;
    for (const char* name : {"One", "Two", "Three"}) {
        page(name);
        // Gives each batch a time of its own, which the rebuilt order can follow.
        nowMs += 1;
    }
    // The old client has to be gone before its files are damaged, or it could still write a good
    // list over them.
    wrapper.reset();
    std::ofstream(storage() / TallyscopeOfflineQueue::BUFFERED_ANALYTICS_FILE) << "damaged";
    std::ofstream(queueFolder() / ".tmp-stray") << "half";
    start();
    // No answer is given in this run; the agreement comes from the stored one.
    wrapper->queue().startEventFlushing();
    wrapper->queue().flushEvents(false);
    ASSERT_TRUE(awaitHits(3));
    const auto hits = parsed(collector().hits());
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_FALSE(std::filesystem::exists(queueFolder() / ".tmp-stray")) << "what an interrupted write left";
    EXPECT_EQ(hits[0].get("pageName"), "One");
    EXPECT_EQ(hits[2].get("pageName"), "Three");
}

// The state is read from the files each time: eulaEnabled and optInEnabled say which dialog is
// still to be shown.
TEST_F(Client, WorkflowStatesAndDamagedFilesBringTheDialogsBack) {
    auto state = [] { return TallyscopeWrapper::getEulaAndOptInState(); };
    auto expectState = [&](bool eula, bool optIn, int value, const char* what) {
        SCOPED_TRACE(what);
        const aeris::Value s = state();
        EXPECT_EQ(s.get("eulaEnabled").asBool(), eula);
        EXPECT_EQ(s.get("optInEnabled").asBool(), optIn);
        EXPECT_EQ(s.get("optInValue").asNumber(), value);
        // The flag has to agree with the value: it is true as soon as an answer, yes or no, is
        // stored.
        EXPECT_EQ(s.get("optInWasLocal").asBool(), value != -1);
    };
    expectState(true, true, -1, "first start");
    start();
    aeris::Value s = state();
    // Declined terms save nothing and return false, so the dialog comes back at the next start.
    EXPECT_FALSE(TallyscopeWrapper::saveEulaAndOptInState(s, aeris::Value::map({{"wasEulaAccepted", false}}), wrapper));
    EXPECT_FALSE(TallyscopeSettings::exists(TallyscopeWrapper::EULA_PREFS_FILE));
    // Marks the question as not shown in this round. Accepting the terms must not count as an
    // answer to it, so the next state has it enabled again.
    s.set("optInEnabled", false);
    EXPECT_TRUE(TallyscopeWrapper::saveEulaAndOptInState(s, aeris::Value::map({{"wasEulaAccepted", true}}), wrapper));
    expectState(false, true, -1, "terms accepted, question open");
    s = state();
    // Saving the second answer also reaches the running wrapper, whose optIn() is 1 without a
    // restart.
    EXPECT_TRUE(TallyscopeWrapper::saveEulaAndOptInState(s, aeris::Value::map({{"wasOptInAccepted", true}}), wrapper));
    expectState(false, false, 1, "both answered");
    EXPECT_EQ(wrapper->optIn(), 1);

    for (const char* damage : {"", "\x0A\x0B\x01", "\xFF\xFF\xFF"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(damage)));
        // Opening replaces the earlier content, and each temporary stream is closed at the end of
        // its statement, so the state below reads finished files.
        for (const char* file : {TallyscopeWrapper::EULA_PREFS_FILE, TallyscopeWrapper::OPT_IN_PREFS_FILE})
            std::ofstream(storage() / file, std::ios::binary) << damage;
        expectState(true, true, -1, "damaged files count as unanswered");
    }
    // Answers stored elsewhere are never read.
    std::filesystem::create_directories(dir.path() / "documents");
    expectState(true, true, -1, "still unanswered");
}

}  // namespace
}  // namespace metrion::test
