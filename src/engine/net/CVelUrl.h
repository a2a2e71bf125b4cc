#pragma once

// CVelUrl: a URL split into scheme, host, user, password, path and extra information
// (query or fragment with its "?" or "#"), in fixed UTF-16 buffers (no heap; copyable
// bytewise). CrackUrl fails, leaving the record cleared, when a part does not fit.
// Percent-escaping of UTF-8 paths for request URIs and its inverse.

#include <cstdint>

#include "engine/base/CVelString.h"

namespace ts {

class CVelUrl {
 public:
  static constexpr int kMaxScheme = 32;
  static constexpr int kMaxHost = 256;
  static constexpr int kMaxUser = 128;
  static constexpr int kMaxPass = 128;
  static constexpr int kMaxPath = 2048;
  static constexpr int kMaxExtra = 2048;

  CVelUrl();
  bool CrackUrl(const char16_t* lpszUrl);
  bool Parse(const char16_t* lpszUrl);
  void Clear();

  bool SetSchemeName(const char16_t* lpszSchm);
  bool SetScheme(int nScheme);
  bool SetHostName(const char16_t* lpszHost);
  bool SetUserName(const char16_t* lpszUser);
  bool SetPassword(const char16_t* lpszPass);
  bool SetUrlPath(const char16_t* lpszPath);
  bool SetExtraInfo(const char16_t* lpszInfo);

  const char16_t* GetSchemeName() const { return m_szScheme; }
  const char16_t* GetHostName() const { return m_szHost; }
  const char16_t* GetUserName() const { return m_szUser; }
  const char16_t* GetPassword() const { return m_szPass; }
  const char16_t* GetUrlPath() const { return m_szPath; }
  const char16_t* GetExtraInfo() const { return m_szExtra; }
  int GetScheme() const { return m_nScheme; }
  uint16_t GetPortNumber() const { return m_nPort; }
  CVelString GetPathAndExtra() const;

 private:
  char16_t m_szScheme[kMaxScheme + 1];
  char16_t m_szHost[kMaxHost + 1];
  char16_t m_szUser[kMaxUser + 1];
  char16_t m_szPass[kMaxPass + 1];
  char16_t m_szPath[kMaxPath + 1];
  char16_t m_szExtra[kMaxExtra + 1];
  uint16_t m_nPort;
  int32_t m_nScheme;
  uint32_t m_nSchemeLen, m_nHostLen, m_nUserLen, m_nPassLen, m_nPathLen, m_nExtraLen;
};

enum : uint32_t {
  kVelEscapeBrowserMode = 0x20,  // from the first "?" or "#" on, copy unescaped
  kVelEscapePercent = 0x40,      // escape "%" too
};

bool AtlEscapeUrl(const char* szStringIn, char* szStringOut, uint32_t* pnOutLength, uint32_t nMaxLength,
                  uint32_t dwFlags);
bool VelAtlEscapeUrlA(const CVelStringA& sIn, CVelStringA& sOut, uint32_t dwFlags);
CVelStringA TsEscapeURI(const CVelStringA& sIn);
void VelEncodeAndEscapePath(CVelStringA& sOut, const CVelString& sPath);
void TsEncodeAndEscapePath(CVelStringA& sOut, bool bUtf8, const CVelString& sPath);
// "%" and up to two hex digits make a byte; "%%" is one "%"; any other "%" is dropped.
void VelUnescapeUrlA(CVelStringA& sOut, const CVelStringA& sIn);
void VelUnescapeUrlW(CVelString& sOut, const CVelString& sIn);  // the same over UTF-16 units
bool TsDecodeAndUnescapePath(const CVelStringA& sIn, CVelString& sOut, CVelString& sErr);

}  // namespace ts
