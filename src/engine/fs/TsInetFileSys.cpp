/*
 * Turns a connection record into the host, port, scheme and credentials of an HTTP connection, and
 * ties that connection's life to the file system object. TsExtractUseridPasswordFromUrl fills
 * m_params step by step; GetHostPort and GetSchemeName read the same fields back to build the
 * request URL. Init returns parameters and socket to their starting state, and the destructor runs
 * it again.
 */
#include "engine/fs/TsInetFileSys.h"

#include "engine/base/VelStringUtil.h"
#include "engine/base/VelTrace.h"
#include "engine/io/TsPath.h"
#include "engine/net/CVelUrl.h"

namespace ts {

TsInetFileSys::~TsInetFileSys() { TsInetFileSys::Init(); }

void TsInetFileSys::Init() {
  if (m_bConnected) VelTrace(u"TsInetFileSys::Init(): disconnect\n");
  m_params = VelHttpConnParams();
  m_sock.Disconnect();
  m_bWasConnected = false;
  TsFileSys::Init();
}

ICopyProgress* TsInetFileSys::SetProgress(ICopyProgress* pProgress) {
  // Both the connection and the socket inside it get the pointer; setting one alone would leave
  // the other with the previous interface.
  m_sock.m_pProgress = pProgress;
  m_sock.m_sock.SetProgress(pProgress);
  return TsFileSys::SetProgress(pProgress);
}

CVelString TsInetFileSys::GetSchemeName() {
  CVelString sPrefix = GetText(kTsTextUrlPrefix);
  if (GetBool(kTsPropHasSecure) && !GetBool(kTsPropSecureNotPrefix) && m_params.m_bSSL &&
      RfEndsWithNoCase(sPrefix, u"://"))
    return sPrefix.Left(sPrefix.GetLength() - 3) + u"s://";
  return sPrefix;
}

CVelString TsInetFileSys::GetHostPort() {
  CVelString s = GetSchemeName() + RfUtf8ToUnicodeStr(m_params.m_sHostNameA);
  // Port 0 means not set and adds nothing to the text.
  if (m_params.m_nHostPort != 0 &&
      static_cast<uint16_t>(m_params.m_nHostPort) != static_cast<uint16_t>(GetDefaultPort()))
    s.AppendFormat(u":%d", m_params.m_nHostPort);
  return s;
}

bool TsExtractUseridPasswordFromUrl(TsInetFileSys* pFs, const TsConnectInfo& conn, const char* szPlainScheme,
                                    int nPlainPort, const char* szSecureScheme, int nSecurePort, bool bUrlStyleTrimming,
                                    CVelString& sPath, CVelString& sErr) {
  VelTrace(u"TsExtractUseridPasswordFromUrl: fs_conn=[%s]\n", conn.Dump().GetString());
  VelHttpConnParams& params = pFs->m_params;
  CVelUrl url;
  if (!url.CrackUrl(conn.m_sUrl.GetString())) {
    sErr = u"Cannor parse URL " + TsMaskUrlPassword(conn.m_sUrl);
    return false;
  }
  const CVelString sPathAndExtra = url.GetPathAndExtra();
  sPath = sPathAndExtra;
  if (bUrlStyleTrimming) {
    // "/dir//" becomes "/dir", while a path ending in "://" stops the loop and keeps its slashes.
    while (!sPath.IsEmpty() && (sPath[sPath.GetLength() - 1] == u'/' || sPath[sPath.GetLength() - 1] == u'\\') &&
           !RfEndsWith(sPath, u"://"))
      sPath.Truncate(sPath.GetLength() - 1);
  } else {
    sPath.TrimRight(u"/\\");
  }
  // The URL's user name is taken before it is cleared from url; an empty one falls back to the
  // record.
  params.m_sUserID = *url.GetUserName() ? CVelString(url.GetUserName()) : conn.m_sUserID;
  url.SetUserName(u"");
  if (*url.GetPassword()) {
    params.m_sPassword = url.GetPassword();
  } else if (!conn.GetPwd(params.m_sPassword, sErr)) {
    return false;
  }
  url.SetPassword(u"");
  params.m_bSendCookies = conn.m_bSendCookies;
  params.m_bWinInet = conn.m_bWinInet;
  params.m_bUseProxy = conn.m_bUseProxy;
  params.m_bSaveCookies = false;
  params.m_bParsed = true;
  const CVelString sScheme = url.GetSchemeName();
  if (*szPlainScheme && sScheme.EqualsNoCase(CVelString(szPlainScheme).GetString())) {
    params.m_bSSL = false;
    params.m_nHostPort = nPlainPort;
  } else if (*szSecureScheme && sScheme.EqualsNoCase(CVelString(szSecureScheme).GetString())) {
    params.m_bSSL = true;
    params.m_nHostPort = nSecurePort;
  } else {
    sErr.Format(u"URL must have %S:// or %S:// prefix", szPlainScheme, szSecureScheme);
    VelTrace(u"TsExtractUseridPasswordFromUrl: err=%s\n", sErr.GetString());
    return false;
  }
  // A port written in the URL replaces the scheme's default set above.
  if (url.GetPortNumber() != 0) params.m_nHostPort = url.GetPortNumber();
  params.m_sHostNameA = RfUnicodeToUtf8(CVelString(url.GetHostName()));
  if (params.m_sHostNameA.IsEmpty()) {
    sErr = u"Host Name cannot be empty";
    return false;
  }
  params.m_bHttpProxy = !params.m_bSSL;
  // GetHostPort reads m_bSSL, m_sHostNameA and m_nHostPort, so all three must be set by now.
  params.m_sUrl = pFs->GetHostPort();
  // The untrimmed path is appended: for "/dir/" the request URL keeps the last slash that sPath
  // has lost.
  if (!sPathAndExtra.IsEmpty()) {
    params.m_sUrl.TrimRight(u"/\\");
    params.m_sUrl += sPathAndExtra;
  }
  VelTrace(u"TsExtractUseridPasswordFromUrl: http_conn=[url=%s user=%s ssl=%d port=%d]\n", params.m_sUrl.GetString(),
           pFs->UserIdIsSecret() ? u"..." : params.m_sUserID.GetString(), params.m_bSSL ? 1 : 0, params.m_nHostPort);
  return true;
}

}  // namespace ts
