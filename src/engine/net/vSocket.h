#pragma once

// vSocket: the engine's blocking IPv4 TCP client connection with 32768-byte receive and
// send buffers, optional TLS (VelSsl.h), time-outs and a stop/progress hook.
//
// Every operation returns false after filling the error kind and text it is given; on
// success both are left alone. A failed receive or send closes the connection at once
// (the owner sees IsConnected() false), except a stop request (orderly close) and a
// client-certificate request on an established TLS connection.
//
// Threads: the socket belongs to the thread that connected it. The one call for another
// thread is DisconnectAbort, which only shuts the descriptor down so that the owner's
// blocking call returns; the owner then closes it (Close / Init / the next connect).
// No peer close raises SIGPIPE: every write uses MSG_NOSIGNAL.

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "engine/base/CVelString.h"
#include "engine/base/ICopyProgress.h"
#include "engine/base/VelTErr.h"
#include "engine/net/VelNetErr.h"

typedef struct ssl_st SSL;

namespace ts {

constexpr int kVelSockBufSize = 32768;

bool VelSocketStartUp(VelTErr& eErr, CVelString& sErr);
// errText = "[" operation " " prefix "]: " + the table text of the system code (an errno
// value, or a getaddrinfo code when bResolver); kind 3. Always false.
bool VelSockSetError(int nSysErr, const char* szOperation, const CVelString& sPrefix, VelTErr& eErr, CVelString& sErr,
                     bool bResolver = false);
// The engine code of a system code (0 when the table has none), for tests and traces.
int VelSockEngineCode(int nSysErr, bool bResolver);
// A dotted address (four decimal parts 0-255, nothing else) or a name through the
// override table of VelNetSettings, then getaddrinfo. Fills addr (keeping its family and,
// for a dotted address, its port) and the dotted text.
bool TsResolveIPname(const CVelStringA& sIpName, int nPort, sockaddr_in* pAddr, CVelStringA* psIpAddrA, VelTErr& eErr,
                     CVelString& sErr);
// Strict dotted-quad parse: four decimal parts 0-255 without leading zeros, nothing else.
bool VelParseDottedIPv4(const char* psz, in_addr* pAddr);
// True only for a literal address in 10/8, 172.16/12 or 192.168/16; names never count.
bool VelIsPrivateAddress(const CVelStringA& sHost);
CVelStringA VelIpToString(in_addr addr);

class vSocket {
 public:
  vSocket();
  ~vSocket();
  vSocket(const vSocket&) = delete;
  vSocket& operator=(const vSocket&) = delete;

  void Init();
  bool IsConnected() const { return m_sd != -1; }
  void Close(bool bQuickAndDirty);
  bool ConnectSock(const CVelStringA& sIPname, int nPort, bool bSSL, ICopyProgress* pProgress, VelTErr& eErr,
                   CVelString& sErr);
  void SetProgress(ICopyProgress* pProgress) { m_pProgress = pProgress; }
  // Takes over a connected stream descriptor (a socket pair end, an accepted socket).
  void AttachConnected(int sd, const CVelStringA& sName);
  void SetSocketOptions();
  bool SetSocketBlocking(bool bBlockingMode, CVelString& sErr);
  // Starts TLS on the connected socket, sends the host name (SNI) and accepts the server
  // only when its chain verifies against the trusted roots and the certificate names the
  // host (subjectAltName, one-label wildcards). Defined in VelSsl.cpp.
  bool SwitchToSecure(const CVelStringA& sHostNameA, const CVelString& sClientCertPath, VelTErr& eErr,
                      CVelString& sErr);
  bool Disconnect(bool bQuickAndDirty, VelTErr& eErr, CVelString& sErr);
  void DisconnectAbort();
  // For a thread that is not the owner, whichever thread that is: wakes a blocked
  // operation of the owner, which then fails and closes; never closes here.
  void WakeForAbort();

  // At the end of the stream: true with *pbEOF set and no byte. A TLS stream that ends
  // without the peer's close notice is an error, never a clean end.
  bool RecvByte(char* pc, bool* pbEOF, VelTErr& eErr, CVelString& sErr);
  // A line without its CR LF (bare LF and several CRs accepted); at most 32768 bytes.
  bool RecvLine(CVelStringA* pLine, bool* pbEOF, VelTErr& eErr, CVelString& sErr);
  // Up to nMax bytes of what is buffered or arrives next (at least one unless at the end).
  bool RecvSome(char* pBuf, int nMax, int* pnGot, bool* pbEOF, VelTErr& eErr, CVelString& sErr);
  bool RecvBufTillTheEnd(CVelStringA* pData, VelTErr& eErr, CVelString& sErr);
  bool SendByte(char c, VelTErr& eErr, CVelString& sErr);
  bool SendBuf(const char* pData, int nLen, VelTErr& eErr, CVelString& sErr);
  bool SendString(const CVelStringA& s, VelTErr& eErr, CVelString& sErr);
  bool Flush(VelTErr& eErr, CVelString& sErr);
  // Writes the whole buffer (partial writes are continued).
  bool PhysSendBuf(const char* pData, int nLen, VelTErr& eErr, CVelString& sErr);
  void GetErrorPrefix(CVelString* pOut) const;

  // A deadline for the receives that follow (milliseconds on the steady clock; 0 = none):
  // a refill that would wait past it fails with "Time out". The HTTP reader sets it so
  // that a response head must arrive whole within the socket time-out.
  void SetRecvDeadline(int64_t nDeadlineMs) { m_nRecvDeadlineMs = nDeadlineMs; }
  static int64_t NowMs();
  bool HasBufferedBytes() const { return m_nRecvPos < m_nRecvLen; }
  // Whether bytes (or the peer's close) wait on a connection that is owed nothing: read
  // already, in the TLS layer, or in the socket. Never waits.
  bool HasInputWaiting();

  std::atomic<int> m_sd{-1};
  CVelStringA m_sHostNameA;
  CVelStringA m_sIpAddrA;
  int m_nPort = 0;
  bool m_bSSL = false;
  SSL* m_pSSL = nullptr;
  sockaddr_in m_addr{};
  char m_RecvBuf[kVelSockBufSize];
  int m_nRecvLen = 0;
  int m_nRecvPos = 0;
  char m_SendBuf[kVelSockBufSize];
  int m_nSendLen = 0;
  int m_nSendBufPos = 0;
  std::atomic<uint32_t> m_dwThreadID{0};  // the owner; read by DisconnectAbort on any thread
  ICopyProgress* m_pProgress = nullptr;
  CVelString m_sClientCertPath;  // configuration: survives Init
  // Configuration: both survive Close, so a reconnect keeps the time-outs it was given.
  int m_nConnectTimeout = 0;
  int m_nSocketTimeout = 90;
  // The time-outs in force: 10 s each while the progress ignores stop requests.
  int ConnectTimeout() const { return m_bShortTimeouts ? 10 : m_nConnectTimeout; }
  int SocketTimeout() const { return m_bShortTimeouts ? 10 : m_nSocketTimeout; }
  // An outer bound for the next response head (steady-clock ms; 0 = none): the interim
  // answers before a final one share it. Cleared by Close.
  int64_t m_nHeadDeadlineMs = 0;
  // The last receive failed because the time-out ran out (kept by Close; cleared by the
  // next connect).
  bool m_bTimedOut = false;
  uint64_t m_sent_bytes = 0;
  uint64_t m_recd_bytes = 0;

 private:
  bool FillRecvBuf(bool* pbEOF, VelTErr& eErr, CVelString& sErr);
  bool WaitReadable(VelTErr& eErr, CVelString& sErr);
  bool ConnectWithTimeout(VelTErr& eErr, CVelString& sErr);
  void FreeSsl();

  int64_t m_nRecvDeadlineMs = 0;
  bool m_bShortTimeouts = false;
  // Held by an abort while it wakes the descriptor and by the owner while it lets the
  // descriptor go: an abort never reaches a number the system has handed out again.
  std::mutex m_sdMutex;
  std::atomic<bool> m_bAborted{false};
};

}  // namespace ts
