/*
 * Runs vSocket against real descriptors: a Unix socket pair whose far end the test plays itself, a
 * loopback server, and a port with no listener. The line, buffering and closed-peer tests go
 * through Pair, which skips connecting; the connect and abort tests call ConnectSock. Failures are
 * judged by the two out parameters, the error kind and its text, so new wording in the socket code
 * shows up here. The last two tests abort a socket from a second thread while its owner is using
 * it.
 */
#include <gtest/gtest.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "support/engine/NetTestServers.h"
#include "engine/net/VelNetSettings.h"
#include "engine/net/vSocket.h"

namespace ts::test {
namespace {

// A vSocket on one end of a socket pair; the test plays the peer on the other.
struct Pair {
  vSocket sock;
  // -1 marks the peer as already closed and keeps the destructor from closing the same number a
  // second time.
  int peer = -1;
  Pair() {
    int sv[2];
    ::socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
    sock.AttachConnected(sv[0], "peer");
    peer = sv[1];
  }
  ~Pair() {
    if (peer >= 0) ::close(peer);
  }
  void Send(const std::string& s) { WriteAll(peer, s); }
  void ClosePeer() {
    ::close(peer);
    peer = -1;
  }
};

TEST(SocketTest, LinesEndAtLfWithCrDroppedAndMalformedLinesFail) {
  struct Case {
    std::string input;
    bool ok;
    std::string line;
    std::string error;
  };
  // CRs right before the LF are all dropped, while a CR followed by another byte fails the line.
  // The length limit leaves out the line end: 32768 letters plus LF pass, 32769 fail.
  const Case cases[] = {
      {"abc\r\n", true, "abc", ""},
      {"abc\n", true, "abc", ""},
      {"abc\r\r\n", true, "abc", ""},
      {"abc\rx\n", false, "", "No LF after CR at the end of line"},
      {std::string(32769, 'a') + "\n", false, "", "line too long"},
      {std::string(32768, 'a') + "\n", true, std::string(32768, 'a'), ""},
  };
  for (const Case& c : cases) {
    Pair p;
    // The peer writes on its own thread because a 32 KB write can block until the socket reads.
    // The join must come before Pair goes out of scope, since the writer still uses its
    // descriptor.
    std::thread writer([&] { p.Send(c.input); });
    CVelStringA line;
    bool bEOF = false;
    VelTErr eErr;
    CVelString sErr;
    bool ok = p.sock.RecvLine(&line, &bEOF, eErr, sErr);
    writer.join();
    EXPECT_EQ(ok, c.ok) << c.input.substr(0, 20);
    if (c.ok) {
      EXPECT_EQ(S(line), c.line);
    } else {
      EXPECT_EQ(U8(sErr), c.error);
      EXPECT_EQ(int(eErr), 7);
    }
  }
}

TEST(SocketTest, PeerCloseEndsTheStreamAndHandsOutThePartialLine) {
  Pair p;
  p.Send("par");
  p.ClosePeer();
  CVelStringA line;
  bool bEOF = false;
  VelTErr eErr;
  CVelString sErr;
  // End of stream counts as success: the call returns true, sets bEOF and hands over "par"
  // although no LF came. A further read reports the end again.
  ASSERT_TRUE(p.sock.RecvLine(&line, &bEOF, eErr, sErr));
  EXPECT_TRUE(bEOF);
  EXPECT_EQ(S(line), "par");
  char c;
  ASSERT_TRUE(p.sock.RecvByte(&c, &bEOF, eErr, sErr));
  EXPECT_TRUE(bEOF);
}

TEST(SocketTest, SendBufferHoldsExactly32768BytesBeforeTheFirstWrite) {
  Pair p;
  VelTErr eErr;
  CVelString sErr;
  std::string block(32768, 'q');
  ASSERT_TRUE(p.sock.SendBuf(block.data(), 32768, eErr, sErr));
  EXPECT_EQ(p.sock.m_sent_bytes, 0u);
  // The block fills the buffer exactly, so nothing has been sent yet. One byte more pushes the
  // 32768 out and itself stays behind until Flush brings the count to 32769.
  ASSERT_TRUE(p.sock.SendByte('z', eErr, sErr));
  EXPECT_EQ(p.sock.m_sent_bytes, 32768u);
  ASSERT_TRUE(p.sock.Flush(eErr, sErr));
  EXPECT_EQ(p.sock.m_sent_bytes, 32769u);
}

TEST(SocketTest, AWriteToAClosedPeerFailsWithoutSignalOnAnyThread) {
  for (int nThread = 0; nThread < 2; ++nThread) {
    Pair p;
    p.ClosePeer();
    bool ok = true;
    CVelString sErr;
    auto body = [&] {
      VelTErr eErr;
      // Larger than the 32768-byte send buffer, so SendBuf already has to write to the closed
      // peer. By default such a write raises SIGPIPE, which would end the whole test binary.
      std::string data(100000, 'x');
      ok = p.sock.SendBuf(data.data(), static_cast<int>(data.size()), eErr, sErr) && p.sock.Flush(eErr, sErr);
    };
    if (nThread == 0) {
      body();
    } else {
      std::thread t(body);
      t.join();
    }
    EXPECT_FALSE(ok);
    EXPECT_NE(U8(sErr).find("[sending data peer:0]: "), std::string::npos) << U8(sErr);
    EXPECT_FALSE(p.sock.IsConnected());
  }
}

TEST(SocketTest, ConnectFailuresCarryTheOperationHostAndTableText) {
  VelNetSettingsScope scope;
  VelNetSettings settings = VelGetNetSettings();
  settings.m_resolverOverrides["closed.test"] = "127.0.0.1";
  VelSetNetSettings(settings);
  int nPort = FreePort();
  {
    vSocket sock;
    VelTErr eErr;
    CVelString sErr;
    EXPECT_FALSE(sock.ConnectSock("closed.test", nPort, false, nullptr, eErr, sErr));
    // The message names the host as the caller gave it, not the address the override led to.
    EXPECT_EQ(U8(sErr), "[connecting closed.test:" + std::to_string(nPort) + "]: Connection refused");
    EXPECT_EQ(int(eErr), 3);
    EXPECT_FALSE(sock.IsConnected());
  }
  {
    vSocket sock;
    VelTErr eErr;
    CVelString sErr;
    EXPECT_FALSE(sock.ConnectSock("no-such-host.invalid", 80, false, nullptr, eErr, sErr));
    // Without a name server the resolver may answer "try again" instead of "not found".
    EXPECT_EQ(U8(sErr).rfind("[resolving IP name no-such-host.invalid]: ", 0), 0u) << U8(sErr);
    EXPECT_EQ(int(eErr), 3);
  }
  {
    vSocket sock;
    VelTErr eErr;
    CVelString sErr;
    // An empty name is refused with kind 5 and a bare text, without the bracketed operation and
    // host of the two failures above.
    EXPECT_FALSE(sock.ConnectSock("", 80, false, nullptr, eErr, sErr));
    EXPECT_EQ(U8(sErr), "empty IP name");
    EXPECT_EQ(int(eErr), 5);
  }
}

TEST(SocketTest, ErrorTableMapsSystemCodesByName) {
  struct Case {
    int code;
    bool resolver;
    std::string text;
  };
  // Resolver codes and errno values are separate number ranges, so the flag tells how to read a
  // code. A code without a text of its own falls back to its number, as 9999 does.
  const Case cases[] = {
      {ECONNRESET, false, "Connection was reset by remote machine"},
      {ETIMEDOUT, false, "Time out"},
      {EPIPE, false, "Broken pipe (upload/download dropped by server)"},
      {0, false, "Disconnected"},
      {EAGAIN, false, "Requested operation would block on non-blocking socket"},
      {EAI_NONAME, true, "Host not found (Server name incorrect or No connection to Internet)"},
      {9999, false, "Socket error 9999"},
  };
  for (const Case& c : cases) {
    VelTErr eErr;
    CVelString sErr;
    EXPECT_FALSE(VelSockSetError(c.code, "receiving data", u"h:1", eErr, sErr, c.resolver));
    EXPECT_EQ(U8(sErr), "[receiving data h:1]: " + c.text);
    EXPECT_EQ(int(eErr), 3);
  }
}

TEST(SocketTest, OnlyLiteralPrivateAddressesArePrivate) {
  // For 172 the second octet decides: 16 and 31 are inside, 15 and 200 outside. Names, three-part
  // forms, an octet of 256 and a leading zero do not count as private.
  const std::pair<const char*, bool> cases[] = {
      {"10.1.2.3", true},    {"172.16.0.1", true},   {"172.31.255.255", true}, {"172.200.0.1", false},
      {"172.15.0.1", false}, {"192.168.1.20", true}, {"192.169.0.1", false},   {"10.example.com", false},
      {"192.168.1", false},  {"10.0.0.256", false},  {"8.8.8.8", false},       {"010.1.1.1", false},
  };
  for (const auto& [host, expected] : cases) EXPECT_EQ(VelIsPrivateAddress(host), expected) << host;
}

TEST(SocketTest, AbortFromAnotherThreadWakesTheOwnerWhoClosesTheSocket) {
  // The handler sends nothing, so RecvByte can end only through the abort, whether that comes
  // before or during the wait.
  RawServer server([](int fd, int) {
    char c;
    while (::read(fd, &c, 1) > 0) {}
  });
  vSocket sock;
  VelTErr eErr;
  CVelString sErr;
  ASSERT_TRUE(sock.ConnectSock("127.0.0.1", server.port, false, nullptr, eErr, sErr)) << U8(sErr);
  std::thread aborter([&] { sock.DisconnectAbort(); });
  char c = 0;
  bool bEOF = false;
  bool ok = sock.RecvByte(&c, &bEOF, eErr, sErr);
  aborter.join();
  EXPECT_TRUE(!ok || bEOF);
  sock.Close(true);
  EXPECT_FALSE(sock.IsConnected());

  // The owner's own abort closes completely.
  ASSERT_TRUE(sock.ConnectSock("127.0.0.1", server.port, false, nullptr, eErr, sErr));
  sock.DisconnectAbort();
  EXPECT_FALSE(sock.IsConnected());
}

// A stop from another thread may come at any moment, also while the owner opens or closes
// its connection: it only ever wakes the owner's current connection, never a descriptor
// the owner has let go (its number may already serve something else).
TEST(SocketTest, AnAbortRacingTheOwnersConnectAndCloseIsSafe) {
  RawServer server([](int, int) {});
  vSocket sock;
  std::atomic<bool> bDone{false};
  std::thread aborter([&] {
    while (!bDone) sock.DisconnectAbort();
  });
  for (int i = 0; i < 40; ++i) {
    VelTErr eErr;
    CVelString sErr;
    // The result is ignored: an abort may land in the middle of the connect, so success and
    // failure are both allowed.
    sock.ConnectSock("127.0.0.1", server.port, false, nullptr, eErr, sErr);
    sock.Close(i % 2 == 0);
  }
  bDone = true;
  aborter.join();
  EXPECT_FALSE(sock.IsConnected());
}

}  // namespace
}  // namespace ts::test
