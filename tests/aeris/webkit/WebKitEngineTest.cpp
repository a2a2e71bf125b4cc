// The web engine in a real window on a private X server: pages from a loopback HTTPS
// server drawn at the view port (judged from the window's picture), the moves a page
// makes reported before and after, a move refused, pages from text, and the loads that
// fail with their reason.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "LumoraWebEngineBuild.h"
#include "aeris/core/ErrorEvent.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/MouseEvent.h"
#include "aeris/display/Stage.h"
#include "aeris/net/NetworkSettings.h"
#include "aeris/webkit/WebKitEngine.h"
#include "aeris/window/LocationChangeEvent.h"
#include "aeris/window/StageWebView.h"
#include "aeris/window/WebEngineModule.h"
#include "aeris/window/Window.h"
#include "support/TlsFileServer.h"
#include "support/VirtualScreen.h"
#include "support/XWindow.h"

namespace aeris {
namespace {

using lumora::test::EnvGuard;
using lumora::test::findProgram;
using lumora::test::Picture;
using lumora::test::TlsFileServer;
using lumora::test::VirtualScreen;

constexpr uint32_t kStageColour = 0xc02020;
constexpr uint32_t kFirstPage = 0x20c040;
constexpr uint32_t kSecondPage = 0x2040e0;
constexpr const char* kTitle = "lumora-webkit-test";

// Pages whose whole area is one colour: the first is two links, the upper half to the
// second page, the lower half to a page the test refuses.
void writePages(const TlsFileServer& server) {
    const std::string style = "<style>html,body{margin:0;height:100%}a{display:block;height:50%}</style>";
    std::ofstream(server.root() / "first.html")
        << "<html><head>" << style << "</head><body style='background:#20c040'>"
        << "<a id='next' href='second.html'></a><a id='refused' href='refused.html'></a></body></html>";
    // The same links, each asking for a window of its own.
    std::ofstream(server.root() / "blank.html")
        << "<html><head>" << style << "</head><body style='background:#20c040'>"
        << "<a href='second.html' target='_blank'></a><a href='refused.html' target='_blank'></a></body></html>";
    // Pages that follow one of their links once loaded, as a user's tap would.
    for (const char* target : {"second", "refused"})
        std::ofstream(server.root() / (std::string("follow-") + target + ".html"))
            << "<html><body style='background:#20c040' "
            << "onload=\"setTimeout(function() { document.getElementById('l').click(); }, 100)\">"
            << "<a id='l' href='" << target << ".html'>on</a></body></html>";
    std::ofstream(server.root() / "second.html") << "<html><body style='background:#2040e0'></body></html>";
    // A page that keeps something of its own (a cookie, its storage), and one that shows the
    // second page's colour while nothing of it is kept, black when something is.
    std::ofstream(server.root() / "keep.html")
        << "<html><body style='background:#20c040' onload=\"document.cookie = 'kept=1; max-age=3600';"
           " localStorage.setItem('kept', '1'); document.title = 'kept'\"></body></html>";
    std::ofstream(server.root() / "kept.html")
        << "<html><body style='background:#808080' onload=\"document.body.style.background ="
           " document.cookie.indexOf('kept=1') < 0 && !localStorage.getItem('kept') ? '#2040e0' : '#000000'\">"
           "</body></html>";
    std::ofstream(server.root() / "refused.html") << "<html><body style='background:#000000'></body></html>";
}

class WebKitEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        xvfb = findProgram("Xvfb");
        xwd = findProgram("xwd");
        xdotool = findProgram("xdotool");
        if (!xvfb || !xwd || !xdotool) GTEST_SKIP() << "Xvfb, xwd or xdotool is missing (scripts/setup installs them)";
        static VirtualScreen screen(*xvfb);
        ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";
        display = screen.display();
        lumora::test::showOn(env, screen);
        ASSERT_TRUE(server.ok()) << "the loopback server did not start";
        writePages(server);
        NetworkSettings::setCertificateAuthorityFile(server.certificate().string());
        installWebKitEngine();
        stage->setColor(kStageColour);
        WindowOptions options;
        options.title = kTitle;
        options.softwareRenderer = true;
        options.resizable = false;
        window = Window::open(stage, options);
        ASSERT_TRUE(StageWebView::isSupported());
        view = std::make_shared<StageWebView>();
        for (const char* type : {Event::COMPLETE, LocationChangeEvent::LOCATION_CHANGE,
                                 LocationChangeEvent::LOCATION_CHANGING, ErrorEvent::ERROR})
            view->addEventListener(type, [this](const EventPtr& e) { record(e); });
    }
    void TearDown() override {
        if (view) view->dispose();
        if (window) window->close();
        NetworkSettings::setCertificateAuthorityFile("");
        StageWebView::setEngine({});
    }

    void record(const EventPtr& e) {
        std::string line = e->type();
        if (auto change = std::dynamic_pointer_cast<LocationChangeEvent>(e)) {
            const std::string& at = change->location();
            line += " " + at.substr(at.rfind('/') + 1);
            if (refuse && at.find(refuse) != std::string::npos) e->preventDefault();
        }
        if (auto error = std::dynamic_pointer_cast<ErrorEvent>(e)) line += " " + error->text();
        events.push_back(line);
    }
    // Runs the loop (and with it the engine) until `done`, bounded: the engine's processes
    // answer in their own time.
    bool until(const std::function<bool()>& done, int seconds = 60) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done() && std::chrono::steady_clock::now() < limit) {
            loop->advance(10);
            window->pumpEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }
    bool saw(const std::string& type) {
        for (const auto& e : events)
            if (e.rfind(type, 0) == 0) return true;
        return false;
    }
    std::string url(const std::string& page) const {
        return "https://127.0.0.1:" + std::to_string(server.port()) + "/" + page;
    }
    // The window's picture once the point shows `colour` (the engine draws in its time).
    std::optional<Picture> pictureShowing(int x, int y, uint32_t colour, const std::string& name) {
        std::optional<Picture> shot;
        until([&] {
            shot = lumora::test::captureWindow(*window, *xwd, display, kTitle, name);
            return shot && shot->at(x, y) == colour;
        });
        return shot;
    }
    void click(int x, int y) {
        const std::string id = lumora::test::xdotoolWindowId(*xdotool, display, kTitle);
        ASSERT_EQ(lumora::test::xdotool(*xdotool, display,
                                        "mousemove --sync --window " + id + " " + std::to_string(x) + " " +
                                            std::to_string(y) + " click 1"),
                  0);
    }

    EnvGuard env;
    MainLoop::Scope loop{MainLoop::createVirtual()};
    std::optional<std::string> xvfb, xwd, xdotool;
    std::string display;
    TlsFileServer server;
    std::shared_ptr<Stage> stage = Stage::create(400, 300);
    std::shared_ptr<Window> window;
    std::shared_ptr<StageWebView> view;
    std::vector<std::string> events;
    const char* refuse = nullptr;
};

// The module as the program opens it refuses a program of another build: an older
// program finds no entry of its name, and a host that names another build, none, or is of
// another size gets no engine.
TEST(WebKitEngineModuleTest, AProgramOfAnotherBuildGetsNoEngine) {
    void* module = ::dlopen(LUMORA_WEB_ENGINE_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << ::dlerror();
    EXPECT_EQ(::dlsym(module, "lumora_web_engine_module"), nullptr);
    const auto* build = static_cast<const char*>(::dlsym(module, kWebEngineModuleBuild));
    ASSERT_NE(build, nullptr);
    EXPECT_STREQ(build, LUMORA_WEB_ENGINE_BUILD);
    auto entry = reinterpret_cast<WebEngineModuleEntry>(::dlsym(module, LUMORA_WEB_ENGINE_ENTRY_NAME));
    ASSERT_NE(entry, nullptr);
    const std::string otherBuild = std::string(LUMORA_WEB_ENGINE_BUILD) + "0";
    const struct Case {
        const char* what;
        std::size_t size;
        const char* build;
        bool engine;
    } cases[] = {
        {"this build", sizeof(WebEngineHost), LUMORA_WEB_ENGINE_BUILD, true},
        {"another build", sizeof(WebEngineHost), otherBuild.c_str(), false},
        {"no build named", sizeof(WebEngineHost), nullptr, false},
        {"another size", sizeof(WebEngineHost) - sizeof(void*), LUMORA_WEB_ENGINE_BUILD, false},
    };
    // Hosts live as long as the module, which keeps the one it took.
    static WebEngineHost hosts[std::size(cases)];
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        WebEngineHost& host = hosts[i];
        host = programWebEngineHost();
        host.size = c.size;
        host.build = c.build;
        StageWebView::EngineMaker maker;
        EXPECT_EQ(entry(&host, &maker), c.engine);
        EXPECT_EQ(static_cast<bool>(maker.make), c.engine);
    }
    // Kept open: a module's GTK state does not unload.
}

TEST_F(WebKitEngineTest, APageIsDrawnAtTheViewPortAndFollowsIt) {
    view->setViewPort(Rectangle(40, 30, 200, 150));
    view->setStage(stage);
    view->loadURL(url("first.html"));
    ASSERT_TRUE(until([&] { return saw("complete"); })) << ::testing::PrintToString(events);
    EXPECT_EQ(events, (std::vector<std::string>{"locationChange first.html", "complete"}))
        << "the program's own address is not a move of the page's";
    EXPECT_EQ(view->location(), url("first.html"));

    auto shot = pictureShowing(140, 100, kFirstPage, "webkit-page-at-view-port");
    ASSERT_TRUE(shot);
    struct Point {
        int x, y;
        uint32_t colour;
    } points[] = {{41, 31, kFirstPage},     {238, 178, kFirstPage},  {38, 100, kStageColour},
                  {242, 100, kStageColour}, {140, 28, kStageColour}, {140, 182, kStageColour}};
    for (const Point& p : points) EXPECT_EQ(shot->at(p.x, p.y), p.colour) << p.x << "," << p.y;

    // Moved and resized, it shows at its new place only; off the stage it is not shown.
    view->setViewPort(Rectangle(200, 150, 180, 120));
    shot = pictureShowing(370, 260, kFirstPage, "webkit-page-moved");
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->at(140, 100), kStageColour);
    view->setStage(nullptr);
    shot = pictureShowing(370, 260, kStageColour, "webkit-page-off-stage");
    ASSERT_TRUE(shot) << "a view taken off the stage is hidden";
}

TEST_F(WebKitEngineTest, ALinkIsReportedBeforeAndAfterTheMoveAndAMoveCanBeRefused) {
    view->setViewPort(Rectangle(0, 0, 400, 300));
    view->setStage(stage);
    view->loadURL(url("follow-second.html"));
    ASSERT_TRUE(until([&] { return saw("complete") && events.back() == "complete" && events.size() > 2; }))
        << ::testing::PrintToString(events);
    EXPECT_EQ(events,
              (std::vector<std::string>{"locationChange follow-second.html", "complete", "locationChanging second.html",
                                        "locationChange second.html", "complete"}));
    EXPECT_EQ(view->location(), url("second.html"));
    EXPECT_TRUE(pictureShowing(200, 60, kSecondPage, "webkit-link-followed"));

    refuse = "refused.html";
    events.clear();
    view->loadURL(url("follow-refused.html"));
    ASSERT_TRUE(until([&] { return saw("locationChanging"); })) << ::testing::PrintToString(events);
    // Time for a move that was not refused to show.
    until([&] { return events.size() > 3; }, 3);
    EXPECT_EQ(events, (std::vector<std::string>{"locationChange follow-refused.html", "complete",
                                                "locationChanging refused.html"}));
    EXPECT_EQ(server.log().find("/refused.html"), std::string::npos) << "a refused page is never asked for";
    EXPECT_EQ(view->location(), url("follow-refused.html"));
}

// A press and release of the pointer over a link, from outside the program, follows it:
// the page's window takes the pointer's events inside the stage's. A link that names a
// window of its own is followed in the view, its move reported once.
TEST_F(WebKitEngineTest, APointerClickOnALinkFollowsIt) {
    view->setViewPort(Rectangle(50, 40, 300, 220));
    view->setStage(stage);
    // Each click at a point of its own: a move to where the pointer is never comes.
    for (const auto& [page, x] : {std::pair{"first.html", 200}, std::pair{"blank.html", 240}}) {
        SCOPED_TRACE(page);
        events.clear();
        view->loadURL(url(page));
        ASSERT_TRUE(until([&] { return saw("complete"); })) << ::testing::PrintToString(events);
        ASSERT_TRUE(pictureShowing(200, 100, kFirstPage, "webkit-click-before"));
        events.clear();
        // The upper half of the page is the link to the second.
        click(x, 80);
        ASSERT_TRUE(until([&] { return saw("complete"); }, 20)) << ::testing::PrintToString(events);
        EXPECT_EQ(events,
                  (std::vector<std::string>{"locationChanging second.html", "locationChange second.html", "complete"}));
        EXPECT_TRUE(pictureShowing(200, 100, kSecondPage, "webkit-click-followed"));
    }
}

// The first press on the stage after a click in the page, the pointer moved straight from
// one to the other as a tap comes: taken where it is, not where the stage's window last
// heard of the pointer before it went over the page.
TEST_F(WebKitEngineTest, APressBesideThePageAfterAClickInItIsTakenWhereItIs) {
    view->setViewPort(Rectangle(50, 40, 300, 220));
    view->setStage(stage);
    view->loadURL(url("first.html"));
    ASSERT_TRUE(until([&] { return saw("complete"); })) << ::testing::PrintToString(events);
    ASSERT_TRUE(pictureShowing(200, 100, kFirstPage, "webkit-press-before"));
    std::vector<Point> presses;
    stage->addEventListener(MouseEvent::MOUSE_DOWN, [&](const EventPtr& e) {
        if (auto mouse = std::dynamic_pointer_cast<MouseEvent>(e)) presses.emplace_back(mouse->stageX, mouse->stageY);
    });
    click(200, 80);
    ASSERT_TRUE(until([&] { return saw("complete") && saw("locationChange"); }, 20))
        << ::testing::PrintToString(events);
    EXPECT_TRUE(presses.empty()) << "the click in the page is the page's";
    click(20, 280);
    ASSERT_TRUE(until([&] { return !presses.empty(); }, 10)) << "the press beside the page";
    EXPECT_EQ(presses.front().x, 20);
    EXPECT_EQ(presses.front().y, 280);
}

TEST_F(WebKitEngineTest, AStopInsideTheChangingListenerEndsTheMove) {
    view->setViewPort(Rectangle(0, 0, 400, 300));
    view->setStage(stage);
    view->addEventListener(LocationChangeEvent::LOCATION_CHANGING, [this](const EventPtr&) { view->stop(); });
    view->loadURL(url("follow-second.html"));
    ASSERT_TRUE(until([&] { return saw("locationChanging"); })) << ::testing::PrintToString(events);
    until([&] { return events.size() > 3; }, 3);
    EXPECT_EQ(events, (std::vector<std::string>{"locationChange follow-second.html", "complete",
                                                "locationChanging second.html"}));
    EXPECT_EQ(server.log().find("/second.html"), std::string::npos);
}

// What a page kept goes with the view: the next view's page finds none of it.
TEST_F(WebKitEngineTest, NothingAPageKeepsOutlivesItsView) {
    view->setViewPort(Rectangle(0, 0, 400, 300));
    view->setStage(stage);
    view->loadURL(url("keep.html"));
    ASSERT_TRUE(until([&] { return saw("complete") && view->title() == "kept"; })) << ::testing::PrintToString(events);
    view->dispose();
    // The engine's own time to let go of it.
    until([] { return false; }, 1);
    view = std::make_shared<StageWebView>();
    view->setViewPort(Rectangle(0, 0, 400, 300));
    view->setStage(stage);
    view->loadURL(url("kept.html"));
    const auto shot = pictureShowing(200, 150, kSecondPage, "webkit-nothing-kept");
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->at(200, 150), kSecondPage) << "the second view's page found what the first kept (black)";
}

TEST_F(WebKitEngineTest, TextIsShownAsAPage) {
    view->setViewPort(Rectangle(10, 10, 100, 100));
    view->setStage(stage);
    view->loadString("<html><body style='background:#2040e0'></body></html>");
    ASSERT_TRUE(until([&] { return saw("complete"); })) << ::testing::PrintToString(events);
    EXPECT_TRUE(pictureShowing(60, 60, kSecondPage, "webkit-text-page"));
}

TEST_F(WebKitEngineTest, LoadsThatFailSayWhy) {
    view->setViewPort(Rectangle(0, 0, 100, 100));
    view->setStage(stage);
    // Nothing listens there (a port the engine does not refuse outright).
    view->loadURL("http://127.0.0.1:3/");
    ASSERT_TRUE(until([&] { return saw("error") || saw("complete"); }));
    EXPECT_FALSE(saw("complete")) << ::testing::PrintToString(events);
    EXPECT_TRUE(saw(std::string("error ") + StageWebView::UNREACHABLE)) << ::testing::PrintToString(events);
    // Without the test's authority the server's certificate is not trusted.
    NetworkSettings::setCertificateAuthorityFile("");
    auto other = std::make_shared<StageWebView>();
    std::vector<std::string> errors;
    other->addEventListener(ErrorEvent::ERROR, [&](const EventPtr& e) {
        errors.push_back(std::dynamic_pointer_cast<ErrorEvent>(e)->text());
    });
    other->loadURL("https://localhost:" + std::to_string(server.port()) + "/first.html");
    ASSERT_TRUE(until([&] { return !errors.empty(); }));
    EXPECT_NE(errors[0].find("certificate is not trusted"), std::string::npos) << errors[0];
    other->dispose();
}

}  // namespace
}  // namespace aeris
