/*
 * Passes over the tree of paired items that decide which are left out of a run, by setting
 * m_bExcluded and a reason on the node data. Masks, names and links are judged bottom up for each
 * item on its own; a second pass then reopens the parents of whatever stayed in, and a third can
 * leave out folders with nothing to copy. The later passes read the marks of the earlier ones.
 */
#include "engine/base/VelLocalize.h"
#include "engine/fs/TsFileSys.h"
#include "engine/io/TsPath.h"
#include "engine/synclib/Analysis.h"
#include "engine/synclib/SyncJob.h"

namespace ts {

// bSkipSelf spares just the top node, as the recursion passes false. An earlier user action and an
// earlier reason below it are overwritten.
void TsExcludeChildren(CPairNode* pNode, bool bSkipSelf) {
  if (!bSkipSelf) {
    CSyncPairAndAction& d = pNode->GetData();
    d.m_bExcluded = true;
    d.m_sReason = VelLoadString(10517);
    d.m_nSysAction = EA_NO_COPY;
    d.m_nUserAction = EA_USESYSTEM;
  }
  for (CPairIter it(pNode); it.HasCurrent(); it.Next()) TsExcludeChildren(it.GetNode(), false);
}

namespace {

// A link that points outside its tree cannot be made on the other side (the drivers
// refuse one): it is left out, with a reason the run shows, rather than failing each run.
bool LinkLeavesTree(CPairNode* pNode, CSyncJob* pJob) {
  const CSyncPairAndAction& d = pNode->GetData();
  for (int n = 0; n < 2; ++n) {
    const CFileState& st = d.New(n);
    TsFileSys* pFs = pJob->GetFs(n);
    if (!st.IsLive() || !st.m_bLink || !pFs || !pFs->GetBool(29)) continue;
    const CVelString sPath = TsGetItemPathFs(pNode, n);
    CVelString sTarget, sErr;
    VelTErr eErr;
    // A relative target is judged from the folder that holds the link. If the link cannot be read,
    // this side does not exclude the item.
    if (pFs->GetLinkInfo(sPath, sTarget, eErr, sErr) && !TsLinkTargetStaysInTree(TsGetParentPath(sPath), sTarget))
      return true;
  }
  return false;
}

}  // namespace

// Adds to nCount without resetting it; items already excluded are neither judged nor counted
// again. Excluding a folder here does not exclude its children.
void TsExcludeItemsBothSides(CPairNode* pNode, CSyncJob* pJob, int& nCount) {
  for (CPairIter it(pNode); it.HasCurrent(); it.Next()) TsExcludeItemsBothSides(it.GetNode(), pJob, nCount);
  CSyncPairAndAction& d = pNode->GetData();
  if (d.m_bExcluded) return;
  CVelString sReason;
  if (LinkLeavesTree(pNode, pJob)) {
    d.m_bExcluded = true;
    d.m_sReason = kTsLinkLeavesTreeReason;
    ++nCount;
    return;
  }
  const CFileFilter& filter = pJob->EffectiveFilter();
  // Without masks the relative path is not built, which saves work on large trees. sReason stays
  // empty when the name alone excluded the item.
  if (filter.HasMasks() ? filter.IsExcluded(pNode->GetRelPath(), true, d.New(0), d.New(1), sReason)
                        : CFileFilter::IsExcludedName(pNode->GetName())) {
    d.m_bExcluded = true;
    d.m_sReason = sReason;
    ++nCount;
  }
}

void TsIncludeParentsOfIncluded(CPairNode* pNode) {
  // Children go first so that one included item reopens its whole chain: with /a/b/c included, c
  // clears b, and then b clears a.
  for (CPairIter it(pNode); it.HasCurrent(); it.Next()) TsIncludeParentsOfIncluded(it.GetNode());
  CPairNode* pParent = pNode->GetParent();
  if (!pParent || pNode->GetData().m_bExcluded || !pParent->GetData().m_bExcluded) return;
  CSyncPairAndAction& p = pParent->GetData();
  p.m_bExcluded = false;
  p.m_sReason = u"re-included by child include, was: " + p.m_sReason;
}

void TsProcessEmptyFolders(CPairNode* pNode, bool bExcludeEmpty, bool bIsRoot) {
  CSyncPairAndAction& d = pNode->GetData();
  if (!bIsRoot && !d.IsFolderOnEitherSide()) return;
  int nCount = 0;
  for (CPairIter it(pNode); it.HasCurrent(); it.Next()) {
    CPairNode* pChild = it.GetNode();
    const CSyncPairAndAction& c = pChild->GetData();
    // c is a reference, so an exclusion set by this call is seen by the count on the next line.
    if (c.IsFolderOnEitherSide()) TsProcessEmptyFolders(pChild, bExcludeEmpty, false);
    if (!c.m_bExcluded && c.HasFileOnEitherSide()) ++nCount;
  }
  if (nCount > 0 || !bExcludeEmpty || bIsRoot || d.m_bExcluded) return;
  d.m_bExcluded = true;
  d.m_nSysAction = EA_NO_COPY;
  d.m_sReason = VelLoadString(10516);
  // Skips the folder itself, which keeps the reason set just above.
  TsExcludeChildren(pNode, true);
}

}  // namespace ts
