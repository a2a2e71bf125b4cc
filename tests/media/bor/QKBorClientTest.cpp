// The photo catalog client and its source against the loopback stand-in
// (bor_standin.py): the cloud client's token on every request, the guard, catalogs once,
// assets newest first, ids encoded into the path, renditions only on the service's own
// server, and the failures, each answered with a text and the progress ended.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/XML.h"
#include "aeris/io/File.h"
#include "aeris/net/NetworkSettings.h"
#include "media/bor/QKBorClient.h"
#include "media/bor/QKBorMediaHandler.h"
#include "media/skyvault/QKSkyvaultFilesystem.h"
#include "neb/core/NEBConfiguration.h"
#include "support/ClientAnswers.h"
#include "support/ControlFile.h"
#include "support/LoopPump.h"
#include "support/SourceMessages.h"
#include "support/TempDir.h"
#include "support/engine/NetTestServers.h"
#include "utils/QKUtils.h"

namespace media::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* kToken = "cloud-token-5d1e";

std::string source(const std::string& path) {
    const char* src = std::getenv("LUMORA_SOURCE_DIR");
    return std::string(src ? src : ".") + "/" + path;
}

using ::lumora::test::readWholeFile;

using Answers = lumora::test::ClientAnswers;

using Manager = lumora::test::SourceMessages;

class Source : public QKBorMediaHandler {
public:
    using QKBorMediaHandler::historyBack;
    using QKBorMediaHandler::historyFore;
    using QKBorMediaHandler::trackCellIndex;
    std::vector<std::string> ids() {
        std::vector<std::string> out;
        for (const auto& item : getChildNodes()) out.push_back(item.get("id").asString());
        return out;
    }
};

class BorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        shared = new Shared;
        std::ofstream(shared->dir.path() / "config.json") << "{\"token\": \"" << kToken << "\"}";
        shared->port = ts::test::FreePort();
        shared->untrustedPort = ts::test::FreePort();
        const auto& pki = ts::test::Pki();
        shared->started =
            shared->server.Start(
                {"/usr/bin/python3", source("tests/media/bor/bor_standin.py"), std::to_string(shared->port),
                 shared->dir.path().string(), pki.Crt("good").string(), pki.Key("good").string(),
                 std::to_string(shared->untrustedPort), pki.Crt("unknown").string(), pki.Key("unknown").string()},
                shared->dir.path() / "server.log") &&
            ts::test::WaitForPort(shared->server, shared->port) &&
            ts::test::WaitForPort(shared->server, shared->untrustedPort);
    }
    static void TearDownTestSuite() {
        delete shared;
        shared = nullptr;
    }

    BorTest() {
        std::filesystem::remove(shared->dir.path() / "requests.log");
        control("{}");
        aeris::NetworkSettings::setCertificateAuthorityFile(ts::test::Pki().caPem.string());
        aeris::File::setApplicationStoragePath(home.path());
        configure(server());
        // The cloud client signed in as a previous run left it (read after its start, which
        // would refresh the token with its service).
        cloud = neb::NEBObject::create<QKSkyvaultFilesystem>();
        utils::QKUtils::saveToEncryptedStorage(QKSkyvaultFilesystem::PREFERENCE_STORAGE_KEY,
                                               aeris::Value::map({{"accessToken", kToken}, {"userId", "u1"}}));
        cloud->readPrefs();
    }
    ~BorTest() override {
        aeris::NetworkSettings::setCertificateAuthorityFile("");
        QKServiceClientManager::removeAll();
    }

    static std::string server(int port = 0) { return "https://localhost:" + std::to_string(port ? port : shared->port); }
    static void configure(const std::string& address) {
        neb::NEBConfiguration::initConfigs(
            aeris::XML::parse("<config><entry name=\"Bor_server\" value=\"" + address + "\"/></config>"));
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
    std::string ask(const std::function<void(const neb::NEBStateMessagePtr&)>& call, const std::string& selector) {
        const auto before = answers->lines.size();
        call(answers->ask(selector));
        EXPECT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] { return answers->lines.size() > before; }));
        loop->runUntilIdle();
        return answers->lines.size() > before ? answers->lines.back() : "";
    }

    struct Shared {
        lumora::test::TempDir dir;
        ts::test::ChildProcess server;
        int port = 0;
        int untrustedPort = 0;
        bool started = false;
    };
    static Shared* shared;

    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope classes;
    lumora::test::TempDir home;
    std::shared_ptr<QKSkyvaultFilesystem> cloud;
    std::shared_ptr<Answers> answers = lumora::test::ClientAnswers::make();
};

BorTest::Shared* BorTest::shared = nullptr;

TEST_F(BorTest, TheSourceBrowsesCatalogsOnceAssetsNewestFirstAndImportsTheLargeRendition) {
    ASSERT_TRUE(shared->started);
    auto source = neb::NEBObject::create<Source>();
    auto manager = neb::NEBObject::create<Manager>();
    source->set_target(manager);
    EXPECT_EQ(QKBorMediaHandler::install(), source);
    EXPECT_TRUE(source->get_available());
    source->needsAuthentication(std::make_shared<neb::NEBStateMessage>("needsAuthentication", manager, "None"));
    EXPECT_THAT(manager->seen, ElementsAre("needsAuthentication QKMediaHandlerAuthenticated"));

    auto settle = [&](std::size_t items) {
        EXPECT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] { return source->getChildNodes().size() == items; }));
        loop->runUntilIdle();
    };
    source->historyFore();
    settle(2);
    EXPECT_THAT(source->ids(), ElementsAre("urn:albumcast:catalog:42", "urn:albumcast:catalog:trip:2026/rome"));
    const auto catalogs = source->getChildNodes();
    EXPECT_TRUE(source->isFolder(catalogs[1]));
    EXPECT_EQ(source->getTitleForFile(catalogs[1]), "Rome & back");

    source->trackCellIndex(0);
    settle(5);
    EXPECT_THAT(source->ids(), ElementsAre("urn:albumcast:asset:a3", "urn:albumcast:asset:a2", "urn:albumcast:asset:a1",
                                           "urn:albumcast:asset:x2", "urn:albumcast:asset:x1"));
    const auto assets = source->getChildNodes();
    EXPECT_FALSE(source->isFolder(assets[0]));
    EXPECT_EQ(source->getTitleForFile(assets[0]), "");
    auto thumbnail = source->client()->getRenditionMethod(assets[0]);
    EXPECT_EQ(thumbnail->get_url(), server() + "/v1.0/renditions/a3/144h");
    EXPECT_EQ(thumbnail->getRequestHeader("Authorization"), std::string("Bearer ") + kToken);
    // Renditions that would leave the service's server give no address at all.
    for (const auto& hostile : {assets[3], assets[4]})
        for (bool large : {false, true}) EXPECT_EQ(source->client()->getRenditionMethod(hostile, large)->get_url(), "");

    source->trackCellIndex(0);
    source->loadData();
    EXPECT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] { return manager->count("QKMediaHandlerImageLoaded") == 1; }));
    source->trackCellIndex(0);
    source->trackCellIndex(4);
    source->loadData();
    loop->runUntilIdle();
    EXPECT_EQ(manager->count("QKMediaHandlerImageError: Image cannot be loaded. Please try again."), 1);

    // Back at the root the catalogs are shown again without asking; the second one's id
    // goes into the path encoded.
    source->historyBack();
    settle(2);
    source->trackCellIndex(1);
    settle(1);
    EXPECT_THAT(source->ids(), ElementsAre("urn:albumcast:asset:r1"));
    EXPECT_THAT(requests(), ElementsAre("GET /v1.0/catalogs", "GET /v1.0/catalogs/42/assets",
                                        "GET /v1.0/renditions/a3/1024", "GET /v1.0/catalogs/trip%3A2026%2Frome/assets"));
}

TEST_F(BorTest, EmptyRepliesAndFailuresShowATextAndEndTheProgress) {
    ASSERT_TRUE(shared->started);
    auto manager = neb::NEBObject::create<Manager>();
    auto open = [&](const std::string& mode, bool intoCatalog) {
        auto source = neb::NEBObject::create<Source>();
        source->set_target(manager);
        manager->seen.clear();
        control(intoCatalog ? "{}" : "{\"once\": \"" + mode + "\"}");
        source->historyFore();
        EXPECT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] { return manager->settled(); })) << mode;
        if (intoCatalog) {
            control("{\"once\": \"" + mode + "\"}");
            manager->seen.clear();
            source->trackCellIndex(0);
            EXPECT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] { return manager->settled(); })) << mode;
        }
        loop->runUntilIdle();
        return source;
    };
    EXPECT_EQ(open("nocatalogs", false)->get_message(), "No catalogs available");
    EXPECT_EQ(open("noassets", true)->get_message(), "No images available");
    // A failed catalog list or asset list is shown as the error it is.
    for (bool intoCatalog : {false, true}) {
        auto source = open("500", intoCatalog);
        EXPECT_EQ(manager->count("QKMediaHandlerImageError: Check your connection and try again."), 1) << intoCatalog;
        EXPECT_TRUE(manager->settled()) << intoCatalog;
    }

    // A refused token signs the cloud client out and asks for its sign-in again.
    open("401", false);
    EXPECT_EQ(manager->count("QKMediaHandlerImageError: Your Sky Vault sign-in has ended. Please sign in again."), 1);
    EXPECT_EQ(manager->count("QKMediaHandlerNeedsAuthentication"), 1);
    EXPECT_FALSE(cloud->isServiceClientAuthenticated());
}

TEST_F(BorTest, TheClientAnswersEveryFailureWithAClearText) {
    ASSERT_TRUE(shared->started);
    auto client = QKBorClient::shared();
    EXPECT_EQ(ask([&](auto m) { client->getCatalogs(m); }, "c"), "c ServiceClientHandler_complete");
    EXPECT_EQ(answers->data.back()["json"]["catalogs"][0]["name"].asString(), "Family");
    const std::string cannot = "c ServiceClientHandler_error: Check your connection and try again.";
    const std::string unreadable = "c ServiceClientHandler_error: Albumry gave an answer Lumora cannot read.";
    struct Case {
        std::string mode;
        std::string expect;
    } cases[] = {
        {"500", cannot},
        {"429", "c ServiceClientHandler_error: Albumry is busy. Please wait a moment and try again."},
        {"401", "c ServiceClientHandler_error: Your Sky Vault sign-in has ended. Please sign in again."},
        {"nojson", unreadable},
        {"deep", unreadable},
        {"big", cannot},
    };
    for (const auto& c : cases) {
        control("{\"once\": \"" + c.mode + "\"}");
        EXPECT_EQ(ask([&](auto m) { client->getCatalogs(m); }, "c"), c.expect) << c.mode;
    }
    for (int port : {ts::test::FreePort(), shared->untrustedPort}) {
        configure(server(port));
        EXPECT_EQ(ask([&](auto m) { client->getCatalogs(m); }, "c"), cannot) << port;
    }

    // Nothing is sent without an https server or without the cloud's token.
    std::filesystem::remove(shared->dir.path() / "requests.log");
    for (const char* address : {"http://localhost:1", "https://", "https://localhost:1/base", "https://a@localhost:1"}) {
        configure(address);
        EXPECT_EQ(ask([&](auto m) { client->getAssets("42", m); }, "c"),
                  "c ServiceClientHandler_error: Albumry is not set up on this device.")
            << address;
    }
    configure(server());
    cloud->resetAccessToken();
    EXPECT_EQ(ask([&](auto m) { client->getCatalogs(m); }, "c"),
              "c ServiceClientHandler_error: Please sign in to Sky Vault first.");
    EXPECT_TRUE(requests().empty());
}

}  // namespace
}  // namespace media::test
