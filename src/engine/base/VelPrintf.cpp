#include "engine/base/VelPrintf.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

#include "engine/base/VelUtf.h"

namespace ts {

namespace {

constexpr int kMaxConversionText = 1023;

template <typename T>
class Output {
 public:
  Output(T* pBuf, int nSize) : m_pBuf(pBuf), m_nCap(nSize - 1) {}
  bool Counting() const { return m_pBuf == nullptr; }
  void Put(T c) {
    if (!Counting() && m_n < m_nCap) m_pBuf[m_n] = c;
    ++m_n;
  }
  void PutRepeated(T c, int n) {
    for (int i = 0; i < n; ++i) Put(c);
  }
  void AddCount(long long n) { m_n += static_cast<int>(n); }
  // Terminates at the point reached and gives the final result.
  int Finish(int nSize) {
    if (Counting()) return m_n;
    if (nSize <= 0) return 0;
    if (m_n > m_nCap) {
      m_pBuf[m_nCap] = 0;
      return nSize;
    }
    m_pBuf[m_n] = 0;
    return m_n;
  }
  void Fail() {
    if (!Counting() && m_nCap >= 0) m_pBuf[m_n < m_nCap ? m_n : m_nCap] = 0;
  }

 private:
  T* m_pBuf;
  int m_nCap;
  int m_n = 0;
};

template <typename T>
bool IsDigit(T c) {
  return c >= T('0') && c <= T('9');
}

// Units of a text argument converted to the output width: narrowing keeps the low byte,
// widening copies each byte.
template <typename TOut, typename TArg>
void PutText(Output<TOut>& out, const TArg* s, int n) {
  for (int i = 0; i < n; ++i) {
    if constexpr (sizeof(TOut) == 1)
      out.Put(static_cast<TOut>(static_cast<unsigned>(s[i]) & 0xFF));
    else
      out.Put(static_cast<TOut>(static_cast<std::make_unsigned_t<TArg>>(s[i])));
  }
}

template <typename TArg>
int TextLength(const TArg* s) {
  int n = 0;
  while (s[n]) ++n;
  return n;
}

template <typename T>
int Run(T* pOut, int nSize, const T* fmt, va_list argsIn) {
  va_list args;
  va_copy(args, argsIn);
  Output<T> out(pOut, nSize);
  auto fail = [&]() {
    out.Fail();
    va_end(args);
    return -1;
  };

  const T* p = fmt;
  while (*p) {
    if (*p != T('%')) {
      out.Put(*p++);
      continue;
    }
    if (p[1] == T('%')) {
      out.Put(T('%'));
      p += 2;
      continue;
    }
    const T* pStart = p++;
    bool bLeft = false, bZero = false, bStar = false;
    int nStarWidth = 0;
    std::string sFlags;
    for (;; ++p) {
      T c = *p;
      if (c == T('#') || c == T('+') || c == T(' ')) {
        sFlags += static_cast<char>(c);
      } else if (c == T('-')) {
        bLeft = true;
        sFlags += '-';
      } else if (c == T('0')) {
        bZero = true;
        sFlags += '0';
      } else if (c == T('*')) {
        bStar = true;
        int w = va_arg(args, int);
        if (w < 0) {
          bLeft = true;
          w = w < -1000000 ? 1000000 : -w;
        }
        nStarWidth = w > 1000000 ? 1000000 : w;
      } else {
        break;
      }
    }
    int nWidth = 0;
    std::string sWidth;
    while (IsDigit(*p)) {
      sWidth += static_cast<char>(*p);
      nWidth = nWidth * 10 + static_cast<int>(*p - T('0'));
      if (nWidth > 1000000) return fail();
      ++p;
    }
    if (bStar && sWidth.empty()) nWidth = nStarWidth;
    bool bHavePrecision = false;
    int nPrecision = 0;
    std::string sPrecision;
    if (*p == T('.')) {
      ++p;
      bHavePrecision = true;
      if (*p == T('*')) {
        bStar = true;
        nPrecision = va_arg(args, int);
        ++p;
        if (nPrecision < 0) return fail();
      } else {
        while (IsDigit(*p)) {
          sPrecision += static_cast<char>(*p);
          nPrecision = nPrecision * 10 + static_cast<int>(*p - T('0'));
          if (nPrecision > 1000000) return fail();
          ++p;
        }
      }
    }
    bool b64 = false, bForceWide = false, bForceNarrow = false;
    std::string sSize;
    for (;;) {
      if (p[0] == T('I') && p[1] == T('6') && p[2] == T('4')) {
        b64 = true;
        p += 3;
      } else if (p[0] == T('I') && p[1] == T('3') && p[2] == T('2')) {
        p += 3;
      } else if (p[0] == T('l') && p[1] == T('l')) {
        b64 = true;
        p += 2;
      } else if (*p == T('h')) {
        bForceNarrow = true;
        sSize += 'h';
        ++p;
      } else if (*p == T('l') || *p == T('w')) {
        bForceWide = true;
        ++p;
      } else if (*p == T('F') || *p == T('L') || *p == T('N')) {
        ++p;
      } else {
        break;
      }
    }
    const T conv = *p;
    if (p - pStart + 1 >= kMaxConversionText) return fail();
    if (conv) ++p;

    if (conv == T('s') || conv == T('S') || conv == T('c') || conv == T('C')) {
      bool bUpper = conv == T('S') || conv == T('C');
      // Width of the argument: the format's own for s/c, the other for S/C.
      bool bWideArg = (sizeof(T) == 2) != bUpper;
      if (bForceWide) bWideArg = true;
      if (bForceNarrow) bWideArg = false;
      const T fill = (bZero && !bLeft) ? T('0') : T(' ');
      if (conv == T('c') || conv == T('C')) {
        int ch = va_arg(args, int);
        int nPad = nWidth > 1 ? nWidth - 1 : 0;
        if (!bLeft) out.PutRepeated(fill, nPad);
        if (bWideArg) {
          char16_t u = static_cast<char16_t>(ch);
          PutText(out, &u, 1);
        } else {
          char b = static_cast<char>(ch & 0xFF);
          PutText(out, &b, 1);
        }
        if (bLeft) out.PutRepeated(T(' '), nPad);
        continue;
      }
      const void* pArg = va_arg(args, const void*);
      static const char kNull[] = "(null)";
      int nLen;
      if (!pArg) {
        nLen = 6;
      } else if (bWideArg) {
        nLen = TextLength(static_cast<const char16_t*>(pArg));
      } else {
        nLen = TextLength(static_cast<const char*>(pArg));
      }
      int nField = nLen > nWidth ? nLen : nWidth;
      if (bHavePrecision && nPrecision < nField) {
        nField = nPrecision;
        if (nLen > nPrecision) nLen = nPrecision;
      }
      int nPad = nField - nLen;
      if (!bLeft) out.PutRepeated(fill, nPad);
      if (!pArg)
        PutText(out, kNull, nLen);
      else if (bWideArg)
        PutText(out, static_cast<const char16_t*>(pArg), nLen);
      else
        PutText(out, static_cast<const char*>(pArg), nLen);
      if (bLeft) out.PutRepeated(T(' '), nPad);
      continue;
    }

    const bool bInt =
        conv == T('d') || conv == T('i') || conv == T('o') || conv == T('u') || conv == T('x') || conv == T('X');
    const bool bDouble = conv == T('e') || conv == T('E') || conv == T('f') || conv == T('g') || conv == T('G');
    const bool bPointer = conv == T('p');
    if (!bInt && !bDouble && !bPointer) return fail();
    if (bStar) return fail();

    // The C library sees only what it understands: the engine's size prefixes are mapped
    // onto its own ("ll" for 64-bit, 'h' kept, the rest dropped).
    std::string sConv = "%" + sFlags + sWidth;
    if (bHavePrecision) sConv += "." + sPrecision;
    if (bInt) sConv += b64 ? "ll" : sSize;
    sConv += static_cast<char>(conv);

    const long long nExtra = static_cast<long long>(nWidth) + nPrecision;
    if (out.Counting()) {
      long long nBound;
      if (bInt) {
        nBound = b64 ? 129 : 65;
        (void)(b64 ? va_arg(args, long long) : va_arg(args, int));
      } else if (bPointer) {
        nBound = 32;
        (void)va_arg(args, void*);
      } else {
        nBound = nPrecision + 318LL;
        (void)va_arg(args, double);
      }
      out.AddCount(nExtra > nBound ? nExtra : nBound);
      continue;
    }

    char szSmall[kMaxConversionText + 1];
    std::string sBig;
    char* pText = szSmall;
    int nText;
    auto format = [&](auto value) {
      nText = std::snprintf(szSmall, sizeof szSmall, sConv.c_str(), value);
      if (nText >= static_cast<int>(sizeof szSmall)) {
        sBig.resize(static_cast<size_t>(nText) + 1);
        std::snprintf(sBig.data(), sBig.size(), sConv.c_str(), value);
        pText = sBig.data();
      }
    };
    if (bInt) {
      if (b64)
        format(va_arg(args, long long));
      else
        format(va_arg(args, int));
    } else if (bPointer) {
      format(va_arg(args, void*));
    } else {
      format(va_arg(args, double));
    }
    if (nText < 0) return fail();
    if constexpr (sizeof(T) == 1) {
      for (int i = 0; i < nText; ++i) out.Put(pText[i]);
    } else {
      for (int i = 0; i < nText; ++i) out.Put(static_cast<unsigned char>(pText[i]));
    }
  }
  va_end(args);
  return out.Finish(nSize);
}

}  // namespace

int vel_woutput(void* pOut, int nSize, int nFormatWidth, const void* pFormat, va_list args) {
  if (!pFormat) return -1;
  if (nFormatWidth == 2) return Run(static_cast<char16_t*>(pOut), nSize, static_cast<const char16_t*>(pFormat), args);
  return Run(static_cast<char*>(pOut), nSize, static_cast<const char*>(pFormat), args);
}

int vel_vsnwprintf(char16_t* dst, int nSize, const char16_t* szFormat, va_list args) {
  if (nSize < 0 || !dst) return -1;
  return vel_woutput(dst, nSize, 2, szFormat, args);
}

int vel_snwprintf(char16_t* dst, int nSize, const char16_t* szFormat, ...) {
  va_list args;
  va_start(args, szFormat);
  int n = vel_vsnwprintf(dst, nSize, szFormat, args);
  va_end(args);
  return n;
}

int vel_vsnwprintfA(char* dst, int nSize, const char* szFormat, va_list args) {
  if (nSize < 0 || !dst) return -1;
  return vel_woutput(dst, nSize, 1, szFormat, args);
}

int vel_snwprintfA(char* dst, int nSize, const char* szFormat, ...) {
  va_list args;
  va_start(args, szFormat);
  int n = vel_vsnwprintfA(dst, nSize, szFormat, args);
  va_end(args);
  return n;
}

int vel_vscwprintf(const char16_t* szFormat, va_list args) { return vel_woutput(nullptr, 0, 2, szFormat, args); }

int vel_vscwprintfA(const char* szFormat, va_list args) { return vel_woutput(nullptr, 0, 1, szFormat, args); }

}  // namespace ts
