#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aeris/core/ErrorEvent.h"
#include "aeris/core/Errors.h"
#include "aeris/core/MainLoop.h"
#include "aeris/net/URLOpener.h"
#include "aeris/window/Accelerometer.h"
#include "aeris/window/StageWebView.h"
#include "support/ErrorId.h"

namespace aeris {
namespace {

class StageWebViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        URLOpener::setHandler([this](const std::string& url) {
            if (url.find("refused") != std::string::npos) throw IOError("no browser", errorIds::STREAM_FAILED);
            opened.push_back(url);
        });
    }
    void TearDown() override { URLOpener::setHandler({}); }

    MainLoop::Scope loop{MainLoop::createVirtual()};
    std::vector<std::string> opened;
};

TEST_F(StageWebViewTest, PagesGoToTheSystemBrowserAndTheEndingIsReportedLater) {
    EXPECT_FALSE(StageWebView::isSupported());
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
    EXPECT_EQ(endings, 1);
    EXPECT_NE(errorText.find("no web engine"), std::string::npos);

    EXPECT_THROWS_ERROR_ID(view->setViewPort(Rectangle(0, 0, -1, 10)), RangeError, errorIds::OUT_OF_BOUNDS);
    view->dispose();
    view->loadURL("https://example.org/b");
    loop->runUntilIdle();
    EXPECT_EQ(endings, 1);
    EXPECT_EQ(opened.size(), 1u) << "a disposed view hands nothing over";
}

TEST_F(StageWebViewTest, AnOpenerThatCannotStartIsAnError) {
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
    URLOpener::setProgram(program);
    EXPECT_EQ(completes, 0);
    EXPECT_NE(errorText.find("could not be started"), std::string::npos) << errorText;
}

TEST(AccelerometerTest, ThereIsNoneAndNothingIsSent) {
    MainLoop::Scope loop{MainLoop::createVirtual()};
    EXPECT_FALSE(Accelerometer::isSupported());
    auto sensor = std::make_shared<Accelerometer>();
    EXPECT_TRUE(sensor->muted());
    int updates = 0;
    sensor->addEventListener(AccelerometerEvent::UPDATE, [&](const EventPtr&) { ++updates; });
    sensor->setRequestedUpdateInterval(20);
    EXPECT_EQ(sensor->requestedUpdateInterval(), 20);
    EXPECT_THROWS_ERROR_ID(sensor->setRequestedUpdateInterval(-1), ArgumentError, errorIds::PARAMETER_NOT_ACCEPTED);
    loop->advance(1000);
    EXPECT_EQ(updates, 0);
}

}  // namespace
}  // namespace aeris
