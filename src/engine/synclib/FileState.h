#pragma once

// The small values a job keeps per item and side: times, sizes with their markers, one
// side's state of an item and its generation list, with their state-file records.

#include <cstdint>

#include "engine/base/CTime.h"
#include "engine/base/CVelString.h"
#include "engine/io/GInStream.h"
#include "engine/io/GOutStream.h"

namespace ts {

// Whole seconds since 1970 in 32 bits, as state files store them; 0 is unset.
class CStateTime {
 public:
  CStateTime() = default;
  explicit CStateTime(uint32_t t) : m_t(t) {}
  explicit CStateTime(CTime t) : m_t(static_cast<uint32_t>(t.GetTime())) {}
  uint32_t GetValue() const { return m_t; }
  bool IsUnset() const { return m_t == 0; }
  friend bool operator==(CStateTime a, CStateTime b) { return a.m_t == b.m_t; }
  friend bool operator!=(CStateTime a, CStateTime b) { return a.m_t != b.m_t; }
  friend bool operator<(CStateTime a, CStateTime b) { return a.m_t < b.m_t; }
  friend bool operator<=(CStateTime a, CStateTime b) { return a.m_t <= b.m_t; }
  friend bool operator>=(CStateTime a, CStateTime b) { return a.m_t >= b.m_t; }
  // Signed difference a - b, for sorting.
  friend int32_t TsTimeDiff(CStateTime a, CStateTime b) { return static_cast<int32_t>(a.m_t - b.m_t); }

 private:
  uint32_t m_t = 0;
};

// Whole seconds fewer than this apart count as the same time (TsTimesNearlyEqual).
constexpr uint32_t kTsTimeSlackSeconds = 3;
bool TsTimesNearlyEqual(CStateTime a, CStateTime b);
// Nanoseconds within a second not known (a coarse side, or a state written without them).
constexpr uint32_t kTsNsUnknown = 0xFFFFFFFFu;
// The same sub-second parts at the precision both show: trailing decimal zeros say how
// finely a side keeps its times (0 is a whole second), so a side that keeps microseconds
// or whole seconds matches a nanosecond side that agrees to that precision. An unknown
// part matches everything.
bool TsSameSubSecond(uint32_t nNsA, uint32_t nNsB);
inline bool TsTimesDiffer(CStateTime a, CStateTime b) { return !TsTimesNearlyEqual(a, b); }
// "(not seen before)" for an unset time, else the local time text.
CVelString TsTimeToStrOrNone(CStateTime t);
inline CVelString TsGenToString(CStateTime t) { return TsTimeToStrOrNone(t); }

// A 48-bit byte size (high 16 bits, low 32 bits) or one of three markers, which all have
// the high part 0xFFFF and so sort after every real size.
class CStateSize {
 public:
  CStateSize() = default;
  CStateSize(uint32_t nLow, uint16_t nHigh) : m_nHigh(nHigh), m_nLow(nLow) {}
  static CStateSize FromBytes(uint64_t n) {
    return CStateSize(static_cast<uint32_t>(n), static_cast<uint16_t>(n >> 32));
  }

  void SetDeleted() { Set(0xFFFF, 0xFFFFFFFFu); }
  void SetUndefined() { Set(0xFFFF, 0xFFFFFFFEu); }
  void SetFolderMark() { Set(0xFFFF, 0xFFFFFFFDu); }
  bool IsDeleted() const { return m_nHigh == 0xFFFF && m_nLow == 0xFFFFFFFFu; }
  bool IsUndefined() const { return m_nHigh == 0xFFFF && m_nLow == 0xFFFFFFFEu; }
  bool IsFolderMark() const { return m_nHigh == 0xFFFF && m_nLow == 0xFFFFFFFDu; }
  // 0 for the deleted and undefined markers; callers ask files only.
  uint64_t GetValue() const;
  uint16_t GetHigh() const { return m_nHigh; }
  uint32_t GetLow() const { return m_nLow; }
  CVelString ToString() const;

  friend bool operator==(const CStateSize& a, const CStateSize& b) {
    return a.m_nHigh == b.m_nHigh && a.m_nLow == b.m_nLow;
  }
  friend bool operator!=(const CStateSize& a, const CStateSize& b) { return !(a == b); }
  friend bool operator<(const CStateSize& a, const CStateSize& b) { return a.Key() < b.Key(); }
  friend bool operator<=(const CStateSize& a, const CStateSize& b) { return a.Key() <= b.Key(); }
  friend bool operator>(const CStateSize& a, const CStateSize& b) { return a.Key() > b.Key(); }
  friend bool operator>=(const CStateSize& a, const CStateSize& b) { return a.Key() >= b.Key(); }

  bool PutTic(GOutStream& s, CVelString& sErr) const;
  // A missing key leaves its part as it was.
  bool GetTic(GInStream& s, CVelString& sErr);

 private:
  void Set(uint16_t h, uint32_t l) {
    m_nHigh = h;
    m_nLow = l;
  }
  uint64_t Key() const { return (static_cast<uint64_t>(m_nHigh) << 32) | m_nLow; }

  uint16_t m_nHigh = 0xFFFF;
  uint32_t m_nLow = 0xFFFFFFFEu;
};

// A mark of the version a stamp stands for: its size and time to the nanosecond. Stamps
// alone cannot keep two versions apart: runs in the seconds after a stamp each give theirs the
// same next one. Two runs that stamp one version (a killed run's and the next) mark it alike;
// so are two saves of one size bearing one time, which only their bytes tell apart. 0 is no
// mark (a state written without them, a join of two): it stands for any version.
constexpr uint32_t kTsNoMark = 0;
// Whether two marks show two versions: both known and different.
inline bool TsMarksDiffer(uint32_t a, uint32_t b) { return a != kTsNoMark && b != kTsNoMark && a != b; }
// One stamp's mark where two lists join: the known one, or none where they differ (the stamp
// then stands for both versions, as the history that took in both does).
inline uint32_t TsJoinMarks(uint32_t a, uint32_t b) {
  return a == kTsNoMark ? b : b == kTsNoMark || a == b ? a : kTsNoMark;
}

// The generation list of one side of an item: stamps, the current one last, each with the
// mark of its version. Count and capacity are 16-bit, so a list holds at most 32,768
// generations.
class CGenList {
 public:
  static constexpr int kMaxGens = 32768;
  struct Gen {
    CStateTime t;
    uint32_t nMark = kTsNoMark;
  };

  CGenList() = default;
  CGenList(int nCount, int nCapacity) { SetSize(nCount, nCapacity); }
  CGenList(const CGenList& o);
  CGenList& operator=(const CGenList& o);
  ~CGenList() { delete[] m_pTags; }

  int GetSize() const { return m_nCount; }
  int GetCapacity() const { return m_nCapacity; }
  bool IsEmpty() const { return m_nCount == 0; }
  CStateTime operator[](int i) const;
  CStateTime& operator[](int i);
  uint32_t Mark(int i) const;
  const Gen& GenAt(int i) const;
  void SetGen(int i, const Gen& g);
  // False when the list cannot grow (out of memory or full).
  bool Add(CStateTime t, uint32_t nMark = kTsNoMark);
  bool InsertAt(int i, CStateTime t, uint32_t nMark = kTsNoMark);
  bool RemoveAt(int i);
  void RemoveAll();
  bool SetSize(int nCount, int nCapacity);
  void FreeExtra();
  // Hands the buffer over when it has little slack, else a tight copy; this list empties
  // in the first case.
  void Steal(CGenList& target);
  // Appends unless the last generation is the same stamp, whose mark then joins nMark's.
  bool AddGen(CStateTime t, uint32_t nMark = kTsNoMark);
  CVelString ToString() const;

  // Each element as its stamp 'y' and, where known, its mark 'k' (readers that do not know
  // the key pass over it).
  bool PutTic(GOutStream& s, CVelString& sErr) const;
  // Both the array form ("a") and the list form ("l"); bounded by kMaxGens.
  bool GetTic(GInStream& s, CVelString& sErr);

 private:
  bool Grow();
  bool Realloc(int nCapacity);

  Gen* m_pTags = nullptr;
  uint16_t m_nCount = 0;
  uint16_t m_nCapacity = 0;  // 0 stands for 65536 never: kMaxGens caps it
};

class CFileState;
// The mark of a live file's version as st shows it; none for other items.
uint32_t TsVersionMark(const CFileState& st);
// The mark a version gets where the last one already bears nMark: another, never none.
uint32_t TsOtherVersionMark(uint32_t nMark);
// The mark of a link's version: its target, all a link holds. Its size is none, its time may
// be none (a link to nothing) or move while it points where it did, and its kind follows
// whether its target stands (a folder made or deleted there moves no link).
uint32_t TsLinkMark(const CVelString& sTarget);
// The mark a link to a folder bore while the kind was marked too, as older states hold it.
uint32_t TsFolderLinkMarkOfBefore(const CVelString& sTarget);

// One side's state of one item.
class CFileState {
 public:
  bool DoesExist() const { return m_bExists; }
  bool IsFolder() const { return m_bFolder; }
  void SetExists(bool b) { m_bExists = b; }
  void SetFolder(bool b) { m_bFolder = b; }
  // Present with a known size (a folder's marker counts).
  bool IsLive() const { return m_bExists && !m_Size.IsDeleted() && !m_Size.IsUndefined(); }
  void SetFile(CStateTime t, uint32_t nSizeLow, uint32_t nSizeHigh, uint32_t nAttributes);
  // What a precise side tells beyond the attribute word: the sub-second part of the file
  // time and the permission bits, each negative when not known.
  void SetTimeNsAndMode(int32_t nModTimeNs, int32_t nMode);
  // The sub-second part of the accurate time: the file time's while the two agree.
  uint32_t AccuNs() const { return m_ModTime_Accu == m_ModTime_File ? m_nModTimeNs : kTsNsUnknown; }
  bool HasMode() const { return m_nMode != kModeUnknown; }
  void SetFolderPresent(CStateTime t, uint32_t nAttributes);
  void SetPresent(bool bFolder);
  int8_t GetTimeShiftCode() const { return m_nTimeShiftCode; }
  void SetTimeShiftCode(int8_t n) { m_nTimeShiftCode = n; }
  CVelString ToString() const;

  // sName and gens travel beside the state in the record, and the bytes' digest where the
  // record keeps one (CStoredDigest).
  bool PutTic(GOutStream& s, const CVelString& sName, const CGenList& gens, CVelString& sErr,
              const struct CMd5Digest* pDigest = nullptr) const;
  // Reads from after '[' to ']' into a fresh state; a digest the record holds goes to
  // pDigest (*pbDigest says whether there was one), or is passed over without one.
  bool GetTic(GInStream& s, CVelString& sName, CGenList& gens, CVelString& sErr, struct CMd5Digest* pDigest = nullptr,
              bool* pbDigest = nullptr);

  bool m_bExists : 1 = false;
  bool m_bFolder : 1 = false;
  bool m_bLink : 1 = false;
  bool m_bLinkFollowed : 1 = false;
  bool m_bNeedCopyState : 1 = false;
  int8_t m_nTimeShiftCode = 0;
  static constexpr uint16_t kModeUnknown = 0xFFFF;
  uint16_t m_nMode = kModeUnknown;  // permission bits (07777)
  CStateSize m_Size;
  CStateTime m_ModTime_File;
  CStateTime m_ModTime_Accu;
  uint32_t m_nModTimeNs = kTsNsUnknown;  // nanoseconds within m_ModTime_File's second
  uint32_t m_nAttributes = 0;
  // A link's TsLinkMark as the scan read its target; none where it could not, and in stored
  // states (the version's own mark is in its generation list).
  uint32_t m_nLinkMark = kTsNoMark;
  CVelString m_sItemNameFs;
};

// The version record at the head of a state file; keys '1' and '2' are the format's major
// and minor version.
struct CStateFileVersion {
  uint16_t a = 0, b = 0, c = 0, nMajor = 0, nMinor = 0;
  bool s = true;
  static CStateFileVersion Current() { return CStateFileVersion{3, 9, 0, 4, 1, false}; }
  bool PutTic(GOutStream& s, CVelString& sErr) const;
  // Reads from after '[' to ']'.
  bool GetTic(GInStream& s, CVelString& sErr);
};

// A 16-byte MD5 digest; all zero means not computed.
struct CMd5Digest {
  uint8_t bytes[16] = {};
  friend bool operator==(const CMd5Digest& a, const CMd5Digest& b);
};

// The bytes' digest of one side's stored version, with the size and time it was taken at.
// A file's time moves in ticks of the file system's clock: a version recorded within a
// tick of its time can be saved over in that tick, of its size, and its size and time
// then tell nothing. The digest stands for the stored state only while that keeps the
// size and time it was taken at.
struct CStoredDigest {
  CMd5Digest md5;
  CStateSize size;
  CStateTime time;
  uint32_t nNs = kTsNsUnknown;
  bool bSet = false;
  void Take(const CFileState& st, const CMd5Digest& m) {
    md5 = m;
    size = st.m_Size;
    time = st.m_ModTime_File;
    nNs = st.m_nModTimeNs;
    bSet = true;
  }
  bool Fits(const CFileState& st) const {
    return bSet && st.IsLive() && !st.IsFolder() && !st.m_bLink && size == st.m_Size && time == st.m_ModTime_File &&
           nNs == st.m_nModTimeNs;
  }
  // Kept with a file's deletion: the bytes the deletion took, so that the same bytes written
  // again elsewhere meanwhile pass for no version after it.
  bool FitsGone(const CFileState& st) const {
    return bSet && st.DoesExist() && !st.IsLive() && !st.IsFolder() && !st.m_bLink;
  }
};
// Nanoseconds since 1970 on the clock file times come from.
int64_t TsClockNowNs();
// Whether a file's time (second and nanoseconds) lies so near a look at it made from
// nLookNs on (nanoseconds since 1970 on the same clock; 0: no look made) that a save in
// the same tick could follow the look unseen. A time with nanoseconds comes from a clock
// whose tick is at most 10 ms; one in whole milliseconds may be a coarser file system's,
// and one in whole seconds (or without them) one that keeps whole or even seconds. On a
// side whose times are compared within a slack (bSlack: a driver of whole or even seconds)
// a save after the look, stamped with the tick the look fell in, still matches such a time
// where that tick lies within the slack; a side of exact times tells any later tick. A
// time ahead of the clock now (nNowNs) by more than its tick no save can get yet: it is not
// near, or a tree unpacked with times to come would be read at every run until then.
inline bool TsTimeNearLook(CStateTime tFile, uint32_t nNs, int64_t nLookNs, int64_t nNowNs, bool bSlack) {
  if (nLookNs <= 0) return false;
  const bool bNs = nNs != kTsNsUnknown && nNs != 0 && nNs < 1000000000u;
  const int64_t nFileNs = static_cast<int64_t>(tFile.GetValue()) * 1000000000 + (bNs ? nNs : 0);
  const int64_t nTickNs = !bNs ? 2000000000 : nNs % 1000000 == 0 ? 1000000000 : 20000000;
  const int64_t nAfterNs = !bNs && bSlack ? int64_t{kTsTimeSlackSeconds - 1} * 1000000000 + nTickNs : nTickNs;
  return nFileNs + nAfterNs >= nLookNs && nFileNs <= nNowNs + nTickNs;
}

struct CJobLogInfo {
  CVelString s1;
  int n1 = 587;
  int n2 = 0;
  CVelString s2, s3, s4;
};

// Process-wide run settings.
struct CJobRunInfo {
  bool bCreateMissingRoot = false;
  bool bCompressLogLines = false;
  bool bThird = false;
  CJobLogInfo logInfo;
  CVelString sMirrorRoot;  // device folder of the mirror state folders
  int nUnused = 15;
  bool bTimeRangeWarnings = false;
  CTime time;
};
CJobRunInfo& TsJobRunInfo();

}  // namespace ts
