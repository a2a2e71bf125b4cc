#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/base/VelTrace.h"
#include "engine/fs/TsFileSys.h"
#include "engine/net/RfComposeUnicode.h"
#include "engine/synclib/Analysis.h"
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

void Collect(CPairNode* pNode, CRenameMap& lr, CRenameMap& rl) {
  for (CPairIter it(pNode); it.HasCurrent(); it.Next()) Collect(it.GetNode(), lr, rl);
  if (!pNode->GetParent()) return;
  CSyncPairAndAction& d = pNode->GetData();
  d.m_sMoveOtherPath.Empty();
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
// name while another file of that size arrives in that second): where both sides are on
// this machine the file that arrives and the one the move takes must be the same file, so
// no move puts the wrong bytes under a name. A move keeps the time to the nanosecond;
// without it the bytes are compared.
bool ContentsAgree(CSyncJob* pJob, CPairNode* pNew, CPairNode* pDel, int nSrc) {
  if (pNew->GetData().IsFolderOnEitherSide() || !BothLocal(pJob)) return true;
  const uint32_t nNewNs = pNew->GetData().New(nSrc).AccuNs(), nDelNs = pDel->GetData().Old(1 - nSrc).AccuNs();
  if (nNewNs != kTsNsUnknown && nDelNs != kTsNsUnknown) return nNewNs == nDelNs;
  std::string sNew, sDel;
  return ContentDigest(pJob->GetFs(nSrc), pNew, nSrc, sNew) &&
         ContentDigest(pJob->GetFs(1 - nSrc), pDel, 1 - nSrc, sDel) && sNew == sDel;
}

bool AncestorsAreFolders(const CPairNode* pNode) {
  for (const CPairNode* p = pNode->GetParent(); p && p->GetParent(); p = p->GetParent()) {
    const CSyncPairAndAction& d = p->GetData();
    for (int s = 0; s < 2; ++s)
      if (d.New(s).DoesExist() && !d.New(s).IsFolder()) return false;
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
      if (!AncestorsAreFolders(pNew) || !AncestorsAreFolders(pDel)) {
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

void Examine(CPairNode* pNode, CPairNode* pRoot, CSyncJob* pJob) {
  CSyncPairAndAction& d = pNode->GetData();
  if (pNode->GetParent() && !d.IsFolderOnEitherSide()) return;
  for (CPairIter it(pNode); it.HasCurrent(); it.Next()) Examine(it.GetNode(), pRoot, pJob);
  if (!pNode->GetParent()) return;
  int nDst;
  if (pJob->m_bFsMovesFolders[1] && (d.IsCreateLtoR() || d.IsDeleteOnRight())) {
    nDst = 1;
  } else if (pJob->m_bFsMovesFolders[0] && (d.IsCreateRtoL() || d.IsDeleteOnLeft())) {
    nDst = 0;
  } else {
    d.m_sMoveOtherPath.Empty();
    if (d.m_sReason.Find(u"Rename") == 0) d.m_sReason.Empty();
    return;
  }
  char16_t cMark = 0;
  CVelString sOtherFolder, sOtherFolderTree;
  bool bStopped = false;
  for (CPairIter it(pNode); it.HasCurrent() && !bStopped; it.Next()) {
    CPairNode* pChild = it.GetNode();
    const CSyncPairAndAction& c = pChild->GetData();
    if (!LiveEither(c) || c.m_bExcluded) continue;
    const CVelString& sOther = c.m_sMoveOtherPath;
    if (sOther.IsEmpty() || (sOther[0] != u'<' && sOther[0] != u'>') || (cMark && sOther[0] != cMark)) {
      bStopped = true;
      break;
    }
    cMark = sOther[0];
    CVelString sErr;
    CPairNode* pOther = pRoot->LookupCS(sOther.Mid(2), true, nullptr, sErr);
    if (!pOther) {
      bStopped = true;
      break;
    }
    const CVelString sOtherFs = TsGetItemPathFs(pOther, nDst);
    if (sOtherFolder.IsEmpty()) {
      sOtherFolder = ParentPath(sOtherFs);
      sOtherFolderTree = ParentPath(pOther->GetRelPath());
    }
    CVelString sExpect = sOtherFolder;
    sExpect += u"/";
    sExpect += GetItemNameFs(pChild, nDst);
    if (!(sExpect == sOtherFs)) bStopped = true;
  }
  if (bStopped || !cMark || sOtherFolderTree.IsEmpty()) {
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

void Neutralize(CPairNode* pNode) {
  for (CPairIter it(pNode); it.HasCurrent(); it.Next()) {
    CSyncPairAndAction& c = it.GetNode()->GetData();
    if (!c.m_sMoveOtherPath.IsEmpty()) {
      c.m_sMoveOtherPath = u"=" + c.m_sMoveOtherPath.Mid(1);
      c.m_sReason = u"parent folder renamed";
    }
    Neutralize(it.GetNode());
  }
}

void CommitFolders(CPairNode* pNode, CPairNode* pRoot) {
  CSyncPairAndAction& d = pNode->GetData();
  if (pNode->GetParent() && !d.IsFolderOnEitherSide()) return;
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
  Neutralize(pNode);
}

}  // namespace

void TsDetectCaseChanges(CPairNode* pNode, CSyncJob* pJob) {
  for (CPairIter it(pNode); it.HasCurrent(); it.Next()) TsDetectCaseChanges(it.GetNode(), pJob);
  if (!pNode->GetParent()) return;
  CSyncPairAndAction& d = pNode->GetData();
  if (!d.New(0).IsLive() || !d.New(1).IsLive() || d.New(0).IsFolder() != d.New(1).IsFolder() ||
      !TsSameFileState(d.New(0), d.New(1), TsIsPreciseTimeSide(pJob, 0) && TsIsPreciseTimeSide(pJob, 1)))
    return;
  if (RfNormalizeNFC(GetItemNameFs(pNode, 0)) == RfNormalizeNFC(GetItemNameFs(pNode, 1))) return;
  const uint32_t eff = d.GetEffAction();
  uint32_t nNew;
  if (eff == EA_COPY_RIGHT_TO_LEFT)
    nNew = EA_NAME_CASE_RIGHT_TO_LEFT;
  else if (eff == EA_COPY_LEFT_TO_RIGHT)
    nNew = EA_NAME_CASE_LEFT_TO_RIGHT;
  else
    return;
  (d.m_nUserAction != EA_USESYSTEM ? d.m_nUserAction : d.m_nSysAction) = nNew;
}

void TsDetectFileFolderRenamesAndMoves(CPairNode* pRoot, CSyncJob* pJob) {
  const CJobOptions& o = pJob->Opt();
  if (o.m_bDetectMovesAndRenames) {
    CRenameMap lr, rl;
    Collect(pRoot, lr, rl);
    Commit(pJob, lr, 0);
    Commit(pJob, rl, 1);
    for (int s = 0; s < 2; ++s)
      if (TsFileSys* pFs = pJob->GetFs(s)) pJob->m_bFsMovesFolders[s] = pFs->GetBool(kTsPropMoveFolder);
    if (o.m_bDetectFolderMoves && (pJob->m_bFsMovesFolders[0] || pJob->m_bFsMovesFolders[1])) {
      Examine(pRoot, pRoot, pJob);
      CommitFolders(pRoot, pRoot);
    }
  }
  TsDetectCaseChanges(pRoot, pJob);
}

}  // namespace ts
