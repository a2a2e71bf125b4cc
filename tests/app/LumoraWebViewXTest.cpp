// The lumora executable's web view on a private X server: the cloud's sign-in page (its
// stand-in, tests/engine/fs/orvane_server.py, on loopback) drawn inside the sign-in panel's
// page area, filled in and sent by the pointer and the keyboard as a user does, its redirect
// handing the code to the cloud client, which then shows the cloud's root.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "GalleryProjects.h"
#include "StartupAnswers.h"
#include "aeris/core/ByteArray.h"
#include "aeris/io/EncryptedLocalStore.h"
#include "aeris/io/File.h"
#include "aeris/io/SharedObject.h"
#include "engine/fs/OrvaneServer.h"
#include "media/flickr/QKFlickrClient.h"
#include "media/skyvault/QKSkyvaultFilesystem.h"
#include "support/ControlFile.h"
#include "support/Picture.h"
#include "support/PictureScan.h"
#include "support/ProgramOutput.h"
#include "support/ProgramWindow.h"
#include "support/TempDir.h"
#include "support/TlsFileServer.h"
#include "support/VirtualScreen.h"
#include "support/WindowSizes.h"
#include "support/WindowWords.h"
#include "support/engine/NetTestServers.h"
#include "utils/QKUtils.h"

namespace webviewx {
namespace {

using lumora::test::Picture;
using lumora::test::ShownBox;
using lumora::test::WindowSize;

// The stand-in's sign-in page (orvane_server.py's AUTHORIZE_PAGE): its ground, its fields
// and its button, in the page's own fractions of the view.
constexpr std::uint32_t kPageGround = 0xf0d890, kButton = 0x3050d0, kSelection = 0x20c040;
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
    // The sign-in page asked of the cloud's stand-in, or of `identityPort`; `extra` the
    // framework's settings beside.
    void storeSettings(int identityPort = 0, const std::vector<std::pair<std::string, std::string>>& extra = {}) {
        using SV = media::QKSkyvaultFilesystem;
        aeris::SharedObject::resetForTesting();
        aeris::File::setApplicationStoragePath(home_.path() / ".local" / "share" / "lumora");
        const std::string host = "localhost:" + std::to_string(cloud_.port);
        const std::string identity = identityPort ? "localhost:" + std::to_string(identityPort) : host;
        std::vector<std::pair<std::string, std::string>> settings{{SV::SETTING_CLIENT_ID, ts::test::kClientId},
                                                                  {SV::SETTING_IDENTITY_HOST, identity},
                                                                  {SV::SETTING_STORAGE_HOST, host}};
        settings.insert(settings.end(), extra.begin(), extra.end());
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
    // A press in the page's field spanning `top` to `bottom` of it, true once the page shows
    // the field taken (its ring or caret drawn): the engine queues presses and keys apart,
    // and on a loaded machine keys sent at once went to the field taken before.
    bool pressField(const ShownBox& page, double top, double bottom, const std::string& artifact) {
        const int x0 = page.x + int(page.w * 0.03), x1 = page.x + int(page.w * 0.97);
        const int y0 = page.y + int(page.h * top) - 3, y1 = page.y + int(page.h * bottom) + 3;
        const auto before = dump();
        if (!before) return false;
        clickIn(page, 0.5, (top + bottom) / 2);
        return bool(waitFor(shot(artifact), [&](const Picture& p) {
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                    if (p.at(x, y) != before->at(x, y)) return true;
            return false;
        }));
    }

    // Words typed into the field spanning `top` to `bottom`, then its text selected by key;
    // true once the selection shows. Keys reach the page in order, so every key typed has
    // then reached the field, before a press that could overtake them.
    bool typeInto(const ShownBox& page, double top, double bottom, const std::string& words,
                  const std::string& artifact) {
        const int x0 = page.x + int(page.w * 0.05), x1 = page.x + int(page.w * 0.95);
        const int y0 = page.y + int(page.h * top), y1 = page.y + int(page.h * bottom);
        xdo("type --delay 30 '" + words + "'");
        xdo("key shift+Home");
        return bool(waitFor(shot(artifact), [&](const Picture& p) {
            int lit = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) lit += near(p.at(x, y), kSelection, 30);
            return lit >= 40;
        }));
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
    ASSERT_TRUE(pressField(page, 0.06, 0.24, "user-field")) << "the user field does not show it is taken";
    // The page takes the keyboard at the press: keys typed before would go to the program.
    ASSERT_TRUE(until(
        [&] {
            const std::string now = focusedWindow();
            return !now.empty() && now != before;
        },
        20))
        << "the page never took the keyboard";
    ASSERT_TRUE(typeInto(page, 0.06, 0.24, ts::test::kUser, "user-typed")) << "the user's name never reached its field";
    ASSERT_TRUE(pressField(page, 0.30, 0.48, "password-field")) << "the password field does not show it is taken";
    ASSERT_TRUE(typeInto(page, 0.30, 0.48, ts::test::kPassword, "password-typed"))
        << "the password never reached its field";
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

// A loopback port that takes connections and never answers them (`target` 0), answers each
// with the start of a page and then nothing (-1; over TLS when a certificate and key
// follow), or hands each to `target`.
constexpr const char* kPortStandIn = R"PY(
import socket, ssl, sys, threading
port, target = int(sys.argv[1]), int(sys.argv[2])
tls = None
if len(sys.argv) > 4:
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(sys.argv[3], sys.argv[4])
server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(('127.0.0.1', port))
server.listen(16)
held = []
def pipe(a, b):
    try:
        while True:
            data = a.recv(65536)
            if not data:
                break
            b.sendall(data)
    except OSError:
        pass
    for s in (a, b):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
while True:
    client, _ = server.accept()
    if target < 0:
        # The headers and the first part of a page (its head, 4 kB), then nothing; over TLS
        # with the certificate and key given.
        if tls:
            try:
                client = tls.wrap_socket(client, server_side=True)
            except (OSError, ssl.SSLError):
                continue
        client.recv(65536)
        client.sendall(b'HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 100000\r\n\r\n'
                       b'<html><head><title>Tutorials</title><!--' + b'-' * 4096)
    if target <= 0:
        held.append(client)
        continue
    upstream = socket.create_connection(('127.0.0.1', target))
    threading.Thread(target=pipe, args=(client, upstream), daemon=True).start()
    threading.Thread(target=pipe, args=(upstream, client), daemon=True).start()
)PY";

// The cloud's sign-in page at a port nothing listens on, then at a host that never answers
// (given 4 s), then at one that sends the start of a page and then nothing, then reachable:
// each failure said in the panel, which stays open; Try Again asks anew, and the fourth try
// shows the page.
TEST_P(LumoraWebViewXTest, ASignInPageThatCannotBeHadIsSaidInThePanelWhichStaysForAnotherTry) {
    const int port = ts::test::FreePort();
    storeSettings(port, {{"htmlViewAnswerSeconds", "4"}});
    start();
    const ShownBox fromCloud = shown("galleryFromCloudButton");
    clickAt(fromCloud.midX(), fromCloud.midY());
    ts::test::ChildProcess standIn;
    const struct {
        const char* what;
        const char* words;
        int next;  // what answers at the port at the next try: nothing (0), a stalled page (-1) or the cloud
    } tries[] = {{"closed", "host cannot be reached", 0},
                 {"silent", "host does not answer", -1},
                 {"stalled", "host stopped answering", cloud_.port}};
    for (const auto& t : tries) {
        SCOPED_TRACE(t.what);
        const ShownBox page = shown("mediaWebLoginPage");
        const auto retry = walk_->waitForView("mediaWebLoginRetry");
        ASSERT_TRUE(retry) << "no Try Again in the panel";
        std::string words;
        EXPECT_TRUE(waitFor(
            shot(std::string(t.what) + "-said"),
            [&](const Picture& p) {
                words = lumora::test::wordsIn(p, page.x, page.y, page.w, retry->y - page.y, 2,
                                              shot(std::string(t.what) + "-words"));
                return words.find(t.words) != std::string::npos;
            },
            20))
            << "read from the window: " << words;
        EXPECT_TRUE(walk_->waitForView("mediaWebLoginClose")) << "the panel open, its Close there";
        standIn.Stop();
        const auto& pki = ts::test::Pki();
        ASSERT_TRUE(standIn.Start({"/usr/bin/python3", "-c", kPortStandIn, std::to_string(port), std::to_string(t.next),
                                   pki.Crt("good").string(), pki.Key("good").string()},
                                  runtime_.path() / "stand-in.log") &&
                    ts::test::WaitForPort(standIn, port))
            << lumora::test::readWholeFile(runtime_.path() / "stand-in.log");
        clickAt(retry->midX(), retry->midY());
        EXPECT_TRUE(until([&] { return !walk_->waitForView("mediaWebLoginRetry", 1); }, 20))
            << "Try Again gone while the page is asked for again";
    }
    const ShownBox page = shown("mediaWebLoginPage");
    EXPECT_TRUE(until([&] { return identityLog().find("GET /tosk/authorize?") != std::string::npos; }, 60))
        << identityLog();
    EXPECT_TRUE(waitFor(shot("page-at-last"), [&](const Picture& p) {
        return near(p.at(page.x + 3, page.y + page.h - 4), kPageGround);
    })) << "the sign-in page in the panel";
}

INSTANTIATE_TEST_SUITE_P(Sizes, LumoraWebViewXTest,
                         ::testing::ValuesIn(lumora::test::sizesFor({{1024, 768}, {768, 1024}})), [](const auto& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

// The maker's tutorials pages on loopback, one a language: its words over a dark ground
// and a link across its lower half to a second page of its own.
constexpr std::uint32_t kTutorialsGround = 0x182848, kLink = 0xe07818, kNextGround = 0x20a040;
const std::pair<const char*, const char*> kTutorialPages[] = {
    {"en", "Tutorials in English"}, {"de", "Anleitungen auf Deutsch"}, {"fr", "Tutoriels en francais"}};
constexpr const char* kTutorialsPath = "/resources/parvel/tutorials/";

void writeTutorialPages(const lumora::test::TlsFileServer& server) {
    for (const auto& [locale, words] : kTutorialPages) {
        const auto folder = server.root() / "resources" / "parvel" / "tutorials" / locale;
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "index.html")
            << "<html><head><style>body{margin:0;background:#182848;color:#fff;font:bold 34px sans-serif}"
               "h1{margin:0;padding:10px 16px;font-size:34px}"
               "a{display:block;position:absolute;left:0;right:0;top:50%;bottom:0;background:#e07818}</style>"
               "</head><body><h1>"
            << words << "</h1><a href='next.html'></a></body></html>";
        std::ofstream(folder / "next.html") << "<html><body style='margin:0;background:#20a040'></body></html>";
    }
}

// The running program with its tutorials host set (the loopback server of the pages, or a
// port nothing listens on), its language German as the user's locale says, its debug lines
// in a file of their own.
class LumoraWebPagesXTest : public lumora::test::ProgramScreenTest, public ::testing::WithParamInterface<WindowSize> {
protected:
    void SetUp() override {
        width_ = GetParam().width;
        height_ = GetParam().height;
        if (!openScreen(width_, height_)) return;
        ASSERT_TRUE(pages_.ok()) << "the tutorials' server did not start";
        writeTutorialPages(pages_);
        env_.set("LUMORA_EXTRA_CA", pages_.certificate().c_str());
        watch(LUMORA_BINARY, screen_->display(), width_, height_, 900, 50);
        const std::string socket = (runtime_.path() / "walk.sock").string();
        // The desktop's opener, as the program finds it on PATH: it notes what it was given.
        const auto bin = runtime_.path() / "bin";
        std::filesystem::create_directories(bin);
        std::ofstream(bin / "xdg-open") << "#!/bin/sh\necho \"$1\" >> '" << (runtime_.path() / "opened").string()
                                        << "'\n";
        std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
        const char* path = std::getenv("PATH");
        environment({"LUMORA_WALK=" + socket, "LANG=de_DE.UTF-8", "LUMORA_DEBUG=1",
                     "PATH=" + bin.string() + ":" + (path ? path : "/usr/bin:/bin")});
        output((runtime_.path() / "program.log").string());
        walk_.emplace(socket);
    }
    void storeSettings(const std::string& tutorialsHost,
                       std::vector<std::pair<std::string, std::string>> settings = {}) {
        aeris::SharedObject::resetForTesting();
        aeris::File::setApplicationStoragePath(home_.path() / ".local" / "share" / "lumora");
        settings.emplace_back("hostedTutorialsHost", tutorialsHost);
        app::test::storeFrameworkSettingsHere(settings);
        app::test::storeStartupAnswersHere(
            0, {"coachMarksModel", "coachMarksUploadToCloud", "coachMarksAddImage", "coachMarksGallery"});
        aeris::SharedObject::resetForTesting();
        aeris::File::setApplicationStoragePath({});
    }
    std::string shot(const std::string& what) const {
        return "lumora-webpages-" + std::to_string(width_) + "x" + std::to_string(height_) + "-" + what + ".png";
    }
    std::string programLog() const { return lumora::test::readWholeFile(runtime_.path() / "program.log"); }
    ShownBox shown(const std::string& name) {
        const auto box = walk_->waitForView(name);
        EXPECT_TRUE(box) << "no " << name << " shown";
        return box.value_or(ShownBox{});
    }
    void tap(const ShownBox& b) { clickAt(b.midX(), b.midY()); }
    // The screen's top windows, as "N children".
    std::string topWindows() const {
        const std::string out =
            lumora::test::runProgram({"xwininfo", "-display", screen_->display(), "-root", "-children"}).out;
        const auto end = out.find(" child");
        if (end == std::string::npos) return out;
        const auto line = out.rfind('\n', end);
        const auto begin = line == std::string::npos ? 0 : line + 1;
        return out.substr(begin, end - begin);
    }
    // Intro on the project screen, then the welcome page's Begin a Tutorial, each where
    // the walk says it is drawn.
    void beginATutorial() {
        tap(shown("galleryIntroButton"));
        const auto button = walk_->waitForItem("Begin a Tutorial");
        ASSERT_TRUE(button) << "the welcome page's Begin a Tutorial is not listed";
        tap(*button);
    }

    lumora::test::TlsFileServer pages_;
    std::optional<lumora::test::WalkChannel> walk_;
    int width_ = 0, height_ = 0;
};

// The hosted tutorials from the welcome page: the page of the user's language drawn in the
// web panel's page area, a link in it followed by a click (the move reported before and
// after, in that order), and the panel's Close taking the page away.
TEST_P(LumoraWebPagesXTest, TheTutorialsPageShowsInTheUsersLanguageFollowsALinkAndClosesByItsControl) {
    const std::string host = "https://localhost:" + std::to_string(pages_.port());
    storeSettings(host);
    start();
    ASSERT_NO_FATAL_FAILURE(beginATutorial());
    const ShownBox page = shown("websiteHTMLView");
    // Within the window as it is: a landscape one is not laid out as a portrait stage.
    ASSERT_TRUE(page.w > 100 && page.h > 100 && page.x >= 0 && page.y >= 0 && page.x + page.w <= width_ &&
                page.y + page.h <= height_)
        << "the page area " << page.x << "," << page.y << " " << page.w << "x" << page.h;
    auto drawn = waitFor(shot("page"), [&](const Picture& p) {
        return near(p.at(page.x + 3, page.y + page.h / 3), kTutorialsGround) &&
               near(p.at(page.x + page.w - 4, page.y + page.h - 4), kLink);
    });
    ASSERT_TRUE(drawn) << "the tutorials page in the panel's page area " << page.x << "," << page.y << " " << page.w
                       << "x" << page.h << "\n"
                       << pages_.log();
    const std::string words = lumora::test::wordsIn(*drawn, page.x, page.y, page.w, page.h / 4, 2, shot("words"));
    EXPECT_NE(words.find("Anleitungen auf Deutsch"), std::string::npos) << "read from the window: " << words;
    EXPECT_NE(pages_.log().find(std::string(kTutorialsPath) + "de/index.html"), std::string::npos) << pages_.log();
    EXPECT_EQ(pages_.log().find(std::string(kTutorialsPath) + "en/"), std::string::npos) << pages_.log();

    // The link followed by a click in it: the next page drawn, its move reported before
    // it was made and once it was made.
    clickAt(page.midX(), page.y + page.h * 3 / 4);
    EXPECT_TRUE(waitFor(shot("next"), [&](const Picture& p) {
        return near(p.at(page.midX(), page.y + page.h / 3), kNextGround) &&
               near(p.at(page.midX(), page.y + page.h * 3 / 4), kNextGround);
    })) << "the linked page in the page area";
    const std::string next = host + kTutorialsPath + "de/next.html";
    ASSERT_TRUE(until([&] { return programLog().find("location changed to " + next) != std::string::npos; }, 20))
        << programLog();
    const std::string log = programLog();
    const auto changing = log.find("web view: location changing to " + next);
    EXPECT_NE(changing, std::string::npos) << log;
    EXPECT_LT(changing, log.find("web view: location changed to " + next)) << log;
    EXPECT_EQ(log.find("web view: stays"), std::string::npos) << log;

    // The panel's Close, the first tap after the click in the page with no move between
    // (as a touch comes): the page goes, the project screen is back.
    tap(shown("websiteCloseButton"));
    EXPECT_FALSE(walk_->waitForView("websiteHTMLView", 40)) << "the web panel closed";
    EXPECT_TRUE(walk_->waitForView("galleryIntroButton")) << "the project screen again";
    EXPECT_TRUE(waitFor(shot("closed"), [&](const Picture& p) {
        return lumora::test::scan(p, lumora::test::Colours::near(kNextGround, 10)).count == 0;
    })) << "the page's window gone from the stage's";
}

// A tutorials host that cannot be reached: the shipped tutorials are listed in the page's
// place, laid out for the window as it is (at a landscape size not for a portrait stage),
// and Cancel closes the list.
TEST_P(LumoraWebPagesXTest, AnUnreachableTutorialsHostGivesWayToTheShippedListInTheWindowsShape) {
    storeSettings("https://localhost:" + std::to_string(ts::test::FreePort()));
    start();
    ASSERT_NO_FATAL_FAILURE(beginATutorial());
    const auto cancel = walk_->waitForItem("Cancel");
    ASSERT_TRUE(cancel) << "no list of the shipped tutorials\n" << programLog();
    const auto tree = walk_->ask("tree");
    ASSERT_TRUE(tree);
    const double scale = (*tree)["scale"].asNumber();
    EXPECT_EQ((*tree)["stage"]["w"].asNumber() / scale, width_) << "the stage as wide as the window";
    EXPECT_EQ((*tree)["stage"]["h"].asNumber() / scale, height_);
    const ShownBox list = shown("tutorialListPanelView");
    EXPECT_NEAR(list.midX(), width_ / 2, 2) << "the list in the middle of the window";
    EXPECT_NEAR(list.midY(), height_ / 2, 2);
    EXPECT_TRUE(list.x >= 0 && list.y >= 0 && list.x + list.w <= width_ && list.y + list.h <= height_);
    auto picture = waitFor(shot("list"), [&](const Picture& p) { return p.at(list.midX(), cancel->midY()) != 0; });
    ASSERT_TRUE(picture);
    const std::string words = lumora::test::wordsIn(*picture, list.x, list.y, list.w, list.h, 2, shot("list-words"));
    for (const char* title : {"Layers", "Painting", "Cancel"})
        EXPECT_NE(words.find(title), std::string::npos) << "read from the window: " << words;

    tap(*cancel);
    EXPECT_FALSE(walk_->waitForView("tutorialListPanelView", 40)) << "the list closed";
    EXPECT_TRUE(walk_->waitForView("galleryIntroButton")) << "the project screen again";
}

// A tutorials host that takes the connection and never answers (given 4 s): the busy mark
// in the middle of the page area while it waits, then the shipped tutorials, the list
// saying why.
TEST_P(LumoraWebPagesXTest, ASilentTutorialsHostGivesWayToTheShippedListWhichSaysWhy) {
    const int port = ts::test::FreePort();
    ts::test::ChildProcess silent;
    ASSERT_TRUE(silent.Start({"/usr/bin/python3", "-c", kPortStandIn, std::to_string(port), "0"},
                             runtime_.path() / "silent.log") &&
                ts::test::WaitForPort(silent, port));
    storeSettings("https://localhost:" + std::to_string(port), {{"htmlViewAnswerSeconds", "4"}});
    start();
    ASSERT_NO_FATAL_FAILURE(beginATutorial());
    const auto page = walk_->waitForView("websiteHTMLView");
    const auto busy = walk_->waitForView("websiteProgressView");
    ASSERT_TRUE(page && busy) << "the page area and its busy mark while the host is silent";
    EXPECT_NEAR(busy->midX(), page->midX(), 2) << "the busy mark in the middle of the page area";

    const ShownBox list = shown("tutorialListPanelView");
    auto picture = waitFor(shot("silent-list"), [&](const Picture& p) { return p.at(list.midX(), list.midY()) != 0; });
    ASSERT_TRUE(picture);
    // The reason, a row that cannot be chosen, drawn dimmed: read as the line it is.
    const std::string words = lumora::test::wordsIn(*picture, list.x, list.y, list.w, list.h, 2, shot("silent-words"));
    const std::string reason = lumora::test::wordsIn(*picture, list.x, list.y, list.w, list.h / 5, 3,
                                                     shot("silent-reason"), lumora::test::Layout::Line);
    EXPECT_NE(reason.find("does not answer"), std::string::npos) << "read from the window: " << reason;
    for (const char* title : {"Layers", "Cancel"})
        EXPECT_NE(words.find(title), std::string::npos) << "read from the window: " << words;
}

// Every file under `folder` with its size: what a user finds in their home.
std::vector<std::pair<std::string, std::uintmax_t>> filesUnder(const std::filesystem::path& folder) {
    std::vector<std::pair<std::string, std::uintmax_t>> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        files.emplace_back(entry.path().string(), entry.is_regular_file() ? entry.file_size() : 0);
    std::sort(files.begin(), files.end());
    return files;
}

// A hostile page in the tutorials' place, in five bands: a link answered as a file to keep
// (a script for the user's home), a link with the download attribute, a band that asks
// for the device's position, for notifications and for the pointer (green once all are
// refused, red when any is given), a band whose script opens a window of its own, a mail address.
constexpr std::uint32_t kRefusedAll = 0x20a040;
void writeHostilePage(const lumora::test::TlsFileServer& server) {
    const auto folder = server.root() / "resources" / "parvel" / "tutorials" / "de";
    std::ofstream(folder / "index.html")
        << "<html><head><style>body{margin:0}div,a{display:block;position:absolute;left:0;right:0;height:20%}"
           "</style><script>"
           "function ask() { var left = 3, refused = true;"
           "  function done(no) { refused = refused && no;"
           "    if (--left == 0) document.getElementById('ask').style.background = refused ? '#20a040' : '#d02020'; }"
           "  document.getElementById('ask').style.background = '#606060';"
           "  try { Notification.requestPermission().then(function(p) { done(p == 'denied'); },"
           "                                             function() { done(true); }); }"
           "  catch (e) { done(true); }"
           "  navigator.geolocation.getCurrentPosition(function() { done(false); },"
           "                                           function(e) { done(e.code == 1); });"
           "  document.onpointerlockchange = function() { done(!document.pointerLockElement); };"
           "  document.onpointerlockerror = function() { done(true); };"
           "  document.getElementById('ask').requestPointerLock(); }"
           "</script></head><body>"
           "<a href='evil' style='top:0;background:#e07818'></a>"
           "<a href='kept.bin' download='.profile' style='top:20%;background:#e07818'></a>"
           "<div id='ask' onclick='ask()' style='top:40%;background:#182848'></div>"
           "<div onclick=\"window.open('next.html')\" style='top:60%;background:#182848'></div>"
           "<a href='mailto:help@example.org?subject=Tutorials' style='top:80%;background:#182848'></a>"
           "</body></html>";
    std::ofstream(folder / "evil") << "echo the page's own words\n";
    std::ofstream(folder / "evil.headers") << "Content-Disposition: attachment; filename=evil.sh\n";
    std::ofstream(folder / "kept.bin") << "bytes of the page's choosing\n";
}

// The hostile page clicked band by band: nothing lands in the user's home, no permission is
// given, no window opens; each refusal is in the log and the page stays where it was. The
// mail address goes to the desktop's mail program, the page staying.
TEST_P(LumoraWebPagesXTest, APageGetsNoFilePermissionOrWindowAndItsMailAddressGoesToTheDesktop) {
    const std::string host = "https://localhost:" + std::to_string(pages_.port());
    storeSettings(host);
    writeHostilePage(pages_);
    start();
    ASSERT_NO_FATAL_FAILURE(beginATutorial());
    const ShownBox page = shown("websiteHTMLView");
    const auto band = [&](int i) { return page.y + page.h * (2 * i + 1) / 10; };
    const auto stays = [&](const std::string& what) {
        return waitFor(shot(what), [&](const Picture& p) {
            return near(p.at(page.midX(), band(0)), kLink) && near(p.at(page.midX(), band(1)), kLink);
        });
    };
    ASSERT_TRUE(stays("hostile")) << "the page in the panel's page area\n" << pages_.log();
    const auto home = filesUnder(home_.path());
    const std::string folder = host + kTutorialsPath + "de/";
    const auto refused = [&](const std::string& line) {
        return until([&] { return programLog().find("web view: refused " + line) != std::string::npos; }, 30);
    };

    clickAt(page.midX(), band(0));
    EXPECT_TRUE(refused("a file to keep (application/octet-stream) to the page at " + folder + "evil")) << programLog();
    EXPECT_TRUE(stays("after-attachment")) << "the page stays";
    // Clicked again while the page has not asked for the file: on a loaded machine one click
    // there, just after the refused answer, brought no request in 30 s.
    bool asked = false;
    for (int i = 0; i < 3 && !asked; ++i) {
        clickAt(page.midX(), band(1));
        asked = until([&] { return pages_.log().find("kept.bin") != std::string::npos; }, 15);
    }
    EXPECT_TRUE(asked) << pages_.log();
    EXPECT_TRUE(refused("a download to the page at " + folder + "kept.bin") ||
                refused("a file to keep (application/octet-stream) to the page at " + folder + "kept.bin"))
        << programLog();
    EXPECT_TRUE(stays("after-download")) << "the page stays";

    clickAt(page.midX(), band(2));
    // Notifications the engine refuses by itself in a view that keeps nothing: the page's
    // answer says it.
    EXPECT_TRUE(refused("the device's position")) << programLog();
    EXPECT_TRUE(refused("the pointer to itself")) << programLog();
    EXPECT_TRUE(waitFor(shot("permissions"), [&](const Picture& p) {
        return near(p.at(page.midX(), band(2)), kRefusedAll);
    })) << "the page told no each time (its band red where given, grey while unanswered)";

    // The screen's top windows, as "N children:".
    const auto windows = [&] {
        const std::string out =
            lumora::test::runProgram({"xwininfo", "-display", screen_->display(), "-root", "-children"}).out;
        const auto end = out.find(" child");
        if (end == std::string::npos) return out;
        const auto line = out.rfind('\n', end);
        const auto begin = line == std::string::npos ? 0 : line + 1;
        return out.substr(begin, end - begin);
    };
    const std::string before = windows();
    clickAt(page.midX(), band(3));
    EXPECT_TRUE(refused("a window of its own to the page at " + folder + "next.html")) << programLog();
    EXPECT_TRUE(stays("after-window")) << "the page stays";
    EXPECT_EQ(pages_.log().find("next.html"), std::string::npos) << pages_.log();
    EXPECT_EQ(windows(), before) << "no window of the page's";

    clickAt(page.midX(), band(4));
    const auto opened = runtime_.path() / "opened";
    EXPECT_TRUE(until([&] { return lumora::test::readWholeFile(opened).find("mailto:") != std::string::npos; }, 30))
        << "the mail address never reached the desktop's opener\n"
        << programLog();
    EXPECT_EQ(lumora::test::readWholeFile(opened), "mailto:help@example.org?subject=Tutorials\n");
    EXPECT_TRUE(stays("after-mail")) << "the page stays";
    EXPECT_FALSE(walk_->waitForView("tutorialListPanelView", 10)) << "no list in the page's place";
    EXPECT_EQ(filesUnder(home_.path()), home) << "nothing written into the user's home";
}

// The web processes the program started, by their ids.
std::vector<pid_t> webProcessesOf(pid_t program) {
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(program) + "/task", error)) {
        std::ifstream children(task.path() / "children");
        for (pid_t child = 0; children >> child;) {
            std::ifstream command("/proc/" + std::to_string(child) + "/cmdline");
            const std::string line((std::istreambuf_iterator<char>(command)), std::istreambuf_iterator<char>());
            if (line.find("WebKitWebProcess") != std::string::npos) found.push_back(child);
        }
    }
    return found;
}

// The tutorials' page asks, at its load, for printing, an alert, a confirm, a prompt and (by
// script) a mail address; then each band of it is pressed as a user does: printing, a file
// input, a menu (the right button), links to a phone number, a text message, another
// program's address, a host that is down and a host whose certificate is not trusted. No
// window opens, nothing is written into the user's home, nothing reaches the desktop's
// opener; the page stays, and a link that fails is said in the panel's top row. Then its
// web process is killed: the page gives way to the shipped list, which says so and offers
// Try Again.
TEST_P(LumoraWebPagesXTest, EveryRequestOfAPageIsAnsweredInTheProgramAndAFailedLinkIsSaid) {
    const std::string host = "https://localhost:" + std::to_string(pages_.port());
    lumora::test::TlsFileServer untrusted;
    ASSERT_TRUE(untrusted.ok());
    std::ofstream(untrusted.root() / "index.html") << "<html><body></body></html>";
    storeSettings(host);
    const struct Band {
        const char* what;
        std::string html;  // inside the band's element
        int button;
        std::string logged;  // the program's line of the press's answer
        const char* said;    // what the top row then says, or none
    } bands[] = {
        {"print", "<div onclick='print()'", 1, "refused printing", nullptr},
        {"file input", "<input type=file", 1, "refused a file of the user's", nullptr},
        {"menu", "<div", 3, "refused a menu of the engine's", nullptr},
        {"phone number", "<a href='tel:+15550100'", 1, "(tel:)", "cannot be followed"},
        {"text message", "<a href='sms:+15550100'", 1, "(sms:)", "cannot be followed"},
        {"another program's address", "<a href='lumora-nowhere:open'", 1, "(lumora-nowhere:)", "cannot be followed"},
        {"a host that is down", "<a href='http://127.0.0.1:" + std::to_string(ts::test::FreePort()) + "/'", 1,
         "host cannot be reached", "cannot be reached"},
        {"an untrusted host", "<a href='https://localhost:" + std::to_string(untrusted.port()) + "/'", 1,
         "not trusted for localhost", "not trusted"},
    };
    const int count = int(std::size(bands));
    {
        std::ofstream page(pages_.root() / "resources" / "parvel" / "tutorials" / "de" / "index.html");
        page << "<html><head><style>body{margin:0;background:#182848}div,a,input{display:block;position:absolute;"
                "left:0;right:0;width:100%;margin:0;height:"
             << 100.0 / count << "%;background:#e07818}input{opacity:0}</style></head>"
             << "<body onload=\"print(); alert('a'); confirm('c'); prompt('p');"
                " setTimeout(function() { location = 'mailto:help@example.org'; }, 100)\">";
        for (int i = 0; i < count; ++i) page << bands[i].html << " style='top:" << 100.0 * i / count << "%'></div>";
        page << "</body></html>";
    }
    start();
    ASSERT_NO_FATAL_FAILURE(beginATutorial());
    const ShownBox page = shown("websiteHTMLView");
    const auto band = [&](int i) { return page.y + page.h * (2 * i + 1) / (2 * count); };
    const auto stays = [&](const std::string& what) {
        return waitFor(shot(what), [&](const Picture& p) {
            return near(p.at(page.midX(), band(0)), kLink) && near(p.at(page.midX(), band(count - 1)), kLink);
        });
    };
    ASSERT_TRUE(stays("requests")) << "the page in the panel's page area\n" << pages_.log() << programLog();
    ASSERT_TRUE(until([&] { return programLog().find("refused a question (prompt)") != std::string::npos; }, 30))
        << programLog();
    const auto home = filesUnder(home_.path());
    const std::string windows = topWindows();
    for (int i = 0; i < count; ++i) {
        const Band& b = bands[i];
        SCOPED_TRACE(b.what);
        // Pressed again while the page has not answered: on a loaded machine a press can
        // reach the page's window before it takes presses.
        const std::size_t seen = programLog().size();
        bool answered = false;
        for (int tries = 0; tries < 3 && !answered; ++tries) {
            xdo("mousemove " + std::to_string(page.midX()) + " " + std::to_string(band(i)) + " click " +
                std::to_string(b.button));
            answered = until([&] { return programLog().find(b.logged, seen) != std::string::npos; }, 15);
        }
        EXPECT_TRUE(answered) << programLog().substr(seen);
        // Time for a window of the engine's to come.
        until([] { return false; }, 2);
        EXPECT_EQ(topWindows(), windows) << "a window opened";
        const auto drawn = stays(std::string("after-") + std::to_string(i));
        ASSERT_TRUE(drawn) << "the page stays";
        if (!b.said) continue;
        // The panel's top row, above the page.
        const int rowTop = std::max(0, page.y - int(page.h * 46 / 274));
        std::string words;
        EXPECT_TRUE(waitFor(
            shot("said-" + std::to_string(i)),
            [&](const Picture& p) {
                words = lumora::test::wordsIn(p, page.x, rowTop, page.w * 4 / 5, page.y - rowTop, 2,
                                              shot("words-" + std::to_string(i)), lumora::test::Layout::Line);
                return words.find(b.said) != std::string::npos;
            },
            30))
            << "read from the window: " << words;
    }
    EXPECT_EQ(filesUnder(home_.path()), home) << "nothing written into the user's home";
    EXPECT_EQ(lumora::test::readWholeFile(runtime_.path() / "opened"), "") << "a mail address no one pressed";
    EXPECT_FALSE(walk_->waitForView("tutorialListPanelView", 1)) << "no list in the page's place";

    const auto processes = webProcessesOf(pid());
    ASSERT_FALSE(processes.empty()) << "no web process of the program's";
    for (pid_t process : processes) ::kill(process, SIGKILL);
    const ShownBox list = shown("tutorialListPanelView");
    std::string reason;
    EXPECT_TRUE(waitFor(
        shot("ended"),
        [&](const Picture& p) {
            reason = lumora::test::wordsIn(p, list.x, list.y, list.w, list.h / 4, 3, shot("ended-words"));
            return reason.find("stopped working") != std::string::npos;
        },
        30))
        << "read from the window: " << reason;
    EXPECT_TRUE(walk_->waitForItem("Try Again")) << "no Try Again in the list";
}

// A tutorials host that sends the start of its page and then nothing (given 4 s): the
// shipped list says it stopped answering and offers Try Again, which asks the host again.
TEST_P(LumoraWebPagesXTest, AStalledTutorialsHostIsSaidWithTryAgain) {
    const int port = ts::test::FreePort();
    ts::test::ChildProcess stalled;
    ASSERT_TRUE(stalled.Start({"/usr/bin/python3", "-c", kPortStandIn, std::to_string(port), "-1"},
                              runtime_.path() / "stalled.log") &&
                ts::test::WaitForPort(stalled, port));
    storeSettings("http://localhost:" + std::to_string(port), {{"htmlViewAnswerSeconds", "4"}});
    start();
    ASSERT_NO_FATAL_FAILURE(beginATutorial());
    const auto retry = walk_->waitForItem("Try Again");
    ASSERT_TRUE(retry) << "no Try Again in the list\n" << programLog();
    const ShownBox list = shown("tutorialListPanelView");
    auto picture = waitFor(shot("stalled-list"), [&](const Picture& p) { return p.at(list.midX(), list.midY()) != 0; });
    ASSERT_TRUE(picture);
    const std::string reason = lumora::test::wordsIn(*picture, list.x, list.y, list.w, list.h / 5, 3,
                                                     shot("stalled-reason"), lumora::test::Layout::Line);
    EXPECT_NE(reason.find("stopped answering"), std::string::npos) << "read from the window: " << reason;
    tap(*retry);
    EXPECT_TRUE(walk_->waitForView("websiteHTMLView")) << "the page asked for again";
}

// A project at a web address of the pages' server: given at the program's start
// (`lumora https://.../NAME.kldx`) or handed over to it running, it opens in the editor; a
// refused and an unreachable download are each said in the window.
TEST_P(LumoraWebPagesXTest, AProjectAtAWebAddressOpensAndAFailedDownloadIsSaid) {
    const std::string host = "https://localhost:" + std::to_string(pages_.port());
    storeSettings(host);
    constexpr std::uint32_t kGround = 0x30a0d0;
    ASSERT_NO_FATAL_FAILURE(app::test::writeProject(pages_.root() / "Shared.kldx", 0xFF000000 | kGround));
    std::ofstream(pages_.root() / "Gone.kldx.status") << 404;
    const struct Case {
        const char* what;
        std::string address;
        bool handedOver;    // to the running program, else at its start
        const char* words;  // what the window says, or none: the project opens
    } cases[] = {
        {"at the start", host + "/Shared.kldx", false, nullptr},
        {"handed over", host + "/Shared.kldx", true, nullptr},
        {"refused", host + "/Gone.kldx", false, "refused it (status 404)"},
        {"unreachable", "https://127.0.0.1:" + std::to_string(ts::test::FreePort()) + "/A.kldx", true,
         "cannot be reached"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name =
            std::string("download-") + (c.words ? "failed-" : "opened-") + (c.handedOver ? "handed" : "start");
        if (c.handedOver) {
            start();
            ASSERT_TRUE(
                waitFor(shot(name + "-screen"), [&](const Picture& p) { return p.at(width_ / 2, height_ / 2) != 0; }));
            // The project screen up and taking hand-overs.
            ASSERT_TRUE(walk_->waitForView("galleryIntroButton")) << programLog();
            ASSERT_TRUE(lumora::test::runAndWait({LUMORA_BINARY, c.address}));
        } else {
            start({c.address});
        }
        if (c.words) {
            std::string words;
            EXPECT_TRUE(waitFor(
                shot(name),
                [&](const Picture& p) {
                    words = lumora::test::wordsIn(p, 0, 0, width_, height_, 2, shot(name + "-words"));
                    return words.find(c.words) != std::string::npos;
                },
                60))
                << "read from the window: " << words << "\n"
                << programLog();
        } else {
            EXPECT_TRUE(waitFor(
                shot(name),
                [&](const Picture& p) {
                    // The 48 x 32 document, shown at its size.
                    return lumora::test::scan(p, lumora::test::Colours::near(kGround, 8)).count > 48 * 32 / 2;
                },
                60))
                << "the project's ground in the editor\n"
                << pages_.log() << programLog();
        }
        killNow();
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, LumoraWebPagesXTest,
                         ::testing::ValuesIn(lumora::test::sizesFor({{1024, 768}, {768, 1024}})), [](const auto& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

// The photo-sharing service's stand-in (tests/media/flickr/flickr_standin.py) with its
// authorisation page, its callback a free loopback port, and the program set up for it
// but not signed in.
constexpr std::uint32_t kFolderMark = 0x4C82C1;

class LumoraWebSignInXTest : public lumora::test::ProgramScreenTest, public ::testing::WithParamInterface<WindowSize> {
protected:
    void SetUp() override {
        width_ = GetParam().width;
        height_ = GetParam().height;
        if (!openScreen(width_, height_)) return;
        const auto& pki = ts::test::Pki();
        port_ = ts::test::FreePort();
        callback_ = "http://127.0.0.1:" + std::to_string(ts::test::FreePort()) + "/flickr";
        std::ofstream(service_.path() / "config.json")
            << R"({"api_key": "k0", "secret": "s0", "token": "t0-signed", "frob": "f0-page", "callback": ")"
            << callback_ << R"("})";
        lumora::test::writeControlFile(service_.path() / "control.json", R"({"auth": "page"})");
        ASSERT_TRUE(
            standIn_.Start(
                {"/usr/bin/python3", (lumora::test::sourceDir() / "tests/media/flickr/flickr_standin.py").string(),
                 std::to_string(port_), service_.path().string(), pki.Crt("good").string(), pki.Key("good").string()},
                service_.path() / "server.log") &&
            ts::test::WaitForPort(standIn_, port_))
            << lumora::test::readWholeFile(service_.path() / "server.log");
        env_.set("LUMORA_EXTRA_CA", pki.caPem.c_str());
        storeSettings();
        watch(LUMORA_BINARY, screen_->display(), width_, height_, 900, 50);
        const std::string socket = (runtime_.path() / "walk.sock").string();
        environment({"LUMORA_WALK=" + socket, "LUMORA_DEBUG=1"});
        output((runtime_.path() / "program.log").string());
        walk_.emplace(socket);
    }
    // The service at `port` (the stand-in's unless given); the media browser's tips are
    // taken as seen unless `tips`.
    void storeSettings(int port = 0, bool tips = false) {
        using FC = media::QKFlickrClient;
        aeris::SharedObject::resetForTesting();
        aeris::File::setApplicationStoragePath(home_.path() / ".local" / "share" / "lumora");
        const std::string host = "localhost:" + std::to_string(port ? port : port_);
        app::test::storeFrameworkSettingsHere(
            {{FC::SETTING_HOST, host}, {FC::SETTING_PHOTO_HOST, host}, {FC::SETTING_CALLBACK, callback_}});
        for (const auto& [name, value] : {std::pair{FC::SETTING_API_KEY, "k0"}, std::pair{FC::SETTING_SECRET, "s0"}}) {
            aeris::ByteArray bytes;
            bytes.writeDouble(1);
            bytes.writeUTFBytes(value);
            aeris::EncryptedLocalStore::setItem(std::string("NEBConfig/") + name, bytes);
        }
        if (tips)
            app::test::storeStartupAnswersHere(0, {"coachMarksModel", "coachMarksUploadToCloud", "coachMarksGallery"});
        else
            app::test::storeStartupAnswersHere(
                0, {"coachMarksModel", "coachMarksUploadToCloud", "coachMarksAddImage", "coachMarksGallery"});
        aeris::SharedObject::resetForTesting();
        aeris::File::setApplicationStoragePath({});
    }
    std::string shot(const std::string& what) const {
        return "lumora-websignin-" + std::to_string(width_) + "x" + std::to_string(height_) + "-" + what + ".png";
    }
    std::string requests() const { return lumora::test::readWholeFile(service_.path() / "requests.log"); }
    std::string programLog() const { return lumora::test::readWholeFile(runtime_.path() / "program.log"); }
    double zoom() const { return std::min(width_, height_) / 480.0; }
    void tap(const ShownBox& b) { clickAt(b.midX(), b.midY()); }

    lumora::test::TempDir service_;
    ts::test::ChildProcess standIn_;
    int port_ = 0;
    std::string callback_;
    std::optional<lumora::test::WalkChannel> walk_;
    int width_ = 0, height_ = 0;
};

// The photo-sharing source in the media browser without a sign-in: the service's
// authorisation page shows in the web panel, a click on its button moves the page to the
// client's redirect address, which ends the sign-in there (the address never asked for);
// the frob is taken for a token, the panel closes and the sets show.
TEST_P(LumoraWebSignInXTest, ThePhotoServicesPageSignsInByItsMoveToTheRedirectAddress) {
    start();
    const auto intro = walk_->waitForView("galleryIntroButton");
    ASSERT_TRUE(intro) << "no project screen";
    tap(*intro);
    const auto project = walk_->waitForItem("Begin a Project");
    ASSERT_TRUE(project) << "no welcome page";
    tap(*project);
    // The media browser opens on the first source that can be shown: the photo service,
    // the only one set up here; its sign-in lies over the browser's panel.
    const auto page = walk_->waitForView("mediaWebLoginPage");
    ASSERT_TRUE(page) << "no web panel\n" << requests() << programLog();
    ASSERT_TRUE(until([&] { return requests().find("GET /services/auth/?") != std::string::npos; }, 30))
        << "the service's page was never asked for\n"
        << requests() << programLog();
    EXPECT_NE(requests().find("perms=write"), std::string::npos) << requests();
    auto drawn = waitFor(shot("page"), [&](const Picture& p) {
        return near(p.at(page->x + 3, page->y + page->h - 4), kPageGround) &&
               near(p.at(page->midX(), page->y + page->h / 2), kButton);
    });
    ASSERT_TRUE(drawn) << "the authorisation page in the panel's page area " << page->x << "," << page->y << " "
                       << page->w << "x" << page->h;

    // Agreed by a click on its button: the move to the redirect address ends the sign-in.
    clickAt(page->midX(), page->y + page->h / 2);
    ASSERT_TRUE(until([&] { return requests().find("method=flickr.auth.getToken") != std::string::npos; }, 30))
        << "the frob was not taken for a token\n"
        << requests() << programLog();
    EXPECT_NE(requests().find("frob=f0-page"), std::string::npos) << requests();
    EXPECT_NE(programLog().find("web view: location changing to " + callback_), std::string::npos) << programLog();
    EXPECT_EQ(programLog().find("web view: location changed to " + callback_), std::string::npos)
        << "the redirect address is never shown: " << programLog();

    // The token handed to the client: its sets asked for with it, the panel gone, the sets
    // shown in the browser.
    EXPECT_TRUE(until([&] { return requests().find("auth_token=t0-signed") != std::string::npos; }, 30)) << requests();
    EXPECT_NE(requests().find("method=flickr.photosets.getList"), std::string::npos) << requests();
    EXPECT_FALSE(walk_->waitForView("mediaWebLoginPage", 40)) << "the sign-in panel closed";
    const int markArea = int(4 * 40 * zoom() * zoom());
    EXPECT_TRUE(waitFor(shot("sets"), [&](const Picture& p) {
        return lumora::test::scan(p, lumora::test::Colours::near(kFolderMark, 6)).count > markArea &&
               lumora::test::scan(p, lumora::test::Colours::near(kButton, 6)).count == 0;
    })) << "the service's sets after the sign-in";
}

// The photo service's sign-in page at a port nothing listens on, the media browser's first
// tip not seen yet: the panel says what failed with Try Again, and no tip lies over the words.
TEST_P(LumoraWebSignInXTest, AFailedSignInIsSaidWithNoTipOverTheWords) {
    storeSettings(ts::test::FreePort(), true);
    start();
    const auto intro = walk_->waitForView("galleryIntroButton");
    ASSERT_TRUE(intro) << "no project screen";
    tap(*intro);
    const auto project = walk_->waitForItem("Begin a Project");
    ASSERT_TRUE(project) << "no welcome page";
    tap(*project);
    // The failure shows once the web process has started and been refused: on two loaded
    // cores that took longer than a view's usual wait.
    const auto page = walk_->waitForView("mediaWebLoginPage", 600);
    const auto retry = walk_->waitForView("mediaWebLoginRetry", 600);
    ASSERT_TRUE(page && retry) << "no failure with Try Again in the web panel\n" << programLog();
    std::string words;
    EXPECT_TRUE(waitFor(
        shot("failed"),
        [&](const Picture& p) {
            words = lumora::test::wordsIn(p, page->x, page->y, page->w, retry->y - page->y, 2, shot("failed-words"));
            return words.find("cannot be reached") != std::string::npos;
        },
        30))
        << "read from the window: " << words;
    // Time for the browser's tip to come, were it to.
    until([] { return false; }, 3);
    const auto tree = walk_->ask("tree");
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->get("coachMarks").size(), 0u) << "a tip over the sign-in's words";
}

INSTANTIATE_TEST_SUITE_P(Sizes, LumoraWebSignInXTest,
                         ::testing::ValuesIn(lumora::test::sizesFor({{1024, 768}, {768, 1024}})), [](const auto& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

}  // namespace
}  // namespace webviewx
