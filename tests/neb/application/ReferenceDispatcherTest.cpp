/*
 * Checks the two jobs of a reference dispatcher: looking up objects by name or position, and
 * passing messages on to a delegate. References are read from markup whose ids are matched against
 * objects built in the same creation scope, and can later be inserted or removed in code. For
 * messages, a recording delegate shows what arrives and what answer travels back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aeris/core/ClassState.h"
#include "aeris/core/Errors.h"
#include "aeris/core/XML.h"
#include "neb/application/NEBFramework.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/core/NEBClasses.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NEBStateMessage.h"
#include "support/ErrorId.h"

namespace neb {
namespace {

// Keeps every message it is given.
class Delegate : public NEBMessageHandler {
public:
    bool takeMessage(const NEBMessagePtr& message) override {
        taken.push_back(message);
        return answer;
    }
    std::vector<NEBMessagePtr> taken;
    bool answer = true;
};

class ReferenceDispatcherTest : public ::testing::Test {
protected:
    ReferenceDispatcherTest() {
        NEBFramework::defineClasses();
        NEBClasses::consolidateClasses();
    }
    // Builds the objects a, b, c and the delegate in one scope with the dispatcher.
    std::shared_ptr<NEBReferenceDispatcher> build(const std::string& dispatcherXML) {
        NEBCoreUtils::startObjectFromXML();
        for (const char* id : {"a", "b", "c"}) {
            // Built in the order a, b, c, so objects[0] to objects[2] stand for them in the tests.
            objects.push_back(NEBCoreUtils::createObjectFromXML(
                aeris::XML::parse(std::string("<messageHandler id=\"") + id + "\"/>")));
        }
        delegate->set_id("delegate");
        auto dispatcher = std::dynamic_pointer_cast<NEBReferenceDispatcher>(
            NEBCoreUtils::createObjectFromXML(aeris::XML::parse(dispatcherXML)));
        NEBCoreUtils::endObjectFromXML();
        return dispatcher;
    }

    // Declared first, so it exists before the objects below are made and is destroyed after them.
    aeris::ClassState::Scope classState;
    std::vector<NEBObjectPtr> objects;
    std::shared_ptr<Delegate> delegate = NEBObject::create<Delegate>();
};

TEST_F(ReferenceDispatcherTest, ReferencesAreFoundByNameAndByPosition) {
    auto dispatcher = build(R"(<referenceDispatcher id="d">
        <objRef refId="a" refName="first"/>
        <objRef refId="b"/>
        <other refId="c"/>
        <objRef refName="noId"/>
        <objRef refId="c" refName="last"/>
        <objRef refId="nobody" refName="missing"/>
      </referenceDispatcher>)");
    ASSERT_TRUE(dispatcher);
    // Two of the six elements give no record: "other" is not an objRef, and the one named "noId"
    // has no refId. The positions are therefore 0 for a, 1 for b, 2 for c and 3 for "nobody",
    // which is kept although no such object exists.
    EXPECT_EQ(dispatcher->get_references().size(), 4u);
    // Only named records have a key here. "missing" keeps its key even though its object was not
    // found.
    EXPECT_EQ(dispatcher->get_objects().keys(), (std::vector<std::string>{"first", "last", "missing"}));
    struct Case {
        Value key;
        NEBObjectPtr found;
    };
    // A number is a position and must be whole and in range, so 2.0 finds the same object as 2,
    // while 0.5, -1 and 4 find nothing. A string is only ever a name: "1" does not mean position
    // 1. Position 3 exists but holds no object, which gives null as well.
    const Case cases[] = {
        {Value("first"), objects[0]}, {Value(1), objects[1]}, {Value(2), objects[2]},      {Value(2.0), objects[2]},
        {Value("last"), objects[2]},  {Value(3), nullptr},    {Value(4), nullptr},         {Value(-1), nullptr},
        {Value(0.5), nullptr},        {Value("1"), nullptr},  {Value("missing"), nullptr}, {Value(true), nullptr},
        {Value(), nullptr},
    };
    for (const auto& c : cases) EXPECT_EQ(dispatcher->getReference(c.key), c.found) << c.key;
}

TEST_F(ReferenceDispatcherTest, ANameFollowsItsLatestRecord) {
    auto dispatcher = build(R"(<referenceDispatcher>
        <objRef refId="a" refName="same"/><objRef refId="b" refName="same"/></referenceDispatcher>)");
    EXPECT_EQ(dispatcher->getReference(Value("same")), objects[1]);
    // Removal hands back the whole record, object included, so that it can be put in again further
    // down.
    Value removed = dispatcher->removeReferenceInfo(1);
    EXPECT_EQ(removed.get("ref").asObject<NEBObject>(), objects[1]);
    EXPECT_EQ(dispatcher->getReference(Value("same")), nullptr) << "the earlier record keeps no name";
    EXPECT_EQ(dispatcher->getReference(Value(0)), objects[0]);
    // One record is left at this point, so index 5 is out of range and throws instead of being
    // ignored.
    EXPECT_THROWS_ERROR_ID(dispatcher->removeReferenceInfo(5), aeris::RangeError, aeris::errorIds::OUT_OF_BOUNDS);

    // The list starts as a. Inserting c at 0 gives c, a; adding b gives c, a, b; putting the
    // removed record back at 1 gives c, b, a, b.
    dispatcher->insertReference(objects[2], 0, "");
    dispatcher->addReference(objects[1], "tail");
    dispatcher->insertReferenceInfo(removed, 1);
    EXPECT_EQ(dispatcher->getReference(Value(0)), objects[2]);
    EXPECT_EQ(dispatcher->getReference(Value(1)), objects[1]);
    EXPECT_EQ(dispatcher->getReference(Value(2)), objects[0]);
    EXPECT_EQ(dispatcher->getReference(Value(3)), objects[1]);
    EXPECT_EQ(dispatcher->get_references().at(0).get("refName").asString(), "");
    // Names are listed in the order they were set: "same" had lost its key with the removal and
    // comes back after "tail". The empty name given to c makes no key.
    EXPECT_EQ(dispatcher->get_objects().keys(), (std::vector<std::string>{"tail", "same"}));
}

TEST_F(ReferenceDispatcherTest, ControlAndStateMessagesGoToTheDelegateMarked) {
    auto lone = build("<referenceDispatcher/>");
    auto copy = std::make_shared<NEBControlMessage>(NEBControlMessage::SELECTOR_COPY, nullptr, false);
    auto own = std::make_shared<NEBControlMessage>("own", nullptr, false);
    auto state = std::make_shared<NEBStateMessage>("done", nullptr);
    // Covers a built-in control selector, a custom one and a state message, since each must be
    // refused when there is no delegate.
    for (const NEBMessagePtr& message : std::vector<NEBMessagePtr>{copy, own, state}) {
        EXPECT_FALSE(lone->takeMessage(message)) << message->get_selector() << ": nothing without a delegate";
    }

    NEBCoreUtils::startObjectFromXML();
    NEBCoreUtils::createObjectFromXML(aeris::XML::parse("<messageHandler id=\"a\"/>"));
    // A plain object is enough for the delegate attribute to find by id. It is replaced by the
    // recording delegate below.
    auto holder = NEBCoreUtils::createObjectFromXML(aeris::XML::parse("<object id=\"delegate\"/>"));
    auto dispatcher = std::dynamic_pointer_cast<NEBReferenceDispatcher>(
        NEBCoreUtils::createObjectFromXML(aeris::XML::parse(R"(<referenceDispatcher delegate="delegate"/>)")));
    NEBCoreUtils::endObjectFromXML();
    EXPECT_EQ(dispatcher->get_delegate(), holder);
    dispatcher->set_delegate(delegate);
    for (const NEBMessagePtr& message : std::vector<NEBMessagePtr>{copy, own, state}) {
        EXPECT_TRUE(dispatcher->takeMessage(message)) << message->get_selector();
        // The mark is read from the very message that was passed in, so the dispatcher writes into
        // the caller's message data and the delegate can tell where it came from.
        EXPECT_EQ(message->get_data().get("referenceDispatcher").asObject<NEBReferenceDispatcher>(), dispatcher);
    }
    ASSERT_EQ(delegate->taken.size(), 3u);
    EXPECT_EQ(delegate->taken[0], copy) << "built-in selectors are forwarded unchanged";
    delegate->answer = false;
    EXPECT_FALSE(dispatcher->takeMessage(own)) << "the delegate's answer is the dispatcher's";
}

}  // namespace
}  // namespace neb
