// The framework's HTTP client against loopback servers: replies and statuses, redirects,
// refused schemes and certificates, a local file, a slow chunked body with its progress,
// and a cancel after which nothing more is reported.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "HttpTestServer.h"
#include "LoopbackListener.h"
#include "ImageFiles.h"
#include "TestCertificate.h"
#include "TlsTestServer.h"
#include "aeris/core/ByteArray.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/ErrorEvent.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/ProgressEvent.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/net/NEBHTTPClient.h"
#include "neb/resource/DisplayLoader.h"
#include "aeris/net/NetworkSettings.h"
#include "support/LoopPump.h"
#include "support/engine/NetTestServers.h"
#include "support/TempDir.h"

namespace neb::test {
namespace {

using ::testing::ElementsAre;

// Turns each callback into one line of text, so a test can compare a whole outcome as a string. A
// finished binary request of 11 bytes becomes "complete 200 binary 11", and a failed one "error
// 404 ioError". Progress goes into its own list, so the number of lines equals the number of final
// outcomes.
class Recorder : public NEBObject, public NEBHTTPDelegate {
public:
    void onHTTPClientComplete(const std::shared_ptr<NEBHTTPMethod>& m, const std::string& format,
                              const aeris::Value& data, std::uint32_t) override {
        std::string what = "complete " + std::to_string(m->get_httpStatus()) + " " + format;
        // The kind of result shows in the suffix: bytes add their length, a string adds its text
        // and a DisplayLoader adds "picture". Data of another kind adds nothing, so it cannot pass
        // for one of these.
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
    // Members are initialised before this body runs, so client and recorder already exist although
    // they are declared further down.
    HTTPClientTest() { client->set_delegate(recorder); }
    // Runs one GET to its end and returns the single line it produced. The URL is attached to each
    // expectation, because many cases go through here and a failure must say which one it was.
    std::string run(const std::string& url, const char* type = NEBHTTPMethod::CLIENTTYPE_URLLOADER,
                    const std::string& format = "text") {
        recorder->lines.clear();
        auto m = NEBHTTPClient::createMethod("GET", url);
        m->set_clientType(type);
        m->set_dataFormat(format);
        client->executeMethod(m);
        EXPECT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] { return !recorder->lines.empty(); })) << url;
        // The wait above stops at the first line. Draining the loop afterwards gives a second
        // report the chance to appear, which the count of one below would then catch.
        loop->runUntilIdle();
        EXPECT_EQ(recorder->lines.size(), 1u) << url;
        return recorder->lines.empty() ? "" : recorder->lines.front();
    }

    // Members are destroyed in reverse order, so the client and recorder go first and the loop
    // they run on goes last. Keep the loop at the top when adding members.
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
    // The stream is a temporary that is destroyed at the end of this statement, which flushes and
    // closes the file before the file URL is loaded below.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
    const std::string size = std::to_string(png.size());
    // Each row pairs a URL and a client type with the expected line. The status shows how far a
    // request came: a refused scheme and a local file have 0, a refused redirect keeps its 302,
    // and text fetched as a picture fails with 200 because the transfer itself succeeded.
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
        // The line also carries the body of a text reply, which these cases do not judge. Cutting
        // "complete 200 text ..." back to its first three words lets the table leave the body out;
        // binary lines do not match the prefix and keep their length.
        if (got.rfind("complete 200 text", 0) == 0) got = "complete 200 text";
        if (got.rfind("complete 404 text", 0) == 0) got = "complete 404 text";
        EXPECT_EQ(got, c.expect) << c.url << " by " << c.type;
    }

    // The certificate is made for localhost and the URL names localhost, so a wrong host name is
    // not what ends this request. It fails before an HTTP reply is read, hence status 0.
    auto cert = lumora::test::TestCertificate::create(dir.path(), "localhost");
    lumora::test::TlsTestServer tls(cert.serverPem.string());
    EXPECT_EQ(run("https://localhost:" + std::to_string(tls.port()) + "/"), "error 0 ioError");
}

TEST_F(HTTPClientTest, ASlowBodyReportsProgressAndACancelSilencesIt) {
    auto m = NEBHTTPClient::createMethod("GET", server.url("/slow?id=1"));
    m->set_dataFormat("binary");
    client->executeMethod(m);
    // Nothing has been released yet, so progress at this point proves that the client reports the
    // first part of a body while the rest is still held back.
    ASSERT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] { return !recorder->progress.empty(); }));
    // The first number is the id from the URL and the second the step to let go. Both steps have
    // to be released before the reply can complete.
    server.release(1, 1);
    server.release(1, 2);
    ASSERT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] { return !recorder->lines.empty(); }));
    EXPECT_THAT(recorder->lines, ElementsAre("complete 200 binary 11"));
    // The last progress report must cover the whole body, the same 11 bytes that the completion
    // line counts.
    EXPECT_EQ(recorder->progress.back(), 11);

    recorder->lines.clear();
    recorder->progress.clear();
    // A new id keeps this reply apart from the first one, whose steps have already been released.
    auto slow = NEBHTTPClient::createMethod("GET", server.url("/slow?id=2"));
    client->executeMethod(slow);
    ASSERT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] { return !recorder->progress.empty(); }));
    // This scheme is refused without any traffic, yet its error is not reported inside
    // executeMethod. Cancelling right after it checks that a report still waiting for its turn is
    // dropped along with the running transfer.
    auto refused = NEBHTTPClient::createMethod("GET", "ftp://example.invalid/");
    client->executeMethod(refused);
    client->cancel();
    EXPECT_TRUE(client->get_requests().empty());
    // The held steps are let go only after the cancel, so that the server really has more to send
    // while the client must stay silent.
    server.release(2, 1);
    server.release(2, 2);
    loop->runUntilIdle();
    EXPECT_TRUE(recorder->lines.empty());
    // The one entry is the report that was awaited before the cancel; a second would mean that
    // bytes were still being passed on.
    EXPECT_EQ(recorder->progress.size(), 1u);
}


// Makes any value printable for the log. A missing reply reads "undefined" and a value that is
// neither string nor undefined reads "?", so the two cannot be confused.
std::string textOf(const aeris::Value& v) { return v.isString() ? v.asString() : v.isUndefined() ? "undefined" : "?"; }

// Target and delegate in one log, so their order shows.
class Target : public NEBObject {
public:
    // The log belongs to the fixture and is held by reference, so it must outlive this object. The
    // same holds for Delegate.
    explicit Target(std::vector<std::string>& log) : iLog(log) {}
    // The request is found through the sender of the message, and the reply is read from that
    // request. Progress states are left out because their number depends on how the body arrives,
    // while run() counts on one line from the target for each request.
    bool takeMessage(const NEBMessagePtr& message) override {
        auto m = std::dynamic_pointer_cast<NEBStateMessage>(message);
        auto method = std::dynamic_pointer_cast<NEBHTTPMethod>(m->get_sender());
        if (m->get_state() != NEBHTTPClient::STATE_PROGRESS)
            iLog.push_back("target " + m->get_state() + " " + textOf(NEBHTTPClient::getMethodData(method)));
        return true;
    }
    std::vector<std::string>& iLog;
};

class Delegate : public NEBObject, public NEBHTTPDelegate {
public:
    explicit Delegate(std::vector<std::string>& log) : iLog(log) {}
    void onHTTPClientComplete(const std::shared_ptr<NEBHTTPMethod>& m, const std::string& format,
                              const aeris::Value& data, std::uint32_t) override {
        iLog.push_back("delegate complete " + std::to_string(m->get_httpStatus()) + " " + format + " " + textOf(data));
    }
    // Reads the data back from the method as well, since the event does not show whether an error
    // reply's body is still available. The error text is kept outside the log, where tests search
    // it for a fragment instead of comparing it whole.
    void onHTTPClientError(const std::shared_ptr<NEBHTTPMethod>& m, const std::shared_ptr<aeris::ErrorEvent>& e) override {
        iLog.push_back("delegate error " + std::to_string(m->get_httpStatus()) + " " + e->type() + " " +
                       textOf(NEBHTTPClient::getMethodData(m)));
        lastError = e->text();
    }
    void onHTTPClientProgress(const std::shared_ptr<NEBHTTPMethod>&, const std::shared_ptr<aeris::ProgressEvent>&) override {
        ++progress;
    }
    std::vector<std::string>& iLog;
    std::string lastError;
    int progress = 0;
};

// Gives one client both a target and a delegate that write to the same log. A finished request
// therefore leaves exactly two lines, the target's first.
class HTTPClientRoutingTest : public ::testing::Test {
protected:
    HTTPClientRoutingTest() {
        client->set_target(target);
        client->set_delegate(delegate);
    }
    // Waits for two lines, one from each listener, then drains the loop so that an extra report
    // would make the returned log longer than two. The log is returned as a copy, so the next run
    // may clear it.
    std::vector<std::string> run(const std::shared_ptr<NEBHTTPMethod>& m) {
        log.clear();
        delegate->lastError.clear();
        client->executeMethod(m);
        EXPECT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] { return log.size() >= 2; })) << m->get_url();
        loop->runUntilIdle();
        EXPECT_FALSE(client->get_isWorking());
        return log;
    }

    // One server for the group: its shutdown waits for idle connections to time out.
    static void SetUpTestSuite() { shared = new lumora::test::HttpTestServer(); }
    static void TearDownTestSuite() {
        delete shared;
        // Cleared so that no pointer to the deleted server stays behind.
        shared = nullptr;
    }
    static inline lumora::test::HttpTestServer* shared = nullptr;

    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope classes;
    // SetUpTestSuite runs before the first fixture of the group is constructed, so the pointer is
    // set by the time it is dereferenced here.
    lumora::test::HttpTestServer& server = *shared;
    // Must stand before target and delegate, which take a reference to it when they are created.
    std::vector<std::string> log;
    std::shared_ptr<Target> target = NEBObject::create<Target>(log);
    std::shared_ptr<Delegate> delegate = NEBObject::create<Delegate>(log);
    std::shared_ptr<NEBAerisHTTPClient> client = NEBObject::create<NEBAerisHTTPClient>();
};

TEST_F(HTTPClientRoutingTest, EachVerbAndBodyKindReachesTheServer) {
    // The echo reply lists method, query, content type, X-Test header and body, separated by line
    // feeds. For this request that gives GET, q=a%20b%26%C3%A9, an empty type, yes and an empty
    // body.
    auto get = NEBHTTPClient::createMethod("GET", server.url("/echo"));
    get->addQueryParameter("q", "a b&\xC3\xA9");
    get->addRequestHeader("X-Test", "yes");
    // createMethod returns the base type, while the form fields and the content type are set on
    // NEBHTTPPost, so the result is cast.
    auto form = std::static_pointer_cast<NEBHTTPPost>(NEBHTTPClient::createMethod("POST", server.url("/echo")));
    form->set_contentType(NEBHTTPMethod::CONTENTTYPE_URLENCODED);
    form->addFormField("k", "v w");
    auto multipart = std::static_pointer_cast<NEBHTTPPost>(NEBHTTPClient::createMethod("POST", server.url("/echo")));
    multipart->addFormField("k", "v");
    auto xml = std::static_pointer_cast<NEBHTTPPost>(NEBHTTPClient::createMethod("PUT", server.url("/echo")));
    xml->set_contentType(NEBHTTPMethod::CONTENTTYPE_XML);
    xml->addFormField("doc", "<a/>");
    auto del = NEBHTTPClient::createMethod("DELETE", server.url("/echo"));
    auto head = NEBHTTPClient::createMethod("HEAD", server.url("/echo"));
    // The boundary differs from request to request, so the expected body is built from the one
    // this request holds. It stays valid through the run because the only value, "v", cannot
    // contain it.
    const std::string b = multipart->get_boundary();
    struct Case {
        std::shared_ptr<NEBHTTPMethod> method;
        std::string echo;
    } cases[] = {
        {get, "GET\nq=a%20b%26%C3%A9\n\nyes\n"},
        {form, "POST\n\napplication/x-www-form-urlencoded\n\nk=v%20w"},
        {multipart, "POST\n\nmultipart/form-data; charset=utf-8; boundary=" + b + "\n\n--" + b +
                        "\r\nContent-Disposition: form-data; name=\"k\"\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nv\r\n--" +
                        b + "--"},
        {xml, "PUT\n\napplication/xml\n\n<a/>"},
        {del, "DELETE\n\n\n\n"},
        {head, ""},
    };
    for (const auto& c : cases) {
        const auto got = run(c.method);
        // Stops the test here when a line is missing, since the indexing below needs both.
        ASSERT_EQ(got.size(), 2u) << c.method->get_type();
        EXPECT_EQ(got[0], "target NEBHTTPComplete " + c.echo) << c.method->get_type();
        EXPECT_EQ(got[1], "delegate complete 200 text " + c.echo) << c.method->get_type();
    }
    auto headers = NEBHTTPClient::createMethod("GET", server.url("/headers"));
    run(headers);
    EXPECT_EQ(headers->getResponseHeader("X-Lumora"), "yes");
}

TEST_F(HTTPClientRoutingTest, ErrorsReachTargetThenDelegateOnceWithTheReplyReadable) {
    EXPECT_EQ(run(NEBHTTPClient::createMethod("GET", server.url("/status?code=404"))),
              (std::vector<std::string>{"target NEBHTTPError status 404", "delegate error 404 ioError status 404"}));

    // A request that cannot start ends the same way, on a later turn.
    auto broken = std::static_pointer_cast<NEBHTTPPost>(NEBHTTPClient::createMethod("POST", server.url("/echo")));
    // Null bytes make the preparation throw. executeMethod has to turn that into an ordinary error
    // report instead of letting the exception out.
    broken->addFileField("f", "x", nullptr);
    client->executeMethod(broken);
    EXPECT_TRUE(log.empty() || log.size() == 2);
    // Whatever was logged during the call is thrown away, so the two lines expected below can only
    // have been written while the loop ran.
    log.clear();
    loop->runUntilIdle();
    EXPECT_EQ(log, (std::vector<std::string>{"target NEBHTTPError undefined", "delegate error 0 ioError undefined"}));
    EXPECT_FALSE(client->get_isWorking());

    // A server that never answers: the request ends at its time-out, on the runtime's clock.
    lumora::test::LoopbackListener silent("silent server");
    auto waiting = NEBHTTPClient::createMethod("GET", "http://127.0.0.1:" + std::to_string(silent.port()) + "/");
    // In milliseconds on the loop's virtual clock, so the test does not wait five real seconds. At
    // 4999 the log must still be empty, and one more millisecond reaches the limit.
    waiting->set_timeout(5000);
    log.clear();
    client->executeMethod(waiting);
    loop->advance(4999);
    EXPECT_TRUE(log.empty());
    loop->advance(1);
    EXPECT_EQ(log, (std::vector<std::string>{"target NEBHTTPError undefined", "delegate error 0 ioError undefined"}));
    // The message names the limit in seconds: 5000 ms appears as "5 s".
    EXPECT_NE(delegate->lastError.find("5 s"), std::string::npos) << delegate->lastError;
    EXPECT_FALSE(client->get_isWorking());
    EXPECT_EQ(client->get_currentMethod(), nullptr);
}

TEST_F(HTTPClientRoutingTest, CancelAndReleaseSilenceThreeRequestsInFlight) {
    // The first round ends the requests with cancel, the second with release; both must leave the
    // same silence.
    for (int round = 0; round < 2; ++round) {
        std::vector<std::shared_ptr<NEBHTTPMethod>> slow;
        for (int i = 0; i < 3; ++i) {
            // Ids are 0, 1, 2 in the first round and 10, 11, 12 in the second, so releasing steps
            // in one round cannot touch replies of the other.
            slow.push_back(NEBHTTPClient::createMethod("GET", server.url("/slow?id=" + std::to_string(10 * round + i))));
            client->executeMethod(slow.back());
        }
        // With no step released, each held reply has given one progress report, so three reports
        // mean that all three requests are under way.
        ASSERT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] { return delegate->progress >= 3; }));
        EXPECT_EQ(client->get_requests().size(), 3u);
        log.clear();
        if (round == 0) client->cancel();
        else client->release();
        EXPECT_FALSE(client->get_isWorking());
        for (int i = 0; i < 3; ++i) {
            server.release(10 * round + i, 1);
            server.release(10 * round + i, 2);
            EXPECT_EQ(slow[i]->get_loader(), nullptr);
        }
        // Moves the virtual clock on by 200 seconds, so a timer left behind by a dropped request
        // and due within that time would fire and show in the log.
        loop->advance(200000);
        EXPECT_TRUE(log.empty()) << round;
        // Both listeners are set again, because the next round and the request after the loop rely
        // on them to write their lines.
        client->set_target(target);
        client->set_delegate(delegate);
        // Without this reset the wait at the start of the second round would be satisfied at once
        // by the first round's count.
        delegate->progress = 0;
    }
    // A cancelled client opens again with its next request.
    EXPECT_EQ(run(NEBHTTPClient::createMethod("GET", server.url("/echo"))).size(), 2u);
}


// nginx over TLS with the test authority: a good certificate, one for another name, an
// issuer the system does not know, and a redirect from https down to http.
TEST_F(HTTPClientRoutingTest, TlsAgainstNginx) {
    auto& nginx = ts::test::SharedNginx();
    ASSERT_TRUE(nginx.ok) << nginx.Log();
    const std::string tls = std::to_string(nginx.tlsPort);
    // The expected text is only the delegate's line, the last of the two. A failed handshake has
    // status 0, while the downgrade to http is refused after a valid reply and so keeps its 302.
    struct Case {
        std::string url;
        bool trustTestAuthority;
        std::string expect;
    } cases[] = {
        {"https://localhost:" + tls + "/small.txt", true, "delegate complete 200 text small body\n"},
        {"https://127.0.0.1:" + tls + "/small.txt", true, "delegate error 0 ioError undefined"},
        {"https://localhost:" + tls + "/small.txt", false, "delegate error 0 ioError undefined"},
        {"https://localhost:" + tls + "/to-http", true, "delegate error 302 securityError undefined"},
        {"http://localhost:" + std::to_string(nginx.httpPort) + "/hello", true, "delegate complete 200 text hello"},
    };
    for (const auto& c : cases) {
        // The authority is set through a static call and not on the client, so each case chooses
        // it again before its request, and it is reset after the loop.
        aeris::NetworkSettings::setCertificateAuthorityFile(c.trustTestAuthority ? ts::test::Pki().caPem.string() : "");
        const auto got = run(NEBHTTPClient::createMethod("GET", c.url));
        EXPECT_EQ(got.size(), 2u) << c.url;
        EXPECT_EQ(got.empty() ? "" : got.back(), c.expect)
            << c.url << " trusted=" << c.trustTestAuthority << ": " << delegate->lastError;
    }
    aeris::NetworkSettings::setCertificateAuthorityFile("");
}

// Reads one byte at a time so that nothing beyond the blank line is consumed. If the peer closes
// or a read fails first, the part received so far is returned.
std::string readHead(int fd) {
    std::string head;
    char c;
    while (head.find("\r\n\r\n") == std::string::npos && ::read(fd, &c, 1) == 1) head += c;
    return head;
}

// A write may take only part of the text, so it continues from where the last one stopped. It
// gives up quietly on an error, which is normal here once the client has dropped the connection.
void writeAll(int fd, const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
        if (n <= 0) return;
        at += static_cast<std::size_t>(n);
    }
}

// Scripted servers that answer badly: each ends in one error (or, for a body longer than
// announced, in the announced bytes only), and a redirect to another host takes neither
// the request's Authorization nor its cookie along.
TEST_F(HTTPClientRoutingTest, HostileServersEndInOneClearOutcome) {
    // Lets the header script stop early; its own limit is 200000 lines.
    std::atomic<bool> stop{false};
    struct Case {
        const char* what;
        std::function<void(int)> answer;
        std::string expect;
    };
    // The outcomes carry status 200 because each script sends a good status line first. With an
    // announced length of 5, "five and more" is cut to "five " with its trailing space.
    const Case cases[] = {
        {"endless headers",
         [&](int fd) {
             writeAll(fd, "HTTP/1.1 200 OK\r\n");
             for (int i = 0; i < 200000 && !stop; ++i) writeAll(fd, "X-More: " + std::to_string(i) + "\r\n");
         },
         "delegate error 200 ioError undefined"},
        {"a 1 MB header line",
         [&](int fd) { writeAll(fd, "HTTP/1.1 200 OK\r\nX-Long: " + std::string(1 << 20, 'a') + "\r\n\r\nbody"); },
         "delegate error 200 ioError undefined"},
        {"bad chunk sizes",
         [&](int fd) {
             // The first chunk is valid: size 3, then "one". The next size, "zz", is not
             // hexadecimal, and the error must not hand over the "one" that had already arrived.
             writeAll(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\none\r\nzz\r\nbad\r\n0\r\n\r\n");
         },
         "delegate error 200 ioError undefined"},
        {"a body past its length",
         [&](int fd) { writeAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nfive and more"); },
         "delegate complete 200 text five "},
    };
    for (const auto& c : cases) {
        ts::test::RawServer server([&](int fd, int) {
            readHead(fd);
            c.answer(fd);
        });
        auto m = NEBHTTPClient::createMethod("GET", "http://127.0.0.1:" + std::to_string(server.port) + "/");
        const auto got = run(m);
        EXPECT_EQ(got.size(), 2u) << c.what;
        EXPECT_EQ(got.empty() ? "" : got.back(), c.expect) << c.what;
        // Set before the server leaves scope at the end of this turn, so a header loop still
        // writing can end.
        stop = true;
    }

    // An endless body (announced or not) is stopped at the request's limit.
    for (const bool announced : {false, true}) {
        std::atomic<bool> over{false};
        ts::test::RawServer endless([&](int fd, int) {
            readHead(fd);
            writeAll(fd, announced ? "HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\n"
                                   : "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
            const std::string chunk(16384, 'x');
            // The script could send about 1.6 GB (100000 times 16384 bytes). The limit of 1048576
            // bytes equals 64 chunks, so the client must give up on the 65th at the latest.
            for (int i = 0; i < 100000 && !over; ++i) writeAll(fd, chunk);
        });
        auto m = NEBHTTPClient::createMethod("GET", "http://127.0.0.1:" + std::to_string(endless.port) + "/");
        m->set_maxBytes(1 << 20);
        EXPECT_EQ(run(m).back(), "delegate error 200 ioError undefined") << announced;
        EXPECT_NE(delegate->lastError.find("larger than 1048576"), std::string::npos) << delegate->lastError;
        over = true;
    }

    // A byte a second in the headers: no body progress, so the time-out ends it.
    std::atomic<bool> done{false};
    {
        // The handler reads done, which is why that flag is declared outside this block and
        // outlives the server.
        ts::test::RawServer trickle([&](int fd, int) {
            readHead(fd);
            writeAll(fd, "HTTP/1.1 200 OK\r\nX-Slow: ");
            for (int i = 0; i < 600 && !done; ++i) {
                writeAll(fd, "a");
                ::usleep(1000);
            }
        });
        auto m = NEBHTTPClient::createMethod("GET", "http://127.0.0.1:" + std::to_string(trickle.port) + "/");
        m->set_timeout(3000);
        log.clear();
        client->executeMethod(m);
        // The whole time-out passes in this one call, so the error must be in the log when it
        // returns.
        loop->advance(3000);
        EXPECT_EQ(log, (std::vector<std::string>{"target NEBHTTPError undefined", "delegate error 0 ioError undefined"}));
        done = true;
    }

    // Another host: the second server sees what the redirect carried.
    std::mutex mutex;
    std::string seen;
    // Created before the first server, whose redirect needs this port. It also comes after mutex
    // and seen, which its handler uses, so it is destroyed before them.
    ts::test::RawServer other([&](int fd, int) {
        const std::string head = readHead(fd);
        {
            std::lock_guard<std::mutex> lock(mutex);
            seen = head;
        }
        // Sent only after the head is stored, so once the client has its "ok" the text in seen is
        // complete.
        writeAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    });
    ts::test::RawServer first([&](int fd, int) {
        readHead(fd);
        writeAll(fd, "HTTP/1.1 302 Found\r\nLocation: http://localhost:" + std::to_string(other.port) +
                         "/landed\r\nSet-Cookie: session=1; Path=/\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    });
    auto m = NEBHTTPClient::createMethod("GET", "http://127.0.0.1:" + std::to_string(first.port) + "/start");
    m->addRequestHeader("Authorization", "Bearer secret-token");
    m->addRequestHeader("Cookie", "sid=secret-cookie");
    EXPECT_EQ(run(m).back(), "delegate complete 200 text ok");
    std::lock_guard<std::mutex> lock(mutex);
    // Proves that the redirect was followed. Without it the two checks below would also pass on an
    // empty string.
    EXPECT_NE(seen.find("GET /landed"), std::string::npos) << seen;
    // The word stands in both the Authorization and the Cookie value, so one search covers the two
    // headers.
    EXPECT_EQ(seen.find("secret"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("session"), std::string::npos) << seen;
}

}  // namespace
}  // namespace neb::test
