#pragma once

// The engine's own runtime for UTF-16 text. The platform's wchar_t is 32 bits wide, so
// nothing here goes through the C library's wide functions. Units compare as unsigned
// 16-bit values: order is by code unit, without locale or normalisation.

#include <cstddef>
#include <cstdint>
#include <ctime>

namespace ts {

int vel_wcslen(const char16_t* s);             // 0 for null
int vel_wcsnlen(const char16_t* s, int nMax);  // 0 for null
void vel_wcslwr_s(char16_t* s, int nCount);    // in place, nCount units
void vel_wcsupr_s(char16_t* s, int nCount);

int vel_wcscmp(const char16_t* a, const char16_t* b);
int vel_wcsncmp(const char16_t* a, const char16_t* b, int n);
int vel_wcsicmp(const char16_t* a, const char16_t* b);
int vel_wcsnicmp(const char16_t* a, const char16_t* b, int n);

// Searching for 0 returns the terminator's position.
const char16_t* vel_wcschr(const char16_t* s, char16_t c);
// Last occurrence of a non-zero unit; null for 0 or when absent.
const char16_t* vel_wcsrchr(const char16_t* s, char16_t c);
// An empty needle returns s.
const char16_t* vel_wcsstr(const char16_t* s, const char16_t* sub);
const char16_t* vel_wcspbrk(const char16_t* s, const char16_t* set);
int vel_wcsspn(const char16_t* s, const char16_t* set);
int vel_wcscspn(const char16_t* s, const char16_t* set);

// Copies at most min(size - 1, count) units, stopping after a copied 0; terminates dst
// when the limit was reached. size must be at least 1.
char16_t* vel_wcsncpy_s(char16_t* dst, int nSize, const char16_t* src, int nCount);

// C-library style results: 0, 22 (EINVAL) or 34 (ERANGE).
int vel_memcpy_s(void* dst, size_t nDstSize, const void* src, size_t nCount);
int vel_memmove_s(void* dst, size_t nDstSize, const void* src, size_t nCount);

// Unit-to-byte copies without any decoding: low bytes out, bytes widened in. nCount -1 =
// up to the terminator. No terminator is written; returns the number copied.
int VelCopyWideToNarrow(const char16_t* src, int nCount, char* dst, int nDstCount);
int VelCopyNarrowToWide(const char* src, int nCount, char16_t* dst, int nDstCount);

char16_t vel_towlower(char16_t c);
char16_t vel_towupper(char16_t c);
bool vel_iswdigit(char16_t c);
bool vel_iswalpha(char16_t c);
bool vel_iswalnum(char16_t c);
bool vel_iswspace(char16_t c);

// 8-bit classes of the C locale; false outside 0..255.
enum : int {
  VEL_UPPER = 0x01,
  VEL_LOWER = 0x02,
  VEL_DIGIT = 0x04,
  VEL_SPACE = 0x08,
  VEL_PUNCT = 0x10,
  VEL_CONTROL = 0x20,
  VEL_BLANK = 0x40,
  VEL_HEX = 0x80,
  VEL_ALPHA = 0x0100,
};
bool vel_istype(int c, int nMask);
bool vel_isdigit(int c);
char* vel_strlwr(char* s);  // ASCII A-Z only

// The value of a digit in bases up to 36 (0-9, then a/A = 10 ... z/Z = 35); -1 for others.
int vel_digitvalue(char16_t c);
// Bases 0 and 2..36; errno EINVAL for other bases, ERANGE (clamped result) on overflow.
long vel_wcstol(const char16_t* s, const char16_t** ppEnd, int nBase);  // 32-bit limits
int64_t vel_wcstoi64(const char16_t* s, const char16_t** ppEnd, int nBase);
int VelWtoi(const char16_t* s);

// strftime over the UTF-8 form of the format; 0 when nothing was produced.
int vel_wcsftime(char16_t* dst, int nSize, const char16_t* szFormat, const struct tm* pTm);

// sscanf over the UTF-8 forms of input and format; string conversions write 8-bit text.
int vel_swscanf(const char16_t* szInput, const char16_t* szFormat, ...);

constexpr size_t VelAlignUp(size_t a, size_t b) { return (a + b - 1) & ~(b - 1); }

}  // namespace ts
