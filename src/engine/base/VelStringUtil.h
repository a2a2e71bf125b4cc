#pragma once

// Conversions between engine strings and the 8-bit world (UTF-8 on the wire and at every
// system call, Windows-1252 for old stored data, other code pages through iconv), display
// escapes that make untrusted text safe for traces and messages, and number texts.

#include <cstdint>

#include "engine/base/CVelString.h"
#include "engine/base/VelTErr.h"
#include "engine/base/VelUtf.h"

namespace ts {

// --- UTF-8 / UTF-16 ---------------------------------------------------------------------
CVelStringA RfUnicodeToUtf8(const CVelString& s);  // lenient
CVelStringA RfUnicodeToUtf8(const char16_t* psz);
inline CVelStringA TsUnicodeToUtf8(const CVelString& s) { return RfUnicodeToUtf8(s); }
CVelString RfUtf8ToUnicodeStr(const CVelStringA& s);  // lenient
CVelString RfUtf8ToUnicodeStr(const char* psz);
// Strict: on a malformed sequence out stays unchanged and sErr says where.
bool RfUtf8ToUnicode(const char* pBytes, int nLength, CVelString& out, CVelString& sErr);
bool RfUtf8ToUnicode(const CVelStringA& s, CVelString& out, CVelString& sErr);
void VelConvertToNarrow(CVelStringA& out, const char16_t* src, int nCount, VelNarrowConverter pfn);
void VelConvertToWide(CVelString& out, const char* src, int nCount, VelWideConverter pfn);
bool RfIsLatin1(const CVelString& s);

// --- code pages -------------------------------------------------------------------------
// Code page 0 or 65001 is UTF-8; others go through the system's converters.
bool RfCodePageToUnicode(const char* pBytes, int nLength, int nCodePage, CVelString& out, CVelString& sErr);
// Only UTF-8 (0 or 65001) is supported; any other code page is a programming error.
void RfUnicodeToCodePage(CVelStringA& out, const CVelString& s, int nCodePage);
void CT2CA(CVelStringA& out, const CVelString& s);  // Windows-1252, '?' when unmappable
void RfAnsiToUnicode1252(CVelString& out, const CVelStringA& s);
void RfUnicodeToNarrow(CVelStringA& out, const CVelString& s);  // '?' above 255
void RfUnicodeToUnicode(CVelString& out, const CVelString& s);

// --- display escapes --------------------------------------------------------------------
// 0x20-0x7F and LF stay, CR and TAB become \r and \t, anything else "&#n;". The byte
// forms stop after 4096 bytes with "...".
CVelString RfEscapeForDisplay(const CVelString& s);
CVelStringA RfEscapeForDisplayA(const CVelStringA& s);
void RfEscapeBytesForDisplay(CVelString& out, const char* pBytes, int nLength);
void RfEscapeBytesForDisplay(CVelString& out, const CVelStringA& s);
// True when the bytes look like text (fewer than 5 % of them are not).
bool VelCountBinaryBytes(const char* pBytes, int nLength);

// --- numbers ----------------------------------------------------------------------------
CVelString RfInt64ToStr(int64_t n);
CVelString RfUIntToStr(uint32_t n);
CVelString RfFormatInt(const char16_t* szFormat, int n);
// Up to 9999 as is, then thousands with "K" (to 9,999,999), then millions with "M".
CVelString RfInt64ToShortStr(int64_t n);
inline CVelString RfFormatCountShort(int64_t n) { return RfInt64ToShortStr(n); }
inline CVelString TsInt64ToShortStr(int64_t n) { return RfInt64ToShortStr(n); }
CVelString RfIntToShortStr(uint32_t n);
inline CVelString TsIntToShortStr(uint32_t n) { return RfIntToShortStr(n); }
// "%#.16g" with at most nMaxFraction fraction digits and no trailing zeros ("2.0", "0.1").
CVelString RfDoubleToStr(double d, int nMaxFraction);

constexpr int64_t kRfBadSize = INT64_MAX;
// Decimal with an optional final K/k (x1024) or M/m (x1048576); kRfBadSize when bad or
// too large.
int64_t RfStrToSize(const CVelString& s);
bool RfParseSizeRange(const CVelString& s, int64_t* pMin, int64_t* pMax, CVelString& sErr);
// Decimal digits ending at the end or at a space; no sign.
bool VelParseInt64A(const char* psz, int64_t* pValue, CVelString& sErr);
// Decimal digits into an int; false when none were read or the value overflows.
bool RfParseDecDigits(const char16_t* p, int nCount, int* pValue, const char16_t** ppEnd);
// Hex digits into an unsigned 32-bit value; false when none were read or it overflows.
bool RfParseHexDigits(const CVelString& s, int iStart, int nCount, uint32_t* pValue, int* piEnd);
bool RfIsHexString(const char16_t* p, int nCount);
void RfByteArrayToHexLowerA(const uint8_t* pBytes, int nSize, CVelStringA& out);
// "<system text> (error <n>)"; kind DiskFull for ENOSPC, AccessDenied for EACCES/EPERM.
void VelFormatErrno(CVelString& sErr, int nErrno, VelTErr& eErr);
// The same text, returned.
CVelString VelErrnoText(int nErrno, VelTErr& eErr);

// --- search and replace -----------------------------------------------------------------
bool RfStartsWith(const CVelString& s, const char16_t* szPrefix);
bool RfStartsWithNoCase(const CVelString& s, const char16_t* szPrefix);
bool RfStartsWithA(const CVelStringA& s, const char* szPrefix);
bool RfStartsWithNoCaseA(const CVelStringA& s, const char* szPrefix);
bool RfEndsWith(const CVelString& s, const char16_t* szSuffix);
bool RfEndsWithNoCase(const CVelString& s, const char16_t* szSuffix);
// The rest after the prefix (case ignored) when s begins with it.
bool RfRemovePrefixNoCase(const CVelString& s, const char16_t* szPrefix, CVelString& sRest);
int RfFindCharsFrom(const CVelString& s, const char16_t* szSet, int iStart, bool bBackward);
int RfFindStr(const CVelString& s, const char16_t* szText, int iStart, bool bCaseSensitive, bool bBackward);
int RfReplaceStr(CVelString& s, const char16_t* szOld, const char16_t* szNew, int iStart, bool bCaseSensitive,
                 bool bBackward);

// --- names ------------------------------------------------------------------------------
bool VelIsComputerNameChar(char16_t ch);
// Trims, lower-cases and turns every other character into '-'.
void TsNormalizeComputerName(CVelString& sName);

}  // namespace ts
