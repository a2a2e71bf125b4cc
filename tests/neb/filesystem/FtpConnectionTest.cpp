/*
 * Runs an FTP client against real servers and a scripted one, first as bare connections and then
 * as a file system behind file objects. Operations answer later, through callbacks or messages to
 * a recorder, so a test starts one, turns a virtual main loop until the answer is in, and then
 * looks for answers too many. What the client reports is compared with the server's own folder on
 * disk. The fixture for real servers holds the loop and the server; the file system fixture builds
 * on it. Scripted tests cover what a real server rarely does: dropped connections, sudden closing
 * replies, endless listings.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

#include "FileSystemTestSupport.h"
#include "support/FtpServers.h"
#include "support/TempDir.h"
#include "aeris/core/ByteArray.h"
#include "aeris/core/Date.h"
#include "aeris/core/PostSignal.h"
#include "neb/filesystem/NEBFile.h"
#include "neb/filesystem/NEBFtpConnection.h"
#include "neb/filesystem/NEBFtpFileSystem.h"
#include "neb/filesystem/NEBFtpListing.h"

using lumora::test::FtpTestServer;
using neb::NEBFtpConnection;

namespace {

// The reply a file object would make of a request, for calls on the file system itself.
neb::NEBFileReply replyFor(const neb::NEBFileRequest& request) {
    // File objects take a request, while loadFileTo on the file system takes a reply, so the
    // request is turned into one here. The message keeps the request's selector and target, so the
    // recorder hears it like the answer to a file object's own call.
    neb::NEBFileReply reply;
    reply.message = std::make_shared<neb::NEBStateMessage>(request.selector, request.target, "None");
    return reply;
}

// The names in a local folder, sorted.
std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    // A directory iterator gives entries in no particular order, so the names are sorted to
    // compare with a fixed list. The order is that of strings, not of numbers: "file 5242880.bin"
    // comes before "file 65536.bin".
    std::vector<std::string> names;
    for (auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Test content in which lost, doubled or converted bytes show up. Since 251 is odd, each full
// block of 256 bytes holds every byte value once, CR, LF and zero among them, so a text mode
// transfer would change it. The shift by i >> 8 makes neighbouring blocks differ: byte 0 is 0,
// byte 1 is 251, byte 2 is 246 (502 - 256), and byte 256 is 1 instead of 0 again. The pattern
// starts over after 65536 bytes, so the comparisons rely on the length as well.
std::string patternedFtpBytes(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 251 + (i >> 8)) & 0xFF);
    return s;
}

// Reads a whole file from disk in binary mode, so no byte is translated. A file that cannot be
// opened gives an empty string, the same as an empty file; where the difference matters, a test
// has to check that the file exists.
std::string readServed(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The parameter picks the server program, so the same test body runs against different FTP
// implementations. Tests that have to differ by server ask server.kind() or server.offersMLST()
// instead of being written twice.
class FtpConnectionTest : public ::testing::TestWithParam<FtpTestServer::Kind> {
protected:
    // Declared before the server and so built first and destroyed last: the loop and the class
    // state outlive the server as well as the connections a test holds in local variables.
    lumora::test::FileSystemFixtureState state;
    FtpTestServer server{GetParam()};

    std::shared_ptr<NEBFtpConnection> connect(const std::string& login, const std::string& password) {
        return std::make_shared<NEBFtpConnection>(
            neb::NEBFtpSettings{"127.0.0.1", server.port(), login, password, 20000});
    }
    // Runs one operation to its single answer.
    NEBFtpConnection::Result run(const std::function<void(NEBFtpConnection::Done)>& call) {
        // Turns a callback operation into a plain call: it starts the operation, pumps the loop
        // until the callback has run and returns a copy of its result. The count, kept apart from
        // the result, is what catches an operation that answers twice.
        int answers = 0;
        NEBFtpConnection::Result result;
        call([&](const NEBFtpConnection::Result& r) {
            ++answers;
            result = r;
        });
        // The loop has not been turned yet, so a count above 0 here means the callback ran inside
        // the call. Callers may rely on the answer coming later, after their own code has
        // finished.
        EXPECT_EQ(answers, 0) << "answered inside the call";
        EXPECT_TRUE(lumora::test::pumpUntil(*state.loop.loop(), [&] { return answers > 0; }));
        // Whatever is still queued gets its turn before the count is checked, so that a second
        // answer right behind the first is noticed.
        state.loop->runUntilIdle();
        EXPECT_EQ(answers, 1);
        return result;
    }
};

// One long session whose steps build on each other: the files stored in the loop are downloaded,
// listed, looked up and deleted further down, and the folder made first has to be empty when RMD
// removes it. A new step that deletes or renames something has to come after the last check that
// needs it.
TEST_P(FtpConnectionTest, SessionAgainstARealServer) {
    ASSERT_TRUE(server.running()) << server.name() << " did not start";
    // The refused login has a connection of its own, so the session below starts from a new one.
    // For vsftpd the name itself is unknown; for the other server the name is right and the
    // password wrong. Both have to end in the server's own code, 530.
    auto wrong = connect(server.kind() == FtpTestServer::Kind::VSFTPD ? "nosuchuser" : server.login(), "wrong");
    auto refused = run([&](auto done) { wrong->login(done); });
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.code, 530) << refused.text;

    auto ftp = connect(server.login(), server.password());
    auto login = run([&](auto done) { ftp->login(done); });
    ASSERT_TRUE(login.ok) << login.text;
    // What the server offers has to be known once the login is answered, because the listing
    // further down chooses its parser by this flag.
    EXPECT_EQ(ftp->hasMLST(), server.offersMLST());

    const std::string dir = server.remoteDir();
    lumora::test::TempDir downloads;
    auto made = run([&](auto done) { ftp->simple("MKD", dir + "new folder", done); });
    EXPECT_TRUE(made.ok) << made.text;

    // An empty file, exactly 64 KiB, one byte more, and 5 << 20 = 5242880 bytes, which takes many
    // reads and writes. The sizes on both sides of 65536 show an error at a block border, and 0
    // shows whether an empty transfer still completes.
    for (std::size_t size : {std::size_t(0), std::size_t(65536), std::size_t(65537), std::size_t(5 << 20)}) {
        const auto bytes = patternedFtpBytes(size);
        const std::string name = "file " + std::to_string(size) + ".bin";
        auto stored = run([&](auto done) { ftp->store(dir + name, bytes, done); });
        ASSERT_TRUE(stored.ok) << size << ": " << stored.text;
        const auto onDisk = readServed(server.served(name));
        EXPECT_TRUE(onDisk == bytes) << size << " bytes stored as " << onDisk.size();
        auto loaded = run([&](auto done) { ftp->retrieve(dir + name, done); });
        ASSERT_TRUE(loaded.ok) << size << ": " << loaded.text;
        // Also wanted for size 0: an empty download gives an empty byte array, not a missing one.
        // A download into a local file is the opposite case and must leave this field unset,
        // whatever the size.
        ASSERT_TRUE(loaded.bytes) << size;
        EXPECT_TRUE(std::string_view(reinterpret_cast<const char*>(loaded.bytes->data()), loaded.bytes->length()) ==
                    bytes)
            << size << " bytes came back different";
        EXPECT_EQ(loaded.size, static_cast<double>(size));
        // The same into a local file, which takes the server's date.
        const auto local = (downloads / name).string();
        auto intoFile = run([&](auto done) { ftp->retrieveToFile(dir + name, local, done); });
        ASSERT_TRUE(intoFile.ok) << size << ": " << intoFile.text;
        EXPECT_FALSE(intoFile.bytes);
        EXPECT_EQ(intoFile.size, static_cast<double>(size));
        EXPECT_TRUE(readServed(local) == bytes) << size << " bytes arrived in the file different";
        // The local file carries the time of the served file cut down to the second: a file
        // changed at 12:00:05.7 on the server arrives dated 12:00:05. The expected value is
        // therefore rounded down, not to the nearest second.
        EXPECT_EQ(std::filesystem::last_write_time(local),
                  std::chrono::floor<std::chrono::seconds>(std::filesystem::last_write_time(server.served(name))))
            << "the server tells whole seconds";
        auto sized = run([&](auto done) { ftp->size(dir + name, done); });
        EXPECT_EQ(sized.size, static_cast<double>(size)) << sized.text;
    }

    EXPECT_EQ(namesIn(downloads.path()),
              (std::vector<std::string>{"file 0.bin", "file 5242880.bin", "file 65536.bin", "file 65537.bin"}))
        << "no temporary left behind";

    // Destinations that cannot be written: an error, nothing left under the name, and the
    // server's file as it was. The first two are found before the server is asked.
    const std::string big = "file " + std::to_string(5 << 20) + ".bin";
    std::filesystem::create_directory(downloads / "a folder");
    // Each row names a destination, the file size limit in force during the download, whether the
    // failure has to come before any login, and a part of the expected error text. With a limit of
    // 1 << 20 bytes, the 5 MiB file can be written for its first MiB and then fails in the middle
    // of the transfer.
    const struct {
        const char* what;
        std::string destination;
        rlim_t sizeLimit;  // a file size limit (as a full disk) while it runs
        bool beforeLogin;
        const char* says;
    } unwritable[] = {
        {"missing folder", (downloads / "none" / "x.bin").string(), RLIM_INFINITY, true, "cannot be written"},
        {"a folder", (downloads / "a folder").string(), RLIM_INFINITY, true, "cannot replace a folder"},
        {"no room part-way", (downloads / "cut.bin").string(), 1 << 20, false, "could not be written"},
    };
    // Each case gets a new connection that has not logged in. If it is still not logged in after
    // the failure, the destination was turned down without asking the server.
    for (const auto& c : unwritable) {
        SCOPED_TRACE(c.what);
        auto fresh = connect(server.login(), server.password());
        rlimit old{};
        ::getrlimit(RLIMIT_FSIZE, &old);
        rlimit limited = old;
        // A soft limit may not be above the hard one, or setrlimit refuses it. RLIM_INFINITY is
        // the largest value, so for those rows the minimum is the hard limit itself and the
        // download runs with as much room as the process may have.
        limited.rlim_cur = std::min(c.sizeLimit, old.rlim_max);
        // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored, it
        // lets the write fail with an error the connection can report. The limit holds for the
        // whole process, so it is put back straight after the call, and before the signal handler,
        // so that no write meets the limit with the default action in place.
        auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
        ::setrlimit(RLIMIT_FSIZE, &limited);
        auto failed = run([&](auto done) { fresh->retrieveToFile(dir + big, c.destination, done); });
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldSignal);
        EXPECT_FALSE(failed.ok);
        // Failures found on this side carry -1, unlike a refusal by the server, which carries its
        // three-digit reply code, such as 530 or 550 elsewhere in this test.
        EXPECT_EQ(failed.code, -1);
        EXPECT_NE(failed.text.find(c.says), std::string::npos) << failed.text;
        if (c.beforeLogin) {
            EXPECT_FALSE(fresh->loggedIn());
        }
        EXPECT_TRUE(readServed(server.served(big)) == patternedFtpBytes(5 << 20));
    }
    EXPECT_TRUE(std::filesystem::is_empty(downloads / "a folder"));
    // Compared after all three failures: neither "none" nor "cut.bin" exists, and no partly
    // written file under another name either. "a folder" is the one made above.
    EXPECT_EQ(namesIn(downloads.path()), (std::vector<std::string>{"a folder", "file 0.bin", "file 5242880.bin",
                                                                   "file 65536.bin", "file 65537.bin"}));

    auto listing = run([&](auto done) { ftp->list(dir, done); });
    ASSERT_TRUE(listing.ok) << listing.text;
    std::vector<std::string> names;
    std::istringstream lines(listing.data);
    for (std::string line; std::getline(lines, line);) {
        // The two listing formats need different parsers. Lines in the LIST format often give a
        // date without its year, so that parser is also handed the loop's present time. A line
        // that does not parse as an entry is passed over.
        auto entry = ftp->hasMLST() ? neb::NEBFtpListing::parseMLSDResponseLine(line)
                                    : neb::NEBFtpListing::parseListResponseLine(line, state.loop->now());
        if (entry) names.push_back((*entry)["name"].asString());
    }
    for (const char* expected : {"new folder", "file 0.bin", "file 65537.bin"})
        EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected << " in\n" << listing.data;

    auto present = run([&](auto done) { ftp->stat(dir + "file 65536.bin", done); });
    EXPECT_TRUE(present.ok) << present.text;
    auto absent = run([&](auto done) { ftp->stat(dir + "missing.bin", done); });
    EXPECT_FALSE(absent.ok);
    EXPECT_EQ(absent.code, 550) << absent.text;
    auto missingLoad = run([&](auto done) { ftp->retrieve(dir + "missing.bin", done); });
    EXPECT_FALSE(missingLoad.ok);
    // Servers word and number this refusal differently, so any code from 400 up will do: 4xx and
    // 5xx are the failing replies in FTP.
    EXPECT_GE(missingLoad.code, 400) << missingLoad.text;

    EXPECT_TRUE(run([&](auto done) { ftp->simple("DELE", dir + "file 0.bin", done); }).ok);
    EXPECT_FALSE(std::filesystem::exists(server.served("file 0.bin")));
    EXPECT_TRUE(run([&](auto done) { ftp->simple("RMD", dir + "new folder", done); }).ok);
    // A name that would inject a second command is never sent.
    auto injected = run([&](auto done) { ftp->simple("DELE", dir + "x\r\nDELE file 65536.bin", done); });
    EXPECT_FALSE(injected.ok);
    // The file named after the line break is still there, so the second command did not reach the
    // server along with the first.
    EXPECT_TRUE(std::filesystem::exists(server.served("file 65536.bin")));
}

INSTANTIATE_TEST_SUITE_P(Servers, FtpConnectionTest,
                         ::testing::Values(FtpTestServer::Kind::PYFTPDLIB, FtpTestServer::Kind::VSFTPD),
                         [](const auto& info) {
                             // The name becomes the last part of the test's name, as in
                             // Servers/FtpConnectionTest.SessionAgainstARealServer/vsftpd.
                             // GoogleTest accepts just letters, digits and underscores here, and
                             // the names must differ.
                             return std::string(info.param == FtpTestServer::Kind::PYFTPDLIB ? "pyftpdlib" : "vsftpd");
                         });

// A server that accepts but never greets: the wait ends on the virtual clock.
TEST(FtpConnectionTimeoutTest, ASilentServerTimesOut) {
    lumora::test::FileSystemFixtureState state;
    // This socket listens but accept is not called on it. The kernel completes the connection from
    // the backlog by itself, so the client gets connected and then waits for a greeting that does
    // not come.
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port was left at 0, so bind picks a free one and getsockname below reads which. The
    // length has to hold the size of the address structure before that call.
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    auto ftp =
        std::make_shared<NEBFtpConnection>(neb::NEBFtpSettings{"127.0.0.1", ntohs(addr.sin_port), "u", "p", 5000});
    int answers = 0;
    NEBFtpConnection::Result result;
    ftp->login([&](const NEBFtpConnection::Result& r) {
        ++answers;
        result = r;
    });
    state.loop->runUntilIdle();
    // The time-out is 5000 ms on the virtual clock. At 4999 there must be no answer yet; the 2 ms
    // that follow bring the clock to 5001, past the limit, and the single failure has to be there.
    // The test takes hardly any real time.
    state.loop->advance(4999);
    EXPECT_EQ(answers, 0);
    state.loop->advance(2);
    state.loop->runUntilIdle();
    EXPECT_EQ(answers, 1);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.code, -1);
    ::close(listener);
}

TEST(FtpPassiveReplyTest, ReadsOnlyThePort) {
    EXPECT_EQ(neb::ftpPassivePort("227 Entering Passive Mode (10,0,0,9,195,80)."), 195 * 256 + 80);
    // Three replies that give no port: numbers without the parentheses, though 4 * 256 + 1 = 1025
    // would be a possible port; a number above 255, which is no byte; and 0,0, which makes port 0,
    // where nothing can be reached.
    EXPECT_EQ(neb::ftpPassivePort("227 =127,0,0,1,4,1"), std::nullopt);
    EXPECT_EQ(neb::ftpPassivePort("227 (1,2,3,4,300,1)"), std::nullopt);
    EXPECT_EQ(neb::ftpPassivePort("227 (1,2,3,4,0,0)"), std::nullopt);
}

}  // namespace

namespace {

// Adds a file system to the server and loop of the connection fixture and hears answers through
// the recorder instead of callbacks. Tests written for this class are a suite of their own and
// need their own instantiation below; the base fixture's tests are not run again through it.
class FtpFileSystemTest : public FtpConnectionTest {
protected:
    std::shared_ptr<neb::NEBFtpFileSystem> makeFs(int threads, bool withAccount = true) {
        auto url = "ftp://127.0.0.1:" + std::to_string(server.port()) + "/";
        auto fs = neb::NEBObject::createWithXML<neb::NEBFtpFileSystem>(aeris::XML::parse(
            "<ftpFileSystem id=\"ftpFS\" serverURL=\"" + url + "\" threads=\"" + std::to_string(threads) + "\"/>"));
        // Without an account the file system has to ask for one, which is what the dialog test is
        // after.
        if (withAccount) fs->setAccountInfo(server.login(), server.password());
        return fs;
    }
    // Makes a new file object for each call, so nothing learned by an earlier operation, such as
    // content or size, can help a later one. The path is the file system's id followed by the path
    // on the server: with a remoteDir of "/", "docs" becomes "ftpFS/docs".
    neb::NEBFilePtr at(const std::shared_ptr<neb::NEBFtpFileSystem>& fs, const std::string& name, bool dir) {
        auto file = neb::NEBObject::create<neb::NEBFile>();
        file->set_fileSystem(fs);
        file->set_pathname("ftpFS" + server.remoteDir() + name);
        file->set_isDirectory(dir);
        return file;
    }
    // Sends one request and returns its single answer. After the answer the clock goes on by 1 ms
    // so that a second one would arrive and fail the count. Progress messages count as answers
    // too, so this does not suit large transfers. If nothing came, an empty answer is returned,
    // and the caller's checks fail instead of reading past the end.
    lumora::test::FileAnswer ask(const std::function<void(neb::NEBFileRequest)>& call) {
        state.recorder->answers.clear();
        call(neb::NEBFileRequest::to(state.recorder, "req"));
        EXPECT_TRUE(state.waitForAnswers(1));
        state.loop->advance(1);
        EXPECT_EQ(state.recorder->answers.size(), 1u);
        return state.recorder->answers.empty() ? lumora::test::FileAnswer{} : state.recorder->answers[0];
    }
};

TEST_P(FtpFileSystemTest, FileObjectsOverAPool) {
    ASSERT_TRUE(server.running()) << server.name() << " did not start";
    auto fs = makeFs(2);
    EXPECT_EQ(fs->get_serverURL(), "ftp://127.0.0.1:" + std::to_string(server.port()) + "/");
    EXPECT_EQ(fs->get_threadCount(), 2u);

    EXPECT_EQ(ask([&](auto r) { at(fs, "docs", true)->createDirectory(r); }).state, "fileComplete");
    auto saved = at(fs, "docs/a b.txt", false);
    saved->set_filedata(std::make_shared<aeris::ByteArray>(std::string_view("hello")));
    EXPECT_EQ(ask([&](auto r) { saved->saveFile(r); }).state, "fileComplete");
    // A file object without content cannot be saved: that is an error, not an empty file. The
    // check after it shows that the "hello" saved before was not touched.
    auto noContent = at(fs, "docs/a b.txt", false);
    EXPECT_EQ(ask([&](auto r) { noContent->saveFile(r); }).state, "fileError");
    EXPECT_EQ(readServed(server.served("docs/a b.txt")), "hello");

    auto listing = ask([&](auto r) { at(fs, "docs", true)->getDirectory(r); });
    ASSERT_EQ(listing.data["fileArray"].size(), 1u) << listing.data["errorDescription"].asString();
    auto listed = listing.data["fileArray"].at(0).asObject<neb::NEBFile>();
    EXPECT_EQ(listed->get_pathname(), "ftpFS" + server.remoteDir() + "docs/a b.txt");
    EXPECT_EQ(listed->get_size(), 5);

    EXPECT_TRUE(ask([&](auto r) { saved->exists(r); }).data["exists"].asBool());
    // Nothing under this name in a folder that exists is a proper answer: the state is
    // fileComplete and "exists" is false. The case after this one, with the folder itself missing,
    // is an error instead.
    auto missing = ask([&](auto r) { at(fs, "docs/none", false)->exists(r); });
    EXPECT_EQ(missing.state, "fileComplete");
    EXPECT_FALSE(missing.data["exists"].asBool());
    // A file whose folder is not there cannot be looked for: an error, not "not there".
    auto noFolder = ask([&](auto r) { at(fs, "nofolder/none.txt", false)->exists(r); });
    EXPECT_EQ(noFolder.state, "fileError");
    EXPECT_EQ(noFolder.data["errorCode"].asNumber(), 550);

    // Three loads on two connections: the third waits and still gets its one answer.
    std::vector<neb::NEBFilePtr> loads;
    // Each load has its own file object, because the bytes are read back from the object. All
    // three requests are sent before the loop turns again, so they compete for the two
    // connections.
    for (int i = 0; i < 3; ++i) loads.push_back(at(fs, "docs/a b.txt", false));
    state.recorder->answers.clear();
    for (auto& file : loads) file->loadFile(neb::NEBFileRequest::to(state.recorder, "load"));
    ASSERT_TRUE(state.waitForAnswers(3));
    state.loop->advance(1);
    EXPECT_EQ(state.recorder->answers.size(), 3u);
    for (auto& file : loads) {
        ASSERT_TRUE(file->get_filedata());
        EXPECT_EQ(file->get_filedata()->toString(), "hello");
    }
    EXPECT_FALSE(fs->get_isLocked());

    EXPECT_EQ(ask([&](auto r) { saved->deleteFile(r); }).state, "fileComplete");
    auto gone = ask([&](auto r) { at(fs, "docs/a b.txt", false)->loadFile(r); });
    EXPECT_EQ(gone.state, "fileError");
    EXPECT_GE(gone.data["errorCode"].asInt(), 400);

    // A port in the URL is taken over and left out of the server name. The second URL names none,
    // so the port goes back to 21, the FTP default, and does not stay at 921. No operation
    // follows, so neither host is contacted.
    fs->set_serverURL("ftp://example.invalid:921/");
    EXPECT_EQ(fs->get_port(), 921u);
    EXPECT_EQ(fs->get_server(), "example.invalid");
    fs->set_serverURL("ftp://host/");
    EXPECT_EQ(fs->get_port(), 21u);
}

// Folders made twice, hidden entries, progress both ways, a file replaced whole, and a
// loaded file's size and date.
TEST_P(FtpFileSystemTest, TransfersReportProgressAndKeepTheFilesFacts) {
    ASSERT_TRUE(server.running()) << server.name() << " did not start";
    auto fs = makeFs(1);
    // The second round asks for a folder that is already there, and this has to succeed as well:
    // making a folder means that it exists afterwards.
    for (int i = 0; i < 2; ++i) {
        auto made = ask([&](auto r) { at(fs, "docs", true)->createDirectory(r); });
        EXPECT_EQ(made.state, "fileComplete") << "try " << i << ": " << made.data["errorDescription"].asString();
    }
    std::ofstream(server.served("docs/.hidden")) << "h";

    // Answers until the final one; progress on the way.
    auto transfer = [&](const std::function<void(neb::NEBFileRequest)>& call) {
        state.recorder->answers.clear();
        call(neb::NEBFileRequest::to(state.recorder, "req"));
        auto final = [&] {
            return !state.recorder->answers.empty() && state.recorder->answers.back().state != "fileProgress";
        };
        // waitForAnswers takes a total, so one more than what has been heard means the next
        // message. The loop ends when the last message heard is not progress, or when no further
        // message comes; the check after it then fails for a transfer that stopped half-way.
        while (!final() && state.waitForAnswers(state.recorder->answers.size() + 1)) {}
        EXPECT_TRUE(final());
        return state.recorder->answers;
    };
    // 3145729 bytes: large enough for progress messages on the way, and one byte past a whole MiB,
    // so the last piece is not a full one.
    const std::size_t size = (3 << 20) + 1;
    // Both rounds save to the same name with the same size and differ in the first byte alone.
    // After the second round the served file has to start with 'b', which shows that it was
    // replaced and neither kept nor appended to.
    for (const char fill : {'a', 'b'}) {
        SCOPED_TRACE(std::string("content ") + fill);
        auto content = patternedFtpBytes(size);
        content[0] = fill;
        auto file = at(fs, "docs/big.bin", false);
        file->set_filedata(std::make_shared<aeris::ByteArray>(std::string_view(content)));
        auto answers = transfer([&](auto r) { file->saveFile(r); });
        ASSERT_GE(answers.size(), 2u) << "progress, then the answer";
        EXPECT_EQ(answers.back().state, "fileComplete") << answers.back().data["errorDescription"].asString();
        // Starting from 0 with a strict comparison, even the first message has to report some
        // bytes, and no message may repeat the figure before it. The last element is left out of
        // the loop because it is the final answer.
        double before = 0;
        for (std::size_t i = 0; i + 1 < answers.size(); ++i) {
            EXPECT_EQ(answers[i].state, "fileProgress");
            EXPECT_GT(answers[i].data["bytesloaded"].asNumber(), before);
            EXPECT_EQ(answers[i].data["bytestotal"].asNumber(), static_cast<double>(size));
            before = answers[i].data["bytesloaded"].asNumber();
        }
        EXPECT_LE(before, static_cast<double>(size));
        EXPECT_TRUE(readServed(server.served("docs/big.bin")) == content);
    }
    std::vector<std::string> onDisk;
    for (auto& entry : std::filesystem::directory_iterator(server.served("docs")))
        onDisk.push_back(entry.path().filename().string());
    std::sort(onDisk.begin(), onDisk.end());
    // Read from the server's disk and not through a listing, so a leftover file would show even if
    // the client did not list it.
    EXPECT_EQ(onDisk, (std::vector<std::string>{".hidden", "big.bin"})) << "no temporary left behind";

    auto listing = ask([&](auto r) { at(fs, "docs", true)->getDirectory(r); });
    std::vector<std::string> listed;
    for (std::size_t i = 0; i < listing.data["fileArray"].size(); ++i)
        listed.push_back(listing.data["fileArray"].at(i).asObject<neb::NEBFile>()->get_name());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{".hidden", "big.bin"}));

    // A known time, far from now, to tell a set date from a made-up one.
    const auto stamp = std::filesystem::file_time_type::clock::from_sys(std::chrono::sys_seconds{
        std::chrono::sys_days{std::chrono::year{2021} / std::chrono::March / 4}});
    std::filesystem::last_write_time(server.served("docs/big.bin"), stamp);
    auto loaded = at(fs, "docs/big.bin", false);
    auto answers = transfer([&](auto r) { loaded->loadFile(r); });
    ASSERT_EQ(answers.back().state, "fileComplete") << answers.back().data["errorDescription"].asString();
    ASSERT_GE(answers.size(), 2u) << "progress during the download";
    EXPECT_EQ(answers.front().data["bytestotal"].asNumber(), static_cast<double>(size));
    EXPECT_EQ(answers.back().data["bytestotal"].asNumber(), static_cast<double>(size));
    ASSERT_TRUE(loaded->get_filedata());
    EXPECT_EQ(loaded->get_filedata()->length(), size);
    EXPECT_EQ(loaded->get_size(), static_cast<double>(size));
    // Months count from 0 in this call, as in ECMAScript, so 2 is March and the value is the same
    // moment as stamp above: 4 March 2021, midnight UTC. Both dates of the loaded file are
    // expected to hold it.
    const double expected = aeris::Date::UTC(2021, 2, 4);
    EXPECT_EQ(loaded->get_modificationDate(), expected);
    EXPECT_EQ(loaded->get_creationDate(), expected);

    // Into a local file: the same progress and facts, the bytes only in the file.
    lumora::test::TempDir local;
    // An existing file with a mode of its own: the download has to replace the content, take the
    // server's date and yet keep the mode. 0640 also differs from what new files usually get, so a
    // file made anew with the usual mode would be noticed.
    const auto destination = local.write("big.bin", "older content").string();
    ::chmod(destination.c_str(), 0640);
    auto intoFile = at(fs, "docs/big.bin", false);
    answers = transfer([&](auto r) { fs->loadFileTo(intoFile, destination, replyFor(r)); });
    ASSERT_EQ(answers.back().state, "fileComplete") << answers.back().data["errorDescription"].asString();
    ASSERT_GE(answers.size(), 2u) << "progress during the download";
    EXPECT_EQ(answers.front().data["bytestotal"].asNumber(), static_cast<double>(size));
    // The file object learns size and date as with a normal load but holds no content, so a large
    // download does not have to stay in memory.
    EXPECT_FALSE(intoFile->get_filedata());
    EXPECT_EQ(intoFile->get_size(), static_cast<double>(size));
    EXPECT_EQ(intoFile->get_modificationDate(), expected);
    EXPECT_TRUE(local.read("big.bin") == readServed(server.served("docs/big.bin")));
    EXPECT_EQ(std::filesystem::last_write_time(destination), stamp);
    EXPECT_EQ(std::filesystem::status(destination).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read)
        << "the replaced file's mode is kept";
    EXPECT_EQ(namesIn(local.path()), std::vector<std::string>{"big.bin"});
}

// The account dialog answered as a user would, by a stand-in for the dialog.
TEST_P(FtpFileSystemTest, TheAccountDialogSuppliesTheLogin) {
    ASSERT_TRUE(server.running()) << server.name() << " did not start";
    struct Answer {
        const char* state;
        std::string login;
        std::string password;
    };
    std::vector<Answer> script;
    std::vector<std::string> asked;
    neb::NEBFileSystem::installAccountEntry(
        [&](const neb::NEBStateMessagePtr& answer, const std::string& title, const std::string&) {
            asked.push_back(title);
            // at() throws when the script has no row for this dialog, so a dialog the test did not
            // expect cannot pass unnoticed.
            const Answer& a = script.at(asked.size() - 1);
            answer->set_state(a.state);
            // Fields left empty in the script are not set at all in the answer, so the row with an
            // empty password tests a missing value.
            if (!a.login.empty()) answer->get_data().set("login", a.login);
            if (!a.password.empty()) answer->get_data().set("password", a.password);
            // Sent on a later turn of the loop and not inside this call, as a person's answer
            // would be. Other operations can so begin to wait while the dialog is open.
            answer->sendLater(0);
        });
    auto fs = makeFs(2, false);
    const std::string invalid = "Authentification invalid !";

    // Refused: every operation waiting meanwhile gets its error, from one dialog.
    script.push_back({"responseCancel", server.login(), server.password()});
    state.recorder->answers.clear();
    at(fs, "", true)->exists(neb::NEBFileRequest::to(state.recorder, "first"));
    at(fs, "", true)->getDirectory(neb::NEBFileRequest::to(state.recorder, "second"));
    ASSERT_TRUE(state.waitForAnswers(2));
    state.loop->advance(1);
    ASSERT_EQ(state.recorder->answers.size(), 2u);
    for (const auto& answer : state.recorder->answers) {
        EXPECT_EQ(answer.state, "fileError") << answer.selector;
        EXPECT_EQ(answer.data["errorCode"].asInt(), -1);
        EXPECT_EQ(answer.data["errorDescription"].asString(), invalid);
    }
    // Two operations failed but one title was recorded, so they shared a dialog.
    EXPECT_EQ(asked, std::vector<std::string>{"Autentification"});

    const std::string wrongLogin = server.kind() == FtpTestServer::Kind::VSFTPD ? "nosuchuser" : server.login();
    // The anonymous account is asked for no password; the dialog wants one all the same.
    const std::string password = server.password().empty() ? "guest" : server.password();
    const struct {
        Answer typed;
        const char* state;
        int errorCode;
    } cases[] = {
        {{"responseOk", server.login(), ""}, "fileError", -1},    // an empty password is a refusal
        {{"responseOk", wrongLogin, "wrong"}, "fileError", 530},  // the server refuses: forgotten
        {{"responseOk", server.login(), password}, "fileComplete", 0},
    };
    // The rows run in order on the same file system. A refused account must be dropped, or the
    // next row would use it again without opening a dialog; hence the check for exactly one more
    // dialog in each round. An errorCode of 0 marks the row that succeeds, after which the account
    // is expected to be held.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.login + " / " + c.typed.password);
        script.push_back(c.typed);
        const std::size_t before = asked.size();
        auto answer = ask([&](auto r) { at(fs, "", true)->exists(r); });
        EXPECT_EQ(asked.size(), before + 1) << "each try asks";
        EXPECT_EQ(answer.state, c.state) << answer.data["errorDescription"].asString();
        if (c.errorCode) {
            EXPECT_EQ(answer.data["errorCode"].asInt(), c.errorCode);
        }
        EXPECT_EQ(fs->get_hasAccountInfo(), c.errorCode == 0);
    }
    // The accepted account stays for later operations.
    EXPECT_TRUE(ask([&](auto r) { at(fs, "", true)->exists(r); }).data["exists"].asBool());
    // One cancelled dialog and one for each of the three rows make 4, so the exists call just
    // above opened none.
    EXPECT_EQ(asked.size(), 4u);
}

// Parameterized tests are tied to the name of their fixture, so this suite is instantiated
// separately although its base class already is.
INSTANTIATE_TEST_SUITE_P(Servers, FtpFileSystemTest,
                         ::testing::Values(FtpTestServer::Kind::PYFTPDLIB, FtpTestServer::Kind::VSFTPD),
                         [](const auto& info) {
                             return std::string(info.param == FtpTestServer::Kind::PYFTPDLIB ? "pyftpdlib" : "vsftpd");
                         });

}  // namespace

namespace {

// 421 at PASV on the first session, then a PASV naming 10.9.8.7: the listing still
// arrives, from a fresh login and over a data connection to the control host.
TEST(FtpScriptedServerTest, RetriesAfter421AndIgnoresThePassiveHost) {
    lumora::test::FileSystemFixtureState state;
    FtpTestServer server(FtpTestServer::Kind::SCRIPTED);
    ASSERT_TRUE(server.running());
    auto fs = neb::NEBObject::createWithXML<neb::NEBFtpFileSystem>(aeris::XML::parse(
        "<ftpFileSystem id=\"ftpFS\" serverURL=\"ftp://127.0.0.1:" + std::to_string(server.port()) + "/\"/>"));
    fs->set_timeout(5);
    fs->setAccountInfo("u", "p");
    auto root = neb::NEBObject::create<neb::NEBFile>();
    root->set_fileSystem(fs);
    root->set_pathname("ftpFS/");
    root->set_isDirectory(true);
    root->getDirectory(neb::NEBFileRequest::to(state.recorder, "list"));
    ASSERT_TRUE(state.waitForAnswers(1));
    const auto& answer = state.recorder->answers[0];
    ASSERT_EQ(answer.state, "fileComplete") << answer.data["errorDescription"].asString();
    ASSERT_EQ(answer.data["fileArray"].size(), 1u);
    // The path has the file system's id in front, in the same form as the folder's own path, so a
    // listed file can be used for further requests as it is.
    EXPECT_EQ(answer.data["fileArray"].at(0).asObject<neb::NEBFile>()->get_pathname(), "ftpFS/a.txt");
}

// A session left unused says "quit" after its idle time; the 421 the server closes it
// with reaches no one, and the next operation logs in afresh.
TEST(FtpScriptedServerTest, AnIdleSessionQuitsAndTheNextOperationLogsInAgain) {
    lumora::test::FileSystemFixtureState state;
    FtpTestServer server(FtpTestServer::Kind::SCRIPTED);
    ASSERT_TRUE(server.running());
    auto fs = neb::NEBObject::createWithXML<neb::NEBFtpFileSystem>(aeris::XML::parse(
        "<ftpFileSystem id=\"ftpFS\" serverURL=\"ftp://127.0.0.1:" + std::to_string(server.port()) + "/\"/>"));
    fs->set_timeout(5);
    fs->setAccountInfo("u", "p");
    auto root = neb::NEBObject::create<neb::NEBFile>();
    root->set_fileSystem(fs);
    root->set_pathname("ftpFS/");
    root->set_isDirectory(true);
    // Until the server has written this file it reads as empty, which stands for no "quit" so far.
    const auto quitSeen = [&] { return readServed(server.served(".quit")); };
    // The server writes down the command before it answers: its 421 arriving shows it seen.
    const auto settle = [&](const std::string& until) {
        for (;;) {
            // The count is taken before the loop turns: a post that arrives between the turn and
            // the wait is then already beyond it, and the wait returns at once instead of missing
            // it. The loop ends when the text is as wanted or when nothing more is posted.
            auto seen = aeris::PostSignal::count();
            state.loop->runUntilIdle();
            if (quitSeen() == until || !aeris::PostSignal::waitBeyond(seen, 10000)) break;
        }
        state.loop->runUntilIdle();
    };
    // The second round shows that the file system works again after its session has ended, and
    // that the new session gets an idle time of its own.
    for (int listing = 1; listing <= 2; ++listing) {
        root->getDirectory(neb::NEBFileRequest::to(state.recorder, "list"));
        ASSERT_TRUE(state.waitForAnswers(listing));
        const auto& answer = state.recorder->answers.back();
        ASSERT_EQ(answer.state, "fileComplete") << listing << ": " << answer.data["errorDescription"].asString();
        const std::string before = listing == 1 ? "" : "quit\r\n";
        // After 9000 ms the session must still be open, and 1000 ms more, 10000 in all, must close
        // it. The server's file collects one "quit" line per round, so the expected text grows
        // from one line to two.
        state.loop->advance(9000);
        EXPECT_EQ(quitSeen(), before) << "before the idle time";
        state.loop->advance(1000);
        settle(before + "quit\r\n");
        ASSERT_EQ(quitSeen(), before + "quit\r\n");
        // The 421 that closes the session is answered to no one.
        EXPECT_EQ(state.recorder->answers.size(), static_cast<std::size_t>(listing));
    }
}

// Transfers whose data connection drops part-way end in an error, never in a short file
// taken as complete.
TEST(FtpScriptedServerTest, ADroppedDataConnectionFailsTheTransfer) {
    lumora::test::FileSystemFixtureState state;
    FtpTestServer server(FtpTestServer::Kind::SCRIPTED);
    ASSERT_TRUE(server.running());
    auto fs = neb::NEBObject::createWithXML<neb::NEBFtpFileSystem>(aeris::XML::parse(
        "<ftpFileSystem id=\"ftpFS\" serverURL=\"ftp://127.0.0.1:" + std::to_string(server.port()) + "/\"/>"));
    fs->set_timeout(5);
    fs->setAccountInfo("u", "p");
    auto file = [&](const std::string& name) {
        auto f = neb::NEBObject::create<neb::NEBFile>();
        f->set_fileSystem(fs);
        f->set_pathname("ftpFS/" + name);
        return f;
    };
    // Downloads into a file leave what was there before, and nothing beside it.
    lumora::test::TempDir local;
    // Two destinations: one with earlier content, which has to survive a failed download, and one
    // that does not exist, which must not appear.
    const auto kept = local.write("kept.bin", "old").string();
    const auto fresh = (local / "fresh.bin").string();
    const struct {
        const char* what;
        std::function<void(neb::NEBFileRequest)> call;
    } cases[] = {
        {"download aborted by the server", [&](auto r) { file("cut.bin")->loadFile(r); }},
        {"server gone during a download", [&](auto r) { file("gone.bin")->loadFile(r); }},
        {"download into a file aborted", [&](auto r) { fs->loadFileTo(file("cut.bin"), kept, replyFor(r)); }},
        {"server gone during a download into a file",
         [&](auto r) { fs->loadFileTo(file("gone.bin"), kept, replyFor(r)); }},
        {"new file, server gone", [&](auto r) { fs->loadFileTo(file("gone.bin"), fresh, replyFor(r)); }},
        {"upload cut off",
         [&](auto r) {
             auto up = file("up.bin");
             up->set_filedata(std::make_shared<aeris::ByteArray>(std::string(200000, 'y')));
             up->saveFile(r);
         }},
    };
    // All cases share one file system and one local folder, so what a case leaves behind would
    // also show in those after it. The two local checks run after the upload and the loads into
    // memory too, where they simply have to stay true.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        state.recorder->answers.clear();
        c.call(neb::NEBFileRequest::to(state.recorder, "req"));
        ASSERT_TRUE(state.waitForAnswers(1));
        state.loop->advance(1);
        // Exactly one message: the error. A transfer that reported its broken end as complete, or
        // answered once for the data connection and again for the control connection, would fail
        // here.
        ASSERT_EQ(state.recorder->answers.size(), 1u);
        EXPECT_EQ(state.recorder->answers[0].state, "fileError");
        EXPECT_EQ(local.read("kept.bin"), "old");
        EXPECT_EQ(namesIn(local.path()), std::vector<std::string>{"kept.bin"});
    }
}

}  // namespace

namespace {

// Runs the virtual clock at the pace of real time, for a real server whose pace is the
// point: the answer must come before maxMs.
bool pumpInRealTime(aeris::MainLoop& loop, const std::function<bool()>& done, double maxMs = 30000) {
    const auto begin = std::chrono::steady_clock::now();
    auto last = begin;
    for (;;) {
        // Taken before the loop turns, so that a post coming in meanwhile ends the wait below at
        // once.
        auto seen = aeris::PostSignal::count();
        loop.runUntilIdle();
        if (done()) return true;
        // The wait is short so that the clock goes on even when nothing is posted; otherwise a
        // stalled transfer would not reach its time-out.
        aeris::PostSignal::waitBeyond(seen, 5);
        const auto now = std::chrono::steady_clock::now();
        // The virtual clock moves by the real time since the last round: if 5 ms went by, it gains
        // 5 ms. Time-outs of the connection are so measured against the server's true speed, where
        // a clock turned freely would run them out at once.
        loop.advance(std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
        if (std::chrono::duration<double, std::milli>(now - begin).count() > maxMs) return done();
    }
}

// 3 MiB to a reader that takes it at about 2 MB/s, with a 600 ms time-out: the upload
// lives on its progress, and what waits in the data connection stays bounded.
TEST(FtpScriptedServerTest, ASlowUploadRunsAsLongAsItMoves) {
    lumora::test::FileSystemFixtureState state;
    FtpTestServer server(FtpTestServer::Kind::SCRIPTED);
    ASSERT_TRUE(server.running());
    // The time-out leaves room for a loaded machine; the upload takes about twice as long.
    auto ftp = std::make_shared<NEBFtpConnection>(neb::NEBFtpSettings{"127.0.0.1", server.port(), "u", "p", 1500});
    // 9 << 20 is 9437184 bytes. The scripted reader has to take longer over them than the time-out
    // of 1500 ms, or the test would pass even if progress did not renew the wait.
    const auto content = patternedFtpBytes(9 << 20);
    std::vector<double> progress;
    std::size_t mostQueued = 0;
    int answers = 0;
    NEBFtpConnection::Result result;
    ftp->store(
        "/slow.bin", std::make_shared<aeris::ByteArray>(std::string_view(content)),
        [&](const NEBFtpConnection::Result& r) {
            ++answers;
            result = r;
        },
        [&](double loaded, double total) {
            progress.push_back(loaded);
            EXPECT_EQ(total, static_cast<double>(content.size()));
            // Sampled whenever progress is reported, to find the most that was waiting to be sent
            // at such a moment.
            mostQueued = std::max(mostQueued, ftp->uploadQueued());
        });
    ASSERT_TRUE(pumpInRealTime(*state.loop.loop(), [&] { return answers > 0; }));
    ASSERT_TRUE(result.ok) << result.text;
    EXPECT_TRUE(readServed(server.served("slow.bin")) == content);
    EXPECT_GE(progress.size(), 2u);
    // Equal neighbours are allowed here; the figures may just not go back.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    // The bound allows one piece beyond the window. Without such a limit a slow reader would leave
    // most of the 9 MiB waiting in memory.
    EXPECT_LE(mostQueued, NEBFtpConnection::kUploadWindow + NEBFtpConnection::kUploadPiece);
}

// An upload that fails part-way (here: called off) leaves the file it was to replace as
// it was.
TEST(FtpScriptedServerTest, AFailedUploadLeavesTheOldFile) {
    lumora::test::FileSystemFixtureState state;
    FtpTestServer server(FtpTestServer::Kind::SCRIPTED);
    ASSERT_TRUE(server.running());
    // The temporary stream is closed at the end of this statement, so the old content is on disk
    // before the upload begins.
    std::ofstream(server.served("slow-keep.bin")) << "old";
    auto fs = neb::NEBObject::createWithXML<neb::NEBFtpFileSystem>(aeris::XML::parse(
        "<ftpFileSystem id=\"ftpFS\" serverURL=\"ftp://127.0.0.1:" + std::to_string(server.port()) + "/\"/>"));
    fs->setAccountInfo("u", "p");
    auto file = neb::NEBObject::create<neb::NEBFile>();
    file->set_fileSystem(fs);
    file->set_pathname("ftpFS/slow-keep.bin");
    file->set_filedata(std::make_shared<aeris::ByteArray>(patternedFtpBytes(4 << 20)));
    file->saveFile(neb::NEBFileRequest::to(state.recorder, "save"));
    auto& answers = state.recorder->answers;
    // The first message has to be progress: it shows that bytes have moved and that the upload is
    // not finished, which is the moment to call it off. The 4 MiB of content keep it from being
    // complete by then.
    ASSERT_TRUE(state.waitForAnswers(1));
    ASSERT_EQ(answers.back().state, "fileProgress");
    fs->cancel();
    state.loop->runUntilIdle();
    state.loop->advance(1);
    // The progress message and one error. Calling off has to answer the waiting request, and no
    // further progress may follow.
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers.back().state, "fileError");
    EXPECT_EQ(readServed(server.served("slow-keep.bin")), "old");
}

// A listing without end is refused at its bound; one whose lines end in CR alone is read.
TEST(FtpScriptedServerTest, ListingsWithoutEndOrWithCrLines) {
    lumora::test::FileSystemFixtureState state;
    FtpTestServer server(FtpTestServer::Kind::SCRIPTED);
    ASSERT_TRUE(server.running());
    neb::NEBFtpSettings settings{"127.0.0.1", server.port(), "u", "p", 5000};
    // 1 << 20 is 1048576 bytes, reported as "1 MB" in the error text below. The limit is set low
    // so that the endless listing reaches it quickly.
    settings.listingLimit = 1 << 20;
    auto ftp = std::make_shared<NEBFtpConnection>(settings);
    ftp->login([](const NEBFtpConnection::Result&) {});  // the scripted server's first session ends at PASV
    // The login's callback does nothing, so its end is seen by the connection no longer being
    // busy; the list request waits for that.
    ASSERT_TRUE(lumora::test::pumpUntil(*state.loop.loop(), [&] { return !ftp->busy(); }));
    int answers = 0;
    NEBFtpConnection::Result result;
    ftp->list("/endless", [&](const NEBFtpConnection::Result& r) {
        ++answers;
        result = r;
    });
    ASSERT_TRUE(lumora::test::pumpUntil(*state.loop.loop(), [&] { return answers > 0; }));
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.text.find("larger than 1 MB"), std::string::npos) << result.text;

    // The second half goes through a file system, which makes its own connections, so the refused
    // listing above has no part in it.
    auto fs = neb::NEBObject::createWithXML<neb::NEBFtpFileSystem>(aeris::XML::parse(
        "<ftpFileSystem id=\"ftpFS\" serverURL=\"ftp://127.0.0.1:" + std::to_string(server.port()) + "/\"/>"));
    fs->setAccountInfo("u", "p");
    auto folder = neb::NEBObject::create<neb::NEBFile>();
    folder->set_fileSystem(fs);
    folder->set_pathname("ftpFS/cronly");
    folder->set_isDirectory(true);
    folder->getDirectory(neb::NEBFileRequest::to(state.recorder, "list"));
    ASSERT_TRUE(state.waitForAnswers(1));
    const auto& answer = state.recorder->answers[0];
    ASSERT_EQ(answer.state, "fileComplete") << answer.data["errorDescription"].asString();
    // Two entries show that CR alone was taken as the end of a line; split at LF, the whole answer
    // would have been a single line.
    EXPECT_EQ(answer.data["fileArray"].size(), 2u);
}

}  // namespace
