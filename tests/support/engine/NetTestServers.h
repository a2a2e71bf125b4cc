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
// Waits (up to 10 s) until something accepts connections on the loopback port.
bool WaitForPort(int nPort);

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

private:
    int m_pid = -1;
};

class NginxServer {
public:
    NginxServer();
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
    int port = 0;
    bool ok = false;

private:
    lumora::test::TempDir m_dir;
    ChildProcess m_proc;
};
// One server per test binary: node starts slowly.
S3TestServer& TheS3TestServer();

// Moves the calling thread into a fresh network namespace (only a loopback interface,
// down) and back at the end. Needs the right to create one (root in CI).
class NetNamespace {
public:
    NetNamespace() {
        m_saved = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        ok = m_saved >= 0 && ::unshare(CLONE_NEWNET) == 0;
    }
    ~NetNamespace() {
        if (ok) ::setns(m_saved, CLONE_NEWNET);
        if (m_saved >= 0) ::close(m_saved);
    }
    bool Ip(const std::string& args) {
        int status = 0;
        Run("ip " + args + " 2>&1", &status);
        return status == 0;
    }
    bool ok = false;

private:
    int m_saved = -1;
};

// Reads one request head (up to the empty line) and, when it announces a body of
// Content-Length bytes, the body. Returns the head and appends the body to *pBody.
std::string ReadRequest(int fd, std::string* pBody = nullptr);
void WriteAll(int fd, const std::string& s);

}  // namespace ts::test
