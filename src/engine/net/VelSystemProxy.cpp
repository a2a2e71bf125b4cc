/*
 * Picks a proxy from environment variables and splits its value into host, port and credentials.
 * The exclusion list is tested first and a match ends the search, so a malformed proxy value does
 * no harm to an excluded host. The outputs are written after the value has passed its checks, and
 * a failure leaves them as the caller set them.
 */
#include "engine/net/VelSystemProxy.h"

#include <cstdlib>

#include "engine/base/VelStringUtil.h"
#include "engine/base/VelTrace.h"
#include "engine/net/CVelUrl.h"

namespace ts {

namespace {

// An empty variable counts as unset: an empty lower-case one falls through to the upper-case one,
// and the result is empty if neither has text.
CVelStringA Env(const char* szLower, const char* szUpper) {
  const char* p = std::getenv(szLower);
  if (!p || !*p) p = std::getenv(szUpper);
  return CVelStringA(p ? p : "");
}

// With host "api.example.com" the entry ".example.com" loses its dot, nLen is 15 - 11 = 4, the
// character before that is a dot and the tails agree. "badexample.com" gives nLen 3 with a 'd'
// before it, so it does not match.
bool NoProxyMatches(const CVelStringA& sNoProxy, const CVelStringA& sHost) {
  int nPos = 0;
  for (;;) {
    CVelStringA sEntry = sNoProxy.Tokenize(", \t", nPos);
    if (nPos < 0) return false;
    sEntry.Trim();
    if (sEntry == "*") return true;
    int iColon = sEntry.Find(':');
    if (iColon >= 0) sEntry = sEntry.Left(iColon);
    sEntry.TrimLeft('.');
    if (sEntry.IsEmpty()) continue;
    if (sHost.EqualsNoCase(sEntry.GetString())) return true;
    int nLen = sHost.GetLength() - sEntry.GetLength();
    if (nLen > 0 && sHost[nLen - 1] == '.' && sHost.Mid(nLen).EqualsNoCase(sEntry.GetString())) return true;
  }
}

}  // namespace

bool VelGetSystemProxySettings(const CVelStringA& sHostNameA, int nPort, const CVelStringA& sUrlA,
                               CVelStringA* pProxyHost, int* pProxyPort, CVelStringA* pProxyUser,
                               CVelStringA* pProxyPassword, VelTErr& eErr, CVelString& sErr) {
  VelTraceA("+++VelGetSystemProxySettings: sHostNameA=%S sUrlA=%S ip_port=%d\n", sHostNameA.GetString(),
            sUrlA.GetString(), nPort);
  if (NoProxyMatches(Env("no_proxy", "NO_PROXY"), sHostNameA)) return true;
  CVelStringA sValue =
      RfStartsWithNoCaseA(sUrlA, "https:") ? Env("https_proxy", "HTTPS_PROXY") : Env("http_proxy", "HTTP_PROXY");
  if (sValue.IsEmpty()) sValue = Env("all_proxy", "ALL_PROXY");
  if (sValue.IsEmpty()) return true;
  CVelStringA sFull = sValue.Find("://") < 0 ? CVelStringA("http://") + sValue : sValue;
  CVelUrl url;
  CVelString sWide = RfUtf8ToUnicodeStr(sFull);
  if (!url.CrackUrl(sWide.GetString()) || url.GetHostName()[0] == 0 || url.GetScheme() != 2) {
    eErr = VelTErr_General;
    sErr = CVelString(u"Bad URL for proxy: ") + RfEscapeForDisplay(sWide);
    return false;
  }
  *pProxyHost = RfUnicodeToUtf8(url.GetHostName());
  *pProxyPort = url.GetPortNumber();
  // Unescaping comes after the split, so an escaped separator in a name or password cannot move
  // the URL's borders.
  if (url.GetUserName()[0]) {
    CVelStringA sUser;
    VelUnescapeUrlA(sUser, RfUnicodeToUtf8(url.GetUserName()));
    *pProxyUser = sUser;
    if (url.GetPassword()[0]) {
      CVelStringA sPass;
      VelUnescapeUrlA(sPass, RfUnicodeToUtf8(url.GetPassword()));
      *pProxyPassword = sPass;
    }
  }
  VelTraceA("VelGetSystemProxySettings: proxy %S:%d user=%S\n", pProxyHost->GetString(), *pProxyPort,
            pProxyUser->GetString());
  return true;
}

}  // namespace ts
