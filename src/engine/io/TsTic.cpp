#include "engine/io/TsTic.h"

#include <cstdio>
#include <vector>

#include "engine/base/VelStringUtil.h"

namespace ts {

int g_nTicMaxStringBytes = 64 * 1024 * 1024;

namespace {

long Posn(GInStream& s) { return static_cast<long>(s.m_nPos); }
int Ch(char c) { return static_cast<unsigned char>(c); }

bool PutText(GOutStream& s, const char* p, CVelString& sErr) {
  for (; *p; ++p)
    if (!s.PutChar(*p, sErr)) return false;
  return true;
}

bool PutNumber(GOutStream& s, char cTag, const char* szDigits, CVelString& sErr) {
  return s.PutChar(cTag, sErr) && s.PutChar('=', sErr) && PutText(s, szDigits, sErr) && s.PutChar('|', sErr);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads an optional '-' (when allowed) and digits up to the first other character, which
// is left in *pcNext. False only when the stream fails; overflow sets *pbOverflow.
bool ReadDigits(GInStream& s, bool bAllowSign, bool* pbNegative, uint64_t* pnValue, uint64_t nLimit, bool* pbOverflow,
                char* pcNext, CVelString& sErr) {
  *pbNegative = false;
  *pbOverflow = false;
  *pnValue = 0;
  char c;
  if (!s.GetChar(&c, sErr)) return false;
  if (bAllowSign && c == '-') {
    *pbNegative = true;
    if (!s.GetChar(&c, sErr)) return false;
  }
  // value * 10 + d stays within nLimit unless value passes nLimit / 10 (or meets it with
  // a last digit above nLimit's): no division a digit.
  const uint64_t nTenth = nLimit / 10, nLast = nLimit % 10;
  while (IsDigit(c)) {
    uint64_t d = static_cast<uint64_t>(c - '0');
    if (*pnValue > nTenth || (*pnValue == nTenth && d > nLast))
      *pbOverflow = true;
    else
      *pnValue = *pnValue * 10 + d;
    if (!s.GetChar(&c, sErr)) return false;
  }
  *pcNext = c;
  return true;
}

bool Overflow(GInStream& s, char cTag, CVelString& sErr) {
  sErr.Format(u"Posn %ld: @%c: number too large", Posn(s), Ch(cTag));
  return false;
}

// Reads '=' and a number that may be negative down to -nMinNeg, up to nMax.
bool ReadUnsignedValue(GInStream& s, char cTag, uint64_t nMax, CVelString& sErr, bool* pbNegative, uint64_t* pnValue,
                       const char16_t* szBadChar) {
  char c;
  if (!s.GetChar(&c, sErr)) return false;
  if (c != '=') {
    sErr.Format(u"Posn %ld: @%c: UInt prefix wrong: %c", Posn(s), Ch(cTag), Ch(c));
    return false;
  }
  bool bOverflow = false;
  if (!ReadDigits(s, true, pbNegative, pnValue, nMax, &bOverflow, &c, sErr)) return false;
  if (c != '|') {
    sErr.Format(szBadChar, Posn(s), Ch(cTag), Ch(c));
    return false;
  }
  if (bOverflow) return Overflow(s, cTag, sErr);
  return true;
}

}  // namespace

bool PutTicStrA(GOutStream& s, const char* szText, CVelString& sErr) { return PutText(s, szText, sErr); }

bool PutTicInt32(GOutStream& s, char cTag, int nValue, CVelString& sErr) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d", nValue);
  return PutNumber(s, cTag, buf, sErr);
}

bool PutTicUInt32(GOutStream& s, char cTag, uint32_t nValue, CVelString& sErr) {
  char buf[16];
  if (nValue == 0xFFFFFFFFu)
    std::snprintf(buf, sizeof buf, "-1");
  else if (nValue == 0xFFFFFFFEu)
    std::snprintf(buf, sizeof buf, "-2");
  else
    std::snprintf(buf, sizeof buf, "%u", nValue);
  return PutNumber(s, cTag, buf, sErr);
}

bool PutTicUInt16(GOutStream& s, char cTag, uint16_t nValue, CVelString& sErr) {
  char buf[8];
  if (nValue == 0xFFFF)
    std::snprintf(buf, sizeof buf, "-1");
  else
    std::snprintf(buf, sizeof buf, "%u", static_cast<unsigned>(nValue));
  return PutNumber(s, cTag, buf, sErr);
}

bool PutTicUInt64(GOutStream& s, char cTag, uint64_t nValue, CVelString& sErr) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(nValue));
  return PutNumber(s, cTag, buf, sErr);
}

bool PutTicBool(GOutStream& s, char cTag, bool bValue, CVelString& sErr) {
  return PutNumber(s, cTag, bValue ? "1" : "0", sErr);
}

bool PutTicStringA(GOutStream& s, const CVelStringA& sValue, CVelString& sErr) {
  const int n = VelStrLenA(sValue.GetString());  // up to the first zero byte
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d", n);
  if (!s.PutChar(':', sErr) || !PutText(s, buf, sErr) || !s.PutChar(':', sErr)) return false;
  const char* p = sValue.GetString();
  for (int i = 0; i < n; ++i)
    if (!s.PutChar(p[i], sErr)) return false;
  return s.PutChar('|', sErr);
}

bool PutTicString(GOutStream& s, const CVelString& sValue, CVelString& sErr) {
  return PutTicStringA(s, RfUnicodeToUtf8(sValue), sErr);
}

bool GetTicPrefix(GInStream& s, char cExpected, CVelString& sErr) {
  char c;
  if (!s.GetChar(&c, sErr)) return false;
  if (c != cExpected) {
    sErr.Format(u"GetTicPrefix: Posn %ld: bad type '%c' (%X), '%c' expected", Posn(s), Ch(c), Ch(c), Ch(cExpected));
    return false;
  }
  return true;
}

bool GetTicInt32No(GInStream& s, char cTag, char cPrefix, char cTerminator, int* pnValue, CVelString& sErr) {
  char c;
  if (!s.GetChar(&c, sErr)) return false;
  if (c != cPrefix) {
    sErr.Format(u"Posn %ld: @%c: Int prefix wrong '%c', expected '%c'", Posn(s), Ch(cTag), Ch(c), Ch(cPrefix));
    return false;
  }
  bool bNegative = false, bOverflow = false;
  uint64_t nValue = 0;
  if (!ReadDigits(s, true, &bNegative, &nValue, 2147483648ull, &bOverflow, &c, sErr)) return false;
  if (c != cTerminator) {
    sErr.Format(u"GetTicInt32No: posn %ld: bad char %X after Int number, '|' expected", Posn(s), Ch(c));
    return false;
  }
  if (bOverflow || (!bNegative && nValue > 2147483647ull)) return Overflow(s, cTag, sErr);
  *pnValue = bNegative ? static_cast<int>(-static_cast<int64_t>(nValue)) : static_cast<int>(nValue);
  return true;
}

bool GetTicUInt32(GInStream& s, char cTag, uint32_t* pnValue, CVelString& sErr) {
  bool bNegative = false;
  uint64_t n = 0;
  if (!ReadUnsignedValue(s, cTag, 0xFFFFFFFFull, sErr, &bNegative, &n,
                         u"Posn %ld: @%c: bad char %c after Int number. '|' expected."))
    return false;
  if (bNegative) {
    if (n < 1 || n > 3) {
      sErr.Format(u"Posn %ld: @%c: negative number %ld where unsigned expected", Posn(s), Ch(cTag),
                  -static_cast<long>(n));
      return false;
    }
    *pnValue = static_cast<uint32_t>(0x100000000ull - n);
    return true;
  }
  *pnValue = static_cast<uint32_t>(n);
  return true;
}

bool GetTicUInt16(GInStream& s, char cTag, uint16_t* pnValue, CVelString& sErr) {
  bool bNegative = false;
  uint64_t n = 0;
  if (!ReadUnsignedValue(s, cTag, 0xFFFFull, sErr, &bNegative, &n,
                         u"Posn %ld: @%c: bad char %c after Int number. '|' expected."))
    return false;
  if (bNegative) {
    if (n != 1) {
      sErr.Format(u"Posn %ld: @%c: negative number %d where unsigned expected.", Posn(s), Ch(cTag),
                  -static_cast<int>(n > 1000000 ? 1000000 : n));
      return false;
    }
    *pnValue = 0xFFFF;
    return true;
  }
  *pnValue = static_cast<uint16_t>(n);
  return true;
}

bool GetTicUInt64(GInStream& s, char cTag, uint64_t* pnValue, CVelString& sErr) {
  char c;
  if (!s.GetChar(&c, sErr)) return false;
  if (c != '=') {
    sErr.Format(u"Posn %ld: @%c: UInt prefix wrong: %c", Posn(s), Ch(cTag), Ch(c));
    return false;
  }
  bool bNegative = false, bOverflow = false;
  uint64_t n = 0;
  if (!ReadDigits(s, false, &bNegative, &n, UINT64_MAX, &bOverflow, &c, sErr)) return false;
  if (c != '|') {
    sErr.Format(u"Posn %ld: @%c: bad char %X after UInt64 number. '|' expected", Posn(s), Ch(cTag), Ch(c));
    return false;
  }
  if (bOverflow) return Overflow(s, cTag, sErr);
  *pnValue = n;
  return true;
}

bool GetTicBool(GInStream& s, char cTag, bool* pbValue, CVelString& sErr) {
  char c;
  if (!s.GetChar(&c, sErr)) return false;
  if (c != '=') {
    sErr.Format(u"Posn %ld: @%c: Bool prefix wrong: %c", Posn(s), Ch(cTag), Ch(c));
    return false;
  }
  if (!s.GetChar(&c, sErr)) return false;
  if (c != '0' && c != '1' && c != '2') {
    sErr.Format(u"Posn %ld: @%c: bad char %c, '0/1' expected", Posn(s), Ch(cTag), Ch(c));
    return false;
  }
  bool bValue = c == '1';
  if (!s.GetChar(&c, sErr)) return false;
  if (c != '|') {
    sErr.Format(u"Posn %ld: @%c: bad char %c after Int number, '|' expected", Posn(s), Ch(cTag), Ch(c));
    return false;
  }
  *pbValue = bValue;
  return true;
}

namespace {

// Reads a counted string and hands its bytes (up to the first NUL) to take. Grown as the
// bytes arrive, so a false count cannot reserve memory up front; a short string (every
// name) is gathered on the stack.
template <typename Take>
bool ReadTicBytes(GInStream& s, char cTag, CVelString& sErr, Take take) {
  int nCount = 0;
  if (!GetTicInt32No(s, cTag, ':', ':', &nCount, sErr)) return false;
  if (nCount < 0 || nCount > g_nTicMaxStringBytes) {
    sErr.Format(u"Posn %ld: @%c: bad string length %d", Posn(s), Ch(cTag), nCount);
    return false;
  }
  constexpr int kDirect = 4096;
  char direct[kDirect];
  std::vector<char> bytes;
  char* p = nCount <= kDirect ? direct : nullptr;
  if (!p) bytes.reserve(kDirect);
  for (int i = 0; i < nCount; ++i) {
    char c;
    if (!s.GetChar(&c, sErr)) return false;
    if (p)
      p[i] = c;
    else
      bytes.push_back(c);
  }
  char c;
  if (!s.GetChar(&c, sErr)) return false;
  if (c != '|') {
    sErr.Format(u"Posn %ld: @%c: string delimiter wrong: %c", Posn(s), Ch(cTag), Ch(c));
    return false;
  }
  const char* pBytes = p ? p : bytes.data();
  int nLen = 0;
  while (nLen < nCount && pBytes[nLen] != 0) ++nLen;
  return take(pBytes, nLen);
}

}  // namespace

bool GetTicStringA(GInStream& s, char cTag, CVelStringA& sValue, CVelString& sErr) {
  return ReadTicBytes(s, cTag, sErr, [&](const char* p, int n) {
    sValue = CVelStringA(p, n);
    return true;
  });
}

bool GetTicString(GInStream& s, char cTag, CVelString& sValue, CVelString& sErr) {
  return ReadTicBytes(s, cTag, sErr, [&](const char* p, int n) { return RfUtf8ToUnicode(p, n, sValue, sErr); });
}

namespace {

bool Skip(GInStream& s, char cTag, int nDepth, CVelString& sErr) {
  if (nDepth > kTicMaxDepth) {
    sErr.Format(u"Cannot skip: Posn %ld: nesting deeper than %d", Posn(s), kTicMaxDepth);
    return false;
  }
  char cType;
  if (!s.PeekChar(&cType, sErr)) return false;
  switch (cType) {
    case '=': {
      int n;
      return GetTicInt32No(s, '?', '=', '|', &n, sErr);
    }
    case ':': {
      CVelString sIgnored;
      return GetTicString(s, '?', sIgnored, sErr);
    }
    case '<': {
      char c;
      if (!s.GetChar(&c, sErr)) return false;
      for (;;) {
        if (!s.PeekChar(&c, sErr)) return false;
        if (c == '>') return s.GetChar(&c, sErr);
        if (c == '\n') {
          if (!s.GetChar(&c, sErr)) return false;
          continue;
        }
        if (!Skip(s, c, nDepth + 1, sErr)) return false;
      }
    }
    case '[': {
      char c;
      if (!s.GetChar(&c, sErr)) return false;
      for (;;) {
        char cFieldTag;
        if (!s.GetChar(&cFieldTag, sErr)) return false;
        if (cFieldTag == ']') return true;
        if (!Skip(s, cFieldTag, nDepth + 1, sErr)) return false;
      }
    }
    case '{': {
      char c;
      if (!s.GetChar(&c, sErr)) return false;
      uint32_t nCount = 0;
      if (!GetTicUInt32(s, '{', &nCount, sErr)) return false;
      for (uint32_t i = 0; i < nCount; ++i) {
        if (!Skip(s, '{', nDepth + 1, sErr)) return false;
        if (!s.GetChar(&c, sErr)) return false;
        if (c != '|') {
          sErr = CVelString(u"bad char after array element: ") + CVelString(&c, 1);
          return false;
        }
      }
      if (!s.GetChar(&c, sErr)) return false;
      if (c != '}') {
        sErr = CVelString(u"bad char after array: ") + CVelString(&c, 1);
        return false;
      }
      return true;
    }
    default: sErr.Format(u"Cannot skip: Posn %ld: type='%X' pfx='%X'", Posn(s), Ch(cType), Ch(cTag)); return false;
  }
}

}  // namespace

bool GetTicSkip(GInStream& s, char cTag, CVelString& sErr) { return Skip(s, cTag, 0, sErr); }

}  // namespace ts
