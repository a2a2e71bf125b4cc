/*
 * Checks the listing of network interfaces and the UDP socket wrapper inside a network namespace
 * of the test's own, where addresses can be added without touching the host. Where the system does
 * not allow such a namespace, the tests are skipped rather than failed. Both bring the loopback
 * device up first, since it starts down in a new namespace.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "engine/net/vUdpSocket.h"
#include "support/engine/NetTestServers.h"

namespace ts::test {
namespace {

// inet_addr returns network byte order, so the result compares directly with sin_addr.s_addr.
uint32_t Addr(const char* dotted) { return inet_addr(dotted); }

// A failed listing returns an empty vector and puts the error text and kind into pErr, if given.
std::vector<std::string> Ifaces(bool bSkipLoopback, std::string* pErr = nullptr) {
  CVelList<VelNetIface> list;
  VelTErr eErr;
  CVelString sErr;
  std::vector<std::string> out;
  if (!VelSocketGetNetIfaces(bSkipLoopback, list, eErr, sErr)) {
    if (pErr) *pErr = U8(sErr) + " kind " + std::to_string(int(eErr));
    return out;
  }
  VelPosition pos = list.GetHeadPosition();
  while (pos) out.push_back(S(list.GetNext(pos).ToString()));
  return out;
}

TEST(UdpTest, InterfacesAndTheLoopbackRule) {
  NetNamespace ns;
  if (!ns.ok) GTEST_SKIP() << "no right to create a network namespace";
  ASSERT_TRUE(ns.Ip("link set lo up"));
  std::string err;
  EXPECT_TRUE(Ifaces(true, &err).empty());
  EXPECT_EQ(err, "No network interfaces kind 5");
  EXPECT_EQ(Ifaces(false), std::vector<std::string>{"addr=127.0.0.1 mask=255.0.0.0 'lo'"});
  // Another network on the same device stays; so does a host route inside 127/8, whose
  // masked address is not the loopback network.
  ASSERT_TRUE(ns.Ip("addr add 10.9.8.7/24 dev lo"));
  ASSERT_TRUE(ns.Ip("addr add 127.0.0.9/32 dev lo"));
  std::vector<std::string> kept = Ifaces(true);
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"addr=10.9.8.7 mask=255.255.255.0 'lo'",
                                            "addr=127.0.0.9 mask=255.255.255.255 'lo'"}));
  CVelList<VelNetIface> list;
  CVelString sErr;
  EXPECT_FALSE(VelSocketGetNeighbors(list, sErr));
  EXPECT_EQ(U8(sErr), "Not implemented");
}

TEST(UdpTest, DatagramsBroadcastOptionAndReceiveTimeOut) {
  NetNamespace ns;
  if (!ns.ok) GTEST_SKIP() << "no right to create a network namespace";
  ASSERT_TRUE(ns.Ip("link set lo up"));
  VelTErr eErr;
  CVelString sErr;
  vUdpSocket receiver, sender;
  ASSERT_TRUE(receiver.Create(nullptr, eErr, sErr) && sender.Create(nullptr, eErr, sErr));
  ASSERT_TRUE(receiver.SetBoolOption(SO_REUSEADDR, true, eErr, sErr));
  ASSERT_TRUE(sender.SetBoolOption(SO_BROADCAST, true, eErr, sErr));
  // Port 0 lets the kernel choose a free port; getsockname then tells the sender which one.
  ASSERT_TRUE(receiver.Bind(Addr("127.0.0.1"), 0, eErr, sErr));
  sockaddr_in bound{};
  socklen_t len = sizeof bound;
  ::getsockname(receiver.m_sd, reinterpret_cast<sockaddr*>(&bound), &len);
  int port = ntohs(bound.sin_port);
  ASSERT_TRUE(receiver.SetTimeout(SO_RCVTIMEO, 1, eErr, sErr));

  struct Case {
    std::string sent;
    int maxLen;
    std::string received;
  };
  // An empty datagram is a successful receive of no bytes. With room for 4 the rest of
  // "0123456789" is discarded, so the receive after the loop finds nothing waiting.
  const Case cases[] = {{"ping", 100, "ping"}, {"", 100, ""}, {"0123456789", 4, "0123"}};
  for (const Case& c : cases) {
    ASSERT_TRUE(sender.SendTo(Addr("127.0.0.1"), port, A8(c.sent), eErr, sErr)) << U8(sErr);
    CVelStringA got;
    sockaddr_in from{};
    ASSERT_TRUE(receiver.RecvFrom(c.maxLen, &got, &from, eErr, sErr)) << U8(sErr);
    EXPECT_EQ(S(got), c.received);
    EXPECT_EQ(from.sin_addr.s_addr, Addr("127.0.0.1"));
  }
  CVelStringA got;
  sockaddr_in from{};
  // With no datagram queued, the receive time-out ends the wait. Linux reports that as EAGAIN,
  // hence the text about blocking.
  EXPECT_FALSE(receiver.RecvFrom(100, &got, &from, eErr, sErr));
  EXPECT_EQ(U8(sErr), "[receiving UDP :0]: Requested operation would block on non-blocking socket");
  EXPECT_EQ(int(eErr), 3);
}

}  // namespace
}  // namespace ts::test
