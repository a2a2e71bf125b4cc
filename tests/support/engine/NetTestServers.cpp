#include "support/engine/NetTestServers.h"

#include <arpa/inet.h>
#include <civetweb.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "engine/base/VelStringUtil.h"
#include "engine/io/VelCrypt.h"
#include "engine/net/VelNetSettings.h"

namespace fs = std::filesystem;

namespace ts::test {

std::string U8(const CVelString& s) { return S(RfUnicodeToUtf8(s)); }
CVelString W(const std::string& s) { return RfUtf8ToUnicodeStr(s.c_str()); }

// Catches standard output only; a command that should keep quiet redirects its own errors. The
// status is the exit code, or -1 when the shell did not exit normally; if popen fails, the result
// is "" and *pnStatus keeps its old value.
std::string Run(const std::string& command, int* pnStatus) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // pclose waits for the command to end, so the files it wrote are complete on return. MakePki
  // needs that: each openssl call reads what an earlier one wrote.
  int status = ::pclose(p);
  if (pnStatus) *pnStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

// sin_port stays 0, which asks the kernel for any free port, and getsockname reads back the one it
// gave. The socket is closed before the return, so the number is a suggestion and not a
// reservation.
int FreePort() {
    int sd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(sd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(sd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(sd);
    // The port is in network byte order: on a little-endian machine 8080 (0x1F90) would otherwise
    // read as 0x901F, 36895.
    return ntohs(addr.sin_port);
}

// The nullptr ends the loop in UseTestResolverAndRoots. The names probe certificate matching:
// *.wild.test covers a.wild.test, but x.a.wild.test has a label too many and wild.test one too
// few.
const char* const kTestHostNames[] = {"localhost",  "san.test",     "a.wild.test",  "x.a.wild.test",   "wild.test",
                                      "other.test", "expired.test", "unknown.test", "other-name.test", nullptr};

// Starts from the current settings, so fields not set here keep their values. The change holds for
// the whole process, and the first call also pays for building the certificates.
void UseTestResolverAndRoots() {
  VelNetSettings settings = VelGetNetSettings();
  for (const char* const* p = kTestHostNames; *p; ++p) settings.m_resolverOverrides[*p] = "127.0.0.1";
  settings.m_resolverOverrides["A.WILD.TEST"] = "127.0.0.1";
  settings.m_sCaBundlePath = W(Pki().caPem.string());
  settings.m_nRetryWaitSec = 0;
  VelSetNetSettings(settings);
}

namespace {

// Replaces an existing file. The temporary stream closes at the end of the statement, so a program
// started next reads the whole text.
void WriteFile(const fs::path& p, const std::string& s) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << s;
}

// A file that cannot be opened gives "", which GroupMembers relies on when a process ends between
// the listing and the read.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Quotes a path for the shell behind Run, so spaces hold together; the path itself must not
// contain a single quote.
std::string Q(const fs::path& p) { return "'" + p.string() + "'"; }

// Two steps: a new key with a signing request, then a certificate signed by the given authority.
// The alternative names travel in the .ext file, because the signing step takes its extensions
// from there and not from the request. -nodes leaves the key without a passphrase, so a server can
// load it unattended.
void MakeLeaf(const TestPki& pki, const std::string& name, const std::string& subject, const std::string& san,
              const fs::path& caPem, const fs::path& caKey) {
  const fs::path& d = pki.dir;
  WriteFile(d / (name + ".ext"), "[v3]\nsubjectAltName=" + san + "\nbasicConstraints=CA:FALSE\n");
  Run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + Q(pki.Key(name)) + " -out " +
      Q(d / (name + ".csr")) + " -subj '" + subject + "' 2>/dev/null");
  // -CAcreateserial makes the authority's serial file when there is none, so a new authority needs
  // no preparation before its first leaf.
  Run("openssl x509 -req -in " + Q(d / (name + ".csr")) + " -CA " + Q(caPem) + " -CAkey " + Q(caKey) +
      " -CAcreateserial -days 30 -extfile " + Q(d / (name + ".ext")) + " -extensions v3 -out " + Q(pki.Crt(name)) +
      " 2>/dev/null");
}

TestPki* MakePki() {
    // Made once for the process, maybe first inside a test with a TMPDIR of its own.
    static lumora::test::TempDir dir{lumora::test::processTempBase()};
    // Never deleted: Pki() hands out references to it for the rest of the process.
    auto* pki = new TestPki;
    pki->dir = dir.path();
    const fs::path& d = pki->dir;
    pki->caPem = d / "ca.pem";
    pki->caKey = d / "ca.key";
    auto makeCa = [&](const fs::path& pem, const fs::path& key, const std::string& cn) {
        Run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + Q(key) + " -out " +
            Q(pem) + " -days 30 -subj '/CN=" + cn + "' 2>/dev/null");
    };
    makeCa(pki->caPem, pki->caKey, "Tandemsync Test Root");
    // A second root that caPem does not contain. The leaf it signs is well formed and in date, yet
    // leads to no authority the client was given.
    makeCa(d / "other-ca.pem", d / "other-ca.key", "Unknown Test Root");
    MakeLeaf(*pki, "good", "/CN=localhost", "DNS:localhost,IP:127.0.0.1", pki->caPem, pki->caKey);
    // The subject has no common name, so a match can come only from the alternative name.
    MakeLeaf(*pki, "san", "/O=Tandemsync Tests", "DNS:san.test", pki->caPem, pki->caKey);
    MakeLeaf(*pki, "wild", "/CN=wild", "DNS:*.wild.test", pki->caPem, pki->caKey);
    MakeLeaf(*pki, "wrong", "/CN=other.test", "DNS:other.test", pki->caPem, pki->caKey);
    MakeLeaf(*pki, "unknown", "/CN=unknown.test", "DNS:unknown.test", d / "other-ca.pem", d / "other-ca.key");
    MakeLeaf(*pki, "client", "/CN=client", "DNS:client", pki->caPem, pki->caKey);
    // An expired certificate and a CRL need the CA tool and its database.
    fs::create_directories(d / "newcerts");
    // An empty index is a valid start for the CA tool. The serial and CRL number files hold the
    // next number in hexadecimal, so 1000 means 4096.
    WriteFile(d / "index.txt", "");
    WriteFile(d / "serial", "1000\n");
    WriteFile(d / "crlnumber", "1000\n");
    WriteFile(d / "ca.cnf", "[ca]\ndefault_ca=test\n[test]\ndir=" + d.string() + "\ndatabase=" +
                                (d / "index.txt").string() + "\nnew_certs_dir=" + (d / "newcerts").string() +
                                "\nserial=" + (d / "serial").string() + "\ncrlnumber=" + (d / "crlnumber").string() +
                                "\ndefault_md=sha256\ndefault_crl_days=30\npolicy=any\n[any]\ncommonName=supplied\n");
    WriteFile(d / "expired.ext", "[v3]\nsubjectAltName=DNS:expired.test\n");
    Run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + Q(pki->Key("expired")) +
        " -out " + Q(d / "expired.csr") + " -subj '/CN=expired.test' 2>/dev/null");
    // Explicit dates put the whole validity, January 2020, in the past. -batch answers the tool's
    // questions, which would otherwise wait for someone to type.
    Run("openssl ca -batch -config " + Q(d / "ca.cnf") + " -cert " + Q(pki->caPem) + " -keyfile " + Q(pki->caKey) +
        " -in " + Q(d / "expired.csr") + " -out " + Q(pki->Crt("expired")) +
        " -startdate 20200101000000Z -enddate 20200201000000Z -extfile " + Q(d / "expired.ext") +
        " -extensions v3 -notext 2>/dev/null");
    // Nothing in the index is revoked, so the list is empty but properly signed, and
    // default_crl_days makes it current for 30 days.
    Run("openssl ca -gencrl -config " + Q(d / "ca.cnf") + " -cert " + Q(pki->caPem) + " -keyfile " + Q(pki->caKey) +
        " -out " + Q(d / "ca.crl") + " 2>/dev/null");
    // Root and revocation list in one file, for a client that takes a single bundle path and
    // checks revocation as well.
    pki->caAndCrlPem = d / "ca-and-crl.pem";
    WriteFile(pki->caAndCrlPem, ReadFile(pki->caPem) + ReadFile(d / "ca.crl"));
    pki->clientPem = d / "client.pem";
    WriteFile(pki->clientPem, ReadFile(pki->Crt("client")) + ReadFile(pki->Key("client")));
    // The certificate without its key: a client given this file cannot prove that the certificate
    // is its own.
    pki->clientNoKey = d / "client-nokey.pem";
    WriteFile(pki->clientNoKey, ReadFile(pki->Crt("client")));
    return pki;
}

}  // namespace

// The static is initialised once even when several threads ask first together; the others wait
// until MakePki returns.
const TestPki& Pki() {
  static TestPki* pki = MakePki();
  return *pki;
}

// A port chosen by FreePort may be taken by another test's server before ours binds it;
// ours then ends (or waits), and the next try takes other ports.
constexpr int kStartTries = 3;

// --- processes ---------------------------------------------------------------------------

S3TestServer::S3TestServer(const std::string& sCertificate) : m_dir(lumora::test::memoryTempBase()) {
    // Without the variable the path is relative, so the tests must then run from the source root.
    const char* src = std::getenv("LUMORA_SOURCE_DIR");
    const std::string wrapper = std::string(src ? src : ".") + "/tests/engine/fs/s3server/sound-s3rver.js";
    fs::create_directories(m_dir.path() / "data");
    for (int attempt = 0; attempt < kStartTries && !ok; ++attempt) {
        // Does nothing on the first try. Later it ends a server that never opened its port; Start
        // overwrites m_pid, and that process could no longer be stopped.
        m_proc.Stop();
        port = FreePort();
        // The server gets the control file paths once, here. The methods below steer it afterwards
        // by creating and removing those files, with no restart.
        std::vector<std::string> argv(
            {"node", wrapper, "--late-write", LateWriteControl().string(), "-d", (m_dir.path() / "data").string(), "-a",
             "127.0.0.1", "-p", std::to_string(port), "--service-endpoint", "lumora.test", "--no-vhost-buckets",
             "--allow-mismatched-signatures", "--configure-bucket", "photos", "--configure-bucket", "other"});
        argv.insert(argv.end(), {"--untagged-commit", UntaggedCommitControl().string()});
        argv.insert(argv.end(), {"--after-copy", AfterCopyControl().string()});
        argv.insert(argv.end(), {"--untagged-copy", UntaggedCopyControl().string()});
        // An empty name means plain HTTP. Otherwise it is a name MakeLeaf was given, such as
        // "good".
        if (!sCertificate.empty()) {
            argv.insert(argv.end(), {"--key", Pki().Key(sCertificate).string()});
            argv.insert(argv.end(), {"--cert", Pki().Crt(sCertificate).string()});
        }
        ok = m_proc.Start(argv, m_dir.path() / "log") && WaitForPort(m_proc, port);
    }
}

std::string S3TestServer::Log() const { return m_dir.read("log"); }

fs::path S3TestServer::LateWriteControl() const { return m_dir.path() / "late-write"; }

void S3TestServer::WriteLate(const std::string& sInKey) { WriteFile(LateWriteControl(), sInKey); }

// Removing the control file asks for the held writes, and the ".landed" file is the server's
// answer. The wait is bounded at 2000 turns of 5 ms, about 10 seconds, and then returns without an
// error.
void S3TestServer::WriteNow() {
    std::error_code ec;
    const fs::path landed = LateWriteControl().string() + ".landed";
    // The old answer goes first. Removed after the control file, it could be the new answer that
    // is deleted, and the loop would wait out its full bound.
    fs::remove(landed, ec);
    fs::remove(LateWriteControl(), ec);
    // The next request may read what landed: the server says when all has.
    for (int i = 0; i < 2000 && !fs::exists(landed, ec); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

fs::path S3TestServer::UntaggedCommitControl() const { return m_dir.path() / "untagged-commit"; }

namespace {
// A switch of the server's is a file it looks for at each request.
void SetSwitch(const fs::path& control, bool bOn) {
    // Only the file's presence counts, so it is written empty. With the error_code form, switching
    // off what was never on does not throw.
    std::error_code ec;
    if (bOn)
        WriteFile(control, "");
    else
        fs::remove(control, ec);
}
}  // namespace

void S3TestServer::CommitUntagged(bool bUntagged) { SetSwitch(UntaggedCommitControl(), bUntagged); }

fs::path S3TestServer::UntaggedCopyControl() const { return m_dir.path() / "untagged-copy"; }

void S3TestServer::CopyUntagged(bool bUntagged) { SetSwitch(UntaggedCopyControl(), bUntagged); }

fs::path S3TestServer::AfterCopyControl() const { return m_dir.path() / "after-copy"; }

// The key ending takes the first line and the text all that follows: "a.jpg" and "new" give
// "a.jpg\nnew". An empty key ending turns the switch off.
void S3TestServer::SaveAfterCopyOnto(const std::string& sKeyEnd, const std::string& sText) {
    std::error_code ec;
    if (sKeyEnd.empty())
        fs::remove(AfterCopyControl(), ec);
    else
        WriteFile(AfterCopyControl(), sKeyEnd + "\n" + sText);
}

// Started by the first caller and shared until the process ends. Stored objects and switches carry
// over from test to test, so a test that sets a switch has to clear it.
S3TestServer& TheS3TestServer() {
    static S3TestServer server;
    return server;
}

namespace {

// "socket:[inode]" of each socket listening on the port in the network namespace of `pid`.
std::vector<std::string> ListeningSockets(int pid, int nPort) {
    std::vector<std::string> found;
    char hexPort[8];
    // The kernel's tables give ports as four hexadecimal digits: 8080 becomes ":1F90" and 80
    // becomes ":0050".
    std::snprintf(hexPort, sizeof hexPort, ":%04X", nPort);
    // Both tables, since a server may listen on an IPv6 socket that takes IPv4 connections too.
    for (const char* table : {"tcp", "tcp6"}) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/net/" + table);
        std::string line;
        std::getline(in, line);  // the column names
        while (std::getline(in, line)) {
            std::istringstream row(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            row >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            // State 0A is listening. Comparing from the end works for both tables, whose addresses
            // differ in length: "0100007F:1F90" ends in ":1F90".
            if (state == "0A" && local.size() > 5 && local.compare(local.size() - 5, 5, hexPort) == 0)
                found.push_back("socket:[" + inode + "]");
        }
    }
    return found;
}

// Each open descriptor is a link under /proc, and a socket's link reads "socket:[inode]", the form
// ListeningSockets returns. A process that has gone, or whose folder cannot be read, gives false.
bool HoldsOneOf(int pid, const std::vector<std::string>& sockets) {
    std::error_code ec;
    for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end;
         it.increment(ec)) {
        // A descriptor closed during the walk fails here and is skipped; the increment resets `ec`
        // before the loop condition looks at it.
        const std::string target = fs::read_symlink(it->path(), ec).string();
        if (!ec && std::find(sockets.begin(), sockets.end(), target) != sockets.end()) return true;
    }
    return false;
}

// The processes of the group `pgid`: a started program and what it started in turn.
std::vector<int> GroupMembers(int pgid) {
    std::vector<int> pids;
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Only the all-digit entries of /proc are processes.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        // After the command name, in parentheses that may hold anything: state, parent, group.
        const std::string stat = ReadFile(it->path() / "stat");
        // The last parenthesis ends the name even when the name holds one: "42 (a) b) S 1 42"
        // leaves " S 1 42", so state S, parent 1, group 42.
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        int parent = 0, group = 0;
        if (rest >> state >> parent >> group && group == pgid) pids.push_back(std::stoi(name));
    }
    return pids;
}

}  // namespace

// Also reaps a child that has ended. m_pid then becomes -1, so a later Stop cannot signal a number
// the system may have given to another process.
bool ChildProcess::Running() {
    if (m_pid <= 0) return false;
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) != m_pid) return true;
    m_pid = -1;
    return false;
}

// True only when the started program, or a member of its process group, holds the listening
// socket. A trial connection would also succeed against another test's server on that port.
bool WaitForPort(ChildProcess& owner, int nPort) {
    // A readiness poll for a server we started, not a timing assumption.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        // A server that lost its port usually exits; looking here first lets the caller try again
        // at once instead of after 10 seconds.
        if (!owner.Running()) return false;
        const std::vector<std::string> sockets = ListeningSockets(owner.Pid(), nPort);
        if (!sockets.empty()) {
            if (HoldsOneOf(owner.Pid(), sockets)) return true;
            // The program may leave the listening to a process it started. Start makes each child
            // the leader of its own group, so the child's pid is the group's number too.
            for (int pid : GroupMembers(owner.Pid()))
                if (HoldsOneOf(pid, sockets)) return true;
        }
        ::poll(nullptr, 0, 20);
    }
    return false;
}

// True means the fork worked, not that the program was found. A failed exec ends the child with
// 127, which WaitForPort notices through Running.
bool ChildProcess::Start(const std::vector<std::string>& argv, const fs::path& log) {
  // Built before the fork, because the child of a threaded process should not allocate memory. The
  // pointers lead into `argv`, and the array needs the closing nullptr for execvp.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // Closed by the exec: until then the child holds every socket of this process, the
  // listening ones of other tests' servers among them.
  int started[2];
  if (::pipe2(started, O_CLOEXEC) != 0) return false;
  m_pid = ::fork();
  if (m_pid == 0) {
    // A test process that dies takes its servers with it.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Output and errors share one descriptor and so one position in the log. Each start empties
    // the file, leaving the latest try's output.
    int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    ::setpgid(0, 0);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(started[1]);
  if (m_pid > 0) {
      ::setpgid(m_pid, m_pid);  // either side may run first
      char byte;
      // No byte is ever written: the read returns 0 once the exec, or the child's exit, closes the
      // last write end. The parent has to close its own write end before this, or the read would
      // never return.
      while (::read(started[0], &byte, 1) < 0 && errno == EINTR) {}
  }
  ::close(started[0]);
  return m_pid > 0;
}

// Sends SIGTERM, looks every 5 ms for up to 5 seconds, then kills. On return the child is reaped
// and m_pid is -1, so a second call does nothing.
void ChildProcess::Stop() {
  if (m_pid <= 0) return;
  ::kill(m_pid, SIGTERM);
  // A server can take the signal between its last look at its quit flag and a wait on its
  // socket that has no time limit (tinyproxy's does): it then never ends. It, and whatever it
  // started, are killed after a grace.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int status = 0;
  for (;;) {
      pid_t r = ::waitpid(m_pid, &status, WNOHANG);
      if (r < 0 && errno == EINTR) continue;
      // 0 means still running. The child's pid means it has ended, and an error other than EINTR
      // means there is no child left to wait for.
      if (r != 0) break;
      if (std::chrono::steady_clock::now() >= deadline) {
          ::kill(-m_pid, SIGKILL);
          ::kill(m_pid, SIGKILL);
          // This wait can block, since a process cannot catch or ignore SIGKILL.
          while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {}
          break;
      }
      ::poll(nullptr, 0, 5);
  }
  m_pid = -1;
}

NginxServer::NginxServer(const fs::path& tempBase) : m_dir(tempBase) {
    const TestPki& pki = Pki();
    fs::path d = m_dir.path();
    fs::create_directories(d / "www" / "chunked");
    fs::create_directories(d / "www" / "basic");
    fs::create_directories(d / "www" / "dav");
    WriteFile(d / "www" / "small.txt", "small body\n");
    WriteFile(d / "www" / "basic" / "secret.txt", "basic secret\n");
    // The substitution filter on /chunked/ changes the body on its way out, so nginx cannot
    // announce a length and sends chunks. The client should receive 70000 times 'y' and then
    // "end", 70003 bytes.
    WriteFile(d / "www" / "chunked" / "text.txt", std::string(70000, 'x') + "end");
    // The output of openssl ends in a line break, which completes the line. The password has a
    // space in it, so clients must encode it whole.
    WriteFile(d / "htpasswd", "user:" + Run("openssl passwd -apr1 'pa ss'"));
    auto cert = [&](const std::string& name) {
        return "ssl_certificate " + pki.Crt(name).string() + "; ssl_certificate_key " + pki.Key(name).string() + ";\n";
    };
    for (int attempt = 0; attempt < kStartTries && !ok; ++attempt) {
        m_proc.Stop();
        // Three distinct ports: two servers on one port would share it (TLS on the plain one).
        do {
            httpPort = FreePort();
            tlsPort = FreePort();
            clientCertPort = FreePort();
        } while (httpPort == tlsPort || httpPort == clientCertPort || tlsPort == clientCertPort);
        // Built anew on each try because the redirect contains the port. Cookie s is marked
        // Secure: a client that honours this returns it over TLS but leaves it out after /to-http.
        std::string tlsCommon =
            "root " + (d / "www").string() +
            ";\n location / { return 200 \"tls $ssl_server_name\"; }\n"
            " location = /small.txt { }\n"
            " location = /to-http { return 302 http://localhost:" +
            std::to_string(httpPort) +
            "/hello; }\n"
            " location = /cookies { add_header Set-Cookie \"a=1; Path=/\"; add_header Set-Cookie \"s=2; "
            "Secure\"; return 200 ok; }\n"
            " location = /echo-cookie { return 200 \"[$http_cookie]\"; }\n";
        // All these blocks share one port; nginx picks the block, and with it the certificate, by
        // the host name the client sends in the handshake.
        std::string tlsServer = [&] {
            std::string s;
            const char* const rows[][2] = {{"localhost", "good"},
                                           {"san.test", "san"},
                                           {"*.wild.test wild.test", "wild"},
                                           {"expired.test", "expired"},
                                           {"unknown.test", "unknown"}};
            for (const auto& row : rows)
                s += "server { listen 127.0.0.1:" + std::to_string(tlsPort) + " ssl; server_name " + row[0] + ";\n" +
                     cert(row[1]) + tlsCommon + "}\n";
            // Takes the names without a block of their own. other.test matches its certificate,
            // while other-name.test gets one for the wrong host.
            s += "server { listen 127.0.0.1:" + std::to_string(tlsPort) + " ssl default_server; server_name _;\n" +
                 cert("wrong") + tlsCommon + "}\n";
            return s;
        }();
        // One foreground process, so the pid Start knows is the one that holds the sockets and
        // gets Stop's signal. /conn returns the connection's number, which shows whether a client
        // reused it. The redirects to other.test reach the same server under another host name,
        // and the echo pages show which credentials or cookies came along.
        std::string conf =
            "master_process off; daemon off;\n"
            "error_log " +
            (d / "error.log").string() + " info;\npid " + (d / "nginx.pid").string() +
            ";\n"
            "events { worker_connections 128; }\n"
            "http {\n access_log off;\n default_type application/octet-stream;\n"
            " client_body_temp_path " +
            (d / "body").string() + "; proxy_temp_path " + (d / "proxy").string() + "; fastcgi_temp_path " +
            (d / "fcgi").string() + "; uwsgi_temp_path " + (d / "uwsgi").string() + "; scgi_temp_path " +
            (d / "scgi").string() +
            ";\n"
            " keepalive_timeout 60; keepalive_requests 1000;\n"
            "server { listen 127.0.0.1:" +
            std::to_string(httpPort) +
            "; server_name localhost;\n"
            " root " +
            (d / "www").string() +
            ";\n"
            " location = /hello { return 200 \"hello\"; }\n"
            " location = /conn { return 200 \"$connection\"; }\n"
            " location = /cookies { add_header Set-Cookie \"a=1; Path=/\"; add_header Set-Cookie \"s=2; Secure\"; "
            "return 200 "
            "ok; }\n"
            " location = /echo-cookie { return 200 \"[$http_cookie]\"; }\n"
            " location = /echo-auth { return 200 \"[$http_authorization]\"; }\n"
            " location = /echo-head { return 200 \"$request_method $request_uri host=$http_host expect=$http_expect "
            "len=$content_length\"; }\n"
            " location = /r302 { return 302 /hello; }\n"
            " location = /to-tls { return 301 https://localhost:" +
            std::to_string(tlsPort) +
            "/small.txt; }\n"
            " location = /to-other-host { return 302 http://other.test:" +
            std::to_string(httpPort) +
            "/echo-auth; }\n"
            " location = /cookie-to-other { return 302 http://other.test:" +
            std::to_string(httpPort) +
            "/echo-cookie; }\n"
            " location = /basic-to-other { auth_basic \"lumora\"; auth_basic_user_file " +
            (d / "htpasswd").string() + "; return 302 http://other.test:" + std::to_string(httpPort) +
            "/echo-auth; }\n"
            " location = /busy { add_header Retry-After 1 always; return 503; }\n"
            " location = /full { return 507; }\n"
            " location = /not-modified { return 304; }\n"
            " location = /none { return 204; }\n"
            " location /chunked/ { sub_filter 'x' 'y'; sub_filter_once off; sub_filter_types *; }\n"
            " location /basic/ { auth_basic \"lumora\"; auth_basic_user_file " +
            (d / "htpasswd").string() +
            "; }\n"
            " location /dav/ { dav_methods PUT DELETE; create_full_put_path on; client_max_body_size 200m; }\n"
            "}\n" +
            tlsServer + "server { listen 127.0.0.1:" + std::to_string(clientCertPort) +
            " ssl; server_name localhost;\n" + cert("good") + " ssl_client_certificate " + pki.caPem.string() +
            "; ssl_verify_client on;\n"
            " location / { return 200 \"client $ssl_client_s_dn\"; }\n}\n"
            "}\n";
        WriteFile(d / "nginx.conf", conf);
        ok = m_proc.Start(
                 {"nginx", "-p", d.string(), "-e", (d / "error.log").string(), "-c", (d / "nginx.conf").string()},
                 d / "stderr.log") &&
             WaitForPort(m_proc, httpPort) && WaitForPort(m_proc, tlsPort) && WaitForPort(m_proc, clientCertPort);
    }
}

NginxServer& SharedNginx() {
    // Its folder outlives the test that first asks for it (see MakePki).
    static NginxServer server{lumora::test::processTempBase()};
    return server;
}

// Startup complaints can go to standard error as well as to the error log, so both are needed to
// explain a failed start.
std::string NginxServer::Log() const {
  return ReadFile(m_dir.path() / "error.log") + ReadFile(m_dir.path() / "stderr.log");
}

// Runs on civetweb's threads in this process and tries one port only; if mg_start fails, `ok` is
// false.
CivetDigestServer::CivetDigestServer(const std::string& sUser, const std::string& sPassword,
                                     const std::string& sRealm) {
  fs::path d = m_dir.path();
  WriteFile(d / "www" / "secret.txt", "digest secret\n");
  // The password file holds MD5(user:realm:password) instead of the password. The realm is part of
  // the hash, so it must equal the authentication_domain option below.
  std::string sHa1 = S(VelMd5HexA(A8(sUser + ":" + sRealm + ":" + sPassword)));
  WriteFile(d / "htdigest", sUser + ":" + sRealm + ":" + sHa1 + "\n");
  port = FreePort();
  // Named strings, because the options array holds bare pointers that must stay valid through
  // mg_start.
  std::string sPort = "127.0.0.1:" + std::to_string(port);
  std::string sRoot = (d / "www").string();
  std::string sAuth = (d / "htdigest").string();
  const char* options[] = {"listening_ports",
                           sPort.c_str(),
                           "document_root",
                           sRoot.c_str(),
                           "global_auth_file",
                           sAuth.c_str(),
                           "authentication_domain",
                           sRealm.c_str(),
                           "num_threads",
                           "2",
                           nullptr};
  mg_init_library(0);
  m_ctx = mg_start(nullptr, nullptr, options);
  ok = m_ctx != nullptr;
}

// mg_stop waits for the server's threads, and the body runs before the members are destroyed, so
// the folder is still there while they finish.
CivetDigestServer::~CivetDigestServer() {
  if (m_ctx) mg_stop(m_ctx);
}

TinyProxy::TinyProxy(const std::string& sUser, const std::string& sPassword) {
  fs::path d = m_dir.path();
  for (int attempt = 0; attempt < kStartTries && !ok; ++attempt) {
      m_proc.Stop();
      port = FreePort();
      std::string conf = "Port " + std::to_string(port) +
                         "\nListen 127.0.0.1\nTimeout 60\nAllow 127.0.0.1\n"
                         "MaxClients 20\nLogLevel Info\nPidFile \"" +
                         (d / "tinyproxy.pid").string() + "\"\n";
      // Only a process started as root can change its account, so the lines are added only then.
      if (::geteuid() == 0) conf += "User root\nGroup root\n";
      // Without a user the proxy asks for no credentials.
      if (!sUser.empty()) conf += "BasicAuth " + sUser + " " + sPassword + "\n";
      WriteFile(d / "tinyproxy.conf", conf);
      // -d keeps the proxy in the foreground. As a daemon it would leave the started process, and
      // Running would report the server as ended.
      ok = m_proc.Start({"tinyproxy", "-d", "-c", (d / "tinyproxy.conf").string()}, d / "tinyproxy.log") &&
           WaitForPort(m_proc, port);
  }
}

std::string TinyProxy::Log() const { return ReadFile(m_dir.path() / "tinyproxy.log"); }

// --- raw server ------------------------------------------------------------------------

RawServer::RawServer(Script script) : m_script(std::move(script)) {
    // This socket stays bound, unlike FreePort's, so no other server can take the port in between
    // and no retry is needed.
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(m_listen, 16);
    socklen_t len = sizeof addr;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    // Serves one connection at a time: the script gets the descriptor and the connection's number,
    // counted from 0, and the descriptor is closed when it returns. Clients may connect before the
    // thread runs, since the socket already listens and queues them.
    m_thread = std::thread([this] {
        for (;;) {
            pollfd pfd{m_listen, POLLIN, 0};
            // The 100 ms limit lets an idle thread notice m_bStop.
            if (::poll(&pfd, 1, 100) <= 0) {
                if (m_bStop) return;
                continue;
            }
            int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd < 0) continue;
            int n = m_nConnections++;
            m_script(fd, n);
            ::close(fd);
            if (m_bStop) return;
        }
    });
}

// Joins before closing, so the thread never polls a descriptor number that has been reused. A
// script still running delays the end until it returns.
RawServer::~RawServer() {
  m_bStop = true;
  m_thread.join();
  ::close(m_listen);
}

// send may take only part of the text, hence the loop. MSG_NOSIGNAL turns a client that hung up
// into an error, where a SIGPIPE would end the test process; the rest is then dropped quietly.
void WriteAll(int fd, const std::string& s) {
  size_t n = 0;
  while (n < s.size()) {
    ssize_t w = ::send(fd, s.data() + n, s.size() - n, MSG_NOSIGNAL);
    if (w <= 0) return;
    n += static_cast<size_t>(w);
  }
}

// Reads the head byte by byte, so nothing after the blank line is taken from the socket. If the
// client closes early, what came so far is returned.
std::string ReadRequest(int fd, std::string* pBody) {
  std::string head;
  char c;
  while (head.find("\r\n\r\n") == std::string::npos) {
    if (::read(fd, &c, 1) != 1) return head;
    head += c;
  }
  std::string lower = head;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  size_t i = lower.find("content-length:");
  // A client that sent Expect waits for a 100 reply first, so its body is left for the script to
  // read.
  if (i != std::string::npos && lower.find("expect: 100-continue") == std::string::npos) {
    // 15 is the length of "content-length:". The lowered copy is as long as the original, so the
    // position fits both.
    long n = std::strtol(head.c_str() + i + 15, nullptr, 10);
    std::string body(static_cast<size_t>(n), '\0');
    size_t got = 0;
    while (got < body.size()) {
      ssize_t r = ::read(fd, &body[got], body.size() - got);
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    // Appends to the caller's string, and only the bytes that arrived when the client stopped
    // short.
    if (pBody) *pBody += body.substr(0, got);
  }
  return head;
}

}  // namespace ts::test
