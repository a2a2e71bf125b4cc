// The social-network client against its loopback stand-in (facebook_standin.py): sign-in
// through the browser (chromium once, a page stand-in otherwise), the listener's refusals,
// the stored session and a restart, the Graph requests as the stand-in saw them, the
// failures, publishing with its id file, and sign-out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "aeris/core/ByteArray.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/Date.h"
#include "aeris/core/MainLoop.h"
#include "aeris/io/File.h"
#include "aeris/net/NetworkSettings.h"
#include "aeris/net/URLOpener.h"
#include "media/facebook/QKCommentDetailMediaHandler.h"
#include "media/facebook/QKCommentFacebookMediaHandler.h"
#include "media/facebook/QKFacebookClient.h"
#include "media/facebook/QKFacebookMediaHandler.h"
#include "media/facebook/FacebookStandIn.h"
#include "neb/core/NEBConfiguration.h"
#include "neb/core/NEBMessage.h"
#include "support/LoopPump.h"
#include "support/SourceMessages.h"
#include "support/TempDir.h"
#include "support/engine/NetTestServers.h"
#include "support/ClientAnswers.h"
#include "utils/QKUtils.h"

namespace media::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kAppId = "246813579";
constexpr const char* kToken = "EAAtoken-7f3a9c2e51b84d06";

std::string source(const std::string& path) { return sourcePath(path); }

using ::lumora::test::readWholeFile;

using Answers = lumora::test::ClientAnswers;

// Records the selector of every broadcast it receives. The fixture registers it for the logout
// broadcast, and the logout test reads the list to see that one sign-out sends exactly one notice.
class Broadcasts : public neb::NEBObject {
public:
    bool takeMessage(const neb::NEBMessagePtr& message) override {
        seen.push_back(message->get_selector());
        return true;
    }
    std::vector<std::string> seen;
};

// An answer of the listener to one raw request: the status line's code, or 0 when
// nothing listens.
int rawRequest(int port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // With no listener on the port, loopback refuses the connection, and the 0 returned here is
    // how tests check that the sign-in listener has closed.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return 0;
    }
    (void)!::write(fd, request.data(), request.size());
    char buffer[64] = {};
    // This read blocks the test's own thread, so the listener has to answer without the main loop
    // being pumped. One byte of the zeroed buffer is held back, which keeps the text terminated
    // for atoi.
    const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    // In "HTTP/1.0 404" the first nine characters are the version and the space, so the code
    // starts at index 9. A reply of 12 bytes or fewer counts as no status and gives 0.
    return n > 12 ? std::atoi(buffer + 9) : 0;
}

class FacebookTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { shared = new Shared(kAppId, kToken); }
    static void TearDownTestSuite() {
        delete shared;
        shared = nullptr;
    }

    FacebookTest() {
        // The log belongs to the shared server. Without its removal, requests() would also return
        // the lines of the test before, and the exact comparisons would fail.
        std::filesystem::remove(shared->dir.path() / "requests.log");
        control("{}");
        const auto& pki = ts::test::Pki();
        // The test authority is installed twice: in the client's network settings, and in the
        // environment variable from which OpenSSL takes its default certificate file.
        aeris::NetworkSettings::setCertificateAuthorityFile(pki.caPem.string());
        ::setenv("SSL_CERT_FILE", pki.caPem.string().c_str(), 1);
        // Storage must point into the temporary directory before a client is made, because the
        // encrypted session and the file of published ids are kept there. It also keeps sessions
        // from leaking between tests.
        aeris::File::setApplicationStoragePath(home.path());
        configure("localhost:" + std::to_string(shared->port));
        // Takes the place of opening a real browser. The address is recorded first, then
        // browserMode, read at that moment, picks who follows it. An empty mode starts nobody,
        // which leaves a sign-in pending; the refusal, cancel and time-out checks rely on this.
        aeris::URLOpener::setHandler([this](const std::string& url) {
            opened.push_back(url);
            if (browserMode == "chromium")
                browsers.push_back(aeris::URLOpener::spawn(
                    {"/bin/sh", source("tests/media/facebook/chromium_browser.sh"),
                     ts::test::Pki().Crt("good").string(), (profile.path() / "profile").string(), url}));
            else if (!browserMode.empty())
                browsers.push_back(aeris::URLOpener::spawn(
                    {"/usr/bin/python3", source("tests/media/facebook/page_standin.py"), browserMode, url}));
        });
        neb::NEBMessage::registerForBroadcast(QKFacebookClient::SELECTOR_LOGOUT, broadcasts);
    }
    ~FacebookTest() override {
        // The handler captured this fixture's pointer, so it has to go before the fixture does.
        aeris::URLOpener::setHandler(nullptr);
        for (pid_t pid : browsers) {
            // A test that has already reaped a browser stores -1 in its place. Passing that on to
            // kill would signal every process the user may signal, and 0 would signal the test's
            // own process group.
            if (pid <= 0) continue;
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        aeris::NetworkSettings::setCertificateAuthorityFile("");
        neb::NEBMessage::unregisterForBroadcast(QKFacebookClient::SELECTOR_LOGOUT, broadcasts);
        QKServiceClientManager::removeAll();
    }

    void configure(const std::string& graphHost) {
        const std::string web = "localhost:" + std::to_string(shared->port);
        neb::NEBConfiguration::initConfigs(aeris::XML::parse(
            "<config><entry name=\"Facebook_appID\" value=\"" + std::string(kAppId) +
            "\"/><entry name=\"Facebook_graphHost\" value=\"" + graphHost +
            "\"/><entry name=\"Facebook_webHost\" value=\"" + web + "\"/><entry name=\"Facebook_domain\" value=\"" +
            web + "\"/></config>"));
    }
    static void control(const std::string& json) { shared->control(json); }
    std::vector<std::string> requests() const { return shared->requests(); }
    std::string graph() const { return "https://localhost:" + std::to_string(shared->port) + "/"; }

    std::shared_ptr<QKFacebookClient> makeClient() { return neb::NEBObject::create<QKFacebookClient>(); }
    // The count is the total number of answers, not the number of new ones, so callers either
    // clear the lines first or add to the earlier count. Running the loop until idle afterwards
    // lets an unwanted second answer show up before the test looks.
    void waitFor(std::size_t count) {
        EXPECT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] { return answers->lines.size() >= count; }))
            << answers->lines.size();
        loop->runUntilIdle();
    }
    std::string ask(const std::function<void(const neb::NEBStateMessagePtr&)>& call, const std::string& selector) {
        // Counted before the call because some answers arrive synchronously, such as "Not logged
        // in."; counting afterwards would wait for an answer that has already come.
        const auto before = answers->lines.size();
        call(answers->ask(selector));
        waitFor(before + 1);
        return answers->lines.size() > before ? answers->lines.back() : "";
    }
    void signIn(const std::shared_ptr<QKFacebookClient>& client, const std::string& mode = "follow") {
        browserMode = mode;
        // A fatal assertion in a helper leaves the helper, not the test, so a failed sign-in lets
        // the calling test run on and report further failures.
        ASSERT_EQ(ask([&](auto m) { client->login(m); }, "login"), "login ServiceClientHandler_complete");
        // Back to no browser, so that a later login stays open unless the test chooses a mode for
        // it.
        browserMode.clear();
    }
    // Reads the record from the encrypted store without going through a client, so tests can tell
    // what is on disk from what a client holds in memory. It is a map while signed in and null
    // after logout.
    aeris::Value stored() const {
        return utils::QKUtils::readFromEncryptedStorage(QKFacebookClient::PREFERENCE_STORAGE_KEY);
    }
    int listenerPort() const {
        const std::string& url = opened.back();
        const auto at = url.find("127.0.0.1%3A") + 12;
        return std::atoi(url.c_str() + at);
    }

    using Shared = FacebookStandIn;
    static Shared* shared;

    // Virtual time lets a test jump past a long time-out with advance(). Declared first among the
    // instance members, the loop is destroyed last, after the objects that may still refer to it.
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope classes;
    lumora::test::TempDir home;
    lumora::test::TempDir profile;
    std::string browserMode;
    std::vector<std::string> opened;
    std::vector<pid_t> browsers;
    std::shared_ptr<Answers> answers = lumora::test::ClientAnswers::make(QKServiceClient::STATE_PROGRESS);
    std::shared_ptr<Broadcasts> broadcasts = neb::NEBObject::create<Broadcasts>();
};

FacebookTest::Shared* FacebookTest::shared = nullptr;

TEST_F(FacebookTest, SignsInThroughChromiumAndStaysSignedInAcrossARestart) {
    ASSERT_TRUE(shared->started);
    auto client = makeClient();
    EXPECT_FALSE(client->loggedIn());
    signIn(client, "chromium");
    EXPECT_TRUE(client->loggedIn());
    EXPECT_EQ(client->userName(), "Ann Example");
    EXPECT_EQ(client->get_user()["email"].asString(), "");
    EXPECT_TRUE(client->get_user()["expires"].asBool());
    // Expiration is a point in time in milliseconds. A lifetime of one hour must leave at most
    // 3,600,000 ms; the lower bound allows 100 seconds for the browser to finish.
    const double left = client->get_user()["expiration"].asNumber() - aeris::Date().getTime();
    EXPECT_GT(left, 3500 * 1000);
    EXPECT_LE(left, 3600 * 1000);

    // The dialog's parameters in their order, then the lookup of "me".
    const auto seen = requests();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_THAT(seen[0], HasSubstr(std::string("GET /dialog/oauth?client_id=") + kAppId +
                                   "&scope=publish_stream%2Cread_stream%2Cuser_photos&display=wap"
                                   "&response_type=token&redirect_uri=http%3A%2F%2F127.0.0.1%3A"));
    EXPECT_THAT(seen[0], HasSubstr("&state="));
    EXPECT_EQ(seen.back(), std::string("GET /me?format=json&access_token=") + kToken);
    // The listener is gone once it answered.
    EXPECT_EQ(rawRequest(listenerPort(), "GET / HTTP/1.0\r\n\r\n"), 0);

    // A restart finds the session in the encrypted store only.
    EXPECT_EQ(stored()["accessToken"].asString(), kToken);
    // Both the registered clients and the local pointer are let go, so the next client has to take
    // its session from disk.
    QKServiceClientManager::removeAll();
    client.reset();
    auto again = makeClient();
    EXPECT_TRUE(again->loggedIn());
    EXPECT_EQ(again->userName(), "Ann Example");
    // Searches the raw bytes of every file in the storage directory for the token, so a plain copy
    // written anywhere in it would be found. The browser's profile is a separate directory and is
    // not searched.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path()))
        if (entry.is_regular_file()) EXPECT_THAT(readWholeFile(entry.path()), Not(HasSubstr(kToken))) << entry.path();

    // A session whose expiration has passed counts as signed out.
    aeris::Value record = stored();
    // Only the expiration is changed, to one second ago. The token is still in the record, so the
    // signed-out result below comes from the date alone.
    record.set("expiration", aeris::Date().getTime() - 1000);
    utils::QKUtils::saveToEncryptedStorage(QKFacebookClient::PREFERENCE_STORAGE_KEY, record);
    QKServiceClientManager::removeAll();
    again.reset();
    EXPECT_FALSE(makeClient()->loggedIn());
}

TEST_F(FacebookTest, TheListenerTakesOnlyItsOwnAnswerOnce) {
    ASSERT_TRUE(shared->started);
    auto client = makeClient();
    // Each case sets its own control text, which also undoes the denial of the case before. The
    // completing case stands last, because the loggedIn() check after the loop depends on it. It
    // also shows that a request to a wrong path does not use up the listener: the real answer is
    // still taken afterwards.
    struct Case {
        std::string mode;
        std::string control;
        std::string expect;
    } cases[] = {
        {"forge", "{}", "login ServiceClientHandler_error: Check your connection and try again."},
        {"follow", "{\"dialog\": \"deny\"}", "login ServiceClientHandler_error"},
        {"wrongpath", "{}", "login ServiceClientHandler_complete"},
    };
    for (const auto& c : cases) {
        control(c.control);
        // Cleared so that waitFor(1) waits for this case's answer and is not satisfied by the one
        // before.
        answers->lines.clear();
        browserMode = c.mode;
        client->login(answers->ask("login"));
        waitFor(1);
        EXPECT_THAT(answers->lines, ElementsAre(c.expect)) << c.mode;
        EXPECT_EQ(rawRequest(listenerPort(), "GET / HTTP/1.0\r\n\r\n"), 0) << c.mode;
    }
    EXPECT_TRUE(client->loggedIn());

    // A second answer finds nobody; a wrong path and a stray page are refused.
    ::waitpid(browsers.back(), nullptr, 0);
    // The process has just been reaped and its id may be reused, so the destructor must not signal
    // it again.
    browsers.back() = -1;
    control("{}");
    answers->lines.clear();
    browserMode = "twice";
    client->login(answers->ask("login"));
    waitFor(1);
    // The loop has run idle by now, so a second completion caused by the repeated answer would
    // appear here as an extra line.
    EXPECT_THAT(answers->lines, ElementsAre("login ServiceClientHandler_complete"));

    browserMode.clear();
    // login() has to open the dialog before it returns: the port is read from the last opened
    // address on the next line, with no pumping between. No browser follows it, so the test can
    // send its own requests.
    client->login(answers->ask("login"));
    const int port = listenerPort();
    EXPECT_EQ(rawRequest(port, "GET /favicon.ico HTTP/1.0\r\n\r\n"), 404);
    // That this second request gets a status at all shows that the first refusal left the listener
    // running. Neither 404 ends the sign-in; the cancel below does.
    EXPECT_EQ(rawRequest(port, "POST /facebook-x HTTP/1.0\r\nContent-Length: 2\r\n\r\nab"), 404);
    // Cancel ends it at once, answered as canceled; a time-out does the same.
    client->cancelLogin();
    EXPECT_EQ(answers->lines.back(), "login ServiceclientHandler_canceled");
    EXPECT_EQ(rawRequest(port, "GET / HTTP/1.0\r\n\r\n"), 0);
    client->login(answers->ask("login"));
    // Virtual time jumps 601 seconds without a real wait, so the sign-in's limit must fall due
    // within that span.
    loop->advance(601 * 1000);
    loop->runUntilIdle();
    EXPECT_EQ(answers->lines.back(), "login ServiceclientHandler_canceled");
    EXPECT_EQ(rawRequest(listenerPort(), "GET / HTTP/1.0\r\n\r\n"), 0);
}

TEST_F(FacebookTest, GraphRequestsCarryTheirParametersInOrderAndFollowPaging) {
    ASSERT_TRUE(shared->started);
    auto client = makeClient();
    // Signed out: the lookup is silent, the others answer at once and send nothing.
    client->getUser(answers->ask("user"));
    // A signed-out getUser gives no answer, so ask() would wait in vain. Running the loop until
    // idle is enough to show that nothing arrives.
    loop->runUntilIdle();
    EXPECT_TRUE(answers->lines.empty());
    EXPECT_EQ(ask([&](auto m) { client->getAlbums(m); }, "albums"),
              "albums ServiceClientHandler_error: Not logged in.");
    EXPECT_EQ(client->getAlbumPictureMethod("a1"), nullptr);
    EXPECT_TRUE(requests().empty());

    signIn(client);
    // Drops the dialog and the "me" lookup made by the sign-in, since the list below is compared
    // in full, entry by entry.
    std::filesystem::remove(shared->dir.path() / "requests.log");
    EXPECT_EQ(ask([&](auto m) { client->getAlbums(m); }, "albums"), "albums ServiceClientHandler_complete");
    // Kept in a local because data.back() moves on with the next answer, while the paging address
    // in this one is still needed.
    const aeris::Value first = answers->data.back()["result"];
    EXPECT_EQ(first["data"][0]["internalType"].asString(), "album");
    EXPECT_EQ(ask([&](auto m) { client->getAlbumsWithPaging(first["paging"]["next"].asString(), m); }, "albums"),
              "albums ServiceClientHandler_complete");
    EXPECT_EQ(answers->data.back()["result"]["data"][0]["id"].asString(), "a2");
    EXPECT_EQ(ask([&](auto m) { client->getAlbum("a2", m); }, "album"), "album ServiceClientHandler_complete");
    const aeris::Value page = answers->data.back()["result"];
    // The same call as for the first page, with the paging address as last argument. The log then
    // shows page=2 ahead of the format and the token: the address's own parameters come first and
    // the usual ones follow.
    EXPECT_EQ(ask([&](auto m) { client->getAlbum("a2", m, page["paging"]["next"].asString()); }, "album"),
              "album ServiceClientHandler_complete");
    EXPECT_EQ(answers->data.back()["result"]["data"][0]["internalType"].asString(), "photo");
    // The text holds spaces and an ampersand on purpose. Sent unescaped, the ampersand would end
    // the message parameter early; the log must show "Nice%20%26%20bright".
    EXPECT_EQ(ask([&](auto m) { client->addComment(m, "Nice & bright", "a2-p1"); }, "add"),
              "add ServiceClientHandler_complete");
    const std::string comment = answers->data.back()["result"]["id"].asString();
    EXPECT_EQ(ask([&](auto m) { client->getPictureComments("a2-p1", m); }, "c"), "c ServiceClientHandler_complete");
    EXPECT_EQ(answers->data.back()["result"]["data"][0]["internalType"].asString(), "comment");
    EXPECT_EQ(ask([&](auto m) { client->getPictureLikes("a2-p1", m); }, "l"), "l ServiceClientHandler_complete");
    EXPECT_EQ(answers->data.back()["result"]["data"][0]["internalType"].asString(), "like");
    // Removal goes out as a POST with method=delete to the comment's own id, which is why the id
    // from the addComment answer was kept.
    EXPECT_EQ(ask([&](auto m) { client->removeComment(m, comment); }, "rm"), "rm ServiceClientHandler_complete");
    EXPECT_EQ(ask([&](auto m) { client->getPictureMetadata("a2-p1", m); }, "md"), "md ServiceClientHandler_complete");

    const std::string t = std::string("format=json&access_token=") + kToken;
    // The HTTP layer's stand-in field of a POST without a form.
    const std::string kEmptyForm = " fields=_@@emptyField@@_";
    EXPECT_THAT(requests(),
                ElementsAre("GET /me/albums?" + t, "GET /me/albums?after=2&" + t, "GET /a2/photos?" + t,
                            "GET /a2/photos?page=2&" + t, "POST /a2-p1/comments?" + t + "&message=Nice%20%26%20bright" + kEmptyForm,
                            "GET /a2-p1/comments?" + t, "GET /a2-p1/likes?" + t, "POST /" + comment + "?" + t +
                            "&method=delete" + kEmptyForm, "GET /a2-p1?" + t + "&metadata=1"));

    // Pictures: the largest rendition, only from the Graph host; the cover picture's
    // request carries the token in a header, never in its address.
    EXPECT_EQ(client->getPictureURL(page["data"][0]), graph() + "pictures/l1.png");
    // A record without a list of renditions falls back on its source address. The host rule holds
    // there too: the same kind of address on another host gives an empty string.
    EXPECT_EQ(client->getPictureURL(aeris::Value::map({{"source", graph() + "pictures/s.png"}})),
              graph() + "pictures/s.png");
    EXPECT_EQ(client->getPictureURL(aeris::Value::map({{"source", "https://elsewhere.test/s.png"}})), "");
    auto cover = client->getAlbumPictureMethod("a1");
    ASSERT_NE(cover, nullptr);
    EXPECT_EQ(cover->getURL(), graph() + "a1/picture");
}

TEST_F(FacebookTest, FailuresAnswerClearTextsAndFollowNothing) {
    ASSERT_TRUE(shared->started);
    auto client = makeClient();
    signIn(client);
    const std::string cannot = "albums ServiceClientHandler_error: Check your connection and try again.";
    struct Case {
        std::string mode;
        std::string expect;
    } cases[] = {
        {"500", cannot},
        {"429", "albums ServiceClientHandler_error: Facebook is busy. Please wait a moment and try again."},
        {"nojson", cannot},
        {"deep", cannot},
        {"big", cannot},
        {"types", "albums ServiceClientHandler_complete"},
    };
    // The setting affects one request, so each round sets it anew. None of these failures may end
    // the session; that is left to the OAuth exception at the end of the test.
    for (const auto& c : cases) {
        control("{\"once\": \"" + c.mode + "\"}");
        EXPECT_EQ(ask([&](auto m) { client->getAlbums(m); }, "albums"), c.expect) << c.mode;
        EXPECT_TRUE(client->loggedIn()) << c.mode;
    }
    // Paging addresses to another host or over http are not followed.
    for (const char* mode : {"foreign", "http"}) {
        control(std::string("{\"once\": \"") + mode + "\"}");
        ask([&](auto m) { client->getAlbums(m); }, "albums");
        // Counted after the albums request that delivered the bad address. An unchanged count
        // afterwards proves that the address was refused before anything was sent.
        const auto before = requests().size();
        EXPECT_EQ(ask([&](auto m) { client->getAlbumsWithPaging(answers->data.back()["result"]["paging"]["next"].asString(), m); },
                      "albums"),
                  "albums ServiceClientHandler_error: Facebook gave an address Lumora does not follow.")
            << mode;
        EXPECT_EQ(requests().size(), before) << mode;
    }
    // A server nobody runs, and one whose certificate no trusted authority signed.
    for (int port : {ts::test::FreePort(), shared->untrustedPort}) {
        // The same client is used after the host has changed, so the Graph host must be looked up
        // for each request and not remembered from construction. A refused connection and a
        // rejected certificate give the user the same text.
        configure("localhost:" + std::to_string(port));
        EXPECT_EQ(ask([&](auto m) { client->getAlbums(m); }, "albums"), cannot) << port;
    }
    configure("localhost:" + std::to_string(shared->port));
    // The OAuth exception signs out, here and at the next start.
    control("{\"once\": \"oauth\"}");
    EXPECT_EQ(ask([&](auto m) { client->getAlbums(m); }, "albums"),
              "albums ServiceClientHandler_error: Session has expired. Please log in again.");
    EXPECT_FALSE(client->loggedIn());
    // A fresh client checks the stored session as well: clearing only the state in memory would
    // sign the user in again at the next start.
    QKServiceClientManager::removeAll();
    EXPECT_FALSE(makeClient()->loggedIn());
}

TEST_F(FacebookTest, PublishingPostsTheFieldsInOrderAndRecordsTheIds) {
    ASSERT_TRUE(shared->started);
    auto client = makeClient();
    auto bytes = std::make_shared<aeris::ByteArray>();
    // The first byte is 0x89, followed by the nine characters "PNG-bytes", 10 bytes in all. The
    // log line "source=10:89504e47" shows that length and the first four bytes in hex, so a byte
    // changed by text conversion would be noticed.
    bytes->writeUTFBytes("\x89PNG-bytes");
    EXPECT_EQ(ask([&](auto m) { client->publishPhoto(m, bytes, "image/png", "Hi"); }, "pub"),
              "pub ServiceClientHandler_error: Not logged in.");
    signIn(client);
    std::filesystem::remove(shared->dir.path() / "requests.log");
    EXPECT_EQ(ask([&](auto m) { client->publishPhoto(m, bytes, "image/png", "Sunset"); }, "pub"),
              "pub ServiceClientHandler_complete");
    const auto ids = home.path() / QKFacebookClient::PUBLISHED_IDS_FILENAME;
    // Four leading bytes, then a two-byte length and the id's characters: 4 + 2 + 3 = 9. The
    // length is passed because the content holds zero bytes. The literal is split because "\3"
    // followed by "12" would be read as one octal escape.
    EXPECT_EQ(readWholeFile(ids), std::string("\0\0\0\1\0\3"
                                              "123",
                                              9));
    EXPECT_EQ(ask([&](auto m) {
                  client->publishPhoto(m, bytes, "image/png", "", "a1", QKFacebookClient::PRIVACY_ONLY_ME());
              }, "pub"),
              "pub ServiceClientHandler_complete");
    // The second id is appended as another record, 9 + 2 + 3 = 14 bytes, and the four leading
    // bytes do not change. They are therefore not a count of the ids.
    EXPECT_EQ(readWholeFile(ids), std::string("\0\0\0\1\0\3"
                                              "123\0\3"
                                              "124",
                                              14));
    // The token travels as a form field here, not in the address. The message field is sent even
    // when the text is empty, and privacy appears only when the caller gave one. The album id
    // replaces "me" in the path.
    EXPECT_THAT(requests(), ElementsAre("POST /me/photos fields=message,source,format,access_token source=10:89504e47",
                                        "POST /a1/photos fields=message,source,format,privacy,access_token "
                                        "privacy={\"value\":\"CUSTOM\",\"friends\":\"SELF\"} source=10:89504e47"));
    EXPECT_THAT(client->readCommentIDs(), ElementsAre("123", "124"));

    // Cut files: the ids read whole, nothing of a record cut short.
    const std::pair<std::string, std::vector<std::string>> files[] = {
        {std::string("\0\0\0\1", 4), {}},
        {std::string("\0\0", 2), {}},
        {std::string("\0\0\0\1\0\3" "123\0\5" "12", 11), {"123"}},
    };
    // The 11-byte file has four leading bytes, the five of "123" and then a length of 5 with
    // nothing behind it, so reading must stop after "123". The two-byte file ends inside the
    // leading bytes and must give an empty list.
    for (const auto& [content, expect] : files) {
        // The temporary stream is destroyed at the end of this statement, so the content is
        // flushed and the file closed before the client reads it.
        std::ofstream(ids, std::ios::binary | std::ios::trunc) << content;
        EXPECT_EQ(client->readCommentIDs(), expect) << content.size();
    }
}

TEST_F(FacebookTest, LogoutEndsTheLocalSessionEvenWhenThePageFails) {
    ASSERT_TRUE(shared->started);
    auto client = makeClient();
    for (const char* page : {"{}", "{\"logout\": \"500\"}"}) {
        signIn(client);
        ASSERT_TRUE(stored().isMap());
        // Set after the sign-in, so that the failure meets the logout page and not the sign-in.
        control(page);
        broadcasts->seen.clear();
        EXPECT_EQ(ask([&](auto m) { client->logout(m); }, "out"), "out ServiceClientHandler_complete") << page;
        EXPECT_FALSE(client->loggedIn());
        EXPECT_TRUE(stored().isNull()) << page;
        EXPECT_THAT(broadcasts->seen, ElementsAre(QKFacebookClient::SELECTOR_LOGOUT));
        EXPECT_THAT(requests().back(), HasSubstr("GET /logout.php?next=http%3A%2F%2Flocalhost%3A"));
    }
}

// The import source, driven as the media browser drives it.
class Source : public QKFacebookMediaHandler {
public:
    using QKFacebookMediaHandler::historyBack;
    using QKFacebookMediaHandler::historyFore;
    using QKFacebookMediaHandler::loadHistory;
    using QKFacebookMediaHandler::loadPagedContent;
    using QKFacebookMediaHandler::trackCellIndex;
    std::vector<std::string> ids() {
        std::vector<std::string> out;
        for (const auto& item : getChildNodes()) out.push_back(item.get("id").asString());
        return out;
    }
    std::string loadedURL;
};

using Manager = lumora::test::SourceMessages;

TEST_F(FacebookTest, TheImportSourceSignsInBrowsesPagesAndForgetsTheAccountAtSignOut) {
    ASSERT_TRUE(shared->started);
    auto source = neb::NEBObject::create<Source>();
    auto manager = neb::NEBObject::create<Manager>();
    source->set_target(manager);
    auto client = source->client();
    ASSERT_NE(client, nullptr);
    // install() must hand back the handler that already exists; a second one would keep its own
    // albums and history.
    EXPECT_EQ(QKFacebookMediaHandler::install(), source);

    // Signed out, the browser's sign-in answers the media browser's question.
    browserMode = "follow";
    source->needsAuthentication(std::make_shared<neb::NEBStateMessage>("needsAuthentication", manager, "None"));
    EXPECT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] { return !manager->seen.empty(); }));
    EXPECT_THAT(manager->seen, ElementsAre("needsAuthentication QKMediaHandlerAuthenticated"));
    EXPECT_TRUE(client->loggedIn());

    // The request count is a total since the log was last removed: settle(3) means two album pages
    // plus the photos request. A logged request may not be answered yet, hence the second wait for
    // the progress end. Notices from an earlier step satisfy that wait, so the caller clears
    // manager->seen first.
    auto settle = [&](std::size_t requestsSeen) {
        EXPECT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] { return requests().size() >= requestsSeen; }));
        loop->runUntilIdle();
        EXPECT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] { return manager->count("QKMediaHandlerProgressEnd") >= 1; }));
        loop->runUntilIdle();
    };
    std::filesystem::remove(shared->dir.path() / "requests.log");
    source->historyFore();
    settle(1);
    // The albums' second page comes when the grid reaches the end.
    source->loadPagedContent();
    EXPECT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] { return source->ids().size() == 2; }));
    EXPECT_THAT(source->ids(), ElementsAre("a1", "a2"));

    // The two-page album: its first page, then the next one, then nothing more.
    manager->seen.clear();
    source->trackCellIndex(1);
    settle(3);
    // The page's answer can trail the progress notice on a loaded machine.
    EXPECT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] { return source->ids().size() == 2; }));
    EXPECT_THAT(source->ids(), ElementsAre("a2-p1", "a2-p2"));
    source->loadPagedContent();
    // Called again while the page is still on its way, and once more after the last page. The
    // exact log below allows one page=2 request, so neither call may send another.
    source->loadPagedContent();
    EXPECT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] { return source->ids().size() == 3; }));
    source->loadPagedContent();
    loop->runUntilIdle();
    const std::string t = std::string("format=json&access_token=") + kToken;
    EXPECT_THAT(requests(), ElementsAre("GET /me/albums?" + t, "GET /me/albums?after=2&" + t, "GET /a2/photos?" + t,
                                        "GET /a2/photos?page=2&" + t));
    EXPECT_EQ(source->getRenditionURL(source->getChildNodes()[0]), graph() + "pictures/t1.png");

    // The chosen photo's largest rendition is fetched once.
    source->trackCellIndex(2);
    source->loadData();
    // Its end, loaded or failed (progress notices can come first on a loaded machine).
    EXPECT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] {
        // Accepts a failure as well, so a failed load ends the wait at once and the check below
        // reports it. The error notice has its text appended, so it is matched by prefix: rfind
        // from position 0 finds it only at the start.
        return std::count_if(manager->seen.begin(), manager->seen.end(), [](const std::string& s) {
                   return s == "QKMediaHandlerImageLoaded" || s.rfind("QKMediaHandlerImageError", 0) == 0;
               }) > 0;
    }));
    loop->runUntilIdle();
    EXPECT_EQ(manager->count("QKMediaHandlerImageLoaded"), 1);
    EXPECT_EQ(requests().back(), "GET /pictures/l3.png");

    // An album's failure is shown; the sign-out forgets every album and photo.
    source->historyBack();
    control("{\"once\": \"500\"}");
    source->refreshContent();
    EXPECT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] {
        return manager->count("QKMediaHandlerImageError: Check your connection and try again.") == 1;
    }));
    EXPECT_EQ(ask([&](auto m) { client->logout(m); }, "out"), "out ServiceClientHandler_complete");
    EXPECT_TRUE(source->ids().empty());
    EXPECT_TRUE(source->get_history()->empty());
}

TEST_F(FacebookTest, TheCommentWalkListsOwnPublishedPhotosFirstThenTheNewestActivity) {
    ASSERT_TRUE(shared->started);
    const std::pair<std::size_t, const char*> badges[] = {{0, ""}, {1, "1"}, {99, "99"}, {100, "99+"}};
    for (const auto& [count, text] : badges) EXPECT_EQ(QKCommentFacebookMediaHandler::badgeText(count), text);

    auto client = makeClient();
    signIn(client);
    // "x77" was published from this device by another account.
    for (const char* id : {"123", "x77"}) client->saveFacebookPhotoID(id);
    // This comment makes a2-p2 the photo with the newest activity, which puts it right after the
    // published one in the expected order.
    ASSERT_EQ(ask([&](auto m) { client->addComment(m, "First!", "a2-p2"); }, "add"), "add ServiceClientHandler_complete");
    const std::string comment = answers->data.back()["result"]["id"].asString();

    auto walk = neb::NEBObject::create<QKCommentFacebookMediaHandler>();
    auto manager = neb::NEBObject::create<Manager>();
    walk->set_target(manager);
    auto ids = [&] {
        std::vector<std::string> out;
        for (const auto& p : walk->getChildNodes()) out.push_back(p.get("id").asString());
        return out;
    };
    auto runWalk = [&] {
        manager->seen.clear();
        walk->startWalk();
        EXPECT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] { return !walk->progressing(); }));
        // The comments chain goes on after the walk's end.
        EXPECT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] {
            // An empty list passes this test at once; the comparison of ids in the caller catches
            // that case.
            for (const auto& p : walk->getChildNodes())
                if (!p.get("comments").isArray()) return false;
            return true;
        }));
        loop->runUntilIdle();
    };
    runWalk();
    // Published first; then the photo with the newest comment; then by time, newest first.
    EXPECT_THAT(ids(), ElementsAre("123", "a2-p2", "a2-p3", "a2-p1", "a1-p1"));
    EXPECT_EQ(manager->count("QKMediaHandlerProgressStart"), 1);
    EXPECT_EQ(manager->count("QKMediaHandlerProgressEnd"), 1);
    EXPECT_EQ(manager->count("firstProgress"), 1);
    EXPECT_EQ(walk->getChildNodes()[1].get("comments").size(), 1u);

    // A failed step ends its chain; the walk still ends and says why, once.
    control("{\"once\": \"500\"}");
    runWalk();
    EXPECT_EQ(manager->count("QKMediaHandlerImageError: Check your connection and try again."), 1);
    EXPECT_EQ(manager->count("QKMediaHandlerProgressEnd"), 1);
    // A new walk started before the old one answered lists every picture once.
    walk->startWalk();
    runWalk();
    EXPECT_THAT(ids(), ElementsAre("123", "a2-p2", "a2-p3", "a2-p1", "a1-p1"));
    // The server is shared by the suite, so the comment is taken back; left there, it would change
    // the order and the comment counts other tests see.
    EXPECT_EQ(ask([&](auto m) { client->removeComment(m, comment); }, "rm"), "rm ServiceClientHandler_complete");
}

TEST_F(FacebookTest, TheCommentListMeasuresItsCardsAndAsksForTheLikesOnce) {
    ASSERT_TRUE(shared->started);
    auto client = makeClient();
    signIn(client);
    auto list = neb::NEBObject::create<QKCommentDetailMediaHandler>();
    auto table = neb::NEBObject::create<QKCommentFacebookTable>();
    table->postCreate();
    table->setCellSize(406, 200);
    table->sizeTo(420, 300);
    table->set_delegate(list);
    // Table and list refer to each other: the table asks the list for its rows, and the list
    // measures its cards against the table's size. Both links have to be set before a photo is
    // selected.
    list->setTable(table);

    // The second argument makes the list start afresh even for the photo already shown. Without
    // it, choosing the same photo again keeps rows and selection, as checked near the end.
    list->selection(aeris::Value::null(), true);
    EXPECT_EQ(list->get_message(), "Select an image");
    list->selection(aeris::Value::map({{"id", "a1-p1"}}), true);
    EXPECT_TRUE(list->getChildNodes().empty()) << "comments not loaded: no rows";
    EXPECT_EQ(list->get_message(), "No comments for this image");

    std::string longText;
    for (int i = 0; i < 60; ++i) longText += "a line of a long comment\n";
    auto comment = [](const std::string& id, const std::string& text) {
        return aeris::Value::map({{"id", id}, {"message", text}, {"from", aeris::Value::map({{"id", "1001"}, {"name", "Ann Example"}})}});
    };
    aeris::Value photo = aeris::Value::map(
        {{"id", "a2-p1"}, {"comments", aeris::Value::array({comment("ca", "Lovely"), comment("cb", "Two\nlines"),
                                                            comment("cc", longText)})}});
    list->selection(photo, true);
    const auto rows = list->getChildNodes();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_TRUE(QKCommentDetailMediaHandler::isLikesEntry(rows[0]));
    EXPECT_EQ(list->get_message(), "");
    const auto tops = list->tops();
    // One top per row plus the end of the last row: the likes line and three comments give 5
    // values. The likes line is 35 high, so the first comment starts at 35.
    ASSERT_EQ(tops.size(), 5u);
    EXPECT_EQ(tops[1], 35);
    // A comment's row is its text height plus 88, so taking 88 from the distance between two tops
    // leaves the measured text.
    const double ha = tops[2] - tops[1] - 88, hb = tops[3] - tops[2] - 88;
    EXPECT_GT(ha, 0);
    EXPECT_GT(hb, ha) << "two lines are taller than one";
    // The sixty-line text is cut off at 300 - 34 = 266, which gives a row of 266 + 88 = 354.
    EXPECT_EQ(tops[4] - tops[3], 300 - 34 + 88) << "a card no taller than the list";
    EXPECT_EQ(list->tableControlRowForYCoord(*table, -5), 0);
    EXPECT_EQ(list->tableControlRowForYCoord(*table, 36), 1);
    // Above the content the answer is row 0. Below it, the answer is the number of rows, 4, which
    // is one past the last row, so callers must not take it for a valid index.
    EXPECT_EQ(list->tableControlRowForYCoord(*table, tops[4] + 10), 4);
    EXPECT_EQ(list->getTitleForFile(rows[1]), "Ann Example");

    // The likes line asks once, however often it is drawn, then shows the count.
    std::filesystem::remove(shared->dir.path() / "requests.log");
    EXPECT_EQ(list->getTitleForFile(rows[0]), "");
    EXPECT_EQ(list->getTitleForFile(rows[0]), "");
    // The condition itself draws the line each time it is checked, so the wait also repeats the
    // question. The count of one request below holds in spite of that.
    EXPECT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] { return list->getTitleForFile(list->likesEntry()) != ""; }));
    EXPECT_EQ(list->getTitleForFile(list->likesEntry()), "1 person likes this");
    EXPECT_EQ(requests().size(), 1u);
    for (const auto& [count, text] : std::vector<std::pair<double, std::string>>{
             {0, "There are no likes yet"}, {7, "7 people like this"}}) {
        // The temporary copy shares its map with the list's own entry, so setting the number here
        // changes what the list shows.
        aeris::Value(list->likesEntry()).set("likes", count);
        EXPECT_EQ(list->getTitleForFile(list->likesEntry()), text);
    }

    // The list made again (a post or a removal reloads it) asks anew; the earlier answer,
    // coming last, is not taken over the newer one.
    const auto held = shared->dir.path() / "held-5";
    std::filesystem::remove(held);
    control(R"({"likes": 5, "hold": 5})");
    list->selection(photo, true);
    EXPECT_EQ(list->getTitleForFile(list->likesEntry()), "");
    // The stand-in's file posts no news to the loop: looked at every 10 ms.
    bool waits = false;
    // The file appears once the server is holding the first request. Only then may the setting
    // change, or that request could be answered with 7 as well. The loop gives up after 3000
    // looks, about 30 seconds.
    for (int i = 0; i < 3000 && !waits; ++i)
        waits = lumora::test::pumpUntil(
            *loop.loop(), [&] { return std::filesystem::exists(held); }, 10);
    ASSERT_TRUE(waits);
    control(R"({"likes": 7, "hold": 5})");
    list->selection(photo, true);
    EXPECT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] { return list->getTitleForFile(list->likesEntry()) != ""; }));
    EXPECT_EQ(list->getTitleForFile(list->likesEntry()), "7 people like this");
    control("{}");
    // Clearing the settings lets the held answer of 5 go. Waiting until no request is open ensures
    // that it has arrived; checking earlier would pass without testing anything.
    EXPECT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] { return !client->hasRequestsInFlight(); }));
    EXPECT_EQ(list->getTitleForFile(list->likesEntry()), "7 people like this");
    EXPECT_EQ(requests().size(), 3u);
    // A failed answer leaves the line blank and the next drawing asks again.
    control(R"({"once": "500"})");
    list->selection(photo, true);
    EXPECT_EQ(list->getTitleForFile(list->likesEntry()), "");
    EXPECT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] { return !client->hasRequestsInFlight(); }));
    // This drawing finds the line blank after the failure and sends the question again; the wait
    // below picks up its answer.
    EXPECT_EQ(list->getTitleForFile(list->likesEntry()), "");
    EXPECT_TRUE(lumora::test::pumpUntil(
        *loop.loop(), [&] { return list->getTitleForFile(list->likesEntry()) != ""; }, 5000));
    EXPECT_EQ(list->getTitleForFile(list->likesEntry()), "1 person likes this");
    // The three requests from before, the failed one and its repeat make five.
    EXPECT_EQ(requests().size(), 5u);

    // The likes line is never selected; a comment is, and goes with its removal.
    list->selectCellIndex(0);
    EXPECT_TRUE(list->firstSelected().isNull());
    list->selectCellIndex(1);
    EXPECT_EQ(list->firstSelected().get("id").asString(), "ca");
    list->selection(photo);
    EXPECT_EQ(list->firstSelected().get("id").asString(), "ca") << "the same photo again changes nothing";
    list->selectCellIndex(-1);
    EXPECT_TRUE(list->firstSelected().isNull());
    EXPECT_EQ(list->removeComment(rows[1]), 0);
    // tops still holds the old placement. With the first comment gone, the second moves up by that
    // row's height, ha + 88, so its lower edge is the old tops[3] less that amount.
    EXPECT_EQ(list->tops()[2], tops[3] - (ha + 88));
    EXPECT_EQ(list->removeComment(comment("zz", "not listed")), -2);
    table->deleteView();
}

}  // namespace
}  // namespace media::test
