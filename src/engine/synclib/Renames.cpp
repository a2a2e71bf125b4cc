#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/base/VelLocalize.h"
#include "engine/base/VelTrace.h"
#include "engine/fs/TsFileSys.h"
#include "engine/net/RfComposeUnicode.h"
#include "engine/synclib/Analysis.h"
#include "engine/synclib/Generations.h"
#include "engine/synclib/SyncJob.h"

namespace ts {

namespace {

// Every new and every vanished item of one key in one direction.
struct CRenameCandidate {
  std::vector<CPairNode*> m_news;
  std::vector<CPairNode*> m_dels;
};

// Kind, whole 48-bit size and time: unrelated items that share only the low 32 bits of
// their size, or a file and an empty folder, never meet.
using CRenameKey = std::tuple<bool, uint64_t, uint32_t>;
using CRenameMap = std::map<CRenameKey, CRenameCandidate>;

CRenameKey KeyOf(const CFileState& st) {
  if (st.IsFolder()) return {true, 0, 0};
  return {false, (static_cast<uint64_t>(st.m_Size.GetHigh()) << 32) | st.m_Size.GetLow(), st.m_ModTime_Accu.GetValue()};
}

bool LiveEither(const CSyncPairAndAction& d) { return d.New(0).IsLive() || d.New(1).IsLive(); }

// A side holds a folder there now. A name whose folder is gone may hold a file since (one
// moved there after the folder moved away): the folder's record left there is no folder to
// move, and the file's own move must keep its link.
bool FolderOn(const CSyncPairAndAction& d, int nSide) { return d.New(nSide).IsLive() && d.New(nSide).IsFolder(); }
bool HoldsAFolder(const CSyncPairAndAction& d) { return FolderOn(d, 0) || FolderOn(d, 1); }

using CEdits = std::map<const CPairNode*, const CSyncJob::CEditInMovedFolder*>;

// Files gone from both sides since the last sync, by their last version.
using CGoneMap = std::map<CRenameKey, std::vector<CPairNode*>>;

void Collect(CPairNode* pNode, const CEdits& edits, CRenameMap& lr, CRenameMap& rl, CGoneMap& gone) {
  for (CPairIter it(pNode); it.HasCurrent(); it.Next()) Collect(it.GetNode(), edits, lr, rl, gone);
  if (!pNode->GetParent()) return;
  CSyncPairAndAction& d = pNode->GetData();
  d.m_sMoveOtherPath.Empty();
  if (!LiveEither(d) && !d.m_bExcluded) {
    for (int s = 0; s < 2; ++s)
      if (d.Old(s).IsLive() && !d.Old(s).IsFolder()) {
        gone[KeyOf(d.Old(s))].push_back(pNode);
        break;
      }
    return;
  }
  // An edit waiting for its folder's move goes only with that folder.
  if (edits.count(pNode)) return;
  if (d.IsFolderOnEitherSide()) {
    for (CPairIter it(pNode); it.HasCurrent(); it.Next()) {
      const CSyncPairAndAction& c = it.GetNode()->GetData();
      if (LiveEither(c) && !c.m_bExcluded) {
        VelTrace(u"CDetectFileRenamesAndMoves: skip folder %s\n", pNode->GetRelPath().GetString());
        return;
      }
    }
  }
  if (d.m_bExcluded) return;
  if (d.IsCreateLtoR())
    lr[KeyOf(d.New(0))].m_news.push_back(pNode);
  else if (d.IsCreateRtoL())
    rl[KeyOf(d.New(1))].m_news.push_back(pNode);
  else if (d.IsDeleteOnRight())
    lr[KeyOf(d.Old(1))].m_dels.push_back(pNode);
  else if (d.IsDeleteOnLeft())
    rl[KeyOf(d.Old(0))].m_dels.push_back(pNode);
}

using CRenamePairs = std::vector<std::pair<CPairNode*, CPairNode*>>;

// Pairs the items of two lists whose names appear once in each; the paired ones leave
// the lists.
void PairByName(std::vector<CPairNode*>& news, std::vector<CPairNode*>& dels, CRenamePairs& pairs) {
  std::map<CVelString, std::pair<int, int>> count;  // name -> (news, dels)
  for (CPairNode* p : news) ++count[p->GetName()].first;
  for (CPairNode* p : dels) ++count[p->GetName()].second;
  std::map<CVelString, CPairNode*> delByName;
  for (CPairNode* p : dels)
    if (count[p->GetName()] == std::make_pair(1, 1)) delByName[p->GetName()] = p;
  std::vector<CPairNode*> restNews;
  for (CPairNode* p : news) {
    auto it = delByName.find(p->GetName());
    if (it == delByName.end()) {
      restNews.push_back(p);
      continue;
    }
    pairs.emplace_back(p, it->second);
    dels.erase(std::find(dels.begin(), dels.end(), it->second));
  }
  news.swap(restNews);
}

// The digest of the item's content on the side; false when it cannot be read.
bool ContentDigest(TsFileSys* pFs, CPairNode* pNode, int nSide, std::string& sDigest) {
  uint8_t digest[16];
  int64_t nLen = 0;
  VelTErr eErr;
  CVelString sErr;
  if (!pFs->GetFileCrc(TsGetItemPathFs(pNode, nSide), digest, nLen, eErr, sErr)) {
    VelTrace(u"CDetectFileRenamesAndMoves: no digest of %s: %s\n", pNode->GetRelPath().GetString(), sErr.GetString());
    return false;
  }
  sDigest.assign(reinterpret_cast<const char*>(digest), sizeof digest);
  return true;
}

// Both sides on this machine: a file's content can be read on both at little cost.
bool BothLocal(CSyncJob* pJob) {
  TsFileSys* pL = pJob->GetFs(0);
  TsFileSys* pR = pJob->GetFs(1);
  return pL && pR && pL->GetBool(kTsPropLocal) && pR->GetBool(kTsPropLocal);
}

// Several new and vanished items share size and time (a moved folder of files written
// together): a name that appears once among the new and once among the vanished pairs
// them, as a key of its own would. Of the rest, where both sides are on this machine,
// the only new and the only vanished item of one content pair up.
CRenamePairs PairTies(CSyncJob* pJob, CRenameCandidate& c, bool bFolders, int nSrc) {
  CRenamePairs pairs;
  PairByName(c.m_news, c.m_dels, pairs);
  if (bFolders || c.m_news.empty() || c.m_dels.empty() || !BothLocal(pJob)) return pairs;
  TsFileSys* pSrc = pJob->GetFs(nSrc);
  TsFileSys* pDst = pJob->GetFs(1 - nSrc);
  // The new item's content is on the source side; the vanished one's on the destination,
  // where the move takes it from.
  std::map<std::string, std::pair<std::vector<CPairNode*>, std::vector<CPairNode*>>> byContent;
  std::string sDigest;
  for (CPairNode* p : c.m_news)
    if (ContentDigest(pSrc, p, nSrc, sDigest)) byContent[sDigest].first.push_back(p);
  for (CPairNode* p : c.m_dels)
    if (ContentDigest(pDst, p, 1 - nSrc, sDigest)) byContent[sDigest].second.push_back(p);
  for (auto& [digest, lists] : byContent) {
    auto& [news, dels] = lists;
    // As for a key of its own: a match needs exactly one of each.
    if (news.size() == 1 && dels.size() == 1) pairs.emplace_back(news[0], dels[0]);
  }
  return pairs;
}

// Size and second say little where files are written busily (a loser renamed beside its
// name while another file of that size arrives in that second, a deletion and a new file
// saved together): the file that arrives and the one the move takes must be the same
// file, so no move puts the wrong bytes under a name. Where both sides are on this
// machine a move keeps the time to the nanosecond; elsewhere equal nanoseconds are
// enough, and without them the digests decide (the S3 store's ETag, the cloud drive's
// digest). Where a digest cannot be had the move is not followed: a copy and a deletion
// take its place.
bool ContentsAgree(CSyncJob* pJob, CPairNode* pNew, CPairNode* pDel, int nSrc) {
  // A tree analysed without its sides' drivers has nothing to read: size and time decide.
  if (HoldsAFolder(pNew->GetData()) || !pJob->GetFs(0) || !pJob->GetFs(1)) return true;
  const uint32_t nNewNs = pNew->GetData().New(nSrc).AccuNs(), nDelNs = pDel->GetData().Old(1 - nSrc).AccuNs();
  const bool bNsKnown = nNewNs != kTsNsUnknown && nDelNs != kTsNsUnknown;
  // A drive of whole seconds shows no nanoseconds (0) to keep.
  if (bNsKnown && nNewNs != 0 && BothLocal(pJob)) return nNewNs == nDelNs;
  if (bNsKnown && nNewNs != 0 && nNewNs == nDelNs) return true;
  std::string sNew, sDel;
  return ContentDigest(pJob->GetFs(nSrc), pNew, nSrc, sNew) &&
         ContentDigest(pJob->GetFs(1 - nSrc), pDel, 1 - nSrc, sDel) && sNew == sDel;
}

// On nSide, or on both sides for nSide < 0.
bool AncestorsAreFolders(const CPairNode* pNode, int nSide = -1) {
  for (const CPairNode* p = pNode->GetParent(); p && p->GetParent(); p = p->GetParent()) {
    const CSyncPairAndAction& d = p->GetData();
    for (int s = 0; s < 2; ++s)
      if ((nSide < 0 || s == nSide) && d.New(s).DoesExist() && !d.New(s).IsFolder()) return false;
  }
  return true;
}

// With MD5 comparison on, the content that arrives and the content that goes must agree.
bool DigestsAgree(CSyncJob* pJob, const CSyncPairAndAction& n, int nSrc, const CSyncPairAndAction& v, int nDst) {
  if (!pJob->Opt().m_bCompareMD5crc || n.IsFolderOnEitherSide()) return true;
  if (!n.m_pMd5 || !v.m_pMd5) return false;
  const CMd5Digest zero;
  return !(n.m_pMd5[nSrc] == zero) && n.m_pMd5[nSrc] == v.m_pMd5[nDst];
}

void Commit(CSyncJob* pJob, CRenameMap& map, int nSrc) {
  for (auto& [key, c] : map) {
    if (c.m_news.empty() || c.m_dels.empty()) continue;
    CRenamePairs pairs;
    if (c.m_news.size() == 1 && c.m_dels.size() == 1)
      pairs.emplace_back(c.m_news[0], c.m_dels[0]);
    else
      pairs = PairTies(pJob, c, std::get<0>(key), nSrc);
    for (auto [pNew, pDel] : pairs) {
      const CVelString sNew = pNew->GetRelPath(), sDel = pDel->GetRelPath();
      // The vanished item moves on the side that still has it: where the other side
      // holds a file at its folder's name since (one moved there after the folder moved
      // away), the folder is still a folder to move from.
      if (!AncestorsAreFolders(pNew) || !AncestorsAreFolders(pDel, 1 - nSrc)) {
        VelTrace(u"DetectFileFolderRenamesAndMoves: not all ancestors are folders: m_sPath_Del=%s m_sPath_New=%s\n",
                 sDel.GetString(), sNew.GetString());
        continue;
      }
      if (!DigestsAgree(pJob, pNew->GetData(), nSrc, pDel->GetData(), 1 - nSrc) ||
          !ContentsAgree(pJob, pNew, pDel, nSrc))
        continue;
      pNew->GetData().m_sMoveOtherPath = u"<" + sDel;
      pNew->GetData().m_sReason = u"Rename from " + sDel;
      pDel->GetData().m_sMoveOtherPath = u">" + sNew;
      pDel->GetData().m_sReason = u"Rename to " + sNew;
    }
  }
}

CVelString ParentPath(const CVelString& s) {
  const int i = s.ReverseFind(u'/');
  return i <= 0 ? CVelString() : s.Left(i);
}

// A file gone from both sides that each side moved to a place of its own (a folder moved
// to two names): both places are kept, each with the file, and the run says so once for
// each pair of folders.
void SayMovedTwice(CSyncJob* pJob, const CRenameMap& lr, const CRenameMap& rl, const CGoneMap& gone) {
  std::map<CVelString, CVelString> said;
  for (const auto& [key, l] : lr) {
    const auto r = rl.find(key);
    const auto g = gone.find(key);
    if (std::get<0>(key) || r == rl.end() || g == gone.end()) continue;
    for (CPairNode* pL : l.m_news)
      for (CPairNode* pR : r->second.m_news) {
        if (!pL->GetData().m_sMoveOtherPath.IsEmpty() || !pR->GetData().m_sMoveOtherPath.IsEmpty() ||
            !(pL->GetName() == pR->GetName()) || pL->GetParent() == pR->GetParent())
          continue;
        const bool bFrom = std::any_of(g->second.begin(), g->second.end(), [&](const CPairNode* p) {
          return p->GetName() == pL->GetName() && p->GetParent() != pL->GetParent() &&
                 p->GetParent() != pR->GetParent();
        });
        const CVelString sL = ParentPath(pL->GetRelPath()), sR = ParentPath(pR->GetRelPath());
        const bool bFolders = !sL.IsEmpty() && !sR.IsEmpty();
        const CVelString sWhere = bFolders ? sL : pL->GetRelPath(), sThere = bFolders ? sR : pR->GetRelPath();
        if (!bFrom || said.count(sWhere + u"\n" + sThere)) continue;
        said[sWhere + u"\n" + sThere] = sThere;
        pJob->fwLog(1, 7324, u"Moved to two places, " + sWhere + u" on Left and " + sThere + u" on Right: both kept\n");
      }
  }
}

uint32_t CopyFrom(int nSide) { return nSide == 0 ? EA_COPY_LEFT_TO_RIGHT : EA_COPY_RIGHT_TO_LEFT; }

// A file the other side has and nSide has not, to be copied to nSide.
bool ArrivesOn(const CPairNode* pNode, int nSide) {
  if (!pNode) return false;
  const CSyncPairAndAction& d = pNode->GetData();
  return !d.m_bExcluded && !d.HasUserAction() && !d.IsFolderOnEitherSide() && d.New(1 - nSide).IsLive() &&
         !d.New(nSide).IsLive() && d.GetEffAction() == CopyFrom(1 - nSide);
}

// The side's look at a file against its own record of it: where the side keeps
// nanoseconds, all of them count (a version from a hub of whole seconds has none, and a
// save in its second has). bExact says whether they could.
bool SameOnItsSide(const CFileState& now, const CFileState& was, CSyncJob* pJob, int nSide, bool& bExact) {
  bExact = TsIsPreciseTimeSide(pJob, nSide) && now.AccuNs() != kTsNsUnknown && was.AccuNs() != kTsNsUnknown;
  if (!bExact) return TsSameFileState(now, was, false);
  return now.IsLive() && was.IsLive() && !now.IsFolder() && !was.IsFolder() && now.m_Size == was.m_Size &&
         now.m_ModTime_Accu == was.m_ModTime_Accu && now.AccuNs() == was.AccuNs();
}

// The item in the folder a move came from is gone from both sides, deleted on nSide and
// moved away on the other, and the arrival is its last version, unchanged. The mover's
// side's record is the closer one; a hub's is written by every partner, and the other
// partner's run may have dropped it: then this side's.
bool DeletedHereSince(const CSyncPairAndAction& was, const CSyncPairAndAction& arrival, int nSide, CSyncJob* pJob) {
  const int nMover = 1 - nSide;
  if (LiveEither(was) || was.m_bExcluded) return false;
  const int nRecord = was.Old(nMover).IsLive() ? nMover : nSide;
  const CFileState& old = was.Old(nRecord);
  if (!old.IsLive() || old.IsFolder()) return false;
  bool bExact = TsIsPreciseTimeSide(pJob, nMover) && TsIsPreciseTimeSide(pJob, nRecord);
  if (nRecord == nMover ? !SameOnItsSide(arrival.New(nMover), old, pJob, nMover, bExact)
                        : !TsSameFileState(arrival.New(nMover), old, bExact))
    return false;
  if (bExact) return true;
  // Whole seconds cannot tell a save of one size in the version's second; where the
  // mover's record shares the gone version's history and differs from it, that save was
  // made, and deleting it would lose it.
  uint8_t ngArrival = arrival.m_bRequestNewGen[nMover], ngWas = 0;
  int nBad = 0;
  const int nCmp = CompareGenerations(arrival.m_gens[nMover], was.m_gens[nRecord], ngArrival, ngWas, false, nBad);
  return nBad != 0 || nCmp == 0;
}

// The mover saved the folder's file after the move: the folder it came from still has the
// old version on nSide, which the run removes there, the save arriving in its place.
bool SavedByTheMover(const CSyncPairAndAction& was, int nSide) {
  return !was.m_bExcluded && !was.HasUserAction() && !was.IsFolderOnEitherSide() && was.New(nSide).IsLive() &&
         !was.New(1 - nSide).IsLive() && was.GetEffAction() == CopyFrom(1 - nSide);
}

// A folder new in the folder a move came to, every file in it (and in its folders) arriving
// on nDst with no move of its own: files the mover added, or ones deleted since at the old
// place. They go into files, and the folders, inner ones first, into folders; false, and none
// added, for anything else or for no file at all.
bool ArrivesWithFilesOnly(CPairNode* pFolder, int nDst, std::vector<CPairNode*>& files,
                          std::vector<CPairNode*>& folders) {
  const CSyncPairAndAction& f = pFolder->GetData();
  if (f.m_bExcluded || f.HasUserAction() || !f.New(1 - nDst).IsLive() || !f.New(1 - nDst).IsFolder() ||
      f.New(nDst).IsLive() || f.GetEffAction() != CopyFrom(1 - nDst) || !f.m_sMoveOtherPath.IsEmpty())
    return false;
  std::vector<CPairNode*> found, foundFolders;
  for (CPairIter it(pFolder); it.HasCurrent(); it.Next()) {
    CPairNode* pChild = it.GetNode();
    const CSyncPairAndAction& c = pChild->GetData();
    if (!LiveEither(c) || c.m_bExcluded) continue;
    if (c.m_sMoveOtherPath.IsEmpty() && ArrivesOn(pChild, nDst))
      found.push_back(pChild);
    else if (!HoldsAFolder(c) || !ArrivesWithFilesOnly(pChild, nDst, found, foundFolders))
      return false;
  }
  if (found.empty()) return false;
  files.insert(files.end(), found.begin(), found.end());
  folders.insert(folders.end(), foundFolders.begin(), foundFolders.end());
  folders.push_back(pFolder);
  return true;
}

// The folder at the old place is gone from both sides since the last sync.
bool FolderGoneSince(const CPairNode* pThere) {
  if (!pThere) return false;
  const CSyncPairAndAction& t = pThere->GetData();
  const auto wasFolder = [](const CFileState& st) { return st.IsLive() && st.IsFolder(); };
  return !LiveEither(t) && !t.m_bExcluded && (wasFolder(t.Old(0)) || wasFolder(t.Old(1)));
}

// A file the mover moved into the folder from one that still stands there (the user moved
// it in and then renamed the folder): it is no part of the folder's move, and moves on its
// own once the folder has.
bool MovedInFromAStandingFolder(const CSyncPairAndAction& c, const CPairNode* pFrom, int nMover) {
  if (HoldsAFolder(c) || c.m_sMoveOtherPath.IsEmpty() || c.m_sMoveOtherPath[0] != u'<') return false;
  const CPairNode* pParent = pFrom->GetParent();
  return pParent && (!pParent->GetParent() || FolderOn(pParent->GetData(), nMover));
}

// The same for a file the mover moved out of the folder, before moving the folder, into
// one that stands on nDst: it moves on its own, before the folder does.
bool MovedOutToAStandingFolder(const CSyncPairAndAction& c, const CPairNode* pTo, int nDst) {
  if (HoldsAFolder(c) || c.m_sMoveOtherPath.IsEmpty() || c.m_sMoveOtherPath[0] != u'>') return false;
  const CPairNode* pParent = pTo->GetParent();
  return pParent && (!pParent->GetParent() || FolderOn(pParent->GetData(), nDst));
}

// A child of a folder moved to sFolder, or from it, whose other end is not its own name
// there: moved out, moved in, or renamed in the folder, its move is its own.
bool MovesOnItsOwn(const CPairNode* pChild, const CVelString& sFolder) {
  const CVelString& s = pChild->GetData().m_sMoveOtherPath;
  if (s.IsEmpty() || (s[0] != u'<' && s[0] != u'>')) return false;
  return !(s.Mid(1) == sFolder + u"/" + pChild->GetName());
}

// Folders that moved on the mover's side with nothing in them to tell where: the folder a
// move left, all it held gone or moved out on its own, and the folder it came to, every
// file in it arriving with no move of its own.
struct CLooseFolders {
  std::vector<std::pair<CPairNode*, int>> left;  // with the side the move is made on
  struct CCome {
    CPairNode* pFolder;
    int nDst;
    std::vector<CPairNode*> arrivals;
  };
  std::vector<CCome> come;
};

void Examine(CPairNode* pNode, CPairNode* pRoot, CSyncJob* pJob, const CEdits& edits, CLooseFolders& loose) {
  CSyncPairAndAction& d = pNode->GetData();
  if (pNode->GetParent() && !HoldsAFolder(d)) return;
  for (CPairIter it(pNode); it.HasCurrent(); it.Next()) Examine(it.GetNode(), pRoot, pJob, edits, loose);
  if (!pNode->GetParent()) return;
  int nDst;
  // A folder the other side replaced by a file (one moved to its name after it moved away)
  // is gone from there as a folder.
  const auto replaced = [&d](int nSide) {
    return d.GetEffAction() == CopyFrom(1 - nSide) && FolderOn(d, nSide) && !FolderOn(d, 1 - nSide);
  };
  if (pJob->m_bFsMovesFolders[1] && (d.IsCreateLtoR() || d.IsDeleteOnRight() || replaced(1))) {
    nDst = 1;
  } else if (pJob->m_bFsMovesFolders[0] && (d.IsCreateRtoL() || d.IsDeleteOnLeft() || replaced(0))) {
    nDst = 0;
  } else {
    d.m_sMoveOtherPath.Empty();
    if (d.m_sReason.Find(u"Rename") == 0) d.m_sReason.Empty();
    return;
  }
  char16_t cMark = 0;
  CVelString sOtherFolder, sOtherFolderTree;
  // The top folder's path is empty, and so cannot stand for none found yet.
  bool bOtherFolderSet = false;
  bool bStopped = false;
  std::vector<const CSyncJob::CEditInMovedFolder*> waiting;
  std::vector<CPairNode*> added;         // files new in the folder, not from the other one
  std::vector<CPairNode*> addedFolders;  // the folders that hold only such files
  std::vector<std::pair<const CPairNode*, const CPairNode*>> renamed;  // with its other end
  // Where the edits waiting for the move say the folder went, if they agree: a file moved
  // elsewhere, out of the folder or into it, moves on its own.
  CVelString sEditsSay;
  bool bEditsAgree = true;
  for (CPairIter it(pNode); it.HasCurrent(); it.Next()) {
    const auto edit = edits.find(it.GetNode());
    if (edit == edits.end()) continue;
    const CSyncJob::CEditInMovedFolder* e = edit->second;
    const CVelString sTo =
        ParentPath((e->m_pEdited->GetParent() == pNode ? e->m_pArrived : e->m_pEdited)->GetRelPath());
    if (!sEditsSay.IsEmpty() && !(sEditsSay == sTo)) bEditsAgree = false;
    sEditsSay = sTo;
  }
  if (!bEditsAgree) sEditsSay.Empty();
  for (CPairIter it(pNode); it.HasCurrent() && !bStopped; it.Next()) {
    CPairNode* pChild = it.GetNode();
    const CSyncPairAndAction& c = pChild->GetData();
    if (!LiveEither(c) || c.m_bExcluded) continue;
    const auto edit = edits.find(pChild);
    if (edit != edits.end()) {
      waiting.push_back(edit->second);
      continue;
    }
    if (c.m_sMoveOtherPath.IsEmpty() && ArrivesOn(pChild, nDst)) {
      added.push_back(pChild);
      continue;
    }
    // A folder of it whose files all arrive so (its one file deleted since at the old place,
    // whose own folder then pairs with nothing) is looked at file by file with the others.
    if (HoldsAFolder(c) && ArrivesWithFilesOnly(pChild, nDst, added, addedFolders)) continue;
    const CVelString& sOther = c.m_sMoveOtherPath;
    if (sOther.IsEmpty() || (sOther[0] != u'<' && sOther[0] != u'>') || (cMark && sOther[0] != cMark)) {
      bStopped = true;
      break;
    }
    CVelString sErr;
    CPairNode* pOther = pRoot->LookupCS(sOther.Mid(2), true, nullptr, sErr);
    if (!pOther) {
      bStopped = true;
      break;
    }
    if (MovedInFromAStandingFolder(c, pOther, 1 - nDst) || MovedOutToAStandingFolder(c, pOther, nDst)) continue;
    // A child renamed as well (in the folder, or on its way in or out) is no part of the
    // folder's move and tells nothing of where the folder went: it moves on its own.
    if (!(pOther->GetName() == pChild->GetName())) {
      renamed.emplace_back(pChild, pOther);
      continue;
    }
    if (!sEditsSay.IsEmpty() && !HoldsAFolder(c) && !HoldsAFolder(pOther->GetData()) &&
        !(pOther->GetRelPath().Left(sEditsSay.GetLength() + 1) == sEditsSay + u"/"))
      continue;
    cMark = sOther[0];
    const CVelString sOtherFs = TsGetItemPathFs(pOther, nDst);
    if (!bOtherFolderSet) {
      bOtherFolderSet = true;
      sOtherFolder = ParentPath(sOtherFs);
      sOtherFolderTree = ParentPath(pOther->GetRelPath());
    }
    CVelString sExpect = sOtherFolder;
    sExpect += u"/";
    sExpect += GetItemNameFs(pChild, nDst);
    if (!(sExpect == sOtherFs)) bStopped = true;
  }
  // A child renamed on its own is moved after the folder, from where the folder took it:
  // it has to end below the folder's new place, at a name the folder brings nothing to
  // (two names traded, or one taking the name another left, would meet a file carried
  // along). Else the folder goes file by file.
  const auto under = [](const CVelString& sPath, const CVelString& sFolder) {
    return sPath.Mid(0, sFolder.GetLength() + 1) == sFolder + u"/";
  };
  for (const auto& [pChild, pOther] : renamed) {
    if (bStopped) break;
    // One moved in from elsewhere ends here whatever its source.
    const bool bFromHere = pChild->GetData().m_sMoveOtherPath[0] == u'>';
    if (bFromHere && bOtherFolderSet && !under(pOther->GetRelPath(), sOtherFolderTree)) {
      bStopped = true;
      break;
    }
    const CPairNode* pOld = bFromHere ? pNode : pOther->GetParent();
    CVelString sErr;
    if (!bFromHere && bOtherFolderSet)
      pOld = sOtherFolderTree.IsEmpty() ? pRoot : pRoot->LookupCS(sOtherFolderTree.Mid(1), true, nullptr, sErr);
    if (!pOld) continue;
    // Its name below the folder, once there.
    CVelString sName = pChild->GetName();
    if (bFromHere)
      sName = bOtherFolderSet ? pOther->GetRelPath().Mid(sOtherFolderTree.GetLength() + 1) : pOther->GetName();
    const CVelString sOldPath = pOld->GetParent() ? pOld->GetRelPath().Mid(1) + u"/" + sName : sName;
    const CPairNode* pTaken = pRoot->LookupCS(sOldPath, true, nullptr, sErr);
    if (pTaken && pTaken->GetData().New(nDst).IsLive()) bStopped = true;
  }
  // An edit and its arrival stand in the two folders of the move, under one name.
  for (const CSyncJob::CEditInMovedFolder* e : waiting) {
    if (bStopped) break;
    const bool bEditedHere = e->m_pEdited->GetParent() == pNode;
    const char16_t cRole = bEditedHere ? u'>' : u'<';
    const CVelString sPartnerFolder = ParentPath((bEditedHere ? e->m_pArrived : e->m_pEdited)->GetRelPath());
    if (e->m_nSide != nDst || (cMark && cMark != cRole) ||
        (!sOtherFolderTree.IsEmpty() && !(sOtherFolderTree == sPartnerFolder)) || sPartnerFolder.IsEmpty()) {
      bStopped = true;
      break;
    }
    cMark = cRole;
    sOtherFolderTree = sPartnerFolder;
  }
  if (!bStopped && !cMark && waiting.empty() && addedFolders.empty()) {
    if (added.empty())
      loose.left.emplace_back(pNode, nDst);
    else
      loose.come.push_back({pNode, nDst, added});
  }
  // A file that arrives unchanged from the mover under the name of one deleted since on
  // this side in the folder it comes from is that deletion, carried out at the new place.
  // Where an edit waits for the move, a file the mover added to the folder it moved to is
  // copied in after the move, unless the folder it comes from has one of that name.
  std::vector<CPairNode*> deleted;
  bool bSaved = false, bNewHere = false;
  const int nFolderPath = pNode->GetRelPath().GetLength();
  const auto inFolder = [nFolderPath](const CPairNode* p) { return p->GetRelPath().Mid(nFolderPath + 1); };
  for (CPairNode* pAdded : added) {
    if (bStopped) break;
    CVelString sErr;
    const CPairNode* pThere =
        cMark != u'<' || sOtherFolderTree.IsEmpty()
            ? nullptr
            : pRoot->LookupCS(sOtherFolderTree.Mid(1) + u"/" + inFolder(pAdded), true, nullptr, sErr);
    if (pThere && DeletedHereSince(pThere->GetData(), pAdded->GetData(), nDst, pJob)) {
      deleted.push_back(pAdded);
      continue;
    }
    if (pThere && waiting.empty() && cMark == u'<' && SavedByTheMover(pThere->GetData(), nDst)) {
      bSaved = true;
      continue;
    }
    // A file new to the folder (added, or moved in and saved) keeps it from moving whole;
    // the rest still came with it.
    if (waiting.empty() && cMark == u'<' && !(pThere && LiveEither(pThere->GetData()))) {
      bNewHere = true;
      continue;
    }
    bStopped = waiting.empty() || cMark != u'<' || (pThere && LiveEither(pThere->GetData()));
  }
  // A save of another of its files, or a file new to it, keeps the folder from moving whole,
  // its files moving one by one: a deletion made in it meanwhile still follows it, else it
  // comes back.
  const bool bFollowed = !bStopped && cMark && !sOtherFolderTree.IsEmpty();
  for (CPairNode* pGone : deleted) {
    if (!bFollowed) break;
    CSyncPairAndAction& g = pGone->GetData();
    g.m_nSysAction = CopyFrom(nDst);
    TsForceNewGeneration(g, nDst);
    g.m_sReason = u"deleted in " + sOtherFolderTree + u"/" + inFolder(pGone) + u" while its folder moved";
  }
  // So does a folder of it deleted there, once nothing in it stays.
  for (CPairNode* pFolder : addedFolders) {
    if (!bFollowed) break;
    CVelString sErr;
    const CPairNode* pThere = pRoot->LookupCS(sOtherFolderTree.Mid(1) + u"/" + inFolder(pFolder), true, nullptr, sErr);
    bool bEmptied = FolderGoneSince(pThere);
    for (CPairIter it(pFolder); bEmptied && it.HasCurrent(); it.Next()) {
      const CSyncPairAndAction& c = it.GetNode()->GetData();
      bEmptied = !LiveEither(c) || (!c.m_bExcluded && c.GetEffAction() == CopyFrom(nDst));
    }
    if (!bEmptied) continue;
    CSyncPairAndAction& g = pFolder->GetData();
    g.m_nSysAction = CopyFrom(nDst);
    TsForceNewGeneration(g, nDst);
    g.m_sReason = u"deleted in " + sOtherFolderTree + u"/" + inFolder(pFolder) + u" while its folder moved";
  }
  if (!bFollowed || bSaved || bNewHere) {
    if (!sOtherFolderTree.IsEmpty()) {
      CVelString sErr;
      if (CPairNode* pOther = pRoot->LookupCS(sOtherFolderTree.Mid(1), true, nullptr, sErr)) {
        pOther->GetData().m_sMoveOtherPath.Empty();
        pOther->GetData().m_sReason.Empty();
      }
    }
    d.m_sMoveOtherPath.Empty();
    return;
  }
  d.m_sMoveOtherPath = CVelString(cMark == u'<' ? u"<" : u">") + sOtherFolderTree;
}

// A folder whose every file arrives unchanged from the mover under the name of one this
// side deleted since in one folder, which the mover moved away with nothing left in it
// but files moved out on their own: that folder moved there, and the deletions follow.
// Files the mover added there keep it from moving whole (it goes file by file), but the
// deletions still follow. Where the old folder moved elsewhere, the files came on their
// own, and so do the deletions.
void FollowLooseFolders(const CLooseFolders& loose, const CGoneMap& gone, CPairNode* pRoot, CSyncJob* pJob) {
  std::set<const CPairNode*> taken;
  for (const CLooseFolders::CCome& c : loose.come) {
    CPairNode* pOld = nullptr;
    bool bOne = true, bNewHere = false;
    std::vector<CPairNode*> deleted;
    for (CPairNode* pArrival : c.arrivals) {
      const CSyncPairAndAction& a = pArrival->GetData();
      const auto g = gone.find(KeyOf(a.New(1 - c.nDst)));
      CPairNode* pFrom = nullptr;
      int nFound = 0;
      if (g != gone.end())
        for (CPairNode* p : g->second)
          if (p->GetName() == pArrival->GetName() && p->GetParent() != c.pFolder &&
              DeletedHereSince(p->GetData(), a, c.nDst, pJob)) {
            pFrom = p;
            ++nFound;
          }
      if (nFound == 0) {
        bNewHere = true;
        continue;
      }
      bOne = nFound == 1 && (!pOld || pOld == pFrom->GetParent());
      if (!bOne) break;
      pOld = pFrom->GetParent();
      deleted.push_back(pArrival);
    }
    const auto movedFrom = [&c](const CPairNode* p) {
      return FolderOn(p->GetData(), c.nDst) && !p->GetData().New(1 - c.nDst).IsLive();
    };
    if (!bOne || !pOld || taken.count(pOld) || !movedFrom(pOld) || !FolderOn(c.pFolder->GetData(), 1 - c.nDst) ||
        c.pFolder->GetData().New(c.nDst).IsLive())
      continue;
    const bool bLeft =
        std::find(loose.left.begin(), loose.left.end(), std::make_pair(pOld, c.nDst)) != loose.left.end();
    // The old folder moved elsewhere, its files moved out to this one on their own: the
    // deletions follow them, unless the folder's new place has the file too (a copy).
    const CVelString& sMoved = pOld->GetData().m_sMoveOtherPath;
    CPairNode* pMoved = nullptr;
    if (!bLeft && !sMoved.IsEmpty() && sMoved[0] == u'>') {
      CVelString sErr;
      pMoved = pRoot->LookupCS(sMoved.Mid(2), true, nullptr, sErr);
    }
    if (!bLeft && (!pMoved || std::any_of(deleted.begin(), deleted.end(), [pMoved](const CPairNode* p) {
          const CPairNode* pThere = pMoved->FindChild(p->GetName(), false);
          return pThere && LiveEither(pThere->GetData());
        })))
      continue;
    taken.insert(pOld);
    if (bLeft && !bNewHere) {
      pOld->GetData().m_sMoveOtherPath = u">" + c.pFolder->GetRelPath();
      c.pFolder->GetData().m_sMoveOtherPath = u"<" + pOld->GetRelPath();
    }
    for (CPairNode* pArrival : deleted) {
      CSyncPairAndAction& g = pArrival->GetData();
      g.m_nSysAction = CopyFrom(c.nDst);
      TsForceNewGeneration(g, c.nDst);
      g.m_sReason = u"deleted in " + pOld->GetRelPath() + u"/" + pArrival->GetName() + u" while its folder moved";
    }
  }
}

// A file the mover saved again in the folder it moved is that folder's file, changed: it
// takes up the history of the one gone from the folder it came from, and the run adds its
// own step. With a fresh history, a partner that deleted the file in the old folder could
// not tell the save from the moved file unchanged, where times are whole seconds.
void ContinueSavesInMovedFolders(CPairNode* pFolder, CPairNode* pRoot, CSyncJob* pJob) {
  for (CPairIter it(pFolder); it.HasCurrent(); it.Next())
    if (it.GetNode()->GetData().IsFolderOnEitherSide()) ContinueSavesInMovedFolders(it.GetNode(), pRoot, pJob);
  if (!pFolder->GetParent()) return;
  // The folder the moved files came from, where every move into this one agrees on it.
  CVelString sFrom;
  for (CPairIter it(pFolder); it.HasCurrent(); it.Next()) {
    const CVelString& sOther = it.GetNode()->GetData().m_sMoveOtherPath;
    if (sOther.IsEmpty() || sOther[0] != u'<') continue;
    const CVelString sParent = ParentPath(sOther.Mid(1));
    if (sParent.IsEmpty() || (!sFrom.IsEmpty() && !(sFrom == sParent))) return;
    sFrom = sParent;
  }
  if (sFrom.IsEmpty() || sFrom == pFolder->GetRelPath()) return;
  for (CPairIter it(pFolder); it.HasCurrent(); it.Next()) {
    CSyncPairAndAction& c = it.GetNode()->GetData();
    int nSide = -1;
    for (int n = 0; n < 2; ++n)
      if (ArrivesOn(it.GetNode(), 1 - n)) nSide = n;
    if (nSide < 0 || !c.m_sMoveOtherPath.IsEmpty() || c.Old(nSide).IsLive() || !c.m_gens[nSide].IsEmpty()) continue;
    CVelString sErr;
    CPairNode* pGone = pRoot->LookupCS(sFrom.Mid(1) + u"/" + it.GetNode()->GetName(), true, nullptr, sErr);
    if (!pGone) continue;
    CSyncPairAndAction& g = pGone->GetData();
    const CFileState& was = g.Old(nSide);
    if (g.m_bExcluded || g.HasUserAction() || !g.m_sMoveOtherPath.IsEmpty() || g.IsFolderOnEitherSide() ||
        !was.IsLive() || was.IsFolder() || g.New(nSide).IsLive() || !g.New(1 - nSide).IsLive() ||
        g.GetEffAction() != CopyFrom(nSide))
      continue;
    // Where the times cannot tell, it may be the moved file unchanged, whose move the run
    // could not pair: that keeps its own history.
    bool bExact = false;
    if (SameOnItsSide(c.New(nSide), was, pJob, nSide, bExact)) continue;
    CGenList history = g.m_gens[nSide], theirs = g.m_gens[1 - nSide];
    bool bChanged = false;
    MergeGenerationsInto(history, theirs, bChanged);
    if (history.IsEmpty()) continue;
    c.m_gens[nSide] = history;
    c.m_bRequestNewGen[nSide] = 1;
  }
}

void Neutralize(CPairNode* pNode, const CVelString& sFrom) {
  for (CPairIter it(pNode); it.HasCurrent(); it.Next()) {
    CSyncPairAndAction& c = it.GetNode()->GetData();
    if (MovesOnItsOwn(it.GetNode(), sFrom)) continue;
    if (!c.m_sMoveOtherPath.IsEmpty()) {
      c.m_sMoveOtherPath = u"=" + c.m_sMoveOtherPath.Mid(1);
      c.m_sReason = u"parent folder renamed";
    }
    Neutralize(it.GetNode(), sFrom + u"/" + it.GetNode()->GetName());
  }
}

void CommitFolders(CPairNode* pNode, CPairNode* pRoot) {
  CSyncPairAndAction& d = pNode->GetData();
  if (pNode->GetParent() && !HoldsAFolder(d)) return;
  for (CPairIter it(pNode); it.HasCurrent(); it.Next()) CommitFolders(it.GetNode(), pRoot);
  if (!pNode->GetParent() || d.m_sMoveOtherPath.IsEmpty()) return;
  const char16_t cMark = d.m_sMoveOtherPath[0];
  if (cMark == u'=') return;
  const CVelString sOther = d.m_sMoveOtherPath.Mid(1);
  CVelString sErr;
  const CPairNode* pOther = pRoot->LookupCS(sOther.Mid(1), true, nullptr, sErr);
  const CVelString& sBack = pOther ? pOther->GetData().m_sMoveOtherPath : CVelString();
  const bool bOk = !sBack.IsEmpty() && (sBack[0] == u'=' || sBack[0] == (cMark == u'<' ? u'>' : u'<')) &&
                   sBack.Mid(1) == pNode->GetRelPath();
  if (!bOk) {
    d.m_sMoveOtherPath.Empty();
    d.m_sReason.Empty();
    return;
  }
  d.m_sReason = (cMark == u'<' ? u"Rename Folder from " : u"Rename Folder to ") + sOther;
  Neutralize(pNode, sOther);
}

// The version the other side removed, where a file is edited on nSide against that
// removal (a conflict the two sides' histories could not settle): the other side's record
// of it, or this side's from the last sync. Null for anything else.
const CFileState* RemovedVersion(const CPairNode* pNode, int nSide, CSyncJob* pJob) {
  const CSyncPairAndAction& d = pNode->GetData();
  const CPairNode* pParent = pNode->GetParent();
  if (!pParent || !pParent->GetParent() || d.m_bExcluded || d.HasUserAction() || d.GetEffAction() != EA_CONFLICT ||
      d.IsFolderOnEitherSide() || !d.New(nSide).IsLive() || d.New(1 - nSide).IsLive())
    return nullptr;
  const CSyncPairAndAction& p = pParent->GetData();
  if (!p.New(nSide).IsLive() || !p.New(nSide).IsFolder() || FolderOn(p, 1 - nSide)) return nullptr;
  const auto liveFile = [](const CFileState& st) { return st.IsLive() && !st.IsFolder(); };
  const CFileState* pBase = liveFile(d.Old(1 - nSide)) ? &d.Old(1 - nSide)
                            : liveFile(d.Old(nSide))   ? &d.Old(nSide)
                                                       : nullptr;
  // A save of one size within the second of the version synced is an edit where the
  // times tell it; where they cannot (a hub's whole seconds), the merge's conflict says
  // that the side holds a version the removing side did not know.
  const bool bExact =
      TsIsPreciseTimeSide(pJob, nSide) && (pBase == &d.Old(nSide) || TsIsPreciseTimeSide(pJob, 1 - nSide));
  if (!pBase || (TsSameFileState(d.New(nSide), *pBase, bExact) && bExact)) return nullptr;
  return pBase;
}

// A file new on nSide since the last sync, in a folder the other side removed. (A hub's
// record of it may be another partner's.)
bool AddedInRemovedFolder(const CPairNode* pNode, int nSide) {
  const CPairNode* pParent = pNode->GetParent();
  if (!pParent || !pParent->GetParent()) return false;
  const CSyncPairAndAction& d = pNode->GetData();
  if (!ArrivesOn(pNode, 1 - nSide) || d.Old(1 - nSide).IsLive()) return false;
  const CSyncPairAndAction& p = pParent->GetData();
  return p.New(nSide).IsFolder() && !FolderOn(p, 1 - nSide) && p.GetEffAction() == CopyFrom(1 - nSide);
}

// The folder new on the other side that pFolder's files went to, as its files removed
// on nSide unchanged (else, its edited files' old versions) tell by name, size and
// time; null unless exactly one.
CPairNode* MovedTo(CPairNode* pFolder, int nSide, const std::map<CRenameKey, std::vector<CPairNode*>>& arrivals,
                   const std::map<CRenameKey, std::vector<CPairNode*>>& removals, CSyncJob* pJob) {
  // Each file's candidates, sorted.
  std::vector<std::vector<CPairNode*>> candidates;
  // An edited file the mover changed too has no arrival of its old version (bMayMiss).
  const auto narrow = [&](const CFileState& was, const CVelString& sName, bool bMayMiss) {
    const auto it = arrivals.find(KeyOf(was));
    std::vector<CPairNode*> folders;
    // A file moved out to a folder that stands, the top one or one nSide holds, left
    // before the folder moved, or one renamed on its own: it tells nothing of where the
    // folder went.
    bool bOnItsOwn = false;
    if (it != arrivals.end())
      for (CPairNode* p : it->second) {
        if (p->GetParent() == pFolder) continue;
        if (!(p->GetName() == sName) || !p->GetParent()->GetParent() || FolderOn(p->GetParent()->GetData(), nSide))
          bOnItsOwn = true;
        else
          folders.push_back(p->GetParent());
      }
    if (folders.empty() && (bMayMiss || bOnItsOwn)) return;
    std::sort(folders.begin(), folders.end());
    candidates.push_back(std::move(folders));
  };
  for (CPairIter it(pFolder); it.HasCurrent(); it.Next()) {
    const CSyncPairAndAction& c = it.GetNode()->GetData();
    if (!c.m_bExcluded && !c.IsFolderOnEitherSide() && c.GetEffAction() == CopyFrom(1 - nSide) &&
        c.New(nSide).IsLive() && !c.New(1 - nSide).IsLive())
      narrow(c.Old(nSide), it.GetNode()->GetName(), false);
  }
  if (candidates.empty())
    for (CPairIter it(pFolder); it.HasCurrent(); it.Next()) {
      if (const CFileState* pWas = RemovedVersion(it.GetNode(), nSide, pJob)) {
        narrow(*pWas, it.GetNode()->GetName(), true);
        continue;
      }
      // A file deleted here since, its last version gone with the folder: where it came.
      const CSyncPairAndAction& c = it.GetNode()->GetData();
      if (LiveEither(c) || c.m_bExcluded) continue;
      const CFileState& was = c.Old(1 - nSide).IsLive() ? c.Old(1 - nSide) : c.Old(nSide);
      if (was.IsLive() && !was.IsFolder()) narrow(was, it.GetNode()->GetName(), true);
    }
  const auto common = [&candidates]() {
    std::vector<CPairNode*> found;
    for (size_t i = 0; i < candidates.size(); ++i) {
      if (i == 0) {
        found = candidates[0];
        continue;
      }
      std::vector<CPairNode*> both;
      std::set_intersection(found.begin(), found.end(), candidates[i].begin(), candidates[i].end(),
                            std::back_inserter(both));
      found.swap(both);
    }
    return found;
  };
  std::vector<CPairNode*> found = common();
  // Nothing of it arrived anywhere (every file moved out on its own or deleted since): the
  // one empty folder new beside it is where it went.
  if (candidates.empty() && pFolder->GetParent()) {
    for (CPairIter it(pFolder->GetParent()); it.HasCurrent(); it.Next()) {
      CPairNode* pNew = it.GetNode();
      const CSyncPairAndAction& t = pNew->GetData();
      if (pNew == pFolder || !t.New(1 - nSide).IsLive() || !t.New(1 - nSide).IsFolder() || t.New(nSide).IsLive())
        continue;
      bool bEmpty = true;
      for (CPairIter c(pNew); bEmpty && c.HasCurrent(); c.Next()) bEmpty = !LiveEither(c.GetNode()->GetData());
      if (bEmpty) found.push_back(pNew);
    }
  }
  // The files went to more than one place: one that also takes files moved from another
  // folder (one moved too) is where a file was moved out to on its own.
  if (found.empty() && candidates.size() > 1) {
    const auto takesOthers = [&](CPairNode* pTo) {
      for (CPairIter it(pTo); it.HasCurrent(); it.Next()) {
        if (!ArrivesOn(it.GetNode(), nSide) || pFolder->FindChild(it.GetNode()->GetName(), true)) continue;
        const auto r = removals.find(KeyOf(it.GetNode()->GetData().New(1 - nSide)));
        if (r != removals.end() && std::any_of(r->second.begin(), r->second.end(), [&](const CPairNode* p) {
              return p->GetName() == it.GetNode()->GetName() && p->GetParent() != pFolder;
            }))
          return true;
      }
      return false;
    };
    std::vector<std::vector<CPairNode*>> kept;
    for (const std::vector<CPairNode*>& c : candidates) {
      std::vector<CPairNode*> own;
      std::copy_if(c.begin(), c.end(), std::back_inserter(own), [&](CPairNode* p) { return !takesOthers(p); });
      if (!own.empty() || c.empty()) kept.push_back(std::move(own));
    }
    candidates.swap(kept);
    found = common();
  }
  if (found.size() != 1) return nullptr;
  const CSyncPairAndAction& t = found[0]->GetData();
  return t.New(1 - nSide).IsFolder() && !t.New(nSide).IsLive() && t.GetEffAction() == CopyFrom(1 - nSide) ? found[0]
                                                                                                          : nullptr;
}

// The edit takes the arrival's place: the folder's move brings the edited file there, and
// from there it is copied on, or, changed on the mover's side as well, it is a conflict
// that the job's rule settles as any other. The edited item is the folder's to move.
// bArrivalWins: the edited side holds the version the mover changed since; it goes on.
void WaitForTheMove(CPairNode* pEdited, CPairNode* pArrived, int nSide, const CFileState& was, CSyncJob* pJob,
                    bool bArrivalWins = false) {
  CSyncPairAndAction& x = pEdited->GetData();
  CSyncPairAndAction& a = pArrived->GetData();
  pJob->m_editsInMovedFolders.push_back({pEdited,
                                         pArrived,
                                         nSide,
                                         false,
                                         a.New(nSide),
                                         a.m_gens[nSide],
                                         a.m_nSysAction,
                                         x.m_nSysAction,
                                         {a.m_bRequestNewGen[0], a.m_bRequestNewGen[1]},
                                         {x.m_bRequestNewGen[0], x.m_bRequestNewGen[1]},
                                         a.m_bChangedSinceSync[nSide],
                                         a.m_sReason,
                                         x.m_sReason});
  CFileState st = x.New(nSide);
  const CVelString sName = GetItemNameFs(pEdited, nSide);
  st.m_sItemNameFs = sName == pArrived->GetName() ? CVelString() : sName;
  a.New(nSide) = st;
  a.m_gens[nSide] = x.m_gens[nSide];
  a.m_bChangedSinceSync[nSide] = 1;
  const bool bExact = TsIsPreciseTimeSide(pJob, 0) && TsIsPreciseTimeSide(pJob, 1);
  if (bArrivalWins) {
    a.m_nSysAction = CopyFrom(1 - nSide);
    a.m_sReason = u"changed in " + pArrived->GetRelPath() + u" after its move";
  } else if (TsSameFileState(a.New(1 - nSide), was, bExact)) {
    a.m_nSysAction = CopyFrom(nSide);
    TsForceNewGeneration(a, nSide);
    a.m_sReason = u"changed in " + pEdited->GetRelPath() + u" while its folder moved";
  } else {
    a.m_nSysAction = EA_CONFLICT;
    TsResetNewGeneration(a);
    a.m_sReason = VelLoadString(10586);
    pJob->fwLog(2, 7322, pArrived->GetRelPath() + u": " + a.m_sReason + u"\n");
  }
  // Its record of gone comes after the edit, or the next run would take the edit for
  // one made against the removal.
  x.m_nSysAction = CopyFrom(1 - nSide);
  TsForceNewGeneration(x, 1 - nSide);
  x.m_sReason = u"moves with its folder to " + pArrived->GetRelPath();
}

// A file new on nHere only, and one new on the other side only, of one content: each side
// moved that file to its name.
bool OneFileNewOnEach(CSyncJob* pJob, CPairNode* pHere, int nHere, CPairNode* pThere) {
  const CSyncPairAndAction& h = pHere->GetData();
  const CSyncPairAndAction& t = pThere->GetData();
  if (!ArrivesOn(pHere, 1 - nHere) || !ArrivesOn(pThere, nHere) || KeyOf(h.New(nHere)) != KeyOf(t.New(1 - nHere)))
    return false;
  if (!pJob->GetFs(0) || !pJob->GetFs(1)) return true;
  std::string sHere, sThere;
  return ContentDigest(pJob->GetFs(nHere), pHere, nHere, sHere) &&
         ContentDigest(pJob->GetFs(1 - nHere), pThere, 1 - nHere, sThere) && sHere == sThere;
}

// A file added on nSide in the folder the other side moved: it is copied on from the
// folder's new place (pArrived, made for it), and the added item goes there with the move.
void AddForTheMove(CPairNode* pAdded, CPairNode* pArrived, int nSide, CSyncJob* pJob) {
  CSyncPairAndAction& x = pAdded->GetData();
  CSyncPairAndAction& a = pArrived->GetData();
  const bool bHeldRecords = a.Old(0).DoesExist() || a.Old(1).DoesExist();
  std::shared_ptr<const CSyncPairAndAction> pWas =
      bHeldRecords ? std::make_shared<const CSyncPairAndAction>(a) : nullptr;
  pJob->m_editsInMovedFolders.push_back({pAdded,
                                         pArrived,
                                         nSide,
                                         true,
                                         CFileState(),
                                         CGenList(),
                                         EA_NO_COPY,
                                         x.m_nSysAction,
                                         {0, 0},
                                         {x.m_bRequestNewGen[0], x.m_bRequestNewGen[1]},
                                         0,
                                         CVelString(),
                                         x.m_sReason,
                                         pWas});
  a = x;
  a.New(1 - nSide) = CFileState();
  a.m_gens[nSide] = x.m_gens[nSide];
  // The other side's history of the name goes on, as every partner knows it.
  if (pWas) a.m_gens[1 - nSide] = pWas->m_gens[1 - nSide];
  for (int n = 0; n < 2; ++n) {
    a.m_bRequestNewGen[n] = x.m_bRequestNewGen[n];
    a.m_bChangedSinceSync[n] = x.m_bChangedSinceSync[n];
  }
  a.m_nSysAction = CopyFrom(nSide);
  a.m_nUserAction = EA_USESYSTEM;
  a.m_sReason = u"added in " + pAdded->GetRelPath() + u" while its folder moved";
  // A save of a file the folder held has records of that name, not of this one, and is a
  // version past every one other partners know there.
  if (x.GetEffAction() == EA_CONFLICT) {
    for (int n = 0; n < 2; ++n) a.Old(n) = CFileState();
    TsForceNewGeneration(a, nSide);
    a.m_sReason = u"changed in " + pAdded->GetRelPath() + u" while its folder moved";
  }
  // As for an edit: its record of gone comes after any other partner's record of it.
  x.m_nSysAction = CopyFrom(1 - nSide);
  TsForceNewGeneration(x, 1 - nSide);
  x.m_sReason = u"moves with its folder to " + pArrived->GetRelPath();
}

// The folder did not move as a whole: both items go back to their own decisions, and the
// edit is kept against the removal as any other.
void PutBack(const CSyncJob::CEditInMovedFolder& e, CSyncJob* pJob) {
  CSyncPairAndAction& x = e.m_pEdited->GetData();
  CSyncPairAndAction& a = e.m_pArrived->GetData();
  if (e.m_pArrivedWas) a = *e.m_pArrivedWas;
  a.New(e.m_nSide) = e.m_arrivedState;
  a.m_gens[e.m_nSide] = e.m_arrivedGens;
  a.m_nSysAction = e.m_nArrivedAction;
  a.m_nUserAction = EA_USESYSTEM;
  a.m_bConflictResolved = false;
  for (int n = 0; n < 2; ++n) a.m_bRequestNewGen[n] = e.m_bArrivedNewGen[n];
  a.m_bChangedSinceSync[e.m_nSide] = e.m_bArrivedChanged;
  a.m_sReason = e.m_sArrivedReason;
  x.m_nSysAction = e.m_nEditedAction;
  x.m_nUserAction = EA_USESYSTEM;
  for (int n = 0; n < 2; ++n) x.m_bRequestNewGen[n] = e.m_bEditedNewGen[n];
  x.m_sReason = e.m_sEditedReason;
  x.m_sMoveOtherPath.Empty();
  // The made place holds nothing (or what it held again); the added file's folder is
  // kept where it is deleted, or the file would go with it.
  if (e.m_bAdded || e.m_nEditedAction != EA_CONFLICT) {
    for (CPairNode* pUp = e.m_pEdited->GetParent(); pUp && pUp->GetParent(); pUp = pUp->GetParent())
      if (pUp->GetData().IsDeleteByCopy()) TsResolveConflictNode(pUp->GetData(), e.m_nSide, false, pJob, CVelString());
    // A save against the removal is kept as any other.
    if (e.m_nEditedAction != EA_CONFLICT) return;
  }
  const CJobOptions& o = pJob->Opt();
  if (pJob->m_nAutoStartKind == 0 || o.m_eAutoResolveConflicts < 0 || o.m_eAutoResolveConflicts > 3 ||
      !o.m_bRenamesLosingFile)
    return;
  TsResolveConflictNode(x, e.m_nSide, false, pJob, CVelString());
  for (CPairNode* pUp = e.m_pEdited->GetParent(); pUp && pUp->GetParent(); pUp = pUp->GetParent())
    if (pUp->GetData().IsDeleteByCopy()) TsResolveConflictNode(pUp->GetData(), e.m_nSide, false, pJob, CVelString());
}

}  // namespace

void TsWaitEditsForFolderMoves(CPairNode* pRoot, CSyncJob* pJob) {
  pJob->m_editsInMovedFolders.clear();
  const CJobOptions& o = pJob->Opt();
  if (!o.m_bDetectMovesAndRenames || !o.m_bDetectFolderMoves || o.IsOneWayDirection()) return;
  struct CEdit {
    CPairNode* pNode;
    int nSide;
    const CFileState* pWas;
  };
  std::vector<CEdit> found;
  std::vector<CPairNode*> stack{pRoot};
  while (!stack.empty()) {
    CPairNode* pNode = stack.back();
    stack.pop_back();
    for (CPairIter it(pNode); it.HasCurrent(); it.Next()) stack.push_back(it.GetNode());
    for (int n = 0; n < 2; ++n)
      if (const CFileState* pWas = RemovedVersion(pNode, n, pJob))
        found.push_back({pNode, n, pWas});
      else if (AddedInRemovedFolder(pNode, n))
        found.push_back({pNode, n, nullptr});
  }
  if (found.empty()) return;
  // Files new on the other side, by the side they are to arrive on, and the ones to go
  // from a side; files gone from both.
  std::map<CRenameKey, std::vector<CPairNode*>> arrivals[2], removals[2];
  std::map<CVelString, std::vector<const CPairNode*>> goneByName;
  stack.assign(1, pRoot);
  while (!stack.empty()) {
    CPairNode* pNode = stack.back();
    stack.pop_back();
    for (CPairIter it(pNode); it.HasCurrent(); it.Next()) stack.push_back(it.GetNode());
    for (int n = 0; n < 2; ++n)
      if (pNode->GetParent() && ArrivesOn(pNode, n)) arrivals[n][KeyOf(pNode->GetData().New(1 - n))].push_back(pNode);
    const CSyncPairAndAction& d = pNode->GetData();
    for (int n = 0; n < 2; ++n)
      if (pNode->GetParent() && !d.m_bExcluded && !d.IsFolderOnEitherSide() && d.GetEffAction() == CopyFrom(1 - n) &&
          d.New(n).IsLive() && !d.New(1 - n).IsLive())
        removals[n][KeyOf(d.New(n))].push_back(pNode);
    if (pNode->GetParent() && !LiveEither(d) && !d.m_bExcluded) goneByName[pNode->GetName()].push_back(pNode);
  }
  // The file both sides moved to pSame's name, nHere's version of it unchanged, the
  // mover's later: its history goes on from the one nHere moved.
  const auto movedUnchangedHere = [&](const CPairNode* pHere, int nHere, const CPairNode* pSame) {
    const auto g = goneByName.find(pHere->GetName());
    if (g == goneByName.end()) return false;
    const CSyncPairAndAction& h = pHere->GetData();
    const CSyncPairAndAction& t = pSame->GetData();
    const bool bExact = TsIsPreciseTimeSide(pJob, nHere);
    for (const CPairNode* p : g->second) {
      const CSyncPairAndAction& was = p->GetData();
      if (!was.Old(nHere).IsLive() || was.Old(nHere).IsFolder() ||
          !TsSameFileState(h.New(nHere), was.Old(nHere), bExact))
        continue;
      // The mover's save after its move goes on from a stamp of the moved file's, its
      // mark another (a save in the stamp's seconds); a file of the mover's own has none.
      const CGenList& mine = was.m_gens[nHere];
      const CGenList& theirs = t.m_gens[1 - nHere];
      for (int i = 0; i < theirs.GetSize(); ++i)
        for (int j = 0; j < mine.GetSize(); ++j)
          if (theirs[i] == mine[j]) return true;
    }
    return false;
  };
  // Each folder's new place is found before any of its files waits there.
  std::vector<CPairNode*> targets;
  for (const CEdit& e : found) {
    TsFileSys* pFs = pJob->GetFs(e.nSide);
    targets.push_back(pFs && pFs->GetBool(kTsPropMoveFolder)
                          ? MovedTo(e.pNode->GetParent(), e.nSide, arrivals[e.nSide], removals[e.nSide], pJob)
                          : nullptr);
  }
  for (size_t i = 0; i < found.size(); ++i) {
    const CEdit& e = found[i];
    CPairNode* pTo = targets[i];
    if (!e.pWas) {
      // The mover moved the same file into the folder before moving the folder: it goes
      // along as one of the folder's files.
      CPairNode* pSame = pTo ? pTo->FindChild(e.pNode->GetName(), true) : nullptr;
      if (pSame && OneFileNewOnEach(pJob, e.pNode, e.nSide, pSame)) {
        WaitForTheMove(e.pNode, pSame, e.nSide, pSame->GetData().New(1 - e.nSide), pJob);
        continue;
      }
      // Or saved it since, on either side: the later version goes on, or the two saves
      // meet there as a conflict, as they would have in the old folder.
      if (pSame && ArrivesOn(pSame, e.nSide) && goneByName.count(e.pNode->GetName())) {
        const bool bTheirs = movedUnchangedHere(e.pNode, e.nSide, pSame);
        WaitForTheMove(e.pNode, pSame, e.nSide, CFileState(), pJob, bTheirs);
        continue;
      }
      // Only to a free name: one the mover's side holds meets the added file as any other.
      CVelString sErr;
      CPairNode* pArrived = pTo && !pTo->FindChild(e.pNode->GetName(), false)
                                ? pTo->AddAbsentItem(e.pNode->GetName(), false, nullptr, sErr)
                                : nullptr;
      if (pArrived) AddForTheMove(e.pNode, pArrived, e.nSide, pJob);
      continue;
    }
    CPairNode* pArrived = pTo ? pTo->FindChild(e.pNode->GetName(), true) : nullptr;
    if (ArrivesOn(pArrived, e.nSide)) {
      WaitForTheMove(e.pNode, pArrived, e.nSide, *e.pWas, pJob);
      continue;
    }
    // The mover moved the file out, or deleted it, before moving the folder: the save
    // still goes where the folder went, to a name free there (or held by a file gone).
    CVelString sErr;
    pArrived = pTo ? pTo->FindChild(e.pNode->GetName(), false) : nullptr;
    if (pArrived && (LiveEither(pArrived->GetData()) || pArrived->GetData().m_bExcluded ||
                     pArrived->GetData().HasUserAction() || HoldsAFolder(pArrived->GetData())))
      continue;
    if (pTo && !pArrived) pArrived = pTo->AddAbsentItem(e.pNode->GetName(), false, nullptr, sErr);
    if (pArrived) AddForTheMove(e.pNode, pArrived, e.nSide, pJob);
  }
}

bool TsWaitsForFolderMove(const CSyncJob* pJob, const CPairNode* pNode) {
  for (const CSyncJob::CEditInMovedFolder& e : pJob->m_editsInMovedFolders)
    if (e.m_pArrived == pNode || e.m_pEdited == pNode) return true;
  return false;
}

void TsDetectCaseChanges(CPairNode* pNode, CSyncJob* pJob) {
  for (CPairIter it(pNode); it.HasCurrent(); it.Next()) TsDetectCaseChanges(it.GetNode(), pJob);
  if (!pNode->GetParent()) return;
  CSyncPairAndAction& d = pNode->GetData();
  if (!d.New(0).IsLive() || !d.New(1).IsLive() || d.New(0).IsFolder() != d.New(1).IsFolder() ||
      !TsSameFileState(d.New(0), d.New(1), TsIsPreciseTimeSide(pJob, 0) && TsIsPreciseTimeSide(pJob, 1)))
    return;
  const uint32_t eff = d.GetEffAction();
  uint32_t nNew;
  if (eff == EA_COPY_RIGHT_TO_LEFT)
    nNew = EA_NAME_CASE_RIGHT_TO_LEFT;
  else if (eff == EA_COPY_LEFT_TO_RIGHT)
    nNew = EA_NAME_CASE_LEFT_TO_RIGHT;
  else
    return;
  if (TsComposeAlike(GetItemNameFs(pNode, 0), GetItemNameFs(pNode, 1))) return;
  // The source's own rename since its record is the change to follow. Else the other
  // spelling came with a version from elsewhere (a save another partner made there), whose
  // size and time may lie within a coarse side's slack of the old one's: only the bytes
  // tell them apart, and a rename alone would leave the old ones under the new name.
  const int nSrc = eff == EA_COPY_RIGHT_TO_LEFT ? 1 : 0;
  const bool bRenamedAtSource = !TsComposeAlike(GetItemNameFs(pNode, nSrc), GetItemNameFsOld(pNode, nSrc)) &&
                                TsSameFileState(d.New(nSrc), d.Old(nSrc), TsIsPreciseTimeSide(pJob, nSrc));
  if (!d.New(0).IsFolder() && !bRenamedAtSource && !TsShownToBeOneVersion(pNode, pJob)) return;
  (d.m_nUserAction != EA_USESYSTEM ? d.m_nUserAction : d.m_nSysAction) = nNew;
}

void TsDetectFileFolderRenamesAndMoves(CPairNode* pRoot, CSyncJob* pJob) {
  const CJobOptions& o = pJob->Opt();
  if (o.m_bDetectMovesAndRenames) {
    CEdits edits;
    for (const CSyncJob::CEditInMovedFolder& e : pJob->m_editsInMovedFolders) {
      edits[e.m_pEdited] = &e;
      edits[e.m_pArrived] = &e;
    }
    CRenameMap lr, rl;
    CGoneMap gone;
    Collect(pRoot, edits, lr, rl, gone);
    Commit(pJob, lr, 0);
    Commit(pJob, rl, 1);
    SayMovedTwice(pJob, lr, rl, gone);
    if (o.m_bDetectFolderMoves) ContinueSavesInMovedFolders(pRoot, pRoot, pJob);
    for (int s = 0; s < 2; ++s)
      if (TsFileSys* pFs = pJob->GetFs(s)) pJob->m_bFsMovesFolders[s] = pFs->GetBool(kTsPropMoveFolder);
    if (o.m_bDetectFolderMoves && (pJob->m_bFsMovesFolders[0] || pJob->m_bFsMovesFolders[1])) {
      CLooseFolders loose;
      Examine(pRoot, pRoot, pJob, edits, loose);
      FollowLooseFolders(loose, gone, pRoot, pJob);
      CommitFolders(pRoot, pRoot);
    }
  }
  // The edited item's record goes with the move; its arrival is copied on by its own action.
  for (const CSyncJob::CEditInMovedFolder& e : pJob->m_editsInMovedFolders) {
    const bool bMoved = !e.m_pEdited->GetParent()->GetData().m_sMoveOtherPath.IsEmpty() &&
                        !e.m_pArrived->GetParent()->GetData().m_sMoveOtherPath.IsEmpty();
    if (!bMoved) {
      PutBack(e, pJob);
      continue;
    }
    e.m_pEdited->GetData().m_sMoveOtherPath = u"=" + e.m_pArrived->GetRelPath();
    e.m_pArrived->GetData().m_sMoveOtherPath.Empty();
  }
  pJob->m_editsInMovedFolders.clear();
  TsDetectCaseChanges(pRoot, pJob);
}

}  // namespace ts
