/*
 * Drives the "pressure.pogoconnect" context from two sides: script calls go in through
 * context->call, and pen events go in through the delegate that the factory hands to a scripted
 * kit. What comes back as status events is flattened to "code level" strings and collected until
 * take() runs the virtual loop and empties the list. The manager factory and the scanning sheet
 * are hooks shared beyond a single test, so whoever replaces one has to put it back.
 */
#include <gtest/gtest.h>

#include "aeris/core/MainLoop.h"
#include "aeris/ext/ExtensionContext.h"
#include "aeris/ext/NativeClasses.h"
#include "aeris/ext/StatusEvent.h"
#include "extension/native/LumoraExtension.h"
#include "extension/native/PogoConnect.h"

namespace extension::native {
namespace {

using aeris::Value;

// A pen whose answers a test can change between calls, so that an update has something new to
// read.
struct Pen : PogoPen {
    int kind = 3;
    unsigned buttons = 1;
    int type() const override { return kind; }
    unsigned numberOfButtons() const override { return buttons; }
};

// A kit that does what it is told and remembers it.
struct ScriptedKit : PogoManager {
    // Not owned. Null until the factory below fills it in, and null again once the delegates are
    // removed.
    PogoManagerDelegate* delegate = nullptr;
    std::vector<std::string> calls;
    // Only the call is noted. No answer follows by itself, so a test that wants a connected pen
    // must send didConnectPen.
    void connectPogoPen(const std::shared_ptr<PogoPen>&) override { calls.push_back("connect"); }
    void disconnectPogoPen(const std::shared_ptr<PogoPen>&) override { calls.push_back("disconnect"); }
    void removeAllDelegates() override { delegate = nullptr; }
};

class PogoContext : public ::testing::Test {
protected:
    void SetUp() override {
        registerLumoraExtension();
        saved_ = pogoManagerFactory();
        // Looks at adapter when it is called, not when it is installed, so a test can still clear
        // the flag after SetUp. A null manager is how a missing adapter shows itself.
        pogoManagerFactory() = [this](PogoManagerDelegate* delegate) -> std::shared_ptr<PogoManager> {
            if (!adapter) return nullptr;
            kit = std::make_shared<ScriptedKit>();
            kit->delegate = delegate;
            return kit;
        };
        context = aeris::ExtensionContext::createExtensionContext(kExtensionID, "pressure.pogoconnect");
        ASSERT_TRUE(context);
        // Events about the provider itself have an empty code and become just "starting"; events
        // about a pen carry its id, as in "pressureSource-0 connected".
        context->addEventListener(aeris::StatusEvent::STATUS, [this](const aeris::EventPtr& e) {
            const auto s = std::dynamic_pointer_cast<aeris::StatusEvent>(e);
            events.push_back((s->code().empty() ? "" : s->code() + " ") + s->level());
        });
        context->setScriptData(provider);
    }
    void TearDown() override {
        context->dispose();
        // The installed lambda captures this fixture. Left in place, it would write to a dead
        // object the next time a manager is made.
        pogoManagerFactory() = saved_;
    }
    // Events are read only after the loop has run dry, and each call hands over just those that
    // came since the last one.
    std::vector<std::string> take() {
        loop.loop()->runUntilIdle();
        return std::exchange(events, {});
    }
    // Plays the script's part: the last event of the start is written back as the provider's
    // state. At least one event must have arrived, because back() needs a non-empty list.
    void start() {
        provider.set("state", "stopped");
        context->call("provider_start");
        provider.set("state", take().back());
    }

    // Declared first, so it is destroyed last, after the context and the kit.
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    PogoManagerFactory saved_;
    bool adapter = true;
    std::shared_ptr<ScriptedKit> kit;
    std::shared_ptr<aeris::ExtensionContext> context;
    Value provider = Value::map({{"state", "stopped"}});
    std::vector<std::string> events;
};

// The start is announced before the manager is asked for, so the failure comes as a second event
// rather than in place of the first.
TEST_F(PogoContext, NoAdapterNoStart) {
    adapter = false;
    context->call("provider_start");
    EXPECT_EQ(take(), (std::vector<std::string>{"starting", "providerFailure"}));
}

TEST_F(PogoContext, PensAreDiscoveredConnectedAndRead) {
    // Ids are counted across sources, so without the reset the first pen's number would depend on
    // the tests that ran before.
    QKPressureSource::resetIdsForTesting();
    start();
    ASSERT_TRUE(kit && kit->delegate);
    auto pen = std::make_shared<Pen>();
    kit->delegate->didDiscoverNewPen(pen, "Studio Pen");
    EXPECT_EQ(take(), std::vector<std::string>{"pressureSource-0 discovered"});

    // An unknown id is still announced as connecting, but the call answers false and the kit is
    // not asked: its list holds a single "connect" after the valid call below.
    EXPECT_FALSE(context->call("provider_connect", "pressureSource-9").asBool());
    EXPECT_EQ(take(), std::vector<std::string>{"pressureSource-9 connecting"}) << "and no connected follows";
    EXPECT_TRUE(context->call("provider_connect", "pressureSource-0").asBool());
    EXPECT_EQ(kit->calls, std::vector<std::string>{"connect"});
    kit->delegate->didConnectPen(pen);
    EXPECT_EQ(take(), (std::vector<std::string>{"pressureSource-0 connecting", "pressureSource-0 connected"}));

    kit->delegate->didChangePressure({0, 0.5f}, pen);
    kit->delegate->didChangePressure({0, 1.5f}, pen);  // outside input: ignored
    // Button 1 is the bit worth 2. Button 9 leaves no trace in the state of 2 expected below.
    kit->delegate->didDetectButtonDown({1, 0}, pen);
    kit->delegate->didDetectButtonDown({9, 0}, pen);
    // One past the current time, so the lookups ask for the latest state and not for a moment
    // before it.
    const double now = static_cast<double>(timestampMs()) + 1;
    EXPECT_NEAR(context->call("provider_getPressure", "pressureSource-0", now).asNumber(), 0.5, 1e-6);
    EXPECT_EQ(context->call("provider_getButtonState", "pressureSource-0", now).asNumber(), 2);
    EXPECT_EQ(context->call("provider_getPressure", "nobody", now).asNumber(), 0);

    // A pen that connects without being discovered gets a source, without a name.
    auto stranger = std::make_shared<Pen>();
    kit->delegate->didConnectPen(stranger);
    EXPECT_EQ(take(), std::vector<std::string>{"pressureSource-1 connected"});
    kit->delegate->didChangePressure({0, 0.25f}, std::make_shared<Pen>());  // no source: nothing

    pen->kind = 7;
    pen->buttons = 2;
    kit->delegate->didUpdatePen(pen);
    // The count starts at 1 and must come back as 2, which shows that the call writes into the
    // very map the script passed. The type starts at 3 and stays there.
    Value script = Value::map({{"id", "pressureSource-0"}, {"type", 3}, {"buttonCount", 1}});
    context->call("provider_updatePressureSource", script);
    EXPECT_EQ(script.get("type").asNumber(), 3) << "type 7 read as 3";
    EXPECT_EQ(script.get("buttonCount").asNumber(), 2);
    // A hardware error does not drop the source: the disconnect that follows is still reported
    // under the same id.
    kit->delegate->didDetectHardwareErrorForPen(pen);
    kit->delegate->didDisconnectPen(pen);
    EXPECT_EQ(take(), (std::vector<std::string>{"pressureSource-0 updated", "pressureSource-0 sourceFailure",
                                               "pressureSource-0 disconnected"}));

    context->call("provider_stop");
    EXPECT_EQ(take(), (std::vector<std::string>{"stopping", "stopped"}));
    // Same id and same time as the lookup that gave 0.5 above, so the 0 can only come from the
    // source being gone.
    EXPECT_EQ(context->call("provider_getPressure", "pressureSource-0", now).asNumber(), 0) << "stop forgets the pens";
}

TEST_F(PogoContext, ScriptSourcesAndTheScanningSheet) {
    QKPressureSource::resetIdsForTesting();
    start();
    auto pen = std::make_shared<Pen>();
    kit->delegate->didDiscoverNewPen(pen, "Studio Pen");
    take();
    std::vector<Value> made;
    // Takes the place of the script class and keeps the constructor's arguments. They are copied
    // because a span does not own what it points to.
    aeris::ext::NativeClasses::registerClass("com.orvane.lumora.extension.pressure.QKPressureSourcePogo",
                                             [&](std::span<const Value> args) {
                                                 made.assign(args.begin(), args.end());
                                                 return Value::map({{"made", true}});
                                             });
    const Value created = context->call("provider_createPressureSource", "pressureSource-0", "discovered");
    EXPECT_TRUE(created.get("made").asBool());
    // The order is id, type, button count, state, name. The 3 and the 1 are the defaults of Pen,
    // and the name is the one given at discovery.
    ASSERT_EQ(made.size(), 5u);
    EXPECT_EQ(made[0].asString(), "pressureSource-0");
    EXPECT_EQ(made[1].asNumber(), 3);
    EXPECT_EQ(made[2].asNumber(), 1);
    EXPECT_EQ(made[3].asString(), "discovered");
    EXPECT_EQ(made[4].asString(), "Studio Pen");
    EXPECT_TRUE(context->call("provider_createPressureSource", "nobody", "discovered").isNull());
    // The registered function refers to local variables, so it must be gone before the test
    // returns.
    aeris::ext::NativeClasses::unregisterClass("com.orvane.lumora.extension.pressure.QKPressureSourcePogo");

    std::vector<std::string> shown;
    QKPogoConnectController::scanningSheet() = [&](float x, float y, float w, float h) {
        shown.push_back(std::to_string(int(x)) + "," + std::to_string(int(y)) + "," + std::to_string(int(w)) + "," +
                        std::to_string(int(h)));
        return true;
    };
    // Only a rectangle of whole numbers anchors the sheet.
    context->call("provider_invokeConfigureUI", Value::map({{"x", 1}, {"y", 2}, {"width", 30}, {"height", 40}}));
    // A width of 10.5 or a missing size keeps the call from reaching the sheet at all: the list
    // still has its one entry.
    context->call("provider_invokeConfigureUI", Value::map({{"x", 1}, {"y", 2}, {"width", 10.5}, {"height", 40}}));
    context->call("provider_invokeConfigureUI", Value::map({{"x", 1}, {"y", 2}}));
    EXPECT_EQ(shown, std::vector<std::string>{"1,2,30,40"});
    QKPogoConnectController::scanningSheet() = nullptr;
}

}  // namespace
}  // namespace extension::native
