// The media source base: registry, sign-in answers, folder history and its titles, the
// state kept per type for the run, selection, paging and the picture loaders against a
// loopback server (the newest load alone answers; cancel silences byte loads too).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "HttpTestServer.h"
#include "MediaTestSource.h"
#include "aeris/core/ByteArray.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/XML.h"
#include "aeris/display/BitmapData.h"
#include "media/QKServiceClient.h"
#include "neb/core/NEBStateMessage.h"
#include "support/LoopPump.h"
#include "support/TempDir.h"
#include "ui/QKTableControl.h"

namespace media::test {
namespace {

class Answer : public neb::NEBMessageHandler {
public:
    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& msg) override {
        states.push_back(msg->get_state());
        return true;
    }
    std::vector<std::string> states;
};

class MediaHandlerTest : public ::testing::Test {
protected:
    std::shared_ptr<TestSource> source(const std::string& type = "standin") {
        auto s = neb::NEBObject::create<TestSource>();
        s->setType(type);
        s->set_target(manager);
        return s;
    }
    std::shared_ptr<TestSource> opened(const std::string& type = "standin") {
        auto s = source(type);
        s->setup(nullptr);
        return s;
    }
    std::vector<std::string> lastTitles() const { return texts(manager->last(QKMediaHandler::HIERARCHY_CHANGED).get("titles")); }
    std::shared_ptr<neb::NEBControlMessage> tableMessage(const std::string& selector, int index) {
        auto msg = std::make_shared<neb::NEBControlMessage>(selector, nullptr, false);
        msg->set_data(aeris::Value::map({{"cellIndex", index}}));
        return msg;
    }
    bool tap(const std::shared_ptr<TestSource>& s, int index) { return s->takeMessage(tableMessage("tableControl", index)); }

    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope classState;
    std::shared_ptr<ManagerLog> manager = neb::NEBObject::create<ManagerLog>();
};

TEST_F(MediaHandlerTest, TheRegistryFindsTheFirstSourceOfAType) {
    auto first = source("cloud");
    auto second = source("cloud");
    auto fromXML = neb::NEBObject::createWithXML<TestSource>(aeris::XML::parse(R"(<qkmediahandler moduleID="m" type="web"/>)"));
    auto untyped = neb::NEBObject::createWithXML<QKMediaHandler>(aeris::XML::parse("<qkmediahandler/>"));
    EXPECT_EQ(QKMediaHandler::getMediaHandlerForType("cloud"), first);
    EXPECT_EQ(QKMediaHandler::getMediaHandlerForType("web"), fromXML);
    EXPECT_EQ(QKMediaHandler::getMediaHandlerForType("noname"), untyped);
    EXPECT_EQ(QKMediaHandler::getMediaHandlerForType("none"), nullptr);
    EXPECT_EQ(QKMediaHandler::mediaHandlers().size(), 4u);
    EXPECT_EQ(untyped->get_uiName(), "Unknown Handler");
}

TEST_F(MediaHandlerTest, SignInAnswersBecomeTheCallersState) {
    auto s = source();
    auto caller = neb::NEBObject::create<Answer>();
    auto ask = std::make_shared<neb::NEBStateMessage>("needsAuthentication", caller);
    s->needsAuthentication(ask);
    EXPECT_EQ(caller->states, std::vector<std::string>{QKMediaHandler::AUTHENTICATED}) << "answered before returning";

    struct Case {
        const char* clientState;
        std::vector<std::string> answers;
    } cases[] = {
        {QKServiceClient::STATE_COMPLETE, {QKMediaHandler::AUTHENTICATED}},
        {QKServiceClient::STATE_ERROR, {QKMediaHandler::ERROR}},
        {QKServiceClient::STATE_CANCELED, {}},
        {QKServiceClient::STATE_PROGRESS, {}},
    };
    for (const auto& c : cases) {
        caller->states.clear();
        auto super = std::make_shared<neb::NEBStateMessage>("needsAuthentication", caller);
        auto answer = std::make_shared<neb::NEBStateMessage>("authentication", s, c.clientState, super);
        EXPECT_TRUE(answer->send()) << c.clientState;
        EXPECT_EQ(caller->states, c.answers) << c.clientState;
    }
}

TEST_F(MediaHandlerTest, TheHistoryWalksIntoFoldersAndBackByIndexSwipeAndCloseRequest) {
    auto s = opened();
    EXPECT_EQ(lastTitles(), (std::vector<std::string>{"Stand-in"}));
    EXPECT_EQ(manager->last(QKMediaHandler::HIERARCHY_CHANGED).get("title").asString(), "Stand-in");
    EXPECT_FALSE(s->takeMessage(tableMessage("QKPanelModuleRequestClose", 0))) << "at the root the panel closes";

    EXPECT_TRUE(tap(s, 0));  // folder A
    EXPECT_TRUE(tap(s, 0));  // folder B
    EXPECT_EQ(lastTitles(), (std::vector<std::string>{"Stand-in", "tA", "tB"}));
    EXPECT_EQ(s->getChildNodes().size(), 1u);
    const auto& titles = s->getHistoryTitleList();
    EXPECT_EQ(&titles, &s->getHistoryTitleList()) << "one list, refilled";

    s->historyBack(0);  // a path tap on the root from three levels
    EXPECT_EQ(lastTitles(), (std::vector<std::string>{"Stand-in"}));
    EXPECT_TRUE(s->isHistoryRoot());

    tap(s, 0);
    tap(s, 0);
    EXPECT_TRUE(s->takeMessage(tableMessage("QKPanelModuleRequestClose", 0))) << "inside a folder: one up";
    EXPECT_EQ(lastTitles(), (std::vector<std::string>{"Stand-in", "tA"}));
    s->takeMessage(tableMessage(ui::QKTableControl::SELECTOR_SWIPE_LEFT, 0));
    EXPECT_EQ(lastTitles(), (std::vector<std::string>{"Stand-in"}));

    manager->clear();
    s->takeMessage(tableMessage(ui::QKTableControl::SELECTOR_SWIPE_LEFT, 0));
    EXPECT_EQ(manager->selectors, std::vector<std::string>{QKMediaHandler::IMPORT_STATE_CHANGED})
        << "a swipe at the root only clears the selection";
    s->historyFore(aeris::Value::null(), "ignored");
    EXPECT_EQ(lastTitles(), (std::vector<std::string>{"Stand-in", "Stand-in"})) << "a root item takes the uiName";
}

TEST_F(MediaHandlerTest, SelectionTogglesAndSkipsUnsupportedItems) {
    auto s = opened();
    manager->clear();
    tap(s, 1);
    EXPECT_TRUE(s->canImport());
    EXPECT_EQ(s->get_selection().size(), 1u);
    tap(s, 2);
    ASSERT_EQ(s->get_selection().size(), 1u);
    EXPECT_EQ(s->getFileID(s->get_selection()[0]), "p2") << "another item replaces the first";
    tap(s, 2);
    EXPECT_FALSE(s->canImport()) << "a second tap deselects";
    EXPECT_EQ(manager->count(QKMediaHandler::IMPORT_STATE_CHANGED), 3);
    manager->clear();
    tap(s, 3);   // text
    tap(s, 99);  // past the end
    EXPECT_TRUE(manager->selectors.empty()) << "an unsupported item or none sends nothing";
    EXPECT_FALSE(s->canImport());
}

TEST_F(MediaHandlerTest, ReopeningReturnsToTheFolderAndARestartToTheRoot) {
    auto s = opened();
    tap(s, 0);
    s->close();
    EXPECT_EQ(manager->last(QKMediaHandler::PROGRESS_END).isMap(), true) << "every close ends progress";

    auto again = opened();  // another source of the type shares the record
    EXPECT_EQ(lastTitles(), (std::vector<std::string>{"Stand-in", "tA"}));
    EXPECT_EQ(again->getChildNodes().size(), 2u) << "the folder's items came back with the saved state";
    EXPECT_EQ(again->applied.back(), "tA");

    aeris::ClassState::resetAll();  // a new run
    manager->clear();
    auto fresh = opened();
    EXPECT_EQ(lastTitles(), (std::vector<std::string>{"Stand-in"}));

    fresh->setRoots(aeris::Value::map({{"not", "a list"}}));
    fresh->storeData();
    fresh->restoreData();
    EXPECT_TRUE(fresh->rootNodes().isNull()) << "a saved dataset that is no list is dropped";
}

TEST_F(MediaHandlerTest, TheLastCellOfAPageAsksForTheNextPage) {
    auto s = opened();
    aeris::Value many = aeris::Value::array();
    for (int i = 0; i < 30; ++i) many.push(item("f" + std::to_string(i), "folder"));
    s->setRoots(many);
    auto table = neb::NEBObject::create<ui::QKTableControl>();
    auto cell = std::make_shared<ui::QKTableControlCell>();
    EXPECT_EQ(s->tableControlNumberOfCells(*table), 30);
    s->tableControlCellForRowAtIndex(*table, 28, 30, cell);
    EXPECT_EQ(s->pagedLoads, 0);
    s->tableControlCellForRowAtIndex(*table, 29, 30, cell);
    EXPECT_EQ(s->pagedLoads, 1);
    EXPECT_EQ(cell->get_refObject(), many.at(29));
}

class MediaLoaderTest : public MediaHandlerTest {
protected:
    static void SetUpTestSuite() {
        dir = std::make_unique<lumora::test::TempDir>();
        server = std::make_unique<lumora::test::HttpTestServer>();
        const std::string script =
            "import sys\nfrom PIL import Image\n"
            "for name, w, h, c in [('a.png', 8, 4, (200, 10, 30)), ('b.png', 5, 3, (0, 90, 250))]:\n"
            "    Image.new('RGB', (w, h), c).save(sys.argv[1] + '/' + name)\n";
        std::ofstream(dir->path() / "make.py") << script;
        ASSERT_EQ(std::system(("/usr/bin/python3 " + (dir->path() / "make.py").string() + " " + dir->path().string()).c_str()), 0);
        server->serve("/a.png", readFile(dir->path() / "a.png"));
        server->serve("/slow.png", readFile(dir->path() / "a.png"), 3);
        server->serve("/b.png", readFile(dir->path() / "b.png"));
    }
    bool wait(const std::function<bool()>& done) { return lumora::test::pumpUntil(*loop.loop(), done, 10000); }
    std::shared_ptr<aeris::BitmapData> lastBitmap() const {
        return manager->last(QKMediaHandler::IMAGE_LOADED).get("bitmapData").asObject<aeris::BitmapData>();
    }

    static void TearDownTestSuite() {
        server.reset();
        dir.reset();
    }

    static inline std::unique_ptr<lumora::test::TempDir> dir;
    static inline std::unique_ptr<lumora::test::HttpTestServer> server;
};

TEST_F(MediaLoaderTest, OnlyTheNewestLoadAnswersAndCancelSilencesEveryLoad) {
    auto s = opened();
    s->loadImageFromURL(server->url("/a.png"));
    ASSERT_TRUE(wait([&] { return manager->count(QKMediaHandler::IMAGE_LOADED) == 1; }));
    ASSERT_TRUE(lastBitmap());
    EXPECT_EQ(lastBitmap()->width(), 8);
    EXPECT_EQ(lastBitmap()->getPixel(1, 1), 0xC80A1Eu) << "PIL's colour";

    manager->clear();
    s->loadImageFromURL(server->url("/slow.png"));
    s->loadImageFromURL(server->url("/b.png"));
    ASSERT_TRUE(wait([&] { return manager->count(QKMediaHandler::IMAGE_LOADED) == 1; }));
    server->release(3, 1);
    server->release(3, 2);
    loop->runUntilIdle();
    EXPECT_EQ(manager->count(QKMediaHandler::IMAGE_LOADED), 1) << "the replaced load never answers";
    EXPECT_EQ(lastBitmap()->width(), 5);

    manager->clear();
    auto bytes = std::make_shared<aeris::ByteArray>();
    const std::string png = readFile(dir->path() / "b.png");
    bytes->writeBytes(std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()));
    s->loadBinaryData(bytes);
    s->cancel();
    s->loadImageFromURL(server->url("/status?code=404"));
    ASSERT_TRUE(wait([&] { return manager->count(QKMediaHandler::IMAGE_ERROR) == 1; }));
    EXPECT_EQ(manager->count(QKMediaHandler::IMAGE_LOADED), 0) << "a cancelled byte load is not delivered";
    EXPECT_EQ(manager->last(QKMediaHandler::IMAGE_ERROR).get("error").asString(), "Image cannot be loaded. Please try again.");
}

}  // namespace
}  // namespace media::test
