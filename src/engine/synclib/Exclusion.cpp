#include "engine/base/VelLocalize.h"
#include "engine/synclib/Analysis.h"
#include "engine/synclib/SyncJob.h"

namespace ts {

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

void TsExcludeItemsBothSides(CPairNode* pNode, CSyncJob* pJob, int& nCount) {
  for (CPairIter it(pNode); it.HasCurrent(); it.Next()) TsExcludeItemsBothSides(it.GetNode(), pJob, nCount);
  CSyncPairAndAction& d = pNode->GetData();
  if (d.m_bExcluded) return;
  CVelString sReason;
  if (pJob->EffectiveFilter().IsExcluded(pNode->GetRelPath(), true, d.New(0), d.New(1), sReason)) {
    d.m_bExcluded = true;
    d.m_sReason = sReason;
    ++nCount;
  }
}

void TsIncludeParentsOfIncluded(CPairNode* pNode) {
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
    if (c.IsFolderOnEitherSide()) TsProcessEmptyFolders(pChild, bExcludeEmpty, false);
    if (!c.m_bExcluded && c.HasFileOnEitherSide()) ++nCount;
  }
  if (nCount > 0 || !bExcludeEmpty || bIsRoot || d.m_bExcluded) return;
  d.m_bExcluded = true;
  d.m_nSysAction = EA_NO_COPY;
  d.m_sReason = VelLoadString(10516);
  TsExcludeChildren(pNode, true);
}

}  // namespace ts
