/*
 * Covers the ways a message travels: broadcast to registered handlers, sending to a target or
 * along the application's chain, and state messages that answer a waiting message at once or
 * later. Responder is the common receiver and writes each arrival into a log whose order the tests
 * compare. Broadcast registrations, the pooled control message and the application instance are
 * shared by the whole program, so tests undo what they set up. Delayed delivery runs on a virtual
 * loop that is moved forward by hand. Several tests hold weak pointers to show who keeps a message
 * or handler alive and when it is let go.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "aeris/core/Errors.h"
#include "aeris/core/MainLoop.h"
#include "neb/core/NEBApplicationInterface.h"
#include "neb/core/NEBChainDispatcher.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBMessageHandler.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/core/NEBWorkspaceInterface.h"

namespace neb {
namespace {

// Writes every message it takes into a shared log and answers as told; `onMessage` runs
// first when set.
class Responder : public NEBMessageHandler {
public:
    std::string name;
    // Not owned. The log has to outlive each delivery to this responder, and null switches logging
    // off.
    std::vector<std::string>* log = nullptr;
    bool answer = false;
    bool stop = false;
    std::function<void(const NEBMessagePtr&)> onMessage;

    bool takeMessage(const NEBMessagePtr& message) override {
        // Runs ahead of the log entry, so a callback can change registrations while the broadcast
        // that called it is still under way.
        if (onMessage) onMessage(message);
        if (log) {
            std::string entry = name + " " + message->get_selector();
            if (auto state = std::dynamic_pointer_cast<NEBStateMessage>(message)) entry += " " + state->get_state();
            if (auto ctrl = std::dynamic_pointer_cast<NEBControlMessage>(message)) {
                if (ctrl->get_isTestMessage()) entry += " test";
            }
            log->push_back(entry);
        }
        // Independent of the answer: a responder can decline and still end the walk along the
        // chain.
        if (stop) message->set_stopPropagate(true);
        return answer;
    }
};

// Answers false unless told otherwise, so by default a chain walk goes on past this responder.
std::shared_ptr<Responder> responder(const std::string& name, std::vector<std::string>& log, bool answer = false) {
    auto r = NEBObject::create<Responder>();
    r->name = name;
    r->log = &log;
    r->answer = answer;
    return r;
}

// A workspace whose chain is a fixed list of responders, walked by the workspace's rule:
// the first true answer ends it, and so does a stop flag set by a responder that declined.
class ListWorkspace : public NEBWorkspaceInterface {
public:
    std::vector<NEBObjectPtr> chain;
    bool dispatchChainMessage(const NEBMessagePtr& message) override {
        for (const auto& station : chain) {
            // The answer is tested before the flag, so a station that takes the message and also
            // sets the flag still yields true.
            if (station->takeMessage(message)) return true;
            if (message->get_stopPropagate()) return false;
        }
        return false;
    }
};

class ListApplication : public NEBApplicationInterface {
public:
    std::shared_ptr<NEBWorkspaceInterface> workspace;
    std::shared_ptr<NEBWorkspaceInterface> get_workspace() const override { return workspace; }
};

TEST(BroadcastTest, EveryRegistrationReceivesInRegistrationOrder) {
    std::vector<std::string> log;
    auto a = responder("a", log, true);
    auto b = responder("b", log);
    NEBMessage::registerForBroadcast("appPreInit", a);
    NEBMessage::registerForBroadcast("appPreInit", b);
    // A second registration under the same name is kept, so this handler receives the message
    // twice.
    NEBMessage::registerForBroadcast("appPreInit", a);
    NEBMessage::registerForBroadcast("appPostInit", b);
    auto message = std::make_shared<NEBMessage>("appPreInit", nullptr);
    // Set before the broadcast starts, and "a" also answers true; all three deliveries must still
    // happen.
    message->set_stopPropagate(true);
    NEBMessage::broadcast(message);
    EXPECT_EQ(log, (std::vector<std::string>{"a appPreInit", "b appPreInit", "a appPreInit"}))
        << "answers and the stop flag do not end a broadcast";

    log.clear();
    // Removes one registration and not all of the handler's. The remaining order is a, b, so it
    // was the later of the two that went.
    NEBMessage::unregisterForBroadcast("appPreInit", a);
    NEBMessage::broadcast(std::make_shared<NEBMessage>("appPreInit", nullptr));
    EXPECT_EQ(log, (std::vector<std::string>{"a appPreInit", "b appPreInit"}));

    log.clear();
    NEBMessage::broadcast(std::make_shared<NEBMessage>("nobodyListens", nullptr));
    EXPECT_TRUE(log.empty());

    // The registrations live in a static table, and one left behind would receive messages in
    // later tests and write to a log that is gone.
    NEBMessage::unregisterForBroadcast("appPreInit", a);
    NEBMessage::unregisterForBroadcast("appPreInit", b);
    NEBMessage::unregisterForBroadcast("appPostInit", b);
}

TEST(BroadcastTest, ChangesDuringABroadcastApplyToLaterOnes) {
    std::vector<std::string> log;
    auto first = responder("first", log);
    auto second = responder("second", log);
    auto late = responder("late", log);
    // The first handler removes itself and the second, and adds a newcomer.
    first->onMessage = [&](const NEBMessagePtr&) {
        NEBMessage::unregisterForBroadcast("change", first);
        NEBMessage::unregisterForBroadcast("change", second);
        NEBMessage::registerForBroadcast("change", late);
    };
    NEBMessage::registerForBroadcast("change", first);
    NEBMessage::registerForBroadcast("change", second);

    NEBMessage::broadcast(std::make_shared<NEBMessage>("change", nullptr));
    // The second handler is still reached and the newcomer is not, because the running broadcast
    // works on the list as it was at the start.
    EXPECT_EQ(log, (std::vector<std::string>{"first change", "second change"}));

    log.clear();
    NEBMessage::broadcast(std::make_shared<NEBMessage>("change", nullptr));
    EXPECT_EQ(log, (std::vector<std::string>{"late change"}));
    NEBMessage::unregisterForBroadcast("change", late);
}

TEST(BroadcastTest, RegistrationQueries) {
    std::vector<std::string> log;
    auto target = responder("t", log);
    auto other = responder("o", log);
    NEBMessage::registerForBroadcast("query", target);
    EXPECT_TRUE(NEBMessage::isRegisterForBroadcast("query", target));
    // With nullopt in place of a name, a registration under any name counts.
    EXPECT_TRUE(NEBMessage::isRegisterForBroadcast(std::nullopt, target));
    EXPECT_FALSE(NEBMessage::isRegisterForBroadcast("other", target));
    EXPECT_FALSE(NEBMessage::isRegisterForBroadcast(std::nullopt, other));
    NEBMessage::unregisterForBroadcast("query", other);  // nothing to remove
    NEBMessage::unregisterForBroadcast("query", target);
    EXPECT_FALSE(NEBMessage::isRegisterForBroadcast(std::nullopt, target));
}

// A registration is the handler's owner until it unregisters or the run ends.
TEST(BroadcastTest, RegistrationKeepsItsHandler) {
    std::vector<std::string> log;
    auto handler = responder("kept", log);
    std::weak_ptr<Responder> watch = handler;
    NEBMessage::registerForBroadcast("appPreInit", handler);
    handler.reset();
    NEBMessage::broadcast(std::make_shared<NEBMessage>("appPreInit", nullptr));
    EXPECT_EQ(log, (std::vector<std::string>{"kept appPreInit"}));
    // lock() makes a temporary owner that ends with this statement, so the registration was the
    // last lasting one and the next check can find the handler gone.
    NEBMessage::unregisterForBroadcast("appPreInit", watch.lock());
    EXPECT_TRUE(watch.expired()) << "unregistering lets it go";

    auto left = responder("left", log);
    watch = left;
    NEBMessage::registerForBroadcast("appPostInit", left);
    left.reset();
    // Drops the registrations held by the message class, and with them the last owner of the
    // handler.
    NEBMessage::releaseHeld();
    EXPECT_TRUE(watch.expired()) << "the end of the run lets it go";
    log.clear();
    NEBMessage::broadcast(std::make_shared<NEBMessage>("appPostInit", nullptr));
    EXPECT_TRUE(log.empty());
}

TEST(ControlMessageTest, PoolHandsOutOneMessageUntilReleased) {
    auto sender = NEBObject::create<NEBObject>();
    auto first = NEBControlMessage::createMessage("one", sender, false);
    // The pooled message is in use as "first", so this call has to make a separate object.
    auto second = NEBControlMessage::createMessage("two", nullptr, true);
    EXPECT_NE(first, second);
    NEBControlMessage::releaseMessage(second);  // not the pooled one: the pool stays in use
    // Would return the first message if releasing "second" had marked the pool as free.
    EXPECT_NE(NEBControlMessage::createMessage("three", nullptr, false), first);

    // Leaves a stop flag and a data entry behind, so the checks below show that reuse clears them.
    first->set_stopPropagate(true);
    first->get_data().set("kept", 1);
    NEBControlMessage::releaseMessage(first);
    auto again = NEBControlMessage::createMessage("four", nullptr, true, NEBControlMessage::STATE_END);
    // The same object comes back with everything set anew. A caller that kept the old pointer past
    // its release would now see "four" and no longer "one".
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->get_selector(), "four");
    EXPECT_EQ(again->get_sender(), nullptr);
    EXPECT_TRUE(again->get_isTestMessage());
    EXPECT_EQ(again->get_controlState(), "controlStateEnd");
    EXPECT_FALSE(again->get_stopPropagate());
    EXPECT_TRUE(again->get_data().isMap());
    EXPECT_TRUE(again->get_data().empty());
    // Gives the pooled message back, so that later code finds it free.
    NEBControlMessage::releaseMessage(again);
}

// Provides an application with a workspace whose chain each test fills in. The instance is
// installed before the test and cleared afterwards, as a null target leads through it to the
// workspace.
class ChainTest : public ::testing::Test {
protected:
    void SetUp() override {
        application = std::make_shared<ListApplication>();
        workspace = std::make_shared<ListWorkspace>();
        application->workspace = workspace;
        NEBApplicationInterface::set_instance(application);
    }
    void TearDown() override { NEBApplicationInterface::set_instance(nullptr); }

    std::shared_ptr<ListApplication> application;
    std::shared_ptr<ListWorkspace> workspace;
    std::vector<std::string> log;
};

TEST_F(ChainTest, SendGoesToTheTargetOrAlongTheChain) {
    auto target = responder("target", log, true);
    auto focus = responder("focus", log);
    auto window = responder("window", log, true);
    auto app = responder("app", log, true);
    workspace->chain = {focus, window, app};

    // With a target the chain is not consulted: "target open" is the sole entry for this call.
    EXPECT_TRUE(NEBControlMessage::send(target, "open", nullptr));
    // Focus declines, window takes the message, and app is therefore never asked.
    EXPECT_TRUE(NEBControlMessage::send(nullptr, "paste", nullptr));
    // Walks the same chain as send but marks the message as a test, which shows up as the "test"
    // suffix in the log.
    EXPECT_TRUE(NEBControlMessage::test(nullptr, "cut", nullptr));
    EXPECT_EQ(log, (std::vector<std::string>{"target open", "focus paste", "window paste", "focus cut test",
                                             "window cut test"}));
}

TEST_F(ChainTest, WalkEndsAtTheStopFlagWithFalse) {
    auto focus = responder("focus", log);
    focus->stop = true;
    auto app = responder("app", log, true);
    workspace->chain = {focus, app};
    // The walk stops at focus and reports false, although app further along would have answered
    // true.
    EXPECT_FALSE(NEBControlMessage::send(nullptr, "close", nullptr));
    EXPECT_EQ(log, (std::vector<std::string>{"focus close"}));

    log.clear();
    auto dispatcher = NEBObject::create<NEBChainDispatcher>();
    focus->stop = false;
    // The dispatcher passes on a plain message of any selector and returns the chain's result; the
    // cleared flag lets the walk reach app this time.
    EXPECT_TRUE(dispatcher->takeMessage(std::make_shared<NEBMessage>("anything", nullptr)));
    EXPECT_EQ(log, (std::vector<std::string>{"focus anything", "app anything"}));
}

TEST_F(ChainTest, ChainNeedsTheApplicationAndItsWorkspace) {
    // The application is present but has no workspace, the first of the two missing links; the
    // next step removes the application as well.
    application->workspace = nullptr;
    EXPECT_THROW(NEBControlMessage::send(nullptr, "open", nullptr), aeris::TypeError);
    NEBApplicationInterface::set_instance(nullptr);
    EXPECT_THROW(NEBControlMessage::test(nullptr, "open", nullptr), aeris::TypeError);
    EXPECT_THROW(NEBObject::create<NEBChainDispatcher>()->takeMessage(std::make_shared<NEBMessage>("x", nullptr)),
                 aeris::TypeError);
    // With a target nothing else is needed.
    EXPECT_FALSE(NEBControlMessage::send(responder("t", log), "open", nullptr));
}

class StateMessageTest : public ::testing::Test {
protected:
    // Gives the tests a loop whose time moves when they advance it, so the delays below need no
    // real waiting.
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    std::vector<std::string> log;
};

TEST_F(StateMessageTest, SendAndSuperMessage) {
    auto requester = responder("requester", log, false);
    auto worker = responder("worker", log, true);
    auto request = std::make_shared<NEBStateMessage>("NEBSaveDocument", requester);
    EXPECT_EQ(request->get_state(), "None");
    EXPECT_EQ(request->get_sender(), nullptr);
    EXPECT_EQ(request->get_type(), "NEBStateMessage");

    // The last argument is the message that waits for the outcome, and sendSuperMsg reaches the
    // requester through it.
    auto reply = std::make_shared<NEBStateMessage>("NEBSaveStep", worker, "None", request);
    EXPECT_TRUE(reply->send());
    // The waiting message's state is set even though its target declines.
    EXPECT_FALSE(reply->sendSuperMsg("saveDone"));
    EXPECT_EQ(request->get_state(), "saveDone");
    // This message was built without a waiting one, so there is nothing to send and the answer is
    // false.
    EXPECT_FALSE(request->sendSuperMsg("nothingWaits"));
    EXPECT_FALSE(std::make_shared<NEBStateMessage>("orphan", nullptr)->send());
    EXPECT_EQ(log, (std::vector<std::string>{"worker NEBSaveStep None", "requester NEBSaveDocument saveDone"}));
}

TEST_F(StateMessageTest, SendLaterDeliversOnALaterTurnOnly) {
    auto target = responder("target", log);
    auto message = std::make_shared<NEBStateMessage>("later", target, "ready");
    // Two deliveries of one message object are now pending, at 0 ms and at 50 ms.
    message->sendLater();
    message->sendLater(50);
    EXPECT_TRUE(log.empty()) << "never inside sendLater";
    loop->runUntilIdle();
    EXPECT_TRUE(log.empty()) << "a 0 ms delay still waits for a timer turn";
    // One millisecond is enough for the delivery without delay, but not for the one at 50 ms.
    loop->advance(1);
    EXPECT_EQ(log, (std::vector<std::string>{"target later ready"}));
    // The state at delivery time counts, and each call delivers once.
    message->set_state("changed");
    loop->advance(100);
    EXPECT_EQ(log, (std::vector<std::string>{"target later ready", "target later changed"}));
}

// A message handed on is the only link to the object that must learn the outcome.
TEST_F(StateMessageTest, MessageKeepsItsTarget) {
    auto target = responder("target", log, true);
    std::weak_ptr<Responder> watch = target;
    auto message = std::make_shared<NEBStateMessage>("answer", target, "done");
    target.reset();
    EXPECT_TRUE(message->send());
    EXPECT_EQ(log, (std::vector<std::string>{"target answer done"}));
    // The message was the last owner of its target, so both go together.
    message.reset();
    EXPECT_TRUE(watch.expired());
}

TEST_F(StateMessageTest, PendingDeliveryKeepsMessageTargetAndSender) {
    auto target = responder("target", log);
    auto sender = NEBObject::create<NEBObject>();
    std::weak_ptr<Responder> watchTarget = target;
    std::weak_ptr<NEBObject> watchSender = sender;
    auto message = std::make_shared<NEBStateMessage>("unheld", target, "delivered");
    message->set_sender(sender);
    std::weak_ptr<NEBStateMessage> watchMessage = message;
    std::string seenSender;
    // Captures the string by reference and nothing of the target, so the callback adds no owner
    // that would keep the target alive.
    target->onMessage = [&](const NEBMessagePtr& m) { seenSender = m->get_sender() ? "sender" : "none"; };
    message->sendLater(10);
    // After these three resets, the pending delivery alone keeps the message, and the message
    // keeps its target and sender.
    message.reset();
    target.reset();
    sender.reset();
    EXPECT_FALSE(watchMessage.expired());
    loop->advance(10);
    EXPECT_EQ(log, (std::vector<std::string>{"target unheld delivered"}));
    EXPECT_EQ(seenSender, "sender");
    EXPECT_TRUE(watchMessage.expired()) << "released once delivered";
    // Once the delivery has let go of the message, the objects it held are freed as well.
    EXPECT_TRUE(watchTarget.expired());
    EXPECT_TRUE(watchSender.expired());

    // Without a target nothing is scheduled.
    std::make_shared<NEBStateMessage>("none", nullptr)->sendLater();
    loop->advance(10);
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(StateMessageTest, EndOfRunDropsPendingDeliveries) {
    auto target = responder("target", log);
    std::weak_ptr<Responder> watch = target;
    std::make_shared<NEBStateMessage>("dropped", target)->sendLater(10);
    target.reset();
    // Drops the pending delivery along with the message and the target it held, before the delay
    // has passed.
    NEBMessage::releaseHeld();
    EXPECT_TRUE(watch.expired());
    // Goes past the 10 ms at which the delivery was due, to show that the timer no longer reaches
    // the target.
    loop->advance(20);
    EXPECT_TRUE(log.empty());
}

}  // namespace
}  // namespace neb
