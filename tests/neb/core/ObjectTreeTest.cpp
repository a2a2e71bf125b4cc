/*
 * Builds object trees from small XML elements and checks the order of steps, the lookup of objects
 * by id and the registry that maps element names to classes. The node classes here write to a
 * shared log, or throw, so that a test can see when the framework calls them. createObjectTree
 * opens a scope, constructs the objects depth first, calls postCreate on them and closes the scope
 * again. The lower-level calls work inside a scope that the caller has opened with
 * startObjectFromXML. Registered classes stay for the whole process, so registration is done once
 * and the registry tests use names of their own.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aeris/core/Errors.h"
#include "aeris/core/XML.h"
#include "neb/core/NEBChainDispatcher.h"
#include "neb/core/NEBClasses.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NEBMessageHandler.h"

namespace neb {
namespace {

// One log for the whole process, since the nodes are created by the framework and can't be handed
// a log of the test's own. The fixture empties it before a test.
std::vector<std::string>& creationLog() {
    static std::vector<std::string> log;
    return log;
}

// A node that builds its child elements while it reads its element, and records what it
// finds by id at each step.
class TreeNode : public NEBMessageHandler {
public:
    // Writes its own line before going down into the child elements, so the "read" lines come out
    // parent first. The "find" lookup also runs before the children are built, so it can meet
    // earlier siblings but not the node's own children.
    void readXML() override {
        NEBMessageHandler::readXML();
        creationLog().push_back("read " + iID);
        if (iXML.hasAttribute("find")) {
            auto found = NEBCoreUtils::getObjectForID(iXML.attribute("find"));
            creationLog().push_back("find " + iXML.attribute("find") + (found ? " yes" : " no"));
        }
        for (const auto& child : iXML.elements()) {
            // An element with no known class gives null and is left out, so children can be
            // shorter than the list of elements.
            if (auto object = NEBCoreUtils::createObjectFromXML(child)) children.push_back(object);
        }
    }
    void postCreate() override { creationLog().push_back("post " + iID); }

    std::vector<NEBObjectPtr> children;
};

// Shows where readXML falls among the steps of construction: after the C++ field
// defaults, before what the class does after its base's construction.
class OrderedNode : public NEBObject {
public:
    // Copies label before overwriting it, which proves that the field default was already in place
    // when readXML ran.
    void readXML() override {
        NEBObject::readXML();
        seenDefault = label;
        label = iXML.attribute("label");
    }
    std::string label = "default";
    std::string seenDefault;
    std::string afterBase;

protected:
    // The base's construct is what calls readXML, and it does so when there is an element. Code
    // after the base call therefore sees the values read from the XML, and code before it would
    // still see the defaults.
    void construct(const aeris::XML& xml) override {
        NEBObject::construct(xml);
        afterBase = label + " then constructor";
    }
};

// Fails during construction, while the parent element is still in the middle of its own readXML.
class FailingNode : public NEBObject {
public:
    void readXML() override { throw aeris::ArgumentError("bad element"); }
};

// Fails in the later phase, when the objects of the tree have been constructed and are being
// finished.
class FailingPostNode : public NEBObject {
public:
    void postCreate() override { throw aeris::RangeError("cannot finish"); }
};

// Empty classes that differ only in type and base. The registry tests use them to build chains of
// bases; AppUnnamed is defined as a class but is never given an element name.
class AppBase : public NEBMessageHandler {};
class AppChild : public AppBase {};
class AppView : public NEBMessageHandler {};
class AppUnnamed : public NEBMessageHandler {};
class AppUnder : public AppUnnamed {};

// The initialiser of a local static runs once per process, so calling this before every test adds
// the four rows a single time. In addClass the last argument is the element name of the base, not
// its C++ name.
void registerTestClasses() {
    static bool done = [] {
        NEBClasses::addClass("treeNode", NEBClass::define<TreeNode, NEBMessageHandler>("neb::TreeNode"),
                             "messageHandler");
        NEBClasses::addClass("orderedNode", NEBClass::define<OrderedNode, NEBObject>("neb::OrderedNode"), "object");
        NEBClasses::addClass("failingNode", NEBClass::define<FailingNode, NEBObject>("neb::FailingNode"), "object");
        NEBClasses::addClass("failingPost", NEBClass::define<FailingPostNode, NEBObject>("neb::FailingPostNode"),
                             "object");
        return true;
    }();
    (void)done;
}

// Tests that build objects need the node classes registered and a log without lines from an
// earlier test.
class ObjectTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerTestClasses();
        creationLog().clear();
    }
};

// An object can be found by id only after its construction has returned. While b is read, a is
// complete and is found; while c is read, root is still reading its children and is not. The
// objects are thus completed in the order a1, a, b, c, root, and postCreate walks that list
// backwards.
TEST_F(ObjectTreeTest, TreeIsReadDepthFirstAndFinishedParentFirst) {
    auto xml = aeris::XML::parse(R"(
        <treeNode id="root">
          <treeNode id="a"><treeNode id="a1"/></treeNode>
          <treeNode id="b" find="a"/>
          <unknownElement id="skipped"/>
          <treeNode id="c" find="root"/>
        </treeNode>)");
    auto root = NEBCoreUtils::createObjectTree(xml);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->get_id(), "root");
    // Four child elements, but unknownElement has no class, so three children remain.
    EXPECT_EQ(std::dynamic_pointer_cast<TreeNode>(root)->children.size(), 3u);
    const std::vector<std::string> expected = {
        "read root",
        "read a",
        "read a1",
        "read b",
        "find a yes",
        "read c",
        "find root no",
        // postCreate from the last created object back to the first: the root before its
        // children, a later sibling before an earlier one.
        "post root",
        "post c",
        "post b",
        "post a",
        "post a1",
    };
    EXPECT_EQ(creationLog(), expected);
    // No list of objects is current once the tree is finished, because the scope was closed on the
    // way out.
    EXPECT_EQ(NEBCoreUtils::get_currentObjList(), nullptr);
}

TEST_F(ObjectTreeTest, ObjectsAreFoundByIdInTheOpenScopeOnly) {
    // createObjectFromXML needs an open scope and, unlike createObjectTree, doesn't open one
    // itself. Start and end calls must pair up: the two starts here are matched by two ends.
    NEBCoreUtils::startObjectFromXML();
    auto first = NEBCoreUtils::createObjectFromXML(aeris::XML::parse(R"(<treeNode id="dup"/>)"));
    auto second = NEBCoreUtils::createObjectFromXML(aeris::XML::parse(R"(<treeNode id="dup"/>)"));
    NEBCoreUtils::startObjectFromXML();
    EXPECT_EQ(NEBCoreUtils::getObjectForID("dup"), nullptr) << "enclosing scopes are not searched";
    // Closing the inner scope makes the outer one current again, with both objects still in it.
    NEBCoreUtils::endObjectFromXML();
    EXPECT_EQ(NEBCoreUtils::getObjectForID("dup"), second) << "the last appended wins";
    EXPECT_EQ(NEBCoreUtils::getObjectForID(""), nullptr);
    NEBCoreUtils::endObjectFromXML();

    // Without an open scope these calls throw instead of returning null, so a caller can tell "no
    // such object" from "no build in progress".
    EXPECT_THROW(NEBCoreUtils::getObjectForID("dup"), aeris::TypeError);
    EXPECT_THROW(NEBCoreUtils::createObjectFromXML(aeris::XML::parse("<treeNode/>")), aeris::TypeError);
    EXPECT_THROW(NEBCoreUtils::endObjectFromXML(), aeris::TypeError);
}

// The id "targetChain" is answered with the dispatcher itself and not from a list of objects,
// which is why this lookup doesn't throw although no scope is open.
TEST_F(ObjectTreeTest, TargetChainIsTheDispatcherWithoutAnyScope) {
    auto dispatcher = NEBObject::create<NEBChainDispatcher>();
    EXPECT_EQ(NEBCoreUtils::getObjectForID("targetChain"), dispatcher);
    EXPECT_EQ(NEBChainDispatcher::get_instance(), dispatcher);
}

// With the element, label goes from "default" (copied to seenDefault) to "read", and afterBase is
// put together from the new value. Without it readXML is skipped, so seenDefault stays empty and
// afterBase is made from the default.
TEST_F(ObjectTreeTest, ReadXMLRunsBetweenFieldDefaultsAndTheRestOfConstruction) {
    auto object = NEBCoreUtils::createObjectTree(aeris::XML::parse(R"(<orderedNode id="o" label="read"/>)"));
    auto node = std::dynamic_pointer_cast<OrderedNode>(object);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->seenDefault, "default");
    EXPECT_EQ(node->afterBase, "read then constructor");

    auto bare = NEBObject::create<OrderedNode>();
    EXPECT_EQ(bare->seenDefault, "") << "no element, no readXML";
    EXPECT_EQ(bare->afterBase, "default then constructor");
}

TEST_F(ObjectTreeTest, UnknownElementGivesNullAndAFailedBuildLeavesNoScopeOpen) {
    EXPECT_EQ(NEBCoreUtils::createObjectTree(aeris::XML::parse("<noSuchClass/>")), nullptr);
    // The exception passes through the readXML of the outer node and reaches the caller with its
    // type unchanged. The scope must be closed on that path too, or its list would still be
    // current for the next build.
    EXPECT_THROW(NEBCoreUtils::createObjectTree(aeris::XML::parse("<treeNode><failingNode/></treeNode>")),
                 aeris::ArgumentError);
    EXPECT_EQ(NEBCoreUtils::get_currentObjList(), nullptr);
    // Here both objects are already constructed and the error comes from postCreate, so the scope
    // has to be closed on this second path as well.
    EXPECT_THROW(NEBCoreUtils::createObjectTree(aeris::XML::parse("<treeNode><failingPost/></treeNode>")),
                 aeris::RangeError);
    EXPECT_EQ(NEBCoreUtils::get_currentObjList(), nullptr);
    // Building works as before afterwards.
    EXPECT_TRUE(NEBCoreUtils::createObjectTree(aeris::XML::parse(R"(<treeNode id="again"/>)")));
}

// The hook sees the element name before the registry does. For "made" its object is used as it is;
// for "treeNode" it returns null and the registered class is built instead.
TEST_F(ObjectTreeTest, FactoryHookIsAskedFirstAndNullFallsThrough) {
    std::vector<std::string> asked;
    NEBCoreUtils::set_factoryFunction([&](const std::string& name, const aeris::XML&) -> NEBObjectPtr {
        asked.push_back(name);
        return name == "made" ? NEBObject::create<NEBObject>() : nullptr;
    });
    auto made = NEBCoreUtils::createObjectTree(aeris::XML::parse("<made/>"));
    auto fallen = NEBCoreUtils::createObjectTree(aeris::XML::parse(R"(<treeNode id="t"/>)"));
    // The hook is global and holds a reference to the local vector asked, so it must be removed
    // before this test returns.
    NEBCoreUtils::set_factoryFunction(nullptr);
    EXPECT_TRUE(made);
    EXPECT_TRUE(std::dynamic_pointer_cast<TreeNode>(fallen));
    EXPECT_EQ(asked, (std::vector<std::string>{"made", "treeNode"}));
}

// The text form drops the namespace and leaves out the quoted part when there is no id. The full
// registered name is available from nameForObject with true as its second argument.
TEST_F(ObjectTreeTest, TextFormNamesTheClassAndTheId) {
    EXPECT_EQ(NEBCoreUtils::createObjectTree(aeris::XML::parse(R"(<treeNode id="main"/>)"))->toString(),
              "[TreeNode 'main']");
    EXPECT_EQ(NEBCoreUtils::createObjectTree(aeris::XML::parse("<treeNode/>"))->toString(), "[TreeNode]");
    EXPECT_EQ(NEBObject::create<NEBMessageHandler>()->toString(), "[NEBMessageHandler]");
    auto node = NEBObject::create<TreeNode>();
    EXPECT_EQ(NEBClasses::nameForObject(*node, true), "neb::TreeNode");
}

// superClass holds the element name of the base, or an empty string where the row has none. Names
// are case-sensitive: "button" is known and "Button" is not.
TEST(ClassRegistryTest, ElementNamesAndTheirBases) {
    struct Case {
        const char* element;
        const char* className;  // null: not registered
        const char* superClass;
    };
    const Case cases[] = {
        {"object", "NEBObject", ""},
        {"button", "NEBButton", "buttonBase"},
        {"Button", nullptr, nullptr},
        {"colorview", "NEBColorView", "view"},
        {"decorTheme", "NEBDecorViewTheme", "messageHandler"},
        {"decorThemeDefault", "NEBDefaultDecorTheme", "decorTheme"},
        {"themeDefault", "NEBDefaultTheme", "theme"},
        {"smallEdit", "NEBSmallEdit", ""},
        {"mobilekeyboard", "NEBMobileKeyboard", "module"},
        {"", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element);
        auto info = NEBClasses::classInfoForName(c.element);
        // Unknown names give a null record, so the loop has to go on before anything is read from
        // info.
        if (!c.className) {
            EXPECT_EQ(info, nullptr);
            continue;
        }
        ASSERT_TRUE(info);
        EXPECT_EQ(info->classObj->name(), c.className);
        EXPECT_EQ(info->superClass, c.superClass);
    }
    const auto& list = NEBClasses::get_infoList();
    // A minimum and not an exact count, because other tests in the same process add rows. The
    // check also guards the access to index 119 below.
    ASSERT_GE(list.size(), 120u);
    EXPECT_EQ(list[0]->xmlName, "object");
    EXPECT_EQ(list[119]->xmlName, "mobilekeyboardview");
    // Two element names, one class: the first row is the class's record.
    EXPECT_EQ(NEBClasses::classForName("decorTheme"), NEBClasses::classForName("decorViewTheme"));
}

// The answer comes from following the bases upwards, and a class that is not on the path gives
// false. The path of smallEdit ends at once because its superClass is empty, so it doesn't even
// count as an object. An unknown element gives false and no error.
TEST(ClassRegistryTest, ElementDenotesClassThroughItsBases) {
    struct Case {
        const char* element;
        const char* ofElement;
        bool expected;
    };
    const Case cases[] = {
        {"hoverButton", "control", true},
        {"hoverButton", "object", true},
        {"hoverButton", "slider", false},
        {"smallEdit", "object", false},
        {"fileDialogHandler", "messageHandler", true},
        {"alphaViewTransition", "transition", true},
        {"noSuchElement", "object", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.element) + " is " + c.ofElement);
        EXPECT_EQ(NEBClasses::xmlNameIsClass(c.element, NEBClasses::classForName(c.ofElement)), c.expected);
    }
}

TEST(ClassRegistryTest, ANameAskedForBeforeItsRegistrationIsKnownAfterIt) {
    // These early lookups are the point of the test: a miss must not be remembered in a way that
    // hides a later registration.
    EXPECT_EQ(NEBClasses::classForName("qkLateAdded"), nullptr);
    EXPECT_EQ(NEBClasses::classForName("qkLateQueued"), nullptr);
    const NEBClass* added = NEBClass::define<AppView, NEBMessageHandler>("lumora::AppView");
    NEBClasses::addClass("qkLateAdded", added, "messageHandler");
    // Two element names may share one class. registerClass only queues the row, so the name stays
    // unknown until consolidateClasses runs.
    NEBClasses::registerClass("qkLateQueued", added);
    EXPECT_EQ(NEBClasses::classForName("qkLateQueued"), nullptr) << "queued until consolidation";
    NEBClasses::consolidateClasses();
    EXPECT_EQ(NEBClasses::classForName("qkLateAdded"), added);
    EXPECT_EQ(NEBClasses::classForName("qkLateQueued"), added);
}

// registerClass is given no base element, so consolidation works it out from the base type passed
// to define: AppChild leads to AppBase and so to "qkAppBase", AppBase to NEBMessageHandler and so
// to "messageHandler". The result must not depend on the order in the queue.
TEST(ClassRegistryTest, ConsolidationNamesTheBaseElement) {
    const NEBClass* base = NEBClass::define<AppBase, NEBMessageHandler>("lumora::AppBase");
    const NEBClass* child = NEBClass::define<AppChild, AppBase>("lumora::AppChild");
    // The child comes first; its base is still waiting in the queue.
    NEBClasses::registerClass("qkAppChild", child);
    NEBClasses::registerClass("qkAppBase", base);
    NEBClasses::consolidateClasses();
    EXPECT_EQ(NEBClasses::classInfoForName("qkAppChild")->superClass, "qkAppBase");
    EXPECT_EQ(NEBClasses::classInfoForName("qkAppBase")->superClass, "messageHandler");
    EXPECT_TRUE(NEBClasses::xmlNameIsClass("qkAppChild", NEBClasses::classForName("messageHandler")));

    auto made = NEBCoreUtils::createObjectTree(aeris::XML::parse(R"(<qkAppChild id="x"/>)"));
    ASSERT_TRUE(std::dynamic_pointer_cast<AppChild>(made));
    // Compares the records themselves: the lookup by object and the lookup by name lead to the
    // same row.
    EXPECT_EQ(NEBClasses::classInfoForObject(*made), NEBClasses::classInfoForName("qkAppChild"));
}

// A base of no element name of its own (as the GPU buttons' wrapper) still makes its
// classes what it is: a layout's view reads them as views.
TEST(ClassRegistryTest, ABaseWithoutAnElementNameKeepsTheClassesKind) {
    // The result isn't needed, since AppUnnamed gets no element name. The definition supplies the
    // link from AppUnnamed to NEBMessageHandler, which the path upwards from AppUnder has to
    // cross.
    NEBClass::define<AppUnnamed, NEBMessageHandler>("lumora::AppUnnamed");
    NEBClasses::registerClass("qkAppUnder", NEBClass::define<AppUnder, AppUnnamed>("lumora::AppUnder"));
    NEBClasses::consolidateClasses();
    EXPECT_TRUE(NEBClasses::xmlNameIsClass("qkAppUnder", NEBClasses::classForName("messageHandler")));
    EXPECT_TRUE(NEBClasses::xmlNameIsClass("qkAppUnder", NEBClasses::classForName("object")));
}

// The class of an object and its registry row are separate things: an object can have the first
// without the second, and the row of a registered base is not used in its place.
TEST(ClassRegistryTest, ClassOfObjectAndItsRecord) {
    auto handler = NEBObject::create<NEBMessageHandler>();
    EXPECT_EQ(NEBClasses::classForObject(*handler), NEBClasses::classForName("messageHandler"));
    EXPECT_EQ(NEBClasses::classInfoForObject(*handler)->xmlName, "messageHandler");

    // A class nobody registered has a class but no record, even below a registered base.
    class Unlisted : public NEBMessageHandler {};
    auto unlisted = NEBObject::create<Unlisted>();
    EXPECT_EQ(NEBClasses::classInfoForObject(*unlisted), nullptr);
    EXPECT_NE(NEBClasses::classForObject(*unlisted), nullptr);

    // Construction without the element, as a copy of an object's class.
    auto copy = NEBClasses::classForObject(*handler)->construct(aeris::XML());
    // An empty XML is enough to construct from a class, and the result comes back as a base
    // pointer, hence the cast.
    EXPECT_TRUE(std::dynamic_pointer_cast<NEBMessageHandler>(copy));
    // A row whose class is not built yet cannot be constructed.
    EXPECT_THROW(NEBClasses::classForName("smallEdit")->construct(aeris::XML()), aeris::IllegalOperationError);
}

}  // namespace
}  // namespace neb
