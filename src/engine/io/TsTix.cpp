#include "engine/io/TsTix.h"

#include <cstdio>

#include "engine/base/VelStringUtil.h"
#include "engine/base/VelTrace.h"
#include "engine/base/VelUtf.h"

namespace ts {

namespace {

constexpr int kMaxWord = 128;
constexpr int kMaxString = 4094;

bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\r'; }

bool PutTixText(GOutStream& s, const char* p, CVelString& sErr) {
  for (; *p; ++p)
    if (!s.PutChar(*p, sErr)) return false;
  return true;
}

// The writer refuses what TsGetToken would refuse, before writing anything: one
// unreadable entry would make the whole file unreadable.
bool CheckKey(const char* szKey, CVelString& sErr) {
  int n = 0;
  bool bBad = !szKey || !*szKey || *szKey == '"';
  for (; !bBad && szKey[n]; ++n) bBad = IsSpace(szKey[n]) || n >= kMaxWord;
  if (!bBad) return true;
  sErr.Format(u"bad key for a readable record: %.40S", szKey ? szKey : "(null)");
  return false;
}

bool CheckValueLength(int nBytes, CVelString& sErr) {
  if (nBytes <= kMaxString) return true;
  sErr.Format(u"string too long for a readable record: %d bytes (at most %d)", nBytes, kMaxString);
  return false;
}

bool PutIndentKey(GOutStream& s, const char* szKey, int nLevel, CVelString& sErr) {
  for (int i = 0; i < nLevel; ++i)
    if (!PutTixText(s, "  ", sErr)) return false;
  if (!szKey) return true;
  return PutTixText(s, szKey, sErr) && PutTixText(s, " = ", sErr);
}

// Token bytes widened one by one for messages.
CVelString Wide(const CVelStringA& s) { return CVelString(s.GetString(), s.GetLength()); }

// Readable texts are edited by hand: a failure names its line (once).
bool Fail(GInStream& s, CVelString& sErr) {
  if (sErr.Find(u" (line ") < 0) sErr.AppendFormat(u" (line %d)", s.m_nLine + 1);
  return false;
}

bool ExpectEquals(GInStream& s, CVelString& sErr) {
  CVelStringA sToken;
  bool bString = false;
  if (!TsGetToken(s, sToken, &bString, sErr)) return false;
  if (bString || !(sToken == "=")) {
    sErr = CVelString(u"expecting '=', getting: ") + Wide(sToken);
    VelTrace(u"GetTixCString: err=%s\n", sErr.GetString());
    return false;
  }
  return true;
}

}  // namespace

bool PutTixInt(GOutStream& s, const char* szKey, int nLevel, int nValue, CVelString& sErr) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d", nValue);
  if (!CheckKey(szKey, sErr)) return false;
  return PutIndentKey(s, szKey, nLevel, sErr) && PutTixText(s, buf, sErr) && s.PutChar('\n', sErr);
}

bool PutTixBool(GOutStream& s, const char* szKey, int nLevel, bool bValue, CVelString& sErr) {
  if (!CheckKey(szKey, sErr)) return false;
  for (int i = 0; i < nLevel; ++i)
    if (!PutTixText(s, "  ", sErr)) return false;
  return PutTixText(s, szKey, sErr) && PutTixText(s, bValue ? " = Yes" : " = No", sErr);
}

bool PutTixStringA(GOutStream& s, const char* szKey, int nLevel, const CVelStringA& sValue, CVelString& sErr) {
  if ((szKey && !CheckKey(szKey, sErr)) || !CheckValueLength(VelStrLenA(sValue.GetString()), sErr)) return false;
  if (!PutIndentKey(s, szKey, nLevel, sErr) || !s.PutChar('"', sErr)) return false;
  for (const char* p = sValue.GetString(); *p; ++p) {
    const auto b = static_cast<unsigned char>(*p);
    bool bOk;
    if (b == '\\')
      bOk = PutTixText(s, "\\\\", sErr);
    else if (b == '"')
      bOk = PutTixText(s, "\\\"", sErr);
    else if (b == '\n')
      bOk = PutTixText(s, "\\n", sErr);
    else if (b < 0x20 || b > 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%u;", static_cast<unsigned>(b));
      bOk = PutTixText(s, buf, sErr);
    } else {
      bOk = s.PutChar(static_cast<char>(b), sErr);
    }
    if (!bOk) return false;
  }
  return s.PutChar('"', sErr) && s.PutChar('\n', sErr);
}

bool PutTixString(GOutStream& s, const char* szKey, int nLevel, const CVelString& sValue, CVelString& sErr) {
  return PutTixStringA(s, szKey, nLevel, RfUnicodeToUtf8(sValue), sErr);
}

static bool DoTsGetToken(GInStream& s, CVelStringA& sToken, bool* pbIsString, CVelString& sErr) {
  *pbIsString = false;
  sToken.Empty();
  char c;
  do {
    if (!s.GetChar(&c, sErr)) return false;
  } while (IsSpace(c));

  if (c != '"') {
    for (;;) {
      if (c != '\r') {
        sToken.AppendChar(c);
        if (sToken.GetLength() > kMaxWord) {
          sErr = CVelString(u"token too long: ") + Wide(sToken);
          return false;
        }
      }
      if (!s.GetChar(&c, sErr)) {
        if (!s.IsEof()) return false;
        break;
      }
      if (c == ' ' || c == '\n') break;
    }
    VelTrace(u"TsGetToken: got %S\n", sToken.GetString());
    return true;
  }

  *pbIsString = true;
  for (;;) {
    if (!s.GetChar(&c, sErr)) return false;
    if (c == '"') {
      VelTrace(u"TsGetToken: got string (%d bytes)\n", sToken.GetLength());
      return true;
    }
    if (c == '\n') {
      CVelString sIgnored;
      s.UngetChar(c, sIgnored);  // the error is on the line the string began on
      sErr = CVelString(u"string terminated by newline: ") + Wide(sToken);
      return false;
    }
    if (c == '\\') {
      if (!s.GetChar(&c, sErr)) return false;
      if (c == 'n') {
        c = '\n';
      } else if (c == '\\' || c == '"') {
        // taken as it is
      } else if (c >= '0' && c <= '9') {
        unsigned nValue = 0;
        for (;;) {
          nValue = nValue * 10 + static_cast<unsigned>(c - '0');
          if (nValue > 255) {
            sErr = CVelString(u"bad num seq after backslash: ") + Wide(sToken);
            return false;
          }
          if (!s.GetChar(&c, sErr)) return false;
          if (c == ';') break;
          if (c < '0' || c > '9') {
            sErr = CVelString(u"bad num seq after backslash: ") + Wide(sToken);
            return false;
          }
        }
        c = static_cast<char>(nValue);
      } else {
        sErr = CVelString(u"bad seq after backslash: ") + Wide(sToken);
        return false;
      }
    }
    sToken.AppendChar(c);
    if (sToken.GetLength() > kMaxString) {
      sErr = CVelString(u"string too long: ") + Wide(sToken);
      return false;
    }
  }
}

static bool DoGetTixBlockStart(GInStream& s, const char* szName, CVelString& sErr) {
  CVelStringA sToken;
  bool bString = false;
  if (!TsGetToken(s, sToken, &bString, sErr)) return false;
  if (!bString && sToken == "=" && !TsGetToken(s, sToken, &bString, sErr)) return false;
  CVelStringA sExpected = CVelStringA("<") + szName + ">";
  if (bString || !(sToken == sExpected)) {
    sErr.Format(u"Bad object prefix '%S', '%S' expected", sToken.GetString(), sExpected.GetString());
    return false;
  }
  return true;
}

static bool DoGetTixInt(GInStream& s, int* pnValue, CVelString& sErr) {
  if (!ExpectEquals(s, sErr)) return false;
  CVelStringA sToken;
  bool bString = false;
  if (!TsGetToken(s, sToken, &bString, sErr)) return false;
  if (bString) {
    sErr = CVelString(u"string where number expected: ") + Wide(sToken);
    return false;
  }
  int i = 0;
  bool bNegative = false;
  if (sToken.GetLength() > 0 && sToken[0] == '-') {
    bNegative = true;
    i = 1;
  }
  int64_t nValue = 0;
  bool bBad = i >= sToken.GetLength();
  for (; i < sToken.GetLength() && !bBad; ++i) {
    char c = sToken[i];
    if (c < '0' || c > '9') {
      bBad = true;
      break;
    }
    nValue = nValue * 10 + (c - '0');
    if (nValue > (bNegative ? 2147483648LL : 2147483647LL)) bBad = true;
  }
  if (bBad) {
    sErr = CVelString(u"bad number: ") + Wide(sToken);
    VelTrace(u"GetTixCString: err=%s\n", sErr.GetString());
    return false;
  }
  *pnValue = static_cast<int>(bNegative ? -nValue : nValue);
  return true;
}

static bool DoGetTixBool(GInStream& s, const char* szKey, bool* pbValue, CVelString& sErr) {
  if (!ExpectEquals(s, sErr)) return false;
  CVelStringA sToken;
  bool bString = false;
  if (!TsGetToken(s, sToken, &bString, sErr)) return false;
  if (bString) {
    sErr = CVelString(u"string where bool expected: ") + Wide(sToken);
    return false;
  }
  if (sToken == "T" || sToken == "Yes") {
    *pbValue = true;
  } else if (sToken == "F" || sToken == "No") {
    *pbValue = false;
  } else {
    sErr.Format(u"Name %S = Bool: bad value %S", szKey ? szKey : "", sToken.GetString());
    return false;
  }
  return true;
}

static bool DoGetTixCString(GInStream& s, CVelStringA& sValue, CVelString& sErr) {
  if (!ExpectEquals(s, sErr)) return false;
  CVelStringA sToken;
  bool bString = false;
  if (!TsGetToken(s, sToken, &bString, sErr)) return false;
  if (!bString) {
    sErr = CVelString(u"got non-string token where string expected: ") + Wide(sToken);
    return false;
  }
  sValue = sToken;
  return true;
}

static bool DoGetTixString(GInStream& s, CVelString& sValue, CVelString& sErr) {
  CVelStringA sBytes;
  if (!GetTixCString(s, sBytes, sErr)) return false;
  return RfUtf8ToUnicode(sBytes, sValue, sErr);
}

static bool DoGetTixSkip(GInStream& s, const CVelStringA& sKey, CVelString& sErr) {
  VelTrace(u"GetTixSkip: token to skip: %S\n", sKey.GetString());
  CVelStringA sToken;
  bool bString = false;
  if (!TsGetToken(s, sToken, &bString, sErr)) return false;
  if (!(sToken == "=")) {
    sErr = CVelString(u"expected '=' when skipping, got ") + Wide(sToken);
    return false;
  }
  if (!TsGetToken(s, sToken, &bString, sErr)) return false;
  if (sToken.IsEmpty() && !bString) {
    sErr = u"premature EOF when skipping";
    return false;
  }
  if (sToken.IsEmpty() || sToken[0] != '<') {
    if (bString)
      VelTrace(u"  value skipped (string)\n");
    else
      VelTrace(u"  value skipped %S\n", sToken.GetString());
    return true;
  }
  CVelStringA sEnd = CVelStringA("</") + sToken.Mid(1);
  VelTrace(u"  block to skip till %S\n", sEnd.GetString());
  for (;;) {
    if (!TsGetToken(s, sToken, &bString, sErr)) return false;
    if (sToken.IsEmpty() && !bString) {
      sErr = u"EOF when skipping";
      return false;
    }
    if (!bString) VelTrace(u"  block skipped %S\n", sToken.GetString());
    if (!bString && sToken == sEnd) return true;
  }
}

bool TsGetToken(GInStream& s, CVelStringA& sToken, bool* pbIsString, CVelString& sErr) {
  return DoTsGetToken(s, sToken, pbIsString, sErr) || Fail(s, sErr);
}

bool GetTixBlockStart(GInStream& s, const char* szName, CVelString& sErr) {
  return DoGetTixBlockStart(s, szName, sErr) || Fail(s, sErr);
}

bool GetTixInt(GInStream& s, int* pnValue, CVelString& sErr) { return DoGetTixInt(s, pnValue, sErr) || Fail(s, sErr); }

bool GetTixBool(GInStream& s, const char* szKey, bool* pbValue, CVelString& sErr) {
  return DoGetTixBool(s, szKey, pbValue, sErr) || Fail(s, sErr);
}

bool GetTixCString(GInStream& s, CVelStringA& sValue, CVelString& sErr) {
  return DoGetTixCString(s, sValue, sErr) || Fail(s, sErr);
}

bool GetTixString(GInStream& s, CVelString& sValue, CVelString& sErr) {
  return DoGetTixString(s, sValue, sErr) || Fail(s, sErr);
}

bool GetTixSkip(GInStream& s, const CVelStringA& sKey, CVelString& sErr) {
  return DoGetTixSkip(s, sKey, sErr) || Fail(s, sErr);
}

}  // namespace ts
