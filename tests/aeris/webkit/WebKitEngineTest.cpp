// The web engine in a real window on a private X server: pages from a loopback HTTPS
// server drawn at the view port (judged from the window's picture), the moves a page
// makes reported before and after, a move refused, pages from text, and the loads that
// fail with their reason.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <signal.h>
#include <sys/types.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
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
    // The same links in a frame over the whole page, each naming the top as where it goes.
    std::ofstream(server.root() / "top.html")
        << "<html><head>" << style << "</head><body><iframe src='top-frame.html'"
        << " style='display:block;width:100%;height:100%;border:0'></iframe></body></html>";
    std::ofstream(server.root() / "top-frame.html")
        << "<html><head>" << style << "</head><body style='background:#20c040'>"
        << "<a href='second.html' target='_top'></a><a href='refused.html' target='_top'></a></body></html>";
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
// window of its own, or one in a frame that names the top, is followed in the view, its
// move reported once.
TEST_F(WebKitEngineTest, APointerClickOnALinkFollowsIt) {
    view->setViewPort(Rectangle(50, 40, 300, 220));
    view->setStage(stage);
    // Each click at a point of its own: a move to where the pointer is never comes.
    for (const auto& [page, x] :
         {std::pair{"first.html", 200}, std::pair{"blank.html", 240}, std::pair{"top.html", 280}}) {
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

// What a page asked for and was refused, or what failed, as the engine tells its view.
struct RecordingClient : WebEngine::Client {
    bool locationChanging(const std::string& url) override {
        moves.push_back(url);
        unended = url;
        return true;
    }
    void locationChanged(const std::string&) override {}
    void asked() override { ++asks; }
    void loaded() override {
        ++loads;
        unended.clear();
    }
    void stayed() override { unended.clear(); }
    void failed(const std::string& text) override {
        failures.push_back(text);
        unended.clear();
    }
    void refused(const std::string& what, const std::string&) override { refusals.push_back(what); }
    bool refusedOne(const std::string& what) const {
        return std::find(refusals.begin(), refusals.end(), what) != refusals.end();
    }
    std::vector<std::string> moves, failures, refusals;
    // A move reported that no load's end (or its staying) has followed yet: the view would
    // wait for it for ever.
    std::string unended;
    int loads = 0, asks = 0;
};

// The screen's top windows that are shown, by their names: a window of the engine's own is
// one more.
std::vector<std::string> shownTopWindows(const std::string& display) {
    std::vector<std::string> shown;
    Display* x = XOpenDisplay(display.c_str());
    if (!x) return {"no display"};
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(x, children[i], &a) || a.map_state != IsViewable) continue;
            char* name = nullptr;
            XFetchName(x, children[i], &name);
            shown.push_back(std::to_string(children[i]) + " " + (name ? name : "") + " " + std::to_string(a.width) +
                            "x" + std::to_string(a.height));
            if (name) XFree(name);
        }
        XFree(children);
    }
    XCloseDisplay(x);
    return shown;
}

// What the engine's windows would write for the user: its settings, its list of files used.
std::map<std::string, std::uintmax_t> userFiles() {
    std::map<std::string, std::uintmax_t> files;
    const std::filesystem::path config = g_get_user_config_dir(), data = g_get_user_data_dir();
    for (const auto& folder : {config / "gtk-3.0", config / "dconf"}) {
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
            files[it->path().string()] = it->is_regular_file() ? it->file_size() : 0;
    }
    if (std::filesystem::exists(data / "recently-used.xbel"))
        files[(data / "recently-used.xbel").string()] = std::filesystem::file_size(data / "recently-used.xbel");
    return files;
}

// A page over the whole view that asks for one of the engine's requests, by itself or at a
// press in its middle (1 left, 3 right); it turns #2040e0 where its script sees the answer
// it should get. What the view then reports: a refusal, a failure, or only the page's colour.
struct RequestCase {
    const char* request = nullptr;
    const char* name = nullptr;
    const char* body = nullptr;
    int press = 0;
    const char* refused = nullptr;
    const char* failed = nullptr;
    bool answerShown = false;
    // The page that asks, shown in a frame over the whole of `body`'s page.
    const char* framed = nullptr;
    // The page's own size, when it is padded out to it.
    std::uint64_t bytes = 0;
};
constexpr const char* kBlue = "document.body.style.background='#2040e0'";
const RequestCase kRequestCases[] = {
    {"print", "print-at-load", "<body onload='window.print()'>", 0, "printing"},
    {"print", "print-at-press", "<body onclick='window.print()'>", 1, "printing"},
    {"run-file-chooser", "file-input", "<body><input type=file style='opacity:0;width:100%;height:100%'>", 1,
     "a file of the user's"},
    {"run-color-chooser", "colour-input", "<body><input type=color style='opacity:0;width:100%;height:100%'>", 1,
     "a colour window"},
    {"script-dialog", "alert", "<body onload=\"alert('a'); document.body.style.background='#2040e0'\">", 0, "an alert",
     nullptr, true},
    {"script-dialog", "confirm", "<body onload=\"if (!confirm('c')) document.body.style.background='#2040e0'\">", 0,
     "a question (confirm)", nullptr, true},
    {"script-dialog", "prompt",
     "<body onload=\"if (prompt('p', 'x') === null) document.body.style.background='#2040e0'\">", 0,
     "a question (prompt)", nullptr, true},
    {"context-menu", "context-menu", "<body>", 3, "a menu of the engine's"},
    {"authenticate", "sign-in", "<body><iframe src='secret' style='width:100%;height:100%;border:0'></iframe>", 0,
     "a sign-in of the engine's"},
    {"enter-fullscreen", "whole-screen", "<body onclick='document.body.requestFullscreen()'>", 1, nullptr},
    {"show-notification", "notification",
     "<body onload=\"try { new Notification('n'); } catch (e) {} document.body.style.background='#2040e0'\">", 0,
     nullptr, nullptr, true},
    {"permission-request", "position",
     "<body onload=\"navigator.geolocation.getCurrentPosition(function() {}, function(e) { if (e.code == 1) "
     "document.body.style.background='#2040e0' })\">",
     0, "the device's position", nullptr, true},
    {"query-permission-state", "permission-state",
     "<body onload=\"navigator.permissions.query({name: 'geolocation'}).then(function(s) { if (s.state != 'granted') "
     "document.body.style.background='#2040e0' })\">",
     0, nullptr, nullptr, true},
    {"create", "script-window", "<body onclick=\"window.open('second.html')\">", 1, "a window of its own"},
    {"decide-policy", "posted-to-a-window",
     "<body onclick=\"document.forms[0].submit()\"><form method=post action='second.html' target=_blank>"
     "<input name=f value=v></form>",
     1, "a form sent to a window of its own"},
    {"decide-policy", "script-mail", "<body onload=\"location='mailto:a@example.org'\">", 0,
     "a mail address it gave without a press"},
    {"download-started", "download", "<body><a href='kept.bin' download style='display:block;height:100%'></a>", 1,
     "a download"},
    {.request = "print", .name = "print-in-frame", .refused = "printing", .framed = "<body onload='window.print()'>"},
    {.request = "print",
     .name = "print-from-timer",
     .body = "<body onload='setTimeout(function() { window.print() }, 200)'>",
     .refused = "printing"},
    {.request = "run-file-chooser",
     .name = "file-input-in-frame",
     .press = 1,
     .refused = "a file of the user's",
     .framed = "<body><input type=file style='opacity:0;width:100%;height:100%'>"},
    // Blocked by the engine before it asks: nothing to refuse.
    {.request = "create",
     .name = "window-from-timer",
     .body = "<body onload=\"setTimeout(function() { window.open('second.html') }, 200)\">"},
    {.request = "download-started",
     .name = "blob-download-in-frame",
     .refused = "a download",
     .framed = "<body onload=\"var a = document.createElement('a'); a.download = 'kept.txt';"
               " a.href = URL.createObjectURL(new Blob(['bytes'])); document.body.appendChild(a); a.click()\">"},
    {"decide-policy", "part-of-the-page", "<body><a href='#end' style='display:block;height:100%'></a><p id=end>", 1,
     nullptr},
    {.request = "decide-policy",
     .name = "file-to-keep",
     .body = "<body><a href='kept.bin' style='display:block;height:100%'></a>",
     .press = 1,
     .refused = "a file to keep (application/octet-stream)"},
    {.request = "decide-policy",
     .name = "link-in-frame",
     .press = 1,
     .framed = "<body><a href='kept.html' style='display:block;height:100%'></a>"},
    // Another site, down: the frame's failure is none of the view's, and no move of it.
    {.request = "decide-policy",
     .name = "dead-link-in-frame",
     .press = 1,
     .framed = "<body><a href='http://localhost:3/' style='display:block;height:100%'></a>"},
    // A frame's link the host sends on elsewhere, a frame's own frame that is sent on, and a
    // frame's frame whose link names its parent: each the frame's move, none the view's.
    {.request = "decide-policy",
     .name = "sent-on-in-frame",
     .press = 1,
     .framed = "<body><a href='moved.html' style='display:block;height:100%'></a>"},
    {.request = "decide-policy",
     .name = "sent-on-frame-in-frame",
     .framed = "<body><iframe src='moved.html' style='width:10px;height:10px;border:0'></iframe>"},
    {.request = "decide-policy",
     .name = "parent-link-in-frame-in-frame",
     .press = 1,
     .framed = "<body><iframe srcdoc=\"<body style='margin:0;height:100%;background:#20c040'><a href='kept.html'"
               " target='_parent'"
               " style='display:block;height:100%'></a>\" style='display:block;width:100%;height:100%;border:0'>"
               "</iframe>"},
    // More than a view may hold: declared, or grown by the page's script (to at most 2 GB).
    {.request = "decide-policy",
     .name = "declared-too-large",
     .failed = StageWebView::TOO_LARGE,
     .bytes = StageWebView::MAX_PAGE_BYTES + 1},
    {.request = "web-process-terminated",
     .name = "grown-too-large",
     .body = "<body onload=\"var kept = []; setInterval(function() { if (kept.length < 32) {"
             " var a = new Uint8Array(64 << 20); a.fill(1); kept.push(a); } }, 20)\">",
     .failed = StageWebView::TOO_LARGE},
    // All at once, in less than the time between two looks at it (to at most 3 GB).
    {.request = "web-process-terminated",
     .name = "grown-at-once",
     .body = "<body onload=\"var kept = []; for (var i = 0; i < 48; ++i) {"
             " var a = new Uint8Array(64 << 20); a.fill(1); kept.push(a); } window.kept = kept\">",
     .failed = StageWebView::TOO_LARGE},
    {"load-failed", "unreachable", nullptr, 0, nullptr, StageWebView::UNREACHABLE},
    {"load-failed-with-tls-errors", "untrusted", nullptr, 0, nullptr, StageWebView::UNTRUSTED},
};

// Every request the engine's view can make that asks for an answer (its signals with one)
// is answered by the view or left to the engine for a reason it gives; each answered one,
// made by a page or by a frame in it, opens no window, writes none of the user's files,
// leaves the page shown and is reported as refused (or failed, for a load); the frame's own
// load is no move of the view's.
TEST_F(WebKitEngineTest, EveryRequestOfThePageIsAnsweredWithoutAWindowOrAFile) {
    const auto answered = webKitAnsweredRequests();
    std::set<std::string> known(answered.begin(), answered.end());
    for (const auto& [name, why] : webKitRequestsLeftToTheEngine()) {
        EXPECT_FALSE(why.empty()) << name;
        EXPECT_TRUE(known.insert(name).second) << name << " both answered and left";
    }
    guint count = 0;
    guint* ids = g_signal_list_ids(WEBKIT_TYPE_WEB_VIEW, &count);
    std::set<std::string> asking;
    for (guint i = 0; i < count; ++i) {
        GSignalQuery q;
        g_signal_query(ids[i], &q);
        if (q.return_type != G_TYPE_NONE) asking.insert(q.signal_name);
    }
    g_free(ids);
    for (const auto& name : asking)
        EXPECT_TRUE(known.count(name)) << "the view's request " << name << " is not decided";

    server.clearLog();
    std::ofstream(server.root() / "secret.status") << 401;
    std::ofstream(server.root() / "kept.bin") << "bytes of the page's choosing";
    std::ofstream(server.root() / "kept.bin.headers") << "Content-Disposition: attachment; filename=kept.bin\n";
    std::ofstream(server.root() / "secret.headers") << "WWW-Authenticate: Basic realm=\"pages\"\n";
    std::ofstream(server.root() / "moved.html.status") << 302;
    std::ofstream(server.root() / "moved.html.headers") << "Location: kept.html\n";
    std::set<std::string> tried;
    TlsFileServer untrusted;
    ASSERT_TRUE(untrusted.ok());
    StageWebView::EngineMaker maker;
    ASSERT_TRUE(makeWebKitEngine(programWebEngineHost(), maker));
    const auto before = userFiles();
    // One view for all the pages, as a panel's view goes from page to page.
    RecordingClient client;
    auto engine = maker.make(client);
    ASSERT_TRUE(engine);
    engine->place(stage, Rectangle(0, 0, 400, 300));
    for (const RequestCase& c : kRequestCases) {
        SCOPED_TRACE(c.name);
        tried.insert(c.request);
        client = RecordingClient();
        std::string page;
        const std::string head = "<html><head><style>html,body{margin:0;height:100%;background:#20c040}</style></head>";
        if (c.framed) {
            page = url(std::string(c.name) + ".html");
            std::ofstream(server.root() / (std::string(c.name) + "-frame.html"))
                << head << c.framed << "</body></html>";
            std::ofstream(server.root() / (std::string(c.name) + ".html"))
                << head << "<body><iframe src='" << c.name
                << "-frame.html' style='display:block;width:100%;height:100%;border:0'></iframe></body></html>";
        } else if (c.bytes) {
            page = url(std::string(c.name) + ".html");
            std::string text = head + "<body>";
            text.resize(c.bytes, ' ');
            std::ofstream(server.root() / (std::string(c.name) + ".html")) << text;
        } else if (c.body) {
            page = url(std::string(c.name) + ".html");
            std::ofstream(server.root() / (std::string(c.name) + ".html")) << head << c.body << "</body></html>";
        } else if (std::string(c.name) == "unreachable") {
            page = "http://127.0.0.1:3/";
        } else {
            // A server of its own: a certificate trusted before stays trusted for its host.
            NetworkSettings::setCertificateAuthorityFile("");
            std::ofstream(untrusted.root() / "second.html") << "<html></html>";
            page = "https://localhost:" + std::to_string(untrusted.port()) + "/second.html";
        }
        engine->loadURL(page);
        if (c.failed) {
            EXPECT_TRUE(until([&] { return !client.failures.empty(); }, 30));
            NetworkSettings::setCertificateAuthorityFile(server.certificate().string());
            ASSERT_FALSE(client.failures.empty());
            EXPECT_EQ(client.failures[0].rfind(c.failed, 0), 0u) << client.failures[0];
            continue;
        }
        ASSERT_TRUE(until([&] { return client.loads > 0; }, 30)) << ::testing::PrintToString(client.failures);
        // The view's time limit runs from this word.
        EXPECT_GT(client.asks, 0) << "the page loaded and its request was not said";
        const auto windows = shownTopWindows(display);
        const auto shown =
            pictureShowing(200, 150, c.answerShown ? kSecondPage : kFirstPage, std::string("webkit-") + c.name);
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->at(200, 150), c.answerShown ? kSecondPage : kFirstPage) << "the page's answer";
        // From elsewhere: a move to where the pointer already is never ends.
        if (c.press) {
            const std::string id = lumora::test::xdotoolWindowId(*xdotool, display, kTitle);
            EXPECT_EQ(lumora::test::xdotool(*xdotool, display,
                                            "mousemove --window " + id + " 5 5 mousemove --sync --window " + id +
                                                " 200 150 click " + std::to_string(c.press)),
                      0);
        }
        if (c.refused)
            EXPECT_TRUE(until([&] { return client.refusedOne(c.refused); }, 20))
                << ::testing::PrintToString(client.refusals);
        // Time for a window the engine would open.
        until([] { return false; }, 1);
        EXPECT_EQ(shownTopWindows(display), windows) << "a window of the engine's own";
        // A part of the page is the page.
        EXPECT_EQ(engine->location().substr(0, engine->location().find('#')), page) << "the page left";
        EXPECT_TRUE(client.failures.empty()) << ::testing::PrintToString(client.failures);
        EXPECT_EQ(client.unended, "") << "a move that never ends";
        for (const std::string& move : client.moves)
            EXPECT_EQ(move.find("-frame.html"), std::string::npos) << "a frame's own load said as the view's move";
        if (c.framed && (c.press || std::string(c.request) == "decide-policy"))
            EXPECT_EQ(client.moves, std::vector<std::string>{}) << "a frame's move said as the view's";
    }
    engine->place(nullptr, Rectangle());
    EXPECT_EQ(userFiles(), before) << "the engine wrote the user's files";
    EXPECT_EQ(server.log().find("/second.html"), std::string::npos) << "a refused move was followed: " << server.log();
    for (const auto& name : answered) EXPECT_TRUE(tried.count(name)) << "no page asks for " << name;
}

// The web processes this test's engine started, by their ids (a child of this process).
std::vector<pid_t> ownWebProcesses() {
    std::vector<pid_t> found;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream children(task.path() / "children");
        for (pid_t child = 0; children >> child;) {
            std::ifstream command("/proc/" + std::to_string(child) + "/cmdline");
            std::string line((std::istreambuf_iterator<char>(command)), std::istreambuf_iterator<char>());
            if (line.find("WebKitWebProcess") != std::string::npos) found.push_back(child);
        }
    }
    return found;
}

// A move a shown page makes that cannot be had keeps the page and says what failed: an
// address of a kind no view shows, a host that is down; a web process that dies under the
// page is said too.
TEST_F(WebKitEngineTest, AFailedMoveKeepsThePageAndSaysWhatFailed) {
    const struct {
        const char* link;
        const char* failed;
    } cases[] = {
        {"tel:+15550100", StageWebView::CANNOT_FOLLOW},
        {"sms:+15550100", StageWebView::CANNOT_FOLLOW},
        {"lumora-unknown:open", StageWebView::CANNOT_FOLLOW},
        {"http://127.0.0.1:3/", StageWebView::UNREACHABLE},
    };
    StageWebView::EngineMaker maker;
    ASSERT_TRUE(makeWebKitEngine(programWebEngineHost(), maker));
    RecordingClient client;
    auto engine = maker.make(client);
    ASSERT_TRUE(engine);
    engine->place(stage, Rectangle(0, 0, 400, 300));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        std::ofstream(server.root() / "link.html")
            << "<html><body style='margin:0;background:#20c040'><a href='" << c.link
            << "' style='display:block;height:300px'></a></body></html>";
        client = RecordingClient();
        engine->loadURL(url("link.html"));
        ASSERT_TRUE(until([&] { return client.loads > 0; }, 30));
        ASSERT_TRUE(pictureShowing(200, 150, kFirstPage, "webkit-link"));
        const std::string id = lumora::test::xdotoolWindowId(*xdotool, display, kTitle);
        EXPECT_EQ(lumora::test::xdotool(
                      *xdotool, display,
                      "mousemove --window " + id + " 5 5 mousemove --sync --window " + id + " 200 150 click 1"),
                  0);
        ASSERT_TRUE(until([&] { return !client.failures.empty(); }, 30)) << ::testing::PrintToString(client.moves);
        EXPECT_EQ(client.failures[0].rfind(c.failed, 0), 0u) << client.failures[0];
        EXPECT_EQ(engine->location(), url("link.html")) << "the page left";
        const auto shot = pictureShowing(200, 150, kFirstPage, "webkit-link-failed");
        ASSERT_TRUE(shot);
        EXPECT_EQ(shot->at(200, 150), kFirstPage) << "the page still shown";
    }

    client = RecordingClient();
    const auto processes = ownWebProcesses();
    ASSERT_FALSE(processes.empty());
    for (pid_t process : processes) ::kill(process, SIGKILL);
    ASSERT_TRUE(until([&] { return !client.failures.empty(); }, 30)) << "the page's end never said";
    EXPECT_EQ(client.failures[0].rfind(StageWebView::PROCESS_ENDED, 0), 0u) << client.failures[0];
    engine->place(nullptr, Rectangle());
}

}  // namespace
}  // namespace aeris
