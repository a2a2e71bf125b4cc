#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "aeris/core/ErrorEvent.h"
#include "aeris/core/Errors.h"
#include "aeris/core/MainLoop.h"
#include "aeris/net/URLOpener.h"
#include "aeris/window/Accelerometer.h"
#include "aeris/window/StageWebView.h"
#include "aeris/window/WebEngineModule.h"
#include "support/ErrorId.h"
#include "support/PagelessWebEngine.h"
#include "support/TempDir.h"

namespace aeris {
namespace {

// Replaces the way to the browser for each test. `opened` holds the addresses handed over, in
// order.
class StageWebViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        URLOpener::setHandler([this](const std::string& url) {
            // Plays an opener that fails. It throws before the push, so a refused address does not
            // count as opened.
            if (url.find("refused") != std::string::npos) throw IOError("no browser", errorIds::STREAM_FAILED);
            opened.push_back(url);
        });
    }
    // The handler holds `this` and must not outlive the fixture.
    void TearDown() override { URLOpener::setHandler({}); }

    MainLoop::Scope loop{MainLoop::createVirtual()};
    std::vector<std::string> opened;
};

TEST_F(StageWebViewTest, PagesGoToTheSystemBrowserAndTheEndingIsReportedLater) {
    EXPECT_FALSE(StageWebView::isSupported());
    // The scheme counts in either case, as "HTTP:" shows. Other schemes and an address with a line
    // break are turned down; the "refused" one is a plain https address that fails in the handler.
    // Both kinds end in the same error event.
    struct Case {
        std::string url;
        bool handedOver;
    } cases[] = {
        {"https://example.org/logout", true}, {"HTTP://example.org/", true},
        {"file:///etc/passwd", false},        {"javascript:alert(1)", false},
        {"https://example.org/\nx", false},   {"https://example.org/refused", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        opened.clear();
        auto view = std::make_shared<StageWebView>();
        std::vector<std::string> events;
        for (const char* t : {Event::COMPLETE, ErrorEvent::ERROR})
            view->addEventListener(t, [&](const EventPtr& e) { events.push_back(e->type()); });
        view->loadURL(c.url);
        EXPECT_TRUE(events.empty()) << "the ending comes on a later turn";
        loop->runUntilIdle();
        EXPECT_EQ(events, std::vector<std::string>{c.handedOver ? "complete" : "error"});
        EXPECT_EQ(opened.size(), c.handedOver ? 1u : 0u);
        // The location is the address as given, its "HTTP" not lowered, and stays empty when the
        // page was not handed over.
        EXPECT_EQ(view->location(), c.handedOver ? c.url : "");
    }
}

TEST_F(StageWebViewTest, StopDisposeAndLoadStringAreTruthful) {
    auto view = std::make_shared<StageWebView>();
    int endings = 0;
    std::string errorText;
    view->addEventListener(Event::COMPLETE, [&](const EventPtr&) { ++endings; });
    view->addEventListener(ErrorEvent::ERROR, [&](const EventPtr& e) {
        ++endings;
        errorText = std::dynamic_pointer_cast<ErrorEvent>(e)->text();
    });
    view->loadURL("https://example.org/a");
    view->stop();
    loop->runUntilIdle();
    EXPECT_EQ(endings, 0) << "a stopped load reports nothing";

    view->loadString("<p>hi</p>");
    loop->runUntilIdle();
    // A string of HTML has no address a browser could be given, so without an engine it ends in an
    // error. The count of one also shows that the stopped load did not report late.
    EXPECT_EQ(endings, 1);
    EXPECT_NE(errorText.find("no web engine"), std::string::npos);

    EXPECT_THROWS_ERROR_ID(view->setViewPort(Rectangle(0, 0, -1, 10)), RangeError, errorIds::OUT_OF_BOUNDS);
    view->dispose();
    view->loadURL("https://example.org/b");
    loop->runUntilIdle();
    EXPECT_EQ(endings, 1);
    // The one address is /a: stop() held back its event, not the hand-over. Neither loadString nor
    // the load after dispose() added another.
    EXPECT_EQ(opened.size(), 1u) << "a disposed view hands nothing over";
}

TEST_F(StageWebViewTest, AnOpenerThatCannotStartIsAnError) {
    // Takes the fixture's recording handler away, so that the load goes through the opener program
    // set below.
    URLOpener::setHandler({});
    const std::string program = URLOpener::program();
    URLOpener::setProgram("/nonexistent/lumora-opener");
    auto view = std::make_shared<StageWebView>();
    std::string errorText;
    int completes = 0;
    view->addEventListener(Event::COMPLETE, [&](const EventPtr&) { ++completes; });
    view->addEventListener(ErrorEvent::ERROR,
                           [&](const EventPtr& e) { errorText = std::dynamic_pointer_cast<ErrorEvent>(e)->text(); });
    view->loadURL("https://example.org/");
    loop->runUntilIdle();
    // The program is static as well, so the former one is put back for later tests.
    URLOpener::setProgram(program);
    EXPECT_EQ(completes, 0);
    EXPECT_NE(errorText.find("could not be started"), std::string::npos) << errorText;
}

// The program's web engine is a module opened when the first view asks for it. One that
// cannot be had is said once, and pages then go to the browser as with no engine at all;
// one of another build is never called (its entries abort).
TEST_F(StageWebViewTest, AWebEngineModuleThatCannotBeHadLeavesPagesToTheBrowser) {
    lumora::test::TempDir dir;
    // Each case gets one step further: no file at all, a file that is no library, a library that
    // loads but is no engine, and an engine module of another build. `said` is the part of the
    // message that tells them apart.
    const struct Case {
        std::string what, path, said;
    } cases[] = {
        {"no file", (dir / "absent.so").string(), "absent.so"},
        {"no library", dir.write("text.so", "not a library\n").string(), "text.so"},
        {"a library of another kind", "libm.so.6", "libm.so.6 is not this build's web engine"},
        {"the module of another build", LUMORA_OTHER_BUILD_WEB_ENGINE,
         "is the web engine of build 0.1.0+git3457.56fdc547 00112233aabbccdd, and this program is of build"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::testing::internal::CaptureStderr();
        installWebEngineModule(c.path);
        const std::string beforeAsked = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(beforeAsked, "") << "the module is opened only when a view asks for it";
        ::testing::internal::CaptureStderr();
        // The first question opens the module and writes the message. The load and the second
        // isSupported() fall within the same capture, so a repeated message would show.
        EXPECT_FALSE(StageWebView::isSupported());
        opened.clear();
        auto view = std::make_shared<StageWebView>();
        view->loadURL("https://example.org/");
        loop->runUntilIdle();
        EXPECT_FALSE(StageWebView::isSupported());
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/"});
        EXPECT_NE(said.find("web pages cannot be shown in the window"), std::string::npos) << said;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        // The first line break is also the last character, so there is exactly one line. Empty
        // output would pass this too, since npos equals 0 - 1 in size_t, but the two checks above
        // rule it out.
        EXPECT_EQ(said.find('\n'), said.size() - 1) << "said once: " << said;
    }
    // Takes out the last module installed, so that later views start without an engine.
    StageWebView::setEngine({});
}

// A page hands the view addresses of any length (a data: address is a whole page): each
// line the view writes of one stays short, a data: address given by its type and length,
// a query (a sign-in's code) left out.
TEST_F(StageWebViewTest, AddressesAPageHandsOverAreLoggedShort) {
    WebEngine::Client* client = nullptr;
    StageWebView::EngineMaker maker;
    maker.make = [&](WebEngine::Client& c) -> std::unique_ptr<WebEngine> {
        client = &c;
        return std::make_unique<lumora::test::PagelessWebEngine>(c);
    };
    StageWebView::setEngine(maker);
    auto view = std::make_shared<StageWebView>();
    view->addEventListener(ErrorEvent::ERROR, [](const EventPtr&) {});
    // The maker has run by now: the engine is made together with the view, before any page is
    // loaded.
    ASSERT_NE(client, nullptr);
    const std::string page(1 << 20, 'a');
    const std::string run(200, 'a');
    const struct Case {
        std::string url, said;
    } cases[] = {
        {"data:text/html," + page, "data:text/html (" + std::to_string(15 + page.size()) + " characters)"},
        {"data:text/html;charset=utf-8," + page, "data:text/html ("},
        {"data:;base64," + page, "data: ("},
        {"DATA:TEXT/HTML," + page, "DATA:TEXT/HTML ("},
        {"Data:text/html," + page + "#end?x", "Data:text/html ("},
        {"data:" + page, "data:" + std::string(59, 'a') + " ("},
        {"https://example.org/" + page, "https://example.org/" + run},
        {"https://example.org/?code=" + page, "https://example.org/"},
        {"https://example.org/?code=secret", "https://example.org/"},
        {"https://example.org/data:x?code=secret", "https://example.org/data:x"},
        {"https://example.org/Data:" + page + "?code=secret", "https://example.org/Data:" + run},
        {"data:text/plain?code=secret", "data:text/plain ("},
        {"lumora-unknown:" + page, "lumora-unknown:" + run},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        ::testing::internal::CaptureStderr();
        client->refused("a download", c.url);
        client->locationChanging(c.url);
        client->locationChanged(c.url);
        // Here the address comes inside a message and not as an argument of its own, and still has
        // to be shortened.
        client->failed(std::string(StageWebView::UNREACHABLE) + " (no route): " + c.url);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("refused a download to the page at " + c.said), std::string::npos) << said.substr(0, 400);
        EXPECT_EQ(said.find("secret"), std::string::npos) << said.substr(0, 400);
        std::size_t lines = 0;
        // Walks the output line by line. For "ab\ncd\n" the lines end at 2 and 5, and `at` then
        // reaches 6 and stops. The min gives a last line without a break its end, where find
        // returns npos.
        for (std::size_t at = 0, end; at < said.size(); at = end + 1, ++lines) {
            end = std::min(said.find('\n', at), said.size());
            EXPECT_LT(end - at, 400u) << said.substr(at, 400);
        }
        EXPECT_GE(lines, 1u);
    }
    view->dispose();
    // The maker refers to the local `client`, so it must not stay installed after the test
    // returns.
    StageWebView::setEngine({});
}

TEST(AccelerometerTest, ThereIsNoneAndNothingIsSent) {
    MainLoop::Scope loop{MainLoop::createVirtual()};
    lumora::test::TempDir sysfs;
    Accelerometer::setSysfsRootForTesting(sysfs.path().string());
    sysfs.write("iio:device0/in_temp_raw", "20\n");  // a device without an accelerometer
    EXPECT_FALSE(Accelerometer::isSupported());
    auto sensor = std::make_shared<Accelerometer>();
    EXPECT_TRUE(sensor->muted());
    int updates = 0;
    sensor->addEventListener(AccelerometerEvent::UPDATE, [&](const EventPtr&) { ++updates; });
    // The interval is kept and checked even where there is no sensor to poll.
    sensor->setRequestedUpdateInterval(20);
    EXPECT_EQ(sensor->requestedUpdateInterval(), 20);
    EXPECT_THROWS_ERROR_ID(sensor->setRequestedUpdateInterval(-1), ArgumentError, errorIds::PARAMETER_NOT_ACCEPTED);
    sensor->start();
    // Time for 50 rounds at 20 ms, none of which may send an update.
    loop->advance(1000);
    EXPECT_EQ(updates, 0);
    // The root is static and the directory goes with the test, so it must not stay set.
    Accelerometer::setSysfsRootForTesting("");
}

// A fake industrial-I/O tree: raw × scale in m/s², sent in g; the scale per axis wins over
// the shared one; the sensor polls at the requested interval on the main loop.
TEST(AccelerometerTest, ReadsAnIndustrialIODevice) {
    MainLoop::Scope loop{MainLoop::createVirtual()};
    lumora::test::TempDir sysfs;
    Accelerometer::setSysfsRootForTesting(sysfs.path().string());
    sysfs.write("iio:device1/in_accel_x_raw", "500\n");
    sysfs.write("iio:device1/in_accel_y_raw", "-125\n");
    sysfs.write("iio:device1/in_accel_z_raw", "1000\n");
    sysfs.write("iio:device1/in_accel_scale", "0.00980665\n");
    sysfs.write("iio:device1/in_accel_y_scale", "0.0196133\n");
    EXPECT_TRUE(Accelerometer::isSupported());
    double x = 0, y = 0, z = 0;
    // x is 500 * 0.00980665 = 4.903325 m/s², divided by 9.80665 gives 0.5 g. y takes its own
    // scale: -125 * 0.0196133 gives -0.25 g, where the shared scale would give -0.125.
    ASSERT_TRUE(Accelerometer::read(x, y, z));
    EXPECT_NEAR(x, 0.5, 1e-9);
    EXPECT_NEAR(y, -0.25, 1e-9);
    EXPECT_NEAR(z, 1.0, 1e-9);

    auto sensor = std::make_shared<Accelerometer>();
    EXPECT_FALSE(sensor->muted());
    std::vector<double> xs;
    sensor->addEventListener(AccelerometerEvent::UPDATE, [&](const EventPtr& e) {
        xs.push_back(std::static_pointer_cast<AccelerometerEvent>(e)->accelerationX);
    });
    sensor->setRequestedUpdateInterval(50);
    sensor->start();
    // Rounds fall at 50 and 100 ms, so 120 ms give two readings; start() itself sends none.
    loop->advance(120);
    EXPECT_EQ(xs, (std::vector<double>{0.5, 0.5}));
    sensor->stop();
    // Ten more intervals pass without an update once the sensor is stopped.
    loop->advance(500);
    EXPECT_EQ(xs.size(), 2u);
    // An unreadable axis reads nothing.
    sysfs.write("iio:device1/in_accel_x_raw", "none\n");
    // One bad axis is enough to fail the whole reading, although y and z can still be read.
    EXPECT_FALSE(sensor->poll());
    Accelerometer::setSysfsRootForTesting("");
}

}  // namespace
}  // namespace aeris
