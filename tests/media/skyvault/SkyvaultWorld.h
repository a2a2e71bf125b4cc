/*
 * Runs the real client against a local server process and lets a test steer and observe both ends.
 * The fixture's constructor starts the server and points certificates, storage, configuration and
 * the URL opener at it. A test checks started, calls makeClient(), sets the server's behaviour
 * with control(), passes messages from answers to the client and lets waitFor() run the loop until
 * they are answered. What happened is then read from the logs, the stored record, the opened
 * addresses and the broadcasts. Several of these settings belong to the whole process, so the
 * destructor takes back the handler, the certificate file, the broadcasts and the registered
 * clients.
 */
#pragma once

// The loopback cloud stand-in (tests/engine/fs/orvane_server.py with its identity service)
// for the cloud client and the screens over it: a server per case, the client configured
// for it, the browser stand-in, what the messages were answered with.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "aeris/core/ByteArray.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/io/File.h"
#include "aeris/net/NetworkSettings.h"
#include "aeris/net/URLOpener.h"
#include "media/skyvault/QKSkyvaultFilesystem.h"
#include "neb/core/NEBConfiguration.h"
#include "neb/core/NEBMessage.h"
#include "support/ClientAnswers.h"
#include "support/ControlFile.h"
#include "support/LoopPump.h"
#include "support/TempDir.h"
#include "support/engine/NetTestServers.h"
#include "utils/QKUtils.h"

namespace media::test {

inline constexpr const char* kClientId = "lumoratestclient01";
inline constexpr const char* kSecret = "5b0e8f1c-2d4a-4e6b-9c3d-7a1f0e2b4c6d";
// The space, "&" and "=" have a meaning in form data and addresses, so the sign-in works only if
// the password is escaped on the way.
inline constexpr const char* kPassword = "pa ss&word=1";

// Resolves a path in the source tree. Without LUMORA_SOURCE_DIR it is taken from the working
// directory, as in "./tests/engine/fs/orvane_server.py".
inline std::string source(const std::string& path) {
    const char* src = std::getenv("LUMORA_SOURCE_DIR");
    return std::string(src ? src : ".") + "/" + path;
}

using ::lumora::test::readWholeFile;

// What a caller's message was answered with, in order: "state" or "state: error text".
using Answers = lumora::test::ClientAnswers;

class Broadcasts : public neb::NEBObject {
public:
    bool takeMessage(const neb::NEBMessagePtr& message) override {
        seen.push_back(message->get_selector());
        return true;
    }
    std::vector<std::string> seen;
};

class SkyvaultTest : public ::testing::Test {
protected:
    // GoogleTest's fatal assertions cannot be used in a constructor, so the outcome is kept in
    // started and each test or SetUp() asserts it.
    SkyvaultTest() {
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete before the server is launched.
        std::ofstream(dir.path() / "config.json")
            << "{\"client_id\": \"" << kClientId << "\", \"client_secret\": \"" << kSecret
            << "\", \"accounts\": {\"ann\": \"" << kPassword << "\"}, \"plain_tokens\": []}";
        port = ts::test::FreePort();
        const auto& pki = ts::test::Pki();
        // The wait for the port runs only if the process could be started.
        started = server.Start({"/usr/bin/python3", source("tests/engine/fs/orvane_server.py"), std::to_string(port),
                                dir.path().string(), pki.Crt("good").string(), pki.Key("good").string()},
                               dir.path() / "server.log") &&
                  ts::test::WaitForPort(server, port);
        aeris::NetworkSettings::setCertificateAuthorityFile(pki.caPem.string());
        ::setenv("SSL_CERT_FILE", pki.caPem.string().c_str(), 1);
        // The home lies in this test's own temporary directory, so no stored sign-in is found from
        // an earlier test.
        aeris::File::setApplicationStoragePath(dir.path() / "home");
        const std::string host = "localhost:" + std::to_string(port);
        neb::NEBConfiguration::initConfigs(aeris::XML::parse(
            "<config><entry name=\"Tosk_clientID\" value=\"" + std::string(kClientId) +
            "\"/><entry name=\"Tosk_secret\" value=\"" + kSecret + "\"/><entry name=\"Tosk_host\" value=\"" + host +
            "\"/><entry name=\"Skyvault_host\" value=\"" + host + "\"/></config>"));
        aeris::URLOpener::setHandler([this](const std::string& url) {
            opened.push_back(url);
            // An empty mode records the address without starting a browser.
            if (!browserMode.empty())
                browsers.push_back(aeris::URLOpener::spawn(
                    {"/usr/bin/python3", source("tests/media/skyvault/browser_standin.py"), browserMode, url}));
        });
        neb::NEBMessage::registerForBroadcast(QKSkyvaultFilesystem::SELECTOR_SIGNED_IN, broadcasts);
        neb::NEBMessage::registerForBroadcast(QKSkyvaultFilesystem::SELECTOR_SIGNED_OUT, broadcasts);
    }
    ~SkyvaultTest() override {
        // The handler captures this fixture and must be gone before the fixture is.
        aeris::URLOpener::setHandler(nullptr);
        for (pid_t pid : browsers)
            if (pid > 0) ::waitpid(pid, nullptr, 0);
        aeris::NetworkSettings::setCertificateAuthorityFile("");
        neb::NEBMessage::unregisterForBroadcast(QKSkyvaultFilesystem::SELECTOR_SIGNED_IN, broadcasts);
        neb::NEBMessage::unregisterForBroadcast(QKSkyvaultFilesystem::SELECTOR_SIGNED_OUT, broadcasts);
        QKServiceClientManager::removeAll();
    }

    std::shared_ptr<QKSkyvaultFilesystem> makeClient() { return neb::NEBObject::create<QKSkyvaultFilesystem>(); }
    // The count is the total held in answers, not the number of new lines. Running the loop until
    // idle afterwards lets a surplus answer arrive, so an exact comparison notices it.
    void waitFor(std::size_t count) {
        EXPECT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] { return answers->lines.size() >= count; }))
            << answers->lines.size();
        loop->runUntilIdle();
    }
    void control(const std::string& json) { lumora::test::writeControlFile(dir.path() / "control.json", json); }
    // Keeps what follows the first "|" of each line. A line without one stays whole, because npos
    // + 1 wraps round to 0.
    std::vector<std::string> identityLog() const {
        std::vector<std::string> lines;
        std::istringstream in(readWholeFile(dir.path() / "identity.log"));
        for (std::string line; std::getline(in, line);) lines.push_back(line.substr(line.find('|') + 1));
        return lines;
    }
    aeris::Value stored() const {
        return utils::QKUtils::readFromEncryptedStorage(QKSkyvaultFilesystem::PREFERENCE_STORAGE_KEY);
    }
    // Waits for one line beyond those already there and leaves its own line behind. A failed
    // ASSERT here returns from the helper but does not stop the calling test.
    void signInNatively(const std::shared_ptr<QKSkyvaultFilesystem>& client) {
        const auto before = answers->lines.size();
        client->loginWithCredentials("ann", kPassword, answers->ask("login"));
        waitFor(before + 1);
        ASSERT_EQ(answers->lines.back(), "login ServiceClientHandler_complete");
    }

    // Members are destroyed in reverse order: the server object goes before the directory it
    // writes to, and the loop goes last.
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope classes;
    lumora::test::TempDir dir;
    ts::test::ChildProcess server;
    int port = 0;
    bool started = false;
    std::string browserMode;
    std::vector<std::string> opened;
    std::vector<pid_t> browsers;
    std::shared_ptr<Answers> answers = lumora::test::ClientAnswers::make(QKServiceClient::STATE_PROGRESS);
    std::shared_ptr<Broadcasts> broadcasts = neb::NEBObject::create<Broadcasts>();
};

}  // namespace media::test
