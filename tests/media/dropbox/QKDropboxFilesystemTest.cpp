// The Dropbox file system against its loopback stand-in (dropbox_standin.py, which checks
// every OAuth 1.0 signature with oauthlib): sign-in with reserved characters, the stored
// pair and a restart, the old clear-text entry moved, listings, loading and saving, the
// account asked for while signed out, logout, cancel, and the failures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "DropboxStandIn.h"
#include "aeris/core/ByteArray.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/PostSignal.h"
#include "aeris/io/File.h"
#include "aeris/net/NetworkSettings.h"
#include "media/dropbox/QKDropboxFilesystem.h"
#include "media/dropbox/QKDropboxMediaHandler.h"
#include "neb/core/NEBConfiguration.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/filesystem/NEBFile.h"
#include "neb/net/NEBOAuthAuthenticationHelper.h"
#include "neb/resource/NEBLocale.h"
#include "neb/resource/NEBPrefs.h"
#include "neb/resource/NEBResource.h"
#include "neb/view/NEBDialog.h"
#include "support/ClientAnswers.h"
#include "support/TempDir.h"
#include "support/engine/NetTestServers.h"
#include "utils/QKUtils.h"

namespace media::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::UnorderedElementsAre;

// Collects the answers: "selector state" or "selector state: description".
// File-system replies carry their text under "errorDescription".
class Answers : public lumora::test::ClientAnswers {
public:
    Answers() { errorKey = "errorDescription"; }
    // The base class supplies the message that records the answer; the two state names set here
    // are decoys. If the file system honoured them, the recorded lines would read "op
    // callerComplete" or "op callerError", and the tests that expect "op fileComplete" or "op
    // fileError" would fail.
    neb::NEBFileReply ask(const std::string& selector) {
        neb::NEBFileReply reply;
        reply.message = ClientAnswers::ask(selector);
        // Replies always use the two file states, whatever a caller names.
        reply.complete = "callerComplete";
        reply.error = "callerError";
        return reply;
    }
};

class DropboxTest : public ::testing::Test {
protected:
    // The storage path, the mainPrefs resource and the service's address have to be in place
    // before a test calls makeFS(), because a new file system looks for a stored pair as it is
    // created.
    DropboxTest() {
        shared->reset();
        aeris::NetworkSettings::setCertificateAuthorityFile(ts::test::Pki().caPem.string());
        aeris::File::setApplicationStoragePath(home.path());
        neb::NEBResource::loadResource(aeris::XML::parse(
            "<resource><xmlResource id='mainPrefs'><obj subVersion='1' lumora1=''/></xmlResource></resource>"));
        configure(shared->port);
    }
    // These settings belong to the process, not to the fixture, and would reach the next test. The
    // account entry matters most: a test may install a lambda that captures its own local
    // variables by reference, and those are gone by the time this destructor runs.
    ~DropboxTest() override {
        neb::NEBFileSystem::installAccountEntry(nullptr);
        aeris::NetworkSettings::setCertificateAuthorityFile("");
    }

    static void configure(int port) { DropboxStandIn::configure(port); }
    void control(const std::string& json) const { shared->control(json); }
    std::vector<std::string> requests() const { return shared->requests(); }
    void clearRequests() const { shared->clearRequests(); }
    static bool allAccepted(const std::vector<std::string>& lines) { return DropboxStandIn::allAccepted(lines); }

    // Each call builds a separate object from the same XML, so a test can drop one and make
    // another to play a restart of the application.
    std::shared_ptr<QKDropboxFilesystem> makeFS() {
        return neb::NEBObject::createWithXML<QKDropboxFilesystem>(
            aeris::XML::parse("<qkdropboxfilesystem id=\"dropbox\" name=\"Dropbox\"/>"));
    }
    // Turns the virtual clock a millisecond at a time and waits for the network's news
    // until `done` (bounded, so a missing answer fails instead of hanging).
    bool waitFor(const std::function<bool()>& done) {
        // Each turn moves the virtual clock by 1 ms, so at most 1500 ms of virtual time pass here.
        // The condition is tested up to twice a turn and must therefore be free of side effects.
        for (int turn = 0; turn < 1500; ++turn) {
            // The count is taken before the loop runs, so a signal posted while the loop or the
            // condition is at work already counts as news for the wait below, and the turn does
            // not sleep through it.
            auto seen = aeris::PostSignal::count();
            loop->runUntilIdle();
            if (done()) return true;
            loop->advance(1);
            if (done()) return true;
            aeris::PostSignal::waitBeyond(seen, 20);
        }
        // The last turn ends with a wait, and what arrived during it gets one more look here.
        return done();
    }
    // Runs one operation and answers its one reply (and nothing more once the loop is idle).
    std::string run(const std::function<void(neb::NEBFileReply)>& call, const std::string& selector = "op") {
        // Earlier answers stay in the list, so the new one is found by position: with 3 lines
        // before the call, the reply is lines[3] and the count afterwards must be 4. The extra 10
        // ms of virtual time give a second, unwanted reply the chance to show up. Without an
        // answer both expectations fail and the result is an empty string, which keeps the index
        // inside the list.
        const auto before = answers->lines.size();
        call(answers->ask(selector));
        EXPECT_TRUE(waitFor([&] { return answers->lines.size() > before; })) << selector;
        loop->advance(10);
        loop->runUntilIdle();
        EXPECT_EQ(answers->lines.size(), before + 1) << selector;
        return answers->lines.size() > before ? answers->lines[before] : "";
    }
    // A failed ASSERT leaves this helper but not the test that called it; such a test goes on with
    // a signed-out file system, and its later expectations fail as well.
    void signIn(const std::shared_ptr<QKDropboxFilesystem>& fs) {
        ASSERT_EQ(run([&](auto r) {
                      fs->doAuthenticate(aeris::Value::map({{"email", kEmail}, {"password", kPassword}}), r.message);
                  }, "login"),
                  "login fileComplete");
    }
    // Reads the latest answer, so it belongs directly after a run() and needs at least one
    // recorded answer. An answer without a "fileArray" gives an empty list too, which is why
    // callers check for "op fileComplete" first.
    std::vector<neb::NEBFilePtr> files() const {
        std::vector<neb::NEBFilePtr> list;
        const aeris::Value array = answers->data.back()["fileArray"];
        for (std::size_t i = 0; array.isArray() && i < array.size(); ++i) list.push_back(array[i].asObject<neb::NEBFile>());
        return list;
    }
    // A trailing slash marks a directory, so one string comparison checks both the path and the
    // kind of each entry.
    static std::vector<std::string> names(const std::vector<neb::NEBFilePtr>& list) {
        std::vector<std::string> out;
        for (const auto& f : list) out.push_back(f->get_pathname() + (f->get_isDirectory() ? "/" : ""));
        return out;
    }
    // Searches the raw bytes of every regular file under the storage folder. A hit means that the
    // text lies there in the clear, whichever store wrote it.
    std::vector<std::string> filesHolding(const std::string& text) const {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path()))
            if (entry.is_regular_file() && readWholeFile(entry.path()).find(text) != std::string::npos)
                found.push_back(entry.path().string());
        return found;
    }

    // The members are initialised in this order, before the constructor's body, and destroyed in
    // reverse: the answers and the locale are released while the class state and the virtual loop
    // still exist.
    DropboxStandIn* shared = &dropboxStandIn();
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope classes;
    lumora::test::TempDir home;
    std::shared_ptr<neb::NEBLocale> locale = neb::NEBObject::create<neb::NEBLocale>();
    std::shared_ptr<Answers> answers = neb::NEBObject::create<Answers>();
};

TEST_F(DropboxTest, SignsInWithReservedCharactersAndKeepsThePairOnlyInTheEncryptedStore) {
    ASSERT_TRUE(shared->started);
    auto fs = makeFS();
    EXPECT_FALSE(fs->isLoggedIn());
    signIn(fs);
    EXPECT_TRUE(fs->isLoggedIn());
    // The e-mail address and the password in a signed form body, percent-encoded: "&", "#"
    // and "=" stay inside their value; nothing in the address, no token with the sign-in.
    EXPECT_THAT(requests(), ElementsAre("POST /0/token oauth=ok token=- "
                                        "body=email=ann%40example.test&password=p%26ss%23w%3Drd%201"));
    const aeris::Value record = utils::QKUtils::readFromEncryptedStorage(QKDropboxFilesystem::PREFS_KEY);
    EXPECT_EQ(record["token"].asString(), kToken);
    EXPECT_EQ(record["secret"].asString(), kTokenSecret);
    for (const char* secret : {kToken, kTokenSecret, kPassword, kSecret})
        EXPECT_THAT(filesHolding(secret), ::testing::IsEmpty()) << secret;

    // A restart finds the pair and signs the next request with it.
    fs.reset();
    // The old object is released and the shared state reset before makeFS(), so that the new
    // object has to find the pair in storage and cannot take it over from its predecessor.
    neb::NEBFileSystem::resetForTesting();
    auto again = makeFS();
    EXPECT_TRUE(again->isLoggedIn());
    EXPECT_EQ(again->get_authenticationHelper()->get_token(), kToken);

    // A wrong password and a reply without a token fail and keep the pair there was.
    struct Case {
        std::string password, control, expect;
    } cases[] = {
        {"wrong", "{}", std::string("login fileError: ") + QKDropboxFilesystem::TEXT_SIGN_IN_REFUSED},
        {kPassword, "{\"once\": \"notoken\"}", std::string("login fileError: ") + QKDropboxFilesystem::TEXT_UNKNOWN_ANSWER},
        {kPassword, "{\"once\": \"nojson\"}", std::string("login fileError: ") + QKDropboxFilesystem::TEXT_UNKNOWN_ANSWER},
    };
    for (const auto& c : cases) {
        // Written anew for each case, "{}" included, so that no case inherits the answer mode of
        // the one before.
        control(c.control);
        EXPECT_EQ(run([&](auto r) {
                      again->doAuthenticate(aeris::Value::map({{"email", kEmail}, {"password", c.password}}), r.message);
                  }, "login"),
                  c.expect);
        EXPECT_EQ(again->get_authenticationHelper()->get_token(), kToken) << c.control;
    }
    // Signed out, a reply without a token leaves it signed out.
    again->logout();
    control("{\"once\": \"notoken\"}");
    // The reply itself is not compared here, though run() still insists on exactly one. What
    // counts is the state afterwards: with no earlier pair to keep, a failed sign-in must not
    // leave half of one behind.
    run([&](auto r) { again->doAuthenticate(aeris::Value::map({{"email", kEmail}, {"password", kPassword}}), r.message); });
    EXPECT_FALSE(again->isLoggedIn());

    // No address the service was asked for holds a password, wrong or right.
    for (const auto& line : requests()) {
        // The log is not cleared in this test, so the loop sees every sign-in made above. Cutting
        // at " oauth=" keeps the method, path and query and drops the body, where the password
        // belongs. A line without that mark is checked whole, because substr with npos takes
        // everything.
        const std::string address = line.substr(0, line.find(" oauth="));
        EXPECT_THAT(address, Not(HasSubstr("password"))) << line;
        EXPECT_THAT(address, Not(HasSubstr("p%26ss"))) << line;
        EXPECT_THAT(address, Not(HasSubstr("wrong"))) << line;
    }
}

TEST_F(DropboxTest, SignInNeedsTLS) {
    ASSERT_TRUE(shared->started);
    auto fs = makeFS();
    // An API host named with a scheme, plain HTTP or not, is no host the sign-in goes to.
    for (const std::string scheme : {"http://", "HTTP://", "https://"}) {
        neb::NEBConfiguration::create(aeris::XML::parse(std::string("<entry name=\"") +
                                                        QKDropboxFilesystem::SETTING_API_HOST + "\" value=\"" + scheme +
                                                        "localhost:" + std::to_string(shared->port) + "\"/>"));
        EXPECT_EQ(run([&](auto r) {
                      fs->doAuthenticate(aeris::Value::map({{"email", kEmail}, {"password", kPassword}}), r.message);
                  }, "login"),
                  std::string("login fileError: ") + QKDropboxFilesystem::TEXT_NOT_CONFIGURED)
            << scheme;
    }
    EXPECT_TRUE(requests().empty());
    EXPECT_FALSE(fs->isLoggedIn());
}

TEST_F(DropboxTest, AnOldClearTextEntryMovesToTheEncryptedStore) {
    ASSERT_TRUE(shared->started);
    // An earlier version kept the pair in the shared preferences.
    neb::NEBPrefs::prefs("mainPrefs").set("dropboxUser",
                                          aeris::Value::map({{"token", kToken}, {"secret", kTokenSecret}}));
    // A second entry in the same preferences shows that the move takes out its own key and leaves
    // the rest of the file as it was.
    neb::NEBPrefs::prefs("mainPrefs").set("other", 1);
    ASSERT_TRUE(neb::NEBPrefs::savePrefs("mainPrefs"));
    // Proves that the search can find the secret in the clear at this point; otherwise the empty
    // result after the move would show nothing.
    ASSERT_THAT(filesHolding(kTokenSecret), Not(::testing::IsEmpty()));
    // Drops the preferences held in memory, so the file system meets the old entry as it would
    // after a start, from the saved file.
    neb::NEBPrefs::resetForTesting();
    auto fs = makeFS();
    EXPECT_TRUE(fs->isLoggedIn());
    EXPECT_FALSE(neb::NEBPrefs::prefs("mainPrefs").has("dropboxUser"));
    EXPECT_EQ(neb::NEBPrefs::prefs("mainPrefs")["other"].asNumber(), 1);
    EXPECT_EQ(utils::QKUtils::readFromEncryptedStorage("dropboxUser")["token"].asString(), kToken);
    EXPECT_THAT(filesHolding(kTokenSecret), ::testing::IsEmpty());
    // The moved pair signs requests the service accepts.
    EXPECT_EQ(run([&](auto r) { fs->getRootDirectories(r); }), "op fileComplete");
    EXPECT_TRUE(allAccepted(requests()));
}

TEST_F(DropboxTest, FolderPathsEncodeEachComponent) {
    auto fs = makeFS();
    struct Case {
        std::vector<std::string> components;
        std::string expect;
    } cases[] = {
        {{"dropbox"}, ""},
        {{"dropbox", "My Photos", "2012"}, "My%20Photos/2012/"},
        {{"dropbox", "a&b", "c#d", "e=f/g"}, "a%26b/c%23d/e%3Df%2Fg/"},
        {{"dropbox", "caf\xC3\xA9"}, "caf%C3%A9/"},
    };
    // The first component is the volume and adds nothing; each later one is encoded by itself and
    // closed with a slash. A slash inside a name turns into %2F, so "e=f/g" stays one folder,
    // "e%3Df%2Fg/". UTF-8 letters are encoded byte by byte. The file's own name, "x.png", is not
    // part of the result.
    for (const auto& c : cases) {
        auto file = fs->getNewFileObject();
        file->set_pathArray(c.components);
        file->set_name("x.png");
        EXPECT_EQ(fs->createPathFromFile(*file), c.expect) << c.expect;
    }
}

TEST_F(DropboxTest, ListsTheRootAndFoldersWithReservedCharacters) {
    ASSERT_TRUE(shared->started);
    auto fs = makeFS();
    signIn(fs);
    // Removes the sign-in from the log, so that the exact list of requests below holds the
    // listings alone.
    clearRequests();

    EXPECT_EQ(run([&](auto r) { fs->getRootDirectories(r); }), "op fileComplete");
    auto root = files();
    EXPECT_THAT(names(root), ElementsAre("dropbox/My Photos & #1/", "dropbox/notes.txt", "dropbox/Empty/"));
    ASSERT_EQ(root.size(), 3u);
    EXPECT_EQ(root[1]->get_size(), 5);

    // A root entry has no folder path: its name alone follows "metadata/dropbox/".
    EXPECT_EQ(run([&](auto r) { fs->getDirectory(root[0], r); }), "op fileComplete");
    auto inside = files();
    EXPECT_THAT(names(inside), ElementsAre("dropbox/My Photos & #1/red.png", "dropbox/My Photos & #1/2012/"));
    ASSERT_EQ(inside.size(), 2u);
    EXPECT_GT(inside[0]->get_size(), 0);
    // An entry for which the service gives no byte count has the size NaN, not 0. NaN compares
    // unequal even to itself, hence isnan.
    EXPECT_TRUE(std::isnan(inside[1]->get_size())) << "an entry without bytes";

    EXPECT_EQ(run([&](auto r) { fs->getDirectory(inside[1], r); }), "op fileComplete");
    EXPECT_TRUE(files().empty());
    // The dialog lists the volume's root folder itself.
    EXPECT_EQ(run([&](auto r) { fs->getDirectory(fs->getNewFileObject(), r); }), "op fileComplete");
    EXPECT_EQ(files().size(), 3u);

    // Asking for the root directories and listing the volume's root folder reach the same contents
    // by two paths, the second with a trailing slash. Both have to be signed exactly as they are
    // sent.
    EXPECT_THAT(requests(), ElementsAre("GET /0/metadata/dropbox oauth=ok",
                                        "GET /0/metadata/dropbox/My%20Photos%20%26%20%231 oauth=ok",
                                        "GET /0/metadata/dropbox/My%20Photos%20%26%20%231/2012 oauth=ok",
                                        "GET /0/metadata/dropbox/ oauth=ok"));

    // What the dialog asks before it lists: the root at once, an entry from the service.
    clearRequests();
    struct Case {
        neb::NEBFilePtr file;
        bool exists;
    } cases[] = {{fs->getNewFileObject(), true}, {inside[0], true}, {inside[1]->appendFile("gone.png"), false}};
    // Three questions lead to two requests, because the root is answered without the service. A
    // missing file is a completed operation with "exists" false, not an error.
    for (const auto& c : cases) {
        EXPECT_EQ(run([&](auto r) { fs->exists(c.file, r); }), "op fileComplete");
        EXPECT_EQ(answers->data.back()["exists"].asBool(), c.exists) << c.file->get_pathname();
    }
    EXPECT_EQ(requests().size(), 2u);
    EXPECT_TRUE(allAccepted(requests()));
}

TEST_F(DropboxTest, LoadsAFileAndSavesOneIntoAFolder) {
    ASSERT_TRUE(shared->started);
    auto fs = makeFS();
    signIn(fs);
    // The folder and the picture are built from names alone, without a listing. The size checked
    // after the load can therefore not stem from an earlier directory answer.
    auto folder = fs->getNewFileObject();
    folder->set_name(kFolder);
    auto picture = folder->appendFile("red.png");
    clearRequests();
    EXPECT_EQ(run([&](auto r) { fs->loadFile(picture, r); }), "op fileComplete");
    ASSERT_TRUE(picture->get_filedata());
    const auto png = picture->get_filedata()->bytes();
    // Guards the iterators in the next check. A PNG file starts with the byte 0x89, and its
    // letters stand at positions 1 to 3.
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
    EXPECT_EQ(picture->get_size(), static_cast<double>(picture->get_filedata()->length()));

    // Saved under a name with reserved characters; the name goes in the query and the form.
    auto copy = folder->appendFile("blue & #2.png");
    auto bytes = std::make_shared<aeris::ByteArray>();
    bytes->writeUTFBytes("not really a picture \r\n--");
    copy->set_filedata(bytes);
    EXPECT_EQ(run([&](auto r) { fs->saveFile(copy, r); }), "op fileComplete");
    // A separate file object for the same path: its bytes have to come from the service, as it
    // never held those set on `copy`.
    auto back = folder->appendFile("blue & #2.png");
    EXPECT_EQ(run([&](auto r) { fs->loadFile(back, r); }), "op fileComplete");
    ASSERT_TRUE(back->get_filedata());
    EXPECT_EQ(back->get_filedata()->toString(), "not really a picture \r\n--");

    EXPECT_THAT(requests(),
                ElementsAre("GET /0/files/dropbox/My%20Photos%20%26%20%231/red.png oauth=ok",
                            "POST /0/files/dropbox/My%20Photos%20%26%20%231/?file=blue%20%26%20%232.png oauth=ok",
                            "stored My Photos & #1/blue & #2.png 25 application/octet-stream",
                            "GET /0/files/dropbox/My%20Photos%20%26%20%231/blue%20%26%20%232.png oauth=ok"));
}

TEST_F(DropboxTest, SignedOutOperationsAskForTheAccountOnce) {
    ASSERT_TRUE(shared->started);
    auto fs = makeFS();
    // No account dialog: every operation answers the error and nothing is sent.
    const std::string notSignedIn = std::string("op fileError: ") + QKDropboxFilesystem::TEXT_NOT_SIGNED_IN;
    auto file = fs->getNewFileObject();
    file->set_name("notes.txt");
    file->set_isDirectory(false);
    // Gives saveFile something to save, so that missing data cannot be the reason for its error.
    file->set_filedata(std::make_shared<aeris::ByteArray>());
    EXPECT_EQ(run([&](auto r) { fs->getRootDirectories(r); }), notSignedIn);
    EXPECT_EQ(run([&](auto r) { fs->getDirectory(file, r); }), notSignedIn);
    EXPECT_EQ(run([&](auto r) { fs->loadFile(file, r); }), notSignedIn);
    EXPECT_EQ(run([&](auto r) { fs->saveFile(file, r); }), notSignedIn);
    EXPECT_TRUE(requests().empty());

    // With the dialog: one question for two waiting operations, then both run.
    int asked = 0;
    // The entry below captures this variable by reference; changing it later changes what the next
    // dialog answer contains.
    std::string password = kPassword;
    neb::NEBFileSystem::installAccountEntry([&](const neb::NEBStateMessagePtr& answer, const std::string& title,
                                                const std::string&) {
        ++asked;
        EXPECT_EQ(title, QKDropboxFilesystem::TEXT_DIALOG_TITLE);
        answer->set_state(neb::NEBDialog::RESPONSE_OK);
        answer->get_data().set("login", kEmail);
        answer->get_data().set("password", password);
        // The answer goes out through the loop and not from inside the call, so the second
        // operation can join the wait before the account arrives.
        answer->sendLater(0);
    });
    // Both lists are emptied together, because the check of the file array uses the position in
    // one as the index into the other.
    answers->lines.clear();
    answers->data.clear();
    fs->getRootDirectories(answers->ask("a"));
    fs->loadFile(file, answers->ask("b"));
    EXPECT_TRUE(waitFor([&] { return answers->lines.size() == 2; }));
    loop->runUntilIdle();
    EXPECT_THAT(answers->lines, UnorderedElementsAre("a fileComplete", "b fileComplete"));
    EXPECT_EQ(asked, 1);
    // The two operations may finish in either order, so the position of "a" is looked up before
    // its data is read.
    EXPECT_EQ(answers->data[answers->lines[0] == "a fileComplete" ? 0 : 1]["fileArray"].size(), 3u);

    // A sign-in the service refuses answers each waiting operation with its reason.
    fs->logout();
    password = "wrong";
    EXPECT_EQ(run([&](auto r) { fs->getRootDirectories(r); }),
              std::string("op fileError: ") + QKDropboxFilesystem::TEXT_SIGN_IN_REFUSED);
    // One more question than before: after a refusal the waiting operation is answered with the
    // error, and the dialog is not opened again by itself.
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(fs->isLoggedIn());
}

TEST_F(DropboxTest, LogoutEmptiesTheRecordAcrossARestart) {
    ASSERT_TRUE(shared->started);
    auto fs = makeFS();
    signIn(fs);
    fs->logout();
    EXPECT_FALSE(fs->isLoggedIn());
    const aeris::Value record = utils::QKUtils::readFromEncryptedStorage("dropboxUser");
    // Logging out leaves the record in place as a map without the pair; it does not remove the
    // record.
    ASSERT_TRUE(record.isMap());
    EXPECT_FALSE(record.has("token"));
    EXPECT_FALSE(record.has("secret"));
    fs.reset();
    neb::NEBFileSystem::resetForTesting();
    EXPECT_FALSE(makeFS()->isLoggedIn());
}

TEST_F(DropboxTest, CancelledRequestsGetNoAnswer) {
    ASSERT_TRUE(shared->started);
    auto fs = makeFS();
    signIn(fs);
    // The loop does not turn between these two calls and the cancel, so both operations are still
    // open when it comes.
    fs->getRootDirectories(answers->ask("a"));
    fs->getDirectory(fs->getNewFileObject(), answers->ask("b"));
    fs->cancel();
    // The sign-in has already left a line in the list, so the test compares counts and does not
    // expect an empty list.
    const auto before = answers->lines.size();
    loop->advance(5000);
    loop->runUntilIdle();
    EXPECT_EQ(answers->lines.size(), before);
    // The file system still works afterwards.
    EXPECT_EQ(run([&](auto r) { fs->getRootDirectories(r); }), "op fileComplete");
}

TEST_F(DropboxTest, FailuresAnswerOnceWithAClearText) {
    ASSERT_TRUE(shared->started);
    const std::string cannot = std::string("op fileError: ") + QKDropboxFilesystem::TEXT_CANNOT_CONNECT;
    const std::string unknown = std::string("op fileError: ") + QKDropboxFilesystem::TEXT_UNKNOWN_ANSWER;
    // The cases separate trouble at the service from a refused account: an error status, too many
    // requests or an unreadable answer keeps the session, while a 401 ends it.
    struct Case {
        std::string mode;
        std::string expect;
        bool signedInAfter;
    } cases[] = {
        {"500", std::string("op fileError: ") + QKDropboxFilesystem::TEXT_SERVICE_ERROR, true},
        {"429", std::string("op fileError: ") + QKDropboxFilesystem::TEXT_TOO_MANY_REQUESTS, true},
        {"nojson", unknown, true},
        {"nocontents", unknown, true},
        {"deep", unknown, true},
        {"big", unknown, true},
        {"401", std::string("op fileError: ") + QKDropboxFilesystem::TEXT_SIGN_IN_REFUSED, false},
    };
    auto fs = makeFS();
    for (const auto& c : cases) {
        // Needed in the first round and after any case that ended the session. It has to come
        // before the control file is written, or the sign-in would use up the "once" failure meant
        // for the listing.
        if (!fs->isLoggedIn()) signIn(fs);
        control("{\"once\": \"" + c.mode + "\"}");
        EXPECT_EQ(run([&](auto r) { fs->getRootDirectories(r); }), c.expect) << c.mode;
        EXPECT_EQ(fs->isLoggedIn(), c.signedInAfter) << c.mode;
    }
    // A signature the service refuses (another consumer key) is a refused sign-in too.
    signIn(fs);
    // The key changes after a successful sign-in, so the token is still good and the signature is
    // what the service turns down.
    fs->get_authenticationHelper()->set_consumerKey("another0key1234");
    EXPECT_EQ(run([&](auto r) { fs->getRootDirectories(r); }),
              std::string("op fileError: ") + QKDropboxFilesystem::TEXT_SIGN_IN_REFUSED);
    EXPECT_THAT(requests().back(), HasSubstr("oauth=refused"));

    // Nothing listening, and a server whose certificate no trusted authority signed.
    auto refused = makeFS();
    // Sets the right key explicitly, so that a refused key cannot be behind the failures below.
    refused->get_authenticationHelper()->set_consumerKey(kKey);
    // Both ports must give the same text: on the first no connection comes about, on the second
    // the TLS handshake fails on the certificate.
    for (int port : {ts::test::FreePort(), shared->untrustedPort}) {
        configure(port);
        EXPECT_EQ(run([&](auto r) {
                      refused->doAuthenticate(aeris::Value::map({{"email", kEmail}, {"password", kPassword}}),
                                              r.message);
                  }),
                  cannot)
            << port;
    }
}

TEST_F(DropboxTest, IsDeclaredOnlyWhenSetUp) {
    struct Case {
        std::string key, host;
        bool configured;
    } cases[] = {
        {kKey, "localhost:443", true},
        {"", "localhost:443", false},
        {kKey, "", false},
        {kKey, "evil.test/x", false},
        {kKey, "user@evil.test", false},
    };
    for (const auto& c : cases) {
        for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
                 {QKDropboxFilesystem::SETTING_CONSUMER_KEY, c.key},
                 {QKDropboxFilesystem::SETTING_API_HOST, c.host},
                 {QKDropboxFilesystem::SETTING_CONTENT_HOST, c.host}})
            neb::NEBConfiguration::create(aeris::XML::parse("<entry name=\"" + name + "\" value=\"" + value + "\"/>"));
        EXPECT_EQ(QKDropboxFilesystem::isConfigured(), c.configured) << c.key << " " << c.host;
    }
}

// The account as the media browser's source: the root's folders first, then its files,
// only pictures to choose; a listing that fails tells the browser why.
TEST_F(DropboxTest, TheBrowserSourceListsFoldersFirstAndReportsAFailedListing) {
    ASSERT_TRUE(shared->started);
    struct Browser : neb::NEBMessageHandler {
        std::vector<std::pair<std::string, std::string>> seen;  // selector, "error" text
        bool takeMessage(const neb::NEBMessagePtr& message) override {
            // Not every message carries a map; the others are recorded with an empty text, so that
            // looking up "error" is limited to data that can hold it.
            const aeris::Value data = message->get_data();
            seen.emplace_back(message->get_selector(), data.isMap() ? data.get("error").stringOr() : "");
            return true;
        }
    };
    auto fs = makeFS();
    signIn(fs);
    auto browser = neb::NEBObject::create<Browser>();
    auto source = QKDropboxMediaHandler::install();
    EXPECT_TRUE(source->get_available());
    // The target is set before setup() starts the first listing, so that messages sent during it
    // have a receiver.
    source->set_target(browser);
    source->setup(nullptr);
    ASSERT_TRUE(waitFor([&] { return source->getChildNodes().size() == 3; }));
    std::vector<std::string> titles;
    std::vector<bool> choosable;
    for (const auto& item : source->getChildNodes()) {
        titles.push_back(source->getTitleForFile(item));
        choosable.push_back(source->isSupportedFile(item));
    }
    // The service lists "notes.txt" before "Empty"; the source moves the folder ahead of the file.
    // None of the three can be chosen, since two are folders and the third is a text file.
    EXPECT_THAT(titles, ElementsAre(kFolder, "Empty", "notes.txt"));
    EXPECT_THAT(choosable, ElementsAre(false, false, false));

    // Written before the refresh, so that the refresh's own request meets the error.
    control("{\"once\": \"500\"}");
    source->refreshContent();
    ASSERT_TRUE(waitFor([&] {
        for (const auto& [selector, text] : browser->seen)
            if (selector == QKMediaHandler::IMAGE_ERROR) return true;
        return false;
    }));
    // Looks at each error message recorded, not just the first, so one with a different text would
    // fail the test as well.
    for (const auto& [selector, text] : browser->seen)
        if (selector == QKMediaHandler::IMAGE_ERROR) EXPECT_EQ(text, QKDropboxFilesystem::TEXT_SERVICE_ERROR);
    source->close();
}

}  // namespace
}  // namespace media::test
