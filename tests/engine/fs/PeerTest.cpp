// The peer-transfer driver against a test server (tests/engine/fs/peer_server.py, written
// from the protocol's wire tables) serving a temporary folder, and its pure pieces
// (URLs, properties, scan answers, mediator records) on their own.

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <sys/socket.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "FsTestUtil.h"
#include "engine/base/VelThread.h"
#include "engine/fs/TsFileSysLib.h"
#include "engine/fs/TsFsCopy.h"
#include "engine/fs/TsspFileSys.h"
#include "engine/io/TsPath.h"
#include "engine/net/VelNetSettings.h"
#include "support/ControlFile.h"
#include "support/engine/NetTestServers.h"

namespace ts::test {
namespace {

class PeerServer {
 public:
  explicit PeerServer(bool bTls = false) {
    const char* src = std::getenv("LUMORA_SOURCE_DIR");
    const std::string script = std::string(src ? src : ".") + "/tests/engine/fs/peer_server.py";
    fsys::create_directories(root());
    fsys::create_directories(state());
    port = FreePort();
    std::vector<std::string> argv = {"/usr/bin/python3", script, std::to_string(port), root().string(),
                                     state().string()};
    if (bTls) {
      argv.push_back("--tls");
      argv.push_back(Pki().Crt("good").string());
      argv.push_back(Pki().Key("good").string());
    }
    ok = m_proc.Start(argv, m_dir.path / "log") && WaitForPort(m_proc, port);
  }
  fsys::path root() const { return m_dir.path / "root"; }
  fsys::path state() const { return m_dir.path / "state"; }
  void Control(const std::string& json) const { lumora::test::writeControlFile(state() / "control.json", json); }
  // "op seqno session caller uri" per request.
  std::vector<std::string> Log() const {
    std::vector<std::string> lines;
    std::string all = ReadFile(state() / "requests.log"), line;
    for (char c : all) {
      if (c == '\n') {
        lines.push_back(line);
        line.clear();
      } else {
        line += c;
      }
    }
    return lines;
  }
  std::string ServerLog() const { return ReadFile(m_dir.path / "log"); }
  int port = 0;
  bool ok = false;

 private:
  TempFolder m_dir;
  ChildProcess m_proc;
};

std::string Field(const std::string& line, int n) {
  size_t start = 0;
  for (int i = 0; i < n; ++i) start = line.find(' ', start) + 1;
  return line.substr(start, line.find(' ', start) - start);
}

class PeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseTestResolverAndRoots();
    TsSetWaitSecondMs(5);
    ASSERT_TRUE(server.ok) << server.ServerLog();
  }
  void TearDown() override { TsSetWaitSecondMs(1000); }
  bool Connect(TsspFileSys& fs, const std::string& scheme = "tstp", const std::string& path = "") {
    TsConnectInfo conn;
    conn.m_sUrl = Wide(scheme + "://localhost:" + std::to_string(server.port) + path);
    return fs.ConnectFS(conn, &progress, eErr, sErr);
  }
  bool Logged(const std::string& prefix) const {
    for (const auto& l : progress.lines)
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }
  PeerServer server;
  RecordingProgress progress;
  TempFolder local;
  VelTErr eErr;
  CVelString sErr;
};

TEST_F(PeerTest, EveryOperationReachesTheServedFolder) {
  fsys::create_directories(server.root() / "share");
  TsspFileSys fs;
  ASSERT_TRUE(Connect(fs, "tstp", "/share")) << Narrow(sErr) << server.ServerLog();
  EXPECT_TRUE(Logged("3 Connected to Tandemsync Server ")) << progress.lines.size();
  EXPECT_TRUE(fs.GetBool(40)) << "the server's property lines";
  EXPECT_FALSE(fs.GetBool(20));

  ASSERT_TRUE(fs.MakeFolder(u"/dir", eErr, sErr)) << Narrow(sErr);
  EXPECT_TRUE(fsys::is_directory(server.root() / "share" / "dir"));

  const std::string content = Pattern(70000, 3);
  WriteFile(local.path / "up.bin", content);
  TsFileToRead src(Wide((local.path / "up.bin").string()));
  ASSERT_TRUE(fs.UploadFile(src, u"/dir/a b.bin", eErr, sErr)) << Narrow(sErr);
  src.Close();
  EXPECT_TRUE(ReadFile(server.root() / "share" / "dir" / "a b.bin") == content);

  CVelList<TsFileInfo> list;
  ASSERT_TRUE(fs.ListDir(u"/dir", list, eErr, sErr)) << Narrow(sErr);
  ASSERT_EQ(list.GetCount(), 1);
  EXPECT_EQ(Narrow(list.GetHead().m_sName), "a b.bin");
  EXPECT_EQ(list.GetHead().m_n64Size, 70000);

  TsFileInfo info;
  bool bNotFound = true;
  ASSERT_TRUE(fs.GetInfo(u"/dir", info, bNotFound, eErr, sErr)) << Narrow(sErr);
  EXPECT_TRUE(info.IsFolder());
  EXPECT_EQ(info.m_n64Size, 0) << "folders are listed without size";
  ASSERT_TRUE(fs.GetInfo(u"/nothing", info, bNotFound, eErr, sErr)) << Narrow(sErr);
  EXPECT_TRUE(bNotFound);
  bool bIs = false;
  ASSERT_TRUE(fs.IsFile(u"/dir/a b.bin", bIs, eErr, sErr));
  EXPECT_TRUE(bIs);
  ASSERT_TRUE(fs.IsFolder(u"/dir/a b.bin", bIs, eErr, sErr));
  EXPECT_FALSE(bIs);

  int64_t nSize = -1;
  ASSERT_TRUE(fs.DownloadFile(u"/dir/a b.bin", Wide((local.path / "down.bin").string()), nSize, eErr, sErr))
      << Narrow(sErr);
  EXPECT_EQ(nSize, 70000);
  EXPECT_TRUE(ReadFile(local.path / "down.bin") == content);

  uint8_t digest[16];
  int64_t nLength = 0;
  ASSERT_TRUE(fs.GetFileCrc(u"/dir/a b.bin", digest, nLength, eErr, sErr)) << Narrow(sErr);
  EXPECT_EQ(nLength, 70000);

  ASSERT_TRUE(fs.CopyFileFs(u"/dir/a b.bin", u"/dir/copy", eErr, sErr)) << Narrow(sErr);
  ASSERT_TRUE(fs.MoveFile(u"/dir/copy", u"/dir/moved", eErr, sErr)) << Narrow(sErr);
  EXPECT_TRUE(ReadFile(server.root() / "share" / "dir" / "moved") == content);
  ASSERT_TRUE(fs.SetFileModTime(u"/dir/moved", 1700000000, 0, eErr, sErr)) << Narrow(sErr);
  int64_t tMod = 0, tCre = 1;
  ASSERT_TRUE(fs.GetFileModTime(u"/dir/moved", tMod, tCre, eErr, sErr)) << Narrow(sErr);
  EXPECT_EQ(tMod, 1700000000);
  EXPECT_EQ(tCre, 0) << "no cre-time in the answer";

  // Descriptors: write, read back by position, block checksums.
  ASSERT_TRUE(fs.OpenFile(3, u"/dir/rw", kTsOpenReadWrite, eErr, sErr)) << Narrow(sErr);
  ASSERT_TRUE(fs.WriteBuf(3, "hello world", 11, eErr, sErr)) << Narrow(sErr);
  char buf[16] = {};
  uint32_t nRead = 0;
  ASSERT_TRUE(fs.ReadBufPosn(3, 6, buf, 5, nRead, eErr, sErr)) << Narrow(sErr);
  EXPECT_EQ(std::string(buf, nRead), "world");
  CVelStringA sCrc;
  ASSERT_TRUE(fs.ReadBufCrcPosn(3, 0, sCrc, 5, nRead, eErr, sErr)) << Narrow(sErr);
  EXPECT_EQ(std::string(sCrc.GetString()), "5d41402abc4b2a76b9719d911017c592");
  ASSERT_TRUE(fs.CloseFile(3, eErr, sErr)) << Narrow(sErr);

  int64_t nAvail = 0, nFree = 0, nTotal = 0;
  ASSERT_TRUE(fs.GetFreeDiskSpace(u"/", nAvail, nFree, nTotal, eErr, sErr)) << Narrow(sErr);
  EXPECT_GT(nTotal, 0);
  ASSERT_TRUE(fs.DeleteFile(u"/dir/moved", eErr, sErr)) << Narrow(sErr);
  EXPECT_FALSE(fsys::exists(server.root() / "share" / "dir" / "moved"));

  CVelList<TsFileChange> changes;
  ASSERT_TRUE(fs.StartMonitoring(u"/dir", eErr, sErr)) << Narrow(sErr);
  ASSERT_TRUE(fs.GetChangedItems(changes, eErr, sErr)) << Narrow(sErr);
  ASSERT_EQ(changes.GetCount(), 1);
  EXPECT_EQ(Narrow(changes.GetHead().m_sPath), "/changed.txt");

  // One session, numbered from 1 without gaps.
  const auto log = server.Log();
  ASSERT_GE(log.size(), 10u);
  EXPECT_EQ(Field(log[0], 0), "Connect");
  for (size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(Field(log[i], 1), std::to_string(i + 1)) << log[i];
    EXPECT_EQ(Field(log[i], 2), Field(log[0], 2));
    // The server names its sessions by the caller: this computer.
    EXPECT_EQ(Field(log[i], 3), Narrow(TsGetComputerName())) << log[i];
  }
}

// A 519 answer is waited out and the request sent again with its number; a lost
// connection is recovered; a changed server id and a 521 end the session.
TEST_F(PeerTest, RecoveryAndItsLimits) {
  TsspFileSys fs;
  ASSERT_TRUE(Connect(fs)) << Narrow(sErr);
  server.Control(R"({"answer519": 2})");
  bool bIs = false;
  ASSERT_TRUE(fs.IsFolder(u"/", bIs, eErr, sErr)) << Narrow(sErr);
  EXPECT_TRUE(Logged("2 Waiting: "));
  EXPECT_TRUE(Logged("2 Recovered the connection, continuing operations"));
  auto log = server.Log();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(Field(log[1], 1), "2");
  EXPECT_EQ(Field(log[3], 1), "2") << "a resend keeps its number";

  server.Control(R"({"drop": 1})");
  ASSERT_TRUE(fs.IsFolder(u"/", bIs, eErr, sErr)) << Narrow(sErr);
  EXPECT_TRUE(fs.IsConnected());

  server.Control(R"({"serverId": "peer-2"})");
  EXPECT_FALSE(fs.IsFolder(u"/", bIs, eErr, sErr));
  EXPECT_EQ(static_cast<int>(eErr), 5);
  EXPECT_EQ(Narrow(sErr), "Server has been restarted or replaced, cannot continue: peer-2 != peer-1");

  TsspFileSys again;
  ASSERT_TRUE(Connect(again)) << Narrow(sErr);
  server.Control(R"({"answer521": 1, "serverId": "peer-2"})");
  EXPECT_FALSE(again.IsFolder(u"/", bIs, eErr, sErr));
  EXPECT_EQ(static_cast<int>(eErr), 3);
  EXPECT_FALSE(again.IsConnected());
}

TEST_F(PeerTest, LockedFilesAndTheSecureForm) {
  WriteFile(server.root() / "held.locked", "in use");
  TsspFileSys fs;
  ASSERT_TRUE(Connect(fs)) << Narrow(sErr);
  int64_t nSize = -1;
  ASSERT_TRUE(fs.DownloadFile(u"/held.locked", Wide((local.path / "held").string()), nSize, eErr, sErr))
      << Narrow(sErr);
  EXPECT_TRUE(Logged("3 Downloaded Locked file "));
  EXPECT_EQ(fs.m_ftr_src.m_nFileSize, 6);
  EXPECT_TRUE(fs.m_ftr_src.m_bReserved);

  PeerServer tls(true);
  ASSERT_TRUE(tls.ok) << tls.ServerLog();
  TsspFileSys secure;
  TsConnectInfo conn;
  conn.m_sUrl = Wide("tstps://localhost:" + std::to_string(tls.port));
  ASSERT_TRUE(secure.ConnectFS(conn, &progress, eErr, sErr)) << Narrow(sErr);
  bool bIs = false;
  EXPECT_TRUE(secure.IsFolder(u"/", bIs, eErr, sErr)) << Narrow(sErr);
}

// Copies to an existing destination compare blocks: only the changed ones travel.
TEST_F(PeerTest, BlockCompareSendsOnlyChangedBlocks) {
  static TempFolder profile;
  CVelString sInit;
  ASSERT_TRUE(TsFileSysLibInit(Wide(profile.path.string()), sInit)) << Narrow(sInit);
  std::string content = Pattern(600000, 9);
  WriteFile(server.root() / "big.bin", content);
  content[400000] ^= 0x55;
  WriteFile(local.path / "big.bin", content);
  auto disk = ConnectLocal(local.path);
  TsspFileSys fs;
  ASSERT_TRUE(Connect(fs)) << Narrow(sErr);
  int64_t nSize = static_cast<int64_t>(content.size());
  ASSERT_TRUE(TsFsCopyFile(disk.get(), u"/big.bin", &fs, false, u"/big.bin", u"/big.bin", nSize, eErr, sErr))
      << Narrow(sErr);
  EXPECT_TRUE(ReadFile(server.root() / "big.bin") == content);
  bool bCompared = false;
  for (const auto& l : server.Log()) bCompared = bCompared || Field(l, 0) == "UploadFileBlock-SendBlocks";
  EXPECT_TRUE(bCompared);
}

TEST(PeerProtocol, BasicChallengesOverPlainConnectionsAreRefused) {
  RawServer server([](int fd, int) {
    ReadRequest(fd);
    WriteAll(fd, "HTTP/1.1 401 No\r\nWWW-Authenticate: Basic realm=\"x\"\r\nContent-Length: 0\r\n\r\n");
  });
  TsspFileSys fs;
  TsConnectInfo conn;
  conn.m_sUrl = Wide("tstp://user:secret@127.0.0.1:" + std::to_string(server.port));
  VelTErr eErr;
  CVelString sErr;
  EXPECT_FALSE(fs.ConnectFS(conn, nullptr, eErr, sErr));
  EXPECT_NE(Narrow(sErr).find("password in clear text"), std::string::npos) << Narrow(sErr);
}

TEST(PeerProtocol, UrlsAndProperties) {
  TsspFileSys fs;
  struct Case {
    const char16_t* url;
    bool ok;
    const char* server;
    const char* path;
  };
  const Case cases[] = {
      {u"tstps://host", true, "tstps://host", ""},
      {u"tstps://host/", true, "tstps://host", ""},
      {u"TSTP://host//abs", true, "TSTP://host", "/abs"},
      {u"ftp://host/x", false, "", ""},
  };
  for (const auto& c : cases) {
    CVelString sServer, sPath, sErr;
    EXPECT_EQ(fs.BreakURL(c.url, sServer, sPath, sErr), c.ok) << Narrow(c.url);
    if (!c.ok) {
      EXPECT_EQ(Narrow(sErr), "not TSTP URL");
      continue;
    }
    EXPECT_EQ(Narrow(sServer), c.server);
    EXPECT_EQ(Narrow(sPath), c.path);
  }
  EXPECT_TRUE(fs.GetBool(27));
  EXPECT_TRUE(fs.GetBool(26));
  fs.m_mapServerProps[26] = false;
  fs.m_mapServerProps[27] = false;
  EXPECT_FALSE(fs.GetBool(26));
  EXPECT_TRUE(fs.GetBool(27)) << "fixed answers ignore the server";

  TsConnectInfo conn;
  conn.m_sUrl = u"tstp://office.user1.tandemsync:4000/x";
  VelTErr eErr;
  CVelString sErr;
  EXPECT_FALSE(fs.ConnectFS(conn, nullptr, eErr, sErr));
  EXPECT_EQ(Narrow(sErr),
            "you cannot specify port in .tandemsync addressing, as actual port of the server will be used");
}

TEST(PeerDiscovery, ScanAnswers) {
  const uint32_t net = inet_addr("10.1.2.0"), mask = inet_addr("255.255.255.0");
  const uint32_t from = inet_addr("10.1.2.7"), outside = inet_addr("10.9.9.9");
  auto answer = [](const std::string& word, const std::string& port, const std::string& name, size_t total) {
    std::string s = word + port + "," + name;
    s.resize(total, ' ');
    return CVelStringA(s.c_str(), static_cast<int>(s.size()));
  };
  struct Case {
    const char* what;
    CVelStringA data;
    uint32_t from;
    const char16_t* user;
    bool accepted;
    const char* computer;
    const char* userOut;
  };
  const Case cases[] = {
      {"newer form", answer("TSTP-COMP,", "33333", "office", 36), from, u"user1", true, "office", "user1"},
      {"older form, name with user", answer("TSTP-NAME,", "33333", "office.user1.TANDEMSYNC", 76), from, u"user1", true,
       "office", "user1"},
      {"older form, another user", answer("TSTP-NAME,", "33333", "office.user1.tandemsync", 76), from, u"user2", false,
       "", ""},
      {"older form, any user", answer("TSTP-NAME,", "33333", "office.user1.tandemsync", 76), from, u"", true, "office",
       "user1"},
      {"37 bytes", answer("TSTP-COMP,", "33333", "office", 37), from, u"", false, "", ""},
      {"no comma after the port", CVelStringA("TSTP-COMP,33333xoffice                    "), from, u"", false, "", ""},
      {"bad port", answer("TSTP-COMP,", "99999", "office", 36), from, u"", false, "", ""},
      {"sender outside the subnet", answer("TSTP-COMP,", "33333", "office", 36), outside, u"", false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TsComputerInfo info;
    EXPECT_EQ(TsspParseScanAnswer(c.data, c.from, net | inet_addr("0.0.0.1"), mask, c.user, info), c.accepted);
    if (!c.accepted) continue;
    EXPECT_EQ(std::string(info.m_sComputerNameA.GetString()), c.computer);
    EXPECT_EQ(std::string(info.m_sUserIdA.GetString()), c.userOut);
    EXPECT_EQ(std::string(info.m_sIpAddrIntA.GetString()), "10.1.2.7");
    EXPECT_EQ(info.m_nPortInt, 33333);
  }
}

TEST(PeerDiscovery, MediatorRecordsAndServerTexts) {
  CVelList<TsComputerInfo> computers;
  TsspParseMediatorRecords(
      "[n:6:office|e:7:1.2.3.4|p=33333|r=1|T=0|c=5|z:1:?|]"
      "[n:4:idle|a=0|]"
      "[n:4:home|e:7:1.2.3.4|q=0|]"
      "[n:3:cut|e:7:1.2",
      computers);
  ASSERT_EQ(computers.GetCount(), 2) << "inactive and cut-off records dropped";
  CVelString s;
  TsServerInfoText(&s, true, computers.GetHead());
  EXPECT_EQ(Narrow(s).rfind("remote at 1.2.3.4:33333 last ", 0), 0u) << Narrow(s);
  EXPECT_NE(Narrow(s).find(" up 5"), std::string::npos);
  TsServerInfoText(&s, true, computers.GetTail());
  EXPECT_EQ(Narrow(s), "remote at 1.2.3.4 no port");
  TsComputerInfo local;
  TsServerInfoText(&s, false, local);
  EXPECT_EQ(Narrow(s), "local not visible");
  computers.GetHead().m_sUserIdA = "user1";
  TsBuildServerName(&s, computers.GetHead());
  EXPECT_EQ(Narrow(s), "office.user1.tandemsync");
}

}  // namespace
}  // namespace ts::test

namespace ts::test {
namespace {

// A ".tandemsync" name is looked up at the mediator, and the record chooses the route:
// the caller's own network (internal address), a remote computer that answers on its
// external address, or one reached only through its forwarder (the relayed form).
TEST_F(PeerTest, NamedComputersAreFoundThroughTheMediator) {
  const std::string port = std::to_string(server.port);
  struct Case {
    const char* what;
    std::string record;
    int route;
    const char* message;
    bool relayed;
  };
  const std::vector<Case> cases = {
      {"same network", "[n:4:peer|e:8:10.0.0.1|i:9:127.0.0.1|P=" + port + "|]", kTsRouteLan,
       "2 Peer.User1.tandemsync is on local network, trying direct connect at 127.0.0.1:", false},
      {"remote with talk-back", "[n:4:peer|e:9:127.0.0.1|p=" + port + "|r=1|]", kTsRouteRemote,
       "2 Peer.User1.tandemsync is remote, trying direct connect at 127.0.0.1:", false},
      {"through the forwarder", "[n:4:peer|e:8:10.9.9.9|y=1|d:3:fwd|f:9:127.0.0.1|F=" + port + "|]", kTsRouteRemote,
       "2 Remote Computer has registered but is not reachable directly, trying through forwarder fwd(127.0.0.1:", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string askedUser;
    RawServer mediator([&askedUser, &c](int fd, int) {
      std::string head = ReadRequest(fd);
      size_t i = head.find("\r\nuser: ");
      if (i != std::string::npos) askedUser = head.substr(i + 8, head.find("\r\n", i + 2) - i - 8);
      WriteAll(fd, "HTTP/1.1 200 OK\r\nclient-ip: 10.0.0.1\r\nticket: t-1\r\nContent-Length: " +
                       std::to_string(c.record.size()) + "\r\n\r\n" + c.record);
    });
    TsspSettings settings = TsspGetSettings();
    const TsspSettings saved = settings;
    settings.m_sMediatorHost = u"127.0.0.1";
    settings.m_nMediatorPort = mediator.port;
    TsspSetSettings(settings);
    progress.lines.clear();
    TsspFileSys fs;
    TsConnectInfo conn;
    conn.m_sUrl = u"tstp://Peer.User1.tandemsync";
    const bool bOk = fs.ConnectFS(conn, &progress, eErr, sErr);
    TsspSetSettings(saved);
    ASSERT_TRUE(bOk) << Narrow(sErr);
    EXPECT_EQ(askedUser, "user1");
    EXPECT_EQ(fs.m_nRouteKind, c.route);
    EXPECT_TRUE(Logged(c.message)) << (progress.lines.empty() ? "" : progress.lines[0]);
    bool bIs = false;
    EXPECT_TRUE(fs.IsFolder(u"/", bIs, eErr, sErr)) << Narrow(sErr);
    EXPECT_EQ(std::string(fs.m_sTicketA.GetString()), "t-1");
    EXPECT_EQ(fs.m_sForwarderAddrA.IsEmpty(), !c.relayed);
  }
}

// Without a mediator the name is looked for on the local network (one of its own, with
// no interface to scan).
TEST_F(PeerTest, WithoutAMediatorTheScanIsAsked) {
  NetNamespace ns;
  if (!ns.ok) GTEST_SKIP() << "no right to create a network namespace";
  ASSERT_TRUE(ns.Ip("link set lo up"));
  TsspFileSys fs;
  TsConnectInfo conn;
  conn.m_sUrl = u"tstp://nowhere.user1.tandemsync";
  TsspForgetScanCache();
  EXPECT_FALSE(fs.ConnectFS(conn, &progress, eErr, sErr));
  EXPECT_TRUE(Logged("2 no mediator is set up"));
  EXPECT_EQ(Narrow(sErr), "Cannot Discover Locally: No network interfaces");
}

}  // namespace
}  // namespace ts::test

namespace ts::test {
namespace {

// The scan on a network of its own: a broadcast ping on the one interface, answers of
// both forms collected once each, another user's server and noise left out; a second
// scan within 90 seconds answers from the cache without a ping.
TEST(PeerDiscovery, LocalScanInANamespace) {
  NetNamespace ns;
  if (!ns.ok) GTEST_SKIP() << "no right to create a network namespace";
  ASSERT_TRUE(ns.Ip("link set lo up"));
  // A veth pair (the dummy device may be missing from the kernel); one end is the
  // network the scan pings.
  ASSERT_TRUE(ns.Ip("link add v0 type veth peer name v1"));
  ASSERT_TRUE(ns.Ip("addr add 10.5.5.1/24 dev v0"));
  ASSERT_TRUE(ns.Ip("link set v0 up"));
  ASSERT_TRUE(ns.Ip("link set v1 up"));
  TsspSettings settings = TsspGetSettings();
  const TsspSettings saved = settings;
  settings.m_nScanWaitSec = 1;
  TsspSetSettings(settings);
  TsspForgetScanCache();

  std::atomic<int> pings{0};
  std::string pingText;
  const int listen = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  int on = 1;
  ::setsockopt(listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(settings.m_nPingPort));
  ASSERT_EQ(::bind(listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  timeval tv{3, 0};
  ::setsockopt(listen, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::thread answerer([&] {
    char buf[100];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = ::recvfrom(listen, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n <= 0) return;
    ++pings;
    pingText.assign(buf, static_cast<size_t>(n));
    from.sin_port = htons(static_cast<uint16_t>(settings.m_nAnswerPort));
    auto pad = [](std::string s, size_t total) {
      s.resize(total, ' ');
      return s;
    };
    for (const std::string& answer : {pad("TSTP-COMP,33333,office", 36), pad("TSTP-COMP,33333,office", 36),
                                      pad("TSTP-NAME,33334,den.user1.tandemsync", 76),
                                      pad("TSTP-NAME,33335,attic.user2.tandemsync", 76), std::string("noise")})
      ::sendto(listen, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), sizeof from);
  });
  CVelList<TsComputerInfo> computers;
  VelTErr eErr;
  CVelString sErr;
  const bool bOk = TsspFileSys::ListServersLocal(u"user1", computers, nullptr, eErr, sErr);
  answerer.join();
  ::close(listen);
  ASSERT_TRUE(bOk) << Narrow(sErr);
  EXPECT_EQ(pings.load(), 1);
  EXPECT_EQ(pingText, "TSTPPING-Uuser1");
  std::vector<std::string> found;
  for (VelPosition pos = computers.GetHeadPosition(); pos;) {
    const TsComputerInfo& c = computers.GetNext(pos);
    found.push_back(std::string(c.m_sComputerNameA.GetString()) + "@" + c.m_sIpAddrIntA.GetString() + ":" +
                    std::to_string(c.m_nPortInt));
  }
  EXPECT_EQ(found, (std::vector<std::string>{"office@10.5.5.1:33333", "den@10.5.5.1:33334"}));

  CVelList<TsComputerInfo> cached;
  ASSERT_TRUE(TsspFileSys::ListServersLocal(u"user1", cached, nullptr, eErr, sErr));
  EXPECT_EQ(cached.GetCount(), 2);
  TsspForgetScanCache();
  TsspSetSettings(saved);
}

}  // namespace
}  // namespace ts::test

namespace ts::test {

// A connected peer file system on a fresh folder of one shared server, for the suite
// every driver passes.
std::unique_ptr<TsFileSys> MakePeerOnFreshRoot() {
  static PeerServer server;
  static int nRoot = 0;
  if (!server.ok) return nullptr;
  const std::string name = "conformance-" + std::to_string(++nRoot);
  fsys::create_directories(server.root() / name);
  auto fs = std::make_unique<TsspFileSys>();
  TsConnectInfo conn;
  conn.m_sUrl = Wide("tstp://localhost:" + std::to_string(server.port) + "/" + name);
  VelTErr eErr;
  CVelString sErr;
  if (!fs->ConnectFS(conn, nullptr, eErr, sErr)) return nullptr;
  return fs;
}

}  // namespace ts::test

namespace ts::test {
namespace {

// Answers from a peer are hostile input: anything the engine could act on wrongly fails
// the operation instead.
TEST(PeerProtocol, UntrustworthyAnswersFailTheOperation) {
  struct Case {
    const char* what;
    std::string answer;  // headers and body of the answer to the operation
    const char* error;
  };
  auto ok = [](const std::string& headers, const std::string& body) {
    return "HTTP/1.1 200 OK\r\n" + headers + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  const std::string rec = "[n:1:a|a=128|s=1|m=5|]";
  const std::vector<Case> cases = {
      {"record cut short", ok("", "[n:1:a|a=128|s=1"), "bad listing"},
      {"no size", ok("", "[n:1:a|a=128|m=5|]"), "without size or time"},
      {"no time", ok("", "[n:1:a|a=128|s=1|]"), "without size or time"},
      {"bad UTF-8 name", ok("", "[n:1:\xff|a=128|s=1|m=5|]"), "bad listing"},
      {"a name listed twice", ok("", rec + rec), "name listed twice"},
      {"a name that climbs", ok("", "[n:2:..|a=16|s=0|m=5|]"), "bad name in listing"},
      {"a name with a separator", ok("", "[n:3:a/b|a=128|s=1|m=5|]"), "bad name in listing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RawServer server([&c, &ok](int fd, int) {
      for (int i = 0;; ++i) {
        std::string head = ReadRequest(fd);
        if (head.empty()) return;
        WriteAll(fd, i == 0 ? ok("", "") : c.answer);
      }
    });
    TsspFileSys fs;
    TsConnectInfo conn;
    conn.m_sUrl = Wide("tstp://127.0.0.1:" + std::to_string(server.port));
    VelTErr eErr;
    CVelString sErr;
    ASSERT_TRUE(fs.ConnectFS(conn, nullptr, eErr, sErr)) << Narrow(sErr);
    CVelList<TsFileInfo> list;
    EXPECT_FALSE(fs.ListDir(u"/", list, eErr, sErr));
    EXPECT_NE(Narrow(sErr).find(c.error), std::string::npos) << Narrow(sErr);
    EXPECT_TRUE(list.IsEmpty());
  }

  // A read whose count is not what came.
  RawServer server([&ok](int fd, int) {
    for (int i = 0;; ++i) {
      std::string head = ReadRequest(fd);
      if (head.empty()) return;
      WriteAll(fd, i == 0 ? ok("", "") : ok("read: 9\r\n", "four"));
    }
  });
  TsspFileSys fs;
  TsConnectInfo conn;
  conn.m_sUrl = Wide("tstp://127.0.0.1:" + std::to_string(server.port));
  VelTErr eErr;
  CVelString sErr;
  ASSERT_TRUE(fs.ConnectFS(conn, nullptr, eErr, sErr)) << Narrow(sErr);
  char buf[16];
  uint32_t n = 0;
  EXPECT_FALSE(fs.ReadBuf(0, buf, sizeof buf, n, eErr, sErr));
  EXPECT_EQ(Narrow(sErr), "server reported 9 bytes read but sent 4");
  EXPECT_FALSE(fs.ReadBuf(0, buf, 2, n, eErr, sErr));
  EXPECT_EQ(Narrow(sErr), "returned buffer too long");
}

}  // namespace
}  // namespace ts::test
