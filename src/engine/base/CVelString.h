#pragma once

// The engine's strings: CVelString holds UTF-16 code units (char16_t), CVelStringA 8-bit
// units (UTF-8 text, or Windows-1252 where a caller says so). Both are CStringT.
//
// A string is one pointer to its characters; a header (CVelStringData) sits in front of
// them. Copies share the block (O(1)); the first write to a shared block gives the writer
// a private copy. The share count is atomic, so a copy may be handed to another thread
// and both sides may read and write their own copy freely; one string object itself is
// still used by one thread at a time. Every empty string shares one static block.
//
// Indexes and lengths are int counts of units. Out-of-range Mid/Left/Right/Delete/Insert
// arguments are clamped; other broken preconditions (negative lengths, SetAt beyond the
// end, null texts where one is required) stop the process.
//
// Mixing widths: building a CVelString from a char text widens each byte to one unit (no
// UTF-8 decoding); building a CVelStringA from a char16_t text narrows each unit below
// 256 to its byte and every other unit to '?'. For UTF-8 use RfUnicodeToUtf8 /
// RfUtf8ToUnicodeStr (VelStringUtil.h).
//
// Format/AppendFormat use the engine's printf (VelPrintf.h): in a UTF-16 format "%s" is a
// UTF-16 text and "%S" an 8-bit one; in an 8-bit format the reverse. Pass GetString(),
// never the string object itself, through "...".

#include <cstdarg>
#include <cstdint>
#include <type_traits>

namespace ts {

struct CVelStringData {
  int32_t nDataLength;   // units, without the terminator
  int32_t nAllocLength;  // capacity in units, without the terminator
  int32_t nRefs;         // >1 shared, <0 locked; only touched atomically
  uint32_t bInitialized;
  void* data() { return this + 1; }
};

template <typename T>
class CStringT {
  static_assert(std::is_same_v<T, char16_t> || std::is_same_v<T, char>);

 public:
  using XCHAR = T;                                                                // own width
  using YCHAR = std::conditional_t<std::is_same_v<T, char16_t>, char, char16_t>;  // other width

  CStringT() noexcept;
  CStringT(const CStringT& s);
  CStringT(CStringT&& s) noexcept;
  CStringT(const T* psz);               // null gives the empty string
  CStringT(const T* pch, int nLength);  // exactly n units; n 0 or pch non-null
  CStringT(T ch, int nRepeat = 1);
  CStringT(const YCHAR* psz);  // widen / narrow unit by unit
  CStringT(const YCHAR* pch, int nLength);
  ~CStringT();

  CStringT& operator=(const CStringT& s);
  CStringT& operator=(CStringT&& s) noexcept;
  CStringT& operator=(const T* psz);
  CStringT& operator=(const YCHAR* psz);
  CStringT& operator=(T ch);

  // Length and access.
  int GetLength() const { return GetData()->nDataLength; }
  bool IsEmpty() const { return GetLength() == 0; }
  const T* GetString() const { return m_pszData; }
  operator const T*() const { return m_pszData; }
  int GetAllocLength() const { return GetData()->nAllocLength; }
  const T* GetRawString() const;               // asserts the block was initialised
  const T* GetStringWithTrailingZero() const;  // asserts the terminator
  T GetAt(int iChar) const;                    // 0 <= i <= length (length reads 0)
  T operator[](int iChar) const { return GetAt(iChar); }
  void SetAt(int iChar, T ch);  // 0 <= i < length

  // Buffer access: GetBuffer makes the block private with room for n units (n < 0 or
  // 0 keeps the current length); ReleaseBuffer(-1) takes the length up to the first 0.
  T* GetBuffer(int nMinBufferLength = 0);
  T* GetBufferSetLength(int nLength);
  void Preallocate(int nLength);
  void ReleaseBuffer(int nNewLength = -1);
  void ReleaseBufferSetLength(int nNewLength);
  void SetLength(int nLength);
  void Truncate(int nNewLength);
  // A locked block is never shared: copies of it get their own block.
  T* LockBuffer();
  void UnlockBuffer();

  // Search; -1 when not found.
  int Find(T ch, int iStart = 0) const;
  int Find(const T* pszSub, int iStart = 0) const;
  int FindOneOf(const T* pszCharSet, int iStart = 0) const;
  int ReverseFind(T ch) const;

  // Extraction.
  CStringT Mid(int iFirst, int nCount) const;
  CStringT Mid(int iFirst) const;
  CStringT Left(int nCount) const;
  CStringT Right(int nCount) const;
  // Skips delimiters from iStart, returns the next token and moves iStart past the
  // delimiter that ended it; at the end returns "" and sets iStart to -1. A null or
  // empty set returns the rest of the string.
  CStringT Tokenize(const T* pszTokens, int& iStart) const;

  // Modification.
  void SetString(const T* psz);
  void SetString(const T* psz, int nLength);  // psz may point into this string
  void Append(const T* psz, int nLength);     // psz may point into this string
  void Append(const T* psz);
  void Append(const CStringT& s);
  void AppendChar(T ch);
  CStringT& operator+=(const CStringT& s);
  CStringT& operator+=(const T* psz);
  CStringT& operator+=(const YCHAR* psz);
  CStringT& operator+=(T ch);
  int Insert(int iIndex, const T* psz);  // returns the new length
  int Insert(int iIndex, T ch);
  int Delete(int iIndex, int nCount = 1);
  int Replace(const T* pszOld, const T* pszNew);  // number of replacements
  int Replace(T chOld, T chNew);
  int Remove(T ch);
  CStringT& Trim();
  CStringT& TrimLeft();
  CStringT& TrimRight();
  CStringT& Trim(T ch);
  CStringT& TrimLeft(T ch);
  CStringT& TrimRight(T ch);
  CStringT& Trim(const T* pszSet);
  CStringT& TrimLeft(const T* pszSet);
  CStringT& TrimRight(const T* pszSet);
  CStringT& MakeUpper();
  CStringT& MakeLower();
  void Empty();

  // Comparison: UTF-16 by unsigned code unit, case-insensitively through the engine's
  // case tables; 8-bit by byte, ASCII case only.
  int Compare(const T* psz) const;
  int CompareNoCase(const T* psz) const;
  bool EqualsNoCase(const T* psz) const { return CompareNoCase(psz) == 0; }

  // Formatting. Format replaces the text (an empty result empties it).
  void Format(const T* pszFormat, ...);
  void FormatV(const T* pszFormat, va_list args);
  void AppendFormat(const T* pszFormat, ...);
  void AppendFormatV(const T* pszFormat, va_list args);

  static CStringT Concatenate(const T* psz1, int nLength1, const T* psz2, int nLength2);

  friend bool operator==(const CStringT& a, const CStringT& b) {
    return a.GetLength() == b.GetLength() && a.Compare(b.GetString()) == 0;
  }
  friend bool operator==(const CStringT& a, const T* b) { return a.Compare(b ? b : Nil()) == 0; }
  friend bool operator<(const CStringT& a, const CStringT& b) { return a.Compare(b.GetString()) < 0; }
  friend CStringT operator+(const CStringT& a, const CStringT& b) {
    return Concatenate(a.GetString(), a.GetLength(), b.GetString(), b.GetLength());
  }
  friend CStringT operator+(const CStringT& a, const T* b) {
    return Concatenate(a.GetString(), a.GetLength(), b, StringLength(b));
  }
  friend CStringT operator+(const T* a, const CStringT& b) {
    return Concatenate(a, StringLength(a), b.GetString(), b.GetLength());
  }
  friend CStringT operator+(const CStringT& a, T ch) { return Concatenate(a.GetString(), a.GetLength(), &ch, 1); }
  friend CStringT operator+(T ch, const CStringT& b) { return Concatenate(&ch, 1, b.GetString(), b.GetLength()); }

  static int StringLength(const T* psz);
  static const T* Nil();

 private:
  CVelStringData* GetData() const { return reinterpret_cast<CVelStringData*>(m_pszData) - 1; }
  void Attach(CVelStringData* pData) { m_pszData = static_cast<T*>(pData->data()); }
  static CVelStringData* Allocate(int nLength);
  static CVelStringData* CloneData(CVelStringData* pData);
  static void ReleaseData(CVelStringData* pData);
  static bool IsNil(const CVelStringData* pData);
  static bool IsShared(const CVelStringData* pData);
  static bool IsLocked(const CVelStringData* pData);
  void PrepareWrite(int nLength);
  void Fork(int nLength);
  void Reallocate(int nLength);
  static bool IsSpace(T ch);

  T* m_pszData;
};

extern template class CStringT<char16_t>;
extern template class CStringT<char>;

using CVelString = CStringT<char16_t>;
using CVelStringA = CStringT<char>;

}  // namespace ts
