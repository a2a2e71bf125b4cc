/*
 * Holds the recorded state of one item on one side and the list of its generations, and writes and
 * reads both as tagged records. A record is a run of one-letter tags between brackets; the readers
 * take the tags in whatever order they come and skip unknown ones, so records with added tags can
 * still be read. Writers chain their calls with && and stop at the first failure, with the reason
 * in sErr. Marks condense a version or a link target into 32 bits, with one value kept for "no
 * mark". CFileState::GetTic puts a state that is not live, or a folder, into one standard form
 * after loading.
 */
#include "engine/synclib/FileState.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "engine/base/VelAssert.h"
#include "engine/base/VelLocalize.h"
#include "engine/base/VelStringUtil.h"
#include "engine/base/VelTime.h"
#include "engine/base/VelTrace.h"
#include "engine/io/TsTic.h"

namespace ts {

// The smaller value is taken from the larger, so the unsigned difference cannot wrap. A difference
// of exactly kTsTimeSlackSeconds is no longer equal.
bool TsTimesNearlyEqual(CStateTime a, CStateTime b) {
  const uint32_t x = a.GetValue(), y = b.GetValue();
  return (x > y ? x - y : y - x) < kTsTimeSlackSeconds;
}

namespace {

// The step of a sub-second part: 1 ns up to a whole second for 0.
uint32_t SubSecondStep(uint32_t nNs) {
  // Finds the largest power of ten that divides the value, as a sign of how finely it was stored:
  // 120000000 gives 10000000. The loop stops at a whole second, before nStep * 10 could overflow
  // 32 bits.
  uint32_t nStep = 1;
  while (nStep < 1000000000u && nNs % (nStep * 10) == 0) nStep *= 10;
  return nStep;
}

}  // namespace

// Compares at the coarser step of the two: 123456789 and 123000000 both give 123 at a step of
// 1000000 and are the same, while 124000000 differs from the first. A 0 agrees with any known
// part, and an unknown part agrees with all. So two values that both agree with a third may still
// differ from each other.
bool TsSameSubSecond(uint32_t nNsA, uint32_t nNsB) {
  if (nNsA == kTsNsUnknown || nNsB == kTsNsUnknown) return true;
  const uint32_t nStep = std::max(SubSecondStep(nNsA), SubSecondStep(nNsB));
  return nNsA / nStep == nNsB / nStep;
}

CVelString TsTimeToStrOrNone(CStateTime t) {
  if (t.IsUnset()) {
    CVelString s(u"(");
    s += VelLoadString(10499);
    s += u")";
    return s;
  }
  return TsTimeToStr(t.GetValue());
}

// ---- CStateSize

uint64_t CStateSize::GetValue() const {
  // A deleted or undefined size reads as 0, like an empty file; a caller that must tell them apart
  // has to ask for the mark first.
  if (IsDeleted() || IsUndefined()) return 0;
  return Key();
}

CVelString CStateSize::ToString() const {
  if (IsDeleted()) return u"[del]";
  if (IsFolderMark()) return u"[folder]";
  if (IsUndefined()) return u"[undef]";
  CVelString s;
  s.Format(u"%lld", static_cast<long long>(GetValue()));
  return s;
}

bool CStateSize::PutTic(GOutStream& s, CVelString& sErr) const {
  return PutTicStrA(s, "[", sErr) && PutTicUInt16(s, 'h', m_nHigh, sErr) && PutTicUInt32(s, 'l', m_nLow, sErr) &&
         PutTicStrA(s, "]", sErr);
}

// A part missing from the record keeps the value it had before the call, so start from a fresh
// object.
bool CStateSize::GetTic(GInStream& s, CVelString& sErr) {
  if (!GetTicPrefix(s, '[', sErr)) return false;
  for (;;) {
    char c;
    if (!s.GetChar(&c, sErr)) return false;
    if (c == ']') return true;
    bool ok = c == 'h'   ? GetTicUInt16(s, c, &m_nHigh, sErr)
              : c == 'l' ? GetTicUInt32(s, c, &m_nLow, sErr)
                         : GetTicSkip(s, c, sErr);
    if (!ok) return false;
  }
}

// ---- CGenList

CGenList::CGenList(const CGenList& o) { *this = o; }

// The old array is kept when the counts agree, so the capacity may stay above the count. Otherwise
// the fields are cleared before the new array is made, which leaves a valid empty list if the
// allocation throws.
CGenList& CGenList::operator=(const CGenList& o) {
  if (this == &o) return *this;
  if (m_nCount != o.m_nCount || m_pTags == nullptr) {
    delete[] m_pTags;
    m_pTags = nullptr;
    m_nCount = m_nCapacity = 0;
    if (o.m_nCount > 0) {
      m_pTags = new Gen[o.m_nCount];
      m_nCapacity = o.m_nCount;
    }
  }
  m_nCount = o.m_nCount;
  for (int i = 0; i < m_nCount; ++i) m_pTags[i] = o.m_pTags[i];
  return *this;
}

CStateTime CGenList::operator[](int i) const {
  VEL_ASSERT(i >= 0 && i < m_nCount, "gen-list");
  return m_pTags[i].t;
}

CStateTime& CGenList::operator[](int i) {
  VEL_ASSERT(i >= 0 && i < m_nCount, "gen-list");
  return m_pTags[i].t;
}

uint32_t CGenList::Mark(int i) const { return GenAt(i).nMark; }

const CGenList::Gen& CGenList::GenAt(int i) const {
  VEL_ASSERT(i >= 0 && i < m_nCount, "gen-list");
  return m_pTags[i];
}

void CGenList::SetGen(int i, const Gen& g) {
  VEL_ASSERT(i >= 0 && i < m_nCount, "gen-list");
  m_pTags[i] = g;
}

// On failure the old array and capacity stay as they were, so callers can report false or carry
// on. m_nCount is not changed: nCapacity must not be below it.
bool CGenList::Realloc(int nCapacity) {
  Gen* p = new (std::nothrow) Gen[static_cast<size_t>(nCapacity)];
  if (!p) return false;
  for (int i = 0; i < m_nCount && i < nCapacity; ++i) p[i] = m_pTags[i];
  delete[] m_pTags;
  m_pTags = p;
  m_nCapacity = static_cast<uint16_t>(nCapacity);
  return true;
}

bool CGenList::Grow() {
  if (m_nCount < m_nCapacity) return true;
  // A full list of 32,768 has no larger 16-bit capacity: adding fails.
  if (m_nCount >= kMaxGens) return false;
  return Realloc(m_nCapacity == 0 ? 1 : m_nCapacity * 2);
}

bool CGenList::Add(CStateTime t, uint32_t nMark) {
  if (!Grow()) return false;
  m_pTags[m_nCount++] = Gen{t, nMark};
  return true;
}

bool CGenList::InsertAt(int i, CStateTime t, uint32_t nMark) {
  // i equal to the count is allowed and appends. The index is checked before Grow, so a bad one
  // does not allocate.
  if (i < 0 || i > m_nCount || !Grow()) return false;
  // Moves from the end backwards, as going forwards would overwrite elements not yet moved.
  for (int k = m_nCount; k > i; --k) m_pTags[k] = m_pTags[k - 1];
  m_pTags[i] = Gen{t, nMark};
  ++m_nCount;
  return true;
}

bool CGenList::RemoveAt(int i) {
  if (i < 0 || i >= m_nCount) return false;
  for (int k = i; k + 1 < m_nCount; ++k) m_pTags[k] = m_pTags[k + 1];
  --m_nCount;
  return true;
}

void CGenList::RemoveAll() {
  delete[] m_pTags;
  m_pTags = nullptr;
  m_nCount = m_nCapacity = 0;
}

// The old elements are gone even when the sizes are refused. After success the first nCount
// elements exist with their default values and are for the caller to fill.
bool CGenList::SetSize(int nCount, int nCapacity) {
  RemoveAll();
  if (nCount < 0 || nCapacity < nCount || nCapacity > kMaxGens) return false;
  if (nCapacity == 0) return true;
  if (!Realloc(nCapacity)) return false;
  m_nCount = static_cast<uint16_t>(nCount);
  return true;
}

void CGenList::FreeExtra() {
  // One spare place is not worth a new allocation.
  if (m_nCapacity - m_nCount < 2) return;
  if (m_nCount == 0) {
    RemoveAll();
    return;
  }
  // The result may be ignored: if no smaller array can be had, the larger one stays in use.
  Realloc(m_nCount);
}

// Moves this list into target, whose old content is dropped. With fewer than two spare places the
// array itself changes hands and this list ends up empty: 5 elements with room for 6. With room
// for 8, target gets an exact copy and this list keeps its elements. Callers must not rely on what
// this list holds afterwards.
void CGenList::Steal(CGenList& target) {
  if (&target == this) return;
  if (m_nCapacity < m_nCount + 2) {
    delete[] target.m_pTags;
    target.m_pTags = m_pTags;
    target.m_nCount = m_nCount;
    target.m_nCapacity = m_nCapacity;
    m_pTags = nullptr;
    m_nCount = m_nCapacity = 0;
    return;
  }
  // Emptied first so that the assignment allocates exactly the count and not reuse a larger array.
  target.RemoveAll();
  target = *this;
}

// Compares with the last generation alone, so the same time further up the list is not noticed.
// When the times agree the two marks are joined into the existing element. False means no element
// was added, which is also the answer when the list cannot grow.
bool CGenList::AddGen(CStateTime t, uint32_t nMark) {
  if (m_nCount > 0 && m_pTags[m_nCount - 1].t == t) {
    VelTrace(u"  Generation there already, do NOT add: %s\n", TsGenToString(t).GetString());
    m_pTags[m_nCount - 1].nMark = TsJoinMarks(m_pTags[m_nCount - 1].nMark, nMark);
    return false;
  }
  return Add(t, nMark);
}

CVelString CGenList::ToString() const {
  CVelString s;
  s.Format(u"c=%d ", m_nCount);
  for (int i = 0; i < m_nCount; ++i) {
    if (i > 0) s += u", ";
    s += u"@";
    s += TsGenToString(m_pTags[i].t);
  }
  return s;
}

// Writes the array form, count first and a "|" after each element: two elements give "[a{=2|", two
// records and "}]". An element without a mark has no 'k', and the reader fills in kTsNoMark for
// it.
bool CGenList::PutTic(GOutStream& s, CVelString& sErr) const {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d", m_nCount);
  if (!PutTicStrA(s, "[a{=", sErr) || !PutTicStrA(s, buf, sErr) || !PutTicStrA(s, "|", sErr)) return false;
  for (int i = 0; i < m_nCount; ++i) {
    if (!PutTicStrA(s, "[", sErr) || !PutTicUInt32(s, 'y', m_pTags[i].t.GetValue(), sErr) ||
        (m_pTags[i].nMark != kTsNoMark && !PutTicUInt32(s, 'k', m_pTags[i].nMark, sErr)) || !PutTicStrA(s, "]|", sErr))
      return false;
  }
  return PutTicStrA(s, "}]", sErr);
}

namespace {

// One element record of either form: y or a t record carries the time, k the mark.
bool GetGenElement(GInStream& s, CStateTime* pt, uint32_t* pnMark, CVelString& sErr) {
  if (!GetTicPrefix(s, '[', sErr)) return false;
  // Without a time tag the element gets the time 0. If both forms of the time are present, the
  // later one counts.
  uint32_t t = 0;
  *pnMark = kTsNoMark;
  for (;;) {
    char c;
    if (!s.GetChar(&c, sErr)) return false;
    if (c == ']') break;
    bool ok;
    if (c == 'y') {
      ok = GetTicUInt32(s, c, &t, sErr);
    } else if (c == 'k') {
      ok = GetTicUInt32(s, c, pnMark, sErr);
    } else if (c == 't') {
      ok = GetTicPrefix(s, '[', sErr);
      while (ok) {
        char k;
        if (!s.GetChar(&k, sErr)) return false;
        if (k == ']') break;
        ok = k == 't' ? GetTicUInt32(s, k, &t, sErr) : GetTicSkip(s, k, sErr);
      }
    } else {
      ok = GetTicSkip(s, c, sErr);
    }
    if (!ok) return false;
  }
  *pt = CStateTime(t);
  return true;
}

// Returns false so that a caller can set the error and leave in one statement.
bool TooManyGens(CVelString& sErr) {
  sErr.Format(u"generation list longer than %d", CGenList::kMaxGens);
  return false;
}

}  // namespace

// Reads the counted array form 'a' and the list form 'l', which ends at ">". A record may hold
// just one of them, or elements of both would be run together. On failure the list may hold the
// elements read so far.
bool CGenList::GetTic(GInStream& s, CVelString& sErr) {
  RemoveAll();
  if (!GetTicPrefix(s, '[', sErr)) return false;
  bool bHadForm = false;
  for (;;) {
    char c;
    if (!s.GetChar(&c, sErr)) return false;
    if (c == ']') return true;
    if ((c == 'a' || c == 'l') && bHadForm) {
      sErr = u"generation list in both forms";
      return false;
    }
    if (c == 'a') {
      bHadForm = true;
      if (!GetTicPrefix(s, '{', sErr)) return false;
      uint32_t n = 0;
      if (!GetTicUInt32(s, 'a', &n, sErr)) return false;
      // Checked before anything is read, and the count does not set the array size: the list grows
      // as elements really arrive.
      if (n > static_cast<uint32_t>(kMaxGens)) return TooManyGens(sErr);
      for (uint32_t i = 0; i < n; ++i) {
        CStateTime t;
        uint32_t nMark = kTsNoMark;
        if (!GetGenElement(s, &t, &nMark, sErr)) return false;
        char d;
        if (!s.GetChar(&d, sErr)) return false;
        if (d != '|') {
          sErr.Format(u"bad char after array element: %c", static_cast<unsigned char>(d));
          return false;
        }
        if (!Add(t, nMark)) return TooManyGens(sErr);
      }
      char d;
      if (!s.GetChar(&d, sErr)) return false;
      if (d != '}') {
        sErr.Format(u"bad char after array: %c", static_cast<unsigned char>(d));
        return false;
      }
    } else if (c == 'l') {
      bHadForm = true;
      if (!GetTicPrefix(s, '<', sErr)) return false;
      for (;;) {
        char d;
        if (!s.PeekChar(&d, sErr)) return false;
        // One line break may stand before an element or before the closing ">".
        if (d == '\n') {
          s.GetChar(&d, sErr);
          if (!s.PeekChar(&d, sErr)) return false;
        }
        if (d == '>') {
          s.GetChar(&d, sErr);
          break;
        }
        CStateTime t;
        uint32_t nMark = kTsNoMark;
        if (!GetGenElement(s, &t, &nMark, sErr)) return false;
        // The list form drops elements without a time; the array form above keeps them.
        if (t.IsUnset()) continue;
        if (!Add(t, nMark)) return TooManyGens(sErr);
      }
    } else if (!GetTicSkip(s, c, sErr)) {
      return false;
    }
  }
}

// ---- CFileState

uint32_t TsVersionMark(const CFileState& st) {
  // Folders and items that are not live have no version mark.
  if (!st.IsLive() || st.IsFolder()) return kTsNoMark;
  // FNV-1a over the parts.
  uint32_t h = 2166136261u;
  const auto mix = [&h](uint64_t v) {
    // Takes the bytes from the lowest up by shifting, so the mark does not depend on the machine's
    // byte order.
    for (int i = 0; i < 8; ++i, v >>= 8) h = (h ^ static_cast<uint8_t>(v)) * 16777619u;
  };
  mix(st.m_Size.GetValue());
  mix(st.m_ModTime_File.GetValue());
  // An unknown sub-second part is mixed in as well, so the same file read with and without
  // nanoseconds gets two different marks.
  mix(st.m_nModTimeNs);
  // A hash that happens to equal kTsNoMark becomes 1, so that a real version is not taken for one
  // without a mark.
  return h == kTsNoMark ? 1 : h;
}

// Derives a mark that differs from nMark and is the same on each call for the same input. Should
// the product come out as kTsNoMark or nMark itself, 1 is used, or 2 when nMark is 1.
uint32_t TsOtherVersionMark(uint32_t nMark) {
  const uint32_t nOther = (nMark ^ 0x9e3779b9u) * 16777619u;
  return nOther != kTsNoMark && nOther != nMark ? nOther : nMark == 1 ? 2 : 1;
}

namespace {

uint32_t LinkMarkOfKind(uint32_t nKind, const CVelString& sTarget) {
  uint32_t h = 2166136261u;
  const auto mix = [&h](uint32_t v) {
    for (int i = 0; i < 4; ++i, v >>= 8) h = (h ^ static_cast<uint8_t>(v)) * 16777619u;
  };
  // Goes in first, so the same target starts from a different hash for kind 1 and kind 2. Another
  // order of mixing would give other marks for the same target, which would no longer agree with
  // recorded ones.
  mix(nKind);
  for (int i = 0; i < sTarget.GetLength(); ++i) mix(sTarget[i]);
  return h == kTsNoMark ? 1 : h;
}

}  // namespace

// Marked as a link to a file or to nothing was, so that the records of those keep their marks.
uint32_t TsLinkMark(const CVelString& sTarget) { return LinkMarkOfKind(1, sTarget); }

uint32_t TsFolderLinkMarkOfBefore(const CVelString& sTarget) { return LinkMarkOfKind(2, sTarget); }

// Resets the sub-second part and the mode to unknown, so SetTimeNsAndMode has to come after this
// call, not before. Both times start out equal. The item's name is left as it was.
void CFileState::SetFile(CStateTime t, uint32_t nSizeLow, uint32_t nSizeHigh, uint32_t nAttributes) {
  m_bExists = true;
  m_bFolder = false;
  m_bLink = false;
  m_nLinkMark = kTsNoMark;
  m_Size = CStateSize(nSizeLow, static_cast<uint16_t>(nSizeHigh));
  m_ModTime_File = m_ModTime_Accu = t;
  m_nModTimeNs = kTsNsUnknown;
  m_nMode = kModeUnknown;
  m_nAttributes = nAttributes;
}

void CFileState::SetTimeNsAndMode(int32_t nModTimeNs, int32_t nMode) {
  // A value outside 0 to 999999999 is stored as unknown, and TsSameSubSecond then lets it agree
  // with all others.
  m_nModTimeNs = nModTimeNs >= 0 && nModTimeNs < 1000000000 ? static_cast<uint32_t>(nModTimeNs) : kTsNsUnknown;
  // Keeps the twelve permission bits and drops the file type: 0100644 becomes 0644. A negative
  // mode means unknown.
  m_nMode = nMode >= 0 ? static_cast<uint16_t>(nMode & 07777) : kModeUnknown;
}

// Unlike SetFile, this leaves the link flag and the link mark alone, so a caller that set them
// keeps them.
void CFileState::SetFolderPresent(CStateTime t, uint32_t nAttributes) {
  m_bExists = true;
  m_bFolder = true;
  m_Size.SetFolderMark();
  m_ModTime_File = m_ModTime_Accu = t;
  m_nModTimeNs = kTsNsUnknown;
  m_nMode = kModeUnknown;
  m_nAttributes = nAttributes;
}

void CFileState::SetPresent(bool bFolder) {
  m_bExists = true;
  m_bFolder = bFolder;
  m_bLink = false;
  m_nLinkMark = kTsNoMark;
  // The deleted size and the all-ones attributes are the same values that GetTic gives a state
  // that is not live.
  m_Size.SetDeleted();
  m_nAttributes = 0xFFFFFFFFu;
}

CVelString CFileState::ToString() const {
  if (!m_bExists) return u"[unfilled]";
  CVelString s;
  s.Format(u"ni=%s f=%d len=%s t-file=%s t-accu=%s ts-c=%d attr=%x", m_sItemNameFs.GetString(), m_bFolder ? 1 : 0,
           m_Size.ToString().GetString(), TsTimeToStrOrNone(m_ModTime_File).GetString(),
           TsTimeToStrOrNone(m_ModTime_Accu).GetString(), m_nTimeShiftCode, m_nAttributes);
  return s;
}

namespace {

// The sub-second part goes in as 'n' where it is known; readers that do not know the tag
// skip it.
bool PutTime(GOutStream& s, char cKey, CStateTime t, uint32_t nNs, CVelString& sErr) {
  const char open[3] = {cKey, '[', 0};
  return PutTicStrA(s, open, sErr) && PutTicUInt32(s, 't', t.GetValue(), sErr) &&
         (nNs == kTsNsUnknown || PutTicUInt32(s, 'n', nNs, sErr)) && PutTicStrA(s, "]", sErr);
}

// The digest as 32 hex digits under 'h'; an engine that knows no 'h' passes over it.
bool PutDigest(GOutStream& s, const CMd5Digest& m, CVelString& sErr) {
  CVelStringA sHex;
  RfByteArrayToHexLowerA(m.bytes, 16, sHex);
  return PutTicStrA(s, "h", sErr) && PutTicString(s, RfUtf8ToUnicodeStr(sHex.GetString()), sErr);
}

// A digest of another form, length or characters is none: the record loads without.
bool GetDigest(GInStream& s, char cKey, CMd5Digest& m, bool& bSet, CVelString& sErr) {
  bSet = false;
  char cForm = 0;
  if (!s.PeekChar(&cForm, sErr)) return false;
  // A value that does not start as a string is skipped as a whole, so the reader stays in step
  // with the tags that follow.
  if (cForm != ':') return GetTicSkip(s, cKey, sErr);
  // Taken as bytes: ones that are no text make no digest, not a state that cannot load.
  CVelStringA sHex;
  if (!GetTicStringA(s, cKey, sHex, sErr)) return false;
  if (sHex.GetLength() != 32) return true;
  for (int i = 0; i < 16; ++i) {
    int n = 0;
    for (int j = 0; j < 2; ++j) {
      const char c = sHex[2 * i + j];
      // Takes lower-case digits alone, as PutDigest writes them: "3f" becomes 3 * 16 + 15 = 63.
      const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (v < 0) return true;
      n = n * 16 + v;
    }
    m.bytes[i] = static_cast<uint8_t>(n);
  }
  bSet = true;
  return true;
}

// A time record: t in seconds, or h/l of a 100 ns file time when t is 0 or missing; n the
// nanoseconds within the second (unknown when missing or out of range).
bool GetTime(GInStream& s, CStateTime* pt, uint32_t* pnNs, CVelString& sErr) {
  if (!GetTicPrefix(s, '[', sErr)) return false;
  uint32_t t = 0, h = 0, l = 0, n = kTsNsUnknown;
  for (;;) {
    char c;
    if (!s.GetChar(&c, sErr)) return false;
    if (c == ']') break;
    bool ok = c == 't'   ? GetTicUInt32(s, c, &t, sErr)
              : c == 'h' ? GetTicUInt32(s, c, &h, sErr)
              : c == 'l' ? GetTicUInt32(s, c, &l, sErr)
              : c == 'n' ? GetTicUInt32(s, c, &n, sErr)
                         : GetTicSkip(s, c, sErr);
    if (!ok) return false;
  }
  *pnNs = n < 1000000000u ? n : kTsNsUnknown;
  // A file time before 1970 (hostile or damaged) reads as unset.
  constexpr uint64_t kFileTime1970 = 116444736000000000ull;
  const uint64_t ft = (static_cast<uint64_t>(h) << 32) | l;
  // The seconds win when both forms are present. A file time 10000000 units above the 1970 value
  // gives 1 second; results that do not fit into 32 bits turn into 0, which is unset.
  if (t == 0 && ft >= kFileTime1970) {
    const int64_t u = FileTimeToUnixTime(&ft);
    t = u > 0 && u <= 0xFFFFFFFFll ? static_cast<uint32_t>(u) : 0;
  }
  *pt = CStateTime(t);
  return true;
}

}  // namespace

// Wall clock time, which can jump back when the clock is set. The seconds are widened before the
// multiplication, so the product is made in 64 bits.
int64_t TsClockNowNs() {
  timespec t{};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Mode and digest are left out when they are not known, and the accurate time goes in without its
// sub-second part. The link flag, the link mark and the time shift code are not part of the
// record, so they do not survive a save and load.
bool CFileState::PutTic(GOutStream& s, const CVelString& sName, const CGenList& gens, CVelString& sErr,
                        const CMd5Digest* pDigest) const {
  return PutTicStrA(s, "[", sErr) && PutTicBool(s, 'f', m_bFolder, sErr) && PutTicStrA(s, "N", sErr) &&
         PutTicString(s, sName, sErr) && PutTicStrA(s, "l", sErr) && m_Size.PutTic(s, sErr) &&
         PutTicUInt32(s, 'a', m_nAttributes, sErr) && (!HasMode() || PutTicUInt16(s, 'm', m_nMode, sErr)) &&
         PutTime(s, 'C', m_ModTime_File, m_nModTimeNs, sErr) && PutTime(s, 't', m_ModTime_Accu, kTsNsUnknown, sErr) &&
         PutTicStrA(s, "i", sErr) && PutTicString(s, m_sItemNameFs, sErr) && PutTicStrA(s, "g", sErr) &&
         gens.PutTic(s, sErr) && PutTicBool(s, 'z', m_bExists, sErr) && (!pDigest || PutDigest(s, *pDigest, sErr)) &&
         PutTicStrA(s, "]", sErr);
}

// The opening "[" must already have been read by the caller, while PutTic writes it. State, name
// and generations are cleared first; after a failure they may be partly filled and should be
// dropped. Pass both pDigest and pbDigest to receive a digest.
bool CFileState::GetTic(GInStream& s, CVelString& sName, CGenList& gens, CVelString& sErr, CMd5Digest* pDigest,
                        bool* pbDigest) {
  *this = CFileState();
  sName.Empty();
  gens.RemoveAll();
  if (pbDigest) *pbDigest = false;
  // A record without a 'z' tag counts as present.
  bool bFolder = false, bPresent = true;
  uint32_t nAccuNs = kTsNsUnknown;
  CVelString sN, sn;
  for (;;) {
    char c;
    if (!s.GetChar(&c, sErr)) return false;
    if (c == ']') break;
    bool ok;
    switch (c) {
      case 'f': ok = GetTicBool(s, c, &bFolder, sErr); break;
      case 'N': ok = GetTicString(s, c, sN, sErr); break;
      case 'n': ok = GetTicString(s, c, sn, sErr); break;
      case 'l': ok = m_Size.GetTic(s, sErr); break;
      case 'a': ok = GetTicUInt32(s, c, &m_nAttributes, sErr); break;
      case 'C': ok = GetTime(s, &m_ModTime_File, &m_nModTimeNs, sErr); break;
      // The sub-second part of this time is read to stay in step and then dropped.
      case 't': ok = GetTime(s, &m_ModTime_Accu, &nAccuNs, sErr); break;
      case 'm':
        ok = GetTicUInt16(s, c, &m_nMode, sErr);
        if (m_nMode > 07777) m_nMode = kModeUnknown;
        break;
      case 'i': ok = GetTicString(s, c, m_sItemNameFs, sErr); break;
      case 'g': ok = gens.GetTic(s, sErr); break;
      case 'z': ok = GetTicBool(s, c, &bPresent, sErr); break;
      case 'h': {
        CMd5Digest ignored;
        bool bIgnored = false;
        // Without both pointers the digest is still parsed, into throwaway variables, to move past
        // it.
        ok =
            pDigest && pbDigest ? GetDigest(s, c, *pDigest, *pbDigest, sErr) : GetDigest(s, c, ignored, bIgnored, sErr);
        break;
      }
      default: ok = GetTicSkip(s, c, sErr); break;
    }
    if (!ok) return false;
  }
  // 'N' wins over 'n' wherever the two stand in the record.
  sName = sN.IsEmpty() ? sn : sN;
  // Applied after the loop, because the tags may come in any order. The folder flag of an item
  // that is not present is ignored.
  m_bExists = bPresent;
  if (bPresent) m_bFolder = bFolder;
  // Whatever size the record gave, an item that is not live or is a folder gets its marker size,
  // so later comparisons meet one form.
  if (!IsLive()) {
    m_Size.SetDeleted();
    m_nAttributes = 0xFFFFFFFFu;
  } else if (m_bFolder) {
    m_Size.SetFolderMark();
  }
  return true;
}

// ---- small records

bool CStateFileVersion::PutTic(GOutStream& st, CVelString& sErr) const {
  return PutTicStrA(st, "[", sErr) && PutTicUInt16(st, 'a', a, sErr) && PutTicUInt16(st, 'b', b, sErr) &&
         PutTicUInt16(st, 'c', c, sErr) && PutTicUInt16(st, '1', nMajor, sErr) && PutTicUInt16(st, '2', nMinor, sErr) &&
         PutTicBool(st, 's', s, sErr) && PutTicStrA(st, "]", sErr);
}

// Like CFileState::GetTic, this starts after the opening "[". Fields missing from the record keep
// their earlier values.
bool CStateFileVersion::GetTic(GInStream& st, CVelString& sErr) {
  for (;;) {
    char k;
    if (!st.GetChar(&k, sErr)) return false;
    if (k == ']') return true;
    bool ok;
    switch (k) {
      case 'a': ok = GetTicUInt16(st, k, &a, sErr); break;
      case 'b': ok = GetTicUInt16(st, k, &b, sErr); break;
      case 'c': ok = GetTicUInt16(st, k, &c, sErr); break;
      case '1': ok = GetTicUInt16(st, k, &nMajor, sErr); break;
      case '2': ok = GetTicUInt16(st, k, &nMinor, sErr); break;
      case 's': ok = GetTicBool(st, k, &s, sErr); break;
      default: ok = GetTicSkip(st, k, sErr); break;
    }
    if (!ok) return false;
  }
}

bool operator==(const CMd5Digest& a, const CMd5Digest& b) { return std::memcmp(a.bytes, b.bytes, 16) == 0; }

CJobRunInfo& TsJobRunInfo() {
  // Built on the first call and shared by all callers in the process. The language guards its
  // construction against threads; later access to its fields is not guarded here.
  static CJobRunInfo info;
  return info;
}

}  // namespace ts
