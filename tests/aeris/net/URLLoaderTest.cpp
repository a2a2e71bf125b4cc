#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "HttpTestServer.h"
#include "LoopbackListener.h"
#include "NetTestSupport.h"
#include "TestCertificate.h"
#include "TlsTestServer.h"
#include "aeris/core/ByteArray.h"
#include "aeris/core/Errors.h"
#include "aeris/core/IOErrorEvent.h"
#include "aeris/core/MainLoop.h"
#include "aeris/io/File.h"
#include "aeris/net/FileReference.h"
#include "aeris/net/LoadSession.h"
#include "aeris/net/NetworkSettings.h"
#include "aeris/net/URLLoader.h"
#include "aeris/net/URLLoaderDataFormat.h"
#include "aeris/net/URLRequest.h"
#include "aeris/net/URLRequestMethod.h"
#include "aeris/net/URLStream.h"
#include "aeris/net/URLVariables.h"
#include "support/FileSizeLimit.h"
#include "support/LoopPump.h"
#include "support/TempDir.h"

using namespace aeris;
using lumora::test::HttpTestServer;
using lumora::test::LoadLog;
using lumora::test::pumpUntil;

namespace {

class URLLoaderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new HttpTestServer(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    // Loads the request and runs the loop until the loader's end event.
    std::shared_ptr<URLLoader> load(const URLRequest& request, LoadLog& log,
                                    const std::string& format = URLLoaderDataFormat::TEXT) {
        auto loader = std::make_shared<URLLoader>();
        loader->setDataFormat(format);
        log.attach(*loader);
        loader->load(request);
        EXPECT_TRUE(pumpUntil(*loop_.loop(), [&] { return log.ended; })) << request.url();
        return loader;
    }

    static HttpTestServer* server_;
    MainLoop::Scope loop_{MainLoop::createVirtual()};
};

HttpTestServer* URLLoaderTest::server_ = nullptr;

struct OutcomeCase {
    std::string path;
    std::vector<std::string> milestones;  // events without progress
    std::string text;                     // data afterwards
};

TEST_F(URLLoaderTest, EndsEachKindOfAnswerWithItsEvents) {
    const std::vector<OutcomeCase> cases = {
        {"/text", {"open", "response 200", "status 200", "complete"}, "h\xC3\xA9llo, w\xC3\xB6rld"},
        {"/bom", {"open", "response 200", "status 200", "complete"}, "marked"},
        {"/status?code=204", {"open", "response 204", "status 204", "complete"}, ""},
        // An error status ends in ioError, and the body stays readable for the caller.
        {"/status?code=404", {"open", "response 404", "status 404", "ioError 2032"}, "status 404"},
        {"/status?code=500", {"open", "response 500", "status 500", "ioError 2032"}, "status 500"},
        {"/redirect", {"open", "response 200", "status 200", "complete"}, "h\xC3\xA9llo, w\xC3\xB6rld"},
        {"/redirect2", {"open", "response 200", "status 200", "complete"}, "h\xC3\xA9llo, w\xC3\xB6rld"},
        // Redirects may only lead to http or https.
        {"/redirect-ftp", {"open", "status 302", "securityError 2048"}, ""},
        {"/redirect-file", {"open", "status 302", "securityError 2048"}, ""},
    };
    for (const auto& c : cases) {
        LoadLog log;
        auto loader = load(URLRequest(server_->url(c.path)), log);
        EXPECT_EQ(log.milestones(), c.milestones) << c.path;
        EXPECT_EQ(loader->text(), c.text) << c.path;
    }
}

TEST_F(URLLoaderTest, ReportsTheFinalResponseOfARedirect) {
    LoadLog log;
    load(URLRequest(server_->url("/redirect2")), log);
    ASSERT_EQ(log.responses.size(), 1u);
    EXPECT_EQ(log.responses[0]->responseURL(), server_->url("/text"));
    EXPECT_TRUE(log.responses[0]->redirected());

    LoadLog direct;
    load(URLRequest(server_->url("/headers")), direct);
    ASSERT_EQ(direct.responses.size(), 1u);
    EXPECT_FALSE(direct.responses[0]->redirected());
    const auto& headers = direct.responses[0]->responseHeaders();
    EXPECT_NE(std::find(headers.begin(), headers.end(), URLRequestHeader("X-Lumora", "yes")), headers.end());
}

TEST_F(URLLoaderTest, RefusedConnectionIsAnIOErrorWithoutStatus) {
    LoadLog log;
    auto loader = load(URLRequest("http://127.0.0.1:" + std::to_string(lumora::test::closedPort()) + "/"), log);
    EXPECT_EQ(log.milestones(), (std::vector<std::string>{"open", "status 0", "ioError 2032"}));
    EXPECT_NE(log.error->text().find("Error #2032"), std::string::npos);
    EXPECT_EQ(loader->text(), "");
}

// A server that accepts and then says nothing must not hold a load for ever.
TEST_F(URLLoaderTest, ASilentServerEndsTheLoadAtTheIdleTimeOut) {
    lumora::test::LoopbackListener silent("silent server");  // listens, never answers
    const double savedDefault = URLRequest::defaultIdleTimeout();
    struct Case {
        const char* what;
        double defaultMs;
        double requestMs;
    };
    const Case cases[] = {
        {"the default applies to a request that sets none", 200, 0},
        {"the request's own time-out comes first", URLRequest::DEFAULT_IDLE_TIMEOUT_MS, 200},
        {"a fraction of a millisecond still limits", URLRequest::DEFAULT_IDLE_TIMEOUT_MS, 0.5},
    };
    for (const auto& c : cases) {
        URLRequest::setDefaultIdleTimeout(c.defaultMs);
        URLRequest request("http://127.0.0.1:" + std::to_string(silent.port()) + "/");
        request.setIdleTimeout(c.requestMs);
        LoadLog log;
        auto loader = load(request, log);
        EXPECT_EQ(log.milestones(), (std::vector<std::string>{"open", "status 0", "ioError 2032"})) << c.what;
        loader->close();
    }
    URLRequest::setDefaultIdleTimeout(savedDefault);
    EXPECT_THROW(URLRequest::setDefaultIdleTimeout(-1), RangeError);
}

TEST_F(URLLoaderTest, APasswordInTheURLNeverReachesAnEvent) {
    const std::string secret = "s3cr3tPw";
    auto withPassword = [&](const std::string& url) {
        return url.substr(0, 7) + "ann:" + secret + "@" + url.substr(7);
    };
    const std::pair<std::string, std::string> cases[] = {
        {withPassword(server_->url("/status?code=404")), "ioError 2032"},
        {withPassword(server_->url("/redirect-ftp")), "securityError 2048"},
        {withPassword("http://127.0.0.1:" + std::to_string(lumora::test::closedPort()) + "/x"), "ioError 2032"},
        {"ftp://ann:" + secret + "@127.0.0.1/x", "securityError 2048"},
    };
    for (const auto& [url, last] : cases) {
        LoadLog log;
        load(URLRequest(url), log);
        ASSERT_EQ(log.last(), last) << url;
        EXPECT_EQ(log.error->text().find(secret), std::string::npos) << log.error->text();
        EXPECT_NE(log.error->text().find("ann"), std::string::npos) << log.error->text();
        EXPECT_EQ(log.error->toString().find(secret), std::string::npos) << log.error->toString();
        for (const auto& response : log.responses) {
            EXPECT_EQ(response->responseURL().find(secret), std::string::npos) << response->responseURL();
            EXPECT_EQ(response->toString().find(secret), std::string::npos);
        }
    }
}

TEST(LoadURLText, OnlyThePasswordIsHidden) {
    const std::pair<std::string, std::string> cases[] = {
        {"http://ann:pw@host:8080/a?b#c", "http://ann:***@host:8080/a?b#c"},
        {"https://ann:p@ss:w@host/", "https://ann:***@host/"},
        {"http://ann@host:8080/", "http://ann@host:8080/"},
        {"http://host/mail@example/a:b", "http://host/mail@example/a:b"},
        {"http://host:80?q=a:b@c", "http://host:80?q=a:b@c"},
        {"file:///tmp/a:b@c", "file:///tmp/a:b@c"},
        {"relative/a:b@c", "relative/a:b@c"},
    };
    for (const auto& [url, shown] : cases) EXPECT_EQ(net::withoutPassword(url), shown);
}

TEST_F(URLLoaderTest, RefusesSchemesOtherThanHttpHttpsAndFile) {
    for (std::string url : {"ftp://127.0.0.1/x", "gopher://127.0.0.1/", "javascript:alert(1)", "data:text/plain,hi",
                            "app:/../../etc/passwd", "../outside.txt"}) {
        LoadLog log;
        auto loader = load(URLRequest(url), log);
        EXPECT_EQ(log.lines, (std::vector<std::string>{"securityError 2048"})) << url;
    }
}

TEST_F(URLLoaderTest, ReadsFilesByFileAndApplicationURLs) {
    lumora::test::TempDir dir;
    dir.write("data/a b.txt", "from a file");
    File::setApplicationDirectoryPath(dir.path());
    struct Case {
        std::string url;
        std::vector<std::string> milestones;
        std::string text;
    };
    const std::vector<std::string> read = {"open", "status 0", "complete"};
    const std::vector<Case> cases = {
        {"file://" + (dir / "data/a b.txt").string(), read, "from a file"},
        {"app:/data/a%20b.txt", read, "from a file"},
        {"data/a b.txt", read, "from a file"},
        {"app:/data/missing.txt", {"open", "status 0", "ioError 2032"}, ""},
    };
    for (const auto& c : cases) {
        LoadLog log;
        auto loader = load(URLRequest(c.url), log);
        EXPECT_EQ(log.milestones(), c.milestones) << c.url;
        EXPECT_EQ(loader->text(), c.text) << c.url;
    }
}

TEST_F(URLLoaderTest, DeliversEachFormat) {
    LoadLog binaryLog;
    auto binary = load(URLRequest(server_->url("/big")), binaryLog, URLLoaderDataFormat::BINARY);
    auto bytes = binary->bytes();
    ASSERT_TRUE(bytes);
    ASSERT_EQ(bytes->length(), 1u << 20);
    bool pattern = true;
    for (size_t i = 0; i < bytes->length(); ++i) pattern = pattern && (*bytes)[i] == i % 251;
    EXPECT_TRUE(pattern);
    EXPECT_EQ(bytes->position(), 0u);
    EXPECT_EQ(binary->bytesLoaded(), 1 << 20);
    EXPECT_EQ(binary->bytesTotal(), 1 << 20);

    LoadLog varsLog;
    auto vars = load(URLRequest(server_->url("/vars")), varsLog, URLLoaderDataFormat::VARIABLES);
    ASSERT_TRUE(vars->variables());
    EXPECT_EQ(vars->variables()->get("name"), "Lumora");
    EXPECT_EQ(vars->variables()->get("greeting"), "hello world");
    EXPECT_EQ(vars->variables()->get("city"), "Z\xC3\xBCrich");
    EXPECT_EQ(vars->dataValue().asObject<URLVariables>(), vars->variables());
    EXPECT_EQ(binary->dataValue().asObject<ByteArray>(), bytes);

    LoadLog badLog;
    auto bad = load(URLRequest(server_->url("/badvars")), badLog, URLLoaderDataFormat::VARIABLES);
    EXPECT_EQ(badLog.last(), "ioError 2101");
    EXPECT_EQ(bad->text(), "no pairs here");
}

TEST_F(URLLoaderTest, SendsMethodHeadersAndData) {
    auto vars = std::make_shared<URLVariables>();
    vars->set("a", "1");
    vars->set("b", "x y&z");
    auto bytes = std::make_shared<ByteArray>(std::string_view("\x01\x02raw", 5));
    struct Case {
        std::string method;
        URLRequest::Data data;
        std::string contentType;
        std::string expected;  // the echo: method, query, content type, X-Test, body
    };
    const std::vector<Case> cases = {
        {"GET", vars, "", "GET\na=1&b=x%20y%26z\n\nyes\n"},
        // Text goes into the query as it stands, with what a URL cannot hold escaped.
        {"GET", std::string("q=a b&c=\xC3\xBC&t=#1"), "", "GET\nq=a%20b&c=%C3%BC&t=%231\n\nyes\n"},
        {"POST", vars, "", "POST\n\napplication/x-www-form-urlencoded\nyes\na=1&b=x%20y%26z"},
        {"POST", std::string("{\"k\":1}"), "application/json", "POST\n\napplication/json\nyes\n{\"k\":1}"},
        {"PUT", bytes, "application/octet-stream",
         std::string("PUT\n\napplication/octet-stream\nyes\n") + std::string("\x01\x02raw", 5)},
        {"DELETE", std::monostate{}, "", "DELETE\n\n\nyes\n"},
        {"HEAD", std::monostate{}, "", ""},
    };
    for (const auto& c : cases) {
        URLRequest request(server_->url("/echo"));
        request.setMethod(c.method);
        request.setRequestHeaders({{"X-Test", "yes"}});
        request.setData(c.data);
        if (!c.contentType.empty()) request.setContentType(c.contentType);
        LoadLog log;
        auto loader = load(request, log);
        EXPECT_EQ(log.last(), "complete") << c.method;
        EXPECT_EQ(loader->text(), c.expected) << c.method;
    }
}

TEST_F(URLLoaderTest, RejectsRequestsThatCouldChangeTheirOwnFraming) {
    URLRequest request(server_->url("/echo"));
    EXPECT_THROW(request.setMethod("GET /admin HTTP/1.1\r\n"), ArgumentError);
    EXPECT_THROW(request.setMethod("get"), ArgumentError);
    auto loader = std::make_shared<URLLoader>();
    for (auto header : {URLRequestHeader("X-Test", "a\r\nInjected: yes"), URLRequestHeader("Bad Name", "v"),
                        URLRequestHeader("", "v"), URLRequestHeader("X:Y", "v")}) {
        request.setRequestHeaders({header});
        EXPECT_THROW(loader->load(request), ArgumentError) << header.name;
    }
    EXPECT_THROW(loader->setDataFormat("json"), ArgumentError);
}

TEST_F(URLLoaderTest, ReportsProgressOfASlowBodyAsItArrives) {
    auto loader = std::make_shared<URLLoader>();
    LoadLog log;
    log.attach(*loader);
    auto progressed = [&](long long bytes) {
        return [&log, bytes] { return log.last() == "progress " + std::to_string(bytes); };
    };
    loader->load(URLRequest(server_->url("/slow?id=1")));
    ASSERT_TRUE(pumpUntil(*loop_.loop(), progressed(3)));
    EXPECT_EQ(loader->bytesTotal(), 0);  // chunked: size unknown
    server_->release(1, 1);
    ASSERT_TRUE(pumpUntil(*loop_.loop(), progressed(6)));
    server_->release(1, 2);
    ASSERT_TRUE(pumpUntil(*loop_.loop(), [&] { return log.ended; }));
    EXPECT_EQ(log.lines, (std::vector<std::string>{"open", "response 200", "progress 3", "progress 6", "progress 11",
                                                   "status 200", "complete"}));
    EXPECT_EQ(loader->text(), "onetwothree");
    EXPECT_EQ(loader->bytesTotal(), 11);
}

TEST_F(URLLoaderTest, ClosedLoadSendsNothingMore) {
    auto loader = std::make_shared<URLLoader>();
    LoadLog log;
    log.attach(*loader);
    bool closeOnProgress = true;
    loader->addEventListener(ProgressEvent::PROGRESS, [&](const EventPtr&) {
        if (closeOnProgress) loader->close();
    });
    loader->load(URLRequest(server_->url("/slow?id=2")));
    ASSERT_TRUE(pumpUntil(*loop_.loop(), [&] { return log.last() == "progress 3"; }));
    server_->release(2, 2);
    closeOnProgress = false;
    // A later load on the same loader still works and sees only its own events.
    log.lines.clear();
    loader->load(URLRequest(server_->url("/text")));
    ASSERT_TRUE(pumpUntil(*loop_.loop(), [&] { return log.ended; }));
    EXPECT_EQ(log.milestones(), (std::vector<std::string>{"open", "response 200", "status 200", "complete"}));
}

TEST_F(URLLoaderTest, UnreferencedLoaderStillFinishes) {
    LoadLog log;
    std::weak_ptr<URLLoader> weak;
    {
        auto loader = std::make_shared<URLLoader>();
        weak = loader;
        log.attach(*loader);
        loader->load(URLRequest(server_->url("/text")));
    }
    EXPECT_FALSE(weak.expired());
    ASSERT_TRUE(pumpUntil(*loop_.loop(), [&] { return log.ended; }));
    EXPECT_EQ(log.last(), "complete");
    EXPECT_TRUE(weak.expired());  // released once the load has ended
}

TEST_F(URLLoaderTest, URLStreamHandsOverBytesAsTheyArrive) {
    auto stream = std::make_shared<URLStream>();
    LoadLog log;
    log.attach(*stream);
    std::string read;
    stream->addEventListener(ProgressEvent::PROGRESS,
                             [&](const EventPtr&) { read += stream->readUTFBytes(stream->bytesAvailable()) + "|"; });
    stream->load(URLRequest(server_->url("/slow?id=3")));
    ASSERT_TRUE(pumpUntil(*loop_.loop(), [&] { return read == "one|"; }));
    EXPECT_TRUE(stream->connected());
    EXPECT_THROW(stream->readByte(), EOFError);
    server_->release(3, 2);
    ASSERT_TRUE(pumpUntil(*loop_.loop(), [&] { return log.ended; }));
    EXPECT_EQ(log.last(), "complete");
    // "two" and "three" may arrive together or apart.
    std::string joined;
    for (char c : read) {
        if (c != '|') joined.push_back(c);
    }
    EXPECT_EQ(joined, "onetwothree");
    stream->close();
    EXPECT_FALSE(stream->connected());
}

TEST_F(URLLoaderTest, URLStreamReadsBinaryValues) {
    auto stream = std::make_shared<URLStream>();
    LoadLog log;
    log.attach(*stream);
    stream->load(URLRequest(server_->url("/big")));
    ASSERT_TRUE(pumpUntil(*loop_.loop(), [&] { return log.ended; }));
    ASSERT_EQ(stream->bytesAvailable(), 1u << 20);
    EXPECT_EQ(stream->readUnsignedInt(), 0x00010203u);
    stream->setEndian(Endian::LITTLE);
    EXPECT_EQ(stream->readUnsignedShort(), 0x0504u);
    ByteArray rest;
    stream->readBytes(rest);
    EXPECT_EQ(rest.length(), (1u << 20) - 6);
    EXPECT_EQ(rest[0], 6);
}

// TLS must check both the certificate's issuer and the name it was made for.
TEST_F(URLLoaderTest, HttpsVerifiesCertificateAndHostName) {
    lumora::test::TempDir dir;
    auto cert = lumora::test::TestCertificate::create(dir.path(), "localhost");
    lumora::test::TlsTestServer tls(cert.serverPem.string());
    struct Case {
        std::string host;
        bool trustTestAuthority;
        std::string last;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"localhost", true, "complete", "secure"},
        {"127.0.0.1", true, "ioError 2032", ""},   // certificate made for another name
        {"localhost", false, "ioError 2032", ""},  // issuer unknown to the system
    };
    for (const auto& c : cases) {
        NetworkSettings::setCertificateAuthorityFile(c.trustTestAuthority ? cert.caPem.string() : "");
        LoadLog log;
        auto loader = load(URLRequest("https://" + c.host + ":" + std::to_string(tls.port()) + "/text"), log);
        EXPECT_EQ(log.last(), c.last) << c.host << " trusted=" << c.trustTestAuthority;
        EXPECT_EQ(loader->text(), c.text) << c.host;
    }
    NetworkSettings::setCertificateAuthorityFile("");
}

}  // namespace

namespace {

// A download over the file the save dialog chose: the new bytes whole under its name and
// nothing else beside it; one the disk cannot take (a file-size limit): the old bytes stay,
// nothing is left beside, and the error names the cause.
TEST_F(URLLoaderTest, ADownloadReplacesItsFileWholeOrKeepsItAndSaysWhy) {
    lumora::test::TempDir dir;
    const std::string big(std::size_t(1) << 20, 'n');
    dir.write("served", big);
    std::filesystem::create_directories(dir / "Downloads");
    const auto target = dir / "Downloads" / "Big.bin";
    const struct {
        const char* what;
        rlim_t limit;  // 0: none
        std::string ending, bytes, said;
    } cases[] = {
        {"over the old file", 0, Event::COMPLETE, big, ""},
        {"over a file-size limit", rlim_t(1) << 16, IOErrorEvent::IO_ERROR, "the old bytes", "larger than"},
    };
    FileReference::setDialogHook(
        [&](FileReference::Dialog, const std::string&, FileReference::Answer answer) { answer(target.string()); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dir.write("Downloads/Big.bin", "the old bytes");
        auto reference = std::make_shared<FileReference>();
        std::string ending, text;
        reference->addEventListener(Event::COMPLETE, [&](const EventPtr&) { ending = Event::COMPLETE; });
        reference->addEventListener(IOErrorEvent::IO_ERROR, [&](const EventPtr& e) {
            ending = IOErrorEvent::IO_ERROR;
            text = std::static_pointer_cast<IOErrorEvent>(e)->text();
        });
        {
            std::optional<lumora::test::FileSizeLimit> limit;
            if (c.limit) limit.emplace(c.limit);
            reference->download(URLRequest(File((dir / "served").string()).url()));
            EXPECT_TRUE(pumpUntil(*loop_.loop(), [&] { return !ending.empty(); }));
        }
        EXPECT_EQ(ending, c.ending) << text;
        EXPECT_NE(text.find(c.said), std::string::npos) << text;
        EXPECT_EQ(lumora::test::readWholeFile(target), c.bytes);
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir / "Downloads"))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"Big.bin"}) << "a temporary was left";
    }
    FileReference::setDialogHook(nullptr);
}

}  // namespace
