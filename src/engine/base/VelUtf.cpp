/*
 * Converts between UTF-16 and UTF-8 one code point at a time. Each pass decodes and checks a
 * sequence, stops or substitutes U+FFFD on an error, tests the room left and writes the result
 * through a small output cursor. That cursor also serves as a counter when there is no usable
 * destination, so the same loop measures and converts. Input ends at the given count or at the
 * first zero, whichever comes first.
 */
#include "engine/base/VelUtf.h"

#include <cstdint>
#include <cstring>

#include "engine/base/VelAssert.h"

namespace ts {

namespace {

// Output cursor that either writes (keeping room for the terminator) or only counts.
template <typename T>
struct Sink {
  T* p;
  T* pEnd;  // one past the last writable slot, the terminator included
  int n = 0;
  bool Counting() const { return p == nullptr; }
  // The extra slot is the terminator's: with 4 bytes left a 3-byte character fits, a 4-byte one
  // does not. Asking for the whole character at once keeps it from being split when the
  // destination fills up.
  bool Fits(int k) const { return Counting() || (pEnd - p) >= k + 1; }
  void Put(T c) {
    if (!Counting()) *p++ = c;
    ++n;
  }
  void Terminate() {
    if (!Counting()) {
      // Holds because the cursor starts with at least one slot and Fits never lets Put take the
      // last one.
      VEL_ASSERT(p < pEnd, "vel-utf");
      *p = 0;
    }
  }
};

}  // namespace

int VelStrLenA(const char* s) { return s ? static_cast<int>(std::strlen(s)) : 0; }

int _VelConvertToUtf8(const char16_t* src, int nCount, char* dst, int nDstSize, int* pnErrKind, int* pnErrPos) {
  int nDummy = 0;
  if (!pnErrKind) pnErrKind = &nDummy;
  *pnErrKind = VelConvErr_None;
  if (pnErrPos) *pnErrPos = -1;
  Sink<char> out{(dst && nDstSize >= 1) ? dst : nullptr, (dst && nDstSize >= 1) ? dst + nDstSize : nullptr};
  if (!src) {
    out.Terminate();
    return 0;
  }
  int i = 0;
  while ((nCount < 0 || i < nCount) && src[i]) {
    uint32_t cp = src[i];
    int nUsed = 1;
    int nErr = VelConvErr_None;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      // With a negative count, reading src[i + 1] is within bounds because src[i] is not the
      // terminator.
      bool bHaveNext = (nCount < 0 || i + 1 < nCount) && src[i + 1];
      if (!bHaveNext) {
        nErr = VelConvErr_Truncated;
      } else if (src[i + 1] >= 0xDC00 && src[i + 1] <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (src[i + 1] - 0xDC00u);
        nUsed = 2;
      } else {
        // nUsed stays 1, so the unit after a lone high surrogate is still converted: D800 0041
        // becomes U+FFFD and then A.
        nErr = VelConvErr_Invalid;
      }
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      nErr = VelConvErr_Invalid;
    }
    if (nErr != VelConvErr_None) {
      // In strict mode the output before the bad unit is kept, terminated and counted.
      if (pnErrPos) {
        *pnErrKind = nErr;
        *pnErrPos = i;
        break;
      }
      cp = 0xFFFD;
    }
    int nBytes = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    if (!out.Fits(nBytes)) {
      *pnErrKind = VelConvErr_TooSmall;
      break;
    }
    switch (nBytes) {
      case 1: out.Put(static_cast<char>(cp)); break;
      case 2:
        out.Put(static_cast<char>(0xC0 | (cp >> 6)));
        out.Put(static_cast<char>(0x80 | (cp & 0x3F)));
        break;
      case 3:
        // U+20AC becomes E2 82 AC: the top 4 bits, then two groups of 6.
        out.Put(static_cast<char>(0xE0 | (cp >> 12)));
        out.Put(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.Put(static_cast<char>(0x80 | (cp & 0x3F)));
        break;
      default:
        out.Put(static_cast<char>(0xF0 | (cp >> 18)));
        out.Put(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.Put(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.Put(static_cast<char>(0x80 | (cp & 0x3F)));
        break;
    }
    i += nUsed;
  }
  out.Terminate();
  return out.n;
}

int _VelConvertFromUtf8(const char* src, int nCount, char16_t* dst, int nDstSize, int* pnErrKind, int* pnErrPos) {
  int nDummy = 0;
  if (!pnErrKind) pnErrKind = &nDummy;
  *pnErrKind = VelConvErr_None;
  if (pnErrPos) *pnErrPos = -1;
  Sink<char16_t> out{(dst && nDstSize >= 1) ? dst : nullptr, (dst && nDstSize >= 1) ? dst + nDstSize : nullptr};
  if (!src) {
    out.Terminate();
    return 0;
  }
  const auto* s = reinterpret_cast<const unsigned char*>(src);
  const int nLen = nCount < 0 ? VelStrLenA(src) : nCount;
  int i = 0;
  while (i < nLen && s[i]) {
    unsigned b = s[i];
    int nNeed = 0;
    uint32_t cp = 0;
    unsigned lo2 = 0x80, hi2 = 0xBF;  // allowed range of the second byte
    if (b < 0x80) {
      cp = b;
    } else if (b >= 0xC2 && b <= 0xDF) {
      nNeed = 1;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      nNeed = 2;
      cp = b & 0x0F;
      // These narrowed second-byte ranges reject overlong forms (after E0 and F0), encoded
      // surrogates (after ED) and values above U+10FFFF (after F4).
      if (b == 0xE0) lo2 = 0xA0;
      if (b == 0xED) hi2 = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      nNeed = 3;
      cp = b & 0x07;
      if (b == 0xF0) lo2 = 0x90;
      if (b == 0xF4) hi2 = 0x8F;
    } else {
      nNeed = -1;  // invalid lead byte
    }
    int nErr = VelConvErr_None;
    int nNext = i + 1;  // where decoding resumes
    if (nNeed < 0) {
      nErr = VelConvErr_Invalid;
    } else {
      for (int k = 1; k <= nNeed; ++k) {
        if (i + k >= nLen || s[i + k] == 0) {
          nErr = VelConvErr_Truncated;
          // A cut-off sequence yields one U+FFFD in lenient mode and ends the input, also when a
          // zero byte cut it short before nLen.
          nNext = nLen;
          break;
        }
        unsigned c = s[i + k];
        unsigned lo = k == 1 ? lo2 : 0x80, hi = k == 1 ? hi2 : 0xBF;
        if (c < lo || c > hi) {
          nErr = VelConvErr_Invalid;
          // Resumes at the offending byte, not after it, since it may start a character: E2 82 41
          // gives U+FFFD and then A.
          nNext = i + k;
          break;
        }
        cp = (cp << 6) | (c & 0x3F);
      }
      if (nErr == VelConvErr_None) nNext = i + nNeed + 1;
    }
    if (nErr != VelConvErr_None) {
      if (pnErrPos) {
        *pnErrKind = nErr;
        *pnErrPos = i;
        break;
      }
      cp = 0xFFFD;
    }
    // Both surrogates must fit, or neither is written.
    if (!out.Fits(cp >= 0x10000 ? 2 : 1)) {
      *pnErrKind = VelConvErr_TooSmall;
      break;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.Put(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.Put(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.Put(static_cast<char16_t>(cp));
    }
    i = nNext;
  }
  out.Terminate();
  return out.n;
}

int VelUtf16ToUtf8(const char16_t* src, int nCount, char* dst, int nDstSize, int* pnErrKind, int* pnErrPos) {
  return _VelConvertToUtf8(src, nCount, dst, nDstSize, pnErrKind, pnErrPos);
}

int VelUtf8ToUtf16(const char* src, int nCount, char16_t* dst, int nDstSize, int* pnErrKind, int* pnErrPos) {
  return _VelConvertFromUtf8(src, nCount, dst, nDstSize, pnErrKind, pnErrPos);
}

}  // namespace ts
