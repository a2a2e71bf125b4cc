#include "engine/net/VelSocketProxyHttp.h"

#include <ctime>

#include "engine/base/ProgressCombo.h"
#include "engine/base/VelStringUtil.h"
#include "engine/base/VelThread.h"
#include "engine/base/VelTime.h"
#include "engine/base/VelTrace.h"
#include "engine/io/CLogFile.h"
#include "engine/io/TsFileAttr.h"
#include "engine/io/TsFileOps.h"
#include "engine/io/TsFileToRead.h"
#include "engine/io/VelCrypt.h"
#include "engine/io/VelProxyInfo.h"
#include "engine/net/CVelUrl.h"
#include "engine/net/RfDomainFromUrl.h"
#include "engine/net/VelNetSettings.h"
#include "engine/net/VelSystemProxy.h"

namespace ts {

namespace {

constexpr int64_t kExpectFrom = 65536;
constexpr int64_t kMaxMemSendBody = 1073741824;
constexpr int kMaxCookieFile = 8192;
// Interim (1xx) answers taken before a final one; a server that sends more is broken.
constexpr int kMaxInterimAnswers = 8;

CVelString W(const CVelStringA& s) { return CVelString(s.GetString(), s.GetLength()); }
CVelString Utf(const CVelStringA& s) { return RfUtf8ToUnicodeStr(s); }

int64_t NowSec() { return vSocket::NowMs() / 1000; }

bool IsIdempotentAfterSend(const CVelStringA& sMethod) {
  return !(sMethod.EqualsNoCase("POST") || sMethod.EqualsNoCase("MOVE"));
}

CVelString ServerSays(const VelHttpTxn& txn) {
  CVelString s;
  s.Format(u"Server says: %s (status code %d)", Utf(RfEscapeForDisplayA(txn.m_sReasonA)).GetString(), txn.m_nStatus);
  return s;
}

// The caller's header lines without its "Authorization" lines: a signature or key made
// for the configured server never goes to another host.
CVelStringA WithoutAuthorization(const CVelStringA& sHeaders) {
  CVelStringA sOut;
  for (int i = 0; i < sHeaders.GetLength();) {
    int iEnd = sHeaders.Find("\r\n", i);
    iEnd = iEnd < 0 ? sHeaders.GetLength() : iEnd + 2;
    CVelStringA sLine = sHeaders.Mid(i, iEnd - i);
    i = iEnd;
    if (!RfStartsWithNoCaseA(sLine, "Authorization:")) sOut += sLine;
  }
  return sOut;
}

}  // namespace

bool VelIsConnectionError(int nKind) { return nKind == VelTErr_ConnLost || nKind == VelTErr_ConnClosedEarly; }

CVelStringA VelHttpUserAgent() {
  CVelStringA s;
  s.Format("VelSocket/%d.%d.%d.%d (%S)", 9, 3, 9, 2, g_sOSversion.GetString());
  return s;
}

bool VelHttpDefaultHeaders(vSocket& sock, const CVelStringA& sRequestLine, const CVelStringA& sHeaders,
                           const CVelStringA& sHost, bool bChunked, int64_t nContentLength, VelTErr& eErr,
                           CVelString& sErr) {
  CVelStringA s = sRequestLine;
  s += "\r\n";
  if (bChunked)
    s += "Transfer-Encoding: chunked\r\n";
  else
    s.AppendFormat("Content-Length: %lld\r\n", static_cast<long long>(nContentLength));
  s += sHeaders;
  if (!sHost.IsEmpty()) s.AppendFormat("Host: %s\r\n", sHost.GetString());
  s += "Connection: Keep-Alive\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n";
  s.AppendFormat("User-Agent: %s\r\n\r\n", VelHttpUserAgent().GetString());
  return sock.SendString(s, eErr, sErr);
}

bool VelHttpSendChunk(vSocket& sock, const char* pData, int nLen, VelTErr& eErr, CVelString& sErr) {
  CVelStringA sSize;
  sSize.Format("%x\r\n", static_cast<unsigned>(nLen));
  if (!sock.SendString(sSize, eErr, sErr)) return false;
  if (nLen > 0 && !sock.SendBuf(pData, nLen, eErr, sErr)) return false;
  return sock.SendString("\r\n", eErr, sErr);
}

CVelStringA VelHttpLogAuthHeaders(const CVelStringA& sHeaders) {
  CVelStringA s = sHeaders;
  s.MakeLower();
  const char* const kHidden[][2] = {{"www-authenticate: ", "www-auth: ..."},
                                    {"proxy-authorization: ", "proxy-auth: ..."},
                                    {"authorization: ", "auth: ..."},
                                    {"cookie: ", "cookie: ..."},
                                    {"ticket: ", "ticket: ..."}};
  for (const auto& row : kHidden) {
    int i = s.Find(row[0]);
    if (i < 0) continue;
    int iEnd = s.Find("\r\n", i);
    if (iEnd < 0) iEnd = s.GetLength();
    s = s.Left(i) + row[1] + s.Mid(iEnd);
  }
  s.Replace("\r\n", "|");
  return RfEscapeForDisplayA(s);
}

CVelStringA VelHttpLogHeaders(const VelHttpHeaderMap& headers) {
  CVelStringA s;
  VelPosition pos = headers.GetStartPosition();
  while (pos) {
    const auto* p = headers.GetNext(pos);
    const CVelStringA& k = p->m_key;
    if (k == "user-agent" || k == "cache-control" || k == "pragma" || k == "date" || k == "ticket" || k == "host")
      continue;
    if (k == "authorization" || k == "set-cookie") {
      s.AppendFormat("%s=...|", k.GetString());
      continue;
    }
    s.AppendFormat("%s=%s|", k.GetString(), RfEscapeForDisplayA(p->m_value).GetString());
  }
  return s;
}

// --- connection ----------------------------------------------------------------------------

VelSocketProxyHttp::VelSocketProxyHttp() { Init(); }

VelSocketProxyHttp::~VelSocketProxyHttp() { Init(); }

void VelSocketProxyHttp::Init() {
  Disconnect();
  m_sHostNameA.Empty();
  m_nHostPort = 0;
  m_bSSL = false;
  m_bHttpProxy = true;
  m_sHostNameEffA.Empty();
  m_nPorEfft = 0;
  m_bSSLeff = false;
  m_bHttpProxyEff = false;
  m_sUriRequestA.Empty();
  m_pProgress = nullptr;
  m_bWinInet = m_bSendCookies = m_bSaveCookies = false;
  m_nMaxAttempts = 5;
  m_sUserID.Empty();
  m_sPassword.Empty();
  m_sock.Init();
  m_bConnected = false;
  m_authState = 0;
  m_digest.Reset();
  m_sHostA.Empty();
  m_nPort = 0;
  m_bUseProxy = true;
  m_bInTunnelSetup = false;
  m_sUrlA.Empty();
  m_sUserIdA.Empty();
  m_sPasswordA.Empty();
  m_eProxyAuthState = 0;
  m_bMustClose = false;
  m_nRedirects = 0;
  m_sClientCertPath.Empty();
  m_cookies.RemoveAll();
  m_sCookiesHostA.Empty();
}

void VelSocketProxyHttp::Disconnect() { DoDisconnect(); }

bool VelSocketProxyHttp::DoDisconnect() {
  m_sock.Close(false);
  m_bConnected = false;
  return true;
}

void VelSocketProxyHttp::DisconnectAbort() { m_sock.DisconnectAbort(); }

void VelSocketProxyHttp::Log(int nLevel, const CVelString& s) {
  VelTrace(u"VelSocketProxyHttp: %s\n", s.GetString());
  if (m_pProgress && m_pProgress->cbIsLogEnabled(nLevel)) m_pProgress->cbFsLog(nLevel, s);
}

bool VelSocketProxyHttp::OnConfiguredServer() const {
  return m_sHostNameEffA.EqualsNoCase(m_sHostNameA.GetString()) && m_nPorEfft == m_nHostPort && m_bSSLeff == m_bSSL;
}

void VelSocketProxyHttp::ForgetProxy() {
  m_sHostA.Empty();
  m_nPort = 0;
  m_bUseProxy = false;
}

bool VelSocketProxyHttp::Connect(VelHttpConnParams& params, ICopyProgress* pProgress, VelTErr& eErr, CVelString& sErr) {
  if (params.m_sUrl.IsEmpty())
    params.m_sUrl.Format(params.m_bSSL ? u"https://%S:%d" : u"http://%S:%d", params.m_sHostNameA.GetString(),
                         params.m_nHostPort);
  m_sUserID = params.m_sUserID;
  m_sPassword = params.m_sPassword;
  m_bSendCookies = params.m_bSendCookies;
  m_bSaveCookies = params.m_bSaveCookies;
  m_bWinInet = params.m_bWinInet;
  m_bUseProxy = params.m_bUseProxy;
  m_bHttpProxy = params.m_bHttpProxy;
  m_sUrlA = RfUnicodeToUtf8(params.m_sUrl);
  m_sock.m_nConnectTimeout = params.m_nConnectTimeout;
  m_sock.m_nSocketTimeout = params.m_nSocketTimeout;
  m_sHostNameA = params.m_sHostNameA;
  m_nHostPort = params.m_nHostPort;
  m_bSSL = params.m_bSSL;
  m_sClientCertPath = params.m_sClientCertPath;
  m_bRefuseBasicInClear = params.m_bRefuseBasicInClear;
  m_pProgress = pProgress;
  return ConnectSocket(true, true, pProgress, eErr, sErr);
}

bool VelSocketProxyHttp::LookUpProxy(VelTErr& eErr, CVelString& sErr) {
  const VelProxyInfo& info = g_VelProxyInfo;
  if (info.m_bUseProxy_Auto) {
    int iScheme = m_sUrlA.Find("://");
    CVelStringA sRest = iScheme >= 0 ? m_sUrlA.Mid(iScheme + 3) : m_sUrlA;
    m_sUrlA = CVelStringA(m_bSSLeff ? "https://" : "http://") + sRest;
    m_sUserIdA = info.m_sUserId;
    m_sPasswordA = info.m_sPasswd;
    CVelStringA sHost;
    int nPort = 0;
    if (!VelGetSystemProxySettings(m_sHostNameEffA, m_nPorEfft, m_sUrlA, &sHost, &nPort, &m_sUserIdA, &m_sPasswordA,
                                   eErr, sErr))
      return false;
    m_sHostA = sHost;
    m_nPort = nPort;
  } else if (info.m_bUseProxy_Manual) {
    m_sHostA = info.m_sHost;
    m_nPort = info.m_nPort;
    m_sUserIdA = info.m_sUserId;
    m_sPasswordA = info.m_sPasswd;
  }
  return true;
}

bool VelSocketProxyHttp::OpenTunnel(VelTErr& eErr, CVelString& sErr) {
  CVelStringA sProxyHost = m_sHostA, sHost = m_sHostNameA, sHostEff = m_sHostNameEffA;
  int nProxyPort = m_nPort, nPort = m_nHostPort, nPortEff = m_nPorEfft;
  bool bSSL = m_bSSL, bSSLeff = m_bSSLeff, bHttpProxy = m_bHttpProxy;
  m_sHostNameA = sProxyHost;
  m_nHostPort = nProxyPort;
  m_bSSL = false;
  ForgetProxy();
  m_bInTunnelSetup = true;
  VelHttpTxn txn;
  txn.m_sReqHeadersA = "Proxy-Connection: Keep-Alive\r\n";
  CVelStringA sTarget;
  sTarget.Format("%s:%d", sHostEff.GetString(), nPortEff);
  bool bOk = SendReceive("CONNECT", sTarget, txn, false, eErr, sErr);
  m_sHostNameA = sHost;
  m_nHostPort = nPort;
  m_bSSL = bSSL;
  m_sHostNameEffA = sHostEff;
  m_nPorEfft = nPortEff;
  m_bSSLeff = bSSLeff;
  m_bHttpProxy = bHttpProxy;
  m_bInTunnelSetup = false;
  if (!bOk) {
    sErr = CVelString(u"Connect to Proxy: ") + sErr;
    // A proxy that answered and refused is not bypassed.
    if (!VelIsConnectionError(eErr) || txn.m_nStatus != 0) eErr = VelTErr_ProxyAuth;
    m_sock.Close(true);
    return false;
  }
  m_sHostA = sProxyHost;
  m_nPort = nProxyPort;
  m_bUseProxy = true;
  m_bHttpProxyEff = false;
  if (m_bSSLeff) return m_sock.SwitchToSecure(m_sHostNameEffA, m_sClientCertPath, eErr, sErr);
  return true;
}

bool VelSocketProxyHttp::ConnectSocket(bool bInitialConnect, bool bCopyTarget, ICopyProgress* pProgress, VelTErr& eErr,
                                       CVelString& sErr) {
  m_pProgress = pProgress;
  if (m_sHostNameA.IsEmpty()) {
    eErr = VelTErr_General;
    sErr = u"cannot connect to host with empty name";
    return false;
  }
  if (bCopyTarget) {
    m_sHostNameEffA = m_sHostNameA;
    m_nPorEfft = m_nHostPort;
    m_bSSLeff = m_bSSL;
    m_bHttpProxyEff = m_bHttpProxy;
  }
  m_bInTunnelSetup = false;
  m_eProxyAuthState = 0;
  m_bMustClose = false;
  m_nRedirects = 0;
  m_sUriRequestA.Empty();
  m_cookies.RemoveAll();
  if (m_bWinInet) {
    eErr = VelTErr_General;
    sErr = u"the platform HTTP stack is not present on this system";
    return false;
  }
  bool bProxyFailed = false;
  CVelString sProxyErr;
  for (;;) {
    if (bProxyFailed) {
      Log(2, CVelString(u"CONNECT proxy error, try direct connection: ") + sProxyErr);
      ForgetProxy();
      m_sock.Close(true);
    }
    if (VelIsPrivateAddress(m_sHostNameEffA)) {
      VelTrace(u"Local IP address, use direct connection\n");
      ForgetProxy();
    }
    if (m_bUseProxy) {
      VelTErr eLookup;
      if (!LookUpProxy(eLookup, sProxyErr)) {
        bProxyFailed = true;
        continue;
      }
    }
    if (m_sHostA.IsEmpty()) {
      ForgetProxy();
      m_sock.m_sClientCertPath = m_sClientCertPath;
      if (!m_sock.ConnectSock(m_sHostNameEffA, m_nPorEfft, m_bSSLeff, m_pProgress, eErr, sErr)) return false;
      break;
    }
    VelTErr eProxy;
    if (!m_sock.ConnectSock(m_sHostA, m_nPort, false, m_pProgress, eProxy, sProxyErr)) {
      bProxyFailed = true;
      continue;
    }
    // A secure server is always reached through a tunnel: never in clear via the proxy.
    if (m_bSSLeff) m_bHttpProxyEff = false;
    if (!m_bHttpProxyEff && !OpenTunnel(eErr, sErr)) return false;
    if (bInitialConnect) {
      CVelString s;
      s.Format(u"Using proxy %S:%d http-style=%d", m_sHostA.GetString(), m_nPort, m_bHttpProxyEff ? 1 : 0);
      Log(2, s);
    }
    break;
  }
  m_authState = 0;
  m_bConnected = true;
  return true;
}

bool VelSocketProxyHttp::ReConnectSocket(VelTErr& eErr, CVelString& sErr) {
  if (!m_sHostA.IsEmpty()) {
    if (!m_sock.ConnectSock(m_sHostA, m_nPort, false, m_pProgress, eErr, sErr)) return false;
    if (!m_bHttpProxyEff && !OpenTunnel(eErr, sErr)) return false;
  } else {
    m_sock.m_sClientCertPath = m_sClientCertPath;
    if (!m_sock.ConnectSock(m_sHostNameEffA, m_nPorEfft, m_bSSLeff, m_pProgress, eErr, sErr)) return false;
  }
  m_bConnected = true;
  return true;
}

// --- cookies -------------------------------------------------------------------------------

CVelString VelSocketProxyHttp::CookieFile(const CVelStringA& sHost) const {
  CVelString sFolder = VelGetNetSettings().m_sCookieFolder;
  if (sFolder.IsEmpty()) return CVelString();
  CVelString sDomain = RfDomainFromUrl(CVelString(u"http://") + Utf(sHost), true, false, false);
  // The name comes from the server: it must stay one plain file name in the folder.
  if (sDomain.IsEmpty() || sDomain.Find(u'/') >= 0 || sDomain.Find(u'\\') >= 0 || sDomain[0] == u'.' ||
      sDomain[0] == u'(')
    return CVelString();
  return sFolder + u"/" + sDomain + u".txt";
}

bool VelSocketProxyHttp::LoadCookies(VelTErr& /*eErr*/, CVelString& /*sErr*/) {
  if (!m_bSaveCookies) return true;
  if (!m_sCookiesHostA.IsEmpty() && m_sCookiesHostA.EqualsNoCase(m_sHostNameEffA.GetString())) return true;
  m_sCookiesHostA = m_sHostNameEffA;
  CVelString sFile = CookieFile(m_sHostNameEffA);
  if (sFile.IsEmpty()) return true;
  CVelStringA sContent;
  VelTErr e;
  CVelString s;
  // A missing, unreadable or oversized file is skipped.
  if (TsReadFileIntoString(sFile, kMaxCookieFile, sContent, e, s)) {
    bool bChanged = false;
    VelParseCookieLines(sContent, m_cookies, &bChanged);
  }
  return true;
}

bool VelSocketProxyHttp::SaveCookies(VelTErr& eErr, CVelString& sErr) {
  CVelString sFile = CookieFile(m_sHostNameEffA);
  if (sFile.IsEmpty()) return true;
  if (!TsWriteFileFromString(sFile, VelCookieFileText(m_cookies), eErr, sErr)) {
    sErr = CVelString(u"writing cookie: ") + sErr;
    return false;
  }
  return true;
}

// --- file bodies ---------------------------------------------------------------------------

bool VelSocketProxyHttp::UploadFile(TsFileToRead& file, bool bChunked, VelHttpTxn& txn, VelTErr& eErr,
                                    CVelString& sErr) {
  VelTrace(u"VelSocketProxyHttp::UploadFile: ftr_src=%s bChunked=%d cbTotal=%lld\n", file.GetDescr().GetString(),
           bChunked ? 1 : 0, static_cast<long long>(txn.m_n64SendBodyLen));
  eErr = VelTErr_None;
  if (!file.SetFilePosn(eErr, sErr)) return false;
  int64_t nSent = 0;
  bool bSpan = m_pProgress && m_pProgress->GetComboSpan() > 0;
  for (;;) {
    uint32_t nRead = 0;
    if (!file.ReadFromFile(&nRead, eErr, sErr)) {
      if (eErr == VelTErr_ConnLost) eErr = VelTErr_General;
      return false;
    }
    if (nRead == 0) break;
    const char* p = reinterpret_cast<const char*>(file.GetBuffer());
    bool bOk = bChunked ? VelHttpSendChunk(m_sock, p, static_cast<int>(nRead), eErr, sErr)
                        : m_sock.SendBuf(p, static_cast<int>(nRead), eErr, sErr);
    if (!bOk) {
      sErr = CVelString(u"Cannot write remote file: ") + sErr;
      return false;
    }
    nSent += nRead;
    if (!bChunked && nSent > txn.m_n64SendBodyLen) break;
    m_tLastProgress = NowSec();
    if (m_pProgress) {
      if (bSpan) m_pProgress->SetComboOffset(0);
      bool bGoOn = ProgressCombo(m_pProgress, true, nSent, eErr, sErr);
      if (bSpan) m_pProgress->SetComboOffset(nSent);
      if (!bGoOn) {
        VelTrace(u"VelSocketProxyHttp::UploadFile: UserStop err=%s\n", sErr.GetString());
        return false;
      }
    }
  }
  if (!bChunked && nSent != txn.m_n64SendBodyLen) {
    eErr = VelTErr_Server;
    sErr.Format(nSent < txn.m_n64SendBodyLen ? u"Uploaded file shorter than promised: expected %lld, actual %lld bytes"
                                             : u"Uploaded file longer than promised: expected %lld, actual %lld bytes",
                static_cast<long long>(txn.m_n64SendBodyLen), static_cast<long long>(nSent));
    // The promised length is broken: this connection cannot carry another request.
    m_sock.Close(true);
    return false;
  }
  if (bChunked && !VelHttpSendChunk(m_sock, nullptr, 0, eErr, sErr)) {
    sErr = CVelString(u"Cannot write chunk: ") + sErr;
    return false;
  }
  txn.m_n64SendBodyLen = nSent;
  return true;
}

bool VelSocketProxyHttp::DownloadFile(const CVelString& sLocalPath, VelHttpTxn& txn, VelTErr& eErr, CVelString& sErr) {
  int64_t nLen = txn.m_RecvBody.m_n64Len;
  VelTrace(u"VelSocketProxyHttp::DownloadFile: sLocPath=%s n64RecvLen=%lld\n", sLocalPath.GetString(),
           static_cast<long long>(nLen));
  bool bChunked = nLen == kVelHttpLenChunked;
  if (m_pProgress && m_pProgress->GetComboTotal() != 0 && !bChunked && nLen != kVelHttpLenUnknown)
    m_pProgress->SetComboTotal(nLen);
  VelHttpBodyWriter writer(txn.m_RecvBody, 0, false);
  writer.m_nMaxTotal = txn.m_n64RecvMax;
  writer.m_pProgress = m_pProgress;
  writer.m_ptLastProgress = &m_tLastProgress;
  if (!writer.OpenFile(sLocalPath, eErr, sErr)) return false;
  bool bEarly = false;
  bool bOk = VelHttpReceiveBodyInto(m_sock, nLen, true, writer, &bEarly, eErr, sErr);
  if (!bOk) {
    if (bEarly) {
      eErr = VelTErr_ConnLost;
      sErr = u"Premature end of file while reading remote file";
    } else if (VelIsConnectionError(eErr)) {
      sErr = CVelString(u"Downloading file: ") + sErr;
    }
    return false;
  }
  if (m_bMustClose) m_sock.Close(false);
  if (RfEndsWithNoCase(sLocalPath, u"._tstmp")) {
    VelTErr e;
    CVelString s;
    if (!TsSetFileAttributes(sLocalPath, 0x80, e, s)) VelTrace(u"Orvane: UnHide tmp file err: %s\n", s.GetString());
  }
  txn.m_RecvBody.m_n64Len = writer.Written();
  return true;
}

// --- the exchange --------------------------------------------------------------------------

bool VelSocketProxyHttp::SendReceive(const CVelStringA& sMethodA, const CVelStringA& sUriRequestInA, VelHttpTxn& txn,
                                     bool bReadTillClose, VelTErr& eErr, CVelString& sErr) {
  eErr = VelTErr_None;
  if (m_pProgress && !ProgressCombo(m_pProgress, false, -1, eErr, sErr)) return false;
  // 1. A redirect of an earlier call moved the connection: back to the configured server.
  if (!m_sHostNameEffA.IsEmpty() && !m_bInTunnelSetup && !OnConfiguredServer()) m_sock.Close(true);
  m_sHostNameEffA = m_sHostNameA;
  m_nPorEfft = m_nHostPort;
  m_bSSLeff = m_bSSL;
  m_bHttpProxyEff = m_bHttpProxy;
  txn.ClearResponse();

  // 2. Body source.
  bool bFileBody = false;
  CVelStringA sBodyDescr = "none";
  if (txn.m_pSendFile && (!txn.m_pSendFile->m_sFilePath.IsEmpty() || txn.m_pSendFile->IsOpen())) {
    if (!txn.m_pSendFile->OpenFile(eErr, sErr)) return false;
    bFileBody = true;
    txn.m_n64SendBodyLen = txn.m_pSendFile->GetFileSize();
    sBodyDescr.Format("file@%lld:%S", static_cast<long long>(txn.m_n64SendBodyLen),
                      RfEscapeForDisplay(txn.m_pSendFile->m_sFilePath).GetString());
  } else if (!txn.m_sSendBodyA.IsEmpty()) {
    txn.m_n64SendBodyLen = txn.m_sSendBodyA.GetLength();
    sBodyDescr.Format("mem@%d", txn.m_sSendBodyA.GetLength());
  }
  if (m_pProgress && m_pProgress->cbIsLogEnabled(3)) {
    CVelString s;
    s.Format(u"CReq-> %S:%d %S %S h=[%S] b=[%S]", m_sHostNameA.GetString(), m_nHostPort, sMethodA.GetString(),
             RfEscapeForDisplayA(sUriRequestInA).GetString(), VelHttpLogAuthHeaders(txn.m_sReqHeadersA).GetString(),
             sBodyDescr.GetString());
    m_pProgress->cbFsLog(3, s);
  }
  if (m_bWinInet) {
    eErr = VelTErr_Server;
    sErr = u"the platform HTTP stack is not present on this system";
    return false;
  }
  if (!txn.m_sSendBodyA.IsEmpty() && !bFileBody && txn.m_n64SendBodyLen >= kMaxMemSendBody) {
    eErr = VelTErr_General;
    sErr.Format(u"HTTP string body too long: %lld", static_cast<long long>(txn.m_n64SendBodyLen));
    return false;
  }

  const bool bResendable = IsIdempotentAfterSend(sMethodA);
  const VelNetSettings settings = VelGetNetSettings();
  int nAttempts = 0;
  CVelString sPrefix;
  bool bDropProxy = false;
  int nStale = 0;
  CVelStringA sUri = sUriRequestInA;

  for (;;) {
    // 3. An attempt.
    eErr = VelTErr_None;
    txn.ClearResponse();
    if (!m_bInTunnelSetup) m_sUriRequestA = sUri;
    if (m_pProgress && m_pProgress->cbShouldStop(eErr, sErr)) return false;
    if (bDropProxy) {
      Log(1, CVelString(u"HTTP proxy error, try direct connection: ") + sErr);
      ForgetProxy();
      m_sock.Close(true);
    }
    if (nAttempts >= m_nMaxAttempts) {
      eErr = VelTErr_Server;
      sErr = sPrefix + u"; Too many send-receive attempts, please report to " + Utf(settings.m_sSupportAddress);
      return false;
    }
    ++nAttempts;
    // A kept connection with bytes nobody asked for (a server that sent more than an
    // answer said, or its close): the next answer read there would begin with them.
    if (m_sock.IsConnected() && m_sock.HasInputWaiting()) {
      VelTrace(u"VelSocketProxyHttp::SendReceive: unasked input on the kept connection, reconnecting\n");
      m_sock.Close(true);
    }
    bool bReused = m_sock.IsConnected();
    if (!bReused) {
      m_sock.Close(true);
      if (!ReConnectSocket(eErr, sErr)) {
        Disconnect();
        if (!sPrefix.IsEmpty()) sErr = sPrefix + u", on reconnect: " + sErr;
        return false;
      }
    }

    // 4. The head.
    const bool bToServer = !m_bInTunnelSetup && OnConfiguredServer();
    CVelStringA sHeaders =
        bToServer || m_bInTunnelSetup ? txn.m_sReqHeadersA : WithoutAuthorization(txn.m_sReqHeadersA);
    if (m_authState != 0 && bToServer) {
      if (m_sUserID.IsEmpty()) {
        eErr = VelTErr_Auth;
        sErr.Format(u"Server requests authentication %d, but you have not provided even UserID", m_authState);
        return false;
      }
      if (m_authState == 2) {
        CVelStringA sLine;
        m_digest.GetResp(&sLine, sMethodA, sUri, m_sUserID);
        sHeaders += sLine;
      } else {
        sHeaders += "Authorization: Basic ";
        sHeaders += VelBase64EncodeString(RfUnicodeToUtf8(m_sUserID + u":" + m_sPassword));
        sHeaders += "\r\n";
      }
    }
    if (((m_bUseProxy && m_bHttpProxyEff) || m_bInTunnelSetup) && m_eProxyAuthState != 0) {
      if (m_sUserIdA.IsEmpty()) {
        eErr = VelTErr_Auth;
        sErr.Format(u"Proxy requests authentication %d, but you have not provided even UserID", m_eProxyAuthState);
        return false;
      }
      sHeaders += "Proxy-Authorization: Basic ";
      sHeaders += VelBase64EncodeString(m_sUserIdA + ":" + m_sPasswordA);
      sHeaders += "\r\n";
    }
    if (m_bSendCookies && bToServer) {
      LoadCookies(eErr, sErr);
      CVelStringA sCookies;
      VelHttpCookieHeader(m_cookies, m_bSSLeff, &sCookies);
      if (!sCookies.IsEmpty()) sHeaders.AppendFormat("Cookie: %s\r\n", sCookies.GetString());
    }
    if (!RfStartsWithNoCaseA(sHeaders, "Date:") && sHeaders.Find("\r\nDate:") < 0) {
      CVelStringA sDate;
      CVelString sDateErr;
      if (TsUnixTimeToInetTime(static_cast<int64_t>(std::time(nullptr)), sDate, sDateErr))
        sHeaders.AppendFormat("Date: %s\r\n", sDate.GetString());
    }
    bool bExpectSent = false;
    if (!m_bUseProxy && txn.m_bAllowExpect100 && txn.m_n64SendBodyLen >= kExpectFrom) {
      sHeaders += "Expect: 100-continue\r\n";
      bExpectSent = true;
    }
    CVelStringA sRequestLine;
    if (m_bUseProxy && m_bHttpProxyEff)
      sRequestLine.Format("%s http://%s:%d%s HTTP/1.1", sMethodA.GetString(), m_sHostNameEffA.GetString(), m_nPorEfft,
                          sUri.GetString());
    else
      sRequestLine.Format("%s %s HTTP/1.1", sMethodA.GetString(), sUri.GetString());
    int64_t nContentLength = txn.m_n64SendBodyLen + txn.m_sSendPrefixA.GetLength() + txn.m_sSendSuffixA.GetLength();

    auto sendBody = [&]() {
      if (!txn.m_sSendPrefixA.IsEmpty() && !m_sock.SendString(txn.m_sSendPrefixA, eErr, sErr)) return false;
      if (bFileBody) {
        if (!UploadFile(*txn.m_pSendFile, false, txn, eErr, sErr)) return false;
      } else if (!txn.m_sSendBodyA.IsEmpty() && !m_sock.SendString(txn.m_sSendBodyA, eErr, sErr)) {
        return false;
      }
      if (!txn.m_sSendSuffixA.IsEmpty() && !m_sock.SendString(txn.m_sSendSuffixA, eErr, sErr)) return false;
      return true;
    };
    bool bSent =
        VelHttpDefaultHeaders(m_sock, sRequestLine, sHeaders, m_sHostNameEffA, false, nContentLength, eErr, sErr) &&
        (bExpectSent || sendBody()) && m_sock.Flush(eErr, sErr);
    bool bRetry = false;
    // The response head (again after an interim answer). The interim answers before a
    // final one share one time-out; the body sent after a 100 Continue starts a new one.
    int nInterim = 0;
    int64_t nHeadDeadlineMs = 0;
    for (;;) {
      if (!bSent) {
        if (m_pProgress && m_pProgress->cbShouldStop(eErr, sErr)) {
          m_sock.Close(true);
          return false;
        }
        if (!txn.m_bNoRetry && !m_sock.m_bTimedOut && VelIsConnectionError(eErr) && nAttempts < 2 &&
            (bResendable || bReused)) {
          if (sPrefix.IsEmpty()) sPrefix = sErr;
          m_sock.Close(true);
          bRetry = true;
          break;
        }
        m_sock.Close(false);
        sErr = CVelString(u"uploading file: ") + sErr;
        return false;
      }
      int64_t nLen = 0;
      if (nHeadDeadlineMs == 0 && m_sock.SocketTimeout() > 0)
        nHeadDeadlineMs = vSocket::NowMs() + int64_t{m_sock.SocketTimeout()} * 1000;
      m_sock.m_nHeadDeadlineMs = nHeadDeadlineMs;
      bool bHead =
          vHttpRecvResponse(m_sock, &nLen, txn.m_headers, &txn.m_nStatus, &txn.m_sReasonA, &m_bMustClose, eErr, sErr);
      m_sock.m_nHeadDeadlineMs = 0;
      txn.m_RecvBody.m_n64Len = nLen;
      if (bHead && nLen == kVelHttpLenUnknown &&
          (txn.m_nStatus == 0 || (txn.m_nStatus >= 100 && txn.m_nStatus < 200) || txn.m_nStatus == 204 ||
           txn.m_nStatus == 304))
        txn.m_RecvBody.m_n64Len = nLen = 0;
      txn.m_sServerA = txn.GetRespHeader("server");
      if (RfStartsWithNoCaseA(txn.m_sServerA, "VelSocket/"))
        VelParseIpV4(txn.m_peerVersion, txn.m_sServerA.Mid(10).GetString());
      if (!bHead) {
        if (m_pProgress && m_pProgress->cbShouldStop(eErr, sErr)) return false;
        // A server that stayed silent for the whole time-out is not asked again: the
        // time-out bounds the exchange, not each connection.
        if (!txn.m_bNoRetry && !m_sock.m_bTimedOut && eErr == VelTErr_ConnClosedEarly && nAttempts < 3 &&
            (bResendable || bReused)) {
          if (sPrefix.IsEmpty()) sPrefix = sErr;
          m_sock.Close(true);
          bRetry = true;
          break;
        }
        m_sock.Close(true);
        return false;
      }
      if (bReadTillClose && !m_bMustClose && nLen == kVelHttpLenUnknown) m_bMustClose = true;
      // A final answer instead of "100 Continue": the promised body was never sent, so the
      // server's idea of where the next request starts cannot be trusted.
      if (bExpectSent && txn.m_nStatus != 100) m_bMustClose = true;
      // Interim answers ("100 Continue", "102 Processing", ...) come before the final one;
      // 101 switches protocols, which this client never asks for, and counts as final.
      if (txn.m_nStatus >= 100 && txn.m_nStatus < 200 && txn.m_nStatus != 101) {
        txn.m_RecvBody.m_bComplete = true;
        if (++nInterim > kMaxInterimAnswers) {
          m_sock.Close(true);
          eErr = VelTErr_Server;
          sErr.Format(u"The server sent more than %d interim answers (last: %d) without a final one",
                      kMaxInterimAnswers, txn.m_nStatus);
          return false;
        }
        if (txn.m_nStatus == 100 && bExpectSent) {
          bExpectSent = false;
          nHeadDeadlineMs = 0;
          bSent = sendBody() && m_sock.Flush(eErr, sErr);
        }
        continue;
      }
      break;
    }
    if (bRetry) continue;

    // 5. The response body.
    if (!sMethodA.EqualsNoCase("HEAD")) {
      VelHttpInBody& body = txn.m_RecvBody;
      bool b2xx = txn.m_nStatus >= 200 && txn.m_nStatus < 300;
      CVelString sTarget = b2xx ? body.m_sPath : CVelString();
      if (!b2xx && !body.m_bTempFile) body.m_sPath.Empty();
      int64_t nLen = body.m_n64Len;
      if (sTarget.IsEmpty() && nLen != kVelHttpLenChunked && nLen != kVelHttpLenUnknown &&
          nLen >= kVelHttpFileBodyFrom) {
        if (!TsCreateTempFolder(settings.m_sTempFolder, nullptr, sTarget, eErr, sErr)) return false;
        body.m_sPath = sTarget;
        body.m_bTempFile = true;
      }
      body.m_bComplete = true;
      if (b2xx && txn.m_n64RecvMax >= 0 && nLen != kVelHttpLenChunked && nLen != kVelHttpLenUnknown &&
          nLen > txn.m_n64RecvMax) {
        m_sock.Close(true);
        txn.m_headers.RemoveAll();
        eErr = VelTErr_Server;
        sErr.Format(u"The server announces %lld bytes where %lld were expected", static_cast<long long>(nLen),
                    static_cast<long long>(txn.m_n64RecvMax));
        return false;
      }
      if (!sTarget.IsEmpty()) {
        if (!DownloadFile(sTarget, txn, eErr, sErr)) {
          if (eErr == VelTErr_Stopped) return false;
          if (!txn.m_bNoRetry && !m_sock.m_bTimedOut && VelIsConnectionError(eErr) && nAttempts < 2 && bResendable) {
            if (sPrefix.IsEmpty()) sPrefix = sErr;
            m_sock.Close(true);
            continue;
          }
          m_sock.Close(false);
          txn.m_headers.RemoveAll();
          sErr = CVelString(u"Cannot download file: ") + sErr;
          return false;
        }
      } else {
        // A body of no stated length spills into a temporary file past the memory bound
        // when the caller takes one; otherwise it fails there instead of growing.
        bool bOpenEnded = nLen == kVelHttpLenChunked || nLen == kVelHttpLenUnknown;
        VelHttpBodyWriter writer(body, bOpenEnded ? kVelHttpMaxMemBody : nLen, txn.m_bAllowBodyInFile);
        if (b2xx) writer.m_nMaxTotal = txn.m_n64RecvMax;
        bool bEarly = false;
        if (!VelHttpReceiveBodyInto(m_sock, nLen, bReadTillClose, writer, &bEarly, eErr, sErr)) {
          txn.m_headers.RemoveAll();
          sErr = CVelString(u"Receiving body: ") + sErr;
          return false;
        }
        if (bOpenEnded) body.m_n64Len = writer.Written();
      }
    } else {
      txn.m_RecvBody.m_bComplete = true;
    }
    // Bytes past the answer's end (a body longer than its length, a body to a HEAD or a
    // 204) belong to no answer: the connection is not used again.
    if (m_bMustClose || m_sock.HasBufferedBytes()) m_sock.Close(m_bMustClose ? false : true);

    // 6. Cookies, from the configured server only.
    if (m_bSendCookies && bToServer) {
      CVelStringA sSetCookie = txn.GetRespHeader("set-cookie");
      bool bChanged = false;
      VelParseCookieLines(sSetCookie, m_cookies, &bChanged);
      if (bChanged && m_bSaveCookies && !SaveCookies(eErr, sErr)) return false;
    }

    // 7. The status.
    int nStatus = txn.m_nStatus;
    if (nStatus >= 200 && nStatus < 300) {
      m_bConnected = true;
      return true;
    }
    if ((nStatus == 401 || nStatus == 403) && m_bInTunnelSetup) {
      // Only the proxy answers a CONNECT: some proxies refuse credentials this way.
      eErr = VelTErr_ProxyAuth;
      sErr = m_eProxyAuthState == 1 ? CVelString(u"Incorrect Proxy Basic Authentication Credentials") : ServerSays(txn);
      return false;
    }
    if (nStatus == 401 || nStatus == 403) {
      sErr = ServerSays(txn);
      CVelStringA sChallenge = txn.GetRespHeader("www-authenticate");
      if (sChallenge.IsEmpty()) {
        eErr = VelTErr_Server;
        return false;
      }
      if (!bToServer) {
        // Credentials are for the configured server only.
        eErr = VelTErr_Auth;
        sErr += u"; credentials are not sent to another host";
        return false;
      }
      VelAuthMethodMap methods;
      int nMethod = 0;
      CVelString sParseErr;
      if (!VelHttpGetAuthMethod(sChallenge, methods, &nMethod, eErr, sParseErr)) {
        sErr += CVelString(u"; auth: ") + sParseErr;
        return false;
      }
      if (nMethod == VelAuthBasic && m_bRefuseBasicInClear && !m_bSSLeff) {
        eErr = VelTErr_Auth;
        sErr += u"; the server asks for the password in clear text over an unencrypted connection, which is refused";
        return false;
      }
      if (nMethod == VelAuthBasic) {
        if (m_authState == 1) {
          eErr = VelTErr_Auth;
          sErr = CVelString(u"Incorrect Basic auth UserID or Password: ") + sErr;
          return false;
        }
        Log(3, CVelString(u"Basic authentication requested by server ") + W(m_sHostNameEffA) + u": " +
                   Utf(RfEscapeForDisplayA(txn.m_sServerA)));
        m_authState = 1;
        sPrefix = u"[requesting Basic auth]: ";
        continue;
      }
      if (nMethod == VelAuthDigest) {
        bool bStale = false;
        m_digest.Parse(methods, m_sUserID, m_sPassword, &bStale);
        if (m_authState == 2) {
          if (!bStale) {
            eErr = VelTErr_Auth;
            sErr = CVelString(u"Incorrect Digest auth UserID or Password: ") + sErr;
            return false;
          }
          if (++nStale >= 5) {
            eErr = VelTErr_Auth;
            sErr = u"Digest authentication failed due to everlasting nonce expiration";
            return false;
          }
          sPrefix = u"[Digest auth stale nonce]: ";
          continue;
        }
        Log(3, CVelString(u"Digest authentication requested by server ") + W(m_sHostNameEffA) + u": " +
                   Utf(RfEscapeForDisplayA(txn.m_sServerA)));
        m_authState = 2;
        sPrefix = u"[requesting Digest auth]: ";
        continue;
      }
      eErr = VelTErr_Auth;
      sErr = CVelString(u"Auth method not supported: ") + Utf(RfEscapeForDisplayA(sChallenge)) + u", Error: " + sErr;
      return false;
    }
    if (nStatus == 407) {
      CVelStringA sChallenge = txn.GetRespHeader("proxy-authenticate");
      VelAuthMethodMap methods;
      int nMethod = 0;
      CVelString sParseErr;
      VelTErr eParse;
      if (!VelHttpGetAuthMethod(sChallenge, methods, &nMethod, eParse, sParseErr)) {
        eErr = VelTErr_ProxyAuth;
        sErr = ServerSays(txn) + u"; proxy header: " + sParseErr;
        return false;
      }
      if (nMethod == VelAuthBasic && m_eProxyAuthState != 1) {
        if (m_bInTunnelSetup)
          Log(2, CVelString(u"Basic authentication requested by Connect proxy ") + W(m_sHostNameEffA));
        else
          Log(2, CVelString(u"Basic authentication requested by HTTP proxy ") + W(m_sHostA));
        m_eProxyAuthState = 1;
        sPrefix = u"[requesting proxy Basic auth]: ";
        continue;
      }
      // A proxy that refuses is never bypassed.
      eErr = VelTErr_ProxyAuth;
      if (nMethod == VelAuthBasic)
        sErr = u"Incorrect Proxy Basic Authentication Credentials";
      else
        sErr = CVelString(u"Proxy Auth method not supported: ") + Utf(RfEscapeForDisplayA(sChallenge)) + u", Error: " +
               ServerSays(txn);
      return false;
    }
    if (nStatus == 301 || nStatus == 302 || nStatus == 307) {
      CVelStringA sLocation = txn.GetRespHeader("location");
      if (sLocation.IsEmpty()) {
        eErr = VelTErr_Server;
        sErr = u"Cannot get redirect location";
        return false;
      }
      CVelUrl url;
      CVelString sLocationW = Utf(sLocation);
      if (sLocation[0] == '/')
        sLocationW = CVelString(m_bSSLeff ? u"https://" : u"http://") + W(m_sHostNameEffA) + u":" +
                     RfInt64ToStr(m_nPorEfft) + sLocationW;
      if (!url.CrackUrl(sLocationW.GetString()) || (url.GetScheme() != 2 && url.GetScheme() != 3) ||
          url.GetHostName()[0] == 0) {
        eErr = VelTErr_Server;
        sErr = u"Cannot parse redirect URL";
        return false;
      }
      bool bSecure = url.GetScheme() == 3;
      if (m_bSSLeff && !bSecure) {
        eErr = VelTErr_Server;
        sErr = CVelString(u"Redirect from https to http refused: ") + RfEscapeForDisplay(sLocationW);
        return false;
      }
      if (m_nRedirects++ < 3) Log(3, CVelString(u"Redirecting to ") + RfEscapeForDisplay(sLocationW));
      CVelStringA sHost = RfUnicodeToUtf8(url.GetHostName());
      int nPort = url.GetPortNumber();
      if (!sHost.EqualsNoCase(m_sHostNameEffA.GetString()) || nPort != m_nPorEfft || bSecure != m_bSSLeff) {
        Disconnect();
        m_sHostNameEffA = sHost;
        m_nPorEfft = nPort;
        m_bSSLeff = bSecure;
        m_bHttpProxyEff = !bSecure;
        m_sUrlA = RfUnicodeToUtf8(sLocationW);
        // Authentication and the jar stay with the configured server; ConnectSocket
        // clears them.
        CVelStringA sSavedCookieHost = m_sCookiesHostA;
        int nRedirects = m_nRedirects;
        int nAuth = m_authState;
        int nProxyAuth = m_eProxyAuthState;
        CVelStringA sJar = VelCookieFileText(m_cookies);
        if (!ConnectSocket(false, false, m_pProgress, eErr, sErr)) {
          Disconnect();
          sErr = CVelString(u"when redirecting: ") + sErr;
          return false;
        }
        m_nRedirects = nRedirects;
        m_authState = nAuth;
        m_eProxyAuthState = nProxyAuth;
        bool bIgnored = false;
        VelParseCookieLines(sJar, m_cookies, &bIgnored);
        m_sCookiesHostA = sSavedCookieHost;
      }
      sUri = RfUnicodeToUtf8(url.GetPathAndExtra());
      if (sUri.IsEmpty()) sUri = "/";
      sPrefix = u"[redirecting]: ";
      continue;
    }
    if (nStatus == 503 && !txn.GetRespHeader("retry-after").IsEmpty()) {
      if (settings.m_nRetryWaitSec > 0) TsSleepSec(settings.m_nRetryWaitSec);
      sPrefix = CVelString(u"Server wants retry: ") + Utf(RfEscapeForDisplayA(txn.m_sReasonA));
      continue;
    }
    eErr = nStatus == 507 ? int{VelTErr_DiskFull} : int{VelTErr_Server};
    sErr = ServerSays(txn);
    return false;
  }
}

}  // namespace ts
