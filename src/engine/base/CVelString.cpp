/*
 * Implements a reference-counted, copy-on-write string in two character widths. A string holds a
 * pointer to its characters; length, capacity and reference count sit in a header that GetData
 * reaches from it. Copies share a block through CloneData, and a write to the text first goes
 * through PrepareWrite, which forks a shared block or grows a private one. Writers that change the
 * length follow one order: GetBuffer, fill in the characters, then ReleaseBufferSetLength to store
 * length and terminator. A count of 1 means one owner, a greater one means sharing, and -1 marks a
 * locked block that is never shared.
 */
#include "engine/base/CVelString.h"

#include <strings.h>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "engine/base/VelAssert.h"
#include "engine/base/VelPrintf.h"
#include "engine/base/VelWide.h"

namespace ts {

namespace {

constexpr const char* kStringArea = "vel-string";

// One empty block shared by every empty string of both widths. It is never counted and
// never written, so threads share it without contention.
struct alignas(8) NilBlock {
  CVelStringData header{0, 0, 1, 1};
  char16_t zero[4] = {0, 0, 0, 0};
};
NilBlock g_nil;

// Acquire pairs with the release in StoreRefs and ReleaseData, so a thread that sees the count
// drop also sees what the other owner did before letting go.
int32_t LoadRefs(const CVelStringData* p) {
  return std::atomic_ref<int32_t>(const_cast<CVelStringData*>(p)->nRefs).load(std::memory_order_acquire);
}

void StoreRefs(CVelStringData* p, int32_t n) { std::atomic_ref<int32_t>(p->nRefs).store(n, std::memory_order_release); }

// Counts the terminator in and rounds the units up to a multiple of 8: a length of 5 gives
// capacity 7, a length of 8 gives 15. The terminator is not part of the capacity, hence the final
// -1.
int RoundCapacity(int nLength) { return static_cast<int>(VelAlignUp(static_cast<size_t>(nLength) + 1, 8)) - 1; }

}  // namespace

template <typename T>
const T* CStringT<T>::Nil() {
  return reinterpret_cast<const T*>(g_nil.zero);
}

template <typename T>
bool CStringT<T>::IsNil(const CVelStringData* pData) {
  return pData == &g_nil.header;
}

// The nil block counts as shared, which makes writers fork away from it instead of writing into
// it. A locked block has a negative count and so passes as private.
template <typename T>
bool CStringT<T>::IsShared(const CVelStringData* pData) {
  return IsNil(pData) || LoadRefs(pData) > 1;
}

template <typename T>
bool CStringT<T>::IsLocked(const CVelStringData* pData) {
  return !IsNil(pData) && LoadRefs(pData) < 0;
}

template <typename T>
int CStringT<T>::StringLength(const T* psz) {
  if (!psz) return 0;
  if constexpr (std::is_same_v<T, char>)
    return static_cast<int>(std::strlen(psz));
  else
    return vel_wcslen(psz);
}

template <typename T>
bool CStringT<T>::IsSpace(T ch) {
  if constexpr (std::is_same_v<T, char>)
    return ch == ' ' || (ch >= '\t' && ch <= '\r');
  else
    return vel_iswspace(ch);
}

// The block starts with one reference, length 0 and bInitialized 0. Whoever fills it has to set
// the length and the flag, since CloneData, Fork and Reallocate assert the flag.
template <typename T>
CVelStringData* CStringT<T>::Allocate(int nLength) {
  VEL_ASSERT(nLength >= 0, kStringArea);
  int nAlloc = RoundCapacity(nLength);
  auto* pData =
      static_cast<CVelStringData*>(std::malloc(sizeof(CVelStringData) + (static_cast<size_t>(nAlloc) + 1) * sizeof(T)));
  VEL_ASSERT_MSG(pData != nullptr, "0", kStringArea);
  pData->nDataLength = 0;
  pData->nAllocLength = nAlloc;
  pData->nRefs = 1;
  pData->bInitialized = 0;
  static_cast<T*>(pData->data())[0] = 0;
  return pData;
}

template <typename T>
CVelStringData* CStringT<T>::CloneData(CVelStringData* pData) {
  VEL_ASSERT_MSG(pData->bInitialized, "pData->bInitialized", kStringArea);
  if (IsNil(pData)) return pData;
  // A locked block may be written through a raw pointer at any time, so the copy gets characters
  // of its own, terminator included.
  if (IsLocked(pData)) {
    CVelStringData* pNew = Allocate(pData->nDataLength);
    std::memcpy(pNew->data(), pData->data(), (static_cast<size_t>(pData->nDataLength) + 1) * sizeof(T));
    pNew->nDataLength = pData->nDataLength;
    pNew->bInitialized = 1;
    return pNew;
  }
  // Relaxed is enough for the increment: the caller already holds a reference, so the block cannot
  // vanish meanwhile.
  int32_t nOld = std::atomic_ref<int32_t>(pData->nRefs).fetch_add(1, std::memory_order_relaxed);
  VEL_ASSERT_MSG(nOld > 0, "nRefs > 0", kStringArea);
  return pData;
}

template <typename T>
void CStringT<T>::ReleaseData(CVelStringData* pData) {
  if (IsNil(pData)) return;
  std::atomic_ref<int32_t> refs(pData->nRefs);
  int32_t nOld = refs.load(std::memory_order_acquire);
  if (nOld < 0) {  // locked: the only owner
    std::free(pData);
    return;
  }
  // Whoever takes the count from 1 to 0 frees the block. Acquire-release ordering makes the other
  // owners' earlier accesses finish before the free.
  nOld = refs.fetch_sub(1, std::memory_order_acq_rel);
  VEL_ASSERT_MSG(nOld != 0, "nRefs != 0", kStringArea);
  if (nOld <= 1) std::free(pData);
}

template <typename T>
void CStringT<T>::Fork(int nLength) {
  CVelStringData* pOld = GetData();
  VEL_ASSERT_MSG(pOld->bInitialized, "bOldInitialized", kStringArea);
  int nOldLength = pOld->nDataLength;
  CVelStringData* pNew = Allocate(nLength);
  // A shorter nLength cuts the text, so callers that want it whole pass at least the current
  // length.
  int nCopy = nOldLength < nLength ? nOldLength : nLength;
  std::memcpy(pNew->data(), pOld->data(), static_cast<size_t>(nCopy) * sizeof(T));
  pNew->nDataLength = nCopy;
  pNew->bInitialized = pOld->bInitialized;
  static_cast<T*>(pNew->data())[nCopy] = 0;
  ReleaseData(pOld);
  Attach(pNew);
}

// realloc carries the header along, so length, count and a lock mark survive. The block may move,
// which makes pointers from an earlier GetBuffer stale. Only valid for a private block, since
// other owners would keep the old address.
template <typename T>
void CStringT<T>::Reallocate(int nLength) {
  CVelStringData* pOld = GetData();
  VEL_ASSERT_MSG(pOld->bInitialized, "pOldData->bInitialized", kStringArea);
  VEL_ASSERT_MSG(pOld->nAllocLength < nLength, "pOldData->nAllocLength < nLength", kStringArea);
  int nAlloc = RoundCapacity(nLength);
  auto* pNew = static_cast<CVelStringData*>(
      std::realloc(pOld, sizeof(CVelStringData) + (static_cast<size_t>(nAlloc) + 1) * sizeof(T)));
  VEL_ASSERT_MSG(pNew != nullptr, "0", kStringArea);
  pNew->nAllocLength = nAlloc;
  static_cast<T*>(pNew->data())[pNew->nDataLength] = 0;
  Attach(pNew);
}

template <typename T>
void CStringT<T>::PrepareWrite(int nLength) {
  CVelStringData* pData = GetData();
  bool bShared = IsShared(pData);
  if (!bShared && pData->nAllocLength >= nLength) return;
  // Keeps Fork from cutting text when less room than the current length is asked for.
  if (nLength < pData->nDataLength) nLength = pData->nDataLength;
  if (bShared) {
    Fork(nLength);
    return;
  }
  // Grows by doubling up to a capacity of 1024 and by 1024 units beyond, so repeated appends do
  // not reallocate each time. Capacity 7 with 9 units needed gives 14, which is rounded up to 15;
  // a larger request wins over both.
  int nNew = pData->nAllocLength <= 1024 ? pData->nAllocLength * 2 : pData->nAllocLength + 1024;
  if (nNew < nLength) nNew = nLength;
  Reallocate(nNew);
}

// --- construction --------------------------------------------------------------------

template <typename T>
CStringT<T>::CStringT() noexcept {
  Attach(&g_nil.header);
}

template <typename T>
CStringT<T>::CStringT(const CStringT& s) {
  Attach(CloneData(s.GetData()));
}

// Takes over the block without touching its count and leaves s on the nil block. A lock mark
// travels with the block.
template <typename T>
CStringT<T>::CStringT(CStringT&& s) noexcept : m_pszData(s.m_pszData) {
  s.Attach(&g_nil.header);
}

template <typename T>
CStringT<T>::CStringT(const T* psz) : CStringT() {
  SetString(psz, StringLength(psz));
}

template <typename T>
CStringT<T>::CStringT(const T* pch, int nLength) : CStringT() {
  VEL_ASSERT_MSG(nLength == 0 || pch != nullptr, "0", kStringArea);
  VEL_ASSERT(nLength >= 0, kStringArea);
  SetString(pch, nLength);
}

template <typename T>
CStringT<T>::CStringT(T ch, int nRepeat) : CStringT() {
  VEL_ASSERT_MSG(nRepeat >= 0, "nLength >= 0", kStringArea);
  if (nRepeat == 0) return;
  T* p = GetBuffer(nRepeat);
  for (int i = 0; i < nRepeat; ++i) p[i] = ch;
  ReleaseBufferSetLength(nRepeat);
}

template <typename T>
CStringT<T>::CStringT(const YCHAR* psz) : CStringT() {
  if (!psz) return;
  int n = 0;
  while (psz[n]) ++n;
  *this = CStringT(psz, n);
}

template <typename T>
CStringT<T>::CStringT(const YCHAR* pch, int nLength) : CStringT() {
  VEL_ASSERT_MSG(nLength >= 0, "nLength >= 0", kStringArea);
  VEL_ASSERT_MSG(nLength == 0 || pch != nullptr, "0", kStringArea);
  if (nLength == 0) return;
  T* p = GetBuffer(nLength);
  for (int i = 0; i < nLength; ++i) {
    if constexpr (std::is_same_v<T, char>) {
      // Narrowing keeps units below 256 as single bytes and turns each other one into '?'; no code
      // page or UTF-8 is involved.
      p[i] = static_cast<uint16_t>(pch[i]) < 256 ? static_cast<char>(pch[i]) : '?';
    } else {
      // Where char is signed, the byte 0xE9 would without this cast be sign-extended to 0xFFE9
      // instead of becoming 0x00E9.
      p[i] = static_cast<unsigned char>(pch[i]);
    }
  }
  ReleaseBufferSetLength(nLength);
}

template <typename T>
CStringT<T>::~CStringT() {
  ReleaseData(GetData());
}

template <typename T>
CStringT<T>& CStringT<T>::operator=(const CStringT& s) {
  CVelStringData* pOld = GetData();
  CVelStringData* pSrc = s.GetData();
  // Covers self-assignment and two strings that already share a block.
  if (pOld == pSrc) return *this;
  // A locked target stays locked and gets the characters copied in; taking over the source's block
  // would lose the lock.
  if (IsLocked(pOld)) {
    SetString(s.GetString(), s.GetLength());
    return *this;
  }
  CVelStringData* pNew = CloneData(pSrc);
  ReleaseData(pOld);
  Attach(pNew);
  return *this;
}

template <typename T>
CStringT<T>& CStringT<T>::operator=(CStringT&& s) noexcept {
  if (this != &s) {
    if (IsLocked(GetData())) {
      SetString(s.GetString(), s.GetLength());
    } else {
      ReleaseData(GetData());
      m_pszData = s.m_pszData;
      s.Attach(&g_nil.header);
    }
  }
  return *this;
}

template <typename T>
CStringT<T>& CStringT<T>::operator=(const T* psz) {
  SetString(psz, StringLength(psz));
  return *this;
}

template <typename T>
CStringT<T>& CStringT<T>::operator=(const YCHAR* psz) {
  *this = CStringT(psz);
  return *this;
}

template <typename T>
CStringT<T>& CStringT<T>::operator=(T ch) {
  SetString(&ch, 1);
  return *this;
}

// --- access ---------------------------------------------------------------------------

template <typename T>
const T* CStringT<T>::GetRawString() const {
  VEL_ASSERT_MSG(GetData()->bInitialized, "GetData()->bInitialized", kStringArea);
  return m_pszData;
}

template <typename T>
const T* CStringT<T>::GetStringWithTrailingZero() const {
  VEL_ASSERT_MSG(m_pszData[GetData()->nDataLength] == 0, "m_pszData[GetData()->nDataLength]=='\\0'", kStringArea);
  return m_pszData;
}

// The index may equal the length and then reads the terminator; SetAt does not allow that.
template <typename T>
T CStringT<T>::GetAt(int iChar) const {
  VEL_ASSERT_MSG(iChar >= 0 && iChar <= GetLength(), "(iChar >= 0) && (iChar <= CSimpleStringT::GetLength())",
                 kStringArea);
  return m_pszData[iChar];
}

template <typename T>
void CStringT<T>::SetAt(int iChar, T ch) {
  VEL_ASSERT_MSG(iChar >= 0 && iChar < GetLength(), "(iChar >= 0) && (iChar < GetLength())", kStringArea);
  PrepareWrite(GetLength());
  m_pszData[iChar] = ch;
}

// Gives a private, writable buffer of at least that many units plus the terminator, with the text
// kept. The stored length does not change, so a caller that alters it must finish with
// ReleaseBuffer or ReleaseBufferSetLength. Later calls that grow the string may invalidate the
// pointer.
template <typename T>
T* CStringT<T>::GetBuffer(int nMinBufferLength) {
  if (nMinBufferLength < 0) nMinBufferLength = 0;
  PrepareWrite(nMinBufferLength);
  return m_pszData;
}

template <typename T>
T* CStringT<T>::GetBufferSetLength(int nLength) {
  T* p = GetBuffer(nLength);
  // Works in the block p points to: GetBuffer has already made it private and big enough, so
  // SetLength does not fork.
  SetLength(nLength);
  return p;
}

template <typename T>
void CStringT<T>::Preallocate(int nLength) {
  PrepareWrite(nLength);
}

template <typename T>
void CStringT<T>::ReleaseBuffer(int nNewLength) {
  // -1 means that the length is found by scanning for the first zero unit, with the capacity as
  // the limit; the unit at index nMax still belongs to the block.
  if (nNewLength == -1) {
    int nMax = GetData()->nAllocLength;
    nNewLength = 0;
    while (nNewLength < nMax && m_pszData[nNewLength]) ++nNewLength;
    VEL_ASSERT_MSG(m_pszData[nNewLength] == 0, "m_pszData[nNewLength]=='\\0'", kStringArea);
  }
  ReleaseBufferSetLength(nNewLength);
}

template <typename T>
void CStringT<T>::ReleaseBufferSetLength(int nNewLength) {
  VEL_ASSERT_MSG(nNewLength >= 0, "nNewLength >= 0", kStringArea);
  SetLength(nNewLength);
}

template <typename T>
void CStringT<T>::SetLength(int nLength) {
  VEL_ASSERT_MSG(nLength >= 0, "nLength >= 0", kStringArea);
  CVelStringData* pData = GetData();
  if (IsNil(pData) && nLength == 0) return;
  VEL_ASSERT_MSG(nLength <= pData->nAllocLength, "nLength <= GetData()->nAllocLength", kStringArea);
  // Never change a block someone else still reads.
  if (IsShared(pData)) {
    // Forks with the full old capacity, so that the nLength accepted above still fits.
    Fork(pData->nAllocLength);
    pData = GetData();
  }
  pData->nDataLength = nLength;
  pData->bInitialized = 1;
  m_pszData[nLength] = 0;
}

template <typename T>
void CStringT<T>::Truncate(int nNewLength) {
  VEL_ASSERT_MSG(nNewLength <= GetLength(), "nNewLength <= CSimpleStringT::GetLength()", kStringArea);
  GetBuffer(nNewLength);
  ReleaseBufferSetLength(nNewLength);
}

// Pins the text in a private block with count -1. Until UnlockBuffer, copies of this string are
// deep and assignments write into its block instead of replacing it. An empty string gets a real
// block too, as the nil block cannot carry the mark.
template <typename T>
T* CStringT<T>::LockBuffer() {
  PrepareWrite(GetLength());
  if (IsNil(GetData())) Fork(0);
  StoreRefs(GetData(), -1);
  return m_pszData;
}

// Does nothing on a string that is not locked, which matters because storing 1 into a shared count
// would lose the other owners.
template <typename T>
void CStringT<T>::UnlockBuffer() {
  if (IsLocked(GetData())) StoreRefs(GetData(), 1);
}

// --- search ---------------------------------------------------------------------------

template <typename T>
int CStringT<T>::Find(T ch, int iStart) const {
  VEL_ASSERT(iStart >= 0, kStringArea);
  int n = GetLength();
  for (int i = iStart; i < n; ++i)
    if (m_pszData[i] == ch) return i;
  return -1;
}

template <typename T>
int CStringT<T>::Find(const T* pszSub, int iStart) const {
  VEL_ASSERT(iStart >= 0, kStringArea);
  VEL_ASSERT_MSG(pszSub != nullptr, "VelIsValidString( pszSub )", kStringArea);
  int n = GetLength();
  // An empty pszSub matches at iStart, even at the very end; beyond the end the result is -1.
  if (iStart > n) return -1;
  int m = StringLength(pszSub);
  for (int i = iStart; i + m <= n; ++i)
    if (std::memcmp(m_pszData + i, pszSub, static_cast<size_t>(m) * sizeof(T)) == 0) return i;
  return -1;
}

template <typename T>
int CStringT<T>::FindOneOf(const T* pszCharSet, int iStart) const {
  VEL_ASSERT(iStart >= 0, kStringArea);
  VEL_ASSERT_MSG(pszCharSet != nullptr, "VelIsValidString( pszCharSet )", kStringArea);
  int n = GetLength();
  int m = StringLength(pszCharSet);
  for (int i = iStart; i < n; ++i)
    for (int k = 0; k < m; ++k)
      if (m_pszData[i] == pszCharSet[k]) return i;
  return -1;
}

template <typename T>
int CStringT<T>::ReverseFind(T ch) const {
  for (int i = GetLength() - 1; i >= 0; --i)
    if (m_pszData[i] == ch) return i;
  return -1;
}

// --- extraction -----------------------------------------------------------------------

template <typename T>
CStringT<T> CStringT<T>::Mid(int iFirst, int nCount) const {
  if (iFirst < 0) iFirst = 0;
  if (nCount < 0) nCount = 0;
  int n = GetLength();
  if (iFirst > n) {
    iFirst = n;
    nCount = 0;
  }
  // Compared by subtraction, since iFirst + nCount could overflow for a huge nCount. On "hello",
  // Mid(3, 10) is cut to 2 units and gives "lo".
  if (nCount > n - iFirst) nCount = n - iFirst;
  VEL_ASSERT_MSG(nCount == 0 || iFirst + nCount <= n, "(nCount == 0) || ((iFirst+nCount) <= CStringT::GetLength())",
                 kStringArea);
  // The whole string is returned as a plain copy, which shares the block unless it is locked.
  if (iFirst == 0 && nCount == n) return *this;
  return CStringT(m_pszData + iFirst, nCount);
}

template <typename T>
CStringT<T> CStringT<T>::Mid(int iFirst) const {
  if (iFirst < 0) iFirst = 0;
  return Mid(iFirst, GetLength() - iFirst);
}

template <typename T>
CStringT<T> CStringT<T>::Left(int nCount) const {
  if (nCount < 0) nCount = 0;
  if (nCount >= GetLength()) return *this;
  return CStringT(m_pszData, nCount);
}

template <typename T>
CStringT<T> CStringT<T>::Right(int nCount) const {
  if (nCount < 0) nCount = 0;
  int n = GetLength();
  if (nCount >= n) return *this;
  return CStringT(m_pszData + n - nCount, nCount);
}

// Skips leading delimiters, returns the run up to the next one and leaves iStart behind it, so
// empty tokens do not appear. On "a,,b" with ",", the calls give "a" (iStart 2), "b" (iStart 5),
// then an empty string with iStart -1. Callers must stop there, as a negative iStart fails the
// assertion.
template <typename T>
CStringT<T> CStringT<T>::Tokenize(const T* pszTokens, int& iStart) const {
  VEL_ASSERT(iStart >= 0, kStringArea);
  int n = GetLength();
  if (!pszTokens || !*pszTokens) {
    if (iStart < n) return Mid(iStart);
    iStart = -1;
    return CStringT();
  }
  auto isDelimiter = [pszTokens](T ch) {
    for (const T* p = pszTokens; *p; ++p)
      if (*p == ch) return true;
    return false;
  };
  int i = iStart;
  while (i < n && isDelimiter(m_pszData[i])) ++i;
  if (i >= n) {
    iStart = -1;
    return CStringT();
  }
  int nStart = i;
  while (i < n && !isDelimiter(m_pszData[i])) ++i;
  iStart = i + 1;
  return CStringT(m_pszData + nStart, i - nStart);
}

// --- modification ---------------------------------------------------------------------

template <typename T>
void CStringT<T>::SetString(const T* psz) {
  SetString(psz, StringLength(psz));
}

template <typename T>
void CStringT<T>::SetString(const T* psz, int nLength) {
  if (nLength == 0) {
    Empty();
    return;
  }
  VEL_ASSERT_MSG(psz != nullptr, "0", kStringArea);
  VEL_ASSERT_MSG(nLength > 0, "nLength >= 0", kStringArea);
  int nOldLength = GetLength();
  const T* pOldBuffer = m_pszData;
  // The source may be part of this very string. The end is included, because a pointer to the
  // terminator also lies in the block.
  bool bInside = psz >= pOldBuffer && psz <= pOldBuffer + nOldLength;
  size_t nOffset = bInside ? static_cast<size_t>(psz - pOldBuffer) : 0;
  // Keep the old block alive while copying out of it, even if PrepareWrite forks.
  CStringT keep;
  // The extra reference makes the block shared, so GetBuffer forks and the source stays unchanged;
  // for a locked string keep is a separate copy. Either way the source is found again by its
  // offset.
  if (bInside) keep = *this;
  T* pBuffer = GetBuffer(nLength);
  if (bInside)
    std::memmove(pBuffer, keep.m_pszData + nOffset, static_cast<size_t>(nLength) * sizeof(T));
  else
    std::memcpy(pBuffer, psz, static_cast<size_t>(nLength) * sizeof(T));
  ReleaseBufferSetLength(nLength);
}

template <typename T>
void CStringT<T>::Append(const T* psz, int nLength) {
  if (nLength <= 0) return;
  VEL_ASSERT_MSG(psz != nullptr, "0", kStringArea);
  int nOldLength = GetLength();
  bool bInside = psz >= m_pszData && psz <= m_pszData + nOldLength;
  size_t nOffset = bInside ? static_cast<size_t>(psz - m_pszData) : 0;
  CStringT keep;
  if (bInside) keep = *this;
  T* pBuffer = GetBuffer(nOldLength + nLength);
  // GetBuffer may have moved on to another block, so a source inside this string is read from keep
  // at the same offset.
  const T* pSrc = bInside ? keep.m_pszData + nOffset : psz;
  std::memmove(pBuffer + nOldLength, pSrc, static_cast<size_t>(nLength) * sizeof(T));
  ReleaseBufferSetLength(nOldLength + nLength);
}

template <typename T>
void CStringT<T>::Append(const T* psz) {
  Append(psz, StringLength(psz));
}

template <typename T>
void CStringT<T>::Append(const CStringT& s) {
  Append(s.GetString(), s.GetLength());
}

template <typename T>
void CStringT<T>::AppendChar(T ch) {
  int n = GetLength();
  T* p = GetBuffer(n + 1);
  p[n] = ch;
  ReleaseBufferSetLength(n + 1);
}

template <typename T>
CStringT<T>& CStringT<T>::operator+=(const CStringT& s) {
  Append(s);
  return *this;
}

template <typename T>
CStringT<T>& CStringT<T>::operator+=(const T* psz) {
  Append(psz);
  return *this;
}

template <typename T>
CStringT<T>& CStringT<T>::operator+=(const YCHAR* psz) {
  Append(CStringT(psz));
  return *this;
}

template <typename T>
CStringT<T>& CStringT<T>::operator+=(T ch) {
  AppendChar(ch);
  return *this;
}

template <typename T>
int CStringT<T>::Insert(int iIndex, const T* psz) {
  int n = GetLength();
  if (iIndex < 0) iIndex = 0;
  if (iIndex > n) iIndex = n;
  int m = StringLength(psz);
  if (m == 0) return n;
  CStringT copy(psz, m);  // safe even when psz lies inside this string
  T* p = GetBuffer(n + m);
  // Opens a gap by shifting the tail; the ranges can overlap, hence memmove. Inserting "XY" at 2
  // in "abcd" moves 2 units from 2 to 4 and gives "abXYcd".
  std::memmove(p + iIndex + m, p + iIndex, static_cast<size_t>(n - iIndex) * sizeof(T));
  std::memcpy(p + iIndex, copy.m_pszData, static_cast<size_t>(m) * sizeof(T));
  ReleaseBufferSetLength(n + m);
  return n + m;
}

template <typename T>
int CStringT<T>::Insert(int iIndex, T ch) {
  T sz[2] = {ch, 0};
  int n = GetLength();
  if (iIndex < 0) iIndex = 0;
  if (iIndex > n) iIndex = n;
  T* p = GetBuffer(n + 1);
  std::memmove(p + iIndex + 1, p + iIndex, static_cast<size_t>(n - iIndex) * sizeof(T));
  p[iIndex] = sz[0];
  ReleaseBufferSetLength(n + 1);
  return n + 1;
}

template <typename T>
int CStringT<T>::Delete(int iIndex, int nCount) {
  int n = GetLength();
  if (iIndex < 0) iIndex = 0;
  if (nCount < 0) nCount = 0;
  if (iIndex > n) return n;
  if (nCount > n - iIndex) nCount = n - iIndex;
  if (nCount == 0) return n;
  T* p = GetBuffer(n);
  // Deleting 2 units at 1 from "abcdef" moves the last 3 from 3 to 1 and gives "adef".
  std::memmove(p + iIndex, p + iIndex + nCount, static_cast<size_t>(n - iIndex - nCount) * sizeof(T));
  ReleaseBufferSetLength(n - nCount);
  return n - nCount;
}

template <typename T>
int CStringT<T>::Replace(const T* pszOld, const T* pszNew) {
  int nOld = StringLength(pszOld);
  if (nOld == 0) return 0;
  int nNew = StringLength(pszNew);
  int n = GetLength();
  int nCount = 0;
  // The first pass only counts, so a text without a match returns before the buffer is touched and
  // a shared block stays shared. Matches do not overlap: "aa" occurs once in "aaa".
  for (int i = 0; i + nOld <= n;) {
    if (std::memcmp(m_pszData + i, pszOld, static_cast<size_t>(nOld) * sizeof(T)) == 0) {
      ++nCount;
      i += nOld;
    } else {
      ++i;
    }
  }
  if (nCount == 0) return 0;
  CStringT sOldCopy(pszOld, nOld), sNewCopy(pszNew, nNew);  // may point into this string
  // Computed in 64 bits because the product can exceed an int. "a-b-c" with "-" replaced by "--"
  // gives 5 + 2 * 1 = 7.
  long long nNewLength = n + static_cast<long long>(nCount) * (nNew - nOld);
  VEL_ASSERT_MSG(nNewLength < INT32_MAX, "0", kStringArea);
  // The text is edited in place and its length moves from n towards nNewLength one match at a
  // time, so the larger of the two bounds every step.
  int nBuffer = static_cast<int>(nNewLength > n ? nNewLength : n);
  T* p = GetBuffer(nBuffer);
  int nLen = n;
  for (int i = 0; i + nOld <= nLen;) {
    if (std::memcmp(p + i, sOldCopy.m_pszData, static_cast<size_t>(nOld) * sizeof(T)) == 0) {
      std::memmove(p + i + nNew, p + i + nOld, static_cast<size_t>(nLen - i - nOld) * sizeof(T));
      std::memcpy(p + i, sNewCopy.m_pszData, static_cast<size_t>(nNew) * sizeof(T));
      nLen += nNew - nOld;
      // Steps over the inserted text so that it is not searched again; otherwise replacing "-" by
      // "--" would keep matching its own output.
      i += nNew;
    } else {
      ++i;
    }
  }
  p[nLen] = 0;
  VEL_ASSERT_MSG(nLen == nNewLength, "pszBuffer[nNewLength] == 0", kStringArea);
  ReleaseBufferSetLength(nLen);
  return nCount;
}

template <typename T>
int CStringT<T>::Replace(T chOld, T chNew) {
  if (chOld == chNew) return 0;
  int nCount = 0;
  int n = GetLength();
  T* p = nullptr;
  for (int i = 0; i < n; ++i) {
    if (m_pszData[i] == chOld) {
      // Fetched at the first match, so a string without chOld stays shared. Afterwards m_pszData
      // is the same buffer as p, and the loop reads on in it.
      if (!p) p = GetBuffer(n);
      p[i] = chNew;
      ++nCount;
    }
  }
  return nCount;
}

template <typename T>
int CStringT<T>::Remove(T ch) {
  int n = GetLength();
  if (Find(ch) < 0) return 0;
  T* p = GetBuffer(n);
  // Compacts in place: k never passes i, so no unit is overwritten before it is read.
  int k = 0;
  for (int i = 0; i < n; ++i)
    if (p[i] != ch) p[k++] = p[i];
  ReleaseBufferSetLength(k);
  return n - k;
}

template <typename T>
CStringT<T>& CStringT<T>::TrimRight() {
  int n = GetLength();
  int k = n;
  while (k > 0 && IsSpace(m_pszData[k - 1])) --k;
  // Skipped when nothing changes, because Truncate would fork a shared block for no gain.
  if (k != n) Truncate(k);
  return *this;
}

template <typename T>
CStringT<T>& CStringT<T>::TrimLeft() {
  int n = GetLength();
  int k = 0;
  while (k < n && IsSpace(m_pszData[k])) ++k;
  if (k > 0) Delete(0, k);
  return *this;
}

template <typename T>
CStringT<T>& CStringT<T>::Trim() {
  // The end is cut first, so that TrimLeft has fewer units to move.
  return TrimRight().TrimLeft();
}

template <typename T>
CStringT<T>& CStringT<T>::TrimRight(T ch) {
  int n = GetLength();
  int k = n;
  while (k > 0 && m_pszData[k - 1] == ch) --k;
  if (k != n) Truncate(k);
  return *this;
}

template <typename T>
CStringT<T>& CStringT<T>::TrimLeft(T ch) {
  int n = GetLength();
  int k = 0;
  while (k < n && m_pszData[k] == ch) ++k;
  if (k > 0) Delete(0, k);
  return *this;
}

template <typename T>
CStringT<T>& CStringT<T>::Trim(T ch) {
  return TrimRight(ch).TrimLeft(ch);
}

template <typename T>
CStringT<T>& CStringT<T>::TrimRight(const T* pszSet) {
  // With a null or empty set nothing is trimmed; white space is not assumed.
  if (!pszSet || !*pszSet) return *this;
  CStringT set(pszSet);
  int n = GetLength();
  int k = n;
  while (k > 0 && set.Find(m_pszData[k - 1]) >= 0) --k;
  if (k != n) Truncate(k);
  return *this;
}

template <typename T>
CStringT<T>& CStringT<T>::TrimLeft(const T* pszSet) {
  if (!pszSet || !*pszSet) return *this;
  CStringT set(pszSet);
  int n = GetLength();
  int k = 0;
  while (k < n && set.Find(m_pszData[k]) >= 0) ++k;
  if (k > 0) Delete(0, k);
  return *this;
}

template <typename T>
CStringT<T>& CStringT<T>::Trim(const T* pszSet) {
  return TrimRight(pszSet).TrimLeft(pszSet);
}

template <typename T>
CStringT<T>& CStringT<T>::MakeUpper() {
  int n = GetLength();
  if (n == 0) return *this;
  T* p = GetBuffer(n);
  for (int i = 0; i < n; ++i) {
    // Narrow strings change ASCII letters only, by the fixed distance of 32 ('a' 97 to 'A' 65);
    // other bytes stay.
    if constexpr (std::is_same_v<T, char>)
      p[i] = (p[i] >= 'a' && p[i] <= 'z') ? static_cast<char>(p[i] - 32) : p[i];
    else
      p[i] = vel_towupper(p[i]);
  }
  return *this;
}

template <typename T>
CStringT<T>& CStringT<T>::MakeLower() {
  int n = GetLength();
  if (n == 0) return *this;
  T* p = GetBuffer(n);
  for (int i = 0; i < n; ++i) {
    if constexpr (std::is_same_v<T, char>)
      p[i] = (p[i] >= 'A' && p[i] <= 'Z') ? static_cast<char>(p[i] + 32) : p[i];
    else
      p[i] = vel_towlower(p[i]);
  }
  return *this;
}

template <typename T>
void CStringT<T>::Empty() {
  CVelStringData* pData = GetData();
  if (pData->nDataLength == 0) return;
  // A locked string keeps its block and only drops to length 0; any other gives the block up
  // together with its capacity.
  if (IsLocked(pData)) {
    SetLength(0);
    return;
  }
  ReleaseData(pData);
  Attach(&g_nil.header);
}

// --- comparison -----------------------------------------------------------------------

template <typename T>
int CStringT<T>::Compare(const T* psz) const {
  VEL_ASSERT_MSG(psz != nullptr, "VelIsValidString( psz )", kStringArea);
  // strcmp stops at the first zero unit, so for narrow strings text behind an embedded zero does
  // not count.
  if constexpr (std::is_same_v<T, char>)
    return std::strcmp(m_pszData, psz);
  else
    return vel_wcscmp(m_pszData, psz);
}

template <typename T>
int CStringT<T>::CompareNoCase(const T* psz) const {
  VEL_ASSERT_MSG(psz != nullptr, "VelIsValidString( psz )", kStringArea);
  if constexpr (std::is_same_v<T, char>)
    return strcasecmp(m_pszData, psz);
  else
    return vel_wcsicmp(m_pszData, psz);
}

template <typename T>
CStringT<T> CStringT<T>::Concatenate(const T* psz1, int nLength1, const T* psz2, int nLength2) {
  CStringT s;
  int n = nLength1 + nLength2;
  if (n == 0) return s;
  T* p = s.GetBuffer(n);
  // The length tests keep memcpy away from a null pointer that comes with length 0.
  if (nLength1) std::memcpy(p, psz1, static_cast<size_t>(nLength1) * sizeof(T));
  if (nLength2) std::memcpy(p + nLength1, psz2, static_cast<size_t>(nLength2) * sizeof(T));
  s.ReleaseBufferSetLength(n);
  return s;
}

// --- formatting -----------------------------------------------------------------------

namespace {

int CountFormat(const char16_t* f, va_list a) { return vel_vscwprintf(f, a); }
int CountFormat(const char* f, va_list a) { return vel_vscwprintfA(f, a); }
int WriteFormat(char16_t* d, int n, const char16_t* f, va_list a) { return vel_vsnwprintf(d, n, f, a); }
int WriteFormat(char* d, int n, const char* f, va_list a) { return vel_vsnwprintfA(d, n, f, a); }

// Writes the formatted text after the first nKeep units of s. The count walks a copy of
// args, so the write can walk them again. With nothing to write, a fresh format (nKeep 0)
// leaves s empty and an append leaves it as it was.
template <typename T>
void FormatAfter(CStringT<T>& s, int nKeep, const T* pszFormat, va_list args, const char* szLengthCheck) {
  VEL_ASSERT_MSG(pszFormat != nullptr, "VelIsValidString( pszFormat )", kStringArea);
  va_list count;
  va_copy(count, args);
  int nLength = CountFormat(pszFormat, count);
  va_end(count);
  VEL_ASSERT_MSG(nLength >= 0, szLengthCheck, kStringArea);
  if (nLength == 0) {
    if (nKeep == 0) s.Empty();
    return;
  }
  // The count bounds a number by width + precision, which a sign or a radix prefix can
  // exceed (%+.70d); a write that filled the buffer is repeated with room to spare.
  for (;;) {
    T* p = s.GetBuffer(nKeep + nLength);
    va_list write;
    // A walk uses up a va_list, so each attempt gets its own copy of args.
    va_copy(write, args);
    int nActual = WriteFormat(p + nKeep, nLength + 1, pszFormat, write);
    va_end(write);
    VEL_ASSERT_MSG(nActual >= 0, "act_len>=0", kStringArea);
    if (nActual < nLength + 1) {
      s.ReleaseBufferSetLength(nKeep + nActual);
      return;
    }
    // Keeps the doubling within int. nLength is at least 1 here, since 0 returned above, so each
    // round really grows.
    VEL_ASSERT_MSG(nLength < INT_MAX / 2, "act_len>=0", kStringArea);
    nLength *= 2;
  }
}

}  // namespace

template <typename T>
void CStringT<T>::Format(const T* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  FormatV(pszFormat, args);
  va_end(args);
}

template <typename T>
void CStringT<T>::FormatV(const T* pszFormat, va_list args) {
  FormatAfter(*this, 0, pszFormat, args, "nLength>=0");
}

template <typename T>
void CStringT<T>::AppendFormat(const T* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  AppendFormatV(pszFormat, args);
  va_end(args);
}

template <typename T>
void CStringT<T>::AppendFormatV(const T* pszFormat, va_list args) {
  // The current length is passed as nKeep, which puts the new text right behind the old.
  FormatAfter(*this, GetLength(), pszFormat, args, "nAppendLength>=0");
}

// The member templates are defined in this file, so these lines produce the code for the two
// widths; they have to come after the definitions.
template class CStringT<char16_t>;
template class CStringT<char>;

}  // namespace ts
