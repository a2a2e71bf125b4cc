// The web server's own request handling over loopback, judged by curl and litmus: the
// methods both ways byte-exact, the paths it refuses, the access rules, the change events.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <thread>

#include "aeris/core/MainLoop.h"
#include "aeris/core/Value.h"
#include "aeris/ext/ExtensionContext.h"
#include "aeris/ext/StatusEvent.h"
#include "extension/native/DavConditions.h"
#include "extension/native/DavConnections.h"
#include "extension/native/DigestGate.h"
#include "extension/native/LumoraExtension.h"
#include "extension/native/ServiceNatives.h"
#include "support/AllocationWatch.h"
#include "support/ProgramOutput.h"
#include "support/TempDir.h"
#include "support/WebShareLoad.h"

// The syncs the process makes (the server runs in it), counted, then made.
static std::atomic<long> davSyncs{0};
extern "C" int fsync(int fd) {
    davSyncs.fetch_add(1);
    return int(syscall(SYS_fsync, fd));
}
extern "C" int syncfs(int fd) noexcept {
    davSyncs.fetch_add(1);
    return int(syscall(SYS_syncfs, fd));
}

namespace extension::native::test {
namespace {

using aeris::Value;
using lumora::test::runProgram;
namespace fs = std::filesystem;

int davFreePort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
    close(s);
    return ntohs(a.sin_port);
}

std::string davFileBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string davRandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 g(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = char(g());
    return s;
}

// Every file below `folder` with its bytes, as one text in the order of the names.
std::string davTreeText(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        entries[e.path().string()] = e.is_regular_file() && !e.is_symlink() ? davFileBytes(e.path()) : "";
    std::string out;
    for (const auto& [path, bytes] : entries) out += path + "\n" + bytes + "\n";
    return out;
}

// The folders of davPlantFiles, parents first.
constexpr const char* kDavFolders[] = {"", "Album", "Album/Sub", "Ünïcødé"};

// 500 files of mixed sizes below `folder`, a quarter in each of kDavFolders: their paths
// from `folder` and their bytes.
std::map<std::string, std::string> davPlantFiles(const fs::path& folder) {
    static constexpr std::size_t kSizes[] = {0, 1, 100, 1000, 4096, 20000, 100000};
    std::map<std::string, std::string> files;
    for (unsigned i = 0; i < 500; ++i) {
        const std::string name = std::string(kDavFolders[i % 4]) + (i % 4 ? "/" : "") + "file " +
                                 std::to_string(i) + (i % 5 ? ".kldx" : ".psd");
        files[name] = davRandomBytes(kSizes[i % 7], i);
        fs::create_directories((folder / name).parent_path());
        std::ofstream(folder / name, std::ios::binary) << files[name];
    }
    return files;
}

// The files below `folder` (the mount's own lost+found left out), as davPlantFiles gives them.
std::map<std::string, std::string> davFilesBelow(const fs::path& folder) {
    std::map<std::string, std::string> files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); it != fs::recursive_directory_iterator(); ++it) {
        if (it->path().filename() == "lost+found") it.disable_recursion_pending();
        else if (it->is_regular_file()) files[fs::relative(it->path(), folder).string()] = davFileBytes(it->path());
    }
    return files;
}

// Every byte but the unreserved ones percent-encoded (a path's "/" kept).
std::string davEncoded(const std::string& path) {
    std::string out;
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_')
            out += char(c);
        else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

// One answer read from a kept connection: its head and its body (by Content-Length).
std::string davReadAnswer(int s) {
    std::string in;
    char buffer[4096];
    std::size_t end = std::string::npos;
    long long length = 0;
    for (;;) {
        if (end == std::string::npos && (end = in.find("\r\n\r\n")) != std::string::npos) {
            std::smatch m;
            const std::string head = in.substr(0, end);
            if (std::regex_search(head, m, std::regex("Content-Length: (\\d+)", std::regex::icase)))
                length = std::stoll(m[1]);
        }
        if (end != std::string::npos && in.size() >= end + 4 + std::size_t(length)) return in;
        pollfd p{s, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) return in;
        const ssize_t n = recv(s, buffer, sizeof buffer, 0);
        if (n <= 0) return in;
        in.append(buffer, std::size_t(n));
    }
}

// The process's open-file limit set for a scope, and put back after it.
class OpenFileLimit {
public:
    explicit OpenFileLimit(rlim_t soft) {
        getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit set = saved_;
        set.rlim_cur = std::min(soft, saved_.rlim_max);
        ok_ = setrlimit(RLIMIT_NOFILE, &set) == 0;
    }
    ~OpenFileLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }
    bool ok() const { return ok_; }

private:
    rlimit saved_{};
    bool ok_ = false;
};

// The process's own files holding, for a scope, every descriptor under the open-file limit
// but a block of `low` numbers well under the top (a server keeps its last few dozen for
// the files it serves, not for connections) and the top `top`: the files served run out
// at any client pace, not only when a quick machine has a thousand connections standing.
class HeldDescriptors {
public:
    HeldDescriptors(int low, int top) {
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        const int end = int(std::min<rlim_t>(limit.rlim_cur, 1 << 16)), lowFrom = end - top - kAboveLow - low;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held_.push_back(fd);
        ok_ = errno == EMFILE && !held_.empty() && held_.back() == end - 1 && held_.front() < lowFrom;
        std::erase_if(held_, [&](int fd) {
            const bool freed = fd >= end - top || (fd >= lowFrom && fd < lowFrom + low);
            if (freed) ::close(fd);
            return freed;
        });
    }
    ~HeldDescriptors() {
        for (const int fd : held_) ::close(fd);
    }
    HeldDescriptors(const HeldDescriptors&) = delete;
    HeldDescriptors& operator=(const HeldDescriptors&) = delete;
    bool ok() const { return ok_; }

private:
    static constexpr int kAboveLow = 100;
    std::vector<int> held_;
    bool ok_ = false;
};

class WebDavServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerLumoraExtension();
        httpd_ = aeris::ExtensionContext::createExtensionContext(kExtensionID, "httpd");
        ASSERT_TRUE(httpd_);
        httpd_->addEventListener(aeris::StatusEvent::STATUS, [this](const std::shared_ptr<aeris::Event>& e) {
            auto status = std::dynamic_pointer_cast<aeris::StatusEvent>(e);
            events_.push_back(status->code() + " " + status->level());
        });
        fs::create_directories(root_ / "_tsdata_");
        fs::create_directories(dir_.path() / "config");
        fs::create_directories(dir_.path() / "sibling");
        dir_.write("root/hello.kldx", "project bytes");
        dir_.write("root/_tsdata_/state", "engine state");
        dir_.write("root/copy._tstmp", "half a copy");
        dir_.write("sibling/secret.txt", "not shared");
        fs::create_symlink("/etc", root_ / "etc");
        fs::create_symlink(dir_.path() / "sibling", root_ / "sib");
        fs::create_symlink(dir_.path() / "sibling/secret.txt", root_ / "secret.txt");
        port_ = std::to_string(davFreePort());
        ASSERT_TRUE(httpd_->call("modifyPasswdFile", passwords_, "Pictogo", "Pictogo", "123456").asBool());
        ASSERT_TRUE(httpd_->call("start", Value::array({"document_root", root_.string(), "listening_ports",
                                                        "127.0.0.1:" + port_, "global_passwords_file", passwords_,
                                                        "authentication_domain", "Pictogo", "extra_mime_types",
                                                        ".kldx=application/vnd.orvane.pictogo"}))
                        .asBool());
    }
    void TearDown() override { stopWebServer(); }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + port_ + path; }
    // The server again, with these options besides the fixture's.
    void restart(const std::vector<std::string>& more) {
        stopWebServer();
        std::vector<Value> options = {"document_root", root_.string(), "listening_ports", "127.0.0.1:" + port_,
                                      "global_passwords_file", passwords_, "authentication_domain", "Pictogo"};
        options.insert(options.end(), more.begin(), more.end());
        ASSERT_TRUE(httpd_->call("start", Value::array(options)).asBool());
    }
    // A request's head signed as a client signs it, with a nonce of its own.
    std::string signedRequest(const std::string& method, const std::string& path, const std::string& headers) {
        std::smatch nonce;
        const std::string challenge = curl({"-I", url("/")}, false).out;
        if (!std::regex_search(challenge, nonce, std::regex("nonce=\"([0-9a-f]+)\""))) return {};
        const std::string ha1 = md5Hex("Pictogo:Pictogo:123456"), ha2 = md5Hex(method + ":" + path);
        const std::string proof = md5Hex(ha1 + ":" + nonce[1].str() + ":00000001:raw:auth:" + ha2);
        return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers +
               "Authorization: Digest username=\"Pictogo\", realm=\"Pictogo\", nonce=\"" + nonce[1].str() +
               "\", uri=\"" + path + "\", qop=auth, nc=00000001, cnonce=\"raw\", response=\"" + proof +
               "\", algorithm=MD5\r\n\r\n";
    }
    // The lines that mount the share with davfs2 at dir_/mount with a cache of its own
    // (named by `cache`), from the README's davfs2 line and the configuration line it says
    // the mount needs.
    std::string davfs2Mount(const std::string& cache) {
        // The mount's daemon runs as the davfs2 user: it passes through the test's folder
        // to caches of its own group.
        fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        const auto write = [&](const std::string& name, const std::string& text) {
            std::ofstream(dir_.path() / name) << text;
            fs::permissions(dir_.path() / name, fs::perms::owner_read | fs::perms::owner_write);
        };
        write("secrets", url("/") + " Pictogo 123456\n");
        std::ifstream readmeFile(lumora::test::sourceDir() / "README.md");
        const std::string readme(std::istreambuf_iterator<char>(readmeFile), {});
        std::smatch needed;
        EXPECT_TRUE(std::regex_search(
            readme, needed,
            std::regex(
                "`mount -t davfs\\s+http://ADDRESS:8080/ DIR`[^`]*`(buf_size \\d+)` in /etc/davfs2/davfs2.conf")))
            << "the README's davfs2 line";
        const fs::path folder = dir_.path() / ("cache-" + cache);
        fs::create_directories(folder);
        fs::create_directories(dir_.path() / "mount");
        EXPECT_EQ(runProgram({"chown", "root:davfs2", folder.string()}).status, 0);
        fs::permissions(folder,
                        fs::perms::owner_all | fs::perms::group_all | fs::perms::others_read | fs::perms::others_exec);
        // buf_size: with the 16 KB default, davfs2 1.6 cannot list folders on Linux 6.16 and later.
        const fs::path conf = dir_.path() / ("davfs2-" + cache + ".conf");
        write(conf.filename().string(),
              "secrets " + (dir_.path() / "secrets").string() + "\nuse_locks 0\ndelay_upload 0\nask_auth 0\n" +
                  (needed.size() > 1 ? needed[1].str() : "") + "\ncache_dir " + folder.string() + "\n");
        return "mount -t davfs -o conf=" + conf.string() + " " + url("/") + " " + (dir_.path() / "mount").string() +
               "\n";
    }
    // The script run in a mount namespace of its own, with its own /run for the daemon's
    // pid files; a mount left by a failing step is undone.
    lumora::test::ProgramOutput inDavfs2Namespace(const std::string& script) {
        const std::string at = (dir_.path() / "mount").string();
        return runProgram({"unshare", "-m", "sh", "-c",
                           "set -e\nmount --make-rprivate /\nmount -t tmpfs tmpfs /run\ntrap 'umount " + at +
                               " 2>/dev/null || true' EXIT\n" + script},
                          true);
    }
    // A connection to the server from a loopback address of the client's choice.
    int connectFrom(const char* source) const {
        const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, source, &a.sin_addr);
        if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return close(s), -1;
        a.sin_port = htons(std::uint16_t(std::stoi(port_)));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return close(s), -1;
        return s;
    }
    static bool sendAll(int s, const std::string& bytes) {
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = send(s, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += std::size_t(n);
        }
        return true;
    }
    // The uploads' temporaries in the root, by name.
    std::string temporaries() const {
        std::string names;
        for (const auto& e : fs::directory_iterator(root_))
            if (e.path().filename().string().rfind(".lumora-put-", 0) == 0) names += e.path().filename().string() + " ";
        return names;
    }
    // Whether `done` holds within ten seconds (well inside the server's idle time of 30).
    static bool eventually(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done())
            if (std::chrono::steady_clock::now() > until) return false;
            else std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return true;
    }
    lumora::test::ProgramOutput curl(std::vector<std::string> args, bool login = true) {
        std::vector<std::string> all = {"curl", "-s", "--path-as-is", "--max-time", "60"};
        if (login) all.insert(all.end(), {"--digest", "-u", "Pictogo:123456"});
        all.insert(all.end(), args.begin(), args.end());
        return runProgram(all);
    }
    std::string status(std::vector<std::string> args, bool login = true) {
        args.insert(args.begin(), {"-o", "/dev/null", "-w", "%{http_code}"});
        return curl(args, login).out;
    }

    // The methods the server answers, as its OPTIONS lists them.
    std::vector<std::string> allowedMethods() {
        std::smatch allow;
        const std::string head = curl({"-i", "-X", "OPTIONS", url("/")}).out;
        std::vector<std::string> methods;
        if (!std::regex_search(head, allow, std::regex("Allow: ([^\r\n]+)"))) return methods;
        const std::string list = allow[1];
        const std::regex word("[A-Z]+");
        for (std::sregex_iterator it(list.begin(), list.end(), word), end; it != end; ++it)
            methods.push_back(it->str());
        return methods;
    }
    // curl's arguments for `method` on `path` with `headers`: a copy or move goes to `moved`,
    // an upload sends "uploaded". Empty for a method the tests do not know.
    std::vector<std::string> methodArgs(const std::string& method, const std::string& path, const std::string& moved,
                                        const std::vector<std::string>& headers) {
        std::vector<std::string> args;
        for (const auto& h : headers) args.insert(args.end(), {"-H", h});
        if (method == "PUT") {
            args.insert(args.end(), {"-T", dir_.write("upload", "uploaded").string()});
        } else if (method == "HEAD") {
            args.push_back("-I");
        } else if (method == "COPY" || method == "MOVE") {
            args.insert(args.end(), {"-X", method, "-H", "Destination: " + moved});
        } else if (method == "PROPFIND") {
            args.insert(args.end(), {"-X", method, "-H", "Depth: 0"});
        } else if (method == "GET" || method == "DELETE" || method == "MKCOL" || method == "OPTIONS") {
            args.insert(args.end(), {"-X", method});
        } else {
            return {};
        }
        args.push_back(url(path));
        return args;
    }

    aeris::MainLoop::Scope loop_{aeris::MainLoop::createVirtual()};
    lumora::test::TempDir dir_;
    fs::path root_ = dir_.path() / "root";
    std::string passwords_ = (dir_.path() / "config/.htpasswd").string();
    std::shared_ptr<aeris::ExtensionContext> httpd_;
    std::string port_;
    std::vector<std::string> events_;
};

TEST_F(WebDavServerTest, FilesGoBothWaysByteExactUnderAnyName) {
    struct Case {
        const char* name;     // as stored
        const char* encoded;  // in the URL
        std::size_t size;
    } cases[] = {
        {"empty.kldx", "empty.kldx", 0},
        {"one byte", "one%20byte", 1},
        {"a#b%c.kldx", "a%23b%25c.kldx", 1000},
        {"Ünïcødé 写真.kldx", "%C3%9Cn%C3%AFc%C3%B8d%C3%A9%20%E5%86%99%E7%9C%9F.kldx", 5 << 20},
    };
    unsigned seed = 1;
    for (const auto& c : cases) {
        const std::string bytes = davRandomBytes(c.size, seed++);
        const auto upload = dir_.write(std::string("upload-") + std::to_string(seed), bytes);
        EXPECT_EQ(status({"-T", upload.string(), url(std::string("/") + c.encoded)}), "201") << c.name;
        EXPECT_TRUE(davFileBytes(root_ / c.name) == bytes) << c.name;
        EXPECT_TRUE(curl({url(std::string("/") + c.encoded)}).out == bytes) << c.name;
    }
    // A second upload replaces the file and leaves no temporary beside it.
    const auto again = dir_.write("again", "second version");
    EXPECT_EQ(status({"-T", again.string(), url("/one%20byte")}), "204");
    EXPECT_EQ(davFileBytes(root_ / "one byte"), "second version");
    for (const auto& e : fs::directory_iterator(root_))
        EXPECT_EQ(e.path().filename().string().find(".lumora-put-"), std::string::npos);

    EXPECT_EQ(curl({"-r", "7-13", url("/one%20byte")}).out, "version");
    EXPECT_EQ(curl({"-r", "-7", url("/one%20byte")}).out, "version");
    EXPECT_EQ(curl({"-r", "100-", url("/one%20byte")}).out.find("416"), 0u);
    EXPECT_EQ(status({"-r", "-0", url("/one%20byte")}), "416");
    const auto head = curl({"-I", url("/hello.kldx")}).out;
    EXPECT_NE(head.find("Content-Type: application/vnd.orvane.pictogo"), std::string::npos) << head;
    dir_.write("root/layers.psd", "8BPS");
    const auto psd = curl({"-I", url("/layers.psd")}).out;
    EXPECT_NE(psd.find("Content-Type: image/psd\r\n"), std::string::npos) << psd;
    std::smatch etag;
    ASSERT_TRUE(std::regex_search(head, etag, std::regex("ETag: (\"[^\"]+\")")));
    EXPECT_EQ(status({"-H", "If-None-Match: " + etag[1].str(), url("/hello.kldx")}), "304");
    EXPECT_EQ(status({"-H", "If-Match: \"other\"", url("/hello.kldx")}), "412");

    loop_->runUntilIdle();
    EXPECT_NE(std::find(events_.begin(), events_.end(), "created /empty.kldx"), events_.end());
    EXPECT_NE(std::find(events_.begin(), events_.end(), "changed /one byte"), events_.end());
}

TEST_F(WebDavServerTest, AnUploadRacingASaveLeavesOneWholeProject) {
    const std::string uploaded = davRandomBytes(512 << 10, 11), saved = davRandomBytes(512 << 10, 12);
    const auto upload = dir_.write("upload", uploaded);
    for (int round = 0; round < 4; ++round) {
        std::thread client([&] { status({"-T", upload.string(), url("/race.kldx")}); });
        // The editor's save: a temporary beside the project, renamed over it.
        dir_.write("root/race.kldx.saving", saved);
        fs::rename(root_ / "race.kldx.saving", root_ / "race.kldx");
        client.join();
        const std::string now = davFileBytes(root_ / "race.kldx");
        EXPECT_TRUE(now == uploaded || now == saved) << "round " << round << ": " << now.size() << " bytes of neither";
    }
}

TEST_F(WebDavServerTest, AnUploadCutOffIsForgottenWhenItsConnectionEnds) {
    // One worker: the request after a cut one is answered only once that one has ended.
    restart({"num_threads", "1"});
    struct Case {
        const char* what;
        const char* path;
        std::size_t sent;  // of the 100 MB announced
        const char* headers;
    } cases[] = {
        {"over a file, a little sent", "/hello.kldx", 3000, ""},
        {"a new file, nothing sent", "/new.kldx", 0, ""},
        {"a new file after 100 Continue", "/new.kldx", 0, "Expect: 100-continue\r\n"},
        {"a new file, a little sent", "/new.kldx", 3000, ""},
        {"a new file, megabytes sent", "/new.kldx", 3 << 20, ""},
    };
    for (const auto& c : cases) {
        const int s = connectFrom("127.0.0.1");
        ASSERT_GE(s, 0);
        const std::string request = signedRequest("PUT", c.path, std::string("Content-Length: 100000000\r\n") + c.headers);
        ASSERT_TRUE(sendAll(s, request + std::string(c.sent, 'x'))) << c.what;
        if (c.sent > 0) {
            EXPECT_TRUE(eventually([&] { return !temporaries().empty(); })) << c.what;
        }
        close(s);
        EXPECT_TRUE(eventually([&] { return temporaries().empty(); })) << c.what << ": " << temporaries();
        EXPECT_EQ(curl({"--max-time", "10", url("/hello.kldx")}).out, "project bytes") << c.what;
        // A download is answered without a worker; a listing needs the one worker.
        EXPECT_EQ(status({"--max-time", "10", "-X", "PROPFIND", "-H", "Depth: 0", url("/hello.kldx")}), "207")
            << c.what << ": the worker is still held";
        EXPECT_FALSE(fs::exists(root_ / "new.kldx")) << c.what;
    }
}

TEST_F(WebDavServerTest, ClientsStallingUploadsLeaveWorkersForOthers) {
    // Twelve uploads stalled by each of two addresses, eight workers: a third address's
    // listing and upload (which need a worker, as a download does not) are served at once,
    // and once the stalled connections end their workers and temporaries are free.
    restart({"num_threads", "8"});
    std::vector<std::string> requests;
    for (int i = 0; i < 24; ++i)
        requests.push_back(signedRequest("PUT", "/stalled" + std::to_string(i) + ".kldx", "Content-Length: 100000\r\n"));
    std::vector<int> stalled;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        stalled.push_back(connectFrom(i % 2 ? "127.0.0.3" : "127.0.0.1"));
        ASSERT_TRUE(sendAll(stalled.back(), requests[i] + "x"));
    }
    EXPECT_TRUE(eventually([&] { return !temporaries().empty(); }));
    const auto upload = dir_.write("other", "from another computer");
    EXPECT_EQ(status({"--interface", "127.0.0.2", "--max-time", "10", "-X", "PROPFIND", "-H", "Depth: 1", url("/")}),
              "207");
    EXPECT_EQ(status({"--interface", "127.0.0.2", "--max-time", "10", "-T", upload.string(), url("/other.kldx")}),
              "201");
    EXPECT_EQ(davFileBytes(root_ / "other.kldx"), "from another computer");
    for (int s : stalled) close(s);
    EXPECT_TRUE(eventually([&] { return temporaries().empty(); })) << temporaries();
    EXPECT_EQ(status({"--max-time", "10", url("/hello.kldx")}), "200");
    for (int i = 0; i < 24; ++i) EXPECT_FALSE(fs::exists(root_ / ("stalled" + std::to_string(i) + ".kldx")));
}

TEST_F(WebDavServerTest, EveryWriteWhoseConditionFailsKeepsTheBytes) {
    // Each condition on each method that writes, over a case folder of its own holding
    // a.kldx and b.kldx. In a condition "@" stands for a.kldx's entity tag, "%" for
    // b.kldx's, "^" for b.kldx's address. A refused write (412, or 400 for an If header
    // that cannot be read) leaves both files as they were and makes nothing.
    struct Case {
        const char* header;
        const char* value;
        bool holds;
    } cases[] = {
        {"If-Match", "\"stale\"", false},
        {"If-Match", "@", true},
        {"If-Match", "\"stale\", @", true},
        {"If-Match", "*", true},
        {"If-Match", "W/@", false},  // compared strongly
        {"If-None-Match", "*", false},
        {"If-None-Match", "@", false},
        {"If-None-Match", "W/@", false},  // compared weakly
        {"If-None-Match", "\"stale\"", true},
        {"If-Unmodified-Since", "Mon, 01 Jan 1990 00:00:00 GMT", false},
        {"If-Unmodified-Since", "Fri, 01 Jan 2100 00:00:00 GMT", true},
        {"If-Modified-Since", "Fri, 01 Jan 2100 00:00:00 GMT", true},  // for reads alone
        {"If", "([\"stale\"])", false},
        {"If", "([@])", true},
        {"If", "(Not [@])", false},
        {"If", "(Not [\"stale\"])", true},
        {"If", "([\"stale\"]) ([@])", true},
        {"If", "([@] [\"stale\"])", false},
        {"If", "(<urn:uuid:0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0>)", false},  // no lock is held
        {"If", "(Not <DAV:no-lock>)", true},
        {"If", "<^> ([%])", true},
        {"If", "<^> ([@])", false},
        {"If", "<http://elsewhere.example/b.kldx> ([%])", false},
        {"If", "([@]", false},
        {"If", "[@]", false},
    };
    const auto upload = dir_.write("upload", "uploaded");
    const auto tagOf = [&](const std::string& path) {
        std::smatch etag;
        const std::string head = curl({"-I", url(path)}).out;
        return std::regex_search(head, etag, std::regex("ETag: (\"[^\"]+\")")) ? etag[1].str() : std::string("none");
    };
    int number = 0;
    for (const auto& c : cases)
        for (const char* method : {"PUT", "DELETE", "COPY", "MOVE"}) {
            const std::string folder = "/cond" + std::to_string(++number);
            dir_.write("root" + folder + "/a.kldx", "first");
            dir_.write("root" + folder + "/b.kldx", "second");
            std::string value = c.value;
            for (const auto& [mark, with] :
                 {std::pair{'@', tagOf(folder + "/a.kldx")}, std::pair{'%', tagOf(folder + "/b.kldx")},
                  std::pair{'^', url(folder + "/b.kldx")}})
                for (std::size_t at; (at = value.find(mark)) != std::string::npos;) value.replace(at, 1, with);
            std::vector<std::string> args = {"-H", std::string(c.header) + ": " + value};
            if (method == std::string("PUT"))
                args.insert(args.end(), {"-T", upload.string()});
            else
                args.insert(args.end(), {"-X", method, "-H", "Destination: " + folder + "/new.kldx"});
            args.push_back(url(folder + "/a.kldx"));
            const std::string what = std::string(method) + " " + c.header + ": " + c.value;
            const std::string got = status(args);
            const bool malformed = c.header == std::string("If") && c.value[0] != '(' && c.value[0] != '<';
            const bool unreadable = malformed || std::string(c.value) == "([@]";
            if (c.holds) {
                EXPECT_EQ(got.substr(0, 1), "2") << what << ": " << got;
                continue;
            }
            EXPECT_EQ(got, unreadable ? "400" : "412") << what;
            EXPECT_EQ(davFileBytes(root_ / folder.substr(1) / "a.kldx"), "first") << what;
            EXPECT_EQ(davFileBytes(root_ / folder.substr(1) / "b.kldx"), "second") << what;
            EXPECT_FALSE(fs::exists(root_ / folder.substr(1) / "new.kldx")) << what;
        }
    // Where nothing stands: a write that needs something there is refused, and one that
    // needs nothing there goes on.
    struct Absent {
        const char* header;
        const char* value;
        const char* status;
    } absent[] = {
        {"If-Match", "*", "412"},
        {"If-Match", "\"stale\"", "412"},
        {"If", "([\"stale\"])", "412"},
        {"If-None-Match", "*", "201"},
        {"If-Unmodified-Since", "Mon, 01 Jan 1990 00:00:00 GMT", "201"},
        {"If", "(Not [\"stale\"])", "201"},
    };
    for (const auto& c : absent)
        for (const char* method : {"PUT", "MKCOL"}) {
            const std::string path = "/absent" + std::to_string(++number);
            std::vector<std::string> args = {"-H", std::string(c.header) + ": " + c.value};
            if (method == std::string("PUT"))
                args.insert(args.end(), {"-T", upload.string()});
            else
                args.insert(args.end(), {"-X", method});
            args.push_back(url(path));
            EXPECT_EQ(status(args), c.status) << method << " " << c.header << ": " << c.value;
            EXPECT_EQ(fs::exists(root_ / path.substr(1)), c.status[0] == '2') << method << " " << c.header;
        }
    // A read: answered 304 where it would be unchanged, refused where a condition fails.
    EXPECT_EQ(status({"-H", "If-Modified-Since: Fri, 01 Jan 2100 00:00:00 GMT", url("/hello.kldx")}), "304");
    EXPECT_EQ(status({"-H", "If-None-Match: W/" + tagOf("/hello.kldx"), url("/hello.kldx")}), "304");
    EXPECT_EQ(status({"-H", "If: ([\"stale\"])", url("/hello.kldx")}), "412");
    EXPECT_EQ(status({"-H", "If: ([" + tagOf("/hello.kldx") + "])", url("/hello.kldx")}), "200");
    // A folder has no entity tag: only "*" names it.
    dir_.write("root/Folder/a.kldx", "first");
    EXPECT_EQ(status({"-X", "DELETE", "-H", "If-Match: \"stale\"", url("/Folder")}), "412");
    EXPECT_EQ(status({"-X", "DELETE", "-H", "If-None-Match: *", url("/Folder")}), "412");
    EXPECT_EQ(davFileBytes(root_ / "Folder/a.kldx"), "first");
    EXPECT_EQ(status({"-X", "DELETE", "-H", "If-Match: *", url("/Folder")}), "204");
}

// A time in the forms an HTTP date may take.
std::vector<std::pair<const char*, std::string>> davDateForms(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    std::vector<std::pair<const char*, std::string>> forms;
    for (const auto& [name, format] :
         {std::pair{"IMF-fixdate", "%a, %d %b %Y %H:%M:%S GMT"}, std::pair{"RFC 850", "%A, %d-%b-%y %H:%M:%S GMT"},
          std::pair{"asctime", "%a %b %e %H:%M:%S %Y"}}) {
        char text[64];
        std::strftime(text, sizeof text, format, &tm);
        forms.emplace_back(name, text);
    }
    return forms;
}

TEST_F(WebDavServerTest, EveryDateFormIsWeighedOnEveryMethod) {
    // Each method the server answers, with each date header in each form, on a.kldx of a
    // case folder of its own last changed at `changed` (MKCOL on a name not there yet). A
    // refused request keeps the file and makes nothing.
    const std::time_t changed = 1599382177;  // Sun, 06 Sep 2020 08:49:37 GMT: a one-digit day
    enum Outcome { Goes, Refused, NotModifiedForReads };
    struct Case {
        const char* header;
        std::time_t date;
        Outcome outcome;
    } cases[] = {
        {"If-Unmodified-Since", changed - 86400, Refused},
        {"If-Unmodified-Since", changed, Goes},
        {"If-Modified-Since", changed, NotModifiedForReads},
        {"If-Modified-Since", changed - 86400, Goes},
    };
    const auto methods = allowedMethods();
    ASSERT_FALSE(methods.empty());
    int number = 0;
    for (const std::string& method : methods)
        for (const auto& c : cases)
            for (const auto& [form, date] : davDateForms(c.date)) {
                const std::string folder = "/dates" + std::to_string(++number);
                const fs::path file = dir_.write("root" + folder + "/a.kldx", "first");
                const timespec times[2] = {{changed, 0}, {changed, 0}};
                ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
                const bool absent = method == "MKCOL";
                const auto args = methodArgs(method, folder + (absent ? "/new" : "/a.kldx"), folder + "/new.kldx",
                                             {std::string(c.header) + ": " + date});
                ASSERT_FALSE(args.empty()) << "no request made for " << method;
                const std::string what = method + " " + c.header + " in the " + form + " form: " + date;
                const std::string got = status(args);
                const bool reads = method == "GET" || method == "HEAD";
                if (absent || c.outcome == Goes || (c.outcome == NotModifiedForReads && !reads)) {
                    EXPECT_EQ(got.substr(0, 1), "2") << what << ": " << got;
                    continue;
                }
                EXPECT_EQ(got, c.outcome == Refused ? "412" : "304") << what;
                EXPECT_EQ(davFileBytes(file), "first") << what;
                EXPECT_FALSE(fs::exists(file.parent_path() / "new.kldx")) << what;
            }
    // A part of a file by If-Range: only by its strong tag. A client holds part of the
    // version it read, and another of the same size came within the same second: its date
    // in any form names both.
    const fs::path file = dir_.write("root/ranged.kldx", "first version");
    const timespec times[2] = {{changed, 100000000}, {changed, 100000000}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    std::smatch etag;
    const std::string head = curl({"-I", url("/ranged.kldx")}).out;
    ASSERT_TRUE(std::regex_search(head, etag, std::regex("ETag: (\"[^\"]+\")")));
    std::vector<std::pair<std::string, bool>> ranges = {{etag[1], true}, {"W/" + etag[1].str(), false}};
    for (const auto& [form, date] : davDateForms(changed)) ranges.emplace_back(date, false);
    for (const auto& [form, date] : davDateForms(changed - 1)) ranges.emplace_back(date, false);
    for (const auto& [validator, partly] : ranges)
        EXPECT_EQ(curl({"-r", "0-4", "-H", "If-Range: " + validator, url("/ranged.kldx")}).out,
                  partly ? "first" : "first version")
            << "If-Range: " << validator;
    dir_.write("root/ranged.kldx", "other version");
    const timespec later[2] = {{changed, 900000000}, {changed, 900000000}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), later, 0), 0);
    for (const auto& [validator, partly] : ranges)
        EXPECT_EQ(curl({"-r", "5-", "-H", "If-Range: " + validator, url("/ranged.kldx")}).out, "other version")
            << "If-Range: " << validator << " of the version before, within the same second";
}

TEST_F(WebDavServerTest, EveryMethodWeighsItsConditionsOnFilesAndFolders) {
    // Each method the server answers on a file and on a folder (holding a file), each with
    // a condition that fails: 412 (304 for a read the client holds already), or 405 where
    // the method does not apply to such a place; nothing changes.
    // A header given twice is one list: the second line counts as the first does.
    const std::vector<std::vector<std::string>> conditions = {
        {"If-Match: \"stale\""},
        {"If: ([\"stale\"])"},
        {"If-None-Match: *"},
        {"If-Unmodified-Since: Mon, 01 Jan 1990 00:00:00 GMT"},
        {"If-None-Match: \"other\"", "If-None-Match: *"},
        {"If: ([\"other\"])", "If: ([\"stale\"])"},
    };
    const auto methods = allowedMethods();
    ASSERT_FALSE(methods.empty());
    int number = 0;
    for (const bool folder : {false, true})
        for (const std::string& method : methods)
            for (const auto& condition : conditions) {
                const std::string base = "/kept" + std::to_string(++number);
                const fs::path inside = dir_.write("root" + base + "/place/a.kldx", "first");
                const std::string place = base + (folder ? "/place" : "/place/a.kldx");
                const auto args = methodArgs(method, place, base + "/moved", condition);
                ASSERT_FALSE(args.empty()) << "no request made for " << method;
                std::string what = method + (folder ? " of a folder," : " of a file,");
                for (const auto& line : condition) what += " " + line;
                const bool notApplicable = method == "MKCOL" || (folder && method == "PUT");
                const bool read = method == "GET" || method == "HEAD";
                const std::string expected = notApplicable                                    ? "405"
                                             : read && condition.back() == "If-None-Match: *" ? "304"
                                                                                              : "412";
                EXPECT_EQ(status(args), expected) << what;
                EXPECT_EQ(davFileBytes(inside), "first") << what;
                EXPECT_FALSE(fs::exists(root_ / base.substr(1) / "moved")) << what;
            }
}

TEST_F(WebDavServerTest, AnIfHeaderCostsAboutOneLookAtEachFolderItsTagsName) {
    // A folder of 5,000 names with accents, and If headers whose tagged lists each name
    // another name not there (each once cost a read of the whole folder). The server's CPU
    // time for one such request, on any method, stays within twice that of listing the
    // folder; more tags than the server weighs are refused unread.
    fs::create_directories(root_ / "Many");
    for (int i = 0; i < 5000; ++i)
        std::ofstream(root_ / "Many" / ("Bild \xC3\xA9t\xC3\xA9 " + std::to_string(i) + ".kldx"));
    const auto cpuSeconds = [] {
        rusage use{};
        getrusage(RUSAGE_SELF, &use);
        return double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
               double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
    };
    const auto ifHeader = [&](std::size_t tags) {
        std::string h = "If:";
        for (std::size_t i = 0; i < tags; ++i)
            h += " </Many/" + davEncoded("fehlt \xC3\xBC" + std::to_string(i)) + "> ([\"x\"])";
        return h;
    };
    double started = cpuSeconds();
    EXPECT_EQ(status({"-X", "PROPFIND", "-H", "Depth: 1", url("/Many/")}), "207");
    const double listing = cpuSeconds() - started;
    for (const std::string& method : allowedMethods()) {
        const auto args = methodArgs(method, "/hello.kldx", "/moved.kldx", {ifHeader(kMostIfPlaces)});
        ASSERT_FALSE(args.empty()) << "no request made for " << method;
        started = cpuSeconds();
        EXPECT_EQ(status(args), method == "MKCOL" ? "405" : "412") << method;
        const double weighed = cpuSeconds() - started;
        EXPECT_LT(weighed, 2 * listing) << method << ": " << weighed << " s of CPU beside " << listing
                                        << " s for the listing";
        EXPECT_EQ(davFileBytes(root_ / "hello.kldx"), "project bytes") << method;
    }
    // One place named by every list of a header as long as a head may be, a place deep in
    // the share: each list once looked the place up again, a folder at a time.
    std::string deep = "/Deep";
    for (int i = 0; i < 400; ++i) deep += "/d";
    fs::create_directories(root_ / deep.substr(1));
    std::string sameTag = "If: <" + deep + "/a.kldx>";
    while (sameTag.size() < 40000) sameTag += " ([\"x\"])";
    for (const char* method : {"GET", "PUT", "DELETE"}) {
        const auto args = methodArgs(method, "/hello.kldx", "/moved.kldx", {sameTag});
        started = cpuSeconds();
        EXPECT_EQ(status(args), "412") << method;
        const double weighed = cpuSeconds() - started;
        EXPECT_LT(weighed, 2 * listing) << method << " naming one place in each list: " << weighed
                                        << " s of CPU beside " << listing << " s for the listing";
    }
    EXPECT_EQ(status({"-H", ifHeader(900), url("/hello.kldx")}), "400");
    // A tag is still the place under either spelling.
    const fs::path cafe = dir_.write("root/Many/caf\xC3\xA9.kldx", "coffee");
    std::smatch etag;
    const std::string head = curl({"-I", url("/Many/" + davEncoded("caf\xC3\xA9.kldx"))}).out;
    ASSERT_TRUE(std::regex_search(head, etag, std::regex("ETag: (\"[^\"]+\")")));
    const std::string tag = "If: </Many/" + davEncoded("cafe\xCC\x81.kldx") + "> ([" + etag[1].str() + "])";
    EXPECT_EQ(status({"-X", "DELETE", "-H", ifHeader(kMostIfPlaces - 1) + " " + tag.substr(4),
                      url("/Many/" + davEncoded("caf\xC3\xA9.kldx"))}),
              "204");
    EXPECT_FALSE(fs::exists(cafe));
}

TEST_F(WebDavServerTest, ListingBodiesAreReadWithoutRecursionWithinTheirBounds) {
    // Each body of a PROPFIND of the root, its answer, and the server still answering after.
    const auto nested = [](int levels, const std::string& inner) {
        std::string open, close;
        for (int i = 0; i < levels; ++i) open += "<x:e>", close += "</x:e>";
        return open + inner + close;
    };
    const std::string head = "<?xml version=\"1.0\"?><D:propfind xmlns:D=\"DAV:\" xmlns:x=\"urn:x\">";
    std::string names;
    for (int i = 0; i <= 1024; ++i) names += "<x:p" + std::to_string(i) + "/>";
    // `count` names of 900 bytes, each answered back for every place listed.
    const auto longNames = [](int count) {
        std::string out;
        for (int i = 0; i < count; ++i) {
            const std::string number = std::to_string(i);
            out += "<x:" + number + std::string(900 - number.size(), 'n') + "/>";
        }
        return out;
    };
    struct Case {
        const char* what;
        std::string body;
        const char* status;
    } cases[] = {
        {"60,000 levels", head + "<D:prop>" + nested(60000, "") + "</D:prop></D:propfind>", "400"},
        {"60,000 levels beside the choice", head + "<D:allprop/>" + nested(60000, "") + "</D:propfind>", "400"},
        {"1,000 levels", head + "<D:allprop/>" + nested(1000, "") + "</D:propfind>", "207"},
        {"a prefix declared deep down",
         head + "<D:allprop/>" + nested(500, "<y:e xmlns:y=\"urn:y\"/>") + "</D:propfind>", "207"},
        {"a prefix undeclared deep down", head + "<D:allprop/>" + nested(500, "<z:e/>") + "</D:propfind>", "400"},
        {"a prefix declared empty deep down",
         head + "<D:allprop/>" + nested(500, "<y:e xmlns:y=\"\"/>") + "</D:propfind>", "400"},
        {"a prefix out of its scope", head + "<D:allprop/><x:e xmlns:y=\"urn:y\"/><y:e/></D:propfind>", "400"},
        {"the root in another namespace", "<D:propfind xmlns:D=\"urn:x\"><D:allprop/></D:propfind>", "400"},
        {"no choice", head + "<x:e/></D:propfind>", "400"},
        {"1,024 properties", head + "<D:prop>" + names.substr(0, names.rfind("<x:p")) + "</D:prop></D:propfind>",
         "207"},
        {"1,025 properties", head + "<D:prop>" + names + "</D:prop></D:propfind>", "413"},
        {"names of 31 KB in all", head + "<D:prop>" + longNames(35) + "</D:prop></D:propfind>", "207"},
        {"names of 33 KB in all", head + "<D:prop>" + longNames(37) + "</D:prop></D:propfind>", "413"},
        {"1,024 names of 900 bytes", head + "<D:prop>" + longNames(1024) + "</D:prop></D:propfind>", "413"},
    };
    for (const auto& c : cases) {
        const auto body = dir_.write("body", c.body);
        EXPECT_EQ(status({"-X", "PROPFIND", "-H", "Depth: 0", "--data-binary", "@" + body.string(), url("/")}),
                  c.status)
            << c.what;
        EXPECT_EQ(curl({url("/hello.kldx")}).out, "project bytes") << c.what;
    }
}

TEST_F(WebDavServerTest, AListingHoldsLittleMoreThanItsLargestPlace) {
#ifndef LUMORA_ALLOCATION_HOOKS
    GTEST_SKIP() << "counts allocations through the address sanitizer's hooks";
#else
    for (int i = 0; i < 100; ++i) dir_.write("root/Store/project " + std::to_string(i) + ".kldx", "project bytes");
    // The most the server holds at once while it answers a listing of the 100 projects,
    // and the answer's size (curl keeps it, not this process).
    const auto listing = [&](const std::string& body) {
        const auto file = dir_.write("body", body);
        lumora::test::AllocationWatch watch;
        EXPECT_TRUE(watch.installed());
        const auto got = curl({"-X", "PROPFIND", "-H", "Depth: 1", "--data-binary", "@" + file.string(), "-o",
                               "/dev/null", "-w", "%{http_code} %{size_download}", url("/Store/")})
                             .out;
        EXPECT_EQ(got.substr(0, 3), "207") << got;
        return std::pair{watch.mostHeld(), std::stoll(got.substr(4))};
    };
    const std::string head = "<?xml version=\"1.0\"?><D:propfind xmlns:D=\"DAV:\" xmlns:x=\"urn:x\"><D:prop>";
    std::string many, padding;
    for (int i = 0; i < 52000; ++i) many += "<D:getlastmodified/>", padding += "<x:padding-element/>";
    // One property named 52,000 times, beside a body as large that names it once.
    const auto plain = listing(head + "<D:getlastmodified/></D:prop>" + padding + "</D:propfind>");
    const auto amplified = listing(head + many + "</D:prop></D:propfind>");
    EXPECT_EQ(amplified.second, plain.second);
    EXPECT_LT(amplified.first, 2 * plain.first) << plain.first;
    // 1,024 properties of another namespace, each answered missing for every place: the
    // answer is megabytes, each place's part of it a few dozen kilobytes.
    std::string names;
    for (int i = 0; i < 1024; ++i) names += "<x:unknown-property-" + std::to_string(i) + "/>";
    const auto wide = listing(head + names + "</D:prop></D:propfind>");
    EXPECT_GT(wide.second, 100 * 1024 * 30) << "the answer names each property for each place";
    EXPECT_LT(wide.first, wide.second / 4) << wide.second;
#endif
}

TEST_F(WebDavServerTest, FoldersAreMadeListedAndRemovedWithoutWhatIsHidden) {
    EXPECT_EQ(status({"-X", "MKCOL", url("/Work")}), "201");
    EXPECT_EQ(status({"-X", "MKCOL", url("/Work")}), "405");
    EXPECT_EQ(status({"-X", "MKCOL", url("/No/Work")}), "409");
    dir_.write("root/Work/a.kldx", "project bytes");
    const std::string listing = curl({"-X", "PROPFIND", "-H", "Depth: 1", url("/")}).out;
    EXPECT_NE(listing.find("<D:href>/hello.kldx</D:href>"), std::string::npos) << listing;
    EXPECT_NE(listing.find("<D:href>/Work/</D:href>"), std::string::npos);
    for (const char* hidden : {"/_tsdata_", "/copy._tstmp", "/etc", "/sib", "/secret.txt"})
        EXPECT_EQ(listing.find(std::string("<D:href>") + hidden), std::string::npos) << hidden;
    const std::string page = curl({url("/")}).out;
    EXPECT_NE(page.find("href=\"/hello.kldx\""), std::string::npos) << page;
    EXPECT_EQ(page.find("_tsdata_"), std::string::npos);

    EXPECT_EQ(status({"-X", "DELETE", url("/Work")}), "204");
    EXPECT_FALSE(fs::exists(root_ / "Work"));
    EXPECT_EQ(status({"-X", "DELETE", url("/Work")}), "404");
    loop_->runUntilIdle();
    EXPECT_NE(std::find(events_.begin(), events_.end(), "created /Work"), events_.end());
    EXPECT_NE(std::find(events_.begin(), events_.end(), "deleted /Work"), events_.end());
}

TEST_F(WebDavServerTest, PathsOutOfTheRootOrIntoTheEnginesFilesAreRefused) {
    const std::string before = davTreeText(dir_.path() / "sibling");
    const auto upload = dir_.write("evil", "overwritten");
    const char* paths[] = {
        "/../sibling/secret.txt", "/%2e%2e/sibling/secret.txt", "/%2E%2e%2fsibling%2fsecret.txt",
        "/..%5csibling%5csecret.txt", "/a%00.kldx", "/etc/passwd", "/sib/secret.txt", "/secret.txt",
        "/_tsdata_/state", "/copy._tstmp", "/Work%2fa.kldx", "/./hello.kldx",
    };
    for (const char* p : paths) {
        const std::string got = curl({url(p)}).out;
        EXPECT_EQ(got.find("not shared"), std::string::npos) << p;
        EXPECT_EQ(got.find("engine state"), std::string::npos) << p;
        EXPECT_EQ(got.find("root:"), std::string::npos) << p;
        EXPECT_NE(status({"-T", upload.string(), url(p)}).substr(0, 1), "2") << p;
        EXPECT_NE(status({"-X", "DELETE", url(p)}).substr(0, 1), "2") << p;
    }
    const char* destinations[] = {
        "http://elsewhere.example/copy.kldx", "https://127.0.0.1:1/copy.kldx", "/../sibling/copy.kldx",
        "/sib/copy.kldx", "/_tsdata_/copy.kldx", "/%2e%2e/copy.kldx",
    };
    for (const char* d : destinations) {
        EXPECT_NE(status({"-X", "COPY", "-H", std::string("Destination: ") + d, url("/hello.kldx")}).substr(0, 1), "2")
            << d;
        EXPECT_NE(status({"-X", "MOVE", "-H", std::string("Destination: ") + d, url("/hello.kldx")}).substr(0, 1), "2")
            << d;
    }
    // A raw NUL, which a client cannot mean, in the Destination of either method.
    for (const char* method : {"COPY", "MOVE"}) {
        const int s = connectFrom("127.0.0.1");
        ASSERT_GE(s, 0);
        std::string request = signedRequest(method, "/hello.kldx", "");
        request.insert(request.size() - 2, std::string("Destination: /x\0y.kldx\r\n", 25));
        ASSERT_TRUE(sendAll(s, request));
        const std::string answer = davReadAnswer(s);
        close(s);
        EXPECT_EQ(answer.rfind("HTTP/1.1 400", 0), 0u) << method << ": " << answer;
        EXPECT_FALSE(fs::exists(root_ / "x")) << method;
    }
    // The same NUL in a head written as tightly as the rules allow (no space after the
    // colons, bare line ends), where the head's length hides it no more.
    for (const char* method : {"COPY", "MOVE"}) {
        const int s = connectFrom("127.0.0.1");
        ASSERT_GE(s, 0);
        std::string request = signedRequest(method, "/hello.kldx", "");
        request.insert(request.size() - 2, std::string("X-A:1\nX-B:2\nX-C:3\nDestination:/x\0y\n", 35));
        ASSERT_TRUE(sendAll(s, request));
        const std::string answer = davReadAnswer(s);
        close(s);
        EXPECT_EQ(answer.rfind("HTTP/1.1 400", 0), 0u) << method << " tightly: " << answer;
        EXPECT_FALSE(fs::exists(root_ / "x")) << method << " tightly";
    }
    // Other heads spaced as the rules allow are read as they are (only a COPY's or MOVE's is
    // measured for what it hides).
    for (const char* spacing : {"X-Spaced:   wide   \r\n", "X-Tab:\tvalue\t\r\n", "X-Tight:value\r\n", "X-Empty:\r\n",
                                "X-Bare: line end\n"}) {
        const int s = connectFrom("127.0.0.1");
        ASSERT_GE(s, 0);
        ASSERT_TRUE(sendAll(s, std::string("GET /hello.kldx HTTP/1.1\r\nHost: 127.0.0.1\r\n") + spacing + "\r\n"));
        const std::string answer = davReadAnswer(s);
        close(s);
        EXPECT_EQ(answer.rfind("HTTP/1.1 401", 0), 0u) << spacing << answer;
    }
    // And a Destination spaced so is where the copy goes.
    for (const char* spacing : {"Destination:   /spaced.kldx   \r\n", "Destination:\t/spaced.kldx\t\r\n",
                                "Destination:/spaced.kldx\r\n", "Destination: /spaced.kldx\n"}) {
        const int s = connectFrom("127.0.0.1");
        ASSERT_GE(s, 0);
        std::string request = signedRequest("COPY", "/hello.kldx", "");
        request.insert(request.size() - 2, spacing);
        ASSERT_TRUE(sendAll(s, request));
        const std::string answer = davReadAnswer(s);
        close(s);
        EXPECT_EQ(answer.rfind("HTTP/1.1 201", 0), 0u) << spacing << answer;
        EXPECT_EQ(davFileBytes(root_ / "spaced.kldx"), "project bytes") << spacing;
        fs::remove(root_ / "spaced.kldx");
    }
    EXPECT_EQ(davFileBytes(root_ / "hello.kldx"), "project bytes");
    EXPECT_EQ(davTreeText(dir_.path() / "sibling"), before);
    EXPECT_EQ(davFileBytes(root_ / "_tsdata_/state"), "engine state");
}

TEST_F(WebDavServerTest, CopyAndMoveFilesAndFoldersWithinTheRootOnly) {
    constexpr const char* kFolder = "/";  // an expected folder in `after`
    struct Case {
        const char* what;
        const char* method;
        const char* source;       // below the case's own folder
        std::string destination;  // "@" stands for the case's folder, "^" for this server
        const char* overwrite;    // the header, or none
        const char* depth;
        const char* status;
        std::vector<std::pair<const char*, const char*>> after;  // bytes, kFolder, or none for absent
    } cases[] = {
        {"file to a new name", "COPY", "/a.kldx", "@/new.kldx", nullptr, nullptr, "201",
         {{"a.kldx", "first"}, {"new.kldx", "first"}}},
        {"file over a file", "COPY", "/a.kldx", "@/b.kldx", "T", nullptr, "204", {{"b.kldx", "first"}}},
        {"file kept without Overwrite", "COPY", "/a.kldx", "@/b.kldx", "F", nullptr, "412", {{"b.kldx", "second"}}},
        {"folder whole", "COPY", "/Album", "@/Copy", nullptr, "infinity", "201",
         {{"Copy/one.kldx", "in album"}, {"Copy/Sub/two.kldx", "deeper"}, {"Album/one.kldx", "in album"}}},
        {"folder alone", "COPY", "/Album", "@/Copy", nullptr, "0", "201", {{"Copy", kFolder}, {"Copy/one.kldx", nullptr}}},
        {"folder one level", "COPY", "/Album", "@/Copy", nullptr, "1", "400", {{"Copy", nullptr}}},
        {"folder over a file", "COPY", "/Album", "@/b.kldx", "T", nullptr, "204", {{"b.kldx/Sub/two.kldx", "deeper"}}},
        {"through the full address", "COPY", "/a.kldx", "^@/full.kldx", nullptr, nullptr, "201", {{"full.kldx", "first"}}},
        {"file", "MOVE", "/a.kldx", "@/moved.kldx", nullptr, nullptr, "201", {{"a.kldx", nullptr}, {"moved.kldx", "first"}}},
        {"file over a file by default", "MOVE", "/a.kldx", "@/b.kldx", nullptr, nullptr, "204",
         {{"a.kldx", nullptr}, {"b.kldx", "first"}}},
        {"file kept", "MOVE", "/a.kldx", "@/b.kldx", "F", nullptr, "412", {{"a.kldx", "first"}, {"b.kldx", "second"}}},
        {"folder", "MOVE", "/Album", "@/Moved", nullptr, nullptr, "201",
         {{"Album", nullptr}, {"Moved/Sub/two.kldx", "deeper"}}},
        {"folder alone", "MOVE", "/Album", "@/Moved", nullptr, "0", "400", {{"Album/one.kldx", "in album"}}},
        {"into a missing folder", "COPY", "/a.kldx", "@/No/new.kldx", nullptr, nullptr, "409", {{"No", nullptr}}},
        {"folder into itself", "MOVE", "/Album", "@/Album/Sub/Album", nullptr, nullptr, "403",
         {{"Album/one.kldx", "in album"}}},
        {"onto itself", "MOVE", "/a.kldx", "@/a.kldx", nullptr, nullptr, "403", {{"a.kldx", "first"}}},
        {"no source", "COPY", "/none.kldx", "@/new.kldx", nullptr, nullptr, "404", {{"new.kldx", nullptr}}},
        {"another host", "COPY", "/a.kldx", "http://elsewhere.example@/new.kldx", nullptr, nullptr, "502",
         {{"new.kldx", nullptr}}},
        {"over TLS", "MOVE", "/a.kldx", "https://127.0.0.1:1@/new.kldx", nullptr, nullptr, "502", {{"a.kldx", "first"}}},
        {"out of the root", "MOVE", "/a.kldx", "@/../../sibling/new.kldx", nullptr, nullptr, "403", {{"a.kldx", "first"}}},
        {"encoded dots", "COPY", "/a.kldx", "@/%2e%2e/new.kldx", nullptr, nullptr, "403", {}},
        {"encoded separator", "COPY", "/a.kldx", "@%2fnew.kldx", nullptr, nullptr, "403", {}},
        {"into the engine's files", "MOVE", "/a.kldx", "/_tsdata_/new.kldx", nullptr, nullptr, "403",
         {{"a.kldx", "first"}}},
        {"through a link", "MOVE", "/a.kldx", "/sib/new.kldx", nullptr, nullptr, "409", {{"a.kldx", "first"}}},
    };
    const std::string sibling = davTreeText(dir_.path() / "sibling");
    int number = 0;
    for (const auto& c : cases) {
        const std::string folder = "case" + std::to_string(++number);
        dir_.write("root/" + folder + "/a.kldx", "first");
        dir_.write("root/" + folder + "/b.kldx", "second");
        dir_.write("root/" + folder + "/Album/one.kldx", "in album");
        dir_.write("root/" + folder + "/Album/Sub/two.kldx", "deeper");
        std::string destination = c.destination;
        if (const auto at = destination.find('^'); at != std::string::npos) destination.replace(at, 1, url(""));
        if (const auto at = destination.find('@'); at != std::string::npos) destination.replace(at, 1, "/" + folder);
        std::vector<std::string> args = {"-X", c.method, "-H", "Destination: " + destination};
        if (c.overwrite) args.insert(args.end(), {"-H", std::string("Overwrite: ") + c.overwrite});
        if (c.depth) args.insert(args.end(), {"-H", std::string("Depth: ") + c.depth});
        args.push_back(url("/" + folder + c.source));
        EXPECT_EQ(status(args), c.status) << c.method << " " << c.what;
        for (const auto& [path, bytes] : c.after) {
            const fs::path p = root_ / folder / path;
            if (!bytes) EXPECT_FALSE(fs::exists(p)) << c.method << " " << c.what << ": " << path;
            else if (bytes == std::string(kFolder)) EXPECT_TRUE(fs::is_directory(p)) << c.method << " " << c.what;
            else EXPECT_EQ(davFileBytes(p), bytes) << c.method << " " << c.what << ": " << path;
        }
    }
    EXPECT_EQ(davTreeText(dir_.path() / "sibling"), sibling);
    EXPECT_FALSE(fs::exists(root_ / "_tsdata_/new.kldx"));
    loop_->runUntilIdle();
    EXPECT_NE(std::find(events_.begin(), events_.end(), "deleted /case9/a.kldx"), events_.end());
    EXPECT_NE(std::find(events_.begin(), events_.end(), "created /case9/moved.kldx"), events_.end());
}

TEST_F(WebDavServerTest, CopyOrMoveOntoAFolderAboveOrBelowItselfTouchesNothing) {
    // "^" stands for this server. Each pair goes with no Overwrite, with T and with F.
    const std::pair<const char*, const char*> pairs[] = {
        {"/Album/Sub", "/Album"},
        {"/Album/Sub", "/Album/"},
        {"/Album/Sub/", "//Album"},
        {"/Album/Sub/Deep", "/%41lbum"},
        {"/Album/Sub", "^/Album"},
        {"/Album/Sub", "/Album/Sub/.."},
        {"/Album/Sub/Deep", "/Album/Sub/Deep/%2e%2e/%2E%2E"},
        {"/Album2/one.kldx", "/Album2"},
        {"/Album2/one.kldx", "/Album2/"},
        {"/Album2/one.kldx", "/"},
        {"/Album2/one.kldx", "/Album2/one.kldx"},
        {"/Album2/one.kldx", "/Album2/one%2Ekldx"},
        {"/Album2/one.kldx", "^/Album2/one.kldx/"},
        {"/Album", "/Album"},
        {"/Album/", "/%41lbum"},
        {"/Album", "/Album/Sub"},
        {"/Album", "/Album/Sub/Deep/"},
        {"/Album", "/Album/New"},
        {"/Album/Sub", "/Album/Sub/Deep/New"},
    };
    const auto plant = [&] {
        fs::remove_all(root_ / "Album");
        fs::remove_all(root_ / "Album2");
        dir_.write("root/Album/one.kldx", "in album");
        dir_.write("root/Album/Sub/two.kldx", "deeper");
        dir_.write("root/Album/Sub/Deep/three.kldx", "deepest");
        dir_.write("root/Album2/one.kldx", "the other album");
    };
    plant();
    const std::string before = davTreeText(root_);
    for (const char* method : {"COPY", "MOVE"})
        for (const auto& [source, destination] : pairs)
            for (const char* overwrite : {"", "T", "F"}) {
                std::string to = destination;
                if (to[0] == '^') to = url(to.substr(1));
                std::vector<std::string> args = {"-X", method, "-H", "Destination: " + to};
                if (*overwrite) args.insert(args.end(), {"-H", std::string("Overwrite: ") + overwrite});
                args.push_back(url(source));
                const std::string what = std::string(method) + " " + source + " to " + destination + " Overwrite " +
                                         (*overwrite ? overwrite : "none");
                EXPECT_EQ(status(args), "403") << what;
                EXPECT_EQ(davTreeText(root_), before) << what;
                plant();
            }
    loop_->runUntilIdle();
    EXPECT_EQ(events_, std::vector<std::string>{});
}

TEST_F(WebDavServerTest, NamesNotValidUtf8AreRefusedAndListingsStayWellFormed) {
    const char* refused[] = {
        "bad%FF%FE.kldx",     // bytes that begin no character
        "%C0%AF.kldx",        // an overlong "/"
        "%ED%A0%80.kldx",     // a UTF-16 surrogate
        "%F4%90%80%80.kldx",  // beyond U+10FFFF
        "cut%E2%82",          // a character cut short
        "%E2%82%28.kldx",     // a continuation byte missing
        "tab%09.kldx",        // control characters, which no XML can carry
        "line%0Abreak",
        "%EF%BF%BE.kldx",  // U+FFFE and U+FFFF, not characters in XML either
        "end%EF%BF%BF",
    };
    const auto upload = dir_.write("upload", "new bytes");
    const std::string before = davTreeText(root_);
    for (const char* name : refused) {
        const std::string path = std::string("/") + name;
        EXPECT_EQ(status({"-T", upload.string(), url(path)}), "400") << name;
        EXPECT_EQ(status({"-X", "MKCOL", url(path)}), "400") << name;
        for (const char* method : {"COPY", "MOVE"})
            EXPECT_EQ(status({"-X", method, "-H", "Destination: " + path, url("/hello.kldx")}), "400")
                << method << " " << name;
        EXPECT_EQ(davTreeText(root_), before) << name;
    }

    // Names made on the disk directly are listed in well-formed XML and stay reachable,
    // so a client can rename or delete them.
    const char* stored[] = {"bad\xFF\xFE.kldx", "ctl\x01\x1B.kldx", "cr\r.kldx", "marks &<>\"'.kldx",
                            "half \xE2\x82.kldx"};
    fs::create_directories(root_ / "Odd\xC0");
    for (const char* name : stored) {
        dir_.write(std::string("root/") + name, name);
        dir_.write(std::string("root/Odd\xC0/") + name, name);
    }
    const auto wellFormed = [](const std::string& xml) {
        return runProgram({"python3", "-c", "import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.stdin.buffer)"},
                          true, xml);
    };
    for (const char* folder : {"/", "/Odd%C0/"}) {
        const std::string listing = curl({"-X", "PROPFIND", "-H", "Depth: 1", url(folder)}).out;
        const auto parsed = wellFormed(listing);
        EXPECT_EQ(parsed.status, 0) << folder << "\n" << parsed.out << listing;
        EXPECT_NE(listing.find(std::string("<D:href>") + folder + "bad%FF%FE.kldx</D:href>"), std::string::npos)
            << listing;
        const std::string page = curl({url(folder)}).out;
        EXPECT_EQ(runProgram({"python3", "-c", "import sys; sys.stdin.buffer.read().decode('utf-8')"}, true, page).status,
                  0)
            << page;
    }
    EXPECT_EQ(curl({url("/bad%FF%FE.kldx")}).out, "bad\xFF\xFE.kldx");
    EXPECT_EQ(status({"-X", "MOVE", "-H", "Destination: /good.kldx", url("/bad%FF%FE.kldx")}), "201");
    EXPECT_EQ(davFileBytes(root_ / "good.kldx"), "bad\xFF\xFE.kldx");
    EXPECT_EQ(status({"-X", "DELETE", url("/Odd%C0")}), "204");
}

TEST_F(WebDavServerTest, EveryRequestAuthenticatesAndRepeatedFailuresWait) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
    } cases[] = {
        {"no credentials", {}},
        {"Basic offered", {"--basic", "-u", "Pictogo:123456"}},
        {"wrong password", {"--digest", "-u", "Pictogo:000000"}},
        {"wrong user", {"--digest", "-u", "Someone:123456"}},
    };
    // The passwords written a while ago (a name missing from a file changed this last
    // second is waited for: its writer may be part-way).
    fs::last_write_time(passwords_, fs::last_write_time(passwords_) - std::chrono::seconds(2));
    for (const auto& c : cases) {
        auto args = c.args;
        args.push_back(url("/hello.kldx"));
        EXPECT_EQ(status(args, false), "401") << c.what;
        args.insert(args.begin(), {"-X", "OPTIONS"});
        EXPECT_EQ(status(args, false), "401") << c.what;
    }
    const auto challenge = curl({"-I", url("/")}, false).out;
    EXPECT_NE(challenge.find("WWW-Authenticate: Digest realm=\"Pictogo\""), std::string::npos) << challenge;
    EXPECT_EQ(challenge.find("Basic"), std::string::npos);
    EXPECT_EQ(status({url("/hello.kldx")}), "200");
    // The right password starts the count over; five wrong ones make this address wait,
    // the right one included.
    for (int i = 0; i < 5; ++i) status({"--digest", "-u", "Pictogo:111111", url("/hello.kldx")}, false);
    const auto waiting = curl({"-i", url("/hello.kldx")}).out;
    EXPECT_EQ(waiting.rfind("HTTP/1.1 429", 0), 0u) << waiting;
    EXPECT_NE(waiting.find("Retry-After: "), std::string::npos);

    stopWebServer();
    const auto refused = curl({url("/hello.kldx")});
    EXPECT_EQ(refused.status, 7) << "connection refused";
}

TEST_F(WebDavServerTest, ABrowserListsAndCadaverCopiesBothWays) {
    const std::string page = runProgram({"chromium", "--headless", "--no-sandbox", "--disable-gpu",
                                         "--user-data-dir=" + (dir_.path() / "browser").string(), "--dump-dom",
                                         "http://Pictogo:123456@127.0.0.1:" + port_ + "/"})
                                 .out;
    EXPECT_NE(page.find(">hello.kldx</a>"), std::string::npos) << page;

    // cadaver reads the login from the .netrc of its home.
    const fs::path home = dir_.path() / "home";
    fs::create_directories(home);
    std::ofstream(home / ".netrc") << "machine 127.0.0.1 login Pictogo password 123456\n";
    fs::permissions(home / ".netrc", fs::perms::owner_read | fs::perms::owner_write);
    const std::string bytes = davRandomBytes(1 << 20, 7);
    dir_.write("local/to send.kldx", bytes);
    const auto run = runProgram({"env", "-C", (dir_.path() / "local").string(), "HOME=" + home.string(), "cadaver",
                                 url("/")},
                                true, "put \"to send.kldx\"\nget hello.kldx back.kldx\nls\nquit\n");
    EXPECT_TRUE(davFileBytes(root_ / "to send.kldx") == bytes) << run.out;
    EXPECT_EQ(davFileBytes(dir_.path() / "local/back.kldx"), "project bytes") << run.out;
    EXPECT_NE(run.out.find("to send.kldx"), std::string::npos) << run.out;
}

TEST_F(WebDavServerTest, FiveHundredFilesGoUpAndBackThroughCadaver) {
    const auto sent = davPlantFiles(dir_.path() / "local");
    const fs::path home = dir_.path() / "home";
    fs::create_directories(home);
    std::ofstream(home / ".netrc") << "machine 127.0.0.1 login Pictogo password 123456\n";
    fs::permissions(home / ".netrc", fs::perms::owner_read | fs::perms::owner_write);
    std::string up = "mkcol up\n", down;
    for (const char* folder : kDavFolders) {
        const std::string remote = std::string("\"/up/") + folder + "\"";
        if (*folder) up += "mkcol " + remote + "\n";
        const fs::path back = dir_.path() / "back" / folder;
        fs::create_directories(back);
        up += "cd " + remote + "\nlcd \"" + (dir_.path() / "local" / folder).string() + "\"\nmput *.*\n";
        down += "cd " + remote + "\nlcd \"" + back.string() + "\"\nmget *.*\n";
    }
    const auto run =
        runProgram({"env", "HOME=" + home.string(), "cadaver", url("/")}, true, up + down + "quit\n");
    EXPECT_TRUE(davFilesBelow(root_ / "up") == sent) << run.out;
    EXPECT_TRUE(davFilesBelow(dir_.path() / "back") == sent) << run.out;
}

TEST_F(WebDavServerTest, FiveHundredFilesGoUpAndBackThroughADavfs2Mount) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting takes root (as in CI)";
    const auto sent = davPlantFiles(dir_.path() / "local");
    // A cache each way, so what comes back is read from the server.
    const std::string up = davfs2Mount("up"), down = davfs2Mount("down"), at = (dir_.path() / "mount").string();
    fs::create_directories(dir_.path() / "back");
    const auto run = inDavfs2Namespace(up + "mkdir " + at + "/up\ncp -r " + (dir_.path() / "local").string() + "/. " +
                                       at + "/up/\numount " + at + "\n" + down + "cp -r " + at + "/up/. " +
                                       (dir_.path() / "back").string() + "/\numount " + at + "\n");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(davFilesBelow(root_ / "up") == sent) << run.out;
    EXPECT_TRUE(davFilesBelow(dir_.path() / "back") == sent) << run.out;
}

TEST_F(WebDavServerTest, ADavfs2MountKeepsWhatAnotherClientWroteMeanwhile) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting takes root (as in CI)";
    // A file made through the mount and one edited through it, each written by another
    // client while the mount's was open: davfs2 sends its upload on the close with
    // "If-None-Match: *" or the entity tag it read, and the other client's bytes stay.
    const std::string at = (dir_.path() / "mount").string();
    const auto other = dir_.write("other", "from another computer");
    const std::string otherPut = "curl -s --digest -u Pictogo:123456 -T " + other.string() + " " + url("/");
    const auto run = inDavfs2Namespace(davfs2Mount("meanwhile") + "cat " + at + "/hello.kldx >/dev/null\n" + "exec 3>" +
                                       at + "/new.kldx 4>" + at + "/hello.kldx\n" + otherPut + "new.kldx\n" + otherPut +
                                       "hello.kldx\necho from the mount >&3\n" +
                                       "echo from the mount >&4\nexec 3>&- 4>&-\numount " + at + "\n");
    EXPECT_EQ(davFileBytes(root_ / "new.kldx"), "from another computer") << run.out;
    EXPECT_EQ(davFileBytes(root_ / "hello.kldx"), "from another computer") << run.out;
}

// A file answer's headers wait in the corked socket for the body's first bytes, and nothing
// else is held: each case is a run of the library's options on the socket, corked as the
// library leaves it after a file or not (a connection's first answer), with no delay off;
// the hold corks first for a body longer than the library sends at once (u uncorks, c
// corks, n sets no delay, r: the request ends).
TEST(WebDavHeldHeadersTest, OnlyTheHeadersPushOfAFilesAnswerWaitsForItsBody) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &size);
    const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const int served = accept(listener, nullptr, nullptr), other = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(served, 0);
    const auto set = [](int s, int name, int value) { return setsockopt(s, IPPROTO_TCP, name, &value, sizeof value); };
    const auto option = [](int s, int name) {
        int value = -1;
        socklen_t length = sizeof value;
        getsockopt(s, IPPROTO_TCP, name, &value, &length);
        return value;
    };
    struct Case {
        const char* what;
        bool corkedBefore;
        bool held;
        bool corkFirst;
        const char* steps;
        int corked;
        int noDelay;
    };
    const Case cases[] = {
        {"the headers' push by uncorking is let pass", true, true, true, "u", 1, 0},
        {"the body's cork finds them held", true, true, true, "uc", 1, 0},
        {"the hold is spent: a later push uncorks", true, true, true, "ucu", 0, 0},
        {"the request ends: what is held goes", true, true, true, "ur", 0, 0},
        {"another option after the push uncorks first", true, true, true, "un", 0, 1},
        {"another option first ends the hold", true, true, true, "nu", 0, 1},
        {"an answer not held is pushed", true, false, true, "u", 0, 0},
        {"an ended hold lets the push pass", true, true, true, "ru", 0, 0},
        {"a first answer is corked by the hold", false, true, true, "", 1, 0},
        {"its push by no delay is let pass", false, true, true, "n", 1, 0},
        {"the body's cork keeps it owed", false, true, true, "nc", 1, 0},
        {"the library's next push makes it", false, true, true, "ncn", 1, 1},
        {"or its next uncork", false, true, true, "ncu", 0, 1},
        {"the request ends: no delay made and the hold's cork taken off", false, true, true, "nr", 0, 1},
        {"nothing came: the hold's cork taken off", false, true, true, "r", 0, 0},
        {"the library's own cork for the body stays", false, true, true, "cr", 1, 0},
        {"a first answer not held is not corked", false, false, true, "", 0, 0},
        {"a short body's first answer is not corked", false, true, false, "n", 0, 1},
        {"a short body after a long one: its push by uncorking is let pass", true, true, false, "u", 1, 0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(set(served, TCP_NODELAY, 0), 0);
        ASSERT_EQ(set(served, TCP_CORK, c.corkedBefore), 0);
        if (c.held) holdHeadersForBody(served, c.corkFirst);
        for (const char* step = c.steps; *step; ++step) {
            if (*step == 'u') EXPECT_EQ(set(served, TCP_CORK, 0), 0) << c.what;
            if (*step == 'c') EXPECT_EQ(set(served, TCP_CORK, 1), 0) << c.what;
            if (*step == 'n') EXPECT_EQ(set(served, TCP_NODELAY, 1), 0) << c.what;
            if (*step == 'r') releaseHeldHeaders(served);
        }
        EXPECT_EQ(option(served, TCP_CORK), c.corked) << c.what;
        EXPECT_EQ(option(served, TCP_NODELAY), c.noDelay) << c.what;
        releaseHeldHeaders(served);
    }
    // Another socket's options pass while one is held.
    ASSERT_EQ(set(served, TCP_CORK, 1), 0);
    ASSERT_EQ(set(other, TCP_CORK, 1), 0);
    holdHeadersForBody(served, true);
    EXPECT_EQ(set(other, TCP_CORK, 0), 0);
    EXPECT_EQ(option(other, TCP_CORK), 0);
    releaseHeldHeaders(served);
    for (const int s : {listener, client, served, other}) close(s);
}

TEST_F(WebDavServerTest, TwoHundredConnectionsAreServedWithoutErrorsUntilTheStop) {
    const auto script = lumora::test::sourceDir() / "tests/extension/native/wrk_digest.lua";
    // A hundred requests on each connection (each wrk thread's 50 share a nonce), or five
    // seconds on a machine too slow for them.
    const auto run = runProgram({"env", "WRK_PASSWORD=123456", "WRK_PATH=/hello.kldx", "WRK_REQUESTS=5000", "wrk", "-t",
                                 "4", "-c", "200", "-d", "5s", "--timeout", "5s", "-s", script.string(), url("/")},
                                true);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.out, m,
                                  std::regex("requests=(\\d+) connect=(\\d+) read=(\\d+) write=(\\d+) timeout=(\\d+) "
                                             "non2xx=(\\d+)")))
        << run.out;
    const long requests = std::stol(m[1]), failed = std::stol(m[6]);
    std::smatch renewed;
    ASSERT_TRUE(std::regex_search(run.out, renewed, std::regex("stale=(\\d+)"))) << run.out;
    const long stale = std::stol(renewed[1]);
    EXPECT_EQ(m[2].str() + m[3].str() + m[4].str() + m[5].str(), "0000") << run.out;
    // Each connection's first request meets the challenge; after it a wrk thread's 50
    // connections share one nonce, counting up, renewed only where a count came too late
    // to be told from a replay (stale). The rest pass, however few a starved machine
    // makes in the time.
    EXPECT_GT(requests, failed) << run.out;
    EXPECT_LE(failed - stale, 200) << run.out;
    EXPECT_LT(stale, requests / 100) << run.out;
    stopWebServer();
    EXPECT_EQ(curl({url("/hello.kldx")}).status, 7) << "connection refused";
}

// The calling thread (and what it starts) kept to two of the cores it may use, as on a
// two-core computer, for a scope.
class TwoCores {
public:
    TwoCores() {
        sched_getaffinity(0, sizeof saved_, &saved_);
        cpu_set_t two;
        CPU_ZERO(&two);
        for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < 2; ++cpu)
            if (CPU_ISSET(cpu, &saved_)) CPU_SET(cpu, &two), ++kept;
        sched_setaffinity(0, sizeof two, &two);
    }
    ~TwoCores() { sched_setaffinity(0, sizeof saved_, &saved_); }

private:
    cpu_set_t saved_{};
};

TEST_F(WebDavServerTest, BurstsOfConnectionsAfterAPauseAreServedAtOnce) {
    // A client opening hundreds of connections at once on a share that was idle, then again
    // while the first ones are still closing: on two cores, each of the server's threads
    // takes over a hundred at once. A burst after a pause that sat unread answered 2-15 % of
    // a warm round; a loaded two-core computer alone has left single rounds at a third of
    // their neighbours, the warm one as often as the paused one. So each paused round is
    // followed by a warm one under the same load, and the medians of several of each are
    // compared, with the bound between the two. Rounds are weighed by their answers a second.
    TwoCores cores;
    restart({});
    EXPECT_EQ(status({url("/hello.kldx")}), "200");  // signed in: the address may open more than 256
    const auto script = lumora::test::sourceDir() / "tests/extension/native/wrk_digest.lua";
    struct Size {
        const char* path;
        std::size_t bytes;
    } sizes[] = {{"/empty.kldx", 0}, {"/4k.kldx", 4 << 10}, {"/100k.kldx", 100 << 10}};
    constexpr int kPairs = 3;
    // A round ends when each connection has sent this many requests or after a second,
    // whichever comes first: a burst left unread holds its round to the second.
    constexpr int kRequestsEach = 8;
    for (const Size& size : sizes) {
        dir_.write("root" + std::string(size.path), davRandomBytes(size.bytes, 3));
        for (const int connections : {256, 512}) {
            std::vector<double> paused, warm;
            std::string counts;
            for (int pair = 0; pair < kPairs; ++pair) {
                std::this_thread::sleep_for(std::chrono::seconds(1));
                for (auto* rounds : {&paused, &warm}) {
                    const int threads = lumora::test::wrkThreads(connections);
                    const std::string each = "WRK_REQUESTS=" + std::to_string(kRequestsEach * connections / threads);
                    const auto run = lumora::test::runWrk({"env", each}, script, url(""), size.path, connections, "1s",
                                                          lumora::test::shareNonces({}, url(""), threads));
                    ASSERT_TRUE(run.ok) << size.path;
                    EXPECT_EQ(run.socketErrors + run.timeouts, 0) << size.path << " x " << connections;
                    const double rate = run.seconds > 0 ? run.requests / run.seconds : 0;
                    rounds->push_back(rate);
                    counts += (rounds == &paused ? " after a pause " : " then ") + std::to_string(long(rate));
                }
                counts += ";";
            }
            EXPECT_GE(lumora::test::median(paused), lumora::test::median(warm) / 4)
                << connections << " connections on " << size.path << ", answers a second:" << counts;
        }
    }
}

TEST_F(WebDavServerTest, OnTwoCoresTheShareStartsAFewThreads) {
    // Its threads follow the cores it may run on unless the options give a number of
    // workers (once 50 workers and 71 threads in all on two cores).
    const auto threads = [] {
        return std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator());
    };
    struct Case {
        std::vector<std::string> options;
        long least, most;
    } cases[] = {{{}, 1, 24}, {{"num_threads", "40"}, 40, 48}};
    for (const Case& c : cases) {
        stopWebServer();
        const long before = threads();
        {
            TwoCores cores;
            restart(c.options);
        }
        const long started = threads() - before;
        EXPECT_GE(started, c.least) << c.options.size();
        EXPECT_LE(started, c.most) << c.options.size();
        EXPECT_EQ(status({url("/hello.kldx")}), "200");
    }
}

TEST_F(WebDavServerTest, LitmusFindsNoFailure) {
    ASSERT_EQ(access("/usr/bin/litmus", X_OK), 0) << "litmus is installed by scripts/setup";
    // No properties are stored (PROPPATCH is not offered): these three fail, and litmus
    // skips the tests that read back what they would have set (7 to 23). Every other test
    // of every suite passes.
    const std::set<std::string> mayFail = {"props 6. propset", "props 26. propmanyns", "props 27. propget"};
    const std::regex verdict(R"((\d+)\. (\w+)\.+ (?:WARNING:[^\n]*\n +\.+ )*(pass|FAIL|SKIPPED))");
    EXPECT_EQ(status({"-X", "MKCOL", url("/litmus")}), "201");
    for (const std::string suite : {"basic", "copymove", "http", "props"}) {
        const auto run = runProgram(
            {"/usr/bin/env", "-C", dir_.path().string(), "TESTS=" + suite, "litmus", url("/litmus/"), "Pictogo", "123456"},
            true);
        std::smatch summary;
        ASSERT_TRUE(std::regex_search(run.out, summary, std::regex("summary for `" + suite + "': of (\\d+) tests run")))
            << run.out;
        int seen = 0;
        for (auto it = std::sregex_iterator(run.out.begin(), run.out.end(), verdict); it != std::sregex_iterator(); ++it) {
            const std::string test = suite + " " + (*it)[1].str() + ". " + (*it)[2].str(), result = (*it)[3];
            const int number = std::stoi((*it)[1]);
            ++seen;
            if (mayFail.count(test)) continue;
            if (suite == "props" && result == "SKIPPED" && number >= 7 && number <= 23) continue;
            EXPECT_EQ(result, "pass") << test << "\n" << run.out;
        }
        EXPECT_GE(seen, std::stoi(summary[1])) << run.out;
        if (suite != "props") {
            EXPECT_EQ(run.status, 0) << suite << "\n" << run.out;
        }
    }
}

TEST_F(WebDavServerTest, ACopyOrMoveThatCannotFinishKeepsWhatItWouldReplace) {
    // A file system of 1 MB (a tmpfs in a mount namespace of this thread's own, where the
    // server's threads start too) with a second one inside it, "Other". A copy that fills
    // it leaves the project or folder it would replace as it was, and nothing half made;
    // a move from one file system to the other replaces only once it is whole.
    stopWebServer();
    std::string skipped;
    const fs::path small = dir_.path() / "small";
    std::thread inside([&] {
        fs::create_directories(small);
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m") != 0) {
            skipped = std::string("no private mount namespace with a tmpfs: ") + std::strerror(errno);
            return;
        }
        fs::create_directories(small / "Other");
        ASSERT_EQ(mount("tmpfs", (small / "Other").c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
        ASSERT_TRUE(
            httpd_
                ->call("start", Value::array({"document_root", small.string(), "listening_ports", "127.0.0.1:" + port_,
                                              "global_passwords_file", passwords_, "authentication_domain", "Pictogo"}))
                .asBool());
        struct Case {
            const char* what;
            const char* method;
            const char* source;
            const char* destination;
            const char* overwrite;  // the header, or none
            const char* status;
            std::vector<std::pair<const char*, std::size_t>> planted;  // path, size in KB
            std::vector<std::pair<const char*, const char*>> after;    // path, the planted bytes it holds or none
        } cases[] = {
            {"a project",
             "COPY",
             "/big.kldx",
             "/old.kldx",
             "T",
             "507",
             {{"big.kldx", 700}, {"old.kldx", 200}},
             {{"old.kldx", "old.kldx"}, {"big.kldx", "big.kldx"}}},
            {"a project, no Overwrite",
             "COPY",
             "/big.kldx",
             "/old.kldx",
             nullptr,
             "507",
             {{"big.kldx", 700}, {"old.kldx", 200}},
             {{"old.kldx", "old.kldx"}}},
            {"a folder",
             "COPY",
             "/Big",
             "/Album",
             "T",
             "507",
             {{"Big/one.kldx", 700}, {"Album/a.kldx", 100}, {"Album/b.kldx", 100}},
             {{"Album/a.kldx", "Album/a.kldx"}, {"Album/b.kldx", "Album/b.kldx"}, {"Album/one.kldx", nullptr}}},
            {"a folder, no Overwrite",
             "COPY",
             "/Big",
             "/Album",
             nullptr,
             "507",
             {{"Big/one.kldx", 700}, {"Album/a.kldx", 100}, {"Album/b.kldx", 100}},
             {{"Album/a.kldx", "Album/a.kldx"}, {"Album/b.kldx", "Album/b.kldx"}}},
            {"a project to the other file system",
             "MOVE",
             "/mid.kldx",
             "/Other/old.kldx",
             nullptr,
             "204",
             {{"mid.kldx", 300}, {"Other/old.kldx", 200}},
             {{"Other/old.kldx", "mid.kldx"}, {"mid.kldx", nullptr}}},
            {"a project to the other file system, too big",
             "MOVE",
             "/big.kldx",
             "/Other/old.kldx",
             "T",
             "507",
             {{"big.kldx", 700}, {"Other/old.kldx", 200}, {"Other/filler", 300}},
             {{"Other/old.kldx", "Other/old.kldx"}, {"big.kldx", "big.kldx"}}},
            {"a folder to the other file system",
             "MOVE",
             "/Big",
             "/Other/Album",
             "T",
             "204",
             {{"Big/one.kldx", 300}, {"Other/Album/a.kldx", 100}},
             {{"Other/Album/one.kldx", "Big/one.kldx"}, {"Other/Album/a.kldx", nullptr}, {"Big", nullptr}}},
        };
        unsigned seed = 20;
        for (const auto& c : cases) {
            for (const fs::path& folder : {small, small / "Other"})
                for (const auto& e : fs::directory_iterator(folder))
                    if (e.path() != small / "Other") fs::remove_all(e.path());
            std::map<std::string, std::string> planted;
            for (const auto& [path, kb] : c.planted) {
                planted[path] = davRandomBytes(kb << 10, seed++);
                fs::create_directories((small / path).parent_path());
                std::ofstream(small / path, std::ios::binary) << planted[path];
            }
            std::vector<std::string> args = {"-X", c.method, "-H", std::string("Destination: ") + c.destination};
            if (c.overwrite) args.insert(args.end(), {"-H", std::string("Overwrite: ") + c.overwrite});
            args.push_back(url(c.source));
            EXPECT_EQ(status(args), c.status) << c.method << " " << c.what;
            for (const auto& [path, from] : c.after) {
                if (!from)
                    EXPECT_FALSE(fs::exists(small / path)) << c.method << " " << c.what << ": " << path;
                else
                    EXPECT_TRUE(davFileBytes(small / path) == planted[from])
                        << c.method << " " << c.what << ": " << path;
            }
            for (const auto& e : fs::recursive_directory_iterator(small))
                EXPECT_EQ(e.path().filename().string().find(".lumora-put-"), std::string::npos)
                    << c.method << " " << c.what << ": " << e.path();
        }
        stopWebServer();
        umount2((small / "Other").c_str(), MNT_DETACH);
        umount2(small.c_str(), MNT_DETACH);
    });
    inside.join();
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}

TEST_F(WebDavServerTest, ACopyOfManyFilesIsSyncedOnceAtItsEnd) {
    // 300 files in three folders, copied whole and answered only once the copy is on the
    // disk: one sync for the tree, not a file's and its folder's for each.
    for (int i = 0; i < 300; ++i)
        dir_.write("root/Tree/" + std::to_string(i % 3) + "/file " + std::to_string(i) + ".kldx",
                   davRandomBytes(std::size_t(i) * 7, unsigned(i)));
    const long before = davSyncs.load();
    EXPECT_EQ(status({"-X", "COPY", "-H", "Destination: /Copy", url("/Tree")}), "201");
    const long syncs = davSyncs.load() - before;
    EXPECT_GE(syncs, 1) << "the copy is synced before it is answered";
    EXPECT_LE(syncs, 4);
    EXPECT_EQ(davFilesBelow(root_ / "Copy"), davFilesBelow(root_ / "Tree"));
    // A file alone is synced by itself.
    const long single = davSyncs.load();
    EXPECT_EQ(status({"-X", "COPY", "-H", "Destination: /one.kldx", url("/hello.kldx")}), "201");
    EXPECT_GE(davSyncs.load() - single, 1);
    EXPECT_EQ(davFileBytes(root_ / "one.kldx"), "project bytes");
}

TEST_F(WebDavServerTest, WhatACrashLeftHalfWrittenIsGoneAtTheNextStart) {
    // A copy's temporary folder and an upload's temporary file, as a crash leaves them,
    // at the top and deeper down; the engine's own folder is not the server's to sweep.
    stopWebServer();
    dir_.write("root/Album/.lumora-put-0123456789abcdef/one.kldx", "half a copy");
    dir_.write("root/Album/.lumora-put-0123456789abcdef/Sub/two.kldx", "half a copy");
    dir_.write("root/Album/kept.kldx", "kept");
    dir_.write("root/Album/Sub/Deeper/.lumora-put-fedcba9876543210", "half an upload");
    dir_.write("root/.lumora-put-00112233", "half an upload");
    dir_.write("root/_tsdata_/.lumora-put-00112233", "the engine's");
    restart({});
    std::vector<std::string> left;
    for (const auto& e : fs::recursive_directory_iterator(root_))
        if (e.path().filename().string().rfind(".lumora-put-", 0) == 0) left.push_back(e.path().string());
    EXPECT_EQ(left, std::vector<std::string>{(root_ / "_tsdata_/.lumora-put-00112233").string()});
    EXPECT_EQ(davFileBytes(root_ / "Album/kept.kldx"), "kept");
    EXPECT_TRUE(fs::is_directory(root_ / "Album/Sub/Deeper"));
    EXPECT_EQ(davFileBytes(root_ / "hello.kldx"), "project bytes");
}

TEST_F(WebDavServerTest, ATreeDeeperThanTheOpenFilesIsCopiedAndDeleted) {
    // 9,000 folders one in another (made a step at a time: the path is far beyond what
    // the kernel takes in one call), copied, and both deleted, the process at 1,024 open
    // files.
    constexpr int kLevels = 9000;
    fs::create_directories(root_ / "Deep");
    // The folders down to the leaf, or none without it.
    const auto depthOf = [&](const char* top) {
        int levels = 0;
        bool leaf = false;
        int fd = open((root_ / top).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int next; fd >= 0; fd = next, ++levels) {
            next = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            const int file = openat(fd, "leaf.kldx", O_RDONLY | O_CLOEXEC);
            if (file >= 0) leaf = true, close(file);
            close(fd);
        }
        return leaf ? levels : 0;
    };
    {
        int fd = open((root_ / "Deep").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int i = 1; i < kLevels; ++i) {
            ASSERT_EQ(mkdirat(fd, "d", 0755), 0);
            const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            close(fd);
            fd = next;
        }
        const int leaf = openat(fd, "leaf.kldx", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        EXPECT_EQ(write(leaf, "leaf", 4), 4);
        close(leaf);
        close(fd);
    }
    ASSERT_EQ(depthOf("Deep"), kLevels);
    {
        OpenFileLimit limit(1024);
        ASSERT_TRUE(limit.ok());
        EXPECT_EQ(status({"-X", "COPY", "-H", "Destination: /Copy", url("/Deep")}), "201");
    }
    EXPECT_EQ(depthOf("Copy"), kLevels);
    {
        OpenFileLimit limit(1024);
        for (const char* top : {"/Copy", "/Deep"}) EXPECT_EQ(status({"-X", "DELETE", url(top)}), "204") << top;
    }
    EXPECT_FALSE(fs::exists(root_ / "Copy"));
    EXPECT_FALSE(fs::exists(root_ / "Deep"));
}

TEST_F(WebDavServerTest, CopiesMeetingOnOneDestinationLeaveOneOfThemWhole) {
    // Two clients copy different projects (and two folders) onto one name at the same
    // instant, again and again: each answer is a success, and what stands there afterwards
    // is one of the two sources whole, never a mix, and no temporary is left behind.
    for (const char* name : {"a.kldx", "b.kldx"})
        dir_.write(std::string("root/") + name, davRandomBytes(3 << 20, name[0]));
    dir_.write("root/A/one.kldx", davRandomBytes(1 << 20, 7));
    dir_.write("root/B/one.kldx", davRandomBytes(1 << 20, 8));
    dir_.write("root/B/two.kldx", davRandomBytes(1 << 20, 9));
    const auto bytesOf = [&](const std::string& rel) { return davFileBytes(root_ / rel); };
    struct Meeting {
        std::string sources[2];
        std::string destination;
    };
    for (const Meeting& m : {Meeting{{"/a.kldx", "/b.kldx"}, "/same.kldx"}, Meeting{{"/A", "/B"}, "/Same"}}) {
        const std::string& destination = m.destination;
        for (int round = 0; round < 8; ++round) {
            std::string answers[2];
            std::thread copies[2];
            for (int i = 0; i < 2; ++i)
                copies[i] = std::thread([&, i] {
                    answers[i] = status(
                        {"-X", "COPY", "-H", "Destination: " + m.destination, "-H", "Overwrite: T", url(m.sources[i])});
                });
            for (auto& c : copies) c.join();
            for (const std::string& a : answers) EXPECT_TRUE(a == "201" || a == "204") << destination << ": " << a;
            if (destination == "/same.kldx") {
                const std::string now = bytesOf("same.kldx");
                EXPECT_TRUE(now == bytesOf("a.kldx") || now == bytesOf("b.kldx")) << "round " << round;
            } else {
                const bool fromA = !fs::exists(root_ / "Same/two.kldx");
                EXPECT_EQ(bytesOf("Same/one.kldx"), bytesOf(fromA ? "A/one.kldx" : "B/one.kldx")) << "round " << round;
                if (!fromA) EXPECT_EQ(bytesOf("Same/two.kldx"), bytesOf("B/two.kldx")) << "round " << round;
            }
            for (const auto& e : fs::recursive_directory_iterator(root_))
                EXPECT_EQ(e.path().filename().string().find(".lumora-put-"), std::string::npos) << e.path();
        }
    }
}

TEST_F(WebDavServerTest, AddressesHoldingThousandsOfSlowConnectionsLeaveRoomForAnother) {
    // Addresses that have not signed in ask for more connections than the server takes
    // from all together, each with part of a request head, opened again each second as
    // the server closes them: another address lists and downloads in the meantime. One
    // address alone (in about a second on a quiet machine; the deadline allows for a
    // loaded one), and 17 that each hold as many as the server gives one address.
    struct Case {
        int addresses, each;
        int seconds;  // for the listing and the download together
    } cases[] = {{1, 4200, 10}, {17, 256, 2}};
    OpenFileLimit limit(RLIM_INFINITY);
    rlimit now{};
    getrlimit(RLIMIT_NOFILE, &now);
    if (now.rlim_cur < rlim_t(2 * 4352 + 1000)) GTEST_SKIP() << "the test and the server need 9,700 open files";
    for (const auto& c : cases) {
        std::atomic<bool> done{false}, first{false};
        std::thread slow([&] {
            std::vector<int> sockets(std::size_t(c.addresses * c.each), -1);
            std::vector<std::string> sources;
            for (int a = 0; a < c.addresses; ++a) sources.push_back("127.0.1." + std::to_string(a + 1));
            const std::string part = "GET /hello.kldx HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
            // Bounded: the listing and the download are over long before.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!done && std::chrono::steady_clock::now() < until) {
                for (std::size_t i = 0; i < sockets.size(); ++i) {
                    int& s = sockets[i];
                    char byte;
                    if (s >= 0 && recv(s, &byte, 1, MSG_DONTWAIT) == -1 && (errno == EAGAIN || errno == EWOULDBLOCK))
                        continue;
                    if (s >= 0) close(s);
                    if ((s = connectFrom(sources[i % sources.size()].c_str())) >= 0)
                        send(s, part.data(), part.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                }
                first = true;
                for (int i = 0; i < 10 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            for (int s : sockets)
                if (s >= 0) close(s);
        });
        EXPECT_TRUE(eventually([&] { return first.load(); }));
        const std::string most = std::to_string(c.seconds);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(
            status({"--interface", "127.0.0.2", "--max-time", most, "-X", "PROPFIND", "-H", "Depth: 1", url("/")}),
            "207")
            << c.addresses << " addresses";
        EXPECT_EQ(curl({"--interface", "127.0.0.2", "--max-time", most, url("/hello.kldx")}).out, "project bytes")
            << c.addresses << " addresses";
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        done = true;
        slow.join();
        EXPECT_LT(seconds, c.seconds) << c.addresses << " addresses: the listing and the download together";
    }
}

TEST_F(WebDavServerTest, ARequestHeadHasATimeLimitOfItsOwn) {
    // A header line every 200 ms restarts the idle time (a second here) each time; the
    // head as a whole still has only that second.
    restart({"request_timeout_ms", "1000"});
    const int s = connectFrom("127.0.0.1");
    ASSERT_GE(s, 0);
    ASSERT_TRUE(sendAll(s, "GET /hello.kldx HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
    const auto started = std::chrono::steady_clock::now();
    bool ended = false;
    for (int i = 0; !ended && std::chrono::steady_clock::now() - started < std::chrono::seconds(8); ++i) {
        ended = !sendAll(s, "X-Line-" + std::to_string(i) + ": more\r\n");
        pollfd p{s, POLLIN, 0};
        char buffer[512];
        // An answer or the end: either way the head is no longer taken.
        if (!ended && poll(&p, 1, 200) > 0) ended = recv(s, buffer, sizeof buffer, 0) >= -1;
    }
    close(s);
    EXPECT_TRUE(ended) << "the head was still taken after 8 s";
    EXPECT_EQ(status({url("/hello.kldx")}), "200");
}

TEST_F(WebDavServerTest, DescriptorsRunningOutAskAgainInsteadOfNotFound) {
    // A thousand connections downloading at the desktop's limit of 1,024 open files: what
    // cannot be opened for want of descriptors is answered 503, never "not found".
    dir_.write("root/large.kldx", davRandomBytes(1 << 20, 5));
    EXPECT_EQ(status({url("/hello.kldx")}), "200");  // signed in: the address may open a thousand
    std::string out;
    {
        OpenFileLimit limit(1024);
        ASSERT_TRUE(limit.ok());
        // Left to the connections, the descriptors ran out only if the machine kept all
        // thousand standing at once; the editor's own files take the rest, as a busy one does.
        HeldDescriptors taken(60, 4);
        ASSERT_TRUE(taken.ok());
        const auto script = lumora::test::sourceDir() / "tests/extension/native/wrk_digest.lua";
        // Not to a count of requests: a 503 comes back long before a download, so on a slow
        // machine the count went on 503s and the threads stopped with every download under
        // way; a thread stopped early also leaves downloads unread that hold up the others.
        out = runProgram({"prlimit", "--nofile=8192", "env", "WRK_PASSWORD=123456", "WRK_PATH=/large.kldx", "wrk", "-t",
                          "4", "-c", "1000", "-d", "4s", "--timeout", "8s", "-s", script.string(), url("/")},
                         true)
                  .out;
    }
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        out, m, std::regex("requests=(\\d+) .*non2xx=(\\d+) .*status404=(\\d+) status503=(\\d+) .*unpaced503=(\\d+)")))
        << out;
    EXPECT_EQ(m[3].str(), "0") << out;
    EXPECT_GT(std::stol(m[4]), 0) << "the descriptors never ran out: " << out;
    EXPECT_EQ(m[5].str(), "0") << "a 503 without Retry-After: " << out;
    EXPECT_GT(std::stol(m[1]), std::stol(m[2])) << out;
    EXPECT_EQ(status({url("/large.kldx")}), "200");
}

TEST_F(WebDavServerTest, APasswordFileUnreadableForAMomentIsReadAgain) {
    // The first request that reads the password file meets a process out of descriptors:
    // it is asked to come again, and once descriptors are free the right password passes.
    const int s = connectFrom("127.0.0.1");
    ASSERT_GE(s, 0);
    const std::string first = signedRequest("GET", "/hello.kldx", "");
    std::string answer;
    {
        OpenFileLimit none(1);  // standard input holds the one descriptor (and poll may watch one)
        ASSERT_TRUE(none.ok());
        ASSERT_TRUE(sendAll(s, first));
        answer = davReadAnswer(s);
    }
    EXPECT_EQ(answer.rfind("HTTP/1.1 503", 0), 0u) << answer;
    ASSERT_TRUE(sendAll(s, signedRequest("GET", "/hello.kldx", "")));
    answer = davReadAnswer(s);
    close(s);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    EXPECT_NE(answer.find("project bytes"), std::string::npos) << answer;
}

TEST_F(WebDavServerTest, APasswordFileCaughtMidWriteAsksAgainWithoutCountingFailures) {
    // A writer that rewrites the file in place, caught with half a line written: the right
    // password is asked to come again (503), never counted, so it passes as soon as the
    // file is whole instead of waiting out failures.
    const std::string whole = davFileBytes(passwords_);
    std::ofstream(passwords_, std::ios::trunc) << whole.substr(0, 12);
    EXPECT_TRUE(eventually([&] { return status({url("/hello.kldx")}) == "503"; }));
    for (int i = 0; i < 2 * DigestGate::kFailuresBeforeWait; ++i) EXPECT_EQ(status({url("/hello.kldx")}), "503") << i;
    std::ofstream(passwords_, std::ios::trunc) << whole;
    EXPECT_EQ(status({url("/hello.kldx")}), "200");
}

TEST_F(WebDavServerTest, NamesTooLongAreRefusedClearlyAndLongPathsReached) {
    const auto upload = dir_.write("upload", "new bytes");
    const std::string longest = "/" + std::string(250, 'n') + ".kldx", tooLong = "/" + std::string(251, 'n') + ".kldx";
    EXPECT_EQ(status({"-T", upload.string(), url(longest)}), "201");
    const std::vector<std::vector<std::string>> refused = {
        {"-T", upload.string(), url(tooLong)},
        {"-X", "MKCOL", url(tooLong)},
        {"-X", "COPY", "-H", "Destination: " + tooLong, url("/hello.kldx")},
        {"-X", "MOVE", "-H", "Destination: " + tooLong, url("/hello.kldx")},
    };
    for (auto args : refused) {
        args.insert(args.begin(), {"-w", "%{http_code}"});
        const std::string got = curl(args).out;
        EXPECT_NE(got.find("longer than 255 bytes"), std::string::npos) << args[3] << ": " << got;
        EXPECT_EQ(got.substr(got.size() - 3), "414") << args[3] << ": " << got;
    }
    EXPECT_EQ(davFileBytes(root_ / "hello.kldx"), "project bytes");

    // Ten folders of 40 CJK characters each: the path twice in the head (the second time
    // in the signed Authorization), each character as nine bytes of escapes.
    std::string deep;
    for (int i = 0; i < 10; ++i) {
        deep += "/";
        for (int k = 0; k < 20; ++k) deep += "\xE5\x86\x99\xE7\x9C\x9F";  // 写真
    }
    dir_.write("root" + deep + "/deep.kldx", "deep bytes");
    EXPECT_EQ(curl({url(davEncoded(deep + "/deep.kldx"))}).out, "deep bytes");
    EXPECT_EQ(status({"-X", "PROPFIND", "-H", "Depth: 1", url(davEncoded(deep + "/"))}), "207");
    EXPECT_EQ(status({"-T", upload.string(), url(davEncoded(deep + "/up.kldx"))}), "201");
    // A third time as the destination of a copy.
    EXPECT_EQ(status({"-X", "COPY", "-H", "Destination: " + davEncoded(deep + "/copy.kldx"),
                      url(davEncoded(deep + "/deep.kldx"))}),
              "201");
    EXPECT_EQ(davFileBytes(root_ / (deep.substr(1) + "/copy.kldx")), "deep bytes");

    // A decomposed name of 300 bytes is 200 composed, as it is kept.
    std::string decomposed, composed;
    for (int i = 0; i < 100; ++i) decomposed += "e\xCC\x81", composed += "\xC3\xA9";
    EXPECT_EQ(status({"-T", upload.string(), url("/" + davEncoded(decomposed))}), "201");
    EXPECT_EQ(davFileBytes(root_ / composed), "new bytes");
    EXPECT_EQ(curl({url("/" + davEncoded(decomposed))}).out, "new bytes");
    EXPECT_EQ(status({"-X", "MKCOL", url("/" + davEncoded(decomposed + "d"))}), "201");
    EXPECT_EQ(status({"-X", "COPY", "-H", "Destination: /" + davEncoded(decomposed + "c"), url("/hello.kldx")}), "201");
    EXPECT_EQ(davFileBytes(root_ / (composed + "c")), "project bytes");

    // A path of 5 KB, beyond what the kernel opens in one call: what goes up comes back.
    std::string longPath;
    for (int i = 0; i < 20; ++i) {
        longPath += "/" + std::string(250, char('a' + i));
        ASSERT_EQ(status({"-X", "MKCOL", url(longPath)}), "201") << i;
    }
    EXPECT_EQ(status({"-T", upload.string(), url(longPath + "/up.kldx")}), "201");
    EXPECT_EQ(curl({url(longPath + "/up.kldx")}).out, "new bytes");
    EXPECT_EQ(status({"-X", "PROPFIND", "-H", "Depth: 1", url(longPath + "/")}), "207");
}

TEST_F(WebDavServerTest, ComposedAndDecomposedSpellingsAreOneName) {
    const std::string composedName = "caf\xC3\xA9.kldx", decomposedName = "cafe\xCC\x81.kldx";
    const auto first = dir_.write("first", "first"), second = dir_.write("second", "second");
    EXPECT_EQ(status({"-T", first.string(), url("/" + davEncoded(decomposedName))}), "201");
    EXPECT_EQ(status({"-T", second.string(), url("/" + davEncoded(composedName))}), "204");
    EXPECT_EQ(curl({url("/" + davEncoded(decomposedName))}).out, "second");
    EXPECT_TRUE(fs::exists(root_ / composedName));  // new names are kept composed
    EXPECT_FALSE(fs::exists(root_ / decomposedName));
    EXPECT_EQ(status({"-X", "MKCOL", url("/" + davEncoded("Fr\xC3\xBChling"))}), "201");
    EXPECT_EQ(status({"-X", "MKCOL", url("/" + davEncoded("Fru\xCC\x88hling"))}), "405");
    EXPECT_EQ(status({"-X", "COPY", "-H", "Destination: /" + davEncoded("Fru\xCC\x88hling/a.kldx"),
                      url("/" + davEncoded(decomposedName))}),
              "201");
    EXPECT_EQ(davFileBytes(root_ / "Fr\xC3\xBChling/a.kldx"), "second");
    // A name stored decomposed by something else is found under either spelling, and kept.
    dir_.write("root/re\xCC\x81sume\xCC\x81.kldx", "stored");
    EXPECT_EQ(curl({url("/" + davEncoded("r\xC3\xA9sum\xC3\xA9.kldx"))}).out, "stored");
    EXPECT_EQ(status({"-T", first.string(), url("/" + davEncoded("r\xC3\xA9sum\xC3\xA9.kldx"))}), "204");
    EXPECT_EQ(davFileBytes(root_ / "re\xCC\x81sume\xCC\x81.kldx"), "first");
    const std::string listing = curl({"-X", "PROPFIND", "-H", "Depth: 1", url("/")}).out;
    std::size_t cafes = 0;
    for (std::size_t at = 0; (at = listing.find("<D:displayname>caf", at)) != std::string::npos; ++at) ++cafes;
    EXPECT_EQ(cafes, 1u) << listing;
}

}  // namespace
}  // namespace extension::native::test
