// The "bonjour" context against a private avahi-daemon: what avahi-browse sees of our
// services, services of avahi-publish found, resolved (the JSON read by Python) and lost.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "aeris/core/JSON.h"
#include "aeris/core/MainLoop.h"
#include "aeris/ext/ExtensionContext.h"
#include "aeris/ext/StatusEvent.h"
#include "extension/native/LumoraExtension.h"
#include "extension/native/ServiceNatives.h"
#include "support/AvahiHarness.h"
#include "support/LoopPump.h"
#include "support/ProgramOutput.h"

extern char** environ;

namespace extension::native::test {
namespace {

using aeris::Value;
using lumora::test::runProgram;

// Python's reading of a "serviceResolved" text: the members in order, as JSON again.
std::string pythonReads(const std::string& json) {
    // Turning the object into a list of pairs keeps the order of its members through the second
    // parse: {"a": 1} becomes [["a", 1]]. Python also serves as a second opinion on the escaping,
    // since it rejects text that is not valid JSON.
    return runProgram({"/usr/bin/python3", "-c",
                       "import json,sys; d=json.loads(sys.stdin.read()); print(json.dumps(list(d.items())))"},
                      false, json)
        .out;
}

// One avahi harness serves the whole suite, while each test gets its own loop, context and event
// list. Calls answer at once whether they were accepted; what became of them arrives later as
// events, kept as "code|level".
class BonjourContextTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { harness_ = new lumora::test::AvahiHarness(); }
    static void TearDownTestSuite() {
        delete harness_;
        harness_ = nullptr;
    }
    void SetUp() override {
        // A skip here leaves out the test body, but gtest still runs TearDown, which therefore has
        // to cope with a null bonjour_.
        if (!harness_->running()) GTEST_SKIP() << harness_->why();
        registerLumoraExtension();
        bonjour_ = aeris::ExtensionContext::createExtensionContext(kExtensionID, "bonjour");
        ASSERT_TRUE(bonjour_);
        bonjour_->addEventListener(aeris::StatusEvent::STATUS, [this](const std::shared_ptr<aeris::Event>& e) {
            auto status = std::dynamic_pointer_cast<aeris::StatusEvent>(e);
            events_.push_back(status->code() + "|" + status->level());
        });
    }
    void TearDown() override {
        if (bonjour_) bonjour_->dispose();
        for (pid_t pid : publishers_) {
            kill(pid, SIGTERM);
            int status = 0;
            waitpid(pid, &status, 0);
        }
    }

    bool call(const std::string& name, std::vector<Value> args = {}) {
        return bonjour_->callWithArguments(name, args).asBool();
    }
    bool waitFor(const std::string& event) {
        // Events stay in the list, so one that came before the call counts as well.
        return lumora::test::pumpUntil(*loop_.loop(), [&] { return seen(event); }, 15000);
    }
    bool seen(const std::string& event) const {
        return std::find(events_.begin(), events_.end(), event) != events_.end();
    }
    // The first event with this code, its level.
    std::optional<std::string> levelOf(const std::string& code) const {
        // The bar is part of the prefix, so a code cannot match a longer one that starts the same
        // way. For "serviceResolved" the first 16 characters are cut off and the JSON remains,
        // with any later bar in it kept.
        for (const auto& e : events_)
            if (e.rfind(code + "|", 0) == 0) return e.substr(code.size() + 1);
        return std::nullopt;
    }
    pid_t publish(std::vector<std::string> args) {
        args.insert(args.begin(), {"avahi-publish", "-s"});
        std::vector<char*> argv;
        // The pointers are taken only after the insert above, which may move the strings; args
        // must then stay unchanged until the spawn.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        publishers_.push_back(pid);
        return pid;
    }

    static inline lumora::test::AvahiHarness* harness_ = nullptr;
    // Declared before the context, so the loop exists when SetUp creates it and is destroyed after
    // it.
    aeris::MainLoop::Scope loop_{aeris::MainLoop::createVirtual()};
    std::shared_ptr<aeris::ExtensionContext> bonjour_;
    std::vector<std::string> events_;
    std::vector<pid_t> publishers_;
};

TEST_F(BonjourContextTest, PublishesAServiceTheNetworkSees) {
    ASSERT_TRUE(call("open"));
    const std::string qualified = "Gallery \"A\"._webdav._tcp.local.";
    // Keys and values alternate in one flat list: q with a"b, the number 3 with "skipped", "empty"
    // with null, and "last" left over without a partner.
    const Value txt = Value::array({Value("q"), Value("a\"b"), Value(3.0), Value("skipped"), Value("empty"),
                                    Value(nullptr), Value("last")});
    ASSERT_TRUE(call("publishService", {Value("Gallery \"A\""), Value("_webdav._tcp."), Value(8086), Value(nullptr), txt}));
    EXPECT_FALSE(call("publishService", {Value("Gallery \"A\""), Value("_webdav._tcp."), Value(9000), Value(nullptr),
                                         Value(nullptr)}))
        << "the same name twice";
    // The accepted call only starts the publishing. Browsing before this event could miss the
    // service.
    ASSERT_TRUE(waitFor("servicePublished|" + qualified));

    // The flags resolve each service, end the program once the known ones are listed, and print
    // parsable lines, in which a resolved service starts with "=;".
    const std::string browsed = runProgram({"avahi-browse", "-rtp", "_webdav._tcp"}).out;
    EXPECT_NE(browsed.find("=;"), std::string::npos) << browsed;
    // Parsable output writes special characters as a backslash and three decimal digits: 032 is
    // the space, 034 the double quote.
    EXPECT_NE(browsed.find("Gallery\\032\\034A\\034"), std::string::npos) << browsed;
    EXPECT_NE(browsed.find(";8086;"), std::string::npos) << browsed;
    EXPECT_NE(browsed.find("\"q=a\\\"b\""), std::string::npos) << browsed;
    EXPECT_NE(browsed.find("\"empty\""), std::string::npos) << "a null value: the key alone; " << browsed;
    EXPECT_EQ(browsed.find("skipped"), std::string::npos) << "a pair whose key is no text is skipped; " << browsed;
    EXPECT_EQ(browsed.find("last"), std::string::npos) << "a key without a value is ignored; " << browsed;

    // Withdrawing takes the full name with type and domain, where publishing took name and type
    // apart.
    ASSERT_TRUE(call("unpublishService", {Value(qualified)}));
    ASSERT_TRUE(waitFor("serviceUnpublished|" + qualified));
    EXPECT_FALSE(call("unpublishService", {Value(qualified)}));
}

TEST_F(BonjourContextTest, DiscoversResolvesAndLosesOtherServicesButNotItsOwn) {
    ASSERT_TRUE(call("open"));
    // Our own service is confirmed before browsing starts, so it is there to be found and its
    // absence from the events means it was filtered out.
    ASSERT_TRUE(call("publishService", {Value("Mine"), Value("_http._tcp."), Value(8001), Value(nullptr), Value(nullptr)}));
    ASSERT_TRUE(waitFor("servicePublished|Mine._http._tcp.local."));
    const pid_t other = publish({"Studio \"B\"", "_http._tcp", "8123", "path=/a\\\"b", "bad=\xff\xfe"});
    ASSERT_TRUE(call("startBrowse", {Value("_http._tcp."), Value(nullptr)}));
    // A null domain and "local." name the same browse, so the second start is refused.
    EXPECT_FALSE(call("startBrowse", {Value("_http._tcp."), Value("local.")})) << "already browsed";
    ASSERT_TRUE(waitFor("serviceDiscovered|Studio \"B\"._http._tcp.local."));
    ASSERT_TRUE(lumora::test::pumpUntil(*loop_.loop(), [&] { return levelOf("serviceResolved").has_value(); }, 15000));
    const std::string json = *levelOf("serviceResolved");
    const Value read = aeris::JSON::parse(pythonReads(json));
    ASSERT_EQ(read.size(), 8u) << json;
    const char* names[] = {"qualifiedName", "name", "type", "domain", "hostName", "addresses", "port", "txt"};
    // Each entry is a pair from pythonReads: index 0 holds the member's name, index 1 its value.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(read[i][0].asString(), names[i]);
    EXPECT_EQ(read[0][1].asString(), "Studio \"B\"._http._tcp.local.");
    EXPECT_EQ(read[1][1].asString(), "Studio \"B\"");
    EXPECT_EQ(read[2][1].asString(), "_http._tcp.");
    EXPECT_EQ(read[3][1].asString(), "local.");
    EXPECT_EQ(read[4][1].asString(), "lumora-test.local.");
    ASSERT_EQ(read[5][1].size(), 1u);
    EXPECT_EQ(read[5][1][0].asString(), "10.86.0.1");
    EXPECT_EQ(read[6][1].asInt(), 8123);
    EXPECT_EQ(read[7][1]["path"].asString(), "/a\\\"b");
    // Checked apart from the null below, to show that the key is kept when its value cannot be
    // given as text.
    EXPECT_TRUE(read[7][1].has("bad"));
    EXPECT_TRUE(read[7][1]["bad"].isNull()) << "bytes that are not UTF-8";
    EXPECT_FALSE(seen("serviceDiscovered|Mine._http._tcp.local.")) << "our own service";

    kill(other, SIGTERM);
    ASSERT_TRUE(waitFor("serviceRemoved|Studio \"B\"._http._tcp.local."));
    EXPECT_TRUE(call("stopBrowse", {Value("_http._tcp."), Value(nullptr)}));
    EXPECT_FALSE(call("stopBrowse", {Value("_http._tcp."), Value(nullptr)}));
}

TEST_F(BonjourContextTest, OpensAndClosesInOrder) {
    // Closing a closed context still answers true, unlike the four calls below, which are refused.
    EXPECT_TRUE(call("close", {Value(false)}));
    EXPECT_TRUE(events_.empty()) << "closing what is closed says nothing";
    for (const char* f : {"publishService", "unpublishService", "startBrowse", "stopBrowse"})
        EXPECT_FALSE(call(f, {Value("Name"), Value("_http._tcp."), Value(80)})) << f << " while closed";
    EXPECT_FALSE(call("isOpen"));
    ASSERT_TRUE(call("open"));
    // Opening an open context succeeds by starting over: the list below shows it finishing,
    // stopped and started again.
    ASSERT_TRUE(call("open"));
    EXPECT_TRUE(call("isOpen"));
    // State changes are delivered through the loop, so it has to run dry before the list is
    // compared.
    loop_->runUntilIdle();
    EXPECT_EQ(events_, (std::vector<std::string>{"bonjourState|started", "bonjourState|finishing",
                                                 "bonjourState|stopped", "bonjourState|started"}));
    events_.clear();
    // Domain and text record may be left out as well as passed as null.
    ASSERT_TRUE(call("publishService", {Value("Waited"), Value("_http._tcp."), Value(8002)}));
    ASSERT_TRUE(waitFor("servicePublished|Waited._http._tcp.local."));
    // With true, the withdrawal is reported between "finishing" and "stopped"; with false, as
    // further down, it is not reported.
    EXPECT_TRUE(call("close", {Value(true)}));
    loop_->runUntilIdle();
    EXPECT_EQ(events_, (std::vector<std::string>{"servicePublished|Waited._http._tcp.local.", "bonjourState|finishing",
                                                 "serviceUnpublished|Waited._http._tcp.local.", "bonjourState|stopped"}))
        << "a close that waits sees the withdrawal confirmed";
    EXPECT_FALSE(call("isOpen"));
    events_.clear();
    ASSERT_TRUE(call("open"));
    ASSERT_TRUE(call("publishService", {Value("Dropped"), Value("_http._tcp."), Value(8003)}));
    EXPECT_TRUE(call("close", {Value(false)}));
    loop_->runUntilIdle();
    EXPECT_FALSE(seen("serviceUnpublished|Dropped._http._tcp.local.")) << "without waiting nothing is reported";
}

// The bus library reads the bus address once per process: a fresh one asks a bus without
// the daemon.
TEST(BonjourNoDaemonTest, OpenFails) {
    // In this style gtest runs the test binary anew for the child, which gives the fresh process
    // that a new bus address needs. The child passes its finding back as an exit code: 0 if
    // neither open nor isOpen answered true, 1 otherwise.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/lumora-bus", 1);
            aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
            registerLumoraExtension();
            auto bonjour = aeris::ExtensionContext::createExtensionContext(kExtensionID, "bonjour");
            const bool opened = bonjour->call("open").asBool() || bonjour->call("isOpen").asBool();
            bonjour->dispose();
            std::exit(opened ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(BonjourJsonTest, EscapesTextsAndWritesNullsWhereTheyAreMissing) {
    // Covers the odd inputs in one go: type and domain without their final dot get one, the null
    // host and empty address become null, and "bare", having no equals sign, becomes a key with
    // null. The byte C3 opens a two-byte UTF-8 sequence that never ends, so "n" is null too.
    const std::string json = bonjourResolvedJsonForTesting("A\"\\\n._x._tcp.local.", "A\"\\\n", "_x._tcp", "local",
                                                           nullptr, "", 7, {"k=v", std::string("n=\xc3", 3), "bare"});
    EXPECT_EQ(json,
              "{\"qualifiedName\":\"A\\\"\\\\\\n._x._tcp.local.\",\"name\":\"A\\\"\\\\\\n\",\"type\":\"_x._tcp.\","
              "\"domain\":\"local.\",\"hostName\":null,\"addresses\":null,\"port\":7,"
              "\"txt\":{\"k\":\"v\",\"n\":null,\"bare\":null}}");
}

}  // namespace
}  // namespace extension::native::test
