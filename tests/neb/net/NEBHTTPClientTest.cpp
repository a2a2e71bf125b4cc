// The framework's HTTP client against loopback servers: replies and statuses, redirects,
// refused schemes and certificates, a local file, a slow chunked body with its progress,
// and a cancel after which nothing more is reported.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "HttpTestServer.h"
#include "ImageFiles.h"
#include "TestCertificate.h"
#include "TlsTestServer.h"
#include "aeris/core/ByteArray.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/ErrorEvent.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/ProgressEvent.h"
#include "neb/net/NEBHTTPClient.h"
#include "neb/resource/DisplayLoader.h"
#include "support/LoopPump.h"
#include "support/TempDir.h"

namespace neb::test {
namespace {

using ::testing::ElementsAre;

class Recorder : public NEBObject, public NEBHTTPDelegate {
public:
    void onHTTPClientComplete(const std::shared_ptr<NEBHTTPMethod>& m, const std::string& format,
                              const aeris::Value& data, std::uint32_t) override {
        std::string what = "complete " + std::to_string(m->get_httpStatus()) + " " + format;
        if (auto bytes = data.asObject<aeris::ByteArray>()) what += " " + std::to_string(bytes->length());
        if (data.isString()) what += " " + data.asString();
        if (data.asObject<DisplayLoader>()) what += " picture";
        lines.push_back(what);
    }
    void onHTTPClientError(const std::shared_ptr<NEBHTTPMethod>& m, const std::shared_ptr<aeris::ErrorEvent>& e) override {
        lines.push_back("error " + std::to_string(m->get_httpStatus()) + " " + e->type());
    }
    void onHTTPClientProgress(const std::shared_ptr<NEBHTTPMethod>&, const std::shared_ptr<aeris::ProgressEvent>& e) override {
        progress.push_back(static_cast<int>(e->bytesLoaded()));
    }
    std::vector<std::string> lines;
    std::vector<int> progress;
};

class HTTPClientTest : public ::testing::Test {
protected:
    HTTPClientTest() { client->set_delegate(recorder); }
    std::string run(const std::string& url, const char* type = NEBHTTPMethod::CLIENTTYPE_URLLOADER,
                    const std::string& format = "text") {
        recorder->lines.clear();
        auto m = NEBHTTPClient::createMethod("GET", url);
        m->set_clientType(type);
        m->set_dataFormat(format);
        client->executeMethod(m);
        EXPECT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] { return !recorder->lines.empty(); })) << url;
        loop->runUntilIdle();
        EXPECT_EQ(recorder->lines.size(), 1u) << url;
        return recorder->lines.empty() ? "" : recorder->lines.front();
    }

    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope classes;
    lumora::test::HttpTestServer server;
    lumora::test::TempDir dir;
    std::shared_ptr<Recorder> recorder = NEBObject::create<Recorder>();
    std::shared_ptr<NEBAerisHTTPClient> client = NEBObject::create<NEBAerisHTTPClient>();
};

TEST_F(HTTPClientTest, RepliesStatusesRedirectsAndRefusedAddressesAndCertificates) {
    aeris::test::Picture red{2, 2, {0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000}};
    const auto png = aeris::test::writePng(red, 6);
    server.serve("/red.png", std::string(png.begin(), png.end()));
    const auto file = dir.path() / "red.png";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
    const std::string size = std::to_string(png.size());
    struct Case {
        std::string url;
        const char* type;
        std::string format;
        std::string expect;
    } cases[] = {
        {server.url("/text"), NEBHTTPMethod::CLIENTTYPE_URLLOADER, "text", "complete 200 text"},
        {server.url("/red.png"), NEBHTTPMethod::CLIENTTYPE_URLLOADER, "binary", "complete 200 binary " + size},
        {server.url("/red.png"), NEBHTTPMethod::CLIENTTYPE_LOADER, "binary", "complete 200 binary picture"},
        {server.url("/status?code=404"), NEBHTTPMethod::CLIENTTYPE_URLLOADER, "text", "error 404 ioError"},
        {server.url("/status?code=500"), NEBHTTPMethod::CLIENTTYPE_LOADER, "binary", "error 500 ioError"},
        {server.url("/redirect2"), NEBHTTPMethod::CLIENTTYPE_URLLOADER, "text", "complete 200 text"},
        {server.url("/redirect-ftp"), NEBHTTPMethod::CLIENTTYPE_URLLOADER, "text", "error 302 securityError"},
        {server.url("/redirect-file"), NEBHTTPMethod::CLIENTTYPE_LOADER, "binary", "error 302 ioError"},
        {"ftp://127.0.0.1/x.png", NEBHTTPMethod::CLIENTTYPE_LOADER, "binary", "error 0 securityError"},
        {"javascript:alert(1)", NEBHTTPMethod::CLIENTTYPE_URLLOADER, "text", "error 0 securityError"},
        {"file://" + file.string(), NEBHTTPMethod::CLIENTTYPE_LOADER, "binary", "complete 0 binary picture"},
        {server.url("/text"), NEBHTTPMethod::CLIENTTYPE_LOADER, "binary", "error 200 ioError"},
    };
    for (const auto& c : cases) {
        std::string got = run(c.url, c.type, c.format);
        if (got.rfind("complete 200 text", 0) == 0) got = "complete 200 text";
        if (got.rfind("complete 404 text", 0) == 0) got = "complete 404 text";
        EXPECT_EQ(got, c.expect) << c.url << " by " << c.type;
    }

    auto cert = lumora::test::TestCertificate::create(dir.path(), "localhost");
    lumora::test::TlsTestServer tls(cert.serverPem.string());
    EXPECT_EQ(run("https://localhost:" + std::to_string(tls.port()) + "/"), "error 0 ioError");
}

TEST_F(HTTPClientTest, ASlowBodyReportsProgressAndACancelSilencesIt) {
    auto m = NEBHTTPClient::createMethod("GET", server.url("/slow?id=1"));
    m->set_dataFormat("binary");
    client->executeMethod(m);
    ASSERT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] { return !recorder->progress.empty(); }));
    server.release(1, 1);
    server.release(1, 2);
    ASSERT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] { return !recorder->lines.empty(); }));
    EXPECT_THAT(recorder->lines, ElementsAre("complete 200 binary 11"));
    EXPECT_EQ(recorder->progress.back(), 11);

    recorder->lines.clear();
    recorder->progress.clear();
    auto slow = NEBHTTPClient::createMethod("GET", server.url("/slow?id=2"));
    client->executeMethod(slow);
    ASSERT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] { return !recorder->progress.empty(); }));
    auto refused = NEBHTTPClient::createMethod("GET", "ftp://example.invalid/");
    client->executeMethod(refused);
    client->cancel();
    EXPECT_TRUE(client->get_requests().empty());
    server.release(2, 1);
    server.release(2, 2);
    loop->runUntilIdle();
    EXPECT_TRUE(recorder->lines.empty());
    EXPECT_EQ(recorder->progress.size(), 1u);
}

}  // namespace
}  // namespace neb::test
