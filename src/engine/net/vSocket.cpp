/*
 * Carries one IPv4 TCP connection, plain or under TLS, with a buffer for each direction.
 * ConnectSock resolves the name, connects, sets the time-outs and starts TLS if asked; the send
 * calls then collect bytes until the buffer overflows or Flush is called, and the receive calls
 * draw on a buffer that FillRecvBuf refills. PhysSendBuf and FillRecvBuf are where data meets the
 * socket, and where a stop request is noticed. Close ends in Init, which wipes the host, port,
 * progress and owner thread, so error text has to be built before it. Another thread may interrupt
 * the owner through DisconnectAbort, which then leaves the closing to the owner.
 */
#include "engine/net/vSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>

#include "engine/base/ProgressCombo.h"
#include "engine/base/VelTrace.h"
#include "engine/net/VelNetSettings.h"
#include "engine/net/VelSsl.h"

namespace ts {

namespace {

// One system error with the engine's code and text for it. nSysCode is an errno value, or a
// getaddrinfo result when bResolver is set; the two numberings are independent, so a lookup has to
// match both fields.
struct SockErrRow {
  int nEngineCode;
  int nSysCode;
  bool bResolver;
  const char16_t* szText;
};

// System codes by name, so that the rows hold on any system's numbering.
const SockErrRow kVelSockErrorTable[] = {
    {-110, EINTR, false, u"Interrupted"},
    {-111, EBADF, false, u"Bad socket descriptor"},
    {-112, EACCES, false, u"Permission to access socket is denied (need a proxy?)"},
    {-113, 0, false, u"Disconnected"},
    {-114, EFAULT, false, u"Buffer is not in a valid part of user address space"},
    {-115, EINVAL, false, u"Invalid argument"},
    {-116, EMFILE, false, u"No more file descriptors are available"},
    {-117, EAGAIN, false, u"Requested operation would block on non-blocking socket"},
    {-118, EINPROGRESS, false, u"Connection on non-blocking socket in progress"},
    {-119, EALREADY, false, u"Already tried to connect on non-blocking socket"},
    {-120, ENOTSOCK, false, u"The decriptor is not socket"},
    {-121, EDESTADDRREQ, false, u"Destination address is required"},
    {-122, EMSGSIZE, false, u"Message size is larger than maximum supporetd for datagram"},
    {-123, EPROTOTYPE, false, u"Wrong protocol for the socket"},
    {-124, ENOPROTOOPT, false, u"Unknown or unsupported option"},
    {-125, EPROTONOSUPPORT, false, u"The specified protocol is not supported"},
    {-126, ESOCKTNOSUPPORT, false, u"The specified socket type is not supported"},
    {-127, EOPNOTSUPP, false, u"Operation not supported"},
    {-128, EPFNOSUPPORT, false, u"PF not supported (?)"},
    {-129, EAFNOSUPPORT, false, u"Address family not supported"},
    {-130, EADDRINUSE, false, u"Address is already in use"},
    {-131, EADDRNOTAVAIL, false, u"Address is not available on remote machine"},
    {-109, EPIPE, false, u"Broken pipe (upload/download dropped by server)"},
    {-132, ENETDOWN, false, u"Network subsystem has failed"},
    {-133, ENETUNREACH, false, u"Network is unreachable"},
    {-134, ENETRESET, false, u"Connection was dropped"},
    {-135, ECONNABORTED, false, u"Connection was aborted due to timeout or other failure"},
    {-136, ECONNRESET, false, u"Connection was reset by remote machine"},
    {-137, ENOBUFS, false, u"No buffers left"},
    {-138, EISCONN, false, u"Socket is already connected"},
    {-139, ENOTCONN, false, u"Socket is not connected"},
    {-140, ESHUTDOWN, false, u"The socket has been already shutdown"},
    {-141, ETOOMANYREFS, false, u"Too many refs"},
    {-142, ETIMEDOUT, false, u"Time out"},
    {-143, ECONNREFUSED, false, u"Connection refused"},
    {-144, ELOOP, false, u"Too many symbolic links while translating the name"},
    {-145, ENAMETOOLONG, false, u"Name too long"},
    {-146, EHOSTDOWN, false, u"Host down"},
    {-147, EHOSTUNREACH, false, u"Host unreachable"},
    {-151, EAI_NONAME, true, u"Host not found (Server name incorrect or No connection to Internet)"},
    {-152, EAI_AGAIN, true, u"Name Server failed (try again)"},
    {-153, EAI_FAIL, true, u"Non-recoverable nameserver error"},
    {-154, EAI_NODATA, true, u"Cannot resolve IP name into IP address"},
};

// Code 0 has a row of its own, "Disconnected", which PhysSendBuf reaches when send() takes nothing
// and reports no error.
const SockErrRow* FindRow(int nSysErr, bool bResolver) {
  for (const SockErrRow& row : kVelSockErrorTable)
    if (row.nSysCode == nSysErr && row.bResolver == bResolver) return &row;
  return nullptr;
}

std::once_flag g_startOnce;

void SetErr(VelTErr& eErr, CVelString& sErr, int nKind, const char16_t* szText) {
  eErr = nKind;
  sErr = szText;
}

}  // namespace

// Gives 0 for a code without a row; ECONNREFUSED with bResolver false gives -143.
int VelSockEngineCode(int nSysErr, bool bResolver) {
  const SockErrRow* p = FindRow(nSysErr, bResolver);
  return p ? p->nEngineCode : 0;
}

bool VelSocketStartUp(VelTErr& /*eErr*/, CVelString& /*sErr*/) {
  // Writes use MSG_NOSIGNAL on every thread; ignoring SIGPIPE process-wide also covers
  // the TLS library's own writes.
  std::call_once(g_startOnce, [] {
    VelTrace(u"starting up socket system\n");
    struct sigaction sa {};
    // The signal is changed only while it still has its default action, so a handler the host
    // program installed stays in place.
    if (::sigaction(SIGPIPE, nullptr, &sa) == 0 && sa.sa_handler == SIG_DFL) {
      sa.sa_handler = SIG_IGN;
      ::sigaction(SIGPIPE, &sa, nullptr);
    }
  });
  return true;
}

// Builds text such as "[connecting host:80]: Connection refused" and replaces what sErr held. The
// result is false in every case, so that a caller can report and fail in one return statement. A
// code without a row is shown by its number.
bool VelSockSetError(int nSysErr, const char* szOperation, const CVelString& sPrefix, VelTErr& eErr, CVelString& sErr,
                     bool bResolver) {
  // EAI_SYSTEM says that the real cause is in errno, so the lookup moves over to the errno rows.
  // errno must still be the one getaddrinfo left.
  if (bResolver && nSysErr == EAI_SYSTEM) {
    nSysErr = errno;
    bResolver = false;
  }
  sErr.Format(u"[%S %s]: ", szOperation, sPrefix.GetString());
  if (const SockErrRow* p = FindRow(nSysErr, bResolver))
    sErr += p->szText;
  else
    sErr.AppendFormat(u"Socket error %d", nSysErr);
  eErr = VelTErr_ConnLost;
  return false;
}

bool VelParseDottedIPv4(const char* psz, in_addr* pAddr) {
  uint32_t nValue = 0;
  const char* p = psz;
  for (int iPart = 0; iPart < 4; ++iPart) {
    if (iPart > 0 && *p++ != '.') return false;
    if (*p < '0' || *p > '9') return false;
    if (*p == '0' && p[1] >= '0' && p[1] <= '9') return false;  // no octal look-alikes
    int nPart = 0;
    int nDigits = 0;
    while (*p >= '0' && *p <= '9') {
      nPart = nPart * 10 + (*p++ - '0');
      // The digit limit ends a long run early, before nPart could overflow.
      if (++nDigits > 3 || nPart > 255) return false;
    }
    nValue = (nValue << 8) | static_cast<uint32_t>(nPart);
  }
  if (*p != 0) return false;
  if (pAddr) pAddr->s_addr = htonl(nValue);
  return true;
}

bool VelIsPrivateAddress(const CVelStringA& sHost) {
  in_addr addr{};
  if (!VelParseDottedIPv4(sHost.GetString(), &addr)) return false;
  uint32_t n = ntohl(addr.s_addr);
  return (n >> 24) == 10 || (n >> 20) == ((172u << 4) | 1u) || (n >> 16) == ((192u << 8) | 168u);
}

CVelStringA VelIpToString(in_addr addr) {
  char buf[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &addr, buf, sizeof buf);
  return CVelStringA(buf);
}

// Fills pAddr from a dotted address directly, or from the resolver's first result. The dotted path
// sets sin_addr alone, so the caller must have put the family and port in place; the resolver path
// overwrites the whole structure, with the port taken from szService.
bool TsResolveIPname(const CVelStringA& sIpName, int nPort, sockaddr_in* pAddr, CVelStringA* psIpAddrA, VelTErr& eErr,
                     CVelString& sErr) {
  if (sIpName.IsEmpty()) {
    SetErr(eErr, sErr, VelTErr_General, u"empty IP name");
    return false;
  }
  in_addr addr{};
  CVelStringA sName = sIpName;
  {
    // An override replaces the name that is looked up and may itself be a dotted address. Error
    // texts keep the name the caller asked for.
    VelNetSettings settings = VelGetNetSettings();
    auto it = settings.m_resolverOverrides.find(std::string(sIpName.GetString()));
    if (it != settings.m_resolverOverrides.end()) sName = it->second.c_str();
  }
  if (VelParseDottedIPv4(sName.GetString(), &addr)) {
    pAddr->sin_addr = addr;
    *psIpAddrA = VelIpToString(addr);
    return true;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* pList = nullptr;
  char szService[16];
  std::snprintf(szService, sizeof szService, "%d", nPort);
  int rc = ::getaddrinfo(sName.GetString(), szService, &hints, &pList);
  if (rc != 0) return VelSockSetError(rc, "resolving IP name", CVelString(sIpName.GetString()), eErr, sErr, true);
  // The branches below set bOk instead of returning, so that each of them reaches freeaddrinfo.
  bool bOk = false;
  if (pList->ai_family != AF_INET) {
    sErr.Format(u"getaddrinfo does not handle family %d while resolving name %S", pList->ai_family,
                sIpName.GetString());
  } else if (pList->ai_addrlen > sizeof(sockaddr_in)) {
    sErr.Format(u"bad block len %d > %d while resolving name %S", static_cast<int>(pList->ai_addrlen), 16,
                sIpName.GetString());
  } else {
    std::memset(pAddr, 0, sizeof *pAddr);
    std::memcpy(pAddr, pList->ai_addr, pList->ai_addrlen);
    *psIpAddrA = VelIpToString(pAddr->sin_addr);
    bOk = true;
  }
  ::freeaddrinfo(pList);
  return bOk;
}

// Init disconnects before it resets, so m_pSSL and m_sd must already hold their empty values when
// this body runs.
vSocket::vSocket() { Init(); }

vSocket::~vSocket() { Init(); }

void vSocket::FreeSsl() {
  if (m_pSSL) {
    SSL_free(m_pSSL);
    m_pSSL = nullptr;
  }
}

// Disconnects and returns the object to its unconnected state; buffered bytes in both directions
// are dropped. m_bTimedOut and m_sClientCertPath are not touched: a caller can still ask why a
// read failed after the close, and a certificate path set earlier survives the Close at the start
// of ConnectSock.
void vSocket::Init() {
  VelTErr eErr;
  CVelString sErr;
  Disconnect(true, eErr, sErr);
  m_sd = -1;
  m_sHostNameA.Empty();
  m_sIpAddrA.Empty();
  m_nPort = 0;
  m_bSSL = false;
  FreeSsl();
  std::memset(&m_addr, 0, sizeof m_addr);
  m_nRecvLen = m_nRecvPos = m_nSendLen = m_nSendBufPos = 0;
  m_sent_bytes = m_recd_bytes = 0;
  m_pProgress = nullptr;
  m_dwThreadID = 0;
  m_nRecvDeadlineMs = 0;
  m_nHeadDeadlineMs = 0;
  m_bShortTimeouts = false;
  m_bAborted = false;
}

void vSocket::Close(bool bQuickAndDirty) {
  VelTErr eErr;
  CVelString sErr;
  Disconnect(bQuickAndDirty, eErr, sErr);
  Init();
}

// Takes over a descriptor that is already connected; from here on Close closes it. The connection
// is plain, with no progress object, port or socket options set, because Close has just cleared
// that state. The calling thread becomes the owner that DisconnectAbort compares with.
void vSocket::AttachConnected(int sd, const CVelStringA& sName) {
  Close(true);
  m_sd = sd;
  m_sHostNameA = sName;
  m_dwThreadID = VelGetCurrentThreadId();
}

void vSocket::GetErrorPrefix(CVelString* pOut) const { pOut->Format(u"%S:%d", m_sHostNameA.GetString(), m_nPort); }

// A steady clock, so a change of the system time does not move a deadline. Values for
// m_nRecvDeadlineMs must come from this same clock.
int64_t vSocket::NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool vSocket::ConnectSock(const CVelStringA& sIPname, int nPort, bool bSSL, ICopyProgress* pProgress, VelTErr& eErr,
                          CVelString& sErr) {
  if (!VelSocketStartUp(eErr, sErr)) return false;
  // Has to come before the assignments below, since Close would wipe the owner thread, progress
  // object and TLS flag again.
  if (IsConnected()) Close(true);
  m_dwThreadID = VelGetCurrentThreadId();
  m_pProgress = pProgress;
  m_bSSL = bSSL;
  VelTrace(u"vSocket::ConnectSock: sIPname=%S ip_port=%d m_bSSL=%d\n", sIPname.GetString(), nPort, bSSL ? 1 : 0);
  // Family and port are set before resolving, because a dotted address fills in sin_addr alone.
  m_addr.sin_family = AF_INET;
  m_sHostNameA = sIPname;
  m_nPort = nPort;
  m_addr.sin_port = htons(static_cast<uint16_t>(nPort));
  if (!TsResolveIPname(sIPname, nPort, &m_addr, &m_sIpAddrA, eErr, sErr)) return false;
  m_bShortTimeouts = m_pProgress && m_pProgress->cbIsIgnoringStop();
  m_bTimedOut = false;
  int sd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sd == -1) return VelSockSetError(errno, "creating socket", CVelString(), eErr, sErr);
  m_sd = sd;
  m_bAborted = false;
  m_sIpAddrA = VelIpToString(m_addr.sin_addr);
  VelTrace(u"vSocket: CONNECT: to %S port=%d\n", m_sIpAddrA.GetString(), nPort);
  // A connect time-out of 0 means a plain blocking connect, which waits as long as the system
  // does.
  if (ConnectTimeout() == 0) {
    if (::connect(m_sd, reinterpret_cast<sockaddr*>(&m_addr), sizeof m_addr) != 0) {
      // The prefix and the error are taken before Close, which empties the host name and port and
      // may change errno.
      CVelString sPrefix;
      GetErrorPrefix(&sPrefix);
      VelSockSetError(errno, "connecting", sPrefix, eErr, sErr);
      Close(true);
      return false;
    }
  } else if (!ConnectWithTimeout(eErr, sErr)) {
    Close(true);
    return false;
  }
  // Set before TLS starts, so the send and receive time-outs are already in force during the
  // handshake.
  SetSocketOptions();
  if (m_bSSL) return SwitchToSecure(m_sHostNameA, m_sClientCertPath, eErr, sErr);
  return true;
}

// Bounds the connect by switching the socket to non-blocking, waiting with poll() until it is
// writable and then asking the socket how the attempt ended. On failure the socket may still be
// non-blocking; ConnectSock closes it.
bool vSocket::ConnectWithTimeout(VelTErr& eErr, CVelString& sErr) {
  if (!SetSocketBlocking(false, sErr)) return false;
  CVelString sPrefix;
  GetErrorPrefix(&sPrefix);
  if (::connect(m_sd, reinterpret_cast<sockaddr*>(&m_addr), sizeof m_addr) != 0) {
    // EINPROGRESS is the normal answer of a non-blocking connect. One that succeeds at once skips
    // the wait altogether.
    if (errno != EINPROGRESS) return VelSockSetError(errno, "connecting", sPrefix, eErr, sErr);
    pollfd pfd{m_sd, POLLOUT, 0};
    // Keeps seconds times 1000 within an int: 2147482 gives 2147482000, while 2147483 and above
    // are cut to INT_MAX.
    int nMs = ConnectTimeout() >= 2147483 ? INT_MAX : ConnectTimeout() * 1000;
    int rc = -1;
    for (int nTry = 0; nTry < 3; ++nTry) {
      rc = ::poll(&pfd, 1, nMs);
      if (rc >= 0 || (errno != EINTR && errno != EAGAIN)) break;
    }
    if (rc < 0) return VelSockSetError(errno, "waiting for connection", sPrefix, eErr, sErr);
    if (rc == 0) {
      SetErr(eErr, sErr, VelTErr_ConnLost, u"Connection timeout");
      return false;
    }
    // With POLLERR set the hang-up tests are skipped, since SO_ERROR below knows the true cause. A
    // refused connection usually raises POLLERR and POLLHUP together and would otherwise be
    // reported as closed by the remote host.
    if (!(pfd.revents & POLLERR)) {
      if (pfd.revents & POLLNVAL) {
        sErr = u"Invalid socket on poll()";
        return false;
      }
      if (pfd.revents & POLLHUP) {
        sErr = u"Connection closed by remote host";
        return false;
      }
    }
    // Writable does not mean connected: the outcome of the attempt is in SO_ERROR, where 0 means
    // success.
    int nPending = 0;
    socklen_t nLen = sizeof nPending;
    if (::getsockopt(m_sd, SOL_SOCKET, SO_ERROR, &nPending, &nLen) != 0)
      return VelSockSetError(errno, "detect socket error", sPrefix, eErr, sErr);
    if (nPending != 0) return VelSockSetError(nPending, "establishing connection", sPrefix, eErr, sErr);
  }
  // The reads and writes of this class count on a blocking socket whose waits end through
  // SO_RCVTIMEO and SO_SNDTIMEO.
  return SetSocketBlocking(true, sErr);
}

// A refused option is traced and the connection goes on without it. When the receive time-out runs
// out, a blocking read fails with EAGAIN, which FillRecvBuf reports as a time-out. A value of 0
// seconds means no limit.
void vSocket::SetSocketOptions() {
  int nOn = 1;
  if (::setsockopt(m_sd, SOL_SOCKET, SO_KEEPALIVE, &nOn, sizeof nOn) != 0)
    VelTrace(u"vSocket::SetSocketOptions: cannot set SO_KEEPALIVE option!\n");
  timeval tv{SocketTimeout(), 0};
  if (::setsockopt(m_sd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0)
    VelTrace(u"vSocket::SetSocketOptions: cannot set SO_RCVTIMEO option!\n");
  if (::setsockopt(m_sd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0)
    VelTrace(u"vSocket::SetSocketOptions: cannot set SO_SNDTIMEO option!\n");
}

bool vSocket::SetSocketBlocking(bool bBlockingMode, CVelString& sErr) {
  VelTErr eIgnored;
  // The current flags are read first so that only O_NONBLOCK changes.
  int nFlags = ::fcntl(m_sd, F_GETFL);
  if (nFlags == -1) return VelSockSetError(errno, "get socket flags", CVelString(), eIgnored, sErr);
  nFlags = bBlockingMode ? (nFlags & ~O_NONBLOCK) : (nFlags | O_NONBLOCK);
  if (::fcntl(m_sd, F_SETFL, nFlags) == -1)
    return VelSockSetError(errno, "set socket flags", CVelString(), eIgnored, sErr);
  return true;
}

// Takes down TLS first, while the socket can still carry the close notice, and then the
// descriptor. It may be called again or without a connection: each part is skipped when there is
// nothing to release. The result is true even if a step failed; errors of the socket calls go to
// eErr and sErr unless bQuickAndDirty is set.
bool vSocket::Disconnect(bool bQuickAndDirty, VelTErr& eErr, CVelString& sErr) {
  if (m_pSSL) {
    // No close notice after an abort: the descriptor is already shut down.
    if (m_bSSL && !m_bAborted && SSL_shutdown(m_pSSL) < 0) {
      CVelString sAll;
      VelSslAllErrors(&sAll, true);
      VelTrace(u"vSocket::Disconnect: SSL_shutdown: %s\n", sAll.GetString());
    }
    FreeSsl();
    // OpenSSL's error queue belongs to the thread, not to the connection. What is left from this
    // one would be blamed on the next.
    ERR_clear_error();
  }
  int sd = -1;
  {
    // Taking the descriptor out under the lock orders this against WakeForAbort: a wake either
    // finishes its shutdown before the close below, or finds -1. Without the lock it could shut
    // down a number that the system has already given to another file.
    std::lock_guard<std::mutex> lock(m_sdMutex);
    sd = m_sd.exchange(-1);
  }
  if (sd != -1) {
    CVelString sPrefix;
    GetErrorPrefix(&sPrefix);
    int rcShut = ::shutdown(sd, SHUT_RDWR);
    // Saved at once, because close() may overwrite errno.
    int nShutErr = errno;
    int rcClose = ::close(sd);
    int nCloseErr = errno;
    // After an abort or a peer's reset the shutdown has nothing left to do.
    if (!bQuickAndDirty && rcShut != 0 && nShutErr != ENOTCONN)
      VelSockSetError(nShutErr, "shutting down socket", sPrefix, eErr, sErr);
    else if (!bQuickAndDirty && rcClose != 0)
      VelSockSetError(nCloseErr, "closing socket", sPrefix, eErr, sErr);
  }
  return true;
}

void vSocket::WakeForAbort() {
  // Only wake the owner: closing here would let the number be reused under it.
  std::lock_guard<std::mutex> lock(m_sdMutex);
  // Set before the shutdown, so that the owner, once woken, sees it: an interrupted read or send
  // is then not retried, and Disconnect sends no close notice.
  m_bAborted = true;
  const int sd = m_sd.load();
  if (sd != -1) ::shutdown(sd, SHUT_RDWR);
}

// The owning thread closes at once. Any other thread, or a call when no owner is recorded
// (m_dwThreadID is 0), just shuts the connection down, which makes the owner's blocked call return
// and fail or see the end there.
void vSocket::DisconnectAbort() {
  uint32_t dwCurr = VelGetCurrentThreadId();
  int sd = m_sd.load();
  const uint32_t dwOwner = m_dwThreadID.load();
  if (dwOwner == 0 || dwCurr == 0 || dwCurr != dwOwner) {
    // Only wake the owner: closing here would let the number be reused under it.
    VelTrace(u"vSocket::DisconnectAbort: HOSTILE close: m_dwThreadID=%x dwCurrThreadId=%x m_sd=%d\n", dwOwner, dwCurr,
             sd);
    WakeForAbort();
    return;
  }
  VelTrace(u"vSocket::DisconnectAbort: good local close +++\n");
  Close(true);
}

// Waits for input until m_nRecvDeadlineMs, where 0 means no deadline. With a deadline of 5000 and
// a clock at 4200 it polls for 800 ms; at 5100 it does not poll and reports a time-out. An error
// or hang-up also counts as readable, and the read that follows reports it. Failure closes the
// connection.
bool vSocket::WaitReadable(VelTErr& eErr, CVelString& sErr) {
  if (m_nRecvDeadlineMs == 0) return true;
  // Bytes that TLS has already decrypted no longer show on the socket, so poll() could wait for
  // them in vain.
  if (m_pSSL && SSL_pending(m_pSSL) > 0) return true;
  int64_t nLeft = m_nRecvDeadlineMs - NowMs();
  pollfd pfd{m_sd, POLLIN, 0};
  int rc = nLeft > 0 ? ::poll(&pfd, 1, static_cast<int>(nLeft > INT_MAX ? INT_MAX : nLeft)) : 0;
  if (rc > 0) return true;
  CVelString sPrefix;
  GetErrorPrefix(&sPrefix);
  VelSockSetError(rc == 0 ? ETIMEDOUT : errno, "receiving data", sPrefix, eErr, sErr);
  Close(true);
  m_bTimedOut = rc == 0;
  return false;
}

// Tells whether a read would find something now, without waiting or consuming anything the caller
// could miss. On a plain connection a close by the peer counts too, since poll() reports it as
// readable.
bool vSocket::HasInputWaiting() {
  if (m_sd == -1) return false;
  if (HasBufferedBytes()) return true;
  if (m_pSSL && SSL_pending(m_pSSL) > 0) return true;
  pollfd pfd{m_sd, POLLIN, 0};
  int rc;
  do {
    rc = ::poll(&pfd, 1, 0);
  } while (rc < 0 && errno == EINTR);
  if (!m_pSSL || !m_bSSL) return rc > 0;
  // poll() sees the socket alone; SSL_has_pending also covers records that the TLS layer has read
  // but not yet processed.
  if (rc <= 0 && !SSL_has_pending(m_pSSL)) return false;
  // A record waits, in the socket or read ahead by the TLS layer: a session ticket carries
  // no byte of an answer, data or a close does. Looked at without waiting.
  const int nFlags = ::fcntl(m_sd, F_GETFL);
  if (nFlags == -1 || ::fcntl(m_sd, F_SETFL, nFlags | O_NONBLOCK) == -1) return true;
  char c;
  ERR_clear_error();
  // SSL_peek processes waiting records but leaves the data byte in place for the next SSL_read.
  const int n = SSL_peek(m_pSSL, &c, 1);
  const int nSslErr = SSL_get_error(m_pSSL, n);
  ::fcntl(m_sd, F_SETFL, nFlags);
  ERR_clear_error();
  // SSL_ERROR_WANT_READ means the records held no data. Data, a close or an error all answer true,
  // and the next read finds out which.
  return n > 0 || nSslErr != SSL_ERROR_WANT_READ;
}

// Replaces the contents of the receive buffer with one read. It may be called only when the old
// bytes are used up, because the positions are reset first. True means new bytes, or the end of
// the stream with *pbEOF set; the caller clears *pbEOF beforehand.
bool vSocket::FillRecvBuf(bool* pbEOF, VelTErr& eErr, CVelString& sErr) {
  m_nRecvLen = m_nRecvPos = 0;
  if (m_pProgress && m_pProgress->cbShouldStop(eErr, sErr)) {
    Close(false);
    return false;
  }
  if (m_sd == -1) {
    CVelString sPrefix;
    GetErrorPrefix(&sPrefix);
    return VelSockSetError(ENOTCONN, "receiving data", sPrefix, eErr, sErr);
  }
  if (!WaitReadable(eErr, sErr)) return false;
  int nCount = 0;
  if (!m_bSSL) {
    ssize_t n;
    do {
      // A signal does not end the read, but after an abort the loop stops so that the owner can
      // close.
      n = ::read(m_sd, m_RecvBuf, kVelSockBufSize);
    } while (n < 0 && errno == EINTR && !m_bAborted);
    if (n < 0) {
      const int nErr = errno;
      // The receive time-out ends a blocking read this way: said as what it is.
      const bool bTimedOut = nErr == EAGAIN || nErr == EWOULDBLOCK;
      // The prefix has to be made before Close, which clears the host and port it shows.
      CVelString sPrefix;
      GetErrorPrefix(&sPrefix);
      VelSockSetError(bTimedOut ? ETIMEDOUT : nErr, "receiving data", sPrefix, eErr, sErr);
      Close(true);
      m_bTimedOut = bTimedOut;
      return false;
    }
    nCount = static_cast<int>(n);
  } else {
    if (!m_pSSL) {
      Close(true);
      SetErr(eErr, sErr, VelTErr_General, u"SSL not initialized");
      return false;
    }
    // SSL_get_error also looks at the thread's error queue, so an old entry would turn a good read
    // into a failure.
    ERR_clear_error();
    int n = SSL_read(m_pSSL, m_RecvBuf, kVelSockBufSize);
    const int nSysErr = errno;
    int nSslErr = SSL_get_error(m_pSSL, n);
    // The peer sent its close notice: this is the clean end of a TLS stream.
    if (nSslErr == SSL_ERROR_ZERO_RETURN) {
      *pbEOF = true;
      return true;
    }
    if (nSslErr == SSL_ERROR_WANT_X509_LOOKUP) {
      VelTrace(u"vSocket: SSL: delayed client certificate auth\n");
      SetErr(eErr, sErr, VelTErr_Server, u"Client certificate is required for this connection");
      return false;
    }
    // The receive time-out ran out under the TLS layer: the same failure as on a plain
    // connection, not a cut stream.
    if (ERR_peek_error() == 0 &&
        (nSslErr == SSL_ERROR_WANT_READ ||
         (nSslErr == SSL_ERROR_SYSCALL && (nSysErr == EAGAIN || nSysErr == EWOULDBLOCK)))) {
      CVelString sPrefix;
      GetErrorPrefix(&sPrefix);
      VelSockSetError(ETIMEDOUT, "receiving data", sPrefix, eErr, sErr);
      Close(true);
      m_bTimedOut = true;
      return false;
    }
    if (nSslErr != SSL_ERROR_NONE) {
      // A stream cut without the close notice may be a truncated body: never a clean end.
      CVelString sText;
      if (ERR_peek_error() != 0)
        VelSslErrorText(&sText, false);
      else if (nSslErr == SSL_ERROR_SYSCALL && errno != 0)
        VelSockSetError(errno, "receiving data", CVelString(), eErr, sText);
      else
        sText = u"connection closed without TLS close notice";
      // Comes after the text is built, since Disconnect clears the error queue it is taken from.
      Close(true);
      eErr = VelTErr_ConnLost;
      sErr = CVelString(u"SSL read error: ") + sText;
      return false;
    }
    nCount = n;
  }
  m_nRecvLen = nCount;
  m_recd_bytes += static_cast<uint64_t>(nCount);
  // A plain read of 0 bytes means that the peer has closed its side.
  if (nCount == 0) *pbEOF = true;
  return true;
}

// At the end of the stream the result is true with *pbEOF set, and *pc is not written.
bool vSocket::RecvByte(char* pc, bool* pbEOF, VelTErr& eErr, CVelString& sErr) {
  *pbEOF = false;
  if (m_nRecvPos >= m_nRecvLen) {
    if (!FillRecvBuf(pbEOF, eErr, sErr)) return false;
    if (*pbEOF) return true;
  }
  *pc = m_RecvBuf[m_nRecvPos++];
  return true;
}

// Hands out what is buffered, up to nMax, and reads the socket only when the buffer is empty. With
// 10 bytes buffered and nMax 4 the calls give 4, 4 and 2, so a short count is not the end; *pbEOF
// is.
bool vSocket::RecvSome(char* pBuf, int nMax, int* pnGot, bool* pbEOF, VelTErr& eErr, CVelString& sErr) {
  *pbEOF = false;
  *pnGot = 0;
  if (m_nRecvPos >= m_nRecvLen) {
    if (!FillRecvBuf(pbEOF, eErr, sErr)) return false;
    if (*pbEOF) return true;
  }
  int n = m_nRecvLen - m_nRecvPos;
  if (n > nMax) n = nMax;
  std::memcpy(pBuf, m_RecvBuf + m_nRecvPos, static_cast<size_t>(n));
  m_nRecvPos += n;
  *pnGot = n;
  return true;
}

// Reads up to LF and drops the line ending: "OK\r\n" and "OK\n" both give "OK". A CR followed by
// an ordinary character is an error. If the stream ends first, the result is true with *pbEOF set
// and the partial line in pLine, so the caller must check both. A line may hold kVelSockBufSize
// characters; one more fails.
bool vSocket::RecvLine(CVelStringA* pLine, bool* pbEOF, VelTErr& eErr, CVelString& sErr) {
  pLine->Empty();
  pLine->Preallocate(kVelSockBufSize + 2);
  bool bCR = false;
  for (;;) {
    char c = 0;
    if (!RecvByte(&c, pbEOF, eErr, sErr)) {
      sErr = CVelString(u"receiving line: ") + sErr;
      return false;
    }
    if (*pbEOF || c == '\n') return true;
    if (c == '\r') {
      bCR = true;
      continue;
    }
    if (bCR) {
      SetErr(eErr, sErr, VelTErr_Server, u"No LF after CR at the end of line");
      return false;
    }
    if (pLine->GetLength() >= kVelSockBufSize) {
      SetErr(eErr, sErr, VelTErr_Server, u"line too long");
      return false;
    }
    pLine->AppendChar(c);
  }
}

// Appends to pData without emptying it, and bytes received before a failure stay there.
bool vSocket::RecvBufTillTheEnd(CVelStringA* pData, VelTErr& eErr, CVelString& sErr) {
  char block[kVelSockBufSize];
  for (;;) {
    int nGot = 0;
    bool bEOF = false;
    if (!RecvSome(block, kVelSockBufSize, &nGot, &bEOF, eErr, sErr)) {
      sErr = CVelString(u"getting tail: ") + sErr;
      return false;
    }
    if (bEOF) return true;
    pData->Append(block, nGot);
  }
}

// A full buffer is sent when the next byte arrives, not when it fills up, so even a completely
// full one waits for Flush.
bool vSocket::SendByte(char c, VelTErr& eErr, CVelString& sErr) {
  if (m_nSendLen >= kVelSockBufSize) {
    // m_nSendBufPos is the offset within the data of the running SendBuf call, reported as
    // progress before each full buffer goes out.
    if (m_pProgress && m_pProgress->GetComboSpan() > 0 &&
        !ProgressCombo(m_pProgress, true, m_nSendBufPos, eErr, sErr)) {
      Close(false);
      VelTrace(u"vSocket::SendByte: UserStop err=%s\n", sErr.GetString());
      return false;
    }
    if (!PhysSendBuf(m_SendBuf, kVelSockBufSize, eErr, sErr)) return false;
    m_nSendLen = 0;
  }
  m_SendBuf[m_nSendLen++] = c;
  return true;
}

// Alternates one SendByte, which empties a full buffer, with a block copy into the room left. With
// an 8-byte buffer holding 3 bytes, 10 new bytes go as 1 + 4, which fills it; the next SendByte
// sends those 8, and 1 + 4 more stay buffered until Flush. A length of 0 succeeds without doing
// anything.
bool vSocket::SendBuf(const char* pData, int nLen, VelTErr& eErr, CVelString& sErr) {
  m_nSendBufPos = 0;
  while (m_nSendBufPos < nLen) {
    // Whole runs into the buffer; SendByte hands a full buffer on first.
    if (!SendByte(pData[m_nSendBufPos], eErr, sErr)) return false;
    ++m_nSendBufPos;
    int nRun = nLen - m_nSendBufPos;
    int nRoom = kVelSockBufSize - m_nSendLen;
    if (nRun > nRoom) nRun = nRoom;
    if (nRun > 0) {
      std::memcpy(m_SendBuf + m_nSendLen, pData + m_nSendBufPos, static_cast<size_t>(nRun));
      m_nSendLen += nRun;
      m_nSendBufPos += nRun;
    }
  }
  return true;
}

bool vSocket::SendString(const CVelStringA& s, VelTErr& eErr, CVelString& sErr) {
  return SendBuf(s.GetString(), s.GetLength(), eErr, sErr);
}

// Needed after the last byte of a request, since the tail otherwise stays in the buffer.
bool vSocket::Flush(VelTErr& eErr, CVelString& sErr) {
  if (m_nSendLen == 0) return true;
  if (!PhysSendBuf(m_SendBuf, m_nSendLen, eErr, sErr)) return false;
  m_nSendLen = 0;
  return true;
}

// Sends all nLen bytes or fails. Both loops continue from nDone after a partial write: if send()
// takes 600 of 1000 bytes, the next pass offers 400 from offset 600. A failed write closes the
// connection, because the peer may have received part of the data.
bool vSocket::PhysSendBuf(const char* pData, int nLen, VelTErr& eErr, CVelString& sErr) {
  VelTrace(u"vSocket::PhysSendBuf: m_sd=%d ssl=%d len=%d\n", m_sd.load(), m_bSSL ? 1 : 0, nLen);
  if (m_pProgress && m_pProgress->cbShouldStop(eErr, sErr)) {
    Close(false);
    return false;
  }
  if (m_nRecvPos < m_nRecvLen)
    VelTrace(u"vSocket::PhysSendBuf: have %d bytes left to read when sending new request, KEEP them\n",
             m_nRecvLen - m_nRecvPos);
  CVelString sPrefix;
  GetErrorPrefix(&sPrefix);
  if (m_sd == -1) return VelSockSetError(ENOTCONN, "sending data", sPrefix, eErr, sErr);
  if (!m_bSSL) {
    int nDone = 0;
    while (nDone < nLen) {
      ssize_t n = ::send(m_sd, pData + nDone, static_cast<size_t>(nLen - nDone), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR && !m_bAborted) continue;
      if (n <= 0) {
        // errno is passed on before Close can change it; a result of 0 goes in as code 0.
        VelSockSetError(n < 0 ? errno : 0, "sending data", sPrefix, eErr, sErr);
        Close(true);
        return false;
      }
      nDone += static_cast<int>(n);
      m_sent_bytes += static_cast<uint64_t>(n);
    }
    return true;
  }
  if (!m_pSSL) {
    Close(true);
    SetErr(eErr, sErr, VelTErr_General, u"SSL not initialized");
    return false;
  }
  int nDone = 0;
  while (nDone < nLen) {
    ERR_clear_error();
    int n = SSL_write(m_pSSL, pData + nDone, nLen - nDone);
    int nSslErr = SSL_get_error(m_pSSL, n);
    if (n > 0) {
      nDone += n;
      m_sent_bytes += static_cast<uint64_t>(n);
      continue;
    }
    CVelString sText;
    // Fetched before Close, which empties the error queue.
    VelSslErrorText(&sText, false);
    if (nSslErr == SSL_ERROR_ZERO_RETURN || nSslErr == SSL_ERROR_SYSCALL)
      sErr = CVelString(u"server closed connection when we were writing to it: ") + sText;
    else
      sErr = CVelString(u"SSL write error: ") + sText;
    Close(true);
    eErr = VelTErr_ConnLost;
    return false;
  }
  return true;
}

}  // namespace ts
