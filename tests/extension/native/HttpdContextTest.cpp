// The "httpd" context against curl on loopback and htdigest's password lines.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "aeris/core/MainLoop.h"
#include "aeris/core/Value.h"
#include "aeris/ext/ExtensionContext.h"
#include "extension/native/LumoraExtension.h"
#include "extension/native/ServiceNatives.h"
#include "support/ProgramOutput.h"
#include "support/TempDir.h"

namespace extension::native::test {
namespace {

using aeris::Value;
using lumora::test::runProgram;

// Asks the kernel for an unused port by binding to port 0 on loopback, reads the chosen number
// back and closes the socket. Nothing reserves the number after that; it is simply the one the
// server is told to bind next.
int freePort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // Until this call the structure still holds port 0. It returns the port in network byte order,
    // hence the ntohs below.
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
    close(s);
    return ntohs(a.sin_port);
}

std::string fileText(const std::filesystem::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The expected line comes from a Python script, not from the extension, so the password tests
// compare two separate computations of it.
std::string htdigestLine(const std::string& realm, const std::string& user, const std::string& password) {
    const auto script = lumora::test::sourceDir() / "tests/extension/native/htdigest_line.py";
    return runProgram({"/usr/bin/python3", script.string(), realm, user, password}).out;
}

// Options travel as one flat array that alternates names and values: name, value, name, value.
// Building it through here also allows lists that are deliberately odd or cut short.
Value texts(std::initializer_list<Value> items) { return Value::array(items); }

class HttpdContextTest : public ::testing::Test {
protected:
    // Each test gets its own root folder and its own port. The text of hello.txt matters beyond
    // its content: its last word and newline are what the raw connection test waits for as the end
    // of an answer.
    void SetUp() override {
        registerLumoraExtension();
        httpd_ = aeris::ExtensionContext::createExtensionContext(kExtensionID, "httpd");
        ASSERT_TRUE(httpd_);
        std::filesystem::create_directories(dir_ / "root");
        dir_.write("root/hello.txt", "hello over the network\n");
        port_ = std::to_string(freePort());
    }
    // Only one server may run per process, so one left running, or left by a failed assertion,
    // would make the next test's start answer false.
    void TearDown() override { stopWebServer(); }

    bool start(const Value& options) { return httpd_->call("start", options).asBool(); }
    // Null arguments select the operation: a null password removes that user's line, and a null
    // user together with a null password deletes the whole file.
    bool modify(Value path, Value domain, Value user, Value password) {
        return httpd_->call("modifyPasswdFile", path, domain, user, password).asBool();
    }
    std::string url(const std::string& file) const { return "http://127.0.0.1:" + port_ + "/" + file; }
    // Discards the body and returns only the status code as text. When no HTTP answer arrives at
    // all, curl prints "000", which is how the tests recognise that nothing is listening.
    std::string curlStatus(std::vector<std::string> args) {
        std::vector<std::string> all = {"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "10"};
        all.insert(all.end(), args.begin(), args.end());
        return runProgram(all).out;
    }

    // Members are destroyed in reverse order, so the context goes first, then the folder, and the
    // loop outlives both.
    aeris::MainLoop::Scope loop_{aeris::MainLoop::createVirtual()};
    lumora::test::TempDir dir_;
    std::shared_ptr<aeris::ExtensionContext> httpd_;
    std::string port_;
};

// The same file serves for reading and for PUT and DELETE here. It does not exist before the first
// modify, which creates it.
TEST_F(HttpdContextTest, ServesWithDigestLoginAndRefusesWritesWithout) {
    const std::string passwords = (dir_ / "passwords").string();
    ASSERT_TRUE(modify(passwords, "lumora", "alice", "s3cret"));
    const Value options = texts({"document_root", (dir_ / "root").string(), "listening_ports", "127.0.0.1:" + port_,
                                 "authentication_domain", "lumora", "global_passwords_file", passwords,
                                 "put_delete_passwords_file", passwords});
    ASSERT_TRUE(start(options));
    // The refused second start must not disturb the first server: the requests below are still
    // answered by it.
    EXPECT_FALSE(start(options)) << "one server per process";

    EXPECT_EQ(curlStatus({"--digest", "-u", "alice:s3cret", url("hello.txt")}), "200");
    EXPECT_EQ(runProgram({"curl", "-s", "--digest", "-u", "alice:s3cret", url("hello.txt")}).out,
              "hello over the network\n");
    EXPECT_EQ(curlStatus({url("hello.txt")}), "401");
    EXPECT_EQ(curlStatus({"--digest", "-u", "alice:wrong", url("hello.txt")}), "401");
    const auto upload = dir_.write("upload.txt", "new");
    // curl's -T sends a PUT. Without credentials it has to fail before anything is written, so the
    // test looks for the file as well as the status.
    EXPECT_EQ(curlStatus({"-T", upload.string(), url("put.txt")}), "401");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "root/put.txt"));

    httpd_->call("stop");
    httpd_->call("stop");  // nothing running: nothing happens
    // The same request without a login got 401 while the server ran, so any other result here
    // shows that it no longer answers.
    EXPECT_NE(curlStatus({url("hello.txt")}), "401");
    EXPECT_TRUE(start(options)) << "a start after stop";
}

// A raw connection to the server, reads bounded so a server that never closes fails the
// test instead of hanging it.
int connectTo(const std::string& port) {
    // Returns a connected socket that the caller closes, or -1 after closing it here when the
    // connection is refused.
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(std::uint16_t(std::stoi(port)));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Twenty seconds without data make recv return -1, which receive() treats as the end of the
    // connection.
    timeval guard{20, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
    return connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? s : (close(s), -1);
}

// Reads until `end` has arrived or the connection ends; what came.
std::string receive(int s, const std::string& end) {
    std::string got;
    char buffer[4096];
    // The whole text is searched after each read, because the end marker may be split between two
    // reads. The result can also hold bytes past the marker.
    while (got.find(end) == std::string::npos) {
        const ssize_t n = recv(s, buffer, sizeof buffer, 0);
        // Zero means the peer closed the connection, a negative value an error or the receive
        // timeout.
        if (n <= 0) break;
        got.append(buffer, std::size_t(n));
    }
    return got;
}

// One connection finishes two requests and then idles, the other stops in the middle of a body.
// Stop has to end both, though neither client closes its side.
TEST_F(HttpdContextTest, ConnectionsStayOpenUntilAStopThatEndsEvenAHalfSentRequest) {
    ASSERT_TRUE(start(texts({"document_root", (dir_ / "root").string(), "listening_ports", "127.0.0.1:" + port_})));
    const int kept = connectTo(port_), half = connectTo(port_);
    ASSERT_GE(kept, 0);
    ASSERT_GE(half, 0);
    const std::string get = "GET /hello.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(send(kept, get.data(), get.size(), 0), ssize_t(get.size()));
        // The marker is the tail of hello.txt, so the full body has been read and nothing of the
        // first answer is left to be mistaken for the second.
        const std::string answer = receive(kept, "network\n");
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << "request " << round << " on one connection: " << answer;
    }
    // The header promises 1000 bytes of body but only the 14 of "<?xml version=" follow, so the
    // server is left waiting for the rest.
    const std::string propfind =
        "PROPFIND / HTTP/1.1\r\nHost: 127.0.0.1\r\nDepth: 0\r\nContent-Length: 1000\r\n\r\n<?xml version=";
    ASSERT_EQ(send(half, propfind.data(), propfind.size(), 0), ssize_t(propfind.size()));

    httpd_->call("stop");
    char byte;
    // Zero is an orderly close and -1 covers a reset. A received byte would mean that the server
    // still sent something.
    EXPECT_LE(recv(kept, &byte, 1, 0), 0) << "the idle connection is closed";
    EXPECT_LE(recv(half, &byte, 1, 0), 0) << "the half-sent request is closed unanswered";
    close(kept);
    close(half);
    EXPECT_EQ(curlStatus({url("hello.txt")}), "000");
}

// The list is separated by commas, and the IPv6 address stands in brackets so that its colons are
// not confused with the one before the port. The machine needs an IPv6 loopback address.
TEST_F(HttpdContextTest, EachAddressOfTheListIsServedAndFreedAgainByTheStop) {
    const std::string root = (dir_ / "root").string(), both = "127.0.0.1:" + port_ + ",[::1]:" + port_;
    ASSERT_TRUE(start(texts({"document_root", root, "listening_ports", both})));
    EXPECT_EQ(curlStatus({url("hello.txt")}), "200");
    // Without -g curl would read the brackets in the URL as a range pattern.
    EXPECT_EQ(curlStatus({"-g", "http://[::1]:" + port_ + "/hello.txt"}), "200");
    // Stopped, the port is free at once for the next start.
    httpd_->call("stop");
    EXPECT_EQ(curlStatus({url("hello.txt")}), "000");
    // The second start binds both addresses again, so it fails if the stop left either of them in
    // use.
    ASSERT_TRUE(start(texts({"document_root", root, "listening_ports", both})));
    EXPECT_EQ(curlStatus({"-g", "http://[::1]:" + port_ + "/hello.txt"}), "200");
}

TEST_F(HttpdContextTest, ScriptsAndIncludesAreNeverRun) {
    dir_.write("root/run.cgi", "#!/bin/sh\necho Content-Type: text/plain\necho\necho ran\n");
    // The execute bit matters: without it the script could not run anyway, and the test would
    // prove nothing about the server.
    std::filesystem::permissions(dir_ / "root/run.cgi", std::filesystem::perms::owner_all);
    dir_.write("root/page.shtml", "<!--#include file=\"hello.txt\" -->");
    ASSERT_TRUE(start(texts({"document_root", (dir_ / "root").string(), "listening_ports", "127.0.0.1:" + port_})));
    // The source starts with the shebang line, whereas a script that ran would have sent only
    // "ran" as its body.
    EXPECT_EQ(runProgram({"curl", "-s", url("run.cgi")}).out.rfind("#!/bin/sh", 0), 0u) << "served as a file";
    // The word "network" occurs in hello.txt but not in the page itself, so finding it would mean
    // the include was expanded.
    EXPECT_EQ(runProgram({"curl", "-s", url("page.shtml")}).out.find("network"), std::string::npos);
}

// The root and one address alone make a valid list, as other tests show. The cases drop one of
// these or add one thing to them, so a refusal can be put down to that change.
TEST_F(HttpdContextTest, RefusesUnsafeOrBrokenOptionLists) {
    const std::string root = (dir_ / "root").string(), address = "127.0.0.1:" + port_;
    const std::string outside = (dir_ / "passwords").string(), inside = (dir_ / "root/passwords").string();
    struct Case {
        const char* what;
        Value options;
    } cases[] = {
        {"no options", Value::null()},
        {"empty list", texts({})},
        {"cut by a number", texts({"document_root", root, "listening_ports", address, 7.0, outside,
                                   "global_passwords_file", outside})},
        {"no root", texts({"listening_ports", address})},
        {"no address", texts({"document_root", root})},
        {"a name without value", texts({"document_root", root, "listening_ports", address, "num_threads"})},
        {"a repeated name", texts({"document_root", root, "listening_ports", address, "document_root", root})},
        {"a CGI pattern", texts({"document_root", root, "listening_ports", address, "cgi_pattern", "**.sh$"})},
        {"an SSI pattern", texts({"document_root", root, "listening_ports", address, "ssi_pattern", "**.x$"})},
        {"passwords inside the root",
         texts({"document_root", root, "listening_ports", address, "global_passwords_file", inside})},
        {"passwords reached through ..",
         texts({"document_root", root, "listening_ports", address, "put_delete_passwords_file",
                (dir_ / "x/../root/passwords").string()})},
        {"an unknown name", texts({"document_root", root, "listening_ports", address, "no_such_option", "1"})},
        {"TLS", texts({"document_root", root, "listening_ports", address + "s"})},
        {"a redirect port", texts({"document_root", root, "listening_ports", address + "r"})},
        {"a malformed address", texts({"document_root", root, "listening_ports", "127.0.0.1:http"})},
        {"a certificate", texts({"document_root", root, "listening_ports", address, "ssl_certificate", outside})},
        {"an access list", texts({"document_root", root, "listening_ports", address, "access_control_list",
                                  "-0.0.0.0/0,+127.0.0.1"})},
        {"a rewrite", texts({"document_root", root, "listening_ports", address, "url_rewrite_patterns", "/a=/etc"})},
        {"another user", texts({"document_root", root, "listening_ports", address, "run_as_user", "nobody"})},
    };
    // The password file exists before the loop, so a case that names it is not refused merely
    // because the file is missing.
    ASSERT_TRUE(modify(outside, "realm", "alice", "pw"));
    // A refused start must leave no server behind. The accepted start at the end relies on it,
    // since it uses the same port and a running server would make it answer false.
    for (const auto& c : cases) EXPECT_FALSE(start(c.options)) << c.what;
    // Names that change nothing served, and the unsafe ones left empty, are taken.
    EXPECT_TRUE(start(texts({"document_root", root, "listening_ports", address, "global_passwords_file", outside,
                             "num_threads", "4", "enable_keep_alive", "no", "index_files", "index.html",
                             "access_control_list", "", "ssl_certificate", ""})));
}

// The whole file is compared after each change, so the order of lines and the untouched users are
// checked too.
TEST_F(HttpdContextTest, PasswordLinesAreThoseOfHtdigest) {
    const auto path = dir_ / "passwords";
    ASSERT_TRUE(modify(path.string(), "my realm", "alice", "first"));
    // A colon separates the fields of an htdigest line and a quote delimits values in the login
    // header. Inside a password neither may alter the line's structure, since only a hash of it is
    // stored.
    ASSERT_TRUE(modify(path.string(), "my realm", "bob", "p:w\"x"));
    EXPECT_EQ(fileText(path), htdigestLine("my realm", "alice", "first") + htdigestLine("my realm", "bob", "p:w\"x"));

    // A known user's line is replaced in its place: alice stays ahead of bob and is not added a
    // second time.
    ASSERT_TRUE(modify(path.string(), "my realm", "alice", "second"));
    EXPECT_EQ(fileText(path), htdigestLine("my realm", "alice", "second") + htdigestLine("my realm", "bob", "p:w\"x"));

    ASSERT_TRUE(modify(path.string(), "my realm", "alice", Value::null()));
    EXPECT_EQ(fileText(path), htdigestLine("my realm", "bob", "p:w\"x"));

    // Written out as it stands, the newline would end eve's line and begin a second one for
    // mallory in the same realm.
    EXPECT_FALSE(modify(path.string(), "my realm", "eve\nmallory:my realm", "x")) << "a name that writes a line";
    EXPECT_FALSE(modify(Value::null(), "my realm", "alice", "x"));
}

// Deleting goes by content: a file that does not consist of password lines is left alone, so a
// mistaken path costs nothing.
TEST_F(HttpdContextTest, APathAloneDeletesOnlyAFileOfPasswordLines) {
    const auto passwords = dir_ / "passwords";
    ASSERT_TRUE(modify(passwords.string(), "realm", "alice", "pw"));
    const auto other = dir_.write("notes.txt", "not a password line\n");
    EXPECT_FALSE(modify(other.string(), Value::null(), Value::null(), Value::null()));
    EXPECT_TRUE(std::filesystem::exists(other));
    EXPECT_FALSE(modify((dir_ / "root").string(), Value::null(), Value::null(), Value::null())) << "a folder";
    // A realm without a user and password still means the whole file, not just that realm's lines.
    EXPECT_TRUE(modify(passwords.string(), "realm", Value::null(), Value::null()));
    EXPECT_FALSE(std::filesystem::exists(passwords));
    EXPECT_FALSE(modify(passwords.string(), Value::null(), Value::null(), Value::null())) << "gone already";
}

}  // namespace
}  // namespace extension::native::test
