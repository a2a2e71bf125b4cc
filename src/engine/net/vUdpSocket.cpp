/*
 * Wraps one IPv4 datagram descriptor and, separately, builds a filtered list of the system's IPv4
 * interfaces. Create has to succeed before options, time-outs, binding or transfers, since they
 * all work on the descriptor it stores in m_sd, where -1 means closed. A failed system call
 * becomes an error text through VelSockSetError, or is formatted in place by the interface
 * listing. Addresses stay in network order throughout, while ports arrive in host order and are
 * converted on use.
 */
#include "engine/net/vUdpSocket.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/base/VelStringUtil.h"
#include "engine/base/VelTrace.h"
#include "engine/net/vSocket.h"

namespace ts {

void vProtoSocket::GetErrorPrefix(CVelString* pOut) const { pOut->Format(u"%S:%d", m_sHostNameA.GetString(), m_nPort); }

bool vProtoSocket::SetBoolOption(int nOptionIndex, bool bOptionValue, VelTErr& eErr, CVelString& sErr) {
  // Socket-level switches are read by the system as an int, so the bool is widened to four bytes
  // first.
  int32_t nValue = bOptionValue ? 1 : 0;
  if (::setsockopt(m_sd, SOL_SOCKET, nOptionIndex, &nValue, sizeof nValue) == 0) return true;
  CVelString sPrefix;
  GetErrorPrefix(&sPrefix);
  return VelSockSetError(errno, "setting option", sPrefix, eErr, sErr);
}

// Forgets the descriptor without closing it, so an open socket needs Disconnect first or its
// descriptor leaks.
void vUdpSocket::Init() {
  m_sd = -1;
  m_pProgress = nullptr;
  m_dwThreadID = 0;
  m_sHostNameA.Empty();
  m_nPort = 0;
}

bool vUdpSocket::Create(ICopyProgress* pProgress, VelTErr& eErr, CVelString& sErr) {
  // Lets one object be created again without leaking the earlier descriptor. Options, time-outs
  // and the binding belonged to that descriptor and must be set anew.
  Disconnect();
  m_sd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  m_dwThreadID = VelGetCurrentThreadId();
  m_pProgress = pProgress;
  if (m_sd != -1) return true;
  CVelString sPrefix;
  GetErrorPrefix(&sPrefix);
  return VelSockSetError(errno, "creating UDP socket", sPrefix, eErr, sErr);
}

bool vUdpSocket::SetTimeout(int nOptionIndex, int nSec, VelTErr& eErr, CVelString& sErr) {
  // Zero seconds means no time-out to the system: the call then waits indefinitely.
  timeval tv{nSec, 0};
  if (::setsockopt(m_sd, SOL_SOCKET, nOptionIndex, &tv, sizeof tv) == 0) return true;
  CVelString sPrefix;
  GetErrorPrefix(&sPrefix);
  return VelSockSetError(errno, "setting timeout", sPrefix, eErr, sErr);
}

// Port 0 lets the system pick a free port.
bool vUdpSocket::Bind(uint32_t nAddr, int nPort, VelTErr& eErr, CVelString& sErr) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = nAddr;
  addr.sin_port = htons(static_cast<uint16_t>(nPort));
  if (::bind(m_sd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return true;
  CVelString sPrefix;
  GetErrorPrefix(&sPrefix);
  return VelSockSetError(errno, "binding UDP", sPrefix, eErr, sErr);
}

// Nothing is connected, so each call names its destination. A broadcast address needs SO_BROADCAST
// set beforehand through SetBoolOption.
bool vUdpSocket::SendTo(uint32_t nAddr, int nPort, const CVelStringA& sMessage, VelTErr& eErr, CVelString& sErr) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = nAddr;
  addr.sin_port = htons(static_cast<uint16_t>(nPort));
  in_addr ia{};
  ia.s_addr = nAddr;
  VelTraceA("vUdpSocket::SendTo: m_sd=%d ip_addr=%S ip_port=%d len=%d\n", m_sd, VelIpToString(ia).GetString(), nPort,
            sMessage.GetLength());
  ssize_t n = ::sendto(m_sd, sMessage.GetString(), static_cast<size_t>(sMessage.GetLength()), MSG_NOSIGNAL,
                       reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  if (n < 0) {
    CVelString sPrefix;
    GetErrorPrefix(&sPrefix);
    return VelSockSetError(errno, "sending UDP", sPrefix, eErr, sErr);
  }
  if (n != sMessage.GetLength()) {
    sErr.Format(u"Incomplete message sent to UDP socket: %d != %d", static_cast<int>(n), sMessage.GetLength());
    return false;
  }
  return true;
}

bool vUdpSocket::RecvFrom(int nMaxLen, CVelStringA* pReceived, sockaddr_in* pFrom, VelTErr& eErr, CVelString& sErr) {
  std::memset(pFrom, 0, sizeof *pFrom);
  char* p = pReceived->GetBuffer(nMaxLen + 2);
  socklen_t nFromLen = sizeof *pFrom;
  ssize_t n = ::recvfrom(m_sd, p, static_cast<size_t>(nMaxLen), 0, reinterpret_cast<sockaddr*>(pFrom), &nFromLen);
  // Saved at once, because releasing the buffer or formatting the prefix may change errno.
  int nErr = errno;
  // A failure leaves the string empty. An empty datagram does too, but returns true, so the result
  // tells them apart.
  pReceived->ReleaseBuffer(n < 0 ? 0 : static_cast<int>(n));
  if (n < 0) {
    CVelString sPrefix;
    GetErrorPrefix(&sPrefix);
    return VelSockSetError(nErr, "receiving UDP", sPrefix, eErr, sErr);
  }
  VelTraceA("vUdpSocket::RecvFrom: %d bytes\n", static_cast<int>(n));
  return true;
}

void vUdpSocket::Disconnect() {
  if (m_sd == -1) return;
  ::shutdown(m_sd, SHUT_RDWR);
  ::close(m_sd);
  // Makes a second call, such as the destructor's after an explicit Disconnect, return early
  // instead of closing a number the system may have reused.
  m_sd = -1;
}

CVelStringA VelNetIface::ToString() const {
  in_addr a{}, m{};
  a.s_addr = m_nAddr;
  m.s_addr = m_nMask;
  CVelStringA s;
  s.Format("addr=%s mask=%s '%s'", VelIpToString(a).GetString(), VelIpToString(m).GetString(), m_sName.GetString());
  return s;
}

bool VelSocketGetNetIfaces(bool bSkipLoopback, CVelList<VelNetIface>& list, VelTErr& eErr, CVelString& sErr) {
  list.RemoveAll();
  ifaddrs* pList = nullptr;
  if (::getifaddrs(&pList) != 0) {
    sErr.Format(u"getifaddrs failed with error %d", errno);
    eErr = VelTErr_General;
    return false;
  }
  for (ifaddrs* p = pList; p; p = p->ifa_next) {
    // An interface without an address has a null ifa_addr, so the pointer is tested before its
    // family is read.
    if (!p->ifa_addr || p->ifa_addr->sa_family != AF_INET || !p->ifa_netmask) continue;
    VelNetIface iface;
    iface.m_nAddr = reinterpret_cast<sockaddr_in*>(p->ifa_addr)->sin_addr.s_addr;
    iface.m_nMask = reinterpret_cast<sockaddr_in*>(p->ifa_netmask)->sin_addr.s_addr;
    iface.m_sName = p->ifa_name ? p->ifa_name : "";
    list.AddTail(iface);
  }
  ::freeifaddrs(pList);
  const uint32_t nLoopbackNet = htonl(0x7F000000u);
  VelPosition pos = list.GetHeadPosition();
  while (pos) {
    // GetNext moves pos on before any removal, so deleting the entry at cur leaves the walk
    // intact.
    VelPosition cur = pos;
    const VelNetIface& iface = list.GetNext(pos);
    if (iface.m_nAddr == 0) {
      VelTrace(u"del null iface\n");
      list.RemoveAt(cur);
    } else if (bSkipLoopback && (iface.m_nAddr & iface.m_nMask) == nLoopbackNet) {
      VelTrace(u"del loopback iface\n");
      list.RemoveAt(cur);
    }
  }
  // Tested after the filtering: a device with just a loopback interface fails here when
  // bSkipLoopback is set.
  if (list.IsEmpty()) {
    sErr = u"No network interfaces";
    eErr = VelTErr_General;
    return false;
  }
  return true;
}

bool VelSocketGetNeighbors(CVelList<VelNetIface>& list, CVelString& sErr) {
  list.RemoveAll();
  sErr = u"Not implemented";
  return false;
}

}  // namespace ts
