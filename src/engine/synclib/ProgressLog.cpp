#include "engine/synclib/ProgressLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "engine/base/VelEintr.h"
#include "engine/base/VelStringUtil.h"
#include "engine/base/VelTrace.h"
#include "engine/io/TsPath.h"
#include "engine/io/TsStrStream.h"
#include "engine/io/TsTic.h"
#include "engine/io/VelCrypt.h"
#include "engine/net/RfComposeUnicode.h"
#include "engine/synclib/Analysis.h"
#include "engine/synclib/Generations.h"
#include "engine/synclib/StateFile.h"

namespace ts {

namespace {

// An entry's outside bound: a path and two records with their histories.
constexpr size_t kMaxEntryBytes = 1 << 20;
// A log past this size is not read: a run writes at most one entry an item.
constexpr off_t kMaxLogBytes = off_t{1} << 30;

// The side whose "_tsdata_" holds the job's log: a local side the run may write; -1 for none.
int LogSide(CSyncJob* pJob) {
  for (int nSide = 0; nSide < 2; ++nSide) {
    TsFileSys* pFs = pJob->GetFs(nSide);
    TsFileSys* pOther = pJob->GetFs(1 - nSide);
    if (pFs && pOther && pFs->GetBool(kTsPropLocal) && !pJob->IsReadOnlySide(nSide)) return nSide;
  }
  return -1;
}

// The local file of the job's log; empty without a local side the run may write.
std::string LogPath(CSyncJob* pJob) {
  const int nSide = LogSide(pJob);
  if (nSide < 0) return std::string();
  TsFileSys* pFs = pJob->GetFs(nSide);
  TsFileSys* pOther = pJob->GetFs(1 - nSide);
  const CVelStringA sOther = VelMd5HexA(RfUnicodeToUtf8(pOther->GetResolvedURL(CVelString())));
  CVelString sRel = u"/";
  sRel += kStateFolderName;
  sRel += u"/_progress_";
  sRel += RfUtf8ToUnicodeStr(sOther.Left(16).GetString());
  sRel += u"._ts";
  return TsToNativePath(pFs->GetServerPath(sRel)).GetString();
}

// An entry's written side carries this bit where the file is known by its digest.
constexpr uint32_t kByDigest = 4;
// A move's entry has its path after this mark, and the other side's path field holds the
// move's old name on the written side; readers before moves were logged take no entry
// whose path does not begin with "/".
constexpr const char16_t* kMoveMark = u">";
// The same entry once the move is made.
constexpr const char16_t* kMoveMadeMark = u"+";
// The same entry ahead of a changed file's way back to the old name.
constexpr const char16_t* kPutBackMark = u"<";
// The entry ahead of an old version's way back to its name after a failed copy there.
constexpr const char16_t* kOldBackMark = u"=";
// A tag the old version bears, for the last such entry of the name; the other side's path
// field holds it, and the written side's record is none, so readers before it take nothing.
constexpr const char16_t* kOldBackTagMark = u"#";
// The item a copy's entry logged ahead stands at its name on the written side; its records
// are none, so readers before it take nothing.
constexpr const char16_t* kStandsMark = u"!";

struct CProgressEntry {
  uint32_t nWritten = 2;
  CVelString sRelPath;
  CFileState st[2];
  CVelString sFsPath[2];
  CGenList gens[2];
  bool bByDigest = false;
  CVelString sDigest;  // 32 hex digits
};

bool ReadEntry(TsStrStream& s, CProgressEntry& e, CVelString& sErr) {
  char c = 0;
  if (!GetTicPrefix(s, '\n', sErr) || !s.GetChar(&c, sErr) || c != 'w' || !GetTicUInt32(s, c, &e.nWritten, sErr) ||
      !s.GetChar(&c, sErr) || c != 'p' || !GetTicString(s, c, e.sRelPath, sErr))
    return false;
  for (int n = 0; n < 2; ++n)
    if (!GetTicPrefix(s, '[', sErr) || !e.st[n].GetTic(s, e.sFsPath[n], e.gens[n], sErr)) return false;
  e.bByDigest = (e.nWritten & kByDigest) != 0;
  e.nWritten &= ~kByDigest;
  if (e.bByDigest && (!s.GetChar(&c, sErr) || c != 'm' || !GetTicString(s, c, e.sDigest, sErr) ||
                      e.sDigest.GetLength() != 32 || e.nWritten > 1))
    return false;
  return e.nWritten <= 2;
}

CVelString DigestHex(const uint8_t digest[16]) {
  CVelStringA sHex;
  RfByteArrayToHexLowerA(digest, 16, sHex);
  return RfUtf8ToUnicodeStr(sHex.GetString());
}

// Whether the side holds the item at sFsPath as st records it: gone, a folder, or a file
// of its size and time.
bool ShowsRecord(CSyncJob* pJob, const CVelString& sFsPath, const CFileState& st, int nSide) {
  TsFileSys* pFs = pJob->GetFs(nSide);
  if (!pFs) return false;
  TsFileInfo info;
  bool bNotFound = false;
  VelTErr eErr;
  CVelString sErr;
  if (!pFs->GetInfo(sFsPath, info, bNotFound, eErr, sErr)) return false;
  if (!st.IsLive()) return bNotFound;
  if (bNotFound || !TsOfStateKind(info, st)) return false;
  if (st.IsFolder()) return true;
  const uint32_t nNs = info.m_nModTimeNs >= 0 ? static_cast<uint32_t>(info.m_nModTimeNs) : kTsNsUnknown;
  return static_cast<uint64_t>(info.m_n64Size) == st.m_Size.GetValue() &&
         CStateTime(static_cast<uint32_t>(info.m_nModTime)) == st.m_ModTime_File &&
         (nNs == kTsNsUnknown || st.m_nModTimeNs == kTsNsUnknown || nNs == st.m_nModTimeNs);
}

// A file of the record's size and time to the nanosecond, both times known to it: the moved
// file renamed back by the user. One the killed run put back carries a time of its own.
bool HoldsToTheNs(const TsFileInfo& info, const CFileState& st) {
  return st.IsLive() && !st.IsFolder() && !info.IsFolder() && info.m_nModTimeNs >= 0 &&
         st.m_nModTimeNs != kTsNsUnknown && static_cast<uint64_t>(info.m_n64Size) == st.m_Size.GetValue() &&
         CStateTime(static_cast<uint32_t>(info.m_nModTime)) == st.m_ModTime_File &&
         static_cast<uint32_t>(info.m_nModTimeNs) == st.m_nModTimeNs;
}

// Whether the item the entry's run wrote is still there as it was written; an entry
// known by its digest takes the time the side gave the file.
bool StillAsWritten(CSyncJob* pJob, CProgressEntry& e) {
  if (e.nWritten > 1) return true;
  const int nSide = static_cast<int>(e.nWritten);
  if (!e.bByDigest) return ShowsRecord(pJob, e.sFsPath[nSide], e.st[nSide], nSide);
  TsFileSys* pFs = pJob->GetFs(nSide);
  if (!pFs) return false;
  CFileState& st = e.st[nSide];
  TsFileInfo info;
  bool bNotFound = false;
  VelTErr eErr;
  CVelString sErr;
  if (!pFs->GetInfo(e.sFsPath[nSide], info, bNotFound, eErr, sErr)) return false;
  if (!st.IsLive()) return bNotFound;
  if (bNotFound || !TsOfStateKind(info, st)) return false;
  if (st.IsFolder()) return true;
  const uint32_t nNs = info.m_nModTimeNs >= 0 ? static_cast<uint32_t>(info.m_nModTimeNs) : kTsNsUnknown;
  uint8_t digest[16];
  int64_t nLen = 0;
  if (static_cast<uint64_t>(info.m_n64Size) != st.m_Size.GetValue() ||
      !pFs->GetFileCrc(e.sFsPath[nSide], digest, nLen, eErr, sErr) || !(DigestHex(digest) == e.sDigest))
    return false;
  st.m_ModTime_File = CStateTime(static_cast<uint32_t>(info.m_nModTime));
  st.m_nModTimeNs = nNs;
  return true;
}

// Whether nothing stands at the item's name on the written side: a folder on its way turned
// into a link leaves none there either (the scan reads nothing beyond a link, and the look
// there is refused).
bool GoneFromWrittenSide(CSyncJob* pJob, const CProgressEntry& e) {
  TsFileSys* pFs = e.nWritten <= 1 ? pJob->GetFs(static_cast<int>(e.nWritten)) : nullptr;
  if (!pFs) return false;
  TsFileInfo info;
  bool bNotFound = false;
  VelTErr eErr;
  CVelString sErr;
  if (pFs->GetInfo(e.sFsPath[e.nWritten], info, bNotFound, eErr, sErr)) return bNotFound;
  CVelString s = e.sFsPath[e.nWritten];
  for (int i = s.ReverseFind(u'/'); i > 0; i = s.ReverseFind(u'/')) {
    s.Truncate(i);
    if (pFs->GetInfo(s, info, bNotFound, eErr, sErr) && !bNotFound && info.IsKnown() &&
        (info.m_dwAttr & VelAttr_ReparsePoint) != 0)
      return true;
  }
  return false;
}

// The node of the item an entry names by its path from the top, if the tree holds one.
CPairNode* EntryNode(CPairNode* pRoot, const CProgressEntry& e) {
  if (e.sRelPath.GetLength() < 2 || e.sRelPath[0] != u'/') return nullptr;
  CVelString sErr;
  return pRoot->LookupCS(e.sRelPath.Mid(1), true, nullptr, sErr);
}

// No partner recorded anything of the name on the side since the run's state was read.
bool NothingRecordedSince(const CSyncPairAndAction& d, int nSide) {
  return !d.Old(nSide).DoesExist() && d.m_gens[nSide].IsEmpty();
}

// A new file's copy that stood, where a file other than the copy stands now and the side's
// stored state still holds nothing of the name (no partner recorded anything there since):
// the file was saved over the copy, or made anew after its deletion, at the name. Left
// unrecorded, the save met the copy's source as a new file of its own, a conflict.
bool SavedOverTheNewCopy(CPairNode* pRoot, const CProgressEntry& e) {
  if (e.nWritten > 1) return false;
  const int nSide = static_cast<int>(e.nWritten);
  const CFileState& st = e.st[nSide];
  if (!st.IsLive() || st.IsFolder() || st.m_bLink) return false;
  const CPairNode* pNode = EntryNode(pRoot, e);
  if (!pNode) return false;
  const CSyncPairAndAction& d = pNode->GetData();
  const CFileState& now = d.New(nSide);
  return NothingRecordedSince(d, nSide) && now.IsLive() && !now.IsFolder() && !now.m_bLink;
}

// A link or a folder the run made is logged once it stands, with no copy ahead of it that a
// kill could leave unmade: not as written on its side since (deleted there, pointed
// elsewhere, or replaced by another item), it was changed there, which its record lets the
// next run see. Left unrecorded, the item came back from the other side as new, beside the
// side's item. A file's copy logged ahead is known to stand by the entry after it (bStood):
// gone since, it was deleted there. Another version there may instead be another partner's
// save set against the copy, which put the copy aside (TakeSentPutAside).
bool LoggedOnceItStood(CSyncJob* pJob, const CProgressEntry& e, bool bStood) {
  if (e.nWritten > 1) return false;
  const CFileState& st = e.st[e.nWritten];
  if (!st.IsLive()) return false;
  return st.IsFolder() || (st.m_nAttributes != 0xFFFFFFFFu && (st.m_nAttributes & VelAttr_ReparsePoint) != 0) ||
         (bStood && GoneFromWrittenSide(pJob, e));
}

// The stored record already holds what the entry would put there (a later run recorded it,
// maybe with more history). On a side of whole-second times two versions of one size in
// one second look alike, so an entry known by its digest must also match the stored digest.
// A folder is the one recorded whatever its time: a run that makes a folder records the
// time of its making, and its files landing in the next second move the side's; another
// partner's record of it then holds the later time.
bool SameRecord(const CSyncPairAndAction& d, int nSide, const CProgressEntry& e) {
  const CFileState &stored = d.Old(nSide), &st = e.st[nSide];
  if (stored.IsLive() && st.IsLive() && stored.IsFolder() && st.IsFolder()) return true;
  if (!(stored.IsLive() == st.IsLive() && stored.IsFolder() == st.IsFolder() && stored.m_Size == st.m_Size &&
        stored.m_ModTime_File == st.m_ModTime_File && stored.m_nModTimeNs == st.m_nModTimeNs))
    return false;
  if (!e.bByDigest || !d.m_pStoredMd5 || !d.m_pStoredMd5[nSide].bSet) return true;
  return DigestHex(d.m_pStoredMd5[nSide].md5.bytes) == e.sDigest;
}

// The entry's run sent the bytes, known by their digest, to a side that shows neither a
// digest nor times below the second: the other partners, their record of the version
// before within the slack of its time, can tell the two apart only by the history the
// side's state gives.
bool SentToACoarseSide(CSyncJob* pJob, const CSyncPairAndAction& d, int nSide, const CProgressEntry& e) {
  return static_cast<int>(e.nWritten) == nSide && e.bByDigest && !pJob->GetFs(nSide)->GetBool(kTsPropStoreDigest) &&
         !TsIsPreciseTimeSide(pJob, nSide) && !(d.m_pStoredMd5 && d.m_pStoredMd5[nSide].bSet);
}

// The side's stored record is of the very item the entry records there: a folder, or a file
// of its size and time to the nanosecond, both times known. Two versions of one size within
// one second differ there; the run's own stamp on the item tells nothing, for it is the
// run's tag, however long after the version's stamp the run came.
bool HoldsTheEntrysItem(const CSyncPairAndAction& d, int nSide, const CProgressEntry& e) {
  return SameRecord(d, nSide, e) && e.st[nSide].IsLive() &&
         (e.st[nSide].IsFolder() || e.st[nSide].m_nModTimeNs != kTsNsUnknown);
}

bool SameHistory(const CGenList& a, const CGenList& b) {
  uint8_t nNone = 0, nNone2 = 0;
  int nBad = 0;
  return CompareGenerations(a, b, nNone, nNone2, false, nBad) == 0 && nBad == 0;
}

// The stored history holds versions the entry's does not.
bool StoredIsAhead(const CGenList& stored, const CGenList& entry) {
  if (stored.IsEmpty()) return false;
  uint8_t nNone = 0, nNone2 = 0;
  int nBad = 0;
  const int cmp = CompareGenerations(entry, stored, nNone, nNone2, false, nBad);
  return cmp == -1 || cmp == 2;
}

// The later history goes on from the earlier one.
bool HistoryGoesOn(const CGenList& earlier, const CGenList& later) {
  if (earlier.IsEmpty()) return false;
  uint8_t nNone = 0, nNone2 = 0;
  int nBad = 0;
  return CompareGenerations(earlier, later, nNone, nNone2, false, nBad) == -1;
}

// The entry's history holds versions the stored one does not, and none the other way.
bool EntryIsAhead(const CGenList& stored, const CGenList& entry) {
  if (stored.IsEmpty()) return !entry.IsEmpty();
  uint8_t nNone = 0, nNone2 = 0;
  int nBad = 0;
  return CompareGenerations(entry, stored, nNone, nNone2, false, nBad) == 1 && nBad == 0;
}

CPairNode* LookupFs(CPairNode* pRoot, const CVelString& sFsPath) {
  CVelString sErr;
  return sFsPath.GetLength() > 1 ? pRoot->LookupCS(RfNormalizeNFC(sFsPath.Mid(1)), true, nullptr, sErr) : nullptr;
}

void RecordGone(CPairNode* pRoot, const CVelString& sFsPath, int nSide) {
  if (CPairNode* pOld = LookupFs(pRoot, sFsPath)) TsRecordGone(pOld->GetData(), nSide);
}

// A folder moved on nSide from sFsPath to sRelPath: the records of what it held go along,
// as the run that moved it would have kept them (a move keeps the files' times here), and
// the old names are recorded gone. A child deleted or changed since is then this side's
// change at the new name; left at the old one, it came back from the other side. The
// records moved go into pMoved where given.
void MoveChildRecords(CSyncJob* pJob, CPairNode* pRoot, const CVelString& sFsPath, const CVelString& sRelPath,
                      int nSide, std::set<const CPairNode*>* pMoved = nullptr) {
  CPairNode* pOld = LookupFs(pRoot, sFsPath);
  if (!pOld || !pOld->IsTreeFolder()) return;
  for (CPairIter it(pOld); it.HasCurrent(); it.Next()) {
    CSyncPairAndAction& c = it.GetNode()->GetData();
    if (!c.Old(nSide).IsLive()) continue;
    const CVelString sChild = sRelPath + u"/" + it.GetName();
    CVelString sErr;
    CPairNode* pNew = pRoot->LookupCS(sChild.Mid(1), true, nullptr, sErr);
    // A node made here (the side no longer shows the new name: the folder moved on since)
    // comes with the child's record already: only one found before holds a record of the
    // side's own. Taken for one, the child kept no history and stayed at the old name too.
    const bool bMadeHere = !pNew;
    if (!pNew) pNew = SetNodeCS(sChild, pJob, nSide, pRoot, true, false, 4, c.Old(nSide), nullptr, sErr);
    if (!pNew || (!bMadeHere && pNew->GetData().Old(nSide).IsLive())) continue;
    CSyncPairAndAction& n = pNew->GetData();
    n.Old(nSide) = c.Old(nSide);
    n.m_gens[nSide] = c.m_gens[nSide];
    if (n.m_pStoredMd5) n.m_pStoredMd5[nSide] = c.m_pStoredMd5 ? c.m_pStoredMd5[nSide] : CStoredDigest();
    if (pMoved) pMoved->insert(pNew);
    if (c.Old(nSide).IsFolder()) MoveChildRecords(pJob, pRoot, sFsPath + u"/" + it.GetName(), sChild, nSide, pMoved);
    TsRecordGone(c, nSide);
  }
}

// The old names of the moves made (entries logged once made), composed, each with the
// place in the log of its last such entry. A later move away from a name (the run's own,
// or one following the side's user) tells where the file went: the entries before it that
// left the file at that name no longer hold.
struct CMadeMoves {
  std::map<CVelString, size_t> lastFrom;
  bool MovedAwayLater(size_t nAt, const CVelString& sFsPath) const {
    const auto it = lastFrom.find(RfNormalizeNFC(sFsPath));
    return it != lastFrom.end() && it->second > nAt;
  }
};

// The folders the log's moves were taken as made on the side, by their new names, and the
// records of what they held that went along: the run's own, however this side's entries
// for those items stand against them.
struct CMovedHere {
  std::set<CVelString> folders;
  std::set<const CPairNode*> records;
};

// The record is of the very file the move took: its size and time to the nanosecond, both
// times known (a move keeps them).
bool IsTheMovedFile(const CFileState& stored, const CFileState& moved) {
  return stored.IsLive() && moved.IsLive() && !stored.IsFolder() && !moved.IsFolder() &&
         stored.m_Size == moved.m_Size && stored.m_ModTime_File == moved.m_ModTime_File &&
         stored.m_nModTimeNs != kTsNsUnknown && stored.m_nModTimeNs == moved.m_nModTimeNs;
}

// The file left sOld on nSide for a name it has left again since: the side's record of
// sOld, unless a later version was recorded there, is of a deleted file. A moved file may
// start a history of its own, which then shares no stamp with the old name's: more than
// two seconds after that one's last, it tells nothing, and the record that still holds the
// moved file is left all the same.
void RecordLeft(CPairNode* pRoot, const CVelString& sOld, int nSide, const CFileState& moved,
                const CGenList& movedGens) {
  CPairNode* pOld = LookupFs(pRoot, sOld);
  if (!pOld) return;
  CSyncPairAndAction& d = pOld->GetData();
  if (!StoredIsAhead(d.m_gens[nSide], movedGens) || IsTheMovedFile(d.Old(nSide), moved)) TsRecordGone(d, nSide);
}

// The entry's record of the move's new name taken as the side's, unless a later version was
// recorded there; the node, or null where it was not taken.
CPairNode* TakeNewNameRecord(CSyncJob* pJob, CPairNode* pRoot, int nSide, const CProgressEntry& e, int& nTaken) {
  const CVelString sRelPath = e.sRelPath.Mid(1);
  CVelString sErr;
  CPairNode* pNode = pRoot->LookupCS(sRelPath.Mid(1), true, nullptr, sErr);
  if (!pNode) pNode = SetNodeCS(sRelPath, pJob, nSide, pRoot, true, false, 4, e.st[nSide], nullptr, sErr);
  if (!pNode) return nullptr;
  CSyncPairAndAction& d = pNode->GetData();
  if (StoredIsAhead(d.m_gens[nSide], e.gens[nSide])) return nullptr;
  d.Old(nSide) = e.st[nSide];
  d.m_gens[nSide] = e.gens[nSide];
  if (d.m_pStoredMd5) d.m_pStoredMd5[nSide] = CStoredDigest();
  ++nTaken;
  return pNode;
}

// A move's entry, for the side it was made on: where the move was made (a file at the new
// name, the old one no longer holding the version moved), the record at the new name is
// that version's; a file there that differs is this side's change since. The entry of a
// move made (bMade) serves where the new name is gone: the moved file was deleted or
// renamed here since, which the record lets the run see. A file at the old name then is
// this side's, made since, unless the run logged putting the moved file back there
// (putBack) and the file is not the moved one to the nanosecond. Where a later run moved
// the file away from the new name (bMovedOn), the new name takes the move's record for the
// later entries to go on from, whatever the side shows now, and the old name is taken as
// left: a chain of moves is taken in order, the last for a name winning. A folder's records
// go along the moves in turn.
void TakeMove(CSyncJob* pJob, CPairNode* pRoot, int nSide, const CProgressEntry& e, bool bMade,
              const std::set<CVelString>& putBack, bool bMovedOn, CMovedHere& movedHere, int& nTaken) {
  const CVelString sRelPath = e.sRelPath.Mid(1);
  TsFileSys* pFs = pJob->GetFs(nSide);
  if (!pFs || static_cast<int>(e.nWritten) != nSide || e.bByDigest || sRelPath.GetLength() < 2 || sRelPath[0] != u'/')
    return;
  if (bMade && bMovedOn && !e.st[nSide].IsFolder()) {
    TakeNewNameRecord(pJob, pRoot, nSide, e, nTaken);
    RecordLeft(pRoot, e.sFsPath[1 - nSide], nSide, e.st[nSide], e.gens[nSide]);
    return;
  }
  TsFileInfo info;
  bool bNotFound = false;
  VelTErr eErr;
  CVelString sErr;
  if (!pFs->GetInfo(e.sFsPath[nSide], info, bNotFound, eErr, sErr)) return;
  bool bRenamedBack = false;
  if (e.st[nSide].IsFolder()) {
    // A folder's move is made where the new name holds a folder and the old one none; the
    // new name gone since the move was made is this side's deletion or rename of it.
    TsFileInfo old;
    bool bOldGone = false;
    if (bNotFound ? !bMade : !TsOfStateKind(info, e.st[nSide])) return;
    if (!bNotFound && (!pFs->GetInfo(e.sFsPath[1 - nSide], old, bOldGone, eErr, sErr) || !bOldGone)) return;
    const CPairNode* pOld = LookupFs(pRoot, e.sFsPath[1 - nSide]);
    if (!pOld || !pOld->GetData().Old(nSide).IsFolder() || !pOld->GetData().Old(nSide).IsLive()) return;
    bRenamedBack = true;
  } else if (bMade) {
    TsFileInfo old;
    bool bOldGone = false;
    if (!bNotFound || !pFs->GetInfo(e.sFsPath[1 - nSide], old, bOldGone, eErr, sErr)) return;
    bRenamedBack = !bOldGone && (HoldsToTheNs(old, e.st[nSide]) || !putBack.contains(e.sRelPath.Mid(1)));
    if (!bOldGone && !bRenamedBack) return;
  } else if (bNotFound || !TsOfStateKind(info, e.st[nSide]) ||
             ShowsRecord(pJob, e.sFsPath[1 - nSide], e.st[nSide], nSide)) {
    return;
  }
  if (!TakeNewNameRecord(pJob, pRoot, nSide, e, nTaken)) return;
  if (e.st[nSide].IsFolder()) {
    MoveChildRecords(pJob, pRoot, e.sFsPath[1 - nSide], sRelPath, nSide, &movedHere.records);
    movedHere.folders.insert(sRelPath);
  }
  // The move had emptied the old name: what stands there now is the user's, made since.
  if (bRenamedBack) RecordGone(pRoot, e.sFsPath[1 - nSide], nSide);
}

// A move's entry, once made, for the side whose rename the move followed: that side held
// the file at the new name and none at the old one, as the run's records would have kept
// it. Without them a change the side's user made since to either name was taken for one
// against a rename not its own. Where a later run moved the file away from the new name
// (bMovedOn), the old name only is taken as left; a folder's records go along the moves in
// turn, whatever the side shows now.
void TakeMoveFollowed(CSyncJob* pJob, CPairNode* pRoot, int nSide, const CProgressEntry& e,
                      const std::set<CVelString>& putBack, bool bMovedOn, int& nTaken) {
  const int nMoved = 1 - nSide;
  const CVelString sRelPath = e.sRelPath.Mid(1);
  TsFileSys* pMovedFs = pJob->GetFs(nMoved);
  if (!pMovedFs || static_cast<int>(e.nWritten) != nMoved || e.bByDigest || sRelPath.GetLength() < 2 ||
      sRelPath[0] != u'/' || putBack.contains(sRelPath) || !e.st[nSide].IsLive())
    return;
  if (bMovedOn && !e.st[nSide].IsFolder()) {
    RecordLeft(pRoot, e.sFsPath[nSide], nSide, e.st[nSide], e.gens[nSide]);
    return;
  }
  // What the hub holds now is what other partners did since, not this side's doing: the
  // side's records are taken whatever it shows.
  CVelString sErr;
  // A node made here for the new name (the user deleted or renamed the file since, so the
  // side's scan has none) comes with the entry's record already: only one found before
  // holds a record of the side's own.
  CPairNode* pNode = pRoot->LookupCS(sRelPath.Mid(1), true, nullptr, sErr);
  if (pNode && (pNode->GetData().Old(nSide).IsLive() || StoredIsAhead(pNode->GetData().m_gens[nSide], e.gens[nSide])))
    return;
  if (!pNode) pNode = SetNodeCS(sRelPath, pJob, nSide, pRoot, true, false, 4, e.st[nSide], nullptr, sErr);
  if (!pNode) return;
  CSyncPairAndAction& d = pNode->GetData();
  d.Old(nSide) = e.st[nSide];
  d.m_gens[nSide] = e.gens[nSide];
  if (d.m_pStoredMd5) d.m_pStoredMd5[nSide] = CStoredDigest();
  ++nTaken;
  if (e.st[nSide].IsFolder()) MoveChildRecords(pJob, pRoot, e.sFsPath[nSide], sRelPath, nSide);
  RecordGone(pRoot, e.sFsPath[nSide], nSide);
}

// Whether sRelPath lies in one of the folders.
bool InMovedFolder(const std::set<CVelString>& folders, const CVelString& sRelPath) {
  if (folders.empty()) return false;
  for (CVelString sUp = sRelPath.Left(sRelPath.ReverseFind(u'/')); sUp.GetLength() > 1;
       sUp = sUp.Left(sUp.ReverseFind(u'/')))
    if (folders.contains(sUp)) return true;
  return false;
}

// Whether others may write the side too (a hub): any side but the log's, and the log's
// where the other side is local as well, for the hub may then be either.
bool OthersMayWrite(CSyncJob* pJob, int nSide, int nLog) {
  if (nLog < 0) return false;
  if (nSide != nLog) return true;
  TsFileSys* pOther = pJob->GetFs(1 - nSide);
  return pOther && pOther->GetBool(kTsPropLocal);
}

// The bytes the killed run wrote to nWritten, recorded there since by another partner that
// found them new (with a history of its own): both histories stand for one version, the
// side's state to carry it (else the other partners never see the version ahead of theirs).
void JoinHistories(CSyncPairAndAction& d, int nWritten, const CProgressEntry& e, int& nTaken) {
  bool bChanged = false;
  CGenList ours(e.gens[nWritten]);
  MergeGenerationsInto(d.m_gens[nWritten], ours, bChanged);
  d.m_gens[1 - nWritten] = d.m_gens[nWritten];
  if (bChanged) d.Old(nWritten).m_bNeedCopyState = true;
  ++nTaken;
}

// The item the killed run wrote to a side others write (a hub), found there as new by another
// partner's run and changed since: that partner's history shares no stamp with the run's,
// and begins with its own stamp for the run's version, bearing that version's mark. Unjoined,
// the two histories never met, and the source's item, untouched, came back beside the change.
// A side that gives files a time of its own (a store) puts no mark on that stamp: there a
// deletion since that kept the digest of the bytes it took, those the run sent, tells it.
bool FoundNewThenChanged(const CSyncPairAndAction& d, int nHub, const CProgressEntry& e) {
  const CGenList &stored = d.m_gens[nHub], &ours = e.gens[nHub];
  if (stored.GetSize() < 2 || ours.IsEmpty() || !(ours[ours.GetSize() - 1] < stored[0])) return false;
  const uint32_t nMark = stored.Mark(0);
  const bool bSentBytesDeleted = nMark == kTsNoMark && e.bByDigest && !d.Old(nHub).IsLive() && d.m_pStoredMd5 &&
                                 d.m_pStoredMd5[nHub].FitsGone(d.Old(nHub)) &&
                                 DigestHex(d.m_pStoredMd5[nHub].md5.bytes) == e.sDigest;
  if (!bSentBytesDeleted &&
      (nMark == kTsNoMark || (nMark != TsVersionMark(e.st[nHub]) && nMark != ours.Mark(ours.GetSize() - 1))))
    return false;
  uint8_t nNone = 0, nNone2 = 0;
  int nBad = 0;
  return CompareGenerations(ours, stored, nNone, nNone2, false, nBad) == 2 && nBad == 1;
}

// The copy up to a hub on the right, found there as new by another partner and saved over
// since (FoundNewThenChanged), the source's file still as the run read it and unrecorded:
// the source's record is the entry's, as the run would have left it, so that the save
// comes down over it. The left side is compared before the right side's records are in:
// its file, as taken now, is unchanged. Left unrecorded, it met the save as a new file of
// its own and went beside it as a conflict.
bool FoundNewThenSavedOnTheRight(CSyncJob* pJob, CPairNode* pRoot, int nSide, const CProgressEntry& e, int& nTaken) {
  if (nSide != 1 || e.nWritten != 1 || !OthersMayWrite(pJob, 1, LogSide(pJob)) || !e.st[0].IsLive() ||
      e.st[0].IsFolder())
    return false;
  CPairNode* pNode = EntryNode(pRoot, e);
  if (!pNode) return false;
  CSyncPairAndAction& d = pNode->GetData();
  if (!d.Old(1).IsLive() || d.Old(1).IsFolder() || !NothingRecordedSince(d, 0) || !FoundNewThenChanged(d, 1, e) ||
      !ShowsRecord(pJob, e.sFsPath[0], e.st[0], 0))
    return false;
  d.Old(0) = e.st[0];
  d.m_gens[0] = e.gens[0];
  if (d.m_pStoredMd5) d.m_pStoredMd5[0] = CStoredDigest();
  d.Old(0).m_bNeedCopyState = true;
  if (d.m_bRequestNewGen[0] && TsSameFileState(d.New(0), d.Old(0), TsIsPreciseTimeSide(pJob, 0)) &&
      !TsModesDiffer(d.New(0), d.Old(0)))
    d.m_bRequestNewGen[0] = d.m_bChangedSinceSync[0] = 0;
  ++nTaken;
  return true;
}

// The other side's record takes the hub's history, all but its last version where bBehind:
// the hub's version then stays ahead of it.
void TakeHubHistory(CSyncPairAndAction& d, int nHub, bool bBehind, int& nTaken) {
  const int nOther = 1 - nHub;
  d.m_gens[nOther] = d.m_gens[nHub];
  if (bBehind) d.m_gens[nOther].RemoveAt(d.m_gens[nOther].GetSize() - 1);
  d.Old(nOther).m_bNeedCopyState = true;
  ++nTaken;
}

// The killed run's copy from a side others write (a hub) to the other side, of a version
// it gave a history only its lost state held: the copy takes the hub's record made since
// (of that version, or of one written over it) as its history, all but its last version
// where it holds more than one, so the copy stays behind the hub's version (a hub keeping
// whole seconds shows the version copied and a save of its size in its second alike: a
// copy down again of the same bytes costs only the copy). Else the two histories never
// meet, and the untouched copy was taken for a change of this side (set against the hub's
// later version as a conflict, or passed for it within a coarse side's slack). The copy's
// own stamp, its run's tag, may lie on, within a second or two of or after the stamp of
// the owner's later save: merged into the hub's history, it met that save there and the
// copy passed for it. The entry carries the history to the copy's record where that is
// taken after this.
void JoinCopiedFrom(CSyncPairAndAction& d, int nHub, CProgressEntry& e, int& nTaken) {
  const int nCopy = 1 - nHub;
  if (d.m_gens[nHub].IsEmpty() || e.gens[nCopy].IsEmpty()) return;
  // The copy's side recorded since by another partner, its history going on from the run's
  // or, the item there as the run left it, from the hub's (both sides local, either may be
  // the hub): that partner's history stays. Taken back to this side's, its versions since
  // were lost there and its untouched file forked from this side's next save as a conflict.
  if (HistoryGoesOn(e.gens[nCopy], d.m_gens[nCopy]) ||
      (HoldsTheEntrysItem(d, nCopy, e) && HistoryGoesOn(d.m_gens[nHub], d.m_gens[nCopy])))
    return;
  uint8_t nNone = 0, nNone2 = 0;
  int nBad = 0;
  const int nCmp = CompareGenerations(d.m_gens[nHub], e.gens[nCopy], nNone, nNone2, false, nBad);
  if (nCmp != 2 && !(nCmp == 0 && nBad != 0)) return;
  const bool bLater = d.m_gens[nHub].GetSize() > 1;
  if (bLater || SameRecord(d, nHub, e)) {
    TakeHubHistory(d, nHub, bLater, nTaken);
    e.gens[nCopy] = d.m_gens[nCopy];
    return;
  }
  if (nCmp != 2) return;
  bool bChanged = false;
  CGenList copied(e.gens[nCopy]);
  MergeGenerationsInto(d.m_gens[nHub], copied, bChanged);
  if (!bChanged) return;
  d.Old(nHub).m_bNeedCopyState = true;
  ++nTaken;
}

// The items of a folder moved on a hub, recorded there since by another partner that found
// them new: with both sides' records in, each takes in the history the other side's record
// moved along with it holds, as the folder's own record does the move's.
void JoinMovedItems(CPairNode* pFolder, int nHub, int& nTaken) {
  for (CPairIter it(pFolder); it.HasCurrent(); it.Next()) {
    CProgressEntry held;
    held.gens[1 - nHub] = it.GetNode()->GetData().m_gens[1 - nHub];
    JoinCopiedFrom(it.GetNode()->GetData(), nHub, held, nTaken);
    if (it.GetNode()->IsTreeFolder()) JoinMovedItems(it.GetNode(), nHub, nTaken);
  }
}

// The hub's record at a move's new name, made since by another partner that found the item
// new there, takes the moved version's history in: that partner's change since (a save, a
// deletion, a move on) then stays ahead of what this run's other side holds. A folder's
// items join so too. All join once both sides' records are in: for a hub on the left, in
// the right side's pass. Joined before, the other side's record at the new name took the
// hub's history with none of its own and stood ahead of the move's, which was not taken:
// a file renamed on since came back at the move's name; a folder's items' records stayed
// at the old name, and a file another partner deleted came back.
void JoinMovedRecords(CSyncJob* pJob, CPairNode* pRoot, int nHub, CProgressEntry& e, int& nTaken) {
  CPairNode* pMoved =
      OthersMayWrite(pJob, nHub, LogSide(pJob)) && !e.bByDigest ? LookupFs(pRoot, e.sRelPath.Mid(1)) : nullptr;
  if (!pMoved) return;
  JoinCopiedFrom(pMoved->GetData(), nHub, e, nTaken);
  if (pMoved->IsTreeFolder()) JoinMovedItems(pMoved, nHub, nTaken);
}

// The bytes the entry's run sent to nHub, under another name there beside the item, new to
// the other side: another partner's run met them at the item's name and put them aside.
bool HeldAsideOnTheHub(CSyncJob* pJob, CPairNode* pNode, int nHub, const CProgressEntry& e) {
  TsFileSys* pFs = pJob->GetFs(nHub);
  if (!pFs || !pNode->GetParent()) return false;
  const CFileState& sent = e.st[nHub];
  for (CPairIter it(pNode->GetParent()); it.HasCurrent(); it.Next()) {
    const CSyncPairAndAction& c = it.GetNode()->GetData();
    const CFileState& aside = c.Old(nHub);
    if (it.GetNode() == pNode || !aside.IsLive() || aside.IsFolder() || c.Old(1 - nHub).IsLive() ||
        aside.m_Size != sent.m_Size)
      continue;
    const CVelString sFsPath = TsGetItemPathFs(it.GetNode(), nHub);
    if (!e.bByDigest) {
      // A rename keeps the time to the nanosecond.
      if (IsTheMovedFile(aside, sent) && ShowsRecord(pJob, sFsPath, aside, nHub)) return true;
      continue;
    }
    uint8_t digest[16];
    int64_t nLen = 0;
    VelTErr eErr;
    CVelString sErr;
    if (pFs->GetFileCrc(sFsPath, digest, nLen, eErr, sErr) && DigestHex(digest) == e.sDigest) return true;
  }
  return false;
}

// The killed run's copy up to a side others write (a hub), gone from its name there: another
// partner's run met it there as a change, set its own save against it and put it aside (a save
// of its size in its second reads as that copy, by record and by history alike). The source's
// file, still as the run read it, is the version sent: it takes the hub's history all but its
// last version, so the save at the name comes down over it and the copy aside comes once.
// Taken as a change of its own, it went up again as the conflict's winner, beside its copy.
void TakeSentPutAside(CSyncJob* pJob, CPairNode* pRoot, const CProgressEntry& e, int& nTaken) {
  if (e.nWritten > 1) return;
  const int nHub = static_cast<int>(e.nWritten), nSrc = 1 - nHub;
  if (!OthersMayWrite(pJob, nHub, LogSide(pJob)) || !e.st[nSrc].IsLive() || e.st[nSrc].IsFolder()) return;
  CPairNode* pNode = EntryNode(pRoot, e);
  if (!pNode) return;
  CSyncPairAndAction& d = pNode->GetData();
  if (!d.Old(nHub).IsLive() || d.Old(nHub).IsFolder() || d.m_gens[nHub].GetSize() < 2 ||
      !HistoryGoesOn(d.m_gens[nSrc], d.m_gens[nHub]) || !ShowsRecord(pJob, e.sFsPath[nHub], d.Old(nHub), nHub) ||
      !ShowsRecord(pJob, e.sFsPath[nSrc], e.st[nSrc], nSrc) || !HeldAsideOnTheHub(pJob, pNode, nHub, e))
    return;
  d.Old(nSrc) = e.st[nSrc];
  if (d.m_pStoredMd5) d.m_pStoredMd5[nSrc] = CStoredDigest();
  TakeHubHistory(d, nHub, true, nTaken);
  // A left side is compared before the right side's records are in: its file, as taken
  // now, is unchanged.
  if (nSrc == 0 && d.m_bRequestNewGen[0] && TsSameFileState(d.New(0), d.Old(0), TsIsPreciseTimeSide(pJob, 0)) &&
      !TsModesDiffer(d.New(0), d.Old(0)))
    d.m_bRequestNewGen[0] = d.m_bChangedSinceSync[0] = 0;
}

// The old version put back where a copy failed (an entry marked so), on its side: the
// stored record, still the one the run started from, takes the time the side gave the
// version, as the run would have recorded it once the version was back. Left at the time
// before, the version looked changed beside the save the copy was to bring, and the two
// met as a conflict.
// With tags (the old version's, as logged after the entry), the name must show one of
// them: another tag there is another program's object of its size, whose second may lie
// within the old version's slack, and the record goes, so that the object is this side's
// change, not the version to write over.
void TakeOldBack(CSyncJob* pJob, CPairNode* pRoot, int nSide, const CProgressEntry& e,
                 const std::vector<CVelStringA>& tags, int& nTaken) {
  const CFileState& back = e.st[nSide];
  TsFileSys* pFs = pJob->GetFs(nSide);
  if (!pFs || !back.IsLive() || back.IsFolder() || e.sRelPath.GetLength() < 3 || e.sRelPath[1] != u'/') return;
  CVelString sErr;
  CPairNode* pNode = pRoot->LookupCS(e.sRelPath.Mid(2), true, nullptr, sErr);
  if (!pNode) return;
  CSyncPairAndAction& d = pNode->GetData();
  if (!SameRecord(d, nSide, e) || !SameHistory(d.m_gens[nSide], e.gens[nSide])) return;
  TsFileInfo info;
  bool bNotFound = false;
  VelTErr eErr;
  if (!pFs->GetInfo(e.sFsPath[nSide], info, bNotFound, eErr, sErr) || bNotFound || !TsOfStateKind(info, back) ||
      static_cast<uint64_t>(info.m_n64Size) != back.m_Size.GetValue())
    return;
  uint8_t digest[16];
  int64_t nLen = 0;
  if (e.bByDigest &&
      (!pFs->GetFileCrc(e.sFsPath[nSide], digest, nLen, eErr, sErr) || !(DigestHex(digest) == e.sDigest)))
    return;
  if (!tags.empty()) {
    CVelStringA sShown;
    if (!pFs->GetStoreTag(e.sFsPath[nSide], sShown, eErr, sErr) || sShown.IsEmpty()) return;
    if (std::none_of(tags.begin(), tags.end(),
                     [&](const CVelStringA& sTag) { return sShown.EqualsNoCase(sTag.GetString()); })) {
      TsRecordGone(d, nSide);
      ++nTaken;
      return;
    }
  }
  CFileState& old = d.Old(nSide);
  CStoredDigest* pStored = d.m_pStoredMd5 ? &d.m_pStoredMd5[nSide] : nullptr;
  const bool bDigestFits = pStored && pStored->Fits(old);
  old.m_ModTime_File = CStateTime(static_cast<uint32_t>(info.m_nModTime));
  // A side whose times shift keeps the version's own time beside the store's second.
  if (!TsIsShiftProneSide(pJob, nSide)) old.m_ModTime_Accu = old.m_ModTime_File;
  old.m_nModTimeNs = info.m_nModTimeNs >= 0 ? static_cast<uint32_t>(info.m_nModTimeNs) : kTsNsUnknown;
  if (bDigestFits) pStored->Take(old, pStored->md5);
  old.m_bNeedCopyState = true;
  ++nTaken;
}

bool ReadLog(const std::string& sPath, CVelStringA& sText) {
  const int fd = ::open(sPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxLogBytes;
  std::vector<char> buf(ok ? static_cast<size_t>(st.st_size) : 0);
  size_t nHave = 0;
  while (ok && nHave < buf.size()) {
    const ssize_t n = VelRetryOnEintr([&] { return ::read(fd, buf.data() + nHave, buf.size() - nHave); });
    if (n <= 0) break;
    nHave += static_cast<size_t>(n);
  }
  ::close(fd);
  if (ok) sText = CVelStringA(buf.data(), static_cast<int>(nHave));
  return ok;
}

// Where the log's whole entries end: a run killed while writing leaves its last one cut.
off_t WholeEntriesEnd(CVelStringA& sText) {
  TsStrStream s(&sText, true);
  off_t nEnd = 0;
  while (!s.IsEof()) {
    CProgressEntry e;
    CVelString sErr;
    if (!ReadEntry(s, e, sErr)) break;
    nEnd = s.m_nPos;
  }
  return nEnd;
}

// A folder the killed run made on nMade against its deletion there, for what the other side
// holds, stands on both sides at the next run: what the run had not yet sent into it would
// fall to the older deletion. It takes the folder's history, which passes that deletion,
// and goes as the run would have sent it. What the run deleted went in its first pass,
// before any folder was made.
void KeepMadeFoldersContent(CPairNode* pFolder, int nMade, const CGenList& folderGens, int& nTaken) {
  for (CPairIter it(pFolder); it.HasCurrent(); it.Next()) {
    CPairNode* pNode = it.GetNode();
    CSyncPairAndAction& c = pNode->GetData();
    const int nHeld = 1 - nMade;
    if (!c.m_bExcluded && c.New(nHeld).IsLive() && !c.New(nMade).IsLive() && !c.Old(nMade).IsLive() &&
        !c.m_gens[nMade].IsEmpty() && EntryIsAhead(c.m_gens[nMade], folderGens)) {
      CGenList gens(folderGens);
      bool bChanged = false;
      MergeGenerationsInto(c.m_gens[nHeld], gens, bChanged);
      if (bChanged) ++nTaken;
    }
    KeepMadeFoldersContent(pNode, nMade, folderGens, nTaken);
  }
}

}  // namespace

CProgressLog::CProgressLog(CSyncJob* pJob) : m_sPath(LogPath(pJob)) {
  if (m_sPath.empty()) return;
  m_fd = ::open(m_sPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  struct stat st {};
  if (m_fd < 0 || ::fstat(m_fd, &st) != 0) {
    VelTrace(u"CProgressLog: cannot open the log\n");
    Close();
    return;
  }
  m_nEnd = st.st_size;
  // The reader stops at a cut entry: what this run adds must not come after one.
  CVelStringA sText;
  if (m_nEnd > 0 && ReadLog(m_sPath, sText)) CutBackTo(WholeEntriesEnd(sText));
}

CProgressLog::~CProgressLog() { Close(); }

void CProgressLog::Close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

void CProgressLog::CutBackTo(off_t nEnd) {
  if (nEnd >= m_nEnd) return;
  if (VelRetryOnEintr([&] { return ::ftruncate(m_fd, nEnd); }) == 0) {
    m_nEnd = nEnd;
    return;
  }
  // Entries after a cut one would not be read: none are written.
  VelTrace(u"CProgressLog: a cut entry cannot be removed\n");
  Close();
}

void CProgressLog::Record(const CPairNode* pNode, int nWritten, const uint8_t* pDigest) {
  if (m_fd < 0) return;
  const CSyncPairAndAction& d = pNode->GetData();
  const CFileState st[2] = {d.Old(0), d.Old(1)};
  const CVelString sFsPath[2] = {TsGetItemPathFs(pNode, 0), TsGetItemPathFs(pNode, 1)};
  const CGenList gens[2] = {d.m_gens[0], d.m_gens[1]};
  Write(pNode->GetRelPath(), static_cast<uint32_t>(nWritten) | (pDigest ? kByDigest : 0), st, sFsPath, gens, pDigest);
}

void CProgressLog::Record(const CVelString& sRelPath, int nWritten, const CFileState (&st)[2],
                          const CVelString (&sFsPath)[2], const CGenList (&gens)[2]) {
  Write(sRelPath, static_cast<uint32_t>(nWritten), st, sFsPath, gens, nullptr);
}

void CProgressLog::RecordByDigest(const CVelString& sRelPath, int nWritten, const CFileState (&st)[2],
                                  const CVelString (&sFsPath)[2], const CGenList (&gens)[2], const uint8_t digest[16]) {
  Write(sRelPath, static_cast<uint32_t>(nWritten) | kByDigest, st, sFsPath, gens, digest);
}

void CProgressLog::Write(const CVelString& sRelPath, uint32_t nWritten, const CFileState (&st)[2],
                         const CVelString (&sFsPath)[2], const CGenList (&gens)[2], const uint8_t* pDigest) {
  if (m_fd < 0) return;
  CVelStringA sEntry;
  TsStrStream s(&sEntry, false);
  CVelString sErr;
  bool ok = PutTicStrA(s, "\n", sErr) && PutTicUInt32(s, 'w', nWritten, sErr) && PutTicStrA(s, "p", sErr) &&
            PutTicString(s, sRelPath, sErr);
  for (int n = 0; ok && n < 2; ++n) ok = st[n].PutTic(s, sFsPath[n], gens[n], sErr);
  if (ok && pDigest) ok = PutTicStrA(s, "m", sErr) && PutTicString(s, DigestHex(pDigest), sErr);
  if (!ok || static_cast<size_t>(sEntry.GetLength()) > kMaxEntryBytes) return;
  // One write an entry, the writers side by side: the file's own lock keeps their entries
  // whole and apart, and once the process is killed no thread writes more, so a kill
  // leaves at most the last one cut. (Writers queued one behind the other here were most of
  // a first copy's waits on a loaded machine.)
  ssize_t nWrote = -1;
  {
    std::shared_lock<std::shared_mutex> writing(m_lock);
    if (m_fd < 0) return;
    nWrote =
        VelRetryOnEintr([&] { return ::write(m_fd, sEntry.GetString(), static_cast<size_t>(sEntry.GetLength())); });
  }
  if (nWrote == sEntry.GetLength() || nWrote <= 0) return;
  // A full disk or a file size limit cut the entry: it goes, with no writer at work, so
  // that later ones are read.
  VelTrace(u"CProgressLog: an entry was not written\n");
  std::unique_lock<std::shared_mutex> alone(m_lock);
  CVelStringA sText;
  if (m_fd < 0 || !ReadLog(m_sPath, sText)) return;
  m_nEnd = static_cast<off_t>(sText.GetLength());
  CutBackTo(WholeEntriesEnd(sText));
}

void CProgressLog::RecordMove(const CVelString& sRelPath, int nSide, const CVelString& sOldFsPath,
                              const CFileState (&st)[2], const CVelString (&sFsPath)[2], const CGenList (&gens)[2],
                              Move eStep) {
  CVelString sPaths[2] = {sFsPath[0], sFsPath[1]};
  sPaths[1 - nSide] = sOldFsPath;
  const char16_t* szMark = eStep == Move::Made ? kMoveMadeMark : eStep == Move::PutBack ? kPutBackMark : kMoveMark;
  const CVelString sMarked = szMark + sRelPath;
  Write(sMarked, static_cast<uint32_t>(nSide), st, sPaths, gens, nullptr);
}

void CProgressLog::RecordPutBack(const CVelString& sRelPath, int nWritten, const CFileState (&st)[2],
                                 const CVelString (&sFsPath)[2], const CGenList (&gens)[2], const uint8_t* pDigest) {
  const CVelString sMarked = kOldBackMark + sRelPath;
  Write(sMarked, static_cast<uint32_t>(nWritten) | (pDigest ? kByDigest : 0), st, sFsPath, gens, pDigest);
}

void CProgressLog::RecordPutBackTag(const CVelString& sRelPath, int nWritten, const CVelString& sFsPath,
                                    const CVelStringA& sTag) {
  if (sTag.IsEmpty() || nWritten < 0 || nWritten > 1) return;
  CFileState none[2];
  CVelString sPaths[2];
  sPaths[nWritten] = sFsPath;
  sPaths[1 - nWritten] = RfUtf8ToUnicodeStr(sTag.GetString());
  CGenList gens[2];
  Write(kOldBackTagMark + sRelPath, static_cast<uint32_t>(nWritten), none, sPaths, gens, nullptr);
}

void CProgressLog::RecordStands(const CVelString& sRelPath, int nWritten) {
  if (nWritten < 0 || nWritten > 1) return;
  CFileState none[2];
  CVelString sPaths[2];
  CGenList gens[2];
  Write(kStandsMark + sRelPath, static_cast<uint32_t>(nWritten), none, sPaths, gens, nullptr);
}

void CProgressLog::Remove() {
  std::unique_lock<std::shared_mutex> alone(m_lock);
  if (m_sPath.empty()) return;
  Close();
  ::unlink(m_sPath.c_str());
}

void TsApplyProgressLog(CSyncJob* pJob, CPairNode* pRoot, int nSide) {
  const std::string sPath = LogPath(pJob);
  CVelStringA sText;
  if (sPath.empty() || !ReadLog(sPath, sText)) return;
  std::set<CVelString> putBack;
  // Each side's names an old version was put back at after a failed copy, with the place in
  // the log of the last such entry.
  std::map<CVelString, size_t> oldBack[2];
  // The tags logged for the old versions put back, by side and name, each with its place.
  std::map<CVelString, std::vector<std::pair<size_t, CVelStringA>>> oldBackTags[2];
  CMadeMoves made;
  // The folders the run wrote, with the side and the history it gave them there.
  std::map<CVelString, std::pair<int, CGenList>> madeFolders;
  // The folders taken as moved here: the records the run logged of what they held after the
  // move are this side's, whatever it shows now.
  CMovedHere movedHere;
  // The copies' entries logged ahead whose items stood once copied, by place; the last
  // plain entry of each side's name before such a mark is its copy's.
  std::set<size_t> stood;
  std::map<CVelString, size_t> lastPlain[2];
  TsStrStream first(&sText, true);
  for (size_t nAt = 0; !first.IsEof(); ++nAt) {
    CProgressEntry e;
    CVelString sErr;
    if (!ReadEntry(first, e, sErr)) break;
    if (!e.sRelPath.IsEmpty() && e.sRelPath[0] == kPutBackMark[0] && static_cast<int>(e.nWritten) == nSide)
      putBack.insert(e.sRelPath.Mid(1));
    if (!e.sRelPath.IsEmpty() && e.sRelPath[0] == kOldBackMark[0] && e.nWritten <= 1)
      oldBack[e.nWritten][e.sRelPath.Mid(1)] = nAt;
    if (!e.sRelPath.IsEmpty() && e.sRelPath[0] == kOldBackTagMark[0] && e.nWritten <= 1)
      oldBackTags[e.nWritten][e.sRelPath.Mid(1)].emplace_back(nAt, RfUnicodeToUtf8(e.sFsPath[1 - e.nWritten]));
    if (!e.sRelPath.IsEmpty() && e.sRelPath[0] == kMoveMadeMark[0] && e.nWritten <= 1)
      made.lastFrom[RfNormalizeNFC(e.sFsPath[1 - e.nWritten])] = nAt;
    if (e.sRelPath.GetLength() > 1 && e.sRelPath[0] == u'/' && e.nWritten <= 1 && !e.bByDigest &&
        e.st[e.nWritten].IsLive() && e.st[e.nWritten].IsFolder())
      madeFolders[e.sRelPath] = {static_cast<int>(e.nWritten), e.gens[e.nWritten]};
    if (e.sRelPath.GetLength() > 1 && e.sRelPath[0] == u'/' && e.nWritten <= 1) lastPlain[e.nWritten][e.sRelPath] = nAt;
    if (!e.sRelPath.IsEmpty() && e.sRelPath[0] == kStandsMark[0] && e.nWritten <= 1) {
      const auto it = lastPlain[e.nWritten].find(e.sRelPath.Mid(1));
      if (it != lastPlain[e.nWritten].end()) stood.insert(it->second);
    }
  }
  TsStrStream s(&sText, true);
  int nTaken = 0;
  for (size_t nAt = 0; !s.IsEof(); ++nAt) {
    CProgressEntry e;
    CVelString sErr;
    if (!ReadEntry(s, e, sErr)) break;
    if (!e.sRelPath.IsEmpty() &&
        (e.sRelPath[0] == kPutBackMark[0] || e.sRelPath[0] == kOldBackTagMark[0] || e.sRelPath[0] == kStandsMark[0]))
      continue;
    if (!e.sRelPath.IsEmpty() && e.sRelPath[0] == kOldBackMark[0]) {
      // The last one holds: one logged after the put-back withdraws the record ahead of it.
      if (static_cast<int>(e.nWritten) == nSide && oldBack[nSide][e.sRelPath.Mid(1)] == nAt) {
        std::vector<CVelStringA> tags;
        for (const auto& [nTagAt, sTag] : oldBackTags[nSide][e.sRelPath.Mid(1)])
          if (nTagAt > nAt) tags.push_back(sTag);
        TakeOldBack(pJob, pRoot, nSide, e, tags, nTaken);
      }
      continue;
    }
    // The copy's bytes, or the old version put back after it: by size and time alike where
    // the side gave the put-back a time of its own, so only a digest tells.
    if (e.nWritten <= 1 && !e.bByDigest) {
      const auto back = oldBack[e.nWritten].find(e.sRelPath);
      if (back != oldBack[e.nWritten].end() && back->second > nAt) continue;
    }
    if (!e.sRelPath.IsEmpty() && (e.sRelPath[0] == kMoveMark[0] || e.sRelPath[0] == kMoveMadeMark[0])) {
      const bool bMade = e.sRelPath[0] != kMoveMark[0];
      // The new name, as the tree spells it on either side.
      const bool bMovedOn = made.MovedAwayLater(nAt, e.sRelPath.Mid(1));
      if (static_cast<int>(e.nWritten) == nSide) {
        TakeMove(pJob, pRoot, nSide, e, bMade, putBack, bMovedOn, movedHere, nTaken);
        // A move made on the left side waits for the right side's records.
        if (bMade && nSide == 1) JoinMovedRecords(pJob, pRoot, nSide, e, nTaken);
      } else if (bMade) {
        TakeMoveFollowed(pJob, pRoot, nSide, e, putBack, bMovedOn, nTaken);
        if (nSide == 1) JoinMovedRecords(pJob, pRoot, 0, e, nTaken);
      }
      continue;
    }
    const bool bStood = stood.contains(nAt);
    if (!(static_cast<int>(e.nWritten) == nSide && InMovedFolder(movedHere.folders, e.sRelPath)) &&
        !StillAsWritten(pJob, e) && !LoggedOnceItStood(pJob, e, bStood) &&
        !(bStood && static_cast<int>(e.nWritten) == nSide && SavedOverTheNewCopy(pRoot, e)) &&
        !(bStood && FoundNewThenSavedOnTheRight(pJob, pRoot, nSide, e, nTaken))) {
      // Both sides' records are in with the right side's.
      if (nSide == 1) TakeSentPutAside(pJob, pRoot, e, nTaken);
      continue;
    }
    if (e.sRelPath.GetLength() < 2 || e.sRelPath[0] != u'/') continue;
    CPairNode* pNode = pRoot->LookupCS(e.sRelPath.Mid(1), true, nullptr, sErr);
    // An item gone from this side (deleted since) still has its record: the deletion is seen.
    // A node made here holds the entry's record, none recorded by another partner.
    const bool bMade = !pNode;
    if (!pNode) pNode = SetNodeCS(e.sRelPath, pJob, nSide, pRoot, true, false, 4, e.st[nSide], nullptr, sErr);
    if (!pNode) continue;
    CSyncPairAndAction& d = pNode->GetData();
    // A side others may write too (a hub): a record of it that another partner's run has
    // since moved past, or one already recorded, stays as it is; else a later version
    // another partner recorded would give way to an older record. The log's own side is
    // one only because the other is local too: a record there that the entry's history goes
    // on from (as a moved folder's children's do) is the killed run's own to move past.
    const int nLog = LogSide(pJob);
    // A record that went along with a folder the run moved here, still of the very item the
    // run logged there: the run's entry is its own record of it, with the history it gave the
    // item (another side's move restamps it, however long after the item's last change). The
    // record moved along kept the old name's, which shares no stamp with a history another
    // partner gave the item since: a deletion or a save there was set against this side's
    // untouched file as a conflict.
    const bool bRunsOwn =
        static_cast<int>(e.nWritten) == nSide && movedHere.records.contains(pNode) && HoldsTheEntrysItem(d, nSide, e);
    const bool bShared = OthersMayWrite(pJob, nSide, nLog) && !bRunsOwn &&
                         !(nSide == nLog && EntryIsAhead(d.m_gens[nSide], e.gens[nSide]));
    const bool bCoarse = bShared && SentToACoarseSide(pJob, d, nSide, e);
    // Both sides' records are in with the right side's.
    if (nSide == 1 && e.nWritten <= 1 && OthersMayWrite(pJob, 1 - static_cast<int>(e.nWritten), nLog))
      JoinCopiedFrom(d, 1 - static_cast<int>(e.nWritten), e, nTaken);
    if (bShared && !bMade && SameRecord(d, nSide, e)) {
      // Bytes the killed run wrote here that another partner recorded since as new: the
      // histories join once both sides' records are in, so with the right side's (the
      // left side's log is taken before the right side's state is read). The unwritten
      // side's record may be the one the run found there, which the run's own record of a
      // moved folder's item restamps with its tag: where both sides hold the very item the
      // run recorded, still one version, whichever side the run wrote.
      const bool bOneItem = HoldsTheEntrysItem(d, 0, e) && HoldsTheEntrysItem(d, 1, e);
      if (static_cast<int>(e.nWritten) == nSide && nSide == 1 && (SameHistory(d.m_gens[0], e.gens[0]) || bOneItem)) {
        JoinHistories(d, nSide, e, nTaken);
      } else if (nSide == 1 && e.nWritten == 0 && bOneItem && !SameHistory(d.m_gens[0], d.m_gens[1])) {
        JoinHistories(d, 0, e, nTaken);
      } else if (bCoarse && EntryIsAhead(d.m_gens[nSide], e.gens[nSide])) {
        // The killed run's bytes under the record of the version before them, of their
        // size and second: they take the run's history. Taken as changed instead, the side
        // would be read and copied back, over a save this partner makes meanwhile.
        d.m_gens[nSide] = e.gens[nSide];
        d.Old(nSide).m_bNeedCopyState = true;
        ++nTaken;
      } else if (static_cast<int>(e.nWritten) != nSide && EntryIsAhead(d.m_gens[nSide], e.gens[nSide])) {
        // The side's file the run found as stored, its history gone on there (a folder moved
        // back on the other side brought it the history of both moves): without it, this
        // side's deletion since is of a version the other side has moved past.
        d.m_gens[nSide] = e.gens[nSide];
        ++nTaken;
      }
      continue;
    }
    if (bShared && static_cast<int>(e.nWritten) == nSide && FoundNewThenChanged(d, nSide, e)) {
      bool bChanged = false;
      CGenList ours(e.gens[nSide]);
      MergeGenerationsInto(d.m_gens[nSide], ours, bChanged);
      if (bChanged) d.Old(nSide).m_bNeedCopyState = true;
      ++nTaken;
      continue;
    }
    // A deletion stored there gives way to the file the run wrote where it still stands as
    // written: it is the version the side holds (a file moved back into a folder another
    // partner had moved away, whose history lacks that partner's deletion).
    if (bShared && StoredIsAhead(d.m_gens[nSide], e.gens[nSide]) &&
        !(static_cast<int>(e.nWritten) == nSide && e.st[nSide].IsLive() && !d.Old(nSide).IsLive() &&
          StillAsWritten(pJob, e)))
      continue;
    // What the killed run only saw on a side others write too gives way to the record
    // another partner made since of what the side now holds (with a history that need
    // not descend from the entry's): taken back, the side's file looked changed there
    // since, which set that partner's next save against its own as a conflict. A stored
    // record the entry's history goes on from is the one the run started from: a side
    // put back to it (an undo) has changed since the run, which must not leave the
    // version undone there as this side's newer one.
    if (bShared && static_cast<int>(e.nWritten) != nSide && d.Old(nSide).DoesExist() &&
        !EntryIsAhead(d.m_gens[nSide], e.gens[nSide]) && !ShowsRecord(pJob, e.sFsPath[nSide], e.st[nSide], nSide) &&
        ShowsRecord(pJob, e.sFsPath[nSide], d.Old(nSide), nSide))
      continue;
    // The log's own side holds the entry's version already with more history (joined from
    // an earlier entry of the log with a hub's record): a later entry of the item keeps it.
    // Taken back, the hub's part was lost here and the side's next save was set against
    // the hub's record of its own version as a conflict. Not so a record the run's entry
    // owns: what the folder's move joined into it there is the other side's later history.
    const bool bKeepsHistory =
        !bShared && !bRunsOwn && SameRecord(d, nSide, e) && HistoryGoesOn(e.gens[nSide], d.m_gens[nSide]);
    d.Old(nSide) = e.st[nSide];
    if (!bKeepsHistory) d.m_gens[nSide] = e.gens[nSide];
    // A digest read with the state stood for the version before, which may share its size
    // and time.
    if (d.m_pStoredMd5) d.m_pStoredMd5[nSide] = CStoredDigest();
    // The side gave the killed run's bytes a time of its own, which may lie within a coarse
    // side's slack of the version before: the other partners learn of them only from the
    // side's state, and a run that finds nothing to do writes none.
    const bool bStampedHere = bShared && static_cast<int>(e.nWritten) == nSide && e.bByDigest;
    if (bCoarse || bStampedHere) d.Old(nSide).m_bNeedCopyState = true;
    ++nTaken;
    // The left side, written by the killed run and recorded since by another partner, kept
    // that partner's history: it joins the one just taken here.
    if (nSide == 1 && e.nWritten == 0 && OthersMayWrite(pJob, 0, nLog) && SameRecord(d, 0, e) &&
        !SameHistory(d.m_gens[0], e.gens[0]))
      JoinHistories(d, 0, e, nTaken);
  }
  // Both sides' records are in with the right side's.
  for (const auto& [sRelPath, made] : madeFolders) {
    if (nSide != 1) break;
    CVelString sErr;
    CPairNode* pFolder = pRoot->LookupCS(sRelPath.Mid(1), true, nullptr, sErr);
    const int nMade = made.first;
    if (pFolder && pFolder->GetData().New(nMade).IsLive() && pFolder->GetData().New(nMade).IsFolder())
      KeepMadeFoldersContent(pFolder, nMade, made.second, nTaken);
  }
  if (nTaken > 0) {
    CVelString sLine;
    sLine.Format(u"%d items of a run that did not finish taken as stored\n", nTaken);
    pJob->fwLog(2, 3488, sLine);
  }
}

}  // namespace ts
