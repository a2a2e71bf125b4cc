// The lumora executable's web view on a private X server: the cloud's sign-in page (its
// stand-in, tests/engine/fs/orvane_server.py, on loopback) drawn inside the sign-in panel's
// page area, filled in and sent by the pointer and the keyboard as a user does, its redirect
// handing the code to the cloud client, which then shows the cloud's root.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "StartupAnswers.h"
#include "aeris/core/ByteArray.h"
#include "aeris/io/EncryptedLocalStore.h"
#include "aeris/io/File.h"
#include "aeris/io/SharedObject.h"
#include "engine/fs/OrvaneServer.h"
#include "media/skyvault/QKSkyvaultFilesystem.h"
#include "support/Picture.h"
#include "support/PictureScan.h"
#include "support/ProgramWindow.h"
#include "support/TempDir.h"
#include "support/VirtualScreen.h"
#include "support/WindowSizes.h"

namespace webviewx {
namespace {

using lumora::test::Picture;
using lumora::test::ShownBox;
using lumora::test::WindowSize;

// The stand-in's sign-in page (orvane_server.py's AUTHORIZE_PAGE): its ground, its fields
// and its button, in the page's own fractions of the view.
constexpr std::uint32_t kPageGround = 0xf0d890, kButton = 0x3050d0;
// The cloud's renditions (every tile one colour).
constexpr std::uint32_t kTile = 0x2878C8;

bool near(std::uint32_t a, std::uint32_t b, int tolerance = 12) {
    for (int shift : {16, 8, 0})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
    return true;
}

class LumoraWebViewXTest : public lumora::test::ProgramScreenTest, public ::testing::WithParamInterface<WindowSize> {
protected:
    void SetUp() override {
        width_ = GetParam().width;
        height_ = GetParam().height;
        if (!openScreen(width_, height_)) return;
        ASSERT_TRUE(cloud_.ok) << cloud_.ServerLog();
        cloud_.Control(R"({"other": [["new", "/b.jpg", "jpeg"]]})");
        env_.set("LUMORA_EXTRA_CA", ts::test::Pki().caPem.c_str());
        watch(LUMORA_BINARY, screen_->display(), width_, height_, 900, 50);
        const std::string socket = (runtime_.path() / "walk.sock").string();
        environment({"LUMORA_WALK=" + socket});
        walk_.emplace(socket);
    }
    double zoom() const { return std::min(width_, height_) / 480.0; }
    std::string shot(const std::string& what) const {
        return "lumora-webview-" + std::to_string(width_) + "x" + std::to_string(height_) + "-" + what + ".png";
    }
    // The user's settings before the start: the cloud set up but not signed in to, the
    // framework's other settings, and the start-up's answers.
    void storeSettings() {
        using SV = media::QKSkyvaultFilesystem;
        aeris::SharedObject::resetForTesting();
        aeris::File::setApplicationStoragePath(home_.path() / ".local" / "share" / "lumora");
        const std::string host = "localhost:" + std::to_string(cloud_.port);
        std::vector<std::pair<std::string, std::string>> settings{{SV::SETTING_CLIENT_ID, ts::test::kClientId},
                                                                  {SV::SETTING_IDENTITY_HOST, host},
                                                                  {SV::SETTING_STORAGE_HOST, host}};
        app::test::storeFrameworkSettingsHere(settings);
        aeris::ByteArray secret;
        secret.writeDouble(1);
        secret.writeUTFBytes(ts::test::kClientSecret);
        aeris::EncryptedLocalStore::setItem(std::string("NEBConfig/") + SV::SETTING_SECRET, secret);
        app::test::storeStartupAnswersHere(0, {"coachMarksModel", "coachMarksUploadToCloud", "coachMarksAddImage"});
        aeris::SharedObject::resetForTesting();
        aeris::File::setApplicationStoragePath({});
    }
    ShownBox shown(const std::string& name) {
        const auto box = walk_->waitForView(name);
        EXPECT_TRUE(box) << "no " << name << " shown";
        return box.value_or(ShownBox{});
    }
    std::string identityLog() const { return lumora::test::readWholeFile(cloud_.state() / "identity.log"); }
    // A point of the page at fractions of its view's box.
    static std::pair<int, int> at(const ShownBox& b, double fx, double fy) {
        return {b.x + int(b.w * fx), b.y + int(b.h * fy)};
    }
    void clickIn(const ShownBox& b, double fx, double fy) {
        const auto [x, y] = at(b, fx, fy);
        clickAt(x, y);
    }

    ts::test::OrvaneServer cloud_;
    int width_ = 0, height_ = 0;
};

// "From Sky Vault" without a sign-in: the panel shows the service's sign-in page in its
// page area (and only there), the user's taps and typing fill it in and send it; the
// service's redirect to the client's address ends the sign-in in the program, which takes
// the code for a token and shows the cloud's root.
TEST_P(LumoraWebViewXTest, TheCloudsSignInPageIsFilledInInThePanelAndItsRedirectSignsIn) {
    storeSettings();
    start();
    const ShownBox fromCloud = shown("galleryFromCloudButton");
    clickAt(fromCloud.midX(), fromCloud.midY());
    const ShownBox page = shown("mediaWebLoginPage");
    ASSERT_GT(page.w, 100);
    ASSERT_GT(page.h, 100);
    // Drawn inside the page area: its ground at the area's corners, the panel's own look
    // just above and beside it; its button where the page lays it.
    auto drawn = waitFor(shot("page"), [&](const Picture& p) {
        return near(p.at(page.x + 3, page.y + page.h - 4), kPageGround) &&
               near(p.at(page.x + page.w - 4, page.y + 3), kPageGround) &&
               near(p.at(page.x + page.w / 5, page.y + int(page.h * 0.69)), kButton);
    });
    ASSERT_TRUE(drawn) << "the sign-in page inside the panel's page area " << page.x << "," << page.y << " " << page.w
                       << "x" << page.h;
    EXPECT_FALSE(near(drawn->at(page.midX(), page.y - 6), kPageGround)) << "the panel's top row is its own";
    if (page.x > 6) EXPECT_FALSE(near(drawn->at(page.x - 6, page.midY()), kPageGround));
    EXPECT_NE(identityLog().find("GET /tosk/authorize?"), std::string::npos) << identityLog();

    // Filled in as a user does: a tap in each field, the words typed, a tap on the button.
    const std::string before = focusedWindow();
    clickIn(page, 0.5, 0.15);
    // The page takes the keyboard at the press: keys typed before would go to the program.
    ASSERT_TRUE(until(
        [&] {
            const std::string now = focusedWindow();
            return !now.empty() && now != before;
        },
        20))
        << "the page never took the keyboard";
    xdo("type --delay 30 " + std::string(ts::test::kUser));
    clickIn(page, 0.5, 0.39);
    xdo("type --delay 30 '" + std::string(ts::test::kPassword) + "'");
    clickIn(page, 0.5, 0.69);
    ASSERT_TRUE(until([&] { return identityLog().find("|code") != std::string::npos; }, 60))
        << "the page was not sent with the account's words: " << identityLog();

    // The redirect's code taken for a token, the panel closed and the cloud's root shown.
    ASSERT_TRUE(until([&] { return identityLog().find("POST /tosk/token") != std::string::npos; }, 60))
        << identityLog();
    const int tileArea = int(600 * zoom() * zoom());
    EXPECT_TRUE(waitFor(shot("root"), [&](const Picture& p) {
        return lumora::test::scan(p, lumora::test::Colours::near(kTile, 10)).count > tileArea;
    })) << "the cloud's root after the sign-in";
    EXPECT_FALSE(walk_->waitForView("mediaWebLoginPage", 20)) << "the sign-in panel closed";
}

INSTANTIATE_TEST_SUITE_P(Sizes, LumoraWebViewXTest,
                         ::testing::ValuesIn(lumora::test::sizesFor({{1024, 768}, {768, 1024}})), [](const auto& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

}  // namespace
}  // namespace webviewx
