/*
 * Splits a URL into scheme, user, password, host, port, path and extra part, the texts
 * zero-terminated and limited in length, and escapes and unescapes URL text. Parse makes one pass
 * from left to right: text gathers in a work buffer, and the delimiter that ends it decides which
 * setter receives it. The setters refuse text that is too long, and CrackUrl then leaves the
 * object cleared. Escaping works on bytes, so wide paths are turned into bytes first, and decoding
 * a path unescapes before it converts from UTF-8.
 */
#include "engine/net/CVelUrl.h"

#include <cstring>

#include "engine/base/VelAssert.h"
#include "engine/base/VelStringUtil.h"
#include "engine/base/VelTrace.h"
#include "engine/base/VelWide.h"

namespace ts {

namespace {

struct SchemeRow {
  const char16_t* szName;
  uint16_t nPort;
};
// The row index is the scheme number that m_nScheme holds, so the kScheme constants, the 2 (http)
// in the constructor and the bounds 8 and 7 in the setters depend on the order and size of this
// table.
const SchemeRow kSchemes[] = {{u"ftp", 21}, {u"gopher", 70}, {u"http", 80},  {u"https", 443},
                              {u"file", 0}, {u"news", 0},    {u"mailto", 0}, {u"socks", 1080}};
constexpr int kSchemeFile = 4;
constexpr int kSchemeNews = 5;
constexpr int kSchemeMailto = 6;
constexpr int kWorkRoom = 2088;

// nRoom leaves out the final zero, so dst needs nRoom + 1 characters. Text that is too long leaves
// dst and the length as they were.
bool CopyText(char16_t* dst, uint32_t* pnLen, int nRoom, const char16_t* src) {
  int n = vel_wcslen(src);
  if (n > nRoom) return false;
  std::memcpy(dst, src, static_cast<size_t>(n) * sizeof(char16_t));
  dst[n] = 0;
  *pnLen = static_cast<uint32_t>(n);
  return true;
}

}  // namespace

CVelUrl::CVelUrl() {
  Clear();
  SetScheme(2);
}

void CVelUrl::Clear() {
  m_szScheme[0] = m_szHost[0] = m_szUser[0] = m_szPass[0] = m_szPath[0] = m_szExtra[0] = 0;
  m_nSchemeLen = m_nHostLen = m_nUserLen = m_nPassLen = m_nPathLen = m_nExtraLen = 0;
  m_nPort = 0;
  m_nScheme = -1;
}

bool CVelUrl::SetSchemeName(const char16_t* lpszSchm) {
  VEL_ASSERT_MSG(lpszSchm != nullptr, "lpszSchm != __null", "vel-url");
  for (int i = 0; i < 8; ++i) {
    if (vel_wcsicmp(lpszSchm, kSchemes[i].szName) == 0) {
      m_nScheme = i;
      m_nPort = kSchemes[i].nPort;
      return CopyText(m_szScheme, &m_nSchemeLen, kMaxScheme, lpszSchm);
    }
  }
  m_nScheme = -1;
  m_nPort = 0;
  return CopyText(m_szScheme, &m_nSchemeLen, kMaxScheme, lpszSchm);
}

bool CVelUrl::SetScheme(int nScheme) {
  if (nScheme < 0 || nScheme > 7) return false;
  m_nScheme = nScheme;
  m_nPort = kSchemes[nScheme].nPort;
  return CopyText(m_szScheme, &m_nSchemeLen, kMaxScheme, kSchemes[nScheme].szName);
}

bool CVelUrl::SetHostName(const char16_t* lpszHost) {
  VEL_ASSERT_MSG(lpszHost != nullptr, "lpszHost != NULL", "vel-url");
  return CopyText(m_szHost, &m_nHostLen, kMaxHost, lpszHost);
}

bool CVelUrl::SetUserName(const char16_t* lpszUser) {
  VEL_ASSERT_MSG(lpszUser != nullptr, "lpszUser != NULL", "vel-url");
  return CopyText(m_szUser, &m_nUserLen, kMaxUser, lpszUser);
}

bool CVelUrl::SetPassword(const char16_t* lpszPass) {
  VEL_ASSERT_MSG(lpszPass != nullptr, "lpszPass != __null", "vel-url");
  // The user name must be set first; only an empty password goes without one.
  if (*lpszPass && m_nUserLen == 0) return false;
  return CopyText(m_szPass, &m_nPassLen, kMaxPass, lpszPass);
}

bool CVelUrl::SetUrlPath(const char16_t* lpszPath) {
  VEL_ASSERT_MSG(lpszPath != nullptr, "lpszPath != NULL", "vel-url");
  return CopyText(m_szPath, &m_nPathLen, kMaxPath, lpszPath);
}

bool CVelUrl::SetExtraInfo(const char16_t* lpszInfo) {
  VEL_ASSERT_MSG(lpszInfo != nullptr, "lpszInfo != NULL", "vel-url");
  return CopyText(m_szExtra, &m_nExtraLen, kMaxExtra, lpszInfo);
}

CVelString CVelUrl::GetPathAndExtra() const {
  CVelString s(m_szPath);
  if (m_nExtraLen != 0) s += m_szExtra;
  return s;
}

bool CVelUrl::CrackUrl(const char16_t* lpszUrl) {
  Clear();
  return Parse(lpszUrl);
}

bool CVelUrl::Parse(const char16_t* lpszUrl) {
  VEL_ASSERT_MSG(lpszUrl != nullptr, "lpszUrl != NULL", "vel-url");
  const char16_t* u = lpszUrl;
  const int n = vel_wcslen(u);
  char16_t buf[kWorkRoom + 4];
  int nBuf = 0;
  bool bScheme = false, bUser = false, bHost = false, bPort = false;
  int i = 0;
  auto text = [&]() {
    buf[nBuf] = 0;
    return static_cast<const char16_t*>(buf);
  };
  auto fail = [&]() {
    Clear();
    return false;
  };
  // Scheme, authority.
  while (i < n) {
    // Lets nBuf reach kWorkRoom + 1 at most; the four spare places of buf take that and the final
    // zero.
    if (nBuf > kWorkRoom) return fail();
    char16_t c = u[i];
    if (c == ':' && !bScheme) {
      if (!SetSchemeName(text())) return fail();
      bScheme = true;
      nBuf = 0;
      if (u[i + 1] == '/' && u[i + 2] == '/') {
        if (m_nScheme == kSchemeMailto) return fail();
        i += 3;
      } else if (u[i + 1] == '/') {
        // One slash means no host: the path starts at that slash.
        i += 1;
        break;
      } else {
        i += 1;
      }
      if (m_nScheme == kSchemeFile) break;
      continue;
    }
    if (c == ':' && (!bUser || !bPort)) {
      int j = i + 1;
      char16_t side[kMaxUser + 2];
      int nSide = 0;
      // What a ':' means shows only at the next '/' or '@', or at the end, so the text after it is
      // set aside until then.
      while (j < n && u[j] != '/' && u[j] != '@') {
        if (nSide >= kMaxUser) return fail();
        side[nSide++] = u[j++];
      }
      side[nSide] = 0;
      char16_t stop = j < n ? u[j] : 0;
      if (!bPort && (stop == '/' || stop == 0)) {
        if (!SetHostName(text())) return fail();
        int nPort = VelWtoi(side);
        if (nPort < 0 || nPort > 65535) return fail();
        m_nPort = static_cast<uint16_t>(nPort);
        bPort = bHost = true;
        nBuf = 0;
        i = j;
      } else if (!bUser && stop == '@') {
        if (!SetUserName(text()) || !SetPassword(side)) return fail();
        bUser = true;
        nBuf = 0;
        i = j + 1;
      } else {
        return fail();
      }
      continue;
    }
    if (c == '@') {
      if (bUser || !SetUserName(text())) return fail();
      bUser = true;
      nBuf = 0;
      ++i;
      continue;
    }
    // The last character has no delimiter after it, so it is added here before the host is stored.
    if (c == '/' || c == '?' || i == n - 1) {
      if (c != '/' && c != '?') {
        if (nBuf > kWorkRoom - 1) return fail();
        buf[nBuf++] = c;
        ++i;
      }
      if (!bHost && !SetHostName(text())) return fail();
      bHost = true;
      nBuf = 0;
      break;
    }
    buf[nBuf++] = c;
    ++i;
  }
  // Path and extra information.
  if (!bScheme) return fail();
  nBuf = 0;
  // A file path keeps '?' and '#'; elsewhere they start the extra part, mark included.
  while (i < n && (m_nScheme == kSchemeFile || (u[i] != '?' && u[i] != '#'))) {
    if (nBuf > kWorkRoom) return fail();
    buf[nBuf++] = u[i++];
  }
  if (nBuf > 0 && !SetUrlPath(text())) return fail();
  if (i < n && !SetExtraInfo(u + i)) return fail();
  // A port in the URL wins over the scheme's default, except for these three schemes, which get 0
  // in any case.
  if (m_nScheme == kSchemeMailto || m_nScheme == kSchemeNews || m_nScheme == kSchemeFile)
    m_nPort = 0;
  else if (!bPort)
    m_nPort = m_nScheme >= 0 ? kSchemes[m_nScheme].nPort : 0;
  return true;
}

// --- escaping ------------------------------------------------------------------------------

namespace {
bool IsSafe(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::strchr("!'()*-./:_~", c) != nullptr && c != 0;
}
}  // namespace

// Counts the full length even when it does not fit. "a b" becomes "a%20b": *pnOutLength is 5, and
// nMaxLength must be at least 6 for the final zero. When the result is false the output has no
// final zero.
bool AtlEscapeUrl(const char* szStringIn, char* szStringOut, uint32_t* pnOutLength, uint32_t nMaxLength,
                  uint32_t dwFlags) {
  VEL_ASSERT_MSG(szStringIn != nullptr, "szStringIn != __null", "vel-url");
  VEL_ASSERT_MSG(szStringOut != nullptr, "szStringOut != __null", "vel-url");
  VEL_ASSERT_MSG(szStringIn != szStringOut, "szStringIn != szStringOut", "vel-url");
  static const char kHex[] = "0123456789ABCDEF";
  uint32_t nCount = 0;
  bool bWriting = true;
  bool bRaw = false;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(szStringIn); *p; ++p) {
    unsigned char c = *p;
    if (nCount == nMaxLength) bWriting = false;
    if ((dwFlags & kVelEscapeBrowserMode) && (c == '?' || c == '#')) bRaw = true;
    // Without kVelEscapePercent a '%' stays, so text already escaped is not escaped twice.
    bool bEscape = !bRaw && !IsSafe(c) && (c != '%' || (dwFlags & kVelEscapePercent));
    if (bEscape) {
      // An escape is written whole or not at all, and after the first miss nothing more is
      // written.
      if (bWriting && nCount + 3 > nMaxLength) bWriting = false;
      if (bWriting) {
        szStringOut[nCount] = '%';
        szStringOut[nCount + 1] = kHex[c >> 4];
        szStringOut[nCount + 2] = kHex[c & 15];
      }
      nCount += 3;
    } else {
      if (bWriting) szStringOut[nCount] = static_cast<char>(c);
      nCount += 1;
    }
  }
  if (nCount < nMaxLength) szStringOut[nCount] = 0;
  if (pnOutLength) *pnOutLength = nCount;
  return bWriting && nMaxLength >= nCount + 1;
}

bool VelAtlEscapeUrlA(const CVelStringA& sIn, CVelStringA& sOut, uint32_t dwFlags) {
  sOut.Empty();
  if (sIn.IsEmpty()) return true;
  uint32_t nRoom = static_cast<uint32_t>(sIn.GetLength()) * 6 + 1;
  char* p = sOut.GetBuffer(static_cast<int>(nRoom));
  uint32_t nLen = 0;
  bool bOk = AtlEscapeUrl(sIn.GetString(), p, &nLen, nRoom, dwFlags);
  sOut.ReleaseBuffer(bOk ? static_cast<int>(nLen) : 0);
  return bOk;
}

CVelStringA TsEscapeURI(const CVelStringA& sIn) {
  CVelStringA sOut;
  // Escapes '%' too, so sIn must be unescaped text: "a%20b" would become "a%2520b". '/' and ':'
  // stay, so a whole path can be given.
  bool bEscaped = VelAtlEscapeUrlA(sIn, sOut, kVelEscapePercent);
  VEL_ASSERT(bEscaped, "vel-url");
  return sOut;
}

void VelEncodeAndEscapePath(CVelStringA& sOut, const CVelString& sPath) {
  CVelStringA sUtf8 = RfUnicodeToUtf8(sPath);
  sOut = TsEscapeURI(sUtf8);
  VelTrace(u"VelEncodeAndEscapePath: Encode: -> %S\n", sOut.GetString());
}

void TsEncodeAndEscapePath(CVelStringA& sOut, bool bUtf8, const CVelString& sPath) {
  CVelStringA s = bUtf8 ? RfUnicodeToUtf8(sPath) : CVelStringA(sPath.GetString(), sPath.GetLength());
  sOut = TsEscapeURI(s);
  VelTrace(u"TsEncodeAndEscapePath: %s -> %S\n", sPath.GetString(), sOut.GetString());
}

namespace {
template <typename TString>
void UnescapeUrl(TString& sOut, const TString& sIn) {
  sOut.Empty();
  int n = sIn.GetLength();
  auto hex = [](int c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
  };
  int i = 0;
  while (i < n) {
    auto c = sIn[i];
    if (c != '%') {
      sOut.AppendChar(c);
      ++i;
      continue;
    }
    ++i;
    int v = 0;
    int nDigits = 0;
    // Takes one or two digits: "%4g" gives the character of value 4 and then "g".
    while (nDigits < 2 && i < n && hex(sIn[i]) >= 0) {
      v = v * 16 + hex(sIn[i++]);
      ++nDigits;
    }
    // A '%' without digits is dropped unless another follows: then one '%' is put out, and the
    // second, not consumed, starts its own escape, so "%%41" gives "%A".
    if (nDigits > 0)
      sOut.AppendChar(static_cast<typename TString::XCHAR>(v));
    else if (i < n && sIn[i] == '%')
      sOut.AppendChar('%');
  }
}
}  // namespace

void VelUnescapeUrlA(CVelStringA& sOut, const CVelStringA& sIn) { UnescapeUrl(sOut, sIn); }

void VelUnescapeUrlW(CVelString& sOut, const CVelString& sIn) { UnescapeUrl(sOut, sIn); }

bool TsDecodeAndUnescapePath(const CVelStringA& sIn, CVelString& sOut, CVelString& sErr) {
  CVelStringA sBytes;
  // The bytes must be complete before the UTF-8 conversion: "%C3%A9" is one character, U+00E9.
  VelUnescapeUrlA(sBytes, sIn);
  return RfUtf8ToUnicode(sBytes, sOut, sErr);
}

}  // namespace ts
