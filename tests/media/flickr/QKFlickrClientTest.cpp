// The photo-sharing client against its loopback stand-in (flickr_standin.py), which
// checks every signature by its own reading of the signing rule: the signature table,
// the frob sign-in (chromium once, a plain follower otherwise) and its refusals, the
// stored token and a restart, the photo sets, photos and an import through the source,
// and the failures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/XML.h"
#include "aeris/io/File.h"
#include "aeris/net/NetworkSettings.h"
#include "aeris/net/URLOpener.h"
#include "media/flickr/QKFlickrClient.h"
#include "media/flickr/QKFlickrMediaHandler.h"
#include "neb/core/NEBConfiguration.h"
#include "neb/core/NEBMessage.h"
#include "neb/crypto/NEBMD5.h"
#include "neb/resource/NEBPrefs.h"
#include "support/ClientAnswers.h"
#include "support/ControlFile.h"
#include "support/LoopPump.h"
#include "support/SourceMessages.h"
#include "support/TempDir.h"
#include "support/engine/NetTestServers.h"
#include "utils/QKUtils.h"

namespace media::test {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kKey = "0123456789abcdef0123456789abcdef";
constexpr const char* kSecret = "fedcba9876543210";
constexpr const char* kToken = "72157-token-8c1f2e";
// A frob with characters the query carries percent-encoded.
constexpr const char* kFrob = "72157/frob 1a&2";

std::string source(const std::string& path) {
    const char* src = std::getenv("LUMORA_SOURCE_DIR");
    return std::string(src ? src : ".") + "/" + path;
}

using ::lumora::test::readWholeFile;

using Answers = lumora::test::ClientAnswers;

using Manager = lumora::test::SourceMessages;

// The using lines make these handler methods callable from the tests, which move through the
// levels and tap cells directly instead of going through a grid view.
class Source : public QKFlickrMediaHandler {
public:
    using QKFlickrMediaHandler::historyBack;
    using QKFlickrMediaHandler::historyFore;
    using QKFlickrMediaHandler::loadPagedContent;
    using QKFlickrMediaHandler::trackCellIndex;
    // A set is a folder and gives its decoded title, while a photo gives its id. One list can thus
    // be compared on both levels, such as "Long walk" among the sets and "5001" among the photos.
    std::vector<std::string> titles() {
        std::vector<std::string> out;
        for (const auto& item : getChildNodes())
            out.push_back(isFolder(item) ? getTitleForFile(item) : item.get("id").asString());
        return out;
    }
};

class FlickrTest : public ::testing::Test {
protected:
    // The order matters: the ports come first because callback() reads callbackPort, and
    // config.json is written before the server starts because it is handed the same folder. A
    // failed start is only recorded in started, so tests that need no server can still run.
    static void SetUpTestSuite() {
        shared = new Shared;
        shared->port = ts::test::FreePort();
        shared->untrustedPort = ts::test::FreePort();
        shared->callbackPort = ts::test::FreePort();
        std::ofstream(shared->dir.path() / "config.json")
            << "{\"api_key\": \"" << kKey << "\", \"secret\": \"" << kSecret << "\", \"token\": \"" << kToken
            << "\", \"frob\": \"" << kFrob << "\", \"callback\": \"" << callback() << "\"}";
        const auto& pki = ts::test::Pki();
        // The chain stops at the first failure, so the ports are waited for only when the process
        // was launched. started is true only when both ports, the trusted and the untrusted one,
        // have answered.
        shared->started =
            shared->server.Start(
                {"/usr/bin/python3", source("tests/media/flickr/flickr_standin.py"), std::to_string(shared->port),
                 shared->dir.path().string(), pki.Crt("good").string(), pki.Key("good").string(),
                 std::to_string(shared->untrustedPort), pki.Crt("unknown").string(), pki.Key("unknown").string()},
                shared->dir.path() / "server.log") &&
            ts::test::WaitForPort(shared->server, shared->port) &&
            ts::test::WaitForPort(shared->server, shared->untrustedPort);
    }
    // Members are destroyed in reverse order, so the server object goes before the folder that
    // holds its log and control file.
    static void TearDownTestSuite() {
        delete shared;
        shared = nullptr;
    }
    static std::string callback() {
        return "http://127.0.0.1:" + std::to_string(shared->callbackPort) + "/flickr/callback";
    }

    // The members are already built here, so the virtual loop and the empty storage folder exist
    // before the client is configured. Clearing the log lets the tests count and index requests
    // from their own first one.
    FlickrTest() {
        std::filesystem::remove(shared->dir.path() / "requests.log");
        control("{}");
        const auto& pki = ts::test::Pki();
        // Only this authority is trusted: it vouches for the "good" certificate and not for the
        // "unknown" one on the second port. SSL_CERT_FILE carries the same trust into the spawned
        // Python follower, which does not see this process's settings.
        aeris::NetworkSettings::setCertificateAuthorityFile(pki.caPem.string());
        ::setenv("SSL_CERT_FILE", pki.caPem.string().c_str(), 1);
        // Each test stores into its own new folder, so a token kept by one test cannot sign in the
        // client of the next.
        aeris::File::setApplicationStoragePath(home.path());
        configure("localhost:" + std::to_string(shared->port), callback());
        // Each opened address is recorded, and browserMode decides whether a browser follows it.
        // With an empty mode nobody does, which leaves a sign-in waiting, as the cancel and
        // time-out checks need. The lambda holds this, so the destructor has to remove it.
        aeris::URLOpener::setHandler([this](const std::string& url) {
            opened.push_back(url);
            if (browserMode == "chromium")
                browsers.push_back(aeris::URLOpener::spawn(
                    {"/bin/sh", source("tests/media/facebook/chromium_browser.sh"),
                     ts::test::Pki().Crt("good").string(), (profile.path() / "profile").string(), url}));
            else if (browserMode == "follow")
                // A browser without a page engine: it follows the redirect to the callback.
                browsers.push_back(aeris::URLOpener::spawn(
                    {"/usr/bin/python3", "-c",
                     "import sys, urllib.request\ntry: urllib.request.urlopen(sys.argv[1], timeout=20).read()\n"
                     "except OSError: pass",
                     url}));
        });
    }
    // The handler goes first because it points at this object. The browsers are then ended and
    // waited for, so none is left as a zombie or still using the profile folder when that is
    // removed.
    ~FlickrTest() override {
        aeris::URLOpener::setHandler(nullptr);
        for (pid_t pid : browsers) {
            // A pid of 0 or below must not reach kill: 0 would signal the whole process group of
            // the test, and -1 every process the user may signal.
            if (pid <= 0) continue;
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        aeris::NetworkSettings::setCertificateAuthorityFile("");
        // Drops the clients the manager keeps, so the next test's create() builds a new one
        // instead of finding this test's, with its sign-in state.
        QKServiceClientManager::removeAll();
    }

    static void configure(const std::string& host, const std::string& callbackURL) {
        neb::NEBConfiguration::initConfigs(aeris::XML::parse(
            "<config><entry name=\"Flickr_apiKey\" value=\"" + std::string(kKey) +
            "\"/><entry name=\"Flickr_secret\" value=\"" + kSecret + "\"/><entry name=\"Flickr_host\" value=\"" + host +
            "\"/><entry name=\"Flickr_photoHost\" value=\"" + host + "\"/><entry name=\"Flickr_callbackURL\" value=\"" +
            callbackURL + "\"/></config>"));
    }
    static void control(const std::string& json) {
        lumora::test::writeControlFile(shared->dir.path() / "control.json", json);
    }
    std::vector<std::string> requests() const {
        std::vector<std::string> lines;
        std::istringstream in(readWholeFile(shared->dir.path() / "requests.log"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // A newly built client looks for a stored token, so what is in the storage at this moment
    // decides whether it starts signed in.
    std::shared_ptr<QKFlickrClient> makeClient() { return QKFlickrClient::create(kKey, kSecret); }
    // The count is the total since the test began, not the number of new answers. Running the loop
    // until idle afterwards gives a second, unwanted answer the chance to show up in lines.
    void waitFor(std::size_t count) {
        EXPECT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] { return answers->lines.size() >= count; }))
            << answers->lines.size();
        loop->runUntilIdle();
    }
    // The count is taken before the call, since some calls answer at once, before any pumping.
    // With three answers so far it waits for the fourth and returns it as selector and state, such
    // as "sets FlickrHandler_complete", or as an empty text when none came.
    std::string ask(const std::function<void(const neb::NEBStateMessagePtr&)>& call, const std::string& selector) {
        const auto before = answers->lines.size();
        call(answers->ask(selector));
        waitFor(before + 1);
        return answers->lines.size() > before ? answers->lines.back() : "";
    }
    // The mode has to be set before login(), because the URL handler reads it when the page is
    // opened. It is cleared afterwards so that a page opened later is recorded but not followed.
    std::string signIn(const std::shared_ptr<QKFlickrClient>& client, const std::string& mode = "follow") {
        browserMode = mode;
        const std::string answer = ask([&](auto m) { client->login(m); }, "login");
        browserMode.clear();
        return answer;
    }
    // Reads the encrypted record past the client, so a test can tell what is really stored from
    // what the client only remembers.
    aeris::Value stored() const { return utils::QKUtils::readFromEncryptedStorage(QKFlickrClient::STORAGE_KEY); }

    // What lives as long as the suite. The folder is declared ahead of the server so that it is
    // destroyed after it.
    struct Shared {
        lumora::test::TempDir dir;
        ts::test::ChildProcess server;
        int port = 0;
        int untrustedPort = 0;
        int callbackPort = 0;
        bool started = false;
    };
    static Shared* shared;

    // The first member, so the other members are built on this loop and destroyed before it. Its
    // clock moves by advance(), which lets a test pass ten minutes without waiting.
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope classes;
    lumora::test::TempDir home;
    // A profile folder for each test, so Chromium starts without cookies or pages left by an
    // earlier sign-in.
    lumora::test::TempDir profile;
    std::string browserMode;
    std::vector<std::string> opened;
    // Processes started by the handler, which the destructor ends and collects.
    std::vector<pid_t> browsers;
    std::shared_ptr<Answers> answers = lumora::test::ClientAnswers::make();
};

FlickrTest::Shared* FlickrTest::shared = nullptr;

// Holds the selector too, so it only fits calls asked under "echo".
const std::string kComplete = "echo FlickrHandler_complete";

TEST_F(FlickrTest, EveryRequestIsSignedAsTheServiceChecksIt) {
    ASSERT_TRUE(shared->started);
    auto client = makeClient();
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::string>> params;
        std::string inAddress;
    } cases[] = {
        {"given out of order", {{"zeta", "1"}, {"alpha", "2"}, {"Mid", "3"}}, "zeta=1&alpha=2&Mid=3"},
        // Sorted as name+value texts: "abc" comes before "az".
        {"a name that begins another", {{"a", "z"}, {"ab", "c"}}, "a=z&ab=c"},
        {"trailing and leading blanks", {{"tags", "sea  "}, {"note", "  calm"}}, "tags=sea%20%20&note=%20%20calm"},
        {"blank and empty values", {{"empty", ""}, {"blank", "   "}}, "empty=&blank=%20%20%20"},
        {"reserved and non-ASCII characters", {{"title", "caf\xc3\xa9 & sea=#1"}}, "title=caf%C3%A9%20%26%20sea%3D%231"},
    };
    for (const auto& c : cases) {
        // Emptied for each case, so exactly one line is expected and requests()[0] belongs to this
        // case.
        std::filesystem::remove(shared->dir.path() / "requests.log");
        // The method name goes in first, then the case's parameters; api_key and api_sig follow
        // when the call is executed. The second case is thus sent as
        // method=flickr.test.echo&a=z&ab=c&api_key=...&api_sig=...
        auto get = client->createRestMethod();
        get->addQueryParameter("method", "flickr.test.echo");
        for (const auto& [name, value] : c.params) get->addQueryParameter(name, value);
        EXPECT_EQ(ask([&](auto m) { client->executeMethod(get, "getList", m); }, "echo"), kComplete) << c.name;
        // An assertion rather than an expectation, because the next check reads element 0.
        ASSERT_EQ(requests().size(), 1u) << c.name;
        EXPECT_THAT(requests()[0], AllOf(HasSubstr("method=flickr.test.echo&" + c.inAddress + "&api_key=" + kKey +
                                                   "&api_sig="),
                                         HasSubstr(" sig=ok")))
            << c.name;
    }
    // The rule itself, on the documented example's shape: secret, then the sorted texts.
    EXPECT_EQ(QKFlickrClient::signature(kSecret, {{"method", "flickr.photosets.getList"},
                                                  {"api_key", kKey},
                                                  {"auth_token", kToken}}),
              neb::NEBMD5::hash(std::string(kSecret) + "api_key" + kKey + "auth_token" + kToken +
                                "methodflickr.photosets.getList"));
    // A wrong secret is refused by the service, and said so.
    auto wrong = QKFlickrClient::create(kKey, "0000000000000000");
    auto get = wrong->createRestMethod();
    get->addQueryParameter("method", "flickr.test.echo");
    // A refused signature gives the general unreadable text, not the "sign-in has ended" one that
    // a refused token brings.
    EXPECT_EQ(ask([&](auto m) { wrong->executeMethod(get, "getList", m); }, "echo"),
              "echo FlickrHandler_error: Flickr gave an answer Lumora cannot read.");
}

// Follows one token the whole way: the page gives a frob, the frob is exchanged for the token, the
// token signs a call, is stored, and is found again by a new client.
TEST_F(FlickrTest, SignsInThroughChromiumTakingTheLastFrobAndKeepsTheTokenAcrossARestart) {
    ASSERT_TRUE(shared->started);
    auto client = makeClient();
    EXPECT_FALSE(client->loggedIn());
    // Set before signIn(), since the page is served while that call is pumping the loop.
    control("{\"auth\": \"twofrobs\"}");
    ASSERT_EQ(signIn(client, "chromium"), "login ServiceClientHandler_complete");
    EXPECT_TRUE(client->loggedIn());
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_THAT(opened[0], AllOf(HasSubstr("/services/auth/?perms=write&api_key="), HasSubstr("&api_sig=")));
    const auto seen = requests();
    // A real browser may send requests of its own, so the count is only a lower limit and just the
    // first and the last line are judged.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_THAT(seen[0], AllOf(HasSubstr("GET /services/auth/?perms=write"), HasSubstr("sig=ok")));
    // The frob "72157/frob 1a&2" has to arrive whole: the slash becomes %2F, the blank %20 and the
    // ampersand %26. Unencoded, the ampersand would end the parameter after "1a".
    EXPECT_THAT(seen.back(), AllOf(HasSubstr("GET /services/rest/?method=flickr.auth.getToken&frob=72157%2Ffrob%201a%262"),
                                   HasSubstr("sig=ok")));

    // Signed in, the calls carry the token and are still accepted.
    EXPECT_EQ(ask([&](auto m) { client->getList(m); }, "sets"), "sets FlickrHandler_complete");
    EXPECT_THAT(requests().back(), AllOf(HasSubstr(std::string("&auth_token=") + kToken), HasSubstr("sig=ok")));

    // A restart finds the token in the encrypted store, and only there.
    EXPECT_EQ(stored()["accessToken"].asString(), kToken);
    // Both references must go, the manager's here and the test's own on the next line. Otherwise
    // makeClient() could return the old object, and the check would not show that the token came
    // from the store.
    QKServiceClientManager::removeAll();
    client.reset();
    EXPECT_TRUE(makeClient()->loggedIn());
    // Looks into every file the application wrote, so a clear copy of the token outside the
    // encrypted store is found as well.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path()))
        if (entry.is_regular_file()) EXPECT_THAT(readWholeFile(entry.path()), Not(HasSubstr(kToken))) << entry.path();
}

// The first four cases end with an answer that yields no token, and the last with a server
// failure, which gets the connection text instead.
TEST_F(FlickrTest, ASignInWithoutAFrobOrATokenSignsNobodyIn) {
    ASSERT_TRUE(shared->started);
    auto client = makeClient();
    const std::string failed = "login ServiceClientHandler_error: Flickr did not sign you in. Please try again.";
    struct Case {
        std::string control;
        std::string expect;
    } cases[] = {
        {"{\"auth\": \"nofrob\"}", failed},
        {"{\"once\": \"noauth\"}", failed},
        {"{\"once\": \"notxml\"}", failed},
        {"{\"once\": \"fail98\"}", failed},
        {"{\"once\": \"500\"}", "login ServiceClientHandler_error: Check your connection and try again."},
    };
    // One client goes through all the cases, so each also shows that a failed sign-in lets the
    // next one start.
    for (const auto& c : cases) {
        control(c.control);
        EXPECT_EQ(signIn(client), c.expect) << c.control;
        EXPECT_FALSE(client->loggedIn()) << c.control;
        EXPECT_FALSE(stored()["accessToken"].isString()) << c.control;
    }
    // Cancel and a time-out end the sign-in as canceled; the callback's port is free again.
    client->login(answers->ask("login"));
    // cancelLogin() answers before it returns, so the line is read without pumping. browserMode is
    // empty here, so no browser reaches the callback first.
    client->cancelLogin();
    EXPECT_EQ(answers->lines.back(), "login ServiceclientHandler_canceled");
    client->login(answers->ask("login"));
    // One second over ten minutes on the virtual clock, with nobody coming to the callback.
    loop->advance(601 * 1000);
    loop->runUntilIdle();
    EXPECT_EQ(answers->lines.back(), "login ServiceclientHandler_canceled");
    // This sign-in uses the same callback port as the two that ended early, so it can only
    // complete if both stopped listening.
    EXPECT_EQ(signIn(client), "login ServiceClientHandler_complete");

    // A callback that is no loopback address with a port and a path is not listened on.
    for (const char* address : {"http://example.test:8080/cb", "http://127.0.0.1/cb", "https://127.0.0.1:9/cb",
                                "http://127.0.0.1:99999/cb", "http://127.0.0.1:9/cb?x=1"}) {
        configure("localhost:" + std::to_string(shared->port), address);
        EXPECT_EQ(ask([&](auto m) { client->login(m); }, "login"),
                  "login ServiceClientHandler_error: Flickr is not set up on this device.")
            << address;
    }
}

TEST_F(FlickrTest, PhotoAddressesAreBuiltFromPlainWordsOnly) {
    configure("api.example.test", "http://127.0.0.1:9/cb");
    // The second configuration gives only the photo host, this time as a pattern: {farm-id} is
    // replaced by the photo's farm, so farm 9 gives farm9.photos.example.test.
    neb::NEBConfiguration::initConfigs(aeris::XML::parse(
        "<config><entry name=\"Flickr_photoHost\" value=\"farm{farm-id}.photos.example.test\"/></config>"));
    auto client = makeClient();
    const auto photo = aeris::XML::parse("<photo id=\"5001\" secret=\"a1b2c3\" server=\"65535\" farm=\"9\"/>");
    // The parts join as host/server/id_secret. true asks for the large image without a suffix;
    // false, which is also the default, asks for the one ending in _z.
    EXPECT_EQ(client->getPhotoURL(photo, true), "https://farm9.photos.example.test/65535/5001_a1b2c3.jpg");
    EXPECT_EQ(client->getPhotoURL(photo, false), "https://farm9.photos.example.test/65535/5001_a1b2c3_z.jpg");
    EXPECT_EQ(client->getPhotoURL(photo), "https://farm9.photos.example.test/65535/5001_a1b2c3_z.jpg");
    EXPECT_TRUE(client->isPhotoAddress(client->getPhotoURL(photo)));
    // One attribute is spoilt in each: farm absent, farm with characters that would change the
    // host, id with a path step, secret with a fragment sign, and secret empty. An empty address
    // is the answer to each of them.
    for (const char* hostile : {"<photo id=\"5001\" secret=\"a1b2c3\" server=\"65535\"/>",
                                "<photo id=\"5001\" secret=\"a1b2c3\" server=\"65535\" farm=\"1.evil.test/x?\"/>",
                                "<photo id=\"../5001\" secret=\"a1b2c3\" server=\"65535\" farm=\"9\"/>",
                                "<photo id=\"5001\" secret=\"a1b2c3#\" server=\"65535\" farm=\"9\"/>",
                                "<photo id=\"5001\" secret=\"\" server=\"65535\" farm=\"9\"/>"})
        EXPECT_EQ(client->getPhotoURL(aeris::XML::parse(hostile)), "") << hostile;
    // In turn: a farm without a number, plain http, a longer host that merely begins like the
    // right one, and the right host as user information before an @, where the real host is what
    // follows.
    for (const char* elsewhere : {"https://farm.photos.example.test/1/2_3.jpg", "http://farm9.photos.example.test/1/2_3.jpg",
                                  "https://farm9.photos.example.test.evil.test/1/2_3.jpg",
                                  "https://farm9.photos.example.test@evil.test/1/2_3.jpg"})
        EXPECT_FALSE(client->isPhotoAddress(elsewhere)) << elsewhere;
}

TEST_F(FlickrTest, StoredRecordsAreReadAndAnOldClearOneMovesToTheEncryptedStore) {
    // Without a token the record leaves the client signed out.
    utils::QKUtils::saveToEncryptedStorage(QKFlickrClient::STORAGE_KEY, aeris::Value::map({{"user", "ann"}}));
    EXPECT_FALSE(makeClient()->loggedIn());
    // Needed before the next makeClient(), which would otherwise get the client that has already
    // read the first record.
    QKServiceClientManager::removeAll();

    // The encrypted record has to be gone, so that the only token left to find is the clear one in
    // the preferences.
    utils::QKUtils::removeEncryptedStorage(QKFlickrClient::STORAGE_KEY);
    aeris::Value prefs = neb::NEBPrefs::prefs("mainPrefs");
    ASSERT_TRUE(prefs.isMap());
    prefs.set(QKFlickrClient::STORAGE_KEY, aeris::Value::map({{"accessToken", kToken}}));
    neb::NEBPrefs::savePrefs("mainPrefs");
    EXPECT_TRUE(makeClient()->loggedIn());
    EXPECT_EQ(stored()["accessToken"].asString(), kToken);
    EXPECT_FALSE(neb::NEBPrefs::prefs("mainPrefs").has(QKFlickrClient::STORAGE_KEY));
    // The clear copy must also be gone from the disk: dropping the key in memory alone would leave
    // the token readable in the preferences file.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path()))
        if (entry.is_regular_file()) EXPECT_THAT(readWholeFile(entry.path()), Not(HasSubstr(kToken))) << entry.path();
}

// Runs the source as the media browser does, through messages and cell taps. The later request
// counts build on the earlier steps, so a step added in between shifts the indexes used below.
TEST_F(FlickrTest, TheSourceSignsInOnceThenListsSetsAndPhotosAndImportsTheLargeImage) {
    ASSERT_TRUE(shared->started);
    auto source = neb::NEBObject::create<Source>();
    auto manager = neb::NEBObject::create<Manager>();
    source->set_target(manager);
    auto client = source->client();
    ASSERT_NE(client, nullptr);
    // install() returns the source already made, so a second handler with a client of its own does
    // not appear.
    EXPECT_EQ(QKFlickrMediaHandler::install(), source);
    EXPECT_TRUE(source->get_available());

    // Signed out, the question starts the sign-in rather than being asked again.
    browserMode = "follow";
    source->needsAuthentication(std::make_shared<neb::NEBStateMessage>("needsAuthentication", manager, "None"));
    EXPECT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] { return !manager->seen.empty(); }));
    EXPECT_THAT(manager->seen, ElementsAre("needsAuthentication QKMediaHandlerAuthenticated"));
    EXPECT_EQ(opened.size(), 1u);
    browserMode.clear();
    ASSERT_TRUE(client->loggedIn());
    manager->seen.clear();
    // Already signed in, the source answers within the call; nothing is pumped and no browser is
    // set to follow a page.
    source->needsAuthentication(std::make_shared<neb::NEBStateMessage>("needsAuthentication", manager, "None"));
    EXPECT_THAT(manager->seen, ElementsAre("needsAuthentication QKMediaHandlerAuthenticated"));

    // Waits for an exact number of items, so it only shows a change when the level before had
    // another number: from four sets to two photos works, from two to two would end at once.
    auto settle = [&](std::size_t items) {
        EXPECT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] { return source->getChildNodes().size() == items; }));
        loop->runUntilIdle();
    };
    // The sign-in's own requests are removed, so that the indexes below start with the list of
    // sets.
    std::filesystem::remove(shared->dir.path() / "requests.log");
    source->historyFore();
    settle(4);
    // Titles decoded; the set whose farm is no number stays, without a picture.
    EXPECT_THAT(source->titles(), ElementsAre("Summer & sea", "Caf\xc3\xa9 <night>", "Long walk", "Odd"));
    const auto sets = source->getChildNodes();
    EXPECT_EQ(client->getPhotoURL(sets[3]), "");

    source->trackCellIndex(0);
    settle(2);
    EXPECT_THAT(source->titles(), ElementsAre("5001", "5002"));
    const std::string photos = "https://localhost:" + std::to_string(shared->port) + "/65535/";
    EXPECT_EQ(client->getPhotoURL(source->getChildNodes()[1]), photos + "5002_0f0f0f_z.jpg");
    // The same photo has two addresses: the grid's view uses the _z image, while the import uses
    // the large one without a suffix.
    EXPECT_EQ(source->getURLForObject(source->getChildNodes()[1]), photos + "5002_0f0f0f.jpg");

    source->trackCellIndex(1);
    source->loadData();
    EXPECT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] { return manager->count("QKMediaHandlerImageLoaded") == 1; }));
    const auto seen = requests();
    // Exactly three requests: the sets, the photos of the first set, and the imported picture.
    // Building the photo addresses asks the service for nothing.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_THAT(seen[0], AllOf(HasSubstr("method=flickr.photosets.getList"), HasSubstr("sig=ok")));
    EXPECT_THAT(seen[1], AllOf(HasSubstr("method=flickr.photosets.getPhotos&photoset_id=72157001"), HasSubstr("sig=ok")));
    EXPECT_THAT(seen[2], HasSubstr("GET /65535/5002_0f0f0f.jpg"));

    // A long set: its next page when the grid reaches the end, then no more.
    source->historyBack();
    source->trackCellIndex(2);
    settle(2);
    source->loadPagedContent();
    // The second call comes while the first page request is still under way and must not send
    // another; the request count below would show it.
    source->loadPagedContent();
    settle(3);
    EXPECT_THAT(source->titles(), ElementsAre("5004", "5005", "5006"));
    source->loadPagedContent();
    loop->runUntilIdle();
    const auto paged = requests();
    // The three from before plus the two pages of the long set. Going back to the sets and the
    // call after the last page add none.
    ASSERT_EQ(paged.size(), 5u);
    // The first page is asked for without a page parameter: api_key follows directly after the
    // set's id. Only the second carries page=2.
    EXPECT_THAT(paged[3], HasSubstr("method=flickr.photosets.getPhotos&photoset_id=72157003&api_key="));
    EXPECT_THAT(paged[4], AllOf(HasSubstr("photoset_id=72157003&page=2&api_key="), HasSubstr("sig=ok")));

    // A token the service refuses signs out and asks the media browser for the sign-in again.
    source->historyBack();
    control("{\"once\": \"401\"}");  // before the tap: its request may go at once
    source->trackCellIndex(1);
    EXPECT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] { return manager->count("QKMediaHandlerNeedsAuthentication") == 1; }))
        << ::testing::PrintToString(manager->seen) << ::testing::PrintToString(requests());
    EXPECT_EQ(manager->count("QKMediaHandlerImageError: Your Flickr sign-in has ended. Please sign in again."), 1);
    EXPECT_FALSE(client->loggedIn());
}

// The token is given up only when the service refuses it. Trouble on the way, a busy service or an
// unreadable answer keeps it, so the user need not sign in again.
TEST_F(FlickrTest, FailuresAnswerClearTextsAndLeaveTheTokenUnlessItWasRefused) {
    ASSERT_TRUE(shared->started);
    auto client = makeClient();
    ASSERT_EQ(signIn(client), "login ServiceClientHandler_complete");
    const std::string cannot = "sets FlickrHandler_error: Check your connection and try again.";
    const std::string unreadable = "sets FlickrHandler_error: Flickr gave an answer Lumora cannot read.";
    const std::string again = "sets FlickrHandler_error: Your Flickr sign-in has ended. Please sign in again.";
    struct Case {
        std::string mode;
        std::string expect;
        bool signedIn;
    } cases[] = {
        {"500", cannot, true},
        {"429", "sets FlickrHandler_error: Flickr is busy. Please wait a moment and try again.", true},
        {"notxml", unreadable, true},
        {"deep", unreadable, true},
        {"big", cannot, true},
        {"fail98", again, false},
        {"401", again, false},
    };
    for (const auto& c : cases) {
        // A case that lost the token leaves the client signed out, so "401" after "fail98" needs a
        // new sign-in before it can be tested.
        if (!client->loggedIn()) ASSERT_EQ(signIn(client), "login ServiceClientHandler_complete") << c.mode;
        control("{\"once\": \"" + c.mode + "\"}");
        EXPECT_EQ(ask([&](auto m) { client->getList(m); }, "sets"), c.expect) << c.mode;
        EXPECT_EQ(client->loggedIn(), c.signedIn) << c.mode;
    }
    // Relies on the table ending with a mode that signs out; a case added last that keeps the
    // token would break this line.
    EXPECT_EQ(ask([&](auto m) { client->getList(m); }, "sets"), "sets FlickrHandler_error: Please sign in to Flickr first.");
    ASSERT_EQ(signIn(client), "login ServiceClientHandler_complete");
    // Signed in, a new sign-in's page (an address the browser keeps) carries no token.
    ASSERT_EQ(signIn(client), "login ServiceClientHandler_complete");
    EXPECT_THAT(opened.back(), Not(HasSubstr(kToken)));
    // A server nobody runs, and one whose certificate no trusted authority signed.
    for (int port : {ts::test::FreePort(), shared->untrustedPort}) {
        // Neither port gives an HTTP answer: nothing listens on the first, and the second fails
        // the certificate check. Both read as a connection problem and leave the token alone.
        configure("localhost:" + std::to_string(port), callback());
        EXPECT_EQ(ask([&](auto m) { client->getList(m); }, "sets"), cannot) << port;
        EXPECT_TRUE(client->loggedIn()) << port;
    }
}

}  // namespace
}  // namespace media::test
