/*
 * Runs the updater against a real HTTP server on loopback that serves a temporary site folder.
 * publish() writes a package and its description into that folder, check() starts a request and
 * turns the loop until the updater is idle, and a Recorder keeps the states sent back. The tests
 * compare those states and then look into the storage folder to see what was kept or unpacked. A
 * key has to be trusted through trustKey() before an update can be offered.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/io/File.h"
#include "neb/core/NEBConfiguration.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/driver/NEBAerisUpdater.h"
#include "support/LoopPump.h"
#include "support/TempDir.h"
#include "support/UpdatePackages.h"

// POSIX leaves the declaration of environ to the program. It is handed to posix_spawn so that
// Python runs with the environment of the test.
extern char** environ;

namespace neb::test {
namespace {

// Python's HTTP server on loopback, serving a folder.
class FolderServer {
public:
    // Returns only after the server has printed its first line, which Python does once its socket
    // is listening, so requests may follow at once. If anything fails on the way, port_ stays 0,
    // and tests assert on that first.
    explicit FolderServer(const std::filesystem::path& folder) {
        int out[2];
        if (::pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The actions run in this order in the child. Standard output becomes the pipe, and
        // standard error goes to /dev/null because http.server logs its requests there.
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // A named string, because argv keeps a bare pointer into it until the spawn is done.
        const std::string dir = folder.string();
        // Without -u Python would buffer its output to a pipe and the line with the port would not
        // arrive, leaving fgets waiting. Port 0 lets the kernel choose a free one, so parallel
        // runs do not collide.
        std::vector<const char*> argv = {"/usr/bin/python3", "-u",        "-m",          "http.server", "0",
                                         "--bind",           "127.0.0.1", "--directory", dir.c_str(),   nullptr};
        // posix_spawn reports failure by its return value and may leave the pid undefined, so pid_
        // is set back to a value the destructor skips.
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, const_cast<char* const*>(argv.data()), environ) != 0)
            pid_ = -1;
        // The parent has to give up its own write end before reading. While it stays open, a child
        // that dies without a word would never bring the end of file, and fgets would block.
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        // "Serving HTTP on 127.0.0.1 port N (...)"
        FILE* said = ::fdopen(out[0], "r");
        char line[256] = {};
        if (said && std::fgets(line, sizeof line, said))
            std::sscanf(std::strstr(line, "port") ? std::strstr(line, "port") : "", "port %d", &port_);
        // Closes the descriptor out[0] along with the stream.
        if (said) std::fclose(said);
    }
    // The check for a positive pid matters, since kill() with -1 addresses every process the user
    // may signal. Waiting reaps the child, so the server has ended before its folder is removed.
    ~FolderServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + "/" + path; }
    int port() const { return port_; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

// Binding to port 0 makes the kernel assign a port, which getsockname reads back. The socket never
// listens and is closed, so a connection to that port is refused; that stands for a server that is
// down.
int unusedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// Keeps the states in the order they arrive. Tests compare the whole vector, so an answer given
// twice fails just as a wrong one does.
class Recorder : public NEBMessageHandler {
public:
    bool stateMessage(const std::shared_ptr<NEBStateMessage>& message) override {
        states.push_back(message->get_state());
        return true;
    }
    std::vector<std::string> states;
};

// Checks of a running version 2.0.0 against descriptions served on loopback.
class AerisUpdaterTest : public ::testing::Test, protected lumora::test::UpdatePackages {
protected:
    AerisUpdaterTest() { aeris::File::setApplicationStoragePath(storage.path()); }
    // May be called again in the same test: the later value then counts, which is how
    // OutcomesOfChecks takes the trust away with an empty key.
    void trustKey(const std::string& key) {
        auto element = aeris::XML::parse("<config name='updatePublicKey'/>");
        element.setAttribute("value", key);
        NEBConfiguration::create(element);
    }
    // Serves the package and a description of it, with `entry` overriding attributes.
    void publish(const std::string& bytes, const std::string& described, const std::string& extra = "",
                 const std::string& size = "") {
        // The name is fixed, so a later publish() replaces the package of the one before.
        site.write("pkg.zip", bytes);
        std::string attrs = " platform='Linux' version='" + described + "'";
        // A default is added only if `extra` does not name the attribute, since XML forbids the
        // same attribute twice. With extra "size='12x'" the computed size is left out and the
        // other defaults stay.
        if (extra.find("url=") == std::string::npos) attrs += " url='" + server.url("pkg.zip") + "'";
        if (extra.find("size=") == std::string::npos)
            attrs += " size='" + (size.empty() ? std::to_string(bytes.size()) : size) + "'";
        // Hash and signature are made from the bytes really served, so a case is wrong only in
        // what it overrides.
        if (extra.find("sha256=") == std::string::npos) attrs += " sha256='" + sha256(bytes) + "'";
        if (extra.find("signature=") == std::string::npos) attrs += " signature='" + sign(bytes) + "'";
        // The entry for the other platform comes first and has the higher version. An updater that
        // ignored the platform would pick 9.9 and fail the cases that expect silence.
        site.write("update.xml", "<updates><update platform='Win' url='x' version='9.9'/><update" + attrs + " " +
                                     extra + "/></updates>");
    }
    // Uses a new recorder for each check, so the returned states belong to this check alone. An
    // empty result means the updater finished without an answer.
    std::vector<std::string> check(const std::string& url = "") {
        auto recorder = NEBObject::create<Recorder>();
        // Kept in the fixture because a test may go on to install with the same message.
        reply = std::make_shared<NEBStateMessage>("checkUpdate", recorder);
        updater->checkUpdate(url.empty() ? server.url("update.xml") : url, "2.0.0", reply);
        lumora::test::pumpUntil(*loop.loop(), [&] { return !updater->get_isChecking(); });
        return recorder->states;
    }

    // Members are built in this order and destroyed in reverse. The server needs the path of
    // `site`, and it is stopped before that folder is deleted.
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope classes;
    lumora::test::TempDir storage;
    lumora::test::TempDir site;
    FolderServer server{site.path()};
    std::shared_ptr<NEBAerisUpdater> updater = NEBObject::create<NEBAerisUpdater>();
    std::shared_ptr<NEBStateMessage> reply;
};

TEST_F(AerisUpdaterTest, ANewerSignedBuildIsOfferedAndUnpackedOnConfirmation) {
    ASSERT_GT(server.port(), 0);
    trustKey(publicKey());
    publish(package("deflated", "2.1.0"), "2.1.0");
    auto recorder = NEBObject::create<Recorder>();
    reply = std::make_shared<NEBStateMessage>("checkUpdate", recorder);
    updater->checkUpdate(server.url("update.xml"), "2.0.0", reply);
    // A second request while one runs is dropped.
    auto second = std::make_shared<NEBStateMessage>("checkUpdate", recorder);
    updater->checkUpdate(server.url("update.xml"), "2.0.0", second);
    lumora::test::pumpUntil(*loop.loop(), [&] { return !updater->get_isChecking(); });
    // Both messages lead to the same recorder, so an answer to the dropped request would show here
    // as a second entry.
    ASSERT_EQ(recorder->states, std::vector<std::string>{"updateAvailable"});
    EXPECT_TRUE(updater->get_isUpdateAvailable());
    const Value data = reply->get_data();
    EXPECT_EQ(data.get("currentVersion").asString(), "2.0.0");
    EXPECT_EQ(data.get("latestVersion").asString(), "2.1.0");
    // Before the user agrees, the package only lies in storage as a file. Its version folder
    // appears after the confirmation below.
    EXPECT_TRUE(std::filesystem::exists(storage / "Update.aeris"));
    EXPECT_FALSE(std::filesystem::exists(storage / "Update" / "2.1.0"));

    // The confirmation travels in the message that carried the offer, with its state changed.
    reply->set_state("responseOk");
    EXPECT_TRUE(updater->stateMessage(reply));
    EXPECT_EQ(storage.read("Update/2.1.0/bin/lumora"), "#!/bin/sh\necho newer build\n");
}

TEST_F(AerisUpdaterTest, OutcomesOfChecks) {
    ASSERT_GT(server.port(), 0);
    const std::string key = publicKey();
    const std::string good = package("deflated", "2.1.0");
    // One bit in the middle is flipped. These bytes are never served; they only yield a
    // well-formed signature that belongs to other content.
    const std::string tampered = [&] {
        std::string t = good;
        t[t.size() / 2] ^= 1;
        return t;
    }();
    // `described` is the version in update.xml and may differ from the one inside the package. For
    // example, a 2.0.5 package described as 2.1.0 is newer than the running 2.0.0, yet it ends
    // without an offer and without an error.
    const struct {
        const char* name;
        std::string bytes;
        std::string described;
        std::string extra;
        std::string size;
        const char* answer;  // "" for none
    } cases[] = {
        {"equal", package("deflated", "2.0.0"), "2.0.0", "", "", ""},
        {"older", package("deflated", "1.9.9"), "1.9.9", "", "", ""},
        {"no update", good, "NOUPDATE", "", "", ""},
        {"package of the running build", package("deflated", "2.0.0"), "2.1.0", "", "", ""},
        {"package older than described", package("deflated", "2.0.5"), "2.1.0", "", "", ""},
        {"size not a number", good, "2.1.0", "size='12x'", "", "updaterLoadError"},
        {"smaller than described", good, "2.1.0", "", std::to_string(good.size() + 1), "updaterLoadError"},
        {"larger than described", good, "2.1.0", "", std::to_string(good.size() / 2), "updaterLoadError"},
        {"hash", good, "2.1.0", "sha256='" + std::string(64, 'a') + "'", "", "updaterLoadError"},
        {"signature", good, "2.1.0", "signature='" + sign(tampered) + "'", "", "updaterLoadError"},
        {"traversal", package("traversal", "2.1.0"), "2.1.0", "", "", "updaterLoadError"},
        {"link", package("link", "2.1.0"), "2.1.0", "", "", "updaterLoadError"},
        {"missing package", good, "2.1.0", "url='" + server.url("absent.zip") + "'", "", "updaterLoadError"},
    };
    trustKey(key);
    // The cases share one updater and one storage folder, so what one leaves behind would disturb
    // the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        publish(c.bytes, c.described, c.extra, c.size);
        const auto states = check();
        if (*c.answer)
            EXPECT_EQ(states, std::vector<std::string>{c.answer});
        else
            EXPECT_TRUE(states.empty());
        // Holds for silent outcomes and errors alike: a package that is not offered does not stay
        // in storage.
        EXPECT_FALSE(std::filesystem::exists(storage / "Update.aeris"));
    }

    // Two ways of having no description, a missing file and a refused connection, give the same
    // state.
    EXPECT_EQ(check(server.url("absent.xml")), std::vector<std::string>{"updateInfoLoadError"});
    EXPECT_EQ(check("http://127.0.0.1:" + std::to_string(unusedPort()) + "/update.xml"),
              std::vector<std::string>{"updateInfoLoadError"});

    // Without a trusted key nothing is even downloaded.
    trustKey("");
    // The same package and version that is offered when its key is trusted, so the missing key
    // alone explains the silence.
    publish(good, "2.1.0");
    EXPECT_TRUE(check().empty());
    EXPECT_FALSE(std::filesystem::exists(storage / "Update.aeris"));
}

TEST_F(AerisUpdaterTest, AFileChangedAfterItsCheckIsNotInstalled) {
    trustKey(publicKey());
    publish(package("deflated", "2.1.0"), "2.1.0");
    ASSERT_EQ(check(), std::vector<std::string>{"updateAvailable"});
    // Replaces the verified download with other bytes between the offer and the installation.
    storage.write("Update.aeris", package("deflated", "2.1.0") + "tail");
    auto recorder = NEBObject::create<Recorder>();
    // A new recorder keeps the earlier "updateAvailable" out of the comparison below.
    reply->set_target(recorder);
    // installUpdate() is static and works through the registered instance, so the updater that
    // made the check has to be registered first.
    NEBUpdater::set_instance(updater);
    NEBUpdater::installUpdate(reply);
    EXPECT_EQ(recorder->states, std::vector<std::string>{"updateInstallError"});
    // Not even the parent folder of the versions may exist, so the refusal comes before anything
    // is unpacked.
    EXPECT_FALSE(std::filesystem::exists(storage / "Update"));
}

}  // namespace
}  // namespace neb::test
