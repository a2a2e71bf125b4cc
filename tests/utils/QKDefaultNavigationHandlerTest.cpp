/*
 * Drives the folder navigation handler between a recording owner and a recording table. The
 * handler asks its owner for the nodes of a level, and the owner keeps the request until the test
 * answers it, which lets answers come late, fail or arrive after the user has moved on. A good
 * answer fills the current level and reloads the table. Taps enter as control messages, and
 * changes of level come back to the owner as messages with the titles of the path.
 */
#include <gtest/gtest.h>

#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBStateMessage.h"
#include "utils/QKDefaultNavigationHandler.h"
#include "utils/QKImageCache.h"

using aeris::Value;
using Handler = utils::QKDefaultNavigationHandler;

namespace {

// A folder tree: reference objects are maps {"id", "name", "folder", "enabled"}. Requests
// are kept until the test answers them.
class FolderOwner : public neb::NEBObject, public utils::QKNavigationDelegate {
public:
    void navigationGetRootNodes(Handler&, const std::shared_ptr<neb::NEBStateMessage>& request) override {
        requests.push_back({"root", request});
    }
    void navigationGetNodes(Handler&, const Value& ref, const std::shared_ptr<neb::NEBStateMessage>& request) override {
        requests.push_back({ref["id"].asString(), request});
    }
    std::string navigationGetId(Handler&, const Value& ref) override { return ref["id"].asString(); }
    std::string navigationGetName(Handler&, const Value& ref) override { return ref["name"].asString(); }
    bool navigationIsFolder(Handler&, const Value& ref) override { return ref["folder"].asBool(); }
    // An object without the "enabled" key counts as enabled.
    bool navigationIsEnabled(Handler&, const Value& ref) override {
        return !ref.has("enabled") || ref["enabled"].asBool();
    }
    // Writes the id and, when there is a touch point, its x: file b touched at (40, 9) becomes "b
    // at 40".
    void navigationTrackItem(Handler&, const Value& ref, const std::optional<aeris::Point>& point) override {
        tracked.push_back(ref["id"].asString() + (point ? " at " + std::to_string(int(point->x)) : ""));
    }
    // Joins the titles into one path such as "/Projects/Folder a" and leaves other messages
    // unhandled.
    bool takeMessage(const neb::NEBMessagePtr& message) override {
        if (message->get_selector() != Handler::HIERARCHY_CHANGED) return false;
        std::string path;
        for (const auto& t : message->get_data()["titles"].items()) path += "/" + t.asString();
        paths.push_back(path);
        return true;
    }
    // Answers the oldest open request of `level` with these children.
    void answer(const std::string& level, std::vector<Value> children, const char* state = Handler::STATE_COMPLETE) {
        for (auto it = requests.begin(); it != requests.end(); ++it) {
            if (it->first != level) continue;
            auto request = it->second;
            // The request is taken out before it is sent, because the handler runs during the send
            // and may add new requests to this list, which could invalidate the iterator. The copy
            // above keeps the message alive.
            requests.erase(it);
            auto nodes = Value::array();
            for (auto& c : children) nodes.push(c);
            request->set_data(Value::map({{"nodes", nodes}}));
            request->set_state(state);
            request->send();
            return;
        }
        // An answer nobody asked for fails the test, so a request the handler forgot to make does
        // not go unnoticed.
        ADD_FAILURE() << "no request for " << level;
    }

    std::vector<std::pair<std::string, std::shared_ptr<neb::NEBStateMessage>>> requests;
    std::vector<std::string> tracked;
    std::vector<std::string> paths;
};

// Counts the calls, so that tests can check when the handler reloads or scrolls and when it must
// not.
class Table : public utils::QKNavigationTable {
public:
    void setCellSize(std::int32_t w, std::int32_t h) override { cell = {w, h}; }
    void updateData() override { ++reloads; }
    void resetVerticalScroll() override { ++scrollResets; }
    std::pair<int, int> cell;
    int reloads = 0, scrollResets = 0;
};

Value folder(const std::string& id, bool enabled = true) {
    return Value::map({{"id", id}, {"name", "Folder " + id}, {"folder", true}, {"enabled", enabled}});
}
Value file(const std::string& id, bool enabled = true) {
    return Value::map({{"id", id}, {"name", "File " + id}, {"folder", false}, {"enabled", enabled}});
}

struct NavigationFixture : ::testing::Test {
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope state;
    std::shared_ptr<FolderOwner> owner = std::make_shared<FolderOwner>();
    std::shared_ptr<Table> table = std::make_shared<Table>();
    std::shared_ptr<Handler> handler = std::make_shared<Handler>();

    // The owner and the table must be set before setup, which requests the root nodes and sets the
    // cell size straight away.
    NavigationFixture() {
        handler->set_delegate(owner);
        handler->set_tableControl(table);
        handler->setup(Value::map({{"id", "root"}, {"name", "Projects"}}));
    }
    // Closing gives up the handler's image cache. A test may have closed it already, so a second
    // close must do no harm.
    ~NavigationFixture() override { handler->close(); }
    // The handler must report the message as handled even if the cell is disabled or does not
    // exist.
    void tap(int index) {
        auto message = std::make_shared<neb::NEBControlMessage>("tableControl", nullptr, false, "controlStateNone");
        message->set_data(Value::map({{"cellIndex", index}, {"globalTouchPoint", Value::map({{"x", 40}, {"y", 9}})}}));
        EXPECT_TRUE(handler->controlMessage(message));
    }
};

}  // namespace

TEST_F(NavigationFixture, SetupRequestsTheRootAndTheRootCannotBeLeft) {
    EXPECT_EQ(table->cell, std::make_pair(140, 160));
    EXPECT_EQ(utils::QKImageCache::activeCaches().size(), 1u);
    ASSERT_EQ(handler->history().size(), 1u);
    EXPECT_EQ(handler->history()[0].title, "Projects");
    EXPECT_TRUE(handler->isHistoryRoot());
    EXPECT_EQ(owner->paths, std::vector<std::string>{"/Projects"});
    // At the root there is nothing to go back to, so no second path is announced.
    handler->historyBack();
    EXPECT_EQ(owner->paths.size(), 1u);
    EXPECT_EQ(handler->tableControlNumberOfCells(), 0);
    owner->answer("root", {folder("a"), file("b"), folder("c", false), file("d", false)});
    // Disabled entries are still listed; they just do not react to taps.
    EXPECT_EQ(handler->tableControlNumberOfCells(), 4);
    EXPECT_EQ(table->reloads, 1);
    handler->close();
    EXPECT_TRUE(utils::QKImageCache::activeCaches().empty());
}

TEST_F(NavigationFixture, TapsWalkIntoFoldersAndHandFilesOn) {
    owner->answer("root", {folder("a"), file("b"), folder("c", false), file("d", false)});
    tap(2);  // a disabled folder
    tap(3);  // a disabled file
    tap(9);  // no such cell
    EXPECT_EQ(handler->history().size(), 1u);
    EXPECT_TRUE(owner->tracked.empty());
    tap(1);
    EXPECT_EQ(owner->tracked, std::vector<std::string>{"b at 40"});
    // The level changes at the tap, before its nodes are known, so the table shows no cells until
    // the answer comes.
    tap(0);
    EXPECT_EQ(owner->paths.back(), "/Projects/Folder a");
    EXPECT_FALSE(handler->isHistoryRoot());
    EXPECT_EQ(handler->tableControlNumberOfCells(), 0);
    owner->answer("a", {folder("a1")});
    tap(0);
    owner->answer("a1", {file("x")});
    EXPECT_EQ(handler->history().size(), 3u);
    EXPECT_EQ(handler->getRefObjectForCurrentHierarchy()["id"].asString(), "a1");

    // The argument is an index into the history. With three levels the current one is 2, so this
    // changes nothing, while 0 jumps straight to the root past a.
    handler->historyBack(2);  // nothing above the top
    EXPECT_EQ(handler->history().size(), 3u);
    handler->historyBack(0);
    EXPECT_EQ(handler->history().size(), 1u);
    EXPECT_EQ(owner->paths.back(), "/Projects");
    // Going back asks for the nodes again and does not reuse the earlier list, so the root can now
    // hold different files.
    owner->answer("root", {file("only")});
    EXPECT_EQ(handler->getRefObjectsForCurrentHierarchy().size(), 1u);
    // Setup, into a, into a1 and back to the root make four; the historyBack(2) without effect
    // adds none.
    EXPECT_EQ(table->scrollResets, 4);  // one per level change
}

TEST_F(NavigationFixture, AnAnswerFillsOnlyTheLevelThatAskedForIt) {
    owner->answer("root", {folder("a"), folder("b")});
    tap(0);                              // into a: its request stays open
    handler->historyBack();              // back to the root: a new root request
    owner->answer("a", {file("late")});  // the slow answer for a
    // The root is the current level again and its new request is still open, so the file meant for
    // a must not appear here.
    EXPECT_EQ(handler->tableControlNumberOfCells(), 0);
    owner->answer("root", {folder("a"), folder("b")});
    EXPECT_EQ(handler->tableControlNumberOfCells(), 2);
    EXPECT_EQ(handler->getFilesForNode()[0]->id, "a");
    // The same request answered twice adds nothing more.
    auto stale = std::make_shared<neb::NEBStateMessage>("getRootNodes", handler, Handler::STATE_COMPLETE);
    stale->set_data(Value::map({{"nodes", Value::array({file("z")})}}));
    // The handler knows this message and returns true, but with no request open it drops the
    // nodes. A state message of another name returns false.
    EXPECT_TRUE(handler->stateMessage(stale));
    EXPECT_EQ(handler->tableControlNumberOfCells(), 2);
    auto other = std::make_shared<neb::NEBStateMessage>("somethingElse", handler);
    EXPECT_FALSE(handler->stateMessage(other));
}

TEST_F(NavigationFixture, AFailedAnswerLeavesTheLevelEmpty) {
    owner->answer("root", {}, Handler::STATE_ERROR);
    EXPECT_EQ(handler->tableControlNumberOfCells(), 0);
    // A failure neither fills the level nor reloads the table, and the level stays open for
    // another try.
    EXPECT_EQ(table->reloads, 0);
    // Asks again for the same level. The failed request has left the owner's list, so the next
    // answer goes to the new one.
    handler->historyInvokeAgain();
    owner->answer("root", {file("b"), file("c")});
    EXPECT_EQ(handler->tableControlNumberOfCells(), 2);
}

TEST_F(NavigationFixture, ItemsAreFoundUpdatedAndRemovedByIdentity) {
    const Value b = file("b");
    owner->answer("root", {file("a"), b});
    const auto item = handler->getItemForRefObject(b);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->name, "File b");
    EXPECT_FALSE(handler->getItemForRefObject(file("b")));  // an equal map is not the same object
    Value renamed = b;                                      // the same map: the delegate renamed the object
    renamed.set("name", "Renamed");
    handler->updateItem(b);
    // The item fetched earlier shows the new name, so updateItem changes it in place and does not
    // replace it.
    EXPECT_EQ(item->name, "Renamed");
    // Removing null is ignored, so the result of a failed lookup can be passed straight on.
    handler->removeItem(nullptr);
    EXPECT_EQ(handler->tableControlNumberOfCells(), 2);
    handler->removeItem(item);
    EXPECT_EQ(handler->tableControlNumberOfCells(), 1);
    // An index past the end gives null, so callers must check before using the item.
    EXPECT_EQ(handler->getItemForIndex(5), nullptr);
}
