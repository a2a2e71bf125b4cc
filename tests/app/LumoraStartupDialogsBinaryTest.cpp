// The lumora executable's first starts on a private X server with a temporary home, as a
// user meets them: the splash, then the end-user agreement; declining it twice ends the
// program with -1; accepting it and answering the analytics question leads to the project
// screen, and a second start over the same home asks nothing. Buttons are clicked with
// xdotool where the dialog's panel is found on the window's picture.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "StartupAnswers.h"
#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/core/Amf3.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/DisplayObject.h"
#include "aeris/io/AtomicFile.h"
#include "aeris/io/File.h"
#include "aeris/io/SharedObject.h"
#include "app/QKLocalAnalytics.h"
#include "metrion/MetrionSupport.h"
#include "neb/theme/default/ArtworkColour.h"
#include "support/Picture.h"
#include "support/TempDir.h"
#include "support/VirtualScreen.h"
#include "support/WindowWords.h"

namespace startup_dialogs {

using lumora::test::Picture;

constexpr std::uint32_t kBackOfWindow = 0x323232;

// Where a dialog's panel lies on the window's picture.
struct Box {
    int left = 0, top = 0, right = -1, bottom = -1;
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
    bool found() const { return right >= left && width() > 100 && height() > 60; }
};

// The agreement's layout (resource/ui/panels.xml): 420 wide; Decline and Accept on its
// bottom row, Decline moving down by 50 when the notice shows.
constexpr double kEulaWidth = 420;
constexpr double kMetrionWidth = 420;

class StartupDialogsBinaryTest : public ::testing::Test {
protected:
    void SetUp() override {
        xvfb_ = lumora::test::findProgram("Xvfb");
        xwd_ = lumora::test::findProgram("xwd");
        xdotool_ = lumora::test::findProgram("xdotool");
        if (!xvfb_ || !xwd_ || !xdotool_) GTEST_SKIP() << "Xvfb, xwd or xdotool is not installed (scripts/setup)";
        screen_.emplace(*xvfb_, geometry());
        lumora::test::usePrivateHome(env_, home_.path().string(), home_.path().c_str());
        lumora::test::showOn(env_, *screen_);
        // The probes' colours come from the artwork.
        aeris::ArtworkLibrary::setInstance(
            std::make_shared<aeris::ArtworkLibrary>(lumora::test::sourceDir() / "resource" / "artwork"));
        panelColour_ = neb::test::artworkColour("panelBackground", "", 40, 40, 0x000000);
        splashBack_ = neb::test::artworkColour("qkNuvroSplash", "back", 10, 10, 0x000000);
        splashLogo_ = neb::test::artworkColour("qkNuvroSplash", "logo", 0, -45, 0x000000);
    }
    // The screen: 1024 x 768 gives the interface a zoom of 1.6.
    virtual std::string geometry() const { return "1024x768x24"; }
    void TearDown() override {
        if (pid_ > 0) stop();
        aeris::ArtworkLibrary::setInstance(nullptr);
    }

    void launch() {
        sawWindow_ = false;
        std::string binary = LUMORA_BINARY;
        char* argv[] = {binary.data(), nullptr};
        ASSERT_EQ(posix_spawn(&pid_, binary.c_str(), nullptr, nullptr, argv, environ), 0);
    }
    std::optional<Picture> dump() {
        const std::string file = (home_.path() / "window.xwd").string();
        if (!lumora::test::runAndWait(
                {*xwd_, "-silent", "-display", screen_->display(), "-name", "Lumora", "-out", file}))
            return std::nullopt;
        std::string why;
        return lumora::test::readWindowDump(file, why);
    }
    // Dumps the window until `ready` holds for a picture (bounded by tries).
    // A sanitizer build starting beside other tests on two cores can take a while: the
    // bound is generous, a shown picture ends the wait at once.
    std::optional<Picture> waitFor(const std::function<bool(const Picture&)>& ready, int tries = 600,
                                   int pauseMs = 100) {
        for (int attempt = 0; attempt < tries; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
            auto shot = dump();
            if (shot) sawWindow_ = true;
            if (shot && ready(*shot)) return shot;
            // On a loaded machine the window system has once refused a start's first
            // connection ("x11 not available"): a start that ended before any window showed
            // is made again (bounded).
            int status = 0;
            if (!shot && !sawWindow_ && relaunches_ < 3 && pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) {
                ++relaunches_;
                pid_ = -1;
                launch();
            }
        }
        return std::nullopt;
    }
    Box panel(const Picture& shot) const {
        Box box{shot.width, shot.height, -1, -1};
        for (int y = 0; y < shot.height; ++y)
            for (int x = 0; x < shot.width; ++x) {
                if (shot.at(x, y) != panelColour_) continue;
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x);
                box.top = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y);
            }
        return box;
    }
    // A click at a point of the panel's layout (its units), scaled to the panel found.
    void click(const Box& box, double layoutWidth, double x, double y) {
        const double scale = box.width() / layoutWidth;
        const int px = box.left + static_cast<int>(x * scale);
        const int py = box.top + static_cast<int>(y * scale);
        ASSERT_TRUE(lumora::test::runAndWait({*xdotool_, "search", "--sync", "--name", "Lumora", "mousemove",
                                              "--window", "%1", std::to_string(px), std::to_string(py), "click",
                                              "1"}));
    }
    // The exit status once the program has ended by itself (within tries tenths of a
    // second), else nullopt.
    std::optional<int> exitStatus(int tries = 300) {
        for (int attempt = 0; attempt < tries; ++attempt) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return std::nullopt;
    }
    // Ends the program as the system does; one that does not end is killed after a while.
    void stop() {
        kill(pid_, SIGTERM);
        int status = 0;
        for (int attempt = 0; attempt < 50 && waitpid(pid_, &status, WNOHANG) != pid_; ++attempt)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (waitpid(pid_, &status, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }
    // The analytics client's deployment, as the framework's saved settings: a collection
    // host that answers nothing, so every hit stays in the client's queue folder.
    void storeAnalyticsDeployment(const std::string& trackingServer = "127.0.0.1:9") {
        aeris::SharedObject::resetForTesting();
        aeris::File::setApplicationStoragePath(storage());
        app::test::storeAnalyticsDeploymentHere(trackingServer);
        aeris::SharedObject::resetForTesting();
        aeris::File::setApplicationStoragePath({});
    }
    std::filesystem::path storage() const { return home_.path() / ".local" / "share" / "lumora"; }
    // The queued hits of the analytics client's batch files.
    std::vector<aeris::Value> queuedHits() const {
        std::vector<aeris::Value> hits;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(storage() / "analyticsData", error)) {
            const auto bytes = aeris::atomicFile::read(entry.path());
            const std::span<const std::uint8_t> all{reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()};
            for (std::size_t offset = 0, consumed = 0; offset < all.size(); offset += consumed)
                hits.push_back(aeris::amf3::read(all.subspan(offset), consumed));
        }
        return hits;
    }
    // The answers in the analytics client's settings files, under the local store's keys.
    aeris::Value storedAnswers() {
        const auto folder = home_.path() / ".local" / "share" / "lumora";
        auto member = [&](const char* file, const char* key) {
            const auto bytes = aeris::atomicFile::read(folder / file);
            if (!bytes) return aeris::Value();
            std::size_t consumed = 0;
            return aeris::amf3::read({reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()}, consumed)
                .get(key);
        };
        return aeris::Value::map(
            {{app::QKLocalAnalytics::KEY_EULA_ACCEPTED, member("com.orvane.eula", "com.orvane.eulaaccepted")},
             {app::QKLocalAnalytics::KEY_OPT_IN, member("com.orvane.tracking", "com.orvane.tracking.optin")}});
    }
    bool isWorkspace(const Picture& shot) const {
        return shot.width >= 780 && shot.at(20, shot.height - 20) == kBackOfWindow && !panel(shot).found();
    }
    // Accepts the agreement and waits for the analytics question that follows it.
    std::optional<Picture> acceptAgreement() {
        auto agreement = waitFor([&](const Picture& shot) { return panel(shot).found(); });
        EXPECT_TRUE(agreement) << "no agreement dialog";
        if (!agreement) return std::nullopt;
        const Box eula = panel(*agreement);
        click(eula, kEulaWidth, 307, 121);  // Accept
        // At rest: the same box twice running (mid-way the agreement going and the question
        // coming can make one box of another size).
        Box before;
        auto question = waitFor([&](const Picture& shot) {
            const Box box = panel(shot);
            const bool rest = box.found() && box.height() != eula.height() && box.left == before.left &&
                              box.top == before.top && box.right == before.right && box.bottom == before.bottom;
            before = box;
            return rest;
        });
        EXPECT_TRUE(question) << "no analytics question";
        return question;
    }
    void keep(const Picture& shot, const std::string& name) {
        lumora::test::writePNG(shot, lumora::test::artifactDir() / name);
    }

    lumora::test::TempDir home_;
    lumora::test::EnvGuard env_;
    std::optional<std::string> xvfb_, xwd_, xdotool_;
    std::optional<lumora::test::VirtualScreen> screen_;
    std::uint32_t panelColour_ = 0;
    std::uint32_t splashBack_ = 0;
    std::uint32_t splashLogo_ = 0;
    pid_t pid_ = -1;
    bool sawWindow_ = false;
    int relaunches_ = 0;
};

TEST_F(StartupDialogsBinaryTest, DecliningTheAgreementTwiceEndsTheProgram) {
    launch();
    auto agreement = waitFor([&](const Picture& shot) { return panel(shot).found(); });
    ASSERT_TRUE(agreement) << "no agreement dialog";
    keep(*agreement, "lumora-agreement.png");
    const Box first = panel(*agreement);
    click(first, kEulaWidth, 112, 121);
    // Grown and at rest over two shots: a click placed by a panel still growing misses Decline.
    Box last;
    auto grown = waitFor([&](const Picture& shot) {
        const Box now = panel(shot);
        const bool rest = now.height() > first.height() + 10 && now.top == last.top && now.bottom == last.bottom &&
                          now.left == last.left && now.right == last.right;
        last = now;
        return rest;
    });
    ASSERT_TRUE(grown) << "the first decline shows the notice";
    keep(*grown, "lumora-agreement-declined-once.png");
    // The notice's two lines whole, read from the window.
    const Box declined = panel(*grown);
    const double scale = declined.width() / kEulaWidth;
    const std::string said = lumora::test::wordsIn(
        *grown, declined.left + int(20 * scale), declined.top + int(104 * scale), int(380 * scale), int(46 * scale),
        std::max(1, int(std::lround(2 / scale))), "lumora-agreement-notice-words.png");
    ASSERT_TRUE(lumora::test::findProgram("tesseract")) << "tesseract is not installed (scripts/setup)";
    EXPECT_NE(said.find("agreement is accepted."), std::string::npos) << "the notice reads \"" << said << "\"";
    click(declined, kEulaWidth, 112, 171);
    EXPECT_EQ(exitStatus(), 255) << "exit(-1)";
    EXPECT_FALSE(storedAnswers().get(app::QKLocalAnalytics::KEY_EULA_ACCEPTED).asBool());
}

// The system's termination signal ends a program that shows a modal dialog (the user's
// own close request is what the dialog refuses), and nothing unanswered is stored.
TEST_F(StartupDialogsBinaryTest, ATerminationSignalEndsTheProgramDuringTheAgreement) {
    launch();
    ASSERT_TRUE(waitFor([&](const Picture& shot) { return panel(shot).found(); })) << "no agreement dialog";
    ASSERT_EQ(kill(pid_, SIGTERM), 0);
    EXPECT_EQ(exitStatus(50), 0) << "still running 5 s after SIGTERM, or ended abnormally";
    EXPECT_FALSE(storedAnswers().get(app::QKLocalAnalytics::KEY_EULA_ACCEPTED).asBool());
}

TEST_F(StartupDialogsBinaryTest, AcceptingAndAnsweringLeadsToTheProjectScreenAndIsNotAskedAgain) {
    storeAnalyticsDeployment();
    launch();
    // The splash first (looked for often: it may be short): its back, and its logo at the
    // middle.
    std::uint32_t seenBack = 0, seenLogo = 0;
    auto splash = waitFor([&](const Picture& shot) {
        seenBack = shot.at(10, 10);
        seenLogo = shot.at(shot.width / 2, shot.height / 2 - 45);
        return seenBack == splashBack_ && seenLogo == splashLogo_;
    }, 600, 10);
    ASSERT_TRUE(splash) << "no splash: " << std::hex << seenBack << " " << seenLogo << " for " << splashBack_ << " "
                        << splashLogo_;
    keep(*splash, "lumora-splash.png");
    auto question = acceptAgreement();
    ASSERT_TRUE(question);
    keep(*question, "lumora-analytics-question.png");
    EXPECT_FALSE(std::filesystem::exists(storage() / "analyticsData")) << "nothing queued before the answer";
    click(panel(*question), kMetrionWidth, 345, 145);  // Yes
    auto projects = waitFor([&](const Picture& shot) { return isWorkspace(shot); });
    ASSERT_TRUE(projects) << "no project screen";
    keep(*projects, "lumora-project-screen.png");
    stop();
    const aeris::Value stored = storedAnswers();
    EXPECT_TRUE(stored.get(app::QKLocalAnalytics::KEY_EULA_ACCEPTED).asBool());
    EXPECT_EQ(stored.get(app::QKLocalAnalytics::KEY_OPT_IN).asNumber(), 1);
    // The agreement's one anonymous record, kept while the host does not answer.
    int optInRecords = 0;
    for (const aeris::Value& hit : queuedHits()) {
        if (hit.get("extraData").get("pageName").asString() != "opt-in") continue;
        ++optInRecords;
        EXPECT_EQ(hit.get("account").asString(), "anon-suite");
        EXPECT_FALSE(hit.get("extraData").has("visitorID"));
    }
    EXPECT_EQ(optInRecords, 1);

    // A second start: the project screen, and no dialog comes.
    launch();
    ASSERT_TRUE(waitFor([&](const Picture& shot) { return isWorkspace(shot); })) << "no project screen";
    for (int look = 0; look < 10; ++look) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        auto shot = dump();
        ASSERT_TRUE(shot);
        ASSERT_FALSE(panel(*shot).found()) << "a dialog on the second start";
    }
}

// The analytics client against a collector of its own on loopback (HTTPS, its authority
// trusted through LUMORA_EXTRA_CA): "No" keeps the answer and nothing is queued or sent;
// "Yes" sends the agreement's one record.
class AnalyticsCollectorBinaryTest : public StartupDialogsBinaryTest {
protected:
    void SetUp() override {
        StartupDialogsBinaryTest::SetUp();
        certificate_.emplace(metrion::test::Certificate::create(peers_.path(), "collector"));
        collector_.emplace(peers_.path() / "collector", *certificate_);
        env_.set("LUMORA_EXTRA_CA", certificate_->cert.c_str());
        storeAnalyticsDeployment(collector_->host());
    }
    void TearDown() override {
        env_.set("LUMORA_EXTRA_CA", nullptr);
        StartupDialogsBinaryTest::TearDown();
    }
    // The answer to the question, then the project screen.
    void answer(double x) {
        launch();
        auto question = acceptAgreement();
        ASSERT_TRUE(question);
        click(panel(*question), kMetrionWidth, x, 145);
        ASSERT_TRUE(waitFor([&](const Picture& shot) { return isWorkspace(shot); })) << "no project screen";
    }
    std::size_t optInHits() const {
        std::size_t n = 0;
        for (const auto& line : collector_->hits()) n += line.find("pageName=opt-in") != std::string::npos;
        return n;
    }

    lumora::test::TempDir peers_;
    std::optional<metrion::test::Certificate> certificate_;
    std::optional<metrion::test::Collector> collector_;
};

TEST_F(AnalyticsCollectorBinaryTest, RefusingQueuesAndSendsNothing) {
    answer(215);  // No
    stop();
    EXPECT_EQ(storedAnswers().get(app::QKLocalAnalytics::KEY_OPT_IN).asNumber(), 0);
    EXPECT_FALSE(std::filesystem::exists(storage() / "analyticsData")) << "a refusal queues nothing";
    EXPECT_TRUE(collector_->hits().empty());
}

TEST_F(AnalyticsCollectorBinaryTest, AgreeingSendsTheOptInRecordToTheCollector) {
    answer(345);  // Yes
    // The queue sends on its flush timer once the collector answers its probe; the pages
    // come after the record (on a loaded machine not yet there when the record was).
    for (int wait = 0; wait < 300 && (optInHits() == 0 || collector_->hits().size() < 2); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop();
    EXPECT_EQ(optInHits(), 1u);
    // The agreement's record anonymous, then the launch and device pages, each at its suite.
    for (const auto& line : collector_->hits()) {
        const bool optIn = line.find("pageName=opt-in") != std::string::npos;
        const bool known = line.rfind("/b/ss/anon-suite/0/QAS-3.4.4-AS3/s", 0) == 0 ||
                           line.rfind("/b/ss/global-suite/0/QAS-3.4.4-AS3/s", 0) == 0 ||
                           line.rfind("/b/ss/app-suite/0/QAS-3.4.4-AS3/s", 0) == 0;
        EXPECT_TRUE(known) << line;
        if (optIn) EXPECT_EQ(line.rfind("/b/ss/anon-suite/", 0), 0u) << line;
    }
    EXPECT_GT(collector_->hits().size(), 1u) << "pages follow the agreement";
}

// The agreement opens in the middle of the window and whole, on screens giving the
// interface a zoom of 1.6 and of 1 (the project screen under it fits either).
struct Placement {
    const char* name;
    const char* geometry;
    double zoom;
};

class DialogPlacementTest : public StartupDialogsBinaryTest, public ::testing::WithParamInterface<Placement> {
protected:
    std::string geometry() const override { return GetParam().geometry; }
};

TEST_P(DialogPlacementTest, TheAgreementOpensCentredAndWhole) {
    launch();
    auto agreement = waitFor([&](const Picture& shot) { return panel(shot).found(); });
    ASSERT_TRUE(agreement) << "no agreement dialog";
    keep(*agreement, std::string("lumora-agreement-") + GetParam().name + ".png");
    const Box box = panel(*agreement);
    // Whole: as wide as its layout at the zoom, and inside the window.
    EXPECT_NEAR(box.width(), kEulaWidth * GetParam().zoom, 8) << box.left << ".." << box.right;
    EXPECT_GT(box.left, 0);
    EXPECT_LT(box.right, agreement->width - 1);
    // Centred, both ways.
    EXPECT_NEAR(box.left + box.right, agreement->width - 1, 4) << box.left << ".." << box.right;
    EXPECT_NEAR(box.top + box.bottom, agreement->height - 1, 4) << box.top << ".." << box.bottom;
}

INSTANTIATE_TEST_SUITE_P(Zooms, DialogPlacementTest,
                         ::testing::Values(Placement{"zoom1_6", "1024x768x24", 1.6},
                                           Placement{"zoom1", "800x480x24", 1.0}),
                         [](const ::testing::TestParamInfo<Placement>& info) { return info.param.name; });

// The first start at each size a user has, landscape and portrait: the agreement and the
// analytics question open whole inside the window and centred in it, their buttons answer
// where they are drawn, and the project screen that follows spans the window: its top
// bar's last button and its bottom bar's reach the right edge within a margin, and none is
// cut by it.
struct WindowSize {
    int width, height;
};

class FirstStartFitTest : public StartupDialogsBinaryTest, public ::testing::WithParamInterface<WindowSize> {
protected:
    std::string geometry() const override {
        return std::to_string(GetParam().width) + "x" + std::to_string(GetParam().height) + "x24";
    }
    std::string name(const std::string& what) const {
        return "lumora-first-start-" + std::to_string(GetParam().width) + "x" + std::to_string(GetParam().height) +
               "-" + what + ".png";
    }
    double zoom() const { return std::min(GetParam().width, GetParam().height) / 480.0; }
    // The dialog whole and centred in the window, at its layout's width.
    void expectWholeAndCentred(const Picture& shot, double layoutWidth, const char* what) {
        const Box box = panel(shot);
        EXPECT_NEAR(box.width(), layoutWidth * zoom(), 8) << what << ": " << box.left << ".." << box.right;
        EXPECT_GT(box.left, 0) << what;
        EXPECT_LT(box.right, shot.width - 1) << what << " runs off the window's right edge";
        EXPECT_NEAR(box.left + box.right, shot.width - 1, 4) << what << ": " << box.left << ".." << box.right;
        EXPECT_NEAR(box.top + box.bottom, shot.height - 1, 4) << what << ": " << box.top << ".." << box.bottom;
    }
    // The rightmost pixel of a band of rows that is not the window's ground.
    static int rightmostDrawn(const Picture& shot, int top, int bottom) {
        int right = -1;
        for (int y = std::max(top, 0); y < std::min(bottom, shot.height); ++y)
            for (int x = shot.width - 1; x > right; --x)
                if (shot.at(x, y) != kBackOfWindow) right = x;
        return right;
    }
};

TEST_P(FirstStartFitTest, TheDialogsAndTheProjectScreenFitTheWindow) {
    storeAnalyticsDeployment();
    launch();
    auto agreement = waitFor([&](const Picture& shot) { return panel(shot).found(); });
    ASSERT_TRUE(agreement) << "no agreement dialog";
    keep(*agreement, name("agreement"));
    expectWholeAndCentred(*agreement, kEulaWidth, "the agreement");
    auto question = acceptAgreement();
    ASSERT_TRUE(question) << "Accept did not answer where it is drawn";
    keep(*question, name("analytics"));
    expectWholeAndCentred(*question, kMetrionWidth, "the analytics question");
    click(panel(*question), kMetrionWidth, 215, 145);  // No Thanks
    // The project screen: the whole window, no dialog, the same twice running.
    std::optional<Picture> last;
    auto projects = waitFor([&](const Picture& shot) {
        const bool rest = shot.width == GetParam().width && !panel(shot).found() && last && last->rgb == shot.rgb;
        last = shot;
        return rest;
    });
    ASSERT_TRUE(projects) << "No Thanks did not answer where it is drawn";
    keep(*projects, name("projects"));
    // The top bar's buttons and the bottom bars' (their lowest 80 units: two rows, wrapped
    // or not) end short of the right edge by the bars' margin (8 units) and a little: not
    // cut by it, and not short of it by a stretch left empty.
    const int edge = projects->width - 1, margin = static_cast<int>(8 * zoom());
    const int topBar = rightmostDrawn(*projects, 0, static_cast<int>(50 * zoom()));
    EXPECT_LT(topBar, edge - margin / 2) << "the top bar is cut by the window's edge";
    EXPECT_GT(topBar, edge - 3 * margin) << "the top bar ends short of the window's edge";
    const int bottomBar = rightmostDrawn(*projects, projects->height - static_cast<int>(80 * zoom()), projects->height);
    EXPECT_LT(bottomBar, edge - margin / 2) << "the bottom bars are cut by the window's edge";
    EXPECT_GT(bottomBar, edge - 3 * margin) << "the bottom bars end short of the window's edge";
}

INSTANTIATE_TEST_SUITE_P(Sizes, FirstStartFitTest,
                         ::testing::Values(WindowSize{1280, 800}, WindowSize{1024, 768}, WindowSize{768, 1024},
                                           WindowSize{800, 1280}),
                         [](const ::testing::TestParamInfo<WindowSize>& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

}  // namespace startup_dialogs
