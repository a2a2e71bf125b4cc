/*
 * Finds files whose new and recorded times differ by whole hours, and settles which of those
 * differences are common enough to believe. TsNewOldTimeShifts walks the tree through Collect,
 * which passes unmatched files of equal size to CheckForTimeShifts. Each candidate becomes a
 * 16-bit code, stored in one of four slots packed into the item's m_nByteLen and tallied in the
 * shared counters. Rare codes then have their count set to zero, so TsConfirmedShift gives a
 * settled answer only after that pass. TsDoCountBytesOpers overwrites m_nByteLen, so the slots
 * must be read before it runs.
 */
#include "engine/base/VelLocalize.h"
#include "engine/base/VelTrace.h"
#include "engine/fs/TsFileSys.h"
#include "engine/synclib/Analysis.h"
#include "engine/synclib/SyncJob.h"

namespace ts {

namespace {

int AbsInt(int n) { return n < 0 ? -n : n; }

// Moves d 2 away from zero; whole hours when the rest is within the tolerance.
bool HoursOf(int32_t d, int nMaxRest, int& nHours) {
  // Widening first keeps the step of 2 from overflowing. With a tolerance of 4, differences of
  // 3598 to 3602 count as one hour: 3598 becomes 3600 with rest 0, 3602 becomes 3604 with rest 4.
  const int64_t d2 = d >= 0 ? static_cast<int64_t>(d) + 2 : static_cast<int64_t>(d) - 2;
  const int64_t rest = d2 % 3600;
  nHours = 0;
  if ((rest < 0 ? -rest : rest) > nMaxRest) return false;
  nHours = static_cast<int>(d2 / 3600);
  return true;
}

void Count(CTimeShiftCounters& counters, CSyncPairAndAction& d, int nKind, int16_t nCode) {
  if (nCode == 0) return;
  TsSetShiftSlot(d, nKind, nCode);
  ++counters[nCode];
}

CVelString Percent(uint32_t nCount, uint32_t nTotal) {
  CVelString s;
  s.Format(u"%d%% (%d/%d)", nTotal ? static_cast<int>(static_cast<uint64_t>(nCount) * 100 / nTotal) : 0,
           static_cast<int>(nCount), static_cast<int>(nTotal));
  return s;
}

CVelString Dec(int n) {
  CVelString s;
  s.Format(u"%d", n);
  return s;
}

void Collect(CPairNode* pNode, CSyncJob* pJob, int nSide, bool bExactLocal, bool bRounding,
             CTimeShiftCounters& counters, uint32_t& nTotal) {
  for (CPairIter it(pNode); it.HasCurrent(); it.Next()) {
    CPairNode* p = it.GetNode();
    CSyncPairAndAction& d = p->GetData();
    // Slots are cleared even on excluded items, or an earlier byte count would be read as shift
    // codes.
    for (int k = 0; k < 4; ++k) TsSetShiftSlot(d, k, 0);
    CFileState& n = d.New(nSide);
    const CFileState& o = d.Old(nSide);
    if (!d.m_bExcluded && n.IsLive() && o.IsLive() && !n.IsFolder() && !o.IsFolder()) {
      ++nTotal;
      bool bTranslated = false;
      if (bExactLocal && !n.m_bLink) {
        n.m_ModTime_Accu = n.m_ModTime_File;
      } else if (bExactLocal && n.m_nModTimeNs != kTsNsUnknown && o.m_nModTimeNs != kTsNsUnknown) {
        // A link's record keeps its source's time beside its own, which no copy sets: its own,
        // to the nanosecond, tells a link pointed elsewhere within the slack.
        bTranslated = n.m_ModTime_File == o.m_ModTime_File && n.m_nModTimeNs == o.m_nModTimeNs;
        n.m_ModTime_Accu = bTranslated ? o.m_ModTime_Accu : n.m_ModTime_File;
        if (bTranslated) VelTrace(u"time-translate: %s\n", p->GetRelPath().GetString());
      } else if (TsTimesNearlyEqual(n.m_ModTime_File, o.m_ModTime_File)) {
        n.m_ModTime_Accu = o.m_ModTime_Accu;
        bTranslated = true;
        VelTrace(u"time-translate: %s\n", p->GetRelPath().GetString());
      } else {
        n.m_ModTime_Accu = n.m_ModTime_File;
      }
      // Only equal sizes are checked, as a changed size shows that the content changed and the new
      // time may be real.
      if (!bTranslated && n.m_Size == o.m_Size)
        CheckForTimeShifts(p, u"New-Old", n.m_ModTime_File, o.m_ModTime_File, bRounding, d, counters);
    }
    Collect(p, pJob, nSide, bExactLocal, bRounding, counters, nTotal);
  }
}

}  // namespace

int16_t TsCodeHoursAndType(int nKind, int nHours) {
  if (AbsInt(nHours) >= 8000) {
    VelTrace(u"TsCodeHoursAndType: shift too big: nHours=%d\n", nHours);
    return 0;
  }
  // The kind fills the low two bits: kind 2 at -5 hours gives -18, which & 3 and >> 2 turn back
  // into 2 and -5. The limit keeps the largest code, 7999 * 4 + 3 = 31999, within 16 bits.
  return static_cast<int16_t>(nHours * 4 + nKind);
}

bool TsIsWholeHourDiff(CStateTime t1, CStateTime t2, int& nHours) {
  const int32_t d = static_cast<int32_t>(t1.GetValue() - t2.GetValue());
  if (d >= -2 && d <= 2) {
    nHours = 0;
    return false;
  }
  if (!HoursOf(d, 4, nHours)) return false;
  return nHours != 0;
}

int16_t TsGetShiftSlot(const CSyncPairAndAction& d, int k) {
  return static_cast<int16_t>(static_cast<uint16_t>(d.m_nByteLen >> (16 * k)));
}

void TsSetShiftSlot(CSyncPairAndAction& d, int k, int16_t nCode) {
  const uint64_t mask = 0xFFFFull << (16 * k);
  // The cast through uint16_t keeps the sign bits of a negative code out of the higher slots.
  d.m_nByteLen = (d.m_nByteLen & ~mask) | (static_cast<uint64_t>(static_cast<uint16_t>(nCode)) << (16 * k));
}

void CheckForTimeShifts(const CPairNode* pNode, const char16_t* szLabel, CStateTime t1, CStateTime t2, bool bRounding,
                        CSyncPairAndAction& d, CTimeShiftCounters& counters) {
  int nHours = 0;
  if (TsIsWholeHourDiff(t1, t2, nHours)) {
    VelTrace(u"%s time shift %d h: %s\n", szLabel, nHours, pNode ? pNode->GetRelPath().GetString() : u"");
    Count(counters, d, 0, TsCodeHoursAndType(0, nHours));
  }
  if (!bRounding) return;
  const uint32_t a = t1.GetValue(), b = t2.GetValue();
  // Cuts x down to a whole unit before comparing. For t1 = 7225 and t2 = 3600 the plain check
  // fails with a rest of 27, but 7200 - 3600 gives one hour, code 5. Zero hours count here too,
  // since kinds 1 to 3 never code to 0.
  auto rounded = [&](int nKind, uint32_t x, uint32_t y, uint32_t unit) {
    const int32_t diff = static_cast<int32_t>(x / unit * unit - y);
    int h = 0;
    if (HoursOf(diff, 4, h)) Count(counters, d, nKind, TsCodeHoursAndType(nKind, h));
  };
  if (b % 60 == 0) rounded(1, a, b, 60);
  if (a % 60 == 0) rounded(2, b, a, 60);
  if (a % 86400 == 0) rounded(3, b, a, 86400);
}

int16_t TsConfirmedShift(const CSyncPairAndAction& d, const CTimeShiftCounters& counters) {
  for (int k = 0; k < 4; ++k) {
    const int16_t c = TsGetShiftSlot(d, k);
    if (c == 0) continue;
    auto it = counters.find(c);
    if (it != counters.end() && it->second > 0) return c;
  }
  return 0;
}

void TsNewOldTimeShifts(CPairNode* pRoot, CSyncJob* pJob, int nSide, CTimeShiftCounters& counters) {
  TsFileSys* pFs = pJob->GetFs(nSide);
  const bool bGenuine = pFs && pFs->GetBool(kTsPropSetModTime);
  const bool bRounds = pFs && pFs->GetBool(kTsPropRoundsTimes);
  const bool bFat = pFs && pFs->GetBool(kTsPropFatTimes);
  uint32_t nTotal = 0;
  Collect(pRoot, pJob, nSide, bGenuine && !bRounds, bRounds, counters, nTotal);
  const CVelString sSide = VelLoadString(nSide == 0 ? 10493 : 10494);
  for (auto& [code, count] : counters) {
    const int nKind = code & 3, nHours = code >> 2;
    // Ten files are enough whatever the total; below that a code needs three files and a tenth of
    // the total. Five of 40 stay (50 >= 40), five of 60 go (50 < 60).
    const bool bTooFew = (static_cast<uint64_t>(count) * 10 < nTotal || count < 3) && count < 10;
    if (nKind == 0) {
      if (bTooFew) {
        CVelString s;
        s.Format(u"New-Old Time Shift of %d hours at %d files: drop because not enough files\n", nHours,
                 static_cast<int>(count));
        pJob->fwLog(3, 7610, s);
        // Zeroed rather than erased, which keeps the loop's iterator valid and the code counted in
        // counters.size() below.
        count = 0;
      } else if (AbsInt(nHours) < 24) {
        pJob->fwLog(2, 7615, VelLoadString3(10633, sSide, Dec(nHours), Percent(count, nTotal)) + u"\n");
      } else {
        VelTrace(u"New-Old Time Shift of %d hours at %d files: drop because too many hours\n", nHours,
                 static_cast<int>(count));
        count = 0;
      }
      continue;
    }
    // On a rounding file system, shifts of 0, 1 or 24 hours need just three files whatever their
    // share; other hours must pass the same test as kind 0.
    bool bKeep;
    if (!bRounds)
      bKeep = false;
    else if (nHours == 0 || AbsInt(nHours) == 1 || AbsInt(nHours) == 24)
      bKeep = count >= 3;
    else
      bKeep = !bTooFew;
    if (!bKeep) {
      count = 0;
      continue;
    }
    pJob->fwLog(2, 7620, VelLoadString4(10634, sSide, Dec(nHours), Dec(nKind), Percent(count, nTotal)) + u"\n");
  }
  if (counters.size() > 4 && bGenuine && !bRounds && !bFat)
    pJob->fwLog(2, 7625,
                u"You have time shift on file system that should not produce them. If time shift comes back after "
                u"Sync, consider setting FAT option on this file system.\n");
}

}  // namespace ts
