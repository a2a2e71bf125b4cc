/*
 * Implements UTF-16 string searching, comparison, case mapping, classification, number parsing and
 * bounded copying without the C library's wide functions. Case and class lookups beyond ASCII
 * search sorted range tables, and the case-insensitive comparisons and the number parser build on
 * them. Time formatting and scanning instead go through UTF-8 and the narrow C functions. Apart
 * from a few functions that test for null, string arguments must be valid pointers.
 */
#include "engine/base/VelWide.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/base/VelUnicodeTables.h"
#include "engine/base/VelUtf.h"

namespace ts {

namespace {

// The range of a sorted table of ranges that holds c, or null.
template <typename Range>
const Range* FindRange(char16_t c, const Range* table, int n) {
  // Binary search, so the ranges must be in ascending order and must not overlap. An empty table
  // starts with hi = -1 and finds nothing.
  int lo = 0, hi = n - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    if (c < table[mid].first)
      hi = mid - 1;
    else if (c > table[mid].last)
      lo = mid + 1;
    else
      return &table[mid];
  }
  return nullptr;
}

char16_t MapCase(char16_t c, const VelCaseRange* table, int n) {
  const VelCaseRange* range = FindRange(c, table, n);
  // The cast wraps the sum to 16 bits, which lets a delta move downwards: 0x00E4 + 0xFFE0 =
  // 0x100C4 becomes 0x00C4.
  return range ? static_cast<char16_t>(c + range->delta) : c;
}

bool InRanges(char16_t c, const VelCharRange* table, int n) { return FindRange(c, table, n) != nullptr; }

// UTF-8 form of a UTF-16 text for the C library's narrow functions.
std::string ToUtf8(const char16_t* s) {
  std::string out;
  if (!s) return out;
  int nErr = 0;
  // The first pass only counts. Both passes are lenient, so unpaired surrogates become U+FFFD and
  // the two lengths agree.
  int n = _VelConvertToUtf8(s, -1, nullptr, 0, &nErr, nullptr);
  // One extra byte for the terminator the converter writes; the second resize drops it again.
  out.resize(static_cast<size_t>(n) + 1);
  n = _VelConvertToUtf8(s, -1, out.data(), n + 1, &nErr, nullptr);
  out.resize(static_cast<size_t>(n));
  return out;
}

// Gathers the magnitude in the unsigned type and applies the sign last. *ppEnd is set to the start
// first and moves only once a digit was read, so a caller can tell "no number" from a parsed 0.
template <typename TInt>
TInt ParseInteger(const char16_t* s, const char16_t** ppEnd, int nBase, TInt nMin, TInt nMax) {
  const char16_t* p = s;
  if (ppEnd) *ppEnd = s;
  if (!s) return 0;
  if (nBase != 0 && (nBase < 2 || nBase > 36)) {
    errno = EINVAL;
    return 0;
  }
  while (*p && vel_iswspace(*p)) ++p;
  bool bNeg = false;
  if (*p == u'+' || *p == u'-') {
    bNeg = *p == u'-';
    ++p;
  }
  if ((nBase == 0 || nBase == 16) && p[0] == u'0' && (p[1] == u'x' || p[1] == u'X')) {
    p += 2;
    nBase = 16;
  } else if (nBase == 0) {
    // The leading 0 is not skipped here: the loop reads it as a digit, so a plain "0" still counts
    // as a number.
    nBase = (p[0] == u'0') ? 8 : 10;
  }
  using U = std::make_unsigned_t<TInt>;
  // Magnitude limit: the negative limit is one larger than the positive one.
  const U nLimit = bNeg ? static_cast<U>(-(nMin + 1)) + 1u : static_cast<U>(nMax);
  U nValue = 0;
  bool bAny = false, bOverflow = false;
  for (;; ++p) {
    int d = vel_digitvalue(*p);
    if (d < 0 || d >= nBase) break;
    bAny = true;
    // Digits after an overflow are still consumed, so *ppEnd lands behind the whole number.
    if (bOverflow) continue;
    // Tests before multiplying, so nValue itself cannot wrap. For 32 bits in base 10, after
    // 214748364 a digit 7 passes (2147483640 / 10 = 214748364), while 8 overflows (2147483639 / 10
    // = 214748363). With a minus sign the limit is one higher and 8 passes too.
    if (nValue > (nLimit - static_cast<U>(d)) / static_cast<U>(nBase)) {
      bOverflow = true;
      continue;
    }
    nValue = nValue * static_cast<U>(nBase) + static_cast<U>(d);
  }
  if (!bAny) return 0;
  if (ppEnd) *ppEnd = p;
  if (bOverflow) {
    errno = ERANGE;
    return bNeg ? nMin : nMax;
  }
  // The magnitude of nMin does not fit in TInt, so it is returned directly instead of being
  // negated.
  if (bNeg) return nValue == static_cast<U>(nMax) + 1u ? nMin : -static_cast<TInt>(nValue);
  return static_cast<TInt>(nValue);
}

}  // namespace

int vel_wcslen(const char16_t* s) {
  if (!s) return 0;
  const char16_t* p = s;
  while (*p) ++p;
  return static_cast<int>(p - s);
}

// Tests the count before reading, so s needs no terminator within nMax units.
int vel_wcsnlen(const char16_t* s, int nMax) {
  if (!s) return 0;
  int n = 0;
  while (n < nMax && s[n]) ++n;
  return n;
}

// Only the count ends the loop: a 0 inside is passed over unchanged.
void vel_wcslwr_s(char16_t* s, int nCount) {
  for (int i = 0; i < nCount; ++i) s[i] = vel_towlower(s[i]);
}

void vel_wcsupr_s(char16_t* s, int nCount) {
  for (int i = 0; i < nCount; ++i) s[i] = vel_towupper(s[i]);
}

int vel_wcscmp(const char16_t* a, const char16_t* b) {
  while (*a && *a == *b) ++a, ++b;
  return static_cast<int>(static_cast<uint16_t>(*a)) - static_cast<int>(static_cast<uint16_t>(*b));
}

int vel_wcsncmp(const char16_t* a, const char16_t* b, int n) {
  for (int i = 0; i < n; ++i) {
    if (a[i] != b[i] || !a[i])
      return static_cast<int>(static_cast<uint16_t>(a[i])) - static_cast<int>(static_cast<uint16_t>(b[i]));
  }
  return 0;
}

int vel_wcsicmp(const char16_t* a, const char16_t* b) {
  for (;; ++a, ++b) {
    char16_t ca = *a, cb = *b;
    // Equal units are equal in any case; only differing ones are folded.
    if (ca == cb) {
      if (!ca) return 0;
      continue;
    }
    // The result orders by lower-case units: "_" (95) sorts before "A" (folded to 97), though
    // vel_wcscmp puts it after "A" (65).
    ca = vel_towlower(ca);
    cb = vel_towlower(cb);
    if (ca != cb || !ca) return static_cast<int>(ca) - static_cast<int>(cb);
  }
}

int vel_wcsnicmp(const char16_t* a, const char16_t* b, int n) {
  for (int i = 0; i < n; ++i) {
    char16_t ca = vel_towlower(a[i]), cb = vel_towlower(b[i]);
    if (ca != cb || !ca) return static_cast<int>(ca) - static_cast<int>(cb);
  }
  return 0;
}

const char16_t* vel_wcschr(const char16_t* s, char16_t c) {
  for (;; ++s) {
    // Tested before the end check, so that a search for 0 finds the terminator.
    if (*s == c) return s;
    if (!*s) return nullptr;
  }
}

const char16_t* vel_wcsrchr(const char16_t* s, char16_t c) {
  if (!c) return nullptr;
  const char16_t* pLast = nullptr;
  for (; *s; ++s)
    if (*s == c) pLast = s;
  return pLast;
}

const char16_t* vel_wcsstr(const char16_t* s, const char16_t* sub) {
  if (!*sub) return s;
  int n = vel_wcslen(sub);
  // The first-unit test avoids most calls. Near the end of s the comparison stops at its
  // terminator, which differs from the needle's unit there.
  for (; *s; ++s)
    if (*s == *sub && vel_wcsncmp(s, sub, n) == 0) return s;
  return nullptr;
}

const char16_t* vel_wcspbrk(const char16_t* s, const char16_t* set) {
  for (; *s; ++s)
    if (vel_wcschr(set, *s) && *s) return s;
  return nullptr;
}

// The s[n] test must come first: vel_wcschr finds 0 in any set, so without it the count would run
// past the end.
int vel_wcsspn(const char16_t* s, const char16_t* set) {
  int n = 0;
  while (s[n] && vel_wcschr(set, s[n])) ++n;
  return n;
}

int vel_wcscspn(const char16_t* s, const char16_t* set) {
  int n = 0;
  while (s[n] && !vel_wcschr(set, s[n])) ++n;
  return n;
}

char16_t* vel_wcsncpy_s(char16_t* dst, int nSize, const char16_t* src, int nCount) {
  // With nSize 4, nCount 10 and "abcdef" the limit is 3: "abc" is copied and dst[3] gets the
  // terminator.
  int nLimit = nSize - 1 < nCount ? nSize - 1 : nCount;
  int i = 0;
  for (; i < nLimit; ++i) {
    dst[i] = src[i];
    if (!src[i]) return dst;
  }
  dst[i] = 0;
  return dst;
}

int vel_memcpy_s(void* dst, size_t nDstSize, const void* src, size_t nCount) {
  if (nCount == 0) return 0;
  if (!dst) return 22;
  if (!src || nDstSize < nCount) {
    // A failed copy clears the whole destination, so no old contents remain in it; vel_memmove_s
    // leaves its destination untouched on failure.
    std::memset(dst, 0, nDstSize);
    return src ? 34 : 22;
  }
  std::memcpy(dst, src, nCount);
  return 0;
}

int vel_memmove_s(void* dst, size_t nDstSize, const void* src, size_t nCount) {
  if (nCount == 0) return 0;
  if (!dst || !src) return 22;
  if (nDstSize < nCount) return 34;
  std::memmove(dst, src, nCount);
  return 0;
}

int VelCopyWideToNarrow(const char16_t* src, int nCount, char* dst, int nDstCount) {
  if (nCount < 0) nCount = vel_wcslen(src);
  int n = nCount < nDstCount ? nCount : nDstCount;
  // Only the low byte survives: U+0141 becomes 0x41, the letter A.
  for (int i = 0; i < n; ++i) dst[i] = static_cast<char>(src[i] & 0xFF);
  return n;
}

int VelCopyNarrowToWide(const char* src, int nCount, char16_t* dst, int nDstCount) {
  if (nCount < 0) nCount = src ? static_cast<int>(std::strlen(src)) : 0;
  int n = nCount < nDstCount ? nCount : nDstCount;
  // Without the cast to unsigned char, a byte such as 0xE9 would widen to 0xFFE9 where char is
  // signed.
  for (int i = 0; i < n; ++i) dst[i] = static_cast<unsigned char>(src[i]);
  return n;
}

char16_t vel_towlower(char16_t c) {
  if (c < 128) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  return MapCase(c, g_velLowerCase, g_velLowerCaseCount);
}

char16_t vel_towupper(char16_t c) {
  if (c < 128) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
  return MapCase(c, g_velUpperCase, g_velUpperCaseCount);
}

bool vel_iswdigit(char16_t c) { return InRanges(c, g_velDigitRanges, g_velDigitRangesCount); }
bool vel_iswalpha(char16_t c) { return InRanges(c, g_velAlphaRanges, g_velAlphaRangesCount); }
bool vel_iswalnum(char16_t c) { return InRanges(c, g_velAlnumRanges, g_velAlnumRangesCount); }
bool vel_iswspace(char16_t c) { return InRanges(c, g_velSpaceRanges, g_velSpaceRangesCount); }

// Collects every class of c, then tests whether it shares at least one with the mask. A tab, for
// instance, is VEL_SPACE, VEL_BLANK and VEL_CONTROL at once.
bool vel_istype(int c, int nMask) {
  if (c < 0 || c > 255) return false;
  int nType = 0;
  if (c >= 'A' && c <= 'Z') nType |= VEL_UPPER | VEL_ALPHA;
  if (c >= 'a' && c <= 'z') nType |= VEL_LOWER | VEL_ALPHA;
  if (c >= '0' && c <= '9') nType |= VEL_DIGIT | VEL_HEX;
  if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) nType |= VEL_HEX;
  if ((c >= 9 && c <= 13) || c == ' ') nType |= VEL_SPACE;
  if (c == ' ' || c == '\t') nType |= VEL_BLANK;
  if (c < 32 || c == 127) nType |= VEL_CONTROL;
  // Relies on the letter and digit bits set above, so it has to follow them.
  if (c > 32 && c < 127 && !(nType & (VEL_ALPHA | VEL_DIGIT))) nType |= VEL_PUNCT;
  return (nType & nMask) != 0;
}

bool vel_isdigit(int c) { return vel_istype(c, VEL_DIGIT); }

char* vel_strlwr(char* s) {
  for (char* p = s; p && *p; ++p)
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p + 32);
  return s;
}

// The terminator also gives -1, which is what ends the digit loop in ParseInteger at the end of
// the text.
int vel_digitvalue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'z') return c - u'a' + 10;
  if (c >= u'A' && c <= u'Z') return c - u'A' + 10;
  return -1;
}

long vel_wcstol(const char16_t* s, const char16_t** ppEnd, int nBase) {
  // Parsing as int32_t clamps at 32 bits even where long is wider.
  return ParseInteger<int32_t>(s, ppEnd, nBase, INT32_MIN, INT32_MAX);
}

int64_t vel_wcstoi64(const char16_t* s, const char16_t** ppEnd, int nBase) {
  return ParseInteger<int64_t>(s, ppEnd, nBase, INT64_MIN, INT64_MAX);
}

// Text without a number gives 0, the same as "0"; values out of range are clamped.
int VelWtoi(const char16_t* s) { return static_cast<int>(vel_wcstol(s, nullptr, 10)); }

int vel_wcsftime(char16_t* dst, int nSize, const char16_t* szFormat, const struct tm* pTm) {
  if (!dst || nSize <= 0 || !szFormat || !pTm) return 0;
  std::string sFormat = ToUtf8(szFormat);
  // A UTF-16 unit needs at most 3 bytes of UTF-8, so this holds any result that fits in dst.
  std::string sOut(static_cast<size_t>(nSize) * 4 + 1, '\0');
  size_t n = std::strftime(sOut.data(), sOut.size(), sFormat.c_str(), pTm);
  // strftime returns 0 both when its buffer is too small and when the result is empty; the two
  // look alike to the caller.
  if (n == 0) {
    dst[0] = 0;
    return 0;
  }
  int nErr = 0;
  int nUnits = _VelConvertFromUtf8(sOut.data(), static_cast<int>(n), dst, nSize, &nErr, nullptr);
  // A result that does not fit is dropped entirely, so dst never holds a cut-off time.
  if (nErr == VelConvErr_TooSmall) {
    dst[0] = 0;
    return 0;
  }
  return nUnits;
}

int vel_swscanf(const char16_t* szInput, const char16_t* szFormat, ...) {
  // Null input or format becomes an empty string here. Both strings must outlive the vsscanf call,
  // which reads them through c_str().
  std::string sInput = ToUtf8(szInput), sFormat = ToUtf8(szFormat);
  va_list args;
  va_start(args, szFormat);
  int n = std::vsscanf(sInput.c_str(), sFormat.c_str(), args);
  va_end(args);
  return n;
}

}  // namespace ts
