/*
 * Converts text between UTF-16, UTF-8 and code pages, and builds on that with display escapes,
 * number formatting and parsing, searching and name clean-up. The short UTF-8 helpers run through
 * one template that turns a failed conversion into an empty string, while the bool versions report
 * the fault in sErr and leave the result argument as it was. Code page input goes through iconv to
 * UTF-8 and from there to UTF-16. Error texts quote raw bytes through the escape functions, so
 * those also serve the converters. The functions keep no state between calls; results travel
 * through return values and out arguments.
 */
#include "engine/base/VelStringUtil.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "engine/base/VelAssert.h"
#include "engine/base/VelTrace.h"
#include "engine/base/VelWide.h"

namespace ts {

namespace {

// Counts source characters, not output: a single byte can grow to six characters such as "&#255;".
// The byte versions cut their input here, while RfEscapeForDisplay uses it just as a minimum
// preallocation and never shortens the text.
constexpr int kEscapeLimit = 4096;

// The 32 bytes 0x80-0x9F of Windows-1252; undefined bytes keep their own value.
const char16_t k1252[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                            0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                            0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Works on one code unit at a time, so the output is plain 7-bit text: U+00E9 becomes "&#233;",
// and a character outside the BMP gives two escapes, one for each surrogate. A line feed stays as
// it is, to keep line breaks visible. A backslash also passes unchanged, so the result is for
// display and cannot be turned back reliably.
template <typename TOut>
void AppendEscaped(TOut& out, unsigned nUnit) {
  if ((nUnit >= 0x20 && nUnit <= 0x7F) || nUnit == '\n') {
    out.AppendChar(static_cast<typename TOut::XCHAR>(nUnit));
  } else if (nUnit == '\r') {
    out.AppendChar('\\');
    out.AppendChar('r');
  } else if (nUnit == '\t') {
    out.AppendChar('\\');
    // The format string must have the character type of the string it is appended to, hence the
    // compile-time choice between the two branches below.
    out.AppendChar('t');
  } else if constexpr (std::is_same_v<TOut, CVelString>) {
    out.AppendFormat(u"&#%d;", static_cast<int>(nUnit));
  } else {
    out.AppendFormat("&#%d;", static_cast<int>(nUnit));
  }
}

// Names the pages whose iconv name is not simply "CP" plus the number; 1252, for example, falls to
// the default and becomes "CP1252". An unknown number still yields a name, and it is iconv_open
// that rejects it.
std::string IconvName(int nCodePage) {
  switch (nCodePage) {
    case 936: return "GBK";
    case 949: return "CP949";
    case 950: return "BIG5";
    case 20127: return "ASCII";
    case 28591: return "ISO-8859-1";
    default: return "CP" + std::to_string(nCodePage);
  }
}

}  // namespace

// --- UTF-8 / UTF-16 ---------------------------------------------------------------------

namespace {

// Converts nCount units of src into out, which gets room for nUnitsPerChar units a source
// unit; a failed conversion leaves out empty.
template <typename Out, typename In, typename Converter>
void ConvertInto(Out& out, const In* src, int nCount, int nUnitsPerChar, Converter pfn) {
  // A null source and an empty one both give an empty result, without calling the converter.
  if (!src || nCount == 0) {
    out.Empty();
    return;
  }
  int nErr = 0;
  const int nRoom = nCount * nUnitsPerChar;
  auto* p = out.GetBuffer(nRoom);
  // The converter is told of one unit more than was asked from GetBuffer, which is the place for
  // the terminator. nErr is not looked at here; a negative count is what marks failure.
  int n = pfn(src, nCount, p, nRoom + 1, &nErr, nullptr);
  out.ReleaseBufferSetLength(n < 0 ? 0 : n);
}

}  // namespace

// Four bytes a unit is ample: a UTF-16 unit needs at most three bytes in UTF-8, and a surrogate
// pair takes four for its two units. A negative nCount means that src ends at its terminator.
void VelConvertToNarrow(CVelStringA& out, const char16_t* src, int nCount, VelNarrowConverter pfn) {
  if (nCount < 0) nCount = vel_wcslen(src);
  ConvertInto(out, src, nCount, 4, pfn);
}

// One unit for each byte is enough, because UTF-8 never yields more UTF-16 units than it has
// bytes; even a four-byte sequence gives just two.
void VelConvertToWide(CVelString& out, const char* src, int nCount, VelWideConverter pfn) {
  if (nCount < 0) nCount = VelStrLenA(src);
  ConvertInto(out, src, nCount, 1, pfn);
}

CVelStringA RfUnicodeToUtf8(const CVelString& s) {
  CVelStringA out;
  VelConvertToNarrow(out, s.GetString(), s.GetLength(), VelUtf16ToUtf8);
  return out;
}

CVelStringA RfUnicodeToUtf8(const char16_t* psz) {
  CVelStringA out;
  VelConvertToNarrow(out, psz, -1, VelUtf16ToUtf8);
  return out;
}

CVelString RfUtf8ToUnicodeStr(const CVelStringA& s) {
  CVelString out;
  VelConvertToWide(out, s.GetString(), s.GetLength(), VelUtf8ToUtf16);
  return out;
}

CVelString RfUtf8ToUnicodeStr(const char* psz) {
  CVelString out;
  VelConvertToWide(out, psz, -1, VelUtf8ToUtf16);
  return out;
}

// Strict counterpart of RfUtf8ToUnicodeStr: bad input returns false with the position in sErr
// instead of an empty string. The text is built in sResult and copied to out at the end, so out
// keeps its old value on failure.
bool RfUtf8ToUnicode(const char* pBytes, int nLength, CVelString& out, CVelString& sErr) {
  if (nLength < 0) nLength = VelStrLenA(pBytes);
  if (nLength == 0) {
    out.Empty();
    return true;
  }
  CVelString sResult;
  int nErr = 0, nPos = -1;
  char16_t* p = sResult.GetBuffer(nLength);
  int n = _VelConvertFromUtf8(pBytes, nLength, p, nLength + 1, &nErr, &nPos);
  if (nErr != VelConvErr_None) {
    VEL_ASSERT_MSG(nErr == VelConvErr_Invalid || nErr == VelConvErr_Truncated, "0", "vel-string-util");
    // Only a few bytes around the fault are quoted: the text may be a reply line that
    // holds a token, and error texts reach the trace.
    constexpr int kExcerptSide = 12;
    // With a fault at position 100 of 200 bytes the excerpt runs from 88 up to, not including,
    // 113: twelve bytes on either side and the bad one. Dots are added just on a side where
    // something was cut.
    const int nFrom = nPos > kExcerptSide ? nPos - kExcerptSide : 0;
    const int nTo = nLength - nPos > kExcerptSide + 1 ? nPos + 1 + kExcerptSide : nLength;
    CVelString sShown;
    RfEscapeBytesForDisplay(sShown, pBytes + nFrom, nTo - nFrom);
    if (nFrom > 0) sShown = CVelString(u"...") + sShown;
    if (nTo < nLength) sShown += u"...";
    sErr.Format(u"bad UTF-8 sequence at pos %d in string %s", nPos, sShown.GetString());
    return false;
  }
  sResult.ReleaseBufferSetLength(n);
  out = sResult;
  return true;
}

bool RfUtf8ToUnicode(const CVelStringA& s, CVelString& out, CVelString& sErr) {
  return RfUtf8ToUnicode(s.GetString(), s.GetLength(), out, sErr);
}

bool RfIsLatin1(const CVelString& s) {
  for (int i = 0; i < s.GetLength(); ++i)
    if (s[i] >= 256) return false;
  return true;
}

// --- code pages -------------------------------------------------------------------------

bool RfCodePageToUnicode(const char* pBytes, int nLength, int nCodePage, CVelString& out, CVelString& sErr) {
  if (nLength < 0) nLength = VelStrLenA(pBytes);
  // A text whose first byte is 0 counts as empty even when nLength is larger, in line with the cut
  // at the first 0 further down.
  if (nLength == 0 || !pBytes || !*pBytes) {
    out.Empty();
    return true;
  }
  // Pages 0 and 65001 both mean UTF-8 here, so they skip iconv and get the more precise error text
  // with a position.
  if (nCodePage == 0 || nCodePage == 65001) return RfUtf8ToUnicode(pBytes, nLength, out, sErr);
  iconv_t cd = iconv_open("UTF-8", IconvName(nCodePage).c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    sErr.Format(u"Unknown or unsupported ANSI code page: %d", nCodePage);
    VelTrace(u"!!!RfCodePageToUnicode error: %s\n", sErr.GetString());
    return false;
  }
  std::string sIn(pBytes, static_cast<size_t>(nLength));
  sIn.resize(std::strlen(sIn.c_str()));  // the text ends at its first 0
  // The room is fixed beforehand because iconv is called once; should it run out, iconv would
  // return -1 and the text would be reported as not convertible.
  std::string sOut(sIn.size() * 4 + 4, '\0');
  char* pIn = sIn.data();
  size_t nIn = sIn.size();
  char* pOut = sOut.data();
  size_t nOut = sOut.size();
  size_t rc = iconv(cd, &pIn, &nIn, &pOut, &nOut);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1) || nIn != 0) {
    // A text the code page cannot hold is an error, not an empty success.
    sErr.Format(u"cannot convert text from code page %d", nCodePage);
    VelTrace(u"!!!RfCodePageToUnicode error: %s\n", sErr.GetString());
    return false;
  }
  // iconv lowers nOut by what it wrote, so the difference is the length of the result: three ASCII
  // bytes get 16 bytes of room, 13 are left, and 3 remain.
  sOut.resize(sOut.size() - nOut);
  out = RfUtf8ToUnicodeStr(sOut.c_str());
  return true;
}

// The output is UTF-8 whatever nCodePage holds; the assert states that callers may pass just the
// two values that mean UTF-8.
void RfUnicodeToCodePage(CVelStringA& out, const CVelString& s, int nCodePage) {
  VEL_ASSERT_MSG(nCodePage == 0 || nCodePage == 65001, "0", "vel-string-util");
  out = RfUnicodeToUtf8(s);
}

void CT2CA(CVelStringA& out, const CVelString& s) {
  int n = s.GetLength();
  CVelStringA r;
  char* p = r.GetBuffer(n);
  for (int i = 0; i < n; ++i) {
    char16_t u = s[i];
    char b = '?';
    if (u < 256) {
      b = static_cast<char>(u);
    } else {
      for (int k = 0; k < 32; ++k)
        if (k1252[k] == u) b = static_cast<char>(0x80 + k);
    }
    p[i] = b;
  }
  r.ReleaseBufferSetLength(n);
  out = r;
}

void RfAnsiToUnicode1252(CVelString& out, const CVelStringA& s) {
  int n = s.GetLength();
  CVelString r;
  char16_t* p = r.GetBuffer(n);
  for (int i = 0; i < n; ++i) {
    // The cast is needed where char is signed: byte 0x80 would otherwise be negative, miss the
    // range test and widen to 0xFF80.
    auto b = static_cast<unsigned char>(s[i]);
    p[i] = (b >= 0x80 && b <= 0x9F) ? k1252[b - 0x80] : b;
  }
  r.ReleaseBufferSetLength(n);
  out = r;
}

void RfUnicodeToNarrow(CVelStringA& out, const CVelString& s) { out = CVelStringA(s.GetString(), s.GetLength()); }

void RfUnicodeToUnicode(CVelString& out, const CVelString& s) { out = s; }

// --- display escapes --------------------------------------------------------------------

CVelString RfEscapeForDisplay(const CVelString& s) {
  CVelString out;
  out.Preallocate(s.GetLength() < kEscapeLimit ? kEscapeLimit : s.GetLength());
  for (int i = 0; i < s.GetLength(); ++i) AppendEscaped(out, s[i]);
  return out;
}

CVelStringA RfEscapeForDisplayA(const CVelStringA& s) {
  CVelStringA out;
  int n = s.GetLength();
  for (int i = 0; i < n && i < kEscapeLimit; ++i) AppendEscaped(out, static_cast<unsigned char>(s[i]));
  if (n > kEscapeLimit) out += "...";
  return out;
}

// Builds in r and assigns at the end, replacing what out held. The dots appear from 4097 bytes on,
// and a length of zero or less gives an empty text.
void RfEscapeBytesForDisplay(CVelString& out, const char* pBytes, int nLength) {
  CVelString r;
  for (int i = 0; i < nLength && i < kEscapeLimit; ++i) AppendEscaped(r, static_cast<unsigned char>(pBytes[i]));
  if (nLength > kEscapeLimit) r += u"...";
  out = r;
}

void RfEscapeBytesForDisplay(CVelString& out, const CVelStringA& s) {
  RfEscapeBytesForDisplay(out, s.GetString(), s.GetLength());
}

// Despite its name it returns a verdict, not a count: true when fewer than one byte in twenty
// looks binary. For 100 bytes, 4 binary ones give 80 < 100 and true, while 5 give 100 < 100 and
// false. Empty input is false.
bool VelCountBinaryBytes(const char* pBytes, int nLength) {
  const auto* p = reinterpret_cast<const unsigned char*>(pBytes);
  long long nBinary = 0;
  for (int i = 0; i < nLength; ++i) {
    unsigned b = p[i];
    if (b >= 0xC2 && b <= 0xDF) {
      ++i;  // a two-byte UTF-8 lead and its follower are text
    } else if ((b < 0x20 || b > 0x7F) && b != '\t' && b != '\n' && b != '\r') {
      ++nBinary;
    }
    // Counting ends at the first blank line, such as the end of HTTP headers, so a binary body
    // behind it does not add to nBinary. The length test keeps memcmp inside the buffer.
    if (i + 4 <= nLength && std::memcmp(p + i, "\r\n\r\n", 4) == 0) break;
  }
  return nBinary * 20 < nLength;
}

// --- numbers ----------------------------------------------------------------------------

CVelString RfInt64ToStr(int64_t n) {
  CVelString s;
  s.Format(u"%lld", static_cast<long long>(n));
  return s;
}

CVelString RfUIntToStr(uint32_t n) {
  CVelString s;
  s.Format(u"%u", n);
  return s;
}

CVelString RfFormatInt(const char16_t* szFormat, int n) {
  CVelString s;
  s.Format(szFormat, n);
  return s;
}

// Divides without rounding, in steps of 1000: 9999 stays "9999", 10000 becomes "10K", 9999999 is
// "9999K" and 10000000 is "10M". Negative numbers meet the first test and are written in full.
CVelString RfInt64ToShortStr(int64_t n) {
  CVelString s;
  if (n <= 9999)
    s.Format(u"%lld", static_cast<long long>(n));
  else if (n <= 9999999)
    s.Format(u"%lldK", static_cast<long long>(n / 1000));
  else
    s.Format(u"%lldM", static_cast<long long>(n / 1000000));
  return s;
}

CVelString RfIntToShortStr(uint32_t n) { return RfInt64ToShortStr(static_cast<int64_t>(n)); }

CVelString RfDoubleToStr(double d, int nMaxFraction) {
  CVelStringA s;
  // The # flag keeps the decimal point and trailing zeros, so that there is a fraction to cut even
  // for whole numbers.
  s.Format("%#.16g", d);
  int iDot = s.ReverseFind('.');
  int iExp = -1;
  for (int i = iDot < 0 ? 0 : iDot; i < s.GetLength(); ++i)
    if (s[i] == 'e' || s[i] == 'E') {
      iExp = i;
      break;
    }
  if (iDot < 0) {
    if (iExp < 0) s += ".0";
    return CVelString(s.GetString());
  }
  int iEnd = iExp < 0 ? s.GetLength() : iExp;
  // The fraction is cut, not rounded: 1.999 with two digits gives "1.99". One digit always
  // remains, so 3 becomes "3.0", and an exponent is put back behind it, as in "1.0e+20".
  CVelStringA sFraction = s.Mid(iDot + 1, iEnd - iDot - 1).Left(nMaxFraction < 0 ? 0 : nMaxFraction);
  sFraction.TrimRight('0');
  if (sFraction.IsEmpty()) sFraction = "0";
  CVelStringA r = s.Left(iDot + 1) + sFraction + s.Mid(iEnd);
  return CVelString(r.GetString());
}

// Reads digits with an optional K or M as the last character, in units of 1024: "10K" is 10240,
// "10KB" is bad. An empty text is 0.
int64_t RfStrToSize(const CVelString& s) {
  int n = s.GetLength();
  if (n == 0) return 0;
  uint64_t v = 0;
  uint64_t nLimit = static_cast<uint64_t>(INT64_MAX);
  for (int i = 0; i < n; ++i) {
    char16_t c = s[i];
    if (c >= u'0' && c <= u'9') {
      // Tests before multiplying, with the division turned round, so v never passes INT64_MAX and
      // cannot wrap.
      if (v > (nLimit - (c - u'0')) / 10) return kRfBadSize;
      v = v * 10 + static_cast<uint64_t>(c - u'0');
      continue;
    }
    uint64_t nUnit = 0;
    if (c == u'K' || c == u'k') nUnit = 1024;
    if (c == u'M' || c == u'm') nUnit = 1048576;
    if (nUnit == 0 || i != n - 1) return kRfBadSize;
    if (v > (nLimit - 1) / nUnit) return kRfBadSize;
    v *= nUnit;
  }
  // The largest value itself means "bad", so it is never a valid result.
  return v >= nLimit ? kRfBadSize : static_cast<int64_t>(v);
}

// Expects two sizes around exactly one comma: "10K,2M" gives 10240 and 2097152, and an empty side
// counts as 0. The outputs are written after both sides have parsed, so a failure leaves them
// alone.
bool RfParseSizeRange(const CVelString& s, int64_t* pMin, int64_t* pMax, CVelString& sErr) {
  int iComma = s.Find(u',');
  if (iComma < 0) {
    sErr = CVelString(u"no comma in size range: ") + s;
    return false;
  }
  if (s.Find(u',', iComma + 1) >= 0) {
    sErr = CVelString(u"more than one comma in size range: ") + s;
    return false;
  }
  CVelString sFirst = s.Left(iComma), sSecond = s.Mid(iComma + 1);
  int64_t nMin = RfStrToSize(sFirst);
  if (nMin == kRfBadSize) {
    sErr = CVelString(u"first size bad in range: ") + sFirst;
    return false;
  }
  int64_t nMax = RfStrToSize(sSecond);
  if (nMax == kRfBadSize) {
    sErr = CVelString(u"second size bad in range: ") + sSecond;
    return false;
  }
  *pMin = nMin;
  *pMax = nMax;
  return true;
}

// Reads decimal digits up to the end or the first space; what follows a space is ignored, so "42
// abc" gives 42. Null and empty text succeed with 0. The overflow flag stays set once raised,
// since the unsigned v may wrap to a plausible number.
bool VelParseInt64A(const char* psz, int64_t* pValue, CVelString& sErr) {
  const char* p = psz ? psz : "";
  uint64_t v = 0;
  bool bOverflow = false;
  while (*p >= '0' && *p <= '9') {
    unsigned d = static_cast<unsigned>(*p - '0');
    if (v > (static_cast<uint64_t>(INT64_MAX) - d) / 10) bOverflow = true;
    v = v * 10 + d;
    ++p;
  }
  // A sign, junk or a number past the 64-bit range is an error, never a wrapped value.
  if ((*p != 0 && *p != ' ') || bOverflow) {
    sErr = CVelString(u"bad number: ") + CVelString(psz ? psz : "");
    return false;
  }
  *pValue = static_cast<int64_t>(v);
  return true;
}

// Stops at the first non-digit, and a negative nCount sets no limit, so the text then needs a
// terminator. *pValue is written even on failure: 0 without digits, and INT32_MAX for
// "2147483648".
bool RfParseDecDigits(const char16_t* p, int nCount, int* pValue, const char16_t** ppEnd) {
  int64_t v = 0;
  int i = 0;
  bool bOverflow = false;
  for (; (nCount < 0 || i < nCount) && p[i] >= u'0' && p[i] <= u'9'; ++i) {
    v = v * 10 + (p[i] - u'0');
    if (v > INT32_MAX) {
      bOverflow = true;
      // Clamping at each step keeps the next multiplication by ten far inside 64 bits, however
      // many digits follow.
      v = INT32_MAX;
    }
  }
  if (ppEnd) *ppEnd = p + i;
  *pValue = static_cast<int>(v);
  return i > 0 && !bOverflow;
}

// Reads at most nCount digits from iStart, or up to the end if nCount is negative: "%41" with
// start 1 and count 2 gives 65 and end 3. Too large a number returns false, with its low 32 bits
// in *pValue.
bool RfParseHexDigits(const CVelString& s, int iStart, int nCount, uint32_t* pValue, int* piEnd) {
  int n = s.GetLength();
  int iEnd = nCount < 0 ? n : (iStart + nCount < n ? iStart + nCount : n);
  uint64_t v = 0;
  int i = iStart < 0 ? 0 : iStart;
  int iFirst = i;
  bool bOverflow = false;
  for (; i < iEnd; ++i) {
    int d = vel_digitvalue(s[i]);
    if (d < 0 || d >= 16) break;
    v = (v << 4) | static_cast<unsigned>(d);
    if (v > UINT32_MAX) bOverflow = true;
  }
  if (piEnd) *piEnd = i;
  *pValue = static_cast<uint32_t>(v);
  return i > iFirst && !bOverflow;
}

bool RfIsHexString(const char16_t* p, int nCount) {
  for (int i = 0; i < nCount; ++i) {
    char16_t c = p[i];
    bool bHex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    if (!bHex) return false;
  }
  return true;
}

void RfByteArrayToHexLowerA(const uint8_t* pBytes, int nSize, CVelStringA& out) {
  // Doubling nSize must not overflow int, as it is both the buffer size and the final length.
  VEL_ASSERT_MSG(nSize < 2147483647 / 2, "nSize < (2147483647) / 2", "vel-string-util");
  static const char kDigits[] = "0123456789abcdef";
  CVelStringA r;
  char* p = r.GetBuffer(nSize * 2);
  for (int i = 0; i < nSize; ++i) {
    p[2 * i] = kDigits[pBytes[i] >> 4];
    p[2 * i + 1] = kDigits[pBytes[i] & 15];
  }
  r.ReleaseBufferSetLength(nSize * 2);
  out = r;
}

void VelFormatErrno(CVelString& sErr, int nErrno, VelTErr& eErr) {
  char szBuf[256];
  // This is the strerror_r that returns a pointer, which may be to a fixed text instead of szBuf.
  // So the returned psz has to be used, not the buffer.
  const char* psz = strerror_r(nErrno, szBuf, sizeof szBuf);
  sErr.Format(u"%S (error %d)", psz, nErrno);
  if (nErrno == ENOSPC)
    eErr = VelTErr_DiskFull;
  else if (nErrno == EACCES || nErrno == EPERM)
    eErr = VelTErr_AccessDenied;
  else
    eErr = VelTErr_General;
}

CVelString VelErrnoText(int nErrno, VelTErr& eErr) {
  CVelString s;
  VelFormatErrno(s, nErrno, eErr);
  return s;
}

// --- search and replace -----------------------------------------------------------------

bool RfStartsWith(const CVelString& s, const char16_t* szPrefix) {
  int n = vel_wcslen(szPrefix);
  return s.GetLength() >= n && vel_wcsncmp(s.GetString(), szPrefix, n) == 0;
}

bool RfStartsWithNoCase(const CVelString& s, const char16_t* szPrefix) {
  int n = vel_wcslen(szPrefix);
  return s.GetLength() >= n && vel_wcsnicmp(s.GetString(), szPrefix, n) == 0;
}

bool RfStartsWithA(const CVelStringA& s, const char* szPrefix) {
  int n = VelStrLenA(szPrefix);
  return s.GetLength() >= n && std::strncmp(s.GetString(), szPrefix, static_cast<size_t>(n)) == 0;
}

bool RfStartsWithNoCaseA(const CVelStringA& s, const char* szPrefix) {
  int n = VelStrLenA(szPrefix);
  return s.GetLength() >= n && strncasecmp(s.GetString(), szPrefix, static_cast<size_t>(n)) == 0;
}

bool RfEndsWith(const CVelString& s, const char16_t* szSuffix) {
  int n = vel_wcslen(szSuffix);
  return s.GetLength() >= n && vel_wcsncmp(s.GetString() + s.GetLength() - n, szSuffix, n) == 0;
}

bool RfEndsWithNoCase(const CVelString& s, const char16_t* szSuffix) {
  int n = vel_wcslen(szSuffix);
  return s.GetLength() >= n && vel_wcsnicmp(s.GetString() + s.GetLength() - n, szSuffix, n) == 0;
}

bool RfRemovePrefixNoCase(const CVelString& s, const char16_t* szPrefix, CVelString& sRest) {
  if (!RfStartsWithNoCase(s, szPrefix)) return false;
  sRest = s.Mid(vel_wcslen(szPrefix));
  return true;
}

// The start position itself is searched too, and is clamped to the text: a backward search from
// beyond the end begins at the last character. An empty or null set finds nothing.
int RfFindCharsFrom(const CVelString& s, const char16_t* szSet, int iStart, bool bBackward) {
  if (!szSet || !*szSet) return -1;
  int n = s.GetLength();
  if (bBackward) {
    for (int i = iStart < n ? iStart : n - 1; i >= 0; --i)
      if (vel_wcschr(szSet, s[i])) return i;
  } else {
    for (int i = iStart < 0 ? 0 : iStart; i < n; ++i)
      if (vel_wcschr(szSet, s[i])) return i;
  }
  return -1;
}

int RfFindStr(const CVelString& s, const char16_t* szText, int iStart, bool bCaseSensitive, bool bBackward) {
  int n = s.GetLength();
  int m = vel_wcslen(szText);
  auto matchesAt = [&](int i) {
    for (int k = 0; k < m; ++k) {
      char16_t a = s[i + k], b = szText[k];
      if (!bCaseSensitive) {
        a = vel_towlower(a);
        b = vel_towlower(b);
      }
      if (a != b) return false;
    }
    return true;
  };
  // iStart is the highest position at which a match may begin, not where it must end: searching
  // "abcabc" backward for "abc" from 5 clamps to 3 and finds 3. A text longer than s makes the
  // clamped start negative, so nothing is read.
  if (bBackward) {
    int i = iStart > n - m ? n - m : iStart;
    for (; i >= 0; --i)
      if (matchesAt(i)) return i;
  } else {
    for (int i = iStart < 0 ? 0 : iStart; i <= n - m; ++i)
      if (matchesAt(i)) return i;
  }
  return -1;
}

int RfReplaceStr(CVelString& s, const char16_t* szOld, const char16_t* szNew, int iStart, bool bCaseSensitive,
                 bool bBackward) {
  if (!szOld) szOld = u"";
  if (!szNew) szNew = u"";
  int nOld = vel_wcslen(szOld), nNew = vel_wcslen(szNew);
  if (nOld == 0) return 0;  // an empty text would match forever
  int nCount = 0;
  int i = iStart;
  for (;;) {
    int iFound = RfFindStr(s, szOld, i, bCaseSensitive, bBackward);
    if (iFound < 0) break;
    s.Delete(iFound, nOld);
    s.Insert(iFound, szNew);
    ++nCount;
    if (bBackward) {
      i = iFound - 1;
      if (i < 0) break;
    } else {
      // Going on behind the inserted text keeps the loop finite when the new text holds the old
      // one: "a" to "aa" in "aa" gives "aaaa" and a count of 2. Backward, the start falls below
      // the last match each time.
      i = iFound + nNew;
    }
  }
  return nCount;
}

// --- names ------------------------------------------------------------------------------

bool VelIsComputerNameChar(char16_t ch) {
  return (ch >= u'a' && ch <= u'z') || (ch >= u'0' && ch <= u'9') || ch == u' ' || ch == u'-' || ch == u'_' ||
         vel_iswspace(ch);
}

// Lower-casing must come before the character test, or capitals would turn into dashes. " My
// PC.Home " becomes "my pc-home": outer blanks go, inner ones stay, and each other character is
// replaced one for one.
void TsNormalizeComputerName(CVelString& sName) {
  sName.Trim();
  sName.MakeLower();
  for (int i = 0; i < sName.GetLength(); ++i)
    if (!VelIsComputerNameChar(sName[i])) sName.SetAt(i, u'-');
}

}  // namespace ts
