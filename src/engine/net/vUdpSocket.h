#pragma once

// A thin blocking IPv4 UDP socket and the list of the device's IPv4 interfaces, for the
// discovery of peer-transfer servers on the local network. Errors follow vSocket's
// convention (VelSockSetError); the UDP socket has no host, so its prefix is ":0".

#include <netinet/in.h>

#include <cstdint>

#include "engine/base/CVelList.h"
#include "engine/base/CVelString.h"
#include "engine/base/ICopyProgress.h"
#include "engine/base/VelTErr.h"

namespace ts {

class vProtoSocket {
 public:
  // setsockopt(SOL_SOCKET, option) with 0 or 1 (SO_REUSEADDR, SO_BROADCAST).
  bool SetBoolOption(int nOptionIndex, bool bOptionValue, VelTErr& eErr, CVelString& sErr);
  void GetErrorPrefix(CVelString* pOut) const;

  int m_sd = -1;
  ICopyProgress* m_pProgress = nullptr;  // kept, not consulted
  uint32_t m_dwThreadID = 0;
  CVelStringA m_sHostNameA;
  int m_nPort = 0;
};

class vUdpSocket : public vProtoSocket {
 public:
  vUdpSocket() { Init(); }
  ~vUdpSocket() { Disconnect(); }
  vUdpSocket(const vUdpSocket&) = delete;
  vUdpSocket& operator=(const vUdpSocket&) = delete;

  void Init();
  bool Create(ICopyProgress* pProgress, VelTErr& eErr, CVelString& sErr);
  // A time-out of nSec seconds for the option (SO_RCVTIMEO): a receive then fails with
  // "Requested operation would block on non-blocking socket".
  bool SetTimeout(int nOptionIndex, int nSec, VelTErr& eErr, CVelString& sErr);
  bool Bind(uint32_t nAddr, int nPort, VelTErr& eErr, CVelString& sErr);  // network order; 0 = any
  bool SendTo(uint32_t nAddr, int nPort, const CVelStringA& sMessage, VelTErr& eErr, CVelString& sErr);
  // One datagram of at most nMaxLen bytes (a longer one is cut).
  bool RecvFrom(int nMaxLen, CVelStringA* pReceived, sockaddr_in* pFrom, VelTErr& eErr, CVelString& sErr);
  void Disconnect();
};

struct VelNetIface {
  uint32_t m_nAddr = 0;  // network order
  uint32_t m_nMask = 0;  // network order
  CVelStringA m_sName;
  CVelStringA ToString() const;  // "addr=%s mask=%s '%s'"
};

// IPv4 interfaces with an address and a mask, in the system's order; entries with the
// address 0 are dropped, and with bSkipLoopback those whose masked address is 127.0.0.0.
bool VelSocketGetNetIfaces(bool bSkipLoopback, CVelList<VelNetIface>& list, VelTErr& eErr, CVelString& sErr);
// Not supported here: empties the list, "Not implemented", false.
bool VelSocketGetNeighbors(CVelList<VelNetIface>& list, CVelString& sErr);

}  // namespace ts
