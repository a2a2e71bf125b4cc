/*
 * Exercises the application object: delivery of invocations, activation and network events, the
 * ways a run can end, the restart after it, and the descriptor that supplies the application id. A
 * virtual loop drives all timing, so waits of seconds pass at once through advance(). Most tests
 * of the end install an exit handler that records the code instead of quitting the loop, and two
 * let exit() stop a running loop. Unsaved SharedObject data serves as proof that the end writes
 * out what was pending.
 */
#include "aeris/io/NativeApplication.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "StoreTestSupport.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/io/BrowserInvokeEvent.h"
#include "aeris/io/File.h"
#include "aeris/io/InvokeEvent.h"
#include "aeris/io/SharedObject.h"

using aeris::Event;
using aeris::InvokeEvent;
using aeris::NativeApplication;

namespace {

// SetUp runs after all members are built, so the application is fetched with the loop and the
// class state scope in place. The members are destroyed in reverse order: class state,
// application, loop.
class NativeApplicationTest : public ::testing::Test {
protected:
    void SetUp() override { app = NativeApplication::nativeApplication(); }
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    std::shared_ptr<NativeApplication> app;
    aeris::ClassState::Scope classState;
};

}  // namespace

// Invocations that arrive before a listener does are queued, as a start with arguments may come
// before the program is ready to hear of it.
TEST_F(NativeApplicationTest, InvocationsWaitForTheirListener) {
    EXPECT_EQ(NativeApplication::nativeApplication(), app);
    app->invoke({"-loadExtension", "/opt/ext", "pic.kldx"}, "/home/u/work");
    // An empty working directory reaches the listener as a null currentDirectory, so listeners
    // must check before using it.
    app->invoke({"second.kldx"}, "");
    app->browserInvoke({"a b", "c"});
    loop->runUntilIdle();  // nobody listens yet: everything waits

    std::vector<std::string> seen;
    app->addEventListener(InvokeEvent::INVOKE, [&](const std::shared_ptr<Event>& e) {
        auto inv = std::static_pointer_cast<InvokeEvent>(e);
        std::string line = inv->currentDirectory ? inv->currentDirectory->nativePath() : "<none>";
        for (const auto& a : inv->arguments) line += " " + a;
        seen.push_back(line);
    });
    EXPECT_TRUE(seen.empty()) << "never inside addEventListener";
    loop->runUntilIdle();
    // Both queued calls arrive in the order in which they were made, with their arguments
    // unchanged.
    EXPECT_EQ(seen, (std::vector<std::string>{"/home/u/work -loadExtension /opt/ext pic.kldx", "<none> second.kldx"}));

    // Browser invocations wait in a queue of their own: the INVOKE listener above did not release
    // them. The argument "a b" stays one argument despite its space.
    std::vector<std::string> browser;
    app->addEventListener(aeris::BrowserInvokeEvent::BROWSER_INVOKE, [&](const std::shared_ptr<Event>& e) {
        browser = std::static_pointer_cast<aeris::BrowserInvokeEvent>(e)->arguments;
    });
    loop->runUntilIdle();
    EXPECT_EQ(browser, (std::vector<std::string>{"a b", "c"}));

    // Even with a listener present, invoke() returns before the event is delivered, which takes a
    // turn of the loop.
    app->invoke({"later.kldx"}, "/tmp");
    EXPECT_EQ(seen.size(), 2u);
    loop->runUntilIdle();
    EXPECT_EQ(seen.back(), "/tmp later.kldx");
}

// The application starts inactive, so the first true is a change. Of the five calls, the second
// and fourth repeat the current state and report nothing, which leaves three events. They are sent
// inside setActive, as no loop runs here.
TEST_F(NativeApplicationTest, ActivationIsReportedOnChange) {
    std::vector<std::string> log;
    for (const char* type : {Event::ACTIVATE, Event::DEACTIVATE})
        app->addEventListener(type, [&](const std::shared_ptr<Event>& e) { log.push_back(e->type()); });
    for (bool active : {true, true, false, false, true}) app->setActive(active);
    EXPECT_EQ(log, (std::vector<std::string>{"activate", "deactivate", "activate"}));
}

TEST_F(NativeApplicationTest, AQuitRequestCanBeRefused) {
    lumora::test::StorageScope storage;
    std::vector<int> exits;
    app->setExitHandler([&](int code) { exits.push_back(code); });
    // Captured by reference, so the one listener refuses the first request and lets the second
    // through.
    bool refuse = true;
    app->addEventListener(Event::EXITING, [&](const std::shared_ptr<Event>& e) {
        EXPECT_TRUE(e->cancelable());
        if (refuse) e->preventDefault();
    });
    // The result tells the caller at once that the request was refused. Running the loop
    // afterwards shows that no exit was left scheduled.
    EXPECT_FALSE(app->requestExit());
    loop->runUntilIdle();
    EXPECT_TRUE(exits.empty());

    auto prefs = aeris::SharedObject::getLocal("NEBConfig");
    // Nothing here calls flush, so the value can reach the storage just through the application's
    // own work at the end.
    prefs->data().set("unsaved", 1);  // never flushed by its owner
    refuse = false;
    EXPECT_TRUE(app->requestExit());
    EXPECT_TRUE(exits.empty()) << "the run ends after the current handler returns";
    loop->runUntilIdle();
    EXPECT_EQ(exits, (std::vector<int>{0}));
    // Drops the objects in memory, so the next getLocal has to read the stored value. Without this
    // the check could pass on the object that set it.
    aeris::SharedObject::resetForTesting();
    EXPECT_EQ(aeris::SharedObject::getLocal("NEBConfig")->data()["unsaved"], aeris::Value(1));
    aeris::SharedObject::resetForTesting();
}

// A termination signal also sends EXITING, but as an event that can't be cancelled: the listener's
// preventDefault has no effect and the run ends with code 0.
TEST_F(NativeApplicationTest, TheSystemsTerminationCannotBeRefused) {
    lumora::test::StorageScope storage;
    std::vector<int> exits;
    app->setExitHandler([&](int code) { exits.push_back(code); });
    int heard = 0;
    app->addEventListener(Event::EXITING, [&](const std::shared_ptr<Event>& e) {
        ++heard;
        EXPECT_FALSE(e->cancelable());
        e->preventDefault();
    });
    aeris::SharedObject::getLocal("NEBConfig")->data().set("unsaved", 2);
    // The signal is noticed by a check on the loop every 100 ms, since little may be done inside a
    // signal handler. raise() returns after the handler has run, yet the listener stays silent
    // until advance(100).
    app->watchTerminationSignals(100);
    ASSERT_EQ(raise(SIGTERM), 0);
    EXPECT_EQ(heard, 0) << "seen on the main loop, not in the handler";
    loop->advance(100);
    EXPECT_EQ(heard, 1);
    ASSERT_EQ(raise(SIGINT), 0);  // a second signal while ending changes nothing
    loop->advance(200);
    // Signal handlers belong to the whole process, so the defaults are put back for the tests that
    // follow.
    for (int signal : NativeApplication::terminationSignals()) std::signal(signal, SIG_DFL);
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(exits, (std::vector<int>{0}));
    aeris::SharedObject::resetForTesting();
    EXPECT_EQ(aeris::SharedObject::getLocal("NEBConfig")->data()["unsaved"], aeris::Value(2));
    aeris::SharedObject::resetForTesting();
}

// Work that holds the end (a save under way) is waited for, the loop running on: the run
// ends once the last hold is let go, when the wait's limit passes (what is left undone said
// on stderr), or at a second termination signal; a store written meanwhile is kept.
TEST_F(NativeApplicationTest, TheEndWaitsForItsHoldsWithinItsLimit) {
    constexpr double kLimit = 5000;
    // The holds are passed by reference so that a row can let them go. The first row uses both
    // ways, release() and assigning an empty hold. The other two keep the second hold, so its
    // message must appear on stderr.
    const struct {
        const char* name;
        std::function<void(NativeApplication::ExitHold&, NativeApplication::ExitHold&)> meanwhile;
        double endsAfterMs;  // from the termination
        bool said;
    } cases[] = {
        {"both let go", [](auto& first, auto& second) { first.release(), second = {}; }, 1000, false},
        {"one kept past the limit", [](auto& first, auto&) { first.release(); }, kLimit, true},
        {"a second signal",
         [](auto& first, auto&) {
             first.release();
             ASSERT_EQ(raise(SIGINT), 0);
         },
         1000, true},
    };
    // Timeline of a case: terminate() at 0, still waiting at 999, then the row's action, then
    // another 5000, which reaches 5999 and so passes the limit in any case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        aeris::ClassState::Scope fresh;
        lumora::test::StorageScope storage;
        auto native = NativeApplication::nativeApplication();
        native->setExitWaitLimitMs(kLimit);
        std::vector<double> exits;
        native->setExitHandler([&](int code) {
            EXPECT_EQ(code, 0);
            exits.push_back(loop->now());
        });
        // The holds live outside the listener, as they must outlast the event. Being declared
        // after the application object, they are also destroyed before it.
        NativeApplication::ExitHold first, second;
        // A raw pointer, because a listener stored in the application that owned a shared_ptr to
        // it would keep it alive for good.
        NativeApplication* const holder = native.get();
        native->addEventListener(Event::EXITING, [&, holder](const std::shared_ptr<Event>&) {
            first = holder->holdExit("the first piece is lost");
            second = holder->holdExit("the second piece is lost");
        });
        native->watchTerminationSignals(100);
        testing::internal::CaptureStderr();
        const double start = loop->now();
        native->terminate();
        loop->advance(999);
        EXPECT_TRUE(exits.empty()) << "the run ended under its holds";
        // Written after EXITING was sent and while the end is waiting, so a single save at the
        // start of the termination would miss it.
        aeris::SharedObject::getLocal("NEBConfig")->data().set("written", 3);
        c.meanwhile(first, second);
        loop->advance(kLimit);
        const std::string said = testing::internal::GetCapturedStderr();
        for (int signal : NativeApplication::terminationSignals()) std::signal(signal, SIG_DFL);
        ASSERT_EQ(exits.size(), 1u);
        // The end is noticed in steps of the loop, so a range is accepted: 900 to 1001 ms for a
        // row with 1000, and 4900 to 5001 for the limit of 5000.
        EXPECT_LE(exits[0] - start, c.endsAfterMs + 1);
        EXPECT_GE(exits[0] - start, c.endsAfterMs - 100);
        EXPECT_EQ(said.find("the second piece is lost") != std::string::npos, c.said) << said;
        // All three rows release the first hold, so its message must never be printed.
        EXPECT_EQ(said.find("the first piece is lost"), std::string::npos) << said;
        aeris::SharedObject::resetForTesting();
        EXPECT_EQ(aeris::SharedObject::getLocal("NEBConfig")->data()["written"], aeris::Value(3));
        aeris::SharedObject::resetForTesting();
    }
}

// Without an exit handler exit() stops the loop itself. It is called on the first turn, before the
// 10 ms timer is due, so the timer's work never runs. The negative code is kept as given.
TEST_F(NativeApplicationTest, ExitWithACodeQuitsTheLoopByDefault) {
    bool ran = false;
    loop->schedule(10, [&] { ran = true; });
    loop->callLater([&] { app->exit(-1); });
    loop->run();  // returns once the exit has happened
    EXPECT_EQ(app->exitCode(), -1);
    EXPECT_TRUE(app->exitRequested());
    EXPECT_FALSE(ran);
}

// A restart asked for starts the program once, after the run has ended through exit();
// a withdrawn request or a run that never exited starts nothing.
TEST_F(NativeApplicationTest, ARelaunchFollowsOnlyAnEndedRun) {
    std::vector<std::vector<std::string>> launched;
    // Records the command line instead of starting a process.
    app->setLauncher([&](const std::vector<std::string>& commandLine) { launched.push_back(commandLine); });
    const std::vector<std::string> commandLine{"/opt/lumora/lumora", "--headless", "picture.lum"};
    app->setCommandLine(commandLine);

    // The request alone starts nothing: relaunchIfRequested also needs a run that has ended
    // through exit().
    app->relaunchAfterExit();
    app->relaunchIfRequested();
    EXPECT_TRUE(launched.empty()) << "no exit yet";

    app->cancelRelaunch();
    loop->callLater([&] { app->exit(0); });
    loop->run();
    app->relaunchIfRequested();
    EXPECT_TRUE(launched.empty()) << "withdrawn";

    // The run has ended by now, so a new request takes effect at once. Starting uses the request
    // up, which is why the second call adds nothing.
    app->relaunchAfterExit();
    app->relaunchIfRequested();
    app->relaunchIfRequested();
    EXPECT_EQ(launched, std::vector<std::vector<std::string>>{commandLine});

    // Without a known command line there is nothing to start.
    app->setCommandLine({});
    app->relaunchAfterExit();
    app->relaunchIfRequested();
    EXPECT_EQ(launched.size(), 1u);
}

TEST_F(NativeApplicationTest, NetworkChangesReachListeners) {
    int changes = 0;
    auto id = app->addEventListener(Event::NETWORK_CHANGE, [&](const std::shared_ptr<Event>&) { ++changes; });
    app->notifyNetworkChange();
    EXPECT_EQ(changes, 1);
    // After removal by the id that addEventListener returned, a further change must leave the
    // count at 1.
    app->removeEventListener(id);
    app->notifyNetworkChange();
    EXPECT_EQ(changes, 1);
}

TEST_F(NativeApplicationTest, DescriptorGivesTheApplicationId) {
    lumora::test::TempDir appDir;
    aeris::File::setApplicationDirectoryPath(appDir.path());
    // The folder has no descriptor yet: the descriptor is null and the id falls back to a built-in
    // one.
    EXPECT_TRUE(app->applicationDescriptor().isNull());
    EXPECT_EQ(app->applicationID(), "com.orvane.lumora");

    // Discards the current instance, so that the one fetched after the file is written starts
    // afresh and finds the descriptor.
    NativeApplication::resetForTesting();
    appDir.write("META-INF/AERIS/application.xml",
                 "<application xmlns=\"http://ns.orvane.com/aeris/application/1.0\">"
                 "<id>com.orvane.pellux.aeris-app</id><version>2.1</version></application>");
    auto fresh = NativeApplication::nativeApplication();
    EXPECT_EQ(fresh->applicationID(), "com.orvane.pellux.aeris-app");
    // A descriptor set by the program takes precedence over the one read from the application
    // directory.
    fresh->setApplicationDescriptor(aeris::XML::parse("<application><id>x.y</id></application>"));
    EXPECT_EQ(fresh->applicationID(), "x.y");
    EXPECT_EQ(fresh->runtimeVersion().find(','), std::string::npos);
    // The path is static and would otherwise go on naming this test's temporary folder.
    aeris::File::setApplicationDirectoryPath({});
}
