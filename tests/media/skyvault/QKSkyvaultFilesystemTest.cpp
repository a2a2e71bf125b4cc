// The cloud client against the loopback cloud stand-in (tests/engine/fs/orvane_server.py
// with its identity service): browser and native sign-in, refused and forged redirects,
// the stored record, a restart that refreshes, sign-out, refused tokens sharing one
// refresh, and the storage requests' answers.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include "media/skyvault/SkyvaultWorld.h"

namespace media::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// One client goes through four attempts, each with its own browser mode and exactly one expected
// answer line. The successful case has to stay last, because the checks after the loop read the
// signed-in client and the address opened last.
TEST_F(SkyvaultTest, BrowserSignInTakesTheCodeOfItsOwnStateOnly) {
    ASSERT_TRUE(started);
    struct Case {
        std::string mode;
        std::string control;
        std::string expect;
    } cases[] = {
        {"forge", "", "login ServiceClientHandler_error: The sign-in did not finish. Please try again."},
        {"nocode", "", "login ServiceClientHandler_error: The sign-in did not finish. Please try again."},
        {"signin:ann:pa ss&word=1", "{\"authorize_deny\": 1}", "login ServiceclientHandler_canceled"},
        {"signin:ann:pa ss&word=1", "", "login ServiceClientHandler_complete"},
    };
    auto client = makeClient();
    for (const auto& c : cases) {
        // The control file is rewritten for each case, so the authorize_deny of the third does not
        // carry over into the fourth, which uses the same browser mode and must succeed.
        control(c.control.empty() ? "{}" : c.control);
        browserMode = c.mode;
        // waitFor() counts the lines held in total. A line left from the previous case would
        // satisfy waitFor(1) before this case's answer had come.
        answers->lines.clear();
        client->login(answers->ask("login"));
        waitFor(1);
        EXPECT_THAT(answers->lines, ElementsAre(c.expect)) << c.mode;
    }
    EXPECT_TRUE(client->isLoggedIn());
    EXPECT_EQ(client->getOrvaneID(), "ann@example.com");
    EXPECT_EQ(client->getUserID(), "id-ann");
    // Four attempts give a single broadcast: the two failures and the cancellation announce
    // nothing.
    EXPECT_THAT(broadcasts->seen, ElementsAre(QKSkyvaultFilesystem::SELECTOR_SIGNED_IN));
    // The page carried PKCE and a fresh state; never the secret.
    ASSERT_EQ(opened.size(), 4u);
    EXPECT_THAT(opened.back(), HasSubstr("code_challenge_method=S256"));
    // The redirect address is percent-encoded inside the query: %3A%2F%2F is "://", and the final
    // %3A is the colon before the port, which differs from run to run and is left out of the
    // check.
    EXPECT_THAT(opened.back(), HasSubstr("redirect_uri=http%3A%2F%2F127.0.0.1%3A"));
    EXPECT_THAT(opened.back(), Not(HasSubstr(kSecret)));
    // "state=" is 6 characters long, so the copy starts right after it and takes 43 characters. It
    // must be taken before the next login(), which appends another address to opened.
    const auto state = opened.back().substr(opened.back().find("state=") + 6, 43);

    // A replayed state of the finished sign-in is refused; a wrong password keeps the page
    // open until the user cancels.
    browserMode = "replay:" + state;
    answers->lines.clear();
    client->login(answers->ask("login"));
    waitFor(1);
    EXPECT_THAT(answers->lines, ElementsAre("login ServiceClientHandler_error: The sign-in did not finish. Please try again."));
    browserMode = "signin:ann:wrong";
    answers->lines.clear();
    client->login(answers->ask("login"));
    // Calling back() on an empty vector is undefined, so the test stops here if no browser was
    // started.
    ASSERT_FALSE(browsers.empty());
    ::waitpid(browsers.back(), nullptr, 0);  // the browser has shown the page's refusal
    // This child has been reaped just above. The fixture's destructor waits for pids greater than
    // 0, so -1 keeps it from waiting a second time for a pid that is gone.
    browsers.back() = -1;
    // No answer is expected here, so waitFor() cannot be used. The loop handles whatever the
    // browser caused, and the empty answer list afterwards shows that the sign-in is still
    // pending.
    loop->runUntilIdle();
    EXPECT_EQ(identityLog().back(), "wrong password");
    EXPECT_TRUE(answers->lines.empty());
    // cancelLogin() answers the pending message before it returns, as the check that follows runs
    // without pumping the loop.
    client->cancelLogin();
    EXPECT_THAT(answers->lines, ElementsAre("login ServiceclientHandler_canceled"));
}

// The identity log and the broadcasts are compared in full at the end, so an identity request or a
// sign-in added anywhere in this test changes those expectations.
TEST_F(SkyvaultTest, NativeSignInIsKeptEncryptedRefreshedAtRestartAndSignedOut) {
    ASSERT_TRUE(started);
    auto client = makeClient();
    client->loginWithCredentials("ann", "wrong", answers->ask("login"));
    waitFor(1);
    EXPECT_THAT(answers->lines, ElementsAre("login ServiceClientHandler_error: The sign-in did not finish. Please try again."));
    EXPECT_FALSE(client->isLoggedIn());
    // The line of the refused attempt is still in answers. The helper waits for one line more than
    // it finds, so no clearing is needed.
    signInNatively(client);
    const auto record = stored();
    // ElementsAre also fixes the order of the keys, and it shows that the record has no entry for
    // the password.
    EXPECT_THAT(record.keys(), ElementsAre("accessToken", "orvaneId", "userId", "refreshToken"));
    // Kept as a copy because the restart replaces the stored token. The difference is the sign
    // that the refresh went through, and the old value is searched for in logs and files later.
    const std::string firstRefresh = record["refreshToken"].asString();

    // A restart reads the record and refreshes at once.
    client.reset();
    // Dropping the test's pointer is not enough for a restart, as the manager is a second place
    // through which the old client can be found.
    QKServiceClientManager::removeAll();
    auto again = makeClient();
    // The loop has not run since the new client was created, so this state comes from the stored
    // record and not from an answer of the service.
    EXPECT_TRUE(again->isLoggedIn());
    // The test registers nothing itself: creating the client is what makes it available under
    // "skyvault".
    EXPECT_EQ(QKServiceClientManager::getServiceClient("skyvault"), again);
    ASSERT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] { return stored()["refreshToken"].asString() != firstRefresh; }));
    EXPECT_TRUE(again->isLoggedIn());

    answers->lines.clear();
    again->logout(answers->ask("logout"));
    waitFor(1);
    EXPECT_THAT(answers->lines, ElementsAre("logout ServiceClientHandler_complete"));
    // After a sign-out the token is absent, while the user id reads as the word "Unknown" and not
    // as an empty string.
    EXPECT_EQ(again->getAccessToken(), std::nullopt);
    EXPECT_EQ(again->getUserID(), "Unknown");
    // The record is not deleted as a whole: its accessToken key stays, and the other three keys
    // are gone.
    EXPECT_THAT(stored().keys(), ElementsAre("accessToken"));
    // The whole life of both clients gives four entries. A second "refresh" would mean that the
    // restart asked more than once.
    EXPECT_THAT(identityLog(), ElementsAre("wrong password", "native", "refresh", "logout ann"));
    // The restart adds no second signed-in broadcast: a sign-in restored from the record is not
    // announced again.
    EXPECT_THAT(broadcasts->seen, ElementsAre(QKSkyvaultFilesystem::SELECTOR_SIGNED_IN,
                                              QKSkyvaultFilesystem::SELECTOR_SIGNED_OUT));
    // No token, password or secret in an address the service saw, nor in the home's files.
    const std::string addresses =
        readWholeFile(dir.path() / "identity.log") + readWholeFile(dir.path() / "requests.log");
    // The password contains a space, which an address would carry as "+" or "%20". Both spellings
    // of its start are therefore searched for, as the raw text could not match.
    for (const std::string& secret : {std::string(kSecret), std::string("pa+ss"), std::string("pa%20ss"),
                                      std::string("tok1"), firstRefresh})
        EXPECT_THAT(addresses, Not(HasSubstr(secret))) << secret;
    // The fixture makes this directory the application storage path. In files the password is
    // searched for in its raw form.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path() / "home"))
        if (entry.is_regular_file())
            for (const std::string& secret : {std::string(kSecret), std::string(kPassword), firstRefresh})
                EXPECT_THAT(readWholeFile(entry.path()), Not(HasSubstr(secret))) << entry.path();
}

TEST_F(SkyvaultTest, RequestsRefusedTogetherShareOneRefreshAndAreAllSentAgain) {
    ASSERT_TRUE(started);
    auto client = makeClient();
    signInNatively(client);
    answers->lines.clear();
    // Set after the sign-in, so that the token the client already holds is the one refused.
    control("{\"expire_tokens\": 1}");
    // The three requests are issued without running the loop in between, so they are under way
    // together when the first refusal is handled.
    for (int i = 0; i < 3; ++i) client->getQuotas(answers->ask("quota" + std::to_string(i)));
    waitFor(3);
    // The order in which the three answers arrive is not part of what is tested, so they are
    // sorted before the comparison.
    std::sort(answers->lines.begin(), answers->lines.end());
    EXPECT_THAT(answers->lines, ElementsAre("quota0 ServiceClientHandler_complete", "quota1 ServiceClientHandler_complete",
                                            "quota2 ServiceClientHandler_complete"));
    EXPECT_THAT(identityLog(), ElementsAre("native", "refresh"));
    const std::string requests = readWholeFile(dir.path() / "requests.log");
    int quotaRequests = 0;
    // Counts the occurrences by starting each search one character past the last hit. Three
    // requests sent twice give 6, while a request dropped after the refresh would give 5.
    for (auto at = requests.find("GET /api/profile/quota"); at != std::string::npos;
         at = requests.find("GET /api/profile/quota", at + 1))
        ++quotaRequests;
    EXPECT_EQ(quotaRequests, 6);  // three refused, three sent again

    // A refused refresh ends the sign-in: each waiting request hears so once.
    answers->lines.clear();
    control("{\"expire_tokens\": 1, \"refuse_refresh\": 1}");
    // Both requests share one label because their answers must be the same. waitFor(2) also drains
    // the loop, so a request answered twice would show up as a third line.
    client->getQuotas(answers->ask("quota"));
    client->getQuotas(answers->ask("quota"));
    waitFor(2);
    EXPECT_THAT(answers->lines, ElementsAre("quota ServiceClientHandler_error: " + std::string(QKSkyvaultFilesystem::TEXT_SESSION_EXPIRED),
                                            "quota ServiceClientHandler_error: " + std::string(QKSkyvaultFilesystem::TEXT_SESSION_EXPIRED)));
    EXPECT_FALSE(client->isLoggedIn());
    answers->lines.clear();
    // There is no wait here, so the answer is given within the call. The text also differs from
    // before: the session expired for requests under way, while a later one is simply not signed
    // in.
    client->getQuotas(answers->ask("quota"));
    EXPECT_THAT(answers->lines, ElementsAre("quota ServiceClientHandler_error: " + std::string(QKSkyvaultFilesystem::TEXT_NOT_SIGNED_IN)));
}


TEST_F(SkyvaultTest, StorageRequestsListUploadLoadAndAnswerEveryFailure) {
    ASSERT_TRUE(started);
    auto client = makeClient();
    signInNatively(client);
    // The content is built from the name, "pixels of a.png" for a.png, so a later load shows which
    // file's bytes came back.
    auto file = [](const std::string& name) {
        auto bytes = std::make_shared<aeris::ByteArray>();
        bytes->writeUTFBytes("pixels of " + name);
        return aeris::Value::map({{"name", name}, {"filedata", bytes}, {"contentType", "image/png"}});
    };
    // Runs one request from a cleared answer list to its answer and returns the message, whose
    // data the callers then read. The call receives the message as its argument because each
    // client method takes it in a different position.
    auto ask = [&](const std::string& what, auto&& call) {
        answers->lines.clear();
        auto msg = answers->ask(what);
        call(msg);
        waitFor(1);
        return msg;
    };
    // The first listing learns the root with one search; uploads without a collection go there.
    auto root = ask("list", [&](auto& m) { client->getRootDirectories(m); });
    EXPECT_THAT(answers->lines, ElementsAre("list ServiceClientHandler_complete"));
    EXPECT_TRUE(root->get_data()["fileArray"].empty());
    for (const char* name : {"a.png", "b.png"}) {
        ask("save", [&](auto& m) { client->saveFile(file(name), aeris::Value::array(), m); });
        EXPECT_THAT(answers->lines, ElementsAre("save ServiceClientHandler_complete")) << name;
    }
    EXPECT_THAT(readWholeFile(dir.path() / "multipart.json"), HasSubstr("\"filename\": \"b.png\""));
    // These changes are made on the service, not through the client: a folder appears and b.png
    // goes to the trash. The next listing must show both, which a listing kept from before could
    // not.
    control(R"({"other": [["mkdir", "/pics"]], "trashed": {"b.png": "true"}})");
    auto listed = ask("list", [&](auto& m) { client->getRootDirectories(m); });
    std::vector<std::string> entries;
    for (const auto& e : listed->get_data()["result"].items())
        entries.push_back(e["name"].asString() + (e["isFolder"].asBool() ? "/" : ""));
    EXPECT_THAT(entries, ElementsAre("a.png", "pics/"));
    int searches = 0;
    // The braced list holds one string, the whole log, so the outer loop runs once and the inner
    // one counts the searches.
    for (const auto& line : {readWholeFile(dir.path() / "requests.log")})
        for (auto at = line.find("POST /api/search"); at != std::string::npos; at = line.find("POST /api/search", at + 1))
            ++searches;
    EXPECT_EQ(searches, 3);  // the root once, then two listings

    // Index 0 is a.png, as the entries checked above show. The value is reused for loading,
    // metadata, renditions and the signed-out load at the end.
    const aeris::Value first = listed->get_data()["result"][0];
    auto loaded = ask("load", [&](auto& m) { client->loadFile(first, m); });
    ASSERT_THAT(answers->lines, ElementsAre("load ServiceClientHandler_complete"));
    EXPECT_EQ(loaded->get_data()["result"]["filedata"].asObject<aeris::ByteArray>()->toString(), "pixels of a.png");
    auto meta = ask("meta", [&](auto& m) { client->getMetadata(first, m); });
    EXPECT_EQ(meta->get_data()["json"]["name"].asString(), "a.png");

    // No request is sent here, as the address is built from the entry's own url. A width goes in
    // front of the format, as in "?width=256&format=png", while a thumbnail is a path segment and
    // has no query.
    EXPECT_EQ(client->getRenditionMethod(first, "source")->getURL(), first["url"].asString() + "?format=png");
    EXPECT_EQ(client->getRenditionMethod(first, "source", 256)->getURL(),
              first["url"].asString() + "?width=256&format=png");
    EXPECT_EQ(client->getRenditionMethod(first, "thumbnail")->getURL(), first["url"].asString() + "/thumbnail");

    // Pairs a status, body and content type to be answered by the service with the text the user
    // should get. A 403 whose error is "full" reads as an exceeded quota.
    struct Failure {
        std::string answer;
        std::string text;
    } failures[] = {
        {R"([403, "{\"error\": \"full\"}", "application/json"])", QKSkyvaultFilesystem::TEXT_EXCEEDED_QUOTA},
        {R"([400, "{}", "application/json"])", QKSkyvaultFilesystem::TEXT_BAD_REQUEST},
        {R"([500, "{}", "application/json"])", QKSkyvaultFilesystem::TEXT_CANNOT_CONNECT},
    };
    for (const auto& f : failures) {
        control("{\"answer\": " + f.answer + "}");
        auto m = ask("save", [&](auto& msg) { client->saveFile(file("c.png"), aeris::Value::array(), msg); });
        EXPECT_THAT(answers->lines, ElementsAre("save ServiceClientHandler_error: " + f.text)) << f.answer;
        // Even a failed save leaves a payload in the message's data for the caller.
        EXPECT_FALSE(m->get_data()["payload"].isNullOrUndefined());
    }
    auto gone = first.clone();
    // Nothing is expected to listen on a freshly found port, so this is a failed connection and
    // not an error status, and it has its own text. The change is made on a clone because first is
    // used again below.
    gone.set("url", "https://localhost:" + std::to_string(ts::test::FreePort()) + "/api/storage/x");
    ask("load", [&](auto& m) { client->loadFile(gone, m); });
    EXPECT_THAT(answers->lines, ElementsAre("load ServiceClientHandler_error: " + std::string(QKSkyvaultFilesystem::TEXT_CHECK_CONNECTION)));

    // Signed out, a request is answered at once and nothing is sent.
    ask("logout", [&](auto& m) { client->logout(m); });
    for (const char* what : {"save", "load", "quota"}) {
        answers->lines.clear();
        auto m = answers->ask(what);
        if (std::string(what) == "save") client->saveFile(file("d.png"), aeris::Value::array(), m);
        else if (std::string(what) == "load") client->loadFile(first, m);
        else client->getQuotas(m);
        // The loop is not run between the call and this check, so the refusal comes from the
        // client itself.
        EXPECT_THAT(answers->lines,
                    ElementsAre(std::string(what) + " ServiceClientHandler_error: " + QKSkyvaultFilesystem::TEXT_NOT_SIGNED_IN));
    }
}


// A refresh that cannot reach the identity service keeps the sign-in: the next request
// refreshes again and goes through.
TEST_F(SkyvaultTest, ALostConnectionDuringTheRefreshKeepsTheSignIn) {
    ASSERT_TRUE(started);
    auto client = makeClient();
    signInNatively(client);
    const std::string live = "localhost:" + std::to_string(port);
    auto identityAt = [](const std::string& host) {
        neb::NEBConfiguration::initConfigs(
            aeris::XML::parse("<config><entry name=\"Tosk_host\" value=\"" + host + "\"/></config>"));
    };
    // Moves the identity host to a port without a listener. The storage service still answers and
    // refuses the token, so it is the refresh that fails to connect.
    identityAt("localhost:" + std::to_string(ts::test::FreePort()));
    control("{\"expire_tokens\": 1}");
    answers->lines.clear();
    client->getQuotas(answers->ask("quota"));
    waitFor(1);
    EXPECT_THAT(answers->lines, ElementsAre("quota ServiceClientHandler_error: " + std::string(QKSkyvaultFilesystem::TEXT_CANNOT_CONNECT)));
    // Unlike a refused refresh, which signs the client out, a failed connection leaves the refresh
    // token in the record, and the next attempt depends on it.
    EXPECT_TRUE(stored()["refreshToken"].isString());
    EXPECT_EQ(client->getUserID(), "id-ann");

    identityAt(live);
    answers->lines.clear();
    client->getQuotas(answers->ask("quota"));
    waitFor(1);
    EXPECT_THAT(answers->lines, ElementsAre("quota ServiceClientHandler_complete"));
    EXPECT_TRUE(client->isLoggedIn());
    // One "refresh" for two attempts: the first never reached the identity service and so left no
    // entry.
    EXPECT_THAT(identityLog(), ElementsAre("native", "refresh"));
}

}  // namespace
}  // namespace media::test
