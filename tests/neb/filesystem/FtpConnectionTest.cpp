#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "FileSystemTestSupport.h"
#include "FtpServers.h"
#include "neb/filesystem/NEBFtpConnection.h"
#include "neb/filesystem/NEBFtpListing.h"

using lumora::test::FtpTestServer;
using neb::NEBFtpConnection;

namespace {

std::string patternedFtpBytes(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 251 + (i >> 8)) & 0xFF);
    return s;
}

std::string readServed(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class FtpConnectionTest : public ::testing::TestWithParam<FtpTestServer::Kind> {
protected:
    lumora::test::FileSystemFixtureState state;
    FtpTestServer server{GetParam()};

    std::shared_ptr<NEBFtpConnection> connect(const std::string& login, const std::string& password) {
        return std::make_shared<NEBFtpConnection>(
            neb::NEBFtpSettings{"127.0.0.1", server.port(), login, password, 20000});
    }
    // Runs one operation to its single answer.
    NEBFtpConnection::Result run(const std::function<void(NEBFtpConnection::Done)>& call) {
        int answers = 0;
        NEBFtpConnection::Result result;
        call([&](const NEBFtpConnection::Result& r) {
            ++answers;
            result = r;
        });
        EXPECT_EQ(answers, 0) << "answered inside the call";
        EXPECT_TRUE(lumora::test::pumpUntil(*state.loop.loop(), [&] { return answers > 0; }));
        state.loop->runUntilIdle();
        EXPECT_EQ(answers, 1);
        return result;
    }
};

TEST_P(FtpConnectionTest, SessionAgainstARealServer) {
    ASSERT_TRUE(server.running()) << server.name() << " did not start";
    auto wrong = connect(server.kind() == FtpTestServer::Kind::VSFTPD ? "nosuchuser" : server.login(), "wrong");
    auto refused = run([&](auto done) { wrong->login(done); });
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.code, 530) << refused.text;

    auto ftp = connect(server.login(), server.password());
    auto login = run([&](auto done) { ftp->login(done); });
    ASSERT_TRUE(login.ok) << login.text;
    EXPECT_EQ(ftp->hasMLST(), server.offersMLST());

    const std::string dir = server.remoteDir();
    auto made = run([&](auto done) { ftp->simple("MKD", dir + "new folder", done); });
    EXPECT_TRUE(made.ok) << made.text;

    for (std::size_t size : {std::size_t(0), std::size_t(65536), std::size_t(65537), std::size_t(5 << 20)}) {
        const auto bytes = patternedFtpBytes(size);
        const std::string name = "file " + std::to_string(size) + ".bin";
        auto stored = run([&](auto done) { ftp->store(dir + name, bytes, done); });
        ASSERT_TRUE(stored.ok) << size << ": " << stored.text;
        const auto onDisk = readServed(server.served(name));
        EXPECT_TRUE(onDisk == bytes) << size << " bytes stored as " << onDisk.size();
        auto loaded = run([&](auto done) { ftp->retrieve(dir + name, done); });
        ASSERT_TRUE(loaded.ok) << size << ": " << loaded.text;
        EXPECT_TRUE(loaded.data == bytes) << size << " bytes came back different";
        auto sized = run([&](auto done) { ftp->size(dir + name, done); });
        EXPECT_EQ(sized.size, static_cast<double>(size)) << sized.text;
    }

    auto listing = run([&](auto done) { ftp->list(dir, done); });
    ASSERT_TRUE(listing.ok) << listing.text;
    std::vector<std::string> names;
    std::istringstream lines(listing.data);
    for (std::string line; std::getline(lines, line);) {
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
    EXPECT_GE(missingLoad.code, 400) << missingLoad.text;

    EXPECT_TRUE(run([&](auto done) { ftp->simple("DELE", dir + "file 0.bin", done); }).ok);
    EXPECT_FALSE(std::filesystem::exists(server.served("file 0.bin")));
    EXPECT_TRUE(run([&](auto done) { ftp->simple("RMD", dir + "new folder", done); }).ok);
    // A name that would inject a second command is never sent.
    auto injected = run([&](auto done) { ftp->simple("DELE", dir + "x\r\nDELE file 65536.bin", done); });
    EXPECT_FALSE(injected.ok);
    EXPECT_TRUE(std::filesystem::exists(server.served("file 65536.bin")));
}

INSTANTIATE_TEST_SUITE_P(Servers, FtpConnectionTest,
                         ::testing::Values(FtpTestServer::Kind::PYFTPDLIB, FtpTestServer::Kind::VSFTPD),
                         [](const auto& info) {
                             return std::string(info.param == FtpTestServer::Kind::PYFTPDLIB ? "pyftpdlib" : "vsftpd");
                         });

// A server that accepts but never greets: the wait ends on the virtual clock.
TEST(FtpConnectionTimeoutTest, ASilentServerTimesOut) {
    lumora::test::FileSystemFixtureState state;
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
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
    EXPECT_EQ(neb::ftpPassivePort("227 =127,0,0,1,4,1"), std::nullopt);
    EXPECT_EQ(neb::ftpPassivePort("227 (1,2,3,4,300,1)"), std::nullopt);
    EXPECT_EQ(neb::ftpPassivePort("227 (1,2,3,4,0,0)"), std::nullopt);
}

}  // namespace
