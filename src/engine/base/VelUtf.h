#pragma once

// UTF-16 <-> UTF-8 converters. Strict when the caller asks for an error position (stop at
// the first bad unit or sequence), lenient otherwise (U+FFFD in its place, carry on).

namespace ts {

enum : int {
  VelConvErr_None = 0,
  VelConvErr_Invalid = 1,    // invalid sequence or unit
  VelConvErr_Truncated = 2,  // sequence cut off by the end of the input
  VelConvErr_TooSmall = 3,   // destination too small
};

// Both return the number of units written without the terminator, or the number that
// would be written when dst is null or nDstSize < 1. nCount -1 = zero-terminated input.
// pnErrPos null selects lenient mode; otherwise it receives the index of the offending
// unit or byte (-1 when none).
int _VelConvertToUtf8(const char16_t* src, int nCount, char* dst, int nDstSize, int* pnErrKind, int* pnErrPos);
int _VelConvertFromUtf8(const char* src, int nCount, char16_t* dst, int nDstSize, int* pnErrKind, int* pnErrPos);

using VelNarrowConverter = int (*)(const char16_t* src, int nCount, char* dst, int nDstSize, int* pnErrKind,
                                   int* pnErrPos);
using VelWideConverter = int (*)(const char* src, int nCount, char16_t* dst, int nDstSize, int* pnErrKind,
                                 int* pnErrPos);

int VelUtf16ToUtf8(const char16_t* src, int nCount, char* dst, int nDstSize, int* pnErrKind, int* pnErrPos);
int VelUtf8ToUtf16(const char* src, int nCount, char16_t* dst, int nDstSize, int* pnErrKind, int* pnErrPos);

int VelStrLenA(const char* s);  // 0 for null

}  // namespace ts
