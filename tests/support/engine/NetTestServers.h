#pragma once

// Real servers for the network tests, started on loopback on free ports with their
// configuration in a private temporary folder, and stopped (by the process id they were
// started with) when the object goes:
//   NginxServer      plain HTTP, TLS with one certificate per server name (SNI), and a
//                    port that requires a client certificate
//   CivetDigestServer  civetweb serving files behind Digest authentication
//   TinyProxy        a forward and CONNECT proxy, optionally with Basic credentials
//   RawServer        a scripted server for hostile answers
// TestPki makes the certificates with the openssl tool once per test binary.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/CVelString.h"
#include "support/TempDir.h"

struct mg_context;

namespace ts::test {

std::string Run(const std::string& command, int* pnStatus = nullptr);  // stdout of a shell command
int FreePort();

inline CVelStringA A8(const std::string& s) { return CVelStringA(s.c_str(), static_cast<int>(s.size())); }
inline std::string S(const CVelStringA& s) { return std::string(s.GetString(), static_cast<size_t>(s.GetLength())); }
std::string U8(const CVelString& s);
CVelString W(const std::string& s);

// The names the TLS tests use, all pointed at 127.0.0.1 through the resolver overrides.
extern const char* const kTestHostNames[];
// Installs the overrides and the trusted roots (the test CA) into the net settings.
void UseTestResolverAndRoots();

struct TestPki {
    std::filesystem::path dir;
    std::filesystem::path caPem, caKey;
    // name -> (certificate, key) files
    std::filesystem::path Crt(const std::string& name) const { return dir / (name + ".crt"); }
    std::filesystem::path Key(const std::string& name) const { return dir / (name + ".key"); }
    std::filesystem::path clientPem;    // certificate and key
    std::filesystem::path clientNoKey;  // certificate only
    std::filesystem::path caAndCrlPem;  // the CA certificate and a CRL
};
const TestPki& Pki();

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess() { Stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    bool Start(const std::vector<std::string>& argv, const std::filesystem::path& log);
    void Stop();
    int Pid() const { return m_pid; }
    // False once the program has ended (it is then reaped).
    bool Running();

private:
    int m_pid = -1;
};

// Waits (up to 10 s) until the started program, or a process it started, listens on the
// loopback port. A port chosen by FreePort is free only until someone binds it: another
// test's server answering there is not the program, which is then waiting for the port or
// has ended for want of it. False when the program ended first.
bool WaitForPort(ChildProcess& owner, int nPort);

class NginxServer {
public:
    NginxServer() : NginxServer(std::filesystem::temp_directory_path()) {}
    explicit NginxServer(const std::filesystem::path& tempBase);
    int httpPort = 0, tlsPort = 0, clientCertPort = 0;
    std::filesystem::path Www() const { return m_dir.path() / "www"; }
    std::filesystem::path Dav() const { return m_dir.path() / "www" / "dav"; }
    std::string Log() const;
    bool ok = false;

private:
    lumora::test::TempDir m_dir;
    ChildProcess m_proc;
};

// One nginx for the whole test binary, started on first use.
NginxServer& SharedNginx();

class CivetDigestServer {
public:
    CivetDigestServer(const std::string& sUser, const std::string& sPassword, const std::string& sRealm);
    ~CivetDigestServer();
    int port = 0;
    bool ok = false;

private:
    lumora::test::TempDir m_dir;
    mg_context* m_ctx = nullptr;
};

class TinyProxy {
public:
    // Empty user: no credentials required.
    explicit TinyProxy(const std::string& sUser = "", const std::string& sPassword = "");
    int port = 0;
    bool ok = false;
    std::string Log() const;

private:
    lumora::test::TempDir m_dir;
    ChildProcess m_proc;
};

// Accepts connections on a loopback port and runs the script on each (fd, index), in
// order, on one thread. The script owns nothing: the server closes the descriptor.
class RawServer {
public:
    using Script = std::function<void(int fd, int nConnection)>;
    explicit RawServer(Script script);
    ~RawServer();
    int port = 0;
    int Connections() const { return m_nConnections.load(); }

private:
    int m_listen = -1;
    Script m_script;
    std::thread m_thread;
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_nConnections{0};
};

// The S3-compatible test server that scripts/setup installs into .tools/, on a free
// loopback port with its data in a private folder and the buckets "photos" and "other".
// It cannot check header signatures, so it runs with signature checks off. Given the name
// of one of Pki()'s certificates, it speaks only TLS, with that certificate.
class S3TestServer {
public:
    explicit S3TestServer(const std::string& sCertificate = "");
    std::string Log() const;
    // A store that answers a PUT before its object is readable: every object whose key
    // holds sInKey is answered empty until WriteNow, when its bytes land (WriteNow returns
    // once they have).
    void WriteLate(const std::string& sInKey);
    void WriteNow();
    // A store whose answer to a multipart commit gives no ETag, the object's tag derived
    // from its parts' tags, until it is turned off again.
    void CommitUntagged(bool bUntagged);
    // A store whose whole copy gives its object the MD5 of its bytes as tag (an object sent
    // in parts loses its parts' tag) and whose answer to the copy names none, until turned off.
    void CopyUntagged(bool bUntagged);
    // Another program saves sText at the object whose key ends with sKeyEnd just after the
    // next copy onto it, before the copy is answered (an empty sKeyEnd: no longer).
    void SaveAfterCopyOnto(const std::string& sKeyEnd, const std::string& sText);
    // The folder the server keeps its buckets in, one folder each.
    std::filesystem::path store() const { return m_dir.path() / "data"; }
    int port = 0;
    bool ok = false;

private:
    std::filesystem::path LateWriteControl() const;
    std::filesystem::path UntaggedCommitControl() const;
    std::filesystem::path AfterCopyControl() const;
    std::filesystem::path UntaggedCopyControl() const;
    lumora::test::TempDir m_dir;
    ChildProcess m_proc;
};
// One server per test binary: node starts slowly.
S3TestServer& TheS3TestServer();

// Moves the calling thread into a fresh network namespace (only a loopback interface,
// down) and back at the end. Needs the right to create one (root in CI). With
// `ownSysfs` the thread also gets a mount namespace of its own with a /sys that shows
// the new namespace's interfaces (the system's /sys keeps showing the machine's).
class NetNamespace {
public:
    explicit NetNamespace(bool ownSysfs = false) {
        m_saved = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        if (ownSysfs) {
            m_savedMounts = ::open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
            m_savedDirectory = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        }
        ok = m_saved >= 0 && (!ownSysfs || m_savedMounts >= 0) &&
             ::unshare(CLONE_NEWNET | (ownSysfs ? CLONE_NEWNS : 0)) == 0;
        if (ok && ownSysfs)
            ok = ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                 ::mount("sysfs", "/sys", "sysfs", 0, nullptr) == 0;
    }
    ~NetNamespace() {
        if (m_saved >= 0) ::setns(m_saved, CLONE_NEWNET);
        // Entering a mount namespace moves the thread to its root folder.
        if (m_savedMounts >= 0 && ::setns(m_savedMounts, CLONE_NEWNS) == 0 && m_savedDirectory >= 0)
            (void)::fchdir(m_savedDirectory);
        for (int fd : {m_saved, m_savedMounts, m_savedDirectory})
            if (fd >= 0) ::close(fd);
    }
    bool Ip(const std::string& args) {
        int status = 0;
        Run("ip " + args + " 2>&1", &status);
        return status == 0;
    }
    // The network of a virtual machine host or a developer's machine: the card eth1
    // (10.77.0.2/24) on the default route, then a container's link veth1 (10.66.0.1/24)
    // and a bridge br0 (10.88.0.1/24) with a guest's port, listed after the card. The
    // step that failed, or "".
    std::string MakeHostWithBridge() {
        for (const char* step : {"link set lo up", "link add eth1 type veth peer name veth1",
                                 "addr add 10.77.0.2/24 dev eth1", "addr add 10.66.0.1/24 dev veth1",
                                 "link set eth1 up", "link set veth1 up", "route add default via 10.77.0.1 dev eth1",
                                 "link add veth2 type veth peer name veth3", "link add br0 type bridge",
                                 "link set veth3 master br0", "link set veth2 up", "link set veth3 up",
                                 "link set br0 up", "addr add 10.88.0.1/24 dev br0"})
            if (!Ip(step)) return step;
        return {};
    }
    bool ok = false;

private:
    int m_saved = -1;
    int m_savedMounts = -1;
    int m_savedDirectory = -1;
};

// Reads one request head (up to the empty line) and, when it announces a body of
// Content-Length bytes, the body. Returns the head and appends the body to *pBody.
std::string ReadRequest(int fd, std::string* pBody = nullptr);
void WriteAll(int fd, const std::string& s);

}  // namespace ts::test
