#include "engine/net/RfComposeUnicode.h"

#include <algorithm>

#include "engine/net/RfComposeTables.h"

namespace ts {

namespace {
constexpr char16_t kLBase = 0x1100, kVBase = 0x1161, kTBase = 0x11A7, kSBase = 0xAC00;
constexpr int kLCount = 19, kVCount = 21, kTCount = 28, kSCount = 11172;
}  // namespace

bool RfIsComposingMark(char16_t c) {
  uint8_t page = kRfMarkPages[c >> 8];
  if (page == 0) return false;
  if (page == 255) return true;
  uint8_t low = static_cast<uint8_t>(c & 0xFF);
  return (kRfMarkBitmaps[page - 1][low >> 3] >> (low & 7)) & 1;
}

char16_t RfComposePair(char16_t first, char16_t second) {
  if (first >= kLBase && first < kLBase + kLCount && second >= kVBase && second < kVBase + kVCount)
    return static_cast<char16_t>(kSBase + ((first - kLBase) * kVCount + (second - kVBase)) * kTCount);
  if (first >= kSBase && first < kSBase + kSCount && (first - kSBase) % kTCount == 0 && second > kTBase &&
      second < kTBase + kTCount)
    return static_cast<char16_t>(first + (second - kTBase));
  const RfComposeSecond* pEnd = kRfComposeSeconds + 53;
  const RfComposeSecond* p = std::lower_bound(kRfComposeSeconds, pEnd, second,
                                              [](const RfComposeSecond& r, char16_t c) { return r.second < c; });
  if (p == pEnd || p->second != second) return 0;
  const RfComposeEntry* pFirst = kRfComposePairs + p->start;
  const RfComposeEntry* pLast = pFirst + p->count;
  const RfComposeEntry* q =
      std::lower_bound(pFirst, pLast, first, [](const RfComposeEntry& r, char16_t c) { return r.first < c; });
  return q != pLast && q->first == first ? q->composite : 0;
}

CVelString RfComposeUnicode(const CVelString& s) {
  int n = s.GetLength();
  if (n == 0) return CVelString();
  // Most names hold no mark at all: they compose to themselves and share the text.
  const char16_t* pIn = s.GetString();
  int iFirstMark = 1;
  while (iFirstMark < n && (pIn[iFirstMark] < 0x300 || !RfIsComposingMark(pIn[iFirstMark]))) ++iFirstMark;
  if (iFirstMark >= n) return s;
  CVelString out;
  char16_t* p = out.GetBuffer(n);
  int nOut = 0;
  p[nOut++] = s[0];
  for (int i = 1; i < n; ++i) {
    char16_t c = s[i];
    char16_t composite = RfIsComposingMark(c) ? RfComposePair(p[nOut - 1], c) : 0;
    if (composite)
      p[nOut - 1] = composite;
    else
      p[nOut++] = c;
  }
  out.ReleaseBuffer(nOut);
  return out;
}

CVelString RfNormalizeNFC(const CVelString& s) { return RfComposeUnicode(s); }

}  // namespace ts
