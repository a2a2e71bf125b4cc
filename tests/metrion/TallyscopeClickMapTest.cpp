/*
 * Builds a small display tree and checks what the click map derives from it: the id of an object,
 * the movie id in front of it, the geometry index and the link request that a click sends. The
 * positions in Scene are fractional, so that the way of rounding shows in the results. Two tests
 * change state that outlives a tracker, such as the ExternalInterface host, its callbacks and the
 * isExternalSet flag; they reset it at their end, since later tests in the same process share it.
 */
#include <gtest/gtest.h>

#include "aeris/display/MouseEvent.h"
#include "aeris/display/Sprite.h"
#include "aeris/display/Stage.h"
#include "aeris/ext/ExternalInterface.h"
#include "metrion/Tallyscope.h"
#include "metrion/TallyscopeClickMap.h"

namespace metrion {
namespace {

using aeris::Sprite;
using aeris::Value;

// Draws a rectangle only when a width or a height is given, so root1 and menu have no graphics of
// their own and take their size from btn below them.
std::shared_ptr<Sprite> named(const char* name, double x = 0, double y = 0, double w = 0, double h = 0) {
    auto s = std::make_shared<Sprite>();
    s->setName(name);
    s->setX(x);
    s->setY(y);
    if (w > 0 || h > 0) {
        s->graphics().beginFill(0xff0000);
        s->graphics().drawRect(0, 0, w, h);
        s->graphics().endFill();
    }
    return s;
}

// root1 > menu > btn on a 320 x 200 stage.
struct Scene {
    aeris::StagePtr stage = aeris::Stage::create(320, 200);
    std::shared_ptr<Sprite> root = named("root1", 10, 20);
    std::shared_ptr<Sprite> menu = named("menu", 5.4, 0.4);
    std::shared_ptr<Sprite> btn = named("btn", 10.5, 3.2, 20.1, 0.2);
    Scene() {
        stage->addChild(root);
        root->addChild(menu);
        menu->addChild(btn);
    }
};

TEST(TallyscopeClickMap, ObjectIdsAndMovieIds) {
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    Scene scene;
    Tallyscope t;
    auto& map = t.clickMap();
    EXPECT_EQ(map.getObjectID(scene.btn), "movieID undefined:root1.menu.btn") << "no movie known";

    const struct {
        const char* url;
        const char* movieID;
        const char* expected;
    } cases[] = {
        {"http://h.example/app/main.cmf", nullptr, "main"},
        {"main", nullptr, "main"},
        {"http://h.example/app/main.cmf", "given", "given"},
        {"http://h.example/v1.2/main", nullptr, "main"},
    };
    // A null movieID turns into an unset Value and clears the id of the case before, so that the
    // movie's address decides again. The address gives its last path segment without the
    // extension; the dot in v1.2 stands before the last slash and cuts nothing.
    for (const auto& c : cases) {
        t.set("movieID", c.movieID ? Value(c.movieID) : Value());
        t.setMovie(Value::map({{"_url", c.url}}));
        EXPECT_EQ(map.getMovieID(), c.expected) << c.url;
    }
    t.set("movieID", Value());
    t.setMovie(Value::map({{"_url", "http://h.example/app/main.cmf"}}));
    EXPECT_EQ(map.getObjectID(scene.btn), "main:root1.menu.btn");

    const struct {
        const char* name;
        const char* path;
    } tails[] = {{"clip.fds", "root1.menu.clip"}, {"clip.frs", "root1.menu.clip"}, {"clip.FDS", "root1.menu.clip.FDS"}};
    // The two tails are dropped in lower case only, so clip.FDS keeps its tail as part of the
    // path.
    for (const auto& c : tails) {
        scene.btn->setName(c.name);
        EXPECT_EQ(Tallyscope_Module_ClickMap::getFullPath(scene.btn), c.path);
    }
    auto loose = named("loose");
    EXPECT_EQ(Tallyscope_Module_ClickMap::getFullPath(loose), "loose") << "an object off every list";
}

TEST(TallyscopeClickMap, TheIndexGivesStageGeometry) {
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    Scene scene;
    const auto g = Tallyscope_Module_ClickMap::getGeom(scene.btn);
    // Each level rounded before the next is added: 10, 15.4 -> 15, 25.5 -> 26; 20, 20.4 -> 20,
    // 23.2 -> 23. Sizes rounded up (20.1 x 0.2: 21 x 1).
    EXPECT_EQ(g.x, 26);
    // Only y tells rounding level by level from rounding the sum: 20 + 0.4 + 3.2 = 23.6 would give
    // 24. For x both ways end at 26.
    EXPECT_EQ(g.y, 23);
    EXPECT_EQ(g.w, 21);
    EXPECT_EQ(g.h, 1);
    Tallyscope t;
    EXPECT_EQ(t.clickMap().getIndex(), "") << "no movie";
    t.setMovie(Value(std::static_pointer_cast<aeris::Object>(scene.root)));
    // The stage size comes first, then one entry per object with path, x, y, width and height,
    // parents before children. The root has no entry of its own, and menu shows the 21 x 1 of btn.
    EXPECT_EQ(t.clickMap().getIndex(), "320,200|root1.menu,15,20,21,1|root1.menu.btn,26,23,21,1");
}

TEST(TallyscopeClickMap, ClicksStoreTheIdAndAutoTrack) {
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    Scene scene;
    std::vector<std::string> sent;
    auto page = std::make_shared<std::string>();
    // The function reads the shared string at each call, so writing to *page later changes the
    // address that the tracker sees.
    aeris::ExternalInterface::setHost([page](const std::string&, std::span<const Value>) { return Value(*page); });
    {
        // The inner block ends the tracker's life while scene and sent live on, which the last
        // click needs.
        Tallyscope t;
        t.set("trackingServer", "t.example");
        t.set("account", "suite");
        t.setSender([&](const std::string& url) { sent.push_back(url); });
        t.setMovie(Value(std::static_pointer_cast<aeris::Object>(scene.root)));
        t.set("trackClickMap", true);
        t.set("autoTrack", true);

        // No page URL: the id is stored, nothing is sent.
        auto click = [&] { scene.btn->dispatchEvent(std::make_shared<aeris::MouseEvent>(aeris::MouseEvent::CLICK)); };
        click();
        EXPECT_EQ(t.get("objectID").asString(), "movieID undefined:root1.menu.btn");
        EXPECT_TRUE(sent.empty());

        const std::string base = "https://h.example/" + std::string(90, 'p') + "/app.html";
        *page = base + "?q=1";
        click();
        ASSERT_EQ(sent.size(), 1u);
        // base has 18 + 90 + 9 = 117 characters and the name keeps the last 77: 68 times p and
        // /app.html. The query is not part of it.
        const std::string expectedName = "Tallyscope.AutoTrack:" + base.substr(base.size() - 77);
        EXPECT_NE(sent[0].find("&pev2=" + aeris::escape(expectedName)), std::string::npos) << sent[0];
        EXPECT_NE(sent[0].find("&pe=lnk_o"), std::string::npos);
    }
    // The tracker is gone; a click finds no listener of its own.
    scene.btn->dispatchEvent(std::make_shared<aeris::MouseEvent>(aeris::MouseEvent::CLICK));
    EXPECT_EQ(sent.size(), 1u);
    aeris::ExternalInterface::setHost({});
}

TEST(TallyscopeClickMap, HostPageFunctionsOncePerProcess) {
    aeris::ExternalInterface::clearCallbacks();
    // Callbacks and flag are both reset, so that the tracker below counts as the first one
    // whatever ran before.
    Tallyscope_Module_ClickMap::isExternalSet = false;
    aeris::ExternalInterface::setHost([](const std::string&, std::span<const Value>) { return Value(); });
    {
        Tallyscope first;
        first.set("pageName", "Home");
        EXPECT_EQ(aeris::ExternalInterface::callback("s_getTrackClickMap")({}).asString(), "false");
        EXPECT_EQ(aeris::ExternalInterface::callback("s_getPageName")({}).asString(), "Home");
        Tallyscope second;
        second.set("pageName", "Other");
        EXPECT_EQ(aeris::ExternalInterface::callback("s_getPageName")({}).asString(), "Home")
            << "a second tracker registers nothing";
    }
    // The name can still be called after both trackers have ended, and it answers null instead of
    // a stale page name.
    EXPECT_TRUE(aeris::ExternalInterface::callback("s_getPageName")({}).isNull()) << "its tracker is gone";
    aeris::ExternalInterface::setHost({});
    aeris::ExternalInterface::clearCallbacks();
    Tallyscope_Module_ClickMap::isExternalSet = false;
}

}  // namespace
}  // namespace metrion
