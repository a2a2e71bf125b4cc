#include "engine/net/VelHttpCookies.h"

#include "engine/base/VelTrace.h"

namespace ts {

namespace {

const char* const kAttributes[] = {"path",     "domain", "comment", "max-age", "version",
                                   "httponly", "secure", "expires", "samesite"};

bool IsAttribute(const CVelStringA& sName) {
  CVelStringA s = sName;
  s.Trim();
  for (const char* sz : kAttributes)
    if (s.EqualsNoCase(sz)) return true;
  return false;
}

}  // namespace

void TsGetCookieTokenA(CVelStringA* pToken, const CVelStringA& s, bool bEqualsSeparates, int* pnPos, bool* pbEnd) {
  int n = s.GetLength();
  int i = *pnPos;
  *pbEnd = false;
  pToken->Empty();
  while (i < n && (s[i] == ' ' || s[i] == '\t')) ++i;
  if (i >= n) {
    *pbEnd = true;
    *pnPos = n;
    return;
  }
  if (s[i] == ';' || (bEqualsSeparates && s[i] == '=')) {
    *pToken = s.Mid(i, 1);
    *pnPos = i + 1;
    return;
  }
  int iStart = i;
  while (i < n && s[i] != ';' && !(bEqualsSeparates && s[i] == '=')) ++i;
  *pToken = s.Mid(iStart, i - iStart);
  *pnPos = i;
}

void VelParseCookies(const CVelStringA& sCookies, VelCookieJar& jar, bool* pbChanged) {
  if (sCookies.IsEmpty()) return;
  VelTraceA("VelParseCookies: %d bytes\n", sCookies.GetLength());
  // First pass: is the text marked secure?
  bool bSecure = false;
  {
    int nPos = 0;
    bool bEnd = false;
    CVelStringA sTok;
    for (;;) {
      TsGetCookieTokenA(&sTok, sCookies, true, &nPos, &bEnd);
      if (bEnd) break;
      CVelStringA t = sTok;
      if (t.Trim().EqualsNoCase("secure")) bSecure = true;
    }
  }
  int nPos = 0;
  bool bEnd = false;
  for (;;) {
    CVelStringA sName, sTok, sValue, sAfter;
    TsGetCookieTokenA(&sName, sCookies, true, &nPos, &bEnd);
    if (bEnd) return;
    TsGetCookieTokenA(&sTok, sCookies, true, &nPos, &bEnd);
    if (bEnd) return;
    bool bStop = false;
    if (sTok == "=") {
      TsGetCookieTokenA(&sValue, sCookies, false, &nPos, &bEnd);
      if (bEnd) return;
      if (sValue == ";") {
        sValue.Empty();
        sAfter = ";";
      } else {
        TsGetCookieTokenA(&sAfter, sCookies, true, &nPos, &bEnd);
        bStop = bEnd;
      }
    } else {
      sAfter = sTok;
    }
    if (IsAttribute(sName)) {
      VelTraceA("Cookies: skip %S\n", sName.GetString());
    } else {
      VelCookie& cookie = jar[sName];
      if (cookie.m_sValue != sValue) {
        *pbChanged = true;
        cookie.m_sValue = sValue;
        VelTraceA("Set Cookie: %S\n", sName.GetString());  // values may be session secrets
      }
      if (cookie.m_bSecure != bSecure) {
        cookie.m_bSecure = bSecure;
        *pbChanged = true;
      }
    }
    if (bStop) return;
    if (sAfter != ";") {
      VelTraceA("Cookies: not semicolon after a pair\n");
      return;
    }
  }
}

void VelParseCookieLines(const CVelStringA& sLines, VelCookieJar& jar, bool* pbChanged) {
  int iStart = 0;
  while (iStart <= sLines.GetLength()) {
    int iEnd = sLines.Find('\n', iStart);
    if (iEnd < 0) iEnd = sLines.GetLength();
    CVelStringA sLine = sLines.Mid(iStart, iEnd - iStart);
    sLine.TrimRight("\r");
    VelParseCookies(sLine, jar, pbChanged);
    iStart = iEnd + 1;
  }
}

void VelHttpCookieHeader(const VelCookieJar& jar, bool bSecureConnection, CVelStringA* pOut) {
  pOut->Empty();
  VelPosition pos = jar.GetStartPosition();
  while (pos) {
    const auto* p = jar.GetNext(pos);
    if (p->m_value.m_bSecure && !bSecureConnection) continue;
    if (!pOut->IsEmpty()) *pOut += "; ";
    pOut->AppendFormat("%s=%s", p->m_key.GetString(), p->m_value.m_sValue.GetString());
  }
}

CVelStringA VelCookieFileText(const VelCookieJar& jar) {
  CVelStringA s;
  VelPosition pos = jar.GetStartPosition();
  while (pos) {
    const auto* p = jar.GetNext(pos);
    s.AppendFormat("%s=%s%s\n", p->m_key.GetString(), p->m_value.m_sValue.GetString(),
                   p->m_value.m_bSecure ? "; secure" : "");
  }
  return s;
}

}  // namespace ts
