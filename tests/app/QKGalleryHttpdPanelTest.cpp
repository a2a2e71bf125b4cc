// Wi-Fi sharing from the gallery's control: the panel's four lines, the password file as
// htdigest writes it, the store served to curl with the shown password only while the
// panel is open, an upload listed by the gallery, and every way of closing it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "GalleryProjects.h"
#include "ShellTestSupport.h"
#include "aeris/core/Event.h"
#include "extension/QKNEUtils.h"
#include "extension/QKWebServer.h"
#include "extension/native/LumoraExtension.h"
#include "gallery/QKGallery.h"
#include "gallery/QKGalleryGrid.h"
#include "gallery/QKGalleryHttpdPanelModule.h"
#include "neb/application/NEBModule.h"
#include "neb/view/NEBText.h"
#include "aeris/ext/ExtensionContext.h"
#include "aeris/ext/StatusEvent.h"
#include "extension/QKBonjour.h"
#include "support/AvahiHarness.h"
#include "support/LoopPump.h"
#include "support/ProgramOutput.h"
#include "support/engine/NetTestServers.h"
#include "sync/SyncEngine.h"
#include "ui/QKWorkspace.h"

namespace app::test {
namespace {

namespace fs = std::filesystem;
using Panel = gallery::QKGalleryHttpdPanelModule;
using lumora::test::runProgram;

// The file is read in binary, so the comparison below is byte for byte. A file that cannot be
// opened gives "", which shows up as a failed comparison and not as an exception.
std::string sharingFileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// One private announcement daemon for every test here, made before the first panel
// opens: the system bus's address is read once per process by the bus library.
lumora::test::AvahiHarness& sharedAvahi() {
    // Built on the first call and kept until the process ends. The fixture's constructor makes
    // that first call at the top of its body, ahead of any panel.
    static lumora::test::AvahiHarness harness;
    return harness;
}

// A port free on every address now: the program's own (8080) may be taken by another run
// of these tests or by anything else on the machine.
int freePort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves the port at 0, which asks the system to choose a free one;
    // getsockname then tells which it chose.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof a;
    const bool ok = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                    getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) == 0;
    // Closed before returning, as the server could not bind the port while this socket held it. If
    // either call above failed, the default port is used.
    close(s);
    return ok ? ntohs(a.sin_port) : Panel::DEFAULT_PORT;
}

constexpr const char* kNoAddress =
    "Sharing could not start: this device has no network address. Connect it to Wi-Fi and open Wi-Fi Sharing again.";

// Each test gets a gallery whose store holds one project, "Sunset", and works it as a user would:
// open() presses the sharing button, line() reads the panel's texts, and status() asks the running
// server through curl. The port and the server belong to the whole process and not to one fixture,
// so the destructor has to put them back.
class GalleryHttpdPanelTest : public ShellWorld {
protected:
    GalleryHttpdPanelTest() {
        sharedAvahi();
        // The setting is static and must be in place before a panel opens, as the server is
        // started from there.
        Panel::setPortForTesting(port);
        extension::native::registerLumoraExtension();
        std::ifstream in(lumora::test::sourceDir() / "resource/ui/gallery.xml");
        std::stringstream text;
        text << in.rdbuf();
        // The gallery's layout has to be loaded before createFromResource can look up "gallery"
        // below.
        neb::NEBResource::loadResource(aeris::XML::parse(text.str()));
        // Written before the gallery is shown, so the store is not empty when a test asks the
        // server for this file.
        writeProject(fs::path(gallery::QKGallery::storeFolder()) / "Sunset.kldx", 0xFFC06020);
        gallery = std::dynamic_pointer_cast<gallery::QKGallery>(neb::NEBModule::createFromResource("gallery"));
        gallery->setupGallery(content, std::make_shared<neb::NEBStateMessage>("gallery", bystander, "None"));
        gallery->show();
        // Empty when the machine has no address that others could use; most tests then skip, as
        // there is nothing to connect to.
        address = extension::QKNEUtils::getNetworkLocalIP(true, true).value_or("");
    }
    ~GalleryHttpdPanelTest() override {
        // Panels are asked to close first and get 2000 ms to do so. Transitions still left are
        // then killed before the view they act on is deleted.
        gallery->get_containerView()->forceCloseChildren(nullptr);
        loop->advance(2000);
        gallery->get_containerView()->killAllTransitions();
        gallery->get_containerView()->deleteView();
        // A test that stopped early may have left the server running; without this it would go on
        // serving into the next test.
        extension::QKWebServer::stop();
        Panel::setPortForTesting(Panel::DEFAULT_PORT);
    }
    // Goes through the real button, so the wiring from the gallery to the panel is tested too. The
    // result is null when the button is missing, when nothing opened, or when the topmost panel is
    // of another type, so callers check it first.
    std::shared_ptr<Panel> open() {
        auto button = std::dynamic_pointer_cast<neb::NEBButtonBase>(
            gallery->get_containerView()->findViewByID("galleryWifiSharingButton"));
        EXPECT_TRUE(button);
        if (!button) return nullptr;
        button->buttonClicked();
        settle();
        const auto& stack = gallery->get_containerView()->get_panelStack();
        return stack.empty() ? nullptr : std::dynamic_pointer_cast<Panel>(stack.back());
    }
    bool isOpen() const { return !gallery->get_containerView()->get_panelStack().empty(); }
    // Looks under the gallery's container first and then in the view of each open panel. A text
    // that is not found gives "<missing ...>" and not "", so a check for an empty line cannot pass
    // because the line is absent.
    std::string line(const char* id) {
        auto view = std::dynamic_pointer_cast<neb::NEBText>(gallery->get_containerView()->findViewByID(id));
        if (!view) {
            for (const auto& panel : gallery->get_containerView()->get_panelStack())
                if (panel->get_view())
                    if (auto found = std::dynamic_pointer_cast<neb::NEBText>(panel->get_view()->findViewByID(id)))
                        view = found;
        }
        return view ? view->get_text() : "<missing " + std::string(id) + ">";
    }
    std::string url(const std::string& path) const { return at(address) + path; }
    std::string at(const std::string& host) const { return "http://" + host + ":" + std::to_string(port); }
    // The status code, or "000" when nothing answered.
    std::string status(const std::string& password, std::vector<std::string> args) {
        // The body is thrown away and only the code is printed. `args` goes last and holds the
        // address, with any further curl options such as -T before it. The limit of 20 seconds
        // keeps a server that never answers from hanging the test.
        std::vector<std::string> all = {"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "20",
                                        "--digest", "-u", "Pictogo:" + password};
        all.insert(all.end(), args.begin(), args.end());
        return runProgram(all).out;
    }
    // Titles are compared without the file extension: "Arrived.kldx" is listed as "Arrived".
    bool listed(const std::string& title) {
        for (const auto& cell : gallery->grid().cells())
            if (cell.title == title) return true;
        return false;
    }

    std::shared_ptr<neb::NEBObject> bystander = neb::NEBObject::create<neb::NEBObject>();
    std::shared_ptr<gallery::QKGallery> gallery;
    std::string address;
    // Initialised before the constructor's body, which hands it to the panel. Each test has its
    // own fixture and so asks for a port anew.
    const int port = freePort();
};

TEST_F(GalleryHttpdPanelTest, ServesTheStoreWithTheShownPasswordWhileOpen) {
    auto panel = open();
    ASSERT_TRUE(panel);
    // Without an address the panel still opens, but it shows the reason and no password.
    if (address.empty()) {
        EXPECT_EQ(line("textProblem"), kNoAddress);
        EXPECT_EQ(line("textPassword"), "");
        GTEST_SKIP() << "no network address here";
    }
    EXPECT_EQ(line("textUrl"), at(address));
    // rfind with position 0 can match only at the start, so this checks the prefix; the rest of
    // the name depends on the machine.
    EXPECT_EQ(line("textBonjour").rfind("Pictogo on ", 0), 0u);
    EXPECT_EQ(line("textUsername"), "Pictogo");
    const std::string first = line("textPassword");
    ASSERT_TRUE(std::regex_match(first, std::regex("[0-9]{6}"))) << first;
    auto workspace = panel->getWorkspace();
    ASSERT_TRUE(workspace);
    // While open, the panel is the workspace's modal view. The check after Finish makes sure that
    // this is given up again, as a modal view left behind would outlive its panel.
    EXPECT_EQ(workspace->get_modalView(), panel->get_view());

    const fs::path passwords = fs::path(Panel::DEFAULT_CONFIG_DIR()) / ".htpasswd";
    const auto script = lumora::test::sourceDir() / "tests/extension/native/htdigest_line.py";
    // The script works out the line on its own from the same name, realm and password, so the
    // panel's hashing is compared with a second implementation.
    EXPECT_EQ(sharingFileBytes(passwords), runProgram({"/usr/bin/python3", script.string(), "Pictogo", "Pictogo", first}).out);
    struct stat st {};
    ASSERT_EQ(stat(passwords.c_str(), &st), 0);
    // The mask drops the file type bits. What remains must be read and write for the owner alone,
    // since the file holds what is needed to log in.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_EQ(status(first, {url("/Sunset.kldx")}), "200");
    EXPECT_EQ(status("000000", {url("/Sunset.kldx")}), "401");
    auto sync = sv::sync::SyncEngine::instance();
    ASSERT_TRUE(sync->isInitialized());
    // Cleared first, so that finding it set further down can only be the work of the upload.
    sync->setNeedsSynchronizing(false);
    const auto upload =
        storage.write("upload", sharingFileBytes(fs::path(gallery::QKGallery::storeFolder()) / "Sunset.kldx"));
    // -T sends the file with PUT, and 201 is the answer for a name that did not exist before.
    EXPECT_EQ(status(first, {"-T", upload.string(), url("/Arrived.kldx")}), "201");
    // The gallery learns of the file through the loop, so it is given up to 50 turns of 20 ms, one
    // second in all, and the wait ends as soon as the cell appears.
    for (int i = 0; i < 50 && !listed("Arrived"); ++i) loop->advance(20);
    EXPECT_TRUE(listed("Arrived")) << "the gallery shows what arrives";
    EXPECT_TRUE(sync->needsSynchronizing()) << "and the sync client knows of it";

    auto finish = std::dynamic_pointer_cast<neb::NEBButtonBase>(panel->get_view()->findViewByID("galleryHttpdFinish"));
    ASSERT_TRUE(finish);
    finish->buttonClicked();
    settle();
    loop->advance(500);
    EXPECT_FALSE(isOpen());
    EXPECT_FALSE(workspace->get_modalView());
    EXPECT_EQ(status(first, {url("/Sunset.kldx")}), "000") << "connection refused";

    // A second opening: its password works, the first one no longer.
    ASSERT_TRUE(open());
    const std::string second = line("textPassword");
    EXPECT_EQ(status(second, {url("/Sunset.kldx")}), "200");
    // Six digits can come out the same twice; the old password is then also the new one and must
    // not be refused.
    if (second != first) EXPECT_EQ(status(first, {url("/Sunset.kldx")}), "401");
    const std::string lines = sharingFileBytes(passwords);
    // One line after two openings shows that the file is written anew and not added to, which is
    // what makes the earlier password stop working.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1);
}

TEST_F(GalleryHttpdPanelTest, LeavingOrQuittingStopsTheServer) {
    if (address.empty()) GTEST_SKIP() << "no network address here";
    // Both events must close the panel and stop the server. The second round opens it again, so it
    // also shows that a stop caused by the first event leaves sharing able to start.
    for (const char* type : {aeris::Event::DEACTIVATE, aeris::Event::EXITING}) {
        ASSERT_TRUE(open()) << type;
        const std::string password = line("textPassword");
        EXPECT_EQ(status(password, {url("/")}), "200") << type;
        aeris::NativeApplication::nativeApplication()->dispatchEvent(std::make_shared<aeris::Event>(type, false, true));
        settle();
        loop->advance(500);
        EXPECT_FALSE(isOpen()) << type;
        EXPECT_EQ(status(password, {url("/")}), "000") << type;
    }
}

// A machine as a virtual machine host or a developer's has it: its card on the default
// route, a container's link and a bridge with a guest's port listed after it. Other
// computers reach the card only.
TEST_F(GalleryHttpdPanelTest, ServesOnTheRoutedCardNotOnABridgeOrAContainersLink) {
    ts::test::NetNamespace net(true);
    if (!net.ok) GTEST_SKIP() << "no right to make a network namespace";
    ASSERT_EQ(net.MakeHostWithBridge(), "");
    // The fixture read its address outside this namespace, so it is replaced here by that of the
    // namespace's card; url() builds on it.
    address = "10.77.0.2";
    ASSERT_TRUE(open());
    EXPECT_EQ(line("textUrl"), at("10.77.0.2"));
    const std::string password = line("textPassword");
    EXPECT_EQ(status(password, {url("/Sunset.kldx")}), "200");
    // The bridge, the container's link and even loopback must refuse, which holds only if the
    // server is bound to the card's address and not to every address.
    for (const char* other : {"10.88.0.1", "10.66.0.1", "127.0.0.1"})
        EXPECT_EQ(status(password, {at(other) + "/Sunset.kldx"}), "000") << other;

    // Without the card: no address other computers reach, the failure texts.
    auto finish = std::dynamic_pointer_cast<neb::NEBButtonBase>(
        gallery->get_containerView()->get_panelStack().back()->get_view()->findViewByID("galleryHttpdFinish"));
    ASSERT_TRUE(finish);
    finish->buttonClicked();
    settle();
    loop->advance(500);
    ASSERT_FALSE(isOpen());
    // With the card down, the bridge and the container's link still have addresses, and neither
    // may be offered in its place.
    ASSERT_TRUE(net.Ip("link set eth1 down"));
    ASSERT_TRUE(open());
    EXPECT_EQ(line("textProblem"), kNoAddress);
    for (const char* id : {"textUrl", "textBonjour", "textUsername", "textPassword"}) EXPECT_EQ(line(id), "") << id;
    EXPECT_EQ(status(password, {at("10.88.0.1") + "/"}), "000");
}

// Another program on the port: the next free one serves, and the address shows it; with
// every port tried taken, the panel names them and what to do, and nothing runs.
TEST_F(GalleryHttpdPanelTest, APortTakenIsPassedForTheNextAndAllTakenSaysWhatToDo) {
    if (address.empty()) GTEST_SKIP() << "no network address here";
    std::vector<int> held;
    // Holds a port on the same address the server would use, so that the server's own bind fails
    // there.
    const auto take = [&](int p) {
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(std::uint16_t(p));
        inet_pton(AF_INET, address.c_str(), &a.sin_addr);
        const int one = 1;
        // Lets the bind succeed on a port where only finished connections linger, as on the one
        // the panel served from earlier in this test. A port with a live listener is still
        // refused.
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // A port something else holds already is as taken.
        if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) listen(s, 1);
        // Kept even when the bind failed, so that the loop at the end closes every socket.
        held.push_back(s);
    };
    take(port);
    auto panel = open();
    ASSERT_TRUE(panel);
    const std::string shown = line("textUrl");
    const std::string prefix = "http://" + address + ":";
    ASSERT_EQ(shown.rfind(prefix, 0), 0u) << shown;
    // What follows the prefix is the port. With `port` at 40000, the panel must have moved on to
    // 40001 or higher, but stay below 40000 + PORTS_TRIED.
    const int served = std::stoi(shown.substr(prefix.size()));
    EXPECT_GT(served, port);
    EXPECT_LT(served, port + Panel::PORTS_TRIED);
    EXPECT_EQ(status(line("textPassword"), {shown + "/Sunset.kldx"}), "200");
    auto finish = std::dynamic_pointer_cast<neb::NEBButtonBase>(panel->get_view()->findViewByID("galleryHttpdFinish"));
    ASSERT_TRUE(finish);
    finish->buttonClicked();
    settle();
    loop->advance(500);
    ASSERT_FALSE(isOpen());

    // Starts at port + 1 because `port` itself is still held from above; together they cover the
    // whole range that the panel tries.
    for (int p = port + 1; p < port + Panel::PORTS_TRIED; ++p) take(p);
    ASSERT_TRUE(open());
    // The range is named with both ends included, hence the - 1: ten ports from 40000 would read
    // 40000 to 40009.
    EXPECT_EQ(line("textProblem"), "Sharing could not start: ports " + std::to_string(port) + " to " +
                                       std::to_string(port + Panel::PORTS_TRIED - 1) +
                                       " are in use by other programs. Close the program that serves on port " +
                                       std::to_string(port) + " and open Wi-Fi Sharing again.");
    for (const char* id : {"textUrl", "textBonjour", "textUsername", "textPassword"}) EXPECT_EQ(line(id), "") << id;
    for (int s : held) close(s);
}

// The announcements as avahi-browse sees them through a private daemon.
class GalleryHttpdAnnouncementTest : public GalleryHttpdPanelTest {
protected:
    // A skip or a fatal failure here keeps the test's body from running, which the constructor
    // could not do. The listener is added before any panel opens, so no published event is missed.
    void SetUp() override {
        if (!sharedAvahi().running()) GTEST_SKIP() << sharedAvahi().why();
        if (address.empty()) GTEST_SKIP() << "no network address here";
        auto bonjour = extension::QKBonjour::getExtensionContext();
        ASSERT_TRUE(bonjour);
        bonjour->addEventListener(aeris::StatusEvent::STATUS, [this](const std::shared_ptr<aeris::Event>& e) {
            auto status = std::dynamic_pointer_cast<aeris::StatusEvent>(e);
            events.push_back(status->code() + "|" + status->level());
        });
    }
    // Searches everything received so far and not just the next event. The two services may
    // therefore be published in either order: one that arrived during the wait for the other is
    // found at once.
    bool waitFor(const std::string& event) {
        return lumora::test::pumpUntil(*loop.loop(), [&] {
            return std::find(events.begin(), events.end(), event) != events.end();
        }, 15000);
    }
    std::vector<std::string> events;
};

TEST_F(GalleryHttpdAnnouncementTest, BothServicesAreAnnouncedWhileOpenAndWithdrawnOnFinish) {
    auto panel = open();
    ASSERT_TRUE(panel);
    const std::string name = line("textBonjour");
    ASSERT_TRUE(waitFor("servicePublished|" + name + "._webdav._tcp.local.")) << name;
    ASSERT_TRUE(waitFor("servicePublished|" + name + "._http._tcp.local.")) << name;
    for (const char* type : {"_http._tcp", "_webdav._tcp"}) {
        // -r resolves each service, -t ends after the present ones are listed, and -p prints
        // fields parted by semicolons, with the port directly before the quoted text record.
        const std::string browsed = runProgram({"avahi-browse", "-rtp", type}).out;
        EXPECT_NE(browsed.find(";" + std::to_string(port) + ";\"path=/\""), std::string::npos) << type << "\n"
                                                                                               << browsed;
        // avahi-browse writes a space in a name as \032, its decimal code, so this is "Pictogo on
        // " as the panel shows it.
        EXPECT_NE(browsed.find("Pictogo\\032on\\032"), std::string::npos) << type << "\n" << browsed;
    }
    auto finish = std::dynamic_pointer_cast<neb::NEBButtonBase>(panel->get_view()->findViewByID("galleryHttpdFinish"));
    ASSERT_TRUE(finish);
    finish->buttonClicked();
    settle();
    bool gone = false;
    // Withdrawal takes a moment to reach the daemon, so it is asked again for up to 20 rounds. The
    // condition that is never true makes each pump run its full 100 ms, and both types must be
    // gone in the same round.
    for (int i = 0; i < 20 && !gone; ++i) {
        lumora::test::pumpUntil(*loop.loop(), [] { return false; }, 100);
        gone = runProgram({"avahi-browse", "-tp", "_webdav._tcp"}).out.find("Pictogo") == std::string::npos &&
               runProgram({"avahi-browse", "-tp", "_http._tcp"}).out.find("Pictogo") == std::string::npos;
    }
    EXPECT_TRUE(gone) << "both services withdrawn";
}

}  // namespace
}  // namespace app::test
