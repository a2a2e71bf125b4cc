// The push library against a scripted push context: the events and network states, the
// facade's platforms, properties and notifier choice, the logger's routing, and the
// Android (C2DM) and device (APN) notifiers' native calls and status codes.
#include <gtest/gtest.h>

#include <map>

#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/Timer.h"
#include "aeris/ext/ExtensionContext.h"
#include "aeris/ext/NativeContext.h"
#include "aeris/ext/NativeExtensions.h"
#include "aeris/io/Capabilities.h"
#include "aeris/io/EncryptedLocalStore.h"
#include "aeris/io/NativeApplication.h"
#include "push/APNNotifier.h"
#include "push/C2DMNotifier.h"
#include "push/LongPollingNotifier.h"
#include "push/PushEvents.h"
#include "push/PushNotificationExtension.h"
#include "push/PushNotificationLogger.h"
#include "push/native/PushContext.h"

namespace {

using aeris::Value;
using namespace sv::push;
using Facade = PushNotificationExtension;

// Kept at file scope because the trace hook SetUp installs is a lambda that captures nothing. It
// outlives each fixture, so SetUp empties it for every test.
std::vector<std::string> g_traced;

// The push extension's context played by a script: each call is recorded as
// "name(arg,arg)" and answered from `answers` (undefined when absent).
class PushScripted : public ::testing::Test {
protected:
    // Declared first, so destroyed last: the class state, the context and the recorded values
    // below all go while the loop still exists. On a virtual loop nothing queued is delivered
    // until a test runs it, as status() does.
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope classes;
    // Native calls in the order they arrive. Several tests empty it midway, so that an expected
    // list covers only the steps after that point.
    std::vector<std::string> calls;
    // Keyed by the bare function name and looked up at each call, so a test can change an answer
    // between two calls and the next one sees it.
    std::map<std::string, Value> answers;
    // Set when a context for the extension is initialized, and null until then. If more than one
    // is created, the latest is the one status() speaks through.
    std::shared_ptr<aeris::ext::NativeContext> native;
    std::vector<std::string> events;

    void SetUp() override {
        // Whatever holds the id goes first, so that the script below is what answers.
        aeris::ext::NativeExtensions::unregisterExtension(native::PUSH_EXTENSION_ID);
        aeris::ext::NativeExtension ext;
        // The callbacks capture this fixture, so they must not be called once it is gone; TearDown
        // unregisters the extension while the members are still alive.
        ext.initializeContext = [this](const std::string&, aeris::ext::NativeContext& c,
                                       aeris::ext::ContextSetup& setup) {
            native = c.shared_from_this();
            for (const char* name : {"register", "unregister", "log", "dispatchPendingRequests", "getPreferences",
                                     "setPreferences", "getDeviceId", "getNetworkState", "isPushAvailable"})
                setup.functions.push_back(
                    {name, [this, name](aeris::ext::NativeContext&, std::span<const aeris::ext::NativeValue> args) {
                         // Arguments are flattened to text and joined by commas, so ("a", 2) and
                         // ("a,2") leave the same line. A call without arguments is recorded with
                         // empty brackets.
                         std::string line = std::string(name) + "(";
                         for (std::size_t i = 0; i < args.size(); ++i)
                             line += (i ? "," : "") + args[i].value().asString();
                         calls.push_back(line + ")");
                         auto it = answers.find(name);
                         return aeris::ext::NativeValue(it == answers.end() ? Value() : it->second);
                     }});
            return true;
        };
        aeris::ext::NativeExtensions::registerExtension(native::PUSH_EXTENSION_ID, std::move(ext));
        PushNotificationLogger::setTraceForTesting([](const std::string& l) { g_traced.push_back(l); });
        g_traced.clear();
    }
    void TearDown() override {
        // The facade is reset while the scripted extension is still registered, so anything its
        // notifier calls on the way out still finds the script.
        Facade::resetForTesting();
        aeris::ext::NativeExtensions::unregisterExtension(native::PUSH_EXTENSION_ID);
        aeris::Capabilities::clearOverrides();
        aeris::EncryptedLocalStore::reset();
    }
    // Replaces the whole set of overrides and stays in force until TearDown clears it. The
    // facade's answers follow the value at the time of asking, so a test may switch platforms
    // midway.
    void manufacturer(const std::string& m) {
        aeris::Capabilities::Overrides o;
        o.manufacturer = m;
        aeris::Capabilities::setOverrides(o);
    }
    // Turns each event into one line of `events`, in order of arrival: an error becomes "error 4
    // text", a property change "userId=u", and the rest just their type. The two casts come first
    // because the type alone would lose the code or the value. Types not listed go unrecorded.
    void record(aeris::EventDispatcher& target, std::initializer_list<const char*> types) {
        for (const char* type : types)
            target.addEventListener(type, [this](const aeris::EventPtr& e) {
                if (auto err = std::dynamic_pointer_cast<PushNotificationErrorEvent>(e))
                    events.push_back("error " + std::to_string(err->code()) + " " + err->text());
                else if (auto p = std::dynamic_pointer_cast<PropertyChangeEvent>(e))
                    events.push_back(p->property + "=" + p->newValue.asString());
                else
                    events.push_back(e->type());
            });
    }
    // Plays a message from the native side, with the JSON in the level and a fixed code. A context
    // must exist already, or `native` is null. The loop is drained before returning, so a test can
    // check the outcome on its next line.
    void status(const std::string& level) {
        native->dispatchStatusEvent("1", level);
        loop->runUntilIdle();
    }
    std::string app() const { return aeris::NativeApplication::nativeApplication()->applicationID(); }
};

TEST_F(PushScripted, EventsAndNetworkStates) {
    // Built from a type alone, an error has code -1 and empty text. The same -1 turns up later for
    // status messages whose code is not recognized or is absent.
    PushNotificationErrorEvent plain(PushNotificationErrorEvent::ERROR);
    EXPECT_EQ(plain.code(), -1);
    EXPECT_EQ(plain.text(), "");
    PushNotificationErrorEvent e("pushError", false, false, 20, "x");
    EXPECT_EQ(e.toString(),
              "[PushNotificationErrorEvent type=pushError bubbles=false cancelable=false code=20 text=x]");
    EXPECT_EQ(std::static_pointer_cast<PushNotificationErrorEvent>(e.clone())->code(), 20);
    EXPECT_EQ(PushNotificationEvent("pushNotified").toString(),
              "[PushNotificationEvent type=pushNotified bubbles=false cancelable=false]");
    EXPECT_EQ(PushNotificationRegistrationEvent("register", true).toString(),
              "[PushNotificationRegistrationEvent type=register bubbles=true cancelable=false]");
    EXPECT_EQ(PushNetworkState::WIFI.toString(), "wifi");
    // The states are shared objects told apart by address, which the network state table further
    // down relies on when it compares pointers.
    EXPECT_EQ(&PushNetworkState::WIFI, &PushNetworkState::WIFI);
}

TEST_F(PushScripted, FacadePlatformsAndDefaults) {
    auto facade = Facade::instance();
    EXPECT_EQ(facade, Facade::instance());
    EXPECT_EQ(Facade::version(), "1.0.0.26836");
    // The constructor can be reached, but it throws when handed nullptr; instance() is the way in,
    // and it gives back the same object on every call here.
    try {
        Facade unused(nullptr);
        FAIL();
    } catch (const aeris::IllegalOperationError& e) {
        EXPECT_STREQ(e.what(), "Invalid singleton access. Please use instance method.");
    }
    for (const char* m : {"Orvane Linux", "Orvane iOS", "Android Linux"}) {
        manufacturer(m);
        EXPECT_TRUE(facade->isAvailable()) << m;
    }
    manufacturer("Other Phone");
    EXPECT_FALSE(facade->isAvailable());
    // On an unsupported manufacturer registering makes no notifier and no native call. The getters
    // below then fall back to fixed values: empty strings, false, 0 and the unknown state.
    facade->registerDevice();
    EXPECT_FALSE(facade->isInitialized());
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(facade->deviceId(), "");
    EXPECT_EQ(facade->registrationId(), "");
    EXPECT_FALSE(facade->isRegistered());
    EXPECT_EQ(facade->pushAvailabilityInterval(), 0);
    EXPECT_EQ(&facade->networkState(), &PushNetworkState::UNKNOWN);
    facade->setPushAvailabilityInterval(0);
    EXPECT_EQ(facade->pushAvailabilityInterval(), 0);

    // Debug thresholds with or without a notifier.
    facade->setDebug(true);
    // Level 4 lets debug lines through and 3 holds them back; LoggerRouting shows the effect.
    EXPECT_EQ(PushNotificationLogger::loggingLevel(), 4);
    facade->setDebug(false);
    EXPECT_EQ(PushNotificationLogger::loggingLevel(), 3);

    // Property changes are events only when a value changes.
    record(*facade, {PropertyChangeEvent::PROPERTY_CHANGE});
    // Listening began only just now, so the earlier setDebug calls leave no entry. The second "u"
    // and the repeated false change nothing, which leaves a single line.
    facade->setUserId(std::string("u"));
    facade->setUserId(std::string("u"));
    facade->setDebug(false);
    EXPECT_EQ(events, (std::vector<std::string>{"userId=u"}));
}

TEST_F(PushScripted, NotifierChoiceAndItsWiring) {
    auto facade = Facade::instance();
    // Endpoint and token are set before there is a notifier. The facade keeps them and hands them
    // over when one is made, which the token check on `first` confirms.
    facade->setServerEndpoint(std::string("localhost:1"));
    facade->setAccessToken(std::string("t"));
    manufacturer("Android Linux");
    facade->setNotificationType(Facade::PUSH_TYPE_LONG_POLLING);
    auto first = std::dynamic_pointer_cast<LongPollingNotifier>(facade->nativePushImpl());
    ASSERT_TRUE(first) << "long polling asked for on Android";
    // The interval now comes from the notifier; without one the facade answers 0.
    EXPECT_EQ(facade->pushAvailabilityInterval(), 600);
    EXPECT_EQ(first->accessToken(), std::optional<std::string>("t"));
    EXPECT_EQ(first->pushPattern(), std::optional<std::string>(Facade::DEFAULT_PUSH_PATTERN));
    // The notifier already in place is kept rather than cleared, so the same pointer comes back.
    facade->setNotificationType(3);
    EXPECT_EQ(facade->nativePushImpl(), first) << "an unknown type makes none";
    facade->setNotificationType(Facade::PUSH_TYPE_NATIVE);
    auto c2dm = std::dynamic_pointer_cast<C2DMNotifier>(facade->nativePushImpl());
    ASSERT_TRUE(c2dm);
    // The replaced notifier is stopped and unhooked: its "register" reaches no one.
    first->setIsRegistered(true);
    first->startPolling();
    first->stopPolling();
    first->registerDevice();
    // Even when driven by hand through start, stop and register, the replaced notifier must not
    // end up polling.
    EXPECT_FALSE(first->isPolling());
    manufacturer("Orvane Linux");
    // With no type given the manufacturer decides: this one gets long polling, while "Android
    // Linux" gets C2DM in the tests below.
    facade->setNotificationType();
    EXPECT_TRUE(std::dynamic_pointer_cast<LongPollingNotifier>(facade->nativePushImpl()));
    // The list is not emptied anywhere in this test, so it also shows that merely choosing the
    // C2DM notifier calls nothing native.
    EXPECT_EQ(calls, std::vector<std::string>{}) << "long polling calls no native registration";
}

TEST_F(PushScripted, RegisterWithoutTheExtensionReportsServiceNotAvailable) {
    // Undoes the registration made in SetUp, so no push context can be had. The failure then
    // arrives as an error event on the facade, not as an exception.
    aeris::ext::NativeExtensions::unregisterExtension(native::PUSH_EXTENSION_ID);
    auto facade = Facade::instance();
    record(*facade, {PushNotificationErrorEvent::ERROR});
    facade->registerDevice();
    EXPECT_FALSE(facade->isInitialized());
    EXPECT_EQ(events, (std::vector<std::string>{"error 4 The push extension is not available"}));
    facade->unregister();  // nothing registered: nothing sent, nothing raised
}

TEST_F(PushScripted, LoggerRouting) {
    // With no notifier yet, lines go to the trace hook as level, application id and the parts
    // joined by commas.
    PushNotificationLogger::info({"before", 2});
    ASSERT_EQ(g_traced.size(), 1u);
    EXPECT_EQ(g_traced[0], "3 " + app() + " before,2");
    PushNotificationLogger::debug({"hidden"});
    PushNotificationLogger::todo("ui", {"fix", Value::array({1, Value::null(), 3})});
    EXPECT_EQ(g_traced.back(), "TODO: <ui> fix,1,,3");
    // Level 0 still lets fatal through but not error; -1 silences fatal as well.
    PushNotificationLogger::setLoggingLevel(0);
    PushNotificationLogger::error({"hidden"});
    PushNotificationLogger::fatal({"shown"});
    PushNotificationLogger::setLoggingLevel(-1);
    PushNotificationLogger::fatal({"hidden"});
    EXPECT_EQ(g_traced.size(), 3u);
    PushNotificationLogger::setLoggingLevel(4);
    // From here a notifier exists, so lines go to the native log function instead of the trace
    // hook, tagged with the notifier's name after the application id.
    Facade::instance()->setNotificationType();
    // Choosing the notifier at level 4 may itself log, so the list starts afresh.
    calls.clear();
    PushNotificationLogger::debug({"a", 2});
    PushNotificationLogger::debugError(aeris::IOError("gone"));
    EXPECT_EQ(calls, (std::vector<std::string>{"log(4," + app() + ":LongPolling,a,2)",
                                               "log(4," + app() + ":LongPolling,IOError: gone)"}));
}

TEST_F(PushScripted, NotifierBaseRulesAndNetworkStates) {
    auto facade = Facade::instance();
    manufacturer("Android Linux");
    facade->setNotificationType();
    auto n = facade->nativePushImpl();
    try {
        APNNotifier bad(facade, nullptr);
        FAIL();
    } catch (const aeris::IllegalOperationError& e) {
        EXPECT_STREQ(e.what(), "Invalid arguments passed into constructor.");
    }
    // Only 0, 1 and 2 have a state of their own. A negative number, one past the range and an
    // undefined answer all fall back to unknown. Each row changes the answer and expects the new
    // state, so the facade must ask again every time and not keep an earlier result.
    const struct {
        Value answer;
        const PushNetworkState* state;
    } table[] = {{0, &PushNetworkState::OFFLINE}, {1, &PushNetworkState::WIFI},
                 {2, &PushNetworkState::MOBILE},  {-1, &PushNetworkState::UNKNOWN},
                 {7, &PushNetworkState::UNKNOWN}, {Value(), &PushNetworkState::UNKNOWN}};
    for (const auto& row : table) {
        answers["getNetworkState"] = row.answer;
        EXPECT_EQ(&facade->networkState(), row.state) << row.answer.asString();
    }
    EXPECT_EQ(calls.back(), "getNetworkState(false," + app() + ")");
    calls.clear();
    // Called directly, the notifier joins the parts with a space, "a 2", whereas the logger's
    // route in LoggerRouting arrives as "a,2".
    n->log(3, {"a", 2});
    EXPECT_EQ(calls, (std::vector<std::string>{"log(3," + app() + ":C2DM,a 2)"}));
}

TEST_F(PushScripted, C2DMRegistrationWaitsTimersAndTokens) {
    auto facade = Facade::instance();
    manufacturer("Android Linux");
    facade->setAccessToken(std::string("tok"));
    facade->setNotificationType();
    auto n = std::dynamic_pointer_cast<C2DMNotifier>(facade->nativePushImpl());
    ASSERT_TRUE(n);
    std::vector<std::string> onNotifier;
    n->addEventListener(PushNotificationRegistrationEvent::REGISTER,
                        [&](const auto&) { onNotifier.push_back("register"); });
    record(*facade, {PushNotificationErrorEvent::ERROR});
    facade->setServerEndpoint(std::string("localhost:1"));

    // No stored token: registered with the service, the cloud must hear of it again.
    answers["register"] = 1;
    // The native side accepts with 1, yet the notifier does not count as registered while no
    // stored token matches. It raises its register event instead, and the wait moves to 60.
    facade->registerDevice();
    EXPECT_FALSE(n->isRegistered());
    EXPECT_EQ(onNotifier.size(), 1u);
    EXPECT_EQ(n->registrationWait(), 60);
    ASSERT_TRUE(n->availabilityTimer());
    EXPECT_EQ(n->availabilityTimer()->delay(), 600000);
    // The stored token lives in the encrypted store, never in the native preferences.
    n->setPreference(C2DMNotifier::PREFS_ACCESS_TOKEN_KEY, "tok");
    for (const auto& c : calls) EXPECT_EQ(c.find("tok"), std::string::npos) << c;
    // Leaves only the second registration in the list. Now that the stored token equals the
    // facade's, the notifier counts as registered at once and raises no second register event.
    calls.clear();
    facade->registerDevice();
    EXPECT_TRUE(n->isRegistered());
    EXPECT_EQ(onNotifier.size(), 1u);
    // The order matters here: register first, then the stored registration key, the availability
    // check and last the pending requests.
    EXPECT_EQ(calls, (std::vector<std::string>{"register(false," + app() + "," + Facade::DEFAULT_PUSH_PATTERN + "," +
                                                   Facade::DEFAULT_SENDER_EMAIL + ",0)",
                                               "getPreferences(false," + app() + ",registrationKey)",
                                               "isPushAvailable(false," + app() + ")",
                                               "dispatchPendingRequests(false," + app() + ")"}))
        << "the sender account reached the notifier through register";
    // The wait grows with each registration, even a successful one: 60, then 120. Eight more bring
    // it to the maximum, where it stops.
    EXPECT_EQ(n->registrationWait(), 120);
    // Held so that the later comparison proves the repeated registrations reuse this timer instead
    // of stacking up new ones.
    const auto timer = n->availabilityTimer();
    for (int i = 0; i < 8; ++i) n->registerDevice();
    EXPECT_EQ(n->registrationWait(), C2DMNotifier::MAX_REGISTRATION_WAIT);
    EXPECT_EQ(n->availabilityTimer(), timer) << "one timer";
    // A 0 from the native side means refusal, reported straight from the call with no status
    // message involved.
    answers["register"] = 0;
    n->registerDevice();
    EXPECT_EQ(events.back(), "error 0 registration error");
}

TEST_F(PushScripted, C2DMStatusCodes) {
    auto facade = Facade::instance();
    manufacturer("Android Linux");
    facade->setNotificationType();
    auto n = facade->nativePushImpl();
    std::vector<std::string> onNotifier;
    n->addEventListener(PushNotificationRegistrationEvent::REGISTER,
                        [&](const auto&) { onNotifier.push_back("register"); });
    n->addEventListener(PushNotificationRegistrationEvent::UNREGISTER,
                        [&](const auto&) { onNotifier.push_back("unregister"); });
    record(*facade,
           {PushNotificationErrorEvent::ERROR, PushNotificationEvent::NOTIFIED,
            PushNotificationAvailabilityEvent::PUSH_AVAILABILE, PushNotificationAvailabilityEvent::PUSH_NOT_AVAILABILE,
            PushNotificationAvailabilityEvent::NETWORK_NOT_AVAILABLE});
    facade->setServerEndpoint(std::nullopt);  // the registration handler raises: no request goes out
    // Codes 5 to 9 are passed on as errors under their own number, while 13 and 0 are not known
    // and become -1 with the text kept. Codes 2 and 4 concern registration and are tried
    // separately below.
    const struct {
        int code;
        const char* event;
    } table[] = {{3, "pushNotified"},
                 {5, "error 5 e"},
                 {6, "error 6 e"},
                 {7, "error 7 e"},
                 {8, "error 8 e"},
                 {9, "error 9 e"},
                 {10, "networkNotAvailable"},
                 {11, "pushAvailable"},
                 {12, "pushNotAvailable"},
                 {13, "error -1 e"},
                 {0, "error -1 e"}};
    for (const auto& row : table) {
        // Emptied for each row, so a code must give exactly one event and not just include the
        // right one.
        events.clear();
        status(R"({"response": {"event_code": )" + std::to_string(row.code) + R"(, "error": "e"}})");
        EXPECT_EQ(events, std::vector<std::string>{row.event}) << row.code;
    }
    events.clear();
    // Three ways to lack a response object: text that does not parse, a JSON null, and a response
    // that is a number.
    for (const char* level : {"not json", "null", R"({"response": 1})"}) status(level);
    EXPECT_TRUE(events.empty()) << "a level without a response object does nothing";
    // Unregistering leaves the id as an empty string, not as an absent value, and the event is
    // raised on the notifier.
    status(R"({"response": {"event_code": 2}})");
    EXPECT_EQ(n->registrationId(), std::optional<std::string>(""));
    EXPECT_EQ(onNotifier, std::vector<std::string>{"unregister"});
    // 4 while registered does nothing; while not, a registration with the current wait.
    n->setIsRegistered(true);
    calls.clear();
    status(R"({"response": {"event_code": 4}})");
    EXPECT_TRUE(calls.empty());
    n->setIsRegistered(false);
    status(R"({"response": {"event_code": 4}})");
    // Stops the test here if nothing was called, since the next lines index the first entry.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].rfind("register(", 0), 0u);
    // The wait is the last argument of register, so the tail of the recorded line shows it.
    EXPECT_EQ(calls[0].substr(calls[0].size() - 3), ",0)") << "the first call waits 0";
    answers["unregister"] = false;
    events.clear();
    n->unregister();
    EXPECT_EQ(events, std::vector<std::string>{"error 1 unregistration error"});
}

TEST_F(PushScripted, APNStatusAndCalls) {
    auto facade = Facade::instance();
    // The notifier is built by hand on a context of its own instead of being chosen by the facade.
    // Creating the context also sets `native`, so status() reaches this notifier.
    auto context = aeris::ExtensionContext::createExtensionContext(native::PUSH_EXTENSION_ID, "");
    auto n = APNNotifier::create(facade, context);
    std::vector<std::string> onNotifier;
    n->addEventListener(PushNotificationRegistrationEvent::REGISTER,
                        [&](const auto&) { onNotifier.push_back("register"); });
    record(*facade, {PushNotificationErrorEvent::ERROR, PushNotificationRegistrationEvent::REGISTER});
    status(R"({"response": {"event_code": 1, "registration_id": "abc"}})");
    EXPECT_EQ(n->registrationId(), std::optional<std::string>("abc"));
    EXPECT_EQ(onNotifier, std::vector<std::string>{"register"});
    EXPECT_TRUE(events.empty()) << "on the notifier, not the facade";
    // Without an event code the message is treated as an error with -1. An empty response object
    // still raises one, with empty text.
    status(R"({"response": {"error": "refused"}})");
    status(R"({"response": {}})");
    EXPECT_EQ(events, (std::vector<std::string>{"error -1 refused", "error -1 "}));
    // Here only the pattern reaches the native call: neither the 5 passed to registerDevice nor an
    // application id or sender appears in the recorded line.
    n->setPushPattern(std::string("^/p"));
    n->registerDevice(5);
    // The number 0 counts as a refusal, just as false does for the C2DM notifier, and gives the
    // same error 1.
    answers["unregister"] = 0;
    n->unregister();
    EXPECT_EQ(calls, (std::vector<std::string>{"register(false,^/p)", "unregister(false)"}));
    EXPECT_EQ(events.back(), "error 1 unregistration error");
}

}  // namespace
