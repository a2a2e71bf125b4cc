// The native side of the push extension: the native JSON writer (texts checked by
// Python's json), the push context's functions, its callbacks and the pattern filter.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>

#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/ext/ExtensionContext.h"
#include "aeris/ext/StatusEvent.h"
#include "push/PushNotificationExtension.h"
#include "push/native/JSONSerializer.h"
#include "push/native/PushContext.h"
#include "support/TempDir.h"

namespace {

using namespace sv::push::native;

// Exercises the native half of push at two levels. The writer tests feed strings and extreme
// integers to the serializers and compare the exact text, then have a Python process parse it. The
// fixture tests call extension functions by name on a context and read back two outputs: status
// events, gathered by a listener and drained through delivered(), and log lines caught by a sink.
// Injected callbacks stand in for the platform's notifications, and reach the listener only after
// a register call. Debug flag and pattern are native state outside the context, so the fixture
// resets them around each test.
TEST(PushJSONWriter, EscapesLengthsAndLimits) {
    // The length is an upper limit, not a promise: "abcdef" with 3 stops at "abc", while "ab\0cd"
    // with 5 still ends at the NUL. A null text is written as an empty string. Invalid UTF-8 is
    // replaced byte by byte, so the three bytes of an encoded surrogate give three U+FFFD, and a
    // lead byte cut off at the end gives one.
    const struct {
        const char* text;
        std::uint32_t length;
        const char* written;
    } table[] = {
        {"a\"b\\", JSON_TO_END, R"("a\"b\\")"},
        {"tab\there", JSON_TO_END, R"("tab\there")"},
        {"\x0b\x1f", JSON_TO_END, R"("\u000b\u001f")"},  // never dropped
        {"\b\f\n\r/", JSON_TO_END, R"("\b\f\n\r/")"},
        {"caf\xc3\xa9", JSON_TO_END, "\"caf\xc3\xa9\""},
        {"bad\xff\xc3", JSON_TO_END, "\"bad\xef\xbf\xbd\xef\xbf\xbd\""},            // not UTF-8: U+FFFD
        {"\xed\xa0\x80", JSON_TO_END, "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},  // a surrogate
        {"abcdef", 3, R"("abc")"},
        {"ab\0cd", 5, R"("ab")"},
        {"abc", 0, R"("")"},
        {nullptr, JSON_TO_END, R"("")"},
    };
    for (const auto& row : table) {
        JSONArraySerializer a;
        a.addString(row.text, row.length);
        EXPECT_EQ(std::string(a.str()), std::string("[") + row.written + "]") << (row.text ? row.text : "null");
    }
    JSONObjectSerializer o;
    o.addInt("i", -5);
    // Above the int64 range, so this fails if the value passes through a signed type.
    o.addUInt("u", std::numeric_limits<std::uint64_t>::max());
    // The minimum has no positive int64 counterpart; a writer that negates before printing digits
    // would overflow here.
    o.addInt64("s", std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(std::string(o.str()), R"({"i": -5, "u": 18446744073709551615, "s": -9223372036854775808})");
    EXPECT_EQ(o.count(), 3);
}

TEST(PushJSONWriter, SerializersCloseOnceAndReset) {
    JSONObjectSerializer empty;
    EXPECT_EQ(std::string(empty.str()), "{}");
    JSONArraySerializer list;
    list.addString("x");
    list.addString("y");
    JSONObjectSerializer o;
    o.addString("first", "1");
    // Embedding takes the list's finished text and closes the list, which is why the later
    // "ignored" shows up in neither output.
    o.addObject("list", list);
    EXPECT_TRUE(list.closed());
    list.addString("ignored");
    EXPECT_EQ(std::string(list.str()), R"(["x", "y"])");
    EXPECT_EQ(std::string(o.str()), R"({"first": "1", "list": ["x", "y"]})");
    EXPECT_EQ(std::string(o.str()), R"({"first": "1", "list": ["x", "y"]})") << "one closing brace";
    // str() has already closed the object, so the late member is dropped and the count stays 2.
    o.addInt("late", 1);
    EXPECT_EQ(o.count(), 2);
    // Only a reset reopens a closed serializer; it also discards the old elements and their count.
    list.reset();
    EXPECT_EQ(list.count(), 0);
    list.addString("z");
    EXPECT_EQ(std::string(list.str()), R"(["z"])");

    // Capacity starts at 32 and goes up in powers of two: a request for 33 gives 64, and 200
    // characters appended to an empty stream pass over 64 and 128 to reach 256.
    const struct {
        std::size_t initial, append, capacity;
    } sizes[] = {{0, 0, 32}, {33, 0, 64}, {0, 40, 64}, {0, 200, 256}};
    for (const auto& s : sizes) {
        JSONStringStream stream(s.initial);
        stream.append(std::string(s.append, 'a').c_str());
        EXPECT_EQ(stream.capacity(), s.capacity) << s.initial << " + " << s.append;
        EXPECT_EQ(stream.length(), s.append);
    }
    JSONStringStream code(0);
    code.appendInt(std::numeric_limits<std::int64_t>::min());
    EXPECT_STREQ(code.str(), "-9223372036854775808");
}

// Every byte value and hostile mixes come out as JSON text that Python reads back.
TEST(PushJSONWriter, AlwaysValidJsonForPython) {
    std::string all;
    // Starts at 1 because the text is handed over through c_str(), where a zero byte would end it.
    for (int b = 1; b < 256; ++b) all += char(b);
    // After the full byte range: a sequence above U+10FFFF, an overlong form, valid text, and an
    // overlong pair followed by a quote and a backslash, which must still be escaped.
    const std::string mixes[] = {all, "\xf4\x90\x80\x80", "\xe0\x80\xaf", "ok \xe2\x82\xac", "\xc0\xaf\"\\"};
    lumora::test::TempDir tmp;
    std::string lines;
    for (const auto& m : mixes) {
        JSONObjectSerializer o;
        o.addString("v", m.c_str());
        // One record per line works only because the writer escapes raw newlines; the first mix
        // contains one.
        lines += std::string(o.str()) + "\n";
    }
    tmp.write("levels.txt", lines);
    // In the first record bytes 1 to 0x7f come back as 127 characters. The 128 bytes above them,
    // in ascending order, never form a valid sequence, so each becomes one U+FFFD.
    tmp.write("check.py", R"(import json, sys
for line in open(sys.argv[1], 'rb').read().split(b'\n')[:-1]:
    json.loads(line.decode('utf-8', 'strict'))
first = json.loads(open(sys.argv[1], 'rb').read().split(b'\n')[0].decode('utf-8'))['v']
assert first[:0x7f] == ''.join(chr(c) for c in range(1, 0x80)), first[:0x7f]
assert first[0x7f:] == '\ufffd' * 128, first[0x7f:]
)");
    EXPECT_EQ(
        std::system(("/usr/bin/python3 " + (tmp / "check.py").string() + " " + (tmp / "levels.txt").string()).c_str()),
        0);
}

class PushContext : public ::testing::Test {
protected:
    // Declared before the context, so it is destroyed after it.
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope classes;
    std::vector<std::string> lines, events;
    std::shared_ptr<aeris::ExtensionContext> context;

    void SetUp() override {
        resetForTesting();
        registerPushContext();
        // The sink captures the fixture, so TearDown must clear it before the members go away.
        setLogSinkForTesting([this](int, const std::string& line) { lines.push_back(line); });
        context = aeris::ExtensionContext::createExtensionContext(PUSH_EXTENSION_ID, "");
        ASSERT_TRUE(context);
        context->addEventListener(aeris::StatusEvent::STATUS, [this](const auto& e) {
            auto s = std::static_pointer_cast<aeris::StatusEvent>(e);
            events.push_back(s->code() + " " + s->level());
        });
    }
    void TearDown() override {
        setLogSinkForTesting(nullptr);
        resetForTesting();
    }
    // Runs the loop until idle, then empties the list, so each call returns only what arrived
    // since the previous one.
    std::vector<std::string> delivered() {
        loop->runUntilIdle();
        return std::exchange(events, {});
    }
};

TEST_F(PushContext, FunctionsAndArgumentChecks) {
    using aeris::Value;
    // One argument is too few: the call returns false and reports the error as a status event with
    // code 0.
    EXPECT_EQ(context->call("register", false).asBool(), false);
    EXPECT_TRUE(debugFlagForTesting()) << "a refused call changes nothing";
    EXPECT_EQ(
        delivered(),
        (std::vector<std::string>{
            R"x(0 {"response": {"code": 10, "message": "Invalid number of arguments passed into APN_register()"}})x"}));
    EXPECT_EQ(context->call("unregister", true).asBool(), true);
    EXPECT_EQ(delivered(), (std::vector<std::string>{R"(1 {"response": {"registration_id": "", "event_code": 2}})"}));
    EXPECT_FALSE(context->call("log").asBool());
    EXPECT_EQ(delivered().size(), 1u);
    for (const char* stub :
         {"dispatchPendingRequests", "getPreferences", "setPreferences", "getDeviceId", "isPushAvailable"})
        EXPECT_TRUE(context->call(stub, 1, "x").asBool()) << stub;
    // The answer depends on the machine, so only its range is checked.
    const Value state = context->call("getNetworkState");
    EXPECT_TRUE(state.isNumber());
    EXPECT_GE(state.asInt(), -1);
    EXPECT_LE(state.asInt(), 2);

    // Without a platform push service, a registration fails at once, in words.
    EXPECT_TRUE(context->call("register", false, Value::null()).asBool());
    EXPECT_FALSE(debugFlagForTesting());
    const auto failed = delivered();
    ASSERT_EQ(failed.size(), 1u);
    // Only the start is compared, as the wording of the error is left open.
    EXPECT_EQ(failed[0].rfind("99 {\"response\": {\"error\": \"", 0), 0u) << failed[0];
}

TEST_F(PushContext, LogLevelsFollowTheDebugFlag) {
    const struct {
        int level;
        const char* line;  // nullptr: nothing written
    } table[] = {{0, "e/tag: FATAL: text"}, {1, "e/tag: text"}, {2, "w/tag: text"}, {3, "i/tag: text"},
                 {4, "d/tag: text"},        {5, "v/tag: text"}, {6, nullptr},       {-1, nullptr}};
    for (bool debug : {true, false}) {
        // The first argument of unregister sets the debug flag, which is on after the reset; hence
        // the debug pass comes first.
        if (!debug) context->call("unregister", false);
        for (const auto& row : table) {
            lines.clear();
            EXPECT_TRUE(context->call("log", row.level, "tag", "text").asBool());
            // Levels 4 and 5 need the debug flag, 0 to 3 do not, and values outside 0 to 5 write
            // nothing although the call still returns true.
            const bool shown = row.line && (debug || row.level < 4);
            EXPECT_EQ(lines, shown ? std::vector<std::string>{row.line} : std::vector<std::string>{})
                << row.level << " debug " << debug;
        }
    }
}

TEST_F(PushContext, CallbacksReachRegisteredContextsThroughThePattern) {
    injectRemoteNotification(nullptr, nullptr);
    EXPECT_TRUE(delivered().empty()) << "no context observes before register";
    const std::string body = "/api/assets/12", type = "update";
    // The pattern is tested against the body, not the type. With none stored everything passes;
    // one that does not compile lets nothing through.
    const struct {
        const char* pattern;  // nullptr: none stored
        bool dispatched;
    } table[] = {{nullptr, true},
                 {sv::push::PushNotificationExtension::DEFAULT_PUSH_PATTERN, true},
                 {"^/api/assets", true},
                 {"^/api/collections", false},
                 {"([unclosed", false}};
    for (const auto& row : table) {
        context->call("register", true, row.pattern ? aeris::Value(row.pattern) : aeris::Value::null());
        // Discards what the registration itself reported, leaving only the injected notification
        // for the comparison.
        delivered();
        injectRemoteNotification(&type, &body);
        const auto got = delivered();
        EXPECT_EQ(
            got,
            row.dispatched
                ? std::vector<
                      std::
                          string>{R"(2 {"response": {"event_code": 3, "event_type": "update", "resource": "/api/assets/12"}})"}
                : std::vector<std::string>{})
            << (row.pattern ? row.pattern : "none");
    }
    context->call("register", true, "^/api/assets");
    delivered();
    injectRemoteNotification(&type, nullptr);
    EXPECT_TRUE(delivered().empty()) << "a missing body matches nothing";

    // Each byte becomes two lowercase hex digits, leading zeros and zero bytes included: 0a, ff,
    // 00.
    injectDeviceToken({0x0a, 0xff, 0x00});
    EXPECT_EQ(delivered(),
              (std::vector<std::string>{R"(1 {"response": {"registration_id": "0aff00", "event_code": 1}})"}));
    injectRegistrationFailure("no \"service\"");
    EXPECT_EQ(delivered(), (std::vector<std::string>{R"(99 {"response": {"error": "no \"service\""}})"}));

    // The observation ends with the context.
    context->dispose();
    injectDeviceToken({1});
    EXPECT_TRUE(delivered().empty());
}

}  // namespace
