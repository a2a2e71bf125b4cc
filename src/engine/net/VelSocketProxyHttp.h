#pragma once

// VelSocketProxyHttp: one kept-alive HTTP/1.1 client connection (direct, through an
// http-style proxy, or through a CONNECT tunnel) and its exchange engine SendReceive,
// with Basic/Digest authentication, Basic proxy authentication, cookies, redirects,
// 503 retries, reconnects and file bodies in both directions.
//
// Safety rules the engine keeps:
// - credentials and cookies go only to the configured server (never to the host of a
//   redirect), Secure cookies only over TLS; a redirect from https to http is refused;
// - POST and MOVE are sent again only when a reused connection failed before any byte
//   of a response arrived;
// - a proxy that answers but refuses (wrong credentials, CONNECT denied) is an error of
//   kind 1; only a proxy that cannot be reached (or looked up) falls back to direct;
// - response bodies in memory are bounded: one of a known length from 32 MiB goes to a
//   temporary file owned by the transaction (VelHttpTxn::m_RecvBody); one of no stated
//   length past 32 MiB goes there only when VelHttpTxn::m_bAllowBodyInFile, else fails.
//
// Threads: one thread runs exchanges on an object; another may only call
// DisconnectAbort, which makes a blocked exchange fail.

#include <cstdint>

#include "engine/base/CVelString.h"
#include "engine/base/ICopyProgress.h"
#include "engine/base/VelTErr.h"
#include "engine/net/VelHttpAuth.h"
#include "engine/net/VelHttpCookies.h"
#include "engine/net/VelHttpMessage.h"
#include "engine/net/vSocket.h"

namespace ts {

class TsFileToRead;

bool VelIsConnectionError(int nKind);
// The request head: request line, Content-Length (or chunked), the extra lines, Host,
// Connection, Pragma, Cache-Control, User-Agent and the empty line, into the socket's
// send buffer.
bool VelHttpDefaultHeaders(vSocket& sock, const CVelStringA& sRequestLine, const CVelStringA& sHeaders,
                           const CVelStringA& sHost, bool bChunked, int64_t nContentLength, VelTErr& eErr,
                           CVelString& sErr);
bool VelHttpSendChunk(vSocket& sock, const char* pData, int nLen, VelTErr& eErr, CVelString& sErr);
// The trace form of request header text: credentials and tickets replaced by "...".
CVelStringA VelHttpLogAuthHeaders(const CVelStringA& sHeaders);
CVelStringA VelHttpLogHeaders(const VelHttpHeaderMap& headers);
// "VelSocket/9.3.9.2 (<system>)".
CVelStringA VelHttpUserAgent();

class VelSocketProxyHttp {
 public:
  VelSocketProxyHttp();
  ~VelSocketProxyHttp();
  VelSocketProxyHttp(const VelSocketProxyHttp&) = delete;
  VelSocketProxyHttp& operator=(const VelSocketProxyHttp&) = delete;

  void Init();
  // True: a 2xx response whose body has been received. bReadTillClose: a response with
  // neither length nor chunking runs to the peer's close (and the connection is closed).
  bool SendReceive(const CVelStringA& sMethodA, const CVelStringA& sUriRequestInA, VelHttpTxn& txn, bool bReadTillClose,
                   VelTErr& eErr, CVelString& sErr);
  void Disconnect();
  bool DoDisconnect();
  void DisconnectAbort();
  // From any thread but the one running exchanges: makes a blocked exchange fail.
  void WakeForAbort() { m_sock.WakeForAbort(); }

  // Connect from parameters (sets URL, credentials, options, time-outs) and ConnectSocket.
  bool Connect(VelHttpConnParams& params, ICopyProgress* pProgress, VelTErr& eErr, CVelString& sErr);
  bool ConnectSocket(bool bInitialConnect, bool bCopyTarget, ICopyProgress* pProgress, VelTErr& eErr, CVelString& sErr);
  bool ReConnectSocket(VelTErr& eErr, CVelString& sErr);

  bool UploadFile(TsFileToRead& file, bool bChunked, VelHttpTxn& txn, VelTErr& eErr, CVelString& sErr);
  bool DownloadFile(const CVelString& sLocalPath, VelHttpTxn& txn, VelTErr& eErr, CVelString& sErr);

  CVelStringA m_sHostNameA;
  int m_nHostPort = 0;
  bool m_bSSL = false;
  bool m_bHttpProxy = true;
  CVelStringA m_sHostNameEffA;
  int m_nPorEfft = 0;
  bool m_bSSLeff = false;
  bool m_bHttpProxyEff = false;
  CVelStringA m_sUriRequestA;
  ICopyProgress* m_pProgress = nullptr;
  bool m_bWinInet = false;
  bool m_bSendCookies = false;
  int m_nMaxAttempts = 5;
  bool m_bSaveCookies = false;
  CVelString m_sUserID;
  CVelString m_sPassword;
  int64_t m_tStart = 0;         // seconds
  int64_t m_tLastProgress = 0;  // seconds
  vSocket m_sock;
  bool m_bConnected = false;
  int m_authState = 0;  // 0 none, 1 Basic, 2 Digest
  VelDigestAuth m_digest;
  CVelStringA m_sHostA;  // proxy in use; empty when none
  int m_nPort = 0;
  bool m_bUseProxy = true;
  bool m_bInTunnelSetup = false;
  CVelStringA m_sUrlA;
  CVelStringA m_sUserIdA;  // proxy credentials
  CVelStringA m_sPasswordA;
  int m_eProxyAuthState = 0;
  bool m_bMustClose = false;
  int m_nRedirects = 0;
  CVelString m_sClientCertPath;
  bool m_bRefuseBasicInClear = false;  // see VelHttpConnParams
  VelCookieJar m_cookies;
  CVelStringA m_sCookiesHostA;

 private:
  bool OnConfiguredServer() const;
  void ForgetProxy();
  bool LookUpProxy(VelTErr& eErr, CVelString& sErr);
  bool OpenTunnel(VelTErr& eErr, CVelString& sErr);
  bool LoadCookies(VelTErr& eErr, CVelString& sErr);
  bool SaveCookies(VelTErr& eErr, CVelString& sErr);
  CVelString CookieFile(const CVelStringA& sHost) const;
  void Log(int nLevel, const CVelString& s);
};

// --- transactions ------------------------------------------------------------------------
// One request on a fresh connection to params.m_sUrl (http, https, or file:// read from
// the local disk, at most 32768 bytes), closed on return.
bool DoVelHttpTxnAndClose(VelHttpTxn& txn, VelHttpConnParams& params, const CVelStringA& sMethodA,
                          ICopyProgress* pProgress, VelTErr& eErr, CVelString& sErr);
// After a lost connection: true = reconnect and retry now (after waiting); false when the
// attempts are used up or a stop was requested.
bool TsNotifyAndWait(ICopyProgress* pProgress, int nLongWaitSec, int nShortWaitSec, int* pnAttempts, VelTErr& eErr,
                     CVelString& sErr);
bool VelConvertExtensionToMimeType(const CVelString& sFileName, CVelStringA& sMimeType, CVelString& sErr);

}  // namespace ts
